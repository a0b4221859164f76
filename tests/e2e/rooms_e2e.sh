#!/usr/bin/env bash
# End-to-end test of the contest server: the real program with [Contest]
# Server= and Room= in its timer.ini, against a PostgreSQL of the test's own
# (pg_server.sh). A stop reaches the server and the corner says connected;
# with the server frozen (SIGSTOP) the board still asks and records at once,
# the corner says offline with the lines waiting, and the lines arrive once
# the server runs again; closing the program while the server is frozen
# ends it at once.
#
#   rooms_e2e.sh PROGRAM KELVO-XSHOT PG_SERVER_SH
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server, no PostgreSQL).
set -euo pipefail

PROGRAM=${1:?usage: rooms_e2e.sh PROGRAM KELVO-XSHOT PG_SERVER_SH}
KX_SHOT=${2:?usage: rooms_e2e.sh PROGRAM KELVO-XSHOT PG_SERVER_SH}
PG=${3:?usage: rooms_e2e.sh PROGRAM KELVO-XSHOT PG_SERVER_SH}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness rooms-e2e xdotool timeout awk
[ -x /usr/lib/postgresql/15/bin/initdb ] || { echo "SKIP: PostgreSQL 15 (Debian's postgresql) is not installed"; exit $SKIP; }
INI="$APPDIR/timer.ini"
LOG="$APPDIR/timer-journal.csv"
# The server's folder lies where its user (nobody, when run as root) may
# enter, beside the work folder rather than in it (mode 700).
DB=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-rooms-pg.XXXXXX")
KX_SHOW=("$INI" "$LOG" "$DB/log")
stop_db() {
    "$PG" stop "$DB" || true
    [ "$KEEP" = 1 ] || rm -rf "$DB"
}
KX_ON_EXIT=stop_db
"$PG" start "$DB" || fail "the test's PostgreSQL did not start"
printf '[Contest]\nServer=%s\nRoom=一号房\n' "$("$PG" conninfo "$DB")" >"$INI"

server_stops() { "$PG" sql "$DB" "SELECT count(*) FROM kelvo_timer_events WHERE event = 'stop'" 2>/dev/null; }
journal_stops() { awk -F, 'NR > 1 && $3 == "stop"' "$LOG" | wc -l; }
server_has() { [ "$(server_stops)" = "$1" ]; }
MENU_X=800
MENU_Y=640

kx_start_x || { echo "SKIP: no X server could be started"; exit $SKIP; }
kx_start_app "$APPDIR/kelvo-timer"
kx_answer '选项' Return || fail "the options dialog did not open"
kx_find_board || fail "the board did not appear"

record_stop() { # slot number
    kx_add_by_key "$2" || fail "adding group $2"
    kx_click_button "$1"
    kx_answer '提示' Return || fail "no start question for group $2"
    kx_click_button "$1"
    kx_answer '提示' Return || fail "no stop question for group $2"
}

record_stop 0 1
poll 20 server_has 1 || fail "the stop did not reach the server"
ok "a stop on the board reaches the server"
sleep 0.5
kx_shot -o "$KX_WORK/connected.png" >/dev/null
cp "$KX_WORK/connected.png" "${KELVO_E2E_SHOTS:-$KX_WORK}/rooms-connected.png" 2>/dev/null || true

"$PG" freeze "$DB"
t0=$(kx_now_us)
record_stop 1 2
record_stop 2 3
t=$(($(kx_now_us) - t0))
expect "stops journaled while the server is frozen" "$(journal_stops)" 3
# Four questions and two additions at the board's own pace: nothing waited
# for the server (a statement's deadline alone is 15 s).
((t < 9000000)) || fail "the board took $((t / 1000)) ms for two groups while the server was frozen"
ok "the board answers at once while the server is frozen ($((t / 1000)) ms for two groups)"
sleep 17 # the sender's deadline passes: the corner says offline
kx_shot -o "$KX_WORK/frozen.png" >/dev/null
cp "$KX_WORK/frozen.png" "${KELVO_E2E_SHOTS:-$KX_WORK}/rooms-frozen.png" 2>/dev/null || true

"$PG" thaw "$DB"
poll 40 server_has 3 || fail "the stops did not arrive once the server ran again ($(server_stops))"
ok "every stop arrives once the server runs again"
expect "every journal line on the server once" \
    "$("$PG" sql "$DB" "SELECT count(*), count(DISTINCT (board, run, seq)) FROM kelvo_timer_events")" \
    "$(($(wc -l <"$LOG") - 1))|$(($(wc -l <"$LOG") - 1))"

# Closing while the server is frozen: the program ends at once.
"$PG" freeze "$DB"
record_stop 3 4
kx_menu "$MENU_X" "$MENU_Y" 2 || fail "关闭 from the context menu"
kx_press_in '警告' Return || fail "no close question after 关闭"
kx_wait_app_exit 3 || fail "the program did not end within 3 s with the server frozen"
expect "exit status" "$KX_APP_RC" 0
"$PG" thaw "$DB"
echo "# $PASSED checks passed"
