#!/usr/bin/env bash
# Constant-time check of Ed25519 signing and X25519 under valgrind memcheck (tools/ct-check.sh),
# for both field representations: five limbs as natively, ten limbs as in wasm. The fixed-base
# table selection runs in 128-bit vectors there (SSE2 here, SIMD128 in wasm: the same source).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/ct-check.sh
ct_check build/ct-fe51 velt_ct_curve25519 "curve25519-ct (fe51)" "Ed25519 signing and X25519"
ct_check build/ct-fe25 velt_ct_curve25519 "curve25519-ct (fe25)" "Ed25519 signing and X25519" \
  -DCMAKE_CXX_FLAGS=-DVELT_FE_FORCE_25
