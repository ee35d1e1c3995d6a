#!/usr/bin/python3
"""Loads each page in headless Chromium through DevTools and prints, one line
a page: the dialogs opened, the exceptions thrown, the img elements and the
hex bytes of the expression given.

  chromium_pages.py DEVTOOLS_PORT PROFILE_DIR EXPRESSION PAGE...
"""
import json
import subprocess
import sys
import time
import urllib.request

import websocket


def main():
    port, profile, expression, pages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    browser = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--remote-debugging-port=" + port, "--user-data-dir=" + profile, "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        target = None
        for _ in range(200):
            try:
                with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=1) as r:
                    target = next(t for t in json.load(r) if t.get("type") == "page")
                break
            except Exception:
                time.sleep(0.05)
        if target is None:
            print("no browser")
            return 1
        ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=10)
        ids = iter(range(1, 1 << 30))
        events = []

        def call(method, **params):
            n = next(ids)
            ws.send(json.dumps({"id": n, "method": method, "params": params}))
            while True:
                m = json.loads(ws.recv())
                if m.get("id") == n:
                    return m.get("result", {})
                events.append(m)
                if m.get("method") == "Page.javascriptDialogOpening":
                    ws.send(json.dumps({"id": next(ids), "method": "Page.handleJavaScriptDialog",
                                        "params": {"accept": True}}))

        call("Page.enable")
        call("Runtime.enable")
        for page in pages:
            events.clear()
            call("Page.navigate", url="file://" + page)
            deadline = time.time() + 10
            while time.time() < deadline and not any(e.get("method") == "Page.loadEventFired" for e in events):
                call("Runtime.evaluate", expression="0")
                time.sleep(0.05)
            time.sleep(0.3)
            call("Runtime.evaluate", expression="0")
            imgs = call("Runtime.evaluate", expression="document.getElementsByTagName('img').length")
            value = call("Runtime.evaluate", expression=
                         "(function(s){var h='';for(var i=0;i<s.length;i++)"
                         "h+=('0'+s.charCodeAt(i).toString(16)).slice(-2);return h;})(String(" +
                         expression + "))")
            dialogs = sum(e.get("method") == "Page.javascriptDialogOpening" for e in events)
            thrown = sum(e.get("method") == "Runtime.exceptionThrown" for e in events)
            print(dialogs, thrown, imgs.get("result", {}).get("value"), value.get("result", {}).get("value"))
        ws.close()
        return 0
    finally:
        browser.kill()
        browser.wait()


if __name__ == "__main__":
    sys.exit(main())
