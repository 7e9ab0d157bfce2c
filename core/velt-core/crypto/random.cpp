// Natively the kernel's getrandom; in the module, getentropy, which the loader backs with
// crypto.getRandomValues. Either way a failure throws: a key made from weak randomness is
// worse than no key.
//
// The module draws from the page in blocks: each call out to crypto.getRandomValues costs
// microseconds (more than a 32-byte key's share of a block of 256), and a group commit asks
// for dozens of keys. Bytes handed out are wiped from the block at once, so nothing given
// to a caller stays behind in it. The module runs on one thread and is never forked.
#include "crypto/random.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#if defined(__EMSCRIPTEN__)
#include <unistd.h>
#else
#include <sys/random.h>
#endif

#include "crypto/errors.h"

namespace velt::crypto {

#if defined(__EMSCRIPTEN__)
namespace {

constexpr std::size_t kBlock = 256;  // also the most getentropy serves per call

void fill(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    std::size_t chunk = n < kBlock ? n : kBlock;
    if (getentropy(out, chunk) != 0) throw std::runtime_error(errors::kRandomFailed);
    out += chunk;
    n -= chunk;
  }
}

struct Pool {
  std::uint8_t bytes[kBlock];
  std::size_t used = kBlock;  // empty until the first request
};
Pool pool;

}  // namespace
#endif

void random_bytes(std::uint8_t* out, std::size_t n) {
#if defined(__EMSCRIPTEN__)
  if (n >= kBlock) {  // large requests straight from the source
    fill(out, n);
    return;
  }
  while (n > 0) {
    if (pool.used == kBlock) {
      fill(pool.bytes, kBlock);  // a failure leaves the pool empty: nothing half-refilled
      pool.used = 0;
    }
    const std::size_t take = n < kBlock - pool.used ? n : kBlock - pool.used;
    std::memcpy(out, pool.bytes + pool.used, take);
    wipe(pool.bytes + pool.used, take);
    pool.used += take;
    out += take;
    n -= take;
  }
#else
  // getrandom may return fewer bytes than asked (large requests, signals); keep asking.
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(errors::kRandomFailed);
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
#endif
}

}  // namespace velt::crypto
