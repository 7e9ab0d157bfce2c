// X25519 (RFC 7748): the Montgomery ladder over the u-coordinate, and the public key through
// the Edwards fixed-base table, which is several times faster than a ladder on u = 9.
#include "crypto/curve25519.h"
#include "crypto/edwards25519.h"
#include "crypto/fe25519.h"

namespace velt::crypto {
namespace {

void clamp(std::uint8_t k[32], const std::uint8_t scalar[32]) {
  for (int i = 0; i < 32; ++i) k[i] = scalar[i];
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
}

}  // namespace

bool x25519(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t point[32]) {
  using namespace fe;
  std::uint8_t k[32];
  clamp(k, scalar);
  Fe x1, x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb;
  fe_from_bytes(x1, point);  // the top bit is ignored, as RFC 7748 requires
  fe_one(x2);
  fe_zero(z2);
  x3 = x1;
  fe_one(z3);
  std::uint64_t swap = 0;
  for (int t = 254; t >= 0; --t) {
    const std::uint64_t bit = (k[t / 8] >> (t % 8)) & 1;
    swap ^= bit;
    fe_cswap(x2, x3, swap);
    fe_cswap(z2, z3, swap);
    swap = bit;
    fe_add(a, x2, z2);
    fe_sq(aa, a);
    fe_sub(b, x2, z2);
    fe_sq(bb, b);
    fe_sub(e, aa, bb);
    fe_add(c, x3, z3);
    fe_sub(d, x3, z3);
    fe_mul(da, d, a);
    fe_mul(cb, c, b);
    fe_add(x3, da, cb);
    fe_sq(x3, x3);
    fe_sub(z3, da, cb);
    fe_sq(z3, z3);
    fe_mul(z3, z3, x1);
    fe_mul(x2, aa, bb);
    fe_mul_small(z2, e, 121665);
    fe_add(z2, z2, aa);
    fe_mul(z2, z2, e);
  }
  fe_cswap(x2, x3, swap);
  fe_cswap(z2, z3, swap);
  fe_invert(z2, z2);
  fe_mul(x2, x2, z2);
  fe_to_bytes(out, x2);

  std::uint32_t acc = 0;
  for (int i = 0; i < 32; ++i) acc |= out[i];
  wipe(k, sizeof k);
  for (Fe* f : {&x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &e, &c, &d, &da, &cb}) wipe(f, sizeof *f);
  return acc != 0;
}

bool x25519_small_order(const std::uint8_t point[32]) {
  // Every small order (on the curve or the twist) divides 8, and clamped scalars are
  // multiples of 8: [8]P is the point at infinity (Z = 0) exactly for the points that every
  // scalar multiplication sends to zero. Three x-only doublings from (u : 1), as in the ladder.
  using namespace fe;
  Fe x, z, a, aa, b, bb, e;
  fe_from_bytes(x, point);
  fe_one(z);
  for (int i = 0; i < 3; ++i) {
    fe_add(a, x, z);
    fe_sq(aa, a);
    fe_sub(b, x, z);
    fe_sq(bb, b);
    fe_sub(e, aa, bb);
    fe_mul(x, aa, bb);
    fe_mul_small(z, e, 121665);
    fe_add(z, z, aa);
    fe_mul(z, z, e);
  }
  return fe_is_zero(z) != 0;
}

void x25519_public(std::uint8_t out[32], const std::uint8_t scalar[32]) {
  // u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y) for the Edwards point [k]B.
  std::uint8_t k[32];
  clamp(k, scalar);
  ed::Point p;
  ed::scalar_mult_base(p, k);
  fe::Fe num, den;
  fe::fe_add(num, p.Z, p.Y);
  fe::fe_sub(den, p.Z, p.Y);
  fe::fe_invert(den, den);
  fe::fe_mul(num, num, den);
  fe::fe_to_bytes(out, num);
  wipe(k, sizeof k);
  wipe(&p, sizeof p);
  wipe(&num, sizeof num);
  wipe(&den, sizeof den);
}

}  // namespace velt::crypto
