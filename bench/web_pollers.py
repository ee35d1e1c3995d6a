#!/usr/bin/env python3
"""The FM transmitter page's displays polled through the plug-in: 1, 4 and 8
clients polling 10245's items (MPX, RF and wave at 400 px) beside the tone
of vst_probe serve.  Prints the server threads' CPU (percent of one core,
from /proc) per client count and the block-call p99 against a quiet spell.
By hand, not in CI:  bench/web_pollers.py [BUILD]   (default build/release)
"""
import os
import sys
import threading
import time

from serve_probe import ROOT, ServeProbe, get, p99, spell

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PORT = 18690
PATH = "/update3/10251,0,400,100,0/10521,0,400,100,0/2612,0,400,100,0/"
SPELL = 10.0


def server_ticks(pid):
    """utime + stime of the server's threads."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            comm = open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip()
            if comm not in ("HTTP Server", "HTTP Worker"):
                continue
            fields = open("/proc/%d/task/%s/stat" % (pid, tid)).read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def poll_once():
    return get(PORT, PATH)


def poller(stop, counts, k):
    while not stop.is_set():
        poll_once()
        counts[k] += 1


def main():
    probe = ServeProbe(BUILD, PORT, 120, lines=["[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1",
                                                "View RF output=1"], prefix="brevant-pollers-")
    try:
        if probe.origin is None or not probe.wait_for_server(PATH):
            print("the probe did not start")
            return 1
        since = lambda: probe.since_ms(time.monotonic())
        quiet = (since() + 1000.0, None)
        time.sleep(SPELL)
        quiet = (quiet[0], since())
        results = []
        for clients in (1, 4, 8):
            stop = threading.Event()
            counts = [0] * clients
            threads = [threading.Thread(target=poller, args=(stop, counts, k)) for k in range(clients)]
            ticks = server_ticks(probe.process.pid)
            begin, a = time.time(), since()
            for t in threads:
                t.start()
            time.sleep(SPELL)
            stop.set()
            for t in threads:
                t.join()
            end, b = time.time(), since()
            cpu = (server_ticks(probe.process.pid) - ticks) / os.sysconf("SC_CLK_TCK") / (end - begin) * 100
            results.append((clients, cpu, sum(counts) / (end - begin), a, b))
        time.sleep(0.5)
        probe.stop()
        blocks = probe.blocks()
    finally:
        probe.close()
    print("quiet: block-call p99 %.3f ms" % p99(spell(blocks, *quiet)))
    for clients, cpu, rate, a, b in results:
        print("%d client(s): server %.2f %% of a core (%.2f %% a client), %.1f polls/s, block-call p99 %.3f ms"
              % (clients, cpu, cpu / clients, rate, p99(spell(blocks, a, b))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
