// The messaging engine natively (tools/bench.d/messaging.sh compares it with the module in
// Node): one text message sent by alice's first device and received by bob's first device in
// a chat of two accounts with two devices each, the safety number of a 50-account group, the
// commit (and Welcome) creating a group with 49 invited accounts, and the commit removing an
// account of three devices from a 50-account group.
#include <benchmark/benchmark.h>

#include "messaging/chat_creation.h"
#include "messaging/membership.h"
#include "messaging/receiving.h"
#include "messaging/safety_number.h"
#include "messaging/sending.h"
#include "messaging/testing/switch.h"

namespace {

using namespace velt;
using namespace velt::messaging;

void BM_TextSentAndReceived4Devices(benchmark::State& state) {
  testing::Switch net;
  testing::Device& a1 = net.account("alice", "a1");
  net.device_of(a1, "a2");
  testing::Device& b1 = net.account("bob", "b1");
  net.device_of(b1, "b2");
  Session a = a1.session();
  SendResult started = start_chat(a, net.directory("bob"), net.claim_all("bob"),
                                  net.directory("alice"), net.claim_all("alice", &a1), std::nullopt);
  net.post(started);
  net.settle();
  Session b = b1.session();
  net.post(accept(b, *started.chat_id));
  net.settle();
  for (auto _ : state) {
    std::vector<Outgoing> out = send_text(a, *started.chat_id, "a short text message", 1);
    for (const Outgoing& o : out)
      if (o.to == b1.client->mailbox()) benchmark::DoNotOptimize(receive(b, o.payload));
  }
}
BENCHMARK(BM_TextSentAndReceived4Devices)->Unit(benchmark::kMicrosecond);

void BM_SafetyNumber50Accounts(benchmark::State& state) {
  testing::Switch net;
  testing::Device& owner = net.account("owner", "o");
  std::vector<InvitedMember> members;
  for (int i = 0; i < 49; ++i) {
    std::string user = "user" + std::to_string(i);
    testing::Device& d = net.account(user, user);
    members.push_back(InvitedMember{net.directory(user), {net.claim(d)}});
  }
  Session s = owner.session();
  SendResult r = create_chat(s, members, net.directory("owner"), {}, account::GroupInfo{"fifty", "owner"});
  for (auto _ : state) benchmark::DoNotOptimize(safety_number(s, *r.chat_id));
}
BENCHMARK(BM_SafetyNumber50Accounts)->Unit(benchmark::kMillisecond);

// 49 accounts of one device each, their packages claimed once (a package can be added to many
// groups by the one who adds it).
struct Fifty {
  Fifty() {
    net.account("owner", "o");
    for (int i = 0; i < 49; ++i) {
      std::string user = "user" + std::to_string(i);
      testing::Device& d = net.account(user, user);
      if (i == 0)
        for (int k = 0; k < 2; ++k) net.device_of(d, user + "x" + std::to_string(k));
      members.push_back(InvitedMember{net.directory(user), net.claim_all(user)});
    }
  }
  testing::Switch net;
  std::vector<InvitedMember> members;
};

void BM_CommitAdding49Accounts(benchmark::State& state) {
  Fifty f;
  std::vector<InvitedMember> one_device = f.members;
  one_device[0].packages.resize(1);
  Session s = f.net["o"].session();
  DirectoryAccount me = f.net.directory("owner");
  for (auto _ : state) {
    SendResult r = create_group(s, "forty-nine", one_device, me, {});
    state.PauseTiming();
    forget(s, *r.chat_id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitAdding49Accounts)->Unit(benchmark::kMillisecond);

void BM_CommitRemovingAccountOf3Devices50(benchmark::State& state) {
  Fifty f;
  Session s = f.net["o"].session();
  SendResult r = create_group(s, "fifty", f.members, f.net.directory("owner"), {});
  Bytes saved = f.net["o"].client->save();
  for (auto _ : state) {
    state.PauseTiming();
    account::Client c = account::Client::load(saved);
    Session t{c, system_clock()};
    state.ResumeTiming();
    benchmark::DoNotOptimize(remove_member(t, *r.chat_id, "user0"));
  }
}
BENCHMARK(BM_CommitRemovingAccountOf3Devices50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
