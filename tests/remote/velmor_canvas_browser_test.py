#!/usr/bin/python3
"""velmor.js's canvas displays in headless Chromium on the plug-in's pages
(vst_probe serve with its tone): the canvases read back with getImageData
and judged by region against the records' rules; pointer input on them; the
frame rate, script time and heap of a page of four large live canvases.

  velmor_canvas_browser_test.py [unittest arguments]
Environment as velmor_browser_test.py.  Exits 77 when chromium or
python3-websocket is missing.
"""
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmor_browser_test  # noqa: E402
from velmor_browser_test import SLACK, Browser, Probe, items_of, mouse, rect, updates  # noqa: E402

TRANSMITTER = ["[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1", "View RF output=1",
               "Calculate FM signal even if no FM high samplerate output is generated=1"]
# A canvas's size, per column its red rows from the top, and the rows lit
# brighter than `bright` (the sum of the channels) in any column.
READ = """(function (id, bright) {
  var c = document.getElementById(id), w = c.width, h = c.height;
  var d = c.getContext('2d').getImageData(0, 0, w, h).data, red = [], lit = {}, rows = 0;
  for (var x = 0; x < w; ++x) {
    var n = 0;
    while (n < h && d[4 * (n * w + x)] == 255 && d[4 * (n * w + x) + 1] == 0 && d[4 * (n * w + x) + 2] == 0) ++n;
    red.push(n);
    for (var y = 0; y < h; ++y) {
      var i = 4 * (y * w + x);
      if (d[i] + d[i + 1] + d[i + 2] >= bright) lit[y] = 1;
    }
  }
  for (var k in lit) ++rows;
  return [w, h, red, rows];
})"""

# Counts the pixels of the RF curves' colours in each image put on the RF canvas.
CURVES = """var CURVES = []; (function () {
  var put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (im, x, y) {
    if (this.canvas.id == '10521') {
      var p = new Uint32Array(im.data.buffer), n = 0;
      for (var i = 0; i < p.length; ++i) {
        var q = p[i] & 0xFFFFFF;
        if (q == 0x04C006 || q == 0x046006) ++n;
      }
      CURVES.push(n);
    }
    return put.call(this, im, x, y);
  };
})()"""

# A canvas's size and per column its first row brighter than `bright` (the
# sum of the channels) off the grid rows at k h / 9, h when none.
TOPS = """(function (id, bright) {
  var c = document.getElementById(id), w = c.width, h = c.height;
  var d = c.getContext('2d').getImageData(0, 0, w, h).data, grid = {}, tops = [];
  for (var k = 1; k <= 8; ++k) grid[Math.floor(k * h / 9)] = 1;
  for (var x = 0; x < w; ++x) {
    var y = 0;
    for (; y < h; ++y) {
      var i = 4 * (y * w + x);
      if (!grid[y] && d[i] + d[i + 1] + d[i + 2] >= bright) break;
    }
    tops.push(y);
  }
  return [w, h, tops];
})"""


def rf_mask(w, h):
    """The mask rows of the RF record's formula."""
    out = []
    for i in range(w):
        d = abs(340 * i / w - 170)
        limit = (0 if d <= 74 else 0.44776118 * (d - 74) if d <= 107.5 else 15 + 0.90909094 * (d - 107.5)
                 if d <= 124 else 30 + 0.3508772 * (d - 124) if d <= 152.5 else 0)
        out.append(int(limit * 0.02 * h + 0.5))
    return out


class CanvasCase(unittest.TestCase):
    lines = TRANSMITTER
    silent_after = None

    def setUp(self):
        self.probe = Probe(self.lines, seconds=60, silent_after=self.silent_after)
        self.assertIsNotNone(self.probe.begin, "vst_probe did not start")
        self.b = Browser(width=1600, height=900)

    def tearDown(self):
        self.b.close()
        self.probe.close()

    def open(self, path, settle=1.0):
        self.b.clear()
        self.assertIsNotNone(self.b.navigate(self.probe.url(path), settle=settle), path)

    def read(self, cid, bright=30):
        return self.b.evaluate(READ + "('%s', %d)" % (cid, bright))

    def no_problems(self):
        p = self.b.problems()
        p["statuses"] = [s for s in p["statuses"] if not s[1].endswith("/favicon.ico")]
        self.assertEqual(p, {"exceptions": [], "failed": [], "statuses": [], "dialogs": []})


