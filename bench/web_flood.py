#!/usr/bin/env python3
"""Assignments flooded by `wrk -c4` against the plug-in's block calls.

vst_probe serve plays its tone in real time; quiet and flooded spells of
SPELL seconds alternate, three of each.  Per spell: the block calls' p99 and
the calls longer than a block period, and for the floods wrk's requests/s.
The bound: each flood's p99 within 1.5x + 1 ms of the quiet spells' and no
more calls over the period.  By hand, not in CI:
    bench/web_flood.py [BUILD]      (BUILD defaults to build/release)
"""
import os
import shutil
import subprocess
import sys
import time

from serve_probe import PERIOD_MS, ROOT, ServeProbe, p99, spell

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PORT = 18692
SPELL = 10.0
ROUNDS = 3


def main():
    if shutil.which("wrk") is None:
        print("web_flood: wrk is missing (./do deps)", file=sys.stderr)
        return 1
    probe = ServeProbe(BUILD, PORT, 2 * ROUNDS * SPELL + 8, prefix="brevant-flood-")
    spells = []
    try:
        if probe.origin is None or not probe.wait_for_server("/237=0"):
            print("the probe did not start")
            return 1
        time.sleep(1.0)
        for _ in range(ROUNDS):
            a = probe.since_ms(time.monotonic())
            time.sleep(SPELL)
            spells.append(("quiet", a, probe.since_ms(time.monotonic()), None))
            a = probe.since_ms(time.monotonic())
            out = subprocess.run(["wrk", "-c4", "-t2", "-d%ds" % SPELL, "http://127.0.0.1:%d/237=0" % PORT],
                                 capture_output=True, text=True).stdout
            rate = next((line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec")), "?")
            spells.append(("flood", a, probe.since_ms(time.monotonic()), rate))
        probe.stop()
        blocks = probe.blocks()
    finally:
        probe.close()
    quiet = []
    for kind, a, b, rate in spells:
        calls = spell(blocks, a + 200, b - 200)
        if kind == "quiet":
            quiet.append(p99(calls))
        print("%s: block-call p99 %.3f ms, %d of %d calls over the period%s"
              % (kind, p99(calls), sum(1 for c in calls if c > PERIOD_MS), len(calls),
                 "" if rate is None else ", %s requests/s" % rate))
    q = max(quiet)
    print("bound: p99 within %.3f ms (1.5 x %.3f + 1)" % (1.5 * q + 1.0, q))
    return 0


if __name__ == "__main__":
    sys.exit(main())
