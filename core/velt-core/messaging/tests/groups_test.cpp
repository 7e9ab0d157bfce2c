#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "testing/error_text.h"
#include "messaging/membership.h"
#include "messaging/sending.h"
#include "messaging/testing/switch.h"
#include "social/circles.h"

namespace velt::messaging {
namespace {

using testing::Device;
using testing::Switch;

using velt::testing::error_of;

// The server's side of epoch claims: the first holder of a (group, epoch) pair wins it.
struct ClaimDesk {
  std::map<std::pair<Key32, std::uint64_t>, Key32> granted;
  bool claim(const EpochClaim& c) {
    auto [it, fresh] = granted.emplace(std::make_pair(c.group, c.epoch), c.holder);
    return fresh || it->second == c.holder;
  }
};

std::vector<std::string> types(const std::vector<Event>& events) {
  static const char* names[] = {"joined", "message", "content", "accepted", "members",
                                "left",   "removed", "keys",    "joinRequest", "updated"};
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(names[e.index()]);
  return out;
}

content::Message text(std::string id, std::string t) {
  return content::Message{std::move(id), std::move(t), 1, std::nullopt, std::nullopt};
}

// alice, bob and carol with two devices each; alice's first device creates the group and
// every device accepts it.
struct Group3 {
  Group3() {
    for (const char* user : {"alice", "bob", "carol"}) {
      Device& first = net.account(user, std::string(1, user[0]) + "1");
      net.device_of(first, std::string(1, user[0]) + "2");
    }
    Session s = net["a1"].session();
    SendResult r = create_group(s, " Team \t trip\n", {member("bob"), member("carol")},
                                net.directory("alice"), net.claim_all("alice", &net["a1"]));
    id = *r.chat_id;
    net.post(r);
    net.settle();
    for (const char* d : {"b1", "c1"}) {
      Session t = net[d].session();
      net.post(accept(t, id));
    }
    net.settle();
  }
  InvitedMember member(const std::string& user) { return {net.directory(user), net.claim_all(user)}; }
  // Claims the current epoch for the device, then runs the change when the claim is granted.
  bool under_claim(const std::string& device, const std::function<SendResult(Session&)>& change) {
    Session s = net[device].session();
    if (!desk.claim(epoch_claim(s, id))) return false;
    net.post(change(s));
    return true;
  }
  std::vector<Outgoing> send(const std::string& device, const std::string& msg_id) {
    Session s = net[device].session();
    return send_content(s, id, text(msg_id, "text " + msg_id));
  }
  Switch net{true};
  ClaimDesk desk;
  std::string id;
};

TEST(Groups, ThreeAccountsOfTwoDevicesThroughClaimsRemovalsLeavingAndRenaming) {
  Group3 g;
  Switch& net = g.net;
  for (const char* d : {"a1", "a2", "b1", "b2", "c1", "c2"}) {
    const account::ChatRecord& rec = net[d].client->chats().at(0);
    EXPECT_TRUE(rec.accepted) << d;
    EXPECT_EQ(rec.group, (account::GroupInfo{"Team trip", "alice"})) << d;
    EXPECT_EQ(rec.recipients.size(), 5u) << d;
  }
  net.post(g.send("a1", "m1"));
  auto events = net.settle();
  for (const char* d : {"a2", "b1", "b2", "c1", "c2"}) EXPECT_EQ(types(events[d]), std::vector<std::string>{"content"}) << d;

  // Bob wants to add dave, carol wants to add erin, on the same epoch: bob wins it, carol's
  // claim is taken; once bob's commit is in, carol claims the next epoch and adds erin.
  Device& d1 = net.account("dave", "d1");
  net.account("erin", "e1");
  Session c1 = net["c1"].session();
  EpochClaim carols = epoch_claim(c1, g.id);
  EXPECT_TRUE(g.under_claim("b1", [&](Session& s) { return add_members(s, g.id, {g.member("dave")}); }));
  EXPECT_FALSE(g.desk.claim(carols));
  events = net.settle();
  // dave joins, then hears every accepted device's Accept once it learned his mailbox.
  ASSERT_FALSE(events["d1"].empty());
  EXPECT_EQ(types(events["d1"])[0], "joined");
  EXPECT_EQ(events["d1"].size(), 6u);
  for (const char* d : {"a1", "a2", "b2", "c1", "c2"}) EXPECT_EQ(types(events[d]), std::vector<std::string>{"members"}) << d;
  auto* added = std::get_if<event::Members>(&events["a1"][0]);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->by, "bob");
  EXPECT_EQ(added->added, std::vector<std::string>{"dave"});
  Session c1b = net["c1"].session();
  EXPECT_EQ(epoch_claim(c1b, g.id).epoch, carols.epoch + 1);
  EXPECT_TRUE(add_members(c1b, g.id, {g.member("dave")}).outgoing.empty());  // already in
  EXPECT_TRUE(g.under_claim("c1", [&](Session& s) { return add_members(s, g.id, {g.member("erin")}); }));
  events = net.settle();
  EXPECT_EQ(std::get<event::Members>(events["d1"].at(0)).added, std::vector<std::string>{"erin"});
  Session dave = d1.session();
  net.post(accept(dave, g.id));
  net.settle();

