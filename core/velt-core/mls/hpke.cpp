#include "mls/hpke.h"

#include <cstring>
#include <string_view>

#include "crypto/aes_gcm.h"
#include "crypto/curve25519.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "mls/error.h"
#include "mls/crypto_errors.h"

namespace velt::mls::hpke {
namespace {

// Identifiers of the suite, big-endian as HPKE writes them.
constexpr std::uint8_t kKemSuiteId[] = {'K', 'E', 'M', 0x00, 0x20};
constexpr std::uint8_t kHpkeSuiteId[] = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x01};
constexpr std::string_view kVersionLabel = "HPKE-v1";

void append(Bytes& out, ByteView v) { out.insert(out.end(), v.begin(), v.end()); }
void append(Bytes& out, std::string_view s) { append(out, as_bytes(s)); }

// LabeledExtract(salt, label, ikm) = Extract(salt, "HPKE-v1" || suite_id || label || ikm)
crypto::Secret<32> labeled_extract(ByteView suite_id, ByteView salt, std::string_view label,
                                   ByteView ikm) {
  crypto::SecretBytes labeled_ikm(kVersionLabel.size() + suite_id.size() + label.size() +
                                  ikm.size());
  std::uint8_t* p = labeled_ikm.data();
  std::memcpy(p, kVersionLabel.data(), kVersionLabel.size());
  p += kVersionLabel.size();
  std::memcpy(p, suite_id.data(), suite_id.size());
  p += suite_id.size();
  if (!label.empty()) std::memcpy(p, label.data(), label.size());
  p += label.size();
  if (!ikm.empty()) std::memcpy(p, ikm.data(), ikm.size());
  return crypto::hkdf_extract(salt, labeled_ikm.view());
}

// LabeledExpand(prk, label, info, L) = Expand(prk, I2OSP(L, 2) || "HPKE-v1" || suite_id ||
//                                             label || info, L)
crypto::SecretBytes labeled_expand(ByteView suite_id, ByteView prk, std::string_view label,
                                   ByteView info, std::size_t length) {
  if (length > 255 * kHashSize) throw Error(err::bad_length);  // HKDF-Expand's limit
  Bytes labeled_info;
  labeled_info.reserve(2 + kVersionLabel.size() + suite_id.size() + label.size() + info.size());
  labeled_info.push_back(static_cast<std::uint8_t>(length >> 8));
  labeled_info.push_back(static_cast<std::uint8_t>(length));
  append(labeled_info, kVersionLabel);
  append(labeled_info, suite_id);
  append(labeled_info, label);
  append(labeled_info, info);
  return crypto::hkdf_expand(prk, labeled_info, length);
}

crypto::Secret<kHashSize> extract_and_expand(ByteView dh, ByteView kem_context) {
  crypto::Secret<32> eae_prk = labeled_extract(kKemSuiteId, {}, "eae_prk", dh);
  crypto::SecretBytes ss =
      labeled_expand(kKemSuiteId, eae_prk.view(), "shared_secret", kem_context, kHashSize);
  crypto::Secret<kHashSize> out;
  std::memcpy(out.data(), ss.data(), kHashSize);
  return out;
}

void require_size(ByteView v, std::size_t n, const char* what) {
  if (v.size() != n) throw Error(what);
}

}  // namespace

Info::Info(ByteView info) {
  const std::uint8_t mode_base = 0x00;
  crypto::Secret<32> psk_id_hash = labeled_extract(kHpkeSuiteId, {}, "psk_id_hash", {});
  crypto::Secret<32> info_hash = labeled_extract(kHpkeSuiteId, {}, "info_hash", info);
  context_[0] = mode_base;
  std::memcpy(context_.data() + 1, psk_id_hash.data(), kHashSize);
  std::memcpy(context_.data() + 1 + kHashSize, info_hash.data(), kHashSize);
}

