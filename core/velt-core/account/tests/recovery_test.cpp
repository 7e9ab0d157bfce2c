#include "account/recovery.h"

#include <gtest/gtest.h>

#include "account/errors.h"
#include "account/keys.h"
#include "crypto/random.h"
#include "testing/error_text.h"

namespace velt::account {
namespace {

using velt::testing::error_of;

// The recovery key written out the long way: the secret as a string of 256 '0'/'1'
// characters, four zeros appended, read five at a time.
std::string reference_key(ByteView secret) {
  std::string bits;
  for (std::uint8_t b : secret)
    for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1 ? '1' : '0');
  bits += "0000";
  const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string out;
  for (std::size_t i = 0; i < bits.size(); i += 5) {
    if (i > 0 && (i / 5) % 4 == 0) out.push_back('-');
    out.push_back(alphabet[std::stoi(bits.substr(i, 5), nullptr, 2)]);
  }
  return out;
}

Bytes decoded(std::string_view text) {
  crypto::Secret<32> s = decode_recovery_key(text);
  return Bytes(s.bytes.begin(), s.bytes.end());
}

TEST(RecoveryKey, EncodesAsFiveBitSymbolsInGroupsOfFour) {
  const Bytes zeros(32, 0), ones(32, 0xFF);
  std::string zero_key;
  for (int g = 0; g < 13; ++g) zero_key += g ? "-0000" : "0000";
  EXPECT_EQ(encode_recovery_key(zeros), zero_key);
  std::string ff = reference_key(ones);
  EXPECT_EQ(ff.substr(ff.size() - 4), "ZZZG");
  EXPECT_EQ(encode_recovery_key(ones), ff);
  for (int i = 0; i < 200; ++i) {
    Bytes secret = crypto::random_bytes(32);
    std::string key = encode_recovery_key(secret);
    ASSERT_EQ(key.size(), 64u);
    ASSERT_EQ(key, reference_key(secret));
    ASSERT_EQ(decoded(key), secret);
  }
}

TEST(RecoveryKey, DecodingForgivesCaseSpacingAndLookalikes) {
  Bytes secret(32);
  for (int i = 0; i < 32; ++i) secret[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::string key = reference_key(secret);
  std::string bare;
  for (char c : key)
    if (c != '-') bare.push_back(c);
  std::string lower;
  for (char c : key) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string spaced;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    spaced.push_back(bare[i]);
    spaced += i % 3 == 0 ? " " : i % 3 == 1 ? "\n\t" : "\xC2\xA0";  // no-break space too
  }
  const std::string variants[] = {key, bare, lower, spaced, "--" + key + "--", "\xE3\x80\x80" + bare + "\r\n",
                                  [&] { std::string s = key; for (char& c : s) if (c == '-') c = ' '; return s; }()};
  for (const auto& v : variants) EXPECT_EQ(decoded(v), secret) << v;

  // O reads as 0, I and L as 1, in either case.
  std::string zero_key(52, '0'), lookalike(52, 'o');
  lookalike[0] = 'O';
  EXPECT_EQ(decoded(lookalike), decoded(zero_key));
  std::string ones_key = reference_key(Bytes(32, 0)), ones_like = ones_key;
  ones_key[0] = '1';
  ones_like[0] = 'l';
  EXPECT_EQ(decoded(ones_like), decoded(ones_key));
  ones_like[0] = 'I';
  EXPECT_EQ(decoded(ones_like), decoded(ones_key));
  ones_like[0] = 'i';
  EXPECT_EQ(decoded(ones_like), decoded(ones_key));
  EXPECT_EQ(decoded(ones_key)[0], 0x08);
}

TEST(RecoveryKey, RefusesWhatIsNotAKey) {
  const std::string key = reference_key(crypto::random_bytes(32));
  std::string bare;
  for (char c : key)
    if (c != '-') bare.push_back(c);
  const std::string cases[] = {
      bare.substr(0, 51),
      bare + "0",
      "U" + bare.substr(1),
      "u" + bare.substr(1),
      bare.substr(0, 51) + "1",  // 00001: the lowest padding bit set
      bare.substr(0, 51) + "8",  // 01000: the highest padding bit set
      bare.substr(0, 51) + "H",  // 10001: the secret's last bit and a padding bit
      bare.substr(0, 20) + "_" + bare.substr(20),
      bare.substr(0, 20) + "\xFF" + bare.substr(20),          // not UTF-8
      bare.substr(0, 20) + "\xC2" ,                           // cut sequence
      bare.substr(0, 20) + "\xE2\x80\x8B" + bare.substr(20),  // zero-width space is not white space
      "",
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { decode_recovery_key(c); }), kInvalidRecoveryKey) << c;
  // The same text with the last symbol's padding clear decodes.
  EXPECT_NO_THROW(decode_recovery_key(bare.substr(0, 51) + "G"));
}

