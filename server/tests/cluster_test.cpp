// Two server processes on one PostgreSQL database, as behind a load balancer: what one
// accepts reaches sockets of the other at once, races between them have one winner, and a
// server killed mid-burst loses nothing it acknowledged. Runs only against PostgreSQL
// (VELT_TEST_POSTGRES; server/tests/run.sh starts one).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "codec/hex.h"
#include "server_fixture.h"

namespace velt::test {
namespace {

class ClusterTest : public ServerTest {
 protected:
  std::unique_ptr<ServerProcess> second;
  void SetUp() override {
    if (!test_postgres()) GTEST_SKIP() << "needs PostgreSQL (VELT_TEST_POSTGRES)";
    ServerTest::SetUp();
    second = std::make_unique<ServerProcess>(
        db, std::vector<std::string>{"--rate-socket", "100000", "--rate-address", "100000",
                                     "--vapid-key", dir.path + "/vapid.pem"});
  }
  std::uint16_t port2() const { return second->port(); }
};

TEST_F(ClusterTest, DeliveriesAndLinkRequestsCrossBetweenServersAtOnce) {
  Device a1, b1;
  AccountKeys alice = sign_up(a1, "alice");  // on the first server
  sign_up(b1, "bob");
  expect_ok(b1.connect(port2()));  // bob's home socket is now on the second

  // Both ways, each well within the time a poll would take.
  expect_ok(send(a1, b1.mailbox, std::nullopt, "to the second"));
  auto d = as<f::Deliver>(b1.ws->next_push(2000ms));
  EXPECT_EQ(text(d.payload), "to the second");
  expect_ok(send(b1, a1.mailbox, std::nullopt, "to the first"));
  EXPECT_EQ(text(as<f::Deliver>(a1.ws->next_push(2000ms)).payload), "to the first");
  expect_ok(ack(b1, d.id));

  // A sign-in through the second server asks alice's device on the first for approval,
  // and the approval made there reaches the waiting device on the second.
  Device a2;
  expect_ok(a2.connect(port2()));
  Key32 link_key = random_key32();
  expect_ok(start_email(a2, alice.email, "login"));
  auto [status, code] = http_get(port2(), "/dev/mail?to=" + alice.email);
  ASSERT_EQ(status, 200);
  expect_ok(verify_login(a2, alice.email, code, link_key), "account");
  auto req = as<f::LinkRequest>(a1.ws->next_push(2000ms));
  EXPECT_EQ(req.device_key, a2.key.public_key);
  expect_ok(approve(a1, a2, alice.certificate_for(a2.key.public_key)));
  as<f::Linked>(a2.ws->next_push(2000ms));

  // Revoked through the first server, the device connected to the second is ended.
  expect_ok(a1.call([&](std::uint32_t n) {
    return f::frame_revoke_device(
        n, a2.key.public_key,
        alice.root.sign(name_bound("velt-revoke-v1", alice.username, a2.key.public_key)));
  }));
  as<f::Revoked>(a2.ws->next_push(2000ms));
}

TEST_F(ClusterTest, ExactlyOneClaimWinsAcrossServers) {
  // Rounds of eight clients, four on each server, claiming one epoch at once.
  constexpr int kRounds = 15, kClients = 8;
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<WsClient>(i % 2 ? port2() : port()));
  Key32 group = random_key32();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Key32> holders(kClients);
    for (auto& h : holders) h = random_key32();
    std::vector<Reply> replies(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
      threads.emplace_back([&, i] {
        replies[i] = clients[i]->call([&](std::uint32_t n) {
          return f::frame_claim_epoch(n, view(group), round, view(holders[i]));
        });
      });
    for (auto& t : threads) t.join();
    int won = 0;
    for (const auto& r : replies) {
      if (r.ok) ++won;
      else EXPECT_EQ(r.kind, "taken");
    }
    EXPECT_EQ(won, 1) << "round " << round;
  }

  // Key packages too: claimed at once through both servers, each goes to one claimer.
  Device owner;
  sign_up(owner, "carol");
  std::vector<std::string> kps;
  for (int i = 0; i < 12; ++i) kps.push_back("kp-" + std::to_string(i));
  expect_ok(publish_key_packages(owner, kps));
  std::vector<std::vector<std::string>> got(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      for (;;) {
        auto r = clients[i]->call(
            [](std::uint32_t n) { return f::frame_claim_key_packages(n, "carol", std::nullopt); });
        if (!r.ok || !r.packages) return;
        for (const auto& p : *r.packages) got[i].push_back(text(p.key_package));
      }
    });
  for (auto& t : threads) t.join();
  std::multiset<std::string> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all, std::multiset<std::string>(kps.begin(), kps.end()));

  // And blob writes: the uploader's sockets on both servers put one chunk each at once;
  // each alone fits the declared size, both together do not, so exactly one is kept.
  Device twin;
  twin.key = owner.key;
  twin.mailbox = owner.mailbox;
  expect_ok(twin.connect(port2()));
  for (int round = 0; round < 10; ++round) {
    auto started = owner.call([](std::uint32_t n) { return f::frame_blob_start(n, 100, 2); });
    ASSERT_TRUE(started.ok && started.data);
    std::string id = codec::to_hex(*started.data);
    Reply r0, r1;
    std::thread t0([&] {
      r0 = owner.call([&](std::uint32_t n) {
        return f::frame_blob_put(n, id, 0, as_bytes(std::string(60, 'a')));
      });
    });
    std::thread t1([&] {
      r1 = twin.call([&](std::uint32_t n) {
        return f::frame_blob_put(n, id, 1, as_bytes(std::string(60, 'b')));
      });
    });
    t0.join();
    t1.join();
    EXPECT_NE(r0.ok, r1.ok) << "round " << round;
    EXPECT_EQ((r0.ok ? r1 : r0).kind, "tooLarge");
  }
}

