#!/usr/bin/env python3
"""The bound displays as the window reads them: ui_snap -i IN.wav --values
on a settings file with every stage off but the ones a case turns on.

  ui_snap_values_test.py UI_SNAP DUMP_HISTORY MAKE_TEST_SIGNAL CASE"""
import math
import os
import random
import re
import shlex
import struct
import subprocess
import sys
import tempfile

UI_SNAP, DUMP_HISTORY, MAKE_TEST_SIGNAL, CASE = sys.argv[1:5]
RATE = 44100


def home_env(tmp):
    return dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_STATE_HOME=os.path.join(tmp, "state"))


def tone_wav(path, seconds, amplitude):
    """A 1 kHz tone in both channels at `amplitude` of full scale."""
    frames = []
    for i in range(int(RATE * seconds)):
        v = int(round(amplitude * 32767 * math.sin(2 * math.pi * 1000 * i / RATE)))
        frames.append(struct.pack("<hh", v, v))
    data = b"".join(frames)
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
                struct.pack("<I", len(data)) + data)


def set_keys(text, section, values):
    """The settings text with `values` set in `section` (added where missing)."""
    out, current, seen = [], None, set()

    def close():
        if current == section:
            out.extend(f"{k}={v}" for k, v in values.items() if k not in seen)

    for line in text.splitlines():
        if line.startswith("["):
            close()
            current = line[1:-1]
        elif current == section and line.split("=", 1)[0] in values:
            key = line.split("=", 1)[0]
            seen.add(key)
            line = f"{key}={values[key]}"
        out.append(line)
    close()
    return "\n".join(out) + "\n"


def all_off(tmp):
    """The exported settings with every stage switch off and both amplifiers at 1."""
    path = os.path.join(tmp, "all.bvp")
    r = subprocess.run([UI_SNAP, "-x", path, os.path.join(tmp, "x.png"), os.path.join(tmp, "x.txt")],
                       env=home_env(tmp), capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    with open(path) as f:
        text = re.sub(r"(?m)^(.*Enabled)=1$", r"\1=0", f.read())
    return set_keys(text, "Common", {"Pre amplifier": 1, "Post amplifier": 1})


def snap(tmp, settings, wav, name, extra=()):
    """Runs ui_snap on the settings text and input; its values by id and the PNG."""
    bvp, values = os.path.join(tmp, name + ".bvp"), os.path.join(tmp, name + ".values")
    png, layout = os.path.join(tmp, name + ".png"), os.path.join(tmp, name + ".txt")
    with open(bvp, "w") as f:
        f.write(settings)
    args = [UI_SNAP, "-W", "1280", "-H", "720", "-s", bvp, "-i", wav, "--values", values, *extra, png, layout]
    r = subprocess.run(args, env=home_env(tmp), capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, f"{args}: exit {r.returncode}, {r.stderr!r}"
    by_id = {}
    with open(values) as f:
        for line in f:
            fields = shlex.split(line)
            by_id[int(fields[0])] = fields[1:]
    with open(layout) as f:
        cells = {int(c[2]): tuple(map(int, c[4:8])) for c in (l.split() for l in f) if c[0] == "cell" and c[1] == "0"}
    return by_id, png, cells


def with_fm(text, **rds):
    return set_keys(text, "FM Transmitter", {"Enabled": 1, "RDS encoder enabled": 1, **rds})


def case_levels(tmp):
    # OUT (10320): the peak of a -20 dBFS tone as 0.1 within 2 %, silence as 0.
    settings = all_off(tmp)
    for amplitude, want in ((0.1, 0.1), (0.0, 0.0)):
        wav = os.path.join(tmp, f"tone{amplitude}.wav")
        tone_wav(wav, 2, amplitude)
        values, _, _ = snap(tmp, settings, wav, f"levels{amplitude}")
        out = values[10320]
        assert out[0] == "19", out
        left, right = float(out[1]), float(out[5])
        for v in (left, right):
            assert abs(v - want) <= 0.02 * want + 1e-6, f"{amplitude}: {out}"


def case_rds(tmp):
    # With FM and RDS on, the RDS display reads the PS on air.
    wav = os.path.join(tmp, "tone.wav")
    tone_wav(wav, 1, 0.1)
    values, _, _ = snap(tmp, with_fm(all_off(tmp), **{"RDS PS text": "TESTPS1"}), wav, "rds")
    assert values[10260][0] == "28" and values[10260][1].rstrip() == "TESTPS1", values[10260]
    # The start-up PS schedules two names: one of them is on air, not the
    # text with its timings.
    values, _, _ = snap(tmp, with_fm(all_off(tmp)), wav, "rds_items")
    assert values[10260][1] in ("VELMOR  ", "BREVANT "), values[10260]


def case_bs412(tmp):
    # BS.412 on: after 5 s the history is valid and its newest entries hold data.
    wav = os.path.join(tmp, "tone.wav")
    tone_wav(wav, 5, 0.25)
    values, _, _ = snap(tmp, set_keys(with_fm(all_off(tmp)), "BS412", {"Enabled": 1}), wav, "bs412")
    for element in (10255, 10256, 10257):
        v = values[element]
        assert v[0] == "27" and v[1] == "1", v
        assert all(float(x) >= 0.0 for x in v[2:5]), v
    # Off: no limiter and so no history.
    values, _, _ = snap(tmp, with_fm(all_off(tmp)), wav, "bs412_off")
    assert values[10256][1] == "0", values[10256]


def case_agc(tmp):
    # The AGC's first band meter (10035, tracks 4 and 5) against what
    # dump_history prints for those tracks on the same programme.
    wav = os.path.join(tmp, "programme.wav")
    subprocess.run([MAKE_TEST_SIGNAL, wav, "5"], check=True, capture_output=True)
    settings = set_keys(all_off(tmp), "Pre Compressor", {"Enabled": 1})
    values, _, _ = snap(tmp, settings, wav, "agc")
    bvp = os.path.join(tmp, "agc.bvp")
    dump = subprocess.run([DUMP_HISTORY, wav, "-s", bvp], env=home_env(tmp), check=True, capture_output=True,
                          text=True, timeout=120).stdout
    tracks = {r[1]: r for r in (line.split("\t") for line in dump.splitlines())}
    meter = values[10035]
    assert meter[0] == "19", meter
    moved = False
    for name, read in (("AGC band 1 left", meter[1:5]), ("AGC band 1 right", meter[5:9])):
        row = tracks[name]
        assert row[-1] != "off", row
        ranges = [(float(row[4 + 2 * c]), float(row[5 + 2 * c])) for c in range(3) if row[4 + 2 * c] != "-"]
        current, series = float(read[0]), [float(x) for x in read[1:]]
        for (lo, hi), v in zip(ranges, series):
            assert lo - 1e-4 <= v <= hi + 1e-4, f"{name}: {v} outside {lo} .. {hi} ({read}, {row})"
            moved = moved or hi > lo
        lo, hi = min(r[0] for r in ranges), max(r[1] for r in ranges)
        assert lo - 1e-4 <= current <= hi + 1e-4, f"{name}: current {current} outside {lo} .. {hi}"
    assert moved, tracks["AGC band 1 left"]


def crop(png, box, out):
    x, y, w, h = box
    subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "rgb:" + out], check=True)
    with open(out, "rb") as f:
        return f.read()


