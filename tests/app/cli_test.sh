#!/usr/bin/env bash
# The program's command line, and where it keeps its results, as its --help
# line tells them: a copy in a folder of its own records beside itself; a
# copy in a folder without write permission records in the per-user file.
#
#   cli_test.sh PROGRAM
set -euo pipefail
PROGRAM=${1:?usage: cli_test.sh PROGRAM}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-cli.XXXXXX")
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok - $*"; }

mkdir -p "$WORK/app" "$WORK/home"
cp "$PROGRAM" "$WORK/app/kelvo-timer" # the program is one file: a copy of it is all it needs
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME HOME="$WORK/home" "$@"; }

# expect_one_line WHAT EXPECTED ARGS...: exit 0, exactly the one line on
# standard output, nothing on standard error.
expect_one_line() {
    local what=$1 expected=$2 rc=0
    shift 2
    run "$WORK/app/kelvo-timer" "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" -eq 0 ] || fail "$what: exit status $rc"
    [ ! -s "$WORK/err" ] || fail "$what: wrote to standard error: $(cat "$WORK/err")"
    [ "$(wc -l <"$WORK/out")" -eq 1 ] || fail "$what: $(wc -l <"$WORK/out") lines: $(cat "$WORK/out")"
    [[ "$(cat "$WORK/out")" == $expected ]] || fail "$what: got '$(cat "$WORK/out")', expected '$expected'"
    ok "$what"
}

expect_one_line "--version" "kelvo-timer [0-9]*.[0-9]*" --version
expect_one_line "--version among other arguments" "kelvo-timer [0-9]*.[0-9]*" -x foo --version
expect_one_line "--help names the file beside the program when its folder is writable" \
    "Usage: kelvo-timer *recorded in $WORK/app/timer.ini" --help
chmod a-w "$WORK/app"
expect_one_line "--help names the per-user file when the program's folder is not writable" \
    "Usage: kelvo-timer *recorded in $WORK/home/.local/share/kelvo-timer/timer.ini" --help
XDG_DATA_HOME_TEST="$WORK/xdg"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$WORK/home" XDG_DATA_HOME="$XDG_DATA_HOME_TEST" \
    "$WORK/app/kelvo-timer" --help >"$WORK/out" 2>&1 || rc=$?
[[ $rc -eq 0 && "$(cat "$WORK/out")" == *"recorded in $XDG_DATA_HOME_TEST/kelvo-timer/timer.ini" ]] ||
    fail "--help with XDG_DATA_HOME: $(cat "$WORK/out")"
ok "--help names \$XDG_DATA_HOME/kelvo-timer/timer.ini when it is set"
[ ! -e "$WORK/home/.local" ] && [ ! -e "$XDG_DATA_HOME_TEST" ] || fail "--help made a folder"
ok "--help makes no folder"

# Any other argument is ignored: the program goes on to start, and here,
# with no display, says in one sentence that it needs one.
rc=0
run "$WORK/app/kelvo-timer" --bogus -v >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" -eq 1 ] && grep -q "needs a desktop session" "$WORK/err" ||
    fail "an unknown argument: exit $rc, output '$(cat "$WORK/out" "$WORK/err")'"
ok "other arguments are ignored (the program starts and asks for a display)"

# A platform Qt cannot find is named, with what to install, in one sentence;
# one it finds but cannot reach is the desktop sentence.
run_platform() {
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/home" "$@" "$WORK/app/kelvo-timer" >"$WORK/out" 2>"$WORK/err" || rc=$?
}
# A qt.conf beside the copy points Qt at a plugin folder without the plugin.
printf '[Paths]\nPlugins=%s\n' "$WORK/no-plugins" >"$WORK/app/qt.conf"
run_platform QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-kelvo-test
rm -f "$WORK/app/qt.conf"
[ "$rc" -eq 1 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] &&
    grep -q 'platform plugin "wayland" is not installed (install the Debian package qt6-wayland' "$WORK/err" ||
    fail "no Wayland plugin: exit $rc, output '$(cat "$WORK/out" "$WORK/err")'"
ok "a missing Wayland plugin is named with its package: $(cat "$WORK/err")"
run_platform QT_QPA_PLATFORM=xcb DISPLAY=:97
[ "$rc" -eq 1 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "needs a desktop session" "$WORK/err" ||
    fail "an X display out of reach: exit $rc, output '$(cat "$WORK/out" "$WORK/err")'"
ok "an X display out of reach: the desktop sentence"

