#!/usr/bin/env bash
# The exported CSV read back by a real spreadsheet (Gnumeric's ssconvert):
# every result is read as the duration it is (23 seconds, 1 hour 15 minutes
# 2 seconds, 75 hours 2 seconds; the board's m:ss would be read as hours and
# minutes), equal to the seconds column; a text with a comma stays one cell
# and a text that looks like a formula stays text.
#
#   export_spreadsheet.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (ssconvert is not installed).
set -euo pipefail
PROGRAM=${1:?usage: export_spreadsheet.sh PROGRAM}
command -v ssconvert >/dev/null 2>&1 ||
    { echo "SKIP: ssconvert is not installed (gnumeric; bash scripts/install-deps.sh --test installs it)"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-spreadsheet.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }

mkdir -p "$WORK/app" "$WORK/home"
cp "$PROGRAM" "$WORK/app/kelvo-timer"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$WORK/home" timeout 20 "$WORK/app/kelvo-timer" "$@"; }

# Journal lines as the board writes them, each with its check (CRC-32).
line() {
    python3 - "$1" <<'PY'
import sys, zlib
s = sys.argv[1]
print(s + "," + format(zlib.crc32(s.encode()) & 0xffffffff, "08x"))
PY
}
B=8d1f7e0c-0000-4000-8000-000000000001
R=2026-12-13T09:30:00.000+08:00
stop() { # slot group text shown elapsed_ms
    line "2026-12-13T09:40:00.000+08:00,aaaa00000001,stop,$1,$2,$3,stopped,$4,$5,$R,2026-12-13T09:40:00.000+08:00,$B,$((1000 + $1)),10,5,"
}
{
    echo 'time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,pid,pid_start,note,check'
    line "$R,aaaa00000001,open,,,,,,,,,$B,1000,10,5,"
    stop 1 7 7 0:23 23000
    stop 2 8 %E7%94%B2%2C1 75:02 4502000
    stop 3 9 =9 4500:02 270002000
    stop 4 10 %3DA1%2CB1 0:00 0
} >"$WORK/app/timer-log.csv"

run --export-results "$WORK/results.csv" || fail "the export failed"
HOME=$WORK/home ssconvert -T Gnumeric_stf:stf_assistant -O 'format=raw' "$WORK/results.csv" "$WORK/values.csv" \
    >"$WORK/ssconvert.log" 2>&1 || { cat "$WORK/ssconvert.log" >&2; fail "ssconvert could not read the export"; }
echo "# as exported:"; tail -n +2 "$WORK/results.csv" | tr -d '\r' | sed 's/^/#   /'
echo "# as the spreadsheet reads it:"; sed 's/^/#   /' "$WORK/values.csv"

python3 - "$WORK/values.csv" <<'PY' || fail "the spreadsheet read other values (above)"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8")))
header = [h.lstrip("\ufeff") for h in rows[0]]
assert header[:5] == ["rank", "group", "text", "result", "seconds"], header
want = {"7": ("7", 23), "8": ("甲,1", 4502), "9": ("=9", 270002), "10": ("=A1,B1", 0)}
got = {}
for r in rows[1:]:
    cell = dict(zip(header, r))
    days = float(cell["result"])  # a duration is a number of days
    got[cell["group"]] = (cell["text"], round(days * 86400, 3))
    if abs(days * 86400 - float(cell["seconds"])) > 0.001:
        sys.exit(f"group {cell['group']}: result {cell['result']} days is not {cell['seconds']} seconds")
for g, (text, seconds) in want.items():
    if got.get(g) != (text, seconds):
        sys.exit(f"group {g}: read {got.get(g)}, expected {(text, seconds)}")
PY
ok "a spreadsheet reads every result as its duration (23 s, 1:15:02, 75:00:02, 0), equal to the seconds column"
ok "a text with a comma is one cell; texts that look like formulas stay text"
