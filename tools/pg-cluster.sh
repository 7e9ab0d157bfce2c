#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests and benchmarks, on a free loopback port:
#   tools/pg-cluster.sh start DIR   initdb into DIR/data, start it, print its URL
#   tools/pg-cluster.sh stop DIR    stop it (DIR is the caller's to remove)
# PostgreSQL refuses to run as root: as root, it runs as the system user velt-pg
# (tools/setup.sh makes it). Connections are trusted, loopback only, and durability is
# relaxed (no fsync): the data lives as long as one test run.
set -euo pipefail
cmd="${1:?start|stop}"
dir="${2:?folder}"
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/initdb" ] || { echo "pg-cluster: PostgreSQL is not installed (tools/setup.sh)" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=velt-pg --regid=velt-pg --clear-groups -- "$@"
  else "$@"; fi
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown velt-pg:velt-pg "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U velt --auth=trust --no-locale -E UTF8 -N >"$dir/initdb.log"
    for attempt in 1 2 3 4 5; do
      port=$((20000 + RANDOM % 40000))
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue  # taken
      if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
          -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
          start >/dev/null; then
        echo "postgresql://velt@127.0.0.1:$port/postgres"
        exit 0
      fi
    done
    echo "pg-cluster: could not start PostgreSQL (see $dir/server.log)" >&2
    cat "$dir/server.log" >&2 || true
    exit 1
    ;;
  stop)
    [ -f "$dir/data/postmaster.pid" ] && as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    exit 0
    ;;
  *) echo "pg-cluster: start or stop" >&2; exit 2 ;;
esac
