// The server against a hostile client: the limits that keep one peer from exhausting
// memory, sockets, storage or other users' data, each shown with small limits set by flags.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "codec/hex.h"
#include "loopback.h"
#include "raw_socket.h"
#include "server_fixture.h"

namespace velt::test {
namespace {

class LimitsTest : public ServerTest {
 protected:
  static constexpr const char* kFast[] = {"--rate-socket", "100000", "--burst-socket", "100000",
                                          "--rate-address", "100000", "--burst-address",
                                          "100000"};
  void start_with(std::vector<std::string> extra) {
    std::vector<std::string> args(std::begin(kFast), std::end(kFast));
    args.insert(args.end(), extra.begin(), extra.end());
    start(args);
  }
  // A device with a second authenticated socket of its own.
  std::unique_ptr<WsClient> second_socket(Device& d) {
    auto ws = std::make_unique<WsClient>(port());
    auto r = ws->call([&](std::uint32_t n) {
      codec::ClientFrame cf(n, 0);
      cf.fields().raw(d.mailbox);
      cf.fields().bytes(d.key.public_key);
      cf.fields().bytes(d.key.sign(concat({as_bytes("velt-auth-v1"), ws->challenge(), d.mailbox})));
      return cf.finish();
    });
    expect_ok(r);
    return ws;
  }
  // A linked and approved second (third, ...) device of the account.
  void link(Device& first, Device& next, const AccountKeys& a) {
    start_link(next, a);
    as<f::LinkRequest>(first.ws->next_push());
    expect_ok(approve(first, next, a.certificate_for(next.key.public_key)));
    as<f::Linked>(next.ws->next_push());
  }
};

TEST_F(LimitsTest, ASocketThatNeverReadsIsClosedPastItsQueueCap) {
  start_with({"--max-queued-bytes", "1000000"});
  Device up;
  sign_up(up, "alice");
  auto started = up.call([](std::uint32_t n) { return f::frame_blob_start(n, 60000, 1); });
  ASSERT_TRUE(started.data);
  std::string id = codec::to_hex(*started.data);
  expect_ok(up.call([&](std::uint32_t n) {
    return f::frame_blob_put(n, id, 0, as_bytes(std::string(60000, 'x')));
  }));

  // 1000 chunk reads are 60 MB of replies; the socket reads none of them while asking.
  RawSocket greedy(port());
  const int asks = 1000;
  for (int i = 0; i < asks; ++i)
    if (!greedy.send_message(f::frame_blob_get(static_cast<std::uint32_t>(i + 1), id, 0))) break;
  // The server works through the asks at its own pace (slowly on a busy machine or a slow
  // database). Reading before it is done would take the replies as fast as they come, so the
  // queue would never fill: the socket keeps not reading until a request fails, which is the
  // server closing it, or 30 s pass.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!greedy.send_message(f::frame_ping(static_cast<std::uint32_t>(asks + i + 1), 0))) break;
  }
  std::size_t got = greedy.drain();
  EXPECT_LT(got, static_cast<std::size_t>(asks / 2) * 60000) << "the replies all waited";
  // Everyone else is served as before.
  WsClient other(port());
  expect_ok(ping(other), "pong");
}

TEST_F(LimitsTest, EverySocketOfARevokedDeviceHearsItAndIsClosed) {
  start_with({});
  Device d1, d2;
  AccountKeys alice = sign_up(d1, "alice");
  link(d1, d2, alice);
  auto older = second_socket(d1);  // d1's first socket is no longer its newest
  auto newest = second_socket(d1);
  expect_ok(d2.call([&](std::uint32_t n) {
    return f::frame_revoke_device(
        n, d1.key.public_key,
        alice.root.sign(name_bound("velt-revoke-v1", "alice", d1.key.public_key)));
  }));
  for (WsClient* ws : {d1.ws.get(), older.get(), newest.get()}) {
    as<f::Revoked>(ws->next_push());
    EXPECT_TRUE(ws->wait_closed());
  }
}

TEST_F(LimitsTest, AClaimReplyAlwaysFitsOneFrameAndUnsentPackagesStay) {
  start_with({"--max-key-package-size", "20000"});
  Device d[4];
  AccountKeys bob = sign_up(d[0], "bob");
  for (int i = 1; i < 4; ++i) link(d[0], d[i], bob);
  for (int i = 0; i < 4; ++i)
    expect_ok(publish_key_packages(d[i], {std::string(20000, static_cast<char>('a' + i))}));
  expect_err(publish_key_packages(d[0], {std::string(20001, 'z')}), "tooLarge");

  // Four 20000-byte packages do not fit one reply: three come now, the fourth stays.
  WsClient anon(port());
  auto first = anon.call([](std::uint32_t n) { return f::frame_claim_key_packages(n, "bob", {}); });
  expect_ok(first, "keyPackages");
  ASSERT_TRUE(first.packages);
  EXPECT_EQ(first.packages->size(), 3u);
  auto second = anon.call([](std::uint32_t n) { return f::frame_claim_key_packages(n, "bob", {}); });
  expect_ok(second, "keyPackages");
  ASSERT_TRUE(second.packages && second.packages->size() == 1);
  EXPECT_EQ((*second.packages)[0].device_key, d[3].key.public_key);
  expect_err(anon.call([](std::uint32_t n) { return f::frame_claim_key_packages(n, "bob", {}); }),
             "noKeyPackages");
}

TEST_F(LimitsTest, DefaultKeyPackageBound) {
  Device d;
  sign_up(d, "carol");
  expect_ok(publish_key_packages(d, {std::string(8192, 'k')}));
  expect_err(publish_key_packages(d, {std::string(8193, 'k')}), "tooLarge");
}

TEST_F(LimitsTest, TheMailEndpointIsADevelopmentFlagAndKnowsMappedLoopback) {
  // Off: the endpoint does not exist, and without a relay a code cannot go out at all.
  start({"--dev-mail=false"});
  Device d;
  expect_ok(d.connect(port()));
  expect_err(start_email(d, "ann@example.org", "signup"), "mailFailed");
  EXPECT_EQ(http_get(port(), "/dev/mail?to=ann@example.org").first, 404);

  // On, listening on every IPv6 and IPv4 address: 127.0.0.1 arrives as ::ffff:127.0.0.1 and is
  // still this machine.
  start({"--listen", "::"});
  expect_ok(d.connect(port()));
  expect_ok(start_email(d, "ann@example.org", "signup"));
  auto [status, code] = http_get(port(), "/dev/mail?to=ann@example.org");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(code.size(), 6u);
}

TEST_F(LimitsTest, DeliveriesWithoutATokenHaveTheirOwnSmallBudget) {
  start_with({"--max-intake-per-mailbox", "4", "--intake-per-address", "6",
              "--max-pending-deliveries", "8"});
  Device victim, other, sender;
  sign_up(victim, "victim");
  sign_up(other, "other");
  Key32 token = random_key32();
  Key32 hash = sha256(concat({as_bytes("velt-send-token-v1"), token}));
  expect_ok(victim.call([&](std::uint32_t n) { return f::frame_add_send_tokens(n, view(hash)); }));
  victim.ws.reset();  // away: everything stays queued
  sender.ws = std::make_unique<WsClient>(port());  // anonymous, as senders are

  for (int i = 0; i < 4; ++i) expect_ok(send(sender, victim.mailbox, std::nullopt, "junk"));
  expect_err(send(sender, victim.mailbox, std::nullopt, "junk"), "rateLimited");
  // A friend with a token is never refused because of them: its own cap is what counts.
  for (int i = 0; i < 8; ++i) expect_ok(send(sender, victim.mailbox, token, "hello"));
  expect_err(send(sender, victim.mailbox, token, "one too many"), "rateLimited");
  // The address has used 5 of its 6 deliveries without a token, whatever the mailbox.
  expect_ok(send(sender, other.mailbox, std::nullopt, "hi"));
  expect_err(send(sender, other.mailbox, std::nullopt, "hi again"), "rateLimited");

  expect_ok(victim.connect(port()));
  int intake = 0, with_token = 0;
  while (auto d = victim.ws->next_push(500ms)) (as<f::Deliver>(d).intake ? intake : with_token)++;
  EXPECT_EQ(intake, 4);
  EXPECT_EQ(with_token, 8);
}

TEST_F(LimitsTest, KeyPackageClaimsAreLimitedPerClaimerAndPerAccount) {
  start_with({"--claims-per-account", "2"});
  Device bob, carol;
  sign_up(bob, "bob");
  sign_up(carol, "carol");
  expect_ok(publish_key_packages(bob, {"b1", "b2", "b3"}));
  expect_ok(publish_key_packages(carol, {"c1"}));
  WsClient anon(port());
  auto claim_of = [&](const char* who) {
    return anon.call([&](std::uint32_t n) { return f::frame_claim_key_packages(n, who, {}); });
  };
  expect_ok(claim_of("bob"), "keyPackages");
  expect_ok(claim_of("bob"), "keyPackages");
  expect_err(claim_of("bob"), "rateLimited");  // bob's third package stays
  expect_ok(claim_of("carol"), "keyPackages");

  start_with({"--claims-per-address", "3"});
  WsClient again(port());
  for (int i = 0; i < 3; ++i)
    again.call([](std::uint32_t n) { return f::frame_claim_key_packages(n, "carol", {}); });
  auto late = again.call([](std::uint32_t n) { return f::frame_claim_key_packages(n, "bob", {}); });
  expect_err(late, "rateLimited");
}

TEST_F(LimitsTest, PushEndpointsMustBePublicAndBelongToAnAccount) {
  start_with({});
  auto set_push = [](Device& d, const std::string& url) {
    return d.call([&](std::uint32_t n) { return f::frame_set_push(n, std::string_view(url)); });
  };
  Device fresh, member;
  expect_ok(fresh.connect(port()));
  expect_err(set_push(fresh, "https://push.example.org/x"), "notActive");
  sign_up(member, "alice");
  for (const char* refused :
       {"https://127.0.0.1/x", "https://localhost/x", "https://a.localhost./x",
        "https://10.1.2.3/x", "https://172.20.0.1/x", "https://192.168.1.1/x",
        "https://169.254.169.254/latest", "https://100.64.0.1/x", "https://0.0.0.0/x",
        "https://[::1]/x", "https://[::ffff:127.0.0.1]/x", "https://[fe80::1]/x",
        "https://[fd00::1]/x", "https://[64:ff9b::a00:1]/x", "http://push.example.org/x"})
  {
    SCOPED_TRACE(refused);
    expect_err(set_push(member, refused), "pushUnavailable");
  }
  for (const char* fine : {"https://push.example.org/x", "https://8.8.8.8/x",
                           "https://[2a00:1450::1]:8443/x"})
  {
    SCOPED_TRACE(fine);
    expect_ok(set_push(member, fine));
  }

  // The test flag opens this machine, and nothing else.
  start_with({"--push-allow-http-loopback"});
  expect_ok(member.connect(port()));
  expect_ok(set_push(member, "http://127.0.0.1:9/x"));
  expect_err(set_push(member, "http://10.0.0.1/x"), "pushUnavailable");
  expect_err(set_push(member, "https://[fd12::1]/x"), "pushUnavailable");
}

TEST_F(LimitsTest, ConnectionsArePerAddress) {
  start_with({"--max-connections-per-address", "3", "--handshake-timeout", "1",
              "--idle-timeout", "2"});
  {
    WsClient a(port()), b(port()), c(port());
    EXPECT_THROW(WsClient extra(port()), std::exception);  // a fourth from this address
  }
}

// The timeouts run on a server of their own: a socket closed on our side is freed only when the
// server notices, so right after the test above a new connection could still be refused.
TEST_F(LimitsTest, SilentSocketsAreTimedOutAndAuthenticatedOnesKept) {
  start_with({"--max-connections-per-address", "3", "--handshake-timeout", "1",
              "--idle-timeout", "2"});
  // A connection that never sends its upgrade request is closed after the handshake time.
  RawTcp silent(port());
  EXPECT_TRUE(silent.closed_within(5s));
  // An unauthenticated socket that stays silent is closed after the idle time; one that
  // authenticated is not.
  WsClient idle(port());
  Device d;
  expect_ok(d.connect(port()));
  EXPECT_TRUE(idle.wait_closed(5s));
  EXPECT_FALSE(d.ws->wait_closed(500ms));
  expect_ok(ping(*d.ws), "pong");
}

TEST_F(LimitsTest, TheReserveIsForSocketsThatAuthenticate) {
  // Six sockets, two of them kept for devices that authenticate at once.
  start_with({"--max-connections", "6", "--reserve-connections", "2", "--handshake-timeout", "1",
              "--idle-timeout", "60"});
  std::vector<std::unique_ptr<WsClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<WsClient>(port()));
  Device d;
  expect_ok(d.connect(port()));  // from the reserve, and authenticated in time
  WsClient late(port());         // from the reserve, never authenticates
  EXPECT_TRUE(late.wait_closed(5s));
  EXPECT_FALSE(d.ws->wait_closed(300ms));
  expect_ok(ping(*d.ws), "pong");
  for (auto& c : idle) expect_ok(ping(*c), "pong");  // the share itself was left alone
}

