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

// The ladder on u = point for the clamped scalar k, leaving [k]u as x2 / z2 (z2 = 0 exactly
// when the result is the point at infinity, which encodes as zero).
void ladder(fe::Fe& x2, fe::Fe& z2, const std::uint8_t k[32], const std::uint8_t point[32]) {
  using namespace fe;
  Fe x1, x3, z3, a, aa, b, bb, e, c, d, da, cb;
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
  for (Fe* f : {&x1, &x3, &z3, &a, &aa, &b, &bb, &e, &c, &d, &da, &cb}) wipe(f, sizeof *f);
}

// The public key u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y) of the Edwards point [k]B, as the
// fraction num / den (den is never zero: [k]B is not the identity for a clamped k).
void public_fraction(fe::Fe& num, fe::Fe& den, const std::uint8_t k[32]) {
  ed::Point p;
  ed::scalar_mult_base(p, k);
  fe::fe_add(num, p.Z, p.Y);
  fe::fe_sub(den, p.Z, p.Y);
  wipe(&p, sizeof p);
}

// Writes the shared secret and says whether it is not all zero.
bool shared_out(std::uint8_t out[32], const fe::Fe& u) {
  fe::fe_to_bytes(out, u);
  std::uint32_t acc = 0;
  for (int i = 0; i < 32; ++i) acc |= out[i];
  return acc != 0;
}

}  // namespace

bool x25519(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t point[32]) {
  std::uint8_t k[32];
  clamp(k, scalar);
  fe::Fe x2, z2;
  ladder(x2, z2, k, point);
  fe::fe_invert(z2, z2);  // zero stays zero, so the point at infinity gives all zeros
  fe::fe_mul(x2, x2, z2);
  const bool ok = shared_out(out, x2);
  wipe(k, sizeof k);
  wipe(&x2, sizeof x2);
  wipe(&z2, sizeof z2);
  return ok;
}

bool x25519_public_and_shared(std::uint8_t pub[32], std::uint8_t shared[32],
                              const std::uint8_t scalar[32], const std::uint8_t point[32]) {
  // Montgomery's trick: with i = 1 / (den * z2), 1 / den = z2 * i and 1 / z2 = den * i. A
  // zero z2 (a small-order point) would zero i and the public key with it, so z2 is replaced
  // by one for the inversion and the shared secret set to zero afterwards, as x25519 gives
  // it; both by masks, not branches.
  using namespace fe;
  std::uint8_t k[32];
  clamp(k, scalar);
  Fe x2, z2, num, den, one, prod, inv, t;
  ladder(x2, z2, k, point);
  public_fraction(num, den, k);
  const std::uint64_t infinity = fe_is_zero(z2);
  fe_one(one);
  fe_cmov(z2, one, infinity);
  fe_mul(prod, den, z2);
  fe_invert(inv, prod);
  fe_mul(t, z2, inv);  // 1 / den
  fe_mul(num, num, t);
  fe_mul(t, den, inv);  // 1 / z2
  fe_mul(x2, x2, t);
  fe_zero(t);
  fe_cmov(x2, t, infinity);
  fe_to_bytes(pub, num);
  const bool ok = shared_out(shared, x2);
  wipe(k, sizeof k);
  for (Fe* f : {&x2, &z2, &num, &den, &prod, &inv, &t}) wipe(f, sizeof *f);
  return ok;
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
  std::uint8_t k[32];
  clamp(k, scalar);
  fe::Fe num, den;
  public_fraction(num, den, k);
  fe::fe_invert(den, den);
  fe::fe_mul(num, num, den);
  fe::fe_to_bytes(out, num);
  wipe(k, sizeof k);
  wipe(&num, sizeof num);
  wipe(&den, sizeof den);
}

}  // namespace velt::crypto
