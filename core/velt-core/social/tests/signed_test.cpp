#include <gtest/gtest.h>

#include "testing/error_text.h"

#include <functional>
#include <string>

#include "account/client.h"
#include "account/errors.h"
#include "account/keys.h"
#include "codec/hex.h"
#include "codec/writer.h"
#include "frames/server_frame.h"
#include "social/signed.h"

namespace velt::social {
namespace {

using velt::testing::error_of;

std::string rep(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

account::Client active(std::string_view name) {
  account::Client c = account::Client::new_device();
  c.init_account(name);
  return c;
}

SignedObject parse(const Bytes& wire) {
  codec::Reader r(wire);
  return frames::read_signed_object(r);
}

MediaSpec media(std::string blob = rep("0F", 16)) {
  MediaSpec m;
  m.blob = std::move(blob);
  m.key = Bytes(32, 1);
  m.mime = "image/jpeg";
  m.width = 640;
  m.height = 480;
  m.size = 12345;
  m.preview = Bytes{9};
  return m;
}

TEST(SignedPost, SignsAndReadsBack) {
  account::Client alice = active("alice");
  PostSpec spec;
  spec.text = "\u00a0 hello \n";
  spec.reply_to = rep("AB", 32);
  spec.media = {media()};
  spec.sensitive = true;
  spec.created = 1700000000123.9;
  SignedPost sp = sign_post(alice, spec);
  SignedObject o = parse(sp.signed_object);
  EXPECT_EQ(o.kind, SignedKind::Post);
  EXPECT_EQ(sp.id, codec::to_hex(account::post_id(o.body)));

  auto view = VerifyingReader().post(o, 42);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->id, sp.id);
  EXPECT_EQ(view->seq, 42);
  EXPECT_EQ(view->author, "alice");
  EXPECT_EQ(view->fingerprint, alice.fingerprint());
  EXPECT_EQ(view->created, 1700000000123.0);
  EXPECT_EQ(view->text, "hello");
  EXPECT_EQ(view->reply_to, rep("ab", 32));
  EXPECT_FALSE(view->quote_of);
  ASSERT_EQ(view->media.size(), 1u);
  EXPECT_EQ(view->media[0].blob, rep("0f", 16));
  EXPECT_EQ(view->media[0].width, 640);
  EXPECT_EQ(view->media[0].size, 12345);
  EXPECT_TRUE(view->sensitive);
  EXPECT_FALSE(view->circle);
  EXPECT_FALSE(VerifyingReader().post(o, std::nullopt)->seq);
  EXPECT_EQ(signed_object_reader().post(o, 42), view);  // the shared reader sees the same

  spec.created += 1;
  EXPECT_NE(sign_post(alice, spec).id, sp.id);
}

TEST(SignedPost, Limits) {
  account::Client alice = active("alice");
  PostSpec spec;
  spec.text = rep("\U0001F600", 280);  // one scalar value each
  EXPECT_NO_THROW(sign_post(alice, spec));
  spec.text += "a";
  EXPECT_EQ(error_of([&] { sign_post(alice, spec); }), account::errors::kMalformedData);
  spec.text = "x";
  spec.media.assign(4, media());
  EXPECT_NO_THROW(sign_post(alice, spec));
  spec.media.push_back(media());
  EXPECT_EQ(error_of([&] { sign_post(alice, spec); }), account::errors::kMalformedData);
}

TEST(SignedPost, Errors) {
  account::Client alice = active("alice");
  account::Client fresh = account::Client::new_device();
  struct Case { const char* what; std::function<void()> run; std::string error; };
  auto with = [&](std::function<void(PostSpec&)> f) {
    return [&alice, f] { PostSpec s; f(s); sign_post(alice, s); };
  };
  const Case cases[] = {
      {"63-digit reply", with([](PostSpec& s) { s.reply_to = rep("a", 63); }), "bad post id"},
      {"non-hex quote", with([](PostSpec& s) { s.quote_of = "g" + rep("a", 63); }), "bad post id"},
      {"short repost", with([](PostSpec& s) { s.repost_of = rep("ab", 16); }), "bad post id"},
      {"short blob", with([](PostSpec& s) { s.media = {media(rep("ab", 15))}; }), "bad blob id"},
      {"no account", [&] { sign_post(fresh, PostSpec{}); }, account::errors::kNoAccount},
      {"Like", [&] { sign_action(alice, "Like", rep("ab", 32), 1); }, "unknown action"},
      {"share", [&] { sign_action(alice, "share", rep("ab", 32), 1); }, "unknown action"},
      {"63-digit target", [&] { sign_action(alice, "like", rep("a", 63), 1); }, "bad post id"},
      {"non-hex target", [&] { sign_action(alice, "like", rep("x", 64), 1); }, "bad post id"},
      {"action without account", [&] { sign_action(fresh, "delete", rep("ab", 32), 1); }, account::errors::kNoAccount},
      {"profile without account", [&] { sign_profile(fresh, ProfileSpec{}); }, account::errors::kNoAccount},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.run), c.error) << c.what;
}

TEST(SignedAction, SignatureBindsTheKind) {
  account::Client alice = active("alice");
  SignedObject like = parse(sign_action(alice, "like", rep("ab", 32), 5));
  EXPECT_EQ(like.kind, SignedKind::Like);
  EXPECT_TRUE(verify_signed_object(like, "alice"));
  EXPECT_TRUE(account::verify(like.device_key, account::signed_object_message(1, like.body), like.signature));
  EXPECT_EQ(account::signed_object_message(1, like.body)[14], 0x02);
  SignedObject relabelled = like;
  relabelled.kind = SignedKind::Unlike;
  EXPECT_FALSE(verify_signed_object(relabelled, "alice"));
  EXPECT_FALSE(verify_signed_object(like, "alicf"));
  EXPECT_EQ(parse(sign_action(alice, "unlike", rep("ab", 32), 5)).kind, SignedKind::Unlike);
  EXPECT_EQ(parse(sign_action(alice, "delete", rep("ab", 32), 5)).kind, SignedKind::Delete);
}

TEST(SignedObject, ForgeriesFailToRead) {
  account::Client alice = active("alice"), mallory = active("mallory");
  PostSpec spec;
  spec.text = "hi";
  SignedObject good = parse(sign_post(alice, spec).signed_object);
  ASSERT_TRUE(read_post(good).ok());

  SignedObject other_cert = good;
  other_cert.certificate = mallory.certificate();
  EXPECT_EQ(read_post(other_cert).outcome, ReadOutcome::BadSignature);
  SignedObject other_root = good;
  auto mroot = mallory.root_key();
  other_root.root_key.assign(mroot.begin(), mroot.end());
  EXPECT_EQ(read_post(other_root).outcome, ReadOutcome::BadSignature);
  SignedObject edited = good;
  edited.body.back() ^= 1;  // sensitive flag flipped: still decodes, no longer signed
  EXPECT_EQ(read_post(edited).outcome, ReadOutcome::BadSignature);
  SignedObject junk = good;
  junk.body.push_back(0);
  EXPECT_EQ(read_post(junk).outcome, ReadOutcome::WrongKind);
  EXPECT_EQ(read_profile(good).outcome, ReadOutcome::WrongKind);
  // Mallory signing a post that claims alice as author: the certificate names mallory.
  PostRecord claim;
  claim.author = "alice";
  SignedObject forged = sign_object(mallory, SignedKind::Post, encode_post(claim));
  EXPECT_EQ(read_post(forged).outcome, ReadOutcome::BadSignature);
}

TEST(CertificateCache, AgreesWithTheDirectCheck) {
  account::Client alice = active("alice");
  const account::Key32 root_key = alice.root_key();
  Bytes root(root_key.begin(), root_key.end());
  Bytes dev(alice.device_key().begin(), alice.device_key().end());
  const Bytes& cert = alice.certificate();
  CertificateCache cache;
  ASSERT_TRUE(cache.valid(root, "alice", dev, cert));
  // Moving a byte across a field boundary must not hit the cached answer.
  Bytes longer_dev = dev;
  longer_dev.push_back(cert[0]);
  Bytes shorter_cert(cert.begin() + 1, cert.end());
  Bytes longer_root = root;
  longer_root.push_back('a');
  struct Case { Bytes root; std::string name; Bytes dev; Bytes cert; };
  const Case cases[] = {
      {root, "alice", longer_dev, shorter_cert},
      {longer_root, "lice", dev, cert},
      {root, "alicf", dev, cert},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(account::certificate_valid(c.root, c.name, c.dev, c.cert));
    EXPECT_FALSE(cache.valid(c.root, c.name, c.dev, c.cert)) << c.name;
  }
  EXPECT_TRUE(cache.valid(root, "alice", dev, cert));
}

TEST(SignedProfile, LimitsAndView) {
  account::Client alice = active("alice");
  ProfileSpec spec;
  spec.display_name = " " + rep("é", 50) + " ";
  spec.bio = rep("b", 160);
  spec.avatar = media();
  spec.following = std::vector<std::string>{"bob", "carol"};
  spec.updated = 7;
  SignedObject o = parse(sign_profile(alice, spec));
  auto v = VerifyingReader().profile(o);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->username, "alice");
  EXPECT_EQ(v->display_name, rep("é", 50));
  EXPECT_EQ(v->fingerprint, alice.fingerprint());
  ASSERT_TRUE(v->avatar);
  EXPECT_FALSE(v->banner);
  EXPECT_EQ(v->following, spec.following);
  EXPECT_EQ(v->updated, 7);

