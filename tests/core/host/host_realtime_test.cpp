// What the host's audio thread must never wait for or inherit: a settings
// store held half-way by a preempted writer, hooks that do slow work, and
// the host thread's floating-point state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"
#include "core/teardown_bounds.h"
#include "platform/threads/denormals.h"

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

// Passes of "u", optionally "pr", then "w"; the last may stop after any hook.
bool passesInBlockOrder(const std::string& calls) {
    size_t i = 0;
    while (i < calls.size()) {
        if (calls[i++] != 'u') return false;
        if (i < calls.size() && calls[i] == 'p') {
            if (++i == calls.size()) return true;
            if (calls[i++] != 'r') return false;
        }
        if (i == calls.size()) return true;
        if (calls[i++] != 'w') return false;
    }
    return true;
}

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
    EXPECT_TRUE(passesInBlockOrder(calls)) << calls;
}

#ifdef BREVANT_HAVE_MXCSR

// What the stages see inside the call: the floating-point state and the
// first channel of the last frame (after the input gain and tilt).
class FrameHooks : public HostBlockHooks {
public:
    void generateScaFrame(const float* frame, int) override {
        mxcsr = _mm_getcsr();
        first = frame[0];
    }
    unsigned mxcsr = 0;
    float first = -1.0f;
};

// The host calls with its own floating-point state, here flush-to-zero and
// denormals-are-zero off.  A gain of 1e-37 puts the input tilt's work into
// the denormal range for small input (1e-4 full scale gives about 1e-41, and
// the tilt's output stays below 1e-38) and leaves it normal for large input
// (1000 gives about 1e-34); both take the same path, so only denormal
// arithmetic could tell their times apart.
TEST(HostFloatingPoint, DenormalInputCostsNoMoreThanNormalAndTheCallerKeepsItsState) {
    FrameHooks hooks;
    CorePtr core = ProcessorCore::create();
    HostInterface host(*core, &hooks);
    HostSettings s;
    s.inputTilt = true;
    s.inputGain = 1e-37f;
    host.publishSettings(s);
    Tilt& tilt = *core->tilts[0];
    tilt.rc_seconds = 0.05f;  // both sections on
    tilt.rc2_seconds = 0.02f;
    tilt.rc2_same_as_rc = false;
    tilt.fade_speed = 0.5f;

    constexpr int kFrames = 512, kBlocks = 40,
                  kRounds = 30;  // the fastest round of many: load only slows rounds
    const std::vector<float> normal(2 * kFrames, 1000.0f), tiny(2 * kFrames, 1e-4f);
    std::vector<float> out(normal.size());
    double best[2] = {1e30, 1e30};  // normal, denormal: fastest round of each
    float first[2] = {};
    unsigned before = 0, after = 0, inside = 0;
    std::thread hostThread([&] {
        _mm_setcsr(_mm_getcsr() & ~kFlushToZeroBits);
        before = _mm_getcsr();
        const auto run = [&](const std::vector<float>& in) {
            for (auto& channel : tilt.state)  // no sums left over from the other input
                for (double& sum : channel) sum = 0.0;
            const auto t0 = Clock::now();
            for (int b = 0; b < kBlocks; ++b)
                host.Modify_samples(in.data(), out.data(), kFrames, 32, 2, 44100);
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        run(normal);  // first applies
        for (int r = 0; r < kRounds; ++r) {
            best[0] = std::min(best[0], run(normal));
            first[0] = hooks.first;
            best[1] = std::min(best[1], run(tiny));
            first[1] = hooks.first;
        }
        inside = hooks.mxcsr;
        after = _mm_getcsr();
    });
    hostThread.join();
    ASSERT_TRUE(tilt.a1 != 0.0 && tilt.a2 != 0.0);
    EXPECT_LT(best[1], 2.0 * best[0]) << "normal " << best[0] << " s, denormal " << best[1] << " s";
    RecordProperty("denormal_to_normal_percent", static_cast<int>(100.0 * best[1] / best[0]));
    // The stages ran flushing: the denormal frame reached them as 0, the
    // normal one as it was.
    EXPECT_EQ(inside & kFlushToZeroBits, kFlushToZeroBits);
    EXPECT_EQ(first[1], 0.0f);
    EXPECT_GT(std::abs(first[0]), 1e-35f);
    // The caller's state is as it was, flags included.
    EXPECT_EQ(after, before);
}
#endif

}  // namespace
}  // namespace brevant
