#!/usr/bin/env python3
"""Eight pages polling and editing through the plug-in for 60 s beside the
tone of vst_probe serve: each client polls its page's live data without
pause and sends one edit a second (the output level slider, a text, an
enum).  Prints the block-call p99 of the quiet spells before and after
the run and of the run, the blocks that ended after the next one was due
(late), the resident size 10 s and 60 s into the run, and whether the goals
hold (p99 within 1.5x + 1 ms of the quiet one, no late block, resident size
within 2 MB).  The clients run at the lowest priority, as if on other
machines; EDITS=0 polls without editing.
By hand, not in CI:  bench/web_edit_pollers.py [BUILD]   (default build/release)
"""
import os
import random
import sys
import threading
import time

from serve_probe import PERIOD_MS, ROOT, ServeProbe, get, p99

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PORT = 18694
CLIENTS = 8
EDITS = os.environ.get("EDITS", "1") != "0"
QUIET = 10.0
RUN = 60.0
# The page's widgets: meters, bypass, output level, a display, texts, an enum.
ITEMS = ["10301,0,20,100,%d", "10320,0,20,100,%d", "237,0,40,20,%d", "3939,0,300,50,%d",
         "10323,0,700,15,%d", "119,0,60,20,%d", "9041,0,300,20,%d", "117,0,60,20,%d"]


def request(path):
    return get(PORT, path)


def edit(k, rng):
    """One of the client's edits as an item with its payload."""
    choice = rng.randrange(3)
    if choice == 0:
        # The output level between -1 dB and 0 dB (slider positions near the top).
        return "3939,0,300,50,0,1,%d,0" % rng.randrange(940, 1000)
    if choice == 1:
        text = "PAGE%d %d" % (k, rng.randrange(1000))
        return "9041,0,300,20,0,0," + ",".join(str(ord(c)) for c in text)
    return "117,0,60,20,0,%d,0" % rng.randrange(32)


def client(k, stop, counts):
    rng = random.Random(k)
    slot = 3 + 2 * k if 3 + 2 * k <= 17 else 17
    forced = 1
    next_edit = time.monotonic() + rng.random()
    while not stop.is_set():
        items = [i % forced for i in ITEMS]
        if EDITS and time.monotonic() >= next_edit:
            items.append(edit(k, rng))
            next_edit += 1.0
            counts[k][1] += 1
        request("/update%d/%s/" % (slot, "/".join(items)))
        forced = 0
        counts[k][0] += 1


def resident_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1


def main():
    probe = ServeProbe(BUILD, PORT, 2 * QUIET + RUN + 15, prefix="brevant-edit-pollers-")
    try:
        if probe.origin is None:
            print("the probe did not start")
            return 1
        # The clients as if elsewhere: the probe keeps its priority.
        os.nice(19)
        since = lambda: probe.since_ms(time.monotonic())
        probe.wait_for_server()
        quiet = (since() + 1000.0, since() + QUIET * 1000.0)
        time.sleep(QUIET)
        stop = threading.Event()
        counts = [[0, 0] for _ in range(CLIENTS)]
        threads = [threading.Thread(target=client, args=(k, stop, counts)) for k in range(CLIENTS)]
        begin = since()
        for t in threads:
            t.start()
        time.sleep(10.0)
        rss10 = resident_kb(probe.process.pid)
        time.sleep(RUN - 10.0)
        rss60 = resident_kb(probe.process.pid)
        end = since()
        stop.set()
        for t in threads:
            t.join()
        time.sleep(0.5)
        after = (since(), since() + QUIET * 1000.0)
        time.sleep(QUIET)
        probe.stop()
        b = probe.blocks()
    finally:
        probe.close()
    quiet_calls = [c for s, c in b if quiet[0] <= s < quiet[1] or after[0] <= s < after[1]]
    run_calls = [c for s, c in b if begin <= s < end]
    # A block is late when it ends after the next block's due time.
    late = sum(1 for n, (s, c) in enumerate(b) if begin <= s < end and s + c > (n + 1) * PERIOD_MS)
    worst_start = max((s - n * PERIOD_MS for n, (s, c) in enumerate(b) if begin <= s < end), default=0.0)
    quiet_p99, run_p99 = p99(quiet_calls), p99(run_calls)
    polls = sum(c[0] for c in counts)
    edits = sum(c[1] for c in counts)
    print("load average %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("quiet (before and after): %d blocks, block-call p99 %.3f ms" % (len(quiet_calls), quiet_p99))
    print("%d clients for %.0f s: %d polls (%.1f/s), %d edits; %d blocks, block-call p99 %.3f ms, worst "
          "call %.3f ms, latest start %.3f ms after its due time, %d late" %
          (CLIENTS, (end - begin) / 1000.0, polls, polls * 1000.0 / (end - begin), edits, len(run_calls),
           run_p99, max(run_calls, default=float("nan")), worst_start, late))
    print("resident size: %d kB after 10 s, %d kB after 60 s (%+d kB)" % (rss10, rss60, rss60 - rss10))
    ok = run_p99 <= 1.5 * quiet_p99 + 1.0 and late == 0 and abs(rss60 - rss10) <= 2048
    print("goals %s: p99 within 1.5x + 1 ms (%.3f ms), no late block, resident within 2 MB" %
          ("met" if ok else "NOT met", 1.5 * quiet_p99 + 1.0))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
