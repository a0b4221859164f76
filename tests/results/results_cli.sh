#!/usr/bin/env bash
# kelvo-timer --export-results and --results on the command line, without a
# display: the CSV of the current contest (or every one), to a file with a
# byte-order mark or to standard output without, and one sentence with a
# non-zero status for what cannot be done. The journal is one that earlier
# versions of the program kept (timer-log.csv, fixed columns), which this one
# reads before its own: each stop is written as the board wrote it (the
# lines below are real journal lines with their checks).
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
HEADER='rank,group,text,result,seconds,started,stopped,note,name,over'

# A journal line with its check (CRC-32 of the line before the check).
line() {
    python3 - "$1" <<'PY'
import sys, zlib
s = sys.argv[1]
print(s + "," + format(zlib.crc32(s.encode()) & 0xffffffff, "08x"))
PY
}
J="$WORK/app/timer-log.csv"
JN="$WORK/app/timer-journal.csv" # the journal this program writes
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
[ "$(head -1 "$WORK/out.csv" | tail -c +4 | tr -d '\r')" = "$HEADER,contest,contest_name" ] || fail "first line: $(head -1 "$WORK/out.csv")"
[ "$(tail -n +2 "$WORK/out.csv" | tr -d '\r')" = "1,5,5,0:05:00,300,2026-12-14T08:00:00+08:00,2026-12-14T08:05:00+08:00,,,,2,第2场比赛" ] ||
    fail "current contest: $(cat "$WORK/out.csv")"
ok "--export-results FILE: the current contest, with a byte-order mark, no display needed"

run --export-results - --all >"$WORK/so" 2>"$WORK/se" || fail "export to -: status $?"
[ "$(head -1 "$WORK/so" | tr -d '\r')" = "$HEADER,contest,contest_name" ] || fail "standard output starts with: $(head -c 20 "$WORK/so" | od -c)"
expected=$'1,9,\'=9,0:00:30,30,2026-12-13T09:31:30+08:00,2026-12-13T09:32:00+08:00,,,,1,第1场比赛\n2,4,"甲,1",0:01:00,60,2026-12-13T09:30:00+08:00,2026-12-13T09:31:00+08:00,,,,1,第1场比赛\n1,5,5,0:05:00,300,2026-12-14T08:00:00+08:00,2026-12-14T08:05:00+08:00,,,,2,第2场比赛'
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

# The program's own records are never written over: by name (also run in
# the results folder), through a link, as a hard link; timer.ini and the
# journal stay as they were. Nothing blocks on a named pipe nobody reads.
printf '[Timer]\r\n5=5:00\r\n' >"$WORK/app/timer.ini"
cp "$J" "$WORK/journal.before"
cp "$WORK/app/timer.ini" "$WORK/ini.before"
unchanged() {
    cmp -s "$J" "$WORK/journal.before" || fail "$1: the journal changed"
    cmp -s "$WORK/app/timer.ini" "$WORK/ini.before" || fail "$1: timer.ini changed"
    [ ! -e "$WORK/app/.timer.lock" ] || fail "$1: a lock file was left"
}
never="which an export never overwrites."
in_app() { (cd "$WORK/app" && run "$@"); }
rc=0
in_app --export-results timer-log.csv >"$WORK/so" 2>"$WORK/se" || rc=$?
[ "$rc" -ne 0 ] && [ "$(cat "$WORK/se")" = "Unable to export to timer-log.csv: it is the program's journal, $never" ] ||
    fail "export onto timer-log.csv in the results folder: status $rc, said '$(cat "$WORK/se")'"
unchanged "timer-log.csv by name"
ok "export onto timer-log.csv, run in the results folder: refused (status $rc)"
rc=0
in_app --export-results timer.ini >"$WORK/so" 2>"$WORK/se" || rc=$?
[ "$rc" -ne 0 ] && [ "$(cat "$WORK/se")" = "Unable to export to timer.ini: it is the program's results file timer.ini, $never" ] ||
    fail "export onto timer.ini: status $rc, said '$(cat "$WORK/se")'"
