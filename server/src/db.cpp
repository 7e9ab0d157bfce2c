#include "db.h"

#include <chrono>
#include <random>
#include <thread>

namespace velt::server {

void Db::wait_before_retry(int attempt) {
  // A short random pause, growing with each attempt, so that two conflicting writers do
  // not meet again at once.
  static thread_local std::minstd_rand rng(std::random_device{}());
  int ceiling_us = 200 << std::min(attempt, 6);
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, ceiling_us)(rng)));
}

bool is_postgres_url(std::string_view spec) {
  return spec.starts_with("postgresql://") || spec.starts_with("postgres://");
}

}  // namespace velt::server
