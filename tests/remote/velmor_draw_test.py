#!/usr/bin/python3
"""velmor.js's tables and canvas displays in node (velmor_draw.js, an
ImageData stub) against a numpy rendering of the same rules, on records the
display writers made (display_fixtures_test) and on crafted ones.

  velmor_draw_test.py [unittest arguments]
Environment: VELMOR_JS (the script), DISPLAY_FIXTURES (the records'
directory).  Exits 77 without node or numpy.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from system_python import ensure_modules  # noqa: E402

ensure_modules("numpy")
import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
VELMOR = os.environ.get("VELMOR_JS", os.path.join(HERE, "..", "..", "remote", "scripts", "velmor.js"))
FIXTURES = os.environ.get("DISPLAY_FIXTURES", "")
NODE = shutil.which("node")
WAVE, MPX, RF, SPECTRUM = 1, 2, 3, 21
COLOR_PANELBACKGROUND = 0xFF040506
COLOR_PURERED = 0xFF0000FF
COLOR_RFLINE = 0xFF04C006
COLOR_RFTHINLINE = 0xFF046006
COLOR_DISABLED = 0xFF404040


def word(r, g, b):
    return (0xFF << 24) | (b << 16) | (g << 8) | r


def channels(w):
    w = np.asarray(w, dtype=np.uint64)
    return np.stack([(w >> s) & 255 for s in (0, 8, 16)], axis=-1)


def words_of(ch, alpha=255):
    ch = np.asarray(ch, dtype=np.uint64)
    return (np.uint64(alpha) << np.uint64(24)) | (ch[..., 2] << np.uint64(16)) | (ch[..., 1] << np.uint64(8)) | ch[..., 0]


def model_tables():
    """The tables from the formulas: 256 levels, then d = 1..3 under lines."""
    c = np.arange(256, dtype=np.float64)
    lut = np.minimum(206, np.floor(7 * c / 8))

    def mapped(x):
        return np.clip(np.floor((x - 48) * 255 / 207 + 0.75), 0, 255)

    r = mapped(48 + 171 * np.maximum(0, c - 100) / 256 - 500 * np.maximum(0, c - 160) / 256)
    g = mapped(48 + 233 * np.maximum(0, c - 20) / 256)
    b = mapped(48 + c)
    colour = np.stack([r, g, b], axis=-1)
    line = np.stack([b, b, b], axis=-1)
    red = np.stack([np.minimum(255, np.floor(240 + c / 16)), np.maximum(0, np.floor(240 - c / 2)),
                    np.maximum(0, np.floor(240 - 3 * c / 4))], axis=-1)
    redline = np.stack([np.full(256, 255.0), b, b], axis=-1)
    fade = [lut]
    tables = {"COLORLUT": [colour], "LINECOLORLUT": [line], "REDLUT": [red], "REDLINELUT": [redline]}
    lines = {"COLORLUT": line, "LINECOLORLUT": line, "REDLUT": redline, "REDLINELUT": redline}
    for d in (1, 2, 3):
        fade.append(lut[np.maximum(np.arange(256), 85 * d)])
        for name, parts in tables.items():
            parts.append(np.maximum(parts[0], lines[name][85 * d]))
    out = {"LUT": lut.astype(np.int64), "FADELUT": np.concatenate(fade).astype(np.int64)}
    for name, parts in tables.items():
        out[name] = words_of(np.concatenate(parts).astype(np.uint64)).astype(np.int64)
    return out


TABLES = model_tables()


def node(*args):
    return subprocess.run([NODE, os.path.join(HERE, "velmor_draw.js"), VELMOR, *args], check=True,
                          capture_output=True, text=True, timeout=60).stdout


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        data = f.read()
    return np.frombuffer(data, dtype="<u2").astype(np.int64)


class Drawn:
    """What velmor.js drew for `kind` from the reply files, in order."""

    def __init__(self, kind, *files):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "image.rgba")
            self.info = json.loads(node("draw", str(kind), out, *files))
            self.h, self.w = self.info["height"], self.info["width"]
            if os.path.exists(out):
                raw = np.fromfile(out, dtype="<u4").astype(np.int64)
                self.pixels = raw.reshape(self.h, self.w)
            else:
                self.pixels = None


def crafted(tmp, name, *records):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        for r in records:
            f.write(struct.pack("<%dH" % len(r), *[v & 0xFFFF for v in r]))
    return path


def record(kind, id_, fields):
    return [kind, len(fields) + 1, id_, 0, *fields, 9999]


def combine_min(a, b):
    return words_of(np.minimum(channels(a), channels(b)))


def with_alpha(pixels, rows, alphas):
    p = pixels.copy()
    for row, a in zip(rows, alphas):
        p[row] = (p[row] & 0xFFFFFF) | (a << 24)
    return p


def grey(pixels, background):
    """The grey replacement of a disabled display (no PEQ colours here)."""
    rgb = pixels & 0xFFFFFF
    return np.where(rgb == (background & 0xFFFFFF), pixels, (pixels & 0xFF000000) | (COLOR_DISABLED & 0xFFFFFF))


def wave_model(records, w, h):
    """The wave pictures of consecutive records: the band levels ORed into the
    trace buffer, rows outside the marks also into the red one."""
    normal = np.zeros((h, w), np.int64)
    red = np.zeros((h, w), np.int64)
    rows = np.arange(h)[:, None]
    for rec in records:
        enabled, ghosting = rec[6], rec[7]
        cols = rec[8:-1].reshape(w, 8)
        if ghosting:
            normal, red = TABLES["FADELUT"][normal], TABLES["FADELUT"][red]
        else:
            normal[:] = 0
            red[:] = 0
        outside = (rows < cols[:, 6][None, :]) | (rows > cols[:, 7][None, :])
        for band in range(3):
            inside = (rows >= cols[:, band][None, :]) & (rows < cols[:, 5 - band][None, :])
            level = min(1 + band, 5 - band) * 256
            normal |= np.where(inside, level, 0)
            red |= np.where(inside & outside, level, 0)
    pic = combine_min(TABLES["COLORLUT"][normal], TABLES["REDLUT"][red]).astype(np.int64)
    pic = with_alpha(pic, [(h - 1) // 7, (h - 1) // 2, 6 * (h - 1) // 7], [0xC0, 0x80, 0xC0])
    return pic if enabled else grey(pic, 0xFF000000)


def spans(rec, w, per, first):
    """Per column the outer band's rows [start, end)."""
    cols = rec[first:-1].reshape(w, per)
    return cols[:, 0], cols[:, 5]


