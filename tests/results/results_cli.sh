#!/usr/bin/env bash
# kelvo-timer --export-results and --results on the command line, without a
# display: the CSV of the current contest (or every one), to a file with a
# byte-order mark or to standard output without, and one sentence with a
# non-zero status for what cannot be done. The journal is made by the
# program itself: each stop is written as the board writes it (the lines
# below are real journal lines with their checks).
#
#   results_cli.sh PROGRAM
set -euo pipefail
PROGRAM=${1:?usage: results_cli.sh PROGRAM}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-results-cli.XXXXXX")
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }

mkdir -p "$WORK/app" "$WORK/home"
cp "$PROGRAM" "$WORK/app/kelvo-timer"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME HOME="$WORK/home" timeout 20 "$WORK/app/kelvo-timer" "$@"; }
HEADER='rank,group,text,result,seconds,started,stopped,note'

# A journal line with its check (CRC-32 of the line before the check).
line() {
    python3 - "$1" <<'PY'
import sys, zlib
s = sys.argv[1]
print(s + "," + format(zlib.crc32(s.encode()) & 0xffffffff, "08x"))
PY
}
J="$WORK/app/timer-log.csv"
B=8d1f7e0c-0000-4000-8000-000000000001
{
    echo 'time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,pid,pid_start,note,check'
    line "2026-12-13T09:30:00.000+08:00,aaaa00000001,open,,,,,,,,,$B,1000,10,5,"
    line "2026-12-13T09:31:00.000+08:00,aaaa00000001,stop,1,4,%E7%94%B2%2C1,stopped,1:00,60000,2026-12-13T09:30:00.000+08:00,2026-12-13T09:31:00.000+08:00,$B,2000,10,5,"
    line "2026-12-13T09:32:00.000+08:00,aaaa00000001,stop,2,9,=9,stopped,0:30,30000,2026-12-13T09:31:30.000+08:00,2026-12-13T09:32:00.000+08:00,$B,3000,10,5,"
    line "2026-12-14T08:00:00.000+08:00,bbbb00000002,contest,,,,,,,,,$B,4000,11,6,"
    line "2026-12-14T08:05:00.000+08:00,aaaa00000001,stop,3,5,5,stopped,5:00,300000,2026-12-14T08:00:00.000+08:00,2026-12-14T08:05:00.000+08:00,$B,5000,10,5,"
} >"$J"

run --export-results "$WORK/out.csv" >"$WORK/so" 2>"$WORK/se" || fail "export: status $?: $(cat "$WORK/se")"
[ ! -s "$WORK/so" ] && [ ! -s "$WORK/se" ] || fail "export printed something: $(cat "$WORK/so" "$WORK/se")"
[ "$(head -c 3 "$WORK/out.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "no byte-order mark in the file"
[ "$(head -1 "$WORK/out.csv" | tail -c +4 | tr -d '\r')" = "$HEADER,contest" ] || fail "first line: $(head -1 "$WORK/out.csv")"
[ "$(tail -n +2 "$WORK/out.csv" | tr -d '\r')" = "1,5,5,5:00,300,2026-12-14T08:00:00+08:00,2026-12-14T08:05:00+08:00,,2" ] ||
    fail "current contest: $(cat "$WORK/out.csv")"
ok "--export-results FILE: the current contest, with a byte-order mark, no display needed"

run --export-results - --all >"$WORK/so" 2>"$WORK/se" || fail "export to -: status $?"
[ "$(head -1 "$WORK/so" | tr -d '\r')" = "$HEADER,contest" ] || fail "standard output starts with: $(head -c 20 "$WORK/so" | od -c)"
expected=$'1,9,\'=9,0:30,30,2026-12-13T09:31:30+08:00,2026-12-13T09:32:00+08:00,,1\n2,4,"甲,1",1:00,60,2026-12-13T09:30:00+08:00,2026-12-13T09:31:00+08:00,,1\n1,5,5,5:00,300,2026-12-14T08:00:00+08:00,2026-12-14T08:05:00+08:00,,2'
[ "$(tail -n +2 "$WORK/so" | tr -d '\r')" = "$expected" ] || fail "--all: $(cat "$WORK/so")"
ok "--export-results - --all: every contest on standard output, without a byte-order mark"

# Damaged lines: the good ones are exported, the rest counted in one sentence.
cp "$J" "$WORK/good.csv"
sed -i '3s/stopped,1:00/stopped,9:00/' "$J"
echo 'not a line of the journal' >>"$J"
run --export-results - --all >"$WORK/so" 2>"$WORK/se" || fail "damaged: status $?"
[ "$(tail -n +2 "$WORK/so" | wc -l)" -eq 2 ] || fail "damaged: $(cat "$WORK/so")"
[ "$(cat "$WORK/se")" = "Skipped 2 damaged lines of $J." ] || fail "damaged: said '$(cat "$WORK/se")'"
ok "a damaged journal exports its good lines and says how many were skipped"
cp "$WORK/good.csv" "$J"

expect_error() {
    local what=$1 pattern=$2 rc=0
    shift 2
    run "$@" >"$WORK/so" 2>"$WORK/se" || rc=$?
    [ "$rc" -ne 0 ] || fail "$what: exit status 0"
    [ "$(wc -l <"$WORK/se")" -eq 1 ] || fail "$what: $(cat "$WORK/se")"
    [[ "$(cat "$WORK/se")" == $pattern ]] || fail "$what: said '$(cat "$WORK/se")'"
    ok "$what (status $rc)"
}
expect_error "an unwritable file" "Unable to write to $WORK/none/x.csv." --export-results "$WORK/none/x.csv"
expect_error "no file name" "--export-results needs a file name*" --export-results
mv "$J" "$WORK/away.csv"
expect_error "no journal" "No results have been recorded yet: $J does not exist." --export-results -
mkfifo "$J"
expect_error "a FIFO at the journal's name does not block" "$J is not a journal file." --export-results -
rm "$J"
ln -s /dev/zero "$J"
expect_error "a link to a device is not read" "$J is not a journal file." --export-results -
rm "$J"
mv "$WORK/away.csv" "$J"
expect_error "--results without a display says so" "kelvo-timer needs a desktop session*" --results
