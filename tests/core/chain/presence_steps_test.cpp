// The hole filler after the delossifier and the absolute highs in their
// chain steps, on framework B's workers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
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
};

std::vector<float> runChain(Rig& rig, const ChainSettings& cs, const std::vector<float>& in, int workers,
                            int& latency) {
    testing::ChainRun run;
    run.workers = workers;
    run.rate = kRate;
    return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
}

// Interleaved stereo noise, flat up to `topHz` and nothing above, periodic
// in 65,536 frames.
std::vector<float> cutNoise(int frames, double topHz) {
    const int N = 65536;
    std::vector<float> planes[2];
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    for (auto& x : planes) {
        std::vector<float> bins(N + 2, 0.0f);
        for (int k = 1; k < N / 2; ++k) {
            if (k * kRate / N > topHz) break;
            const double p = phase(gen);
            bins[2 * k] = static_cast<float>(40.0 * N * std::cos(p));
            bins[2 * k + 1] = static_cast<float>(40.0 * N * std::sin(p));
        }
        x.resize(N + 2);
        fft_inverse(16, bins.data(), x.data());
    }
    std::vector<float> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) in[2 * static_cast<size_t>(i) + c] = planes[c][i % N];
    return in;
}

// Both stages keep state from block to block (the hole filler's measures in
// the history all workers share, the absolute highs' cut-off to follow, which
// each block takes from its own hole filler): one worker, two workers and
// two workers with the channels on the grid give the same bytes.  Under
// ThreadSanitizer this is the race check of the pass relay.
TEST(PresenceSteps, HoleFillerAndAbsoluteHighsGiveTheSameBytesOnAnyWorkers) {
    ASSERT_TRUE(init_fft());
    const int frames = 3 * 48000;
    const auto in = cutNoise(frames, 15000.0);
    const struct {
        int workers;
        uint8_t multicore;
        bool gate;
    } runs[] = {{1, 0, false}, {1, 1, false}, {2, 0, false}, {2, 1, false}, {1, 0, true}, {2, 1, true}};
    std::vector<float> outs[6];
    int delays[6] = {};
    for (int r = 0; r < 6; ++r) {
        Rig rig;
        rig.settings->holeFiller.enabled = true;
        rig.settings->absoluteHighs.enabled = true;
        rig.settings->highsGate.bandLevel[1] = runs[r].gate ? 409.6f : 0.0f;
        ChainSettings cs;
        cs.delossifierShortOn = 1;
        cs.multicoreAllowed = runs[r].multicore;
        outs[r] = runChain(rig, cs, in, runs[r].workers, delays[r]);
    }
    // The stages change the signal: the output differs from the input.
    const int D = delays[0];
    double change = 0.0;
    for (int i = D + 8192; i < frames; ++i) {
        const double d = outs[0][2 * static_cast<size_t>(i)] - in[2 * static_cast<size_t>(i - D)];
        change += d * d;
    }
    EXPECT_GT(change, 1.0);
    for (int r = 1; r < 6; ++r) {
        const int base = runs[r].gate ? 4 : 0;
        if (r == base) continue;
        const int shift = delays[r] - delays[base];
        ASSERT_GE(shift, 0);
        size_t differing = 0;
        for (int i = delays[base] + 4096; i + shift < frames; ++i)
            for (int c = 0; c < 2; ++c)
                if (outs[base][2 * static_cast<size_t>(i) + c] !=
                    outs[r][2 * static_cast<size_t>(i + shift) + c])
                    ++differing;
        EXPECT_EQ(differing, 0u) << runs[r].workers << " workers, multicore " << int(runs[r].multicore);
    }
}

}  // namespace
}  // namespace brevant
