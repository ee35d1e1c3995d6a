#!/usr/bin/env python3
"""20 s of programme through dump_history with two presets: every track of a
stage that ran has one point per tick and gives the tick's length, the
gain-reduction columns stay inside 0..1, the main stages' tracks move, and
tracks of stages that did not run say "off".

The compressor behind the AGC has its threshold relative to the AGC's target
(half of it in both presets, with RMS detection); the AGC holds any programme
well below that, so its tracks stay at no reduction there.  Two more runs take
the start-up preset with that threshold lowered, once with each kind of
compressor, and there the compressor's tracks must move."""
import os
import subprocess
import sys
import tempfile

# Tracks (by name start) whose column (0-based) is a gain reduction.
REDUCTIONS = [("AGC band", 2), ("Compressor", 2), ("Multiband band", 0), ("Multiband band", 1),
              ("Noise gate", 0), ("Stereo delay width", 2), ("De-esser", 0), ("Bass AGC", 2),
              ("Output AGC", 2), ("Enhancer band", 2), ("Multiband Compressor", 2)]
# Tracks that must move (max > min in some column) on programme.
MOVING = ["AGC band 1 left", "Multiband Compressor 3 band 2 left", "Stereo measures 1",
          "Stereo delay width", "Declipper left"]
STAGE_TRACKS = 155
SECONDS = 20
RATE = 44100


def run(tool, wav, option):
    out = subprocess.run([tool, wav] + option, check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines()]


def moves(r):
    pairs = [(r[4 + 2 * c], r[5 + 2 * c]) for c in range(3)]
    return any(lo != "-" and float(hi) > float(lo) for lo, hi in pairs), pairs


def check(rows, label, moving):
    errors = []
    by_name = {r[1]: r for r in rows}
    ticks = int(by_name["Load worker B1"][2])
    if ticks < 400:
        errors.append(f"{label}: only {ticks} ticks")
    for r in rows[:STAGE_TRACKS]:
        index, name, points = int(r[0]), r[1], int(r[2])
        off = r[-1] == "off"
        values = r[4:10]
        if name.startswith(("Unused", "Vezo Ruva")):
            continue
        if not off and points != min(ticks, 2400):
            errors.append(f"{label}: track {index} {name}: {points} points, {ticks} ticks")
        # A tick is one call of the statistics, a whole number of frames and
        # at least 1024; the ticks cover the programme and the latency drained
        # after it.
        if points > 0:
            tick = float(r[3])
            frames = tick * RATE
            if abs(frames - round(frames)) > 0.01 or frames < 1023.99:
                errors.append(f"{label}: track {index} {name}: a tick of {r[3]} s")
            if not SECONDS - tick <= points * tick <= SECONDS + 1.0:
                errors.append(f"{label}: track {index} {name}: {points} ticks of {r[3]} s")
        for prefix, column in REDUCTIONS:
            if name.startswith(prefix) and values[2 * column] != "-":
                lo, hi = float(values[2 * column]), float(values[2 * column + 1])
                if lo < 0.0 or hi > 1.0:
                    errors.append(f"{label}: track {index} {name} column {column + 1}: {lo} .. {hi}")
    for name in moving:
        r = by_name[name]
        if r[-1] == "off":
            errors.append(f"{label}: {name} is off")
            continue
        moved, pairs = moves(r)
        if not moved:
            errors.append(f"{label}: {name} does not move: {pairs}")
    # Stages that never run in any of the runs say so.
    if by_name["Multiband band 1 left"][-1] != "off":
        errors.append(f"{label}: the ten-band compressor is not marked off")
    return errors


def with_values(source, target, section, values):
    """A copy of the settings file with the keys of one section changed."""
    with open(source, "rb") as f:
        lines = f.read().split(b"\n")
    current, found = None, set()
    for i, line in enumerate(lines):
        text = line.rstrip(b"\r").decode("latin-1")
        end = line[len(text.encode("latin-1")):]
        if text.startswith("["):
            current = text
        key = text.split("=", 1)[0]
        if current == f"[{section}]" and key in values:
            lines[i] = f"{key}={values[key]}".encode("latin-1") + end
            found.add(key)
    if found != set(values):
        raise SystemExit(f"{source}: no {sorted(set(values) - found)} in [{section}]")
    with open(target, "wb") as f:
        f.write(b"\n".join(lines))


def main():
    tools, quendra = sys.argv[1], sys.argv[2]
    dump = os.path.join(tools, "dump_history")
    with tempfile.TemporaryDirectory() as folder:
        os.environ["XDG_CONFIG_HOME"] = folder  # no default settings file: the start-up preset
        wav = os.path.join(folder, "programme.wav")
        subprocess.run([os.path.join(tools, "make_test_signal"), wav, str(SECONDS)], check=True,
                       capture_output=True)
        startup = os.path.join(folder, "startup.bvp")
        subprocess.run([quendra, "-q", "-x", startup], check=True, capture_output=True)
        errors = []
        for option, label in (([], "start-up"), (["-p", "50/001-07"], "FM Europe 001-07")):
            rows = run(dump, wav, option)
            errors += check(rows, label, MOVING)
            # Below its threshold the AGC compressor shows no reduction.
            for name in ("Compressor left", "Compressor right"):
                moved, pairs = moves({r[1]: r for r in rows}[name])
                if moved or pairs[0] != ("1", "1"):
                    errors.append(f"{label}: {name} reduces below its threshold: {pairs}")
        for kind, name in (("Old", "Compressor"), ("New", "Compressor 2")):
            settings = os.path.join(folder, f"{kind}.bvp")
            with_values(startup, settings, "Post Agc Compressor",
                        {"Compressor Type": kind, "Relative threshold level": "0.1"})
            label = f"start-up, AGC compressor {kind} at threshold 0.1"
            errors += check(run(dump, wav, ["-s", settings]), label,
                            MOVING + [f"{name} left", f"{name} right"])
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
