#!/usr/bin/python3
"""The widget engine (velmor.js, main.js) in headless Chromium on the
plug-in's pages: vst_probe serve plays its tone through the plug-in, the
browser's requests are logged over DevTools, the output level comes from
the probe's block times.

  velmor_browser_test.py [unittest arguments]
Environment: VST_PROBE, VST_PLUGIN (the programs), BREVANT_SANITIZED=1 for
a sanitizer build (the time bounds widen).  Exits 77 when chromium or
python3-websocket is missing.
"""
import base64
import math
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    from browser import Browser, free_port
except ImportError:
    sys.exit(77)

PROBE = os.environ.get("VST_PROBE", "")
PLUGIN = os.environ.get("VST_PLUGIN", "")
SLACK = 3.0 if os.environ.get("BREVANT_SANITIZED") == "1" else 1.0
# The probe's tone: 1 kHz at -12 dBFS.
INPUT_RMS = 10 ** (-12 / 20) / math.sqrt(2)
SILENT_RMS = 10 ** (-90 / 20)
# A caption as the server escapes it (quotes and the micro sign as entities).
MARKUP = "<img src=x onerror=alert(1)>&#34;&#39;&mu;"


class Probe:
    """One vst_probe serve with the web interface on, in a folder of its own."""

    def __init__(self, lines=(), port=None, seconds=60, silent_after=None):
        self.home = tempfile.mkdtemp(prefix="velmor-probe-")
        self.port = port or free_port()
        config = os.path.join(self.home, ".config", "brevant")
        os.makedirs(config)
        name = "vst_brevant_64.ini" if PLUGIN.endswith("_64.so") else "vst_brevant.ini"
        self.ini = os.path.join(config, name)
        with open(self.ini, "w") as f:
            f.write("[Brevant Configuration]\nEnable web interface=1\nPort=%d\n" % self.port)
            for line in lines:
                f.write(line + "\n")
        self.data = os.path.join(self.home, "data", "brevant")
        os.makedirs(os.path.join(self.data, "html"))
        self.times = os.path.join(self.home, "times.txt")
        env = {"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_STATE_HOME": os.path.join(self.home, "state"),
               "XDG_DATA_HOME": os.path.join(self.home, "data"), "PATH": os.environ.get("PATH", "")}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        self.errors = open(os.path.join(self.home, "probe.err"), "w")
        args = [PROBE, "serve", PLUGIN, str(seconds), self.times]
        if silent_after is not None:
            args.append(str(silent_after))
        self.process = subprocess.Popen(args,
                                        stdout=subprocess.PIPE, stderr=self.errors, env=env, text=True)
        line = self.process.stdout.readline().split()
        # The steady clock's seconds at the probe's first block.
        self.begin = float(line[1]) / 1000 if len(line) == 2 and line[0] == "serving" else None
        end = time.time() + 20 * SLACK
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def get(self, path):
        with urllib.request.urlopen(self.url(path), timeout=10) as r:
            return r.read()

    def stop(self):
        """SIGTERM; True when it ended by itself with status 0."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20 * SLACK)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode == 0

    def blocks(self):
        """(steady seconds at the block's start, output RMS) of every block."""
        out = []
        with open(self.times) as f:
            for line in f:
                start, _, rms = (float(x) for x in line.split())
                out.append((self.begin + start / 1000, rms))
        return out

    def saved(self):
        with open(self.ini, encoding="latin-1") as f:
            return f.read().replace("\r", "")

    def close(self):
        self.stop()
        self.errors.close()
        shutil.rmtree(self.home, ignore_errors=True)


def updates(b):
    """The "/update" requests: [(id, path, sent, finished or None)] in order."""
    sent, done = {}, {}
    order = []
    for m in b.events:
        p = m.get("params", {})
        if m.get("method") == "Network.requestWillBeSent" and "/update" in p["request"]["url"]:
            order.append(p["requestId"])
            sent[p["requestId"]] = (urllib.parse.urlsplit(p["request"]["url"]).path, p["timestamp"])
        elif m.get("method") in ("Network.loadingFinished", "Network.loadingFailed"):
            done[p["requestId"]] = p["timestamp"]
    return [(r, sent[r][0], sent[r][1], done.get(r)) for r in order]


def items_of(path, wid):
    """The items of widget `wid` in an "/update" path, each as its numbers."""
    out = []
    for item in path.split("/")[2:]:
        numbers = item.split(",")
        if numbers[0] == str(wid):
            out.append([int(x) for x in numbers])
    return out


def rect(b, element):
    return b.evaluate("(function(){var r = %s.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];})()"
                      % element)


def mouse(b, kind, x, y):
    b.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", buttons=1 if kind != "mouseReleased" else 0,
           clickCount=1)


