// What the host's audio thread must never wait for or inherit: a settings
// store held half-way by a preempted writer, hooks that do slow work, and
// the host thread's floating-point state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `ms` for `flag`; false on time-out.
bool waitFor(const std::atomic<bool>& flag, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!flag.load()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void blocks(HostInterface& host, int n, int rate = 44100, float value = 100.0f) {
    std::vector<float> in(2 * 512, value), out(in.size());
    for (int b = 0; b < n; ++b) host.Modify_samples(in.data(), out.data(), 512, 32, 2, rate);
}

TEST(HostSettingsHandOver, AnApplyMeetingAHeldStoreKeepsItsSettingsUntilTheNextApply) {
    CorePtr core = ProcessorCore::create();
    HostInterface host(*core);
    HostSettings a;
    a.inputGain = 0.5f;
    host.publishSettings(a);
    blocks(host, 2);
    ASSERT_FLOAT_EQ(host.settings().inputGain, 0.5f);

    HostSettings b = a;
    b.inputGain = 0.25f;
    std::atomic<bool> holding{false}, release{false}, timedOut{false};
    std::thread writer([&] {
        host.publishSettingsHolding(b, [&] {
            holding = true;
            timedOut = !waitFor(release, 10000);
        });
    });
    ASSERT_TRUE(waitFor(holding, 10000));
    const int64_t taken = host.settingsTaken(), applies = host.driver().applyCount;
    // Apply points while the writer is held: a rate change and a direct apply.
    blocks(host, 1, 48000);
    host.applySettings(48000.0f);
    const bool stillHeld = !release.load();
    release = true;
    writer.join();
    EXPECT_TRUE(stillHeld);
    EXPECT_FALSE(timedOut.load());  // the applies returned while the writer was held
    EXPECT_GE(host.driver().applyCount, applies + 2);
    EXPECT_EQ(host.settingsTaken(), taken);
    EXPECT_FLOAT_EQ(host.settings().inputGain, 0.5f);

    // The store has ended: the next apply takes the new record.
    blocks(host, 1, 48000);
    EXPECT_EQ(host.settingsTaken(), taken + 1);
    EXPECT_FLOAT_EQ(host.settings().inputGain, 0.25f);
}

}  // namespace
}  // namespace brevant
