#!/usr/bin/env bash
# End-to-end test of kelvo-timer as a desktop program, on a private X
# server: the options dialog's place, the questions kept above the board
# (WM_TRANSIENT_FOR) and ended only by Yes or No, Enter on a focused box
# button, and, when AT-SPI is installed (dbus-daemon, at-spi2-core,
# python3-pyatspi), the accessibility tree a screen reader sees.
#
#   desktop_e2e.sh PROGRAM
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail

PROGRAM=${1:?usage: desktop_e2e.sh PROGRAM}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness desktop xdotool xprop timeout
BUS_PID='' ATSPI_PID=''
stop_buses() {
    [ -z "$ATSPI_PID" ] || { kill "$ATSPI_PID" 2>/dev/null || true; wait "$ATSPI_PID" 2>/dev/null || true; }
    [ -z "$BUS_PID" ] || { kill "$BUS_PID" 2>/dev/null || true; wait "$BUS_PID" 2>/dev/null || true; }
}
KX_ON_EXIT=stop_buses

kx_start_x || exit $SKIP

# A private session bus with the accessibility bus on it, when installed.
ATSPI=0
LAUNCHER=/usr/libexec/at-spi-bus-launcher
if command -v dbus-daemon >/dev/null 2>&1 && [ -x "$LAUNCHER" ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    dbus-daemon --session --nofork --nopidfile --print-address=1 >"$KX_WORK/bus.address" 2>"$KX_WORK/bus.log" &
    BUS_PID=$!
    for ((i = 0; i < 50; i++)); do [ -s "$KX_WORK/bus.address" ] && break; sleep 0.1; done
    BUS=$(head -n1 "$KX_WORK/bus.address")
    [ -n "$BUS" ] || fail "dbus-daemon gave no address"
    DBUS_SESSION_BUS_ADDRESS=$BUS XDG_RUNTIME_DIR="$KX_WORK/runtime" DISPLAY="$KX_DISPLAY" \
        "$LAUNCHER" --launch-immediately >"$KX_WORK/atspi.log" 2>&1 &
    ATSPI_PID=$!
    KX_ENV+=(DBUS_SESSION_BUS_ADDRESS="$BUS" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
    ATSPI=1
    sleep 0.5
else
    echo "note: no AT-SPI here (dbus-daemon, at-spi2-core or python3-pyatspi missing): the tree is not checked"
fi

# The tree below the application, as a screen reader sees it.
tree() {
    DBUS_SESSION_BUS_ADDRESS=$BUS XDG_RUNTIME_DIR="$KX_WORK/runtime" DISPLAY="$KX_DISPLAY" \
        timeout 20 /usr/bin/python3 "$HERE/atspi_tree.py" kelvo-timer
}
# Waits until the tree (from the line matching $1 on) is $2; with a fourth
# argument "times", every time shown reads m:ss (a counting group's moves).
expect_tree() {
    local got='' i
    for ((i = 0; i < 30; i++)); do
        got=$(tree | sed -n "/$1/,\$p") || true
        [ "${4:-}" != times ] || got=$(sed -E "s/label '-?[0-9]+:[0-9]{2}'/label 'm:ss'/" <<<"$got")
        [ "$got" = "$2" ] && break
        sleep 0.2
    done
    [ "$got" = "$2" ] || fail "$3: the tree reads
$got
expected
$2"
    ok "$3"
    echo "$got" | sed 's/^/    | /'
}

kx_start_app "$APPDIR/kelvo-timer"
DIALOG=$(kx_wait_window '选项') || fail "no options dialog"

# No window manager here: the frame is the window itself, and its middle
# is the screen's (Qt alone would put it 5 px left and 20 px high).
eval "$(xdotool getwindowgeometry --shell "$DIALOG" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
expect "options dialog centred on the 1600 x 900 screen" "$X,$Y,$WIDTH,$HEIGHT" \
    "$(((KX_SCREEN_W - 309) / 2)),$(((KX_SCREEN_H - 171) / 2)),309,171"

if [ "$ATSPI" = 1 ]; then
    expect_tree "^dialog" "dialog '选项'
  label '序号颜色'
  label '网格颜色'
  combo box '网格颜色' text='鲜绿'
  push button '确定'
  label '小框底色'
  combo box '背景色' text='#D4D0C8'
  label '计时颜色'
  combo box '计时颜色' text='绿色'
  combo box '序号颜色' text='蓝色'
  label '非计时颜色'
  combo box '非计时颜色' text='黑色'
  label '背景色'
  combo box '小框底色' text='#D4D0C8'" "each colour field named by its label, its colour as its value"
fi

# Every title bar reads its own caption, nothing appended.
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
kx_add_by_key 12 || fail "adding group 12"

# Shift+F10 and the Menu key open the board's context menu, as a right click does.
for key in shift+F10 Menu; do
    kx_focus "$KX_BOARD"
    xdotool key "$key"
    menu=''
    for ((i = 0; i < 50; i++)); do
        menu=$(kx_menu_window) && [ -n "$menu" ] && break
        sleep 0.1
    done
    [ -n "$menu" ] || fail "$key opened no context menu"
    xdotool key Escape
    for ((i = 0; i < 50; i++)); do [ -z "$(kx_menu_window)" ] && break; sleep 0.1; done
    ok "$key opens the context menu"
done

if [ "$ATSPI" = 1 ]; then
    expect_tree "^frame" "frame 'Kelvo并发计时器'
  panel '第7组'
    label '0:00'
    label '组号 7'
    push button '开始' desc='第7组'
  panel '第12组'
    label '0:00'
    label '组号 12'
    push button '开始' desc='第12组'" "the board: one named group per box, no grid lines, no hidden button"
fi

# Keyboard: the board gives the focus to its first box's button when it
# becomes active; Enter presses it (the tree below tells which one).
kx_focus "$KX_BOARD"
xdotool key Return
Q=$(kx_wait_window '提示') || fail "Enter on the focused button asked nothing"
ok "Enter presses the focused box button"
expect "the question's title" "$(kx_net_wm_name "$Q")" "提示"
expect "the question is transient for the board" \
    "$(xprop -id "$Q" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' | xargs printf '%d')" "$KX_BOARD"

# Escape does not end the question; Y answers it.
kx_focus "$Q"
xdotool key Escape
sleep 0.5
[ -n "$(kx_windows '^提示$')" ] || fail "Escape ended the question"
ok "Escape leaves the question open"
kx_answer '提示' y || fail "Y did not answer the question"
ok "Y answers Yes"

if [ "$ATSPI" = 1 ]; then
    expect_tree "^  panel '第7组'" "  panel '第7组'
    label 'm:ss'
    label '组号 7'
    push button '停止' desc='第7组'
  panel '第12组'
    label 'm:ss'
    label '组号 12'
    push button '开始' desc='第12组'" "the started group's button reads 停止" times
fi

# N answers No: the group goes on counting.
kx_click_button 0
kx_answer '提示' n || fail "N did not answer the stop question"
ok "N answers No"
if [ "$ATSPI" = 1 ]; then
    sleep 1.5 # at least one whole second counted
    got=$(tree | grep -A1 "panel '第7组'" | tail -n1)
    [[ "$got" =~ label\ \'0:0[1-9]\' ]] || fail "the counting group's time, read on demand: '$got'"
    ok "after No the group still counts; its time is read on demand:$got"
fi

echo "all passed"
