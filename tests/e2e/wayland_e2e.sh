#!/usr/bin/env bash
# kelvo-timer on Wayland: started in a headless weston, it opens its options
# dialog with the title "选项" alone (what the compositor is told, read from
# the program's own Wayland protocol log).
#
#   wayland_e2e.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (weston or Qt's Wayland
# plugin is not installed).
set -euo pipefail
PROGRAM=${1:?usage: wayland_e2e.sh PROGRAM}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v weston >/dev/null 2>&1 || { echo "SKIP: weston is not installed (bash scripts/test.sh installs it)"; exit 77; }
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "SKIP: Qt's Wayland plugin is not installed (qt6-wayland)"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-wayland.XXXXXX")
chmod 700 "$WORK"
WESTON_PID='' APP_PID=''
cleanup() {
    [ -z "$APP_PID" ] || kill "$APP_PID" 2>/dev/null || true
    [ -z "$WESTON_PID" ] || kill "$WESTON_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/app"
cp "$PROGRAM" "$WORK/app/kelvo-timer"
XDG_RUNTIME_DIR=$WORK weston --backend=headless-backend.so --socket=kelvo-test --width=1600 --height=900 \
    --idle-time=0 >"$WORK/weston.log" 2>&1 &
WESTON_PID=$!
for ((i = 0; i < 100; i++)); do [ -S "$WORK/kelvo-test" ] && break; sleep 0.1; done
[ -S "$WORK/kelvo-test" ] || fail "weston did not start: $(cat "$WORK/weston.log")"

env -u DISPLAY XDG_RUNTIME_DIR="$WORK" WAYLAND_DISPLAY=kelvo-test QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    "$WORK/app/kelvo-timer" >"$WORK/app.log" 2>&1 &
APP_PID=$!
title=''
for ((i = 0; i < 100; i++)); do
    title=$(grep -a -o 'xdg_toplevel@[0-9]*\.set_title("[^"]*")' "$WORK/app.log" | head -n1 | sed 's/.*set_title("\(.*\)")/\1/') || true
    [ -n "$title" ] && break
    sleep 0.1
done
[ "$title" = "选项" ] || fail "the options dialog's title on Wayland is '$title', expected '选项'"
echo "ok - the options dialog's title on Wayland is '$title' alone"
echo "all passed"
