// Settings published from another thread at every block while seven
// workers run the FM chain with every stage on: the blocks keep running on
// whole copies (run under ThreadSanitizer), the output stays finite and the
// chain's claims and groups stay balanced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_host_support.h"
#include "tests/hosts/console/whole_chain_support.h"

// Without a length: a fraction of a second, short enough for the
// sanitizer pass.
#ifndef CHAIN_SETTINGS_SECONDS
#define CHAIN_SETTINGS_SECONDS 0
#endif
#if CHAIN_SETTINGS_SECONDS > 10
#define CHAIN_SETTINGS_SUITE ChainSettingsLongThreads
#else
#define CHAIN_SETTINGS_SUITE ChainSettingsThreads
#endif

namespace brevant {
namespace {

using namespace brevant::testing;

void drawFlat(EqualizerSettings& eq, float dB) {
    eq.curve.values.fill(dB);
    ++eq.curve.changeCounter;
    eq.publishCurve();
}

TEST(CHAIN_SETTINGS_SUITE, EveryStageRunsWhileSettingsArePublishedAtEveryBlock) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    // A sanitizer's first blocks can take longer than the usual hand-off
    // time-out, after which the blocks would leave their order.
    HostRig rig(everyStageOn(changeSettings(reset, fmChain() + threads(7))), home.path, nullptr, 120000);
    ASSERT_TRUE(rig.loaded);
    constexpr int kRate = 44100, kBlock = 512;
    constexpr double kSeconds = CHAIN_SETTINGS_SECONDS > 0 ? CHAIN_SETTINGS_SECONDS : 0.4;
    const std::vector<int16_t> in = programme(kRate, kSeconds, 4);
    rig.host->publishSettings(rig.hostSettings);

    std::atomic<int64_t> calls{0}, published{0};
    std::atomic<bool> stop{false};
    std::thread settingsThread([&] {
        HostSettings hs = rig.hostSettings;
        int64_t seen = 0;
        for (int i = 1; !stop.load(); ++i) {
            // One publication per block the audio thread hands over.
            while (calls.load() == seen && !stop.load()) std::this_thread::yield();
            seen = calls.load();
            drawFlat(rig.core->settings.equalizer, i % 2 ? 2.0f : -2.0f);
            hs.inputGain = i % 2 ? 0.9f : 1.0f;
            rig.host->publishSettings(hs);
            published.fetch_add(1);
        }
    });
    std::vector<float> x(2 * kBlock), y(2 * kBlock);
    size_t nonFinite = 0;
    const size_t frames = in.size() / 2;
    for (size_t f = 0; f < frames; f += kBlock) {
        for (size_t i = 0; i < x.size(); ++i) x[i] = 2 * f + i < in.size() ? in[2 * f + i] : 0.0f;
        rig.host->Modify_samples(x.data(), y.data(), kBlock, 16, 2, kRate);
        calls.fetch_add(1);
        // Each block's publication is made before the next block is handed
        // over (a slow build's publisher would otherwise fall behind).
        const auto publishedBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (published.load() < calls.load() && std::chrono::steady_clock::now() < publishedBy)
            std::this_thread::yield();
        // At most a few blocks ahead of the workers (a slow build cannot keep
        // real time): the blocks are run, not dropped.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (static_cast<int64_t>(f / 2048) > rig.poolChain->blocks.load() + 12 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const float v : y) nonFinite += !std::isfinite(v);
    }
    stop.store(true);
    settingsThread.join();
    rig.core->frameworkB().stop();

    EXPECT_EQ(nonFinite, 0u);
    EXPECT_GT(published.load(), calls.load() / 4);
    EXPECT_GT(rig.poolChain->blocks.load(), static_cast<int64_t>(frames / 2048) - 14);
    EXPECT_EQ(rig.poolChain->heldAfterBlock.load(), 0);
    EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
    EXPECT_EQ(rig.chain->progress().timeouts(), 0);
}

}  // namespace
}  // namespace brevant
