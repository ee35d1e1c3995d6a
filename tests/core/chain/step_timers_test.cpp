// The chain's per-step timers on framework B: off they time nothing; on they
// charge the steps that run, leave the output bit for bit as it was, and
// their sum stays within the time the run took.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"

namespace brevant {
namespace {

// A flat +3 dB equaliser on two tones.
std::vector<float> runWithTimers(std::vector<int64_t>* ns, int workers, double& seconds) {
    auto settings = std::make_unique<StageSettings>();
    settings->equalizer.init();
    settings->phaseEqualizer.init();
    for (float& v : settings->equalizer.curve.values) v = 3.0f;
    ++settings->equalizer.curve.changeCounter;
    settings->equalizer.publishCurve();
    testing::BlockSettingsSource source;
    ChainSettings cs;
    cs.equalizerOn = 1;
    cs.stereoDelayOn = 1;
    std::vector<float> in(2 * 48000);
    for (size_t i = 0; i < in.size() / 2; ++i) {
        in[2 * i] =
            static_cast<float>(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
        in[2 * i + 1] =
            static_cast<float>(6000.0 * std::sin(2.0 * M_PI * 3000.0 * static_cast<double>(i) / 48000.0));
    }
    testing::ChainRun run;
    run.workers = workers;
    run.stepNanoseconds = ns;
    int latency = 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<float> out = testing::runChainOn(*settings, source, cs, in, run, latency);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

TEST(StepTimers, ChargeTheStepsThatRunAndLeaveTheOutputAsItWas) {
    ASSERT_TRUE(init_fft());
    for (const int workers : {1, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        double seconds = 0.0;
        const std::vector<float> plain = runWithTimers(nullptr, workers, seconds);
        std::vector<int64_t> ns;
        const std::vector<float> timed = runWithTimers(&ns, workers, seconds);
        EXPECT_TRUE(plain == timed);
        ASSERT_EQ(ns.size(), chainSteps().size() + 1);
        const auto steps = chainSteps();
        int64_t equalizer = 0, total = 0;
        for (size_t r = 0; r < steps.size(); ++r) {
            total += ns[r];
            if (steps[r].object == ChainObject::Equalizer) equalizer += ns[r];
            EXPECT_GE(ns[r], 0) << steps[r].label;
        }
        EXPECT_GT(equalizer, 0);
        // The workers' time: at most every worker busy for the whole run.
        EXPECT_LE(static_cast<double>(total), 1e9 * seconds * workers);
        EXPECT_GT(total, equalizer);
    }
}

TEST(StepTimers, OffByDefault) {
    StageSettings settings;
    testing::BlockSettingsSource source;
    ProcessingChain chain(ChainEnvironment{nullptr, &settings, nullptr, source.snaps.get()});
    EXPECT_FALSE(chain.stepTimers().enabled());
    chain.stepTimers().mark(0, 3);
    chain.stepTimers().close(0);
    for (size_t r = 0; r < chain.stepTimers().rows(); ++r) EXPECT_EQ(chain.stepTimers().nanoseconds(r), 0);
    (void)chain.stop_threads();
}

}  // namespace
}  // namespace brevant
