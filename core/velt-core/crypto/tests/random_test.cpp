#include "crypto/random.h"

#include <gtest/gtest.h>

#include <set>

namespace velt::crypto {
namespace {

// A statistical smoke test can only catch gross faults: a buffer left untouched, a stuck
// source, or a chunking loop that repeats or skips its output.
TEST(Random, FillsLargeBuffersWithoutRepeats) {
  Bytes big = random_bytes(1 << 20);
  std::size_t counts[256] = {};
  for (auto b : big) ++counts[b];
  for (auto c : counts) {
    EXPECT_GT(c, 3500u);  // expected 4096 each; a fault is far outside this band
    EXPECT_LT(c, 4700u);
  }
  // No two 64-byte blocks of the buffer are equal.
  std::set<Bytes> blocks;
  for (std::size_t off = 0; off < big.size(); off += 64)
    blocks.insert(Bytes(big.begin() + off, big.begin() + off + 64));
  EXPECT_EQ(blocks.size(), big.size() / 64);
}

// Small requests (the module serves them from a block it refills) must never repeat, least
// of all across a refill: 7 does not divide the block, so requests straddle its end.
TEST(Random, SmallRequestsNeverRepeat) {
  std::set<Bytes> seen;
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(random_bytes(7)).second);
  std::set<Bytes> keys;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(keys.insert(random_bytes(32)).second);
}

TEST(Random, ZeroLengthAndSmallCalls) {
  EXPECT_TRUE(random_bytes(0).empty());
  EXPECT_NE(random_bytes(32), random_bytes(32));
}

}  // namespace
}  // namespace velt::crypto
