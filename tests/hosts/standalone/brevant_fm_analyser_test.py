#!/usr/bin/env python3
"""Brevant demodulates a received FM multiplex: a JACK dummy server of the
test's own at 192 kHz, Brevant's main input and normal output on ALSA's
JACK PCM, bypass on (the output is the input block as the analyser left
it), analyser 1 with demodulation on.  A numpy multiplex of a left-only
1 kHz tone (pilot 9 %) is played with aplay and the output recorded with
jack_rec: the left output carries the tone at the multiplex's mono plus
stereo part (numpy's coherent demodulation of the same file) within 1 dB,
the right output's 1 kHz is at least 30 dB below it.

    brevant_fm_analyser_test.py BREVANT
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
RATE = 192000


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../ui"))
import system_python  # noqa: E402

system_python.ensure_modules("numpy")
import numpy as np  # noqa: E402

ALSA_JACK = ["/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so",
             "/usr/lib/i386-linux-gnu/alsa-lib/libasound_module_pcm_jack.so"]
ASOUND = """pcm.!default { type plug slave.pcm { type jack name "bvdev"
  playback_ports { 0 system:playback_1 1 system:playback_2 }
  capture_ports { 0 system:capture_1 1 system:capture_2 } } }
pcm.feeder { type plug slave.pcm { type jack name "feeder"
  playback_ports { 0 system:playback_1 1 system:playback_2 } } }
