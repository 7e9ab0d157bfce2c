#!/usr/bin/env bash
# make run: the reference server on 127.0.0.1 with its SQLite file, and the desktop host on it.
# Without a display the web app's address is printed instead. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
port="${VELT_PORT:-8420}"
data="${VELT_DATA:-$PWD/.velt-data}"
mkdir -p "$data"

pids=()
stop() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop INT TERM EXIT

"$bin/velt-server" --port "$port" --db "$data/server.db" --web web/dist --dev-mail &
pids+=($!)
for _ in $(seq 100); do
  if curl -fsS -o /dev/null "http://127.0.0.1:$port/app/" 2>/dev/null; then break; fi
  if ! kill -0 "${pids[0]}" 2>/dev/null; then echo "run: the server did not start" >&2; exit 1; fi
  sleep 0.1
done
echo "run: server on http://127.0.0.1:$port/ (data in $data/server.db)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/velt-host" ]; then
  "$bin/velt-host" &
  pids+=($!)
  echo "run: desktop host started; Ctrl-C stops both"
  wait -n "${pids[@]}" || true
else
  echo "run: no display here; open http://127.0.0.1:$port/app/ in a browser. Ctrl-C stops the server."
  wait "${pids[0]}" || true
fi