  // Alice removes dave: he hears it and forgets the chat; what is sent afterwards is not
  // addressed to him, and even a copy of it does not read.
  EXPECT_TRUE(g.under_claim("a1", [&](Session& s) { return remove_member(s, g.id, "dave"); }));
  events = net.settle();
  ASSERT_EQ(types(events["d1"]), std::vector<std::string>{"removed"});
  EXPECT_EQ(std::get<event::Removed>(events["d1"][0]).by, "alice");
  EXPECT_TRUE(d1.client->chats().empty());
  std::vector<Outgoing> after = g.send("b1", "m2");
  EXPECT_EQ(after.size(), 6u);  // five devices and erin's
  for (const Outgoing& o : after) EXPECT_NE(o.to, d1.client->mailbox());
  Session dave2 = d1.session();
  EXPECT_EQ(error_of([&] { receive(dave2, after[0].payload); }), "unknown chat");
  net.post(after);
  net.settle();

  // Bob renames; carol's first device leaves, which takes her second device out locally too.
  Session b1 = net["b1"].session();
  net.post(rename(b1, g.id, "  New\nname "));
  events = net.settle();
  EXPECT_EQ(types(events["a1"]), std::vector<std::string>{"updated"});
  EXPECT_EQ(list_chats(*net["a1"].client)[0].group, (account::GroupInfo{"New name", "alice"}));
  Session c1c = net["c1"].session();
  LeaveResult left = leave(c1c, g.id);
  EXPECT_EQ(left.outgoing.size(), 6u);
  EXPECT_TRUE(left.revoke);
  EXPECT_TRUE(net["c1"].client->chats().empty());
  net.post(left.outgoing);
  events = net.settle();
  EXPECT_EQ(types(events["c2"]), std::vector<std::string>{"left"});
  EXPECT_TRUE(net["c2"].client->chats().empty());
  EXPECT_EQ(types(events["a1"]), std::vector<std::string>{"left"});
  EXPECT_TRUE(g.under_claim("a1", [&](Session& s) { return remove_member(s, g.id, "carol"); }));
  events = net.settle();
  ASSERT_EQ(types(events["b1"]), std::vector<std::string>{"members"});
  EXPECT_EQ(std::get<event::Members>(events["b1"][0]).removed, std::vector<std::string>{"carol"});