TEST_F(LimitsTest, ASlowRelayOrALockedDatabaseFreezesNobodyElse) {
  // A relay that accepts and then says nothing: the code's request waits for it (and fails),
  // everyone else is served meanwhile.
  unsigned short relay_port = 0;
  int relay = listen_loopback(relay_port);
  start_with({"--smtp", "127.0.0.1:" + std::to_string(relay_port)});
  Device d;
  expect_ok(d.connect(port()));
  std::atomic<bool> mailed{false};
  std::thread waiting([&] {
    expect_err(start_email(d, "ann@example.org", "signup"), "mailFailed");
    mailed = true;
  });
  int held = accept(relay, nullptr, nullptr);  // the server is talking to the relay now
  WsClient other(port());
  expect_err(other.call([](std::uint32_t n) { return f::frame_lookup(n, "nobody"); }),
             "notFound");
  EXPECT_FALSE(mailed);
  close(held);
  waiting.join();
  close(relay);

  // Another process holds the database's write lock: requests that write wait, pings on
  // every socket are answered. (SQLite's whole-file lock; PostgreSQL has no such lock.)
  if (test_postgres()) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(server->db().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> looked{false};
  WsClient blocked(port());
  std::thread lookup([&] {
    Key32 group = random_key32(), holder = random_key32();
    blocked.call([&](std::uint32_t n) {
      return f::frame_claim_epoch(n, view(group), 1, view(holder));
    });
    looked = true;
  });
  std::this_thread::sleep_for(200ms);
  expect_ok(ping(other), "pong");
  EXPECT_FALSE(looked);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  lookup.join();
  EXPECT_TRUE(looked);
}

TEST_F(LimitsTest, OneRequestCarriesBoundedWorkAndPaysForIt) {
  start_with({});
  Device d;
  sign_up(d, "alice");
  std::vector<double> ids(1001, 1);
  expect_err(d.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }), "tooLarge");
  ids.resize(1000);
  expect_ok(d.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));

  // Budgets count items, not frames: with 100 requests of burst, one ack of 1000 ids
  // (62 requests' worth) leaves too little for a second, while small requests go on.
  start({"--burst-socket", "100", "--rate-socket", "1", "--rate-address", "100000"});
  expect_ok(d.connect(port()));
  expect_ok(d.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));
  expect_err(d.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }), "rateLimited");
  expect_ok(d.call([&](std::uint32_t n) { return f::frame_ack(n, {ids[0]}); }));
}

