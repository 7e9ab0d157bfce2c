#include "assets/content_policy.h"

#include <cctype>
#include <iostream>
#include <stdexcept>

namespace velt::host {

namespace {

bool host_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }

}  // namespace

ServerOrigin ServerOrigin::parse(std::string_view origin) {
  auto fail = [&]() -> ServerOrigin {
    throw std::invalid_argument("invalid server origin \"" + std::string(origin) + "\"");
  };
  ServerOrigin o;
  const size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return fail();
  o.scheme = std::string(origin.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return fail();
  std::string_view rest = origin.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host.empty()) return fail();
  for (unsigned char c : host)
    if (!host_char(c)) return fail();
  o.host = std::string(host);
  if (colon != std::string_view::npos) {
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5) return fail();
    for (unsigned char c : port)
      if (!std::isdigit(c)) return fail();
    if (std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535) return fail();
    o.port = std::string(port);
  }
  return o;
}

std::string websocket_origin(const ServerOrigin& server, bool development) {
  const bool plain = development && server.scheme == "http" && server.host == "127.0.0.1";
  std::string out = plain ? "ws://" : "wss://";
  out += server.host;
  if (!server.port.empty()) out += ":" + server.port;
  return out;
}

std::string content_policy(const PolicyInputs& in) {
  const ServerOrigin server = ServerOrigin::parse(in.server_origin);
  std::string script = "script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& h : in.script_hashes) script += " " + h;
  std::string connect = "connect-src 'self' ipc:";
  if (!in.ipc_origin.empty()) connect += " " + in.ipc_origin;
  connect += " " + websocket_origin(server, in.development);
  return "default-src 'self'; " + script +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
         "font-src 'self' data:; " +
         connect;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, const std::string& policy) {
  AssetResponse r;
  const AssetEntry* e = table.resolve(path);
  if (!e) {
    const std::string_view text = "not found";
    r.body.assign(text.begin(), text.end());
    return r;
  }
  try {
    r.body = decompress(*e);
  } catch (const std::runtime_error&) {
    // Never a damaged file in place of the real one (a script that still parses).
    r.status = 500;
    const std::string_view text = "damaged asset";
    r.body.assign(text.begin(), text.end());
    return r;
  }
  r.status = 200;
  r.content_type = std::string(content_type_for(e->path));
  if (r.content_type == "text/html") r.content_policy = policy;
  return r;
}

AssetResponse answer_request(const AssetTable& table, std::optional<std::string_view> path, const std::string& policy) {
  if (!path) {
    AssetResponse r;
    const std::string_view text = "not found";
    r.body.assign(text.begin(), text.end());
    return r;
  }
  AssetResponse r = serve_asset(table, *path, policy);
  if (r.status == 500) std::cerr << "velt-host: damaged asset " << *path << "\n";
  return r;
}

}  // namespace velt::host
