#include <cmath>

#include <gtest/gtest.h>

#include "social/ranking.h"

namespace {

using velt::social::RankInput;

TEST(Ranking, ScoresFollowTheFormula) {
  struct Case {
    const char* name;
    RankInput in;
    double expected;
  };
  const double ln2 = std::log(2.0), ln4 = std::log(4.0);
  const Case cases[] = {
      {"all zero scores exactly one", {}, 1.0},
      {"media multiplies by 1.15", {.has_media = true}, 1.15},
      {"six hours divide by 2^1.5", {.age_minutes = 360}, 1.0 / std::pow(2.0, 1.5)},
      {"eighteen hours divide by 8", {.age_minutes = 1080}, 1.0 / 8},
      {"negative age is age zero", {.age_minutes = -50}, 1.0},
      {"NaN age is age zero", {.age_minutes = std::nan("")}, 1.0},
      {"one like is ln 2", {.likes = 1}, 1 + ln2},
      {"one reply weighs two", {.replies = 1}, 1 + std::log(3.0)},
      {"one repost is ln 4", {.reposts = 1}, 1 + ln4},
      {"affinity above one counts as one", {.affinity = 2.5}, 4.0},
      {"affinity below zero counts as zero", {.affinity = -1}, 1.0},
      {"NaN affinity counts as zero", {.affinity = std::nan("")}, 1.0},
      {"following adds two", {.following = true}, 3.0},
      {"own adds one", {.own = true}, 2.0},
      {"everything at once",
       {.age_minutes = 90, .likes = 10, .replies = 2, .reposts = 1, .affinity = 0.5,
        .following = true, .own = false, .has_media = true},
       1.15 * (1 + std::log(1 + 10 + 4 + 3)) * (1 + 1.5 + 2) / std::pow(1.25, 1.5)},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(velt::social::rank_score(c.in), c.expected) << c.name;
  }
}

}  // namespace
