/*
 * Tests circle posts and join requests from signing to opening, with real accounts made on the
 * spot. A circle post is an ordinary signed post sealed with a fresh key inside a second signed
 * object, so the tests check both layers, one of them with OpenSSL directly. The refusal cases
 * mostly re-sign altered content, so that a failure comes from the intended check and not merely
 * from a broken signature.
 */
#include "social/circles.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "account/errors.h"
#include "account/keys.h"
#include "account/labels.h"
#include "codec/hex.h"
#include "codec/reader.h"
#include "crypto/random.h"
#include "testing/error_text.h"

namespace velt::social {
namespace {

using velt::testing::error_of;

// Without init_account the device has no account and signing throws kNoAccount, which the tests
// use on a bare new_device().
account::Client active(std::string_view name) {
  account::Client c = account::Client::new_device();
  c.init_account(name);
  return c;
}

// Only takes the object apart and verifies nothing, so tests can look at or alter the fields of
// objects that are invalid.
SignedObject parse(ByteView wire) {
  codec::Reader r(wire);
  return frames::read_signed_object(r);
}

// The default time does not fit in 32 bits, so each test that uses it also exercises 64-bit times.
PostSpec spec(std::string text, double created = 1700000000123) {
  PostSpec s;
  s.text = std::move(text);
  s.created = created;
  return s;
}

// A circle post of `author` around any content, sealed with `key`.
Bytes circle_around(const account::Client& author, ByteView content, ByteView key) {
  // Seals whatever it is given, which lets the tests build circle posts whose content
  // sign_circle_post would not produce. The outer signature is genuine.
  CirclePostRecord r{author.username(), 1700000000123, account::seal(key, as_bytes(account::labels::kCircle), content)};
  return frames::encode_signed_object(sign_object(author, SignedKind::CirclePost, encode_circle_post(r)));
}

// OpenSSL's AES-256-GCM open of nonce ‖ ciphertext ‖ tag with the circle label.
std::optional<Bytes> openssl_open(ByteView key, ByteView sealed) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The 28 bytes are the 12-byte nonce and the 16-byte tag, so sealed must hold at least that many
  // or the unsigned size wraps. The spare byte keeps the buffer from being empty and is cut off at
  // the end.
  Bytes out(sealed.size() - 28 + 1);
  int len = 0, ok = 1;
  ok &= EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), sealed.data());
  // A null output makes this additional data, authenticated but not decrypted. The label is
  // spelled out, 14 bytes long, so a change to the library's constant would show up as a failure
  // here.
  ok &= EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const std::uint8_t*>("velt-circle-v1"), 14);
  ok &= EVP_DecryptUpdate(ctx, out.data(), &len, sealed.data() + 12, static_cast<int>(sealed.size() - 28));
  // The tag must be set before the final call, which is the step that compares it; bytes decrypted
  // earlier count for nothing if that fails.
  ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(sealed.data() + sealed.size() - 16));
  int fin = 0;
  ok &= EVP_DecryptFinal_ex(ctx, out.data() + len, &fin);
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(sealed.size() - 28);
  return out;
}

