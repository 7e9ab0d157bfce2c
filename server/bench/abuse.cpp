// The server under attack with its default limits, the way one hostile client would try
// it: sockets that ask and never read, a flood of idle connections, a relay that answers
// a byte every two seconds, a flood of chat requests, hundreds of fresh sockets at once.
// Prints what each attack achieved and how long another client waited meanwhile.
// Bounded: every phase has a fixed size and every wait a deadline.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "client.h"
#include "codec/frame.h"
#include "codec/hex.h"
#include "frames/client_frames.h"
#include "loopback.h"
#include "raw_socket.h"

using namespace velt;
using namespace velt::test;
namespace f = frames;

namespace {

long rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> kb;
      break;
    }
    std::getline(in, key);
  }
  return kb / 1024;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The slowest of `n` pings on `c`, in milliseconds.
double worst_ping(WsClient& c, int n) {
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    auto t = std::chrono::steady_clock::now();
    c.call([](std::uint32_t k) { return f::frame_ping(k, 0); });
    worst = std::max(worst, ms_since(t));
  }
  return worst;
}

struct Member {
  SigningKey key;
  Key32 mailbox = random_key32();
  std::unique_ptr<WsClient> ws;
  frames::Reply call(const Build& b) { return ws->call(b); }
};

void auth(Member& m, std::uint16_t port) {
  m.ws = std::make_unique<WsClient>(port);
  m.call([&](std::uint32_t n) {
    codec::ClientFrame cf(n, 0);
    cf.fields().raw(m.mailbox);
    cf.fields().bytes(m.key.public_key);
    cf.fields().bytes(m.key.sign(concat({as_bytes("velt-auth-v1"), m.ws->challenge(), m.mailbox})));
    return cf.finish();
  });
}

void sign_up(Member& m, std::uint16_t port, const std::string& name) {
  auth(m, port);
  SigningKey root;
  std::string email = name + "@example.org";
  m.call([&](std::uint32_t n) { return f::frame_start_email(n, email, "signup"); });
  std::string code = http_get(port, "/dev/mail?to=" + email).second;
  Bytes cert = root.sign(name_bound("velt-device-v1", name, m.key.public_key));
  m.call([&](std::uint32_t n) {
    return f::frame_complete_signup(n, email, code, name, std::nullopt, root.public_key, cert,
                                    "bench");
  });
}

}  // namespace

