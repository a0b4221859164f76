#!/usr/bin/env bash
# End-to-end: the real program under Xvfb starts as ever with what a hostile
# local user can put in its way: a FIFO at timer-journal.csv (the board comes,
# with one "Unable to write to …" for the journal, and the FIFO is left as
# it was) and a session bus that takes the connection and never answers
# (the board comes and a group starts and stops at once).
#
#   hostile_e2e.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail
PROGRAM=${1:?usage: hostile_e2e.sh PROGRAM}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=xdrive.sh
. "$HERE/xdrive.sh"
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed, so no X server can be started"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "FAIL: xdotool is not installed" >&2; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 (for the silent bus) is not installed"; exit 77; }

KX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-hostile.XXXXXX")
APPDIR=$KX_WORK/app
mkdir -p "$APPDIR"
cp "$PROGRAM" "$APPDIR/kelvo-timer"
BUS_PID=
cleanup() {
    kx_kill_app
    [ -z "$BUS_PID" ] || kill "$BUS_PID" 2>/dev/null || true
    kx_stop_x
    rm -rf "$KX_WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
    echo "FAIL: $*" >&2
    [ -s "$KX_WORK/program.log" ] && cat "$KX_WORK/program.log" >&2
    exit 1
}
ok() { echo "ok - $*"; }

kx_start_x || { echo "SKIP: no X server could be started"; exit 77; }

# A FIFO at the journal's name, and at the name of the earlier versions'
# journal (which is only read).
mkfifo "$APPDIR/timer-journal.csv" "$APPDIR/timer-log.csv"
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
# The board and the error box (both carry the program's name) appear.
for _ in $(seq 200); do
    [ "$(kx_windows "^${KX_TITLE}\$" | wc -l)" -ge 2 ] && break
    kx_app_alive || fail "the program ended with a FIFO at the journal's name"
    sleep 0.05
done
[ "$(kx_windows "^${KX_TITLE}\$" | wc -l)" -ge 2 ] || fail "no board and error box with a FIFO at the journal's name"
[ -p "$APPDIR/timer-journal.csv" ] && [ -p "$APPDIR/timer-log.csv" ] || fail "a FIFO was replaced"
ok "FIFOs at timer-journal.csv and timer-log.csv: the board comes, the journal's refusal is said"
kx_kill_app
rm -f "$APPDIR/timer-journal.csv" "$APPDIR/timer-log.csv"

# A session bus that accepts and never answers.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(64)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' "$KX_WORK/bus" &
BUS_PID=$!
for _ in $(seq 50); do [ -S "$KX_WORK/bus" ] && break; sleep 0.1; done
KX_ENV+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$KX_WORK/bus")
started=$(kx_now_us)
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open with a silent bus"
kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
kx_find_board || fail "no board with a silent bus"
kx_add_by_key 7
kx_click_button 0
kx_answer '提示' Return || fail "no start question"
sleep 1.2
kx_click_button 0
kx_answer '提示' Return || fail "no stop question with a silent bus"
for _ in $(seq 50); do grep -q '^7=' "$APPDIR/timer.ini" 2>/dev/null && break; sleep 0.1; done
grep -q '^7=0:0' "$APPDIR/timer.ini" || fail "the stop of group 7 is not in timer.ini"
elapsed=$((($(kx_now_us) - started) / 1000000))
((elapsed < 20)) || fail "the board took ${elapsed}s with a silent bus"
ok "a silent session bus: board, start and stop in ${elapsed}s"