class Transmitter(CanvasCase):
    def test_the_rf_canvas_shows_the_mask_in_pure_red_at_the_mask_rows(self):
        self.open("/right/10245,1600", settle=1.5)
        w, h, red, _ = self.read("10521")
        self.assertGreater(w, 100)
        mask = rf_mask(w, h)
        self.assertGreater(max(mask), 3)
        # The curves may cross the mask: most of each column's mask is red,
        # never a row below it.
        covered = sum(min(r, m) for r, m in zip(red, mask))
        self.assertGreaterEqual(covered, 0.9 * sum(mask))
        self.assertTrue(all(r <= m for r, m in zip(red, mask)), [(r, m) for r, m in zip(red, mask) if r > m][:5])
        self.no_problems()

    def test_the_mpx_canvas_shows_the_pilots_line(self):
        # The composite's spectrum: lit, and between 15 and 30 kHz its top in
        # the column of the 19 kHz pilot (19/62 of the width at the 192 kHz
        # multiplex, column i (w - 1) / count of the record).
        self.open("/right/10245,1600", settle=1.0)
        end = time.monotonic() + 8
        while True:
            try:
                w, h, tops = self.b.evaluate(TOPS + "('10251', 90)")
            except RuntimeError:
                # The canvas is laid out once the page's first records came.
                if time.monotonic() > end:
                    raise
                self.b.pump(0.2)
                continue
            if min(tops) < h // 2 or time.monotonic() > end:
                break
            self.b.pump(0.2)
        self.assertGreater(w, 100)
        self.assertLess(min(tops), h // 2, "the MPX canvas is dark")
        lo, hi = int(15000 / 62000 * (w - 1)), int(30000 / 62000 * (w - 1))
        top = min(range(lo, hi), key=lambda x: tops[x])
        self.assertLessEqual(abs(top - 19000 / 62000 * (w - 1)), 1.0, (top, tops[lo:hi]))
        print("mpx: pilot column %d of %d, top row %d of %d" % (top, w, tops[top], h))
        self.no_problems()


class MainWave(CanvasCase):
    silent_after = 4

    def test_the_trace_covers_the_tone_and_flattens_within_a_second_of_silence(self):
        self.open("/right/10344,1600", settle=0.5)
        samples = []
        end = time.monotonic() + 7
        while time.monotonic() < end:
            # The trace: at least the outer band's fresh grey (105 a channel);
            # the ghosts of earlier records fade below it within a few.
            samples.append((time.monotonic(), self.read("2612", 300)[3]))
            self.b.pump(0.05)
        silence = self.probe.begin + 4
        tone = max(r for t, r in samples if t < silence - 0.3)
        quiet = [r for t, r in samples if t > silence + 2]
        self.assertTrue(quiet)
        self.assertGreaterEqual(tone, 4 * max(1, max(quiet)))
        flat = next((t for t, r in samples if t > silence and r <= max(quiet)), None)
        self.assertIsNotNone(flat)
        print("wave rows: tone %d, silence %d, flat %.0f ms after the silence" % (tone, max(quiet),
                                                                                  (flat - silence) * 1000))
        self.assertLess(flat - silence, 1.0 * SLACK)
        self.no_problems()


class Pointer(CanvasCase):
    def test_a_wave_drag_sends_its_distance_and_an_rf_click_clears_the_held_traces(self):
        self.open("/right/10245,1600", settle=1.0)
        x, y, w, h = rect(self.b, "document.getElementById('10321')")
        scale = self.b.evaluate("document.getElementById('10321').width") / w
        mouse(self.b, "mousePressed", x + 20, y + h / 2)
        mouse(self.b, "mouseMoved", x + 60, y + h / 2)
        mouse(self.b, "mouseReleased", x + 60, y + h / 2)
        # The RF canvas's curve pixels at each record drawn.
        self.b.evaluate(CURVES)
        self.b.pump(0.3)
        x, y, w, h = rect(self.b, "document.getElementById('10521')")
        before = len(self.b.evaluate("CURVES"))
        self.b.click(x + w / 2, y + h / 2)
        self.b.pump(0.5)
        curves = self.b.evaluate("CURVES")
        # Lit until the click; the record after it at the floor (no curve
        # pixel), then lit again.
        self.assertTrue(before > 2 and all(n > 0 for n in curves[:before]), curves[:before])
        after = curves[before:]
        self.assertIn(0, after)
        self.assertGreater(after[-1], 0)
        sent = [i for u in updates(self.b) for i in items_of(u[1], 10321) if len(i) > 5]
        self.assertEqual(sent, [[10321, 0, sent[0][2], sent[0][3], 0, 32768 + round(40 * scale)]])
        clicks = [i for u in updates(self.b) for i in items_of(u[1], 10521) if len(i) > 5]
        self.assertEqual([c[5:] for c in clicks], [[1]])
        self.no_problems()


class Busy(CanvasCase):
    def test_four_large_canvases_keep_the_frame_rate_on_one_core_with_a_flat_heap(self):
        with open(os.path.join(self.probe.data, "html", "four.html"), "w") as f:
            f.write('<html><head><script src="/image/jquery-1.8.3.min.js"></script>'
                    '<script src="/image/main.js"></script><script src="/image/velmor.js"></script>'
                    '<script src="/objects.js"></script></head><body style="margin:0">'
                    + "".join('<canvas id="%d" style="display:block; width:1023px; height:400px"></canvas>' % i
                              for i in (2612, 10252, 10327, 10521))
                    + '<script>var FRAMES = 0; (function f() { ++FRAMES; requestAnimationFrame(f); })();</script>'
                    '</body></html>')
        self.open("/html/four.html", settle=1.0)
        # The browser's processes on one core.
        group = os.getpgid(self.b.process.pid)
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.getpgid(int(pid)) == group:
                        subprocess.run(["taskset", "-a", "-pc", "0", pid], capture_output=True)
                except OSError:
                    pass
        self.b.call("Performance.enable")
        # Records drawn per canvas.
        self.b.evaluate("var PUTS = {}; (function(){var put = CanvasRenderingContext2D.prototype.putImageData;"
                        " CanvasRenderingContext2D.prototype.putImageData = function(i, x, y) {"
                        " PUTS[this.canvas.id] = (PUTS[this.canvas.id] || 0) + 1; return put.call(this, i, x, y); };})()")
        self.b.pump(1.0)

        def state():
            m = {x["name"]: x["value"] for x in self.b.call("Performance.getMetrics")["metrics"]}
            page = self.b.evaluate("[FRAMES, SERVER.polls]")
            # What the page keeps: the heap after a collection.
            self.b.call("HeapProfiler.collectGarbage")
            page.append(self.b.call("Runtime.getHeapUsage")["usedSize"])
            return time.monotonic(), m["ScriptDuration"], page

        t0, s0, (f0, p0, heap0) = state()
        self.b.pump(10)
        t1, s1, (f1, p1, heap1) = state()
        fps = (f1 - f0) / (t1 - t0)
        script = (s1 - s0) / max(1, p1 - p0) * 1000
        sizes = self.b.evaluate("(function(){var c=document.getElementsByTagName('canvas'), o=[];"
                                " for (var i=0;i<c.length;i++) o.push([c[i].width, c[i].height]); return o;})()")
        puts = self.b.evaluate("PUTS")
        print("%.1f frames a second, %d polls, %.2f ms of script a poll (four canvases), heap %+.2f MB, drawn %s"
              % (fps, p1 - p0, script, (heap1 - heap0) / 1e6, puts))
        # Every canvas live.
        self.assertEqual(sorted(puts), ["10252", "10327", "10521", "2612"])
        self.assertTrue(all(n >= 50 for n in puts.values()), puts)
        self.assertEqual(sizes, [[1023, 400]] * 4)
        self.assertGreaterEqual(fps, 30 / SLACK)
        self.assertLess(abs(heap1 - heap0), 4e6)
        self.no_problems()


class PeqDrawing(CanvasCase):
    lines = ()

    def test_a_drag_across_the_peq_sends_its_points_and_the_element_takes_them(self):
        self.open("/right/10479,1600", settle=1.0)
        cid = "document.getElementById('1548')"
        x, y, w, h = rect(self.b, cid)
        bands = self.b.evaluate("WIDGET[1548].peq_values.length")
        dbs = self.b.evaluate("WIDGET[1548].peq_range")
        self.assertGreater(bands, 8)
        # From the top left, through a point far below the canvas (limited to
        # its bottom edge), to the middle of the right edge.
        mouse(self.b, "mousePressed", x + 1, y + 1)
        mouse(self.b, "mouseMoved", x + w / 2, y + h * 40)
        mouse(self.b, "mouseMoved", x + w - 1, y + h / 2)
        mouse(self.b, "mouseReleased", x + w - 1, y + h / 2)
        self.b.pump(1.0)
        pairs = {}
        for u in updates(self.b):
            self.assertNotIn("NaN", u[1])
            for item in items_of(u[1], 1548):
                for i in range(5, len(item) - 1, 2):
                    pairs[item[i]] = (item[i + 1] - 32768) / 512
        self.assertEqual(sorted(pairs), list(range(bands)))
        self.assertTrue(all(-dbs <= v <= dbs for v in pairs.values()))
        self.assertAlmostEqual(pairs[0], dbs * (1 - 2 / h), delta=0.1)
        self.assertAlmostEqual(pairs[bands // 2], -dbs, delta=dbs * 4 / bands + 0.1)
        self.assertAlmostEqual(pairs[bands - 1], 0, delta=dbs * 4 / bands + 0.1)
        # The server's next records carry them.
        shown = self.b.evaluate("Array.prototype.slice.call(WIDGET[1548].peq_values)")
        for b in (0, bands // 2, bands - 1):
            self.assertAlmostEqual(shown[b], pairs[b], delta=1 / 256)
        self.no_problems()
        self.assertTrue(self.probe.stop())
        # The settings file's band lines of the element's section.
        section, values = None, []
        for line in self.probe.saved().split("\n"):
            if line.startswith("["):
                section = line
            elif section == "[Pre Compressor]" and line.startswith("PEQ ") and "=" in line:
                values.append(float(line.split("=", 1)[1]))
        self.assertEqual(len(values), bands)
        self.assertAlmostEqual(max(values), max(pairs.values()), delta=0.01)
        self.assertAlmostEqual(min(values), min(pairs.values()), delta=0.01)
        self.assertGreater(sum(abs(v) > 0.5 for v in values), bands // 2)


# Sign changes of a wave canvas's trace (the centre row of its bright
# pixels per column) about its mean: twice the tone's cycles shown.
CROSSINGS = """(function (id) {
  var c = document.getElementById(id), w = c.width, h = c.height;
  var d = c.getContext('2d').getImageData(0, 0, w, h).data, m = [], sum = 0, count = 0;
  for (var x = 0; x < w; ++x) {
    var s = 0, n = 0;
    for (var y = 0; y < h; ++y) {
      var i = 4 * (y * w + x);
      if (d[i] + d[i + 1] + d[i + 2] >= 300 && d[i + 3] == 255) { s += y; ++n; }
    }
    m.push(n ? s / n : null);
    if (n) { sum += s / n; ++count; }
  }
  var mean = sum / count, k = 0, prev = 0;
  for (x = 0; x < w; ++x) {
    if (m[x] === null) continue;
    var sign = m[x] > mean ? 1 : -1;
    if (prev && sign != prev) ++k;
    prev = sign;
  }
  return k;
})('2612')"""


class Zoom(CanvasCase):
    lines = ()

    def test_a_drag_of_d_pixels_scales_the_time_span_by_1_0333333_to_the_d(self):
        with open(os.path.join(self.probe.data, "html", "wave.html"), "w") as f:
            f.write('<html><head><script src="/image/jquery-1.8.3.min.js"></script>'
                    '<script src="/image/main.js"></script><script src="/image/velmor.js"></script>'
                    '<script src="/objects.js"></script></head><body style="margin:0">'
                    '<canvas id="2612" style="display:block; width:1000px; height:200px"></canvas></body></html>')
        self.open("/html/wave.html", settle=1.0)
        x, y, w, h = rect(self.b, "document.getElementById('2612')")
        first = self.b.evaluate(CROSSINGS)
        self.assertGreater(first, 10)
        # Out by 21 pixels and back: about twice the span, then the first.
        total = 0
        for d in (21, -21):
            mouse(self.b, "mousePressed", x + w / 2, y + h / 2)
            mouse(self.b, "mouseMoved", x + w / 2 + d, y + h / 2)
            mouse(self.b, "mouseReleased", x + w / 2 + d, y + h / 2)
            self.b.pump(0.8)
            total += d
            now = self.b.evaluate(CROSSINGS)
            want = 1.0333333 ** total
            print("drags to %+d: %d crossings, %d at first (%.3f, 1.0333333^d %.3f)" % (total, now, first,
                                                                                         now / first, want))
            self.assertAlmostEqual(now / first, want, delta=0.08 * want)
        self.no_problems()


def words(*w):
    return struct.pack("<%dH" % len(w), *[v & 0xFFFF for v in w])


def record(kind, wid, fields):
    return words(kind, len(fields) + 1, wid, 0, *fields, 9999)


class HostileDisplays(velmor_browser_test.HostileReplies):
    """Display records from a server in the test: sizes and counts that lie."""

    def test_lying_display_records_alert_keep_the_image_and_polling_goes_on(self):
        rf = lambda w, h, n: record(3, 10521, [w, h, 1] + [2] * n)  # noqa: E731
        good = rf(40, 20, 120)
        cases = [  # name, reply, an alert, the RF image kept
            ("rf width 65535", rf(65535, 20, 120), True, True),
            ("rf height 65535 (negative)", rf(40, 65535, 120), True, True),
            ("rf zero height", rf(40, 0, 120), False, True),
            ("rf count beyond the reply", words(3, 5000, 10521, 0, 40, 20, 1, 9999), True, True),
            ("rf count short of its width", rf(40, 20, 7), True, True),
            ("wave spans reversed and beyond the height",
             record(1, 10321, [3, 20, 1, 1] + [15, 12, 9, 1, 2, 3, 0, 9999] + [0, 0, 0, 60000, 60000, 60000, 40000, 0]
                    + [65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535]), False, True),
            ("mpx width 4000", record(2, 10251, [4000, 20, 1] + [0] * 6 * 4000), True, True),
        ]
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        image = "(function(){var c=document.getElementById('10521'); var d=c.getContext('2d').getImageData(0,0," \
                "c.width,c.height).data, s=0; for (var i=0;i<d.length;i++) s=(s*31+d[i])%1000000007;" \
                " return [c.width, c.height, s];})()"
        sizes = "(function(){var c=document.getElementsByTagName('canvas'), m=0; for (var i=0;i<c.length;i++)" \
                " m=Math.max(m, c[i].width, c[i].height); return m;})()"
        for name, data, alert, kept in cases:
            with self.subTest(name):
                self.reply = good
                self.b.clear()
                self.assertIsNotNone(self.b.navigate(base + "/right/10245,1600", settle=0.4), name)
                before = self.b.evaluate(image)
                self.assertEqual(before[:2], [40, 20])
                self.polls = 0
                self.reply = data
                self.b.pump(0.4)
                p = self.b.problems()
                self.assertEqual(p["exceptions"], [], name)
                self.assertEqual(len(p["dialogs"]) > 0, alert, (name, p["dialogs"]))
                self.assertLessEqual(len(p["dialogs"]), 1, name)
                self.assertLessEqual(self.b.evaluate(sizes), 1023)
                if kept:
                    self.assertEqual(self.b.evaluate(image), before, name)
                polled = self.polls
                self.b.pump(0.2)
                self.assertGreater(self.polls, polled + 3, name)


if __name__ == "__main__":
    unittest.main()
