#!/usr/bin/env bash
# End-to-end test of the board on screens smaller than it, under a window
# manager that draws frames (openbox): on 1280 x 800 and on 1024 x 768 the
# whole board is on the screen, scaled down, with every box button's centre
# on it, and buttons are clicked where they are shown; 30 groups (a fifth
# row) fit as well, and the 30th is started and stopped by mouse and by its
# number typed on the board, and "全部开始" / "全部停止" of the context menu
# start and stop the 28 waiting groups at one instant; F11 shows
# the board full screen and F11 again brings it back; a double-click on a
# box button whose question opens with its 是 over that button starts
# nothing (this part needs AT-SPI to find the 是: dbus-daemon, at-spi2-core,
# python3-pyatspi). The screens are saved as PNG in the work folder
# (kept with KELVO_E2E_KEEP=1).
#
#   fit_e2e.sh PROGRAM XSHOT
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server can be started).
set -euo pipefail

PROGRAM=${1:?usage: fit_e2e.sh PROGRAM XSHOT}
KX_SHOT=${2:?usage: fit_e2e.sh PROGRAM XSHOT}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
. "$HERE/harness.sh"
kx_harness fit xdotool xprop openbox timeout
WM_PID='' BUS_PID='' ATSPI_PID='' BUS=''
stop_desktop() {
    local p
    for p in "$ATSPI_PID" "$WM_PID"; do
        [ -z "$p" ] || { kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; }
    done
    ATSPI_PID='' WM_PID=''
}
stop_all() {
    stop_desktop
    [ -z "$BUS_PID" ] || { kill "$BUS_PID" 2>/dev/null || true; wait "$BUS_PID" 2>/dev/null || true; }
}
KX_ON_EXIT=stop_all

