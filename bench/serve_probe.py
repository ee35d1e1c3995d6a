"""vst_probe serve for the web benches: the plug-in with its web interface
on a port of the bench's own, in a folder of its own, playing its tone in
real time; its block times read back per spell."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The probe's blocks: 512 frames at 48 kHz.
PERIOD_MS = 512 * 1000.0 / 48000.0


def get(port, path):
    """One request, one connection; the reply's size."""
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(("GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
    n = 0
    while True:
        b = s.recv(65536)
        if not b:
            break
        n += len(b)
    s.close()
    return n


class ServeProbe:
    def __init__(self, build, port, seconds, lines=(), prefix="brevant-bench-"):
        probe = os.path.join(build, "tests", "hosts", "vst", "vst_probe")
        plugin = os.path.join(build, "hosts", "vst", "vst_brevant_64.so")
        self.port = port
        self.work = tempfile.mkdtemp(prefix=prefix)
        os.makedirs(self.work + "/config/brevant")
        with open(self.work + "/config/brevant/vst_brevant_64.ini", "w") as f:
            f.write("[Brevant Configuration]\nEnable web interface=1\nPort=%d\n" % port)
            for line in lines:
                f.write(line + "\n")
        env = dict(os.environ, HOME=self.work, XDG_CONFIG_HOME=self.work + "/config",
                   XDG_DATA_HOME=self.work + "/data", XDG_STATE_HOME=self.work + "/state")
        self.times = self.work + "/times.txt"
        self.process = subprocess.Popen([probe, "serve", plugin, str(seconds), self.times], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # "serving T": the steady clock's ms at the first block's due time.
        line = self.process.stdout.readline().split()
        self.origin = float(line[1]) / 1000.0 if len(line) == 2 and line[0] == "serving" else None

    def since_ms(self, now):
        """A time.monotonic() value on the probe's clock (ms since its first block)."""
        return (now - self.origin) * 1000.0

    def wait_for_server(self, path="/update3/237,0,1,1,1/"):
        for _ in range(100):
            try:
                get(self.port, path)
                return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()

    def blocks(self):
        """(start ms, call ms) of every block, once stopped."""
        out = []
        for line in open(self.times):
            parts = line.split()
            if len(parts) >= 2:
                out.append((float(parts[0]), float(parts[1])))
        return out

    def close(self):
        self.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def p99(calls):
    calls = sorted(calls)
    return calls[int(0.99 * (len(calls) - 1))] if calls else float("nan")


def spell(blocks, since_ms, until_ms):
    """The block calls that started inside the spell."""
    return [c for s, c in blocks if since_ms <= s < until_ms]
