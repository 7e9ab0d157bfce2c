// X25519 and Ed25519: the RFC examples, every Wycheproof case and the exact verification
// rule on hand-built edge cases. Runs natively and as wasm; the comparisons with OpenSSL
// are in curve25519_openssl_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "crypto/curve25519.h"
#include "crypto/edwards25519.h"
#include "crypto/scalar25519.h"
#include "crypto/sha2.h"
#include "crypto/tests/helpers.h"
#include "testing/mls_json.h"

namespace velt::crypto {
namespace {

using test::from_hex;
using test::to_hex;
using testing::Json;

std::array<std::uint8_t, 32> hex32(std::string_view h) {
  Bytes b = from_hex(h);
  std::array<std::uint8_t, 32> a{};
  EXPECT_EQ(b.size(), 32u);
  std::copy(b.begin(), b.begin() + std::min<std::size_t>(32, b.size()), a.begin());
  return a;
}

std::array<std::uint8_t, 32> x25519_hex(std::string_view k, std::string_view u) {
  std::array<std::uint8_t, 32> out{};
  x25519(out.data(), hex32(k).data(), hex32(u).data());
  return out;
}

Json wycheproof(const std::string& name) {
  return Json::load(test::shared_path("vectors/wycheproof/" + name));
}

// ---------------------------------------------------------------- X25519

TEST(X25519, Rfc7748Examples) {
  // Section 5.2: two single multiplications (the second with the top bit of u set, which
  // must be ignored) and the iterated case k, u <- X25519(k, u), k.
  EXPECT_EQ(to_hex(x25519_hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                              "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  EXPECT_EQ(to_hex(x25519_hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                              "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")),
            "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");

  std::array<std::uint8_t, 32> k{}, u{}, next{};
  k[0] = 9;
  u[0] = 9;
  for (int i = 1; i <= 1000; ++i) {
    x25519(next.data(), k.data(), u.data());
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(to_hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748DiffieHellman) {
  // Section 6.1: both public keys and the shared secret from either side.
  const auto a = hex32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto b = hex32("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  std::array<std::uint8_t, 32> pa{}, pb{}, s1{}, s2{};
  x25519_public(pa.data(), a.data());
  x25519_public(pb.data(), b.data());
  EXPECT_EQ(to_hex(pa), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(pb), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  EXPECT_TRUE(x25519(s1.data(), a.data(), pb.data()));
  EXPECT_TRUE(x25519(s2.data(), b.data(), pa.data()));
  EXPECT_EQ(to_hex(s1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(s1, s2);

  // Output over an input: callers may reuse one buffer for the peer key and the secret.
  auto inout = pb;
  EXPECT_TRUE(x25519(inout.data(), a.data(), inout.data()));
  EXPECT_EQ(inout, s1);
  auto key = a;
  x25519_public(key.data(), key.data());
  EXPECT_EQ(key, pa);
}

// Points of small order on the curve and its twist, canonical and not, with and without the
// ignored top bit.
const char* const kSmallOrder[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",  // 0
    "0100000000000000000000000000000000000000000000000000000000000000",  // 1
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p, i.e. 0
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1, i.e. 1
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",  // top bit set
    "0000000000000000000000000000000000000000000000000000000000000080",  // top bit set
};

TEST(X25519, LowOrderPointGivesFalseAndZeros) {
  const auto k = hex32("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  std::array<std::uint8_t, 32> pub{};
  x25519_public(pub.data(), k.data());
  for (const char* u : kSmallOrder) {
    std::array<std::uint8_t, 32> out;
    out.fill(0xaa);
    EXPECT_FALSE(x25519(out.data(), k.data(), hex32(u).data())) << u;
    EXPECT_EQ(to_hex(out), std::string(64, '0')) << u;
    EXPECT_TRUE(x25519_small_order(hex32(u).data())) << u;
    // The shared inversion must not let the zero result spoil the public key.
    std::array<std::uint8_t, 32> both_pub, both_shared;
    both_shared.fill(0xaa);
    EXPECT_FALSE(x25519_public_and_shared(both_pub.data(), both_shared.data(), k.data(),
                                          hex32(u).data())) << u;
    EXPECT_EQ(both_pub, pub) << u;
    EXPECT_EQ(to_hex(both_shared), std::string(64, '0')) << u;
  }
}

TEST(X25519, SmallOrderCheckAgreesWithTheScalarMultiplication) {
  // Public keys, arbitrary strings (points on the curve or the twist) and the vectors'
  // points: never of small order, and x25519 never gives zero for them.
  std::array<std::uint8_t, 32> s{}, u{}, out{};
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 32; ++j) s[j] = static_cast<std::uint8_t>(i * 31 + j * 7 + 1);
    x25519_public(u.data(), s.data());
    EXPECT_FALSE(x25519_small_order(u.data())) << i;
    for (int j = 0; j < 32; ++j) u[j] = static_cast<std::uint8_t>(s[j] * 13 + i);
    EXPECT_EQ(x25519_small_order(u.data()), !x25519(out.data(), s.data(), u.data())) << i;
  }
}

TEST(X25519, Wycheproof) {
  // Every case, "acceptable" ones included: RFC 7748 computes a result for any u, and the
  // all-zero results are exactly the ones we report as false.
  Json doc = wycheproof("x25519_test.json");
  std::size_t run = 0;
  for (const auto& g : doc["testGroups"].items) {
    for (const auto& t : g["tests"].items) {
      ++run;
      std::array<std::uint8_t, 32> out{};
      const bool ok = x25519(out.data(), hex32(t["private"].str()).data(),
                             hex32(t["public"].str()).data());
      const std::string id = "tcId " + std::to_string(t["tcId"].u64());
      EXPECT_EQ(to_hex(out), t["shared"].str()) << id;
      EXPECT_EQ(ok, t["shared"].str() != std::string(64, '0')) << id;
      // Public key and shared secret in one call: the same bytes as the two calls.
      std::array<std::uint8_t, 32> pub{}, both_pub{}, both_shared{};
      x25519_public(pub.data(), hex32(t["private"].str()).data());
      EXPECT_EQ(x25519_public_and_shared(both_pub.data(), both_shared.data(),
                                         hex32(t["private"].str()).data(),
                                         hex32(t["public"].str()).data()),
                ok) << id;
      EXPECT_EQ(both_pub, pub) << id;
      EXPECT_EQ(both_shared, out) << id;
      EXPECT_NE(t["result"].str(), "invalid") << id;
    }
  }
  EXPECT_EQ(run, doc["numberOfTests"].u64());
}

// ---------------------------------------------------------------- Ed25519

struct Rfc8032Case {
  const char *seed, *pub, *msg, *sig;
};

// RFC 8032 section 7.1, TEST 1, 2, 3 and SHA(abc); TEST 1024 is tcId 83 of the Wycheproof
// file, run below.
const Rfc8032Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
     "d25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
     "387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
     "4a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e030"
     "3dca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032Examples) {
  for (const auto& c : kRfc8032) {
    const auto seed = hex32(c.seed);
    const Bytes msg = from_hex(c.msg);
    std::array<std::uint8_t, 32> pub{};
    ed25519_public_from_seed(pub.data(), seed.data());
    EXPECT_EQ(to_hex(pub), c.pub);
    const auto kp = ed25519_from_seed(seed.data());
    EXPECT_EQ(kp.seed.bytes, seed);
    EXPECT_EQ(to_hex(kp.public_key), c.pub);
    const auto sig = ed25519_sign(seed.data(), msg);
    EXPECT_EQ(to_hex(sig), c.sig);
    EXPECT_TRUE(ed25519_verify(pub, msg, sig));
    // A prepared signer has the same public key and makes the same signatures, every time.
    const Ed25519Signer signer(seed.data());
    EXPECT_EQ(to_hex(signer.public_key()), c.pub);
    EXPECT_EQ(to_hex(signer.sign(msg)), c.sig);
    EXPECT_EQ(to_hex(signer.sign(msg)), c.sig);

    // Any single flipped bit of the signature, and a changed message, must fail.
    for (std::size_t bit = 0; bit < 512; bit += 7) {
      auto bad = sig;
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(ed25519_verify(pub, msg, bad)) << c.seed << " bit " << bit;
    }
    Bytes other = msg;
    other.push_back(0);
    EXPECT_FALSE(ed25519_verify(pub, other, sig));
  }
}

// Verification keeps the last key it decoded; interleaving keys, a key that does not decode
// and keys that differ in one byte must give the answers each key gives on its own.
TEST(Ed25519, VerifyAnswersDoNotDependOnTheKeyBefore) {
  const auto& c1 = kRfc8032[1];
  const auto& c2 = kRfc8032[2];
  const Bytes p1 = from_hex(c1.pub), m1 = from_hex(c1.msg), s1 = from_hex(c1.sig);
  const Bytes p2 = from_hex(c2.pub), m2 = from_hex(c2.msg), s2 = from_hex(c2.sig);
  Bytes p1_last = p1;
  p1_last[31] ^= 0x80;  // the same y, the other x: a valid key that is not p1
  const Bytes undecodable(32, 0xff);
  struct Case {
    const Bytes* key;
    const Bytes* msg;
    const Bytes* sig;
    bool ok;
  } cases[] = {
      {&p1, &m1, &s1, true},   {&p1, &m1, &s2, false}, {&p2, &m2, &s2, true},
      {&p1, &m2, &s2, false},  {&p2, &m1, &s1, false}, {&undecodable, &m1, &s1, false},
      {&p1, &m1, &s1, true},   {&p1_last, &m1, &s1, false}, {&p1, &m1, &s1, true},
      {&undecodable, &m2, &s2, false}, {&p2, &m2, &s2, true},
  };
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(ed25519_verify(*cases[i].key, *cases[i].msg, *cases[i].sig), cases[i].ok)
          << "case " << i << " round " << round;
}

TEST(Ed25519, Wycheproof) {
  Json doc = wycheproof("ed25519_test.json");
  std::size_t run = 0;
  for (const auto& g : doc["testGroups"].items) {
    const Bytes pk = g["publicKey"]["pk"].hex();
    for (const auto& t : g["tests"].items) {
      ++run;
      EXPECT_EQ(ed25519_verify(pk, t["msg"].hex(), t["sig"].hex()), t["result"].str() == "valid")
          << "tcId " << t["tcId"].u64() << " " << t["comment"].str();
    }
  }
  EXPECT_EQ(run, doc["numberOfTests"].u64());
}

// L, little-endian.
const char* kOrderHex = "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

Bytes add_le(ByteView a, ByteView b) {
  Bytes out(32);
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    carry += a[i] + b[i];
    out[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return out;
}

TEST(Ed25519, VerifyRejectsMalformedInputWithoutThrowing) {
  const auto& c = kRfc8032[1];
  const Bytes pub = from_hex(c.pub), msg = from_hex(c.msg), sig = from_hex(c.sig);
  ASSERT_TRUE(ed25519_verify(pub, msg, sig));

  auto with_s = [&](const Bytes& s) {
    Bytes out(sig.begin(), sig.begin() + 32);
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  const Bytes s(sig.begin() + 32, sig.end());
  struct Case {
    const char* name;
    Bytes key, sig;
  } cases[] = {
      {"short key", Bytes(pub.begin(), pub.end() - 1), sig},
      {"long key", [&] { Bytes k = pub; k.push_back(0); return k; }(), sig},
      {"empty key", Bytes{}, sig},
      {"short signature", pub, Bytes(sig.begin(), sig.end() - 1)},
      {"long signature", pub, [&] { Bytes x = sig; x.push_back(0); return x; }()},
      {"empty signature", pub, Bytes{}},
      // S + L names the same scalar; only the reduced form is accepted.
      {"S + L", pub, with_s(add_le(s, from_hex(kOrderHex)))},
      {"S = L", pub, with_s(from_hex(kOrderHex))},
      {"S all ones", pub, with_s(Bytes(32, 0xff))},
      // y = p + 1 is 1 modulo p, but not a canonical encoding.
      {"key y >= p", from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), sig},
      // y = 1 forces x = 0, which has no negative form.
      {"key x = 0 with sign", from_hex("0100000000000000000000000000000000000000000000000000000000000080"), sig},
      // y = 2 has no x on the curve.
      {"key not on curve", from_hex("0200000000000000000000000000000000000000000000000000000000000000"), sig},
  };
  for (const auto& k : cases) {
    bool ok = true;
    EXPECT_NO_THROW(ok = ed25519_verify(k.key, msg, k.sig)) << k.name;
    EXPECT_FALSE(ok) << k.name;
  }
}

// [S]B encoded, computed through the signing path's fixed-base multiplication.
std::array<std::uint8_t, 32> base_times(const Bytes& s) {
  ed::Point p;
  ed::scalar_mult_base(p, s.data());
  std::array<std::uint8_t, 32> out{};
  ed::encode(out.data(), p);
  return out;
}

TEST(Ed25519, SmallOrderKeysFollowTheCofactorlessRule) {
  // With A of small order, [S]B - [k]A = R holds exactly when [k]A is the identity; the
  // key itself is not refused. For the identity that is always, for the point of order 2
  // (y = -1) when k is even. The same S, R under the order-2 key therefore verify for some
  // messages and not for others, as k decides.
  const Bytes identity = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
  const Bytes order2 = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  test::Rng rng(7);
  int even = 0, odd = 0;
  for (int i = 0; i < 40; ++i) {
    Bytes s = rng.bytes(32);
    s[31] &= 0x0f;  // below 2^252 < L
    const auto r = base_times(s);
    Bytes sig(r.begin(), r.end());
    sig.insert(sig.end(), s.begin(), s.end());
    const Bytes msg = rng.bytes(rng.below(40));
    EXPECT_TRUE(ed25519_verify(identity, msg, sig));

    Sha512 h;
    h.update(ByteView(r.data(), 32));
    h.update(order2);
    h.update(msg);
    const auto digest = h.finish();
    std::uint8_t k[32];
    sc::reduce64(k, digest.data());
    const bool k_even = (k[0] & 1) == 0;
    (k_even ? even : odd)++;
    EXPECT_EQ(ed25519_verify(order2, msg, sig), k_even) << i;
  }
  EXPECT_GT(even, 0);
  EXPECT_GT(odd, 0);
}

// The halving of verification's multipliers: c0 = c1 k modulo 8L with c1 odd, checked
// modulo L (through the scalar arithmetic) and modulo 8 (the low bits), for edge and random
// challenges.
TEST(Ed25519, HalfSizeMultipliersHoldModulo8L) {
  const Bytes order = from_hex(kOrderHex);
  Bytes l_minus_1 = order;
  l_minus_1[0] -= 1;
  // A challenge such as L - 1 has no short pair with an odd c1 (its lattice holds (8, -8)):
  // it may be refused, and verification then checks the unsplit equation. Random ones split.
  auto check = [&](const Bytes& k, const std::string& what, bool must_split) {
    sc::HalfSize h;
    const bool split = sc::half_size(h, k.data());
    if (must_split) {
      EXPECT_TRUE(split) << what;
    }
    if (!split) return 0;
    EXPECT_EQ(h.c1[0] & 1, 1) << what;
    EXPECT_LE(h.bits, 192) << what;
    // c1 k - c0 = 0 modulo L ...
    std::uint8_t neg_c0[32], lhs[32];
    const std::uint8_t zero[32] = {};
    sc::mul_add(neg_c0, h.c0, l_minus_1.data(), zero);  // -|c0| mod L
    sc::mul_add(lhs, h.c1, k.data(), h.c0_negative ? h.c0 : neg_c0);
    EXPECT_EQ(to_hex(ByteView(lhs, 32)), std::string(64, '0')) << what;
    // ... and modulo 8.
    const int c0_low = h.c0_negative ? -(h.c0[0] & 7) : (h.c0[0] & 7);
    EXPECT_EQ(((h.c1[0] * k[0] - c0_low) % 8 + 8) % 8, 0) << what;
    return h.bits;
  };
  Bytes small(32, 0);
  for (int v : {0, 1, 2, 3, 8, 255}) {
    small[0] = static_cast<std::uint8_t>(v);
    check(small, "k = " + std::to_string(v), true);
  }
  check(l_minus_1, "k = L - 1", false);
  Bytes top(32, 0);
  top[31] = 0x10;  // 2^252
  check(top, "k = 2^252", false);
  test::Rng rng(11);
  int widest = 0;
  for (int i = 0; i < 2000; ++i) {
    Bytes wide = rng.bytes(64);
    Bytes k(32);
    sc::reduce64(k.data(), wide.data());
    widest = std::max(widest, check(k, "random " + std::to_string(i), true));
  }
  EXPECT_LE(widest, 140);  // about half of 256 bits: the point of the halving
}

// The verification rule on keys and R with a small-order part: [S]B - [k]A must encode to R
// exactly (cofactorless), which the halved multipliers must not bend: k's residue modulo 8
// decides some of these, and an R off by a small-order point must always fail.
TEST(Ed25519, MixedOrderKeysAndRFollowTheEncodingRule) {
  const char* const kTorsion[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // identity
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
      "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
      "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",  // order 8
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",  // order 8
  };
  std::uint8_t one[32] = {1}, eight[32] = {8};
  const std::uint8_t zero[32] = {};
  ed::Point torsion[8];
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(ed::decode(torsion[i], hex32(kTorsion[i]).data())) << i;
    ed::Projective p;
    ed::double_scalar_mult_vartime(p, eight, torsion[i], zero);  // [8]T
    std::array<std::uint8_t, 32> enc{};
    ed::encode(enc.data(), p);
    EXPECT_EQ(to_hex(enc), kTorsion[0]) << i;
  }
  // [s]B + T, encoded.
  auto plus_torsion = [&](const Bytes& s, int t) {
    ed::Projective p;
    ed::double_scalar_mult_vartime(p, one, torsion[t], s.data());
    Bytes enc(32);
    ed::encode(enc.data(), p);
    return enc;
  };
  test::Rng rng(5);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 256; ++i) {
    Bytes a = rng.bytes(32), r = rng.bytes(32);
    a[31] &= 0x0f;
    r[31] &= 0x0f;
    const int key_t = i % 8, r_t = (i / 8) % 8;
    const Bytes key = plus_torsion(a, key_t), big_r = plus_torsion(r, r_t);
    const Bytes msg = rng.bytes(rng.below(50));
    Sha512 h;
    h.update(big_r);
    h.update(key);
    h.update(msg);
    const auto digest = h.finish();
    std::uint8_t k[32];
    sc::reduce64(k, digest.data());
    Bytes sig = big_r;
    sig.resize(64);
    sc::mul_add(sig.data() + 32, k, a.data(), r.data());  // S = r + k a
    // [S]B - [k]A = [r]B - [k]T_A, which is R = [r]B + T_R exactly when [k]T_A = -T_R:
    // decided here by the encoding itself, as the rule has it.
    ed::Point neg_key;
    ASSERT_TRUE(ed::decode(neg_key, key.data()));
    ed::negate(neg_key);
    ed::Projective expect;
    ed::double_scalar_mult_vartime(expect, k, neg_key, sig.data() + 32);
    std::array<std::uint8_t, 32> enc{};
    ed::encode(enc.data(), expect);
    const bool rule = std::equal(enc.begin(), enc.end(), big_r.begin());
    EXPECT_EQ(ed25519_verify(key, msg, sig), rule) << "case " << i;
    if (r_t != 0 && key_t == 0) {
      EXPECT_FALSE(rule) << "case " << i;
    }
    (rule ? accepted : refused)++;
  }
  EXPECT_GT(accepted, 16);
  EXPECT_GT(refused, 16);
}

TEST(Ed25519, NonCanonicalREncodingFails) {
  // R must match the canonical encoding byte for byte: for the identity as R (S = 0 under
  // the identity key) the encoding y = p + 1 names the same point and is refused.
  const Bytes identity = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
  Bytes sig = identity;
  sig.resize(64, 0);
  EXPECT_TRUE(ed25519_verify(identity, as_bytes("m"), sig));
  Bytes alt = from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  alt.resize(64, 0);
  EXPECT_FALSE(ed25519_verify(identity, as_bytes("m"), alt));
}

}  // namespace
}  // namespace velt::crypto
