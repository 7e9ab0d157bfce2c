#include "crypto/edwards25519.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace velt::crypto::ed {
namespace {

using fe::Fe;

// Output of an addition or doubling before the final multiplications:
// x = E/G, y = H/F, and the extended point is (E*F : G*H : F*G : E*H).
struct Completed {
  Fe E, F, G, H;
};

// An affine point (Z = 1) prepared the same way: (y+x, y-x, 2dxy).
struct Niels {
  Fe YplusX, YminusX, XY2d;
};

constexpr std::uint8_t kD[32] = {
    0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
    0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
constexpr std::uint8_t kD2[32] = {
    0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83, 0x82, 0x9a, 0x14, 0xe0, 0x00,
    0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80, 0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24};
constexpr std::uint8_t kSqrtM1[32] = {
    0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f,
    0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// y = 4/5 with x even.
constexpr std::uint8_t kBase[32] = {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

const Fe& d() { static const Fe v = fe::fe_const(kD); return v; }
const Fe& d2() { static const Fe v = fe::fe_const(kD2); return v; }
const Fe& sqrt_m1() { static const Fe v = fe::fe_const(kSqrtM1); return v; }

void to_point(Point& r, const Completed& c) {
  fe::fe_mul(r.X, c.E, c.F);
  fe::fe_mul(r.Y, c.G, c.H);
  fe::fe_mul(r.Z, c.F, c.G);
  fe::fe_mul(r.T, c.E, c.H);
}

void to_projective(Projective& r, const Completed& c) {
  fe::fe_mul(r.X, c.E, c.F);
  fe::fe_mul(r.Y, c.G, c.H);
  fe::fe_mul(r.Z, c.F, c.G);
}

void to_projective(Projective& r, const Point& p) {
  r.X = p.X;
  r.Y = p.Y;
  r.Z = p.Z;
}

void to_cached(Cached& r, const Point& p) {
  fe::fe_add(r.YplusX, p.Y, p.X);
  fe::fe_sub(r.YminusX, p.Y, p.X);
  fe::fe_add(r.Z2, p.Z, p.Z);
  fe::fe_mul(r.T2d, p.T, d2());
}

// Doubling for a = -1 (Hisil-Wong-Carter-Dawson 2008, "dbl-2008-hwcd").
void dbl(Completed& r, const Projective& p) {
  Fe a, b, c, xy;
  fe::fe_sq(a, p.X);
  fe::fe_sq(b, p.Y);
  fe::fe_sq(c, p.Z);
  fe::fe_add(c, c, c);
  fe::fe_add(xy, p.X, p.Y);
  fe::fe_sq(xy, xy);
  Fe ab;
  fe::fe_add(ab, a, b);
  fe::fe_sub(r.E, xy, ab);      // 2xy
  fe::fe_sub(r.G, b, a);        // y^2 - x^2
  fe::fe_sub(r.F, r.G, c);
  fe::fe_neg(r.H, ab);          // -(x^2 + y^2)
}

// Unified addition for a = -1 ("add-2008-hwcd-3"), given the second operand's y+x, y-x and
// 2d*x*y parts and dd = 2 * Z1 * Z2. Subtracting adds the negation -(x, y) = (-x, y): its
// y+x and y-x trade places and the 2dxy term changes sign, which swaps F and G. Only
// verification subtracts, on public points, so the branch on `subtract` is harmless.
void add_parts(Completed& r, const Point& p, const Fe& q_plus, const Fe& q_minus, const Fe& q_t2d,
               const Fe& dd, bool subtract) {
  Fe ypx, ymx, a, b, c;
  fe::fe_add(ypx, p.Y, p.X);
  fe::fe_sub(ymx, p.Y, p.X);
  fe::fe_mul(a, ymx, subtract ? q_plus : q_minus);
  fe::fe_mul(b, ypx, subtract ? q_minus : q_plus);
  fe::fe_mul(c, p.T, q_t2d);
  fe::fe_sub(r.E, b, a);
  fe::fe_sub(subtract ? r.G : r.F, dd, c);
  fe::fe_add(subtract ? r.F : r.G, dd, c);
  fe::fe_add(r.H, b, a);
}

void add(Completed& r, const Point& p, const Cached& q, bool subtract = false) {
  Fe dd;
  fe::fe_mul(dd, p.Z, q.Z2);
  add_parts(r, p, q.YplusX, q.YminusX, q.T2d, dd, subtract);
}

void add(Completed& r, const Point& p, const Niels& q, bool subtract = false) {
  Fe dd;
  fe::fe_add(dd, p.Z, p.Z);
  add_parts(r, p, q.YplusX, q.YminusX, q.XY2d, dd, subtract);
}

Point base_point() {
  Point b;
  decode(b, kBase);
  return b;
}

// Turns points into affine Niels form with a single inversion (Montgomery's trick).
template <std::size_t N>
void to_niels(std::array<Niels, N>& out, const std::array<Point, N>& in) {
  std::array<Fe, N> prefix;
  Fe acc;
  fe::fe_one(acc);
  for (std::size_t i = 0; i < N; ++i) {
    prefix[i] = acc;
    fe::fe_mul(acc, acc, in[i].Z);
  }
  Fe inv;
  fe::fe_invert(inv, acc);  // 1 / (Z_0 ... Z_{N-1})
  for (std::size_t i = N; i-- > 0;) {
    Fe zinv, x, y;
    fe::fe_mul(zinv, inv, prefix[i]);
    fe::fe_mul(inv, inv, in[i].Z);
    fe::fe_mul(x, in[i].X, zinv);
    fe::fe_mul(y, in[i].Y, zinv);
    fe::fe_add(out[i].YplusX, y, x);
    fe::fe_carry(out[i].YplusX);
    fe::fe_sub(out[i].YminusX, y, x);
    fe::fe_mul(out[i].XY2d, x, y);
    fe::fe_mul(out[i].XY2d, out[i].XY2d, d2());
  }
}

void add_points(Point& r, const Point& p, const Point& q) {
  Cached c;
  Completed t;
  to_cached(c, q);
  add(t, p, c);
  to_point(r, t);
}

void double_point(Point& r, const Point& p) {
  Projective pp;
  Completed t;
  to_projective(pp, p);
  dbl(t, pp);
  to_point(r, t);
}

// A table entry packed into eight 16-byte words, so that the constant-time selection is
// eight vector AND/OR pairs per entry: the fifteen 51-bit limbs as 64-bit words, or the thirty
// limbs of the ten-limb form as 32-bit words (every stored limb is below 2^27 in size).
struct alignas(16) PackedNiels {
  std::uint64_t w[16];
};

void pack(PackedNiels& out, const Niels& n) {
  const Fe* parts[3] = {&n.YplusX, &n.YminusX, &n.XY2d};
#if VELT_FE_51
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 5; ++i) out.w[5 * p + i] = parts[p]->v[i];
  out.w[15] = 0;
#else
  std::uint32_t lanes[32] = {};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 10; ++i) lanes[10 * p + i] = static_cast<std::uint32_t>(parts[p]->v[i]);
  std::memcpy(out.w, lanes, sizeof lanes);
#endif
}

[[maybe_unused]] void unpack(Niels& n, const PackedNiels& in) {
  Fe* parts[3] = {&n.YplusX, &n.YminusX, &n.XY2d};
#if VELT_FE_51
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 5; ++i) parts[p]->v[i] = in.w[5 * p + i];
#else
  std::uint32_t lanes[32];
  std::memcpy(lanes, in.w, sizeof lanes);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 10; ++i)
      parts[p]->v[i] = static_cast<std::int32_t>(lanes[10 * p + i]);
  wipe(lanes, sizeof lanes);
#endif
}

