// Linking a new device to the account: the new device makes a one-time X25519 link key, an
// existing device certifies the new device key and seals the recovery secret to that link key
// (the link bundle), and the new device adopts the account from the bundle. The server only
// relays; it never sees the secret.
//
// Bundle: ephemeral public key (32) ‖ nonce (12) ‖ AES-256-GCM of bytes(secret) ‖ bytes(payload)
// with its tag, under HKDF-SHA256(salt ephemeral ‖ link key, X25519 shared, "velt-link-v1") and
// associated data "velt-link-v1".
#pragma once

#include <string_view>

#include "account/client.h"
#include "account/keys.h"
#include "crypto/bytes.h"

namespace velt::account {

inline constexpr const char* kNoLink = "no device link in progress";
inline constexpr const char* kKeyMismatch = "key does not match the directory entry";

// A fresh link secret, replacing any pending one; returns its public key, the link key.
Key32 start_link(Client& client);

struct Approval {
  Signature certificate;
  Bytes bundle;
};

// Certifies `device_key` for this account and seals the recovery secret and `payload` to
// `link_key`. Errors: "this device has no account yet"; "malformed data" when the link key is
// not 32 bytes or not a usable X25519 key. The client is not changed.
Approval approve(const Client& client, ByteView device_key, ByteView link_key, ByteView payload);

// Makes this device a device of the account the bundle carries and returns the payload.
// Errors: "no device link in progress"; "malformed data" for a bundle that does not open under
// the pending link key; "key does not match the directory entry" when the certificate is not
// the account's certificate of this device under `username`. On any error the client is
// unchanged and the link stays pending.
Bytes adopt(Client& client, std::string_view username, ByteView certificate, ByteView bundle);

}  // namespace velt::account