TEST_F(ClusterTest, ServersStartingTogetherOnAFreshDatabaseAllCome) {
  // One makes the schema; the others wait for it and find it made.
  std::string fresh = test_database(dir.path);
  std::vector<std::unique_ptr<ServerProcess>> servers(4);
  std::vector<std::thread> threads;
  for (auto& s : servers)
    threads.emplace_back([&] {
      try {
        s = std::make_unique<ServerProcess>(
            fresh, std::vector<std::string>{"--vapid-key", dir.path + "/vapid.pem"});
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (auto& s : servers) {
    ASSERT_TRUE(s);
    WsClient c(s->port());
    expect_ok(ping(c), "pong");
  }
}

TEST_F(ClusterTest, AnAddressGetsItsRateOnceAcrossServers) {
  std::vector<std::string> limits = {"--rate-address", "1", "--burst-address", "20",
                                     "--vapid-key", dir.path + "/vapid.pem"};
  server = std::make_unique<ServerProcess>(db, limits);
  second = std::make_unique<ServerProcess>(db, limits);
  WsClient one(port()), two(port2());
  // A request the service answers (pings are answered by the network side of each server,
  // which keeps them off the database).
  auto served = [](WsClient& c) {
    return c.call([](std::uint32_t n) { return f::frame_lookup(n, "nobody"); }).kind !=
           "rateLimited";
  };
  int answered = 0;
  for (int i = 0; i < 20; ++i) answered += served(one) + served(two);
  // 20 in all, and what refilled meanwhile (one a second); each server alone would
  // have let 20 through.
  EXPECT_GE(answered, 20);
  EXPECT_LE(answered, 24);
}

TEST_F(ClusterTest, AServerKilledMidBurstLosesNoAcknowledgedDelivery) {
  // Three hundred deliveries without a token to one mailbox: more than it keeps by default.
  std::vector<std::string> roomy = {"--rate-socket", "100000", "--rate-address", "100000",
                                    "--max-intake-per-mailbox", "1000",
                                    "--vapid-key", dir.path + "/vapid.pem"};
  start(roomy);
  second = std::make_unique<ServerProcess>(db, roomy);
  Device rx;
  expect_ok(rx.connect(port2()));
  // The burst goes through the first server, which is killed while it runs, started
  // again, and used for the rest.
  constexpr int kTotal = 300, kKillAt = 120;
  std::set<int> acknowledged;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kTotal;) {
      try {
        WsClient ws(port());
        for (; i < kTotal; ++i) {
          auto r = ws.call([&](std::uint32_t n) {
            std::string p = std::to_string(i);
            return f::frame_send(n, view(rx.mailbox), std::nullopt, as_bytes(p));
          });
          if (r.ok) acknowledged.insert(i);
          sent = i + 1;
        }
      } catch (const std::exception&) {
        ++i;  // this one was in flight: it may or may not have been kept
        std::this_thread::sleep_for(100ms);
      }
    }
  });
  while (sent < kKillAt) std::this_thread::sleep_for(1ms);
  server->kill();
  server->start();
  sender.join();

  std::map<std::string, int> seen;
  std::vector<double> ids;
  while (auto f = rx.ws->next_push(2000ms)) {
    const auto& d = as<f::Deliver>(f);
    ++seen[text(d.payload)];
    ids.push_back(d.id);
    if (ids.size() >= 50) {
      expect_ok(rx.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));
      ids.clear();
    }
  }
  EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kTotal - 5));
  for (int i : acknowledged) EXPECT_EQ(seen[std::to_string(i)], 1) << "delivery " << i;
  for (const auto& [payload, n] : seen) EXPECT_EQ(n, 1) << "delivery " << payload;
  // Nothing left behind for the device on either server.
  expect_ok(rx.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));
  expect_ok(rx.connect(port()));
  EXPECT_FALSE(rx.ws->next_push(300ms));
}

// The server's output and exit status, run with these arguments until it stops by itself.
std::pair<int, std::string> run_server(const std::string& args) {
  FILE* p = popen((std::string(VELT_SERVER_BIN) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(ClusterTest, AReadOnlyDatabaseStopsTheServerAtStart) {
  // The schema is there (the fixture's servers made it); this session may only read.
  auto [code, out] = run_server("--port 0 --vapid-key " + dir.path + "/vapid.pem --db '" + db +
                                "?options=-c%20default_transaction_read_only%3Don'");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("cannot write the database"), std::string::npos) << out;
}

TEST(PostgresUrl, AnUnreachableDatabaseStopsTheServerWithoutShowingThePassword) {
  // Port 1 on loopback: nothing listens there.
  TempDir dir;
  auto [code, out] = run_server("--port 0 --db postgresql://velt:sekrit@127.0.0.1:1/velt "
                                "--vapid-key " + dir.path + "/vapid.pem");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("cannot connect to postgresql://velt:***@127.0.0.1:1/velt"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("sekrit"), std::string::npos) << out;
}

}  // namespace
}  // namespace velt::test
