// X25519 (RFC 7748) and Ed25519 (RFC 8032), constant-time over secrets.
#pragma once

#include "crypto/bytes.h"

namespace velt::crypto {

// X25519: the scalar is clamped. Returns false (and zeros in out) when the shared secret is
// all zero, which HPKE and the link protocol refuse.
bool x25519(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t point[32]);
void x25519_public(std::uint8_t out[32], const std::uint8_t scalar[32]);
// Both results of one key for an encapsulation: pub as x25519_public(pub, scalar) and shared
// and the verdict as x25519(shared, scalar, point), byte for byte, with one field inversion
// for the two instead of two. The outputs are written last, so they may overlap the inputs
// (not each other).
bool x25519_public_and_shared(std::uint8_t pub[32], std::uint8_t shared[32],
                              const std::uint8_t scalar[32], const std::uint8_t point[32]);
// Whether the point (its top bit ignored, as by x25519) has small order, on the curve or its
// twist: exactly the points that x25519 maps to all zeros under every scalar. Three
// doublings instead of a whole scalar multiplication; constant-time.
bool x25519_small_order(const std::uint8_t point[32]);

struct Ed25519KeyPair {
  Secret<32> seed;
  std::array<std::uint8_t, 32> public_key{};
};

void ed25519_public_from_seed(std::uint8_t out[32], const std::uint8_t seed[32]);
Ed25519KeyPair ed25519_from_seed(const std::uint8_t seed[32]);
std::array<std::uint8_t, 64> ed25519_sign(const std::uint8_t seed[32], ByteView message);

// A signing key prepared once for several signatures: the expanded secret and the public key
// are derived from the seed here and never taken from outside, so no signature can be made
// with a public key that is not the seed's (which would give the secret away). Each signature
// then costs one fixed-base multiplication instead of two.
class Ed25519Signer {
 public:
  explicit Ed25519Signer(const std::uint8_t seed[32]);
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  std::array<std::uint8_t, 64> sign(ByteView message) const;

 private:
  Secret<64> expanded_;  // the clamped scalar, then the nonce prefix
  std::array<std::uint8_t, 32> public_key_{};
};
// Cofactorless: S < L, and [S]B - [k]A must encode to exactly R. Small-order keys are
// accepted. Wrong lengths and keys that do not decode give false, never a throw.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace velt::crypto