LAUNCHER=/usr/libexec/at-spi-bus-launcher
ATSPI=0
if command -v dbus-daemon >/dev/null 2>&1 && [ -x "$LAUNCHER" ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    ATSPI=1
else
    echo "note: no AT-SPI here (dbus-daemon, at-spi2-core or python3-pyatspi missing): buttons are found by" \
        "their computed places and the double-click is not tried"
fi

# An X server of the given size with openbox on it, and the accessibility
# bus when there is one.
start_desktop() { # width height [no window manager]
    KX_SCREEN_W=$1 KX_SCREEN_H=$2
    kx_start_x || exit $SKIP
    if [ -z "${3:-}" ]; then
        openbox --sm-disable >"$KX_WORK/openbox.log" 2>&1 &
        WM_PID=$!
        poll 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || fail "openbox did not start"
    fi
    if [ "$ATSPI" = 1 ]; then
        if [ -z "$BUS_PID" ]; then
            dbus-daemon --session --nofork --nopidfile --print-address=1 >"$KX_WORK/bus.address" \
                2>"$KX_WORK/bus.log" &
            BUS_PID=$!
            poll 5 test -s "$KX_WORK/bus.address" || fail "dbus-daemon gave no address"
            BUS=$(head -n1 "$KX_WORK/bus.address")
        fi
        DBUS_SESSION_BUS_ADDRESS=$BUS XDG_RUNTIME_DIR="$KX_WORK/runtime" DISPLAY="$KX_DISPLAY" \
            "$LAUNCHER" --launch-immediately >"$KX_WORK/atspi.log" 2>&1 &
        ATSPI_PID=$!
        KX_ENV+=(DBUS_SESSION_BUS_ADDRESS="$BUS" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
        sleep 0.5
    fi
    if [ -n "${3:-}" ]; then ok "a $1 x $2 screen, no window manager"; else ok "a $1 x $2 screen with openbox"; fi
}

# Where a screen reader finds the program's objects of a role: "x y w h name".
extents() {
    DBUS_SESSION_BUS_ADDRESS=$BUS XDG_RUNTIME_DIR="$KX_WORK/runtime" DISPLAY="$KX_DISPLAY" \
        timeout 20 /usr/bin/python3 "$HERE/atspi_extents.py" kelvo-timer "$1"
}

shot() { kx_env "$KX_SHOT" -o "$KX_WORK/$1.png" >/dev/null; }

# The board's scale is its width over 1372 (outside full screen); a point of
# the board at its natural size, on the screen.
on_x() { echo $((KX_BX + ($1 * KX_BW * 2 + 1372) / 2744)); }
on_y() { echo $((KX_BY + ($1 * KX_BW * 2 + 1372) / 2744)); }
button_centre() { echo "$(on_x $(($(kx_slot_x "$1") + 196))) $(on_y $(($(kx_slot_y "$1") + 163)))"; }
click_box() {
    local x y
    read -r x y < <(button_centre "$1")
    kx_move "$x" "$y"
    xdotool click 1
}
timer_rect() {
    local x y
    x=$(kx_slot_x "$1") y=$(kx_slot_y "$1")
    local l t
    l=$(on_x $((x + 1))) t=$(on_y $((y + 1)))
    echo "$l,$t,$(($(on_x $((x + 225))) - l)),$(($(on_y $((y + 121))) - t))"
}
# Pixels of running (green) digits in a box's timer.
green_in() { kx_env "$KX_SHOT" "count:$(timer_rect "$1"):008000"; }
is_running() { (($(green_in "$1") > 30)); }
ini_result() { sed -n "s/^$1=//p" "$APPDIR/timer.ini" | tr -d '\r'; }

expect_board_at() { # X,Y,W,H
    local got=''
    for ((i = 0; i < 50; i++)); do
        kx_find_board || fail "the board is gone"
        got="$KX_BX,$KX_BY,$KX_BW,$KX_BH"
        [ "$got" = "$1" ] && break
        sleep 0.1
    done
    expect "$2" "$got" "$1"
}

# Every box button's centre lies on the screen (as a screen reader finds
# the buttons, and where this script clicks them).
buttons_on_screen() {
    local want=$1 n=0 k x y w h name cx cy
    for ((k = 0; k < want; k++)); do
        read -r cx cy < <(button_centre "$k")
        ((cx >= 0 && cx < KX_SCREEN_W && cy >= 0 && cy < KX_SCREEN_H)) ||
            fail "slot $k: its button's centre $cx,$cy is off the screen"
    done
    if [ "$ATSPI" = 1 ]; then
        while read -r x y w h name; do
            case "$name" in 开始 | 停止 | 重设) ;; *) continue ;; esac
            cx=$((x + w / 2)) cy=$((y + h / 2))
            ((cx >= 0 && cx < KX_SCREEN_W && cy >= 0 && cy < KX_SCREEN_H)) ||
                fail "a box button ($name) has its centre at $cx,$cy, off the screen"
            n=$((n + 1))
        done < <(extents "push button")
        expect "$want box buttons for a screen reader, each centred on the screen" "$n" "$want"
    else
        ok "$want box buttons, each centred on the screen"
    fi
}

start_and_stop() { # slot, group, seconds between
    click_box "$1"
    kx_answer '提示' Return || fail "slot $1: no start question"
    poll 3 is_running "$1" || fail "slot $1: does not count after 是"
    ok "group $2 started by a click on its button"
    sleep "$3"
    click_box "$1"
    kx_answer '提示' Return || fail "slot $1: no stop question"
    poll 3 bash -c "grep -q '^$2=0:0[$3-9]' '$APPDIR/timer.ini'" || fail "group $2: no result in timer.ini"
    ok "group $2 stopped by a click on its button: $2=$(ini_result "$2") in timer.ini"
}

# =============================================================================
# 1280 x 800: the board sits at x = 0, not off the screen.
# =============================================================================
start_desktop 1280 800
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_find_board || fail "the board did not appear"
expect_board_at "0,60,1280,680" "the board scaled to the screen's width, in its middle"
for ((g = 1; g <= 24; g++)); do
    kx_add_by_key "$g" || fail "adding group $g"
done
buttons_on_screen 24
shot 1280x800-24
start_and_stop 4 5 1
for ((g = 25; g <= 30; g++)); do
    kx_add_by_key "$g" || fail "adding group $g"
done
expect_board_at "37,0,1205,800" "30 groups: five rows, scaled to the screen's height"
buttons_on_screen 30
shot 1280x800-30
start_and_stop 29 30 2