// The key schedule of base mode (no PSK), shared by sender and receiver. Single-shot use
// never exports, so it skips the exporter secret (a third of the schedule's hashing).
Context key_schedule_base(ByteView shared_secret, const Info& info, bool exporter) {
  const ByteView context = info.context();
  crypto::Secret<32> secret = labeled_extract(kHpkeSuiteId, shared_secret, "secret", {});
  Context ctx;
  crypto::SecretBytes key = labeled_expand(kHpkeSuiteId, secret.view(), "key", context, kKeySize);
  crypto::SecretBytes nonce =
      labeled_expand(kHpkeSuiteId, secret.view(), "base_nonce", context, kNonceSize);
  std::memcpy(ctx.key_.data(), key.data(), kKeySize);
  std::memcpy(ctx.base_nonce_.data(), nonce.data(), kNonceSize);
  if (exporter) {
    crypto::SecretBytes exp =
        labeled_expand(kHpkeSuiteId, secret.view(), "exp", context, kHashSize);
    std::memcpy(ctx.exporter_secret_.data(), exp.data(), kHashSize);
  }
  return ctx;
}

namespace {

// DeriveKeyPair's private half; any 32 bytes are an X25519 private key.
crypto::Secret<kPrivateKeySize> derive_private_key(ByteView ikm) {
  crypto::Secret<32> dkp_prk = labeled_extract(kKemSuiteId, {}, "dkp_prk", ikm);
  crypto::SecretBytes sk = labeled_expand(kKemSuiteId, dkp_prk.view(), "sk", {}, kPrivateKeySize);
  crypto::Secret<kPrivateKeySize> out;
  std::memcpy(out.data(), sk.data(), kPrivateKeySize);
  return out;
}

}  // namespace

KeyPair derive_key_pair(ByteView ikm) {
  KeyPair kp;
  kp.private_key = derive_private_key(ikm);
  crypto::x25519_public(kp.public_key.data(), kp.private_key.data());
  return kp;
}

KeyPair generate_key_pair() {
  crypto::Secret<32> ikm;
  crypto::random_bytes(ikm.data(), ikm.size());
  return derive_key_pair(ikm.view());
}

std::array<std::uint8_t, kPublicKeySize> public_key_of(ByteView private_key) {
  require_size(private_key, kPrivateKeySize, err::bad_encryption_key);
  std::array<std::uint8_t, kPublicKeySize> pub{};
  crypto::x25519_public(pub.data(), private_key.data());
  return pub;
}

bool usable_public_key(ByteView public_key) {
  if (public_key.size() != kPublicKeySize) return false;
  // Any clamped scalar is a multiple of the cofactor, so it maps exactly the small-order
  // points to zero.
  return !crypto::x25519_small_order(public_key.data());
}

crypto::Secret<kHashSize> encap_shared_secret(ByteView recipient_public_key, ByteView ikm_e,
                                              Bytes& enc_out) {
  require_size(recipient_public_key, kPublicKeySize, "bad public key");
  // The ephemeral public key and the DH result in one call: they share the final inversion.
  const crypto::Secret<kPrivateKeySize> eph = derive_private_key(ikm_e);
  std::array<std::uint8_t, kPublicKeySize> eph_public{};
  crypto::Secret<32> dh;
  if (!crypto::x25519_public_and_shared(eph_public.data(), dh.data(), eph.data(),
                                        recipient_public_key.data()))
    throw Error(err::bad_encryption_key);
  Bytes kem_context(eph_public.begin(), eph_public.end());
  append(kem_context, recipient_public_key);
  enc_out.assign(eph_public.begin(), eph_public.end());
  return extract_and_expand(dh.view(), kem_context);
}

crypto::Secret<kHashSize> decap_shared_secret(ByteView enc, ByteView recipient_private_key) {
  return decap_shared_secret(enc, recipient_private_key, public_key_of(recipient_private_key));
}

crypto::Secret<kHashSize> decap_shared_secret(ByteView enc, ByteView recipient_private_key,
                                              ByteView recipient_public_key) {
  require_size(recipient_private_key, kPrivateKeySize, err::bad_encryption_key);
  require_size(recipient_public_key, kPublicKeySize, err::bad_encryption_key);
  if (enc.size() != kEncSize) throw Error(err::decryption_failed);
  crypto::Secret<32> dh;
  if (!crypto::x25519(dh.data(), recipient_private_key.data(), enc.data()))
    throw Error(err::decryption_failed);
  Bytes kem_context(enc.begin(), enc.end());
  append(kem_context, recipient_public_key);
  return extract_and_expand(dh.view(), kem_context);
}

