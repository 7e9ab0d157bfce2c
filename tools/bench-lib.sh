#!/usr/bin/env bash
# Helpers for the scripts in tools/bench.d/ (sourced, not run): the native Release build of
# a benchmark target, and the core built for wasm around a plain driver program.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"  # emscripten needs acorn from there
BENCH_OUT=build/bench

# bench_native TARGET [ARGS...]: builds the Google Benchmark TARGET and runs it.
bench_native() {
  local target="$1"; shift
  cmake -S . -B "$BENCH_OUT" -DCMAKE_BUILD_TYPE=Release -DVELT_BENCH=ON -DVELT_TESTS=OFF >/dev/null
  cmake --build "$BENCH_OUT" -j"${JOBS:-8}" --target "$target" >/dev/null
  echo "--- native"
  "$BENCH_OUT/bin/$target" "$@"
}

# bench_wasm DRIVER NAME: builds the core's crypto and MLS sources with DRIVER (a program
# with its own main) for wasm and runs it under Node; says so and returns when the
# toolchain is missing.
bench_wasm() {
  if ! command -v em++ >/dev/null || ! command -v node >/dev/null; then
    echo "--- wasm: skipped (em++ or node missing)"
    return 0
  fi
  echo "--- wasm (emscripten, Node $(node --version))"
  local out="$BENCH_OUT/$2-wasm"
  mkdir -p "$out"
  local sources
  mapfile -t sources < <(ls core/velt-core/crypto/*.cpp core/velt-core/mls/*.cpp \
                            core/velt-core/mls/*/*.cpp 2>/dev/null | grep -v -E '/(tests|bench|fuzz)/')
  local flags
  mapfile -t flags < <(grep -E -v '^(#|$)' tools/wasm-flags.txt)  # the module's own compile flags
  # getentropy as the module's loader serves it (tools/wasm-bench-entropy.js).
  em++ -std=c++20 "${flags[@]}" -DNDEBUG -Icore/velt-core "${sources[@]}" "$1" \
    --js-library tools/wasm-bench-entropy.js -sALLOW_MEMORY_GROWTH -sENVIRONMENT=node -o "$out/$2.js"
  # Node 20 has fetch, which this emscripten's loader would try on a file path.
  node --no-experimental-fetch "$out/$2.js"
}
