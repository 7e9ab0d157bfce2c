#include "account/linking.h"

#include <gtest/gtest.h>

#include "account/errors.h"
#include "account/labels.h"
#include "codec/writer.h"
#include "crypto/curve25519.h"
#include "crypto/random.h"
#include "testing/error_text.h"

namespace velt::account {
namespace {

using velt::testing::error_of;

struct Devices {
  Client old_device = Client::new_device();
  Client fresh = Client::new_device();
  Devices() { old_device.init_account("alice"); }
};

// A bundle sealed to `link_key` by hand, with any plaintext.
Bytes bundle_with(ByteView link_key, ByteView plaintext) {
  crypto::Secret<32> e;
  crypto::random_bytes(e.data(), 32);
  Key32 eph, shared;
  crypto::x25519_public(eph.data(), e.data());
  EXPECT_TRUE(crypto::x25519(shared.data(), e.data(), link_key.data()));
  Bytes out(eph.begin(), eph.end());
  Bytes sealed = seal(link_bundle_key(shared, eph, link_key).view(), as_bytes(labels::kLink), plaintext);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

TEST(Linking, NewDeviceAdoptsTheAccountFromTheApproval) {
  Devices d;
  const Key32 link_key = start_link(d.fresh);
  Approval a = approve(d.old_device, d.fresh.device_key(), link_key, {});
  EXPECT_EQ(a.bundle.size(), 94u);
  EXPECT_TRUE(certificate_valid(d.old_device.root_key(), "alice", d.fresh.device_key(), a.certificate));
  EXPECT_EQ(adopt(d.fresh, "alice", a.certificate, a.bundle), Bytes{});
  EXPECT_TRUE(d.fresh.is_active());
  EXPECT_EQ(d.fresh.username(), "alice");
  EXPECT_EQ(d.fresh.root_key(), d.old_device.root_key());
  EXPECT_EQ(d.fresh.certificate(), Bytes(a.certificate.begin(), a.certificate.end()));
  EXPECT_FALSE(d.fresh.link_secret().has_value());
  EXPECT_EQ(error_of([&] { adopt(d.fresh, "alice", a.certificate, a.bundle); }), kNoLink);

  // A payload travels with the secret.
  Client third = Client::new_device();
  const Bytes payload = {1, 2, 3, 4, 5};
  Approval b = approve(d.old_device, third.device_key(), start_link(third), payload);
  EXPECT_EQ(b.bundle.size(), 94u + payload.size());
  EXPECT_EQ(adopt(third, "alice", b.certificate, b.bundle), payload);
}

TEST(Linking, ApproveNeedsAnAccountAndA32ByteLinkKey) {
  Devices d;
  const Key32 link_key = start_link(d.fresh);
  EXPECT_EQ(error_of([&] { approve(d.fresh, d.old_device.device_key(), link_key, {}); }), errors::kNoAccount);
  const Bytes before = d.old_device.save();
  const Bytes bad_keys[] = {Bytes(link_key.begin(), link_key.end() - 1), Bytes(33, 9), Bytes{}, Bytes(32, 0)};
  for (const auto& k : bad_keys)
    EXPECT_EQ(error_of([&] { approve(d.old_device, d.fresh.device_key(), k, {}); }), errors::kMalformedData)
        << k.size();
  EXPECT_EQ(d.old_device.save(), before);
}

TEST(Linking, AFailedAdoptionLeavesTheLinkPending) {
  Devices d;
  EXPECT_EQ(error_of([&] { adopt(d.fresh, "alice", Bytes(64), Bytes(94)); }), kNoLink);

  const Key32 first_key = start_link(d.fresh);
  Approval stale = approve(d.old_device, d.fresh.device_key(), first_key, {});
  const Key32 link_key = start_link(d.fresh);
  Approval good = approve(d.old_device, d.fresh.device_key(), link_key, {});
  Client stranger = Client::new_device();
  Approval for_another_device = approve(d.old_device, stranger.device_key(), link_key, {});
  Client bob = Client::new_device();
  bob.init_account("bob");
  Approval bobs_secret = approve(bob, d.fresh.device_key(), link_key, {});

  Bytes tampered = good.bundle;
  tampered[50] ^= 1;
  Bytes tampered_eph = good.bundle;
  tampered_eph[0] ^= 1;
  auto cut = [&](std::size_t n) { return Bytes(good.bundle.begin(), good.bundle.begin() + n); };
  codec::Writer short_secret;
  short_secret.bytes(Bytes(31, 7));
  short_secret.bytes({});
  codec::Writer trailing;
  trailing.bytes(Bytes(32, 7));
  trailing.bytes({});
  trailing.raw(Bytes{0});
  const Bytes not_encoded = {0x20, 1, 2};

  struct Case {
    const char* name;
    std::string username;
    Bytes certificate;
    Bytes bundle;
    const char* error;
  };
  const Bytes cert(good.certificate.begin(), good.certificate.end());
  const Case cases[] = {
      {"bundle for the older link key", "alice", cert, stale.bundle, errors::kMalformedData},
      {"tampered ciphertext", "alice", cert, tampered, errors::kMalformedData},
      {"tampered ephemeral key", "alice", cert, tampered_eph, errors::kMalformedData},
      {"empty bundle", "alice", cert, {}, errors::kMalformedData},
      {"31 bytes", "alice", cert, cut(31), errors::kMalformedData},
      {"32 bytes", "alice", cert, cut(32), errors::kMalformedData},
      {"43 bytes", "alice", cert, cut(43), errors::kMalformedData},
      {"44 bytes", "alice", cert, cut(44), errors::kMalformedData},
      {"93 bytes", "alice", cert, cut(93), errors::kMalformedData},
      {"secret of 31 bytes", "alice", cert, bundle_with(link_key, short_secret.buffer()), errors::kMalformedData},
      {"trailing bytes", "alice", cert, bundle_with(link_key, trailing.buffer()), errors::kMalformedData},
      {"not an encoding", "alice", cert, bundle_with(link_key, not_encoded), errors::kMalformedData},
      {"certificate of another device", "alice",
       Bytes(for_another_device.certificate.begin(), for_another_device.certificate.end()), good.bundle, kKeyMismatch},
      {"another username", "alicia", cert, good.bundle, kKeyMismatch},
      {"another account's secret", "alice", cert, bobs_secret.bundle, kKeyMismatch},
      {"short certificate", "alice", Bytes(cert.begin(), cert.end() - 1), good.bundle, kKeyMismatch},
  };
  const Bytes before = d.fresh.save();
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { adopt(d.fresh, c.username, c.certificate, c.bundle); }), c.error) << c.name;
    EXPECT_EQ(d.fresh.save(), before) << c.name;
  }
  EXPECT_NO_THROW(adopt(d.fresh, "alice", cert, good.bundle));
  EXPECT_TRUE(d.fresh.is_active());
}

}  // namespace
}  // namespace velt::account
