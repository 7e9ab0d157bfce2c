#!/usr/bin/env bash
# encryptMedia of 16 MiB through the module in Node against the module's raw AES-128-GCM
# (target: at least 80 % of its throughput), and natively for reference.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/bench-lib.sh
bench_native velt_media_bench --benchmark_min_time="${BENCH_MIN_TIME:-0.5}"
if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
  echo "--- wasm: skipped (em++ or node missing)"
  exit 0
fi
echo "--- the module in Node $(node --version)"
bash tools/build-wasm-test.sh build/wasm >/dev/null
(cd web && npx vitest run --config vitest.core-bench.config.ts src/core/bench/media.measure.ts 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | sed -n '/^fastest of/,/AES-256-GCM throughput/p')
