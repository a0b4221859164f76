#!/usr/bin/env bash
# The live web view end to end: the real program started with --serve under
# Xvfb and operated with xdotool, its page open in headless Chromium (read
# through the DevTools protocol). The page must show the board's groups,
# their times and every change as the board does, and come back by itself
# after the program is killed and started again. Before that: a key too
# short ends the program before it shows anything; after it: /api/results
# is the results sheet's shape, and a name that resolves to this machine
# (DNS rebinding) is refused in Chromium while localhost is served.
#
#   web_e2e.sh PROGRAM KELVO-XSHOT
set -euo pipefail
PROGRAM=${1:?usage: web_e2e.sh PROGRAM KELVO-XSHOT}
KX_SHOT=${2:?usage: web_e2e.sh PROGRAM KELVO-XSHOT}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness web-e2e xdotool chromium python3
# shellcheck source=browser.sh
. "$HERE/browser.sh"

# The page's groups as "第7组 0:03 running" lines, in the page's order.
CELLS='[...document.querySelectorAll(".cell")].map(c => c.querySelector(".num").textContent + " "
       + c.querySelector(".time").textContent + " " + c.dataset.state).join("\n")'
cells() { js "$CELLS"; }
# Waits until the page's groups match the pattern $2 (one per line, * for
# any text); fails with $1.
wait_cells() {
    local deadline=$(($(kx_now_us) + ${3:-1000000})) got
    while :; do
        got=$(cells)
        # shellcheck disable=SC2053
        [[ "$got" == $2 ]] && { ok "$1"; return 0; }
        (($(kx_now_us) < deadline)) || fail "$1: the page shows '$got', expected '$2'"
        sleep 0.05
    done
}
# The page's text for the group in slot $1, and the program's own at the same moment.
page_and_board() {
    cdp eval "fetch('/api/board').then(r => r.json()).then(b => {
        const g = b.groups.find(g => g.slot === $1);
        const c = document.querySelector('.cell[data-slot=\"$1\"] .time');
        return (c ? c.textContent : '-') + ' ' + (g ? g.shown : '-'); })" | tr -d '"'
}
ini_result() { sed -n "s/^$1=//p" "$APPDIR/timer.ini" | tr -d '\r'; }

stop_timer() {
    kx_click_button "$1"
    kx_press_in '提示' Return || fail "slot $1: the stop question"
    kx_wait_no_window '提示' || fail "slot $1: the stop question stays open"
}

kx_start_x || { echo "SKIP: no X server could be started"; exit $SKIP; }

# A key too short to keep anyone out (an unset variable in a script, a
# short key on the command line or in timer.ini): one sentence, a non-zero
# exit, and no window at all.
refused() { # what, then the arguments
    local what=$1 rc=0
    shift
    timeout 20 env "${KX_ENV[@]}" "$APPDIR/kelvo-timer" --serve "127.0.0.1:$PORT" "$@" >"$KX_WORK/refused.out" \
        2>"$KX_WORK/refused.err" || rc=$?
    { [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ]; } || fail "$what: exit status $rc"
    [ "$(wc -l <"$KX_WORK/refused.err")" -eq 1 ] && grep -q "^kelvo-timer will not start: .*at least 8 characters\.$" \
        "$KX_WORK/refused.err" || fail "$what: said '$(cat "$KX_WORK/refused.out" "$KX_WORK/refused.err")'"
    [ -z "$(kx_windows '选项')" ] || fail "$what: a window was shown"
    ok "$what: refused before anything is shown ($(cat "$KX_WORK/refused.err"))"
}
refused "an empty --serve-key" --serve-key ""
refused "a key of 7 characters" --serve-key 1234567
printf '[Web]\nKey=abc\n' >"$APPDIR/timer.ini"
refused "a key of 3 characters in timer.ini"
rm -f "$APPDIR/timer.ini"

start_program
kx_find_board || fail "the board did not appear"
poll 5 grep -q "live view at $URL/" "$KX_WORK/program.log" || fail "the program does not say where the view is"
ok "the program names the address to open: $URL/"

