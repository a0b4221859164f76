#!/usr/bin/env bash
# The hall page (/results) and the board page's states end to end: the real
# program with --serve under Xvfb, its teams named from a file (markup, a
# script and a formula among the names) and a time limit set, groups
# started and stopped with xdotool; the pages in headless Chromium (read
# through the DevTools protocol) at a projector's 1920 x 1080 and a phone's
# 390 x 844. The hall page must rank the stops as the results sheet does,
# show the names as text and "超时" past the limit, show a new stop within a
# second, fit the projector and never scroll sideways on the phone; with
# many stops (another copy of the program writing to the same journal) it
# pages rather than cutting rows off. The board page must say each group's
# state in a word. Opened with a key, each page carries it on in its link
# to the other and in its requests. The four screenshots are kept in
# $KELVO_HALL_SHOTS when it is set.
#
#   hall_e2e.sh PROGRAM KELVO-XSHOT
set -euo pipefail
PROGRAM=${1:?usage: hall_e2e.sh PROGRAM KELVO-XSHOT}
KX_SHOT=${2:?usage: hall_e2e.sh PROGRAM KELVO-XSHOT}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness hall-e2e xdotool chromium python3
# shellcheck source=browser.sh
. "$HERE/browser.sh"
SHOTS=${KELVO_HALL_SHOTS:-$KX_WORK/shots}
mkdir -p "$SHOTS"

# The hall page's rows as "rank|第n组|name|result|mark" lines, in order.
ROWS='[...document.querySelectorAll("#list .row")].map(r => [".rank", ".num", ".name", ".time", ".mark"]
      .map(s => r.querySelector(s).textContent).join("|")).join("\n")'
# The same rows as the results sheet ranks them (/api/results), with the
# mark the page must show for a result past the limit.
sheet_rows() {
    api /api/results | "$PY" -c '
import json, sys
for r in json.load(sys.stdin)["rows"]:
    if r["rank"]:
        print("%d|第%s组|%s|%s|%s" % (r["rank"], r["text"], r["name"], r["result"], "超时" if r["over"] else ""))'
}

kx_start_x || { echo "SKIP: no X server could be started"; exit $SKIP; }

# The contest's teams, hostile names among them, and a limit of 8 s.
NAMES=('<b>星火队</b>' '<script>alert(1)</script>' "=cmd|' /C calc'!A0" '晨光队' '一支名字很长很长很长很长很长很长很长很长的队伍' '&amp; 六队')
{
    echo 'number,name'
    for i in "${!NAMES[@]}"; do echo "$((i + 1)),${NAMES[i]}"; done
} >"$KX_WORK/teams.csv"
kx_env "$APPDIR/kelvo-timer" --teams "$KX_WORK/teams.csv" >/dev/null || fail "--teams"
kx_env "$APPDIR/kelvo-timer" --limit 0:08 >/dev/null || fail "--limit 0:08"

start_program
kx_find_board || fail "the board did not appear"
poll 5 grep -q "live view at $URL/" "$KX_WORK/program.log" || fail "the program does not say where the view is"

start_browser 1920 1080 /results --hide-scrollbars
cdp wait 'document.getElementById("state").textContent === "已连接"
          && document.getElementById("empty").textContent === "还没有成绩"' 20 >/dev/null ||
    fail "the hall page did not connect and say there are no results: $(js 'document.body.innerText')"
# The first contest, never named (no 新比赛 yet), is shown by its number.
expect "the hall page's heading names the contest" "$(js 'document.getElementById("title").textContent')" "第1场比赛 · 成绩"
ok "the hall page is connected and says there are no results yet"

for g in 1 2 3 4 5 6; do
    kx_add_by_key "$g" || fail "adding group $g"
done
start_timer 0
T1=$STARTED_AT
start_timer 1
T2=$STARTED_AT
start_timer 2
start_timer 3
T4=$STARTED_AT
kx_stop_at_half_second 0 "$T1" 1 later || fail "stopping group 1"
S1=$KX_STOPPED_SECS
kx_stop_at_half_second 1 "$T2" 2 later || fail "stopping group 2"
S2=$KX_STOPPED_SECS
kx_stop_at_half_second 3 "$T4" 10 later || fail "stopping group 4"
S4=$KX_STOPPED_SECS
((S1 <= 8)) || fail "the machine was too slow to stop group 1 within the limit ($S1 s)"
ok "groups 1, 2 and 4 stopped at $S1, $S2 and $S4 s (limit 8 s); group 3 runs on"

# The page ranks them as the results sheet does: names as they were
# typed, "超时" past the limit.
want=$(sheet_rows)
[ "$(wc -l <<<"$want")" -eq 3 ] || fail "/api/results: $(api /api/results)"
deadline=$(($(kx_now_us) + 3000000))
until [ "$(js "$ROWS")" = "$want" ]; do
    (($(kx_now_us) < deadline)) || fail "the hall page shows '$(js "$ROWS")', the sheet '$want'"
    sleep 0.1