  // Alice revokes her second device: it goes from every chat that holds it.
  Session a1 = net["a1"].session();
  Bytes a2_key(net["a2"].client->device_key().begin(), net["a2"].client->device_key().end());
  std::vector<std::string> holding = chats_with_device(*net["a1"].client, a2_key);
  EXPECT_EQ(holding, std::vector<std::string>{g.id});
  EXPECT_TRUE(chats_without_device(*net["a1"].client, a2_key).empty());
  for (const std::string& chat : holding)
    EXPECT_TRUE(g.under_claim("a1", [&](Session& s) { return remove_device(s, chat, a2_key); }));
  events = net.settle();
  EXPECT_EQ(types(events["a2"]), std::vector<std::string>{"removed"});
  EXPECT_EQ(types(events["b1"]), std::vector<std::string>{"updated"});
  EXPECT_TRUE(chats_with_device(*net["b1"].client, a2_key).empty());
  Bytes own(net["a1"].client->device_key().begin(), net["a1"].client->device_key().end());
  EXPECT_EQ(chats_without_device(*net["a1"].client, own), std::vector<std::string>{g.id});
}

// Which other devices of this account the chats hold: what a device compares with the account's
// device list to find devices signed out elsewhere.
TEST(Groups, OwnDevicesInChats) {
  Group3 g;
  Switch& net = g.net;
  auto key_of = [&](const char* d) { return Bytes(net[d].client->device_key().begin(), net[d].client->device_key().end()); };
  Device& a3 = net.device_of(net["a1"], "a3");
  EXPECT_EQ(own_devices_in_chats(*net["a1"].client), std::vector<Bytes>{key_of("a2")});
  EXPECT_EQ(own_devices_in_chats(*net["a2"].client), std::vector<Bytes>{key_of("a1")});
  EXPECT_EQ(own_devices_in_chats(*net["b1"].client), std::vector<Bytes>{key_of("b2")});
  EXPECT_TRUE(own_devices_in_chats(*a3.client).empty());
  EXPECT_TRUE(own_devices_in_chats(*net.fresh("n").client).empty());

  // A second chat that holds a2 again and a3: each device is listed once.
  Session s = net["a1"].session();
  SendResult direct = start_chat(s, net.directory("bob"), net.claim_all("bob"), net.directory("alice"),
                                 net.claim_all("alice", &net["a1"]), std::nullopt);
  net.post(direct);
  net.settle();
  EXPECT_EQ(own_devices_in_chats(*net["a1"].client), (std::vector<Bytes>{key_of("a2"), key_of("a3")}));

  // Out of the group, a2 is still in the one-to-one chat; out of both, it is gone.
  EXPECT_TRUE(g.under_claim("a1", [&](Session& t) { return remove_device(t, g.id, key_of("a2")); }));
  net.settle();
  EXPECT_EQ(own_devices_in_chats(*net["a1"].client), (std::vector<Bytes>{key_of("a2"), key_of("a3")}));
  Session t = net["a1"].session();
  net.post(remove_device(t, *direct.chat_id, key_of("a2")));
  net.settle();
  EXPECT_EQ(own_devices_in_chats(*net["a1"].client), std::vector<Bytes>{key_of("a3")});

  // Only a member with both this account's username and its root key is one of its devices.
  account::Key32 root = net["a1"].client->root_key();
  Bytes own_root(root.begin(), root.end()), other_root = key_of("c1");
  account::ChatRecord forged;
  forged.id = std::string(32, 'f');
  forged.recipients = {{"alice", Bytes(32, 1), other_root, {}, {}},
                       {"mallory", Bytes(32, 2), own_root, {}, {}},
                       {"alice", key_of("a1"), own_root, {}, {}}};
  net["a1"].client->chats().push_back(forged);
  EXPECT_EQ(own_devices_in_chats(*net["a1"].client), std::vector<Bytes>{key_of("a3")});
}

TEST(Groups, Refusals) {
  Group3 g;
  Switch& net = g.net;
  Session a1 = net["a1"].session();
  Session b1 = net["b1"].session();
  std::vector<InvitedMember> bob = {g.member("bob")};
  DirectoryAccount me = net.directory("alice");
  SendResult one_to_one = start_chat(a1, net.directory("bob"), net.claim_all("bob"), me, {}, std::nullopt);
  SendResult circle = create_circle(a1, bob, me, {});
  EXPECT_EQ(net["a1"].client->chats().back().group->title, social::circle_title());
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* error;
  };
  const Case cases[] = {
      {"title of 65 characters", [&] { create_group(a1, std::string(65, 't'), bob, me, {}); }, "invalid group title"},
      {"title of spaces", [&] { create_group(a1, " \t ", bob, me, {}); }, "invalid group title"},
      {"removing oneself", [&] { remove_member(a1, g.id, "alice"); }, "invalid username"},
      {"renaming a circle", [&] { rename(a1, *circle.chat_id, "x"); }, "not a group chat"},
      {"leaving a one-to-one chat", [&] { leave(a1, *one_to_one.chat_id); }, "not a group chat"},
      {"adding to a one-to-one chat", [&] { add_members(a1, *one_to_one.chat_id, bob); }, "not a group chat"},
      {"an unknown chat", [&] { epoch_claim(a1, std::string(32, '0')); }, "unknown chat"},
      {"another account's device as ours", [&] { add_device(a1, g.id, me, net.claim(net["b1"])); },
       "key does not match the directory entry"},
  };
  Bytes before = net["a1"].client->save();
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.run), c.error) << c.what;
    EXPECT_EQ(net["a1"].client->save(), before) << c.what;
  }
  EXPECT_NO_THROW(create_group(a1, std::string(64, 't'), bob, me, {}));
  EXPECT_TRUE(add_members(b1, g.id, {g.member("alice")}).outgoing.empty());
  // alice's second device is already in the chat.
  EXPECT_TRUE(add_device(a1, g.id, me, net.claim(net["a2"])).outgoing.empty());
}

TEST(Groups, FiftyAccountsAtMost) {
  Switch net;
  net.account("owner", "o");
  std::vector<InvitedMember> members;
  for (int i = 0; i < 51; ++i) {
    std::string user = "user" + std::to_string(i);
    Device& d = net.account(user, user);
    members.push_back(InvitedMember{net.directory(user), {net.claim(d)}});
  }
  Session s = net["o"].session();
  DirectoryAccount me = net.directory("owner");
  std::vector<InvitedMember> fifty(members.begin(), members.begin() + 50);
  EXPECT_EQ(error_of([&] { create_group(s, "big", fifty, me, {}); }), "too many members");
  std::vector<InvitedMember> first48(members.begin(), members.begin() + 48);
  SendResult r = create_group(s, "big", first48, me, {});
  std::vector<InvitedMember> two(members.begin() + 48, members.begin() + 50);
  EXPECT_EQ(error_of([&] { add_members(s, *r.chat_id, two); }), "too many members");
  EXPECT_EQ(add_members(s, *r.chat_id, {members[48]}).outgoing.size(), 48u + 1u);
  EXPECT_EQ(error_of([&] { add_members(s, *r.chat_id, {members[49]}); }), "too many members");
}

TEST(Groups, TitlesAreNormalised) {
  EXPECT_EQ(normalise_title("a\tb\n\u00a0 c"), "a b c");
  EXPECT_EQ(normalise_title(std::string(64, 'x')), std::string(64, 'x'));
  EXPECT_EQ(error_of([] { normalise_title(std::string(65, 'x')); }), "invalid group title");
  EXPECT_EQ(error_of([] { normalise_title("   "); }), "invalid group title");
}

}  // namespace
}  // namespace velt::messaging
