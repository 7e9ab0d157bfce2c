#include "client.h"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "codec/frame.h"
#include "frames/signed_object.h"
#include "social/signed.h"

namespace velt::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Process

ServerProcess::ServerProcess(std::string db, std::vector<std::string> extra)
    : db_(std::move(db)), extra_(std::move(extra)) {
  start();
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::start() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // Tests and benchmarks read e-mail codes from the development endpoint.
  std::vector<std::string> args = {VELT_SERVER_BIN, "--port", "0", "--db", db_, "--dev-mail",
                                   "--web", std::string(VELT_SOURCE_DIR) + "/server/tests/web"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // The first line names the port; the server writes it once it listens.
  std::string line;
  char c;
  while (line.size() < 512 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  auto colon = line.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("server did not start: " + line);
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
}

void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/velt-server-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Keys

Key32 random_key32() {
  Key32 k;
  if (getrandom(k.data(), 32, 0) != 32) throw std::runtime_error("getrandom");
  return k;
}

SigningKey::SigningKey() : SigningKey(random_key32()) {}

SigningKey::SigningKey(const Key32& s) : seed(s) {
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  std::size_t n = 32;
  public_key.resize(32);
  EVP_PKEY_get_raw_public_key(k, public_key.data(), &n);
  EVP_PKEY_free(k);
}

Bytes SigningKey::sign(ByteView message) const {
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Bytes sig(64);
  std::size_t n = 64;
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k);
  EVP_DigestSign(ctx, sig.data(), &n, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
  return sig;
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes name_bound(std::string_view label, std::string_view username, ByteView key) {
  std::uint8_t len = static_cast<std::uint8_t>(username.size());
  return concat({as_bytes(label), ByteView(&len, 1), as_bytes(username), key});
}

Key32 sha256(ByteView data) {
  Key32 out;
  unsigned n = 32;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}


// WebSocket client: one read always outstanding; frames collect in a queue that the
// test drains with a timeout, so nothing ever blocks without bound.

struct WsClient::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buf;
  std::deque<Bytes> inbox;
  bool failed = false;

  void read() {
    ws.async_read(buf, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        failed = true;
        return;
      }
      auto d = buf.data();
      auto* p = static_cast<const std::uint8_t*>(d.data());
      inbox.emplace_back(p, p + d.size());
      buf.clear();
      read();
    });
  }
  template <class Done>
  void run_until(Done done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && !failed && std::chrono::steady_clock::now() < deadline) {
      ioc.restart();
      ioc.run_one_for(deadline - std::chrono::steady_clock::now());
    }
  }
};

WsClient::WsClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
  impl_->ws.next_layer().connect(ep);
  impl_->ws.next_layer().set_option(tcp::no_delay(true));
  impl_->ws.handshake("127.0.0.1", "/ws");
  impl_->ws.binary(true);
  impl_->read();
  auto hello = next_frame(5s);
  challenge_ = as<frames::Hello>(hello).challenge;
}

WsClient::~WsClient() {
  beast::error_code ec;
  impl_->ws.next_layer().close(ec);
}

std::optional<frames::ServerFrame> WsClient::next_frame(std::chrono::milliseconds timeout) {
  impl_->run_until([&] { return !impl_->inbox.empty(); }, timeout);
  if (impl_->inbox.empty()) return std::nullopt;
  Bytes m = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  // The verifying reader the web application's decoder uses: the tests see exactly what a
  // client would accept.
  social::VerifyingReader objects;
  return frames::decode_server_frame(m, objects);
}

std::optional<frames::ServerFrame> WsClient::next_push(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pushes_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto f = next_frame(left);
    if (!f) return std::nullopt;
    if (std::holds_alternative<frames::Reply>(*f))
      throw std::runtime_error("a reply arrived that no request was waiting for");
    pushes_.push_back(std::move(*f));
  }
  auto f = std::move(pushes_.front());
  pushes_.pop_front();
  return f;
}

Bytes WsClient::call_raw(const Build& build) {
  send_raw(build(next_++));
  impl_->run_until([&] { return !impl_->inbox.empty(); }, 10s);
  if (impl_->inbox.empty()) throw std::runtime_error("no reply");
  Bytes m = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return m;
}

void WsClient::send_raw(const Bytes& message) {
  bool done = false;
  beast::error_code err;
  impl_->ws.async_write(net::buffer(message), [&](beast::error_code ec, std::size_t) {
    err = ec;
    done = true;
  });
  impl_->run_until([&] { return done; }, 10s);
  if (!done || err) throw std::runtime_error("write failed");
}

frames::Reply WsClient::call(const Build& build) {
  std::uint32_t number = next_++;
  send_raw(build(number));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto f = next_frame(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    if (!f) break;
    if (!std::holds_alternative<frames::Reply>(*f)) {
      pushes_.push_back(std::move(*f));
      continue;
    }
    auto& reply = std::get<frames::Reply>(*f);
    if (reply.to != number) throw std::runtime_error("reply to another request");
    return reply;
  }
  throw std::runtime_error("no reply to request " + std::to_string(number));
}

bool WsClient::wait_closed(std::chrono::milliseconds timeout) {
  impl_->run_until([] { return false; }, timeout);
  return impl_->failed;
}

std::pair<int, std::string> run_server_to_exit(const std::vector<std::string>& args,
                                               bool as_nobody) {
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv_s = {VELT_SERVER_BIN, "--port", "0"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  std::string out;
  char buf[512];
  // A server that starts after all would never exit: give up after 10 s.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  int status = -1;
  for (;;) {
    ssize_t n = read(err[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  return {status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::pair<int, std::string> http_get(std::uint16_t port, const std::string& target,
                                     std::string* content_type) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(10s);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(stream, buf, res);
  if (content_type) *content_type = std::string(res[http::field::content_type]);
  return {static_cast<int>(res.result_int()), res.body()};
}

}  // namespace velt::test
