#!/usr/bin/env python3
"""The live data reply's server cost per poll: the Processing page's (10707)
items polled by four clients, one request a connection, every item forced
and none, beside nginx-light serving a file of the forced reply's size to
the same clients, back to back and paced at our polls' rate.  CPU from
/proc (schedstat): the plug-in's HTTP threads, nginx's one process.
Three alternating rounds; the median of each.  By hand, not in CI:
  taskset -c 8,9 bench/live_poll_cost.py [BUILD [SERVER_CPUS [BASE_BUILD]]]
The servers and nginx run on SERVER_CPUS (default 10,11), the clients where
the script was started; BASE_BUILD's plug-in is polled in the same rounds.
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from serve_probe import ROOT, ServeProbe, get

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
SERVER_CPUS = {int(c) for c in (sys.argv[2] if len(sys.argv) > 2 else "10,11").split(",")}
# Another build measured beside it in the same run (the change's reference).
BASE = sys.argv[3] if len(sys.argv) > 3 else None
PORT, NGINX_PORT = 18694, 18695
CLIENTS = 4
SPELL = 5.0
ROUNDS = 3


def fetch(port, path):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
    parts = []
    while True:
        b = s.recv(65536)
        if not b:
            break
        parts.append(b)
    s.close()
    return b"".join(parts)


# The page's widget writers by the element group the page's script polls
# them in (canvases, old-style boxes, then the form fields).
WRITERS = (("Html5",), ("Slider", "Bool", "ClickableButton"), ("Enum",), ("Hex",), ("Dec",), ("String",))
# A canvas's size as a browser lays out a box of the page.
CANVAS = (400, 100)


def page_paths(port, page):
    """The page's forced and unchanged poll paths and their item count."""
    script = fetch(port, "/objects.js").decode("latin-1")
    n = int(re.search(r'GUI_INDEX = "(\d+)"', script).group(1))
    widgets = {int(i) for i in re.findall(r"\bAdd\w*\((\d+),", script)}
    body = fetch(port, "/right/%d,800" % page).decode("latin-1")
    calls = re.findall(r"\bWidget(\w+)\((\d+)", body)
    views = {}
    items = []
    for group in WRITERS:
        for kind, ident in calls:
            i = int(ident)
            if kind not in group or i not in widgets:
                continue
            idx = views.get(i, 0)
            views[i] = idx + 1
            w, h = CANVAS if kind == "Html5" else (0, 0)
            items.append((i, idx, w, h))
    make = lambda forced: "/update%d/" % n + "".join("%d,%d,%d,%d,%d/" % (i, x, w, h, forced)
                                                     for i, x, w, h in items)
    return make(1), make(0), len(items)


def thread_ns(pid, names=None):
    """CPU time (ns, schedstat) of the process's threads named in `names` (all when None)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            if names is not None:
                if open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip() not in names:
                    continue
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, tid)).read().split()[0])
        except OSError:
            pass
    return total


def pin(pid, cpus):
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(tid), cpus)
        except OSError:
            pass


def spell(port, path, cpu, interval=0.0):
    """CLIENTS clients polling `path` for SPELL seconds, each at most once per
    `interval`; (server us per request, requests/s, reply bytes)."""
    stop = threading.Event()
    counts = [0] * CLIENTS
    sizes = [0] * CLIENTS

    def client(k):
        due = time.monotonic()
        while not stop.is_set():
            sizes[k] = get(port, path)
            counts[k] += 1
            if interval > 0:
                due += interval
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                else:
                    due = time.monotonic()

    threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
    before, begin = cpu(), time.monotonic()
    for t in threads:
        t.start()
    time.sleep(SPELL)
    stop.set()
    for t in threads:
        t.join()
    used, seconds, total = cpu() - before, time.monotonic() - begin, sum(counts)
    return used / 1000.0 / max(total, 1), total / seconds, max(sizes)


def start_nginx(work, size):
    os.makedirs(work + "/root")
    with open(work + "/root/reply.bin", "wb") as f:
        f.write(b"x" * size)
    with open(work + "/nginx.conf", "w") as f:
        f.write("""daemon off;
master_process off;
worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    types { application/octet-stream bin; }
    client_body_temp_path %(w)s/body;
    proxy_temp_path %(w)s/proxy;
    fastcgi_temp_path %(w)s/fastcgi;
    uwsgi_temp_path %(w)s/uwsgi;
    scgi_temp_path %(w)s/scgi;
    server { listen 127.0.0.1:%(p)d; root %(w)s/root; }
}
""" % {"w": work, "p": NGINX_PORT})
    process = subprocess.Popen(["nginx", "-c", work + "/nginx.conf", "-p", work],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pin(process.pid, SERVER_CPUS)
    for _ in range(100):
        try:
            fetch(NGINX_PORT, "/reply.bin")
            return process
        except OSError:
            time.sleep(0.1)
    return process


def main():
    if shutil.which("nginx") is None:
        print("live_poll_cost: nginx is missing (apt-get install nginx-light)")
        return 1
    builds = [("", BUILD)] + ([("base ", BASE)] if BASE else [])
    probes = []
    work = tempfile.mkdtemp(prefix="brevant-poll-nginx-")
    nginx = None
    try:
        for k, (name, build) in enumerate(builds):
            probe = ServeProbe(build, PORT + 2 * k, 600, prefix="brevant-poll-cost-")
            probe.port = PORT + 2 * k
            probes.append(probe)
            if probe.origin is None or not probe.wait_for_server("/update/"):
                print("the probe did not start")
                return 1
            pin(probe.process.pid, SERVER_CPUS)
        paths = [page_paths(p.port, 10707) for p in probes]
        forced, _, items = paths[0]
        size = len(fetch(probes[0].port, forced))
        nginx = start_nginx(work, size)
        size_nginx = len(fetch(NGINX_PORT, "/reply.bin"))
        theirs = lambda: thread_ns(nginx.pid)
        rows = {}
        for _ in range(ROUNDS):
            for (name, _), probe, (forced, unchanged, _) in zip(builds, probes, paths):
                ours = lambda: thread_ns(probe.process.pid, ("HTTP Server", "HTTP Worker"))
                rows.setdefault(name + "forced", []).append(spell(probe.port, forced, ours))
                rows.setdefault(name + "unchanged", []).append(spell(probe.port, unchanged, ours))
            rows.setdefault("nginx", []).append(spell(NGINX_PORT, "/reply.bin", theirs))
            rate = rows["forced"][-1][1] / CLIENTS
            rows.setdefault("nginx paced", []).append(spell(NGINX_PORT, "/reply.bin", theirs, 1.0 / rate))
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait()
        for probe in probes:
            probe.close()
        shutil.rmtree(work, ignore_errors=True)
    print("page 10707: %d items; forced reply %d bytes, nginx's %d bytes; %d clients, %.0f s spells, "
          "median of %d" % (items, size, size_nginx, CLIENTS, SPELL, ROUNDS))
    med = {}
    for name, runs in rows.items():
        us = [r[0] for r in runs]
        med[name] = statistics.median(us)
        print("%-16s %7.1f us/request (%s)  %7.0f requests/s  %5d bytes" %
              (name, med[name], " ".join("%.1f" % u for u in us), statistics.median(r[1] for r in runs),
               runs[-1][2]))
    for name in [b + k for b, _ in builds for k in ("forced", "unchanged")]:
        print("%-16s %.2fx nginx back to back, %.2fx nginx paced" %
              (name, med[name] / med["nginx"], med[name] / med["nginx paced"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
