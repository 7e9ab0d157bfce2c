// The identity, key store and chat records of one VeltClient, and the operations that need
// only them: making a device, creating the account on it, authenticating to the server,
// revoking another device, and saving and restoring the whole state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/chat_record.h"
#include "account/key_store.h"
#include "account/keys.h"
#include "crypto/bytes.h"

namespace velt::account {

// What initAccount hands to the sign-up completion frame.
struct NewAccount {
  Key32 root_key;
  Signature certificate;
};

class Client {
 public:
  // A fresh device: random device key (kept only in the key store) and mailbox, no account.
  static Client new_device();
  // Restores a saved state (version 3 or 4); any fault throws "unsupported saved state".
  static Client load(ByteView saved);
  // The current format, version 4. Does not change the client.
  Bytes save() const;

  // Makes this device the first of a new account. Throws "invalid username" and leaves the
  // client unchanged when the name breaks the rule.
  NewAccount init_account(std::string_view username);

  const std::string& username() const { return username_; }
  const Key32& device_key() const { return device_key_; }
  const Key32& mailbox() const { return mailbox_; }
  const Bytes& certificate() const { return certificate_; }
  // Lowercase hex of the root public key; empty without a recovery secret.
  std::string fingerprint() const;
  bool is_active() const { return recovery_.has_value() && !certificate_.empty(); }

  // The authentication frame answering the server's challenge (any device, account or not).
  Bytes frame_auth(std::uint32_t request, ByteView challenge) const;
  // The root-key signature revoking another device of this account.
  Signature revoke_signature(ByteView device_key) const;
  Signature sign_with_device(ByteView message) const;
  // bytes(username) ‖ bytes(root public key) ‖ bytes(certificate): the identity inside this
  // device's MLS credential. Throws "this device has no account yet" when not active.
  Bytes member_identity() const;
  // The account root public key; throws "this device has no account yet" without a secret.
  Key32 root_key() const;
  bool has_recovery_secret() const { return recovery_.has_value(); }
  // For the linking and recovery operations; throws "this device has no account yet".
  const crypto::Secret<32>& recovery_secret() const;

  // Adopting an account from a link or the recovery key replaces all three together.
  void set_account(std::string username, const crypto::Secret<32>& recovery, Bytes certificate);
  const std::optional<crypto::Secret<32>>& link_secret() const { return link_secret_; }
  void set_link_secret(std::optional<crypto::Secret<32>> s) { link_secret_ = std::move(s); }

  // The device's signing pair, read from the key store (for the MLS leaf it signs).
  crypto::Ed25519KeyPair device_pair() const;

  KeyStore& key_store() { return store_; }
  const KeyStore& key_store() const { return store_; }
  std::vector<ChatRecord>& chats() { return chats_; }
  const std::vector<ChatRecord>& chats() const { return chats_; }

 private:
  Client() = default;

  std::string username_;
  Key32 mailbox_{};
  Key32 device_key_{};
  std::optional<crypto::Secret<32>> recovery_;
  Bytes certificate_;
  std::optional<crypto::Secret<32>> link_secret_;
  KeyStore store_;
  std::vector<ChatRecord> chats_;
};

// The parts of a member identity, as another member reads them from a credential.
struct MemberIdentity {
  std::string username;
  Bytes root_key;
  Bytes certificate;
};
Bytes encode_member_identity(std::string_view username, ByteView root_key, ByteView certificate);
// Throws "malformed data" for truncated, malformed or over-long input.
MemberIdentity decode_member_identity(ByteView identity);

}  // namespace velt::account
