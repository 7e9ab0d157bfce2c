// The twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19) of RFC 8032,
// shared by Ed25519 and the fast X25519 public-key path. Internal to the crypto folder.
#pragma once

#include <cstdint>

#include "crypto/fe25519.h"

namespace velt::crypto::ed {

// Extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
  fe::Fe X, Y, Z, T;
};

// Projective coordinates without T, enough for a doubling.
struct Projective {
  fe::Fe X, Y, Z;
};

// A point prepared as the second operand of additions: (Y+X, Y-X, 2Z, 2dT).
struct Cached {
  fe::Fe YplusX, YminusX, Z2, T2d;
};

// A public point made ready as the variable base of double_scalar_mult_vartime: its odd
// multiples A, 3A, ..., 15A. Worth keeping where one key checks many signatures.
struct VartimeBase {
  Cached odd[8];
};
void prepare_vartime_base(VartimeBase& out, const Point& A);

void identity(Point& p);

// RFC 8032 section 5.1.3; false when y is not below p or no x exists for the sign given.
// Works on public encodings only (not constant time).
bool decode(Point& p, const std::uint8_t s[32]);
void encode(std::uint8_t s[32], const Point& p);
void encode(std::uint8_t s[32], const Projective& p);

// [a]B for the base point B; a must be below 2^255. Constant time in a.
void scalar_mult_base(Point& out, const std::uint8_t a[32]);

// [a]A + [b]B, for public scalars below 2^256 (not constant time).
void double_scalar_mult_vartime(Projective& out, const std::uint8_t a[32], const Point& A,
                                const std::uint8_t b[32]);
void double_scalar_mult_vartime(Projective& out, const std::uint8_t a[32], const VartimeBase& A,
                                const std::uint8_t b[32]);

// [b]B + [a1]P1 + [a2]P2 for public scalars (not constant time): b below 2^256, taken as two
// 128-bit halves over B and 2^128 B, so that scalars of about 128 bits for P1 and P2 (see
// sc::half_size) need half the doublings. a1 is a magnitude and a1_negative its sign.
void triple_scalar_mult_vartime(Projective& out, const std::uint8_t b[32],
                                const std::uint8_t a1[32], bool a1_negative,
                                const VartimeBase& P1, const std::uint8_t a2[32],
                                const VartimeBase& P2);
// Whether p is the identity (0 : Z : Z).
bool is_identity(const Projective& p);

void negate(Point& p);

}  // namespace velt::crypto::ed