def case_rds_pixels(tmp):
    # The panel's PS box (its right-hand box) on page 10245: the same for the
    # same PS in two runs, different for another PS.
    if subprocess.run(["which", "convert"], capture_output=True).returncode != 0:
        sys.exit(77)
    wav = os.path.join(tmp, "tone.wav")
    tone_wav(wav, 1, 0.1)
    base = all_off(tmp)
    boxes = []
    for k, ps in enumerate(("TESTPS1", "TESTPS1", "OTHER PS")):
        values, png, cells = snap(tmp, with_fm(base, **{"RDS PS text": ps}), wav, f"page{k}", ("--page", "10245"))
        assert values[10260][1].rstrip() == ps, values[10260]
        x, y, w, h = cells[10260]
        # The painter's rectangle is the cell less the 4-pixel margins; the PS
        # box is m - 2 wide from m + 3 left of its right edge.
        bx, bw = x + 4, w - 8
        m = min(139, (4 * bw - 24) // 10)
        boxes.append(crop(png, (bx + bw - m - 3, y + 4, m - 2, h - 9), os.path.join(tmp, f"box{k}.rgb")))
    assert boxes[0] == boxes[1]
    assert boxes[0] != boxes[2]


def case_out_meter(tmp):
    # The OUT meter's cell (10320, two bars side by side in the compact
    # layout): a -20 dBFS tone lights 1 + 20 log10(0.1) / 30 of each bar's
    # height within one pixel more than silence does.
    if subprocess.run(["which", "convert"], capture_output=True).returncode != 0:
        sys.exit(77)
    settings = all_off(tmp)
    crops, bars = [], None
    for amplitude in (0.1, 0.0):
        wav = os.path.join(tmp, f"tone{amplitude}.wav")
        tone_wav(wav, 2, amplitude)
        _, png, _ = snap(tmp, settings, wav, f"out{amplitude}")
        with open(os.path.join(tmp, f"out{amplitude}.txt")) as f:
            cell = next(tuple(map(int, c[4:8])) for c in (l.split() for l in f) if c[:3] == ["cell", "3", "10320"])
        crops.append(crop(png, cell, os.path.join(tmp, f"out{amplitude}.rgb")))
        bars = cell
    assert crops[0] != crops[1]
    x, y, w, h = bars
    half = (w - 8) // 2
    bar_h = h - 8
    want = (1 + 20 * math.log10(0.1) / 30) * bar_h
    for left in (4, 5 + half):
        column = left + half // 2
        lit = [r for r in range(4, 4 + bar_h)
               if crops[0][3 * (r * w + column):3 * (r * w + column) + 3] !=
               crops[1][3 * (r * w + column):3 * (r * w + column) + 3]]
        assert lit, "the tone lights nothing"
        # Lit from the first row that differs down to the bar's bottom (the
        # segment lines and the rim look the same in both).
        length = 4 + bar_h - lit[0]
        assert lit[-1] >= 4 + bar_h - 4, lit
        assert abs(length - want) <= 1, f"lit {length} of {bar_h}, want {want:.2f}"


def stereo_tone_wav(path, seconds, left, right):
    """A 1 kHz tone at `left` and `right` of full scale in the two channels."""
    frames = []
    for i in range(int(RATE * seconds)):
        s = math.sin(2 * math.pi * 1000 * i / RATE)
        frames.append(struct.pack("<hh", int(round(left * 32767 * s)), int(round(right * 32767 * s))))
    data = b"".join(frames)
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
                struct.pack("<I", len(data)) + data)


