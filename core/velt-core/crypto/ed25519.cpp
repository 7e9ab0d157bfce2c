// Ed25519 (RFC 8032 section 5.1) with the verification rule the account and MLS layers rely
// on: cofactorless, S below L, and [S]B - [k]A must encode to exactly R.
#include <algorithm>
#include <array>

#include "crypto/curve25519.h"
#include "crypto/edwards25519.h"
#include "crypto/scalar25519.h"
#include "crypto/sha2.h"

namespace velt::crypto {
namespace {

// SHA-512 of the seed: the clamped secret scalar in the first half, the nonce prefix in the
// second.
struct Expanded {
  Secret<64> h;
  explicit Expanded(const std::uint8_t seed[32]) {
    h.bytes = sha512(ByteView(seed, 32));
    h.bytes[0] &= 248;
    h.bytes[31] &= 127;
    h.bytes[31] |= 64;
  }
  const std::uint8_t* scalar() const { return h.data(); }
  const std::uint8_t* prefix() const { return h.data() + 32; }
};

void public_from_scalar(std::uint8_t out[32], const std::uint8_t a[32]) {
  ed::Point p;
  ed::scalar_mult_base(p, a);
  ed::encode(out, p);
  wipe(&p, sizeof p);
}

// k = SHA-512(R || A || M) mod L.
void challenge(std::uint8_t k[32], const std::uint8_t r[32], const std::uint8_t a[32],
               ByteView message) {
  Sha512 h;
  h.update(ByteView(r, 32));
  h.update(ByteView(a, 32));
  h.update(message);
  auto digest = h.finish();
  sc::reduce64(k, digest.data());
}

}  // namespace

void ed25519_public_from_seed(std::uint8_t out[32], const std::uint8_t seed[32]) {
  Expanded e(seed);
  public_from_scalar(out, e.scalar());
}

Ed25519KeyPair ed25519_from_seed(const std::uint8_t seed[32]) {
  Ed25519KeyPair kp;
  for (int i = 0; i < 32; ++i) kp.seed.bytes[i] = seed[i];
  ed25519_public_from_seed(kp.public_key.data(), seed);
  return kp;
}

std::array<std::uint8_t, 64> ed25519_sign(const std::uint8_t seed[32], ByteView message) {
  return Ed25519Signer(seed).sign(message);
}

Ed25519Signer::Ed25519Signer(const std::uint8_t seed[32]) {
  const Expanded e(seed);
  expanded_ = e.h;
  public_from_scalar(public_key_.data(), expanded_.data());
}

std::array<std::uint8_t, 64> Ed25519Signer::sign(ByteView message) const {
  const std::uint8_t* scalar = expanded_.data();
  const std::uint8_t* prefix = expanded_.data() + 32;
  Secret<64> r_wide;
  {
    Sha512 h;
    h.update(ByteView(prefix, 32));
    h.update(message);
    r_wide.bytes = h.finish();
  }
  Secret<32> r;
  sc::reduce64(r.data(), r_wide.data());

  std::array<std::uint8_t, 64> sig{};
  public_from_scalar(sig.data(), r.data());  // R = [r]B

  std::uint8_t k[32];
  challenge(k, sig.data(), public_key_.data(), message);
  sc::mul_add(sig.data() + 32, k, scalar, r.data());  // S = r + k a mod L
  return sig;
}

namespace {

// The last key that decoded on this thread, kept as -A ready for the multiplication: a group
// checks one sender's signatures many times in a row (each message it receives, a key package
// and its leaf), and decoding and preparing a key is a tenth of a check. Keys are public;
// only a key that decoded is kept. Null when the key does not decode.
const ed::VartimeBase* prepared_key(ByteView public_key) {
  struct Prepared {
    std::array<std::uint8_t, 32> key{};
    bool valid = false;
    ed::VartimeBase neg_a;
  };
  thread_local Prepared last;
  if (!last.valid || !std::equal(last.key.begin(), last.key.end(), public_key.begin())) {
    ed::Point a;
    last.valid = false;
    if (!ed::decode(a, public_key.data())) return nullptr;
    ed::negate(a);
    ed::prepare_vartime_base(last.neg_a, a);
    std::copy(public_key.begin(), public_key.end(), last.key.begin());
    last.valid = true;
  }
  return &last.neg_a;
}

bool well_formed(ByteView signature) {
  return signature.size() == 64 && sc::is_canonical(signature.data() + 32);
}

// [S]B - [k]A = R, for a well-formed signature under a decoded key. R as bytes must be the
// encoding of that point, so an R that does not decode (or not canonically) never matches;
// one that does is compared as a point: multiplied through by the odd c1 of
// sc::half_size, which keeps the answer exact for every key and R (small-order parts
// included) and lets [c1 S]B - [c0]A - [c1]R run with about half the doublings.
bool check_signature(const ed::VartimeBase& neg_a, ByteView public_key, ByteView message,
                     ByteView signature) {
  ed::Point r;
  if (!ed::decode(r, signature.data())) return false;
  std::uint8_t k[32];
  challenge(k, signature.data(), public_key.data(), message);
  sc::HalfSize h;
  if (!sc::half_size(h, k)) {  // a degenerate challenge: the whole equation, encoded
    ed::Projective check;
    ed::double_scalar_mult_vartime(check, k, neg_a, signature.data() + 32);
    std::uint8_t encoded[32];
    ed::encode(encoded, check);
    return ct_equal(ByteView(encoded, 32), ByteView(signature.data(), 32));
  }
  static constexpr std::uint8_t kZero[32] = {};
  std::uint8_t s1[32];
  sc::mul_add(s1, h.c1, signature.data() + 32, kZero);  // c1 S mod L
  ed::negate(r);
  ed::VartimeBase neg_r;
  ed::prepare_vartime_base(neg_r, r);
  ed::Projective check;
  // [c1 S]B + [c0](-A) + [c1](-R)
  ed::triple_scalar_mult_vartime(check, s1, h.c0, h.c0_negative, neg_a, h.c1, neg_r);
  return ed::is_identity(check);
}

}  // namespace

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != 32 || !well_formed(signature)) return false;
  const ed::VartimeBase* neg_a = prepared_key(public_key);
  if (!neg_a) return false;
  return check_signature(*neg_a, public_key, message, signature);
}

}  // namespace velt::crypto