TEST(CirclePost, SealsAnOrdinaryPostAndOpensIt) {
  account::Client alice = active("alice");
  // The spaces around the text show that it is trimmed before sealing, as the inner post reads
  // "members only".
  SignedCirclePost p = sign_circle_post(alice, spec(" members only "));
  ASSERT_EQ(p.key.size(), 32u);
  SignedObject outer = parse(p.signed_object);
  EXPECT_EQ(outer.kind, SignedKind::CirclePost);

  // The id and the sealed content, recomputed with OpenSSL from the record's layout.
  std::uint8_t digest[32];
  // The id is SHA-256 over the label followed by the outer body, so it names the sealed record and
  // not the post inside.
  Bytes hashed(account::labels::kPost.begin(), account::labels::kPost.end());
  hashed.insert(hashed.end(), outer.body.begin(), outer.body.end());
  SHA256(hashed.data(), hashed.size(), digest);
  EXPECT_EQ(p.id, codec::to_hex(ByteView(digest, 32)));
  codec::Reader r(outer.body);
  EXPECT_EQ(r.text(), "alice");
  EXPECT_EQ(r.u64(), 1700000000123u);
  Bytes sealed = r.bytes();
  EXPECT_TRUE(r.at_end());
  std::optional<Bytes> inner = openssl_open(p.key, sealed);
  ASSERT_TRUE(inner.has_value());
  // The inner bytes are a complete signed object, verified separately from the outer one.
  Read<PostRecord> post = read_post(parse(*inner));
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post.record.text, "members only");

  frames::PostView v = open_circle_post(p.signed_object, p.key, 42);
  EXPECT_EQ(v.id, p.id);
  EXPECT_EQ(v.seq, 42.0);
  EXPECT_TRUE(v.circle);
  EXPECT_EQ(v.author, "alice");
  EXPECT_EQ(v.fingerprint, alice.fingerprint());
  EXPECT_EQ(v.text, "members only");
  EXPECT_EQ(v.created, 1700000000123.0);

  // Sealing the same text again must give another key, so one key opens one circle post only.
  EXPECT_NE(sign_circle_post(alice, spec(" members only ")).key, p.key);
  EXPECT_EQ(error_of([&] { sign_circle_post(account::Client::new_device(), spec("x")); }),
            account::errors::kNoAccount);
}

TEST(CirclePost, RefusesWhatDoesNotOpenOrMatch) {
  account::Client alice = active("alice"), bob = active("bob");
  SignedCirclePost p = sign_circle_post(alice, spec("one")), q = sign_circle_post(alice, spec("two"));
  const Bytes key = crypto::random_bytes(32);
  const Bytes inner = sign_post(alice, spec("inner")).signed_object;

  SignedObject outer = parse(p.signed_object);
  codec::Reader r(outer.body);
  // Braced initialisation evaluates left to right, so the three reads follow the order of the
  // fields in the body.
  CirclePostRecord rec{r.text(), r.u64(), r.bytes()};
  rec.sealed[3] ^= 1;  // one byte of the nonce
  // Signed again after the change, so the outer checks pass and the refusal has to come from
  // decrypting.
  Bytes nonce_changed = frames::encode_signed_object(sign_object(alice, SignedKind::CirclePost, encode_circle_post(rec)));
  Bytes resigned_by_bob = [&] {
    SignedObject o = parse(circle_around(alice, inner, key));
    // The signature is valid for bob's device, but the record names alice, and bob's certificate
    // cannot vouch for her name.
    SignedObject b = sign_object(bob, SignedKind::CirclePost, o.body);  // bob signs alice's record
    return frames::encode_signed_object(b);
  }();
  Bytes tampered = p.signed_object;
  // This change is not signed again, in contrast to the changed nonce above.
  tampered[tampered.size() / 2] ^= 1;

  struct Case {
    const char* name;
    Bytes signed_object;
    Bytes key;
    const char* error;
  };
  // Nearly all refusals give the same error. The last one differs because a like opens and parses
  // as a proper signed object but is not a post.
  const Case cases[] = {
      {"the key of another circle post", p.signed_object, q.key, account::errors::kMalformedData},
      {"one byte of the nonce changed", nonce_changed, p.key, account::errors::kMalformedData},
      {"a 31-byte key", p.signed_object, Bytes(p.key.begin(), p.key.end() - 1), account::errors::kMalformedData},
      {"a tampered object", tampered, p.key, account::errors::kMalformedData},
      {"an ordinary post", inner, key, account::errors::kMalformedData},
      {"not a signed object", Bytes{1, 2, 3}, key, account::errors::kMalformedData},
      {"inner post by another author", circle_around(alice, sign_post(bob, spec("b")).signed_object, key), key,
       account::errors::kMalformedData},
      {"record not by its signer", resigned_by_bob, key, account::errors::kMalformedData},
      {"content not a signed object", circle_around(alice, Bytes{9, 9, 9}, key), key, account::errors::kMalformedData},
      {"content a like", circle_around(alice, sign_action(alice, "like", std::string(64, 'a'), 1), key), key,
       kBadCirclePost},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { open_circle_post(c.signed_object, c.key, 1); }), c.error) << c.name;
  // The same helper with a proper inner post opens, so the refusals above do not stem from the way
  // circle_around builds its objects.
  EXPECT_EQ(open_circle_post(circle_around(alice, inner, key), key, 7).text, "inner");
}

