// On-device ranking of the "For you" feed: one score per candidate post, computed from a
// few numbers the app gathers locally. The server never learns any of them.
#pragma once

#include <cstdint>
#include <vector>

namespace velt::social {

struct RankInput {
  double age_minutes = 0;
  std::uint32_t likes = 0;
  std::uint32_t replies = 0;
  std::uint32_t reposts = 0;
  double affinity = 0;  // closeness to the author, 0 to 1
  bool following = false;
  bool own = false;
  bool has_media = false;
};

double rank_score(const RankInput& in);
std::vector<double> rank_scores(const std::vector<RankInput>& inputs);

}  // namespace velt::social