// Row i holds j * 256^i * B for j = 1..8: the fixed-base multiplication takes one entry
// of every row for each of its two passes.
using BaseTable = std::array<std::array<PackedNiels, 8>, 32>;

const BaseTable& base_table() {
  static const BaseTable table = [] {
    std::array<Point, 256> pts;
    Point row = base_point();
    for (int i = 0; i < 32; ++i) {
      pts[8 * i] = row;
      for (int j = 1; j < 8; ++j) add_points(pts[8 * i + j], pts[8 * i + j - 1], row);
      for (int k = 0; k < 8; ++k) double_point(row, row);
    }
    std::array<Niels, 256> flat;
    to_niels(flat, pts);
    BaseTable t;
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 8; ++j) pack(t[i][j], flat[8 * i + j]);
    return t;
  }();
  return table;
}

// Odd multiples p, 3p, ..., 63p, ready for additions.
std::array<Niels, 32> odd_multiples_of(const Point& p) {
  std::array<Point, 32> pts;
  Point p2;
  double_point(p2, p);
  pts[0] = p;
  for (int i = 1; i < 32; ++i) add_points(pts[i], pts[i - 1], p2);
  std::array<Niels, 32> t;
  to_niels(t, pts);
  return t;
}

// Odd multiples of B for the verification's width-7 recoding.
const std::array<Niels, 32>& base_odd_multiples() {
  static const std::array<Niels, 32> table = odd_multiples_of(base_point());
  return table;
}

