#!/usr/bin/env bash
# Run inside the clean root by scripts/check-deb-install.sh, as an ordinary
# user and as root: starts the installed program the way its menu entry
# does (the Exec command, found in PATH) on a private Xvfb, confirms the
# options dialog, adds group 7, starts it, stops it about two seconds later,
# and checks that the stop landed in the per-user timer.ini with the journal
# beside it, and that nothing appeared beside the program. Where a
# timer.ini lies beside the program (a site's colours, with results someone
# recorded there), the user's file takes its colours and none of its results.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tests/e2e/xdrive.sh
. "$HERE/xdrive.sh"
fail() {
    echo "FAIL: $*" >&2
    [ -s "${KX_WORK:-/nonexistent}/program.log" ] && { echo "--- program output ---" >&2; cat "$KX_WORK/program.log" >&2; }
    exit 1
}
ok() { echo "ok - $*"; }

USER_INI=$HOME/.local/share/kelvo-timer/timer.ini
# The entry's own command (its [Desktop Entry] group; the actions, "成绩"
# among them, have theirs), and the program of every Exec line.
exec_cmd=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' /usr/share/applications/org.kelvo.Timer.desktop)
command -v "$exec_cmd" >/dev/null || fail "the menu entry's command '$exec_cmd' is not in PATH"
while read -r program _; do
    command -v "$program" >/dev/null || fail "a menu action's program '$program' is not in PATH"
done < <(sed -n 's/^Exec=//p' /usr/share/applications/org.kelvo.Timer.desktop)
[ ! -e "$USER_INI" ] || fail "$USER_INI exists before the first run"
ok "running as $(id -un) (uid $(id -u)); the menu entry runs $(command -v "$exec_cmd")"
PROGRAM_DIR=$(dirname "$(readlink -f "$(command -v "$exec_cmd")")")
SITE=$PROGRAM_DIR/timer.ini
beside() { find "$PROGRAM_DIR" -maxdepth 1 \( -iname '*timer*' -o -iname '*kelvo*' \) -printf '%f\n' | sort; }
beside_before=$(beside)
site_before=$(cat "$SITE" 2>/dev/null || true)

KX_WORK=$(mktemp -d)
trap 'kx_kill_app; kx_stop_x; rm -rf "$KX_WORK"' EXIT
# The contest's facts, as an organiser sets them before the board starts:
# they go into this user's journal, nothing beside the program.
printf 'number,name\n7,星火队\n' >"$KX_WORK/teams.csv"
"$exec_cmd" --teams "$KX_WORK/teams.csv" >"$KX_WORK/teams.log" 2>&1 || fail "--teams: $(cat "$KX_WORK/teams.log")"
"$exec_cmd" --limit 0:01 >>"$KX_WORK/teams.log" 2>&1 || fail "--limit: $(cat "$KX_WORK/teams.log")"
[ -s "$(dirname "$USER_INI")/timer-journal.csv" ] || fail "--teams wrote no journal beside $USER_INI"
ok "team 7 named and a limit of 0:01 set from the command line"
kx_start_x || fail "Xvfb did not start"
kx_start_app "$exec_cmd"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
ok "options dialog confirmed"
kx_find_board || fail "the board did not appear"
wmclass=$(xdotool search --onlyvisible --class '^kelvo-timer$' | grep -cx "$KX_BOARD" || true)
[ "$wmclass" = 1 ] || fail "the board's window class is not kelvo-timer (the menu entry's StartupWMClass)"
ok "board shown at $KX_BX,$KX_BY, window class kelvo-timer"

kx_add_by_key 7 || fail "adding group 7"
sleep 0.5
kx_click_button 0
kx_answer '提示' Return || fail "no start question for group 7"
sleep 2.5
kx_click_button 0
kx_answer '提示' Return || fail "no stop question for group 7"
ok "group 7 added, started, and stopped about 2.5 s later"

for _ in $(seq 50); do
    grep -q '^7=' "$USER_INI" 2>/dev/null && break
    sleep 0.1
done
[ -f "$USER_INI" ] || fail "no $USER_INI after the stop"
echo "--- $USER_INI ---"
cat "$USER_INI"
grep -Eq '^7=0:0[2-3]'$'\r''?$' "$USER_INI" || fail "no 7=0:02 or 7=0:03 under [Timer]"
grep -q '^BackColor=' "$USER_INI" || fail "the confirmed colours are not in $USER_INI"
[ -s "$(dirname "$USER_INI")/timer-journal.csv" ] || fail "the journal is not beside $USER_INI"
beside_after=$(beside)
[ "$beside_after" = "$beside_before" ] || fail "files appeared beside the program: $beside_after"
[ "$(cat "$SITE" 2>/dev/null || true)" = "$site_before" ] || fail "$SITE changed"
ok "the stop and the colours are recorded in $USER_INI, the journal beside it, nothing beside the program"
csv=$("$exec_cmd" --export-results - 2>&1) || fail "--export-results: $csv"
head -n1 <<<"$csv" | grep -q '^rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name' ||
    fail "the CSV's columns: $(head -n1 <<<"$csv")"
grep -Eq '^1,7,7,0:00:0[2-3],[23],[^,]*,[^,]*,,星火队,1,1,第1场比赛' <<<"$csv" ||
    fail "group 7's row does not name its team and mark it over the limit: $csv"
ok "the export names the team, marks the result over the limit and names the contest"
if [ -n "$site_before" ]; then
    site_colour=$(sed -n 's/^BackColor=\([-0-9]*\).*/\1/p' "$SITE" | head -n 1)
    grep -q "^BackColor=$site_colour"$'\r''\?$' "$USER_INI" || fail "the site's colour BackColor=$site_colour was not taken"
    timer_lines=$(sed -n '/^\[Timer\]/,/^\[/p' "$USER_INI" | grep -v '^\[' | tr -d '\r')
    [ "$timer_lines" = "$(grep -E '^7=' "$USER_INI" | tr -d '\r')" ] ||
        fail "results other than this run's are in $USER_INI: $timer_lines"
    ok "the site's colour is taken, its results are not"
fi
kx_kill_app
