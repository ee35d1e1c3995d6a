#!/usr/bin/env python3
"""The FM transmitter page's displays polled through the plug-in: 1, 4 and 8
clients polling 10245's items (MPX, RF and wave at 400 px) beside the tone
of vst_probe serve.  Prints the server threads' CPU (percent of one core,
from /proc) per client count and the block-call p99 against a quiet spell.
By hand, not in CI:  bench/web_pollers.py [BUILD]   (default build/release)
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PROBE = os.path.join(BUILD, "tests", "hosts", "vst", "vst_probe")
PLUGIN = os.path.join(BUILD, "hosts", "vst", "vst_brevant_64.so")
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
    s = socket.create_connection(("127.0.0.1", PORT))
    s.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % PATH).encode())
    n = 0
    while True:
        b = s.recv(65536)
        if not b:
            break
        n += len(b)
    s.close()
    return n


def poller(stop, counts, k):
    while not stop.is_set():
        poll_once()
        counts[k] += 1


def block_times(path, since_ms, until_ms):
    calls = []
    for line in open(path):
        parts = line.split()
        if len(parts) >= 2:
            start, call = float(parts[0]), float(parts[1])
            if since_ms <= start < until_ms:
                calls.append(call)
    calls.sort()
    return calls[int(0.99 * (len(calls) - 1))] if calls else float("nan")


def main():
    work = tempfile.mkdtemp(prefix="brevant-pollers-")
    os.makedirs(work + "/config/brevant")
    with open(work + "/config/brevant/vst_brevant_64.ini", "w") as f:
        f.write("[Brevant Configuration]\nEnable web interface=1\nPort=%d\n" % PORT)
        f.write("[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\nView RF output=1\n")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work + "/config", XDG_DATA_HOME=work + "/data",
               XDG_STATE_HOME=work + "/state")
    times = work + "/times.txt"
    proc = subprocess.Popen([PROBE, "serve", PLUGIN, "120", times], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                poll_once()
                break
            except OSError:
                time.sleep(0.1)
        t0 = time.time()
        time.sleep(SPELL)
        quiet = (0.0, time.time())
        results = []
        for clients in (1, 4, 8):
            stop = threading.Event()
            counts = [0] * clients
            threads = [threading.Thread(target=poller, args=(stop, counts, k)) for k in range(clients)]
            ticks = server_ticks(proc.pid)
            begin = time.time()
            for t in threads:
                t.start()
            time.sleep(SPELL)
            stop.set()
            for t in threads:
                t.join()
            end = time.time()
            cpu = (server_ticks(proc.pid) - ticks) / os.sysconf("SC_CLK_TCK") / (end - begin) * 100
            results.append((clients, cpu, sum(counts) / (end - begin), (begin - t0) * 1000, (end - t0) * 1000))
        time.sleep(0.5)
    finally:
        proc.terminate()
        proc.wait()
    # The probe's clock starts at its own start: about t0 less the start-up.
    quiet_p99 = block_times(times, 1000, (quiet[1] - t0) * 1000)
    print("quiet: block-call p99 %.3f ms" % quiet_p99)
    for clients, cpu, rate, a, b in results:
        p99 = block_times(times, a, b)
        print("%d client(s): server %.2f %% of a core (%.2f %% a client), %.1f polls/s, block-call p99 %.3f ms"
              % (clients, cpu, cpu / clients, rate, p99))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