  spec.display_name = rep("é", 51);
  EXPECT_EQ(error_of([&] { sign_profile(alice, spec); }), account::errors::kMalformedData);
  spec.display_name = "";
  spec.bio = rep("b", 161);
  EXPECT_EQ(error_of([&] { sign_profile(alice, spec); }), account::errors::kMalformedData);
}

TEST(SealedCirclePost, SizeLimitAndView) {
  account::Client alice = active("alice");
  auto make = [&](std::size_t sealed) {
    CirclePostRecord c{"alice", 99, Bytes(sealed, 3)};
    return sign_object(alice, SignedKind::CirclePost, encode_circle_post(c));
  };
  SignedObject ok = make(kMaxSealedBytes);
  auto v = VerifyingReader().sealed_circle_post(ok, 8);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->id, codec::to_hex(account::post_id(ok.body)));
  EXPECT_EQ(v->seq, 8);
  EXPECT_EQ(v->created, 99);
  EXPECT_EQ(v->signed_object, frames::encode_signed_object(ok));
  EXPECT_EQ(read_sealed_circle_post(make(kMaxSealedBytes + 1)).outcome, ReadOutcome::InvalidContent);
  EXPECT_FALSE(VerifyingReader().post(ok, 1));
}

TEST(Trim, JavaScriptWhiteSpace) {
  EXPECT_EQ(trim(" \t\r\n a b \u3000\u2028\ufeff"), "a b");
  EXPECT_EQ(trim("\u200b x"), "\u200b x");  // zero-width space is not white space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(count_chars("a\u00e9\U0001F600"), 3u);
}