@unittest.skipUnless(NODE, "node is missing")
class Tables(unittest.TestCase):
    def test_every_table_entry_is_the_formula(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "luts.json")
            node("luts", out)
            with open(out) as f:
                got = json.load(f)
        for name, want in TABLES.items():
            self.assertEqual(len(got[name]), len(want), name)
            bad = [i for i, (a, b) in enumerate(zip(got[name], want.tolist())) if a != b]
            self.assertEqual(bad[:5], [], f"{name}: first differing entries")
        # A few anchors of the formulas.
        self.assertEqual(TABLES["LUT"][255], 206)
        self.assertEqual(TABLES["FADELUT"][256 + 0], TABLES["LUT"][85])
        self.assertEqual(TABLES["COLORLUT"][0], word(0, 0, 0))


@unittest.skipUnless(NODE and FIXTURES, "node or the fixtures are missing")
class Displays(unittest.TestCase):
    def assertPixels(self, got, want, what):
        self.assertEqual(got.shape, want.shape, what)
        diff = np.argwhere(got != want)
        if len(diff):
            y, x = diff[0]
            self.fail(f"{what}: {len(diff)} pixels differ, first at row {y} column {x}: "
                      f"{got[y, x]:08X} against {want[y, x]:08X}")

    def test_a_sine_lights_exactly_its_spans_with_marks_and_reference_lines(self):
        rec = fixture("wave_sine.bin")
        w, h = rec[4], rec[5]
        d = Drawn(WAVE, os.path.join(FIXTURES, "wave_sine.bin"))
        self.assertEqual(d.info["alerts"], [])
        self.assertEqual((d.w, d.h), (w, h))
        self.assertPixels(d.pixels, wave_model([rec], w, h), "sine")
        # Lit rows are the outer band's span of each column.
        start, stop = spans(rec, w, 8, 8)
        rows = np.arange(h)[:, None]
        lit = (d.pixels & 0xFFFFFF) != 0
        np.testing.assert_array_equal(lit, (rows >= start[None, :]) & (rows < stop[None, :]))
        self.assertGreater(int(stop.max() - start.min()), h // 2)
        alphas = d.pixels >> 24
        self.assertEqual([int(alphas[r].min()) for r in ((h - 1) // 7, (h - 1) // 2, 6 * (h - 1) // 7)],
                         [0xC0, 0x80, 0xC0])
        self.assertTrue((alphas[(h - 1) // 7 + 1] == 0xFF).all())
        # The marks reach some columns and tint them (the red table lowers green and blue).
        marked = rec[8:-1].reshape(w, 8)[:, 6] > 0
        self.assertTrue(marked.any() and (~marked).any())
        plain = wave_model([np.concatenate([rec[:8], np.where(np.arange(8 * w) % 8 == 6, 0,
                                                               np.where(np.arange(8 * w) % 8 == 7, 9999, rec[8:-1])),
                                            rec[-1:]])], w, h)
        self.assertTrue((plain[:, marked] != d.pixels[:, marked]).any())

    def test_ghosting_fades_the_previous_trace_and_silence_is_one_row(self):
        sine = os.path.join(FIXTURES, "wave_ghost.bin")
        rec = fixture("wave_ghost.bin")
        w, h = rec[4], rec[5]
        d = Drawn(WAVE, sine, sine, sine)
        self.assertPixels(d.pixels, wave_model([rec] * 3, w, h), "ghosting")
        self.assertEqual(d.info["made"], 1, "one image for three records of one size")
        quiet = fixture("wave_silence.bin")
        d = Drawn(WAVE, os.path.join(FIXTURES, "wave_silence.bin"))
        self.assertPixels(d.pixels, wave_model([quiet], w, h), "silence")
        lit_rows = np.flatnonzero(((d.pixels & 0xFFFFFF) != 0).any(axis=1))
        self.assertLessEqual(len(lit_rows), 2)

    def test_a_disabled_wave_is_drawn_through_the_grey_replacement(self):
        rec = fixture("wave_disabled.bin")
        w, h = rec[4], rec[5]
        d = Drawn(WAVE, os.path.join(FIXTURES, "wave_disabled.bin"))
        self.assertPixels(d.pixels, wave_model([rec], w, h), "disabled")
        self.assertEqual(set(np.unique(d.pixels & 0xFFFFFF).tolist()), {0, COLOR_DISABLED & 0xFFFFFF})

    def test_mpx_bands_fade_and_eight_lines(self):
        rec = fixture("mpx.bin")
        w, h = rec[4], rec[5]
        path = os.path.join(FIXTURES, "mpx.bin")
        d = Drawn(MPX, path, path)
        cols = rec[7:-1].reshape(w, 6)
        rows = np.arange(h)[:, None]
        levels = np.zeros((h, w), np.int64)
        for _ in range(2):
            levels = TABLES["FADELUT"][levels]
            for band in range(3):
                inside = (rows >= cols[:, band][None, :]) & (rows < cols[:, 5 - band][None, :])
                levels = np.where(inside, min(1 + band, 5 - band) * 256 + min(1 + band, 3) * 85, levels)
        want = with_alpha(TABLES["COLORLUT"][levels], [k * h // 9 for k in range(1, 9)], [0x80] * 8)
        self.assertPixels(d.pixels, want, "mpx")
        alpha_rows = np.flatnonzero(((d.pixels >> 24) == 0x80).all(axis=1)).tolist()
        self.assertEqual(alpha_rows, [k * h // 9 for k in range(1, 9)])

    def test_a_waterfall_row_of_value_v_has_its_colour(self):
        rec = fixture("waterfall.bin")
        w, h = rec[4], rec[5]
        d = Drawn(SPECTRUM, os.path.join(FIXTURES, "waterfall.bin"))
        self.assertEqual(d.info["alerts"], [])
        want = np.full((h, w), word(0, 0, 0), np.int64)
        p = 7
        for x in range(w):
            n = rec[p]
            packed = rec[p + 1:p + 2 + n // 2]
            rows = np.stack([packed & 255, packed >> 8], axis=1).reshape(-1)[:n + 1]
            v = rows[:h]
            want[:len(v), x] = words_of(np.stack([np.minimum(2 * v, 255), v, np.minimum(4 * v, 255)], -1))
            p += 2 + n // 2
        self.assertEqual(p, len(rec) - 1)
        self.assertPixels(d.pixels, want, "waterfall")

    def test_rf_mask_in_pure_red_and_the_curves_in_their_colours(self):
        rec = fixture("rf.bin")
        w, h = rec[4], rec[5]
        d = Drawn(RF, os.path.join(FIXTURES, "rf.bin"))
        mask = rec[7:7 + w]
        curves = rec[7 + w:7 + 3 * w].reshape(w, 2)
        want = np.full((h, w), COLOR_PANELBACKGROUND, np.int64)
        rows = np.arange(h)[:, None]
        want = np.where(rows < mask[None, :], COLOR_PURERED, want)
        for c, colour in ((0, COLOR_RFTHINLINE), (1, COLOR_RFLINE)):
            cur = curves[:, c]
            prev = np.concatenate([cur[:1], cur[:-1]])
            top, bottom = np.minimum(cur, prev), np.maximum(cur, prev)
            want = np.where((rows >= top[None, :]) & (rows <= bottom[None, :]), colour, want)
        grid = [k * (h - 1) // 10 for k in range(11)]
        want[grid] = (want[grid] & 0xFFFFFF) | (0x80 << 24)
        gridc = [k * (w - 1) // 10 for k in range(11)]
        want[:, gridc] = (want[:, gridc] & 0xFFFFFF) | (0x80 << 24)
        self.assertPixels(d.pixels, want, "rf")
        self.assertTrue(mask.max() > 0)
        top_row = d.pixels[0] & 0xFFFFFF
        np.testing.assert_array_equal(top_row == (COLOR_PURERED & 0xFFFFFF), mask > 0)


PEQ, MBBANDS, DISPLAYONE, DISPLAYTWO = 4, 19, 5, 6
COLOR_RED = 0xFF0000FF
COLOR_PEQLINE1, COLOR_PEQLINE2 = 0xFF808080, 0xFFF0F0F0
COLOR_PEQLINE1_DISABLED, COLOR_PEQLINE2_DISABLED = 0xFF606060, 0xFFA0A0A0


def draw_one(kind, fields, name="r"):
    with tempfile.TemporaryDirectory() as tmp:
        return Drawn(kind, crafted(tmp, name, record(kind, 9, fields)))


@unittest.skipUnless(NODE, "node is missing")
class OtherDisplays(unittest.TestCase):
    def test_peq_curves_and_points_at_their_rows_and_greyed_when_disabled(self):
        w, h, bands = 160, 80, 8
        db = lambda v: int(v * 512 + 0.5) + 32768  # noqa: E731
        fields = [w, h, 1, 12, 0, 0, bands, *[db(6)] * bands, 10, *[db(0)] * 10, 10, *[db(-6)] * 10]
        for enabled in (1, 0):
            fields[2] = enabled
            d = draw_one(PEQ, fields)
            self.assertEqual(d.info["alerts"], [])
            line1 = COLOR_PEQLINE1 if enabled else COLOR_PEQLINE1_DISABLED
            line2 = COLOR_PEQLINE2 if enabled else COLOR_PEQLINE2_DISABLED
            # 0 dB in the middle, -6 dB at three quarters, the points (+6 dB) at a quarter.
            self.assertTrue((d.pixels[h // 2] == line1).all())
            self.assertTrue((d.pixels[3 * h // 4] == line2).all())
            for b in range(bands):
                self.assertEqual(d.pixels[h // 4, int((b + 0.5) * w / bands)], line2, b)
            colours = set(np.unique(d.pixels).tolist())
            # The zero line lies under the 0 dB curve.
            self.assertEqual(colours, {COLOR_PANELBACKGROUND, line1, line2})

    def test_meters_and_band_curves_at_their_levels(self):
        # DisplayTwo: the first bar half lit, the second full and in overflow red.
        d = draw_one(DISPLAYTWO, [100, 20, 1, 30, 0, 0, 8192, 16384, 0, 0, 65535, 65535, 65535, 65535, 0, 0, 1])
        self.assertEqual(d.info["alerts"], [])
        row = d.pixels[5]
        self.assertTrue((row[:50] == COLOR_RFLINE).all() and (row[50:] == COLOR_PANELBACKGROUND).all())
        self.assertTrue((d.pixels[15] == COLOR_RED).all())
        # DisplayOne from the right: the right half lit.
        d = draw_one(DISPLAYONE, [100, 10, 1, 30, 1, 8192, 0, 65535, 65535, 0, 0])
        self.assertTrue((d.pixels[5, 50:] == COLOR_RFLINE).all() and (d.pixels[5, :50] == COLOR_PANELBACKGROUND).all())
        # Multiband: a shown band at row 10, one not shown at row 30.
        w = 50
        d = draw_one(MBBANDS, [w, 40, 1, 1, 2, 1, *[10] * w, 0, *[30] * w, 0, 0])
        self.assertEqual(d.info["alerts"], [])
        self.assertTrue((d.pixels[10] == COLOR_PEQLINE2).all() and (d.pixels[30] == COLOR_PEQLINE1).all())
        # Counts that disagree with the fields are refused.
        for kind, fields in ((DISPLAYTWO, [100, 20, 1, 30, 0, 0]), (MBBANDS, [w, 40, 1, 1, 2, 1, 10]),
                             (PEQ, [w, 40, 1, 12, 0, 0, 3, 1]), (DISPLAYONE, [100, 10, 1, 30, 1, 0, 0, 0, 0, 0, 9])):
            with self.subTest(kind):
                d = draw_one(kind, fields)
                self.assertTrue(d.info["alerts"])
                self.assertIsNone(d.pixels)


@unittest.skipUnless(NODE, "node is missing")
class HostileRecords(unittest.TestCase):
    def test_bad_sizes_and_counts_alert_and_keep_the_previous_image(self):
        good = record(RF, 9, [4, 3, 1] + [1, 0, 0, 1] + [0, 2] * 4)
        wave_cols = [5, 2, 0, 9999, 0, 0, 0, 9999] + [0, 0, 0, 60000, 60000, 60000, 0, 9999]
        cases = [
            # name, kind, record, alert expected
            ("width 65535", RF, record(RF, 9, [65535, 3, 1] + [0] * 30), True),
            ("height 65535 (negative)", RF, record(RF, 9, [4, 65535, 1] + [0] * 12), True),
            ("count beyond the reply", RF, [RF, 500, 9, 0, 4, 3, 1, 9999], True),
            ("count short of the width", RF, record(RF, 9, [4, 3, 1] + [0] * 5), True),
            ("zero height", RF, record(RF, 9, [4, 0, 1] + [0] * 12), False),
            ("wave width 2000", WAVE, record(WAVE, 9, [2000, 50, 1, 0] + [0] * 16), True),
            ("wave spans reversed and beyond the height", WAVE, record(WAVE, 9, [2, 3, 1, 0] + wave_cols), False),
            ("waterfall rows beyond its words", SPECTRUM, record(SPECTRUM, 9, [2, 10, 1, 40, 1, 1]), True),
            ("mpx width 1024", MPX, record(MPX, 9, [1024, 10, 1] + [0] * 6144), True),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for name, kind, bad, alerted in cases:
                with self.subTest(name):
                    first = good if kind == RF else (
                        record(WAVE, 9, [2, 3, 1, 0] + [0, 0, 0, 1, 1, 1, 0, 9999] * 2) if kind == WAVE else
                        record(SPECTRUM, 9, [2, 3, 1, 2, 0x0201, 0x0003, 2, 0x0504, 0x0006]) if kind == SPECTRUM
                        else record(MPX, 9, [2, 3, 1] + [0, 0, 0, 1, 1, 1] * 2))
                    a = crafted(tmp, "a", first)
                    b = crafted(tmp, "b", bad)
                    before = Drawn(kind, a)
                    after = Drawn(kind, a, b)
                    self.assertEqual(bool(after.info["alerts"]), alerted, after.info["alerts"])
                    self.assertLessEqual(max(after.info["canvas"]), 1023)
                    self.assertLessEqual(after.info["largest"], 1023 * 1023)
                    if name.startswith("wave spans"):
                        self.assertEqual((after.w, after.h), (2, 3))
                    else:
                        np.testing.assert_array_equal(after.pixels, before.pixels)
                        self.assertEqual(after.info["puts"], 1)


if __name__ == "__main__":
    unittest.main()
