#!/usr/bin/env python3
"""The window's pointer handler through the snapshot harness: --events lines
headless, and real pointer events from xdotool against its --window.
usage: ui_snap_pointer_test.py UI_SNAP CASE   (exit 77: a needed tool is missing)"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_snap_test as base  # noqa: E402

UI_SNAP, CASE = sys.argv[1], sys.argv[2]
SIZE = ("-W", "1152", "-H", "726")


def run(tmp, args, events=None, check=True):
    env = dict(os.environ, **base.home_env(tmp))
    cmd = [UI_SNAP, *SIZE, *args]
    if events is not None:
        path = os.path.join(tmp, "events.txt")
        with open(path, "w") as f:
            f.write(events)
        cmd += ["--events", path]
    out, layout = os.path.join(tmp, "out.png"), os.path.join(tmp, "layout.txt")
    r = subprocess.run([*cmd, out, layout], capture_output=True, text=True, env=env, timeout=60)
    if check:
        assert r.returncode == 0, f"{args}: exit {r.returncode}, {r.stderr!r}"
    return r


def zones(tmp):
    with open(os.path.join(tmp, "layout.txt")) as f:
        return [list(map(int, line.split()[1:])) for line in f if line.startswith("zone ")]


def zone_of(tmp, kind, ident):
    for k, x, y, w, h, i, _ in zones(tmp):
        if k == kind and i == ident:
            return x, y, w, h
    raise AssertionError(f"no zone of kind {kind} and id {ident}")


def settings(path):
    """Key=value lines by section and key ("Show tooltips" alone names its first)."""
    out, section = {}, ""
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                section = line
            elif "=" in line:
                key, value = line.split("=", 1)
                out.setdefault(key, value)
                out[(section, key)] = value
    return out


def changed(a, b):
    keys = [k for k in set(a) | set(b) if isinstance(k, tuple)]
    return {k: (a.get(k), b.get(k)) for k in keys if a.get(k) != b.get(k)}


def crop(png, box, out):
    x, y, w, h = box
    subprocess.run([base.CONVERT, png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out], check=True)
    return out


def same_pixels(a, b):
    r = subprocess.run([base.COMPARE, "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return r.stderr.strip() == "0"


def case_events_click(tmp):
    # A click on "Show tooltips" is in the saved settings; its frame copies
    # rows within the frame time, an idle frame before it none.
    saved = os.path.join(tmp, "all.bvp")
    r = run(tmp, ["--page", "10178", "--stats", "--export-all", saved], "frame\nclick 3 3963\nframe\n")
    assert settings(saved).get("Show tooltips") == "0", settings(saved).get("Show tooltips")
    lines = [line.split() for line in r.stdout.splitlines()]
    idle, clicked = lines[1], lines[2]
    assert idle[3] == "0" and idle[-1] == "-1", r.stdout
    rows, event_us = int(clicked[3]), int(clicked[-1])
    assert rows > 0 and event_us < 25000, r.stdout
    print(f"click to copied rows {event_us} us ({rows} rows); idle frame {idle[5]} us")


def case_events_wheel(tmp):
    # One notch over a slider changes that slider alone, by one step up.
    before, after = os.path.join(tmp, "a.bvp"), os.path.join(tmp, "b.bvp")
    run(tmp, ["--page", "10245", "--export-all", before])
    x, y, w, h = zone_of(tmp, 4, 115)
    run(tmp, ["--page", "10245", "--export-all", after], f"wheel {x + w // 2} {y + h // 2} 1\nframe\n")
    diff = changed(settings(before), settings(after))
    assert len(diff) == 1, diff
    (old, new), = diff.values()
    assert float(new) > float(old), diff


def case_events_hover(tmp):
    # Resting over element 109: no help box after 0.2 s, one after 1.2 s,
    # right of and below the pointer; none on a zone without help.
    base.need(base.CONVERT, base.COMPARE)
    run(tmp, ["--page", "10245"])
    x, y, w, h = zone_of(tmp, 3, 109)
    px, py = x + w // 2, y + h // 2
    shots = {}
    for rest in (200, 1200):
        run(tmp, ["--page", "10245"], f"move {px} {py}\nframe\nwait {rest}\nframe\n")
        shots[rest] = crop(os.path.join(tmp, "out.png"), (px + 4, py + 4, 200, 60), os.path.join(tmp, f"{rest}.png"))
    assert not same_pixels(shots[200], shots[1200]), "no help box after 1.2 s"
    run(tmp, ["--page", "10245"], f"move {px} {py}\nframe\nwait 1200\nmove {px + 1} {py}\nframe\n")
    moved = crop(os.path.join(tmp, "out.png"), (px + 4, py + 4, 200, 60), os.path.join(tmp, "moved.png"))
    assert same_pixels(shots[200], moved), "a move of one pixel keeps the help box"


def case_events_bad(tmp):
    for text, message in (("jump 1 2\n", "events.txt:1: not an event"),
                          ("frame\npress 1\n", "events.txt:2: not an event"),
                          ("move 1 2 3 4 5\n", "not an event"),
                          ("press 99999999999 0\n", "not an event"),
                          ("wait -5\n", "not an event"),
                          ("click 3 424242\n", "no zone of kind 3 and id 424242")):
        r = run(tmp, [], text, check=False)
        assert r.returncode == 1 and message in r.stderr, f"{text!r}: exit {r.returncode}, {r.stderr!r}"
    r = run(tmp, ["--events", os.path.join(tmp, "missing.txt")], check=False)
    assert r.returncode == 1 and "cannot read the events file" in r.stderr, r.stderr
    # Out of every zone, huge wheels, drags off the screen: nothing leaves its range.
    saved = os.path.join(tmp, "all.bvp")
    run(tmp, ["--page", "10245", "--export-all", saved],
        "press -5000 -5000\nrelease 90000 90000\nwheel 600 100 1000000\nwheel 600 100 -1000000\n"
        "press 600 100\nwait 700\nmove -100000 300\nmove 100000 300\nrelease 100000 300\nframe\n")
    values = settings(saved)
    assert all("nan" not in v.lower() for v in values.values()), [k for k, v in values.items() if "nan" in v.lower()]


class Window:
    """ui_snap --window on its own Xvfb, driven by xdotool."""

    def __init__(self, tmp, args, seconds):
        base.need("Xvfb", "xdotool")
        out, layout = os.path.join(tmp, "out.png"), os.path.join(tmp, "layout.txt")
        errors = os.path.join(tmp, "ui_snap.err")
        # A test server that lost its socket to another one's clean-up
        # (the display then does not open): once more on a new server.
        for attempt in (1, 2):
            self.x = base.Xvfb("1600x1000x24")
            self.env = dict(self.x.env, **base.home_env(tmp))
            with open(errors, "w") as err:
                self.proc = subprocess.Popen([UI_SNAP, *SIZE, *args, "--window", str(seconds), out, layout],
                                             env=self.env, stdout=subprocess.PIPE, stderr=err, text=True)
            try:
                self.win = base.find_window(self.env, self.proc, base.MAIN)
                break
            except AssertionError:
                with open(errors) as f:
                    text = f.read()
                sys.stderr.write(text)
                self.proc.wait()
                self.x.stop()
                if attempt == 2 or "cannot open display" not in text:
                    raise
        time.sleep(0.3)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def grab(self, tmp, name):
        xwd = os.path.join(tmp, name + ".xwd")
        with open(xwd, "wb") as f:
            subprocess.run(["xwd", "-silent", "-id", self.win], env=self.env, stdout=f, check=True)
        png = os.path.join(tmp, name + ".png")
        subprocess.run([base.CONVERT, xwd, png], check=True)
        return png

    def close(self):
        try:
            self.stdout = self.proc.communicate(timeout=20)[0]
            assert self.proc.returncode == 0, "ui_snap failed"
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.x.stop()


def case_window_click(tmp):
    saved = os.path.join(tmp, "all.bvp")
    run(tmp, ["--page", "10178"])
    x, y, w, h = zone_of(tmp, 3, 3963)
    win = Window(tmp, ["--page", "10178", "--export-all", saved], 3)
    try:
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
    finally:
        win.close()
    assert settings(saved).get("Show tooltips") == "0", settings(saved).get("Show tooltips")


def case_window_wheel(tmp):
    before, after = os.path.join(tmp, "a.bvp"), os.path.join(tmp, "b.bvp")
    run(tmp, ["--page", "10245", "--export-all", before])
    x, y, w, h = zone_of(tmp, 4, 115)
    win = Window(tmp, ["--page", "10245", "--export-all", after], 3)
    try:
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 4)
    finally:
        win.close()
    diff = changed(settings(before), settings(after))
    assert len(diff) == 1, diff
    (old, new), = diff.values()
    assert float(new) > float(old), diff


def case_window_list_wheel(tmp):
    # An open list of 32 programme types scrolled one option by a notch
    # down: a click on its top row picks the second type.
    before, after = os.path.join(tmp, "a.bvp"), os.path.join(tmp, "b.bvp")
    run(tmp, ["--page", "10246", "--export-all", before], "click 8 117 -1\nframe\n")
    hx, hy, hw, hh = zone_of(tmp, 8, 117)
    tx, ty, tw, th = next((x, y, w, h) for k, x, y, w, h, i, sub in zones(tmp) if k == 8 and i == 117 and sub == 0)
    win = Window(tmp, ["--page", "10246", "--export-all", after], 4)
    try:
        win.xdo("mousemove", "--window", win.win, hx + hw // 2, hy + hh // 2, "click", 1)
        time.sleep(0.3)
        win.xdo("mousemove", "--window", win.win, tx + tw // 2, ty + th // 2, "click", 5)
        time.sleep(0.3)
        win.xdo("click", 1)
    finally:
        win.close()
    diff = changed(settings(before), settings(after))
    assert diff == {("[FM Transmitter]", "RDS PTY"): ("0", "1")}, diff


def drag(tmp, stall):
    # Press, hold 0.7 s, 30 pixels of movement, release: the pointer is back
    # where it was pressed.  Stalled: the program is stopped for ten of the
    # moves, which then wait in its queue from before its moves back.
    before, after = os.path.join(tmp, "a.bvp"), os.path.join(tmp, "b.bvp")
    run(tmp, ["--page", "10245", "--export-all", before])
    x, y, w, h = zone_of(tmp, 4, 115)
    win = Window(tmp, ["--page", "10245", "--export-all", after], 4)
    try:
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2)
        start = win.xdo("getmouselocation", "--shell")
        win.xdo("mousedown", 1)
        time.sleep(0.7)
        for i in range(30):
            if stall and i == 5:
                os.kill(win.proc.pid, signal.SIGSTOP)
            win.xdo("mousemove_relative", "--", 1, 0)
            if stall and i == 15:
                os.kill(win.proc.pid, signal.SIGCONT)
            time.sleep(0.01)
        time.sleep(0.2)
        held = win.xdo("getmouselocation", "--shell")
        win.xdo("mouseup", 1)
        time.sleep(0.3)
        end = win.xdo("getmouselocation", "--shell")
    finally:
        win.close()
    pos = lambda s: [line for line in s.splitlines() if line[:2] in ("X=", "Y=")]  # noqa: E731
    # Held, it stays on its column of the row it was moved to.
    assert pos(held)[0] == pos(start)[0], f"{pos(start)} held at {pos(held)}"
    assert pos(start) == pos(end), f"{pos(start)} against {pos(end)}"
    diff = changed(settings(before), settings(after))
    assert len(diff) == 1, diff
    (old, new), = diff.values()
    assert float(new) > float(old), diff


def case_window_drag(tmp):
    drag(tmp, False)


def case_window_drag_stalled(tmp):
    drag(tmp, True)


def case_window_hover(tmp):
    base.need("xwd", base.CONVERT, base.COMPARE)
    run(tmp, ["--page", "10245"])
    x, y, w, h = zone_of(tmp, 3, 109)
    px, py = x + w // 2, y + h // 2
    win = Window(tmp, ["--page", "10245"], 4)
    try:
        win.xdo("mousemove", "--window", win.win, px, py)
        time.sleep(0.2)
        early = win.grab(tmp, "early")
        time.sleep(1.3)
        late = win.grab(tmp, "late")
    finally:
        win.close()
    box = (px + 4, py + 4, 200, 60)
    assert not same_pixels(crop(early, box, os.path.join(tmp, "e.png")), crop(late, box, os.path.join(tmp, "l.png"))), \
        "no help box after 1.5 s"


def set_keys(text, section, values):
    """The settings text with `values` set in `section`."""
    out, current = [], None
    for line in text.splitlines():
        if line.startswith("["):
            current = line[1:-1]
        elif current == section and line.split("=", 1)[0] in values:
            line = "%s=%s" % (line.split("=", 1)[0], values[line.split("=", 1)[0]])
        out.append(line)
    return "\n".join(out) + "\n"


def tone_wav(path, seconds, amplitude):
    """A 1 kHz tone in both channels at 44,100 Hz."""
    import math
    import struct
    rate = 44100
    data = b"".join(struct.pack("<hh", v, v) for v in
                    (int(amplitude * 32767 * math.sin(2 * math.pi * 1000 * i / rate)) for i in range(int(rate * seconds))))
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data"
                + struct.pack("<I", len(data)) + data)


def cell_of(tmp, ident):
    with open(os.path.join(tmp, "layout.txt")) as f:
        for line in f:
            c = line.split()
            if c[0] == "cell" and int(c[2]) == ident:
                return tuple(map(int, c[4:8]))
    raise AssertionError(f"no cell of id {ident}")


def colours(png):
    return int(subprocess.run([base.CONVERT, png, "-format", "%k", "info:"], capture_output=True, text=True,
                              check=True).stdout)


def case_window_live(tmp):
    # A tone played at its real rate while the instance's window shows: its
    # display thread paints the BS.412 histories, which move between grabs
    # 0.5 s apart; the file goes in at its rate; a click turns BS.412 off.
    base.need("xwd", base.CONVERT, base.COMPARE)
    everything, saved = os.path.join(tmp, "everything.bvp"), os.path.join(tmp, "all.bvp")
    run(tmp, ["-x", everything])
    with open(everything) as f:
        text = set_keys(set_keys(f.read(), "FM Transmitter", {"Enabled": 1}), "BS412", {"Enabled": 1})
    on = os.path.join(tmp, "bs412.bvp")
    with open(on, "w") as f:
        f.write(text)
    wav = os.path.join(tmp, "tone.wav")
    tone_wav(wav, 1, 0.25)
    run(tmp, ["--page", "10249", "-s", on])
    histories = [cell_of(tmp, 10255), cell_of(tmp, 10256)]
    switch = zone_of(tmp, 3, 422)
    seconds = 4
    win = Window(tmp, ["--page", "10249", "-s", on, "-i", wav, "--stats", "--export-all", saved], seconds)
    try:
        # The history of the longer time fills after a second of audio.
        time.sleep(1.5)
        first = win.grab(tmp, "first")
        time.sleep(0.5)
        second = win.grab(tmp, "second")
        x, y, w, h = switch
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
    finally:
        win.close()
    assert colours(first) >= 8, "the window is not painted"
    for k, box in enumerate(histories):
        a, b = crop(first, box, os.path.join(tmp, f"a{k}.png")), crop(second, box, os.path.join(tmp, f"b{k}.png"))
        assert not same_pixels(a, b), f"history {box} did not move in 0.5 s"
    line = win.stdout.splitlines()[-1].split()
    assert line[:2] == ["window", "refreshes"], win.stdout
    refreshes, fed = int(line[2]), int(line[6])
    # A sanitizer's chain runs several times slower than real time: the
    # file never goes in faster than its rate.
    least = 0.25 if os.environ.get("SANITIZED") else 0.85
    assert least * seconds * 44100 <= fed <= 1.1 * seconds * 44100, f"fed {fed} frames in {seconds} s"
    assert refreshes >= 10 * seconds, win.stdout
    assert settings(saved).get(("[BS412]", "Enabled")) == "0", settings(saved).get(("[BS412]", "Enabled"))
    print(f"{fed} frames fed in {seconds} s, {refreshes} refreshes")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)
    print("ok")
