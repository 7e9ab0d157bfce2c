// Fuzzes receive on a populated client: bob's device in a chat with alice's two devices,
// accepted on every side, with a second chat waiting for him in an invite. Every input is
// applied to the same saved state; one that is refused must leave that state byte for byte
// as it was. When VELT_RECEIVE_SEEDS names a folder, real envelopes for this state (messages
// of every content kind, a commit adding a device, a message of the epoch after it, the
// invite) are written there first.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "messaging/chat_creation.h"
#include "messaging/membership.h"
#include "messaging/receiving.h"
#include "messaging/sending.h"
#include "messaging/testing/switch.h"

namespace {

using namespace velt;
using namespace velt::messaging;

Bytes g_state;

void build(const char* seeds) {
  testing::Switch net;
  testing::Device& a1 = net.account("alice", "a1");
  net.device_of(a1, "a2");
  testing::Device& b1 = net.account("bob", "b1");
  Session s = a1.session();
  std::string id = *[&] {
    SendResult r = start_chat(s, net.directory("bob"), net.claim_all("bob"), net.directory("alice"),
                              net.claim_all("alice", &a1), std::nullopt);
    net.post(r);
    return r.chat_id;
  }();
  net.settle();
  Session b = b1.session();
  net.post(accept(b, id));
  net.settle();
  // A second chat for bob, not yet received.
  SendResult invite = start_chat(s, net.directory("bob"), net.claim_all("bob"), net.directory("alice"), {},
                                 std::nullopt);
  g_state = b1.client->save();

  std::vector<Bytes> envelopes = {testing::Switch::payload_for(invite.outgoing, b1)};
  auto add = [&](const std::vector<Outgoing>& out) { envelopes.push_back(testing::Switch::payload_for(out, b1)); };
  Attachment photo;
  photo.blob = std::string(32, 'b');
  photo.key = Bytes(32, 1);
  photo.preview = Bytes(40, 2);
  const Content items[] = {
      content::Message{"m1", "hello", 1, std::nullopt, std::nullopt},
      content::Message{"m2", "", 2, std::string("m1"), photo},
      content::React{"m1", "x", true},
      content::Edit{"m1", "hi", 3},
      content::Delete{"m1"},
      content::Typing{4},
      content::Read{"m1", 5},
  };
  for (const Content& c : items) add(send_content(s, id, c));
  add(send_text(s, id, "text", 6));
  testing::Device& a3 = net.device_of(a1, "a3");
  add(add_device(s, id, net.directory("alice"), net.claim(a3)).outgoing);
  add(send_text(s, id, "next epoch", 7));

  if (!seeds) return;
  for (std::size_t i = 0; i < envelopes.size(); ++i) {
    std::ofstream f(std::string(seeds) + "/seed-" + std::to_string(i), std::ios::binary);
    f.write(reinterpret_cast<const char*>(envelopes[i].data()), static_cast<std::streamsize>(envelopes[i].size()));
  }
  std::fprintf(stderr, "receive fuzz: %zu seeds\n", envelopes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build(std::getenv("VELT_RECEIVE_SEEDS"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  account::Client c = account::Client::load(g_state);
  Session s{c, system_clock()};
  try {
    receive(s, ByteView(data, size));
    // What was accepted must survive a restart.
    account::Client again = account::Client::load(c.save());
    if (again.save() != c.save()) std::abort();
  } catch (const std::exception&) {
    if (c.save() != g_state) std::abort();  // a refused delivery changed the state
  }
  return 0;
}
