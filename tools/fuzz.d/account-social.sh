#!/usr/bin/env bash
# Fuzzes the recovery key text, link bundles, circle posts and join requests for FUZZ_SECONDS
# each (default 60). Crashes are left in build/fuzz/<target>-crashes/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/fuzz-lib.sh
fuzz_build velt_secrets_fuzz
fuzz_build velt_circles_fuzz
for t in secrets circles; do
  seeds="$FUZZ_OUT/$t-seeds" corpus="$FUZZ_OUT/$t-corpus" crashes="$FUZZ_OUT/$t-crashes"
  mkdir -p "$seeds" "$corpus" "$crashes"
done
# secrets: 0 + a recovery key text (upper, lower with spaces), 1 + certificate and bundle bytes.
key="0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-ZZZG"
printf '\0%s' "$key" >"$FUZZ_OUT/secrets-seeds/key"
printf '\0%s' "$(echo "$key" | tr 'A-Z-' 'a-z ')" >"$FUZZ_OUT/secrets-seeds/key-lower"
{ printf '\1'; head -c 158 /dev/zero; } >"$FUZZ_OUT/secrets-seeds/bundle"
# circles: 1 + a post-shaped signed object, 2 + a join request body for alice.
{ printf '\1\0\x0f\x05alice\x01\x02hi\0\0\0\0\0'; printf '\x20%.0s' 1; head -c 32 /dev/zero; printf '\x20'; head -c 32 /dev/zero;
  printf '\x40'; head -c 64 /dev/zero; printf '\x40'; head -c 64 /dev/zero; } >"$FUZZ_OUT/circles-seeds/inner"
printf '\2\x03bob\x05alice\x01' >"$FUZZ_OUT/circles-seeds/join"
for t in secrets circles; do
  echo "--- $t (${FUZZ_SECONDS_TO_RUN}s)"
  "$FUZZ_OUT/bin/velt_${t}_fuzz" "$FUZZ_OUT/$t-corpus" "$FUZZ_OUT/$t-seeds" \
    -max_total_time="$FUZZ_SECONDS_TO_RUN" -max_len=40000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$FUZZ_OUT/$t-crashes/" -print_final_stats=1 2>&1 | tail -12
done
