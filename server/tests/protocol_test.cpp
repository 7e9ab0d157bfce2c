// The server as a client sees it: the real binary on 127.0.0.1, real WebSockets, requests
// built and replies decoded by the core's own frame code, keys and signatures made the way
// devices make them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "codec/hex.h"
#include "loopback.h"
#include "server_fixture.h"

namespace velt::test {
namespace {

TEST_F(ServerTest, GreetsEverySocketWithAFreshChallengeAndAnswersPings) {
  WsClient a(port()), b(port());
  EXPECT_NE(a.challenge(), b.challenge());
  auto r = a.call([](std::uint32_t n) { return f::frame_ping(n, 2999); });
  expect_ok(r, "pong");
  EXPECT_EQ(r.to, 1);
}

TEST_F(ServerTest, DropsMalformedFramesAndKeepsTheSocket) {
  WsClient c(port());
  Bytes not_a_class(100, 0);
  Bytes prefix_past_end(256, 0);
  prefix_past_end[0] = 253;  // 253 + 4 > 256
  for (const Bytes& m : {not_a_class, prefix_past_end, Bytes(70000, 0)}) c.send_raw(m);
  // Nothing answered those; the next request is answered normally.
  expect_ok(ping(c), "pong");
  EXPECT_FALSE(c.next_push(200ms));
}

TEST_F(ServerTest, ARequestWhoseFieldsDoNotDecodeGetsExactlyOneReply) {
  WsClient c(port());
  auto frame = [](std::uint32_t n, std::uint32_t kind, const Bytes& fields) {
    codec::Writer w;
    w.varint(n);
    w.varint(kind);
    w.raw(fields);
    return codec::seal_client_frame(w.view());
  };
  struct Case {
    std::uint32_t kind;
    Bytes fields;
    const char* error;
  } cases[] = {
      {99, {}, "forbidden"},                  // no such request
      {14, Bytes(10, 1), "notFound"},         // frameSend: a mailbox needs 32 bytes
      {9, {0x05, 'a', 'b'}, "notFound"},      // frameLookup: text past the end
      {9, {0x03, 'a', 0xff, 'b'}, "notFound"},  // not UTF-8
      {32, {0x80}, "forbidden"},              // framePing: a varint that never ends
      {0, {}, "badSignature"},                // frameAuth without its fields
  };
  for (const auto& k : cases) {
    auto r = c.call([&](std::uint32_t n) { return frame(n, k.kind, k.fields); });
    expect_err(r, k.error);
  }
  EXPECT_FALSE(c.next_push(200ms));  // and no second reply
  expect_ok(ping(c), "pong");
}

TEST_F(ServerTest, AuthenticationChecksTheSignatureAndTheMailboxOwner) {
  WsClient anon(port());
  expect_err(anon.call(f::frame_me), "unauthenticated");

  Device d;
  d.ws = std::make_unique<WsClient>(port());
  // Signed over another challenge: refused.
  auto bad = d.call([&](std::uint32_t n) {
    codec::ClientFrame cf(n, 0);
    cf.fields().raw(d.mailbox);
    cf.fields().bytes(d.key.public_key);
    cf.fields().bytes(d.key.sign(concat({as_bytes("velt-auth-v1"), random_key32(), d.mailbox})));
    return cf.finish();
  });
  expect_err(bad, "badSignature");
  expect_ok(d.connect(port()));
  EXPECT_EQ(d.status(), "new");

  // Another key may not take over that mailbox.
  Device thief;
  thief.mailbox = d.mailbox;
  expect_err(thief.connect(port()), "forbidden");
  // Nor may the device move to another mailbox: its contacts send to the one it has.
  Device moved;
  moved.key = d.key;
  expect_err(moved.connect(port()), "forbidden");
}

TEST_F(ServerTest, SignUpFailures) {
  Device d;
  expect_ok(d.connect(port()));
  expect_err(start_email(d, "not-an-address", "signup"), "badEmail");
  AccountKeys a{SigningKey(), "alice", "alice@example.org"};
  expect_ok(start_email(d, a.email, "signup"));
  std::string code = mail_code(a.email);
  ASSERT_EQ(code.size(), 6u);
  std::string wrong = code == "000000" ? "000001" : "000000";

  expect_err(complete_signup(d, a, wrong), "badCode");
  AccountKeys bad_name = a;
  bad_name.username = "1alice";
  expect_err(complete_signup(d, bad_name, code), "badName");
  // A certificate for another device key.
  expect_err(complete_signup(d, a, code, {}, a.certificate_for(SigningKey().public_key)),
             "badSignature");
  expect_ok(complete_signup(d, a, code));
  auto me = d.call(f::frame_me);
  ASSERT_TRUE(me.me && me.me->account && me.me->email);
  EXPECT_EQ(me.me->status, "active");
  EXPECT_EQ(*me.me->email, "alice@example.org");
  EXPECT_EQ(me.me->account->username, "alice");

  // The name and the address are taken now.
  Device e;
  expect_ok(e.connect(port()));
  AccountKeys same_name{SigningKey(), "alice", "other@example.org"};
  expect_ok(start_email(e, same_name.email, "signup"));
  expect_err(complete_signup(e, same_name, mail_code(same_name.email)), "nameTaken");
  AccountKeys same_mail{SigningKey(), "alice2", "Alice@Example.org"};
  expect_ok(start_email(e, same_mail.email, "signup"));
  expect_err(complete_signup(e, same_mail, mail_code("alice@example.org")), "emailTaken");
}

TEST_F(ServerTest, ACodeDiesAfterFiveWrongAttemptsAndIsForOneMode) {
  Device d;
  expect_ok(d.connect(port()));
  AccountKeys a{SigningKey(), "bob", "bob@example.org"};
  expect_ok(start_email(d, a.email, "login"));
  expect_err(complete_signup(d, a, mail_code(a.email)), "badCode");  // a sign-in code

  expect_ok(start_email(d, a.email, "signup"));
  std::string code = mail_code(a.email);
  std::string wrong = code == "111111" ? "222222" : "111111";
  for (int i = 0; i < 5; ++i) expect_err(complete_signup(d, a, wrong), "badCode");
  expect_err(complete_signup(d, a, code), "badCode");
}

TEST_F(ServerTest, InviteOnlySignUp) {
  start({"--invite-only", "--invites", "welcome1"});
  Device d;
  expect_ok(d.connect(port()));
  AccountKeys a{SigningKey(), "carol", "carol@example.org"};
  expect_ok(start_email(d, a.email, "signup"));
  std::string code = mail_code(a.email);
  expect_err(complete_signup(d, a, code), "inviteRequired");
  expect_err(complete_signup(d, a, code, "wrong"), "inviteRequired");
  expect_ok(complete_signup(d, a, code, "welcome1"));
  // Used up.
  Device e;
  expect_ok(e.connect(port()));
  AccountKeys b{SigningKey(), "dave", "dave@example.org"};
  expect_ok(start_email(e, b.email, "signup"));
  expect_err(complete_signup(e, b, mail_code(b.email), "welcome1"), "inviteRequired");
}

TEST_F(ServerTest, TwoAccountsFindEachOtherAndExchangeDeliveries) {
  Device a1, b1;
  AccountKeys alice = sign_up(a1, "alice");
  AccountKeys bob = sign_up(b1, "bob");
  WsClient anon(port());

  auto look = anon.call([](std::uint32_t n) { return f::frame_lookup(n, "bob"); });
  expect_ok(look, "account");
  ASSERT_TRUE(look.account);
  EXPECT_EQ(look.account->username, "bob");
  EXPECT_EQ(look.account->root_key, bob.root.public_key);
  ASSERT_EQ(look.account->devices.size(), 1u);
  const auto& dev = look.account->devices[0];
  EXPECT_EQ(dev.device_key, b1.key.public_key);
  EXPECT_EQ(dev.mailbox, Bytes(b1.mailbox.begin(), b1.mailbox.end()));
  EXPECT_EQ(dev.certificate, bob.certificate_for(b1.key.public_key));
  EXPECT_EQ(dev.label, "Firefox on Linux");
  expect_err(anon.call([](std::uint32_t n) { return f::frame_lookup(n, "nobody"); }),
             "notFound");

  // Key packages: each handed out once, oldest first.
  expect_ok(publish_key_packages(b1, {"kp-1", "kp-2"}));
  for (std::string want : {"kp-1", "kp-2"}) {
    auto r = claim(a1, "bob");
    expect_ok(r, "keyPackages");
    ASSERT_TRUE(r.packages && r.packages->size() == 1);
    EXPECT_EQ((*r.packages)[0].device_key, b1.key.public_key);
    EXPECT_EQ(text((*r.packages)[0].key_package), want);
  }
  expect_err(claim(a1, "bob"), "noKeyPackages");
  Bytes stranger = SigningKey().public_key;
  expect_err(claim(a1, "bob", ByteView(stranger)), "notFound");

  // Bob registers a token for Alice's chat; a send with it is no intake.
  Key32 token = random_key32();
  Key32 hash = sha256(concat({as_bytes("velt-send-token-v1"), token}));
  expect_ok(b1.call([&](std::uint32_t n) { return f::frame_add_send_tokens(n, view(hash)); }));
  expect_ok(send(a1, b1.mailbox, token, "with token"));
  expect_ok(send(a1, b1.mailbox, std::nullopt, "without token"));
  expect_err(send(a1, b1.mailbox, random_key32(), "forged"), "badToken");
  expect_err(send(a1, random_key32(), std::nullopt, "nowhere"), "notFound");
  expect_err(send(a1, b1.mailbox, std::nullopt, std::string(65001, 'x')), "tooLarge");

  auto d1 = as<f::Deliver>(b1.ws->next_push());
  auto d2 = as<f::Deliver>(b1.ws->next_push());
  EXPECT_EQ(text(d1.payload), "with token");
  EXPECT_FALSE(d1.intake);
  EXPECT_EQ(text(d2.payload), "without token");
  EXPECT_TRUE(d2.intake);
  EXPECT_LT(d1.id, d2.id);

  // After a revocation the token no longer admits anything.
  expect_ok(b1.call([&](std::uint32_t n) { return f::frame_revoke_send_tokens(n, view(hash)); }));
  expect_err(send(a1, b1.mailbox, token, "late"), "badToken");

  // Acknowledged deliveries never come back; the other one does after a reconnect.
  expect_ok(ack(b1, d1.id));
  EXPECT_FALSE(b1.ws->next_push(200ms));
  expect_ok(b1.connect(port()));
  EXPECT_EQ(as<f::Deliver>(b1.ws->next_push()).id, d2.id);
  EXPECT_FALSE(b1.ws->next_push(200ms));
  // Alice cannot acknowledge Bob's delivery away.
  expect_ok(ack(a1, d2.id));
  expect_ok(b1.connect(port()));
  EXPECT_EQ(as<f::Deliver>(b1.ws->next_push()).id, d2.id);
  expect_ok(ack(b1, d2.id));
  expect_ok(b1.connect(port()));
  EXPECT_FALSE(b1.ws->next_push(200ms));
}

TEST_F(ServerTest, QueuedDeliverySurvivesAKilledServer) {
  Device a1, b1;
  sign_up(a1, "alice");
  sign_up(b1, "bob");
  b1.ws.reset();
  expect_ok(send(a1, b1.mailbox, std::nullopt, "while you were away"));
  a1.ws.reset();
  server->kill();
  server->start();
  expect_ok(b1.connect(port()));
  auto d = as<f::Deliver>(b1.ws->next_push());
  EXPECT_EQ(text(d.payload), "while you were away");
  EXPECT_TRUE(d.intake);
}

TEST_F(ServerTest, SignInOnANewDeviceIsApprovedByTheFirst) {
  Device d1;
  AccountKeys alice = sign_up(d1, "alice");
  Device d2;
  expect_ok(d2.connect(port()));
  expect_ok(start_email(d2, "nobody@example.org", "login"));
  expect_err(verify_login(d2, "nobody@example.org", mail_code("nobody@example.org"),
                          random_key32()),
             "noAccount");

  Key32 link_key = start_link(d2, alice);
  EXPECT_EQ(d2.status(), "pending");
  auto req = as<f::LinkRequest>(d1.ws->next_push());
  EXPECT_EQ(req.device_key, d2.key.public_key);
  EXPECT_EQ(req.link_key, Bytes(link_key.begin(), link_key.end()));
  EXPECT_EQ(req.label, "Chrome on Android");
  // A device that authenticates later hears of the waiting request too.
  expect_ok(d1.connect(port()));
  EXPECT_EQ(as<f::LinkRequest>(d1.ws->next_push()).device_key, d2.key.public_key);

  // The waiting device cannot approve itself; a bad certificate is refused.
  expect_err(approve(d2, d2, alice.certificate_for(d2.key.public_key)), "notActive");
  expect_err(approve(d1, d2, alice.certificate_for(d1.key.public_key)), "badSignature");
  Bytes cert = alice.certificate_for(d2.key.public_key);
  expect_ok(approve(d1, d2, cert));
  auto linked = as<f::Linked>(d2.ws->next_push());
  EXPECT_EQ(linked.certificate, cert);
  EXPECT_EQ(text(linked.bundle), "sealed bundle");
  EXPECT_EQ(d2.status(), "active");

  // Missed while offline: sent again on the next authentication, until it adopted.
  expect_ok(d2.connect(port()));
  as<f::Linked>(d2.ws->next_push());
  expect_ok(publish_key_packages(d2, {"kp"}));
  expect_ok(d2.connect(port()));
  EXPECT_FALSE(d2.ws->next_push(200ms));
}

TEST_F(ServerTest, DenyingALinkReturnsTheDeviceToNew) {
  Device d1, d2;
  AccountKeys alice = sign_up(d1, "alice");
  start_link(d2, alice);
  as<f::LinkRequest>(d1.ws->next_push());
  auto deny = [&] {
    return d1.call([&](std::uint32_t n) { return f::frame_deny_link(n, d2.key.public_key); });
  };
  expect_ok(deny());
  EXPECT_EQ(d2.status(), "new");
  expect_err(deny(), "notFound");
}

TEST_F(ServerTest, RecoveryRevokesEveryOtherDevice) {
  Device d1, d2;
  AccountKeys alice = sign_up(d1, "alice");
  start_link(d2, alice);
  as<f::LinkRequest>(d1.ws->next_push());
  auto recover = [&](const Bytes& cert) {
    return d2.call([&](std::uint32_t n) { return f::frame_recover(n, cert); });
  };
  SigningKey other_root;
  expect_err(recover(other_root.sign(name_bound("velt-device-v1", "alice", d2.key.public_key))),
             "badSignature");
  expect_ok(recover(alice.certificate_for(d2.key.public_key)));
  EXPECT_EQ(d2.status(), "active");
  as<f::Revoked>(d1.ws->next_push());
  expect_err(d1.connect(port()), "revoked");

  WsClient anon(port());
  auto look = anon.call([](std::uint32_t n) { return f::frame_lookup(n, "alice"); });
  ASSERT_TRUE(look.account);
  ASSERT_EQ(look.account->devices.size(), 1u);
  EXPECT_EQ(look.account->devices[0].device_key, d2.key.public_key);
}

TEST_F(ServerTest, RevokingADeviceNeedsTheRootSignature) {
  Device d1, d2;
  AccountKeys alice = sign_up(d1, "alice");
  start_link(d2, alice);
  as<f::LinkRequest>(d1.ws->next_push());
  expect_ok(approve(d1, d2, alice.certificate_for(d2.key.public_key)));
  as<f::Linked>(d2.ws->next_push());
  auto revoke = [&](const Bytes& sig) {
    return d2.call(
        [&](std::uint32_t n) { return f::frame_revoke_device(n, d1.key.public_key, sig); });
  };
  // Signed by the device key instead of the root key, or over the certificate message.
  expect_err(revoke(d2.key.sign(name_bound("velt-revoke-v1", "alice", d1.key.public_key))),
             "badSignature");
  expect_err(revoke(alice.root.sign(name_bound("velt-device-v1", "alice", d1.key.public_key))),
             "badSignature");
  expect_ok(revoke(alice.root.sign(name_bound("velt-revoke-v1", "alice", d1.key.public_key))));
  as<f::Revoked>(d1.ws->next_push());
  EXPECT_TRUE(d1.ws->wait_closed());
  expect_err(d1.connect(port()), "revoked");
}

TEST_F(ServerTest, ExactlyOneHolderWinsAnEpoch) {
  Key32 group = random_key32();
  Key32 h1 = random_key32(), h2 = random_key32();
  auto claim_epoch = [&](WsClient& c, const Key32& holder, double epoch) {
    return c.call(
        [&](std::uint32_t n) { return f::frame_claim_epoch(n, view(group), epoch, view(holder)); });
  };
  // Two clients race; their requests interleave at the server.
  WsClient a(port()), b(port());
  Reply ra, rb;
  std::thread ta([&] { ra = claim_epoch(a, h1, 7); });
  std::thread tb([&] { rb = claim_epoch(b, h2, 7); });
  ta.join();
  tb.join();
  ASSERT_NE(ra.ok, rb.ok);
  expect_err(ra.ok ? rb : ra, "taken");
  const Key32& winner = ra.ok ? h1 : h2;
  const Key32& loser = ra.ok ? h2 : h1;
  expect_ok(claim_epoch(a, winner, 7));  // the holder again
  expect_err(claim_epoch(a, loser, 7), "taken");
  expect_ok(claim_epoch(b, loser, 8));  // the next epoch is free
}

TEST_F(ServerTest, BackupsReplaceOnlyWhenComplete) {
  Device d;
  sign_up(d, "alice");
  auto put = [&](double version, double index, double total, const std::string& data) {
    return d.call(
        [&](std::uint32_t n) { return f::frame_put_backup(n, version, index, total, as_bytes(data)); });
  };
  auto get = [&](double index) {
    return d.call([&](std::uint32_t n) { return f::frame_get_backup(n, index); });
  };
  auto piece = [](const Reply& r) {
    EXPECT_EQ(r.kind, "backup");
    if (!r.version || !r.total || !r.data) return std::string("missing");
    return std::to_string(static_cast<long long>(*r.version)) + "/" +
           std::to_string(static_cast<int>(*r.total)) + ":" + text(*r.data);
  };
  expect_err(get(0), "notFound");
  expect_ok(put(100, 0, 2, "a0"));
  expect_err(get(0), "notFound");  // incomplete
  expect_ok(put(100, 1, 2, "a1"));
  expect_ok(put(200, 0, 2, "b0"));  // a newer upload in progress does not hide the old
  EXPECT_EQ(piece(get(1)), "100/2:a1");
  expect_ok(put(200, 1, 2, "b1"));
  EXPECT_EQ(piece(get(0)), "200/2:b0");
  expect_err(get(2), "notFound");
  expect_err(put(300, 2, 2, "x"), "forbidden");
  expect_ok(put(400, 0, 1, std::string(60000, 'z')));  // a full piece fits one frame

  // The last upload to complete is the backup, also under a lower version (a device whose
  // clock ran ahead must not freeze it); versions a client cannot read back are refused.
  expect_ok(put(50, 0, 1, "behind"));
  EXPECT_EQ(piece(get(0)), "50/1:behind");
  expect_err(put(9007199254740992.0, 0, 1, "2^53"), "tooLarge");
  expect_ok(put(9007199254740991.0, 0, 1, "2^53-1"));
  EXPECT_EQ(piece(get(0)), "9007199254740991/1:2^53-1");
  expect_ok(put(60, 0, 2, "c0"));
  expect_ok(put(60, 1, 2, "c1"));
  EXPECT_EQ(piece(get(1)), "60/2:c1");

  // A device without an account has no backup to touch.
  Device fresh;
  expect_ok(fresh.connect(port()));
  expect_err(fresh.call([](std::uint32_t n) { return f::frame_get_backup(n, 0); }), "notActive");
}

TEST_F(ServerTest, BlobsRoundTripAndOnlyTheUploaderWrites) {
  Device up, other;
  sign_up(up, "alice");
  sign_up(other, "bob");
  std::vector<std::string> chunks = {std::string(60000, 'a'), std::string(60000, 'b'), "tail"};
  auto started = up.call([](std::uint32_t n) { return f::frame_blob_start_for(n, 120004, 3, 30); });
  expect_ok(started, "blob");
  ASSERT_TRUE(started.data && started.data->size() == 16);
  std::string id = codec::to_hex(*started.data);
  auto put = [&](Device& d, double index, const std::string& chunk) {
    return d.call([&](std::uint32_t n) { return f::frame_blob_put(n, id, index, as_bytes(chunk)); });
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) expect_ok(put(up, i, chunks[i]));
  expect_err(put(other, 2, "mine now"), "forbidden");
  expect_err(put(up, 3, "past the end"), "notFound");
  expect_err(put(up, 2, "more than the declared size"), "tooLarge");

  WsClient anon(port());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto got = anon.call([&](std::uint32_t n) { return f::frame_blob_get(n, id, i); });
    expect_ok(got, "blobChunk");
    ASSERT_TRUE(got.total && got.data);
    EXPECT_EQ(*got.total, 3);
    EXPECT_EQ(text(*got.data), chunks[i]);
  }
  std::string unknown(32, '0');
  expect_err(anon.call([&](std::uint32_t n) { return f::frame_blob_get(n, unknown, 0); }),
             "notFound");