// Odd multiples of 2^128 B, for the upper half of a split scalar.
const std::array<Niels, 32>& base128_odd_multiples() {
  static const std::array<Niels, 32> table = [] {
    Point b = base_point();
    for (int i = 0; i < 128; ++i) double_point(b, b);
    return odd_multiples_of(b);
  }();
  return table;
}

std::uint64_t equal_small(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint64_t>(((a ^ b) - 1) >> 31) & 1;
}

// t = digit * (row's base), for digit in [-8, 8], reading every entry of the row so that the
// memory access does not depend on the digit: each entry is ANDed with a mask that is all
// ones for the wanted one only, and ORed in, 128 bits at a time where the compiler has
// vectors (SIMD128 in wasm, SSE2 natively).
void select(Niels& t, const std::array<PackedNiels, 8>& row, int digit) {
  const std::uint32_t neg = static_cast<std::uint32_t>(digit >> 8) & 1;
  const std::uint32_t abs = static_cast<std::uint32_t>((digit ^ -static_cast<int>(neg)) + static_cast<int>(neg));
#if defined(__GNUC__) || defined(__clang__)
  typedef std::uint64_t Word2 __attribute__((vector_size(16)));
  Word2 acc[8] = {};
  for (std::uint32_t j = 0; j < 8; ++j) {
    const std::uint64_t m = 0 - equal_small(abs, j + 1);
    const Word2 mask = {m, m};
    for (int k = 0; k < 8; ++k) {
      Word2 e;
      std::memcpy(&e, row[j].w + 2 * k, sizeof e);
      acc[k] |= e & mask;
    }
  }
  // The limbs straight from the vector lanes: no copy of the selected entry through memory
  // (in wasm, without bulk memory, such copies are calls).
  Fe* parts[3] = {&t.YplusX, &t.YminusX, &t.XY2d};
#if VELT_FE_51
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 5; ++i) parts[p]->v[i] = acc[(5 * p + i) / 2][(5 * p + i) % 2];
#else
  typedef std::uint32_t Lane4 __attribute__((vector_size(16)));
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 10; ++i) {
      Lane4 lanes;
      std::memcpy(&lanes, &acc[(10 * p + i) / 4], sizeof lanes);
      parts[p]->v[i] = static_cast<std::int32_t>(lanes[(10 * p + i) % 4]);
    }
#endif
  wipe(acc, sizeof acc);
#else
  PackedNiels picked;
  for (auto& w : picked.w) w = 0;
  for (std::uint32_t j = 0; j < 8; ++j) {
    const std::uint64_t m = 0 - equal_small(abs, j + 1);
    for (int k = 0; k < 16; ++k) picked.w[k] |= row[j].w[k] & m;
  }
  unpack(t, picked);
  wipe(&picked, sizeof picked);
#endif
  // Digit 0 selected nothing: the neutral element is (1, 1, 0).
  using Limb = std::remove_reference_t<decltype(t.YplusX.v[0])>;
  const Limb zero = static_cast<Limb>(equal_small(abs, 0));
  t.YplusX.v[0] |= zero;
  t.YminusX.v[0] |= zero;
  Fe neg_xy2d;
  fe::fe_neg(neg_xy2d, t.XY2d);
  fe::fe_cswap(t.YplusX, t.YminusX, neg);
  fe::fe_cmov(t.XY2d, neg_xy2d, neg);
}

// k >>= n for 0 < n <= 64, over five 64-bit limbs.
void shift_right(std::uint64_t k[5], int n) {
  if (n == 64) {
    for (int j = 0; j < 4; ++j) k[j] = k[j + 1];
    k[4] = 0;
    return;
  }
  for (int j = 0; j < 4; ++j) k[j] = (k[j] >> n) | (k[j + 1] << (64 - n));
  k[4] >>= n;
}

