#!/usr/bin/env bash
# Reference server under load on 127.0.0.1: deliveries per second with zero lost or
# duplicated, on SQLite and on two servers sharing a PostgreSQL database (a throwaway one,
# tools/pg-cluster.sh); firehose reads in events per second; then the server under attack
# with its default limits (memory, connections, a slow relay, floods).
set -euo pipefail
cd "$(dirname "$0")/../.."
B=build/bench
cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=Release -DVELT_BENCH=ON -DVELT_TESTS=OFF >/dev/null
cmake --build "$B" -j"${JOBS:-8}" --target server_load_bench server_feed_bench server_abuse_bench velt-server >/dev/null
pg="$(mktemp -d /tmp/velt-pg-XXXXXX)"
trap 'bash tools/pg-cluster.sh stop "$pg" || true; rm -rf "$pg"' EXIT
VELT_TEST_POSTGRES="$(bash tools/pg-cluster.sh start "$pg")" \
  "$B/bin/server_load_bench" "${SERVER_RECEIVERS:-50}" "${SERVER_SENDERS:-10}" "${SERVER_PER_SENDER:-3000}"
"$B/bin/server_feed_bench" "${SERVER_FEED_POSTS:-3000}" "${SERVER_FEED_ROUNDS:-5}"
"$B/bin/server_abuse_bench"