def wait_for(b, expression, seconds):
    """Seconds until `expression` is true in the page (None: never)."""
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if b.evaluate(expression):
            return time.monotonic() - start
        b.pump(0.01)
    return None


def first_block(probe, after, test):
    for start, rms in probe.blocks():
        if start >= after and test(rms):
            return start
    return None


def poll_interval(b):
    """The median time between two polls, seconds."""
    times = [u[2] for u in updates(b)]
    gaps = sorted(b2 - a for a, b2 in zip(times, times[1:]))
    return gaps[len(gaps) // 2] if gaps else 0.0


class PageCase(unittest.TestCase):
    lines = ()

    def setUp(self):
        self.probe = Probe(self.lines)
        self.assertIsNotNone(self.probe.begin, "vst_probe did not start")
        self.b = Browser(width=1000, height=900)

    def tearDown(self):
        self.b.close()
        self.probe.close()

    def open(self, path, settle=0.5):
        self.b.clear()
        self.assertIsNotNone(self.b.navigate(self.probe.url(path), settle=settle), path)

    def no_problems(self):
        p = self.b.problems()
        p["statuses"] = [s for s in p["statuses"] if not s[1].endswith("/favicon.ico")]
        self.assertEqual(p, {"exceptions": [], "failed": [], "statuses": [], "dialogs": []})


class Polling(PageCase):
    def test_a_page_without_widgets_polls_update_and_gets_no_records(self):
        with open(os.path.join(self.probe.data, "html", "empty.html"), "w") as f:
            f.write('<html><head><script src="/image/jquery-1.8.3.min.js"></script>'
                    '<script src="/image/main.js"></script><script src="/image/velmor.js"></script>'
                    '<script src="/objects.js"></script></head><body>nothing</body></html>')
        self.open("/html/empty.html", settle=0.5)
        u = updates(self.b)
        self.assertGreater(len(u), 5)
        self.assertEqual({x[1] for x in u}, {"/update/"})
        body = self.b.call("Network.getResponseBody", requestId=u[2][0])
        self.assertEqual(base64.b64decode(body["body"]) if body.get("base64Encoded") else body["body"].encode(), b"")
        self.no_problems()

    def test_a_slider_drag_sends_its_position_and_silences_the_output(self):
        self.open("/right/10182,800")
        # Whole pixels: the pointer's coordinates are.
        self.b.evaluate("document.getElementById('slider_3939').style.cssText += "
                        "'position:fixed; left:100px; top:100px; width:400px; height:30px'")
        x, y, w, h = rect(self.b, "document.getElementById('slider_3939')")
        cy = y + h / 2
        mouse(self.b, "mousePressed", x + w * 0.8, cy)
        mouse(self.b, "mouseMoved", x + w / 2, cy)
        mouse(self.b, "mouseReleased", x + w / 2, cy)
        self.b.pump(0.3)
        half = [i for u in updates(self.b) for i in items_of(u[1], 3939)]
        self.assertIn([3939, 0, 0, 0, 0, 1, 500, 0], half)
        # To the left end: the output silent within a poll and 100 ms.
        mouse(self.b, "mousePressed", x + w / 2, cy)
        mouse(self.b, "mouseMoved", x + 1, cy)
        moved = time.monotonic()
        mouse(self.b, "mouseReleased", x + 1, cy)
        self.b.pump(1.0)
        poll = poll_interval(self.b)
        self.assertTrue(self.probe.stop())
        silent = first_block(self.probe, moved - 0.5, lambda rms: rms < SILENT_RMS)
        self.assertIsNotNone(silent)
        took = silent - moved
        print("output silent %.1f ms after the move (poll %.1f ms)" % (took * 1000, poll * 1000))
        self.assertLess(took, (poll + 0.1) * SLACK)
        self.assertIn("\nPlug-in output level=0\n", self.probe.saved())
        self.no_problems()

    def test_a_click_on_the_bypass_plays_the_input_and_an_outside_change_shows(self):
        self.open("/right/10178,800")
        # A point of the switch's face that no caption covers.
        at = self.b.evaluate("(function(){var m = document.getElementById('button_237_M').getBoundingClientRect();"
                             " for (var y = m.bottom - 2; y > m.top; y -= 2) for (var x = m.left + 2; x < m.right; x += 4)"
                             " if (String(document.elementFromPoint(x, y).id).indexOf('button_237_') == 0)"
                             " return [x, y]; return null;})()")
        self.assertIsNotNone(at)
        self.b.click(at[0], at[1])
        clicked = time.monotonic()
        self.assertIsNotNone(wait_for(self.b, "WIDGET[237].value == 1 && !WIDGET[237].dirty", 2 * SLACK))
        self.b.pump(0.5)
        poll = poll_interval(self.b)
        # From outside: the switch's images turn to "off".
        self.probe.get("/237=0")
        took = wait_for(self.b, "document.getElementById('button_237_M').src.indexOf('web__widget_off_M') >= 0",
                        1.0 * SLACK)
        self.assertIsNotNone(took)
        print("outside change shown after %.0f ms" % (took * 1000))
        self.assertTrue(self.probe.stop())
        heard = first_block(self.probe, clicked - 0.5, lambda rms: abs(rms - INPUT_RMS) < 0.01 * INPUT_RMS)
        self.assertIsNotNone(heard)
        print("bypass heard %.1f ms after the click (poll %.1f ms)" % ((heard - clicked) * 1000, poll * 1000))
        self.assertLess(heard - clicked, (poll + 0.1) * SLACK)
        self.no_problems()

    def test_every_switch_shows_its_knob_inside_its_box_beside_its_caption(self):
        # Both columns of the FM page: a switch's right end (its knob) lies
        # inside its box and right of its caption, at the same place on and off.
        self.open("/right/10245,800")
        found = self.b.evaluate(
            "(function(){var out = [];"
            " var imgs = document.querySelectorAll('img[id^=button_][id$=_R]');"
            " for (var i = 0; i < imgs.length; ++i) {"
            "  var r = imgs[i].getBoundingClientRect(), id = imgs[i].id.split('_')[1];"
            "  var box = document.getElementById('external_' + id).getBoundingClientRect();"
            "  var t = document.getElementById('external_' + id).querySelector('div[class^=box-text]');"
            "  var c = t.getBoundingClientRect();"
            "  var hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);"
            "  out.push([id, r.left, r.right, box.left, box.right, c.right, hit ? hit.id : '']); }"
            " return out;})()")
        self.assertGreaterEqual(len(found), 8)
        for wid, left, right, box_left, box_right, caption_right, hit in found:
            self.assertGreater(right - left, 20, wid)
            self.assertLessEqual(right, box_right + 0.5, wid)
            self.assertGreaterEqual(left, box_left, wid)
            self.assertLessEqual(caption_right, left + 0.5, wid)
            # Nothing of the next column covers it.
            self.assertEqual(hit, "button_%s_R" % wid)
        self.no_problems()

    def test_choices_strings_and_numbers_reach_their_elements(self):
        cases = [  # page, element, how it is edited, the saved line
            (10178, 2713, "pick", None),
            (10178, 10855, "type:Studio <b>&amp;", "Extra info in title bar=Studio <b>&amp;"),
            (10181, 4091, "type:3F", "Affinity Input=63"),
            (10860, 3843, "type:123", "UECP DSN=123"),
        ]
        picked = None
        for page, wid, how, line in cases:
            self.open("/right/%d,800" % page)
            field = "document.getElementById('%s_%d')" % ("string" if wid == 10855 else "slider", wid)
            if how == "pick":
                picked = self.b.evaluate("(function(){var s = %s; var o = s.options[s.selectedIndex == 0 ? 1 : 0];"
                                         " s.value = o.value; s.dispatchEvent(new Event('change'));"
                                         " return [o.value, o.text];})()" % field)
                expect = picked[0]
                shown = "String(WIDGET[%d].value) == '%s'" % (wid, expect)
            else:
                text = how[5:]
                self.b.evaluate("%s.focus(); %s.select()" % (field, field))
                self.b.call("Input.insertText", text=text)
                self.b.evaluate("%s.blur()" % field)
                shown = "WIDGET[%d].value == %s && !WIDGET[%d].dirty" % (wid, repr(text), wid)
            self.assertIsNotNone(wait_for(self.b, shown, 2 * SLACK), (wid, how))
            self.no_problems()
        self.assertTrue(self.probe.stop())
        saved = self.probe.saved()
        for page, wid, how, line in cases:
            line = line or "Running in a virtual machine=" + picked[1]
            self.assertTrue("\n" + line + "\n" in saved, line)

    def test_a_slider_kept_moving_sends_one_request_at_a_time_and_follows_the_pointer(self):
        self.open("/right/10182,800")
        self.b.evaluate("document.getElementById('slider_3939').style.cssText += "
                        "'position:fixed; left:100px; top:100px; width:400px; height:30px'")
        x, y, w, h = rect(self.b, "document.getElementById('slider_3939')")
        cy = y + h / 2
        mouse(self.b, "mousePressed", x + w / 2, cy)
        end = time.monotonic() + 5
        behind = 0
        k = 0
        while time.monotonic() < end:
            k += 1
            px = round(x + w / 2 + 0.4 * w * math.sin(k / 7))
            f = min(1, max(0, ((px - x - w / 2) / 0.9 + w / 2) / w))
            mouse(self.b, "mouseMoved", px, cy)
            self.b.pump(0.008)
            bar = self.b.evaluate("parseFloat(document.getElementById('sliderbar_3939').style.width)")
            # (Once the server has it: its value, within a step of 1,000.)
            behind += abs(bar - f * 100) > 0.15
        mouse(self.b, "mouseReleased", px, cy)
        self.b.pump(0.3)
        self.assertEqual(behind, 0)
        u = updates(self.b)
        self.assertGreater(len(u), 100)
        edits = [i for r in u for i in items_of(r[1], 3939) if len(i) > 5]
        self.assertGreater(len(edits), 50)
        # Never two at once.
        for before, after in zip(u, u[1:]):
            self.assertIsNotNone(before[3])
            self.assertLessEqual(before[3], after[2])
        self.no_problems()


class Texts(PageCase):
    def test_element_texts_show_as_text(self):
        self.open("/right/10246,800")
        images = self.b.evaluate("document.getElementsByTagName('img').length")
        for text in ("<img src=x onerror=alert(1)>", "</script><b>x</b>", "\xe9\xb5\xff <&>",
                     "".join(chr(32 + k % 95) for k in range(2000))):
            self.probe.get("/9042=" + urllib.parse.quote(text, encoding="latin-1", safe=""))
            record = self.probe.get("/update17/9042,0,1,1,1/")
            expect = record[record.find(b"\r\n\r\n") + 4 + 14:-2] if b"\r\n\r\n" in record else record[14:-2]
            chars = bytearray()
            for i in range(0, len(expect) - 1, 2):
                chars += bytes([expect[i + 1], expect[i]])
            expect = chars.rstrip(b"\0").decode("latin-1")
            self.assertTrue(text.startswith(expect) and expect, (text[:40], expect[:40]))
            self.assertIsNotNone(wait_for(self.b, "document.getElementById('string_9042').value == %r" % expect,
                                          1.0 * SLACK), text[:40])
        self.assertEqual(self.b.evaluate("document.getElementsByTagName('img').length"), images)
        self.no_problems()

    def test_a_long_typed_string_is_one_item_within_the_servers_bound(self):
        self.open("/right/10178,800")
        field = "document.getElementById('string_10855')"
        self.b.evaluate("%s.focus()" % field)
        self.b.call("Input.insertText", text="x" * 3000)
        self.b.evaluate("%s.blur()" % field)
        self.b.pump(0.5)
        carrying = [items_of(u[1], 10855) for u in updates(self.b)]
        carrying = [i for i in carrying if any(len(n) > 5 for n in i)]
        self.assertEqual(len(carrying), 1)
        self.assertEqual(len(carrying[0]), 1)
        self.assertEqual(len(carrying[0][0]), 2048)
        self.assertEqual(set(carrying[0][0][6:]), {ord("x")})
        before = self.b.evaluate("SERVER.polls")
        self.b.pump(0.5)
        self.assertGreater(self.b.evaluate("SERVER.polls"), before + 10)
        self.no_problems()


class Touch(PageCase):
    def test_a_touch_drag_is_slowed_by_the_vertical_distance(self):
        with open(os.path.join(self.probe.data, "html", "touch.html"), "w") as f:
            f.write('<html><head><script src="/image/jquery-1.8.3.min.js"></script>'
                    '<script src="/image/main.js"></script><script src="/image/velmor.js"></script>'
                    '<script src="/objects.js"></script></head><body style="margin:0">'
                    '<div class="well-slider" data-id="3939" style="position:absolute; left:100px; top:50px;'
                    ' width:800px; height:40px"><span class="label"></span><span class="value"></span>'
                    '<div class="bar" style="height:4px; background:#08f"></div></div></body></html>')
        self.open("/html/touch.html")
        self.assertEqual(self.b.evaluate("$('.well-slider').attr('data-value')"), "1")
        self.assertEqual(self.b.evaluate("$('.well-slider .label').text() + '|' + $('.well-slider .value').text()"),
                         "Plug-in output level|+0.00 dB (100.0%)")

        def touch(kind, x, y):
            self.b.call("Input.dispatchTouchEvent", type=kind, touchPoints=[{"x": x, "y": y}] if kind != "touchEnd" else [])

        touch("touchStart", 700, 70)
        touch("touchMove", 700, 470)
        touch("touchMove", 500, 470)
        touch("touchEnd", 500, 470)
        self.b.pump(0.5)
        # 200 px left at 400 px down: half of 200 / 800.
        sent = [i for u in updates(self.b) for i in items_of(u[1], 3939) if len(i) > 5]
        self.assertEqual(sent[-1], [3939, 0, 0, 0, 0, 1, 875, 0])
        self.assertEqual(self.b.evaluate("$('.well-slider .bar')[0].style.width"), "87.5%")
        self.no_problems()


class HostileReplies(unittest.TestCase):
    """A proxy in front of the plug-in's server that answers "/update" with
    the case's bytes."""

    def setUp(self):
        self.probe = Probe()
        self.reply = None
        self.status = 200
        self.polls = 0
        self.paths = []
        test = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self):
                if self.path.startswith("/update"):
                    test.paths.append((self.path, test.status))
                if self.path.startswith("/update") and test.status != 200:
                    status, ctype, body = test.status, "text/html", b"Server busy."
                elif self.path.startswith("/update") and test.reply is not None:
                    test.polls += 1
                    status, ctype, body = 200, "application/octet-stream", test.reply
                else:
                    try:
                        with urllib.request.urlopen(test.probe.url(self.path), timeout=10) as r:
                            status, ctype, body = r.status, r.headers.get("Content-Type"), r.read()
                    except Exception:
                        status, ctype, body = 404, "text/html", b""
                try:
                    self.send_response(status)
                    if ctype:
                        self.send_header("Content-Type", ctype)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the page went away

            do_GET = answer
            do_POST = answer

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.b = Browser(width=1000, height=900)

    def tearDown(self):
        self.b.close()
        self.server.shutdown()
        self.server.server_close()
        self.probe.close()

    @staticmethod
    def words(*w):
        return struct.pack("<%dH" % len(w), *w)

    @staticmethod
    def slider(wid, text):
        data = text.encode("latin-1")
        packed = [(data[i] << 8) | (data[i + 1] if i + 1 < len(data) else 0) for i in range(0, len(data), 2)]
        fields = [300, 50, 1, 1000, 0, 250, 0, 250, 0, len(data)] + packed + [0]
        return HostileReplies.words(10, len(fields) + 1, wid, 0, *fields, 9999)

    def test_broken_replies_alert_where_they_must_and_polling_goes_on(self):
        rng = random.Random(1)
        cases = [  # name, bytes, an alert
            ("count beyond the reply", self.words(10, 50, 3939, 0, 1, 2, 9999), True),
            ("no 9999", self.words(10, 3, 3939, 0, 1, 2, 3), True),
            ("a head cut short", self.slider(3939, "ok") + self.words(10, 3), True),
            ("slider text past its record", self.words(10, 12, 3939, 0, 300, 50, 1, 1000, 0, 5, 0, 5, 0, 60000,
                                                       0, 9999), True),
            ("odd byte count", self.slider(3939, "odd") + b"\x07", False),
            ("unknown kind", self.words(77, 3, 65000, 0, 5, 6, 9999) + self.slider(3939, "after"), False),
            ("64 KB of random bytes", bytes(rng.getrandbits(8) for _ in range(65536)), None),
            ("markup in a value text", self.slider(3939, MARKUP), False),
        ]
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        for name, data, alert in cases:
            self.reply = None
            self.b.clear()
            self.assertIsNotNone(self.b.navigate(base + "/right/10182,800", settle=0.3), name)
            shown = self.b.evaluate("WIDGET[3939].text.value[0]")
            images = self.b.evaluate("document.getElementsByTagName('img').length")
            self.polls = 0
            self.reply = data
            self.b.pump(0.6)
            p = self.b.problems()
            self.assertEqual(p["exceptions"], [], name)
            if alert is not None:
                self.assertEqual(len(p["dialogs"]) > 0, alert, (name, p["dialogs"]))
            if alert:
                self.assertTrue(p["dialogs"][0].startswith("Reply error after record kind "), p["dialogs"][0])
            self.assertLessEqual(len(p["dialogs"]), 1, name)
            # Still polling after the dialog.
            polled = self.polls
            self.b.pump(0.2)
            self.assertGreater(self.polls, polled + 3, name)
            text = self.b.evaluate("WIDGET[3939].text.value[0]")
            if name == "markup in a value text":
                # The server's caption escaping undone as text: the characters, no element.
                self.assertEqual(text, "<img src=x onerror=alert(1)>\"'\xb5", name)
                self.assertEqual(self.b.evaluate("document.getElementById('text_value_3939').textContent"), text)
                self.assertEqual(self.b.evaluate("document.getElementsByTagName('img').length"), images)
            elif name in ("odd byte count", "unknown kind"):
                self.assertEqual(text, "odd" if name == "odd byte count" else "after", name)
            elif name != "a head cut short" and name != "64 KB of random bytes":
                self.assertEqual(text, shown, name)


    def test_a_refused_requests_edit_goes_again_and_the_status_shows(self):
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.assertIsNotNone(self.b.navigate(base + "/right/10182,800", settle=0.3))
        self.status = 503
        self.b.evaluate("clck(3939, escape(0.25))")
        self.b.pump(0.3)
        self.assertEqual(self.b.evaluate("document.getElementById('velmor_status').textContent"), "HTTP status: 503")
        self.status = 200
        self.b.pump(0.5)
        carried = [(status, "/3939,0,0,0,0,1,250,0/" in path) for path, status in self.paths]
        self.assertIn((503, True), carried)
        self.assertIn((200, True), carried)
        self.assertEqual(self.b.evaluate("document.getElementById('velmor_status').style.display"), "none")
        self.assertEqual(self.b.evaluate("WIDGET[3939].dirty"), 0)


