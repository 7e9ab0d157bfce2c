#!/usr/bin/env bash
# The crypto test suite (known answers, Wycheproof, properties; not the files that compare
# with OpenSSL) built to wasm with emscripten and run in Node, reading the shared vectors in place.
# This is what shows the module computes the same as the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
B=build/wasm-crypto-tests
SHARED="$(bash tools/shared-dir.sh)"
GTEST=/usr/src/googletest/googletest
mkdir -p "$B"
# The module's own compile flags (tools/wasm-flags.txt).
mapfile -t WASM_FLAGS < <(grep -E -v '^(#|$)' tools/wasm-flags.txt)
FLAGS=(-std=c++20 "${WASM_FLAGS[@]}" -DGTEST_HAS_PTHREAD=0 -Wall -Wextra)
# GoogleTest once, from Debian's sources.
if [ ! -f "$B/gtest-wasm-exceptions.a" ] || [ tools/wasm-flags.txt -nt "$B/gtest-wasm-exceptions.a" ]; then
  em++ "${FLAGS[@]}" -I"$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest-all.cc" -o "$B/gtest-all.o"
  em++ "${FLAGS[@]}" -I"$GTEST/include" -c "$GTEST/src/gtest_main.cc" -o "$B/gtest_main.o"
  emar rcs "$B/gtest-wasm-exceptions.a" "$B/gtest-all.o" "$B/gtest_main.o"
fi
# Every crypto source, and every test file that does not need OpenSSL (the differential
# tests stay native).
mapfile -t SRC < <(ls core/velt-core/crypto/*.cpp; \
                   grep -L '#include <openssl/' core/velt-core/crypto/tests/*.cpp)
em++ "${FLAGS[@]}" -I core/velt-core -I"$GTEST/include" -DVELT_SHARED_DIR="\"$SHARED\"" \
  "${SRC[@]}" "$B/gtest-wasm-exceptions.a" -o "$B/crypto_tests.js" \
  -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 \
  -sEXIT_RUNTIME=1 -sSINGLE_FILE=1  # one file: this emscripten fetch()es a separate .wasm, which Node 20 refuses for paths
node "$B/crypto_tests.js" "$@"
