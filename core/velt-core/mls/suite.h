// The operations of MLS cipher suite 0x0001 (MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519):
// hashing, labelled key derivation, labelled signatures and labelled public-key encryption.
// Every other part of the engine derives, signs and encrypts only through these.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/curve25519.h"
#include "mls/hpke.h"

namespace velt::mls {

constexpr std::uint16_t kCipherSuite = 0x0001;
constexpr std::uint16_t kSignatureScheme = 0x0807;  // ed25519
constexpr std::size_t kHashSize = 32;               // SHA-256, also KDF.Nh and MAC length
constexpr std::size_t kAeadKeySize = 16;            // AES-128-GCM
constexpr std::size_t kAeadNonceSize = 12;
constexpr std::size_t kAeadTagSize = 16;
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kSignaturePublicKeySize = 32;
constexpr std::size_t kSignaturePrivateKeySize = 32;  // the Ed25519 seed
constexpr std::size_t kHpkePublicKeySize = 32;
constexpr std::size_t kHpkePrivateKeySize = 32;

Bytes hash(ByteView data);
// RefHash(label, value) = Hash(RefHashInput{label, value}); the label is used as given.
Bytes ref_hash(std::string_view label, ByteView value);

// HKDF-Extract with SHA-256.
crypto::SecretBytes extract(ByteView salt, ByteView ikm);
// ExpandWithLabel(secret, label, context, length): HKDF-Expand over the KDFLabel structure with
// "MLS 1.0 " prefixed to the label.
crypto::SecretBytes expand_with_label(ByteView secret, std::string_view label, ByteView context,
                                      std::size_t length);
// DeriveSecret(secret, label) = ExpandWithLabel(secret, label, "", Nh)
crypto::SecretBytes derive_secret(ByteView secret, std::string_view label);
// DeriveTreeSecret(secret, label, generation, length): the context is the generation as uint32.
crypto::SecretBytes derive_tree_secret(ByteView secret, std::string_view label,
                                       std::uint32_t generation, std::size_t length);

// HMAC-SHA256, and its constant-time check.
Bytes mac(ByteView key, ByteView data);
bool verify_mac(ByteView key, ByteView data, ByteView tag);

// SignWithLabel / VerifyWithLabel over SignContent{"MLS 1.0 " + label, content} with Ed25519.
// The private key is the 32-byte seed. Verification never throws: a wrong-sized key or
// signature simply does not verify.
Bytes sign_with_label(ByteView private_key, std::string_view label, ByteView content);
// The same with a signer prepared once, for several signatures with one key.
Bytes sign_with_label(const crypto::Ed25519Signer& signer, std::string_view label,
                      ByteView content);
// The signer of a 32-byte private key; any other size is refused (bad_signature_key).
crypto::Ed25519Signer signer_of(ByteView private_key);
bool verify_with_label(ByteView public_key, std::string_view label, ByteView content,
                       ByteView signature);

// EncryptWithLabel / DecryptWithLabel: HPKE base mode single-shot with
// info = EncryptContext{"MLS 1.0 " + label, context} and empty aad.
struct LabeledCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
};
LabeledCiphertext encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                     ByteView plaintext);
// The same for several recipients of one label and context, prepared once by encrypt_context.
hpke::Info encrypt_context(std::string_view label, ByteView context);
LabeledCiphertext encrypt_with_label(ByteView public_key, const hpke::Info& info,
                                     ByteView plaintext);
// Throws Error(err::decryption_failed).
Bytes decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                         ByteView kem_output, ByteView ciphertext);
// The same with the key pair's public half at hand (see hpke::decap_shared_secret).
Bytes decrypt_with_label(ByteView private_key, ByteView public_key, std::string_view label,
                         ByteView context, ByteView kem_output, ByteView ciphertext);

}  // namespace velt::mls
