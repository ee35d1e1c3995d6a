#!/usr/bin/env python3
"""The bottom bar's Reset list through the snapshot harness: on an AGC page
its first entry resets the AGC, to the same values from any settings before.
usage: ui_snap_settings_test.py UI_SNAP"""
import os
import subprocess
import sys
import tempfile

UI_SNAP = sys.argv[1]
AGC_SECTIONS = ("[Pre Compressor]", "[Post Agc Compressor]")


def export(tmp, name, args):
    home = os.path.join(tmp, name)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"))
    out = os.path.join(home, "all.bvp")
    cmd = [UI_SNAP, "-W", "1152", "-H", "726", "--page", "10213", *args, "--export-all", out,
           os.path.join(home, "out.png"), os.path.join(home, "layout.txt")]
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, f"{args}: exit {r.returncode}, {r.stderr!r}"
    values, section = {}, ""
    with open(out, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                section = line
            elif "=" in line and section in AGC_SECTIONS:
                key, value = line.split("=", 1)
                values[(section, key)] = value
    return values


def main():
    with tempfile.TemporaryDirectory(prefix="ui-snap-settings-") as tmp:
        changed = os.path.join(tmp, "agc.bvp")
        with open(changed, "wb") as f:
            f.write(b"[Pre Compressor]\r\nDrive=50\r\nWindow=7\r\n")
        events = os.path.join(tmp, "events.txt")
        with open(events, "w") as f:
            f.write("click 8 10371 -1\nframe\nclick 8 10371 0\n")
        loaded = export(tmp, "loaded", ["-s", changed])
        from_fresh = export(tmp, "fresh", ["--events", events])
        from_loaded = export(tmp, "reset", ["-s", changed, "--events", events])
        assert len(loaded) > 50, len(loaded)
        assert loaded[("[Pre Compressor]", "Drive")] == "50", loaded[("[Pre Compressor]", "Drive")]
        differ = sorted(k for k in set(from_fresh) | set(from_loaded) if from_fresh.get(k) != from_loaded.get(k))
        assert not differ, f"after the reset: {[(k, from_loaded.get(k), from_fresh.get(k)) for k in differ[:10]]}"
        assert from_loaded[("[Pre Compressor]", "Drive")] != "50"
    print("ok")


if __name__ == "__main__":
    main()
