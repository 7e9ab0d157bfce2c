/*
 * Runs the messaging calls between simulated devices and checks what they report. A Switch holds
 * accounts and devices: session calls such as start_chat, accept and send_content return outgoing
 * envelopes, post hands them to the switch, and settle delivers until nothing is left and gives
 * the events by device name. Some tests leave that path and hand one chosen envelope to
 * receive_now or receive, which lets them deliver it late, twice or damaged. Several tests compare
 * save() before and after a refusal, so the failed call has to leave the stored state byte for
 * byte as it was.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>
#include <string>

#include "codec/hex.h"
#include "testing/error_text.h"
#include "messaging/chat_creation.h"
#include "messaging/membership.h"
#include "messaging/safety_number.h"
#include "messaging/sending.h"
#include "messaging/testing/switch.h"
#include "social/circles.h"

namespace velt::messaging {
namespace {

using testing::Device;
using testing::Switch;

using velt::testing::error_of;

// One line per event, naming what the tests look at.
std::string line(const Event& e) {
  // std::visit needs an overload for every alternative of Event, so a new event kind will not
  // compile until it gets a line here.
  struct Say {
    std::string operator()(const event::Joined& x) const {
      std::string s = "joined";
      for (const Contact& c : x.members) s += " " + c.username;
      if (x.group) s += " [" + x.group->title + "/" + x.group->owner + "]";
      return s;
    }
    std::string operator()(const event::Message& x) const {
      return "message " + x.from + ": " + x.text + " @" + std::to_string(x.sent_at);
    }
    std::string operator()(const event::ContentItem& x) const {
      // The number is the variant index of the content, 0 for a content::Message, so m9 from alice
      // prints as "content alice 0 m9: ...". Other kinds print only the sender and the index.
      std::string s = "content " + x.from + " " + std::to_string(x.content.index());
      if (auto* m = std::get_if<content::Message>(&x.content)) s += " " + m->id + ": " + m->text;
      return s;
    }
    std::string operator()(const event::Accepted&) const { return "accepted"; }
    std::string operator()(const event::Members& x) const {
      std::string s = "members by " + x.by;
      for (auto& a : x.added) s += " +" + a;
      for (auto& r : x.removed) s += " -" + r;
      return s;
    }
    std::string operator()(const event::Left& x) const { return "left " + x.username; }
    std::string operator()(const event::Removed& x) const { return "removed by " + x.by; }
    std::string operator()(const event::Keys& x) const {
      return "keys " + x.from + " " + std::to_string(x.keys.size());
    }
    std::string operator()(const event::JoinRequest& x) const { return "joinRequest " + x.username; }
    std::string operator()(const event::Updated&) const { return "updated"; }
  };
  return std::visit(Say{}, e);
}

std::vector<std::string> lines(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(line(e));
  return out;
}
using Lines = std::vector<std::string>;

// Alice with two devices, Bob with one; Alice's first device starts the chat, and everything
// is delivered until the switch is idle.
struct Chat {
  explicit Chat(bool restart) : net(restart) {
    net.account("alice", "a1");
    net.device_of(net["a1"], "a2");
    net.account("bob", "b1");
    Session s = net["a1"].session();
    started = start_chat(s, net.directory("bob"), net.claim_all("bob"), net.directory("alice"),
                         net.claim_all("alice", &net["a1"]), std::nullopt);
    id = *started.chat_id;
    net.post(started);
  }
  // Everyone has joined and bob has accepted.
  void accepted() {
    // The first settle must come before accept: until the invite is delivered, b1 has no chat with
    // this id to accept. The second carries Bob's mailbox and token to the others.
    net.settle();
    Session b = net["b1"].session();
    net.post(accept(b, id));
    net.settle();
  }
  std::vector<Outgoing> send(const std::string& device, const Content& c) {
    Session s = net[device].session();
    std::vector<Outgoing> out = send_content(s, id, c);
    net.restart(net[device]);
    return out;
  }
  Switch net;
  SendResult started;
  std::string id;
};

content::Message text(std::string id, std::string t, std::optional<std::string> reply = {}) {
  return content::Message{std::move(id), std::move(t), 1'700'000'000'000, std::move(reply), {}};
}

class Conversation : public ::testing::TestWithParam<bool> {};

TEST_P(Conversation, StartAcceptJoinAndTalkWithEveryKindOfContent) {
  Chat chat(GetParam());
  Switch& net = chat.net;
  EXPECT_EQ(chat.started.register_hashes.size(), 32u);
  ASSERT_EQ(chat.started.outgoing.size(), 2u);  // one Invite to b1, one to a2
  // No token can be attached yet: a sender learns a recipient's token from that recipient's
  // Accept, and none has been sent.
  for (const Outgoing& o : chat.started.outgoing) EXPECT_FALSE(o.token);

  auto events = net.settle();
  // b1 hears a2's Accept once a2 has learned its mailbox; a2, accepted by a1's Accept, gets
  // a1's reply to its own.
  EXPECT_EQ(lines(events["b1"]), (Lines{"joined alice", "updated"}));
  EXPECT_EQ(lines(events["a2"]), (Lines{"joined bob", "accepted", "updated"}));
  EXPECT_EQ(lines(events["a1"]), Lines{"updated"});
  auto summary = list_chats(*net["b1"].client);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_FALSE(summary[0].accepted);
  // Contacts are per account, not per device: a1 and a2 share a single entry, and its fingerprint
  // is the one a1 reports for alice.
  EXPECT_EQ(summary[0].contacts,
            (std::vector<Contact>{{"alice", net["a1"].client->fingerprint()}}));
  EXPECT_TRUE(missing_accounts(*net["b1"].client).empty());

  // Bob accepts; from then on every device holds every other device's mailbox and token.
  {
    Session s = net["b1"].session();
    SendResult r = accept(s, chat.id);
    EXPECT_EQ(r.register_hashes.size(), 32u);
    EXPECT_EQ(r.outgoing.size(), 2u);
    net.post(r);
    // A repeated accept registers no second hash but still builds an envelope for each of the
    // other two devices. Only the first result is posted, which is why a1 and a2 each report a
    // single update below.
    SendResult again = accept(s, chat.id);
    EXPECT_TRUE(again.register_hashes.empty());
    EXPECT_EQ(again.outgoing.size(), 2u);
  }
  events = net.settle();
  EXPECT_EQ(lines(events["a1"]), Lines{"updated"});
  EXPECT_EQ(lines(events["a2"]), Lines{"updated"});
  for (const char* d : {"a1", "a2", "b1"}) {
    const account::ChatRecord& rec = net[d].client->chats().at(0);
    EXPECT_TRUE(rec.accepted) << d;
    ASSERT_EQ(rec.recipients.size(), 2u) << d;
    for (const account::Recipient& r : rec.recipients) {
      EXPECT_TRUE(r.mailbox) << d;
      EXPECT_TRUE(r.token) << d;
    }
  }

  Attachment voice;
  voice.kind = AttachmentKind::voice;
  voice.blob = std::string(32, 'f');
  voice.key = Bytes(32, 7);
  voice.mime = "audio/ogg";
  voice.duration_ms = 1500;
  voice.waveform = Bytes(128, 3);
  content::Message with_voice{"m3", "", 5, std::nullopt, voice};
  struct Step {
    const char* from;
    Content item;
  };
  // The steps run in this order on one chat, so m1 and m2 are sent before anything refers to them.
  // The first edit is dated one millisecond inside kEditWindowMs, the second one millisecond
  // beyond kEditAcceptMs; the loop expects both to arrive unchanged, so a late edit is still
  // reported as an event here.
  const Step steps[] = {
      {"a1", text("m1", "hello bob")},
      {"b1", text("m2", "hi alice", "m1")},
      {"a2", with_voice},
      {"b1", content::React{"m1", "👍", true}},
      {"a1", content::Edit{"m1", "hello, bob", 1'700'000'000'000 + kEditWindowMs - 1}},
      {"a1", content::Edit{"m1", "late", 1'700'000'000'000 + kEditAcceptMs + 1}},
      {"b1", content::Delete{"m2"}},
      {"a2", content::Read{"m2", 9}},
      {"b1", content::Typing{42}},
      {"b1", content::React{"m1", "👍", false}},
  };
  for (const Step& step : steps) {
    std::vector<Outgoing> out = chat.send(step.from, step.item);
    EXPECT_EQ(out.size(), 2u);
    for (const Outgoing& o : out) {
      EXPECT_TRUE(o.token);
      // Envelope Message: tag 1, varint length, then a PrivateMessage padded to 256 bytes.
      EXPECT_EQ(o.payload[0], 1);
    }
    net.post(out);
    events = net.settle();
    std::string sender = std::string(step.from)[0] == 'a' ? "alice" : "bob";
    for (const char* d : {"a1", "a2", "b1"}) {
      if (std::string(d) == step.from) continue;
      ASSERT_EQ(events[d].size(), 1u) << d;
      auto* c = std::get_if<event::ContentItem>(&events[d][0]);
      ASSERT_TRUE(c) << d;
      EXPECT_EQ(c->from, sender);
      EXPECT_EQ(c->chat_id, chat.id);
      EXPECT_EQ(c->content, step.item);
    }
  }

  // Plain text, and post keys to one account only.
  Session a1 = net["a1"].session();
  net.post(send_text(a1, chat.id, "plain", 77));
  EXPECT_EQ(lines(net.settle()["b1"]), Lines{"message alice: plain @77"});
  payload::KeyEntry k;
  k.key.fill(9);
  k.post = "post1";
  // Naming an account narrows the recipients to its devices: bob has one, so there is one envelope
  // and none for a2. An unknown name gives an empty list, not an error.
  std::vector<Outgoing> to_bob = send_keys(a1, chat.id, {k}, std::string("bob"));
  ASSERT_EQ(to_bob.size(), 1u);
  EXPECT_EQ(send_keys(a1, chat.id, {k}, std::string("nobody")).size(), 0u);
  net.post(to_bob);
  EXPECT_EQ(lines(net.settle()["b1"]), Lines{"keys alice 1"});
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutRestarts, Conversation, ::testing::Bool());

TEST(Receiving, AMessageOfALaterEpochWaitsForItsCommit) {
  Chat chat(true);
  chat.accepted();
  Switch& net = chat.net;

  // Alice adds a third device; her next message is read by Bob before the commit.
  Device& a3 = net.device_of(net["a1"], "a3");
  Session a1 = net["a1"].session();
  // add_device moves a1 to the new epoch at once, so the text sent next is encrypted for an epoch
  // that b1 reaches only by applying the commit in added. Swapping these two calls would leave
  // nothing to wait for.
  SendResult added = add_device(a1, chat.id, net.directory("alice"), net.claim(a3));
  Bytes early = Switch::payload_for(send_content(a1, chat.id, text("m9", "after the commit")), net["b1"]);
  // A message from a later epoch gives neither an event nor an error; it is kept in the chat's
  // pending list.
  EXPECT_TRUE(net.receive_now(net["b1"], early).events.empty());
  EXPECT_EQ(net["b1"].client->chats()[0].pending.size(), 1u);
  ReceiveResult r = net.receive_now(net["b1"], Switch::payload_for(added.outgoing, net["b1"]));
  EXPECT_EQ(lines(r.events), (Lines{"updated", "content alice 0 m9: after the commit"}));
  EXPECT_TRUE(net["b1"].client->chats()[0].pending.empty());
  EXPECT_EQ(net["b1"].client->chats()[0].recipients.size(), 3u);
}

TEST(Receiving, RefusedDeliveriesChangeNothing) {
  Chat chat(false);
  chat.accepted();
  Switch& net = chat.net;
  Session a1 = net["a1"].session();
  Bytes good = Switch::payload_for(send_content(a1, chat.id, text("m1", "once")), net["b1"]);
  net.receive_now(net["b1"], good);

  // A chat Bob is not in.
  Switch other;
  other.account("carol", "c1");
  other.account("dave", "d1");
  Session c1 = other["c1"].session();
  SendResult foreign_chat = start_chat(c1, other.directory("dave"), other.claim_all("dave"),
                                       other.directory("carol"), {}, std::nullopt);
  Bytes foreign = send_content(c1, *foreign_chat.chat_id, text("x", "not for bob"))[0].payload;

  Bytes next = Switch::payload_for(send_content(a1, chat.id, text("m2", "twice")), net["b1"]);
  Bytes tampered = next;
  // Flipping a bit near the end leaves the envelope's tag and length intact, so the input gets
  // past decoding and fails in the mls layer. Half an envelope instead breaks the length prefix
  // and is refused while decoding.
  tampered[tampered.size() - 20] ^= 1;
  Bytes truncated(next.begin(), next.begin() + next.size() / 2);
  Bytes unknown_variant = next;
  unknown_variant[0] = 4;
  struct Case {
    const char* what;
    Bytes envelope;
    std::string error;
  };
  const Case cases[] = {
      {"replayed", good, "mls: "},
      {"tampered", tampered, "mls: "},
      {"truncated", truncated, "malformed data"},
      {"unknown variant", unknown_variant, "malformed data"},
      {"empty", {}, "malformed data"},
      {"foreign", foreign, "unknown chat"},
  };
  for (const Case& c : cases) {
    Bytes before = net["b1"].client->save();
    Session s = net["b1"].session();
    std::string error = error_of([&] { receive(s, c.envelope); });
    // Only the prefix is compared, so the wording after "mls: " is left open. If nothing was
    // thrown, error is empty and the check fails.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what << ": " << error;
    EXPECT_EQ(net["b1"].client->save(), before) << c.what;
  }
  // The genuine next message still reads.
  EXPECT_EQ(lines(net.receive_now(net["b1"], next).events), Lines{"content alice 0 m2: twice"});
}

// Recomputes one account's half of the safety number with plain SHA-512. The loop starts at 1
// because the hash over prefix, root key and user name is the first of 5200 rounds; each later
// round hashes the previous digest followed by the root key. The root must hold at least 32 bytes,
// since memcpy reads that many.
std::string code_with_openssl(const Bytes& root, const std::string& user) {
  std::string first = "velt-safety-v2" + std::string(root.begin(), root.end()) + user;
  unsigned char h[64];
  SHA512(reinterpret_cast<const unsigned char*>(first.data()), first.size(), h);
  for (int i = 1; i < 5200; ++i) {
    unsigned char in[96];
    std::memcpy(in, h, 64);
    std::memcpy(in + 64, root.data(), 32);
    SHA512(in, 96, h);
  }
  std::string out;
  for (int j = 0; j < 6; ++j) {
    // Each group reads five digest bytes as a big-endian number and keeps it modulo 100000. Bytes
    // 00 00 01 86 A5 make 100005, which prints as 00005; the zero padding keeps all groups five
    // digits long. Six groups use 30 of the 64 bytes and give 30 digits.
    unsigned long long v = 0;
    for (int k = 0; k < 5; ++k) v = v * 256 + h[5 * j + k];
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05llu", v % 100000);
    out += buf;
  }
  return out;
}

TEST(SafetyNumber, SameOnEveryDeviceAndAsComputedIndependently) {
  Chat chat(false);
  chat.net.settle();
  Bytes alice = chat.net.directory("alice").root_key, bob = chat.net.directory("bob").root_key;
  std::string ca = code_with_openssl(alice, "alice"), cb = code_with_openssl(bob, "bob");
  // Sorting the two halves makes the result independent of whose device computes it.
  std::string digits = std::min(ca, cb) + std::max(ca, cb);
  std::string expected;
  // A space goes in before digits 5, 10 and so on up to 55, none before digit 0, so 60 digits gain
  // 11 spaces.
  for (std::size_t i = 0; i < digits.size(); ++i) expected += (i && i % 5 == 0 ? " " : "") + digits.substr(i, 1);
  for (const char* d : {"a1", "a2", "b1"}) {
    Session s = chat.net[d].session();
    EXPECT_EQ(safety_number(s, chat.id), expected) << d;
  }
  EXPECT_EQ(expected.size(), 60u + 11u);
  EXPECT_NE(account_code(alice, "alice"), account_code(alice, "alicf"));
  Session s = chat.net["a1"].session();
  EXPECT_EQ(error_of([&] { safety_number(s, "00"); }), "unknown chat");
}

TEST(StartChat, RefusalsCreateNothing) {
  Switch net;
  net.account("alice", "a1");
  net.account("bob", "b1");
  net.account("eve", "e1");
  net.device_of(net["b1"], "b2");
  Session s = net["a1"].session();
  DirectoryAccount bob = net.directory("bob"), me = net.directory("alice");
  std::vector<ClaimedPackage> packages = net.claim_all("bob");
  std::string fp = codec::to_hex(bob.root_key);
  std::string wrong = fp;
  wrong[5] = wrong[5] == '0' ? '1' : '0';
  DirectoryAccount forged = bob;
  forged.devices[0].certificate[3] ^= 1;
  std::vector<ClaimedPackage> swapped = packages;
  swapped[0].device_key = packages[1].device_key;  // right account, wrong leaf key
  std::vector<ClaimedPackage> eves = {net.claim(net["e1"])};
  // Eve's package now claims to be for Bob's device, so the refusal has to come from comparing the
  // claim with the contents of the package.
  eves[0].device_key = packages[0].device_key;
  std::vector<ClaimedPackage> garbage = {{packages[0].device_key, Bytes{1, 2, 3}}};
  struct Case {
    const char* what;
    std::function<SendResult()> run;
    std::string error;
  };
  // The lambdas capture by reference and share one session, so a refused attempt must also leave
  // it usable for the cases after it and for the start that succeeds below.
  const Case cases[] = {
      {"fingerprint with one wrong digit", [&] { return start_chat(s, bob, packages, me, {}, wrong); },
       "key mismatch: the link does not match the directory"},
      {"forged certificate", [&] { return start_chat(s, forged, packages, me, {}, {}); },
       "key does not match the directory entry"},
      {"leaf key not the claimed device", [&] { return start_chat(s, bob, swapped, me, {}, {}); },
       "key does not match the directory entry"},
      {"another account's package", [&] { return start_chat(s, bob, eves, me, {}, {}); },
       "key does not match the directory entry"},
      {"not a key package", [&] { return start_chat(s, bob, garbage, me, {}, {}); }, "malformed data"},
      {"no members", [&] { return create_chat(s, {}, me, {}, std::nullopt); }, "too many members"},
  };
  Bytes before = net["a1"].client->save();
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { c.run(); }), c.error) << c.what;
    EXPECT_EQ(net["a1"].client->save(), before) << c.what;
  }

  // The right fingerprint in upper case works, and our own package in "mine" is skipped.
  std::string upper = fp;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  SendResult r = start_chat(s, bob, packages, me, {net.claim(net["a1"])}, upper);
  EXPECT_EQ(r.outgoing.size(), 2u);
  EXPECT_EQ(r.register_hashes.size(), 32u);
  EXPECT_EQ(net["a1"].client->chats()[0].recipients.size(), 2u);
  EXPECT_EQ(missing_accounts(*net["a1"].client), std::vector<std::string>{});
  EXPECT_EQ(forget(s, *r.chat_id), account::send_token_hash(*net["a1"].client->chats()[0].inbound_token));
}

TEST(StartChat, AWelcomeTooLargeForOneEnvelopeLeavesNothingBehind) {
  Switch net;
  net.account("alice", "a1");
  std::vector<InvitedMember> members;
  // Four devices per account make 160 to invite, enough to exceed the envelope limit.
  for (int i = 0; i < 40; ++i) {
    std::string user = "user" + std::to_string(i);
    Device& first = net.account(user, user + "a");
    for (int k = 0; k < 3; ++k) net.device_of(first, user + "x" + std::to_string(k));
    members.push_back(InvitedMember{net.directory(user), net.claim_all(user)});
  }
  Session s = net["a1"].session();
  Bytes before = net["a1"].client->save();
  EXPECT_EQ(error_of([&] { create_chat(s, members, net.directory("alice"), {}, account::GroupInfo{"g", "alice"}); }),
            "the invite would not fit one envelope");
  EXPECT_EQ(net["a1"].client->save(), before);
  // The first ten accounts bring 40 devices, which do fit. Their packages went through the refused
  // attempt too, so that attempt must not have spoiled them.
  members.resize(10);
  EXPECT_NO_THROW(create_chat(s, members, net.directory("alice"), {}, account::GroupInfo{"g", "alice"}));
}

TEST(Receiving, AWelcomeWithAForgedMemberIsRefusedAsAWhole) {
  // Mallory's device carries a certificate that her root key never made.
  Switch bad;
  Device& m = bad.account("mallory", "m1");
  bad.account("bob", "b1");
  Bytes cert = m.client->certificate();
  cert[0] ^= 1;
  // set_account is given Mallory's own name and recovery secret again and only the certificate
  // differs, so her invite is well formed apart from the flipped bit.
  m.client->set_account("mallory", m.client->recovery_secret(), cert);
  Session ms = m.session();
  SendResult invite = start_chat(ms, bad.directory("bob"), bad.claim_all("bob"),
                                 bad.directory("mallory"), {}, std::nullopt);
  Device& b1 = bad["b1"];
  Bytes before = b1.client->save();
  Session bs = b1.session();
  EXPECT_EQ(error_of([&] { receive(bs, invite.outgoing[0].payload); }),
            "key does not match the directory entry");
  EXPECT_EQ(b1.client->save(), before);
  EXPECT_TRUE(b1.client->chats().empty());
}

}  // namespace
}  // namespace velt::messaging

namespace velt::messaging {
namespace {

TEST(Receiving, JoinRequestsAddressedToThisAccountAreVerified) {
  Switch net;
  net.account("alice", "a1");
  net.account("bob", "b1");
  auto request = [&](const char* owner) {
    frames::SignedObject o = social::sign_join_request(*net["b1"].client, owner, 1'700'000'000'000);
    return encode_envelope(envelope::JoinRequest{frames::encode_signed_object(o)});
  };
  Session a = net["a1"].session();
  ReceiveResult r = receive(a, request("alice"));
  ASSERT_EQ(r.events.size(), 1u);
  auto& e = std::get<event::JoinRequest>(r.events[0]);
  EXPECT_EQ(e.username, "bob");
  EXPECT_EQ(e.fingerprint, net["b1"].client->fingerprint());
  // A request for another account and one that fails verification are dropped without an event or
  // an error. Bytes that are no signed object at all raise an error instead.
  EXPECT_TRUE(receive(a, request("carol")).events.empty());
  Bytes forged = request("alice");
  forged[forged.size() - 3] ^= 1;
  EXPECT_TRUE(receive(a, forged).events.empty());
  EXPECT_EQ(error_of([&] { receive(a, encode_envelope(envelope::JoinRequest{{1, 2}})); }), "malformed data");
}

}  // namespace
}  // namespace velt::messaging

namespace velt::messaging {
namespace {

TEST(Receiving, MessagesFromFiveEpochsBackStillReadSixAreDropped) {
  Chat chat(false);
  chat.accepted();
  Switch& net = chat.net;
  Session b = net["b1"].session();
  // Both messages come from the same epoch; the names say how far a1 will have moved on when each
  // is read. m1 is read after five commits, m2 after six.
  Bytes five_back = Switch::payload_for(send_content(b, chat.id, text("m1", "old")), net["a1"]);
  Bytes six_back = Switch::payload_for(send_content(b, chat.id, text("m2", "older")), net["a1"]);
  Session a = net["a1"].session();
  // Each add_device commits and moves a1 one epoch ahead at once; the results are not posted, so
  // b1 stays behind. In the pass with i at 5, five commits are done and m1 is read before the
  // sixth.
  for (int i = 0; i < 6; ++i) {
    if (i == 5) EXPECT_EQ(line(receive(a, five_back).events.at(0)), "content bob 0 m1: old");
    Device& extra = net.device_of(net["a1"], "x" + std::to_string(i));
    add_device(a, chat.id, net.directory("alice"), net.claim(extra));
  }
  Bytes before = net["a1"].client->save();
  EXPECT_EQ(error_of([&] { receive(a, six_back); }).substr(0, 5), "mls: ");
  EXPECT_EQ(net["a1"].client->save(), before);
}

}  // namespace
}  // namespace velt::messaging
