#!/usr/bin/env python3
"""The text drawing against independent references.

    text_pil_test.py glyphs GLYPH_MAP_DUMP
        glyph_for_char of every byte against Python's cp1252 and cp437
        codecs and the look-alike and numbered lists.
    text_pil_test.py freetype UI_SNAP FONT_INFO FONT_FOLDER
        every inked cell of the built-in interface font against python3-pil's
        FreeType rendering of the same character at the same size.
    text_pil_test.py harness UI_SNAP
        --font-dump and --text through the snapshot harness.
"""
import os
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import system_python  # noqa: E402

SKIP = 77


def ensure_pil():
    system_python.ensure_modules("PIL")


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def glyphs(dump):
    got = {}
    for line in subprocess.run([dump], check=True, capture_output=True, text=True).stdout.split("\n"):
        if line:
            b, g = map(int, line.split())
            got[b] = g
    expected = {b: b for b in range(128)}
    same = [0x83, 0xA1, 0xA2, 0xA3, 0xA5, 0xAA, 0xAB, 0xAC, 0xB0, 0xB1, 0xB2, 0xB5, 0xB7, 0xBB, 0xBC, 0xBD,
            0xBF, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xDF, 0xE0, 0xE1, 0xE2, 0xE4, 0xE5, 0xE6,
            0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF1, 0xF2, 0xF3, 0xF4, 0xF6, 0xF7, 0xF9,
            0xFA, 0xFB, 0xFC, 0xFF]
    check(len(same) == 52, "52 same-character bytes")
    for b in same:
        expected[b] = bytes([b]).decode("cp1252").encode("cp437")[0]
    alike = {0x8A: "S", 0x8E: "Z", 0x9A: "s", 0x9E: "z", 0x9F: "Y", 0xA0: " ", 0xB4: "'", 0xD0: "D", 0xD7: "x"}
    for lo, hi, ch in ((0xC0, 0xC3, "A"), (0xCC, 0xCF, "I"), (0xD2, 0xD5, "O"), (0xD9, 0xDB, "U")):
        for b in range(lo, hi + 1):
            alike[b] = ch
    for b in (0xC8, 0xCA, 0xCB):
        alike[b] = "E"
    for b, ch in alike.items():
        expected[b] = ord(ch)
    numbered = {0x80: 238, 0xA4: 254, 0xA6: 221, 0xBA: 248, 0xE3: 198, 0xF0: 208, 0xF5: 228}
    expected.update(numbered)
    zero = [b for b in range(128, 256) if b not in expected]
    check(len(zero) == 42, "42 bytes to glyph 0, not %d" % len(zero))
    for b in zero:
        expected[b] = 0
    for b in range(256):
        check(got.get(b) == expected[b], "byte 0x%02X: glyph %s, expected %d" % (b, got.get(b), expected[b]))


def font_dump(snap, folder):
    from PIL import Image
    path = os.path.join(folder, "font.png")
    subprocess.run([snap, "--font-dump", path], check=True, env=dict(os.environ, HOME=folder, XDG_DATA_HOME=folder))
    return Image.open(path).convert("RGB")