// Width-w NAF of a 256-bit number: odd digits below 2^(w-1) in size, at least w-1 zeros
// after each. Runs of zeros are stepped over whole: after a digit the next w positions are
// zero by construction, and a run of zero bits needs no work. Public scalars only.
void wnaf(std::int8_t naf[257], const std::uint8_t s[32], int w) {
  std::uint64_t k[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 32; ++i) k[i / 8] |= std::uint64_t{s[i]} << (8 * (i % 8));
  std::memset(naf, 0, 257);
  const std::int64_t window = std::int64_t{1} << w;
  int i = 0;
  while (i < 257 && (k[0] | k[1] | k[2] | k[3] | k[4])) {
    if (!(k[0] & 1)) {
      const int zeros = k[0] ? __builtin_ctzll(k[0]) : 64;
      shift_right(k, zeros);
      i += zeros;
      continue;
    }
    std::int64_t digit = static_cast<std::int64_t>(k[0] & static_cast<std::uint64_t>(window - 1));
    if (digit >= window / 2) digit -= window;
    naf[i] = static_cast<std::int8_t>(digit);
    // k -= digit, leaving k divisible by 2^w.
    if (digit > 0) {
      std::uint64_t borrow = static_cast<std::uint64_t>(digit);
      for (auto& limb : k) {
        const std::uint64_t before = limb;
        limb -= borrow;
        borrow = limb > before;
        if (!borrow) break;
      }
    } else {
      std::uint64_t carry = static_cast<std::uint64_t>(-digit);
      for (auto& limb : k) {
        limb += carry;
        carry = limb < carry;
        if (!carry) break;
      }
    }
    shift_right(k, w);
    i += w;
  }
}

}  // namespace

void identity(Point& p) {
  fe::fe_zero(p.X);
  fe::fe_one(p.Y);
  fe::fe_one(p.Z);
  fe::fe_zero(p.T);
}

void negate(Point& p) {
  fe::fe_neg(p.X, p.X);
  fe::fe_neg(p.T, p.T);
}

bool decode(Point& p, const std::uint8_t s[32]) {
  Fe y;
  fe::fe_from_bytes(y, s);
  std::uint8_t canon[32];
  fe::fe_to_bytes(canon, y);
  if (std::memcmp(canon, s, 31) != 0 || canon[31] != (s[31] & 0x7f)) return false;
  const unsigned sign = s[31] >> 7;

  // x^2 = (y^2 - 1) / (d y^2 + 1) = u / v; candidate x = u v^3 (u v^7)^((p-5)/8).
  Fe one, yy, u, v, v3, t, x, check;
  fe::fe_one(one);
  fe::fe_sq(yy, y);
  fe::fe_sub(u, yy, one);
  fe::fe_mul(v, yy, d());
  fe::fe_add(v, v, one);
  fe::fe_sq(v3, v);
  fe::fe_mul(v3, v3, v);        // v^3
  fe::fe_sq(t, v3);
  fe::fe_mul(t, t, v);          // v^7
  fe::fe_mul(t, t, u);          // u v^7
  fe::fe_pow22523(t, t);
  fe::fe_mul(t, t, v3);
  fe::fe_mul(x, t, u);

  fe::fe_sq(check, x);
  fe::fe_mul(check, check, v);  // v x^2
  Fe diff;
  fe::fe_sub(diff, check, u);
  if (!fe::fe_is_zero(diff)) {
    fe::fe_add(diff, check, u);
    if (!fe::fe_is_zero(diff)) return false;
    fe::fe_mul(x, x, sqrt_m1());
  }
  const unsigned negative = static_cast<unsigned>(fe::fe_is_negative(x));
  if (fe::fe_is_zero(x) && sign) return false;
  if (negative != sign) fe::fe_neg(x, x);

  p.X = x;
  p.Y = y;
  fe::fe_one(p.Z);
  fe::fe_mul(p.T, x, y);
  return true;
}

void encode(std::uint8_t s[32], const Projective& p) {
  Fe zinv, x, y;
  fe::fe_invert(zinv, p.Z);
  fe::fe_mul(x, p.X, zinv);
  fe::fe_mul(y, p.Y, zinv);
  fe::fe_to_bytes(s, y);
  s[31] ^= static_cast<std::uint8_t>(fe::fe_is_negative(x) << 7);
}

void encode(std::uint8_t s[32], const Point& p) {
  Projective q;
  to_projective(q, p);
  encode(s, q);
}

void scalar_mult_base(Point& out, const std::uint8_t a[32]) {
  // Signed radix 16: a = sum e[i] 16^i with e[i] in [-8, 8].
  std::int8_t e[64];
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = static_cast<std::int8_t>(a[i] & 15);
    e[2 * i + 1] = static_cast<std::int8_t>(a[i] >> 4);
  }
  std::int8_t carry = 0;
  for (int i = 0; i < 63; ++i) {
    e[i] = static_cast<std::int8_t>(e[i] + carry);
    carry = static_cast<std::int8_t>((e[i] + 8) >> 4);
    e[i] = static_cast<std::int8_t>(e[i] - carry * 16);
  }
  e[63] = static_cast<std::int8_t>(e[63] + carry);

  const BaseTable& table = base_table();
  Niels t;
  Completed c;
  identity(out);
  // Odd positions first, then times 16, then the even positions: 16^(2i+1) = 16 * 256^i.
  for (int i = 1; i < 64; i += 2) {
    select(t, table[i / 2], e[i]);
    add(c, out, t);
    to_point(out, c);
  }
  Projective p;
  to_projective(p, out);
  for (int k = 0; k < 3; ++k) {
    dbl(c, p);
    to_projective(p, c);
  }
  dbl(c, p);
  to_point(out, c);
  for (int i = 0; i < 64; i += 2) {
    select(t, table[i / 2], e[i]);
    add(c, out, t);
    to_point(out, c);
  }
  wipe(e, sizeof e);
  wipe(&t, sizeof t);
  wipe(&c, sizeof c);
  wipe(&p, sizeof p);
}