TEST_F(LimitsTest, StorageQuotasAndAFullDiskThatStillDrains) {
  start_with({"--mailbox-bytes", "100000", "--blob-bytes-per-account", "150000"});
  Device rx, up;
  sign_up(rx, "reader");
  sign_up(up, "uploader");
  rx.ws.reset();
  WsClient anon(port());
  Device sender;
  sender.ws = std::make_unique<WsClient>(port());
  const std::string big(30000, 'p');
  for (int i = 0; i < 3; ++i) expect_ok(send(sender, rx.mailbox, std::nullopt, big));
  expect_err(send(sender, rx.mailbox, std::nullopt, big), "rateLimited");  // 120000 > 100000

  auto blob_start = [&](double size, double chunks) {
    return up.call([&](std::uint32_t n) { return f::frame_blob_start(n, size, chunks); });
  };
  expect_ok(blob_start(100000, 2), "blob");
  expect_err(blob_start(60000, 1), "tooLarge");  // the account keeps 150000 at most
  expect_ok(blob_start(50000, 1), "blob");

  // What one address may upload in a day: three more 30000-byte deliveries are past it.
  start_with({"--upload-bytes-per-address", "100000"});
  sender.ws = std::make_unique<WsClient>(port());
  expect_ok(rx.connect(port()));
  std::vector<double> ids;
  while (auto d = rx.ws->next_push(300ms)) ids.push_back(as<f::Deliver>(d).id);
  ASSERT_EQ(ids.size(), 3u);
  expect_ok(rx.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));
  for (int i = 0; i < 3; ++i) expect_ok(send(sender, rx.mailbox, std::nullopt, big));
  expect_err(send(sender, rx.mailbox, std::nullopt, big), "rateLimited");

  // No disk has this much free: nothing new is stored, but the mailbox still drains. (The
  // reserve watches the SQLite file's disk; a PostgreSQL server keeps its own.)
  if (test_postgres()) return;
  start_with({"--free-space-reserve", "1152921504606846976"});
  sender.ws = std::make_unique<WsClient>(port());
  expect_ok(rx.connect(port()));
  ids.clear();
  while (auto d = rx.ws->next_push(300ms)) ids.push_back(as<f::Deliver>(d).id);
  ASSERT_EQ(ids.size(), 3u);
  expect_err(send(sender, rx.mailbox, std::nullopt, "more"), "rateLimited");
  expect_ok(up.connect(port()));
  expect_err(blob_start(1000, 1), "rateLimited");
  expect_ok(rx.call([&](std::uint32_t n) { return f::frame_ack(n, ids); }));
  expect_ok(rx.connect(port()));
  EXPECT_FALSE(rx.ws->next_push(300ms));
}

TEST(StartUp, RefusesADatabaseItCannotWrite) {
  TempDir dir;
  std::string db = dir.path + "/server.db";
  {
    ServerProcess once(db);  // creates and migrates the database
  }
  bool root = geteuid() == 0;
  // Readable by the server's user, writable by nobody but root: as root the server runs
  // as nobody.
  chmod(dir.path.c_str(), 0755);
  for (const char* suffix : {"", "-wal", "-shm"}) chmod((db + suffix).c_str(), 0444);
  auto [status, err] = run_server_to_exit({"--db", db, "--dev-mail"}, root);
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("cannot write the database " + db), std::string::npos) << err;
  chmod(dir.path.c_str(), 0700);
}

}  // namespace
}  // namespace velt::test
