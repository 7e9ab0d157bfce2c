#!/usr/bin/env bash
# The messaging engine natively and through the module in Node: one text message sent and
# received in a chat of two accounts with two devices each (target: the module within 2x of
# native), the safety number of a 50-account group (target through the module: < 100 ms), the
# commit creating a group with 49 invited accounts and the commit removing an account of three
# devices from a 50-account group (targets: the module within 2x of native).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/bench-lib.sh
out="$BENCH_OUT/messaging"
mkdir -p "$out"
bench_native velt_chat_bench --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
  --benchmark_out="$PWD/$out/native.json" --benchmark_out_format=json
if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
  echo "--- module: skipped (em++ or node missing)"
  exit 0
fi
bash tools/build-wasm-test.sh build/wasm >/dev/null
echo "--- through the module in Node $(node --version)"
(cd web && npx vitest bench --run --config vitest.wasm.config.ts src/core/bench/chats.bench.ts \
  --outputJson "$PWD/../$out/node.json" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^\s*(name|·)')
node - "$out/native.json" "$out/node.json" <<'JS'
const fs = require("fs");
const native = JSON.parse(fs.readFileSync(process.argv[2], "utf8")).benchmarks;
const node = JSON.parse(fs.readFileSync(process.argv[3], "utf8")).files.flatMap((f) => f.groups.flatMap((g) => g.benchmarks));
const ms = (b) => b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
const rows = [["BM_TextSentAndReceived4Devices", "text sent and received, 2 accounts, 4 devices"],
              ["BM_SafetyNumber50Accounts", "safetyNumber, 50 accounts"],
              ["BM_CommitAdding49Accounts", "commit adding 49 accounts, with its Welcome"],
              ["BM_CommitRemovingAccountOf3Devices50", "commit removing an account of 3 devices, 50 accounts"]];
console.log("--- summary (ms, module: mean)");
console.log("operation".padEnd(56) + "native".padEnd(10) + "module".padEnd(10) + "module/native");
for (const [n, m] of rows) {
  const a = native.find((b) => b.name === n), b = node.find((x) => x.name === m);
  const x = a ? ms(a) : NaN, y = b ? b.mean : NaN;
  console.log(m.padEnd(56) + x.toFixed(3).padEnd(10) + y.toFixed(3).padEnd(10) + `${(y / x).toFixed(2)}x`);
}
JS
