// The content-security policy the page runs under, and the answer to one asset request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace velt::host {

// The server origin is a build setting ("http://127.0.0.1:8420", "https://velt.example").
// Throws std::invalid_argument when it is not scheme://host[:port] with http or https.
struct ServerOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;
  std::string port;  // empty when the origin names none
  static ServerOrigin parse(std::string_view origin);
};

// The origin the page's WebSockets go to. Plain ws:// only for a development build
// talking to a server on 127.0.0.1; every other build insists on wss://.
std::string websocket_origin(const ServerOrigin& server, bool development);

struct PolicyInputs {
  std::string server_origin;
  bool development = false;
  // The shell's local IPC origin, when its bridge to the page goes over one (empty otherwise).
  std::string ipc_origin;
  // 'sha256-…' sources of scripts the pages may carry inline (none for the current pages).
  std::vector<std::string> script_hashes;
};

std::string content_policy(const PolicyInputs& in);

struct AssetResponse {
  int status = 404;
  std::string content_type = "text/plain";
  std::string content_policy;  // set on HTML pages only
  std::vector<std::uint8_t> body;
};

// Answers a request path of the web view's custom scheme from the table: 200 with the
// file, 404 "not found", or 500 "damaged asset" when the stored file fails its check.
AssetResponse serve_asset(const AssetTable& table, std::string_view path, const std::string& policy);

// What a web view's request gets: serve_asset for an app path, "not found" for a request
// that is not the app's (nullopt); a damaged asset is also reported on standard error.
AssetResponse answer_request(const AssetTable& table, std::optional<std::string_view> path, const std::string& policy);

}  // namespace velt::host
