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


if __name__ == "__main__":
    system_python.ensure_modules("PIL", "numpy")
    with tempfile.TemporaryDirectory(prefix="ui-snap-traces-") as tmp:
        globals()["case_" + CASE](tmp)
