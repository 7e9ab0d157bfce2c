#include "config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velt::server {
namespace {

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split_list(const std::string& v) {
  std::vector<std::string> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

long long integer(const std::string& key, const std::string& v, long long lo, long long hi) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || errno != 0 || n < lo || n > hi)
    throw ConfigError(key + ": expected a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", got \"" + v + "\"");
  return n;
}

bool boolean(const std::string& key, const std::string& v) {
  if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
  if (v == "false" || v == "no" || v == "off" || v == "0") return false;
  throw ConfigError(key + ": expected true or false, got \"" + v + "\"");
}

// Account fingerprints: 64 hex digits each, kept lower-case.
std::vector<std::string> fingerprints(const std::string& key, const std::string& v) {
  auto list = split_list(v);
  for (auto& f : list) {
    bool hex = f.size() == 64;
    for (char& ch : f) {
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
    }
    if (!hex)
      throw ConfigError(key + ": expected account fingerprints (64 hex digits each), got \"" + f +
                        "\"");
  }
  return list;
}

// The numeric limits: name, range, and where the value goes.
struct LimitSetting {
  const char* key;
  long long lo, hi;
  void (*set)(Limits&, long long);
};

#define VELT_LIMIT(name, field, lo, hi) \
  {name, lo, hi, [](Limits& l, long long v) { l.field = static_cast<decltype(l.field)>(v); }}

const LimitSetting kLimits[] = {
    VELT_LIMIT("rate-socket", socket_rate, 1, 1000000),
    VELT_LIMIT("burst-socket", socket_burst, 1, 1000000),
    VELT_LIMIT("rate-socket-chunks", socket_chunk_rate, 1, 1000000),
    VELT_LIMIT("burst-socket-chunks", socket_chunk_burst, 1, 1000000),
    VELT_LIMIT("rate-address", address_rate, 1, 1000000),
    VELT_LIMIT("burst-address", address_burst, 1, 1000000),
    VELT_LIMIT("emails-per-window", emails_per_window, 1, 1000000),
    VELT_LIMIT("max-key-packages", max_key_packages, 1, 100000),
    VELT_LIMIT("max-key-package-size", max_key_package_size, 256, 60000),
    VELT_LIMIT("max-pending-deliveries", max_pending_deliveries, 1, 100000000),
    VELT_LIMIT("max-queued-bytes", max_queued_bytes, 65536, 1LL << 32),
    VELT_LIMIT("max-list-items", max_list_items, 1, 100000),
    VELT_LIMIT("max-connections", max_connections, 4, 1000000),
    VELT_LIMIT("max-connections-per-address", max_connections_per_address, 1, 1000000),
    VELT_LIMIT("reserve-connections", reserve_connections, 0, 1000000),
    VELT_LIMIT("handshake-timeout", handshake_timeout, 1, 3600),
    VELT_LIMIT("idle-timeout", idle_timeout, 1, 86400),
    VELT_LIMIT("mailbox-bytes", mailbox_bytes, 65536, 1LL << 50),
    VELT_LIMIT("upload-bytes-per-address", upload_bytes_per_address, 65536, 1LL << 50),
    VELT_LIMIT("blob-bytes-per-account", blob_bytes_per_account, 65536, 1LL << 50),
    VELT_LIMIT("free-space-reserve", free_space_reserve, 0, 1LL << 60),
    VELT_LIMIT("max-intake-per-mailbox", max_intake_per_mailbox, 1, 1000000),
    VELT_LIMIT("intake-per-address", intake_per_address, 1, 1000000),
    VELT_LIMIT("claims-per-address", claims_per_address, 1, 1000000),
    VELT_LIMIT("claims-per-account", claims_per_account, 1, 1000000),
};
#undef VELT_LIMIT

bool apply_limit(Limits& l, const std::string& key, const std::string& value) {
  for (const auto& s : kLimits)
    if (key == s.key) {
      s.set(l, integer(key, value, s.lo, s.hi));
      return true;
    }
  return false;
}

}  // namespace

void apply_setting(Config& c, const std::string& key, const std::string& value) {
  if (key == "listen") c.listen = value;
  else if (key == "port") c.port = static_cast<std::uint16_t>(integer(key, value, 0, 65535));
  else if (key == "db") c.db = value;
  else if (key == "web") c.web = value;
  else if (key == "invite-only") c.invite_only = boolean(key, value);
  else if (key == "invites") c.invites = split_list(value);
  else if (key == "admins") c.admins = fingerprints(key, value);
  else if (key == "dev-mail") c.dev_mail = boolean(key, value);
  else if (key == "smtp") {
    auto colon = value.rfind(':');
    if (colon == std::string::npos) {
      c.smtp_host = value;
    } else {
      c.smtp_host = value.substr(0, colon);
      c.smtp_port = static_cast<std::uint16_t>(integer(key, value.substr(colon + 1), 1, 65535));
    }
  } else if (key == "mail-from") c.mail_from = value;
  else if (key == "vapid-key") c.vapid_key = value;
  else if (key == "vapid-subject") c.vapid_subject = value;
  else if (key == "push-allow-http-loopback") c.push_allow_http_loopback = boolean(key, value);
  else if (key == "sync") {
    if (value != "normal" && value != "full")
      throw ConfigError("sync: expected normal or full, got \"" + value + "\"");
    c.full_sync = value == "full";
  } else if (!apply_limit(c.limits, key, value)) {
    throw ConfigError("unknown setting \"" + key + "\"");
  }
}

void apply_config_file(Config& c, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigError("cannot read config file " + path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos)
      throw ConfigError(path + ":" + std::to_string(n) + ": expected key = value");
    try {
      apply_setting(c, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    } catch (const ConfigError& e) {
      throw ConfigError(path + ":" + std::to_string(n) + ": " + e.what());
    }
  }
}

