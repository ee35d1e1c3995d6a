#!/usr/bin/env python3
"""The MPX display's bin magnitudes against numpy: the 8192 samples it read,
windowed by a periodic Blackman-Nuttall window and transformed by
numpy.fft.rfft, halved, within 0.1 dB where within 80 dB of the largest.

    mpx_model.py CASES_JSON
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from system_python import ensure_modules  # noqa: E402

ensure_modules("numpy")
import numpy as np  # noqa: E402

A = (0.3635819, 0.4891775, 0.1365995, 0.0106411)


def window(n):
    x = np.arange(n) / n
    return A[0] - A[1] * np.cos(2 * np.pi * x) + A[2] * np.cos(4 * np.pi * x) - A[3] * np.cos(6 * np.pi * x)


def check(case):
    s = np.array(case["samples"], dtype=np.float64)
    got = np.array(case["magnitudes"], dtype=np.float64)
    want = np.abs(np.fft.rfft(s * window(len(s))))[: len(got)] / 2.0
    keep = want > want.max() * 1e-4
    db = 20 * np.log10(np.maximum(got[keep], 1e-30) / want[keep])
    worst = float(np.max(np.abs(db)))
    ok = worst <= 0.1 and int(keep.sum()) > 2
    return ok, f"bins={int(keep.sum())} worst={worst:.4f} dB"


for case in json.load(open(sys.argv[1])):
    ok, what = check(case)
    print(("ok " if ok else "fail ") + case["name"] + " " + what)