def case_mpx_page(tmp):
    # Page 10245 with the FM transmitter and its stereo encoder on (the
    # composite forced: the harness has no FM output): the MPX display's
    # column of the 19 kHz pilot is lit far above the median column; a tone
    # in the left channel alone lights the columns of 37 and 39 kHz, the
    # same tone in both channels leaves them dark.
    if subprocess.run(["which", "convert"], capture_output=True).returncode != 0:
        sys.exit(77)
    settings = set_keys(all_off(tmp), "FM Transmitter", {
        "Enabled": 1, "Stereo encoder enabled": 1,
        "Calculate FM signal even if no FM high samplerate output is generated": 1})
    lit = {}
    for name, right in (("left", 0.0), ("both", 0.3)):
        wav = os.path.join(tmp, name + ".wav")
        stereo_tone_wav(wav, 2, 0.3, right)
        _, png, cells = snap(tmp, settings, wav, "mpx_" + name, ("--page", "10245"))
        x, y, w, h = cells[10251]
        # The painter's rectangle is the cell less its 4-pixel margins; the
        # spectrum fills its inner w - 4 columns and h - 5 rows from (2, 2).
        px, py, pw, ph = x + 4, y + 4, w - 8, h - 8
        cols, rows = pw - 4, ph - 5
        face = crop(png, (px + 2, py + 2, cols, rows), os.path.join(tmp, name + ".rgb"))

        def height(c):
            # Rows lit from the column's first bright pixel (above the grid's
            # 0x40) down to the bottom.
            for r in range(rows):
                if max(face[3 * (r * cols + c):3 * (r * cols + c) + 3]) > 0x60:
                    return rows - r
            return 0

        heights = [height(c) for c in range(cols)]
        at = lambda hz: max(heights[max(0, int(hz / 62000 * cols) - 1):int(hz / 62000 * cols) + 2])  # noqa: E731
        lit[name] = {hz: at(hz) for hz in (19000, 37000, 39000)}
        lit[name]["median"] = sorted(heights)[cols // 2]
        lit[name]["rows"] = rows
    for name in ("left", "both"):
        v = lit[name]
        assert v[19000] >= v["median"] + v["rows"] // 2, lit
    for hz in (37000, 39000):
        assert lit["left"][hz] >= lit["left"]["median"] + lit["left"]["rows"] // 2, lit
        assert lit["both"][hz] <= lit["both"]["median"] + 2, lit


def hiss_wav(path, seconds, hiss):
    """A 1 kHz tone at 0.3 of full scale in both channels with white noise at
    0.01: independent in the two channels (FM stereo hiss) or the same."""
    rng = random.Random(1)
    frames = []
    for i in range(int(RATE * seconds)):
        s = 0.3 * math.sin(2 * math.pi * 1000 * i / RATE)
        a = rng.gauss(0, 0.01)
        b = rng.gauss(0, 0.01) if hiss else a
        frames.append(struct.pack("<hh", int(32767 * (s + a)), int(32767 * (s + b))))
    data = b"".join(frames)
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
                struct.pack("<I", len(data)) + data)


def case_fm_hiss(tmp):
    # The FM hiss remover's record as its display (10322) reads it, after 4 s
    # (the 2.5 s history full): stereo hiss is measured and removed, the raw
    # estimate is the level at the median position's rank times the median
    # multiplier (2), the history, limited and final estimates lie at or
    # below it; with the same noise in both channels nothing is uncorrelated.
    settings = set_keys(all_off(tmp), "FM Hiss", {"Enabled": 1})
    read = {}
    for name, hiss in (("hiss", True), ("mono", False)):
        wav = os.path.join(tmp, name + ".wav")
        hiss_wav(wav, 4, hiss)
        values, _, _ = snap(tmp, settings, wav, "fm_" + name)
        v = values[10322]
        assert v[0] == "31", v
        read[name] = [float(x) for x in v[1:]]
    n, fluctuation, removed, inputs, side, history, raw, limited, noise, ranked, top = read["hiss"]
    assert n == 1024, read
    assert 0 < removed < inputs and side > 0, read
    assert abs(raw - 2 * ranked) <= 1e-4 * raw and raw > 0, read
    assert 0 < noise <= limited <= raw and 0 < history and ranked <= top, read
    mono = read["mono"]
    assert mono[0] == 1024 and mono[2] <= 1e-6 * mono[3], read
    assert mono[10] < 1e-3 * top, read


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)
    print("ok")
