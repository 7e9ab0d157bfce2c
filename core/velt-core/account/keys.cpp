#include "account/keys.h"

#include <cstdio>
#include <stdexcept>

#include "account/errors.h"
#include "account/labels.h"
#include "crypto/aes_gcm.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "crypto/sha2.h"

namespace velt::account {
namespace {

constexpr std::size_t kNonce = 12;

void append(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }

void require_secret(ByteView recovery_secret) {
  if (recovery_secret.size() != 32) throw std::invalid_argument("recovery secret must be 32 bytes");
}

// label ‖ u8 len ‖ username ‖ device key: the two root-signed layouts.
Bytes name_and_key_message(std::string_view label, std::string_view username, ByteView device_key) {
  if (username.size() > 255) throw std::invalid_argument("username too long to sign");
  Bytes m;
  m.reserve(label.size() + 1 + username.size() + device_key.size());
  append(m, as_bytes(label));
  m.push_back(static_cast<std::uint8_t>(username.size()));
  append(m, as_bytes(username));
  append(m, device_key);
  return m;
}

}  // namespace

crypto::Secret<32> hkdf32(std::optional<ByteView> salt, ByteView ikm, std::string_view info) {
  return crypto::hkdf32(salt, ikm, as_bytes(info));
}

Key32 labelled_sha256(std::string_view label, std::initializer_list<ByteView> parts) {
  Bytes m(label.begin(), label.end());
  for (ByteView p : parts) append(m, p);
  return crypto::sha256(m);
}

bool verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  return crypto::ed25519_verify(public_key, message, signature);
}

Bytes seal(ByteView key, ByteView aad, ByteView plaintext) {
  if (key.size() != 32) throw std::invalid_argument("seal key must be 32 bytes");
  Bytes out(kNonce);
  crypto::random_bytes(out.data(), kNonce);
  Bytes ct = crypto::aes_gcm_seal(key, ByteView(out.data(), kNonce), aad, plaintext);
  append(out, ct);
  return out;
}

Bytes open(ByteView key, ByteView aad, ByteView sealed) {
  if (key.size() != 32 || sealed.size() < kNonce) throw Error(errors::kMalformedData);
  auto pt = crypto::aes_gcm_open(key, sealed.first(kNonce), aad, sealed.subspan(kNonce));
  if (!pt) throw Error(errors::kMalformedData);
  return std::move(*pt);
}

crypto::Ed25519KeyPair derive_root_key(ByteView recovery_secret) {
  require_secret(recovery_secret);
  crypto::Secret<32> seed = hkdf32(std::nullopt, recovery_secret, labels::kRoot);
  return crypto::ed25519_from_seed(seed.data());
}

Key32 root_public(ByteView recovery_secret) { return derive_root_key(recovery_secret).public_key; }

crypto::Ed25519Signer root_signer(ByteView recovery_secret) {
  require_secret(recovery_secret);
  crypto::Secret<32> seed = hkdf32(std::nullopt, recovery_secret, labels::kRoot);
  return crypto::Ed25519Signer(seed.data());
}

Signature sign_with_root(ByteView recovery_secret, ByteView message) {
  return root_signer(recovery_secret).sign(message);
}

Bytes certificate_message(std::string_view username, ByteView device_key) {
  return name_and_key_message(labels::kDevice, username, device_key);
}

Signature make_certificate(ByteView recovery_secret, std::string_view username, ByteView device_key) {
  return sign_with_root(recovery_secret, certificate_message(username, device_key));
}

bool certificate_valid(ByteView root_key, std::string_view username, ByteView device_key,
                       ByteView certificate) {
  if (root_key.size() != 32 || certificate.size() != 64 || username.size() > 255) return false;
  return verify(root_key, certificate_message(username, device_key), certificate);
}

Bytes revocation_message(std::string_view username, ByteView device_key) {
  return name_and_key_message(labels::kRevoke, username, device_key);
}

Bytes auth_message(ByteView challenge, ByteView mailbox) {
  Bytes m(labels::kAuth.begin(), labels::kAuth.end());
  append(m, challenge);
  append(m, mailbox);
  return m;
}

Bytes signed_object_message(std::uint8_t kind, ByteView body) {
  Bytes m;
  m.reserve(labels::kSigned.size() + 1 + body.size());
  append(m, as_bytes(labels::kSigned));
  m.push_back(static_cast<std::uint8_t>(kind + 1));
  append(m, body);
  return m;
}

Key32 post_id(ByteView post_body) { return labelled_sha256(labels::kPost, {post_body}); }
Key32 send_token_hash(ByteView token) { return labelled_sha256(labels::kSendToken, {token}); }
Key32 group_handle(ByteView group_id) { return labelled_sha256(labels::kGroup, {group_id}); }

std::string link_code(ByteView new_device_key, ByteView link_key) {
  Key32 d = labelled_sha256(labels::kLinkCode, {new_device_key, link_key});
  std::uint32_t n = static_cast<std::uint32_t>(d[0]) << 24 | static_cast<std::uint32_t>(d[1]) << 16 |
                    static_cast<std::uint32_t>(d[2]) << 8 | d[3];
  unsigned c = n % 1000000;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u %03u", c / 1000, c % 1000);
  return buf;
}

crypto::Secret<32> link_bundle_key(ByteView shared, ByteView ephemeral_public, ByteView link_public) {
  Bytes salt;
  salt.reserve(64);
  append(salt, ephemeral_public);
  append(salt, link_public);
  return hkdf32(ByteView(salt), shared, labels::kLink);
}

crypto::Secret<32> backup_key(ByteView recovery_secret) {
  require_secret(recovery_secret);
  return hkdf32(std::nullopt, recovery_secret, labels::kBackup);
}

}  // namespace velt::account
