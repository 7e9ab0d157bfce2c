#!/usr/bin/env bash
# The group engine at 50 members in three builds: native (Google Benchmark, the group cases of
# velt_mls_bench), our wasm test module in Node, and ts-mls in the same Node process. Ends with
# one table of medians and the ratios the engine aims for (wasm within 1.5x of native and at
# least 10x faster than ts-mls on every row).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/bench-lib.sh
out="$BENCH_OUT/mls-interop"
mkdir -p "$out"
cases='BM_CreateKeyPackages49|BM_CommitAdding49|BM_JoinFromWelcome50|BM_CommitWithPath50|BM_ProcessCommitWithPath50|BM_ApplicationMessages100'
bench_native velt_mls_group_bench --benchmark_filter="^($cases)\$" --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
  --benchmark_out="$PWD/$out/native.json" --benchmark_out_format=json
if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
  echo "--- wasm and ts-mls: skipped (em++ or node missing)"
  exit 0
fi
echo "--- velt wasm and ts-mls in Node $(node --version)"
bash tools/build-wasm-test.sh build/wasm >/dev/null
(cd web && MLS_BENCH_OUT="$PWD/../$out/node.json" npx vitest run --config vitest.mls-bench.config.ts 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | sed -n '/^median of/,/^Welcome for/p')
node - "$out/native.json" "$out/node.json" <<'JS'
const fs = require("fs");
const native = JSON.parse(fs.readFileSync(process.argv[2], "utf8")).benchmarks;
const node = JSON.parse(fs.readFileSync(process.argv[3], "utf8")).rows;
const order = ["BM_CreateKeyPackages49", "BM_CommitAdding49", "BM_JoinFromWelcome50",
               "BM_CommitWithPath50", "BM_ProcessCommitWithPath50", "BM_ApplicationMessages100"];
// Processor time on both sides (the Node figures are processor time too).
const ms = (b) => b.cpu_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
console.log("--- summary (ms of processor time; aims: wasm/native at most 1.5x, ts-mls/wasm at least 10x)");
console.log("operation".padEnd(34) + "native".padEnd(10) + "wasm".padEnd(10) + "ts-mls".padEnd(10) +
            "wasm/native".padEnd(13) + "ts-mls/wasm");
order.forEach((name, i) => {
  const b = native.find((x) => x.name === name);
  const r = node[i];
  const n = b ? ms(b) : NaN;
  console.log(r.name.padEnd(34) + n.toFixed(2).padEnd(10) + r.wasmMs.toFixed(2).padEnd(10) +
              r.tsMs.toFixed(2).padEnd(10) + `${(r.wasmMs / n).toFixed(1)}x`.padEnd(13) +
              `${(r.tsMs / r.wasmMs).toFixed(1)}x`);
});
JS
