#!/usr/bin/env python3
"""Double-precision models of the web's display writers, checked against
what the writers produced.

Usage: display_model.py CASES.json.  CASES.json holds a list of cases, each
with "kind", "name", the inputs the writer read and the words or columns it
wrote.  Prints "ok NAME" or "fail NAME: why" a case; exits 1 on any
failure (77 when numpy is missing).
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from system_python import ensure_modules  # noqa: E402

ensure_modules("numpy")
import numpy as np  # noqa: E402

A = (0.3635819, 0.4891775, 0.1365995, 0.0106411)


def nuttall(n):
    """The periodic Blackman-Nuttall window of n points (scipy's nuttall(n, sym=False))."""
    x = 2 * np.pi * np.arange(n) / n
    return A[0] - A[1] * np.cos(x) + A[2] * np.cos(2 * x) - A[3] * np.cos(3 * x)


def check_window(c):
    n = 1 << c["order"]
    got = np.array(c["values"])
    ref = nuttall(n)[: n // 2]
    err = np.max(np.abs(got - ref))
    return err <= 1e-6, "window error %.3g" % err


def check_windowed(c):
    n = 1 << c["order"]
    x = np.array(c["input"])
    got = np.array(c["output"])
    ref = x * nuttall(n)
    err = np.max(np.abs(got - ref)) / max(1e-30, np.max(np.abs(ref)))
    return err <= 1e-6, "windowed error %.3g" % err


def check_stereo(c):
    n = 1 << c["order"]
    half = nuttall(n)[: n // 2]
    j = np.arange(n)
    w = half[np.minimum(j, n - 1 - j)]
    left = np.fft.rfft(np.array(c["left"]) * w)
    right = np.fft.rfft(np.array(c["right"]) * w)
    got = np.array(c["spectrum"]).reshape(-1, 4)[: n // 2 + 1]
    ref = np.stack([left.real, left.imag, right.real, right.imag], axis=1)
    err = np.max(np.abs(got - ref)) / max(1e-30, np.max(np.abs(ref)))
    return err <= 1e-5, "stereo spectrum error %.3g" % err


def meter_model(samples, rate, offset):
    x = np.array(samples, dtype=float)
    spectrum = np.fft.rfft(x * nuttall(len(x)))
    power = spectrum.real ** 2 + spectrum.imag ** 2
    out = [33]
    base = 96000.0 / rate
    for i in range(-1, 32):
        lo = int(min(4095.0, base * 2 ** (max(i, 0) / 3)))
        hi = int(min(4095.0, base * 2 ** ((i + 2) / 3)))
        e = power[lo:hi + 1].sum()
        out.append(int(min(32767.0, max(0.0, 6 * math.log(math.sqrt(e) + 1) - offset) * 32 + 0.5)))
    return out


def check_meter(c):
    ref = meter_model(c["samples"], c["rate"], c["offset"])
    got = c["words"]
    if len(got) != len(ref):
        return False, "%d words, model %d" % (len(got), len(ref))
    worst = max(abs(a - b) for a, b in zip(got, ref))
    return worst <= 1, "largest difference %d (model %s, got %s)" % (worst, ref, got)


def spans_hold(columns, xs, ys, tolerance):
    """Every model point (x, y) lies in the outer span of its nearest column
    (within tolerance rows)."""
    for x, y in zip(xs, ys):
        c = int(math.floor(x + 0.5))
        if c >= len(columns):
            continue
        so, eo = columns[c][0], columns[c][5] - 1
        if not (so - tolerance <= math.floor(y + 0.5) <= eo + tolerance):
            return False, "column %d: row %.2f outside %d..%d" % (c, y, so, eo)
    return True, ""


def check_mpx(c):
    w, h = c["w"], c["h"]
    x = np.array(c["samples"], dtype=float)
    n = len(x)
    spectrum = np.fft.rfft(x * nuttall(n))
    m = 0.5 * np.abs(spectrum)
    count = int(n * min(0.5, c["bandwidth"] / c["rate"]))
    cols = c["columns"]
    if len(cols) != w:
        return False, "%d columns" % len(cols)
    xs, ys = [], []
    for i in range(count):
        s = m[i] + (m[i - 1] if i >= 1 else 0) + (m[i - 2] if i >= 2 else 0)
        level = min(2.0, max(0.0, -0.09650988 * math.log(s * 9.090909e-9 + 1e-35)))
        xs.append(i * (w - 1) / count)
        ys.append(min(level * h, h - 1.1))
    ok, why = spans_hold(cols, xs, ys, 1)
    if not ok:
        return ok, why
    return True, ""


def check_waterfall(c):
    w, h, frames, peak = c["w"], c["h"], c["frames"], c["peak"]
    norm = 1 / max(512, peak)
    e = 512
    f = max(1, (e + 1) // (h - 8) if h >= 9 else e + 1)
    while w * (1 + (e // f + 2) // 2) > 65536:
        f += 1
    n = e // f
    ref = []
    for x in range(w):
        frame = frames[x]
        ref.append(n)
        rows = []
        for k in range(n + 1):
            v = frame[min(e - k * f, len(frame) - 1)]
            v = 0.0 if not math.isfinite(v) else v
            rows.append(int(min(1023.0, 1024 * max(0.0, f * v * norm) ** 0.25)) // 4)
        if len(rows) % 2:
            rows.append(rows[-1])
        ref += [rows[i] | rows[i + 1] << 8 for i in range(0, len(rows), 2)]
    got = c["words"]
    if "expect_f" in c and (f, n) != (c["expect_f"], c["expect_n"]):
        return False, "model f %d n %d" % (f, n)
    if len(got) != len(ref):
        return False, "%d words, model %d" % (len(got), len(ref))
    bad = [i for i, (a, b) in enumerate(zip(got, ref))
           if abs((a & 0xFF) - (b & 0xFF)) > 1 or abs((a >> 8) - (b >> 8)) > 1]
    return not bad, "words differ at %s" % bad[:5]


def rf_model(w, h, first, second):
    out = []
    for i in range(w):
        d = abs(340 * i / w - 170)
        if d <= 74:
            limit = 0.0
        elif d <= 107.5:
            limit = 0.44776118 * (d - 74)
        elif d <= 124:
            limit = 15 + 0.90909094 * (d - 107.5)
        elif d <= 152.5:
            limit = 30 + 0.3508772 * (d - 124)
        else:
            limit = 0.0
        out.append(int(limit * 0.02 * h + 0.5))
    for i in range(w):
        p = (i / w - 0.5) * 272
        k = math.floor(p)
        frac = p - k
        if abs(k) > 122:
            out += [h, h]
            continue
        a, b = k + 122, min(k + 123, 244)
        for curve in (first, second):
            va = curve[a] if math.isfinite(curve[a]) else 0.0
            vb = curve[b] if math.isfinite(curve[b]) else 0.0
            x = max(0.0001, va + (vb - va) * frac)
            out.append((-int(math.log(x) * 0.17371778 * h + 0.5)) & 0xFFFF)
    return out


def check_rf(c):
    w = c["w"]
    ref = rf_model(w, c["h"], c["first"], c["second"])
    got = c["words"]
    if len(got) != len(ref):
        return False, "%d words, model %d" % (len(got), len(ref))
    if got[:w] != ref[:w]:
        return False, "mask differs at %s" % [i for i in range(w) if got[i] != ref[i]][:5]
    bad = [i for i in range(w, len(ref)) if abs(((got[i] - ref[i] + 32768) & 0xFFFF) - 32768) > 1]
    return not bad, "curves differ at %s" % bad[:5]


def wave_row(v, h):
    if v < -400000 or v > 400000:
        return h // 2
    d = h - 2 * (h // 7)
    centre = h // 7 + (d - 1) // 2
    return min(max(centre - v * (d - 1) / 65536, 0), h - 2)


def check_wave(c):
    w, h, values = c["w"], c["h"], c["values"]
    cols = c["columns"]
    if len(cols) != w:
        return False, "%d columns" % len(cols)
    n = len(values)
    xs = [i * (w - 1) / n for i in range(n)]
    ys = [wave_row(v, h) for v in values]
    ok, why = spans_hold(cols, xs, ys, 0)
    if not ok:
        return ok, why
    marks = c.get("marks")
    if marks:
        for i, m in enumerate(marks):
            if not m:
                continue
            col = int(math.floor(xs[i] + 0.5))
            row = int(math.floor(ys[i] + 0.5))
            if col >= w:
                continue
            re, rs = cols[col][6], cols[col][7]
            if row < h // 2 and re < row + 2:
                return False, "mark %d: RE %d below row %d + 2" % (i, re, row)
            if row >= h // 2 and rs > row:
                return False, "mark %d: RS %d above row %d" % (i, rs, row)
    else:
        if any(col[6] != 0 or col[7] != 9999 for col in cols):
            return False, "marks without a second trace"
    return True, ""


def check_multiband(c):
    w, h, e, rate = c["w"], c["h"], c["e"], c["rate"]
    mags, gains, shown = c["mags"], c["gains"], c["shown"]
    div = max(c["divisor"], 0.0001)
    column = []
    for j in range(e // 2):
        f = min(max(j * rate / e, 1), 24000)
        column.append(int((math.log(f) - math.log(10)) * w / math.log(2400) + 0.5) if f >= 10 else -1)
    any_shown = any(shown)
    curves = 2 if c["second"] else 1
    ref = [curves, len(mags)]
    for curve in range(curves):
        for b, mag in enumerate(mags):
            ref.append(1 if not any_shown or shown[b] else 0)
            rows = [None] * w
            last = -1
            for j in range(e // 2):
                col = column[j]
                if col < 0 or col >= w:
                    continue
                level = mag[j] / div * (gains[b][j] if curve == 1 else 1)
                y = -20 * math.log10(level) * h / 48 - 0.5 if level > 0 else h
                y = min(max(y, 0), h)
                if rows[col] is None or y < rows[col]:
                    rows[col] = y
                if last >= 0 and col > last + 1:
                    for x in range(last + 1, col):
                        rows[x] = rows[last] + (y - rows[last]) * (x - last) / (col - last)
                last = max(last, col)
            ref += [h if r is None else int(r) for r in rows]
    got = c["words"][:len(ref)]
    if len(got) != len(ref):
        return False, "%d words, model %d" % (len(got), len(ref))
    bad = [i for i, (a, b) in enumerate(zip(got, ref)) if abs(a - b) > 1]
    return not bad, "words differ at %s (got %s, model %s)" % (bad[:5], [got[i] for i in bad[:5]],
                                                             [ref[i] for i in bad[:5]])


def band_curve(values, m, floor, combine, rate, length, floor_mode):
    """The curve's level in dB at the bins 0 .. length / 2 of a length-point
    transform at `rate`: each bin the raised-cosine weighted mean of the
    curve (m points from 10 Hz to 24 kHz on a log axis, interpolated) over
    its neighbourhood, walked in steps of a tenth of its span (the walk in
    single precision, as the steps fall), then the floor or the slope limit."""
    K = max(1, length // 2)
    e = np.float32(rate) * np.float32(0.5) / np.float32(K)
    v = np.array(values[:m], dtype=float)
    out = np.zeros(K + 1)
    for i in range(K):
        o, lo, hi = np.float32(i) * e, np.float32(max(i - 1, 0)) * e, np.float32(i + 1) * e
        span = max(o - lo, hi - o)
        step = np.float32(0.09999) * span
        su = suv = g = 0.0
        f = lo
        while m >= 2 and step > 0 and f < hi:
            b = min(max(float(f), 10.0), 24000.0)
            pos = min(max((math.log(b) - math.log(10.0)) * m / math.log(2400.0), 0.0), m - 1.01)
            k = int(pos)
            x = v[k] + (v[k + 1] - v[k]) * (pos - k)
            u = 0.5 + 0.5 * math.cos((b - float(o)) * math.pi / float(span))
            su += u
            suv += u * x
            if o >= f:
                g = x
            f = np.float32(f + step)
        a = suv / su if su != 0 else (v[0] if m > 0 else 0.0)
        out[i] = min(g, a) if combine == -1 else max(g, a) if combine == 1 else a
    if floor_mode:
        out[:K] = np.maximum(out[:K], floor)
    else:
        d = 2 * (1 + (4096 / length - 1) * 0.125)
        for i in range(K - 2, -1, -1):
            out[i] = min(max(out[i], out[i + 1] - d), out[i + 1] + d)
        for i in range(1, K):
            out[i] = min(max(out[i], out[i - 1] - d), out[i - 1] + d)
    out[K] = out[K - 1]
    return out


def word512(x):
    """int(x 512 + 0.5) - 32768 as a 16-bit word."""
    return (int(x * 512 + 0.5) - 32768) & 0xFFFF


def check_peq(c):
    """The PEQ record without a meter ring: range, mode, 0, the band
    values, then the curves at 44.1 and 48 kHz of `points` points."""
    values, points = c["values"], c["points"]
    ref = [c["range"], c["mode"], 0, len(values)] + [word512(x) for x in values]
    tolerance = [0] * len(ref)
    for rate in (44100, 48000):
        curve = band_curve(values, len(values), c["floor"], c["combine"], rate, points, c["mode"])
        ref.append(points // 2)
        tolerance.append(0)
        ref += [word512(x) for x in curve[:points // 2]]
        tolerance += [1] * (points // 2)
    got = c["words"]
    if len(got) != len(ref):
        return False, "%d words, model %d" % (len(got), len(ref))
    # Differences of 16-bit words, wrapped.
    bad = [i for i, (a, b, t) in enumerate(zip(got, ref, tolerance)) if abs(((a - b + 32768) & 0xFFFF) - 32768) > t]
    return not bad, "words differ at %s (got %s, model %s)" % (bad[:5], [got[i] for i in bad[:5]],
                                                             [ref[i] for i in bad[:5]])


CHECKS = dict(window=check_window, windowed=check_windowed, stereo=check_stereo, meter=check_meter,
              mpx=check_mpx, waterfall=check_waterfall, rf=check_rf, wave=check_wave,
              multiband=check_multiband, peq=check_peq)


def main():
    cases = json.load(open(sys.argv[1]))
    failed = 0
    for c in cases:
        ok, why = CHECKS[c["kind"]](c)
        print(("ok %s" % c["name"]) if ok else ("fail %s: %s" % (c["name"], why)))
        failed += not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
