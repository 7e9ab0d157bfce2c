#include "crypto/scalar25519.h"

#include <algorithm>

#include "crypto/bytes.h"

namespace velt::crypto::sc {
namespace {

// Numbers are handled as signed limbs of 21 bits: 12 limbs reach exactly bit 252, where
// L's top bit sits, and 2^252 = -c (mod L) for the 125-bit constant c = L - 2^252. Folding
// a limb above bit 252 down is then a multiply by c's six limbs and a subtraction, and
// every intermediate fits 64 bits with room to spare.
constexpr int kBits = 21;
constexpr std::int64_t kMask = (std::int64_t{1} << kBits) - 1;
constexpr int kLimbs = 25;  // 525 bits: room for a 512-bit input or a 256x256 product
constexpr std::int64_t kC[6] = {1430509, 1626855, 1442968, 997804, 1960495, 683900};

using Limbs = std::int64_t[kLimbs];

void load(std::int64_t* t, int n, const std::uint8_t* s, int len) {
  for (int i = 0; i < n; ++i) t[i] = 0;
  for (int bit = 0, i = 0; i < n && bit < 8 * len; ++i, bit += kBits) {
    std::uint64_t x = 0;
    const int byte = bit / 8;
    for (int b = 0; b < 4 && byte + b < len; ++b) x |= std::uint64_t{s[byte + b]} << (8 * b);
    t[i] = static_cast<std::int64_t>((x >> (bit % 8)) & kMask);
  }
}

// Signed carries rounded to the nearest: limbs first..last end within [-2^20, 2^20], the
// excess moving into limb last + 1.
void carry_round(std::int64_t* t, int first, int last) {
  for (int i = first; i <= last; ++i) {
    const std::int64_t c = (t[i] + (std::int64_t{1} << (kBits - 1))) >> kBits;
    t[i + 1] += c;
    t[i] -= c * (std::int64_t{1} << kBits);
  }
}

// Replaces limbs first..last (all at or above limb 12) by their value times -c, added
// twelve limbs lower. Uses the values as they were before any of them is folded.
void fold(std::int64_t* t, int first, int last) {
  std::int64_t hi[kLimbs];
  for (int i = first; i <= last; ++i) {
    hi[i] = t[i];
    t[i] = 0;
  }
  for (int i = first; i <= last; ++i)
    for (int j = 0; j < 6; ++j) t[i - 12 + j] -= hi[i] * kC[j];
  wipe(hi, sizeof hi);
}

// Floor carries over limbs 0..11 into limb 12; afterwards limbs 0..11 lie in [0, 2^21).
void carry_floor(std::int64_t* t) {
  for (int i = 0; i < 12; ++i) {
    const std::int64_t c = t[i] >> kBits;
    t[i + 1] += c;
    t[i] -= c * (std::int64_t{1} << kBits);
  }
}

// t (limbs 0..24, each below 2^46 in size) reduced into [0, L) as 32 bytes.
void reduce_limbs(std::uint8_t out[32], std::int64_t* t) {
  carry_round(t, 0, kLimbs - 2);  // limb 24 keeps its excess; it is at most 2^26
  fold(t, 12, kLimbs - 1);        // into limbs 0..17
  carry_round(t, 0, 17);          // limb 18 now small
  fold(t, 12, 18);                // into limbs 0..11
  carry_round(t, 0, 11);
  fold(t, 12, 12);
  carry_round(t, 0, 11);
  fold(t, 12, 12);
  // The value now lies in (-L, L). Add L, then subtract L once more if that stays
  // non-negative, choosing by mask.
  for (int j = 0; j < 6; ++j) t[j] += kC[j];
  t[12] = 1;
  carry_floor(t);  // value in [0, 2L): limbs 0..11 in range, limb 12 holds bits 252 and up
  std::int64_t u[13];
  for (int i = 0; i < 13; ++i) u[i] = t[i];
  for (int j = 0; j < 6; ++j) u[j] -= kC[j];
  u[12] -= 1;
  carry_floor(u);
  const std::int64_t keep_t = u[12] >> 63;  // all ones when t - L went negative
  // Limb 12 is now bit 252 alone: results in [2^252, L) need it.
  for (int i = 0; i < 13; ++i) t[i] = (t[i] & keep_t) | (u[i] & ~keep_t);
  for (int i = 0; i < 32; ++i) out[i] = 0;
  for (int i = 0, bit = 0; i < 13; ++i, bit += kBits) {
    const std::uint64_t x = static_cast<std::uint64_t>(t[i]) << (bit % 8);
    for (int b = 0; b < 4 && bit / 8 + b < 32; ++b)
      out[bit / 8 + b] |= static_cast<std::uint8_t>(x >> (8 * b));
  }
  wipe(u, sizeof u);
}

}  // namespace

void reduce64(std::uint8_t out[32], const std::uint8_t in[64]) {
  Limbs t;
  load(t, kLimbs, in, 64);
  reduce_limbs(out, t);
  wipe(t, sizeof t);
}

void mul_add(std::uint8_t out[32], const std::uint8_t a[32], const std::uint8_t b[32],
             const std::uint8_t c[32]) {
  std::int64_t x[13], y[13];
  Limbs t;
  load(x, 13, a, 32);
  load(y, 13, b, 32);
  load(t, 13, c, 32);
  for (int i = 13; i < kLimbs; ++i) t[i] = 0;
  for (int i = 0; i < 13; ++i)
    for (int j = 0; j < 13; ++j) t[i + j] += x[i] * y[j];
  reduce_limbs(out, t);
  wipe(x, sizeof x);
  wipe(y, sizeof y);
  wipe(t, sizeof t);
}

bool is_canonical(const std::uint8_t s[32]) {
  static constexpr std::uint8_t kL[32] = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kL[i]) return s[i] < kL[i];
  }
  return false;
}

