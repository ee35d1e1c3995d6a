// The SCA subcarriers: frequency against the input (measured from the
// output's zero crossings), silence when off, a band past the Nyquist
// refused, and inputs that are not numbers.
#include "core/sca_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/fft/fft.h"
#include "platform/log/error_state.h"

namespace brevant {
namespace {

struct Rig {
    explicit Rig(ScaSetup s) : ready(init_fft()), setup(s) {
        for (auto& f : filters) f = std::make_unique<OutputFilter>(14, 0, 0, false);
        generator = std::make_unique<ScaGenerator>(filters[0].get(), filters[1].get());
        for (int k = 0; k < 2; ++k) {
            // The band-pass as the host interface sets it.
            OutputFilter& f = *filters[static_cast<size_t>(k)];
            f.settings->lowpassHz = s.carrier[k] + 250.0f + s.deviation;
            f.settings->highpassHz = s.carrier[k] - 250.0f - s.deviation;
            f.settings->highpassOn = 1;
            f.sampleRate = s.filterRate;
        }
        generator->configure(s);
    }
    // `frames` frames of constant input, `steps` values each.
    std::vector<float> run(float a, float b, int frames, int steps) {
        std::vector<float> out(static_cast<size_t>(frames * steps));
        const float frame[2] = {a, b};
        for (int i = 0; i < frames; ++i) generator->generateFrame(frame, steps, out.data() + i * steps);
        return out;
    }
    bool ready;  // the transforms before the filters' work buffers
    ScaSetup setup;
    std::unique_ptr<OutputFilter> filters[2];
    std::unique_ptr<ScaGenerator> generator;
};

ScaSetup oneChannel(float rate) {
    ScaSetup s;
    s.on[0] = true;
    s.rate = s.filterRate = rate;
    return s;
}

// Frequency from the first and last rising zero crossing (linearly
// interpolated) over x[from ..].
double crossingFrequency(const std::vector<float>& x, size_t from, double rate) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// Amplitude of the component at `hz` over x[from ..], Hann-windowed.
double toneAmplitude(const std::vector<float>& x, size_t from, double hz, double rate) {
    const size_t n = x.size() - from;
    const double w = 2.0 * M_PI * hz / rate;
    double re = 0.0, im = 0.0, sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        re += h * x[from + i] * std::cos(w * static_cast<double>(i));
        im -= h * x[from + i] * std::sin(w * static_cast<double>(i));
        sum += h;
    }
    return 2.0 * std::hypot(re, im) / sum;
}

double rms(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

TEST(ScaGenerator, InputMovesTheCarrierByTheDeviation) {
    constexpr float kRate = 176400.0f;
    struct Case {
        float input;
        double hz;
    };
    // 7,000 Hz deviation for a full-scale input.
    const Case cases[] = {{0.0f, 67000.0}, {32768.0f, 74000.0}, {-16384.0f, 63500.0}, {8192.0f, 68750.0}};
    for (const Case& c : cases) {
        Rig rig(oneChannel(kRate));
        const std::vector<float> out = rig.run(c.input, 0.0f, 3 * 44100, 4);
        // The input filter's and the band-pass's delays pass in the first 0.3 s.
        const size_t from = 60000;
        EXPECT_NEAR(crossingFrequency(out, from, kRate), c.hz, 1.0) << c.input;
        // 10 % of full scale: 3,276.8 peak, RMS 2,317 (the band-pass keeps it).
        EXPECT_NEAR(rms(out, from), 3276.8 / std::sqrt(2.0), 0.05 * 3276.8) << c.input;
    }
}

TEST(ScaGenerator, BothChannelsAddEachOnItsCarrierFromItsOwnInput) {
    constexpr float kRate = 176400.0f;
    struct Case {
        float input[2];
        float level[2];  // percent
    };
    // Channel 1 on 67 kHz, channel 2 on 80 kHz (its band fits below 88.2 kHz).
    const Case cases[] = {{{16384.0f, -16384.0f}, {10.0f, 20.0f}}, {{-8192.0f, 8192.0f}, {30.0f, 5.0f}}};
    for (const Case& c : cases) {
        ScaSetup s = oneChannel(kRate);
        s.on[1] = true;
        s.carrier[1] = 80000.0f;
        s.level[0] = c.level[0];
        s.level[1] = c.level[1];
        Rig rig(s);
        const std::vector<float> out = rig.run(c.input[0], c.input[1], 30000, 4);
        const size_t from = 60000;
        for (int k = 0; k < 2; ++k) {
            // Carrier + 7,000 Hz x input / 32768, amplitude 327.68 x level.
            const double hz = s.carrier[k] + 7000.0 * c.input[k] / 32768.0;
            const double other = s.carrier[k] + 7000.0 * c.input[1 - k] / 32768.0;
            const double peak = 327.68 * c.level[k];
            EXPECT_NEAR(toneAmplitude(out, from, hz, kRate), peak, 0.05 * peak) << k << " " << hz;
            EXPECT_LT(toneAmplitude(out, from, other, kRate), 0.01 * peak) << k << " " << other;
        }
    }
}

TEST(ScaGenerator, BothOffGiveZerosAndTheStepsFollowTheCall) {
    for (int steps : {4, 2, 1}) {
        ScaSetup s = oneChannel(176400.0f);
        s.on[0] = false;
        Rig rig(s);
        const std::vector<float> out = rig.run(20000.0f, -20000.0f, 30000, steps);
        ASSERT_EQ(out.size(), static_cast<size_t>(30000 * steps));
        for (float v : out) ASSERT_EQ(v, 0.0f) << steps;
    }
}

TEST(ScaGenerator, ABandPastTheNyquistIsReportedAndNotGenerated) {
    // Channel 2's default 92 kHz at a 176.4 kHz multiplex: 92,000 + 7,250 Hz
    // is past 88,200 Hz.
    reset_error_state();
    ScaSetup s = oneChannel(176400.0f);
    s.on[0] = false;
    s.on[1] = true;
    Rig rig(s);
    EXPECT_TRUE(rig.generator->aliasing(1));
    EXPECT_FALSE(rig.generator->aliasing(0));
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_NE(last_message().find("SCA"), std::string::npos);
    // Applying the same settings again reports nothing new.
    rig.generator->configure(s);
    EXPECT_EQ(error_state().errorCount.load(), 1);
    const std::vector<float> out = rig.run(0.0f, 1000.0f, 40000, 4);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // At 80 kHz it fits (87,250 Hz) and is generated.
    s.carrier[1] = 80000.0f;
    Rig fits(s);
    EXPECT_FALSE(fits.generator->aliasing(1));
    EXPECT_GT(rms(fits.run(0.0f, 0.0f, 40000, 4), 100000), 1000.0);
}

TEST(ScaGenerator, InputsThatAreNoNumbersCountAsZero) {
    constexpr float kRate = 176400.0f;
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), 1e30f, -std::numeric_limits<float>::infinity()}) {
        Rig rig(oneChannel(kRate));
        (void)rig.run(1000.0f, 0.0f, 10000, 4);
        (void)rig.run(bad, 0.0f, 20000, 4);
        EXPECT_TRUE(std::isfinite(rig.generator->phase(0))) << bad;
        EXPECT_GE(rig.generator->phase(0), 0.0);
        EXPECT_LT(rig.generator->phase(0), 2.0 * M_PI);
        const std::vector<float> after = rig.run(0.0f, 0.0f, 3 * 44100, 4);
        for (float v : after) ASSERT_TRUE(std::isfinite(v)) << bad;
        EXPECT_NEAR(crossingFrequency(after, 100000, kRate), 67000.0, 1.0) << bad;
        // One such frame inside a modulated run is one zero: the shift stays.
        Rig single(oneChannel(kRate));
        (void)single.run(16384.0f, 0.0f, 20000, 4);
        (void)single.run(bad, 0.0f, 1, 4);
        EXPECT_NEAR(crossingFrequency(single.run(16384.0f, 0.0f, 30000, 4), 0, kRate), 70500.0, 1.0) << bad;
    }
}

