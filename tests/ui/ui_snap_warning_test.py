#!/usr/bin/env python3
"""A warning box through the snapshot harness: on the FM transmitter page,
with pre-emphasis on and no pre-emphasized output, switching the FM
transmitter on shows the FM processing quality box centred; its check box
and CLOSE hide it and store the answer, so a run from that export shows it
no more.
usage: ui_snap_warning_test.py UI_SNAP"""
import os
import subprocess
import sys
import tempfile

UI_SNAP = sys.argv[1]
W, H = 1152, 726
SETTINGS = (b"[FM Transmitter]\r\nEnabled=0\r\nPre-emphasize=1\r\nPre-emphasis time=0\r\n"
            b"Output is pre-emphasized=0\r\nStereo encoder enabled=0\r\nRDS encoder enabled=0\r\n")
ANSWER = "Don't show FM processing quality warning="


def run(tmp, name, settings, events):
    """The zones of the last frame and the export after the events."""
    home = os.path.join(tmp, name)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"))
    with open(os.path.join(home, "in.bvp"), "wb") as f:
        f.write(settings)
    with open(os.path.join(home, "events.txt"), "w") as f:
        f.write(events)
    out, layout = os.path.join(home, "all.bvp"), os.path.join(home, "layout.txt")
    cmd = [UI_SNAP, "-W", str(W), "-H", str(H), "--page", "10245", "-s", os.path.join(home, "in.bvp"),
           "--events", os.path.join(home, "events.txt"), "--export-all", out, os.path.join(home, "out.png"), layout]
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, f"{name}: exit {r.returncode}, {r.stderr!r}"
    with open(layout) as f:
        zones = [line.split()[1:] for line in f if line.startswith("zone ")]
    with open(out, "rb") as f:
        exported = f.read()
    return [[int(v) for v in z] for z in zones], exported


def box(zones):
    """The box's own zone (kind 12) of warning 10429, or None."""
    found = [z for z in zones if z[0] == 12 and z[5] == 10429]
    return found[0] if found else None


def main():
    with tempfile.TemporaryDirectory(prefix="ui-snap-warning-") as tmp:
        zones, _ = run(tmp, "shown", SETTINGS, "click 3 109\nframe\n")
        b = box(zones)
        assert b is not None, "no box after the switch"
        assert (b[1], b[2], b[3], b[4]) == ((W - 286) // 2, (H - 170) // 2, 286, 170), b
        zones, exported = run(tmp, "answered", SETTINGS,
                              "click 3 109\nframe\nclick 13 10429 2\nframe\nclick 13 10429 1\nframe\n")
        assert box(zones) is None, "the box stays after CLOSE"
        assert (ANSWER + "1").encode() in exported, "the answer is not stored"
        # From that export, with the transmitter off again: no box.
        at = exported.index(b"[FM Transmitter]")
        on = exported.index(b"\nEnabled=1\r\n", at)
        assert exported.find(b"\n[", at, on) < 0, "the transmitter's switch was not found"
        again = exported[:on] + b"\nEnabled=0\r\n" + exported[on + len(b"\nEnabled=1\r\n"):]
        zones, _ = run(tmp, "again", again, "click 3 109\nframe\n")
        assert box(zones) is None, "the box shows although answered"
    print("ok")


if __name__ == "__main__":
    main()
