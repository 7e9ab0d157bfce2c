// One of the two translation units with Beast in them (they are slow to compile); the
// other sends push requests (push_http.cpp).
#include "net.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "addresses.h"
#include "push_http.h"
#include "static_files.h"

namespace velt::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;
constexpr auto tuple_awaitable = net::as_tuple(use_awaitable);

// Messages up to this size that are no frame are read and dropped; beyond it the peer is
// abusing the socket and loses it.
constexpr std::size_t kMaxMessage = 4 << 20;

// Every open connection holds a slot: counted in all, per address, and while it has not
// authenticated, in the unauthenticated share (all but the reserve).
// A connection's last owner may be the service thread (a reply sent after e-mail went
// out): the table takes a lock.
struct Slots {
  std::mutex m;
  int max_total = 0;
  int max_per_address = 0;
  int max_unauthenticated = 0;
  int total = 0;
  int unauthenticated = 0;
  std::map<std::string, int> per_address;
};

// Shared with the table: a connection may outlive the server's context at shutdown.
class Slot {
 public:
  Slot(std::shared_ptr<Slots> slots, std::string key, bool reserve)
      : slots_ref_(std::move(slots)), slots_(*slots_ref_), key_(std::move(key)),
        reserve_(reserve) {
    std::lock_guard<std::mutex> lock(slots_.m);
    ++slots_.total;
    ++slots_.unauthenticated;
    ++slots_.per_address[key_];
  }
  ~Slot() {
    std::lock_guard<std::mutex> lock(slots_.m);
    --slots_.total;
    if (!authenticated_) --slots_.unauthenticated;
    if (--slots_.per_address[key_] == 0) slots_.per_address.erase(key_);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  void authenticated() {
    std::lock_guard<std::mutex> lock(slots_.m);
    if (authenticated_) return;
    authenticated_ = true;
    --slots_.unauthenticated;
  }
  bool is_authenticated() const { return authenticated_; }
  // Taken past the unauthenticated share: it must authenticate within the handshake time.
  bool reserve() const { return reserve_; }

 private:
  std::shared_ptr<Slots> slots_ref_;
  Slots& slots_;
  std::string key_;
  bool reserve_;
  bool authenticated_ = false;
};

struct Context {
  const Config& config;
  Service& service;
  const Mailer& mailer;
  std::filesystem::path web;
  net::io_context& service_thread;  // the service runs there, one call at a time
  std::shared_ptr<Slots> slots;
};

// One WebSocket. Its I/O runs on the network thread; every call into the service is
// posted to the service thread, and what the service sends comes back here. A socket
// has a few requests in the service at most, so that one client cannot queue up work.
class WsSession : public Link, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, Context& ctx, std::string address,
            std::unique_ptr<Slot> slot)
      : ws_(std::move(stream)), signal_(ws_.get_executor()), read_signal_(ws_.get_executor()),
        watchdog_(ws_.get_executor()), ctx_(ctx), service_(ctx.service),
        max_queued_(ctx.config.limits.max_queued_bytes), slot_(std::move(slot)) {
    session_.link = this;
    session_.address = std::move(address);
  }

  // From the service thread.
  void send(Bytes frame) override {
    queued_frames_.fetch_add(1);
    net::post(ws_.get_executor(), [self = shared_from_this(), f = std::move(frame)]() mutable {
      self->enqueue(std::move(f));
    });
  }
  std::size_t queued() const override { return queued_frames_.load(); }
  void close() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      self->signal_.cancel_one();
    });
  }
  void authenticated() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->slot_->authenticated();
      self->watchdog_.cancel();
    });
  }
  std::shared_ptr<Link> keep() override { return shared_from_this(); }

  awaitable<void> run(http::request<http::string_body> req) {
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = std::chrono::seconds(ctx_.config.limits.handshake_timeout);
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxMessage);
    ws_.binary(true);
    auto [ec] = co_await ws_.async_accept(req, tuple_awaitable);
    if (ec) co_return;
    open_ = true;
    last_activity_ = std::chrono::steady_clock::now();
    to_service([](Service& sv, Session& s) { sv.open(s); });
    net::co_spawn(ws_.get_executor(), self->writer(), net::detached);
    net::co_spawn(ws_.get_executor(), self->watch(), net::detached);
    co_await reader();
    open_ = false;
    signal_.cancel();
    watchdog_.cancel();
    to_service([](Service& sv, Session& s) { sv.close(s); });
  }

 private:
  static constexpr int kMaxInFlight = 8;

  template <class F>
  void to_service(F f) {
    net::post(ctx_.service_thread, [self = shared_from_this(), f] {
      try {
        f(self->service_, self->session_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "socket: %s\n", e.what());
      }
    });
  }

  // A ping needs nothing of the service: it is answered here, so that a slow request (or
  // a database another process has locked) never makes a connection look dead.
  bool answer_ping(ByteView message) {
    auto body = open_client_frame(message);
    if (!body) return false;
    try {
      codec::Reader r(*body);
      std::uint32_t to = r.u32();
      if (r.variant(kLastRequest, "request kind") != static_cast<std::uint32_t>(Request::ping))
        return false;
      r.bytes_view();
      auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
      const auto& l = ctx_.config.limits;
      bool ok = ping_bucket_.take(now, l.socket_rate, l.socket_burst);
      queued_frames_.fetch_add(1);
      enqueue(ok ? ok_reply(to, ReplyKind::pong) : error_reply(to, Err::rateLimited));
      return true;
    } catch (const codec::Error&) {
      return false;
    }
  }

  awaitable<void> reader() {
    auto self = shared_from_this();
    beast::flat_buffer buf;
    bool oversize = false;
    for (;;) {
      while (in_flight_ >= kMaxInFlight && !aborted_) {
        read_signal_.expires_at(net::steady_timer::time_point::max());
        co_await read_signal_.async_wait(tuple_awaitable);
      }
      auto [ec, n] = co_await ws_.async_read_some(buf, 16384, tuple_awaitable);
      if (ec) co_return;
      if (buf.size() > 65536) {
        oversize = true;
        buf.clear();
      }
      if (!ws_.is_message_done()) continue;
      if (!slot_->reserve()) last_activity_ = std::chrono::steady_clock::now();
      if (!oversize && ws_.got_binary()) {
        auto d = buf.data();
        ByteView message(static_cast<const std::uint8_t*>(d.data()), d.size());
        if (!answer_ping(message)) {
          ++in_flight_;
          net::post(ctx_.service_thread, [self, m = Bytes(message.begin(), message.end())] {
            try {
              self->service_.handle(self->session_, m);
            } catch (const std::exception& e) {
              std::fprintf(stderr, "socket: %s\n", e.what());
            }
            net::post(self->ws_.get_executor(), [self] {
              --self->in_flight_;
              self->read_signal_.cancel_one();
            });
          });
        }
      }
      buf.clear();
      oversize = false;
    }
  }

  // An unauthenticated socket that stays silent past the idle time is closed; one taken
  // from the reserve has the handshake time to authenticate, whatever it sends.
  awaitable<void> watch() {
    auto self = shared_from_this();
    const auto& l = ctx_.config.limits;
    auto allowed = std::chrono::seconds(slot_->reserve() ? l.handshake_timeout : l.idle_timeout);
    while (open_ && !slot_->is_authenticated()) {
      watchdog_.expires_at(last_activity_ + allowed);
      co_await watchdog_.async_wait(tuple_awaitable);
      if (!open_ || slot_->is_authenticated()) co_return;
      if (std::chrono::steady_clock::now() >= last_activity_ + allowed) {
        abort();
        co_return;
      }
    }
  }

  // On the network thread.
  void enqueue(Bytes frame) {
    if (aborted_) {
      queued_frames_.fetch_sub(1);
      return;
    }
    queued_bytes_ += frame.size();
    if (queued_bytes_ > max_queued_) {
      // A peer that asks and never reads would hold any amount of memory: it loses the
      // socket instead.
      queued_frames_.fetch_sub(1);
      abort();
      return;
    }
    queue_.push_back(std::move(frame));
    signal_.cancel_one();
  }

  void abort() {
    if (aborted_) return;
    aborted_ = true;
    queued_frames_.fetch_sub(queue_.size());
    queue_.clear();
    queued_bytes_ = 0;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    signal_.cancel();
    read_signal_.cancel();
  }

  awaitable<void> writer() {
    auto self = shared_from_this();
    while (open_ && !aborted_) {
      if (queue_.empty()) {
        if (closing_) {
          beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
          co_await ws_.async_close(websocket::close_code::policy_error, tuple_awaitable);
          beast::get_lowest_layer(ws_).close();
          co_return;
        }
        signal_.expires_at(net::steady_timer::time_point::max());
        co_await signal_.async_wait(tuple_awaitable);
        continue;
      }
      Bytes frame = std::move(queue_.front());
      queue_.pop_front();
      auto [ec, n] = co_await ws_.async_write(net::buffer(frame), tuple_awaitable);
      queued_bytes_ -= std::min(queued_bytes_, frame.size());
      if (!aborted_) queued_frames_.fetch_sub(1);
      if (ec) {
        // The reader notices the broken socket and closes the session.
        beast::get_lowest_layer(ws_).close();
        co_return;
      }
      to_service([](Service& sv, Session& s) { sv.drained(s); });
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer signal_;
  net::steady_timer read_signal_;
  net::steady_timer watchdog_;
  Context& ctx_;
  Service& service_;
  Session session_;  // touched only on the service thread
  std::deque<Bytes> queue_;
  std::atomic<std::size_t> queued_frames_{0};
  std::size_t queued_bytes_ = 0;
  std::size_t max_queued_;
  std::unique_ptr<Slot> slot_;
  TokenBucket ping_bucket_;
  std::chrono::steady_clock::time_point last_activity_;
  int in_flight_ = 0;
  bool open_ = false;
  bool closing_ = false;
  bool aborted_ = false;
};

template <class Body>
void common_headers(http::response<Body>& res) {
  res.set(http::field::server, "velt");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
}

http::response<http::string_body> text_response(http::status st, unsigned version,
                                                std::string body, bool keep_alive) {
  http::response<http::string_body> res{st, version};
  common_headers(res);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      std::string v(pair.substr(eq + 1));
      for (char& c : v)
        if (c == '+') c = ' ';
      return decode_path(v);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// ::ffff:127.0.0.1 is 127.0.0.1 reached over a dual-stack socket.
bool is_loopback(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return a.to_v6().to_v4().is_loopback();
  return a.is_loopback();
}

awaitable<void> http_session(tcp::socket socket, tcp::endpoint peer, std::unique_ptr<Slot> slot,
                             Context& ctx) {
  beast::error_code ec0;
  // Replies are written whole and read at once; Nagle's wait for an ACK only adds delay
  // (a multi-segment reply would stall on the peer's delayed ACK).
  socket.set_option(tcp::no_delay(true), ec0);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buf;
  bool first = true;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(8192);
    // The first request must come within the handshake time; later ones on a kept-alive
    // connection have longer.
    stream.expires_after(std::chrono::seconds(first ? ctx.config.limits.handshake_timeout : 30));
    first = false;
    auto [ec, n] = co_await http::async_read(stream, buf, parser, tuple_awaitable);
    if (ec) co_return;
    auto req = parser.release();
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    bool keep = req.keep_alive();

    if (path == "/ws") {
      if (!websocket::is_upgrade(req)) {
        auto res = text_response(http::status::upgrade_required, req.version(),
                                 "WebSocket only\n", false);
        co_await http::async_write(stream, res, tuple_awaitable);
        co_return;
      }
      auto ws = std::make_shared<WsSession>(std::move(stream), ctx,
                                            address_key(peer.address().to_string()),
                                            std::move(slot));
      co_await ws->run(std::move(req));
      co_return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = text_response(http::status::method_not_allowed, req.version(),
                               "method not allowed\n", keep);
      res.set(http::field::allow, "GET, HEAD");
      co_await http::async_write(stream, res, tuple_awaitable);
    } else if (path == "/dev/mail" && ctx.config.dev_mail) {
      // Development mail only, when the operator asked for it, and only for processes on
      // this machine.
      std::optional<std::string> code;
      auto to = query_param(target, "to");
      if (is_loopback(peer.address()) && to) code = ctx.mailer.latest_code(*to);
      auto res = code ? text_response(http::status::ok, req.version(), *code, keep)
                      : text_response(http::status::not_found, req.version(), "no code\n", keep);
      co_await http::async_write(stream, res, tuple_awaitable);
    } else {
      StaticTarget t = resolve_static(ctx.web, target);
      if (t.kind == StaticTarget::redirect) {
        auto res = text_response(http::status::found, req.version(), "", keep);
        res.set(http::field::location, t.location);
        co_await http::async_write(stream, res, tuple_awaitable);
      } else {
        http::file_body::value_type body;
        beast::error_code fec;
        if (t.kind == StaticTarget::file)
          body.open(t.path.c_str(), beast::file_mode::scan, fec);
        if (t.kind != StaticTarget::file || fec) {
          auto res = text_response(http::status::not_found, req.version(), "not found\n", keep);
          co_await http::async_write(stream, res, tuple_awaitable);
        } else {
          auto size = body.size();
          http::response<http::file_body> res{std::piecewise_construct,
                                              std::make_tuple(std::move(body)),
                                              std::make_tuple(http::status::ok, req.version())};
          common_headers(res);
          res.set(http::field::content_type, content_type(t.path));
          bool hashed = path.rfind("/assets/", 0) == 0 || path.rfind("/app/assets/", 0) == 0;
          res.set(http::field::cache_control,
                  hashed ? "public, max-age=31536000, immutable" : "no-cache");
          res.content_length(size);
          res.keep_alive(keep);
          if (req.method() == http::verb::head) {
            http::response<http::empty_body> head{res.base()};
            head.content_length(size);
            co_await http::async_write(stream, head, tuple_awaitable);
          } else {
            co_await http::async_write(stream, res, tuple_awaitable);
          }
        }
      }
    }
    if (!keep) {
      beast::error_code sec;
      stream.socket().shutdown(tcp::socket::shutdown_send, sec);
      co_return;
    }
  }
}

// Announcements from the other servers on a shared database: the listening connection's
// socket (a duplicate of it, so that its closing stays libpq's business) wakes the service.
// Runs on the service thread.
awaitable<void> watch_announcements(Service& service) {
  auto ex = co_await net::this_coro::executor;
  net::steady_timer pause(ex);
  for (;;) {
    int fd = service.announcement_fd();
    int own = fd >= 0 ? ::dup(fd) : -1;
    if (own < 0) {
      // Not connected: try again in a second (announced() makes the connection again).
      pause.expires_after(std::chrono::seconds(1));
      co_await pause.async_wait(tuple_awaitable);
      service.announced();
      continue;
    }
    net::posix::stream_descriptor sd(ex, own);
    for (;;) {
      auto [ec] = co_await sd.async_wait(net::posix::stream_descriptor::wait_read,
                                         tuple_awaitable);
      if (ec == net::error::operation_aborted) co_return;
      service.announced();
      if (ec || service.announcement_fd() != fd) break;
    }
  }
}

awaitable<void> listen(tcp::acceptor acceptor, Context& ctx) {
  net::steady_timer backoff(acceptor.get_executor());
  auto last_warning = std::chrono::steady_clock::time_point{};
  Slots& slots = *ctx.slots;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
    if (ec) {
      if (ec == net::error::operation_aborted) co_return;
      if (ec == net::error::no_descriptors || ec.value() == ENFILE || ec.value() == ENOBUFS ||
          ec.value() == ENOMEM) {
        // Out of file descriptors: accepting again at once would fail again at once. The
        // waiting connection stays in the backlog until a descriptor is free.
        auto now = std::chrono::steady_clock::now();
        if (now - last_warning > std::chrono::seconds(60)) {
          std::fprintf(stderr, "velt-server: cannot accept: %s; waiting\n", ec.message().c_str());
          last_warning = now;
        }
        backoff.expires_after(std::chrono::milliseconds(100));
        co_await backoff.async_wait(tuple_awaitable);
      }
      continue;
    }
    beast::error_code pec;
    auto peer = socket.remote_endpoint(pec);
    if (pec) continue;
    std::string key = address_key(peer.address().to_string());
    bool refuse, reserve;
    {
      std::lock_guard<std::mutex> lock(slots.m);
      auto here = slots.per_address.find(key);
      refuse = slots.total >= slots.max_total ||
               (here != slots.per_address.end() && here->second >= slots.max_per_address);
      reserve = slots.unauthenticated >= slots.max_unauthenticated;
    }
    if (refuse) {
      socket.close(pec);  // refused: full, or too many from this address
      continue;
    }
    auto slot = std::make_unique<Slot>(ctx.slots, key, reserve);
    net::co_spawn(acceptor.get_executor(),
                  http_session(std::move(socket), peer, std::move(slot), ctx),
                  [](std::exception_ptr e) {
                    if (!e) return;
                    try {
                      std::rethrow_exception(e);
                    } catch (const std::exception& x) {
                      std::fprintf(stderr, "connection: %s\n", x.what());
                    }
                  });
  }
}

}  // namespace

