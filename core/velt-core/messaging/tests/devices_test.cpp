#include <gtest/gtest.h>

#include <string>

#include "account/keys.h"
#include "account/linking.h"
#include "account/recovery.h"
#include "messaging/chat_creation.h"
#include "messaging/membership.h"
#include "messaging/safety_number.h"
#include "messaging/sending.h"
#include "messaging/testing/switch.h"
#include "testing/error_text.h"

namespace velt::messaging {
namespace {

using testing::Device;
using testing::Switch;
using velt::testing::error_of;

Bytes bytes_of(const Key32& k) { return Bytes(k.begin(), k.end()); }

content::Message text(std::string id, std::string t) {
  return content::Message{std::move(id), std::move(t), 1'700'000'000'000, std::nullopt, std::nullopt};
}

// alice (one device) and bob in an accepted chat.
struct Pair {
  Pair() {
    net.account("alice", "a1");
    net.account("bob", "b1");
    Session s = net["a1"].session();
    SendResult r = start_chat(s, net.directory("bob"), net.claim_all("bob"), net.directory("alice"), {},
                              std::nullopt);
    id = *r.chat_id;
    net.post(r);
    net.settle();
    Session b = net["b1"].session();
    net.post(accept(b, id));
    net.settle();
  }
  Switch net{true};
  std::string id;
};

TEST(Devices, LinkingANewDeviceEndToEnd) {
  Pair p;
  Switch& net = p.net;
  Device& a1 = net["a1"];
  std::string safety_before;
  {
    Session s = net["b1"].session();
    safety_before = safety_number(s, p.id);
  }

  // The new device shows its link key; alice's device reads it and both show the same code.
  Device& n = net.fresh("n");
  Key32 link_key = account::start_link(*n.client);
  net.restart(n);
  Bytes device_key = bytes_of(n.client->device_key());
  std::string on_new = account::link_code(device_key, bytes_of(link_key));
  std::string on_old = account::link_code(bytes_of(n.client->device_key()), bytes_of(link_key));
  EXPECT_EQ(on_new, on_old);
  EXPECT_EQ(on_new.size(), 7u);

  Bytes payload = {'h', 'i'};
  account::Approval approval = account::approve(*a1.client, device_key, bytes_of(link_key), payload);
  Bytes certificate(approval.certificate.begin(), approval.certificate.end());
  EXPECT_EQ(account::adopt(*n.client, "alice", certificate, approval.bundle), payload);
  net.restart(n);
  EXPECT_TRUE(n.client->is_active());
  EXPECT_EQ(n.client->username(), "alice");
  EXPECT_EQ(n.client->root_key(), a1.client->root_key());
  EXPECT_EQ(n.client->certificate(), certificate);
  EXPECT_FALSE(n.client->link_secret());

  // Alice's device adds the new one to every chat that lacks it, from a claimed key package.
  std::vector<std::string> missing = chats_without_device(*a1.client, device_key);
  EXPECT_EQ(missing, std::vector<std::string>{p.id});
  for (const std::string& chat : missing) {
    Session s = a1.session();
    net.post(add_device(s, chat, net.directory("alice"), net.claim(n)));
  }
  net.settle();
  EXPECT_TRUE(chats_without_device(*a1.client, device_key).empty());
  EXPECT_EQ(chats_with_device(*net["b1"].client, device_key), std::vector<std::string>{p.id});
  ASSERT_EQ(n.client->chats().size(), 1u);
  EXPECT_EQ(n.client->chats()[0].id, p.id);

  // Bob's chat lists the new device among alice's, and his next message reaches it.
  const account::ChatRecord& bobs = net["b1"].client->chats().at(0);
  std::size_t alices = 0;
  bool has_new = false;
  for (const account::Recipient& r : bobs.recipients) {
    if (r.username != "alice") continue;
    ++alices;
    if (r.device_key == device_key) has_new = r.mailbox.has_value();
  }
  EXPECT_EQ(alices, 2u);
  EXPECT_TRUE(has_new);
  Session b = net["b1"].session();
  std::vector<Outgoing> out = send_content(b, p.id, text("m1", "hello new phone"));
  EXPECT_FALSE(Switch::payload_for(out, n).empty());
  net.post(out);
  auto events = net.settle();
  ASSERT_EQ(events["n"].size(), 1u);
  auto* got = std::get_if<event::ContentItem>(&events["n"][0]);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->from, "bob");
  EXPECT_EQ(std::get<content::Message>(got->content).text, "hello new phone");
  ASSERT_EQ(events["a1"].size(), 1u);

  // A new device of the same account leaves the safety number as it was, on every device.
  for (const char* d : {"a1", "b1", "n"}) {
    Session s = net[d].session();
    EXPECT_EQ(safety_number(s, p.id), safety_before) << d;
  }
}

TEST(Devices, RecoveryOnAFreshDevice) {
  Pair p;
  Switch& net = p.net;
  Device& a1 = net["a1"];
  std::string key_text = *account::recovery_key(*a1.client);
  Bytes backup = {'c', 'h', 'a', 't', 's', 0, 1, 2, 255};
  Bytes sealed = account::seal_backup(*a1.client, backup);

  Device& n = net.fresh("n");
  Bytes root = bytes_of(a1.client->root_key());
  Bytes before = n.client->save();
  std::string bobs_key = *account::recovery_key(*net["b1"].client);
  EXPECT_EQ(error_of([&] { account::recover(*n.client, "alice", root, bobs_key); }),
            account::kAnotherAccount);
  EXPECT_EQ(n.client->save(), before);

  // The key as the user typed it: lower case, spaces instead of hyphens.
  std::string typed;
  for (char c : key_text) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  account::Signature cert = account::recover(*n.client, "alice", root, typed);
  net.restart(n);
  EXPECT_TRUE(n.client->is_active());
  EXPECT_EQ(n.client->username(), "alice");
  EXPECT_EQ(n.client->root_key(), a1.client->root_key());
  EXPECT_EQ(n.client->certificate(), Bytes(cert.begin(), cert.end()));
  EXPECT_EQ(account::recovery_key(*n.client), key_text);
  EXPECT_EQ(account::open_backup(*n.client, sealed), backup);
  // Bob's device cannot open alice's backup.
  EXPECT_EQ(error_of([&] { account::open_backup(*net["b1"].client, sealed); }), "malformed data");

  // The recovered device is a device of the account: alice's device adds it to the chat.
  Bytes device_key = bytes_of(n.client->device_key());
  EXPECT_EQ(chats_without_device(*a1.client, device_key), std::vector<std::string>{p.id});
  Session s = a1.session();
  net.post(add_device(s, p.id, net.directory("alice"), net.claim(n)));
  net.settle();
  Session b = net["b1"].session();
  net.post(send_content(b, p.id, text("m1", "welcome back")));
  auto events = net.settle();
  ASSERT_EQ(events["n"].size(), 1u);
  EXPECT_EQ(std::get<content::Message>(std::get<event::ContentItem>(events["n"][0]).content).text,
            "welcome back");
}

}  // namespace
}  // namespace velt::messaging
