// recover from the recovery key text: decoding, deriving the root key, the comparison with the
// directory's root key and signing the new certificate (tools/bench.d/recovery.sh).
#include <benchmark/benchmark.h>

#include "account/recovery.h"

namespace {

using namespace velt;

void BM_RecoverFromKeyText(benchmark::State& state) {
  account::Client old_device = account::Client::new_device();
  old_device.init_account("alice");
  const std::string text = *account::recovery_key(old_device);
  const account::Key32 root = old_device.root_key();
  account::Client c = account::Client::new_device();
  for (auto _ : state) benchmark::DoNotOptimize(account::recover(c, "alice", root, text));
}
BENCHMARK(BM_RecoverFromKeyText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