"""
INI = """[ASIO]
ASIO Enabled=0
[Brevant Configuration]
Bypass Brevant=1
[FM Analyzer]
Enable FM Analyser=1
Demodulate incoming audio=1
Input=Input 1
Monitor output=Left/Right
[Soundcard - Input]
Sample rate=192000
[Soundcard - Normal output]
Enabled=1
Volume=1
"""


def multiplex(seconds):
    t = np.arange(int(seconds * RATE)) / RATE
    left = 0.4 * np.sin(2 * np.pi * 1000 * t)
    theta = 2 * np.pi * 19000 * t
    x = 0.5 * left + 0.5 * left * np.sin(2 * theta) + 0.09 * np.sin(theta)
    return np.round(x * 32767).astype("<i2")


def coherent_left(x):
    """The left channel's 1 kHz amplitude of a multiplex (16-bit values):
    its mono and stereo parts fitted by least squares, in phase."""
    t = np.arange(len(x)) / RATE
    s, c = np.sin(2 * np.pi * 1000 * t), np.cos(2 * np.pi * 1000 * t)
    sub = np.sin(2 * 2 * np.pi * 19000 * t)
    basis = np.stack([s, c, s * sub, c * sub], 1)
    k, *_ = np.linalg.lstsq(basis, x.astype(float), rcond=None)
    return float(np.hypot(k[0] + k[2], k[1] + k[3]))


def amplitude(x, f):
    t = np.arange(len(x)) / RATE
    return 2 * float(np.hypot(np.mean(x * np.sin(2 * np.pi * f * t)), np.mean(x * np.cos(2 * np.pi * f * t))))


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.02)
    return None


def ports(env):
    r = subprocess.run(["/usr/bin/jack_lsp"], env=env, capture_output=True, text=True, timeout=5)
    return r.stdout.split() if r.returncode == 0 else []


def stop(p, sig=signal.SIGTERM, seconds=5):
    if p is None or p.poll() is not None:
        return
    p.send_signal(sig)
    try:
        p.wait(seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def main():
    brevant = sys.argv[1]
    tools = ["/usr/bin/jackd", "/usr/bin/jack_lsp", "/usr/bin/jack_connect", "/usr/bin/jack_rec", "/usr/bin/aplay"]
    if not all(os.access(t, os.X_OK) for t in tools) or not any(os.path.exists(p) for p in ALSA_JACK):
        print("skipped: jackd, its tools, aplay or ALSA's JACK PCM missing")
        return SKIP
    home = tempfile.mkdtemp(prefix="brevant_fm_")
    procs = []
    try:
        os.makedirs(os.path.join(home, "config/brevant"))
        with open(os.path.join(home, "config/brevant/vst_brevant.ini"), "w", encoding="latin-1") as f:
            f.write(INI)
        asound = os.path.join(home, "asound.conf")
        with open(asound, "w") as f:
            f.write(ASOUND)
        mpx = multiplex(16.0)
        with wave.open(os.path.join(home, "mpx.wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(np.stack([mpx, mpx], 1).tobytes())
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "ALSA_CONFIG_PATH": asound,
               "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_STATE_HOME": os.path.join(home, "state"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "JACK_NO_START_SERVER": "1",
               "JACK_NO_AUDIO_RESERVATION": "1", "JACK_DEFAULT_SERVER": "brevant_fm_%d" % os.getpid()}
        for name in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        quiet = subprocess.DEVNULL
        jackd = subprocess.Popen(["/usr/bin/jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"],
                                 env=env, stdout=quiet, stderr=quiet)
        procs.append(jackd)
        if not wait_for(lambda: "system:capture_1" in ports(env), 10):
            print("FAIL: the JACK server did not start")
            return 1
        prog = subprocess.Popen([brevant], env=env, stdout=quiet, stderr=open(os.path.join(home, "stderr.txt"), "w"))
        procs.append(prog)

        def devices():
            p = ports(env)
            ins = [x for x in p if x.startswith("bvdev") and x.endswith(":in_000")]
            outs = [x for x in p if x.startswith("bvdev") and x.endswith(":out_000")]
            return (ins[0], outs[0]) if ins and outs else None

        # The slots may reopen once at the start: the same ports twice, 1 s apart.
        def steady():
            first = devices()
            time.sleep(1.0)
            return first if first and devices() == first else None

        player = subprocess.Popen(["/usr/bin/aplay", "-q", "-D", "feeder", os.path.join(home, "mpx.wav")], env=env,
                                  stdout=quiet, stderr=quiet)
        procs.append(player)
        if not wait_for(lambda: "feeder:out_000" in ports(env), 10):
            print("FAIL: aplay's client did not appear")
            return 1
        # A loaded machine may reopen the slots (new clients) or drop a
        # period of the server now and then: a second attempt, and the
        # median of 0.1 s windows (whole periods of the tone).
        want = coherent_left(mpx[:2 * RATE])
        for attempt in (1, 2):
            found = wait_for(steady, 20)
            if not found:
                print("FAIL: Brevant opened no input and normal output on the JACK PCM")
                return 1
            inp, out = found
            inp2, out2 = inp[:-1] + "1", out[:-1] + "1"
            for a, b in (("feeder:out_000", inp), ("feeder:out_001", inp2)):
                subprocess.run(["/usr/bin/jack_connect", a, b], env=env, timeout=5, stdout=quiet, stderr=quiet)
            # Past the filters' lag and the lock.
            time.sleep(1.0)
            rec = os.path.join(home, "rec%d.wav" % attempt)
            recorder = subprocess.Popen(["/usr/bin/jack_rec", "-f", rec, "-d", "4", "-b", "16", out, out2], env=env,
                                        stdout=quiet, stderr=quiet)
            procs.append(recorder)
            recorder.wait(30)
            rows = []
            try:
                with wave.open(rec, "rb") as w:
                    got = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2).astype(float)
                n = RATE // 10
                for a in range(0, len(got) - n + 1, n):
                    w = got[a:a + n]
                    left, right = amplitude(w[:, 0], 1000), amplitude(w[:, 1], 1000)
                    rows.append((20 * np.log10(max(left, 1e-9) / want),
                                 20 * np.log10(max(left, 1e-9) / max(right, 1e-9))))
            except (wave.Error, EOFError, ValueError):
                pass
            if len(rows) < 20:
                print("attempt %d: %d windows recorded from %s" % (attempt, len(rows), out))
                continue
            level = float(np.median([r[0] for r in rows]))
            separation = float(np.median([r[1] for r in rows]))
            print("attempt %d, %d windows: left %.3f dB against the multiplex's left (%.1f), separation %.1f dB"
                  % (attempt, len(rows), level, want, separation))
            if abs(level) <= 1.0 and separation >= 30.0:
                return 0
        print("FAIL: the left tone off the multiplex's left by more than 1 dB, or separation below 30 dB")
        return 1
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
