#!/usr/bin/env bash
# `cmake --install --prefix` to a prefix other than the one configured: the
# installed program knows it is installed (its menu entry, metainfo and
# documentation lie beside its folder) and keeps its results in the user's
# own folder, never in the install tree, even though it could write there
# (as root can). A copy of the same program in a folder of its own keeps
# them beside itself.
#
#   install_prefix.sh CMAKE BUILD_DIR
set -euo pipefail
CMAKE=${1:?usage: install_prefix.sh CMAKE BUILD_DIR}
BUILD=${2:?usage: install_prefix.sh CMAKE BUILD_DIR}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-prefix.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }

PREFIX=$WORK/opt/kelvo
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log" >&2; fail "cmake --install --prefix $PREFIX"; }
BIN=$PREFIX/bin
[ -x "$BIN/kelvo-timer" ] || fail "no $BIN/kelvo-timer"
[ -w "$BIN" ] || fail "the test needs to be able to write into $BIN"
ok "installed into $PREFIX"

HOMEDIR=$WORK/home
USERDIR=$HOMEDIR/.local/share/kelvo-timer
mkdir -p "$HOMEDIR"
run() { # program args...
    local program=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$HOMEDIR" timeout 20 "$program" "$@"
}
expect_place() { # what program folder
    local what=$1 program=$2 folder=$3 rc=0
    run "$program" --export-results - >"$WORK/so" 2>"$WORK/se" || rc=$?
    [ "$rc" -ne 0 ] && [ "$(cat "$WORK/se")" = "No results have been recorded yet: $folder/timer-journal.csv does not exist." ] ||
        fail "$what: status $rc, said '$(cat "$WORK/se")'"
    ok "$what: the results place is $folder"
}
expect_place "the installed program" "$BIN/kelvo-timer" "$USERDIR"

# Its results, in the user's folder, are the ones it exports; nothing is
# written beside it.
line() {
    python3 - "$1" <<'PY'
import sys, zlib
s = sys.argv[1]
print(s + "," + format(zlib.crc32(s.encode()) & 0xffffffff, "08x"))
PY
}
B=8d1f7e0c-0000-4000-8000-000000000001
mkdir -p "$USERDIR"
{
    echo 'time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,pid,pid_start,note,check'
    line "2026-12-13T09:30:00.000+08:00,aaaa00000001,open,,,,,,,,,$B,1000,10,5,"
    line "2026-12-13T09:31:00.000+08:00,aaaa00000001,stop,1,4,4,stopped,1:00,60000,2026-12-13T09:30:00.000+08:00,2026-12-13T09:31:00.000+08:00,$B,2000,10,5,"
} >"$USERDIR/timer-log.csv"
ls -A "$BIN" >"$WORK/bin.before"
run "$BIN/kelvo-timer" --export-results "$WORK/out.csv" || fail "the installed program's export failed"
grep -q '^1,4,4,[0-9:]*,60,' "$WORK/out.csv" || fail "the export is not the user's results: $(cat "$WORK/out.csv")"
ls -A "$BIN" | diff -u "$WORK/bin.before" - || fail "something was written beside the installed program"
ok "the installed program exports the user's results and writes nothing beside itself"

# The same program copied into a folder of its own is a copy.
mkdir -p "$WORK/copy"
cp "$BIN/kelvo-timer" "$WORK/copy/"
expect_place "a copy in a folder of its own" "$WORK/copy/kelvo-timer" "$WORK/copy"