done
ok "the hall page lists the three stops as the results sheet ranks them: $(tr '\n' ';' <<<"$want")"
[[ "$want" == *"|第4组|晨光队|$(mss "$S4")|超时" ]] || fail "group 4 ($S4 s) is not marked 超时: $want"
[[ "$want" == *"|第1组|<b>星火队</b>|$(mss "$S1")|"$'\n'* ]] || fail "group 1: $want"
ok "a result past the limit says 超时, one within it does not"
expect "no markup from a name became an element" \
    "$(js 'document.querySelectorAll("#list b, #list script, #list i").length')" 0
expect "the over mark is a word, not only a colour" \
    "$(js '[...document.querySelectorAll("#list .is-over .mark")].map(m => m.textContent).join(",")')" "超时"

# A new stop appears within a second of the answer to the stop question.
js 'window.hallSeen = []; new MutationObserver(() => {
        const n = document.querySelectorAll("#list .row").length;
        if (!hallSeen.length || hallSeen[hallSeen.length - 1][1] !== n) hallSeen.push([Date.now(), n]);
    }).observe(document.getElementById("list"), {childList: true}); "ok"' >/dev/null
kx_click_button 2
w=$(kx_wait_window '提示') || fail "the stop question of group 3"
found=$(kx_now_us)
kx_focus "$w"
kx_seen '提示' "$found"
ANSWERED_MS=$(($(kx_now_us) / 1000)) # just before the answer: the time measured is never less than it took
xdotool key Return
kx_wait_no_window '提示' || fail "the stop question of group 3 stays open"
cdp wait 'document.querySelectorAll("#list .row").length === 4' 5 >/dev/null ||
    fail "the fourth stop does not appear on the hall page: $(js "$ROWS")"
shown_ms=$(js 'hallSeen.find(s => s[1] === 4)[0]')
latency=$((shown_ms - ANSWERED_MS))
((latency < 1000)) || fail "the new stop appeared $latency ms after the answer"
ok "a new stop appears on the hall page $latency ms after the stop question is answered"
want=$(sheet_rows)
expect "the hall page after the fourth stop is the sheet" "$(js "$ROWS")" "$want"
[[ "$want" == *"|第3组|=cmd|' /C calc'!A0|"*"|超时" ]] || fail "group 3: $want"

# The projector: big type, every row on the screen, the first at the top.
fit=$(cdp shot "$SHOTS/results-1920x1080.png" 1920 1080 'JSON.stringify((() => {
    const rows = [...document.querySelectorAll("#list .row")], r0 = rows[0].getBoundingClientRect();
    const last = rows[rows.length - 1].getBoundingClientRect();
    return { font: parseFloat(getComputedStyle(rows[0].querySelector(".time")).fontSize),
             top: Math.round(r0.top), bottom: Math.round(last.bottom), height: innerHeight,
             wide: document.documentElement.scrollWidth - innerWidth }; })())')
"$PY" - "$fit" <<'EOF' || fail "the hall page at 1920 x 1080: $fit"
import json, sys
f = json.loads(json.loads(sys.argv[1]))
assert f["font"] >= 60 and f["top"] < 200 and f["bottom"] <= f["height"] and f["wide"] <= 0, f
EOF
ok "1920 x 1080: the results in big type ($fit)"

# The phone: no sideways scrolling; rank, number, name and result of every
# row inside the screen.
phone=$(cdp shot "$SHOTS/results-390x844.png" 390 844 'JSON.stringify((() => {
    const out = { wide: document.documentElement.scrollWidth - innerWidth, cut: [] };
    document.querySelectorAll("#list .row").forEach(r => [".rank", ".num", ".name", ".time"].forEach(s => {
        const b = r.querySelector(s).getBoundingClientRect();
        if (b.left < 0 || b.right > innerWidth || b.width < 8) out.cut.push(s + " " + r.textContent);
    }));
    out.font = parseFloat(getComputedStyle(document.querySelector("#list .time")).fontSize);
    return out; })())')
"$PY" - "$phone" <<'EOF' || fail "the hall page at 390 x 844: $phone"
import json, sys
f = json.loads(json.loads(sys.argv[1]))
assert f["wide"] <= 0 and not f["cut"] and f["font"] >= 16, f
EOF
ok "390 x 844: no sideways scrolling, rank, number, name and result of every row on the screen ($phone)"

