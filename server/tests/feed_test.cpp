// The public feed over real sockets, with posts, actions and profiles signed by the core's
// own client object and replies read through the core's verifying decoder.
#include <functional>

#include "account/client.h"
#include "codec/hex.h"
#include "frames/signed_object.h"
#include "server_fixture.h"
#include "social/signed.h"

namespace velt::test {
namespace {

struct Member {
  account::Client client = account::Client::new_device();
  std::unique_ptr<WsClient> ws;
  Reply call(const Build& b) { return ws->call(b); }
  Reply publish(const Bytes& object) {
    return call([&](std::uint32_t n) { return f::frame_publish(n, object); });
  }
  social::SignedPost post(const std::string& text, double created = 1000) {
    social::PostSpec spec;
    spec.text = text;
    spec.created = created;
    return social::sign_post(client, spec);
  }
  Bytes action(const char* what, const std::string& id) {
    return social::sign_action(client, what, id, 2000);
  }
};

class FeedTest : public ServerTest {
 protected:
  void SetUp() override {
    start({"--rate-socket", "100000", "--rate-address", "100000"});
  }
  // The server again, with these accounts as its administrators; the members reconnect.
  void restart_with_admins(std::initializer_list<Member*> admins,
                           std::initializer_list<Member*> reconnect) {
    std::string list;
    for (Member* m : admins) list += (list.empty() ? "" : ",") + m->client.fingerprint();
    start({"--rate-socket", "100000", "--rate-address", "100000", "--admins", list});
    for (Member* m : reconnect) {
      m->ws = std::make_unique<WsClient>(port());
      expect_ok(
          m->call([&](std::uint32_t n) { return m->client.frame_auth(n, m->ws->challenge()); }));
    }
  }
  std::unique_ptr<Member> join(const std::string& username) {
    auto m = std::make_unique<Member>();
    m->ws = std::make_unique<WsClient>(port());
    expect_ok(m->call([&](std::uint32_t n) { return m->client.frame_auth(n, m->ws->challenge()); }));
    std::string email = username + "@example.org";
    expect_ok(m->call([&](std::uint32_t n) { return f::frame_start_email(n, email, "signup"); }));
    std::string code = mail_code(email);
    auto na = m->client.init_account(username);
    expect_ok(m->call([&](std::uint32_t n) {
      return f::frame_complete_signup(n, email, code, username, std::nullopt, na.root_key,
                                      na.certificate, "Chrome on Linux");
    }));
    return m;
  }
  Reply firehose(WsClient& c, double cursor) {
    return c.call([&](std::uint32_t n) { return f::frame_firehose(n, cursor); });
  }
  Reply get_post(WsClient& c, const std::string& id) {
    return c.call([&](std::uint32_t n) { return f::frame_get_post(n, id); });
  }
};

TEST_F(FeedTest, PublishReadBackLikeAndDelete) {
  auto alice = join("alice");
  auto bob = join("bob");
  WsClient anon(port());

  auto hello = alice->post("hello velt");
  expect_ok(alice->publish(hello.signed_object));
  expect_ok(alice->publish(hello.signed_object));  // again: no second event
  auto got = get_post(anon, hello.id);
  expect_ok(got, "posts");
  ASSERT_TRUE(got.posts && got.posts->size() == 1);
  EXPECT_EQ((*got.posts)[0].text, "hello velt");
  EXPECT_EQ((*got.posts)[0].author, "alice");
  auto mine = anon.call([](std::uint32_t n) { return f::frame_author_posts(n, "alice", std::nullopt); });
  ASSERT_TRUE(mine.posts);
  EXPECT_EQ(mine.posts->size(), 1u);

  // Likes count by their events: a repeated like changes nothing.
  expect_ok(bob->publish(bob->action("like", hello.id)));
  expect_ok(bob->publish(bob->action("like", hello.id)));
  auto likers = anon.call([&](std::uint32_t n) { return f::frame_likers(n, hello.id); });
  ASSERT_TRUE(likers.names);
  EXPECT_EQ(*likers.names, std::vector<std::string>{"bob"});
  expect_ok(bob->publish(bob->action("unlike", hello.id)));

  // Only the author deletes.
  expect_err(bob->publish(bob->action("delete", hello.id)), "forbidden");
  expect_ok(alice->publish(alice->action("delete", hello.id)));
  expect_err(get_post(anon, hello.id), "notFound");
  expect_err(bob->publish(bob->action("like", hello.id)), "notFound");

  auto feed = firehose(anon, 0);
  expect_ok(feed, "feed");
  ASSERT_TRUE(feed.events && feed.head);
  std::vector<std::string> kinds;
  for (const auto& e : *feed.events) kinds.push_back(e.kind + ":" + e.actor);
  EXPECT_EQ(kinds, (std::vector<std::string>{"post:alice", "like:bob", "unlike:bob",
                                             "delete:alice"}));
  EXPECT_FALSE((*feed.events)[0].data);  // the deleted post is no longer carried
  EXPECT_EQ(*feed.head, (*feed.events).back().seq);
  // A circle post travels sealed: the feed carries it for readers who hold its key.
  social::CirclePostRecord circle{"alice", 3000, Bytes(60, 7)};
  auto sealed = social::sign_object(alice->client, frames::SignedKind::CirclePost,
                                    social::encode_circle_post(circle));
  expect_ok(alice->publish(frames::encode_signed_object(sealed)));
  auto mine2 = anon.call([](std::uint32_t n) { return f::frame_author_posts(n, "alice", std::nullopt); });
  ASSERT_TRUE(mine2.circles && mine2.posts);
  EXPECT_EQ(mine2.circles->size(), 1u);
  EXPECT_TRUE(mine2.posts->empty());
  feed = firehose(anon, *feed.head);
  ASSERT_TRUE(feed.events && feed.events->size() == 1);
  EXPECT_EQ((*feed.events)[0].kind, "circle");
  EXPECT_TRUE((*feed.events)[0].sealed);

  auto after = firehose(anon, *feed.head);
  ASSERT_TRUE(after.events);
  EXPECT_TRUE(after.events->empty());
}

TEST_F(FeedTest, ForgedAndForeignObjectsAreRefused) {
  auto alice = join("alice");
  auto bob = join("bob");
  auto post = alice->post("original");
  codec::Reader r(post.signed_object);
  frames::SignedObject o = frames::read_signed_object(r);
  o.body.back() ^= 1;  // the signature no longer covers it
  expect_err(alice->publish(frames::encode_signed_object(o)), "badSignature");

  // Bob signs a post that names alice as its author.
  social::PostRecord rec;
  rec.author = "alice";
  rec.text = "not really alice";
  auto forged = social::sign_object(bob->client, frames::SignedKind::Post, social::encode_post(rec));
  expect_err(bob->publish(frames::encode_signed_object(forged)), "badSignature");
  // Signed correctly but beyond what readers accept.
  social::PostRecord long_post;
  long_post.author = "alice";
  long_post.text = std::string(281, 'x');
  auto too_long =
      social::sign_object(alice->client, frames::SignedKind::Post, social::encode_post(long_post));
  expect_err(alice->publish(frames::encode_signed_object(too_long)), "tooLarge");
  // Alice's genuine object, sent from bob's socket, is not bob's to publish.
  expect_err(bob->publish(post.signed_object), "badSignature");
}

TEST_F(FeedTest, ProfilesNewestWinsAndSearch) {
  auto alice = join("alice");
  auto profile = [&](const char* name, double updated) {
    social::ProfileSpec p;
    p.display_name = name;
    p.updated = updated;
    return social::sign_profile(alice->client, p);
  };
  expect_ok(alice->publish(profile("Alice Liddell", 2000)));
  expect_ok(alice->publish(profile("Older Name", 1000)));
  WsClient anon(port());
  auto got = anon.call([](std::uint32_t n) { return f::frame_get_profile(n, "alice"); });
  expect_ok(got, "profile");
  ASSERT_TRUE(got.profile);
  EXPECT_EQ(got.profile->display_name, "Alice Liddell");

  auto people = anon.call([](std::uint32_t n) { return f::frame_search_people(n, "lidd"); });
  ASSERT_TRUE(people.people && people.people->size() == 1);
  EXPECT_EQ((*people.people)[0].username, "alice");

  expect_ok(alice->publish(alice->post("the quick brown fox", 1).signed_object));
  expect_ok(alice->publish(alice->post("a lazy dog", 2).signed_object));
  auto search = [&](const std::string& q) {
    auto r = anon.call([&](std::uint32_t n) { return f::frame_search_posts(n, q, std::nullopt); });
    EXPECT_TRUE(r.ok) << q;
    std::vector<std::string> texts;
    if (r.posts)
      for (const auto& p : *r.posts) texts.push_back(p.text);
    return texts;
  };
  EXPECT_EQ(search("brown"), std::vector<std::string>{"the quick brown fox"});
  EXPECT_EQ(search("Quick FOX"), std::vector<std::string>{"the quick brown fox"});
  EXPECT_TRUE(search("zebra").empty());
  // Query syntax is the user's text, not the index's operators.
  EXPECT_TRUE(search("fox OR \"dog* NEAR(").empty());
}

TEST_F(FeedTest, ModerationHidesAndBans) {
  auto admin = join("admin");
  auto bob = join("bob");
  restart_with_admins({admin.get()}, {admin.get(), bob.get()});
  auto spam = bob->post("buy now");
  expect_ok(bob->publish(spam.signed_object));
  WsClient anon(port());
  for (const char* reason : {"spam", "abuse", "spam"})
    expect_ok(anon.call([&](std::uint32_t n) { return f::frame_report(n, spam.id, reason); }));

  expect_err(bob->call(f::frame_admin_queue), "forbidden");
  auto queue = admin->call(f::frame_admin_queue);
  expect_ok(queue, "reports");
  ASSERT_TRUE(queue.reports && queue.reports->size() == 1);
  const auto& rep = (*queue.reports)[0];
  EXPECT_EQ(rep.post, spam.id);
  EXPECT_EQ(rep.author, "bob");
  EXPECT_EQ(rep.count, 3);
  EXPECT_EQ(rep.reasons.size(), 2u);
  ASSERT_TRUE(rep.data);
  EXPECT_EQ(rep.data->text, "buy now");

  expect_ok(admin->call([&](std::uint32_t n) { return f::frame_admin_post(n, "hide", spam.id); }));
  expect_err(get_post(anon, spam.id), "notFound");
  auto feed = firehose(anon, 0);
  ASSERT_TRUE(feed.events && !feed.events->empty());
  EXPECT_EQ(feed.events->back().kind, "hidden");
  queue = admin->call(f::frame_admin_queue);
  EXPECT_TRUE(queue.reports && queue.reports->empty());

  auto other = bob->post("another one");
  expect_ok(bob->publish(other.signed_object));
  expect_ok(admin->call([](std::uint32_t n) { return f::frame_admin_ban(n, "bob"); }));
  expect_err(get_post(anon, other.id), "notFound");
  expect_err(bob->publish(bob->post("still here?").signed_object), "banned");
  // Chats keep working for a banned account.
  Key32 mailbox;
  std::copy(bob->client.mailbox().begin(), bob->client.mailbox().end(), mailbox.begin());
  expect_ok(anon.call([&](std::uint32_t n) {
    return f::frame_send(n, view(mailbox), std::nullopt, as_bytes("hi"));
  }));
}

// A post that fills most of a publish frame: one photo with a preview of `preview` bytes.
social::SignedPost big_post(Member& m, std::size_t preview, double created) {
  social::PostSpec spec;
  spec.text = "big";
  spec.created = created;
  social::MediaSpec media;
  media.blob = std::string(32, 'a');
  media.key = Bytes(32, 1);
  media.mime = "image/jpeg";
  media.preview = Bytes(preview, static_cast<std::uint8_t>(created));
  spec.media.push_back(media);
  return social::sign_post(m.client, spec);
}

TEST_F(FeedTest, ListRepliesStayWithinOneFrame) {
  auto alice = join("alice");
  WsClient anon(port());
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto p = big_post(*alice, 50000, 1000 + i);
    expect_ok(alice->publish(p.signed_object));
    ids.push_back(p.id);
  }
  // One that could be published but never read back on its own is refused.
  expect_err(alice->publish(big_post(*alice, 64500, 1).signed_object), "tooLarge");

