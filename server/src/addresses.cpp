#include "addresses.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace velt::server {

std::optional<Bytes> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  std::string s(text);
  std::uint8_t buf[16];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return Bytes(buf, buf + 4);
  if (inet_pton(AF_INET6, s.c_str(), buf) != 1) return std::nullopt;
  static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(buf, mapped, 12) == 0) return Bytes(buf + 12, buf + 16);
  return Bytes(buf, buf + 16);
}

std::string address_key(std::string_view ip_text) {
  auto raw = parse_ip(ip_text);
  if (!raw) return std::string(ip_text);
  char out[64];
  const std::uint8_t* b = raw->data();
  if (raw->size() == 4) {
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  } else {
    std::snprintf(out, sizeof out, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7]);
  }
  return out;
}

namespace {

bool v4_internal(const std::uint8_t* a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 ||                // this network, private, loopback
         (a[0] == 100 && (a[1] & 0xc0) == 64) ||                   // 100.64/10, shared
         (a[0] == 169 && a[1] == 254) ||                           // link-local
         (a[0] == 172 && (a[1] & 0xf0) == 16) ||                   // 172.16/12
         (a[0] == 192 && a[1] == 168) ||                           // 192.168/16
         (a[0] == 192 && a[1] == 0 && a[2] == 0) ||                // protocol assignments
         (a[0] == 198 && (a[1] & 0xfe) == 18) ||                   // benchmarking
         a[0] >= 224;                                              // multicast, reserved
}

}  // namespace

bool loopback_address(ByteView raw) {
  if (raw.size() == 4) return raw[0] == 127;
  if (raw.size() != 16) return false;
  for (int i = 0; i < 15; ++i)
    if (raw[i] != 0) return false;
  return raw[15] == 1;
}

bool internal_address(ByteView raw) {
  if (raw.size() == 4) return v4_internal(raw.data());
  if (raw.size() != 16) return true;
  const std::uint8_t* a = raw.data();
  bool zero_prefix = true;
  for (int i = 0; i < 12; ++i) zero_prefix = zero_prefix && a[i] == 0;
  if (zero_prefix) return true;                                 // ::, ::1, IPv4-compatible
  if (a[0] == 0xff) return true;                                // multicast
  if ((a[0] & 0xfe) == 0xfc) return true;                       // fc00::/7 unique-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;       // fe80::/10 link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return true;       // fec0::/10 old site-local
  static const std::uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(a, nat64, 12) == 0) return v4_internal(a + 12);  // 64:ff9b::/96
  if (a[0] == 0x20 && a[1] == 0x02) return v4_internal(a + 2);     // 6to4 around an IPv4
  return false;
}

}  // namespace velt::server
