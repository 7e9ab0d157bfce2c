// Beast and TLS in a translation unit of their own, apart from the server's sockets, so
// that the two slow compiles run side by side.
#include "push_http.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>

namespace velt::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;

// Empty Web Push requests, each on its own coroutine so that a slow push service holds
// up nothing else.
class HttpPusher : public Pusher {
 public:
  HttpPusher(net::io_context& ioc, bool allow_loopback)
      : ioc_(ioc), tls_(net::ssl::context::tls_client), allow_loopback_(allow_loopback) {
    tls_.set_default_verify_paths();
    tls_.set_verify_mode(net::ssl::verify_peer);
  }
  // Called from the service thread; the request itself runs on the network thread.
  void post(const PushUrl& url, const std::string& authorization) override {
    net::post(ioc_, [this, url, authorization] {
      net::co_spawn(ioc_, send(url, authorization), [](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          std::fprintf(stderr, "push: %s\n", x.what());
        }
      });
    });
  }

 private:
  template <class Stream>
  static awaitable<void> exchange(Stream& stream, const PushUrl& url, const std::string& auth) {
    http::request<http::empty_body> req{http::verb::post, url.target, 11};
    bool default_port = url.port == (url.tls ? "443" : "80");
    req.set(http::field::host, default_port ? url.host : url.host + ":" + url.port);
    req.set(http::field::authorization, auth);
    req.set("TTL", "86400");
    req.set("Urgency", "high");
    req.content_length(0);
    co_await http::async_write(stream, req, use_awaitable);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    co_await http::async_read(stream, buf, res, use_awaitable);
    if (res.result_int() >= 300)
      std::fprintf(stderr, "push: the push service answered %u\n", res.result_int());
  }

  awaitable<void> send(PushUrl url, std::string auth) {
    auto exec = co_await net::this_coro::executor;
    std::string host = url.host;
    if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(exec);
    auto resolved = co_await resolver.async_resolve(host, url.port, use_awaitable);
    // The name was checked when it was registered; what it resolves to now is checked here,
    // so that no name leads the request into this machine or its network.
    std::vector<tcp::endpoint> endpoints;
    for (const auto& e : resolved) {
      auto a = e.endpoint().address();
      Bytes raw;
      if (a.is_v4() || (a.is_v6() && a.to_v6().is_v4_mapped())) {
        auto b = (a.is_v4() ? a.to_v4() : a.to_v6().to_v4()).to_bytes();
        raw.assign(b.begin(), b.end());
      } else {
        auto b = a.to_v6().to_bytes();
        raw.assign(b.begin(), b.end());
      }
      if (resolved_allowed(raw, allow_loopback_)) endpoints.push_back(e.endpoint());
    }
    if (endpoints.empty()) throw std::runtime_error("the endpoint resolves to no public address");
    if (!url.tls) {
      beast::tcp_stream stream(exec);
      stream.expires_after(std::chrono::seconds(15));
      co_await stream.async_connect(endpoints, use_awaitable);
      co_await exchange(stream, url, auth);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> stream(exec, tls_);
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
      throw std::runtime_error("cannot set the TLS server name");
    stream.set_verify_callback(net::ssl::host_name_verification(host));
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(15));
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
    co_await stream.async_handshake(net::ssl::stream_base::client, use_awaitable);
    co_await exchange(stream, url, auth);
  }

  net::io_context& ioc_;
  net::ssl::context tls_;
  bool allow_loopback_;
};

}  // namespace

std::unique_ptr<Pusher> make_http_pusher(net::io_context& ioc, bool allow_loopback) {
  return std::make_unique<HttpPusher>(ioc, allow_loopback);
}

}  // namespace velt::server
