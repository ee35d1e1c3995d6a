#!/usr/bin/python3
"""A small DevTools client for the web checks: starts Debian's chromium
headless with a profile of its own on a free port, drives it over its
WebSocket, counts what went wrong on the pages it loads, and ends the
browser by its PID.

    with Browser() as b:
        b.navigate("http://127.0.0.1:8080/")
        b.evaluate("document.title")
        b.problems()   # exceptions, failed loads, statuses >= 400, dialogs
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

import websocket


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    def __init__(self, width=1280, height=800, timeout=10):
        self.port = free_port()
        self.profile = tempfile.mkdtemp(prefix="brevant-chromium-")
        args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-port=%d" % self.port,
                "--remote-allow-origins=*", "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.timeout = timeout
        self.ids = 0
        self.events = []
        self.exceptions = []
        self.failed = []
        self.statuses = []
        self.dialogs = []
        self.loaded = False
        try:
            self.ws = websocket.create_connection(self._target(), timeout=timeout)
            for domain in ("Page", "Runtime", "Network"):
                self.call(domain + ".enable")
        except Exception:
            self.close()
            raise

    def _target(self):
        end = time.time() + self.timeout
        while time.time() < end:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=1) as r:
                    for t in json.load(r):
                        if t.get("type") == "page":
                            return t["webSocketDebuggerUrl"]
            except Exception:
                pass
            time.sleep(0.05)
        raise RuntimeError("chromium did not start")

    def _note(self, m):
        method = m.get("method")
        p = m.get("params", {})
        if method == "Runtime.exceptionThrown":
            d = p.get("exceptionDetails", {})
            self.exceptions.append(d.get("exception", {}).get("description") or d.get("text"))
        elif method == "Network.loadingFailed":
            if not p.get("canceled"):
                self.failed.append(p.get("errorText"))
        elif method == "Network.responseReceived":
            r = p.get("response", {})
            if r.get("status", 0) >= 400:
                self.statuses.append((r.get("status"), r.get("url")))
        elif method == "Page.javascriptDialogOpening":
            self.dialogs.append(p.get("message"))
            self.ws.send(json.dumps({"id": self._next(), "method": "Page.handleJavaScriptDialog",
                                     "params": {"accept": True}}))
        elif method == "Page.loadEventFired":
            self.loaded = True
        self.events.append(m)

    def _next(self):
        self.ids += 1
        return self.ids

    def call(self, method, **params):
        n = self._next()
        self.ws.send(json.dumps({"id": n, "method": method, "params": params}))
        while True:
            m = json.loads(self.ws.recv())
            if m.get("id") == n:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            self._note(m)

    def pump(self, seconds):
        """Takes the events that arrive within `seconds`."""
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            self.ws.settimeout(left)
            try:
                self._note(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                return
            finally:
                self.ws.settimeout(self.timeout)

    def navigate(self, url, settle=0.1):
        """Loads `url`; the seconds until its load event (None when it never came)."""
        self.loaded = False
        start = time.time()
        self.call("Page.navigate", url=url)
        while not self.loaded and time.time() - start < self.timeout:
            self.pump(0.02)
        took = time.time() - start if self.loaded else None
        self.pump(settle)
        return took

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError("evaluate %s: %s" % (expression, r["exceptionDetails"].get("text")))
        return r.get("result", {}).get("value")

    def screenshot(self, x, y, width, height):
        """PNG bytes of the page's region."""
        r = self.call("Page.captureScreenshot", format="png",
                      clip={"x": x, "y": y, "width": width, "height": height, "scale": 1})
        return base64.b64decode(r["data"])

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def touch(self, x, y):
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def problems(self):
        return {"exceptions": list(self.exceptions), "failed": list(self.failed),
                "statuses": list(self.statuses), "dialogs": list(self.dialogs)}

    def clear(self):
        for k in (self.exceptions, self.failed, self.statuses, self.dialogs, self.events):
            k.clear()

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        except Exception:
            pass
        if self.process.poll() is None:
            # The browser's own process group: its helpers end with it.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