int main() {
  // Room for the floods' sockets on this side.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  TempDir dir;
  bool ok = true;
  auto check = [&](bool cond, const char* what) {
    if (!cond) {
      std::printf("  FAILED: %s\n", what);
      ok = false;
    }
  };
  std::printf("server under attack, default limits\n");

  {
    ServerProcess server(dir.path + "/a.db");
    Member up;
    sign_up(up, server.port(), "uploader");
    auto started = up.call([](std::uint32_t n) { return f::frame_blob_start(n, 60000, 1); });
    std::string id = codec::to_hex(*started.data);
    up.call([&](std::uint32_t n) {
      return f::frame_blob_put(n, id, 0, as_bytes(std::string(60000, 'x')));
    });

    // 8 sockets ask for 2000 chunks each (960 MB of replies) and never read.
    long before = rss_mib(server.pid()), peak = before;
    std::vector<std::unique_ptr<RawSocket>> greedy;
    std::vector<std::thread> askers;
    for (int s = 0; s < 8; ++s) greedy.push_back(std::make_unique<RawSocket>(server.port()));
    for (auto& g : greedy)
      askers.emplace_back([&g, &id] {
        for (int i = 0; i < 2000; ++i)
          if (!g->send_message(f::frame_blob_get(static_cast<std::uint32_t>(i + 1), id, 0))) return;
      });
    auto t0 = std::chrono::steady_clock::now();
    while (ms_since(t0) < 5000) {
      peak = std::max(peak, rss_mib(server.pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : askers) t.join();
    WsClient other(server.port());
    double ping = worst_ping(other, 20);
    std::printf("  greedy readers: 8 sockets x 2000 chunk reads, never read: server RSS %ld -> "
                "peak %ld MiB; another client's slowest of 20 pings %.1f ms\n",
                before, peak, ping);
    check(peak - before < 200, "memory stays bounded with greedy readers");

    // 1100 idle connections from one address.
    std::vector<std::unique_ptr<RawTcp>> idle;
    for (int i = 0; i < 1100; ++i) {
      try {
        idle.push_back(std::make_unique<RawTcp>(server.port()));
      } catch (const std::exception&) {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int open = 0;
    for (auto& c : idle) open += c->closed_now() ? 0 : 1;
    auto t1 = std::chrono::steady_clock::now();
    bool reached = true;
    try {
      WsClient late(server.port());
      late.call([](std::uint32_t n) { return f::frame_ping(n, 0); });
    } catch (const std::exception&) {
      reached = false;
    }
    std::printf("  idle flood: 1100 connections from one address, %d kept; a new client from "
                "that address %s in %.1f ms\n",
                open, reached ? "refused or served" : "refused", ms_since(t1));
    check(open <= 64, "connections per address are capped");
  }

  {
    // A relay that sends one byte every two seconds.
    unsigned short relay_port = 0;
    int relay = listen_loopback(relay_port);
    std::atomic<bool> stop{false};
    std::thread slow([&] {
      int c = accept(relay, nullptr, nullptr);
      const char* greeting = "220 slow relay\r\n";
      for (const char* p = greeting; *p && !stop; ++p) {
        send(c, p, 1, MSG_NOSIGNAL);
        for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      close(c);
    });
    ServerProcess server(dir.path + "/b.db", {"--smtp", "127.0.0.1:" + std::to_string(relay_port),
                                              "--max-connections-per-address", "1000"});
    Member m;
    auth(m, server.port());
    std::thread mail([&] {
      try {
        m.call([](std::uint32_t n) { return f::frame_start_email(n, "ann@example.org", "signup"); });
      } catch (const std::exception&) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WsClient other(server.port());
    double worst = 0;
    for (int i = 0; i < 20; ++i) {
      auto t = std::chrono::steady_clock::now();
      other.call([](std::uint32_t n) { return f::frame_lookup(n, "nobody"); });
      worst = std::max(worst, ms_since(t));
    }
    std::printf("  slow relay (a byte every 2 s): another client's slowest of 20 lookups %.1f ms\n",
                worst);
    check(worst < 1000, "a slow relay freezes nobody else");
    stop = true;
    mail.join();
    slow.join();
    close(relay);

    // 500 fresh sockets at once while a client pings.
    std::vector<std::thread> openers;
    std::atomic<int> opened{0};
    for (int t = 0; t < 10; ++t)
      openers.emplace_back([&] {
        std::vector<std::unique_ptr<WsClient>> mine;
        for (int i = 0; i < 50; ++i) {
          try {
            mine.push_back(std::make_unique<WsClient>(server.port()));
            ++opened;
          } catch (const std::exception&) {
          }
        }
      });
    double fresh = worst_ping(other, 50);
    for (auto& t : openers) t.join();
    std::printf("  500 fresh sockets (%d opened): slowest of 50 pings %.1f ms\n",
                opened.load(), fresh);
    check(fresh < 5000, "pings stay under the client's 5000 ms timeout");
  }

  {
    // 20000 chat requests at one mailbox; the victim's friend still gets through. (Flood
    // and friend share this machine's address here: the request rate limits are lifted
    // so that only the chat-request budget is measured.)
    ServerProcess server(dir.path + "/c.db",
                         {"--rate-socket", "1000000", "--burst-socket", "1000000",
                          "--rate-address", "1000000", "--burst-address", "1000000"});
    Member victim;
    sign_up(victim, server.port(), "victim");
    Key32 token = random_key32();
    Key32 hash = sha256(concat({as_bytes("velt-send-token-v1"), token}));
    victim.call([&](std::uint32_t n) { return f::frame_add_send_tokens(n, ByteView(hash)); });
    victim.ws.reset();
    WsClient flood(server.port());
    int accepted = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i)
      accepted += flood.call([&](std::uint32_t n) {
                        return f::frame_send(n, ByteView(victim.mailbox), std::nullopt,
                                             as_bytes("junk"));
                      }).ok;
    double flood_ms = ms_since(t0);
    WsClient friend_(server.port());
    int through = 0;
    for (int i = 0; i < 100; ++i)
      through += friend_.call([&](std::uint32_t n) {
                          return f::frame_send(n, ByteView(victim.mailbox), ByteView(token),
                                               as_bytes("hello"));
                        }).ok;
    std::printf("  chat-request flood: %d of 20000 kept (%.0f requests/s answered); a friend "
                "with a token: %d of 100 through\n",
                accepted, 20000 / (flood_ms / 1000), through);
    check(accepted <= 200 && through == 100, "token deliveries never refused by a flood");

    // Acknowledgements of 1000 ids.
    auth(victim, server.port());
    std::vector<double> ids(1000);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<double>(i + 1);
    auto t1 = std::chrono::steady_clock::now();
    victim.call([&](std::uint32_t n) { return f::frame_ack(n, ids); });
    std::printf("  one acknowledgement of 1000 ids: %.1f ms\n", ms_since(t1));
  }
  std::printf("server under attack: %s\n", ok ? "all limits held" : "SOME LIMITS FAILED");
  return ok ? 0 : 1;
}
