#!/usr/bin/env bash
# Installs what building and testing Velt needs on Debian 12, and nothing when it is all there.
# Runs as root (CI and the development machines are root); otherwise it uses sudo if present.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(
  cmake g++ make pkg-config git curl
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libsqlite3-dev libboost1.81-dev libpq-dev postgresql
  emscripten node-acorn
  clang-14 libclang-rt-14-dev valgrind
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libbrotli-dev brotli
  chromium fonts-noto-color-emoji xvfb xauth dbus-x11 x11-utils xdotool imagemagick notification-daemon
  at-spi2-core python3-gi gir1.2-atspi-2.0
  g++-mingw-w64-x86-64-posix wine64 nsis dpkg-dev
)

missing=()
for p in "${debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The server's tests start PostgreSQL of their own, which refuses to run as root: as root,
# they run it as this system user (tools/pg-cluster.sh).
if [ "$(id -u)" = 0 ] && ! id velt-pg >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin velt-pg
fi

# Node packages from the committed lock; skipped while node_modules was made from this lock.
if [ ! -f web/node_modules/.velt-lock ] || ! cmp -s web/package-lock.json web/node_modules/.velt-lock; then
  echo "setup: npm ci in web/"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json web/node_modules/.velt-lock
fi
# The Windows build compiles Brotli's decoder from Debian's source package.
bash tools/fetch-brotli-source.sh build/deps/brotli
echo "setup: ok"
