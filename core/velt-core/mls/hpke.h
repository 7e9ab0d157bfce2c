// HPKE base mode for the one suite MLS 0x0001 uses: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256,
// AES-128-GCM. Welcome secrets, path secrets and external init all go through it.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/bytes.h"

namespace velt::mls::hpke {

constexpr std::size_t kEncSize = 32;         // Nenc: the encapsulated key (an X25519 point)
constexpr std::size_t kPublicKeySize = 32;   // Npk
constexpr std::size_t kPrivateKeySize = 32;  // Nsk
constexpr std::size_t kKeySize = 16;         // Nk of AES-128-GCM
constexpr std::size_t kNonceSize = 12;       // Nn
constexpr std::size_t kHashSize = 32;        // Nh of HKDF-SHA256

struct KeyPair {
  crypto::Secret<kPrivateKeySize> private_key;
  std::array<std::uint8_t, kPublicKeySize> public_key{};
};

// Deterministic key pair from input keying material (at least 32 bytes of entropy).
KeyPair derive_key_pair(ByteView ikm);
// A fresh key pair from the core's random source.
KeyPair generate_key_pair();
// The public key of an X25519 private key; throws on a key of the wrong size.
std::array<std::uint8_t, kPublicKeySize> public_key_of(ByteView private_key);

// Whether HPKE can encrypt to this public key: Npk bytes, and not a point of small order
// (whose shared secret would be all zero, which encapsulation refuses). A key that fails
// here must never enter a tree: every later path would have to encrypt to it.
bool usable_public_key(ByteView public_key);

// The key schedule's context for one info (mode, psk_id_hash and info_hash), computed once
// where the same info goes to many recipients, as it does for every member a Welcome adds.
class Info {
 public:
  explicit Info(ByteView info);
  ByteView context() const { return {context_.data(), context_.size()}; }

 private:
  std::array<std::uint8_t, 1 + 2 * kHashSize> context_{};
};

// An encryption context after setup. A sender context seals, a receiver context opens; both
// export. Sequence numbers advance with each successful seal/open.
class Context {
 public:
  Bytes seal(ByteView aad, ByteView plaintext);
  // Throws Error(err::decryption_failed) when the ciphertext does not authenticate; the sequence
  // number then stays where it was.
  Bytes open(ByteView aad, ByteView ciphertext);
  crypto::SecretBytes export_secret(ByteView exporter_context, std::size_t length) const;

  std::uint64_t sequence() const { return seq_; }
  // The derived values, for checks against published vectors.
  ByteView key() const { return key_.view(); }
  ByteView base_nonce() const { return {base_nonce_.data(), base_nonce_.size()}; }
  ByteView exporter_secret() const { return exporter_secret_.view(); }

 private:
  friend Context key_schedule_base(ByteView shared_secret, const Info& info, bool exporter);
  std::array<std::uint8_t, kNonceSize> nonce_for_current() const;
  void advance();

  crypto::Secret<kKeySize> key_;
  std::array<std::uint8_t, kNonceSize> base_nonce_{};
  crypto::Secret<kHashSize> exporter_secret_;
  std::uint64_t seq_ = 0;
};

struct SenderSetup {
  Bytes enc;
  Context context;
};

// SetupBaseS with a fresh ephemeral key.
SenderSetup setup_base_s(ByteView recipient_public_key, ByteView info);
// SetupBaseS with the ephemeral key derived from ikm_e: reproducible, for vectors and tests.
SenderSetup setup_base_s_with_ikm(ByteView recipient_public_key, ByteView info, ByteView ikm_e);
// SetupBaseR. Throws Error(err::decryption_failed) for a bad enc or an all-zero DH output.
Context setup_base_r(ByteView enc, ByteView recipient_private_key, ByteView info);

// The shared secret of the KEM alone (exposed for vectors).
crypto::Secret<kHashSize> encap_shared_secret(ByteView recipient_public_key, ByteView ikm_e,
                                              Bytes& enc_out);
crypto::Secret<kHashSize> decap_shared_secret(ByteView enc, ByteView recipient_private_key);
// The same where the recipient's public key is at hand (a tree node's), which saves deriving
// it again. A key that is not the private key's makes the ciphertext fail to open, no more.
crypto::Secret<kHashSize> decap_shared_secret(ByteView enc, ByteView recipient_private_key,
                                              ByteView recipient_public_key);

// Single-shot encryption: one seal with sequence number 0.
struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};
Sealed seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext);
Sealed seal_base(ByteView recipient_public_key, const Info& info, ByteView aad,
                 ByteView plaintext);
Bytes open_base(ByteView enc, ByteView recipient_private_key, ByteView info, ByteView aad,
                ByteView ciphertext);
Bytes open_base(ByteView enc, ByteView recipient_private_key, ByteView recipient_public_key,
                ByteView info, ByteView aad, ByteView ciphertext);

}  // namespace velt::mls::hpke
