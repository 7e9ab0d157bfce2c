// What the server needs to know about an IP address: which peers count as one for the
// per-address limits, and which addresses an outgoing request may never reach.
#pragma once

#include <optional>
#include <string>

#include "crypto/bytes.h"

namespace velt::server {

// The raw address of an IP literal ("192.0.2.1", "2001:db8::1", "[2001:db8::1]"): 4 or 16
// bytes, an IPv4-mapped IPv6 address as its IPv4 form; nothing for anything else.
std::optional<Bytes> parse_ip(std::string_view text);

// The key under which per-address limits count a peer: the IPv4 address, or an IPv6
// address's /64 (one subscriber usually holds a whole /64).
std::string address_key(std::string_view ip_text);

// Loopback, private, shared (CGNAT), link-local, unique-local, multicast, unspecified or
// reserved: an address a request forged from outside must not reach. `raw` is 4 or 16 bytes.
bool internal_address(ByteView raw);
bool loopback_address(ByteView raw);

}  // namespace velt::server
