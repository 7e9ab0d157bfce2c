// Test helper for the host's process tests: a peer that misbehaves on purpose, and a
// listener that counts who reaches it.
//
//   velt-host-net-probe drip <unix socket> <seconds>
//       connects to the single-instance socket and sends one byte every 200 ms for that
//       long (a hand-over that never ends), then closes.
//   velt-host-net-probe listen <IPv4 address> <port> <seconds>
//       listens there for that long, prints "listening" once ready, "accepted" for each
//       connection it takes, and "accepted N" in all at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int drip(const char* path, double seconds) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return 2;
  std::strcpy(addr.sun_path, path);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("velt-host-net-probe: connect");
    return 1;
  }
  std::printf("connected\n");
  std::fflush(stdout);
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (::send(s, "x", 1, MSG_NOSIGNAL) != 1) break;  // the other side gave up
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ::close(s);
  return 0;
}

int listen_and_count(const char* ip, int port, double seconds) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (s < 0 || ::inet_pton(AF_INET, ip, &addr.sin_addr) != 1 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
    std::perror("velt-host-net-probe: listen");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  int accepted = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) != 1) continue;
    const int c = ::accept(s, nullptr, nullptr);
    if (c < 0) continue;
    ++accepted;
    std::printf("accepted\n");
    std::fflush(stdout);
    ::close(c);
  }
  std::printf("accepted %d\n", accepted);
  ::close(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "drip" && argc == 4) return drip(argv[2], std::atof(argv[3]));
  if (mode == "listen" && argc == 5) return listen_and_count(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  std::fprintf(stderr,
               "usage: velt-host-net-probe drip <unix socket> <seconds>\n"
               "       velt-host-net-probe listen <IPv4 address> <port> <seconds>\n");
  return 2;
}