start_browser 1280 720 /
cdp wait 'document.getElementById("state").textContent === "已连接" && !!document.getElementById("empty")' 20 \
    >/dev/null || fail "the page did not connect and show the empty board: $(cdp eval 'document.getElementById("state").textContent + " | " + document.getElementById("grid").innerHTML.slice(0, 300)')"
ok "the page is connected and shows an empty board"

for g in 7 8 9; do
    kx_add_by_key "$g" || fail "adding group $g"
done
wait_cells "three groups added on the board appear on the page within a second" \
    "$(printf '第7组 0:00 waiting\n第8组 0:00 waiting\n第9组 0:00 waiting')"

start_timer 0
T7=$STARTED_AT
start_timer 1
cdp wait 'document.querySelector(".cell[data-slot=\"2\"] .time").textContent === "0:02"' 5 >/dev/null ||
    fail "group 8 does not count on the page"
ok "running groups count on the page"
same=
for _ in 1 2 3 4 5; do
    read -r shown board <<<"$(page_and_board 1)"
    [ "$shown" = "$board" ] && { same=1; break; }
    sleep 0.2
done
[ -n "$same" ] || fail "group 7: the page shows $shown, the program $board"
ok "group 7: the page shows the program's own time ($shown)"

# The contest names group 8's team and sets a limit it is already past (from
# the command line, as another program would): the page shows the name as
# text, above the count, and the count in the red of a count over the limit.
printf '8,<b>星火队</b>\n' >"$KX_WORK/teams.csv"
env "${KX_ENV[@]}" "$APPDIR/kelvo-timer" --teams "$KX_WORK/teams.csv" >/dev/null || fail "--teams"
env "${KX_ENV[@]}" "$APPDIR/kelvo-timer" --limit 0:01 >/dev/null || fail "--limit 0:01"
cdp wait '(() => { const c = document.querySelector(".cell[data-slot=\"2\"]");
    return c.querySelector(".name").textContent === "<b>星火队</b>" && !c.querySelector(".name b")
        && c.classList.contains("over") && getComputedStyle(c.querySelector(".time")).color === "rgb(192, 0, 0)"; })()' 5 >/dev/null ||
    fail "the page does not show group 8's team and its count over the limit: $(cdp eval 'document.querySelector(".cell[data-slot=\"2\"]").outerHTML')"
ok "a team named and a limit set from the command line: the page shows the name as text and the count in red"
cdp shot "${TMPDIR:-/tmp}/kelvo-web-named-over.png" >/dev/null || true # to look at
env "${KX_ENV[@]}" "$APPDIR/kelvo-timer" --limit 0 >/dev/null || fail "--limit 0"
cdp wait '!document.querySelector(".cell[data-slot=\"2\"]").classList.contains("over")' 5 >/dev/null ||
    fail "the limit removed, group 8 stays red"
ok "the limit removed: the count is no longer red"

# Stopped half-way through a second (its fourth, or the first after it the
# question can take an answer): the page shows what the board recorded in
# timer.ini.
kx_stop_at_half_second 0 "$T7" 3 later || fail "stopping group 7"
R7=$(mss "$KX_STOPPED_SECS")
wait_cells "the stop appears on the page within a second" \
    "$(printf '第7组 %s stopped\n第8组 0:0* running\n第9组 0:00 waiting' "$R7")"
expect "the page's result is the one in timer.ini" "$(ini_result 7)" "$R7"
# /api/results: the results sheet's rows of the current contest, read from
# the journal (within the sheet's half-second look at the file).
sheet_has_7() {
    api /api/results | /usr/bin/python3 -c '
import json, sys
sheet = json.load(sys.stdin)
assert sorted(sheet) == ["contest", "contest_name", "rows"] and sheet["contest"] >= 1, sheet
assert sheet["contest_name"] == "第%d场比赛" % sheet["contest"], sheet
for r in sheet["rows"]:
    assert sorted(r) == ["group", "name", "note", "over", "rank", "result", "seconds", "started", "stopped", "text"], r
rows = [r for r in sheet["rows"] if r["group"] == 7]
sys.exit(0 if rows and rows[-1]["result"] == sys.argv[1] and rows[-1]["seconds"] == int(sys.argv[2])
         and rows[-1]["rank"] == 1 and rows[-1]["text"] == "7" and rows[-1]["stopped"] else 1)' "$R7" "$KX_STOPPED_SECS"
}
poll 3 sheet_has_7 || fail "/api/results: $(api /api/results)"
ok "/api/results is the results sheet: {contest, contest_name, rows}, and lists the stop of group 7 as the sheet ranks it"