  // A reply over 65536 bytes would not decode at all; a bounded one comes in pages.
  std::vector<std::string> seen;
  double cursor = 0;
  for (int page = 0; page < 10; ++page) {
    auto r = firehose(anon, cursor);
    expect_ok(r, "feed");
    if (!r.events || r.events->empty()) break;
    for (const auto& e : *r.events) {
      ASSERT_TRUE(e.data) << e.seq;
      seen.push_back(e.post);
      cursor = e.seq;
    }
  }
  EXPECT_EQ(seen, ids);
  auto mine = anon.call([](std::uint32_t n) { return f::frame_author_posts(n, "alice", std::nullopt); });
  expect_ok(mine, "posts");
  ASSERT_TRUE(mine.posts && !mine.posts->empty());
  EXPECT_EQ(mine.posts->front().id, ids.back());
}

TEST_F(FeedTest, OnlyWhatReadersAcceptIsPublished) {
  auto alice = join("alice");
  auto signed_post = [&](social::PostRecord rec, bool trailing_byte = false) {
    rec.author = "alice";
    Bytes body = social::encode_post(rec);
    if (trailing_byte) body.push_back(0);
    return frames::encode_signed_object(
        social::sign_object(alice->client, frames::SignedKind::Post, body));
  };
  social::PostRecord plain;
  plain.text = "plain";
  social::PostRecord late = plain;
  late.created = 1ull << 53;  // no longer a number a reader can hold
  social::PostRecord wide = plain;
  wide.media.push_back(social::MediaItem{});
  wide.media.back().width = 1ull << 53;
  social::PostRecord emoji;
  for (int i = 0; i < 280; ++i) emoji.text += "\xF0\x9F\x98\x80";  // 280 characters, 1120 bytes

  struct Case {
    const char* what;
    Bytes object;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"bytes after the post record", signed_post(plain, true), "forbidden"},
      {"a creation time past 2^53", signed_post(late), "tooLarge"},
      {"a media width past 2^53", signed_post(wide), "tooLarge"},
      {"280 emoji", signed_post(emoji), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = alice->publish(c.object);
    if (c.error)
      expect_err(r, c.error);
    else
      expect_ok(r);
  }
  // Only the accepted post reached the firehose.
  WsClient anon(port());
  auto feed = firehose(anon, 0);
  ASSERT_TRUE(feed.events);
  ASSERT_EQ(feed.events->size(), 1u);
  EXPECT_TRUE((*feed.events)[0].data);
}

TEST_F(FeedTest, BeforeCursorsPageNewestFirst) {
  auto alice = join("alice");
  WsClient anon(port());
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto p = alice->post("word number " + std::to_string(i), 1000 + i);
    expect_ok(alice->publish(p.signed_object));
    ids.push_back(p.id);
  }
  using Page = std::function<Reply(std::optional<double>)>;
  Page by_author = [&](std::optional<double> before) {
    return anon.call([&](std::uint32_t n) { return f::frame_author_posts(n, "alice", before); });
  };
  Page by_word = [&](std::optional<double> before) {
    return anon.call([&](std::uint32_t n) { return f::frame_search_posts(n, "word", before); });
  };
  for (const Page& page : {by_author, by_word}) {
    auto ids_of = [](const Reply& r) {
      std::vector<std::string> out;
      for (const auto& p : r.posts.value_or(std::vector<f::PostView>{})) out.push_back(p.id);
      return out;
    };
    auto all = page(std::nullopt);
    EXPECT_EQ(ids_of(all), (std::vector<std::string>{ids[2], ids[1], ids[0]}));
    ASSERT_EQ(all.posts->size(), 3u);
    // Strictly before the given seq: the post at the cursor is not repeated.
    EXPECT_EQ(ids_of(page((*all.posts)[1].seq)), std::vector<std::string>{ids[0]});
    EXPECT_TRUE(ids_of(page((*all.posts)[2].seq)).empty());
  }
}

}  // namespace
}  // namespace velt::test
