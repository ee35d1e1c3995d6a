// An RDS receiver for the rendered multiplex: coherent demodulation at three
// times the pilot phase, a biphase matched filter on the bit clock of
// pilot / 16, differential decoding and block synchronisation by
// syndromes.  Independent of the encoder.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant::testing::rds_receiver {

inline constexpr double kPi = 3.141592653589793;
inline constexpr uint32_t kOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

inline std::vector<float> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<float> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    x.resize((wav.size() - at) / 4);
    std::memcpy(x.data(), wav.data() + at, x.size() * 4);
    return x;
}

// Remainder of data x^10 by the block code's generator, bit by bit.
inline uint32_t crcDivide(uint32_t data) {
    uint32_t r = (data & 0xFFFFu) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

inline bool blockChecks(const std::vector<uint8_t>& bits, size_t at, int which, uint16_t& data) {
    uint32_t w = 0;
    for (int i = 0; i < 26; ++i) w = w << 1 | bits[at + static_cast<size_t>(i)];
    data = static_cast<uint16_t>(w >> 10);
    return ((w & 0x3FFu) ^ crcDivide(w >> 10)) == kOffsets[which];
}

struct Received {
    std::vector<std::array<uint16_t, 4>> groups;
    std::vector<double> groupStarts;  // the sample where each group's first bit begins
    double carrierPhaseDeg = 0.0;     // of the subcarrier against sin(3 phi)
    double envelopeP999 = 0.0;        // of the demodulated signal (1.0 = 100 %)
};

inline Received receive(const std::vector<float>& x, double rate, size_t from) {
    Received out;
    // Pilot phase phi(i) = w i + p from a lock-in over the whole signal.
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double a = 2.0 * kPi * 19000.0 * static_cast<double>(i) / rate;
        s += x[i] * std::sin(a);
        c += x[i] * std::cos(a);
    }
    const double p = std::atan2(c, s);
    // Demodulate with sin(3 phi) and cos(3 phi).
    const size_t n = x.size() - from;
    std::vector<double> inPhase(n), quadrature(n);
    for (size_t i = 0; i < n; ++i) {
        const double phi = 2.0 * kPi * 19000.0 * static_cast<double>(i + from) / rate + p;
        inPhase[i] = 2.0 * x[i + from] * std::sin(3.0 * phi);
        quadrature[i] = 2.0 * x[i + from] * std::cos(3.0 * phi);
    }
    // Bit period and the biphase matched filter over one bit.
    const double period = rate / 1187.5;
    auto correlate = [&](const std::vector<double>& m, double start) {
        const size_t b = static_cast<size_t>(std::lround(start));
        const int len = static_cast<int>(std::lround(period));
        double acc = 0.0;
        for (int i = 0; i < len && b + static_cast<size_t>(i) < m.size(); ++i)
            acc += m[b + static_cast<size_t>(i)] * std::sin(2.0 * kPi * i / period);
        return acc;
    };
    // Bit timing: the offset with the strongest matched-filter output.
    double bestOffset = 0.0, bestSum = -1.0;
    for (int o = 0; o < static_cast<int>(period); ++o) {
        double sum = 0.0;
        for (int k = 0; k < 400; ++k)
            sum += std::hypot(correlate(inPhase, o + k * period), correlate(quadrature, o + k * period));
        if (sum > bestSum) bestSum = sum, bestOffset = o;
    }
    const size_t bitCount = static_cast<size_t>((static_cast<double>(n) - bestOffset) / period) - 1;
    std::vector<std::complex<double>> symbols(bitCount);
    std::complex<double> squared = 0.0;
    for (size_t k = 0; k < bitCount; ++k) {
        const double start = bestOffset + static_cast<double>(k) * period;
        symbols[k] = {correlate(inPhase, start), correlate(quadrature, start)};
        squared += symbols[k] * symbols[k];
    }
    // The carrier phase (modulo 180 degrees) from the squared symbols; the
    // bits from the symbols turned back by it.
    const double phase = std::arg(squared) / 2.0;
    const std::complex<double> back = std::polar(1.0, -phase);
    std::vector<uint8_t> bits(bitCount);
    uint8_t previous = 0;
    for (size_t k = 0; k < bitCount; ++k) {
        const uint8_t level = (symbols[k] * back).real() > 0.0 ? 1 : 0;
        bits[k] = level ^ previous;
        previous = level;
    }
    out.carrierPhaseDeg = phase * 180.0 / kPi;
    // Envelope of the demodulated signal smoothed over a quarter bit.
    std::vector<double> env;
    const int w = static_cast<int>(period / 4.0);
    double acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        acc += inPhase[i];
        if (i >= static_cast<size_t>(w)) acc -= inPhase[i - static_cast<size_t>(w)];
        if (i >= static_cast<size_t>(w)) env.push_back(std::fabs(acc / w));
    }
    std::sort(env.begin(), env.end());
    out.envelopeP999 = env[static_cast<size_t>(0.999 * static_cast<double>(env.size()))];
    // Group synchronisation: four checked blocks in a row, then group by group.
    size_t at = 0;
    uint16_t d[4];
    for (; at + 104 <= bits.size(); ++at) {
        bool all = true;
        for (int b = 0; b < 4 && all; ++b) all = blockChecks(bits, at + 26 * static_cast<size_t>(b), b, d[b]);
        if (all) break;
    }
    for (; at + 104 <= bits.size(); at += 104) {
        bool all = true;
        for (int b = 0; b < 4 && all; ++b) all = blockChecks(bits, at + 26 * static_cast<size_t>(b), b, d[b]);
        if (!all) continue;
        out.groups.push_back({d[0], d[1], d[2], d[3]});
        out.groupStarts.push_back(static_cast<double>(from) + bestOffset + static_cast<double>(at) * period);
    }
    return out;
}

}  // namespace brevant::testing::rds_receiver