# Many stops: another copy of the program appends 40 more to the journal.
# The projector then shows pages (the first three on every page), never a
# row cut off.
"$PY" - "$APPDIR/timer-journal.csv" <<'EOF' || fail "appending stops to the journal"
import sys, zlib
path = sys.argv[1]
lines = open(path, encoding="ascii").read().splitlines()
names = lines[0].split(",")
stop = next(l for l in reversed(lines) if l.split(",")[names.index("event")] == "stop").split(",")
out = []
for k in range(40):
    f = list(stop)
    secs = 3 + 5 * k
    f[names.index("run")] = "0a1b2c3d4e5f"
    f[names.index("slot")] = str(k + 1)
    f[names.index("group")] = f[names.index("text")] = str(100 + k)
    f[names.index("shown")] = "%d:%02d" % (secs // 60, secs % 60)
    f[names.index("elapsed_ms")] = str(secs * 1000 + 200)
    if "name" in names:
        f[names.index("name")] = ""
    body = ",".join(f[:-1])
    out.append(body + ",%08x\n" % (zlib.crc32(body.encode()) & 0xffffffff))
with open(path, "a", encoding="ascii") as j:
    j.write("".join(out))
EOF
cdp wait 'document.getElementById("page").textContent !== ""' 5 >/dev/null ||
    fail "44 results at 1920 x 1080 are not paged: $(js 'document.getElementById("bar").innerText')"
many=$(cdp shot "$SHOTS/results-many-1920x1080.png" 1920 1080 'JSON.stringify((() => {
    const rows = [...document.querySelectorAll("#list .row")];
    return { page: document.getElementById("page").textContent, rows: rows.length,
             first: rows[0].querySelector(".rank").textContent,
             bottom: Math.max(...rows.map(r => r.getBoundingClientRect().bottom)), height: innerHeight,
             font: parseFloat(getComputedStyle(rows[0].querySelector(".time")).fontSize) }; })())')
"$PY" - "$many" <<'EOF' || fail "44 results at 1920 x 1080: $many"
import json, sys
f = json.loads(json.loads(sys.argv[1]))
assert f["page"] in ("第 1/2 页", "第 2/2 页") and f["first"] == "1" and 19 <= f["rows"] < 44, f
assert f["bottom"] <= f["height"] and f["font"] >= 36, f
EOF
ok "44 results at 1920 x 1080: pages that turn by themselves, no row cut off ($many)"
shown_page=$("$PY" -c 'import json, sys; print(json.loads(json.loads(sys.argv[1]))["page"])' "$many")
cdp wait "document.getElementById('page').textContent !== '$shown_page'" 12 >/dev/null ||
    fail "the hall page does not turn from $shown_page"
expect "the other page begins with the first three as well" \
    "$(js '[...document.querySelectorAll("#list .row .rank")].slice(0, 3).map(r => r.textContent).join(",")')" "1,2,3"

# The board page: every group's state in a word as well as a colour.
start_timer 4
cdp open "$URL/" >/dev/null
cdp wait 'document.getElementById("state").textContent === "已连接" && document.querySelectorAll(".cell").length === 6' 10 \
    >/dev/null || fail "the board page did not open"
TAGS='[...document.querySelectorAll(".cell")].map(c => c.querySelector(".num").textContent + " " + c.dataset.state
      + " " + c.querySelector(".tag").textContent).join("\n")'
over2=$( ((S2 > 8)) && echo "·超时" || true)
want="第1组 stopped 已停
第2组 stopped 已停$over2
第3组 stopped 已停·超时
第4组 stopped 已停·超时
第5组 running 计时
第6组 waiting 等待"
expect "the board page says each group's state" "$(js "$TAGS")" "$want"
for size in 1920x1080 390x844; do
    got=$(cdp shot "$SHOTS/board-$size.png" "${size%x*}" "${size#*x}" 'JSON.stringify((() => {
        const out = { wide: document.documentElement.scrollWidth - innerWidth, cut: [] };
        document.querySelectorAll(".cell .tag").forEach(t => {
            const b = t.getBoundingClientRect(), c = t.closest(".cell").getBoundingClientRect();
            if (b.left < c.left || b.right > c.right || b.width < 8) out.cut.push(t.textContent);
        });
        return out; })())')
    "$PY" - "$got" <<'EOF' || fail "the board page at $size: $got"
import json, sys
f = json.loads(json.loads(sys.argv[1]))
assert f["wide"] <= 0 and not f["cut"], f
EOF
    ok "the board page at $size: every state word inside its box, no sideways scrolling"
done
cdp wait 'document.querySelector(".cell[data-slot=\"5\"] .tag").textContent === "超时"' 15 >/dev/null ||
    fail "group 5 past the limit: $(js "$TAGS")"
ok "a running count past the limit says 超时 on the board page"
expect "the board page links to the hall page" "$(js 'document.getElementById("results-link").getAttribute("href")')" \
    "/results"

# Opened with a key (this program asks for none), each page carries it on:
# in its link to the other, and the hall page in its requests.
cdp open "$URL/?key=a%20b" >/dev/null
cdp wait 'location.search === "?key=a%20b" && document.getElementById("state").textContent === "已连接"' 10 >/dev/null ||
    fail "the board page opened with a key did not connect"
expect "the board page's link keeps the key" "$(js 'document.getElementById("results-link").getAttribute("href")')" \
    "/results?key=a%20b"
cdp open "$URL/results?key=a%20b" >/dev/null
cdp wait 'location.search === "?key=a%20b" && document.getElementById("state").textContent === "已连接"
          && performance.getEntriesByType("resource").some(e => e.name.endsWith("/api/results?key=a%20b"))' 10 \
    >/dev/null ||
    fail "the hall page opened with a key does not read the results with it"
expect "the hall page's link keeps the key" "$(js 'document.getElementById("board-link").getAttribute("href")')" \
    "/?key=a%20b"
echo "# screenshots in $SHOTS"
echo "# $PASSED checks passed"