namespace {

// Non-negative 256-bit numbers as eight 32-bit limbs, little-endian: enough for the extended
// Euclidean algorithm on (8L, k), whose remainders and coefficients never exceed 8L < 2^256.
struct U256 {
  std::uint32_t w[8];
};

int bit_length(const U256& a) {
  for (int i = 7; i >= 0; --i)
    if (a.w[i]) return 32 * i + 32 - __builtin_clz(a.w[i]);
  return 0;
}

// a << n for n below 256, bits past 2^256 dropped (callers only shift what fits).
U256 shifted(const U256& a, int n) {
  U256 r{};
  const int limbs = n / 32, bits = n % 32;
  for (int i = 7; i >= limbs; --i) {
    std::uint64_t v = std::uint64_t{a.w[i - limbs]} << bits;
    if (bits && i - limbs - 1 >= 0) v |= a.w[i - limbs - 1] >> (32 - bits);
    r.w[i] = static_cast<std::uint32_t>(v);
  }
  return r;
}

bool less(const U256& a, const U256& b) {
  for (int i = 7; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  return false;
}

void sub_in(U256& a, const U256& b) {  // a -= b, with a >= b
  std::int64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    const std::int64_t d = std::int64_t{a.w[i]} - b.w[i] - borrow;
    a.w[i] = static_cast<std::uint32_t>(d);
    borrow = d < 0;
  }
}

void add_in(U256& a, const U256& b) {  // a += b, below 2^256
  std::uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    carry += std::uint64_t{a.w[i]} + b.w[i];
    a.w[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
}

U256 load256(const std::uint8_t s[32]) {
  U256 r;
  for (int i = 0; i < 8; ++i)
    r.w[i] = std::uint32_t{s[4 * i]} | std::uint32_t{s[4 * i + 1]} << 8 |
             std::uint32_t{s[4 * i + 2]} << 16 | std::uint32_t{s[4 * i + 3]} << 24;
  return r;
}

void store256(std::uint8_t s[32], const U256& a) {
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b) s[4 * i + b] = static_cast<std::uint8_t>(a.w[i] >> (8 * b));
}

// a -= q * b for a 32-bit q, with q * b <= a.
void sub_mul_in(U256& a, const U256& b, std::uint32_t q) {
  std::uint64_t carry = 0;
  std::int64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t p = std::uint64_t{b.w[i]} * q + carry;
    carry = p >> 32;
    const std::int64_t d = std::int64_t{a.w[i]} - static_cast<std::uint32_t>(p) - borrow;
    a.w[i] = static_cast<std::uint32_t>(d);
    borrow = d < 0;
  }
}

// a += q * b for a 32-bit q, below 2^256.
void add_mul_in(U256& a, const U256& b, std::uint32_t q) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t p = std::uint64_t{b.w[i]} * q + a.w[i] + carry;
    a.w[i] = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
}

