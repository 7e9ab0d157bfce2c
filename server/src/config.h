// Server settings: defaults, then a config file (--config), then command-line flags.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velt::server {

struct Limits {
  double socket_rate = 50;      // requests per second per socket, sustained
  double socket_burst = 200;
  double address_rate = 400;    // requests per second per remote address, all sockets
  double address_burst = 2000;
  // Blob chunks go one at a time per transfer and a file is up to 873 of them: they have a
  // per-socket budget of their own, so that a large file neither stalls nor exhausts the
  // budget of every other request (the per-address limit still counts them).
  double socket_chunk_rate = 1000;
  double socket_chunk_burst = 1000;
  int emails_per_window = 5;    // codes sent to one address per 10 minutes
  int max_key_packages = 200;   // kept per device
  std::size_t max_key_package_size = 8192;
  int max_send_tokens = 10000;  // per mailbox
  int max_pending_deliveries = 20000;  // per mailbox, with a send token
  long long mailbox_bytes = 256LL << 20;          // payload bytes waiting in one mailbox
  long long upload_bytes_per_address = 4LL << 30;  // sent and uploaded per address, per day
  long long blob_bytes_per_account = 10LL << 30;   // blobs an account keeps at once
  long long free_space_reserve = 1LL << 30;        // left free on the database's disk
  int max_intake_per_mailbox = 200;    // pending deliveries without a token (chat requests)
  int intake_per_address = 600;        // deliveries without a token per sending address, per hour
  int claims_per_address = 600;        // key-package claims per claiming address, per hour
  int claims_per_account = 120;        // key-package claims of one account's packages, per hour
  std::size_t max_payload = 65000;
  std::size_t max_queued_bytes = 8 << 20;  // per socket, replies and deliveries not yet written
  std::size_t max_list_items = 1000;  // ids of one frameAck, hashes of one token request
  int max_connections = 10000;        // open sockets in all (also bounded by the fd limit)
  int max_connections_per_address = 64;
  int reserve_connections = 500;      // of max_connections, for sockets that authenticate
  int handshake_timeout = 10;         // seconds to upgrade; for a reserve socket, to authenticate
  int idle_timeout = 120;             // seconds an unauthenticated socket may stay silent
  std::uint32_t max_backup_pieces = 4000;
  std::size_t max_backup_piece = 60000;
};

struct Config {
  std::string listen = "127.0.0.1";
  std::uint16_t port = 8080;
  std::string db;   // empty: the default under the user's data directory
  std::string web = "web/dist";
  bool invite_only = false;
  std::vector<std::string> invites;
  std::vector<std::string> admins;  // account fingerprints, lower-case hex
  bool dev_mail = false;  // codes kept for the loopback inspection endpoint (development)
  std::string smtp_host;
  std::uint16_t smtp_port = 25;
  std::string mail_from = "velt@localhost";
  bool full_sync = false;
  std::string vapid_key;      // empty: next to the database
  std::string vapid_subject;  // empty: mailto: the sender address
  bool push_allow_http_loopback = false;  // for tests with a local push service
  Limits limits;
};

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParsedArgs {
  Config config;
  bool help = false;
};

// Throws ConfigError naming the bad setting.
ParsedArgs parse_args(const std::vector<std::string>& args);
// Applies one `key = value` file, line by line; '#' starts a comment.
void apply_config_file(Config& c, const std::string& path);
void apply_setting(Config& c, const std::string& key, const std::string& value);
std::string default_db_path();
const char* help_text();

}  // namespace velt::server
