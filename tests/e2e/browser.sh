# What the web view's end-to-end scripts share: the program serving on a
# free port of 127.0.0.1, and its pages in a headless Chromium read through
# the DevTools protocol (cdp.py). Source it after harness.sh and
# kx_harness (with chromium and python3 among the tools). It fails at once
# where python3-websocket is missing, stops the browser at the end (through
# KX_ON_EXIT) and shows Chromium's output on a failure. It defines:
#   PY                       - Debian's own Python (with python3-websocket),
#                              not one a user put first in PATH
#   PORT, URL                - the port, and http://127.0.0.1:PORT (no slash)
#   PROFILE                  - Chromium's profile folder, which cdp.py reads
#   start_program            - the program with --serve on PORT, its options
#                              dialog confirmed with Enter
#   start_browser W H PATH [FLAG...]
#                            - Chromium at W x H showing URL/PATH
#   cdp ARG...               - cdp.py on that browser
#   js EXPRESSION            - its value in the page: a string as it is,
#                              anything else as JSON
#   api PATH                 - the body of GET URL/PATH
#   start_timer SLOT         - "开始", then "是"; STARTED_AT is when
KX_CDP="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/cdp.py"
PY=python3
[ ! -x /usr/bin/python3 ] || PY=/usr/bin/python3
"$PY" -c 'import websocket' 2>/dev/null || fail "python3-websocket is not installed (bash scripts/test.sh)"

PORT=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
URL="http://127.0.0.1:$PORT"
PROFILE="$KX_WORK/chrome"
BROWSER_PID=
KX_SHOW+=("$KX_WORK/chrome.log")
stop_browser() {
    [ -z "$BROWSER_PID" ] || { kill "$BROWSER_PID" 2>/dev/null || true; wait "$BROWSER_PID" 2>/dev/null || true; }
}
KX_ON_EXIT=stop_browser

start_program() {
    env "${KX_ENV[@]}" "$APPDIR/kelvo-timer" --serve "127.0.0.1:$PORT" >"$KX_WORK/program.log" 2>&1 &
    KX_APP_PID=$!
    kx_press_in '选项' Return || fail "the options dialog did not open"
    kx_wait_no_window '选项' || fail "Enter did not confirm the options dialog"
}

start_browser() { # width, height, path, then more flags
    local width=$1 height=$2 path=$3
    shift 3
    chromium --headless=new --no-sandbox --disable-gpu --no-first-run --no-default-browser-check \
        --disable-background-timer-throttling --disable-renderer-backgrounding --disable-extensions --disable-sync \
        --password-store=basic --remote-debugging-port=0 --user-data-dir="$PROFILE" \
        --window-size="$width,$height" "$@" "$URL$path" >"$KX_WORK/chrome.log" 2>&1 &
    BROWSER_PID=$!
}

cdp() { timeout 60 "$PY" "$KX_CDP" "$PROFILE" "$@"; }
js() { cdp eval "$1" | "$PY" -c 'import json, sys; v = json.load(sys.stdin); print(v if isinstance(v, str) else json.dumps(v, ensure_ascii=False))'; }
api() { "$PY" -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "$URL$1"; }

start_timer() {
    kx_click_button "$1"
    kx_answer '提示' Return || fail "slot $1: the start question"
    STARTED_AT=$(kx_now_us)
}
