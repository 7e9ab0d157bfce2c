#!/usr/bin/env bash
# The feed state through the wasm module in Node: For you from 5000 cached posts (target
# < 50 ms) and a first synchronisation of 3000 signed firehose events, decoded, verified and
# applied (target < 1 s). FEED_BENCH_ROUNDS sets the rounds (10).
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
  echo "--- feed: skipped (em++ or node missing)"
  exit 0
fi
bash tools/build-wasm.sh build/wasm >/dev/null
(cd web && npx vitest run --config vitest.feed-bench.config.ts 2>&1 | sed 's/\x1b\[[0-9;]*m//g' | grep -E ' ms  median|FAIL|Error')
