// Sockets spoken by hand, for the tests and benchmarks that play a misbehaving client: a
// WebSocket that sends requests and may never read the replies, a TCP connection that
// sends nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "crypto/bytes.h"

namespace velt::test {

// A TCP connection to the server; `receive_buffer` (when set) before connecting, so that the
// window stays that small.
inline int connect_loopback(std::uint16_t port, int receive_buffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    throw std::runtime_error("connect");
  }
  return fd;
}

// A WebSocket spoken by hand over a plain socket with a tiny receive buffer: it can send
// requests and choose never to read the replies.
class RawSocket {
 public:
  explicit RawSocket(std::uint16_t port) {
    fd_ = connect_loopback(port, 4096);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    write_all("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1)
      head.push_back(c);
    if (head.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("no upgrade: " + head);
  }
  ~RawSocket() { close(fd_); }
  // One binary message, masked with a zero key (which leaves the bytes as they are).
  bool send_message(const Bytes& m) {
    std::string f;
    f.push_back(static_cast<char>(0x82));
    if (m.size() < 126) {
      f.push_back(static_cast<char>(0x80 | m.size()));
    } else {
      f.push_back(static_cast<char>(0x80 | 126));
      f.push_back(static_cast<char>(m.size() >> 8));
      f.push_back(static_cast<char>(m.size() & 0xff));
    }
    f.append(4, '\0');
    f.append(m.begin(), m.end());
    return write_all(f);
  }
  // Reads until the server closes the socket (or 10 s pass without data); returns the
  // bytes read.
  std::size_t drain() {
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return total;
      total += static_cast<std::size_t>(n);
    }
  }

 private:
  bool write_all(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
};

// A plain TCP connection that sends nothing.
class RawTcp {
 public:
  explicit RawTcp(std::uint16_t port) : fd_(connect_loopback(port)) {}
  ~RawTcp() { close(fd_); }
  // Without waiting: has the server closed it already?
  bool closed_now() {
    char c;
    return recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
  }
  bool closed_within(std::chrono::seconds s) {
    timeval tv{static_cast<time_t>(s.count()), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_;
};

}  // namespace velt::test
