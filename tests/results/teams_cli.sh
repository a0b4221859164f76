#!/usr/bin/env bash
# kelvo-timer --teams FILE and --limit m:ss on the command line, without a
# display: the names and the limit go into the journal of the current
# contest, and the export shows them; bad lines are named and skipped; a
# file that is no list of teams (a FIFO, GBK, binary) is refused in one
# sentence, at once, and nothing changes.
#
#   teams_cli.sh PROGRAM
set -euo pipefail
PROGRAM=${1:?usage: teams_cli.sh PROGRAM}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-teams-cli.XXXXXX")
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }

mkdir -p "$WORK/app" "$WORK/home"
cp "$PROGRAM" "$WORK/app/kelvo-timer"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME HOME="$WORK/home" timeout 20 "$WORK/app/kelvo-timer" "$@"; }
JN="$WORK/app/timer-journal.csv"

# A journal line with its check (CRC-32 of the line before the check).
line() {
    python3 - "$1" <<'PY'
import sys, zlib
s = sys.argv[1]
print(s + "," + format(zlib.crc32(s.encode()) & 0xffffffff, "08x"))
PY
}
B=8d1f7e0c-0000-4000-8000-000000000001
{
    echo 'time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,pid,pid_start,note,check,format=2'
    line "2026-12-13T09:31:00.000+08:00,aaaa00000001,stop,1,7,7,stopped,1:00,60000,2026-12-13T09:30:00.000+08:00,2026-12-13T09:31:00.000+08:00,$B,2000,10,5,"
    line "2026-12-13T09:32:01.000+08:00,aaaa00000001,stop,2,8,8,stopped,2:01,121000,2026-12-13T09:30:00.000+08:00,2026-12-13T09:32:01.000+08:00,$B,3000,10,5,"
} >"$JN"

printf '\xef\xbb\xbfnumber,name\r\n7,星火队\r\nx,bad\r\n8,"=cmd|'"'"' /C calc'"'"'!A0"\r\n9,\r\n' >"$WORK/teams.csv"
rc=0
run --teams "$WORK/teams.csv" >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" -eq 0 ] || fail "--teams: status $rc: $(cat "$WORK/out" "$WORK/err")"
[ "$(cat "$WORK/out")" = "kelvo-timer: 2 team names set for the current contest (2 lines skipped)." ] ||
    fail "--teams said: $(cat "$WORK/out")"
[ "$(cat "$WORK/err")" = "kelvo-timer: $WORK/teams.csv line 3: \"x\" is not a group number, skipped.
kelvo-timer: $WORK/teams.csv line 5: the name is empty, skipped." ] || fail "--teams bad lines: $(cat "$WORK/err")"
ok "--teams FILE: names set, bad lines named with their line numbers and skipped (status 0)"

run --limit 2:00 >"$WORK/out" 2>"$WORK/err" || fail "--limit 2:00: $(cat "$WORK/err")"
[ "$(cat "$WORK/out")" = "kelvo-timer: the current contest's time limit is 2:00." ] || fail "--limit said: $(cat "$WORK/out")"
run --export-results - >"$WORK/csv" 2>"$WORK/err" || fail "export: $(cat "$WORK/err")"
expected=$'rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name\n1,7,7,0:01:00,60,2026-12-13T09:30:00+08:00,2026-12-13T09:31:00+08:00,,星火队,,1,第1场比赛\n2,8,8,0:02:01,121,2026-12-13T09:30:00+08:00,2026-12-13T09:32:01+08:00,,\'=cmd|\' /C calc\'!A0,1,1,第1场比赛'
[ "$(tr -d '\r' <"$WORK/csv")" = "$expected" ] || fail "export: $(cat "$WORK/csv")"
ok "--limit 2:00: the export names the teams (a formula as text) and marks 2:01 over"

run --limit 0 >"$WORK/out" 2>&1 || fail "--limit 0: $(cat "$WORK/out")"
run --export-results - | tr -d '\r' | grep -q ',星火队,,1,第1场比赛$' || fail "--limit 0 left a mark"
[ "$(run --export-results - | tr -d '\r' | tail -1 | rev | cut -d, -f3 | rev)" = "" ] || fail "--limit 0: still over"
ok "--limit 0 removes the limit"

refused() { # what, expected sentence, args
    local what=$1 expected=$2 rc=0
    shift 2
    local before
    before=$(cat "$JN")
    run "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" -ne 0 ] || fail "$what: status 0"
    [ ! -s "$WORK/out" ] || fail "$what: said on standard output: $(cat "$WORK/out")"
    [ "$(cat "$WORK/err")" = "$expected" ] || fail "$what: $(cat "$WORK/err")"
    [ "$(cat "$JN")" = "$before" ] || fail "$what: the journal changed"
    ok "$what: refused (status $rc), nothing changed"
}
mkfifo "$WORK/fifo"
refused "a FIFO with no writer" "kelvo-timer: No team names were read from $WORK/fifo: it is not a regular file." \
    --teams "$WORK/fifo"
printf 'number,name\n7,\xd0\xc7\xbb\xf0\xb6\xd3\n' >"$WORK/gbk.csv"
refused "a GBK file" "kelvo-timer: No team names were read from $WORK/gbk.csv: it is not UTF-8 text (perhaps GBK): save it as UTF-8 (CSV UTF-8) and try again." \
    --teams "$WORK/gbk.csv"
head -c 4096 /dev/urandom >"$WORK/binary"
printf '\0' >>"$WORK/binary"
refused "a binary file" "kelvo-timer: No team names were read from $WORK/binary: it holds NUL bytes: a binary file, not a CSV text." \
    --teams "$WORK/binary"
printf 'number,name\nx,y\n' >"$WORK/none.csv"
rc=0
run --teams "$WORK/none.csv" >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" -eq 1 ] && grep -q "line 2: \"x\" is not a group number" "$WORK/err" &&
    grep -q "No team names were read from $WORK/none.csv: it has no line of a number and a name." "$WORK/err" ||
    fail "a file without a good line: status $rc: $(cat "$WORK/err")"
ok "a file without a good line: its bad lines named, status 1"
refused "a limit that is no time" "kelvo-timer: \"5:60\" is not a time limit: give minutes and seconds as m:ss (5:00), or 0 for none." \
    --limit 5:60
