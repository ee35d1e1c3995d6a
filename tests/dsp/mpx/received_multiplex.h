// The closed-form multiplex of a left 1 kHz and a right 3 kHz tone at
// 192 kHz for the demodulator's tests, and its separation measure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/mpx/fm_analyser.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/measure.h"

namespace brevant::received {

using brevant::testing::dB;
using brevant::testing::kPi;
using brevant::testing::lockIn;

constexpr double kRate = 192000.0;
constexpr double kToneAmp = 12000.0;          // each channel's tone
constexpr double kPilotAmp = 0.09 * 32768.0;  // 9 %

// (L + R) / 2 + (L - R) / 2 sin(2 theta) + pilot sin(theta), theta the
// pilot's phase; left 1 kHz, right 3 kHz.
struct Multiplex {
    double pilotDeg = 0.0;  // the pilot's phase (the subcarrier follows it)
    double left = kToneAmp, right = kToneAmp;
    double value(int64_t n) const {
        const double t = static_cast<double>(n) / kRate;
        const double l = left * std::sin(2.0 * kPi * 1000.0 * t);
        const double r = right * std::sin(2.0 * kPi * 3000.0 * t);
        const double theta = 2.0 * kPi * 19000.0 * t + pilotDeg * kPi / 180.0;
        return 0.5 * (l + r) + 0.5 * (l - r) * std::sin(2.0 * theta) + kPilotAmp * std::sin(theta);
    }
};

struct Demodulated {
    std::vector<float> left, right;
};

// Feeds samples [from, from + count) of the multiplex; keeps the output of
// the last `keep` of them.
inline Demodulated feed(FmAnalyser& a, const Multiplex& m, int64_t from, int64_t count, int keep,
                        int mode = 0, double offset = 0.04) {
    Demodulated out;
    out.left.reserve(static_cast<size_t>(keep));
    out.right.reserve(static_cast<size_t>(keep));
    for (int64_t n = from; n < from + count; ++n) {
        float l = 0.0f, r = 0.0f;
        a.demodulate(static_cast<float>(m.value(n)), mode, offset, l, r);
        if (n >= from + count - keep) {
            out.left.push_back(l);
            out.right.push_back(r);
        }
    }
    return out;
}

struct Separation {
    double left1k, right1k, right3k, left3k;
    double leftDb() const { return dB(left1k / right1k); }
    double rightDb() const { return dB(right3k / left3k); }
};

inline Separation measure(const Demodulated& r) {
    const int n = static_cast<int>(r.left.size());
    return {lockIn(r.left.data(), n, 1000.0, kRate).amplitude,
            lockIn(r.right.data(), n, 1000.0, kRate).amplitude,
            lockIn(r.right.data(), n, 3000.0, kRate).amplitude,
            lockIn(r.left.data(), n, 3000.0, kRate).amplitude};
}

inline std::unique_ptr<FmAnalyser> analyser() {
    EXPECT_TRUE(init_fft());
    auto a = std::make_unique<FmAnalyser>();
    a->setRate(static_cast<float>(kRate));
    return a;
}

constexpr int kWindow = 19200;  // 0.1 s: whole periods of both tones

}  // namespace brevant::received
