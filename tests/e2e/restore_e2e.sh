#!/usr/bin/env bash
# End-to-end test of recovery: the real program is killed with SIGKILL
# while two groups count and one is stopped, started again from the same
# folder, and the restore question is answered Yes: the boxes must be back
# in their slots, the stopped one showing its time, the counting ones
# counting from their true start (checked by stopping them at exact
# half-second points: the time shown and recorded must be the wall-clock
# time since the start written in the journal). Then the program is killed
# again and the question answered No (N): the board starts empty.
#
#   restore_e2e.sh PROGRAM KELVO-XSHOT
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail

PROGRAM=${1:?usage: restore_e2e.sh PROGRAM KELVO-XSHOT}
KX_SHOT=${2:?usage: restore_e2e.sh PROGRAM KELVO-XSHOT}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness restore-e2e xdotool timeout awk date
INI="$APPDIR/timer.ini"
LOG="$APPDIR/timer-journal.csv"
KX_SHOW=("$INI" "$LOG")


# The value of KEY in section Timer of timer.ini.
ini_result() {
    [ -f "$INI" ] || return 0
    awk -v key="$1" '
        { sub(/\r$/, "") }
        /^[ \t]*\[/ { in_sec = (tolower($0) ~ /^[ \t]*\[[ \t]*timer[ \t]*\]/); next }
        in_sec { i = index($0, "="); if (i && substr($0, 1, i - 1) == key) { print substr($0, i + 1); exit } }' "$INI"
}

# Journal columns (the header names them): 1 time, 2 run, 3 event, 4 slot,
# 5 group, 8 shown, 10 started, 16 note.
# The lines of the journal's last run with the given event, as CSV.
journal_lines() { [ -f "$LOG" ] && awk -F, -v ev="$1" 'NR > 1 && $3 == ev' "$LOG"; }
# A column of the last line of an event (and slot).
journal_field() {
    awk -F, -v ev="$1" -v slot="$2" -v col="$3" 'NR > 1 && $3 == ev && (slot == "" || $4 == slot) { v = $col } END { print v }' "$LOG"
}
# An ISO 8601 instant of the journal in microseconds since the epoch.
iso_us() { date -d "$1" +%s%6N; }

# Timer text pixels of slot k: in the running colour (green), the waiting
# colour (black).
green_in() { kx_shot "count:$(timer_area "$1"):008000"; }
black_in() { kx_shot "count:$(timer_area "$1"):000000"; }
is_running() { (($(green_in "$1") > 100 && $(black_in "$1") == 0)); }
is_waiting() { (($(black_in "$1") > 100 && $(green_in "$1") == 0)); }

start_timer() {
    kx_click_button "$1"
    kx_press_in '提示' Return || fail "slot $1: no start question"
    kx_wait_no_window '提示' || fail "slot $1: the start question stays open"
}

# Presses "停止" on slot k and answers Yes exactly N.5 s after STARTED (us).
# Fails when that moment has passed before the question is up.
stop_at() {
    kx_stop_at_half_second "$1" "$2" "$3" || fail "stopping slot $1"
}

start_program() {
    kx_start_app "$APPDIR/kelvo-timer"
    kx_press_in '选项' Return || fail "the options dialog did not open"
    kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
}

kill_program() {
    kill -KILL "$KX_APP_PID"
    wait "$KX_APP_PID" 2>/dev/null || true
    KX_APP_PID=
    ok "the program killed with SIGKILL"
}

kx_start_x || { echo "SKIP: no X server could be started"; exit $SKIP; }
echo "# X server on display $KX_DISPLAY"

# =============================================================================
# Run 1: group 9 (slot 2) counts first and is stopped at exactly 14 s;
# groups 7 and 8 (slots 0, 1) start later and are counting at the kill.
# =============================================================================
start_program
kx_find_board || fail "the board did not appear"
for g in 7 8 9; do
    kx_add_by_key "$g" || fail "adding group $g"
done
check_boxes 0 1 2
start_timer 2
# A start line's own start (column 10): the line's time (column 1) is taken
# a moment later and can be a millisecond past it.
T9=$(iso_us "$(journal_field start 3 10)")
kx_sleep_until_us $((T9 + 9000000))
start_timer 0
start_timer 1
S=14
stop_at 2 "$T9" "$S"
expect "timer.ini: group 9 recorded at $S.5 s" "$(ini_result 9)" "$(mss $S)"
poll 3 is_running 0 || fail "slot 0 does not count"
poll 3 is_running 1 || fail "slot 1 does not count"
poll 3 is_waiting 2 || fail "slot 2 is not shown stopped"
kx_shot -o "$KX_WORK/before-kill.png" >/dev/null
kill_program
expect "journal: no close line after the kill" "$(journal_lines close | wc -l)" 0
RUN1=$(journal_field open "" 2)
T7=$(iso_us "$(journal_field start 1 10)")
T8=$(iso_us "$(journal_field start 2 10)")

# =============================================================================
# Run 2: Yes to the restore question.
# =============================================================================
start_program
w=$(kx_wait_window '提示') || fail "no restore question"
expect "the board is not shown while the restore question is open" "$(kx_windows "^$KX_TITLE\$")" ""
kx_press_in '提示' Return
kx_wait_no_window '提示' || fail "the restore question stays open"
ok "restore question answered Yes"
kx_find_board || fail "the board did not appear after restoring"
check_boxes 0 1 2
expect "slot 3 stays empty" "$(kx_shot "count:$(kx_slot_x 3),$(kx_slot_y 3),$KX_BOX_W,$KX_BOX_H:$FACE")" \
    $((KX_BOX_W * KX_BOX_H))
poll 3 is_running 0 || fail "slot 0 is not counting after restoring"
poll 3 is_running 1 || fail "slot 1 is not counting after restoring"
ok "slots 0 and 1 count again"
expect "slot 2 shows the time it was stopped at, as before the kill" \
    "$(kx_shot "like:$(timer_area 2):$KX_WORK/before-kill.png")" 0
kx_shot -o "$KX_WORK/restored.png" >/dev/null
expect "journal: the new run names the restored one" "$(journal_field open "" 16)" "restored=$RUN1"

# Group 7 started 9 s after group 9: stopped at its own 14.5 s it must show
# what group 9 shows (the same text, 0:14) and record 0:14.
stop_at 0 "$T7" "$S"
poll 3 is_waiting 0 || fail "slot 0 is not shown stopped"
expect "slot 0 shows exactly what slot 2 shows (0:$S, the wall-clock time since its start)" \
    "$(kx_shot "diff:$(timer_area 0):$(($(kx_slot_x 2) + 1)),$(($(kx_slot_y 2) + 1))")" 0
expect "timer.ini: group 7 recorded at $S.5 s after its start before the kill" "$(ini_result 7)" "$(mss $S)"
expect "journal: group 7's stop keeps its true start" "$(iso_us "$(journal_field stop 1 10)")" "$T7"
N8=$(((($(kx_now_us) - T8) / 1000000) + 2))
stop_at 1 "$T8" "$N8"
expect "timer.ini: group 8 recorded at $N8.5 s after its start" "$(ini_result 8)" "$(mss $N8)"
expect "journal: group 8's stop says $(mss $N8)" "$(journal_field stop 2 8)" "$(mss $N8)"

# =============================================================================
# Run 3: killed again, No to the restore question: an empty board.
# =============================================================================
kill_program
RUN2=$(journal_field open "" 2)
start_program
kx_wait_window '提示' >/dev/null || fail "no restore question (run 3)"
kx_answer '提示' n || fail "the restore question did not take N (No)"
ok "restore question answered No"
kx_find_board || fail "the board did not appear (run 3)"
expect "no box on the board" "$(kx_shot "count:0,0,$KX_BOARD_W,$KX_BOARD_H:$EDGE_LIGHT")" 0
expect "journal: the new run declined the old one" "$(journal_field open "" 16)" "declined=$RUN2"
kx_menu 800 640 2 || fail "关闭 from the context menu"
kx_press_in '警告' Return || fail "no close question"
kx_wait_app_exit 10 || fail "the program did not end after Yes on the close question"
expect "exit status" "$KX_APP_RC" 0
expect "journal: the run closed" "$(tail -n1 "$LOG" | cut -d, -f3)" close
expect "timer.ini keeps every result" "$(ini_result 9) $(ini_result 7) $(ini_result 8)" \
    "$(mss $S) $(mss $S) $(mss $N8)"

echo "$PASSED passed, 0 failed"