def freetype(snap, info, fonts):
    from PIL import Image, ImageDraw, ImageFont
    fields = open(info).read().split()
    size, baseline = int(fields[1]), int(fields[3])
    face = ImageFont.truetype(os.path.join(fonts, "DejaVuSans.ttf"), size)
    with tempfile.TemporaryDirectory() as folder:
        picture = font_dump(snap, folder)
    check(picture.size == (16, 6240), "font picture %s" % (picture.size,))
    px = picture.load()
    chars = [(b - 32, bytes([b]).decode("cp1252")) for b in list(range(0x21, 0x7F)) + list(range(0xA1, 0x100))]
    chars += [(224 + k, chr(0x400 + k)) for k in range(256)]
    # Combining marks and the soft hyphen never stand alone: PIL places them
    # against a missing base or not at all.
    chars = [(g, ch) for g, ch in chars if not unicodedata.combining(ch) and unicodedata.category(ch) not in ("Me", "Cf")]
    compared = 0
    for g, ch in chars:
        cell = [[255 - px[x, g * 13 + y][2] for x in range(16)] for y in range(13)]
        ink = [(x, y, v) for y, row in enumerate(cell) for x, v in enumerate(row) if v]
        if not ink:
            continue
        ref = Image.new("L", (16, 13), 0)
        # The pen at the cell's left edge on its baseline; the tool keeps a
        # glyph with a negative bearing inside the cell.
        left = face.getbbox(ch, anchor="ls")[0]
        ImageDraw.Draw(ref).text((max(0, -left), baseline), ch, font=face, fill=255, anchor="ls")
        rp = ref.load()
        ref_ink = [(x, y, rp[x, y]) for y in range(13) for x in range(16) if rp[x, y]]
        compared += 1
        if not ref_ink:
            failures.append("glyph %d (%r): PIL draws nothing" % (g, ch))
            continue
        count, ref_count = sum(v for _, _, v in ink), sum(v for _, _, v in ref_ink)
        centre = [sum(p[k] * p[2] for p in ink) / count for k in (0, 1)]
        ref_centre = [sum(p[k] * p[2] for p in ref_ink) / ref_count for k in (0, 1)]
        check(abs(count - ref_count) <= 0.15 * ref_count,
              "glyph %d (%r): ink %d, PIL %d" % (g, ch, count, ref_count))
        check(all(abs(a - b) <= 1.0 for a, b in zip(centre, ref_centre)),
              "glyph %d (%r): centre %s, PIL %s" % (g, ch, centre, ref_centre))
    check(compared > 300, "only %d glyphs compared" % compared)


def snap_text(snap, folder, args, width=1600):
    from PIL import Image
    out = os.path.join(folder, "t.png")
    r = subprocess.run([snap, "-W", str(width), "-H", "400", *args, out, os.path.join(folder, "t.txt")],
                       check=True, capture_output=True, text=True,
                       env=dict(os.environ, HOME=folder, XDG_DATA_HOME=folder))
    return Image.open(out).convert("RGB"), [int(l.split()[-1]) for l in r.stdout.split("\n") if l.startswith("text width")]


# Columns holding ink: a pixel more than 2 from the background (the light
# shadow on white changes a pixel by 1 at most).
def ink_columns(image, rows, bg):
    px = image.load()
    cols = []
    for x in range(image.size[0]):
        cols.append(any(max(abs(a - b) for a, b in zip(px[x, y], bg)) > 2 for y in rows))
    return cols


def harness(snap):
    with tempfile.TemporaryDirectory() as folder:
        check(font_dump(snap, folder).size == (16, 6240), "--font-dump size")
        image, widths = snap_text(snap, folder, ["--text", "A B"])
        cols = ink_columns(image, range(0, 19), (255, 255, 255))
        runs, x = [], 0
        while x < len(cols):
            if cols[x]:
                start = x
                while x < len(cols) and cols[x]:
                    x += 1
                runs.append((start, x))
            else:
                x += 1
        check(len(runs) == 2, "\"A B\": ink runs %s" % runs)
        if len(runs) == 2:
            check(runs[1][0] - runs[0][1] == 4, "\"A B\": %d blank columns" % (runs[1][0] - runs[0][1]))
            check(runs[0][0] == 4, "\"A B\" starts at column %d" % runs[0][0])
        check(len(widths) == 1 and widths[0] > 10, "text width %s" % widths)
        dark, _ = snap_text(snap, folder, ["--text", "A B", "--bg", "000000"])
        px = dark.load()
        brightest = max(sum(px[x, y]) for x in range(40) for y in range(19))
        check(brightest >= 600, "on black the ink is light (brightest %d)" % brightest)
        a = "Stale text " * 17 + "first end"
        b = a[:-9] + "other end"
        two, widths = snap_text(snap, folder, ["--text", a, "--text", b])
        p = two.load()
        line = 19
        differs = any(p[x, y] != p[x, y + line] for x in range(1600) for y in range(line))
        check(differs, "two long texts differing only at the end draw the same")
        check(len(widths) == 2 and widths[0] > 1000, "text widths %s" % widths)


def main():
    ensure_pil()
    mode = sys.argv[1]
    if mode == "glyphs":
        glyphs(sys.argv[2])
    elif mode == "freetype":
        freetype(sys.argv[2], sys.argv[3], sys.argv[4])
    elif mode == "harness":
        harness(sys.argv[2])
    for f in failures[:40]:
        print("FAIL:", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
