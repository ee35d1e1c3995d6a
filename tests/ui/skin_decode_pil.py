#!/usr/bin/env python3
"""Every picture the image store decodes, built-in or a fuzz-corpus file,
against python3-pil's decoding of the same bytes (RGBA per pixel).  Bytes
PIL cannot decode, and pictures over the size limits, must give the 1 x 1
transparent picture.

    skin_decode_pil.py DUMP_PROGRAM builtin
    skin_decode_pil.py DUMP_PROGRAM corpus SEED_FOLDER
"""
import io
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

SKIP = 77


def ensure_pil():
    system_python.ensure_modules("PIL", "numpy")


ensure_pil()
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

TRANSPARENT_DOT = (1, 1, b"\0\0\0\0")


def read_rgba(path):
    with open(path, "rb") as f:
        head = f.readline().split()
        return int(head[0]), int(head[1]), f.read()


def pil_rgba(data):
    """(w, h, RGBA bytes) as PIL decodes them, None when it cannot."""
    try:
        img = Image.open(io.BytesIO(data))
        img.load()
    except Exception:
        return None
    if img.mode in ("I;16", "I;16B", "I"):
        # 16-bit grey: the high byte of each sample, as 8-bit RGBA.
        grey = (np.asarray(img, dtype=np.uint32) >> 8).astype(np.uint8)
        img = Image.fromarray(grey, "L")
    return img.size[0], img.size[1], img.convert("RGBA").tobytes()


def expected(data, tall):
    got = pil_rgba(data)
    if got is None:
        return TRANSPARENT_DOT
    w, h, _ = got
    if w > 2000 or (h > 1000 and (not tall or w * h > 2000 * 1000)):
        return TRANSPARENT_DOT
    return got


def check(name, data, mine, tall=False):
    want = expected(data, tall)
    assert mine[:2] == want[:2], f"{name}: {mine[0]} x {mine[1]}, PIL {want[0]} x {want[1]}"
    if mine[2] != want[2]:
        a = np.frombuffer(mine[2], np.uint8).reshape(-1, 4)
        b = np.frombuffer(want[2], np.uint8).reshape(-1, 4)
        k = int(np.nonzero((a != b).any(axis=1))[0][0])
        raise AssertionError(f"{name}: pixel {k} is {tuple(a[k])}, PIL {tuple(b[k])}")


def main():
    dump, mode = sys.argv[1], sys.argv[2]
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        if mode == "builtin":
            subprocess.run([dump, "builtin", tmp], check=True)
            for f in sorted(os.listdir(tmp)):
                if f.endswith(".png"):
                    data = open(os.path.join(tmp, f), "rb").read()
                    check(f, data, read_rgba(os.path.join(tmp, f[:-4] + ".rgba")), tall=True)
                    count += 1
        else:
            seeds = sys.argv[3]
            for f in sorted(os.listdir(seeds)):
                raw = open(os.path.join(seeds, f), "rb").read()
                if not raw or not f.endswith(".png"):
                    continue
                tall = bool(raw[0] & 1)
                png = os.path.join(tmp, "x.png")
                open(png, "wb").write(raw[1:])
                out = os.path.join(tmp, "x.rgba")
                subprocess.run([dump, "file", png, out] + (["tall"] if tall else []), check=True)
                check(f, raw[1:], read_rgba(out), tall)
                count += 1
    assert count > 0, "no pictures compared"
    print(f"ok: {count} pictures")


if __name__ == "__main__":
    main()
