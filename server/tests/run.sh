#!/usr/bin/env bash
# The server's suites against a build folder (default build/asan): storage and web unit
# tests, then the protocol tests that drive the real binary over WebSockets on 127.0.0.1,
# once on SQLite and once more on a PostgreSQL server of their own (tools/pg-cluster.sh),
# where they also run two servers on one database.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/asan}"
cmake --build "$build" -j"${JOBS:-8}" --target velt_server_tests server_protocol_tests velt-server
ctest --test-dir "$build" -R '^(velt_server_tests|server_protocol_tests)$' --output-on-failure

pg="$(mktemp -d /tmp/velt-pg-XXXXXX)"
trap 'bash tools/pg-cluster.sh stop "$pg" || true; rm -rf "$pg"' EXIT
url="$(bash tools/pg-cluster.sh start "$pg")"
echo "server tests on PostgreSQL ($url)"
VELT_TEST_POSTGRES="$url" ctest --test-dir "$build" -R '^(velt_server_tests|server_protocol_tests)$' \
  --output-on-failure
