#!/usr/bin/env bash
# The Windows host under Wine, in a private prefix made for this run (one wineboot):
# the test program (the logic's tests and the backend's), then the real velt-host.exe
# without a WebView2 runtime (its message box, and a second start handing over to the
# first), then the installer installing silently and the uninstaller removing it again.
# Wine has no WebView2 runtime, so the web view itself never runs here.
# Usage: run.sh <windows build folder>
set -euo pipefail
build="$(cd "$1" && pwd)"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver="$(dirname "$(readlink -f "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo wineserver)"

work="$(mktemp -d /tmp/velt-wine.XXXXXX)"
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$work/prefix" "$wineserver" -w 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do grep -q '[0-9]' "$work/display" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"

passed=0
failed=0
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

echo "wine: preparing the prefix"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
users="$WINEPREFIX/drive_c/users/$(whoami)"
[ -d "$users" ] || users="$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v Public | head -1)"
roaming="$users/AppData/Roaming"
local_app="$users/AppData/Local"
app_id="${VELT_APP_ID:-app.velt.desktop}"

# 1. The test program.
if "$wine" "$build/velt-host-windows-tests.exe" 2>&1 | tee "$work/unit.log" | grep -E '^\[  (FAILED|PASSED) |^\[==========\]'; then :; fi
check "velt-host-windows-tests" grep -q '^\[  PASSED  \]' "$work/unit.log"
if grep -q '^\[  FAILED  \]' "$work/unit.log"; then
  grep -B5 '^\[  FAILED  \]' "$work/unit.log" | head -60
  failed=$((failed + 1))
fi

# The page bridge's script, run in Node against a stand-in for WebView2's messaging.
"$wine" "$build/velt-host-windows-tests.exe" --print-bridge-script >"$work/bridge.js" 2>/dev/null
check "page bridge script" node "$(dirname "$0")/bridge_check.js" "$work/bridge.js"

# 2. No runtime: the host says so in a message box; a second start meanwhile hands over
#    to the first copy and ends, opening nothing.
"$wine" "$build/velt-host.exe" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
text="$("$wine" "$build/velt-host-probe.exe" wait Velt 60 2>/dev/null | tr -d '\r' || true)"
wait "$first" && first_code=0 || first_code=$?
check "missing runtime: the message names it" \
  grep -qF "Velt could not start: the Microsoft Edge WebView2 Runtime is not installed" <<<"$text"
check "missing runtime: the host ends with 1" test "$first_code" = 1
check "first start marked nothing: no setup ran" test ! -e "$roaming/$app_id/started"

"$wine" "$build/velt-host.exe" >"$work/first2.log" 2>&1 &
first=$!
pids+=("$first")
for _ in $(seq 100); do
  [ "$("$wine" "$build/velt-host-probe.exe" count Velt 2>/dev/null | tr -dc 0-9)" = 1 ] && break
  sleep 0.2
done
set +e
timeout 60 "$wine" "$build/velt-host.exe" --hidden >"$work/second.log" 2>&1
second_code=$?
set -e
check "second start hands over and ends with 0" test "$second_code" = 0
check "second start opened no message box of its own" \
  test "$("$wine" "$build/velt-host-probe.exe" count Velt 2>/dev/null | tr -dc 0-9)" = 1
"$wine" "$build/velt-host-probe.exe" wait Velt 30 >/dev/null 2>&1 || true
wait "$first" || true

# 3. The installer, silently, and the uninstaller.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
installed="$local_app/Programs/Velt"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Velt.lnk"
has_reg() { "$wine" reg query "$@" >/dev/null 2>&1; }
no_reg() { ! has_reg "$@"; }
"$wine" "$build/velt-setup.exe" /S >"$work/setup.log" 2>&1
# Until its last step is done: the uninstaller first, then the shortcut, then the listing.
for _ in $(seq 100); do
  [ -f "$installed/uninstall.exe" ] && [ -f "$shortcut" ] && has_reg "$uninstall_key" /v NoRepair && break
  sleep 0.2
done
check "installer: program in the user's programs folder" test -f "$installed/velt-host.exe"
check "installer: uninstaller beside it" test -f "$installed/uninstall.exe"
check "installer: Start-menu shortcut" test -f "$shortcut"
check "installer: listed among installed programs" has_reg "$uninstall_key" /v UninstallString

# What the program leaves on a first start: its Run entry and its data.
"$wine" reg add "$run_key" /v Velt /d "\"C:\\x\\velt-host.exe\" --hidden" /f >/dev/null 2>&1
mkdir -p "$roaming/$app_id" && printf 1 >"$roaming/$app_id/started"
check "a Run entry to remove" has_reg "$run_key" /v Velt

"$wine" "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1
# The uninstaller runs from a copy in the temporary folder: wait for it to finish. It removes
# the program folder before the shortcut and the listing, so the folder alone is not the end.
for _ in $(seq 150); do
  [ ! -e "$installed" ] && [ ! -e "$shortcut" ] && no_reg "$uninstall_key" && break
  sleep 0.2
done
check "uninstaller: program removed" test ! -e "$installed/velt-host.exe"
check "uninstaller: program folder removed" test ! -e "$installed"
check "uninstaller: shortcut removed" test ! -e "$shortcut"
check "uninstaller: Run entry removed" no_reg "$run_key" /v Velt
check "uninstaller: no longer listed" no_reg "$uninstall_key"
check "uninstaller: the user's data stays" test -f "$roaming/$app_id/started"

# Asked to, it removes the data too.
"$wine" "$build/velt-setup.exe" /S >>"$work/setup.log" 2>&1
for _ in $(seq 100); do [ -f "$installed/uninstall.exe" ] && break; sleep 0.2; done
"$wine" "$installed/uninstall.exe" /S /PURGE >>"$work/uninstall.log" 2>&1
for _ in $(seq 150); do [ ! -e "$roaming/$app_id" ] && [ ! -e "$installed" ] && break; sleep 0.2; done
check "uninstaller /PURGE: the user's data removed" test ! -e "$roaming/$app_id"

echo "windows host: $passed passed, $failed failed"
[ "$failed" = 0 ]
