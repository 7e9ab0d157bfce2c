#!/usr/bin/env bash
# Fuzzes receive on a client in a chat of three devices for FUZZ_SECONDS (default 60), seeded
# with real envelopes for that client's state (written by the target itself at start-up). A
# refused delivery that changes the saved state aborts. Crashes are left in
# build/fuzz/receive-crashes/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/fuzz-lib.sh
fuzz_build velt_receive_fuzz

seeds="$FUZZ_OUT/receive-seeds"
corpus="$FUZZ_OUT/receive-corpus"
crashes="$FUZZ_OUT/receive-crashes"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$crashes"
VELT_RECEIVE_SEEDS="$seeds" "$FUZZ_OUT/bin/velt_receive_fuzz" "$corpus" "$seeds" \
  -max_total_time="$FUZZ_SECONDS_TO_RUN" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1 2>&1 | tail -12
