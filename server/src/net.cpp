// One of the two translation units with Beast in them (they are slow to compile); the
// other sends push requests (push_http.cpp).
#include "net.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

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

class WsSession : public Link, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, Service& service, std::string address,
            std::size_t max_queued)
      : ws_(std::move(stream)), signal_(ws_.get_executor()), service_(service),
        max_queued_(max_queued) {
    session_.link = this;
    session_.address = std::move(address);
  }

  void send(Bytes frame) override {
    if (aborted_) return;
    queued_bytes_ += frame.size();
    if (queued_bytes_ > max_queued_) {
      // A peer that asks and never reads would hold any amount of memory: it loses the
      // socket instead.
      abort();
      return;
    }
    queue_.push_back(std::move(frame));
    signal_.cancel_one();
  }
  std::size_t queued() const override { return queue_.size(); }
  void close() override {
    closing_ = true;
    signal_.cancel_one();
  }

  awaitable<void> run(http::request<http::string_body> req) {
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessage);
    ws_.binary(true);
    auto [ec] = co_await ws_.async_accept(req, tuple_awaitable);
    if (ec) co_return;
    open_ = true;
    service_.open(session_);
    net::co_spawn(ws_.get_executor(), self->writer(), net::detached);
    co_await reader();
    open_ = false;
    signal_.cancel();
    service_.close(session_);
  }

 private:
  awaitable<void> reader() {
    beast::flat_buffer buf;
    bool oversize = false;
    for (;;) {
      auto [ec, n] = co_await ws_.async_read_some(buf, 16384, tuple_awaitable);
      if (ec) co_return;
      if (buf.size() > 65536) {
        oversize = true;
        buf.clear();
      }
      if (!ws_.is_message_done()) continue;
      if (!oversize && ws_.got_binary()) {
        auto d = buf.data();
        try {
          service_.handle(session_,
                          ByteView(static_cast<const std::uint8_t*>(d.data()), d.size()));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "socket: %s\n", e.what());
        }
      }
      buf.clear();
      oversize = false;
    }
  }

  void abort() {
    aborted_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    signal_.cancel();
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
      if (ec) {
        // The reader notices the broken socket and closes the session.
        beast::get_lowest_layer(ws_).close();
        co_return;
      }
      try {
        service_.drained(session_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "socket: %s\n", e.what());
      }
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer signal_;
  Service& service_;
  Session session_;
  std::deque<Bytes> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t max_queued_;
  bool open_ = false;
  bool closing_ = false;
  bool aborted_ = false;
};

struct Context {
  const Config& config;
  Service& service;
  const Mailer& mailer;
  std::filesystem::path web;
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

awaitable<void> http_session(tcp::socket socket, Context& ctx) {
  beast::error_code ec0;
  auto peer = socket.remote_endpoint(ec0);
  if (ec0) co_return;
  // Replies are written whole and read at once; Nagle's wait for an ACK only adds delay
  // (a multi-segment reply would stall on the peer's delayed ACK).
  socket.set_option(tcp::no_delay(true), ec0);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(8192);
    stream.expires_after(std::chrono::seconds(30));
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
      auto ws = std::make_shared<WsSession>(std::move(stream), ctx.service,
                                            address_key(peer.address().to_string()),
                                            ctx.config.limits.max_queued_bytes);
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

awaitable<void> listen(tcp::acceptor acceptor, Context& ctx) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(tuple_awaitable);
    if (ec) {
      if (ec == net::error::operation_aborted) co_return;
      continue;
    }
    net::co_spawn(acceptor.get_executor(), http_session(std::move(socket), ctx),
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

int run_server(const Config& config, Service& service, const Mailer& mailer,
               const VapidKey* vapid) {
  net::io_context ioc(1);
  auto pusher = make_http_pusher(ioc, config.push_allow_http_loopback);
  if (vapid) service.enable_push(vapid, pusher.get());
  Context ctx{config, service, mailer, config.web};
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
  ioc.run();
  service.enable_push(nullptr, nullptr);
  return 0;
}

}  // namespace velt::server
