#include "mail.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace velt::server {

bool DevMailer::send_code(const std::string& to, const std::string& code) {
  std::lock_guard<std::mutex> lock(m_);
  latest_[to] = code;
  std::fprintf(stderr, "mail: a code for %s is waiting at /dev/mail?to=%s\n", to.c_str(),
               to.c_str());
  return true;
}

std::optional<std::string> DevMailer::latest_code(const std::string& to) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = latest_.find(to);
  if (it == latest_.end()) return std::nullopt;
  return it->second;
}

SmtpMailer::SmtpMailer(std::string host, unsigned short port, std::string from)
    : host_(std::move(host)), port_(port), from_(std::move(from)) {}

namespace {

// The whole exchange has a deadline: a relay that answers a byte at a time would otherwise
// hold a mail worker for as long as it likes.
class Conn {
 public:
  explicit Conn(int fd)
      : fd_(fd), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(30)) {}
  ~Conn() { if (fd_ >= 0) ::close(fd_); }
  bool send(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads one (possibly multi-line) reply and checks its code's first digit.
  bool expect(char first) {
    for (;;) {
      std::string line;
      if (!read_line(line) || line.size() < 3) return false;
      if (line.size() > 3 && line[3] == '-') continue;
      return line[0] == first;
    }
  }

 private:
  bool read_line(std::string& line) {
    char c;
    while (line.size() < 4096) {
      if (std::chrono::steady_clock::now() > deadline_) return false;
      ssize_t n = ::recv(fd_, &c, 1, 0);
      if (n <= 0) return false;
      if (c == '\n') return true;
      if (c != '\r') line.push_back(c);
    }
    return false;
  }
  int fd_;
  std::chrono::steady_clock::time_point deadline_;
};

// Addresses passed the server's own check already; this keeps CR and LF out regardless.
bool header_safe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

}  // namespace

bool SmtpMailer::send_code(const std::string& to, const std::string& code) {
  if (!header_safe(to) || !header_safe(from_)) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string port = std::to_string(port_);
  if (getaddrinfo(host_.c_str(), port.c_str(), &hints, &res) != 0) return false;
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return false;
  Conn c(fd);
  std::string body = "From: " + from_ + "\r\nTo: " + to +
                     "\r\nSubject: Your Velt code\r\n\r\nYour Velt code is " + code +
                     ".\r\nIt expires in 10 minutes.\r\n.\r\n";
  return c.expect('2') && c.send("HELO velt\r\n") && c.expect('2') &&
         c.send("MAIL FROM:<" + from_ + ">\r\n") && c.expect('2') &&
         c.send("RCPT TO:<" + to + ">\r\n") && c.expect('2') && c.send("DATA\r\n") &&
         c.expect('3') && c.send(body) && c.expect('2') && c.send("QUIT\r\n");
}

}  // namespace velt::server
