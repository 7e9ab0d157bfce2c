// Web Push without payload: the server's VAPID key (RFC 8292) and the shape of a push
// request. The HTTP side lives with the network code (net.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "crypto/bytes.h"

namespace velt::server {

struct PushUrl {
  bool tls = true;
  std::string host;
  std::string port;
  std::string target;  // path and query
  std::string origin;  // scheme://host[:port], the token's audience
};

// Nothing for anything but an absolute http(s) URL with a host; the caller decides which
// schemes it allows.
std::optional<PushUrl> parse_push_url(std::string_view url);
// Whether the server may send to this endpoint as far as its text tells: https to a name or
// a public address; loopback (http too) only when `allow_loopback` (tests with a local push
// service). Names are checked again once resolved (resolved_allowed), before connecting.
bool push_target_allowed(const PushUrl& url, bool allow_loopback);
// One resolved address (4 or 16 bytes) of a push endpoint.
bool resolved_allowed(ByteView raw, bool allow_loopback);

// The server's P-256 key pair, made on first start and kept in a file only the server's
// user may read.
class VapidKey {
 public:
  static std::unique_ptr<VapidKey> load_or_create(const std::string& path);
  ~VapidKey();
  // The uncompressed point (65 bytes), as browsers take it for applicationServerKey.
  const Bytes& public_key() const { return public_key_; }
  // "vapid t=<ES256 JWT>, k=<public key>" for the endpoint's origin, valid for 12 hours.
  std::string authorization(const std::string& audience, const std::string& subject,
                            std::int64_t now_seconds) const;

 private:
  struct Key;
  explicit VapidKey(Key* k);
  Key* key_;
  Bytes public_key_;
};

std::string base64url(ByteView b);

// Sends one empty push request; failures are the push service's business and are logged.
class Pusher {
 public:
  virtual ~Pusher() = default;
  virtual void post(const PushUrl& url, const std::string& authorization) = 0;
};

}  // namespace velt::server
