// The recovery key (the recovery secret as text the user writes down), restoring an account
// on this device from it, and the encrypted backup sealed under the recovery secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/client.h"
#include "crypto/bytes.h"

namespace velt::account {

inline constexpr const char* kInvalidRecoveryKey = "invalid recovery key";
inline constexpr const char* kAnotherAccount = "this recovery key belongs to another account";

// 52 symbols of "0123456789ABCDEFGHJKMNPQRSTVWXYZ" (the 256 bits most significant first, then
// four zero bits), a hyphen after every fourth: 64 characters.
std::string encode_recovery_key(ByteView secret);
// Skips white space and hyphens, reads lower case as upper, O as 0, I and L as 1. Anything
// else, a count other than 52 or non-zero padding bits throws "invalid recovery key".
crypto::Secret<32> decode_recovery_key(std::string_view text);

// The recovery key of this device's account; nothing without a recovery secret.
std::optional<std::string> recovery_key(const Client& client);

// Makes this device a new device of the account whose root key is `root_key`, and returns its
// certificate. The device key and mailbox stay; a pending link is dropped. Errors: "invalid
// recovery key", "this recovery key belongs to another account", "invalid username"; the
// client is unchanged by any of them.
Signature recover(Client& client, std::string_view username, ByteView root_key, std::string_view text);

// nonce ‖ AES-256-GCM ‖ tag under HKDF(recovery secret, "velt-backup-v1"). Both throw "this
// device has no account yet" without a recovery secret; opening throws "malformed data" for
// short or damaged input or another account's backup.
Bytes seal_backup(const Client& client, ByteView plaintext);
Bytes open_backup(const Client& client, ByteView sealed);

}  // namespace velt::account
