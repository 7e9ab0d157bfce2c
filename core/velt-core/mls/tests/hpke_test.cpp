// HPKE base mode against the published vectors of RFC 9180 (Appendix A.1.1, read from the
// reference copy of the document in place), plus the refusals the engine relies on.
#include "mls/hpke.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mls/error.h"
#include "mls/tests/vectors.h"

namespace velt::mls {
namespace {

using Record = std::map<std::string, Bytes>;

Bytes unhex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

bool is_hex(const std::string& s) {
  return !s.empty() && s.size() % 2 == 0 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The appendix writes each value as "name: hex", continuing long values on following lines;
// records inside a block are separated by blank lines.
std::vector<Record> parse_block(const std::vector<std::string>& lines) {
  std::vector<Record> out(1);
  std::string key;
  for (const auto& line : lines) {
    if (line.empty()) {
      if (!out.back().empty()) out.emplace_back();
      key.clear();
      continue;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      key = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Counters are decimal; everything else is hex.
      const bool decimal = key == "sequence number" || key == "L" || key == "mode" ||
                           key.find("_id") != std::string::npos;
      out.back()[key] = !decimal && is_hex(value) ? unhex(value) : Bytes(value.begin(), value.end());
    } else if (!key.empty() && is_hex(line)) {
      Bytes more = unhex(line);
      out.back()[key].insert(out.back()[key].end(), more.begin(), more.end());
    }
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

struct SuiteVectors {
  Record setup;
  std::vector<Record> encryptions;
  std::vector<Record> exports;
};

// Finds the base-mode vectors of our suite in the document.
SuiteVectors load_vectors() {
  std::ifstream f(std::string(VELT_SHARED_DIR) + "/reference/rfc9180-hpke.md");
  std::string line;
  bool in_suite = false, in_block = false;
  std::string section;
  std::vector<std::string> block;
  SuiteVectors v;
  while (std::getline(f, line)) {
    if (line.rfind("## ", 0) == 0) {
      in_suite = line == "## DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM";
      section.clear();
      continue;
    }
    if (!in_suite) continue;
    if (line.rfind("###", 0) == 0) {
      section = line;
      continue;
    }
    if (line == "~~~") {
      if (in_block) {
        if (section == "### Base Setup Information") {
          auto r = parse_block(block);
          if (!r.empty()) v.setup = r[0];
        } else if (section == "#### Encryptions" && v.encryptions.empty()) {
          v.encryptions = parse_block(block);
        } else if (section == "#### Exported Values" && v.exports.empty()) {
          v.exports = parse_block(block);
        }
        block.clear();
      }
      in_block = !in_block;
      continue;
    }
    if (in_block) block.push_back(line);
    // Only the first (base mode) set of encryptions and exports belongs to base setup.
    if (line == "### PSK Setup Information") in_suite = false;
  }
  return v;
}

std::uint64_t seq_of(const Record& r) {
  const Bytes& s = r.at("sequence number");
  return std::stoull(std::string(s.begin(), s.end()));
}

TEST(Hpke, Rfc9180BaseModeVectors) {
  SuiteVectors v = load_vectors();
  ASSERT_FALSE(v.setup.empty());
  ASSERT_EQ(v.encryptions.size(), 6u);
  ASSERT_EQ(v.exports.size(), 3u);
  const Record& s = v.setup;

  hpke::KeyPair r = hpke::derive_key_pair(s.at("ikmR"));
  EXPECT_EQ(testing::to_bytes(r.private_key.view()), s.at("skRm"));
  EXPECT_EQ(Bytes(r.public_key.begin(), r.public_key.end()), s.at("pkRm"));

  hpke::SenderSetup sender = hpke::setup_base_s_with_ikm(s.at("pkRm"), s.at("info"), s.at("ikmE"));
  EXPECT_EQ(sender.enc, s.at("enc"));
  EXPECT_EQ(testing::to_bytes(sender.context.key()), s.at("key"));
  EXPECT_EQ(testing::to_bytes(sender.context.base_nonce()), s.at("base_nonce"));
  EXPECT_EQ(testing::to_bytes(sender.context.exporter_secret()), s.at("exporter_secret"));

  Bytes enc;
  EXPECT_EQ(testing::to_bytes(hpke::encap_shared_secret(s.at("pkRm"), s.at("ikmE"), enc).view()),
            s.at("shared_secret"));
  EXPECT_EQ(testing::to_bytes(hpke::decap_shared_secret(s.at("enc"), s.at("skRm")).view()),
            s.at("shared_secret"));

  hpke::Context receiver = hpke::setup_base_r(s.at("enc"), s.at("skRm"), s.at("info"));
  // The vectors skip sequence numbers; sealing and opening dummies keeps both sides in step.
  for (const Record& e : v.encryptions) {
    const std::uint64_t seq = seq_of(e);
    while (sender.context.sequence() < seq) {
      Bytes ct = sender.context.seal({}, {});
      receiver.open({}, ct);
    }
    Bytes ct = sender.context.seal(e.at("aad"), e.at("pt"));
    EXPECT_EQ(ct, e.at("ct")) << "seq " << seq;
    EXPECT_EQ(receiver.open(e.at("aad"), e.at("ct")), e.at("pt")) << "seq " << seq;
  }
  for (const Record& x : v.exports) {
    const Bytes& ctx = x.count("exporter_context") ? x.at("exporter_context") : Bytes{};
    EXPECT_EQ(sender.context.export_secret(ctx, 32).bytes(), x.at("exported_value"));
    EXPECT_EQ(receiver.export_secret(ctx, 32).bytes(), x.at("exported_value"));
  }
}

TEST(Hpke, FailedOpenKeepsSequenceAndContextUsable) {
  hpke::KeyPair r = hpke::generate_key_pair();
  hpke::SenderSetup s = hpke::setup_base_s(r.public_key, as_bytes("info"));
  hpke::Context recv = hpke::setup_base_r(s.enc, r.private_key.view(), as_bytes("info"));
  Bytes c0 = s.context.seal(as_bytes("a"), as_bytes("first"));
  Bytes bad = c0;
  bad[0] ^= 1;
  EXPECT_THROW(recv.open(as_bytes("a"), bad), Error);
  EXPECT_THROW(recv.open(as_bytes("b"), c0), Error);
  EXPECT_EQ(recv.sequence(), 0u);
  EXPECT_EQ(recv.open(as_bytes("a"), c0), testing::to_bytes(as_bytes("first")));
  EXPECT_EQ(recv.sequence(), 1u);
}

// The shortcuts the group engine takes: one prepared info for many recipients, and opening
// with the public key taken from the tree. Both must agree with the plain forms, and a public
// key that is not the private key's must make the open fail, never succeed.
TEST(Hpke, PreparedInfoAndKnownPublicKeyAgreeWithPlainForms) {
  const Bytes info(5000, 0x42), aad = {1, 2, 3}, msg = {9, 8, 7};
  const hpke::Info prepared(info);
  hpke::KeyPair a = hpke::generate_key_pair(), b = hpke::generate_key_pair();
  for (const hpke::KeyPair* r : {&a, &b}) {
    hpke::Sealed s = hpke::seal_base(r->public_key, prepared, aad, msg);
    EXPECT_EQ(hpke::open_base(s.enc, r->private_key.view(), info, aad, s.ciphertext), msg);
    EXPECT_EQ(hpke::open_base(s.enc, r->private_key.view(), r->public_key, info, aad,
                              s.ciphertext),
              msg);
    EXPECT_EQ(hpke::decap_shared_secret(s.enc, r->private_key.view()).bytes,
              hpke::decap_shared_secret(s.enc, r->private_key.view(), r->public_key).bytes);
  }
  hpke::Sealed s = hpke::seal_base(a.public_key, info, aad, msg);
  EXPECT_THROW(hpke::open_base(s.enc, a.private_key.view(), b.public_key, info, aad,
                               s.ciphertext),
               Error);
  EXPECT_THROW(hpke::open_base(s.enc, a.private_key.view(), Bytes(31, 1), info, aad,
                               s.ciphertext),
               Error);
  EXPECT_THROW(hpke::open_base(s.enc, b.private_key.view(), info, aad, s.ciphertext), Error);
}

TEST(Hpke, RefusesLowOrderPointsAndBadSizes) {
  hpke::KeyPair r = hpke::generate_key_pair();
  // Points of small order give an all-zero X25519 output, which must never become a key.
  const Bytes zero_point(32, 0);
  Bytes order_one(32, 0);
  order_one[0] = 1;
  for (const Bytes& p : {zero_point, order_one}) {
    EXPECT_THROW(hpke::setup_base_r(p, r.private_key.view(), {}), Error);
    EXPECT_THROW(hpke::setup_base_s(p, {}), Error);
  }
  EXPECT_THROW(hpke::setup_base_r(Bytes(31, 9), r.private_key.view(), {}), Error);
  EXPECT_THROW(hpke::setup_base_s(Bytes(33, 9), {}), Error);
}

}  // namespace
}  // namespace velt::mls
