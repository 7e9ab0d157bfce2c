/*
 * Turns each account of a chat into a slow iterated SHA-512 code and joins the codes into one
 * number. Sorting them makes the result independent of leaf order, and an account with several
 * devices counts once.
 */
#include "messaging/safety_number.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "account/labels.h"
#include "crypto/sha2.h"

namespace velt::messaging {

namespace {
// Counts the first hash, so the loop adds 5199 more.
constexpr int kRounds = 5200;
constexpr int kBlocks = 6;
}  // namespace

std::string account_code(ByteView root_key, std::string_view username) {
  crypto::Sha512 first;
  first.update(as_bytes(account::labels::kSafety));
  first.update(root_key);
  first.update(as_bytes(username));
  std::array<std::uint8_t, 64> h = first.finish();
  // The previous hash followed by the root key; each round rewrites only the first 64 bytes.
  Bytes round(64 + root_key.size());
  std::copy(root_key.begin(), root_key.end(), round.begin() + 64);
  for (int i = 1; i < kRounds; ++i) {
    std::memcpy(round.data(), h.data(), 64);
    h = crypto::sha512(round);
  }
  std::string code;
  for (int j = 0; j < kBlocks; ++j) {
    std::uint64_t v = 0;
    // Five bytes, big-endian, make a 40-bit number; six blocks use 30 of the 64 hash bytes. A
    // remainder of 42 is padded to 00042.
    for (int k = 0; k < 5; ++k) v = (v << 8) | h[5 * j + k];
    std::string block = std::to_string(v % 100000);
    code += std::string(5 - block.size(), '0') + block;
  }
  return code;
}

std::string safety_number(const Session& s, std::string_view chat_id) {
  mls::Group g = load_group(s, chat_id);
  std::vector<std::string> codes;
  std::vector<std::pair<Bytes, std::string>> seen;
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf) continue;
    account::MemberIdentity id = identity_of(*leaf);
    std::pair<Bytes, std::string> who{id.root_key, id.username};
    if (std::find(seen.begin(), seen.end(), who) != seen.end()) continue;
    seen.push_back(who);
    codes.push_back(account_code(id.root_key, id.username));
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::string digits;
  for (const std::string& c : codes) digits += c;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && i % 5 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace velt::messaging
