/*
 * Scores a post as media × (1 + log engagement) × closeness ÷ age decay, so a fresh post with no
 * reactions, media or closeness scores exactly 1. rank_scores keeps the input order and does no
 * sorting.
 */
#include "social/ranking.h"

#include <cmath>

namespace velt::social {

namespace {
constexpr double kReplyWeight = 2;
constexpr double kRepostWeight = 3;
constexpr double kAffinityWeight = 3;
constexpr double kFollowingBonus = 2;
constexpr double kOwnBonus = 1;
constexpr double kMediaFactor = 1.15;
constexpr double kAgeScaleMinutes = 360;  // six hours halve a post's weight roughly 2.8×
constexpr double kDecayExponent = 1.5;
}  // namespace

double rank_score(const RankInput& in) {
  // Adding 1 makes a post without reactions give log(1) = 0, and double arithmetic keeps large
  // counts from wrapping.
  double engagement = std::log(1.0 + in.likes + kReplyWeight * in.replies +
                               kRepostWeight * in.reposts);
  // NaN affinity counts as no closeness at all; the app always passes 0 to 1.
  double a = std::isnan(in.affinity) ? 0.0 : std::fmin(1.0, std::fmax(0.0, in.affinity));
  double closeness = 1.0 + kAffinityWeight * a;
  if (in.following) closeness += kFollowingBonus;
  if (in.own) closeness += kOwnBonus;
  double media = in.has_media ? kMediaFactor : 1.0;
  // Below −360 minutes the base of pow would be negative and give NaN, so a post dated ahead
  // counts as new.
  double age = (std::isnan(in.age_minutes) || in.age_minutes < 0) ? 0.0 : in.age_minutes;
  double decay = std::pow(1.0 + age / kAgeScaleMinutes, kDecayExponent);
  return media * (1.0 + engagement) * closeness / decay;
}

std::vector<double> rank_scores(const std::vector<RankInput>& inputs) {
  std::vector<double> out;
  out.reserve(inputs.size());
  for (const auto& in : inputs) out.push_back(rank_score(in));
  return out;
}

}  // namespace velt::social
