#!/usr/bin/env python3
"""ui_snap --image: the image sets of a skin drawn over the frame, with
pictures and border files in a test skins folder (HOME and the XDG folders
in a test folder).

    ui_snap_image_test.py UI_SNAP CASE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

SKIP = 77
UI_SNAP, CASE = sys.argv[1], sys.argv[2]
BACKGROUND = (0x20, 0x40, 0x60)


def ensure_pil():
    system_python.ensure_modules("PIL")


ensure_pil()
from PIL import Image  # noqa: E402


def environment(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"))
    env.pop("DISPLAY", None)
    return env


def skins(home):
    path = os.path.join(home, "data", "brevant", "skins")
    os.makedirs(path, exist_ok=True)
    return path


def snap(home, *args, code=0):
    out, layout = os.path.join(home, "frame.png"), os.path.join(home, "layout.txt")
    r = subprocess.run([UI_SNAP, "-W", "480", "-H", "320", *args, out, layout], env=environment(home),
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == code, f"{args}: exit {r.returncode}: {r.stderr}"
    return Image.open(out).convert("RGB") if code == 0 else None


def picture(path, w, h):
    img = Image.new("RGBA", (w, h))
    img.putdata([((x * 6) & 255, (y * 10) & 255, (x * y) & 255, 255) for y in range(h) for x in range(w)])
    img.save(path)
    return img.convert("RGB")


def corners_kept(frame, pic, cw, ch):
    fw, fh = frame.size
    pw, ph = pic.size
    boxes = [((0, 0), (0, 0)), ((fw - cw, 0), (pw - cw, 0)), ((0, fh - ch), (0, ph - ch)),
             ((fw - cw, fh - ch), (pw - cw, ph - ch))]
    for (fx, fy), (px, py) in boxes:
        a = frame.crop((fx, fy, fx + cw, fy + ch)).tobytes()
        b = pic.crop((px, py, px + cw, py + ch)).tobytes()
        if a != b:
            return False
    return True


def case_corners(home):
    pic = picture(os.path.join(skins(home), "sliderbar.png"), 40, 24)
    frame = snap(home, "--image", "sliderbar")
    assert corners_kept(frame, pic, 9, 9), "9 x 9 corners not kept"
    assert not corners_kept(frame, pic, 10, 10), "more than the borders kept"
    with open(os.path.join(skins(home), "sliderbar.bord"), "w") as f:
        f.write("4 6 6 4")
    frame = snap(home, "--image", "sliderbar")
    assert corners_kept(frame, pic, 6, 4), "6 x 4 corners not kept"
    assert not corners_kept(frame, pic, 7, 5), "more than the borders kept"
    # The skin's entry loses to the file too.
    assert snap(home, "--image", "sliderbar", "--skin", "1").tobytes() == frame.tobytes()


def case_oversized(home):
    Image.new("RGBA", (2001, 10), (255, 0, 0, 255)).save(os.path.join(skins(home), "sliderbar.png"))
    frame = snap(home, "--image", "sliderbar")
    assert set(frame.getdata()) == {BACKGROUND}, "an oversized picture drew"


def case_skins(home):
    s0 = snap(home, "--image", "sliderbar").tobytes()
    s1 = snap(home, "--image", "sliderbar", "--skin", "1").tobytes()
    s2 = snap(home, "--image", "sliderbar", "--skin", "2").tobytes()
    assert s1 != s0, "skin 1's slider equals the default"
    assert s2 == s0, "skin 2's slider differs from the default"
    for state in ("hover", "active", "disabled"):
        d = snap(home, "--image", "sliderbar", "--state", state).tobytes()
        assert d != s0, f"{state} equals normal"
    # widget_on has no active picture: active falls back to hover.
    hover = snap(home, "--image", "widget_on", "--state", "hover").tobytes()
    assert snap(home, "--image", "widget_on", "--state", "active").tobytes() == hover


def case_bad_args(home):
    for args in (["--image", "nothing"], ["--image", "sliderbar", "--state", "pressed"],
                 ["--image", "sliderbar", "--skin", "x"], ["--image"]):
        snap(home, *args, code=1)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)
    print("ok")
