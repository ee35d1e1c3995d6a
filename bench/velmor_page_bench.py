#!/usr/bin/python3
"""The widget engine's cost in headless Chromium on the Processing page
(10707) of the plug-in served by vst_probe serve.

  velmor_page_bench.py VST_PROBE VST_PLUGIN [SECONDS [transmitter]]

One page: its script time per poll (DevTools Performance.getMetrics,
ScriptDuration over the run divided by the polls), the polls a second, the
JS heap and DOM nodes at 10 s and at the end with an edit a second.  Then
four pages at once against a quiet run of the same length: the server's
HTTP threads' CPU time (share of one core) and the block calls' p99.
With "transmitter": the FM transmitter page (10245) and its four canvases,
the transmitter, stereo encoder and RF view on.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "remote"))
os.environ["VST_PROBE"], os.environ["VST_PLUGIN"] = sys.argv[1], sys.argv[2]
import velmor_browser_test as t  # noqa: E402

SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
TRANSMITTER = len(sys.argv) > 4 and sys.argv[4] == "transmitter"
PAGE = "/right/10245,1600" if TRANSMITTER else "/right/10707,800"
WIDTH = 1600 if TRANSMITTER else 1000
LINES = (["[FM Transmitter]", "Enabled=1", "Stereo encoder enabled=1", "View RF output=1",
          "Calculate FM signal even if no FM high samplerate output is generated=1"] if TRANSMITTER else [])


def metrics(b):
    return {m["name"]: m["value"] for m in b.call("Performance.getMetrics")["metrics"]}


def http_cpu(pid):
    """CPU seconds of the process's HTTP threads."""
    total = 0
    folder = "/proc/%d/task" % pid
    for task in os.listdir(folder):
        try:
            with open(os.path.join(folder, task, "comm")) as f:
                if not f.read().startswith("HTTP"):
                    continue
            with open(os.path.join(folder, task, "stat")) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def p99_call_ms(probe):
    calls = []
    with open(probe.times) as f:
        for line in f:
            calls.append(float(line.split()[1]))
    calls = sorted(calls[len(calls) // 10:])
    return calls[int(0.99 * (len(calls) - 1))] if calls else -1


def one_page():
    probe = t.Probe(LINES, seconds=SECONDS + 30)
    b = t.Browser(width=WIDTH, height=900)
    try:
        b.call("Performance.enable")
        b.navigate(probe.url(PAGE), settle=0.5)
        start = time.monotonic()
        marks = {}
        edits = 0
        while time.monotonic() - start < SECONDS:
            b.pump(1.0)
            edits += 1
            b.evaluate("clck(3939, escape(%f))" % (0.5 + 0.4 * ((edits % 2) * 2 - 1)))
            if 10 <= time.monotonic() - start and "ten" not in marks:
                marks["ten"] = (metrics(b), b.evaluate("SERVER.polls"), time.monotonic())
        end = (metrics(b), b.evaluate("SERVER.polls"), time.monotonic())
        first = marks["ten"]
        polls = end[1] - first[1]
        script = (end[0]["ScriptDuration"] - first[0]["ScriptDuration"]) / max(polls, 1)
        print("one page: %.1f polls/s, script %.3f ms a poll, heap %.2f -> %.2f MB, DOM nodes %d -> %d, %d edits"
              % (polls / (end[2] - first[2]), script * 1000, first[0]["JSHeapUsedSize"] / 1e6,
                 end[0]["JSHeapUsedSize"] / 1e6, first[0]["Nodes"], end[0]["Nodes"], edits))
    finally:
        b.close()
        probe.close()


def server_load(pages):
    probe = t.Probe(LINES, seconds=SECONDS + 30)
    browsers = [t.Browser(width=WIDTH, height=900) for _ in range(pages)]
    try:
        for b in browsers:
            b.navigate(probe.url(PAGE), settle=0.2)
        time.sleep(2)
        cpu0, t0 = http_cpu(probe.process.pid), time.monotonic()
        end = t0 + SECONDS / 2
        while time.monotonic() < end:
            for b in browsers:
                b.pump(0.05)
        cpu = (http_cpu(probe.process.pid) - cpu0) / (time.monotonic() - t0)
    finally:
        for b in browsers:
            b.close()
        probe.stop()
    p99 = p99_call_ms(probe)
    probe.close()
    return cpu, p99


if __name__ == "__main__":
    one_page()
    quiet_cpu, quiet_p99 = server_load(0)
    cpu, p99 = server_load(4)
    print("four pages: HTTP threads %.1f %% of a core (quiet %.1f %%); block call p99 %.3f ms (quiet %.3f ms, "
          "bound %.3f ms)" % (cpu * 100, quiet_cpu * 100, p99, quiet_p99, 1.5 * quiet_p99 + 1))