class ConnectionLost(PageCase):
    def test_the_page_says_so_after_ten_failed_polls_and_reloads_when_the_server_is_back(self):
        self.open("/right/10182,800")
        self.b.evaluate("window.before_reload = 1")
        port = self.probe.port
        self.assertTrue(self.probe.stop())
        shown = wait_for(self.b, "(document.getElementById('velmor_status') || {}).textContent == "
                                 "'Connection is lost'", 5 * SLACK)
        self.assertIsNotNone(shown)
        failed = [u for u in updates(self.b) if u[3] is not None]
        self.b.pump(2.0)
        # Once a second while lost.
        tries = len(updates(self.b)) - len(failed)
        self.assertLessEqual(tries, 4)
        self.assertTrue(self.b.evaluate("window.before_reload === 1"))
        self.probe.close()
        self.probe = Probe(port=port)
        self.assertIsNotNone(wait_for(self.b, "window.before_reload === undefined && typeof SERVER != 'undefined'"
                                              " && SERVER.polls > 5 && WIDGET[3939].text.value[0] != ''", 10 * SLACK))
        self.assertEqual(self.b.evaluate("document.getElementById('velmor_status')"), None)


if __name__ == "__main__":
    if not PROBE or not PLUGIN or shutil.which("chromium") is None:
        sys.exit(77)
    unittest.main()
