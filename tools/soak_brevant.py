#!/usr/bin/env python3
"""Soak of the program Brevant on sound cards: a JACK dummy server of its
own, Brevant's main input and normal output on alsa-lib's JACK PCM, every
stage off.  A continuous 997 Hz sine at -12 dBFS is played into the input
by aplay (fed through a pipe, so it can run for days) and the output is
read through arecord on the fly.  Checked over the run:

- no overrun of the recorder and at most one server xrun a minute after
  the first 5 s (a dummy server on a loaded machine reports one now and
  then; what it costs the program shows in the sine);
- no gap in the sine: every 10 ms window fits it (residual below -80 dBFS)
  with the phase the time since its arrival gives;
- resident memory grows less than 1 MB after the first minute;
- the program's thread and descriptor counts stay what they were then;
- SIGTERM ends it with status 0.

    soak_brevant.py BREVANT [SECONDS [QUENDRA]]   (180 s; 86400 for a day)

QUENDRA (for the settings of the reset state) defaults to the one beside
BREVANT, else the build tree's.

Exit 0 when every check held, 1 otherwise, 77 when a tool is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
RATE = 48000
HZ = 997.0
AMPLITUDE = 32768.0 * 10 ** (-12 / 20)
WINDOW = RATE // 100  # 10 ms


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/ui"))
import system_python  # noqa: E402

system_python.ensure_modules("numpy")
import numpy as np  # noqa: E402

ALSA_JACK = ["/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so",
             "/usr/lib/i386-linux-gnu/alsa-lib/libasound_module_pcm_jack.so"]
# The program records from "bvcap" joined to aplay's client and plays into
# "bvplay" joined to arecord's; the plug-in joins them at every open.
ASOUND = """pcm.feed { type plug slave.pcm { type jack name "feed"
  playback_ports { 0 system:playback_1 1 system:playback_2 } } }
pcm.rec { type plug slave.pcm { type jack name "rec"
  capture_ports { 0 system:capture_1 1 system:capture_2 } } }
pcm.bvcapt { type jack name "bvcap" capture_ports { 0 feed:out_000 1 feed:out_001 } }
pcm.bvplayt { type jack name "bvplay" playback_ports { 0 rec:in_000 1 rec:in_001 } }
pcm.!default { type asym capture.pcm { type plug slave.pcm "bvcapt" }
  playback.pcm { type plug slave.pcm "bvplayt" } }
"""


def settings(quendra_export):
    """Every stage off (each "Enabled" switch 0), the post amplifier at 1,
    the sound cards on the default PCM."""
    out = []
    section = ""
    for line in quendra_export.splitlines():
        if line.startswith("["):
            section = line
        if line.startswith("Enabled="):
            line = "Enabled=0"
        if section == "[Common]" and line.startswith("Post amplifier="):
            line = "Post amplifier=1"
        out.append(line)
    out += ["[Soundcard - Input]", "Sample rate=48000", "Device ID=default",
            "[Soundcard - Normal output]", "Enabled=1", "Device ID=default"]
    return "\r\n".join(out) + "\r\n"


def ports(env):
    r = subprocess.run(["/usr/bin/jack_lsp"], env=env, capture_output=True, text=True, timeout=5)
    return r.stdout.split() if r.returncode == 0 else []


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.05)
    return False


def stop(p, sig=signal.SIGTERM, seconds=5):
    if p is None or p.poll() is not None:
        return p.returncode if p else None
    p.send_signal(sig)
    try:
        return p.wait(seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None


def proc_counts(pid):
    """Resident kB, threads, descriptors of a process (None once it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        return rss, len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, StopIteration):
        return None


