// The two Compressor2 steps in the chain, run through framework B: the
// post-AGC one takes its threshold relative to the AGC target, the
// single-band one its own; the difference switch gives what they remove;
// their state follows the blocks in order whatever the worker count.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

constexpr float kRate = 48000.0f;

struct Rig {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;

    // Ratio 4 over `threshold`, hard knee, no feedback, gate or limiter.
    static void plainBand(BandSettings& b, float threshold) {
        b.threshold = threshold;
        b.ratio = 4.0f;
        b.knee = 0.0f;
        b.feedbackMix = 0.0f;
        b.gateHigh = 0.0f;
        b.peakCeiling = 2.5e6f;
        b.mode = 0;
    }
};

std::vector<float> runChain(Rig& rig, const ChainSettings& cs, const std::vector<float>& in, int workers,
                            int& latency) {
    testing::ChainRun run;
    run.workers = workers;
    run.rate = kRate;
    return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
}

std::vector<float> tone(int frames, float amplitude) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        x[2 * static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + 1] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate));
    return x;
}

// Amplitude of the 1 kHz component of channel 0 over [from, to).
double amplitude(const std::vector<float>& x, int from, int to) {
    double s = 0, c = 0;
    for (int i = from; i < to; ++i) {
        const double a = 2.0 * M_PI * 1000.0 * i / kRate;
        s += x[2 * static_cast<size_t>(i)] * std::sin(a);
        c += x[2 * static_cast<size_t>(i)] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / (to - from);
}

double db(double r) {
    return 20.0 * std::log10(r);
}

TEST(Compressor2Steps, ThresholdsAndTheDifference) {
    ASSERT_TRUE(init_fft());
    const int frames = 3 * 48000;
    const float A = 16000.0f;
    const auto in = tone(frames, A);
    struct Case {
        const char* name;
        bool postAgc;
        float threshold;  // relative to the AGC target for the post-AGC step
        float target;
        bool difference;
        double expectedDb;
    } cases[] = {
        {"post-AGC, target 4000", true, 1.0f, 4000.0f, false, 0.75 * db(4000.0 / A)},
        {"post-AGC, target 8000", true, 1.0f, 8000.0f, false, 0.75 * db(8000.0 / A)},
        {"post-AGC, below the threshold", true, 2.0f, 16000.0f, false, 0.0},
        {"single-band at 4096", false, 4096.0f, 8000.0f, false, 0.75 * db(4096.0 / A)},
        {"single-band difference", false, 4096.0f, 8000.0f, true, db(1.0 - std::pow(4096.0 / A, 0.75))},
    };
    for (const Case& c : cases) {
        Rig rig;
        BandSettings& band = c.postAgc ? rig.settings->bandB : rig.settings->bandA;
        Rig::plainBand(band, c.threshold);
        rig.settings->inputAgc.target = c.target;
        band.differenceMonitor = c.difference ? 1 : 0;
        rig.settings->hear.active = c.difference ? 1 : 0;
        rig.settings->hear.selected = 23;
        ChainSettings cs;
        cs.postAgcCompressor2On = c.postAgc ? 1 : 0;
        cs.singleband2SecondKind = c.postAgc ? 0 : 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double level = db(amplitude(out, D + frames / 2, frames - 4096) / A);
        EXPECT_NEAR(level, c.expectedDb, 0.3) << c.name;
    }
}

TEST(Compressor2Steps, OneAndFourWorkersGiveTheSameBytes) {
    ASSERT_TRUE(init_fft());
    const int frames = 6 * 48000;
    auto in = testing::noise(frames, 2, 5);
    for (size_t i = 0; i < in.size(); ++i) in[i] *= (i / 30000) % 2 ? 20000.0f : 2000.0f;
    Rig rig;
    Rig::plainBand(rig.settings->bandA, 3000.0f);
    Rig::plainBand(rig.settings->bandB, 0.5f);
    rig.settings->bandB.peakCeiling = 20000.0f;
    rig.settings->bandA.channelSeparation = 0.3f;
    rig.settings->inputAgc.target = 10000.0f;
    ChainSettings cs;
    cs.postAgcCompressor2On = 1;
    cs.singleband2SecondKind = 1;
    int d1 = 0, d4 = 0;
    const auto one = runChain(rig, cs, in, 1, d1);
    const auto four = runChain(rig, cs, in, 4, d4);
    const int shift = d4 - d1;
    ASSERT_GE(shift, 0);
    size_t differing = 0, compressed = 0;
    for (int i = d1 + 4096; i + shift < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const size_t at = 2 * static_cast<size_t>(i) + c;
            if (one[at] != four[at + 2 * static_cast<size_t>(shift)]) ++differing;
            if (std::fabs(one[at]) < 0.9f * std::fabs(in[2 * static_cast<size_t>(i - d1) + c])) ++compressed;
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(compressed, static_cast<size_t>(frames) / 4);
}

}  // namespace
}  // namespace brevant
