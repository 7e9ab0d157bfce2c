#!/usr/bin/env bash
# recover from the recovery key text, natively (Google Benchmark) and through the module in
# Node; the target is the module within 2x of native.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/bench-lib.sh
out="$BENCH_OUT/recovery"
mkdir -p "$out"
# The fastest of five repetitions on each side: a shared machine disturbs that figure least.
bench_native velt_recovery_bench --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" --benchmark_repetitions=5 \
  --benchmark_out="$PWD/$out/native.json" --benchmark_out_format=json
if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
  echo "--- wasm: skipped (em++ or node missing)"
  exit 0
fi
echo "--- the module in Node $(node --version)"
bash tools/build-wasm.sh build/wasm >/dev/null
(cd web && RECOVERY_BENCH_OUT="$PWD/../$out/node.json" npx vitest run --config vitest.core-bench.config.ts \
  src/core/bench/recovery.measure.ts 2>&1 | sed 's/\x1b\[[0-9;]*m//g' | grep '^recover from')
echo "--- fastest native repetition against the fastest module batch"
node - "$out/native.json" "$out/node.json" <<'JS'
const fs = require("fs");
const runs = JSON.parse(fs.readFileSync(process.argv[2], "utf8")).benchmarks.filter(
  (x) => x.run_name === "BM_RecoverFromKeyText" && x.run_type === "iteration");
const us = Math.min(...runs.map((b) => b.real_time * { ns: 1e-3, us: 1, ms: 1e3 }[b.time_unit]));
const wasm = JSON.parse(fs.readFileSync(process.argv[3], "utf8")).us;
console.log(`recover: native ${us.toFixed(1)} us, module ${wasm.toFixed(1)} us, module/native ${(wasm / us).toFixed(2)}x (target <= 2x)`);
JS
