// Token buckets: `rate` requests per second sustained, up to `burst` at once.
#pragma once

#include <cstdint>
#include <functional>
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

// Buckets by key that may be shared by every server on one database. Alone, it is a
// BucketMap. Shared, it leases a few tokens at a time from the database's bucket (about a
// tenth of a second's worth, kept for that long), so that a key gets its rate once in
// all, not once per server, without a database round trip per request.
class Limiter {
 public:
  // Takes up to `want` tokens from the shared bucket of `key`; returns how many it got.
  using Lease = std::function<int(const std::string& key, std::int64_t now, double rate,
                                  double burst, int want)>;
  void share(Lease lease) { lease_ = std::move(lease); }
  // A `cost` above one takes that many tokens at once (a request carrying many items).
  bool take(const std::string& key, std::int64_t now, double rate, double burst,
            double cost = 1);

 private:
  struct Held {
    int tokens = 0;
    std::int64_t until = 0;
  };
  Lease lease_;
  BucketMap local_;
  std::map<std::string, Held> held_;
  std::int64_t last_sweep_ = 0;
};

}  // namespace velt::server
