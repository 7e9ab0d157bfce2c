#!/usr/bin/env bash
# Desktop host tests: the unit tests of the host's logic, then process tests of the real
# program under a private X server (Xvfb) and a private session bus (dbus-run-session),
# with a notification daemon of their own. Everything started here is stopped here, and
# every wait is bounded.
#
#   bash desktop/host/tests/run.sh [build folder, default build/asan]
#
# Screenshots are kept in <build>/host-tests/ for a look by eye.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${1:-build/asan}"
host_dir="$build/desktop/host"

if [ -z "${VELT_HOST_TESTS_IN_SESSION:-}" ]; then
  "$build/bin/velt_host_tests" --gtest_brief=1
  for f in "$build/bin/velt-host" "$host_dir/velt-host-fixture" "$host_dir/velt-host-x-close" \
           "$host_dir/velt-host-tray-watcher" "$host_dir/velt-host-net-probe"; do
    if [ ! -x "$f" ]; then echo "host tests: $f is not built (is libwebkit2gtk-4.1-dev installed?)" >&2; exit 1; fi
  done
  export VELT_HOST_TESTS_IN_SESSION=1
  # The private bus daemon reports every service it starts; only our own lines matter.
  # (pipefail: the pipeline fails when the tests do)
  timeout -k 5 300 dbus-run-session -- bash "$0" "$build" 2>&1 | { grep -v '^dbus-daemon\[' || true; }
  exit
fi

out="$build/host-tests"
rm -rf "$out"
mkdir -p "$out"
. desktop/host/tests/lib/session.sh
session_start
work="$session_work"
display="$session_display"

passed=0
failed=0
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "  ok    $what"
  else failed=$((failed + 1)); echo "  FAIL  $what"; fi
}

notifications="$work/notifications.log"
start_bg "$notifications" dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'"

