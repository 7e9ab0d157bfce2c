#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace velt::server {

bool TokenBucket::take(std::int64_t now, double rate, double burst, double cost) {
  if (fresh_) {
    tokens_ = burst;
    fresh_ = false;
  } else if (now > last_) {
    tokens_ = std::min(burst, tokens_ + (now - last_) * rate / 1000.0);
  }
  last_ = std::max(last_, now);
  // A request costlier than the whole burst needs a full bucket (and then overdraws it);
  // any other needs its cost.
  if (tokens_ < std::min(cost, burst) || tokens_ < 1) return false;
  tokens_ -= cost;
  return true;
}

bool BucketMap::take(const std::string& key, std::int64_t now, double rate, double burst,
                     double cost) {
  // An idle bucket has refilled; dropping it changes nothing but the memory it held.
  if (now - last_sweep_ > 60000) {
    auto refill_ms = static_cast<std::int64_t>(burst / rate * 1000.0) + 1;
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = now - it->second.last() > refill_ms ? buckets_.erase(it) : std::next(it);
    last_sweep_ = now;
  }
  return buckets_[key].take(now, rate, burst, cost);
}

bool Limiter::take(const std::string& key, std::int64_t now, double rate, double burst,
                   double cost) {
  if (!lease_) return local_.take(key, now, rate, burst, cost);
  if (cost > 1) {
    // All of it from the shared bucket (what a refused request took is spent).
    int want = static_cast<int>(std::ceil(std::min(cost, burst)));
    return lease_(key, now, rate, burst, want) >= want;
  }
  constexpr std::int64_t kLeaseMs = 100;
  if (now - last_sweep_ > 60000) {
    for (auto it = held_.begin(); it != held_.end();)
      it = it->second.until <= now ? held_.erase(it) : std::next(it);
    last_sweep_ = now;
  }
  Held& h = held_[key];
  if (h.tokens > 0 && now < h.until) {
    --h.tokens;
    return true;
  }
  int want = static_cast<int>(std::clamp(rate * kLeaseMs / 1000.0, 1.0, std::min(64.0, burst)));
  int got = lease_(key, now, rate, burst, want);
  if (got <= 0) {
    h.tokens = 0;
    return false;
  }
  h.tokens = got - 1;
  h.until = now + kLeaseMs;
  return true;
}

}  // namespace velt::server