unchanged "timer.ini by name"
ok "export onto timer.ini, run in the results folder: refused (status $rc)"
expect_error "export onto the lock" "Unable to export to $WORK/app/.timer.lock: it is the lock of the program's results, $never" \
    --export-results "$WORK/app/.timer.lock"
ln -s app/timer-log.csv "$WORK/link.csv"
expect_error "export through a link to the journal" "Unable to export to $WORK/link.csv: it is the program's journal, $never" \
    --export-results "$WORK/link.csv"
ln "$WORK/app/timer.ini" "$WORK/hard.csv"
expect_error "export onto a hard link of timer.ini" \
    "Unable to export to $WORK/hard.csv: it is the program's results file timer.ini, $never" --export-results "$WORK/hard.csv"
unchanged "links"
rc=0
run --export-results - >>"$J" 2>"$WORK/se" || rc=$?
[ "$rc" -ne 0 ] &&
    [ "$(cat "$WORK/se")" = "Unable to export to standard output: it is the program's journal, $never" ] ||
    fail "standard output appended to the journal: status $rc, said '$(cat "$WORK/se")'"
unchanged "standard output appended to the journal"
ok "standard output appended to the journal: refused (status $rc)"
rm "$WORK/link.csv" "$WORK/hard.csv"
mkfifo "$WORK/pipe.csv"
expect_error "export to a named pipe nobody reads does not block" \
    "Unable to export to $WORK/pipe.csv: it is a named pipe, not a regular file." --export-results "$WORK/pipe.csv"
rm "$WORK/pipe.csv"
expect_error "export to a folder" "Unable to export to $WORK: it is a folder, not a regular file." --export-results "$WORK"

# A failed export leaves the file it would replace as it was: here the
# system lets files grow to 1 KB only, and the CSV is larger.
for g in $(seq 10 59); do
    line "2026-12-14T09:$g:00.000+08:00,aaaa00000001,stop,4,$g,$g,stopped,1:00,60000,2026-12-14T09:00:00.000+08:00,2026-12-14T09:$g:00.000+08:00,$B,$((6000 + g)),10,5," >>"$J"
done
printf 'the previous export\r\n' >"$WORK/prev.csv"
rc=0
(ulimit -f 1 && trap '' XFSZ && run --export-results "$WORK/prev.csv") >"$WORK/so" 2>"$WORK/se" || rc=$?
[ "$rc" -ne 0 ] && [ "$(cat "$WORK/se")" = "Unable to write to $WORK/prev.csv." ] ||
    fail "a failed export: status $rc, said '$(cat "$WORK/se")'"
[ "$(cat "$WORK/prev.csv")" = $'the previous export\r' ] || fail "a failed export changed the file: $(head -c 80 "$WORK/prev.csv")"
[ -z "$(find "$WORK" -maxdepth 1 -name '.prev.csv.tmp-*')" ] || fail "a failed export left its temporary file"
ok "an export that fails midway leaves the previous file as it was (status $rc)"
cp "$WORK/journal.before" "$J"
mv "$J" "$WORK/away.csv"
expect_error "no journal" "No results have been recorded yet: $JN does not exist." --export-results -
mkfifo "$JN"
expect_error "a FIFO at the journal's name does not block" "$JN is not a journal file." --export-results -
rm "$JN"
ln -s /dev/zero "$JN"
expect_error "a link to a device is not read" "$JN is not a journal file." --export-results -
rm "$JN"
# At the earlier journal's name neither blocks: it is passed over.
mkfifo "$J"
run --export-results - >"$WORK/so" 2>"$WORK/se" && fail "a FIFO at the earlier name: status 0"
[ "$(cat "$WORK/se")" = "No results have been recorded yet: $JN does not exist." ] ||
    fail "a FIFO at the earlier name: said '$(cat "$WORK/se")'"
ok "a FIFO at the earlier journal's name does not block"
rm "$J"
mv "$WORK/away.csv" "$J"
expect_error "--results without a display says so" "kelvo-timer needs a desktop session*" --results