ParsedArgs parse_args(const std::vector<std::string>& args) {
  ParsedArgs out;
  // The file goes first so that flags override it, wherever --config stands.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) throw ConfigError("--config needs a value");
      apply_config_file(out.config, args[i + 1]);
    } else if (args[i].rfind("--config=", 0) == 0) {
      apply_config_file(out.config, args[i].substr(9));
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) throw ConfigError("unexpected argument \"" + a + "\"");
    std::string key = a.substr(2), value;
    auto eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (key == "invite-only" || key == "push-allow-http-loopback" || key == "dev-mail") {
      value = "true";
    } else {
      if (i + 1 >= args.size()) throw ConfigError(a + " needs a value");
      value = args[++i];
    }
    if (key == "config") continue;
    apply_setting(out.config, key, value);
  }
  if (out.config.db.empty()) out.config.db = default_db_path();
  if (out.config.vapid_key.empty()) {
    // Beside the database file; for a PostgreSQL URL, in the default data folder (servers
    // sharing the database must be given one key file: --vapid-key).
    out.config.vapid_key =
        (out.config.db.starts_with("postgresql://") || out.config.db.starts_with("postgres://")
             ? std::filesystem::path(default_db_path()).replace_filename("vapid.pem").string()
             : out.config.db + ".vapid.pem");
  }
  if (out.config.vapid_subject.empty()) out.config.vapid_subject = "mailto:" + out.config.mail_from;
  return out;
}

std::string default_db_path() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/velt/server.db";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.local/share/velt/server.db";
  return "velt-server.db";
}

const char* help_text() {
  return R"(velt-server: the Velt reference server (HTTP for the web app, WebSocket at /ws)

Usage: velt-server [--config FILE] [--SETTING VALUE]...

Settings (as flags, or as "setting = value" lines in the config file; flags win):
  --listen ADDR              address to listen on (default 127.0.0.1)
  --port N                   port (default 8080; 0 picks a free one)
  --db PATH|URL              SQLite database file (default $XDG_DATA_HOME/velt/server.db,
                             else ~/.local/share/velt/server.db), or a PostgreSQL
                             database as postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME,
                             which several servers may share
  --web DIR                  the built web app served under /app/ (default web/dist)
  --invite-only [true|false] sign-up needs an invite code
  --invites A,B,...          invite codes, each admits one sign-up
  --admins FINGERPRINT,...   the administrators' accounts, by the fingerprint of their
                             root key (64 hex digits, shown in the app)
  --smtp HOST[:PORT]         send e-mail through this SMTP relay
  --dev-mail [true|false]    development only: codes stay in the server (the log names the
                             address) and GET /dev/mail?to=ADDRESS from a loopback client
                             returns the latest one. Without it or --smtp, no code is sent
  --mail-from ADDR           sender address of e-mail (default velt@localhost)
  --vapid-key PATH           the push key pair, made on first start (default: the
                             database path + .vapid.pem; with PostgreSQL, vapid.pem in
                             the default data folder). Servers sharing a database need
                             the same key file
  --vapid-subject URI        contact for push services (default mailto: the sender)
  --push-allow-http-loopback allow push endpoints on this machine, http too (tests only);
                             private and link-local addresses are always refused
  --sync normal|full         normal survives a crash or kill; full also a power loss
  --rate-socket N            requests per second per socket (default 50)
  --burst-socket N           burst per socket (default 200)
  --rate-socket-chunks N     blob chunks put or fetched per second per socket, apart from
                             the requests above (default 1000)
  --burst-socket-chunks N    burst of blob chunks per socket (default 1000)
  --rate-address N           requests per second per remote address (default 400)
  --burst-address N          burst per remote address (default 2000)
  --emails-per-window N      codes per address per 10 minutes (default 5)
  --max-key-packages N       key packages kept per device (default 200)
  --max-pending-deliveries N undelivered envelopes with a send token kept per mailbox
                             (default 20000)
  --max-list-items N         ids in one acknowledgement, hashes in one token request
                             (default 1000); items beyond 16 count against the rate limits
  --max-connections N        open sockets in all (default 10000; at most the file limit
                             less a margin, which the server raises to its hard maximum)
  --max-connections-per-address N  (default 64; IPv6 by /64)
  --reserve-connections N    sockets kept for devices that authenticate at once: past
                             max-connections less this, a new socket must authenticate
                             within the handshake timeout (default 500)
  --handshake-timeout S      seconds to send the upgrade request (default 10)
  --idle-timeout S           seconds an unauthenticated socket may send nothing (default 120)
  --mailbox-bytes N          payload bytes kept waiting in one mailbox (default 268435456)
  --upload-bytes-per-address N  bytes one address may send and upload per day (deliveries,
                             blob chunks, backups; default 4294967296)
  --blob-bytes-per-account N blob bytes one account keeps at once (default 10737418240)
  --free-space-reserve N     bytes kept free on the database's disk: below it, nothing new
                             is stored (senders are told to retry), while acknowledgements
                             and deletions go on (default 1073741824; SQLite only)
  --max-intake-per-mailbox N undelivered envelopes without a token (chat requests) kept per
                             mailbox (default 200); they never crowd out those with one
  --intake-per-address N     envelopes without a token one address may send per hour
                             (default 600; IPv6 addresses count by their /64)
  --claims-per-address N     key-package claims one address may make per hour (default 600)
  --claims-per-account N     claims of one account's key packages per hour (default 120)
  --max-key-package-size N   bytes of one key package (default 8192)
  --max-queued-bytes N       replies and deliveries waiting to be written to one socket;
                             a socket past it is closed (default 8388608)
  --help                     this text
)";
}

}  // namespace velt::server
