// The account's keys and every byte string that is signed, hashed or fed to HKDF. Other
// devices and the server build the same bytes, so the layouts here are fixed.
//
// Secrets go in as views and derived keys come out as self-wiping Secret<32>; intermediate
// seeds and expanded keys are wiped before each function returns.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/curve25519.h"

namespace velt::account {

using Key32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// --- primitives -------------------------------------------------------------------------

// HKDF-SHA256 with a 32-byte output (T(1)); no salt means 32 zero bytes.
crypto::Secret<32> hkdf32(std::optional<ByteView> salt, ByteView ikm, std::string_view info);
// SHA-256 over the label and then each part, with nothing in between.
Key32 labelled_sha256(std::string_view label, std::initializer_list<ByteView> parts);
// Ed25519 verification; false for wrong lengths or an undecodable key, never a throw.
bool verify(ByteView public_key, ByteView message, ByteView signature);
// AES-256-GCM under a fresh random nonce: nonce(12) ‖ ciphertext ‖ tag(16).
Bytes seal(ByteView key, ByteView aad, ByteView plaintext);
// The inverse of seal; short input or a bad tag throws "malformed data".
Bytes open(ByteView key, ByteView aad, ByteView sealed);

// --- the account root key ---------------------------------------------------------------

// The Ed25519 pair whose seed is HKDF(recovery secret, "velt-root-v1").
crypto::Ed25519KeyPair derive_root_key(ByteView recovery_secret);
Key32 root_public(ByteView recovery_secret);
Signature sign_with_root(ByteView recovery_secret, ByteView message);
// The root pair prepared for signing: its public key and any number of signatures from one
// derivation.
crypto::Ed25519Signer root_signer(ByteView recovery_secret);

// --- signed messages --------------------------------------------------------------------

// "velt-device-v1" ‖ u8 len ‖ username ‖ device public key.
Bytes certificate_message(std::string_view username, ByteView device_key);
Signature make_certificate(ByteView recovery_secret, std::string_view username, ByteView device_key);
// False unless the root key is 32 bytes, the certificate 64 and the signature checks.
bool certificate_valid(ByteView root_key, std::string_view username, ByteView device_key,
                       ByteView certificate);
// "velt-revoke-v1" ‖ u8 len ‖ username ‖ revoked device public key.
Bytes revocation_message(std::string_view username, ByteView device_key);
// "velt-auth-v1" ‖ challenge(32) ‖ mailbox(32).
Bytes auth_message(ByteView challenge, ByteView mailbox);
// "velt-signed-v1" ‖ (kind + 1) ‖ body.
Bytes signed_object_message(std::uint8_t kind, ByteView body);

// --- hashes and derived keys ------------------------------------------------------------

Key32 post_id(ByteView post_body);
Key32 send_token_hash(ByteView token);
Key32 group_handle(ByteView group_id);
// Six decimal digits as "ddd ddd", computed alike by both devices of a link.
std::string link_code(ByteView new_device_key, ByteView link_key);
// The AEAD key of a link bundle from the X25519 shared secret of the two sides.
crypto::Secret<32> link_bundle_key(ByteView shared, ByteView ephemeral_public, ByteView link_public);
crypto::Secret<32> backup_key(ByteView recovery_secret);

}  // namespace velt::account
