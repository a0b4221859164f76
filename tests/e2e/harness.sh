# The frame every end-to-end script shares: source it from bash after
# setting PROGRAM (the built kelvo-timer), and optionally KX_SHOT
# (kelvo-xshot), then call kx_harness. It brings in xdrive.sh.
#
# kx_harness NAME TOOL...: skips (exit 77) where Xvfb is missing, fails
# where a named tool is; makes the work folder KX_WORK with a copy of the
# program at APPDIR/kelvo-timer (timer.ini is written beside the program,
# so this keeps it out of the build tree); removes the folder at the end
# unless a check failed (or KELVO_E2E_KEEP=1). It defines:
#   fail MESSAGE             - says why, grabs the screen, shows the files
#                              named in KX_SHOW and the program's output,
#                              and ends the script
#   ok WHAT                  - counts a passed check (PASSED) and says it
#   expect WHAT GOT WANTED   - passes when they are equal
#   expect_more WHAT GOT MIN - passes when GOT is above MIN
#   poll SECONDS COMMAND...  - runs COMMAND until it succeeds or time is up
# A script may set KX_ON_EXIT to a function run at the end before the X
# server stops.
# shellcheck source=xdrive.sh
. "$(dirname "${BASH_SOURCE[0]}")/xdrive.sh"

SKIP=77
PASSED=0
KEEP=${KELVO_E2E_KEEP:-0}
KX_SHOW=()
KX_ON_EXIT=''

kx_harness() {
    local name=$1 tool
    shift
    [ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 1; }
    [ -z "${KX_SHOT:-}" ] || [ -x "$KX_SHOT" ] || { echo "no screenshot helper at $KX_SHOT" >&2; exit 1; }
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIP: Xvfb is not installed, so no X server can be started (bash scripts/test.sh installs it)"
        exit $SKIP
    fi
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (bash scripts/test.sh)" >&2; exit 1; }
    done
    KX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-$name.XXXXXX")
    APPDIR="$KX_WORK/app"
    mkdir -p "$APPDIR"
    cp "$PROGRAM" "$APPDIR/kelvo-timer"
    trap kx_harness_end EXIT
    trap 'exit 1' INT TERM HUP
    T_BEGIN=$(kx_now_us)
}

kx_harness_end() {
    kx_kill_app
    [ -z "$KX_ON_EXIT" ] || "$KX_ON_EXIT"
    kx_stop_x
    if [ "$KEEP" = 1 ]; then
        echo "kept for inspection: $KX_WORK" >&2
    else
        rm -rf "$KX_WORK"
    fi
}

fail() {
    local f
    echo "FAIL: $*" >&2
    KEEP=1
    if [ -n "${KX_DISPLAY:-}" ] && [ -n "${KX_SHOT:-}" ]; then
        kx_env "$KX_SHOT" -o "$KX_WORK/failure-screen.png" >/dev/null 2>&1 || true
        echo "screen at the failure: $KX_WORK/failure-screen.png" >&2
    fi
    for f in "${KX_SHOW[@]}" "$KX_WORK/program.log"; do
        [ ! -s "$f" ] || { echo "--- $f ---" >&2; cat "$f" >&2; }
    done
    exit 1
}

ok() {
    PASSED=$((PASSED + 1))
    local t=$(($(kx_now_us) - T_BEGIN))
    printf 'ok - %s  [%d.%01ds]\n' "$*" $((t / 1000000)) $((t / 100000 % 10))
}

expect() {
    [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
    ok "$1"
}

expect_more() {
    (($2 > $3)) || fail "$1: got $2, expected more than $3"
    ok "$1"
}

poll() {
    local timeout=$1
    shift
    local deadline=$(($(kx_now_us) + timeout * 1000000))
    until "$@"; do
        (($(kx_now_us) < deadline)) || return 1
        sleep 0.1
    done
}