void prepare_vartime_base(VartimeBase& out, const Point& A) {
  Point a2, cur = A;
  double_point(a2, A);
  to_cached(out.odd[0], A);
  for (int i = 1; i < 8; ++i) {
    add_points(cur, cur, a2);
    to_cached(out.odd[i], cur);
  }
}

void double_scalar_mult_vartime(Projective& out, const std::uint8_t a[32], const Point& A,
                                const std::uint8_t b[32]) {
  VartimeBase base;
  prepare_vartime_base(base, A);
  double_scalar_mult_vartime(out, a, base, b);
}

void double_scalar_mult_vartime(Projective& out, const std::uint8_t a[32], const VartimeBase& A,
                                const std::uint8_t b[32]) {
  std::int8_t na[257], nb[257];
  wnaf(na, a, 5);
  wnaf(nb, b, 7);
  const Cached* odd_a = A.odd;
  const auto& odd_b = base_odd_multiples();

  int top = 256;
  while (top >= 0 && na[top] == 0 && nb[top] == 0) --top;

  Point id;
  identity(id);
  to_projective(out, id);
  Completed c;
  Point t;
  for (int i = top; i >= 0; --i) {
    dbl(c, out);
    if (na[i] != 0) {
      to_point(t, c);
      add(c, t, odd_a[(na[i] < 0 ? -na[i] : na[i]) / 2], na[i] < 0);
    }
    if (nb[i] != 0) {
      to_point(t, c);
      add(c, t, odd_b[(nb[i] < 0 ? -nb[i] : nb[i]) / 2], nb[i] < 0);
    }
    to_projective(out, c);
  }
}

void triple_scalar_mult_vartime(Projective& out, const std::uint8_t b[32],
                                const std::uint8_t a1[32], bool a1_negative,
                                const VartimeBase& P1, const std::uint8_t a2[32],
                                const VartimeBase& P2) {
  std::uint8_t lo[32] = {}, hi[32] = {};
  std::memcpy(lo, b, 16);
  std::memcpy(hi, b + 16, 16);
  std::int8_t n_lo[257], n_hi[257], n1[257], n2[257];
  wnaf(n_lo, lo, 7);
  wnaf(n_hi, hi, 7);
  wnaf(n1, a1, 5);
  wnaf(n2, a2, 5);
  if (a1_negative)
    for (auto& d : n1) d = static_cast<std::int8_t>(-d);
  const auto& odd_b = base_odd_multiples();
  const auto& odd_b128 = base128_odd_multiples();

  int top = 256;
  while (top >= 0 && n_lo[top] == 0 && n_hi[top] == 0 && n1[top] == 0 && n2[top] == 0) --top;

  Point id;
  identity(id);
  to_projective(out, id);
  Completed c;
  Point t;
  auto digit_index = [](std::int8_t d) { return (d < 0 ? -d : d) / 2; };
  for (int i = top; i >= 0; --i) {
    dbl(c, out);
    if (n1[i] != 0) {
      to_point(t, c);
      add(c, t, P1.odd[digit_index(n1[i])], n1[i] < 0);
    }
    if (n2[i] != 0) {
      to_point(t, c);
      add(c, t, P2.odd[digit_index(n2[i])], n2[i] < 0);
    }
    if (n_lo[i] != 0) {
      to_point(t, c);
      add(c, t, odd_b[digit_index(n_lo[i])], n_lo[i] < 0);
    }
    if (n_hi[i] != 0) {
      to_point(t, c);
      add(c, t, odd_b128[digit_index(n_hi[i])], n_hi[i] < 0);
    }
    to_projective(out, c);
  }
}

bool is_identity(const Projective& p) {
  Fe y_minus_z;
  fe::fe_sub(y_minus_z, p.Y, p.Z);
  return fe::fe_is_zero(p.X) && fe::fe_is_zero(y_minus_z);
}

}  // namespace velt::crypto::ed
