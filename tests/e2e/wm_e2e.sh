#!/usr/bin/env bash
# End-to-end test of kelvo-timer under a window manager that draws frames
# (openbox, a title bar of its own): the options dialog is centred on the
# screen frame included at its first show, and every title bar reads its
# own caption alone.
#
#   wm_e2e.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail

PROGRAM=${1:?usage: wm_e2e.sh PROGRAM}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness wm xdotool xprop xwininfo openbox
WM_PID=''
stop_wm() { [ -z "$WM_PID" ] || { kill "$WM_PID" 2>/dev/null || true; wait "$WM_PID" 2>/dev/null || true; }; }
KX_ON_EXIT=stop_wm

kx_start_x || exit $SKIP
openbox --sm-disable >"$KX_WORK/openbox.log" 2>&1 &
WM_PID=$!
poll 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || fail "openbox did not start"
ok "openbox manages the screen"

kx_start_app "$APPDIR/kelvo-timer"
DIALOG=$(kx_wait_window '选项') || fail "no options dialog"
poll 5 bash -c "xprop -id $DIALOG _NET_FRAME_EXTENTS | grep -q ' = '" || fail "openbox gave the dialog no frame"
# Where the dialog's frame stands against the screen's middle: sets dx, dy.
offset() {
    read -r left right top bottom < <(xprop -id "$DIALOG" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    x=$(xwininfo -id "$DIALOG" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$DIALOG" | sed -n 's/.*Absolute upper-left Y: *//p')
    outer_l=$((x - left)) outer_t=$((y - top))
    outer_w=$((309 + left + right)) outer_h=$((171 + top + bottom))
    dx=$((outer_l - (KX_SCREEN_W - outer_w) / 2)) dy=$((outer_t - (KX_SCREEN_H - outer_h) / 2))
}
# The window manager may still be placing it (a loaded machine): give it a
# moment, then it must stay where it is.
for ((i = 0; i < 50; i++)); do
    offset
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) && break
    sleep 0.1
done
sleep 0.3
offset
echo "# frame $left,$right,$top,$bottom; outer ${outer_w}x$outer_h at $outer_l,$outer_t; off by $dx,$dy"
((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) ||
    fail "the options dialog's frame is $dx,$dy px off the screen's middle"
ok "the options dialog is centred frame included ($dx,$dy px)"
expect "the options dialog's title" "$(kx_net_wm_name "$DIALOG")" "选项"

kx_focus "$DIALOG"
xdotool key Return
kx_find_board || fail "the board did not appear"
expect "the board's title" "$(kx_net_wm_name "$KX_BOARD")" "Kelvo并发计时器"
kx_focus "$KX_BOARD"
xdotool key ctrl+n
INPUT=$(kx_wait_window '请输入新的组号：') || fail "Ctrl+N asked nothing"
expect "the add dialog's title" "$(kx_net_wm_name "$INPUT")" "请输入新的组号："
kx_input '请输入新的组号：' 7 || fail "adding group 7"
kx_click_button 0
Q=$(kx_wait_window '提示') || fail "no start question"
expect "the question's title" "$(kx_net_wm_name "$Q")" "提示"
kx_answer '提示' n || fail "N did not answer the question"

echo "all passed"