# The 30th by its number: typed on the board (shown in its corner), Enter
# presses its button: the renumber dialog (it is stopped), then the start
# and the stop question.
by_number() {
    kx_focus "$KX_BOARD"
    xdotool type --delay 30 "$1"
    [ -z "${2:-}" ] || { sleep 0.3; shot "$2"; }
    xdotool key Return
}
by_number 30 1280x800-typed-number
kx_input '请输入新的组号' 30 || fail "30 and Enter: no renumber dialog for the stopped 30th"
ok "30 and Enter on the board: the 30th's renumber dialog"
# The 30th gets a team's name from another process (--teams), as an
# organiser names the teams while the board runs: the box shows a name line
# and its start question names the team after the number.
named_strip() { # pixels of the 30th box's top strip unlike the 28th's (no name)
    local x y x2 y2
    x=$(kx_slot_x 29) y=$(kx_slot_y 29) x2=$(kx_slot_x 27) y2=$(kx_slot_y 27)
    kx_env "$KX_SHOT" "diff:$(on_x $((x + 4))),$(on_y $((y + 3))),$(($(on_x $((x + 220))) - $(on_x $((x + 4))))),$(($(on_y $((y + 20))) - $(on_y $((y + 3))))):$(on_x $((x2 + 4))),$(on_y $((y2 + 3)))"
}
n=$(named_strip)
((n < 5)) || fail "before --teams the 30th box's top strip differs from the 28th's ($n pixels)"
printf '30,星火队\n' >"$KX_WORK/teams.csv"
kx_env "$APPDIR/kelvo-timer" --teams "$KX_WORK/teams.csv" >"$KX_WORK/teams.log" 2>&1 || fail "--teams: $(cat "$KX_WORK/teams.log")"
for _ in $(seq 30); do
    n=$(named_strip)
    ((n > 20)) && break
    sleep 0.1
done
((n > 20)) || fail "the 30th box shows no name line after --teams ($n pixels unlike the unnamed box)"
ok "the 30th box shows its team's name ($n pixels of the name line)"
shot 1280x800-named
by_number 30
if [ "$ATSPI" = 1 ]; then
    kx_wait_window '提示' >/dev/null || fail "30 and Enter: no start question"
    DBUS_SESSION_BUS_ADDRESS=$BUS XDG_RUNTIME_DIR="$KX_WORK/runtime" DISPLAY="$KX_DISPLAY" \
        timeout 20 /usr/bin/python3 "$HERE/atspi_tree.py" kelvo-timer >"$KX_WORK/named-question.txt" 2>&1 || true
    grep -q '开始计时:第\[ 30 \]组 星火队' "$KX_WORK/named-question.txt" ||
        fail "the start question does not name the team: $(grep -m3 '开始计时' "$KX_WORK/named-question.txt")"
    ok "the start question names the team: 开始计时:第[ 30 ]组 星火队"
    shot 1280x800-named-question
fi
kx_answer '提示' Return || fail "30 and Enter: no start question"
poll 3 is_running 29 || fail "the 30th does not count after 30, Enter and 是"
ok "group 30 started by its number"
sleep 5
by_number 30
kx_answer '提示' Return || fail "30 and Enter: no stop question"
poll 3 bash -c "grep -q '^30=0:0[5-9]' '$APPDIR/timer.ini'" || fail "group 30: no result of its stop by number"
ok "group 30 stopped by its number: 30=$(ini_result 30) in timer.ini"

# 全部开始 and 全部停止: the 28 waiting groups start at one instant and
# stop at one instant, so each has the same result.
kx_menu 20 20 3 || fail "全部开始 from the context menu"
kx_answer '提示' Return || fail "no question of 全部开始"
poll 3 is_running 0 || fail "group 1 does not count after 全部开始"
is_running 27 || fail "group 28 does not count after 全部开始"
! is_running 29 || fail "the stopped 30th counts after 全部开始"
ok "全部开始 started the waiting groups"
sleep 2
kx_menu 20 20 4 || fail "全部停止 from the context menu"
kx_answer '提示' Return || fail "no question of 全部停止"
poll 3 bash -c "grep -q '^28=' '$APPDIR/timer.ini'" || fail "no result of group 28 after 全部停止"
same=$(for g in 1 2 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29; do
    ini_result "$g"
done | sort -u)
expect "全部停止: the 28 groups' results, one and the same" "$(wc -l <<<"$same") $(grep -c . <<<"$same")" "1 1"
shot 1280x800-stopped-together

