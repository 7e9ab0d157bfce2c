// encrypt_media of 16 MiB next to one AES-128-GCM and one AES-256-GCM seal of the same size.
#include <benchmark/benchmark.h>

#include "crypto/aes_gcm.h"
#include "messaging/media.h"

namespace {

using namespace velt;

// One buffer of 16 << 20 = 16,777,216 bytes, built on the first call and shared by both
// benchmarks, so later calls only return a reference.
const Bytes& plaintext() {
  static const Bytes p(16u << 20, 0x33);
  return p;
}

void BM_EncryptMedia16MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(messaging::encrypt_media(plaintext()));
  // Iterations times the buffer size gives the bytes sealed, from which the library reports a
  // throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plaintext().size()));
}
BENCHMARK(BM_EncryptMedia16MiB)->Unit(benchmark::kMillisecond);

void BM_AesGcmSeal16MiB(benchmark::State& state) {
  // The benchmark argument is the key length in bytes: 16 selects AES-128 and 32 selects AES-256.
  const Bytes key(static_cast<std::size_t>(state.range(0)), 7), nonce(12, 9), aad(13, 1);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::aes_gcm_seal(key, nonce, aad, plaintext()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plaintext().size()));
}
BENCHMARK(BM_AesGcmSeal16MiB)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