TEST(Recover, MakesThisDeviceANewDeviceOfTheAccount) {
  Client old_device = Client::new_device();
  old_device.init_account("alice");
  const std::string key = *recovery_key(old_device);
  const Key32 root = old_device.root_key();

  Client c = Client::new_device();
  EXPECT_EQ(recovery_key(c), std::nullopt);
  c.set_link_secret(crypto::Secret<32>{});
  const Key32 device = c.device_key();
  Client other = Client::new_device();
  other.init_account("bob");
  const Key32 bob_root = other.root_key();

  struct Bad {
    const char* name;
    std::string text;
    Bytes root;
    std::string username;
    const char* error;
  };
  const Bad bad[] = {
      {"typo", key.substr(1), Bytes(root.begin(), root.end()), "alice", kInvalidRecoveryKey},
      {"other root", key, Bytes(bob_root.begin(), bob_root.end()), "alice", kAnotherAccount},
      {"31-byte root", key, Bytes(root.begin(), root.end() - 1), "alice", kAnotherAccount},
      {"bad username", key, Bytes(root.begin(), root.end()), "Alice", errors::kInvalidUsername},
  };
  const Bytes before = c.save();
  for (const auto& b : bad) {
    EXPECT_EQ(error_of([&] { recover(c, b.username, b.root, b.text); }), b.error) << b.name;
    EXPECT_EQ(c.save(), before) << b.name;
  }

  Signature cert = recover(c, "alice", root, key);
  EXPECT_TRUE(certificate_valid(root, "alice", device, cert));
  EXPECT_TRUE(c.is_active());
  EXPECT_EQ(c.username(), "alice");
  EXPECT_EQ(c.device_key(), device);
  EXPECT_EQ(c.root_key(), root);
  EXPECT_EQ(c.certificate(), Bytes(cert.begin(), cert.end()));
  EXPECT_FALSE(c.link_secret().has_value());
  EXPECT_EQ(recovery_key(c), key);
}

TEST(Backup, SealsUnderTheRecoverySecretOnly) {
  Client a = Client::new_device(), a2 = Client::new_device(), b = Client::new_device(), none = Client::new_device();
  a.init_account("alice");
  recover(a2, "alice", a.root_key(), *recovery_key(a));
  b.init_account("bob");

  EXPECT_EQ(seal_backup(a, {}).size(), 28u);
  const Bytes plain = crypto::random_bytes(1000);
  Bytes sealed = seal_backup(a, plain);
  EXPECT_EQ(sealed.size(), 1028u);
  EXPECT_NE(seal_backup(a, plain), sealed);  // a fresh nonce each time
  EXPECT_EQ(open_backup(a2, sealed), plain);
  EXPECT_EQ(open_backup(a, seal_backup(a, {})), Bytes{});

  Bytes damaged = sealed;
  damaged[500] ^= 1;
  const Bytes cases[] = {Bytes(sealed.begin(), sealed.begin() + 11), Bytes(sealed.begin(), sealed.begin() + 27),
                         damaged, Bytes{}};
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { open_backup(a, c); }), errors::kMalformedData) << c.size();
  EXPECT_EQ(error_of([&] { open_backup(b, sealed); }), errors::kMalformedData);
  EXPECT_EQ(error_of([&] { seal_backup(none, plain); }), errors::kNoAccount);
  EXPECT_EQ(error_of([&] { open_backup(none, sealed); }), errors::kNoAccount);
}

}  // namespace
}  // namespace velt::account
