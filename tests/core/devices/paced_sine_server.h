// A local HTTP server (python3) that sends each client one endless 48 kHz
// stereo WAV of the 997 Hz sine at -12 dBFS, paced in real time (20 ms
// pieces, 300 ms ahead).  Loopback only; the test ends it by its PID.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevant::testing {

inline constexpr char kPacedSineServer[] = R"(
import math, socket, struct, sys, threading, time
rate = 48000
amp = 32768 * 0.251188643150958
def serve(c):
    try:
        c.recv(4096)
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n")
        c.sendall(b"RIFF" + struct.pack("<I", 0x7fffffff) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
                  + b"data" + struct.pack("<I", 0x7ffff000))
        n = 0
        start = time.monotonic()
        while True:
            piece = rate // 50
            v = [int(round(amp * math.sin(2 * math.pi * 997 * (n + i) / rate))) for i in range(piece)]
            c.sendall(struct.pack("<%dh" % (2 * piece), *[x for s in v for x in (s, s)]))
            n += piece
            time.sleep(max(0, start + n / rate - 0.3 - time.monotonic()))
    except OSError:
        pass
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(4)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// Writes the script into `dir`; the server's command line.
inline std::vector<std::string> pacedSineServer(const TempDir& dir, uint16_t port) {
    std::ofstream(dir / "server.py") << kPacedSineServer;
    return {"/usr/bin/python3", dir / "server.py", std::to_string(port)};
}

}  // namespace brevant::testing
