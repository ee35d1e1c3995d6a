#!/usr/bin/env python3
"""The snapshot harness: its window under Xvfb grabbed and compared with its
PNG, the frame statistics, and its answers to bad input.
usage: ui_snap_test.py UI_SNAP CASE   (exit 77: a needed tool is missing)"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import system_python  # noqa: E402

SKIP = 77
UI_SNAP = sys.argv[1]
CASE = sys.argv[2]
CONVERT, COMPARE = "/usr/bin/convert", "/usr/bin/compare"


def need(*tools):
    for t in tools:
        if not (os.path.isabs(t) and os.access(t, os.X_OK)) and shutil.which(t) is None:
            print(f"skipped: {t} is missing")
            sys.exit(SKIP)


class Xvfb:
    """An Xvfb on a display number it picks itself, ended by its PID.  A
    server that takes over a display another one is just leaving can lose
    its socket to the leaving one's clean-up: it is checked with a client
    and, if none gets in, replaced (eight tries)."""

    tries = 0

    def __init__(self, screen):
        for _ in range(8):
            if self._start(screen) and self._answers():
                return
            self.stop()
        raise SystemExit("Xvfb did not start")

    def _start(self, screen):
        r, w = os.pipe()
        # A number from a wide range, not the lowest free one another test's
        # server may be just leaving.
        Xvfb.tries += 1
        number = 200 + (os.getpid() * 37 + Xvfb.tries * 7919) % 30000
        self.proc = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(w), "-screen", "0", screen,
                                      "-nolisten", "tcp"],
                                     pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        self.env = dict(os.environ, DISPLAY=":" + number)
        return bool(number)

    def _answers(self):
        if shutil.which("xdpyinfo") is None:
            return True
        for _ in range(20):
            if subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# The pictures' own window, and the plug-in instance's main window.
OWN, MAIN = "^ui_snap$", "^VELMOR BREVANT 1\\.0$"


def find_window(env, proc, name=OWN):
    for _ in range(100):
        # Mapped only: the window exists from the start, but shows once the frames are painted.
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                             capture_output=True, text=True)
        if out.stdout.strip():
            return out.stdout.split()[0]
        if proc.poll() is not None:
            raise AssertionError("ui_snap ended before its window appeared")
        time.sleep(0.05)
    raise AssertionError("no window named " + name)


def grab(env, win, tmp):
    time.sleep(0.3)  # the first expose is answered
    xwd = os.path.join(tmp, "grab.xwd")
    with open(xwd, "wb") as f:
        subprocess.run(["xwd", "-silent", "-id", win], env=env, stdout=f, check=True)
    png = os.path.join(tmp, "grab.png")
    subprocess.run([CONVERT, xwd, png], check=True)
    return png


def show(screen, tmp, extra=(), base=("--pattern", "-W", "640", "-H", "400"), home=None):
    x = Xvfb(screen)
    try:
        out, layout = os.path.join(tmp, "out.png"), os.path.join(tmp, "layout.txt")
        env = dict(x.env, **(home or {}))
        proc = subprocess.Popen([UI_SNAP, *base, "--window", "3", *extra, out, layout], env=env)
        try:
            win = find_window(env, proc, OWN if "--pattern" in base else MAIN)
            grabbed = grab(x.env, win, tmp)
        finally:
            assert proc.wait(10) == 0, "ui_snap failed"
        return out, grabbed
    finally:
        x.stop()


def case_window24(tmp):
    need("Xvfb", "xdotool", "xwd", CONVERT, COMPARE)
    out, grabbed = show("1600x1000x24", tmp)
    r = subprocess.run([COMPARE, "-metric", "AE", grabbed, out, "null:"], capture_output=True, text=True)
    assert r.stderr.strip() == "0", "pixels differ: " + r.stderr


def case_window16(tmp):
    need("Xvfb", "xdotool", "xwd", CONVERT)
    from PIL import Image
    out, grabbed = show("800x600x16", tmp)
    a = Image.open(out).convert("RGB")
    b = Image.open(grabbed).convert("RGB")
    assert a.size == b.size, f"sizes {a.size} {b.size}"
    pa, pb = a.load(), b.load()
    for y in range(a.size[1]):
        for x in range(a.size[0]):
            (r1, g1, b1), (r2, g2, b2) = pa[x, y], pb[x, y]
            if (r1 >> 3, g1 >> 2, b1 >> 3) != (r2 >> 3, g2 >> 2, b2 >> 3):
                raise AssertionError(f"({x}, {y}): {pa[x, y]} against {pb[x, y]} in 5-6-5")


def case_stats(tmp):
    r = subprocess.run([UI_SNAP, "--pattern", "-W", "640", "-H", "400", "--frames", "2", "--stats",
                        os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    assert lines[0].startswith("frame 0 rows 400 paint_us "), r.stdout
    f1 = lines[1].split()
    assert f1[0:4] == ["frame", "1", "rows", "0"] and f1[4] == "paint_us" and f1[6] == "blit_us" \
        and f1[8:] == ["zones", "0"], r.stdout


def run(args, env=None):
    return subprocess.run([UI_SNAP, *args], capture_output=True, text=True, env=env, timeout=30)


def case_bad_input(tmp):
    o, l = os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")
    cases = [
        (["-W", "479", o, l], 1, "-W must be a width from 480 to 3840"),
        (["-W", "3841", o, l], 1, "-W must be a width from 480 to 3840"),
        (["-H", "319", o, l], 1, "-H must be a height from 320 to 2160"),
        (["-H", "2161", o, l], 1, "-H must be a height from 320 to 2160"),
        (["-W", "12x", o, l], 1, "-W must be"),
        (["--frobnicate", o, l], 1, "unknown option --frobnicate"),
        (["--frames"], 1, "--frames needs a value"),
        ([o], 1, "give OUT.png and LAYOUT.txt"),
        (["--pattern", os.path.join(tmp, "missing", "o.png"), l], 2, "cannot write"),
        (["--pattern", o, os.path.join(tmp, "missing", "l.txt")], 2, "cannot write"),
    ]
    for args, code, text in cases:
        r = run(args)
        assert r.returncode == code and text in r.stderr, f"{args}: exit {r.returncode}, {r.stderr!r}"


def case_no_display(tmp):
    o, l = os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")
    env = dict(os.environ, DISPLAY=":65000")
    r = run(["--pattern", "--window", "1", o, l], env)
    assert r.returncode == 1 and "cannot open display :65000" in r.stderr, r.stderr
    assert os.path.getsize(o) > 0 and os.path.exists(l)


def case_destroyed(tmp):
    need("Xvfb", "xdotool")
    x = Xvfb("1024x768x24")
    try:
        o, l = os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")
        proc = subprocess.Popen([UI_SNAP, "--pattern", "-W", "640", "-H", "400", "--window", "0", o, l], env=x.env)
        try:
            win = find_window(x.env, proc)
            time.sleep(0.2)
            subprocess.run(["xdotool", "windowclose", win], env=x.env, check=True)
            code = proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        assert code == 0, f"exit {code}"
        assert os.path.getsize(o) > 0 and os.path.exists(l)
    finally:
        x.stop()


def home_env(tmp):
    """The plug-in instance of the main window keeps its files in tmp."""
    return {"HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "XDG_DATA_HOME": os.path.join(tmp, "data"),
            "XDG_STATE_HOME": os.path.join(tmp, "state")}


def main_window(tmp, args):
    env = dict(os.environ, **home_env(tmp))
    out, layout = os.path.join(tmp, "out.png"), os.path.join(tmp, "layout.txt")
    r = subprocess.run([UI_SNAP, *args, out, layout], capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, f"{args}: exit {r.returncode}, {r.stderr!r}"
    with open(layout) as f:
        return r.stdout, [line.split() for line in f]


def case_main_splitter(tmp):
    # The page tree's splitter: tree width 120 less 4, right of the left column.
    for width, x in ((1439, 116), (1440, 228), (1960, 266)):
        _, rows = main_window(tmp, ["-W", str(width), "-H", "800"])
        splitters = [r for r in rows if r[0] == "zone" and r[1] == "7"]
        assert len(splitters) == 1 and int(splitters[0][2]) == x, f"{width}: {splitters}"
        cells = [r for r in rows if r[0] == "cell"]
        assert cells, f"{width}: no cells"
        for c in cells:
            cx, cy, cw, ch = map(int, c[4:8])
            assert 0 <= cx and cx + cw <= width and 0 <= cy and cy + ch <= 800, f"{width}: {c}"


def case_main_idle(tmp):
    out, _ = main_window(tmp, ["-W", "1280", "-H", "720", "--frames", "2", "--stats"])
    lines = out.splitlines()
    assert lines[0].startswith("frame 0 rows 720 "), out
    assert lines[1].startswith("frame 1 rows 0 "), out


def case_main_page_tree(tmp):
    # AGC's General page: the three sections, Processing's branch down to AGC
    # and General, each a page link (kind 2) in the strip left of the page.
    _, rows = main_window(tmp, ["-W", "1280", "-H", "720", "--page", "10213"])
    links = [(int(r[6]), int(r[3])) for r in rows if r[0] == "zone" and r[1] == "2" and int(r[2]) < 120]
    ids = [i for i, _ in links]
    assert ids[:3] == [10178, 10177, 10707], links
    assert ids.index(10212) < ids.index(10213), links
    assert [y for _, y in links[:3]] == [5, 32, 59], links
    assert all(b - a == 23 for (_, a), (_, b) in zip(links[2:], links[3:])), links


def case_main_password(tmp):
    # The configuration page with PASSWORD "alpha" and "omega": the field of
    # 3003 shows the same pixels, "Title bar info" (10855) holding the same
    # words does not.
    need(CONVERT, COMPARE)
    crops = {}
    for word in ("alpha", "omega"):
        home = os.path.join(tmp, word)
        os.makedirs(home)
        settings = os.path.join(home, "s.bvp")
        with open(settings, "w") as f:
            f.write("[Brevant Configuration]\nOperating mode=Extreme Tweaker\n"
                    f"Password={word}\nExtra info in title bar={word}\n")
        _, rows = main_window(home, ["-W", "1280", "-H", "720", "--page", "10178", "-s", settings])
        for r in rows:
            if r[0] == "cell" and r[1] == "0" and r[2] in ("3003", "10855"):
                x, y, w, h = r[4:8]
                crop = os.path.join(tmp, f"{word}_{r[2]}.png")
                subprocess.run([CONVERT, os.path.join(home, "out.png"), "-crop", f"{w}x{h}+{x}+{y}", "+repage", crop],
                               check=True)
                crops[(word, r[2])] = crop
    assert len(crops) == 4, crops
    for cell, same in (("3003", True), ("10855", False)):
        r = subprocess.run([COMPARE, "-metric", "AE", crops[("alpha", cell)], crops[("omega", cell)], "null:"],
                           capture_output=True, text=True)
        assert (r.stderr.strip() == "0") == same, f"{cell}: {r.stderr!r}"


def case_main_bad_page(tmp):
    env = dict(os.environ, **home_env(tmp))
    o, l = os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")
    for args, text in ((["--page", "1"], "--page 1 names no page"), (["--page", "x"], "--page must be a page id"),
                       (["--bottom", "10342"], "--bottom must be 10340 or 10341")):
        r = subprocess.run([UI_SNAP, *args, o, l], capture_output=True, text=True, env=env, timeout=60)
        assert r.returncode == 1 and text in r.stderr, f"{args}: exit {r.returncode}, {r.stderr!r}"


def write_wav(path, frames, declared=None, channels=2, bits=16, cut=None):
    """A sine pair as a RIFF/WAVE file; `declared` the data size its header gives, `cut` the bytes kept."""
    import math
    import struct
    data = b"".join(struct.pack("<hh", int(8000 * math.sin(i * 0.05)), int(8000 * math.sin(i * 0.07)))
                    for i in range(frames))
    size = len(data) if declared is None else declared
    fmt = struct.pack("<HHIIHH", 1, channels, 44100, 44100 * channels * bits // 8, channels * bits // 8, bits)
    b = b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data"
    b += struct.pack("<I", size) + data
    with open(path, "wb") as f:
        f.write(b if cut is None else b[:cut])


def snap(tmp, args):
    env = dict(os.environ, **home_env(tmp))
    o, l = os.path.join(tmp, "o.png"), os.path.join(tmp, "l.txt")
    return subprocess.run([UI_SNAP, *args, o, l], capture_output=True, text=True, env=env, timeout=60)


def case_main_settings(tmp):
    # -x writes the audio and FM settings; -s of an edited copy is what a second -x writes.
    first, edited, second = (os.path.join(tmp, n) for n in ("first.bvp", "edited.bvp", "second.bvp"))
    r = snap(tmp, ["-x", first])
    assert r.returncode == 0, r.stderr
    with open(first) as f:
        text = f.read()
    assert "\nAM lowpass frequency=4500\n" in text, text[:200]
    with open(edited, "w") as f:
        f.write(text.replace("\nAM lowpass frequency=4500\n", "\nAM lowpass frequency=3000\n"))
    r = snap(tmp, ["-s", edited, "-x", second])
    assert r.returncode == 0, r.stderr
    with open(second) as f:
        assert "\nAM lowpass frequency=3000\n" in f.read()
    junk, empty = os.path.join(tmp, "junk.bvp"), os.path.join(tmp, "empty.bvp")
    with open(junk, "w") as f:
        f.write("hello\n[\n=\n\x00\xff")
    open(empty, "w").close()
    missing = os.path.join(tmp, "missing.bvp")
    cases = [
        (["-s", junk], 1, f"Error: the BVP file {junk} holds no settings ("),
        (["-s", empty], 1, f"Error: the BVP file {empty} holds no settings (it is empty)"),
        (["-s", missing], 1, f"Error reading BVP file {missing}\n(No such file or directory)"),
        (["-s", tmp], 1, f"Error reading BVP file {tmp}\n"),
        (["-x", os.path.join(tmp, "no", "x.bvp")], 2, "Error writing file"),
    ]
    for args, code, text in cases:
        r = snap(tmp, args)
        assert r.returncode == code and text in r.stderr, f"{args}: exit {r.returncode}, {r.stderr!r}"


def case_main_wav(tmp):
    p = lambda n: os.path.join(tmp, n)  # noqa: E731
    write_wav(p("ok.wav"), 22050)
    write_wav(p("short.wav"), 2000, declared=44100 * 4)
    write_wav(p("half_frame.wav"), 100, cut=44 + 401)
    write_wav(p("header.wav"), 10, cut=30)
    write_wav(p("mono.wav"), 100, channels=1)
    with open(p("raw.wav"), "wb") as f:
        f.write(b"\x01\x02" * 500)
    with open(p("avi.wav"), "wb") as f:
        f.write(b"RIFF\x04\x00\x00\x00AVI ")
    cases = [
        ("ok.wav", 0, None),
        ("short.wav", 0, "ends after 2000 of its 44100 frames"),
        ("half_frame.wav", 0, None),
        ("header.wav", 1, "the RIFF/WAVE file ends before its \"data\" chunk"),
        ("mono.wav", 1, "cannot process this WAV file: 1 channels of 16 bits, not 2 channels of 16 bits"),
        ("raw.wav", 1, "no RIFF/WAVE header found"),
        ("avi.wav", 1, "a RIFF file of form type \"AVI \", not \"WAVE\""),
        ("missing.wav", 1, "Error reading file"),
    ]
    for name, code, text in cases:
        r = snap(tmp, ["-i", p(name)])
        assert r.returncode == code, f"{name}: exit {r.returncode}, {r.stderr!r}"
        assert text is None or text in r.stderr, f"{name}: {r.stderr!r}"


def case_main_window(tmp):
    need("Xvfb", "xdotool", "xwd", CONVERT, COMPARE)
    out, grabbed = show("1600x1000x24", tmp, base=("-W", "1280", "-H", "720"), home=home_env(tmp))
    r = subprocess.run([COMPARE, "-metric", "AE", grabbed, out, "null:"], capture_output=True, text=True)
    assert r.stderr.strip() == "0", "pixels differ: " + r.stderr


def ensure_pil():
    system_python.ensure_modules("PIL")


if __name__ == "__main__":
    if CASE == "window16":
        ensure_pil()
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)
    print("ok")
