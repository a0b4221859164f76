#!/usr/bin/env python3
"""A few DevTools-protocol calls to a headless Chromium started with
--remote-debugging-port=0 --user-data-dir=PROFILE, for the web view's
end-to-end test and benchmark. Every wait is bounded.

  cdp.py PROFILE eval EXPR            prints the JSON value of EXPR (awaited if a promise)
  cdp.py PROFILE wait EXPR SECONDS    polls EXPR until truthy; exit 1 on time-out, prints the value
  cdp.py PROFILE shot FILE.png [W H [EXPR]]
                                      screenshot of the page as it is shown, or laid out
                                      in a W x H window (a phone, a projector); prints
                                      the value of EXPR at that size
  cdp.py PROFILE open URL             navigates the page
"""
import base64
import json
import os
import sys
import time
import urllib.request

import websocket  # python3-websocket


def debugger_url(profile, timeout=15.0):
    deadline = time.monotonic() + timeout
    path = os.path.join(profile, "DevToolsActivePort")
    while True:
        try:
            with open(path) as f:
                port = int(f.readline().strip())
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=5) as r:
                pages = [t for t in json.load(r) if t.get("type") == "page"]
            if pages:
                return pages[0]["webSocketDebuggerUrl"]
        except (OSError, ValueError):
            pass
        if time.monotonic() > deadline:
            sys.exit("cdp.py: no page in the browser within %.0f s" % timeout)
        time.sleep(0.1)


class Page:
    def __init__(self, profile):
        self.ws = websocket.create_connection(debugger_url(profile), timeout=30, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    sys.exit("cdp.py: %s: %s" % (method, reply["error"]))
                return reply["result"]

    def eval(self, expr):
        r = self.call("Runtime.evaluate", expression=expr, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            return None
        return r["result"].get("value")


def main():
    profile, command = sys.argv[1], sys.argv[2]
    page = Page(profile)
    if command == "eval":
        print(json.dumps(page.eval(sys.argv[3]), ensure_ascii=False))
    elif command == "wait":
        deadline = time.monotonic() + float(sys.argv[4])
        while True:
            value = page.eval(sys.argv[3])
            if value:
                print(json.dumps(value, ensure_ascii=False))
                return
            if time.monotonic() > deadline:
                print(json.dumps(value, ensure_ascii=False))
                sys.exit(1)
            time.sleep(0.05)
    elif command == "shot":
        if len(sys.argv) > 5:
            # Holds only as long as this connection: the page goes back to
            # its window's size afterwards.
            page.call("Emulation.setDeviceMetricsOverride", width=int(sys.argv[4]), height=int(sys.argv[5]),
                      deviceScaleFactor=1, mobile=False)
            page.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
        data = page.call("Page.captureScreenshot", format="png")["data"]
        with open(sys.argv[3], "wb") as f:
            f.write(base64.b64decode(data))
        if len(sys.argv) > 6:
            print(json.dumps(page.eval(sys.argv[6]), ensure_ascii=False))
    elif command == "open":
        page.call("Page.navigate", url=sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
