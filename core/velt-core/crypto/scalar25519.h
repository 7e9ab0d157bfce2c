// Arithmetic modulo the order L = 2^252 + 27742317777372353535851937790883648493 of the
// Ed25519 base point. Internal to the crypto folder. Constant time: the signing scalars
// and nonces pass through here.
#pragma once

#include <cstdint>

namespace velt::crypto::sc {

// out = in mod L, for a 64-byte little-endian number (a SHA-512 output).
void reduce64(std::uint8_t out[32], const std::uint8_t in[64]);

// out = (a * b + c) mod L, for 32-byte little-endian numbers of any value.
void mul_add(std::uint8_t out[32], const std::uint8_t a[32], const std::uint8_t b[32],
             const std::uint8_t c[32]);

// Whether a 32-byte little-endian number is below L (public values only: not constant time).
bool is_canonical(const std::uint8_t s[32]);

// Half-size multipliers for verification (public values only: not constant time). For a
// challenge k below 2^256, c0 and c1 with c0 = c1 * k modulo 8L, c1 odd and positive, both
// well below 2^256 (about 2^128 as a rule). Then for every point X of the curve
// [c1]X is the identity exactly when X is: X's order divides 8L, an odd c1 leaves no factor
// of the cofactor, and 0 < c1 < L none of L. And [c1 k]A = [c0]A for every point A, whatever
// its small-order part, because the congruence holds modulo 8L and not only modulo L.
struct HalfSize {
  std::uint8_t c0[32];  // |c0|, little-endian
  bool c0_negative;
  std::uint8_t c1[32];  // little-endian
  int bits;             // the bit length of the larger of |c0| and c1
};
// False when no such pair below 2^192 exists among the candidates (challenges such as L - 1,
// whose lattice holds (8, -8); a hash output all but never): the caller then checks the
// unsplit equation.
bool half_size(HalfSize& out, const std::uint8_t k[32]);

}  // namespace velt::crypto::sc
