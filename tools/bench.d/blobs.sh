#!/usr/bin/env bash
# A 16 MiB file uploaded by one device and downloaded by another through the release build of
# the reference server on loopback, encryption included (target: at least 20 MB/s each way).
set -euo pipefail
cd "$(dirname "$0")/../.."
B=build/bench
cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=Release -DVELT_BENCH=ON -DVELT_TESTS=OFF >/dev/null
cmake --build "$B" -j"${JOBS:-8}" --target velt-server >/dev/null
[ -f web/src/core/velt_wasm_bg.wasm ] || make --no-print-directory wasm >/dev/null
(cd web && VELT_BIN="$PWD/../$B/bin" npx vitest run --config vitest.blob-bench.config.ts 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | sed -n '/^blob transfer/,/^best:/p')