kx_click_button 0
kx_input '请输入新的组号' 70 || fail "renumbering group 7"
cdp wait "document.querySelector('.cell[data-slot=\"1\"] .num').textContent === '第70组'
          && document.querySelector('.cell[data-slot=\"1\"]').dataset.state === 'waiting'" 1 >/dev/null ||
    fail "the renumbering does not appear on the page within a second"
ok "renumbered 7 -> 70 on the page within a second"

start_timer 2
stop_timer 2
kx_click_button 2
kx_input '请输入新的组号' 0 || fail "hiding group 9"
cdp wait '!document.body.textContent.includes("第9组") && document.querySelectorAll(".cell").length === 2' 1 \
    >/dev/null || fail "group 9 hidden on the board is still on the page"
ok "a hidden group is gone from the page within a second"

# What the page looks like: the board's colours (running digits green, group
# numbers blue, lines bright green) at a desktop, a phone and a projector size.
for size in 1280x720 390x844 3840x2160; do
    digits=$(cdp shot "$KX_WORK/page-$size.png" "${size%x*}" "${size#*x}" \
        'parseFloat(getComputedStyle(document.querySelector(".time")).fontSize)')
    whole=$("$PY" -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print("0,0,%d,%d" % struct.unpack(">II", d[16:24]))' \
        "$KX_WORK/page-$size.png")
    expect "$size screenshot size" "$whole" "0,0,${size/x/,}"
    mapfile -t px < <(kx_env "$KX_SHOT" -i "$KX_WORK/page-$size.png" "count:$whole:008000" "count:$whole:0000ff" \
        "count:$whole:00ff00")
    expect_more "$size screenshot: running digits in the running colour" "${px[0]}" 200
    expect_more "$size screenshot: group numbers in the number colour" "${px[1]}" 100
    expect_more "$size screenshot: lines in the line colour" "${px[2]}" 100
done
expect_more "digits at 3840x2160 are big (px)" "${digits%.*}" 300

# DNS rebinding: a name of someone else's that resolves to this machine is
# refused (421) in a real browser; localhost is served.
in_chromium() { # URL: the page's text as Chromium shows it
    timeout 60 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --no-default-browser-check \
        --disable-extensions --disable-sync --password-store=basic --user-data-dir="$KX_WORK/chrome-rebind" \
        --host-resolver-rules="MAP rebind.example 127.0.0.1" --dump-dom "$1" 2>>"$KX_WORK/chrome.log"
}
dom=$(in_chromium "http://rebind.example:$PORT/api/results")
[[ "$dom" == *"421 "* && "$dom" != *'"rows"'* ]] || fail "a rebound name: Chromium shows '$dom'"
ok "a name that resolves to this machine is refused in Chromium (421), the results not shown"
dom=$(in_chromium "http://localhost:$PORT/api/results")
[[ "$dom" == *'"rows":'* ]] || fail "localhost: Chromium shows '$dom'"
ok "localhost is served in Chromium"

# The program killed and started again: the page says it lost the program,
# then shows the restored board by itself.
kill -KILL "$KX_APP_PID"
wait "$KX_APP_PID" 2>/dev/null || true
KX_APP_PID=
cdp wait 'document.getElementById("state").classList.contains("lost")' 5 >/dev/null ||
    fail "the page does not show that the program is gone"
ok "the page shows the connection lost"
start_program
kx_press_in '提示' Return || fail "no restore question"
kx_wait_no_window '提示' || fail "the restore question stays open"
kx_find_board || fail "the board did not appear after the restart"
cdp wait 'document.getElementById("state").textContent === "已连接"' 15 >/dev/null ||
    fail "the page did not reconnect after the restart"
ok "the page reconnected by itself"
# Group 8 counts on across the kill: under a minute, however slow the restart.
wait_cells "the restored board on the page" \
    "$(printf '第70组 0:00 waiting\n第8组 0:[0-5]* running')" 3000000
echo "# $PASSED checks passed"