TEST(ServerFrameWithSignatures, BadlySignedFeedPostIsDropped) {
  account::Client alice = active("alice");
  PostSpec spec;
  spec.text = "hi";
  SignedObject good = parse(sign_post(alice, spec).signed_object);
  SignedObject bad = good;
  bad.signature[0] ^= 1;
  auto feed = [](const SignedObject& o) {
    codec::Writer w;
    w.variant(1); w.varint(1); w.variant(0); w.variant(7);
    w.count(1);
    w.varint(10); w.variant(0); w.raw(Bytes(32)); w.text("alice");
    w.option(true);
    frames::write_signed_object(w, o);
    w.varint(11);
    Bytes f = {static_cast<std::uint8_t>(w.size()), static_cast<std::uint8_t>(w.size() >> 8), 0, 0};
    f.insert(f.end(), w.buffer().begin(), w.buffer().end());
    return frames::decode_server_frame(f, VerifyingReader());
  };
  frames::Reply r = std::get<frames::Reply>(feed(bad));
  EXPECT_TRUE(r.events->empty());
  EXPECT_EQ(r.head, 11);
  frames::Reply g = std::get<frames::Reply>(feed(good));
  ASSERT_EQ(g.events->size(), 1u);
  ASSERT_TRUE(g.events->at(0).data);
  EXPECT_EQ(g.events->at(0).data->text, "hi");
}

}  // namespace
}  // namespace velt::social
