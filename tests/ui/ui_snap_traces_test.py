#!/usr/bin/env python3
"""The trace and curve displays through the snapshot harness: the
equaliser page's band curve against its settings, and the bottom wave
displays with a tone and with silence.
usage: ui_snap_traces_test.py UI_SNAP CASE   (exit 77: a needed module is missing)"""
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

UI_SNAP = sys.argv[1]
CASE = sys.argv[2]
BAND_CURVE = (0x40, 0x80, 0x30)


def home_env(tmp):
    return {"HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "XDG_DATA_HOME": os.path.join(tmp, "data"),
            "XDG_STATE_HOME": os.path.join(tmp, "state")}


def snap(tmp, name, args):
    """The last frame as a numpy array (rows, columns, RGB) and the layout's cells by id."""
    import numpy
    from PIL import Image
    env = dict(os.environ, **home_env(tmp))
    out, layout = os.path.join(tmp, name + ".png"), os.path.join(tmp, name + ".txt")
    r = subprocess.run([UI_SNAP, *args, out, layout], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, f"{args}: exit {r.returncode}, {r.stderr!r}"
    cells = {}
    with open(layout) as f:
        for line in f:
            p = line.split()
            if p[0] == "cell":
                cells.setdefault(int(p[2]), []).append(tuple(map(int, p[3:8])))
    return numpy.asarray(Image.open(out).convert("RGB")).astype(int), cells


def write_wav(path, seconds, hz, amplitude):
    rate = 44100
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<hh", v, v) for v in
                    (int(amplitude * math.sin(2 * math.pi * hz * i / rate)) for i in range(frames)))
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
                b"data" + struct.pack("<I", len(data)) + data)


def case_eq_band_curve(tmp):
    # Bands 151-153 (986, 1016 and 1048 Hz) at +6 dB against 0: the band
    # curve rises at those bands' columns and nowhere beyond the
    # neighbouring bands' columns (2 columns of slack).
    import numpy
    rows = {}
    for gain in (0, 6):
        s = os.path.join(tmp, f"eq{gain}.bvp")
        with open(s, "w") as f:
            f.write("[Equalizer]\nEnabled=1\n" + "".join(f"PEQ {hz} Hz={gain}\n" for hz in (986, 1016, 1048)))
        pic, cells = snap(tmp, f"eq{gain}", ["--page", "10480", "-s", s])
        _, x, y, w, h = cells[1004][0]
        box = pic[y:y + h, x:x + w]
        # The element's box inside its cell: its outline of 0xC0C0C0.
        outline = numpy.nonzero(numpy.all(box[h // 2] == (0xC0, 0xC0, 0xC0), axis=1))[0]
        left, right = outline.min(), outline.max()
        top = numpy.full(w, -1)
        curve = numpy.all(box == BAND_CURVE, axis=2)
        for c in range(w):
            lit = numpy.nonzero(curve[:, c])[0]
            if lit.size:
                top[c] = lit[0]
        rows[gain] = top
    assert (rows[0] >= 0).sum() > 500, "no band curve"
    inner = right - left - 1
    col = lambda j: left + 1 + j * inner // 256  # noqa: E731
    for j in range(256):
        c = col(j)
        if j in (151, 152, 153):
            assert 0 <= rows[6][c] < rows[0][c], f"band {j} at column {c}: {rows[6][c]} vs {rows[0][c]}"
    moved = [c for c in range(w) if rows[6][c] != rows[0][c]]
    assert moved and min(moved) >= col(150) - 2 and max(moved) <= col(154) + 2, \
        f"moved columns {moved[:3]}..{moved[-3:]}, bands 150/154 at {col(150)}/{col(154)}"


def case_wave_tone(tmp):
    # The bottom wave display with a 1 kHz tone at -6 dBFS spans many rows;
    # with silence it keeps to its middle row.
    import numpy
    spans = {}
    for name, amplitude in (("tone", 16384), ("silence", 0)):
        wav = os.path.join(tmp, name + ".wav")
        write_wav(wav, 1.0, 1000, amplitude)
        pic, cells = snap(tmp, name, ["--page", "10474", "-i", wav, "--frames", "4"])
        _, x, y, w, h = cells[2612][0]
        face = pic[y + 4:y + h - 4, x + 8:x + w - 8]
        bright = numpy.nonzero(face.max(axis=2).max(axis=1) > 0x60)[0]
        spans[name] = (bright.min(), bright.max()) if bright.size else None
        spans[name + "_pixels"] = face
    assert spans["tone"] is not None and spans["tone"][1] - spans["tone"][0] > 20, spans["tone"]
    assert spans["silence"] is None or spans["silence"][1] - spans["silence"][0] <= 3, spans["silence"]
    assert (spans["tone_pixels"] != spans["silence_pixels"]).any()


def case_multiband_bands(tmp):
    # The multiband compressor's band display on page 10474 with the stage on
    # and a tone through it: one band is the split gain everywhere (its curve
    # on the top row); three bands give three curves whose sum is the split
    # gain, so at every column the highest lies within 20 log10(3) dB of the
    # top.
    import numpy
    wav = os.path.join(tmp, "tone.wav")
    write_wav(wav, 0.5, 1000, 8000)
    colours = [(255, 255, 0), (0, 255, 255), (255, 0, 255)]
    for bands in (1, 3):
        s = os.path.join(tmp, f"mb{bands}.bvp")
        with open(s, "w") as f:
            f.write(f"[Multiband Compressor 3]\nEnabled=1\nNumber of bands={bands}\n")
        pic, cells = snap(tmp, f"mb{bands}", ["--page", "10474", "-i", wav, "-s", s, "--frames", "4"])
        _, x, y, w, h = cells[10477][0]
        box = pic[y:y + h, x:x + w]
        outline = numpy.nonzero(numpy.all(box[h // 2] == (0xC0, 0xC0, 0xC0), axis=1))[0]
        left, right = outline.min(), outline.max()
        tops = numpy.nonzero(numpy.all(box[:, left] == (0xC0, 0xC0, 0xC0), axis=1))[0]
        inner = box[tops.min() + 1:tops.max(), left + 1:right]
        G, W = inner.shape[0], inner.shape[1]
        lit = [numpy.all(inner == c, axis=2) for c in colours]
        # Columns from 20 Hz on (the curves start at the first bin of 10 Hz or more).
        first = int(math.log(2.0) * W / math.log(2400.0)) + 2
        if bands == 1:
            assert lit[0][0, first:].sum() >= 0.95 * (W - first), "one band: not on the top row"
            assert not lit[1].any() and not lit[2].any(), "one band: other curves drawn"
            continue
        for j, m in enumerate(lit):
            assert m.any(axis=0).sum() > W // 2, f"band {j + 1}: {m.any(axis=0).sum()} columns"
        any_lit = lit[0] | lit[1] | lit[2]
        bound = G * 20 * math.log10(3) / 48 + 1
        last = int(math.log(2000.0) * W / math.log(2400.0))  # 20 kHz, below half the rate
        for c in range(first, last):
            rows = numpy.nonzero(any_lit[:, c])[0]
            assert rows.size and rows.min() <= bound, f"column {c}: highest curve at {rows.min() if rows.size else None}"


if __name__ == "__main__":
    system_python.ensure_modules("PIL", "numpy")
    with tempfile.TemporaryDirectory(prefix="ui-snap-traces-") as tmp:
        globals()["case_" + CASE](tmp)
