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

# How the board writes a count of seconds: m:ss.
mss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# --- where things are on the board ---------------------------------------

# Inside a box: the timer label (at 1,1, 224 x 120) and the strip below it
# that holds the group number (left of the button).
timer_area() { echo "$(($(kx_slot_x "$1") + 1)),$(($(kx_slot_y "$1") + 1)),224,120"; }
number_area() { echo "$(($(kx_slot_x "$1") + 2)),$(($(kx_slot_y "$1") + 122)),164,56"; }
slot_area() { echo "$(kx_slot_x "$1"),$(kx_slot_y "$1"),$KX_BOX_W,$KX_BOX_H"; }

# Colors with the defaults: the button face of the classic palette is the
# board background and the box background; white and dark grey are the
# box's raised edge.
FACE=d4d0c8
EDGE_LIGHT=ffffff
EDGE_DARK=6a6864

# Checks that a box sits exactly in each given slot: raised edge at its
# corners, the grid lines (bright green) right outside it on all four
# sides, a group number in blue. One grab for all.
check_boxes() {
    local k x y q=() got
    # A window just mapped may not be painted yet (black): wait for the
    # first box's raised edge, up to 5 s, before looking.
    for _ in $(seq 50); do
        [ "$(kx_shot "$(kx_slot_x "$1"),$(kx_slot_y "$1")")" = "$EDGE_LIGHT" ] && break
        sleep 0.1
    done
    for k in "$@"; do
        x=$(kx_slot_x "$k")
        y=$(kx_slot_y "$k")
        q+=("$x,$y" "$((x + 225)),$((y + 179))" "$((x - 1)),$((y + 90))" "$((x + 226)),$((y + 90))"
            "$((x + 100)),$((y - 1))" "$((x + 100)),$((y + 180))" "count:$(number_area "$k"):0000ff")
    done
    mapfile -t got < <(kx_shot "${q[@]}")
    local i=0
    for k in "$@"; do
        expect "slot $k: a box with its raised edge, framed by the grid lines" "${got[*]:i:6}" \
            "$EDGE_LIGHT $EDGE_DARK 00ff00 00ff00 00ff00 00ff00"
        expect_more "slot $k: group number in blue" "${got[i + 6]}" 50
        i=$((i + 7))
    done
}
