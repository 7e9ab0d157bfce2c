// A plain timing loop over the same operations as the Google Benchmark suite, with nothing
// but the standard library (and Node's process clock under wasm), so that the same source runs
// natively and as wasm in Node and the two can be compared (tools/bench.d/crypto-wasm.sh).
#include <cstdio>
#include <ctime>
#include <functional>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "crypto/aes_gcm.h"
#include "crypto/curve25519.h"
#include "crypto/hmac.h"
#include "crypto/sha2.h"

using velt::Bytes;
namespace vc = velt::crypto;

namespace {

volatile unsigned sink;

// Processor time of this process in seconds: on a machine shared with other work, wall time
// would count the time the process waited for a core.
#ifdef __EMSCRIPTEN__
EM_JS(double, process_cpu_seconds, (), {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e6;
});
#else
double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
#endif

// The rate of op, MB/s when bytes is non-zero, operations per second otherwise: the best of
// seven windows of about 40 ms, so that a window shared with other work on a busy machine
// does not decide the figure.
double rate(std::size_t bytes, const std::function<unsigned()>& op) {
  double best = 0;
  for (int window = 0; window < 7; ++window) {
    std::size_t n = 0;
    const double start = process_cpu_seconds();
    double secs = 0;
    do {
      for (int i = 0; i < 8; ++i) sink = sink + op();
      n += 8;
      secs = process_cpu_seconds() - start;
    } while (secs < 0.04);
    const double r = static_cast<double>(bytes ? n * bytes : n) / secs;
    if (r > best) best = r;
  }
  return bytes ? best / 1e6 : best;
}

}  // namespace

int main() {
  for (std::size_t len : {std::size_t{1} << 10, std::size_t{1} << 20}) {
    Bytes m(len, 0x5a);
    std::printf("sha256/%zu %.1f MB/s\n", len, rate(len, [&] { return vc::sha256(m)[0]; }));
    std::printf("sha512/%zu %.1f MB/s\n", len, rate(len, [&] { return vc::sha512(m)[0]; }));
  }
  for (std::size_t out : {32, 256}) {
    Bytes ikm(32, 1), salt(32, 2), info(16, 3);
    std::printf("hkdf/%zu %.0f op/s\n", out, rate(0, [&] {
                  auto prk = vc::hkdf_extract(salt, ikm);
                  return vc::hkdf_expand(prk.view(), info, out).data()[0];
                }));
  }
  for (std::size_t key : {16, 32}) {
    for (std::size_t len : {std::size_t{1} << 10, std::size_t{1} << 16}) {
      Bytes k(key, 7), nonce(12, 9), aad(16, 1), pt(len, 0x33);
      std::printf("aes%zu-gcm-seal/%zu %.1f MB/s\n", key * 8, len,
                  rate(len, [&] { return vc::aes_gcm_seal(k, nonce, aad, pt)[0]; }));
    }
  }
  {
    const std::uint8_t seed[32] = {7, 1, 2, 3};
    const Bytes msg(64, 0x5a);
    const auto kp = vc::ed25519_from_seed(seed);
    const auto sig = vc::ed25519_sign(seed, msg);
    std::uint8_t out[32];
    std::printf("ed25519-sign %.0f op/s\n",
                rate(0, [&] { return vc::ed25519_sign(seed, msg)[0]; }));
    // Two keys in turn, so that every check decodes its key as a first check by a key does;
    // then one key again and again, as a group checks one sender's messages.
    const std::uint8_t seed2[32] = {8, 1, 2, 3};
    const auto kp2 = vc::ed25519_from_seed(seed2);
    const auto sig2 = vc::ed25519_sign(seed2, msg);
    unsigned turn = 0;
    std::printf("ed25519-verify %.0f op/s\n", rate(0, [&] {
                  const bool first = (++turn & 1) != 0;
                  return unsigned{vc::ed25519_verify(first ? kp.public_key : kp2.public_key, msg,
                                                     first ? sig : sig2)};
                }));
    std::printf("ed25519-verify-samekey %.0f op/s\n",
                rate(0, [&] { return unsigned{vc::ed25519_verify(kp.public_key, msg, sig)}; }));
    std::printf("x25519 %.0f op/s\n",
                rate(0, [&] { return unsigned{vc::x25519(out, seed, kp.public_key.data())}; }));
    std::printf("x25519-public %.0f op/s\n", rate(0, [&] {
                  vc::x25519_public(out, seed);
                  return unsigned{out[0]};
                }));
  }
  return 0;
}