kx_kill_app
kx_stop_x
stop_desktop

# =============================================================================
# 1024 x 768: the 30 groups come back after the kill, scaled to fit.
# =============================================================================
start_desktop 1024 768
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_answer '提示' Return || fail "no restore question"
kx_find_board || fail "the board did not appear"
expect_board_at "0,44,1024,680" "30 groups on 1024 x 768: scaled to the screen's width, in its middle"
buttons_on_screen 30
shot 1024x768-30
# The 30th was stopped: renumber it to 30 again, then start and stop it.
click_box 29
kx_input '请输入新的组号' 30 || fail "no renumber dialog for the 30th"
start_and_stop 29 30 2

# F11: full screen (the board in the middle of it, scaled to it), and back.
kx_focus "$KX_BOARD"
xdotool key F11
expect_board_at "0,0,1024,768" "F11: the board fills the screen"
shot 1024x768-fullscreen
buttons_on_screen 30
kx_focus "$KX_BOARD"
xdotool key F11
expect_board_at "0,44,1024,680" "F11 again: the board as it was"

kx_kill_app
kx_stop_x
stop_desktop
[ "$ATSPI" = 1 ] || { echo "all passed (the double-click was not tried)"; exit 0; }

# =============================================================================
# A double-click on the ninth box's button whose question opens with its 是
# over that button. The question opens in the middle of the board, kept on
# the screen; with no window manager to place it, moving the board down and
# to the left brings it to the screen's corner, and the board is then moved
# so that the button lies under the 是 (a screen reader tells where it is).
# =============================================================================
start_desktop 1600 900 no-wm # the program places its windows itself
kx_start_app "$APPDIR/kelvo-timer"
kx_press_in '选项' Return || fail "the options dialog did not open"
kx_answer '提示' n || fail "no restore question"
kx_find_board || fail "the board did not appear"
for ((g = 1; g <= 9; g++)); do
    kx_add_by_key "$g" || fail "adding group $g"
done
move_board() {
    xdotool windowmove "$KX_BOARD" "$1" "$2"
    poll 5 bash -c "xdotool getwindowgeometry --shell $KX_BOARD | grep -qx 'X=$1'" || fail "the board was not moved"
    kx_find_board
}
# Where the 是 of the ninth box's start question is (answered No).
find_yes() {
    local yes=''
    click_box 8
    kx_wait_window '提示' >/dev/null || fail "slot 8: no start question"
    sleep 0.3
    for ((i = 0; i < 30; i++)); do
        yes=$(extents "push button" | grep ' 是' | head -n1) && [ -n "$yes" ] && break
        sleep 0.2
    done
    [ -n "$yes" ] || fail "the question's 是 is not found"
    read -r YL YT YW YH _ <<<"$yes"
    YX=$((YL + YW / 2)) YY=$((YT + YH / 2))
    kx_answer '提示' n || fail "the question did not take N"
}
# The board's middle left of and below the screen's lower left corner, the
# ninth box's button still on the screen: the question goes to the corner.
move_board -620 520
find_yes
read -r cx cy < <(button_centre 8)
move_board $((KX_BX + YX - cx)) $((KX_BY + YY - cy))
find_yes
read -r cx cy < <(button_centre 8)
echo "# 是 at $YL,$YT ${YW}x$YH; the ninth box's button's centre at $cx,$cy"
((cx >= YL + 3 && cx < YL + YW - 3 && cy >= YT + 3 && cy < YT + YH - 3)) ||
    fail "the ninth box's button could not be put under the 是"
kx_move "$cx" "$cy"
xdotool click --repeat 2 --delay 150 1
sleep 1
shot double-click
# Had the second click answered, the question would be gone; had it missed
# the question, a second one would be open.
expect "after the double-click its one question stands" "$(kx_windows '^提示$' | wc -l)" 1
xdotool click 1 # seen: a click on 是 answers
kx_wait_no_window '提示' || fail "a click on 是 did not answer the question once seen"
move_board $(((KX_SCREEN_W - KX_BW) / 2)) $(((KX_SCREEN_H - KX_BH) / 2))
poll 3 is_running 8 || fail "the ninth group does not count after 是"
ok "a click on 是 once the question is seen starts the group"

echo "all passed"
