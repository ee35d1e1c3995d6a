#!/usr/bin/env python3
"""The drawing tables of the default skin against a numpy model written from
their formulas in single precision: the sub-pixel table, the envelope
colours, the three columns of the 27 meter kinds and the five trace tables.

    skin_tables_model.py DUMP_PROGRAM
"""
import math
import os
import subprocess
import sys

SKIP = 77


def ensure_numpy():
    try:
        import numpy  # noqa: F401
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.access(system, os.X_OK):
            os.execv(system, [system, *sys.argv])
        print("skipped: python3-numpy is missing")
        sys.exit(SKIP)


ensure_numpy()
import numpy as np  # noqa: E402

f32 = np.float32
HALF_PI = f32(math.pi / 2)


def sinf(x):
    return f32(math.sin(float(f32(x))))


def trunc(x):
    return int(math.trunc(float(x)))


def rgb(r, g, b):
    c = lambda v: max(0, min(255, int(v)))  # noqa: E731
    return c(r) << 16 | c(g) << 8 | c(b)


def splat():
    out = []
    for j in range(8):
        for i in range(8):
            fx, fy = f32(i) / f32(8), f32(j) / f32(8)
            one = f32(1)
            w = [(one - fx) * (one - fy), fx * (one - fy), (one - fx) * fy, fx * fy]
            m = max(w)
            d = f32(float(m) ** 0.75)
            out += [min(207, trunc(wk * f32(224) / d)) for wk in w]
    return out


