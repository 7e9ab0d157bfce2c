#!/usr/bin/env bash
# The symmetric crypto as wasm in Node next to the same code built natively: one timing
# program, two builds, and the ratio wasm / native per operation.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
B=build/bench-wasm
mkdir -p "$B"
SRC=(core/velt-core/crypto/bench/throughput.cpp core/velt-core/crypto/{sha2,hmac,aes,aes_gcm,ghash,bytes,random}.cpp
     core/velt-core/crypto/{x25519,ed25519,edwards25519,scalar25519}.cpp)
g++ -std=c++20 -O2 -DNDEBUG -I core/velt-core "${SRC[@]}" -o "$B/throughput-native"
mapfile -t WASM_FLAGS < <(grep -E -v '^(#|$)' tools/wasm-flags.txt)  # the module's own compile flags
em++ -std=c++20 "${WASM_FLAGS[@]}" -DNDEBUG -I core/velt-core "${SRC[@]}" -o "$B/throughput.js" \
  -sENVIRONMENT=node -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 --js-library tools/wasm-bench-entropy.js
"$B/throughput-native" >"$B/native.txt"
# Optimised code from the start (--no-liftoff): without it, on a busy machine, part of a
# measurement can run in the baseline tier while the optimising compile waits for a core.
node --no-liftoff "$B/throughput.js" >"$B/wasm.txt"
echo "operation                      native        wasm   wasm/native"
paste "$B/native.txt" "$B/wasm.txt" | awk '{ printf "%-24s %10s %-4s %8s %-4s %6.2f\n", $1, $2, $3, $5, $6, $5 / $2 }'