# The tray as a panel sees it: a StatusNotifierWatcher stand-in, and the item's menu
# read and clicked over D-Bus (com.canonical.dbusmenu).
tray_log="$work/tray.log"
start_bg "$tray_log" "$host_dir/velt-host-tray-watcher"
wait_for 10 logged "$tray_log" "watching" || { echo "host tests: the tray watcher did not start" >&2; exit 1; }
tray_item() { grep '^item' "$tray_log" | tail -n1 | cut -d' ' -f"$1"; }
tray_registered() { [ -n "$(tray_item 2)" ]; }
tray_get() {
  gdbus call --session --dest "$(tray_item 2)" --object-path "$(tray_item 3)" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
tray_layout() {
  gdbus call --session --dest "$(tray_item 2)" --object-path "$(tray_get Menu | grep -o "/[^']*")" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'
}
tray_click() {  # tray_click "label"
  local id
  id="$(tray_layout | grep -oP "\((\d+), \{[^}]*'label': <'$1'>" | grep -oP '^\(\K\d+')"
  gdbus call --session --dest "$(tray_item 2)" --object-path "$(tray_get Menu | grep -o "/[^']*")" \
    --method com.canonical.dbusmenu.Event -- "$id" clicked '<0>' 0 >/dev/null
}
tray_checked() {  # prints 1 or 0: the check mark of "Start with Windows"
  tray_layout | grep -oP "\{[^}]*'label': <'Start with Windows'>[^}]*\}" | grep -oP "'toggle-state': <\K\d"
}
tray_labels() { tray_layout | grep -oP "'label': <'\K[^']*|'type': <'\Kseparator" | paste -sd, -; }
entry_present() { ls "$entry_dir"/*.desktop >/dev/null 2>&1; }
entry_absent() { ! entry_present; }

# The page sends "@fixture <b>&</b>"; the daemon must get it as text, not markup.
notified() { [ "$(grep -c 'string "@fixture &lt;b&gt;&amp;&lt;/b&gt;"' "$notifications")" -ge "$1" ]; }
# The screenshot's centre is not one flat colour: something is drawn there.
centre_drawn() {
  local sd
  sd="$(convert "$1" -gravity center -crop 50%x40%+0+0 +repage -colorspace gray -format '%[fx:standard_deviation]' info:)"
  awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }'
}
# Light letters on the dark page in the middle, dark page at the edge.
word_mark_centred() {
  local centre edge
  centre="$(convert "$1" -gravity center -crop 40%x30%+0+0 +repage -colorspace gray -threshold 50% -format '%[fx:mean]' info:)"
  edge="$(convert "$1" -gravity northwest -crop 20%x20%+0+0 +repage -colorspace gray -format '%[fx:mean]' info:)"
  awk -v c="$centre" -v e="$edge" 'BEGIN { exit !(c > 0.03 && c < 0.6 && e < 0.15) }'
}
# The folders are named by the build's application identifier; the home is empty otherwise.
marker_of() { ls "$XDG_DATA_HOME"/*/started 2>/dev/null | head -n1; }

# The "system browser" for http(s) links: a handler that writes down what it was given.
browser_log="$work/browser.log"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\necho "$1" >> "%s"\n' "$browser_log" >"$work/browser.sh"
chmod +x "$work/browser.sh"
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$work/browser.sh" >"$XDG_DATA_HOME/applications/velt-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=velt-test-browser.desktop\nx-scheme-handler/https=velt-test-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
entry_dir="$XDG_CONFIG_HOME/autostart"
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"

# A listener on a second loopback address stands for a foreign host the page links to;
# the web view must never connect there. (Skipped when another run holds the port.)
foreign_log="$work/foreign.log"
start_bg "$foreign_log" "$host_dir/velt-host-net-probe" listen 127.0.0.2 8431 280
foreign_listening=0
if wait_for 5 logged "$foreign_log" "listening"; then foreign_listening=1; fi
foreign_connections() { grep -cx accepted "$foreign_log" || true; }

echo "host process tests (display :$display)"

# --- first start: window, page, policy, notification, autostart --------------------
start_bg "$work/first.log" "$host_dir/velt-host-fixture"
first=$started
check "the window titled \"Velt\" appears" wait_for 30 has_window
win="$(visible_windows | head -n1)"
check "exactly one window, 1240x820" \
  bash -c '[ "$(xdotool search --onlyvisible --name "^Velt$" | wc -l)" = 1 ] &&
           xdotool getwindowgeometry '"$win"' | grep -q "Geometry: 1240x820"'
check "the window's minimum size is 380x560" \
  bash -c "xprop -id '$win' WM_NORMAL_HINTS | grep -q 'minimum size: 380 by 560'"
check "the page script runs" wait_for 30 logged "$work/first.log" "velt-page: script running"
wait_for 20 logged "$work/first.log" "velt-page: inline script" || true
sleep 0.5
import -window "$win" "$out/first-start.png" 2>/dev/null || true
check "the screenshot shows the centred word mark" word_mark_centred "$out/first-start.png"
check "an injected inline script does not run" \
  bash -c "grep -qF 'velt-page: inline script blocked' '$work/first.log' && grep -qF 'velt-page: csp blocked script-src' '$work/first.log'"
check "a WebSocket to another origin is refused" \
  wait_for 10 logged "$work/first.log" "velt-page: csp blocked connect-src ws://127.0.0.1:8421"
check "the core module is served as application/wasm and compiles" \
  wait_for 10 logged "$work/first.log" "velt-page: wasm compiled"
if (exec 3<>/dev/tcp/127.0.0.1/8420) 2>/dev/null; then
  echo "  skip  offline report (something listens on 127.0.0.1:8420)"
else
  check "without a server the page loads and reports offline" \
    wait_for 20 logged "$work/first.log" "velt-page: offline"
fi
check "a notification from the page reaches the daemon on the session bus, as text" wait_for 20 notified 1
check "first start writes the marker \"1\"" bash -c "[ \"\$(cat '$(marker_of)' 2>/dev/null)\" = 1 ]"
check "first start registers autostart with --hidden" \
  bash -c "grep -qx 'Exec=\".*velt-host-fixture\" --hidden' '$entry_dir/'*.desktop"

# --- tray ----------------------------------------------------------------------------
check "the tray icon registers with the id \"velt\" and the title \"Velt\"" \
  bash -c "$(declare -f wait_for tray_item tray_registered tray_get); tray_log='$tray_log'
           wait_for 10 tray_registered && tray_get Id | grep -qF \"'velt'\" && tray_get Title | grep -qF \"'Velt'\""
check "the tray menu: Open Velt, Start with Windows, separator, Quit" \
  test "$(tray_labels)" = "Open Velt,Start with Windows,separator,Quit"
check "\"Start with Windows\" is checked after the first start" test "$(tray_checked)" = 1
tray_click "Start with Windows"
check "clicking \"Start with Windows\" removes the entry and unchecks it" \
  bash -c "$(declare -f wait_for entry_present entry_absent); entry_dir='$entry_dir'; wait_for 5 entry_absent"
check "  ... the check mark follows" test "$(tray_checked)" = 0
tray_click "Start with Windows"
check "clicking it again restores the entry and the check mark" \
  bash -c "$(declare -f wait_for entry_present); entry_dir='$entry_dir'; wait_for 5 entry_present"
check "  ... checked again" test "$(tray_checked)" = 1

check "a navigation the page starts itself is refused" \
  bash -c "grep -qF 'velt-page: still on the app page' '$work/first.log' ||
           { sleep 2; grep -qF 'velt-page: still on the app page' '$work/first.log'; }"
# The link sits in the top left corner of the page.
xdotool mousemove --window "$win" 10 10 click 1
check "a link the user follows opens in the system browser" \
  wait_for 10 grep -qx 'https://velt.invalid/clicked' "$browser_log"
check "nothing else went to the browser" bash -c "[ \"\$(sort -u '$browser_log')\" = https://velt.invalid/clicked ]"
# The third link goes to the foreign host; the page also tried to go there by script.
xdotool mousemove --window "$win" 130 10 click 1
check "a link to another host goes to the system browser" \
  wait_for 10 grep -qx 'http://127.0.0.2:8431/clicked' "$browser_log"
if [ "$foreign_listening" = 1 ]; then
  sleep 1
  check "  ... and the web view opened no connection to that host (no preconnect, no prefetch)" \
    test "$(foreign_connections)" = 0
  (exec 3<>/dev/tcp/127.0.0.2/8431) 2>/dev/null || true
  check "  ... where a connection would have been counted" \
    bash -c "$(declare -f wait_for); wait_for 5 grep -qx accepted '$foreign_log'"
else
  echo "  skip  foreign connection count (127.0.0.2:8431 is taken)"
fi
# Beside it, a link to a file the page made (an object URL) with a download name.
xdotool mousemove --window "$win" 70 10 click 1
check "a file the page saves is downloaded, under its own name only" \
  wait_for 10 grep -qx 'velt download probe' "$HOME/Downloads/velt-download-probe.txt"
check "the window still shows the app" bash -c "sleep 0.5; xdotool search --onlyvisible --name '^Velt$' >/dev/null"

# --- close hides; a second launch brings the window back ---------------------------
"$host_dir/velt-host-x-close" "$win"
check "closing hides the window" wait_for 10 no_window
check "the process keeps running after close" kill -0 "$first"
second_rc=0
timeout 20 "$host_dir/velt-host-fixture" >"$work/second.log" 2>&1 || second_rc=$?
check "a second launch exits at once with code 0" test "$second_rc" = 0
check "the second launch brings the first window forward" wait_for 10 has_window
check "still exactly one window" bash -c '[ "$(xdotool search --onlyvisible --name "^Velt$" | wc -l)" = 1 ]'
check "the first process is still the one running" kill -0 "$first"
# Another process of the user feeds the socket one byte at a time and never finishes: the
# running copy reads hand-overs off its main thread, so the next launch still gets through.
"$host_dir/velt-host-x-close" "$win"
wait_for 10 no_window || true
start_bg "$work/drip.log" "$host_dir/velt-host-net-probe" drip "$(ls "$XDG_RUNTIME_DIR"/*.sock | head -n1)" 30
drip=$started
wait_for 5 logged "$work/drip.log" connected || true
drip_rc=0
timeout 8 "$host_dir/velt-host-fixture" >"$work/beside-drip.log" 2>&1 || drip_rc=$?
check "a launch beside a hand-over that never ends still exits with code 0" test "$drip_rc" = 0
check "  ... and brings the window forward" wait_for 10 has_window
stop "$drip"
"$host_dir/velt-host-x-close" "$win"
wait_for 10 no_window || true
tray_click "Open Velt"
check "\"Open Velt\" in the tray shows the hidden window" wait_for 10 has_window
"$host_dir/velt-host-x-close" "$win"
wait_for 10 no_window || true
gdbus call --session --dest "$(tray_item 2)" --object-path "$(tray_item 3)" \
  --method org.kde.StatusNotifierItem.SecondaryActivate -- 0 0 >/dev/null
check "activating the tray icon shows the window" wait_for 10 has_window
# The host may end before its answer to the click leaves the bus; the exit is what counts.
tray_click "Quit" || true
quit_rc=0
if timeout 10 tail --pid="$first" -f /dev/null; then wait "$first" || quit_rc=$?; else quit_rc=timeout; fi
check "\"Quit\" ends the process with code 0" test "$quit_rc" = 0
check "quitting leaves the autostart entry as it was" entry_present

# --- started hidden ----------------------------------------------------------------
start_bg "$work/hidden.log" "$host_dir/velt-host-fixture" --hidden
hidden=$started
check "with --hidden the page still runs" wait_for 30 logged "$work/hidden.log" "velt-page: script running"
check "with --hidden the page can raise a notification" wait_for 20 notified 2
check "with --hidden no window is shown" no_window
# The running copy stops answering (here: stopped outright) while it holds the lock.
kill -STOP "$hidden"
hung_rc=0
hung_start=$SECONDS
timeout 60 "$host_dir/velt-host-fixture" >"$work/hung.log" 2>&1 || hung_rc=$?
hung_took=$((SECONDS - hung_start))
kill -CONT "$hidden"
check "with a first copy that never answers, a new start fails within seconds (${hung_took}s)" \
  bash -c "[ $hung_rc = 1 ] && [ $hung_took -le 10 ] &&
           grep -qx 'Velt could not start: another instance holds the lock but does not answer' '$work/hung.log'"
stop "$hidden"

# --- the real program with the web application it embeds --------------------------
start_bg "$work/app.log" "$build/bin/velt-host"
app=$started
check "velt-host shows its window" wait_for 30 has_window
win="$(visible_windows | head -n1)"
shot_ok() { import -window "$win" "$out/velt-host.png" 2>/dev/null && centre_drawn "$out/velt-host.png"; }
check "velt-host draws its page (screenshot centre not blank)" wait_for 20 shot_ok
stop "$app"

# --- failed starts ---------------------------------------------------------------
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$host_dir/velt-host-fixture" >"$work/nodisplay.log" 2>&1 || rc=$?
check "without a display: \"Velt could not start\" and exit code 1" \
  bash -c "[ $rc = 1 ] && grep -q '^Velt could not start: ' '$work/nodisplay.log'"
: >"$work/not-a-folder"
rc=0
XDG_DATA_HOME="$work/not-a-folder/data" timeout 20 "$host_dir/velt-host-fixture" >"$work/nosetup.log" 2>&1 || rc=$?
check "an uncreatable data folder: \"Failed to setup app: \" and exit code 1" \
  bash -c "[ $rc = 1 ] && grep -q '^Failed to setup app: ' '$work/nosetup.log'"

echo "host process tests: $passed passed, $failed failed (screenshots in $out)"
[ "$failed" = 0 ]