TEST(ScaGenerator, ALargeNegativeInputKeepsThePhaseInItsRange) {
    // -500,000 steps the phase back by 7,000 x 500,000 / 32768 Hz, far more
    // than the carrier moves it forward.
    Rig rig(oneChannel(176400.0f));
    for (int i = 0; i < 20000; ++i) {
        (void)rig.run(-500000.0f, 0.0f, 1, 4);
        ASSERT_GE(rig.generator->phase(0), 0.0) << i;
        ASSERT_LT(rig.generator->phase(0), 2.0 * M_PI) << i;
    }
}

TEST(ScaGenerator, TheFiltersRunAtTheRateTheirSamplesComeAt) {
    // The host hands the reduced output rate (below the multiplex rate when
    // the high frequencies are ignored); the filters take every multiplex
    // step, so their bands are placed at the multiplex rate.
    constexpr float kRate = 176400.0f;
    for (float reduced : {kRate, 0.75f * kRate, 0.6666667f * kRate}) {
        ScaSetup s = oneChannel(kRate);
        s.filterRate = reduced;
        Rig rig(s);
        const std::vector<float> out = rig.run(16384.0f, 0.0f, 30000, 4);
        EXPECT_NEAR(toneAmplitude(out, 60000, 70500.0, kRate), 3276.8, 0.05 * 3276.8) << reduced;
        EXPECT_NEAR(crossingFrequency(out, 60000, kRate), 70500.0, 1.0) << reduced;
    }
}

}  // namespace
}  // namespace brevant
