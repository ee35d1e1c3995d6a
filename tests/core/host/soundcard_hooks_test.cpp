// The sound-card hooks: polls on the host clock, restarts on the control
// thread, and the output-synchronised mode on a core without a chain
// (framework B passes blocks through).
#include "core/host/soundcard_hooks.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/audio_recorder.h"
#include "core/host/host_interface.h"
#include "tests/core/fake_wave_source.h"

namespace brevant {
namespace {

using testing::FakeSource;

// Time moves only when a test stores to `now`. It is atomic because a test thread may advance it
// while the host's control thread is running.
class FakeClock : public HostClock {
public:
    int64_t nowMs() override { return now.load(); }
    std::atomic<int64_t> now{100000};
};

// Without startHost() there is no control thread, and a test calls the hooks itself on its own
// thread. Slots or the mode can be set up before the host exists.
struct Rig {
    Rig() : core(ProcessorCore::create()), hooks(*core, &clock) { core->soundcards.setDeviceSource(&source); }
    // The host was given the core, the hooks and the clock by address, so it goes before them.
    ~Rig() { host.reset(); }
    void startHost() {
        host = std::make_unique<HostInterface>(*core, &hooks, &clock);
        HostSettings s;
        s.latencyExponent = 12;
        s.threads = 1;
        host->publishSettings(s);
    }
    // Interleaved stereo in blocks of `block` frames.
    std::vector<float> run(const std::vector<float>& in, int block) {
        // Needs startHost() first. The last block may be short: 30000 frames in blocks of 512 make
        // 58 full blocks and one of 304.
        std::vector<float> out(in.size());
        const int frames = static_cast<int>(in.size() / 2);
        for (int f = 0; f < frames; f += block) {
            const int n = std::min(block, frames - f);
            host->Modify_samples(in.data() + 2 * f, out.data() + 2 * f, n, 32, 2, 44100);
        }
        return out;
    }
    // The declaration order matters: `hooks` is built from `core` and `clock`, and destruction in
    // reverse order keeps the source and the clock alive until the core is gone.
    FakeSource source;
    FakeClock clock;
    CorePtr core;
    SoundcardHooks hooks;
    std::unique_ptr<HostInterface> host;
};

// Polls `done` in real time, not on the fake clock, since it waits for another thread. The
// condition is tested before the deadline, so one that already holds succeeds at once.
template <class F>
bool within(int ms, F&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SoundcardHooks, PollsReadTheHostClock) {
    Rig rig;
    SoundcardSet& s = rig.core->soundcards;
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    // No host runs here, so poll and restart happen in exactly this order: the poll finds the
    // enabled slot, the restart opens it.
    rig.hooks.pollSoundcards();
    rig.hooks.restartDevices();
    ASSERT_TRUE(s.slotOpen(4));
    EXPECT_EQ(s.lastRestart, 100000);
    s.latency[4] = 0.5f;
    // 249 ms after the restart at 100000 the new latency is not yet taken up; at 250 ms it is.
    rig.clock.now = 100249;
    rig.hooks.pollSoundcards();
    EXPECT_FALSE(s.changed);
    rig.clock.now = 100250;
    rig.hooks.pollSoundcards();
    EXPECT_TRUE(s.changed);
    rig.hooks.restartDevices();
    // Two restarts have run by now, yet a single take clears the notice.
    EXPECT_TRUE(rig.hooks.takeRestartNotice());
    EXPECT_FALSE(rig.hooks.takeRestartNotice());
}

TEST(SoundcardHooks, DevicesOpenOnTheControlThreadNeverInTheBlock) {
    Rig rig;
    SoundcardSet& s = rig.core->soundcards;
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    rig.startHost();
    const std::vector<float> in(2 * 4096, 0.0f);
    rig.run(in, 512);
    ASSERT_TRUE(within(3000, [&] { return s.slotOpen(4); }));
    {
        // The source's mutex guards `opener`, which is written on another thread.
        std::lock_guard<std::mutex> lock(rig.source.mutex);
        EXPECT_NE(rig.source.opener, std::this_thread::get_id());
    }
    // A settings change reopens the slot, again on the control thread.
    const int64_t restarts = s.restarts;
    s.latency[4] = 0.5f;
    // Far more than 250 ms past the first restart, so the spacing between restarts cannot hold
    // this one back.
    rig.clock.now = 200000;
    HostSettings again;
    again.latencyExponent = 12;
    again.threads = 1;
    rig.host->publishSettings(again);
    rig.run(in, 512);
    EXPECT_TRUE(within(3000, [&] { return s.restarts > restarts; }));
}

// The sound-card fill graphs read the open slots' devices: status -1 for
// the open input 2 and output 4, -3 for the closed input 3.
TEST(SoundcardHooks, FillGraphsReadTheOpenSlots) {
    Rig rig;
    SoundcardSet& s = rig.core->soundcards;
    for (int slot : {2, 4}) {
        s.enabled[slot] = 1;
        s.channelPair[slot][0] = -1;
    }
    rig.startHost();
    const std::vector<float> in(2 * 4096, 0.0f);
    rig.run(in, 512);
    ASSERT_TRUE(within(3000, [&] { return s.active[2] && s.active[4]; }));
    // The first run may have ended before the devices opened; these blocks add points taken with
    // both slots active.
    rig.run(in, 512);
    const auto status = [&](int k) {
        const HistoryTrack& t = rig.core->history.track(StatisticsLayout::kSoundcardFirst + k);
        // writeIndex is the next place to write, so the newest point lies one before it. Adding
        // kPoints - 1 keeps the sum from going negative when the index is 0.
        const int last = (t.writeIndex.load() + HistoryTrack::kPoints - 1) % HistoryTrack::kPoints;
        return t.values[1][static_cast<size_t>(last)].load();
    };
    EXPECT_EQ(status(0), -1.0f) << "slot 2";
    EXPECT_EQ(status(1), -3.0f) << "slot 3";
    EXPECT_EQ(status(2), -1.0f) << "slot 4";
}

// Linux lists one entry per thread of the process here; names starting with a dot are the
// directory links.
int taskCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// A slot switched on and off a thousand times a second while blocks run:
// at most one restart per control pass, and no thread left over.
TEST(SoundcardHooks, ASlotToggledFastRestartsOncePerPass) {
    Rig rig;
    SoundcardSet& s = rig.core->soundcards;
    s.channelPair[4][0] = -1;
    s.enabled[4] = 1;
    rig.startHost();
    const std::vector<float> in(2 * 512, 0.0f);
    rig.run(in, 512);
    ASSERT_TRUE(within(10000, [&] { return s.active[4] != 0; }));
    // Counted with the slot active, the state the test returns to before it counts again.
    const int threads = taskCount();
    // Passes are read before restarts, so a pass ending between the two reads can only widen the
    // allowed bound.
    const int64_t passes = rig.host->controlPasses(), restarts = s.restarts;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 1000 && !stop; ++i) {
            s.enabled[4] = static_cast<uint8_t>(i & 1);
            // One fake millisecond per toggle: a full run of 1000 steps lets the 250 ms spacing
            // elapse several times.
            rig.clock.now += 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Ends switched on whatever the last step was, or the wait for an active slot below could
        // not succeed.
        s.enabled[4] = 1;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < until) {
        rig.run(in, 512);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // The writer is a thread of this process too, so it must be gone before the final count.
    writer.join();
    rig.run(in, 512);
    ASSERT_TRUE(within(10000, [&] { return s.active[4] != 0; }));
    EXPECT_GT(s.restarts - restarts, 0);
    EXPECT_LE(s.restarts - restarts, rig.host->controlPasses() - passes);
    EXPECT_EQ(taskCount(), threads);
}

TEST(SoundcardHooks, OutputSynchronisedModeGivesTheHostSilence) {
    struct Case {
        int mode;
        bool silent;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(c.mode);
        Rig rig;
        rig.core->resampler.mode = c.mode;
        rig.startHost();
        std::vector<float> in(2 * 30000);
        // i / 2 is the frame number, so both channels carry the same sine.
        for (size_t i = 0; i < in.size(); ++i) in[i] = 8000.0f * std::sin(0.05f * static_cast<float>(i / 2));
        const std::vector<float> out = rig.run(in, 512);
        double energy = 0.0;
        // Only the second half, from frame 15000, is measured, which keeps the start-up out of the
        // level. A sine of amplitude 8000 has an RMS of about 5657.
        for (size_t i = in.size() / 2; i < in.size(); ++i) energy += out[i] * out[i];
        const double rms = std::sqrt(energy / static_cast<double>(in.size() / 2));
        if (c.silent) {
            EXPECT_EQ(rms, 0.0);
            EXPECT_TRUE(rig.core->resampler.active);
            // The status display holds the bank's values of the last block.
            const ResamplerStatus st = rig.host->resamplerStatus();
            EXPECT_EQ(st.active, 1);
            EXPECT_EQ(st.values[0], rig.core->resampler.ratios[0].load());
            EXPECT_EQ(st.values[1], rig.core->resampler.ratios[1].load());
            EXPECT_EQ(st.counts[0], rig.core->resampler.count.load());
        } else {
            EXPECT_NEAR(rms, 8000.0 / std::sqrt(2.0), 100.0);
            EXPECT_FALSE(rig.core->resampler.active);
        }
    }
}

TEST(SoundcardHooks, AnEmptyBlockLeavesTheModeOff) {
    Rig rig;
    rig.core->resampler.mode = 1;
    EXPECT_TRUE(rig.hooks.feed_rate_statistics(44100.0f, 512));
    EXPECT_TRUE(rig.core->resampler.active);
    // The mode is still 1; the zero count alone turns `active` off.
    EXPECT_FALSE(rig.hooks.feed_rate_statistics(44100.0f, 0));
    EXPECT_FALSE(rig.core->resampler.active);
}

TEST(SoundcardHooks, LongWindowMeanWaitsForAFullWindow) {
    Rig rig;
    SoundcardSet& s = rig.core->soundcards;
    EXPECT_EQ(rig.hooks.long_window_mean(2), 1.0) << "no device";
    AudioRecorder recorder;
    // A recorder set by hand, with `active` still 0, is what makes the slot a stopped device.
    s.recorders[2] = &recorder;
    EXPECT_EQ(rig.hooks.long_window_mean(2), -1.0) << "a stopped device";
    rig.core->resampler.mode = 1;
    rig.hooks.pollSoundcards();  // makes the windows
    s.active[2] = 1;
    int early = 0;
    // One call short of a full window, each of which must answer -1; the next call completes it.
    for (uint32_t i = 0; i + 1 < SoundcardHooks::kInputWindow; ++i)
        if (rig.hooks.long_window_mean(2) == -1.0) ++early;
    EXPECT_EQ(early, static_cast<int>(SoundcardHooks::kInputWindow) - 1);
    EXPECT_DOUBLE_EQ(rig.hooks.long_window_mean(2), 1.0) << "an unmeasured clock counts as nominal";
    s.active[2] = 0;
    // The recorder is destroyed before the rig, so the slot must let go of its pointer first.
    s.recorders[2] = nullptr;
}

TEST(SoundcardHooks, LongWindowMeanIsTheRunningMean) {
    LongWindowMean w(4);
    EXPECT_EQ(w.add(1.0), -1.0);
    EXPECT_EQ(w.add(2.0), -1.0);
    EXPECT_EQ(w.add(3.0), -1.0);
    // (1 + 2 + 3 + 4) / 4 = 2.5 fills the window; the next value replaces the 1, giving (2 + 3 + 4
    // + 5) / 4 = 3.5.
    EXPECT_DOUBLE_EQ(w.add(4.0), 2.5);
    EXPECT_DOUBLE_EQ(w.add(5.0), 3.5);  // the oldest left the sum
}

}  // namespace
}  // namespace brevant