// The 64 bits of a from bit e up.
std::uint64_t bits_from(const U256& a, int e) {
  std::uint64_t v = 0;
  for (int i = 0; i < 64; i += 32) {
    const int bit = e + i, limb = bit / 32, off = bit % 32;
    std::uint64_t part = limb < 8 ? a.w[limb] >> off : 0;
    if (off && limb + 1 < 8) part |= std::uint64_t{a.w[limb + 1]} << (32 - off);
    v |= (part & 0xffffffffu) << i;
  }
  return v;
}

// One Euclidean step: r_prev, r = r, r_prev mod r and t_prev, t = t, t_prev + q t with
// q = r_prev / r (the coefficients' magnitudes; their signs alternate). r must not be zero.
void euclid_step(U256& r_prev, U256& r, U256& t_prev, U256& t) {
  U256 rem = r_prev, t_next = t_prev;
  const int a_bits = bit_length(rem), b_bits = bit_length(r);
  if (a_bits - b_bits <= 30) {
    // The quotient is below 2^31: estimated from the top 64 bits (never above the true
    // one), then raised while the remainder still holds r.
    const int e = a_bits > 64 ? a_bits - 64 : 0;
    const std::uint64_t x = bits_from(rem, e), y = bits_from(r, e);
    std::uint32_t q = y == ~std::uint64_t{0} ? 0 : static_cast<std::uint32_t>(x / (y + 1));
    sub_mul_in(rem, r, q);
    while (!less(rem, r)) {
      sub_in(rem, r);
      ++q;
    }
    add_mul_in(t_next, t, q);
  } else {
    // A long quotient (rare): bit by bit.
    for (int sh = a_bits - b_bits; sh >= 0; --sh) {
      const U256 d = shifted(r, sh);
      if (!less(rem, d)) {
        sub_in(rem, d);
        add_in(t_next, shifted(t, sh));
      }
    }
  }
  r_prev = r;
  r = rem;
  t_prev = t;
  t = t_next;
}

}  // namespace

bool half_size(HalfSize& out, const std::uint8_t k[32]) {
  // 8L, little-endian.
  static constexpr std::uint8_t k8L[32] = {
      0x68, 0x9f, 0xae, 0xe7, 0xd2, 0x18, 0x93, 0xc0, 0xb2, 0xe6, 0xbc, 0x17, 0xf5, 0xce, 0xf7, 0xa6,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  // Remainders r_i = t_i k (mod 8L) with sign(t_i) = (-1)^(i+1): r_0 = 8L, t_0 = 0 and
  // r_1 = k mod 8L, t_1 = 1. Stop at the first r_j below 2^128; then |t_j| <= 8L / r_(j-1)
  // is below 2^128 as well.
  U256 r_prev = load256(k8L), r = load256(k), t_prev{}, t{};
  t.w[0] = 1;
  bool t_negative = false;  // the sign of t_j
  if (!less(r, r_prev)) sub_in(r, r_prev);  // k < 2^256 < 2 * 8L
  while (bit_length(r) > 128) {
    euclid_step(r_prev, r, t_prev, t);
    t_negative = !t_negative;
  }
  // Consecutive coefficients are coprime, so when t_j is even both neighbours are odd: take
  // the smaller of (r_(j-1), t_(j-1)) and (r_(j+1), t_(j+1)).
  U256 c0 = r, c1 = t;
  bool c1_negative = t_negative;
  if (!(t.w[0] & 1)) {
    const int prev_bits = std::max(bit_length(r_prev), bit_length(t_prev));
    c0 = r_prev;
    c1 = t_prev;
    c1_negative = !t_negative;
    if (bit_length(r) != 0) {
      U256 rp = r_prev, rr = r, tp = t_prev, tt = t;
      euclid_step(rp, rr, tp, tt);
      if (std::max(bit_length(rr), bit_length(tt)) < prev_bits) {
        c0 = rr;
        c1 = tt;
        c1_negative = !t_negative;
      }
    }
  }
  out.bits = std::max(bit_length(c0), bit_length(c1));
  if (out.bits > 192) return false;
  // (c0, c1) and (-c0, -c1) are both in the lattice: make c1 positive.
  store256(out.c0, c0);
  out.c0_negative = c1_negative;
  store256(out.c1, c1);
  return true;
}

}  // namespace velt::crypto::sc
