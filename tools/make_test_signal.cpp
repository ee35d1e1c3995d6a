// Writes a short 16-bit stereo test signal as a WAV file: a 1 kHz sine on the
// left, a 440 Hz sine on the right, -6 dBFS, 44.1 kHz.
//   make_test_signal OUT.wav [seconds]
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    // An option word ("-h", "--help") is not a file name to write.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_test_signal OUT.wav [seconds]\n");
        return 1;
    }
    // A file-size limit fails the write (reported) instead of ending the
    // program with a file whose header promises the whole signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (!(seconds > 0.0 && seconds <= 600.0)) {
        std::fprintf(stderr, "make_test_signal: seconds must be in (0, 600]\n");
        return 1;
    }
    constexpr uint32_t kRate = 44100;
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    for (char c : {'R', 'I', 'F', 'F'}) b.push_back(static_cast<uint8_t>(c));
    put32(b, 36 + dataBytes);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) b.push_back(static_cast<uint8_t>(c));
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 2);  // stereo
    put32(b, kRate);
    put32(b, kRate * 4);  // byte rate
    put16(b, 4);          // block align
    put16(b, 16);         // bits
    for (char c : {'d', 'a', 't', 'a'}) b.push_back(static_cast<uint8_t>(c));
    put32(b, dataBytes);
    const double amp = 0.5 * 32767.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto l = static_cast<int16_t>(std::lround(amp * std::sin(2 * std::numbers::pi * 1000.0 * t)));
        const auto r = static_cast<int16_t>(std::lround(amp * std::sin(2 * std::numbers::pi * 440.0 * t)));
        put16(b, static_cast<uint16_t>(l));
        put16(b, static_cast<uint16_t>(r));
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_test_signal: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
