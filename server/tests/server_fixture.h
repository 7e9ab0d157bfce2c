// The fixture of the protocol tests: a server of its own per test, devices that
// authenticate and sign like the web application's, and the requests they make.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client.h"
#include "codec/frame.h"
#include "frames/client_frames.h"

namespace velt::test {


using frames::Reply;
namespace f = frames;

// The kind is checked as well as the flag, because a successful reply can carry another kind:
// start_link expects "account". Both checks are non-fatal, so the test runs on after a failure and
// callers must still guard optional parts of the reply.
inline void expect_ok(const Reply& r, const std::string& kind = "ok") {
  EXPECT_TRUE(r.ok) << "failed with " << r.kind;
  EXPECT_EQ(r.kind, kind);
}
inline void expect_err(const Reply& r, const std::string& kind) {
  EXPECT_FALSE(r.ok) << "succeeded with " << r.kind;
  EXPECT_EQ(r.kind, kind);
}

// Borrows the key's bytes without copying them, so the key must outlive the view.
inline ByteView view(const Key32& k) { return ByteView(k.data(), k.size()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One client identity. The key and mailbox last as long as the object, so connecting again
// authenticates as the same device; ws is null until the first connect.
struct Device {
  SigningKey key;
  Key32 mailbox = random_key32();
  std::unique_ptr<WsClient> ws;

  // The authentication frame, tag 0: mailbox, device key, signature over
  // "velt-auth-v1" ‖ challenge ‖ mailbox.
  Reply connect(std::uint16_t port) {
    // Drops the old connection first; assigning alone would destroy it only after the new one had
    // been opened.
    ws.reset();
    ws = std::make_unique<WsClient>(port);
    return ws->call([&](std::uint32_t n) {
      codec::ClientFrame cf(n, 0);
      cf.fields().raw(mailbox);
      cf.fields().bytes(key.public_key);
      // The signature covers this connection's challenge, so the frame has to be built anew for
      // each connection.
      cf.fields().bytes(key.sign(concat({as_bytes("velt-auth-v1"), ws->challenge(), mailbox})));
      return cf.finish();
    });
  }
  // Needs an earlier connect, since ws is dereferenced unchecked.
  Reply call(const Build& b) { return ws->call(b); }
  std::string status() {
    auto r = call(f::frame_me);
    EXPECT_TRUE(r.ok && r.me);
    return r.me ? r.me->status : "";
  }
};

struct AccountKeys {
  SigningKey root;
  std::string username;
  std::string email;
  // Binds the device key to the current username, so set username first: a certificate made before
  // a change of name covers the old one.
  Bytes certificate_for(const Bytes& device_key) const {
    return root.sign(name_bound("velt-device-v1", username, device_key));
  }
};

class ServerTest : public ::testing::Test {
 protected:
  // Declaration order matters: db is built from dir.path, and members are destroyed in reverse, so
  // the server goes before the directory it uses.
  TempDir dir;
  std::string db = test_database(dir.path);  // SQLite or PostgreSQL (VELT_TEST_POSTGRES)
  std::unique_ptr<ServerProcess> server;
  void SetUp() override { start({"--rate-socket", "100000", "--rate-address", "100000"}); }
  // A test may call this again for other options; the new server gets the same database and key
  // path, but none of the arguments from SetUp.
  void start(std::vector<std::string> args) {
    // Ends the previous server before its successor is constructed, so the two never share the
    // database.
    server.reset();
    args.insert(args.end(), {"--vapid-key", dir.path + "/vapid.pem"});
    server = std::make_unique<ServerProcess>(db, std::move(args));
  }
  std::uint16_t port() const { return server->port(); }

  std::string mail_code(const std::string& email) {
    auto [status, body] = http_get(port(), "/dev/mail?to=" + email);
    EXPECT_EQ(status, 200);
    return body;
  }
  Reply start_email(Device& d, const std::string& email, const char* mode) {
    return d.call([&](std::uint32_t n) { return f::frame_start_email(n, email, mode); });
  }
  // Without a certificate argument, the account's root signs one for d's own key; passing one lets
  // a test submit any other bytes.
  Reply complete_signup(Device& d, const AccountKeys& a, const std::string& code,
                        std::optional<std::string_view> invite = std::nullopt,
                        std::optional<Bytes> certificate = std::nullopt) {
    Bytes cert = certificate ? *certificate : a.certificate_for(d.key.public_key);
    return d.call([&](std::uint32_t n) {
      return f::frame_complete_signup(n, a.email, code, a.username, invite, a.root.public_key,
                                      cert, "Firefox on Linux");
    });
  }
  // A connected device that is the first device of a new account.
  AccountKeys sign_up(Device& d, const std::string& username) {
    AccountKeys a{SigningKey(), username, username + "@example.org"};
    // An existing connection is kept, so a test may connect the device itself beforehand.
    if (!d.ws) expect_ok(d.connect(port()));
    expect_ok(start_email(d, a.email, "signup"));
    // The code is fetched only after start_email has been answered, as that request is what causes
    // the mail.
    expect_ok(complete_signup(d, a, mail_code(a.email)));
    return a;
  }
  Reply verify_login(Device& d, const std::string& email, const std::string& code,
                     const Key32& link_key) {
    return d.call([&](std::uint32_t n) {
      return f::frame_verify_login(n, email, code, view(link_key), "Chrome on Android");
    });
  }
  // A second device of the account, waiting for approval.
  Key32 start_link(Device& d, const AccountKeys& a) {
    if (!d.ws) expect_ok(d.connect(port()));
    Key32 link_key = random_key32();
    expect_ok(start_email(d, a.email, "login"));
    auto r = verify_login(d, a.email, mail_code(a.email), link_key);
    expect_ok(r, "account");
    // A failed expectation above does not stop the test, so the account is checked before it is
    // read.
    if (r.account) {
      EXPECT_EQ(r.account->username, a.username);
    }
    return link_key;
  }
  Reply approve(Device& by, const Device& waiting, const Bytes& cert) {
    return by.call([&](std::uint32_t n) {
      return f::frame_approve_link(n, waiting.key.public_key, cert, as_bytes("sealed bundle"));
    });
  }
  static Reply publish_key_packages(Device& d, std::vector<std::string> kps) {
    std::vector<Bytes> list;
    for (auto& k : kps) list.emplace_back(k.begin(), k.end());
    return d.call([&](std::uint32_t n) { return f::frame_publish_key_packages(n, list); });
  }
  static Reply claim(Device& d, const std::string& username,
                     std::optional<ByteView> only = std::nullopt) {
    return d.call([&](std::uint32_t n) { return f::frame_claim_key_packages(n, username, only); });
  }
  static Reply send(Device& from, const Key32& to, std::optional<Key32> token,
                    const std::string& payload) {
    return from.call([&](std::uint32_t n) {
      // The view points into the token parameter, which lives until send returns, beyond the
      // building of the frame.
      std::optional<ByteView> t;
      if (token) t = view(*token);
      return f::frame_send(n, view(to), t, as_bytes(payload));
    });
  }
  // Acknowledges a single delivery, as a list of one; a double holds whole ids exactly up to 2^53.
  static Reply ack(Device& d, double id) {
    return d.call([&](std::uint32_t n) { return f::frame_ack(n, {id}); });
  }
  // Takes the bare client, so it also works on a connection that belongs to no Device.
  static Reply ping(WsClient& c) {
    return c.call([](std::uint32_t n) { return f::frame_ping(n, 0); });
  }
};

}  // namespace velt::test
