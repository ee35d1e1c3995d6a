// What the host's audio thread must never wait for or inherit: a settings
// store held half-way by a preempted writer, hooks that do slow work, and
// the host thread's floating-point state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"
#include "core/teardown_bounds.h"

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

// Every control-thread hook takes 200 ms (a server start, a device reopen)
// and records its letter.
class SlowHooks : public HostBlockHooks {
public:
    static constexpr auto kHookTime = std::chrono::milliseconds(200);
    void updateServers() override { slow('u'); }
    void pollSoundcards() override { slow('p'); }
    void restartDevices() override { slow('r'); }
    void wakeServers(float, AffinitySetting) override { slow('w'); }
    std::string calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void slow(char c) {
        std::this_thread::sleep_for(kHookTime);
        std::lock_guard<std::mutex> lock(mutex_);
        calls_ += c;
    }
    std::mutex mutex_;
    std::string calls_;
};

TEST(HostControlThread, SlowHooksNeverHoldUpABlockAndRunInBlockOrder) {
    SlowHooks hooks;
    CorePtr core = ProcessorCore::create();
    auto host = std::make_unique<HostInterface>(*core, &hooks);
    host->publishSettings(HostSettings{});
    // Each block asks for the server upkeep and wake, about every second
    // one (an apply) also for the poll and the restart.  A block that ran
    // a hook itself would take at least the hook's 200 ms.
    std::vector<float> in(2 * 512, 100.0f), out(in.size());
    Clock::duration slowest{};
    for (int b = 0; b < 40; ++b) {
        const auto t0 = Clock::now();
        host->Modify_samples(in.data(), out.data(), 512, 32, 2, 44100);
        slowest = std::max(slowest, Clock::now() - t0);
    }
    EXPECT_LT(slowest, SlowHooks::kHookTime);
    EXPECT_GT(host->driver().applyCount, 10);

    // The work happens: at least one pass with the sound cards.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (hooks.calls().find("uprw") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The teardown waits for the hook under way, not for the rest of its pass.
    const auto t0 = Clock::now();
    host.reset();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kEngineTeardownJoinMs));
    // Every pass in block order, poll and restart together; the teardown may
    // have cut the last pass short after any hook.
    const std::string calls = hooks.calls();
    EXPECT_NE(calls.find("uprw"), std::string::npos) << calls;
    EXPECT_TRUE(std::regex_match(calls, std::regex("(u(pr)?w)*(u(pr?)?)?"))) << calls;
}

}  // namespace
}  // namespace brevant
