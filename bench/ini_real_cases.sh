#!/usr/bin/env bash
# The real program started on odd timer.ini files, under a private Xvfb:
# how long until the options dialog shows, and what Enter on it brings.
#   bench/ini_real_cases.sh <build dir> [folder for screenshots]
# Prints one line per case. Needs Xvfb and xdotool (make test-deps).
set -u
BUILD=$(cd "${1:-build}" && pwd)
SHOTS=${2:-}
. "$(dirname "$0")/../tests/e2e/xdrive.sh"
KX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-ini-cases.XXXXXX")
KX_SHOT="$BUILD/kelvo-xshot"
trap 'kx_kill_app; kx_stop_x; rm -rf "$KX_WORK"' EXIT
kx_start_x || exit 1

DEFAULTS=$'[SYS]\r\nBackColor=-16777201\r\nLineColor=65280\r\nIngColor=32768\r\nNoColor=16711680\r\nWaitColor=0\r\nPnlColor=-16777201\r\n'

run_case() { # name, folder name (bytes), setup command run in the folder
    local name=$1 dir="$KX_WORK/$2"
    mkdir -p "$dir" && cp "$BUILD/kelvo-timer" "$dir/kelvo-timer"
    (cd "$dir" && eval "$3")
    local t0 t1 w errors
    t0=$(kx_now_us)
    kx_start_app "$dir/kelvo-timer"
    w=$(kx_wait_window '选项' 10) || { echo "| $name | no options dialog within 10 s |"; kx_kill_app; return; }
    t1=$(kx_now_us)
    kx_focus "$w"
    xdotool key Return
    sleep 0.7
    errors=$(kx_windows '^Kelvo并发计时器$' | wc -l)
    [ -n "$SHOTS" ] && kx_env "$KX_SHOT" -o "$SHOTS/ini-case-${name// /-}.png" >/dev/null 2>&1
    local shown="no error box"
    # The error box and the board share the title; before the board shows, a window with it is the error.
    if [ "$errors" -gt 0 ] && [ -z "$(xdotool search --onlyvisible --name '^Kelvo并发计时器$' getwindowgeometry 2>/dev/null | grep -o '1372x729')" ]; then
        shown="error box shown"
    fi
    local ini="(no file)"
    if [ -f "$dir/timer.ini" ]; then
        local head
        head=$(head -c 4096 "$dir/timer.ini" | tr '\r' '\n' | tr -d '\0')
        ini="LineColor=$(grep -a '^LineColor=' <<<"$head" | head -1 | cut -d= -f2), [SYS] $(grep -ac '\[SYS\]' <<<"$head") time(s)"
    fi
    echo "| $name | dialog after $(((t1 - t0) / 1000)) ms | Enter: $shown | timer.ini: $ini |"
    kx_kill_app
}

run_case "FIFO" fifo 'mkfifo timer.ini'
run_case "link to /dev/zero" zero 'ln -s /dev/zero timer.ini'
run_case "64 GB sparse file" sparse 'printf "%s" "$DEFAULTS" > timer.ini; truncate -s 64G timer.ini'
run_case "read-only, colours unchanged" readonly 'printf "%s" "$DEFAULTS" > timer.ini; chmod 0444 timer.ini'
run_case "writable, colours unchanged" writable 'printf "%s" "$DEFAULTS" > timer.ini'
run_case "GBK folder name" $'\xbc\xc6\xca\xb1\xc6\xf7' 'printf "%s" "$DEFAULTS" | sed "s/LineColor=65280/LineColor=255/" > timer.ini'
run_case "UTF-8 BOM, CR endings" bomcr 'printf "\xEF\xBB\xBF%s" "$DEFAULTS" | tr -d "\n" > timer.ini'
run_case "GBK folder name, read-only file" $'\xbc\xc6\xca\xb1\xc6\xf7-ro' 'printf "%s" "$DEFAULTS" > timer.ini; chmod 0444 timer.ini'
