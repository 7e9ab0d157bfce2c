// Token buckets: `rate` requests per second sustained, up to `burst` at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velt::server {

class TokenBucket {
 public:
  // now in milliseconds; a fresh bucket starts full.
  bool take(std::int64_t now, double rate, double burst, double cost = 1);
  std::int64_t last() const { return last_; }

 private:
  bool fresh_ = true;
  double tokens_ = 0;
  std::int64_t last_ = 0;
};

// One bucket per key (a remote address, an e-mail address), forgotten once idle.
class BucketMap {
 public:
  bool take(const std::string& key, std::int64_t now, double rate, double burst,
            double cost = 1);

 private:
  std::map<std::string, TokenBucket> buckets_;
  std::int64_t last_sweep_ = 0;
};

}  // namespace velt::server
