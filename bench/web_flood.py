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
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PROBE = os.path.join(BUILD, "tests", "hosts", "vst", "vst_probe")
PLUGIN = os.path.join(BUILD, "hosts", "vst", "vst_brevant_64.so")
PORT = 18692
SPELL = 10.0
ROUNDS = 3
PERIOD_MS = 512 / 48.0


def get(path):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=2)
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
    while s.recv(65536):
        pass
    s.close()


def spell_calls(path, since_ms, until_ms):
    calls = []
    for line in open(path):
        parts = line.split()
        if len(parts) >= 2 and since_ms <= float(parts[0]) < until_ms:
            calls.append(float(parts[1]))
    calls.sort()
    if not calls:
        return float("nan"), 0, 0
    return calls[int(0.99 * (len(calls) - 1))], sum(1 for c in calls if c > PERIOD_MS), len(calls)


def main():
    if shutil.which("wrk") is None:
        print("web_flood: wrk is missing (./do deps)", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="brevant-flood-")
    os.makedirs(work + "/config/brevant")
    with open(work + "/config/brevant/vst_brevant_64.ini", "w") as f:
        f.write("[Brevant Configuration]\nEnable web interface=1\nPort=%d\n" % PORT)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work + "/config", XDG_DATA_HOME=work + "/data",
               XDG_STATE_HOME=work + "/state")
    times = work + "/times.txt"
    seconds = 2 * ROUNDS * SPELL + 8
    proc = subprocess.Popen([PROBE, "serve", PLUGIN, str(seconds), times], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    spells = []
    try:
        # The probe's clock starts at its "serving" line.
        proc.stdout.readline()
        t0 = time.time()
        for _ in range(100):
            try:
                get("/237=0")
                break
            except OSError:
                time.sleep(0.1)
        time.sleep(1.0)
        for _ in range(ROUNDS):
            a = time.time()
            time.sleep(SPELL)
            spells.append(("quiet", (a - t0) * 1000, (time.time() - t0) * 1000, None))
            a = time.time()
            out = subprocess.run(["wrk", "-c4", "-t2", "-d%ds" % SPELL, "http://127.0.0.1:%d/237=0" % PORT],
                                 capture_output=True, text=True).stdout
            rate = next((line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec")), "?")
            spells.append(("flood", (a - t0) * 1000, (time.time() - t0) * 1000, rate))
    finally:
        proc.terminate()
        proc.wait()
    quiet = []
    for kind, a, b, rate in spells:
        p99, over, n = spell_calls(times, a + 200, b - 200)
        if kind == "quiet":
            quiet.append(p99)
        print("%s: block-call p99 %.3f ms, %d of %d calls over the period%s"
              % (kind, p99, over, n, "" if rate is None else ", %s requests/s" % rate))
    q = max(quiet)
    print("bound: p99 within %.3f ms (1.5 x %.3f + 1)" % (1.5 * q + 1.0, q))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
