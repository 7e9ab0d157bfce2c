#!/usr/bin/env bash
# Cross-builds the Windows host (velt-host.exe, its installer velt-setup.exe and, with
# tests, the test program) into <out>, with the asset-table generator of the native
# build in <native> (which must have built velt-embed-assets).
# Usage: tools/build-windows.sh <out> <native build> [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$1"; native="$2"; shift 2
bash tools/fetch-brotli-source.sh build/deps/brotli
cmake --build "$native" --target velt-embed-assets -j"${JOBS:-$(nproc)}" >/dev/null
cmake -S desktop/host/platform/windows -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/mingw-w64-x86_64.cmake" \
  -DVELT_EMBED_ASSETS="$PWD/$native/desktop/host/velt-embed-assets" "$@" >/dev/null
cmake --build "$out" -j"${JOBS:-$(nproc)}"