  // Bounds: one byte over the largest file with its encryption overhead, or more chunks
  // than that file needs.
  expect_err(up.call([](std::uint32_t n) { return f::frame_blob_start(n, 52377233, 873); }),
             "tooLarge");
  expect_err(up.call([](std::uint32_t n) { return f::frame_blob_start(n, 1000, 874); }),
             "tooLarge");
  expect_ok(up.call([](std::uint32_t n) { return f::frame_blob_start(n, 52377232, 873); }),
            "blob");
}

// A push service on 127.0.0.1 that answers 201 and records each request's head.
class FakePushService {
 public:
  FakePushService() {
    fd_ = velt::test::listen_loopback(port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakePushService() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
  }
  // Waits up to `timeout` for at least n requests.
  std::vector<std::string> wait_for(std::size_t n, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (requests().size() < n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    return requests();
  }
  unsigned short port = 0;

 private:
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string head;
      char ch;
      while (head.find("\r\n\r\n") == std::string::npos && recv(c, &ch, 1, 0) == 1)
        head.push_back(ch);
      const char* answer = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(c, answer, strlen(answer), MSG_NOSIGNAL);
      close(c);
      std::lock_guard<std::mutex> l(m_);
      requests_.push_back(head);
    }
  }
  int fd_;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> requests_;
};

Bytes from_base64url(const std::string& s) {
  static const std::string abc =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    auto v = abc.find(c);
    if (v == std::string::npos) throw std::runtime_error("not base64url");
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

// ES256 over the JWT's first two parts with the given uncompressed P-256 point.
bool es256_ok(const Bytes& point, const std::string& signing_input, const Bytes& raw_sig) {
  if (raw_sig.size() != 64) return false;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(pctx);
  EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(raw_sig.data(), 32, nullptr),
                 BN_bin2bn(raw_sig.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int der_len = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = key && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, der, der_len, as_bytes(signing_input).data(),
                             signing_input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(pctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

TEST_F(ServerTest, AnOfflineDeviceIsWokenByAVapidSignedEmptyPush) {
  FakePushService push;
  start({"--push-allow-http-loopback"});
  Device a1, b1;
  sign_up(a1, "alice");
  sign_up(b1, "bob");
  WsClient anon(port());
  auto vk = anon.call(f::frame_vapid_key);
  expect_ok(vk, "vapidKey");
  ASSERT_TRUE(vk.data && vk.data->size() == 65);

  auto set_push = [&](Device& d, std::optional<std::string> url) {
    return d.call([&](std::uint32_t n) {
      std::optional<std::string_view> v;
      if (url) v = *url;
      return f::frame_set_push(n, v);
    });
  };
  expect_err(set_push(b1, "http://push.example.org/x"), "pushUnavailable");  // not https
  expect_err(set_push(b1, "ftp://127.0.0.1/x"), "pushUnavailable");
  std::string endpoint = "http://127.0.0.1:" + std::to_string(push.port) + "/wake/bob";
  expect_ok(set_push(b1, endpoint));

  // Online: the delivery goes to the socket and nothing to the push service.
  expect_ok(send(a1, b1.mailbox, std::nullopt, "online"));
  as<f::Deliver>(b1.ws->next_push());
  b1.ws.reset();
  expect_ok(send(a1, b1.mailbox, std::nullopt, "offline 1"));
  expect_ok(send(a1, b1.mailbox, std::nullopt, "offline 2"));  // within the minute: no second
  auto reqs = push.wait_for(2, 700ms);
  ASSERT_EQ(reqs.size(), 1u);
  const std::string& r = reqs[0];
  EXPECT_EQ(r.rfind("POST /wake/bob HTTP/1.1\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("Content-Length: 0\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("TTL: "), std::string::npos) << r;

  auto at = r.find("Authorization: vapid t=");
  ASSERT_NE(at, std::string::npos) << r;
  std::string auth = r.substr(at + 23, r.find("\r\n", at) - at - 23);
  auto comma = auth.find(", k=");
  ASSERT_NE(comma, std::string::npos);
  std::string jwt = auth.substr(0, comma);
  EXPECT_EQ(from_base64url(auth.substr(comma + 4)), *vk.data);
  auto dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
  ASSERT_NE(dot1, dot2);
  std::string claims = text(from_base64url(jwt.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_NE(claims.find("\"aud\":\"http://127.0.0.1:" + std::to_string(push.port) + "\""),
            std::string::npos)
      << claims;
  EXPECT_TRUE(es256_ok(*vk.data, jwt.substr(0, dot2), from_base64url(jwt.substr(dot2 + 1))));

  // Switched off: no more pushes.
  expect_ok(b1.connect(port()));
  expect_ok(set_push(b1, std::nullopt));
  b1.ws.reset();
  expect_ok(send(a1, b1.mailbox, std::nullopt, "offline 3"));
  EXPECT_EQ(push.wait_for(2, 300ms).size(), 1u);
}

// A delivery can reach the socket of a device that is going away: the server still counts
// the device as connected, so the send wakes nobody. When the socket closes with it
// unacknowledged, the device is woken then; one that acknowledged everything is left alone.
TEST_F(ServerTest, ADeviceLeavingWithUnacknowledgedDeliveriesIsWoken) {
  FakePushService push;
  start({"--push-allow-http-loopback"});
  Device a1, b1;
  sign_up(a1, "alice");
  sign_up(b1, "bob");
  std::string endpoint = "http://127.0.0.1:" + std::to_string(push.port) + "/wake/bob";
  expect_ok(b1.call([&](std::uint32_t n) { return f::frame_set_push(n, std::string_view(endpoint)); }));

  expect_ok(send(a1, b1.mailbox, std::nullopt, "read in time"));
  expect_ok(ack(b1, as<f::Deliver>(b1.ws->next_push()).id));
  b1.ws.reset();
  EXPECT_EQ(push.wait_for(1, 300ms).size(), 0u);

  expect_ok(b1.connect(port()));
  expect_ok(send(a1, b1.mailbox, std::nullopt, "handed over, never acknowledged"));
  as<f::Deliver>(b1.ws->next_push());
  b1.ws.reset();
  auto reqs = push.wait_for(1, 5000ms);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rfind("POST /wake/bob HTTP/1.1\r\n", 0), 0u) << reqs[0];
}

TEST_F(ServerTest, TheVapidKeyIsKeptAcrossRestarts) {
  WsClient c1(port());
  auto first = c1.call(f::frame_vapid_key);
  server->stop();
  server->start();
  WsClient c2(port());
  auto second = c2.call(f::frame_vapid_key);
  ASSERT_TRUE(first.data && second.data);
  EXPECT_EQ(*first.data, *second.data);
}

TEST_F(ServerTest, RateLimitsAnswerRateLimited) {
  start({"--rate-socket", "1", "--burst-socket", "3", "--rate-socket-chunks", "1",
         "--burst-socket-chunks", "5"});
  WsClient c(port());
  for (int i = 0; i < 3; ++i) expect_ok(ping(c), "pong");
  expect_err(ping(c), "rateLimited");
  // Blob chunks draw on their own budget: a socket out of requests still fetches them,
  // until that budget is spent too.
  std::string unknown(32, '9');
  auto get = [&] { return c.call([&](std::uint32_t n) { return f::frame_blob_get(n, unknown, 0); }); };
  for (int i = 0; i < 5; ++i) expect_err(get(), "notFound");
  expect_err(get(), "rateLimited");
}

TEST_F(ServerTest, ServesTheWebAppAndNothingElse) {
  std::string type;
  auto [st, body] = http_get(port(), "/app/", &type);
  EXPECT_EQ(st, 200);
  EXPECT_EQ(type, "text/html; charset=utf-8");
  EXPECT_NE(body.find("<title>Velt</title>"), std::string::npos);
  EXPECT_EQ(http_get(port(), "/assets/core.wasm", &type).first, 200);
  EXPECT_EQ(type, "application/wasm");
  EXPECT_EQ(http_get(port(), "/app/assets/core.wasm", &type).first, 200);
  EXPECT_EQ(http_get(port(), "/manifest.webmanifest", &type).first, 200);
  EXPECT_EQ(type, "application/manifest+json");
  for (const char* t : {"/app/../server.db", "/app/%2e%2e/%2e%2e/CMakeLists.txt",
                        "/assets/..%2f..%2fclient.cpp", "/server.db", "/app/missing.js"})
    EXPECT_EQ(http_get(port(), t).first, 404) << t;
  EXPECT_EQ(http_get(port(), "/dev/mail?to=nobody@example.org").first, 404);
}

}  // namespace
}  // namespace velt::test