SenderSetup setup_base_s_with_ikm(ByteView recipient_public_key, ByteView info, ByteView ikm_e) {
  SenderSetup s;
  crypto::Secret<kHashSize> ss = encap_shared_secret(recipient_public_key, ikm_e, s.enc);
  s.context = key_schedule_base(ss.view(), Info(info), true);
  return s;
}

SenderSetup setup_base_s(ByteView recipient_public_key, ByteView info) {
  crypto::Secret<32> ikm_e;
  crypto::random_bytes(ikm_e.data(), ikm_e.size());
  return setup_base_s_with_ikm(recipient_public_key, info, ikm_e.view());
}

Context setup_base_r(ByteView enc, ByteView recipient_private_key, ByteView info) {
  crypto::Secret<kHashSize> ss = decap_shared_secret(enc, recipient_private_key);
  return key_schedule_base(ss.view(), Info(info), true);
}

std::array<std::uint8_t, kNonceSize> Context::nonce_for_current() const {
  // The sequence number, big-endian in the low bytes of Nn, XORed into the base nonce.
  std::array<std::uint8_t, kNonceSize> nonce = base_nonce_;
  for (std::size_t i = 0; i < 8; ++i)
    nonce[kNonceSize - 1 - i] ^= static_cast<std::uint8_t>(seq_ >> (8 * i));
  return nonce;
}

void Context::advance() {
  // A 64-bit counter is far below 2^96, but wrapping it would reuse a nonce.
  if (seq_ == UINT64_MAX) throw Error(err::message_limit);
  ++seq_;
}

Bytes Context::seal(ByteView aad, ByteView plaintext) {
  if (seq_ == UINT64_MAX) throw Error(err::message_limit);
  auto nonce = nonce_for_current();
  Bytes ct = crypto::aes_gcm_seal(key_.view(), nonce, aad, plaintext);
  advance();
  return ct;
}

Bytes Context::open(ByteView aad, ByteView ciphertext) {
  if (seq_ == UINT64_MAX) throw Error(err::message_limit);
  auto nonce = nonce_for_current();
  auto pt = crypto::aes_gcm_open(key_.view(), nonce, aad, ciphertext);
  if (!pt) throw Error(err::decryption_failed);
  advance();
  return std::move(*pt);
}

crypto::SecretBytes Context::export_secret(ByteView exporter_context, std::size_t length) const {
  return labeled_expand(kHpkeSuiteId, exporter_secret_.view(), "sec", exporter_context, length);
}

Sealed seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext) {
  return seal_base(recipient_public_key, Info(info), aad, plaintext);
}

Sealed seal_base(ByteView recipient_public_key, const Info& info, ByteView aad,
                 ByteView plaintext) {
  crypto::Secret<32> ikm_e;
  crypto::random_bytes(ikm_e.data(), ikm_e.size());
  Sealed out;
  crypto::Secret<kHashSize> ss = encap_shared_secret(recipient_public_key, ikm_e.view(), out.enc);
  out.ciphertext = key_schedule_base(ss.view(), info, false).seal(aad, plaintext);
  return out;
}

Bytes open_base(ByteView enc, ByteView recipient_private_key, ByteView info, ByteView aad,
                ByteView ciphertext) {
  crypto::Secret<kHashSize> ss = decap_shared_secret(enc, recipient_private_key);
  return key_schedule_base(ss.view(), Info(info), false).open(aad, ciphertext);
}

Bytes open_base(ByteView enc, ByteView recipient_private_key, ByteView recipient_public_key,
                ByteView info, ByteView aad, ByteView ciphertext) {
  crypto::Secret<kHashSize> ss = decap_shared_secret(enc, recipient_private_key,
                                                     recipient_public_key);
  return key_schedule_base(ss.view(), Info(info), false).open(aad, ciphertext);
}

}  // namespace velt::mls::hpke