TEST(CirclePost, SealedContentIsAtMost32768Bytes) {
  account::Client alice = active("alice");
  PostSpec s = spec("big");
  // Four previews of 8000 bytes make 32000, which leaves 768 of the 32768 bytes for all other
  // fields, the inner signature data and the 28 bytes of sealing.
  for (int i = 0; i < 4; ++i) {
    MediaSpec m;
    m.blob = std::string(32, '0');
    m.key = Bytes(32, 1);
    m.mime = "image/jpeg";
    m.preview = Bytes(8000, 7);
    s.media.push_back(m);
  }
  EXPECT_NO_THROW(sign_circle_post(alice, s));
  // The previews alone now take 9000 + 3 × 8000 = 33000 bytes, over the limit whatever the rest
  // needs.
  s.media[0].preview.resize(9000);
  EXPECT_EQ(error_of([&] { sign_circle_post(alice, s); }), account::errors::kMalformedData);
}

TEST(JoinRequest, VerifiesForTheOwnerItNames) {
  account::Client bob = active("bob"), carol = active("carol");
  SignedObject o = sign_join_request(bob, "alice", 1700000000999);
  EXPECT_EQ(o.kind, SignedKind::JoinRequest);
  std::optional<VerifiedJoinRequest> v = verify_join_request(o, "alice");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->requester, "bob");
  EXPECT_EQ(v->fingerprint, bob.fingerprint());
  EXPECT_EQ(v->time, 1700000000999u);

  SignedObject later = o;
  // The signature still covers the old body, so altering its last byte must make verification
  // fail.
  later.body.back() ^= 1;
  SignedObject other_root = o;
  const account::Key32 carol_root = carol.root_key();
  // Pairs carol's root key with bob's certificate, which was issued under bob's root.
  other_root.root_key.assign(carol_root.begin(), carol_root.end());
  SignedObject as_post = o;
  as_post.kind = SignedKind::Post;
  // The extra byte is added before signing, so the signature holds and only the check for leftover
  // bytes can refuse it.
  SignedObject trailing = sign_object(bob, SignedKind::JoinRequest, [&] {
    Bytes b = encode_join_request({"bob", "alice", 5});
    b.push_back(0);
    return b;
  }());
  // Bob signs this properly, but his certificate is for "bob", so the requester "carol" is not
  // proven.
  SignedObject claims_carol = sign_object(bob, SignedKind::JoinRequest, encode_join_request({"carol", "alice", 5}));
  const std::pair<const char*, SignedObject> dropped[] = {
      {"a changed time", later},        {"another root key", other_root}, {"another kind", as_post},
      {"trailing bytes", trailing},     {"a requester it cannot prove", claims_carol},
  };
  for (const auto& [name, obj] : dropped) EXPECT_FALSE(verify_join_request(obj, "alice").has_value()) << name;
  // The request itself is genuine but names alice, so it must not count as a request to carol.
  EXPECT_FALSE(verify_join_request(o, "carol").has_value());
  // As an envelope carries it: the encoded object, whole and alone.
  Bytes wire = frames::encode_signed_object(o);
  ASSERT_TRUE(verify_join_request(ByteView(wire), "alice").has_value());
  EXPECT_EQ(verify_join_request(ByteView(wire), "alice")->requester, "bob");
  // One byte more or a cut after ten bytes must both fail, as this overload accepts exactly one
  // whole object.
  wire.push_back(0);
  EXPECT_FALSE(verify_join_request(ByteView(wire), "alice").has_value());
  EXPECT_FALSE(verify_join_request(ByteView(wire.data(), 10), "alice").has_value());
  EXPECT_FALSE(verify_join_request(sign_join_request(bob, "", 1), "").has_value());
  EXPECT_EQ(error_of([&] { sign_join_request(account::Client::new_device(), "alice", 1); }),
            account::errors::kNoAccount);
}

}  // namespace
}  // namespace velt::social
