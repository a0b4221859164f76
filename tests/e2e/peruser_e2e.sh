#!/usr/bin/env bash
# End-to-end: the real program installed where it cannot write (a copy in a
# folder without write permission, shipping a timer.ini with the site's
# colours) records a stop in the per-user file, made from a copy of the
# site's file, and keeps its journal beside it; the site's file stays as it
# was.
#
#   peruser_e2e.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail
PROGRAM=${1:?usage: peruser_e2e.sh PROGRAM}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=xdrive.sh
. "$HERE/xdrive.sh"
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed, so no X server can be started"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "FAIL: xdotool is not installed" >&2; exit 1; }

KX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-peruser.XXXXXX")
APPDIR=$KX_WORK/opt/kelvo
DATA=$KX_WORK/data
USER_INI=$DATA/kelvo-timer/timer.ini
mkdir -p "$APPDIR" "$DATA"
cp "$PROGRAM" "$APPDIR/kelvo-timer"
SITE=$'[SYS]\r\nBackColor=255\r\n'
printf '%s' "$SITE" >"$APPDIR/timer.ini"
printf '%s' "$SITE" >"$KX_WORK/site.ini"
chmod a-w "$APPDIR"
cleanup() {
    kx_kill_app
    kx_stop_x
    chmod u+w "$APPDIR"
    rm -rf "$KX_WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
    echo "FAIL: $*" >&2
    [ -s "$KX_WORK/program.log" ] && cat "$KX_WORK/program.log" >&2
    [ -f "$USER_INI" ] && cat "$USER_INI" >&2
    exit 1
}
ok() { echo "ok - $*"; }

kx_start_x || { echo "SKIP: no X server could be started"; exit 77; }
KX_ENV+=(XDG_DATA_HOME="$DATA")
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
[ -f "$USER_INI" ] || fail "confirming the options did not make $USER_INI"
grep -q '^BackColor=255'$'\r''$' "$USER_INI" || fail "the site's colour was not carried into the per-user file"
ok "options confirmed into the per-user file, starting from the site's colours"
kx_find_board || fail "the board did not appear"
kx_add_by_key 7 || fail "adding group 7"
sleep 0.5
kx_click_button 0
kx_answer '提示' Return || fail "no start question"
sleep 1.5
kx_click_button 0
kx_answer '提示' Return || fail "no stop question"
for _ in $(seq 50); do
    grep -q '^7=' "$USER_INI" && break
    sleep 0.1
done
grep -Eq '^7=0:0[1-2]'$'\r''$' "$USER_INI" || fail "the stop of group 7 is not in $USER_INI"
ok "the stop is recorded in \$XDG_DATA_HOME/kelvo-timer/timer.ini"
cmp -s "$APPDIR/timer.ini" "$KX_WORK/site.ini" || fail "the site's timer.ini changed"
[ -z "$(ls -A "$APPDIR" | grep -v -e '^kelvo-timer$' -e '^timer.ini$')" ] || fail "files appeared beside the program"
ok "the site's timer.ini beside the program is untouched"
[ -s "$DATA/kelvo-timer/timer-journal.csv" ] || fail "the journal is not beside the per-user timer.ini"
ok "the journal lies beside the per-user timer.ini"