def envelope():
    out = []
    for i in range(256):
        e = min(255, trunc(f32(1.25) * f32(i) + f32(0.75)))
        out.append(rgb(e // 2, min(i, 128), 0))
    return out


def abc(i):
    t = f32(i) * (f32(1) / f32(255))
    if t < f32(0.5):
        u = f32(2) * t
        A = f32(50) + f32(175) * sinf(u * HALF_PI)
        B = f32(225) - f32(50) * u
        C = f32(90) - f32(15) * u
    else:
        u = f32(2) * t - f32(1)
        A = f32(225) + f32(25) * u
        B = f32(175) - f32(100) * (f32(1) - sinf((f32(1) - u) * HALF_PI))
        C = f32(75) + f32(50) * u
    k10 = f32(10) / f32(11)
    return dict(a1=trunc(A * k10 + f32(16)), b1=trunc(B * k10 + f32(16)), c1=trunc(C * k10 + f32(16)),
                ab=trunc((A + B) * (f32(5) / f32(11)) + f32(16)),
                ab2=trunc((A + B) * (f32(4) / f32(7)) + f32(16)), t=t)


def scale(v):
    return trunc(max(f32(0), min(f32(255), f32(v) * (f32(255) / f32(207)) + f32(0.75))))


BACKGROUND = [0x404040, 0x404040, 0x404040, 0x404040, 0x404040, 0xc0c0c0, 0x404040, 0xc0c0c0, 0xc0c0c0,
              0x404040, 0x404040, 0x404040, 0xc0c0c0, 0x404040, 0xc0c0c0, 0xc0c0c0, 0x404040, 0xc0c0c0,
              0xc0c0c0, 0x404040, 0x808080, 0xf0f0f0, 0x404040, 0x404040, 0x00f000, 0x404040]


def column0(kind, i):
    s = abc(i)
    a1, b1, c1, ab, ab2 = s["a1"], s["b1"], s["c1"], s["ab"], s["ab2"]
    table = {
        0: lambda: 0x302020, 1: lambda: 0xff2020,
        2: lambda: rgb(128 + i // 2, 192 + i // 4, i // 2), 3: lambda: rgb(i // 2, 128 + i // 2, 192 + i // 4),
        4: lambda: column0(11, 0 if i < 128 else 2 * (i - 128)), 5: lambda: 0x808080,
        6: lambda: rgb(ab2, ab2 // 3, 0), 7: lambda: rgb(ab, ab, c1),
        8: lambda: rgb(0x3d, trunc(f32(16) + f32(227.27272) * sinf(s["t"] * HALF_PI)), 0xf7),
        9: lambda: rgb(0, ab2, 0), 10: lambda: rgb(ab2, ab2 // 4, ab2 // 4), 11: lambda: rgb(a1, b1, c1),
        12: lambda: rgb(128 + i // 16, 64 + i // 8, i // 4), 13: lambda: rgb(240, 240 - i // 2, 192),
        15: lambda: rgb(ab, ab, 0), 16: lambda: rgb(ab, 0, 0), 17: lambda: rgb(i // 2, i, i // 2),
        20: lambda: rgb(192 + i // 8, 255 - i // 4, 0), 21: lambda: 0x404040, 22: lambda: 0xffff20,
        23: lambda: 0xff4020 if i & 16 else 0xffc020, 24: lambda: 0x404040,
        25: lambda: rgb(240, 240 - 5 * max(0, 30 - i), 0) if i < 62 else 0x00f000,
    }
    alias = {14: 12, 18: 10, 19: 11}
    return table[alias.get(kind, kind)]()


def halve(c):
    return (c >> 1) & 0x7f7f7f


def scope(i):
    b0 = scale(i)
    g0 = scale(trunc(max(f32(0), f32(0.91015625) * f32(max(0, i - 20)))))
    r0 = scale(trunc(max(f32(0), f32(0.66796875) * f32(max(0, i - 100)) - f32(1.953125) * f32(max(0, i - 160)))))
    return rgb(r0, g0, b0), rgb(b0, 0, 0), rgb(max(0, b0 - r0), max(0, b0 - g0) // 2, 0)


def ramps():
    out = []
    for kind in range(27):
        cols = [[], [], []]
        for i in range(256):
            if kind == 26:
                c = scope(i)
            elif kind == 20:
                c = (column0(kind, i), 0xff4040, 0x808080)
            else:
                c0 = column0(kind, i)
                c = (c0, halve(c0), BACKGROUND[kind])
            for j in range(3):
                cols[j].append(c[j])
        for j in range(3):
            out += cols[j]
    return out


def traces(r):
    base = 26 * 3 * 256
    c = [r[base + j * 256: base + (j + 1) * 256] for j in range(3)]
    ranked0 = [c[0][i] | ((i - 1) % 256) << 24 for i in range(256)]
    ranked1 = [c[1][i] | i << 24 for i in range(256)]
    return c[0] + c[1] + c[2] + ranked0 + ranked1


def main():
    dump = subprocess.run([sys.argv[1], "0"], check=True, capture_output=True, text=True).stdout
    got = {}
    for line in dump.splitlines():
        name, index, value = line.split()
        got.setdefault(name, []).append(int(value))
    r = ramps()
    want = {"splat": splat(), "envelope": envelope(), "ramp": r, "trace": traces(r)}
    # The examples the formulas were checked by.
    assert want["splat"][:32] == [207, 0, 0, 0, 207, 30, 0, 0, 207, 69, 0, 0, 199, 119, 0, 0,
                                  188, 188, 0, 0, 119, 199, 0, 0, 69, 207, 0, 0, 30, 207, 0, 0], want["splat"][:32]
    assert want["splat"][(4 * 8 + 4) * 4:(4 * 8 + 5) * 4] == [158] * 4
    assert want["trace"][3 * 256] >> 24 == 0xFF
    bad = 0
    for name, values in want.items():
        g = got.get(name, [])
        assert len(g) == len(values), f"{name}: {len(g)} values, {len(values)} in the model"
        for k, (a, b) in enumerate(zip(g, values)):
            if a != b:
                bad += 1
                if bad < 20:
                    print(f"{name}[{k}]: program {a:#x}, model {b:#x}")
    assert bad == 0, f"{bad} values differ"
    print("ok")


if __name__ == "__main__":
    main()