// Raises the soft file limit to the hard one and returns how many sockets fit under it,
// leaving room for the database, the web files being served and outgoing requests.
int socket_budget(int wanted) {
  constexpr int kMargin = 32;
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return wanted;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY) return wanted;
  long long fit = static_cast<long long>(rl.rlim_cur) - kMargin;
  if (fit < wanted) {
    std::fprintf(stderr, "velt-server: the file limit (%llu) allows %lld connections\n",
                 static_cast<unsigned long long>(rl.rlim_cur), fit < 4 ? 4 : fit);
    return static_cast<int>(fit < 4 ? 4 : fit);
  }
  return wanted;
}

int run_server(const Config& config, Service& service, const Mailer& mailer,
               const VapidKey* vapid) {
  net::io_context ioc(1);
  // The service (and with it the database) on a thread of its own, e-mail on two more.
  net::io_context service_thread(1);
  auto service_work = net::make_work_guard(service_thread);
  net::thread_pool mail_pool(2);
  service.set_workers(Workers{
      [&mail_pool](std::function<void()> job) { net::post(mail_pool, std::move(job)); },
      [&service_thread](std::function<void()> job) { net::post(service_thread, std::move(job)); }});
  std::thread service_runner([&service_thread] { service_thread.run(); });
  struct Join {
    std::function<void()> f;
    ~Join() { f(); }
  } join{[&] {
    service_work.reset();
    service_thread.stop();
    if (service_runner.joinable()) service_runner.join();
    mail_pool.stop();
    mail_pool.join();
  }};

  auto pusher = make_http_pusher(ioc, config.push_allow_http_loopback);
  if (vapid) service.enable_push(vapid, pusher.get());
  Context ctx{config, service, mailer, config.web, service_thread, std::make_shared<Slots>()};
  const auto& l = config.limits;
  Slots& slots = *ctx.slots;
  slots.max_total = socket_budget(l.max_connections);
  slots.max_per_address = l.max_connections_per_address;
  slots.max_unauthenticated =
      std::max(1, slots.max_total - std::min(l.reserve_connections, slots.max_total / 2));
  beast::error_code ec;
  auto address = net::ip::make_address(config.listen, ec);
  if (ec) {
    std::fprintf(stderr, "velt-server: bad listen address %s\n", config.listen.c_str());
    return 2;
  }
  tcp::acceptor acceptor(ioc);
  tcp::endpoint ep(address, config.port);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "velt-server: cannot listen on %s:%u: %s\n", config.listen.c_str(),
                 static_cast<unsigned>(config.port), ec.message().c_str());
    return 1;
  }
  auto local = acceptor.local_endpoint();
  std::string host = local.address().is_v6() ? "[" + local.address().to_string() + "]"
                                             : local.address().to_string();
  std::printf("velt-server: listening on http://%s:%u/app/\n", host.c_str(),
              static_cast<unsigned>(local.port()));
  std::fflush(stdout);

  net::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code&, int) { ioc.stop(); });
  net::co_spawn(ioc, listen(std::move(acceptor), ctx), net::detached);
  // On the service thread, like every other call into the service.
  if (service.announcement_fd() >= 0)
    net::co_spawn(service_thread, watch_announcements(service), net::detached);
  ioc.run();
  // The service thread stops before push goes away: it may be using it.
  join.f();
  join.f = [] {};
  service.enable_push(nullptr, nullptr);
  return 0;
}

}  // namespace velt::server
