// Load: many home sockets receive tens of thousands of deliveries sent over anonymous
// sockets, acknowledging as they go. Counts lost and duplicated deliveries and reports
// deliveries per second. Bounded: every wait has a deadline and the run stops by itself.
// First on SQLite; then, when VELT_TEST_POSTGRES names a PostgreSQL server, on two
// servers sharing one database there, receivers and senders spread over both, so that most
// deliveries cross from one server to the other.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "client.h"
#include "codec/frame.h"
#include "frames/client_frames.h"

using namespace velt;
using namespace velt::test;

namespace {

int arg(int argc, char** argv, int i, int fallback) {
  return argc > i ? std::atoi(argv[i]) : fallback;
}

struct Receiver {
  SigningKey key;
  Key32 mailbox = random_key32();
  std::unique_ptr<WsClient> ws;
  std::set<std::string> seen;
  int duplicates = 0;
};

// Everything from one address, without send tokens: the limits a real crowd would spread
// over many addresses are lifted.
const std::vector<std::string> kUnlimited = {
    "--rate-socket",          "1000000", "--burst-socket",           "1000000",
    "--rate-address",         "1000000", "--burst-address",          "1000000",
    "--intake-per-address",   "1000000", "--max-intake-per-mailbox", "1000000"};

// One run against the servers on `ports` (one database behind them all).
bool run(const char* label, const std::vector<std::uint16_t>& ports, int receivers, int senders,
         int per_sender) {
  const int total = senders * per_sender;
  std::vector<Receiver> rx(receivers);
  for (std::size_t k = 0; k < rx.size(); ++k) {
    auto& r = rx[k];
    r.ws = std::make_unique<WsClient>(ports[k % ports.size()]);
    auto reply = r.ws->call([&](std::uint32_t n) {
      codec::ClientFrame cf(n, 0);
      cf.fields().raw(r.mailbox);
      cf.fields().bytes(r.key.public_key);
      cf.fields().bytes(
          r.key.sign(concat({as_bytes("velt-auth-v1"), r.ws->challenge(), r.mailbox})));
      return cf.finish();
    });
    if (!reply.ok) {
      std::fprintf(stderr, "auth failed: %s\n", reply.kind.c_str());
      return false;
    }
  }

  std::atomic<int> send_failures{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s)
    threads.emplace_back([&, s] {
      // Sender s writes through the server after its receivers' first one.
      WsClient ws(ports[(s + 1) % ports.size()]);
      for (int i = 0; i < per_sender; ++i) {
        const Receiver& to = rx[(s * per_sender + i) % receivers];
        std::string payload = std::to_string(s) + "-" + std::to_string(i);
        auto reply = ws.call([&](std::uint32_t n) {
          return frames::frame_send(n, ByteView(to.mailbox), std::nullopt, as_bytes(payload));
        });
        if (!reply.ok) ++send_failures;
      }
    });
  // Each receiver runs on its own thread: collect, acknowledge in batches, stop once
  // nothing has come for a few seconds.
  for (auto& r : rx)
    threads.emplace_back([&r] {
      std::vector<double> pending;
      for (;;) {
        auto f = r.ws->next_push(pending.empty() ? 3s : 20ms);
        if (f && std::holds_alternative<frames::Deliver>(*f)) {
          const auto& d = std::get<frames::Deliver>(*f);
          if (!r.seen.insert(std::string(d.payload.begin(), d.payload.end())).second)
            ++r.duplicates;
          pending.push_back(d.id);
        }
        if (!f && pending.empty()) return;
        if (!pending.empty() && (!f || pending.size() >= 50)) {
          r.ws->call([&](std::uint32_t n) { return frames::frame_ack(n, pending); });
          pending.clear();
        }
      }
    });
  for (auto& t : threads) t.join();
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The receivers waited 3 s after the last delivery before stopping.
  double active = elapsed > 3 ? elapsed - 3 : elapsed;

  int received = 0, duplicates = 0;
  for (auto& r : rx) {
    received += static_cast<int>(r.seen.size());
    duplicates += r.duplicates;
  }
  int lost = total - received;
  std::printf("server load, %s: %d receivers, %d senders, %d deliveries\n", label, receivers,
              senders, total);
  std::printf("  received %d, lost %d, duplicated %d, send failures %d\n", received, lost,
              duplicates, send_failures.load());
  std::printf("  %.0f deliveries per second (%.2f s)\n", total / active, active);
  std::fflush(stdout);
  return lost == 0 && duplicates == 0 && send_failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int receivers = arg(argc, argv, 1, 50);
  const int senders = arg(argc, argv, 2, 10);
  const int per_sender = arg(argc, argv, 3, 2000);
  bool ok;
  {
    TempDir dir;
    ServerProcess server(dir.path + "/load.db", kUnlimited);
    ok = run("SQLite, 1 server", {server.port()}, receivers, senders, per_sender);
  }
  if (test_postgres()) {
    TempDir dir;
    std::string db = test_database(dir.path);
    auto args = kUnlimited;
    args.insert(args.end(), {"--vapid-key", dir.path + "/vapid.pem"});
    ServerProcess one(db, args), two(db, args);
    ok = run("PostgreSQL, 2 servers", {one.port(), two.port()}, receivers, senders,
             per_sender) && ok;
  }
  return ok ? 0 : 1;
}