class SineFeed(threading.Thread):
    """Writes the sine into aplay's standard input without end."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.n = 0

    def run(self):
        block = RATE // 10
        try:
            while True:
                t = np.arange(self.n, self.n + block)
                v = np.round(AMPLITUDE * np.sin(2 * np.pi * HZ * t / RATE)).astype("<i2")
                self.pipe.write(np.stack([v, v], 1).tobytes())
                self.n += block
        except (BrokenPipeError, ValueError, OSError):
            pass


class Checker:
    """The recorded left channel, 10 ms window by window: the sine's
    arrival, then each window's fit against the phase the elapsed samples
    give."""

    def __init__(self):
        w = 2 * np.pi * HZ / RATE
        self.basis_t = np.arange(WINDOW)
        self.w = w
        self.samples = 0  # samples of the left channel read
        self.arrival = None
        self.phase0 = 0.0
        self.windows = 0
        self.bad = []  # (seconds, residual dB, phase error)
        self.pending = np.zeros(0)

    def fit(self, x, start):
        ph = self.w * (start + self.basis_t)
        basis = np.stack([np.cos(ph), np.sin(ph), np.ones(WINDOW)], 1)
        k, *_ = np.linalg.lstsq(basis, x, rcond=None)
        resid = x - basis @ k
        rms = np.sqrt(np.mean(resid ** 2))
        return float(np.hypot(k[0], k[1])), float(np.arctan2(-k[1], k[0])), 20 * np.log10(max(rms, 1e-12) / 32768)

    def feed(self, left):
        x = np.concatenate([self.pending, left])
        used = 0
        while used + WINDOW <= len(x):
            start = self.samples
            a, phase, resid = self.fit(x[used:used + WINDOW], start)
            if self.arrival is None:
                if abs(a - AMPLITUDE) < 0.01 * AMPLITUDE and resid < -80:
                    self.arrival = start
                    self.phase0 = phase
            else:
                self.windows += 1
                err = abs(np.remainder(phase - self.phase0 + np.pi, 2 * np.pi) - np.pi)
                if resid >= -80 or err > 1e-3 or abs(a - AMPLITUDE) > 0.01 * AMPLITUDE:
                    self.bad.append((start / RATE, resid, err))
            used += WINDOW
            self.samples += WINDOW
        self.pending = x[used:]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    brevant = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 180.0
    here = os.path.dirname(os.path.abspath(brevant))
    quendra = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "quendra")
    if not os.access(quendra, os.X_OK):
        quendra = os.path.join(os.path.dirname(os.path.dirname(here)), "hosts/console/quendra")
    tools = ["/usr/bin/jackd", "/usr/bin/jack_lsp", "/usr/bin/aplay", "/usr/bin/arecord", quendra]
    if not all(os.access(t, os.X_OK) for t in tools) or not any(os.path.exists(p) for p in ALSA_JACK):
        print("skipped: jackd, aplay, arecord, quendra or ALSA's JACK PCM missing")
        return SKIP
    home = tempfile.mkdtemp(prefix="brevant_soak_")
    procs = []
    try:
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "ALSA_CONFIG_PATH": os.path.join(home, "asound.conf"),
               "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_STATE_HOME": os.path.join(home, "state"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "JACK_NO_START_SERVER": "1",
               "JACK_NO_AUDIO_RESERVATION": "1", "JACK_DEFAULT_SERVER": "brevant_soak_%d" % os.getpid()}
        for name in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        with open(env["ALSA_CONFIG_PATH"], "w") as f:
            f.write(ASOUND)
        os.makedirs(os.path.join(home, "config/brevant"))
        # quendra's settings from the reset state (its settings file naming
        # no value; without one it starts from its start-up preset).
        scratch = os.path.join(home, "reset")
        os.makedirs(os.path.join(scratch, "config/brevant"))
        with open(os.path.join(scratch, "config/brevant/dsp_brevant.ini"), "w", newline="") as f:
            f.write("[Common]\r\n")
        export = os.path.join(home, "export.bvp")
        subprocess.run([quendra, "-q", "-X", export], env=dict(env, HOME=scratch,
                       XDG_CONFIG_HOME=os.path.join(scratch, "config")), check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export, encoding="latin-1") as f:
            text = settings(f.read())
        with open(os.path.join(home, "config/brevant/vst_brevant.ini"), "w", encoding="latin-1", newline="") as f:
            f.write(text)

        rt = subprocess.run(["/usr/bin/chrt", "-f", "10", "/bin/true"]).returncode == 0
        jack_log = open(os.path.join(home, "jackd.txt"), "w")
        jackd = subprocess.Popen(["/usr/bin/jackd", "-R" if rt else "--no-realtime", "-d", "dummy", "-r",
                                  str(RATE), "-p", "256"], env=env, stdout=jack_log, stderr=subprocess.STDOUT)
        procs.append(jackd)
        if not wait_for(lambda: "system:capture_1" in ports(env), 10):
            print("FAIL: the JACK server did not start")
            return 1
        player = subprocess.Popen(["/usr/bin/aplay", "-q", "-D", "feed", "-t", "raw", "-f", "S16_LE", "-c", "2",
                                   "-r", str(RATE), "-B", "200000", "-"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(player)
        feed = SineFeed(player.stdin)
        feed.start()
        rec_log = open(os.path.join(home, "arecord.txt"), "w")
        recorder = subprocess.Popen(["/usr/bin/arecord", "-D", "rec", "-t", "raw", "-f", "S16_LE", "-c", "2",
                                     "-r", str(RATE), "-B", "200000", "-"], env=env, stdout=subprocess.PIPE,
                                    stderr=rec_log)
        procs.append(recorder)
        if not wait_for(lambda: {"feed:out_000", "rec:in_000"} <= set(ports(env)), 10):
            print("FAIL: aplay's or arecord's client did not appear")
            return 1
        start = time.monotonic()
        prog = subprocess.Popen([brevant], env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(home, "brevant.txt"), "w"))
        procs.append(prog)

        checker = Checker()
        # Log positions 5 s after the start: xruns before them do not count.
        marks = None
        baseline = None  # (resident, threads, descriptors) after the first minute
        worst = (0, 0, 0)
        next_probe = start + 60
        chunk = RATE // 10 * 4  # bytes of 0.1 s stereo
        while time.monotonic() - start < seconds:
            data = recorder.stdout.read(chunk)
            if not data:
                print("FAIL: the recorder ended")
                return 1
            left = np.frombuffer(data[:len(data) // 4 * 4], dtype="<i2").reshape(-1, 2)[:, 0].astype(float)
            checker.feed(left)
            now = time.monotonic()
            if marks is None and now - start >= 5:
                jack_log.flush()
                rec_log.flush()
                marks = (os.path.getsize(os.path.join(home, "jackd.txt")),
                         os.path.getsize(os.path.join(home, "arecord.txt")))
            if now >= next_probe:
                counts = proc_counts(prog.pid)
                if counts is None:
                    print("FAIL: Brevant ended during the run")
                    return 1
                if baseline is None:
                    baseline = counts
                else:
                    grown = (max(worst[0], counts[0] - baseline[0]), counts[1] - baseline[1],
                             counts[2] - baseline[2])
                    if grown[1:] != (0, 0):
                        print("counts changed at %.0f s: threads %d -> %d, descriptors %d -> %d"
                              % (now - start, baseline[1], counts[1], baseline[2], counts[2]))
                    worst = (grown[0], grown[1] or worst[1], grown[2] or worst[2])
                next_probe = now + 10
        status = stop(prog, signal.SIGTERM, 5)
        ran = time.monotonic() - start
        marks = marks or (0, 0)

        def count(name, mark, words):
            with open(os.path.join(home, name), errors="replace") as f:
                f.seek(mark)
                lines = [l.rstrip() for l in f if any(w in l.lower() for w in words)]
            for l in lines[:5]:
                print("  %s: %s" % (name, l))
            return len(lines)

        xruns = count("jackd.txt", marks[0], ("xrun",))
        overruns = count("arecord.txt", marks[1], ("overrun", "xrun"))
        arrival = checker.arrival / RATE if checker.arrival is not None else -1
        print("%.0f s: sine from %.2f s, %d windows of 10 ms, %d off; server xruns %d, recorder overruns %d; "
              "resident %s kB at the first minute, +%d kB after it, threads %+d, descriptors %+d; SIGTERM status %s"
              % (ran, arrival, checker.windows, len(checker.bad), xruns, overruns,
                 baseline[0] if baseline else "-", worst[0], worst[1], worst[2], status))
        for b in checker.bad[:10]:
            print("  window at %.2f s: residual %.1f dBFS, phase error %.2e rad" % b)
        failures = []
        if checker.arrival is None or arrival > 10:
            failures.append("the sine did not arrive within 10 s")
        if checker.bad:
            failures.append("%d windows off the sine" % len(checker.bad))
        if checker.windows < (seconds - 15) * 100:
            failures.append("too few windows")
        if overruns or xruns > max(1, int(ran / 60)):
            failures.append("xruns")
        if baseline is not None and (worst[0] >= 1024 or worst[1] or worst[2]):
            failures.append("resident memory, threads or descriptors grew")
        if status != 0:
            failures.append("SIGTERM status %s" % status)
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
