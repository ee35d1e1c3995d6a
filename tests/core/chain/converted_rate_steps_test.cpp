// Chain steps on blocks the rate conversion made: above 63 kHz the chain
// runs at a half or a quarter of the host rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

std::vector<float> tone(int frames, double hz, double rate, double amplitude) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        x[2 * static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + 1] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return x;
}

// Largest second difference of channel 0 over frames [from, to).
double largestBend(const std::vector<float>& x, int from, int to) {
    double m = 0.0;
    for (int i = std::max(from, 2); i < to; ++i) {
        const size_t k = 2 * static_cast<size_t>(i);
        m = testing::worse_of(m, std::fabs(static_cast<double>(x[k]) - 2.0 * x[k - 2] + x[k - 4]));
    }
    return m;
}

// The linear-phase band-pass leaves a low-frequency remainder over the whole
// block, up to its ends.  Every host block must still join the next without
// a click: with blocks of 4,096 a 192 kHz host block holds 16,384 frames,
// and a synthesis window whose end values came out at 1.6 instead of about
// 1e-5 put a two-frame click at every hop (417 times the sine's bend).
TEST(ConvertedRateSteps, LinearBandpassJoinsHostBlocksWithoutClicks) {
    ASSERT_TRUE(init_fft());
    const double hz = 100.0, a = 3000.0;
    for (const float rate : {48000.0f, 96000.0f, 176400.0f, 192000.0f}) {
        auto settings = std::make_unique<StageSettings>();
        settings->outputFilter.lowpassHz = 20000.0f;
        settings->outputFilter.highpassHz = 60.0f;
        testing::BlockSettingsSource source;
        ChainSettings cs;
        cs.bandpassOn = 1;
        cs.postFilterLinear = 1;
        cs.outputFilterIirOn = 1;
        const int frames = static_cast<int>(rate * 1.5f);
        testing::ChainRun run;
        run.exponent = 12;
        run.rate = rate;
        int D = 0;
        const auto out = testing::runChainOn(*settings, source, cs, tone(frames, hz, rate, a), run, D);
        const int from = D + static_cast<int>(rate / 2);
        const double w = 2.0 * M_PI * hz / rate;
        EXPECT_LT(largestBend(out, from, frames), 1.3 * a * w * w) << rate;
        EXPECT_NEAR(testing::toneLevelDb(out, hz, rate, from, frames, a), 0.0, 0.05) << rate;
    }
}

}  // namespace
}  // namespace brevant
