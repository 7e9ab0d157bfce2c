#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velt::host::linux_shell {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t max_message = SingleInstance::max_message;
constexpr std::uint32_t max_args = 1024;
constexpr char ack = 'k';

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string encode(const Handover& h) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(h.args.size()));
  for (const auto& a : h.args) {
    put_u32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  put_u32(out, static_cast<std::uint32_t>(h.cwd.size()));
  out += h.cwd;
  return out;
}

// Reads from `s`; every field's length is checked against what is left.
bool decode(const std::string& s, Handover& out) {
  std::size_t pos = 0;
  auto u32 = [&](std::uint32_t& v) {
    if (s.size() - pos < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    pos += 4;
    return true;
  };
  auto text = [&](std::string& t) {
    std::uint32_t n;
    if (!u32(n) || s.size() - pos < n) return false;
    t = s.substr(pos, n);
    pos += n;
    return true;
  };
  std::uint32_t count;
  if (!u32(count) || count > max_args) return false;
  Handover h;
  h.args.resize(count);
  for (auto& a : h.args)
    if (!text(a)) return false;
  if (!text(h.cwd) || pos != s.size()) return false;
  out = std::move(h);
  return true;
}

// Waits until `fd` is ready for `events` or `deadline` has passed (false then).
bool wait_until(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// Every call on these sockets is non-blocking; waiting is done by wait_until, so no peer
// can hold us past the deadline.
bool write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_until(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Hands over to the running instance; false when nobody answers on the socket by `deadline`.
bool hand_over(const fs::path& socket_path, const Handover& h, Clock::time_point deadline) {
  const std::string msg = encode(h);
  if (msg.size() > max_message) throw std::runtime_error("arguments too long to hand over");
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.get() < 0) fail("socket");
  const sockaddr_un addr = socket_address(socket_path);
  // A full backlog answers EAGAIN at once here instead of blocking: retried by the caller.
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  if (!write_all(s.get(), msg, deadline)) return false;
  ::shutdown(s.get(), SHUT_WR);
  // Waiting for the answer keeps this process alive until the running one has the
  // message, so a launcher never sees it end before the window comes forward.
  if (!wait_until(s.get(), POLLIN, deadline)) return false;
  char c = 0;
  return ::recv(s.get(), &c, 1, 0) == 1 && c == ack;
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    std::error_code ec;
    fs::remove(socket_path_, ec);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const fs::path& dir, const std::string& name,
                                                        const Handover& handover,
                                                        std::chrono::milliseconds within) {
  const fs::path lock_path = dir / (name + ".lock");
  const fs::path socket_path = dir / (name + ".sock");
  const Clock::time_point deadline = Clock::now() + within;
  // The first launch may still be between taking the lock and listening: retry until the
  // deadline, which also bounds every wait for a copy that holds the lock but never answers.
  do {
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) fail("cannot open " + lock_path.string());
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlink(socket_path.c_str());  // left behind by a copy that crashed
      Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (s.get() < 0) fail("socket");
      const sockaddr_un addr = socket_address(socket_path);
      const mode_t old = ::umask(0077);
      const int bound = ::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      ::umask(old);
      if (bound != 0) fail("cannot listen on " + socket_path.string());
      if (::listen(s.get(), 16) != 0) fail("listen");
      return std::unique_ptr<SingleInstance>(new SingleInstance(lock.release(), s.release(), socket_path));
    }
    if (errno != EWOULDBLOCK) fail("cannot lock " + lock_path.string());
    if (hand_over(socket_path, handover, deadline)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  throw std::runtime_error("another instance holds the lock but does not answer");
}

int SingleInstance::accept_peer() {
  Fd c(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (c.get() < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(c.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return -1;
  return c.release();
}

bool SingleInstance::read_handover(int fd, Handover& out, std::chrono::milliseconds within) {
  Fd c(fd);
  // One deadline for the whole message: a peer sending a byte at a time gains nothing.
  const Clock::time_point deadline = Clock::now() + within;
  std::string msg;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_until(c.get(), POLLIN, deadline)) return false;
      continue;
    }
    if (n < 0) return false;
    if (n == 0) break;
    msg.append(buf, static_cast<std::size_t>(n));
    if (msg.size() > max_message) return false;
  }
  if (!decode(msg, out)) return false;
  const char a = ack;
  (void)::send(c.get(), &a, 1, MSG_NOSIGNAL);
  return true;
}

bool SingleInstance::accept_one(Handover& out) {
  const int fd = accept_peer();
  return fd >= 0 && read_handover(fd, out);
}

namespace {

// This user's cache folder: $XDG_CACHE_HOME, else ~/.cache (HOME, else the password entry).
fs::path user_cache_dir(uid_t uid) {
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/') return c;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return fs::path(h) / ".cache";
  const passwd* pw = ::getpwuid(uid);
  if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') throw std::runtime_error("no home folder for the instance lock");
  return fs::path(pw->pw_dir) / ".cache";
}

}  // namespace

fs::path runtime_dir() {
  const uid_t uid = ::getuid();
  fs::path dir;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') {
    dir = r;
  } else {
    // Not a fixed name in /tmp, which any other user could create first: a folder inside
    // this user's own home.
    const fs::path cache = user_cache_dir(uid);
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) throw std::runtime_error("cannot create " + cache.string() + ": " + ec.message());
    dir = cache / "velt-run";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + dir.string());
  }
  // Someone else's folder, or one others may write to, could hand us their socket.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0)
    throw std::runtime_error(dir.string() + " is not a private folder of this user");
  return dir;
}

}  // namespace velt::host::linux_shell
