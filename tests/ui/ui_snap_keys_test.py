#!/usr/bin/env python3
"""The main window's keyboard through the snapshot harness: --events key and
text lines headless, and real key presses from xdotool against its --window.
usage: ui_snap_keys_test.py UI_SNAP CASE   (exit 77: a needed tool is missing)"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_snap_test as base  # noqa: E402
import ui_snap_pointer_test as pointer  # noqa: E402

CASE = sys.argv[2]
TEXT = "Extra info in title bar"


def expert(tmp):
    """The text field 10855 shows from the Expert mode on."""
    path = os.path.join(tmp, "mode.bvp")
    with open(path, "w") as f:
        f.write("[Brevant Configuration]\nOperating mode=Expert\n")
    return ["--page", "10178", "-s", path]


def case_events_keys(tmp):
    cases = [
        ("text Studio 7\n", "Studio 7"),
        ("text Studio 7\nkey Left\nkey BackSpace\ntext X\nkey End\ntext !\n", "StudioX7!"),
        ("text abc\nkey Home\nkey Delete\nkey Right\ntext Z\n", "bZc"),
        ("text Studio 7\nkey ctrl+c\nkey End\nkey ctrl+v\n", "Studio 7Studio 7"),
        # 16 characters at most: the rest is not added.
        ("text " + "x" * 40 + "\n", "x" * 16),
        ("key F1\nkey Up\nkey Down\n", ""),
    ]
    for i, (events, want) in enumerate(cases):
        # A home of its own: the instance saves its settings there.
        home = os.path.join(tmp, str(i))
        os.mkdir(home)
        saved = os.path.join(home, "all.bvp")
        pointer.run(home, [*expert(home), "--export-all", saved], "click 9 10855\n" + events)
        got = pointer.settings(saved).get(TEXT)
        assert got == want, (events, got, want)
    # A key press shows in the next frame, beside an idle frame.
    home = os.path.join(tmp, "stats")
    os.mkdir(home)
    r = pointer.run(home, [*expert(home), "--stats"], "click 9 10855\nframe\nframe\ntext S\nframe\n")
    frames = [dict(zip(line.split()[::2], line.split()[1::2])) for line in r.stdout.splitlines()
              if line.startswith("frame ") and "event_us" in line]
    idle, typed = frames[-2], frames[-1]
    assert int(idle["rows"]) == 0 and int(idle["event_us"]) == -1, frames
    assert int(typed["rows"]) > 0 and 0 <= int(typed["event_us"]) < 25000, frames
    r = pointer.run(tmp, expert(tmp), "click 9 10855\nkey Escape\n", check=False)
    assert r.returncode == 1 and 'no key "Escape"' in r.stderr, r.stderr


def case_window_type(tmp):
    saved = os.path.join(tmp, "all.bvp")
    pointer.run(tmp, expert(tmp))
    x, y, w, h = pointer.zone_of(tmp, 9, 10855)
    win = pointer.Window(tmp, [*expert(tmp), "--export-all", saved], 3)
    try:
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
        win.xdo("type", "--window", win.win, "--delay", "20", "Studio 7")
        win.xdo("key", "--window", win.win, "Left", "BackSpace")
    finally:
        win.close()
    got = pointer.settings(saved).get(TEXT)
    assert got == "Studio7", got


def xclip(win, *args, **kw):
    return subprocess.run(["xclip", "-selection", "clipboard", *args], env=win.env, capture_output=True,
                          text=True, timeout=10, **kw)


def case_window_clipboard(tmp):
    base.need("xclip")
    saved = os.path.join(tmp, "all.bvp")
    pointer.run(tmp, expert(tmp))
    x, y, w, h = pointer.zone_of(tmp, 9, 10855)
    win = pointer.Window(tmp, [*expert(tmp), "--export-all", saved], 4)
    owner = None
    try:
        # Another client's text pasted; its owner answers until it is ended.
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=win.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 text=True)
        owner.stdin.write("Caf\u00e9 \u20ac \u0416!")
        owner.stdin.close()
        time.sleep(0.3)
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
        win.xdo("key", "--window", win.win, "ctrl+v")
        time.sleep(0.3)
        owner.terminate()
        owner.wait(timeout=5)
        # The field's text copied: another client reads it.
        win.xdo("key", "--window", win.win, "ctrl+c")
        time.sleep(0.3)
        copied = xclip(win, "-o").stdout
        targets = xclip(win, "-o", "-t", "TARGETS").stdout.split()
    finally:
        if owner is not None and owner.poll() is None:
            owner.kill()
            owner.wait()
        win.close()
    # The Cyrillic letter has no Windows-1252 code: dropped.
    got = pointer.settings(saved).get(TEXT)
    assert got == "Caf\xe9 \x80 !", repr(got)
    assert copied == "Caf\u00e9 \u20ac !", repr(copied)
    assert "UTF8_STRING" in targets and "STRING" in targets, targets


def case_window_masked(tmp):
    """ctrl+c in the masked password field leaves the clipboard as it was."""
    base.need("xclip")
    mode = os.path.join(tmp, "mode.bvp")
    with open(mode, "w") as f:
        f.write("[Brevant Configuration]\nOperating mode=Extreme Tweaker\n")
    args = ["--page", "10178", "-s", mode]
    pointer.run(tmp, args)
    x, y, w, h = pointer.zone_of(tmp, 9, 3003)
    win = pointer.Window(tmp, args, 3)
    owner = None
    try:
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=win.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 text=True)
        owner.stdin.write("kept")
        owner.stdin.close()
        time.sleep(0.3)
        win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
        win.xdo("key", "--window", win.win, "ctrl+c")
        time.sleep(0.3)
        held = xclip(win, "-o").stdout
    finally:
        if owner is not None and owner.poll() is None:
            owner.kill()
            owner.wait()
        win.close()
    assert held == "kept", repr(held)


class WindowManager:
    """Debian's openbox on the window's server, ended by its PID."""

    def __init__(self, win):
        base.need("openbox", "xprop", "wmctrl")
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=win.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        # The manager has taken the window once wmctrl lists it.
        for _ in range(50):
            r = subprocess.run(["wmctrl", "-l"], env=win.env, capture_output=True, text=True)
            listed = [int(line.split()[0], 16) for line in r.stdout.splitlines() if line.strip()]
            if r.returncode == 0 and int(win.win, 0) in listed:
                break
            time.sleep(0.1)
        time.sleep(0.3)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def wm_state(win):
    return subprocess.run(["xprop", "-id", win.win, "_NET_WM_STATE"], env=win.env, capture_output=True,
                          text=True).stdout


def case_window_full_screen(tmp):
    pointer.run(tmp, ["--page", "10178"])
    x, y, w, h = pointer.zone_of(tmp, 3, 2592)
    win = pointer.Window(tmp, ["--page", "10178"], 5)
    wm = None
    try:
        wm = WindowManager(win)
        states = []
        for _ in range(2):
            # The window may have moved: the zone is where the window is now.
            win.xdo("mousemove", "--window", win.win, x + w // 2, y + h // 2, "click", 1)
            time.sleep(0.5)
            states.append(wm_state(win))
    finally:
        if wm is not None:
            wm.stop()
        win.close()
    assert "_NET_WM_STATE_FULLSCREEN" in states[0], states
    assert "_NET_WM_STATE_FULLSCREEN" not in states[1], states


def ini_files(tmp):
    folder = os.path.join(tmp, "config", "brevant")
    return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".ini")] if os.path.isdir(folder) else []


def case_window_close(tmp):
    """A close request hides the window and saves; a failed save is named."""
    for writable in (True, False):
        home = os.path.join(tmp, "writable" if writable else "locked")
        folder = os.path.join(home, "config", "brevant")
        os.makedirs(folder)
        if not writable:
            # A folder where the save writes its new text first: no save can
            # succeed, while the load finds no file (a mode would not stop a
            # test run as root).
            os.makedirs(os.path.join(folder, "vst_brevant.ini.NEW", "kept"))
        win = pointer.Window(home, ["--page", "10178"], 3)
        wm = None
        try:
            wm = WindowManager(win)
            subprocess.run(["wmctrl", "-i", "-c", win.win], env=win.env, check=True, timeout=10)
            # Hidden, and the settings written while the program runs on.
            for _ in range(30):
                time.sleep(0.1)
                mapped = subprocess.run(["xwininfo", "-id", win.win], env=win.env, capture_output=True,
                                        text=True).stdout
                written = ini_files(home)
                if "IsUnMapped" in mapped and (written or not writable):
                    break
        finally:
            if wm is not None:
                wm.stop()
            win.close()
        assert "IsUnMapped" in mapped, mapped
        if writable:
            assert written and os.path.getsize(written[0]) > 0, written
            assert "last message:" not in win.stdout, win.stdout
        else:
            assert not written, written
            assert "last message: Settings not saved to " in win.stdout, win.stdout


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as tmp:
        globals()["case_" + CASE](tmp)
    print("ok")
