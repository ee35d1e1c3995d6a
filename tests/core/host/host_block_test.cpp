// The block driver and the per-sample entry on a core without a chain
// (framework B passes blocks through): latency, bypass, apply cadence,
// mute, output modes, failure paths and the allocation-free steady state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"
#include "platform/log/error_state.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

class FakeClock : public HostClock {
public:
    int64_t nowMs() override { return now; }
    int64_t now = 1000;
};

class CountingHooks : public HostBlockHooks {
public:
    void wakeDisplayThread() override { ++wakes; }
    bool displayHidden() override { return hidden; }
    void generateScaFrame(const float*, int) override {
        if (throwAt >= 0 && frames++ == throwAt) throw std::runtime_error("test");
    }
    int wakes = 0;
    bool hidden = false;
    int throwAt = -1;
    int frames = 0;
};

struct Rig {
    explicit Rig(HostSettings s = {}) : core(ProcessorCore::create()), host(*core, &hooks, &clock) {
        host.publishSettings(s);
    }
    // Runs `in` (interleaved stereo) in blocks of `block` frames.
    std::vector<float> run(const std::vector<float>& in, int block, int rate) {
        std::vector<float> out(in.size());
        const int frames = static_cast<int>(in.size() / 2);
        for (int f = 0; f < frames; f += block) {
            const int n = std::min(block, frames - f);
            host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, n, 32, 2, rate);
        }
        return out;
    }
    CountingHooks hooks;
    FakeClock clock;
    CorePtr core;
    HostInterface host;
};

HostSettings plain(int exponent = 12, int threads = 1) {
    HostSettings s;
    s.latencyExponent = exponent;
    s.threads = threads;
    return s;
}

TEST(HostBlock, ImpulseComesOutAtTheLatencyPlusOneFrame) {
    struct Case {
        int rate, block, exponent, threads;
    };
    const Case cases[] = {{44100, 512, 12, 1},  {44100, 64, 12, 1},  {48000, 1000, 12, 1},
                          {44100, 4096, 12, 1}, {44100, 333, 10, 1}, {32000, 256, 11, 1},
                          {44100, 512, 12, 2},  {48000, 128, 9, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks " << c.block << ", E " << c.exponent
                                          << ", threads " << c.threads);
        Rig rig(plain(c.exponent, c.threads));
        const int frames = 40000;
        std::vector<float> in(2 * frames, 0.0f);
        const int at = 20000;
        in[2 * at] = 10000.0f;            // channel 0
        in[2 * (at + 7) + 1] = -5000.0f;  // channel 1, seven frames later
        const std::vector<float> out = rig.run(in, c.block, c.rate);
        const int latency = rig.host.latencyFrames();
        ASSERT_GT(latency, 0);
        const int expected = at + latency + 1;
        ASSERT_LT(expected + 7, frames);
        EXPECT_NEAR(out[2 * expected], 10000.0f, 1e-2);
        EXPECT_NEAR(out[2 * (expected + 7) + 1], -5000.0f, 1e-2);
        int stray = 0;
        for (int i = 0; i < 2 * frames; ++i)
            if (i != 2 * expected && i != 2 * (expected + 7) + 1 &&
                std::fabs(out[static_cast<size_t>(i)]) > 1e-3f)
                ++stray;
        EXPECT_EQ(stray, 0);
        // One worker: the host block length, which is what the mute covers.
        if (c.threads == 1) {
            EXPECT_EQ(2 * (latency + 1), rig.host.applied().muteCount);
        }
    }
}

// NaN, infinite and far out-of-range host samples enter as silence on
// either channel; a large finite one and the frames around them pass.
TEST(HostBlock, NonFiniteAndHugeInputSamplesEnterAsSilence) {
    Rig rig(plain(12, 1));
    const int frames = 20000, at = 5000;
    std::vector<float> in(2 * frames, 0.0f);
    in[2 * at] = 10000.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<int, float> hostile[] = {{2 * (at + 10), nan},     {2 * (at + 11) + 1, inf},
                                             {2 * (at + 12), -inf},    {2 * (at + 13) + 1, 1e9f},
                                             {2 * (at + 14), -4.1e8f}, {2 * (at + 15) + 1, nan}};
    for (const auto& [i, v] : hostile) in[static_cast<size_t>(i)] = v;
    in[2 * (at + 20) + 1] = 3e8f;
    const std::vector<float> out = rig.run(in, 512, 44100);
    const int shift = 2 * (rig.host.latencyFrames() + 1);
    ASSERT_LT(2 * (at + 20) + 1 + shift, 2 * frames);
    int bad = 0;
    for (const float v : out) bad += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(bad, 0);
    EXPECT_NEAR(out[static_cast<size_t>(2 * at + shift)], 10000.0f, 1e-2);
    for (const auto& [i, v] : hostile) EXPECT_EQ(out[static_cast<size_t>(i + shift)], 0.0f) << i;
    EXPECT_NEAR(out[static_cast<size_t>(2 * (at + 20) + 1 + shift)], 3e8f, 1e3f);
}

// The balance raises the right channel's gain above 1 and the left's below.
TEST(HostBlock, InputGainsFollowTheBalancePerChannel) {
    for (const auto& [balance, left, right] : {std::tuple{1.5f, 2.0f, 3.0f}, std::tuple{0.8f, 2.5f, 2.0f}}) {
        HostSettings s = plain(12, 1);
        s.inputGain = 2.0f;
        s.balance = balance;
        Rig rig(s);
        const int frames = 20000, at = 5000;
        std::vector<float> in(2 * frames, 0.0f);
        in[2 * at] = 1000.0f;
        in[2 * at + 1] = -1000.0f;
        const std::vector<float> out = rig.run(in, 512, 44100);
        const int shift = 2 * (rig.host.latencyFrames() + 1);
        EXPECT_NEAR(out[static_cast<size_t>(2 * at + shift)], 1000.0f * left, 1e-2) << balance;
        EXPECT_NEAR(out[static_cast<size_t>(2 * at + 1 + shift)], -1000.0f * right, 1e-2) << balance;
    }
}

// The core's second timer is measured at every statistics tick: its load is
// the measured load and fills the load track after framework A's workers.
TEST(HostBlock, TheSecondTimersLoadFillsItsTrack) {
    Rig rig(plain(12, 1));
    BlockTimer& t = rig.core->timerB;
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        t.busy[static_cast<size_t>(i)] = 250.0f;
        t.idle[static_cast<size_t>(i)] = 750.0f;
    }
    (void)rig.run(std::vector<float>(2 * 20000), 512, 44100);
    EXPECT_FLOAT_EQ(rig.host.measuredLoad(), 0.25f);
    const HistoryTrack& track = rig.core->history.track(StatisticsLayout::kLoadFirst + 9);
    const int last = (track.writeIndex.load() + HistoryTrack::kPoints - 1) % HistoryTrack::kPoints;
    ASSERT_GT(track.writeIndex.load(), 0);
    EXPECT_FLOAT_EQ(track.values[0][last].load(), 0.25f);
}

// The framework gets the thread count, held to 1 .. 7 workers.
TEST(HostBlock, WorkerCountIsTheThreadSettingWithinItsRange) {
    Rig rig(plain(10, 1));
    (void)rig.run(std::vector<float>(2 * 2048), 512, 44100);
    ASSERT_TRUE(rig.core->frameworksRunning());
    for (const auto& [threads, workers] :
         {std::pair{7, 7}, std::pair{9, 7}, std::pair{0, 1}, std::pair{2, 2}}) {
        rig.host.publishSettings(plain(10, threads));
        EXPECT_EQ(rig.core->frameworkB().requestedWorkers(), workers) << threads;
    }
}

// Between hold and release nothing is published; release publishes its
// record, and publishing goes on as before after it.
TEST(HostBlock, HeldPublishingTakesNothingUntilTheRelease) {
    Rig rig(plain(12, 1));
    const std::vector<float> in(2 * 4096);
    (void)rig.run(in, 512, 44100);
    ASSERT_EQ(rig.host.applied().latencyExponent, 12);
    rig.host.holdPublishing();
    rig.host.publishSettings(plain(11, 1));
    (void)rig.run(in, 512, 44100);
    EXPECT_EQ(rig.host.applied().latencyExponent, 12);
    rig.host.releasePublishing(plain(10, 1));
    (void)rig.run(in, 512, 44100);
    EXPECT_EQ(rig.host.applied().latencyExponent, 10);
    rig.host.publishSettings(plain(11, 1));
    (void)rig.run(in, 512, 44100);
    EXPECT_EQ(rig.host.applied().latencyExponent, 11);
}

// A block of 0 frames processes nothing and changes nothing: what follows it
// comes out as without it (its apply, rate and geometry are the next
// block's).  A frame count beyond the interleaved count's range is refused.
TEST(HostBlock, AnEmptyBlockChangesNothing) {
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::vector<float> in(2 * 30000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 8000.0f * static_cast<float>(std::sin(0.01 * double(i)));
        Rig a(plain(12, threads)), b(plain(12, threads));
        float none[2] = {};
        b.host.Modify_samples(none, none, 0, 32, 2, 44100);
        b.host.Modify_samples(nullptr, nullptr, INT32_MAX, 32, 2, 44100);
        const std::vector<float> x = a.run(in, 512, 44100), y = b.run(in, 512, 44100);
        EXPECT_EQ(x, y);
        EXPECT_GT(std::count_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }), 20000);
    }
}

// A worker count changed while running: the latency told is the delay the
// output has, also after a lowering, which keeps the blocks in flight.
TEST(HostBlock, TheLatencyFollowsTheBlocksInFlightAcrossWorkerCountChanges) {
    for (const auto& [from, to] : {std::pair{4, 1}, std::pair{4, 2}, std::pair{1, 3}}) {
        SCOPED_TRACE(::testing::Message() << from << " to " << to << " workers");
        HostSettings s = plain(12, from);
        Rig rig(s);
        rig.run(std::vector<float>(2 * 44100, 0.0f), 512, 44100);
        s.threads = to;
        rig.host.publishSettings(s);
        rig.run(std::vector<float>(2 * 44100, 0.0f), 512, 44100);
        const int frames = 40000, at = 20000;
        std::vector<float> in(2 * frames, 0.0f);
        in[2 * at] = 10000.0f;
        const std::vector<float> out = rig.run(in, 512, 44100);
        int peak = 0;
        for (int i = 1; i < frames; ++i)
            if (std::fabs(out[2 * i]) > std::fabs(out[2 * peak])) peak = i;
        EXPECT_NEAR(out[2 * peak], 10000.0f, 1e-2);
        EXPECT_EQ(peak - at, rig.host.latencyFrames() + 1);
    }
}

// The output of a ramp (period `period`, from 1) whose every frame names the
// input frame it came from, from frame `from` on: frames that are neither
// silence nor one input frame (two delays mixed), delay steps not parted by
// silence, and the last delay.
struct DelayTrace {
    int mixed = 0, steps = 0, delay = -1;
};

DelayTrace traceDelays(const std::vector<float>& out, int from, int period) {
    DelayTrace r;
    bool silence = true;
    const int frames = static_cast<int>(out.size() / 2);
    for (int t = from; t < frames; ++t) {
        const float v = out[2 * static_cast<size_t>(t)];
        if (std::fabs(v) < 0.5f) {
            silence = true;
            continue;
        }
        if (std::fabs(v - std::round(v)) > 0.05f) {
            ++r.mixed;
            continue;
        }
        const int d = ((t - static_cast<int>(std::lround(v)) + 1) % period + period) % period;
        if (d != r.delay && !silence && r.delay >= 0) ++r.steps;
        r.delay = d;
        silence = false;
    }
    return r;
}

std::vector<float> ramp(int frames, int period) {
    std::vector<float> in(2 * static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t) in[2 * t] = in[2 * t + 1] = static_cast<float>(t % period + 1);
    return in;
}

// Two block sizes published one or two blocks apart: the front may never
// take the first, but its apply restarted the block count, which shifts the
// blocks against the ones in flight.  What comes out is either silence or
// the input at one delay, stepping only across silence.
TEST(HostBlock, BlockSizesPublishedInQuickSuccessionComeOutWholeOrMuted) {
    struct Case {
        int from, via, to, blocksApart;
    };
    for (const Case& c : {Case{13, 11, 12, 1}, Case{13, 10, 12, 2}, Case{12, 13, 10, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.via << " to " << c.to);
        Rig rig(plain(c.from));
        const int frames = 6 * 44100, period = 16384;
        const std::vector<float> in = ramp(frames, period);
        std::vector<float> out(in.size());
        const int first = 3 * 44100 / 512 * 512;
        for (int f = 0; f < frames; f += 512) {
            if (f == first) rig.host.publishSettings(plain(c.via));
            if (f == first + 512 * c.blocksApart) rig.host.publishSettings(plain(c.to));
            rig.host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, std::min(512, frames - f), 32, 2,
                                    44100);
        }
        const DelayTrace r = traceDelays(out, 44100, period);
        EXPECT_EQ(r.mixed, 0);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(r.delay, rig.host.latencyFrames() + 1);
    }
}

// A geometry change and a raised worker count published a block apart: the
// deeper pipeline delays the blocks the geometry change left out of step past
// the mute counted for the shallower one, so the mute grows with the delay.
TEST(HostBlock, AWorkerCountRaisedDuringAChangesMuteComesOutWholeOrMuted) {
    using Change = void (*)(HostSettings&);
    const Change quality = [](HostSettings& s) { s.quality = 0.5f; };
    const Change blockSize = [](HostSettings& s) { s.latencyExponent = 11; };
    const Change threeWorkers = [](HostSettings& s) { s.threads = 3; };
    const Change fourWorkers = [](HostSettings& s) { s.threads = 4; };
    struct Case {
        const char* name;
        int block, blocksApart;
        Change first, second;
    };
    const Case cases[] = {
        {"quality, then three workers", 1024, 1, quality, threeWorkers},
        {"quality, then four workers two blocks on", 1024, 2, quality, fourWorkers},
        {"block size, then three workers", 3000, 1, blockSize, threeWorkers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings s = plain();
        Rig rig(s);
        const int frames = 3 * 44100, period = 16384, change = 20;
        const std::vector<float> in = ramp(frames, period);
        std::vector<float> out(in.size());
        for (int b = 0, f = 0; f < frames; ++b, f += c.block) {
            if (b == change) c.first(s);
            if (b == change + c.blocksApart) c.second(s);
            if (b == change || b == change + c.blocksApart) rig.host.publishSettings(s);
            rig.host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, std::min(c.block, frames - f), 32,
                                    2, 44100);
        }
        const DelayTrace r = traceDelays(out, 0, period);
        EXPECT_EQ(r.mixed, 0);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(r.delay, rig.host.latencyFrames() + 1);
        EXPECT_NE(out.back(), 0.0f);
    }
}

// The delay of a ramp (period kPeriod, from 1) that a reduced rate smooths,
// followed to within kSlack frames, the frames near its wrap (by the delay so
// far when there is one) left out: delay steps not parted by silence are
// counted where `counted`.  After silence the ramp's wrap is placed by its
// slope: a frame that does not rise by one from the last is still ringing.
struct SmoothedDelayTrace {
    static constexpr int kPeriod = 16384, kNear = 1500, kSlack = 8;
    int steps = 0;
    double delay = -1.0;
    bool silence = true;
    float last = 0.0f;
    int64_t frame = -1, sounding = -1;  // the last frame, the last one out of silence

    // The output runs on at the end: no mute left (the smoothed wrap's
    // ringing crosses zero for a sample or two, which is no mute).
    bool endsSounding() const { return sounding >= frame - 64; }

    void add(int64_t t, float v, bool counted = true) {
        const float rise = v - last;
        last = v;
        frame = t;
        if (std::fabs(v) >= 0.5f) sounding = t;
        if (std::fabs(v) < 0.5f) {
            silence = true;
            return;
        }
        if (silence && std::fabs(rise - 1.0f) > 0.5f) return;
        const double phase = silence ? v : std::fmod(static_cast<double>(t) - delay + 2.0 * kPeriod, kPeriod);
        if (phase < kNear || phase > kPeriod - kNear) return;
        const double d = std::fmod(static_cast<double>(t) + 1.0 - v + kPeriod, kPeriod);
        // On the circle of the period: a delay near a whole period reads
        // either side of 0.
        const bool step = std::fabs(std::remainder(d - delay, static_cast<double>(kPeriod))) > kSlack;
        if (!silence && step && counted) ++steps;
        if (silence || step) delay = d;
        silence = false;
    }
};

// "Ignore high frequencies" takes its geometry once the planner thread has
// made its set-ups, at any hand-off of a long host block: the mute counted
// from the block's start must still cover the blocks left out of step after
// it.  The reduced rate smooths the ramp, so a delay is taken to within a
// few frames and the frames near its wrap are left out.
TEST(HostBlock, AGeometryTakenLateInALongBlockComesOutWholeOrMuted) {
    using Change = void (*)(HostSettings&);
    struct Case {
        const char* name;
        int threads;
        Change first, second;
    };
    const Change reduced = [](HostSettings& s) { s.ignoreHighs = true; };
    const Change smaller = [](HostSettings& s) { s.latencyExponent = 10; };
    const Case cases[] = {
        {"reduced rate, then a smaller block size", 1, reduced, smaller},
    };
    // Where in a block the set-ups are done varies: three runs of each.
    for (int run = 0; run < 3; ++run)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", run " << run);
            HostSettings s = plain(11, c.threads);
            Rig rig(s);
            constexpr int kBlock = 4096, kChange = 12;
            std::vector<float> in(2 * kBlock), out(in.size());
            SmoothedDelayTrace trace;
            const Framework& fw = rig.core->frameworkB();
            // Until 20 blocks after the front took the geometry, at most 7 s.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(7);
            for (int64_t b = 0, stop = INT64_MAX; b < stop && std::chrono::steady_clock::now() < until; ++b) {
                if (b == kChange) {
                    c.first(s);
                    rig.host.publishSettings(s);
                }
                if (b == kChange + 1) {
                    c.second(s);
                    rig.host.publishSettings(s);
                }
                if (b > kChange + 1 && stop == INT64_MAX && fw.activeParams() == fw.pendingParams())
                    stop = b + 20;
                // Time for the planner thread, as a real-time host gives it;
                // then blocks back to back, so the set-ups are done inside one.
                if (b >= kChange && b < kChange + 25)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int i = 0; i < kBlock; ++i)
                    in[2 * i] = in[2 * i + 1] =
                        static_cast<float>((b * kBlock + i) % SmoothedDelayTrace::kPeriod + 1);
                rig.host.Modify_samples(in.data(), out.data(), kBlock, 32, 2, 44100);
                for (int i = 0; i < kBlock; ++i) trace.add(b * kBlock + i, out[2 * static_cast<size_t>(i)]);
            }
            EXPECT_EQ(trace.steps, 0);
            EXPECT_TRUE(fw.activeParams() == fw.pendingParams());
            EXPECT_NEAR(trace.delay, rig.host.latencyFrames() + 1, SmoothedDelayTrace::kSlack);
            EXPECT_TRUE(trace.endsSounding());
        }
}

// A change that restarts the block count while the new reduced-rate geometry
// waits for its set-ups: the front goes on with the old one, whose blocks the
// restart shifted, so the mute must cover the old geometry's delay, not only
// the new one's.  The blocks run back to back, far faster than the set-ups
// are made.
TEST(HostBlock, ARestartWhileANewGeometryWaitsMutesTheDelayOfTheOldOne) {
    struct Case {
        const char* name;
        int threads, from, to;
    };
    const Case cases[] = {
        {"block size 12 to 10", 1, 12, 10},
        {"block size 12 to 11, two workers", 2, 12, 11},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings s = plain(c.from, c.threads);
        s.ignoreHighs = true;
        Rig rig(s);
        const Framework& fw = rig.core->frameworkB();
        constexpr int kBlock = 1000, kChange = 90;
        std::vector<float> in(2 * kBlock), out(in.size());
        SmoothedDelayTrace trace;
        int waited = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        for (int64_t b = 0, stop = INT64_MAX; b < stop && std::chrono::steady_clock::now() < until; ++b) {
            // Time for the first geometry's set-ups: it is taken well before the change.
            if (b < kChange && !(fw.activeParams() == fw.pendingParams()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (b == kChange) {
                for (int ms = 0; ms < 5000 && !(fw.activeParams() == fw.pendingParams()); ++ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                s.latencyExponent = c.to;
                rig.host.publishSettings(s);
            }
            if (b > kChange && !(fw.activeParams() == fw.pendingParams())) ++waited;
            if (b > kChange && stop == INT64_MAX && fw.activeParams() == fw.pendingParams()) stop = b + 60;
            for (int i = 0; i < kBlock; ++i)
                in[2 * i] = in[2 * i + 1] =
                    static_cast<float>((b * kBlock + i) % SmoothedDelayTrace::kPeriod + 1);
            rig.host.Modify_samples(in.data(), out.data(), kBlock, 32, 2, 44100);
            for (int i = 0; i < kBlock; ++i)
                trace.add(b * kBlock + i, out[2 * static_cast<size_t>(i)], b >= kChange);
        }
        // Set-ups made within a few blocks leave nothing to see.
        if (waited < 5) continue;
        ++ran;
        EXPECT_EQ(trace.steps, 0);
        EXPECT_TRUE(fw.activeParams() == fw.pendingParams());
        EXPECT_NEAR(trace.delay, rig.host.latencyFrames() + 1, SmoothedDelayTrace::kSlack);
        EXPECT_TRUE(trace.endsSounding());
    }
    if (ran == 0) GTEST_SKIP() << "the set-ups were made before the old geometry ran on";
}

// "Ignore high frequencies": a reduced-rate geometry, whose conversion needs
// DFT set-ups the framework's planner thread makes.  A file run waits for
// them at the apply, so its first block already has the new geometry.
TEST(HostBlock, AFileRunStartsWithTheReducedGeometry) {
    HostSettings s = plain();
    s.ignoreHighs = true;
    CoreOptions options;
    options.frameworkB.setupWaitMs = 10000;
    CorePtr core = ProcessorCore::create(options);
    HostInterface host(*core);
    host.publishSettings(s);
    std::vector<float> in(2, 0.0f), out(2);
    host.Modify_samples(in.data(), out.data(), 1, 32, 2, 44100);
    const Framework& fw = core->frameworkB();
    EXPECT_LT(fw.pendingParams().processingRate, 44100.0f);
    EXPECT_NE(fw.pendingParams().chainLength, fw.pendingParams().processingLength);
    EXPECT_TRUE(fw.activeParams() == fw.pendingParams());
}

TEST(HostBlock, RaisedRatesKeepTheLatency) {
    // Above 63,000 Hz the chain runs at a half or a quarter rate; the
    // conversion smears the impulse but keeps its place.
    for (int rate : {96000, 192000}) {
        Rig rig(plain());
        const int frames = 120000;
        std::vector<float> in(2 * frames, 0.0f);
        const int at = 60000;
        in[2 * at] = 10000.0f;
        const std::vector<float> out = rig.run(in, 512, rate);
        int peak = 0;
        for (int f = 0; f < frames; ++f)
            if (std::fabs(out[2 * static_cast<size_t>(f)]) > std::fabs(out[2 * static_cast<size_t>(peak)]))
                peak = f;
        EXPECT_NEAR(peak, at + rig.host.latencyFrames() + 1, 2) << rate;
        EXPECT_GT(std::fabs(out[2 * static_cast<size_t>(peak)]), 1000.0f) << rate;
    }
}

TEST(HostBlock, LatencyReportsFollowThePreRingingKiller) {
    // The host's report and the output delay both carry the look-ahead of
    // the pre-ringing killer, and only with both switches on at 2^12.
    // The output delay in host frames: the look-ahead runs at the base
    // rate, so at 96 kHz (two host frames per base frame) it counts twice;
    // the report counts in host frames as well.
    struct Case {
        bool delossifier, preRingingKiller, bypass;
        int exponent, reported, added, rate = 44100;
        bool ignoreHighs = false;  // at 48 kHz with a 16 kHz cut-off: S = 32 kHz
    };
    const Case cases[] = {{false, false, false, 12, 4096, 0},
                          {true, false, false, 12, 4096, 0},
                          {true, true, false, 12, 4096 + 2880, 2880},
                          {true, true, false, 11, 2048, 0},
                          {true, true, true, 12, 0, 2880},
                          {true, true, false, 12, 2 * (4096 + 2880), 2 * 2880, 96000},
                          // Reduced-rate samples: 48 / 32 base frames each.
                          {true, true, false, 12, (4096 + 2880) * 3 / 2, 2880 * 3 / 2, 48000, true}};
    auto highsIgnored = [](HostSettings s, bool on) {
        s.ignoreHighs = on;
        s.ignoreHighsAuto = false;
        s.ignoreHighsHz = 16000.0f;
        return s;
    };
    auto without = [&](int exponent, int rate, bool ignoreHighs) {
        Rig base(highsIgnored(plain(exponent, 1), ignoreHighs));
        (void)base.run(std::vector<float>(2 * 512), 512, rate);
        return base.host.latencyFrames();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delossifier << c.preRingingKiller << c.bypass << " E "
                                          << c.exponent << " at " << c.rate);
        HostSettings s = highsIgnored(plain(c.exponent, 1), c.ignoreHighs);
        s.delossifier = c.delossifier;
        s.preRingingKiller = c.preRingingKiller;
        s.delossifierLookAhead = 2880;
        s.bypass = c.bypass;
        Rig rig(s);
        (void)rig.run(std::vector<float>(2 * 512), 512, c.rate);
        EXPECT_EQ(rig.host.reportedLatency(), c.reported);
        if (!c.bypass) {
            EXPECT_EQ(rig.host.latencyFrames(), without(c.exponent, c.rate, c.ignoreHighs) + c.added);
            // The output delay beside the per-sample entry's frame.
            EXPECT_EQ(rig.host.reportedLatency(), rig.host.latencyFrames() + 1);
        }
        EXPECT_EQ(rig.host.processingLatency(), c.bypass ? 4096 + 2880 : c.reported);
    }
}

TEST(HostBlock, LoudnessPassModesSetTheLoudnessStageAndTheInputGain) {
    // The settings ask for neither the loudness stage nor the hard limiter,
    // with an input gain of 2.
    HostSettings s = plain(12, 1);
    s.inputGain = 2.0f;
    s.extraLoudness = false;
    s.hardLimitOutput = false;
    s.loudnessDrive = 0.25f;
    struct Case {
        int mode;
        float gain;
        bool on;        // loudness stage and hard limiter
        float drive;    // the loudness gain less 1 the chain gets
        float through;  // what comes out of an impulse of 1000
    };
    const Case cases[] = {{3, 1.0f, false, 0.25f, 2000.0f},
                          {1, 3.0f, false, 0.25f, 2000.0f},
                          {2, 3.0f, true, 2.0f, 1000.0f},
                          {3, 3.0f, false, 0.25f, 2000.0f}};  // back to the settings
    Rig rig(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        rig.core->r128PassMode.store(c.mode);
        rig.core->r128Gain.store(c.gain);
        const int frames = 20000;
        std::vector<float> in(2 * frames, 0.0f);
        const int at = 8000;
        in[2 * at] = 1000.0f;
        rig.host.applySettings(44100.0f);
        const std::vector<float> out = rig.run(in, 512, 44100);
        const ChainSettings& cs = rig.host.chainSettings();
        EXPECT_EQ(cs.r128PassMode, c.mode);
        EXPECT_EQ(cs.advancedClipperOn != 0, c.on);
        EXPECT_EQ(cs.hardLimitOn != 0, c.on);
        EXPECT_FLOAT_EQ(rig.host.runFlags().loudnessDrive + 1.0f, c.drive + 1.0f);
        EXPECT_NEAR(out[2 * static_cast<size_t>(at + rig.host.latencyFrames() + 1)], c.through, 0.05);
    }
}

// What the subcarrier buffer handed the blocks (outlives the chain, which
// the core's shutdown frees).
struct SubcarrierRecord {
    static constexpr int kMaxCount = 16384;
    std::atomic<int64_t> blocks{0}, values{0};
    std::atomic<int> infinite{0};
    std::atomic<double> energy{0.0};
    std::array<std::atomic<int>, kMaxCount + 1> counts{};
    std::vector<float> seen;  // every value, in block order (one worker)
};

class SubcarrierChain : public CoreChain {
public:
    explicit SubcarrierChain(SubcarrierRecord& r) : r_(r) {}
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock& b) override {
        const int n = b.subcarrierCount;
        double sum = 0.0;
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            sum += static_cast<double>(b.subcarrier[i]) * b.subcarrier[i];
            finite = finite && std::isfinite(b.subcarrier[i]);
        }
        const int64_t k = r_.blocks.fetch_add(1);
        if (k >= 2) {  // the first blocks start with a partial hop
            r_.counts[static_cast<size_t>(std::min(n, SubcarrierRecord::kMaxCount))].fetch_add(1);
            r_.energy.store(r_.energy.load() + sum);
            r_.values.fetch_add(n);
        }
        if (!finite) r_.infinite.fetch_add(1);
        r_.seen.insert(r_.seen.end(), b.subcarrier, b.subcarrier + n);
    }
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }

private:
    SubcarrierRecord& r_;
};

TEST(HostBlock, SubcarrierValuesReachTheBlocksAtTheMultiplexRate) {
    struct Case {
        int rate, steps;
        bool sca;
    };
    const Case cases[] = {{44100, 4, false}, {96000, 2, false}, {192000, 1, false}, {44100, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, SCA " << c.sca);
        SubcarrierRecord record;
        CoreOptions options;
        options.chain = [&record](const ChainEnvironment&) {
            return std::make_unique<SubcarrierChain>(record);
        };
        CountingHooks hooks;
        FakeClock clock;
        CorePtr core = ProcessorCore::create(options);
        ASSERT_TRUE(core);
        HostInterface host(*core, &hooks, &clock);
        HostSettings s = plain(12, 1);
        s.fmOn = true;
        s.forceComposite = true;
        s.sca1 = c.sca;
        host.publishSettings(s);
        const int frames = c.rate / 2;
        std::vector<float> in(2 * static_cast<size_t>(frames)), out(in.size());
        for (int i = 0; i < frames; ++i) in[2 * static_cast<size_t>(i)] = 3000.0f * std::sin(0.01 * i);
        for (int f = 0; f < frames; f += 512)
            host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, std::min(512, frames - f), 32, 2,
                                c.rate);
        EXPECT_EQ(host.scaSteps(), c.steps);
        const int hop = core->frameworkB().activeParams().hostHop();
        ASSERT_TRUE(core->shutdown());
        ASSERT_GT(record.values.load(), 0);
        // Every block carries one value per multiplex sample of its hop.
        int other = 0;
        for (int n = 0; n <= SubcarrierRecord::kMaxCount; ++n)
            if (n != hop * c.steps) other += record.counts[static_cast<size_t>(n)].load();
        EXPECT_EQ(other, 0);
        EXPECT_EQ(record.infinite.load(), 0);
        const double rms = std::sqrt(record.energy.load() / static_cast<double>(record.values.load()));
        if (c.sca)
            EXPECT_GT(rms, 1000.0);  // 10 % of full scale once the filters have filled
        else
            EXPECT_EQ(rms, 0.0);
    }
}

// The SCA band-pass filters are made when a record first switches SCA on:
// until then the core holds none, and switched on in a running instance the
// subcarrier is, value for value, the one of filters made with the core.
TEST(HostBlock, ScaSwitchedOnMidRunGeneratesAsWithFiltersFromTheStart) {
    constexpr int kRate = 48000, kFrames = kRate / 2;
    std::vector<float> in(2 * static_cast<size_t>(kFrames)), out(in.size());
    for (int i = 0; i < kFrames; ++i) in[2 * static_cast<size_t>(i)] = 3000.0f * std::sin(0.01 * i);
    const auto run = [&](bool fromTheStart, bool& madeBeforeSwitch) {
        SubcarrierRecord record;
        CoreOptions options;
        options.chain = [&record](const ChainEnvironment&) {
            return std::make_unique<SubcarrierChain>(record);
        };
        CountingHooks hooks;
        FakeClock clock;
        CorePtr core = ProcessorCore::create(options);
        EXPECT_TRUE(core);
        if (!core) return std::vector<float>{};
        if (fromTheStart) core->ensureScaFilters();
        HostInterface host(*core, &hooks, &clock);
        HostSettings s = plain(12, 1);
        s.fmOn = true;
        s.forceComposite = true;
        host.publishSettings(s);
        for (int f = 0; f < kFrames; f += 512) {
            if (!s.sca1 && f >= kFrames / 2) {
                madeBeforeSwitch = core->outputFilters[0] != nullptr;
                s.sca1 = true;
                host.publishSettings(s);
                EXPECT_TRUE(core->sca->hasFilters());
            }
            host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, std::min(512, kFrames - f), 32, 2,
                                kRate);
        }
        EXPECT_TRUE(core->shutdown());
        return record.seen;
    };
    bool early = false, late = true;
    const std::vector<float> reference = run(true, early);
    const std::vector<float> switched = run(false, late);
    EXPECT_TRUE(early);
    EXPECT_FALSE(late);
    ASSERT_EQ(switched.size(), reference.size());
    ASSERT_GT(switched.size(), size_t{kRate});
    double sum = 0.0;
    for (size_t i = 0; i < switched.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(switched[i]), std::bit_cast<uint32_t>(reference[i])) << i;
        if (i >= switched.size() / 2) sum += static_cast<double>(switched[i]) * switched[i];
    }
    // The last half carries the subcarrier at 10 % of full scale.
    EXPECT_GT(std::sqrt(sum / static_cast<double>(switched.size() / 2)), 1000.0);
}

// The workers' window tables and host-rate buffers are resident for factor
// 1 (48 kHz, no multiplex); a record that switches FM on (a multiplex at four
// times the rate) makes them resident for it when it is published, before a
// block of it runs, not on the worker: no block touches a page past them.
// Published after blocks ran, or after the host announced its rate but
// before its first block.
TEST(HostBlock, PublishingAFourTimesMultiplexCommitsTheWindowsFirst) {
    for (const bool blocksFirst : {true, false}) {
        SCOPED_TRACE(blocksFirst ? "after blocks" : "rate announced, no block yet");
        Rig rig(plain(12, 1));
        std::vector<float> in(2 * 16384);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 8000.0f * static_cast<float>(std::sin(0.05 * i));
        Framework& fw = rig.core->frameworkB();
        if (blocksFirst) {
            (void)rig.run(in, 512, 48000);
            EXPECT_EQ(fw.windowsCommitted(0, 2), 6144);   // host: L x 1
            EXPECT_EQ(fw.windowsCommitted(0, 4), 6144);   // chain x M, M = 1
            EXPECT_EQ(fw.hostBuffersCommitted(0), 8256);  // its transform's 8192 and the spectrum's extra
            EXPECT_EQ(fw.hostBufferPagesPastCommit(0), 0);
        } else {
            rig.host.announceRate(48000.0f);
        }
        HostSettings s = plain(12, 1);
        s.fmOn = true;
        s.forceComposite = true;
        rig.host.publishSettings(s);
        EXPECT_EQ(fw.windowsCommitted(0, 2), 6144);
        EXPECT_EQ(fw.windowsCommitted(0, 3), 16384);   // processing x 4
        EXPECT_EQ(fw.windowsCommitted(0, 4), 24576);   // chain x 4
        EXPECT_EQ(fw.hostBuffersCommitted(0), 24640);  // the whole plane
        (void)rig.run(in, 512, 48000);
        EXPECT_EQ(fw.activeParams().multiplexFactor, 4);
        EXPECT_EQ(fw.hostBufferPagesPastCommit(0), 0);
    }
}

// A host rate of factor 2 or 4 makes the host-rate buffers resident for its
// blocks when it is announced (before its first block), as far as the
// resampling reaches and no page further.
TEST(HostBlock, AnnouncedRateCommitsTheHostBuffersForItsFactor) {
    struct Case {
        int rate, exponent, committed;
    };
    const Case cases[] = {{48000, 12, 8256}, {96000, 12, 16448}, {192000, 12, 24640}, {192000, 9, 8256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, E " << c.exponent);
        Rig rig(plain(c.exponent, 1));
        rig.host.announceRate(static_cast<float>(c.rate));
        Framework& fw = rig.core->frameworkB();
        EXPECT_EQ(fw.hostBuffersCommitted(0), c.committed);
        std::vector<float> in(2 * 32768);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 8000.0f * static_cast<float>(std::sin(0.01 * i));
        const std::vector<float> out = rig.run(in, 512, c.rate);
        EXPECT_EQ(fw.activeParams().factor, c.rate / 48000);
        EXPECT_EQ(fw.hostBufferPagesPastCommit(0), 0);
        double energy = 0.0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) energy += static_cast<double>(out[i]) * out[i];
        EXPECT_GT(energy, 0.0);  // the blocks went through the conversions
    }
}

TEST(HostBlock, BypassIsBitExactAndAppliesEveryBlock) {
    HostSettings s;
    s.bypass = true;
    Rig rig(s);
    std::vector<float> in(2 * 4096);
    uint32_t r = 12345;
    for (float& v : in) {
        r = r * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(r)) / 65536.0f;
    }
    in[5] = NAN;
    in[6] = -0.0f;
    const std::vector<float> out = rig.run(in, 256, 44100);
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(rig.host.driver().applyCount, 16);  // the pending flag stays set
    std::vector<float> same = in;                 // in place
    rig.host.Modify_samples(same.data(), same.data(), 4096, 32, 2, 44100);
    EXPECT_EQ(std::memcmp(in.data(), same.data(), in.size() * sizeof(float)), 0);
    // No rate yet: bypass needs none.
    std::vector<float> early(in.size(), 7.0f);
    rig.host.Modify_samples(in.data(), early.data(), 4096, 32, 2, 0);
    EXPECT_EQ(std::memcmp(in.data(), early.data(), in.size() * sizeof(float)), 0);
}

TEST(HostBlock, AppliesAtTheCadenceARateChangeAndAPendingChange) {
    Rig rig(plain());
    std::vector<float> in(2 * 512, 0.0f), out(in.size());
    std::vector<int64_t> counts;
    for (int b = 0; b < 8; ++b) {
        rig.host.Modify_samples(in.data(), out.data(), 512, 32, 2, 44100);
        counts.push_back(rig.host.driver().applyCount);
    }
    // First block, then every second block (1024 samples > 0.022857 s).
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 2, 3, 3, 4, 4, 5}));
    rig.host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);  // rate change: at once
    EXPECT_EQ(rig.host.driver().applyCount, 6);
    rig.host.Modify_samples(in.data(), out.data(), 100, 32, 2, 48000);
    EXPECT_EQ(rig.host.driver().applyCount, 6);
    HostSettings s = plain();
    s.quality = 0.5f;
    rig.host.publishSettings(s);  // a pending change: the next block
    rig.host.Modify_samples(in.data(), out.data(), 100, 32, 2, 48000);
    EXPECT_EQ(rig.host.driver().applyCount, 7);
    EXPECT_FLOAT_EQ(rig.host.settings().quality, 0.5f);
    EXPECT_EQ(rig.host.applied().analysisOverlap, 1024);
    // A zero-frame block still counts and applies nothing new.
    rig.host.Modify_samples(in.data(), out.data(), 0, 32, 2, 48000);
    EXPECT_EQ(rig.host.driver().applyCount, 7);
}

// Selection 2: the host gets its input back one frame late; makes the mute visible.
HostSettings unprocessed() {
    HostSettings s = plain();
    s.signalSelection = 2;
    return s;
}

int leadingZeros(const std::vector<float>& v) {
    int n = 0;
    while (n < static_cast<int>(v.size()) && v[static_cast<size_t>(n)] == 0.0f) ++n;
    return n;
}

TEST(HostBlock, MuteAfterStartRateChangeAndQualityChange) {
    Rig rig(unprocessed());
    const std::vector<float> ones(2 * 20000, 100.0f);
    std::vector<float> out = rig.run(ones, 1000, 44100);
    // 8192 muted values, then the input delayed by one frame (2 values, already inside the mute).
    EXPECT_EQ(leadingZeros(out), 8192);
    EXPECT_NEAR(out[8192], 100.0f, 1e-3);
    out = rig.run(ones, 1000, 44100);
    EXPECT_EQ(leadingZeros(out), 0);
    out = rig.run(ones, 1000, 48000);  // rate change
    EXPECT_EQ(leadingZeros(out), 8192);
    HostSettings s = unprocessed();
    s.quality = 0.75f;
    rig.host.publishSettings(s);
    out = rig.run(ones, 512, 48000);  // quality change, spread over blocks
    // The overlap changed too: from where the front takes the new geometry
    // until the first new block's overlap has been played (old hop 2048 +
    // new hop 2560 + overlap 2048 frames).
    EXPECT_GE(leadingZeros(out), 2 * (2048 + 2560 + 2048));
}

// A geometry change while running (quality, block size, ignored highs), in
// the middle of a block: after the mute the output is the input delayed,
// with no gap, step or audio of a ring rotation ago (the first 3 s are a
// louder 2 kHz tone to show it).
TEST(HostBlock, AGeometryChangeWhileRunningPlaysNoStaleOrMissingAudio) {
    constexpr int kRate = 44100, kBlock = 512;
    // The new geometry follows once its set-ups are made, which can take
    // seconds on a busy machine: the run goes on until 2 s after it.
    const int frames = 40 * kRate, change = 6 * kRate + 1024;
    std::vector<float> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        in[2 * static_cast<size_t>(i)] = in[2 * static_cast<size_t>(i) + 1] =
            static_cast<float>(i < 3 * kRate ? 3000.0 * std::sin(2.0 * M_PI * 2000.0 * i / kRate)
                                             : 1000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate));
    struct Case {
        const char* name;
        int threads;
        void (*before)(HostSettings&);
        void (*after)(HostSettings&);
    };
    const Case cases[] = {
        {"quality down", 1, [](HostSettings&) {}, [](HostSettings& s) { s.quality = 0.5f; }},
        {"quality up, two workers", 2, [](HostSettings& s) { s.quality = 0.5f; },
         [](HostSettings& s) { s.quality = 1.0f; }},
        {"block size", 1, [](HostSettings&) {}, [](HostSettings& s) { s.latencyExponent = 11; }},
        {"ignore highs, three workers", 3, [](HostSettings&) {},
         [](HostSettings& s) { s.ignoreHighs = true; }},
    };
    for (const Case& c : cases) {
        HostSettings s = plain(12, c.threads);
        c.before(s);
        Rig rig(s);
        std::vector<float> out(in.size());
        int latency = 0, stop = frames, taken = -1, length = 0, overlap = 0;
        for (int f = 0; f < stop; f += kBlock) {
            if (f == change / kBlock * kBlock) {
                const BlockParams& a = rig.core->frameworkB().activeParams();
                length = a.hostLength;
                overlap = a.hostOverlap;
                c.after(s);
                rig.host.publishSettings(s);
            }
            const int n = std::min(kBlock, frames - f);
            rig.host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, n, 32, 2, kRate);
            latency = rig.host.latencyFrames() + 1;
            const BlockParams& a = rig.core->frameworkB().activeParams();
            if (taken < 0 && f >= change && (a.hostLength != length || a.hostOverlap != overlap)) {
                taken = f;
                stop = std::min(frames, f + 2 * kRate);
            }
            // Blocks run far faster than real time: until the set-ups are
            // made, give the thread that makes them time (at most 7 s).
            if (taken < 0 && f >= change) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(taken, 0) << c.name;
        // The mute's end.
        int end = change;
        for (int t = change; t < stop - kRate; ++t)
            if (out[2 * static_cast<size_t>(t)] == 0.0f && out[2 * static_cast<size_t>(t) + 1] == 0.0f)
                end = t + 1;
        ASSERT_GT(end, taken) << c.name;
        float worst = 0.0f;
        for (int t = end; t < stop; ++t)
            for (int ch = 0; ch < 2; ++ch)
                worst = testing::worse_of(worst, std::fabs(out[2 * static_cast<size_t>(t) + ch] -
                                                           in[2 * static_cast<size_t>(t - latency) + ch]));
        EXPECT_LT(worst, 0.01f) << c.name << ": mute until " << end - change << " frames after the change";
    }
}

TEST(HostBlock, NewTrackAfterALongPauseMutes) {
    HostSettings s = unprocessed();
    s.newTrackClean = true;
    s.newTrackSeconds = 1.0f;
    Rig rig(s);
    const std::vector<float> ones(2 * 10000, 100.0f);
    rig.run(ones, 1000, 44100);
    rig.clock.now += 500;
    EXPECT_EQ(leadingZeros(rig.run(ones, 1000, 44100)), 0);
    rig.clock.now += 1500;
    EXPECT_EQ(leadingZeros(rig.run(ones, 1000, 44100)), 8192);
}

// Leaving bypass, a new track after a pause, a new rate: what the pipeline
// held from before (a constant 100 here) never plays; the new input (300)
// follows a mute, with one worker or several in flight.
TEST(HostBlock, LeavingBypassANewTrackOrANewRatePlaysNothingFromBefore) {
    enum Change { kBypass, kNewTrack, kRate };
    for (const Change change : {kBypass, kNewTrack, kRate})
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "change " << change << ", " << threads << " workers");
            HostSettings s = plain(12, threads);
            s.newTrackClean = change == kNewTrack;
            s.newTrackSeconds = 1.0f;
            Rig rig(s);
            rig.run(std::vector<float>(2 * 44100, 100.0f), 512, 44100);
            if (change == kNewTrack) {
                rig.clock.now += 1500;
            } else if (change == kBypass) {
                s.bypass = true;
                rig.host.publishSettings(s);
                rig.run(std::vector<float>(2 * 22050, 200.0f), 512, 44100);
                s.bypass = false;
                rig.host.publishSettings(s);
            }
            // 48 kHz keeps the block geometry of 44.1 kHz.
            const int rate = change == kRate ? 48000 : 44100;
            const std::vector<float> out = rig.run(std::vector<float>(2 * 3 * 44100, 300.0f), 512, rate);
            int old = 0, fresh = 0;
            for (const float v : out) {
                old += std::fabs(v - 300.0f) > 1e-3f && v != 0.0f;
                fresh += std::fabs(v - 300.0f) <= 1e-3f;
            }
            EXPECT_EQ(old, 0);
            EXPECT_GT(fresh, static_cast<int>(out.size()) / 2);
            EXPECT_NEAR(out.back(), 300.0f, 1e-3f);
        }
}

// A rate that drops the chain's rate factor (192 or 96 kHz to 44.1 kHz) or
// keeps it: the blocks in flight at the old rate never play; the ramp
// comes out at one delay, the latency told, within a second.
TEST(HostBlock, ARateDropPlaysNothingFromTheOldRate) {
    struct Case {
        int from, threads;
    };
    for (const Case& c : {Case{192000, 1}, Case{192000, 3}, Case{96000, 1}, Case{96000, 4}, Case{48000, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " Hz, " << c.threads << " workers");
        Rig rig(plain(12, c.threads));
        rig.run(std::vector<float>(2 * static_cast<size_t>(c.from), 8000.0f), 512, c.from);
        const int period = 16384;
        const std::vector<float> out = rig.run(ramp(3 * 44100, period), 512, 44100);
        const DelayTrace r = traceDelays(out, 0, period);
        EXPECT_EQ(r.mixed, 0);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(r.delay, rig.host.latencyFrames() + 1);
        int silent = 0;
        while (silent < static_cast<int>(out.size() / 2) && out[2 * static_cast<size_t>(silent)] == 0.0f)
            ++silent;
        EXPECT_LT(silent, 44100);
        EXPECT_EQ(std::count(out.begin() + 2 * silent, out.end(), 0.0f), 0);
    }
}

TEST(HostBlock, OutputModes) {
    struct Case {
        int selection;
        int mode;
    };
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{2, 0}, Case{3, 2}, Case{6, 2}, Case{7, 1}, Case{-3, 1}}) {
        HostSettings s = plain();
        s.signalSelection = c.selection;
        s.inputGain = 2.0f;
        Rig rig(s);
        std::vector<float> in(2 * 20000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(1000.0 + static_cast<double>(i)) * (i % 2 == 0 ? 1.0f : -1.0f);
        const std::vector<float> out = rig.run(in, 500, 44100);
        EXPECT_EQ(rig.host.outputMode(), c.mode) << c.selection;
        const size_t i = 2 * 15000;
        if (c.mode == 1) {
            EXPECT_EQ(out[i], 0.0f);
        } else if (c.mode == 0) {  // the input times the gain, one frame late
            EXPECT_NEAR(out[i], 2.0f * in[i - 2], 1e-3);
            EXPECT_NEAR(out[i + 1], 2.0f * in[i - 1], 1e-3);
        } else {  // processed: delayed by the latency
            const size_t d = 2 * static_cast<size_t>(rig.host.latencyFrames() + 1);
            EXPECT_NEAR(out[i], 2.0f * in[i - d], 1e-6f * std::fabs(in[i - d]) + 1e-2f);
        }
    }
}

TEST(HostBlock, ExceptionLeavesSilenceAndTheCrashMessage) {
    reset_error_state();
    Rig rig(unprocessed());
    const std::vector<float> ones(2 * 20000, 100.0f);
    rig.run(ones, 1000, 44100);  // past the mute
    rig.hooks.throwAt = rig.hooks.frames + 300;
    std::vector<float> out(2 * 1000, 7.0f);
    rig.host.Modify_samples(ones.data(), out.data(), 1000, 32, 2, 44100);
    EXPECT_NEAR(out[0], 100.0f, 1e-3);
    EXPECT_NEAR(out[2 * 299], 100.0f, 1e-3);
    for (size_t i = 2 * 300 + 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_TRUE(error_state().messagePending.load());
    EXPECT_EQ(last_message().rfind("Modify_samples call internal (Exception 0xe06d7363 at address 0x", 0), 0u)
        << last_message();
    rig.hooks.throwAt = -1;
    rig.host.Modify_samples(ones.data(), out.data(), 1000, 32, 2, 44100);  // goes on
    EXPECT_NEAR(out[1000], 100.0f, 1e-3);
    reset_error_state();
}

TEST(HostBlock, StoppingAndRateZeroGiveSilence) {
    Rig rig(unprocessed());
    const std::vector<float> ones(2 * 1000, 100.0f);
    std::vector<float> out(ones.size(), 7.0f);
    rig.host.Modify_samples(ones.data(), out.data(), 1000, 32, 2, 0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    std::fill(out.begin(), out.end(), 7.0f);
    rig.host.Modify_samples(ones.data(), out.data(), 1000, 32, 2, -44100);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    rig.run(ones, 1000, 44100);
    ASSERT_TRUE(rig.core->shutdown());
    std::fill(out.begin(), out.end(), 7.0f);
    rig.host.Modify_samples(ones.data(), out.data(), 1000, 32, 2, 44100);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(HostBlock, PollAndDisplayCadence) {
    HostSettings s = plain();
    s.pollEnabled = true;
    Rig rig(s);
    std::vector<float> in(2 * 1024, 0.0f), out(in.size());
    std::vector<int> polls;
    for (int b = 1; b <= 36; ++b) {
        rig.host.Modify_samples(in.data(), out.data(), 1024, 32, 2, 48000);
        if (rig.host.takePollRequest()) polls.push_back(b);
    }
    EXPECT_EQ(polls, (std::vector<int>{12, 24, 36}));  // 12,288 > 12,000

    HostSettings d = plain();
    d.refreshSpeed = 1.0f;
    Rig display(d);
    for (int b = 0; b < 6; ++b) {
        display.host.Modify_samples(in.data(), out.data(), 1024, 32, 2, 44100);
        display.host.resetRefreshAccumulator();
    }
    EXPECT_EQ(display.hooks.wakes, 6);
    display.hooks.hidden = true;
    display.hooks.wakes = 0;
    for (int b = 0; b < 9; ++b) {
        display.host.Modify_samples(in.data(), out.data(), 1024, 32, 2, 44100);
        if (display.host.refreshAccumulator() >= 1.0f) display.host.resetRefreshAccumulator();
    }
    EXPECT_EQ(display.hooks.wakes, 3);
}

TEST(HostBlock, EachRefreshTakesOneCreditNotBelowZero) {
    HostSettings d = plain();
    d.refreshSpeed = 0.75f;
    Rig display(d);
    std::vector<float> in(2 * 1024, 0.0f), out(in.size());
    // Credit after each tick, with a refresh taken whenever a wake came.
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.75f, 0.5f};
    for (float e : expected) {
        const int wakes = display.hooks.wakes;
        display.host.Modify_samples(in.data(), out.data(), 1024, 32, 2, 44100);
        if (display.hooks.wakes != wakes) display.host.takeRefreshCredit();
        EXPECT_FLOAT_EQ(display.host.refreshAccumulator(), e);
    }
    display.host.takeRefreshCredit();
    display.host.takeRefreshCredit();
    EXPECT_EQ(display.host.refreshAccumulator(), 0.0f);
    EXPECT_EQ(display.hooks.wakes, 4);
}

TEST(HostBlock, RingRatesAndInputHistories) {
    HostSettings s = plain();
    s.ignoreHighs = true;
    s.ignoreHighsHz = 16000;
    Rig rig(s);
    const std::vector<float> in(2 * 3000, 1000.0f);
    rig.run(in, 1000, 48000);
    AnalysisSet& a = *rig.core->analysis;
    for (int r : {0, 5, 9, 12, 15, 20, 23}) EXPECT_FLOAT_EQ(a.ring(r).rate(), 48000.0f) << r;
    for (int r : {16, 17, 18}) EXPECT_FLOAT_EQ(a.ring(r).rate(), rig.host.applied().processingRate) << r;
    for (int r : {10, 11}) EXPECT_FLOAT_EQ(a.ring(r).rate(), rig.host.applied().mpxRate) << r;
    EXPECT_FLOAT_EQ(a.ring(19).rate(), 32000.0f);
    EXPECT_FLOAT_EQ(rig.host.ringProbes()[0].strideRate.load(), 48000.0f);
    // Every frame reached the input histories of both channels, halved.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(a.ring(r).writePosition(), 3000 % a.ring(r).historyLength()) << r;
    OldSamples::ReadScope scope(a.ring(0), 0);
    EXPECT_EQ(scope.sample(a.ring(0).writePosition() - 1), 500);
    // Display delays: the framework overlap at F for the input pairs, half the analysis overlap at S for 19.
    EXPECT_FLOAT_EQ(a.ring(0).displayDelay(), 3072.0f / 48000.0f);
    EXPECT_FLOAT_EQ(a.ring(19).displayDelay(), 1024.0f / 32000.0f);
    EXPECT_FLOAT_EQ(a.ring(7).displayDelay(), 0.0f);
}

// A file host with no display detaches the histories' readers: the input
// histories (tilt rings 6 and 8 too) move as far as with a reader, through
// the run entry and the block driver, and a reader attached later reads
// the samples from its next apply on.
TEST(HostBlock, InputHistoriesWithoutReadersMoveOnAsWithOne) {
    HostSettings s = plain(12, 1);
    s.inputTilt = true;
    Rig read(s), unread(s);
    unread.core->analysis->detachReaders();
    constexpr int kApplyEvery = 2048;
    const int samples = 2 * 9000;
    std::vector<float> a(static_cast<size_t>(samples)), b;
    for (int i = 0; i < samples; ++i) a[static_cast<size_t>(i)] = (i & 1) ? -3000.0f : 2000.0f;
    b = a;
    // Runs of 701 samples that never cross an apply point, some starting on the right channel.
    for (int i = 0; i < samples;) {
        const int n = std::min({701, kApplyEvery - i % kApplyEvery, samples - i});
        read.host.processSamples(a.data() + i, n, 48000.0f, i % kApplyEvery == 0, i & 1);
        unread.host.processSamples(b.data() + i, n, 48000.0f, i % kApplyEvery == 0, i & 1);
        i += n;
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
    const std::vector<float> block(2 * 1000, 1000.0f);
    read.run(block, 250, 48000);
    unread.run(block, 250, 48000);
    AnalysisSet& ha = *read.core->analysis;
    AnalysisSet& hb = *unread.core->analysis;
    for (int ring : AnalysisSet::kHostRingSlots) {
        EXPECT_GT(ha.ring(ring).writePosition(), 0) << ring;
        EXPECT_EQ(hb.ring(ring).writePosition(), ha.ring(ring).writePosition()) << ring;
    }
    // Attached again: the next apply gathers, and the ring holds the run's halved input.
    OldSamples& left = hb.ring(0);
    left.attachReader();
    unread.run(std::vector<float>(2 * 4096, 1000.0f), 1024, 48000);
    EXPECT_EQ(left.writePosition(), ha.ring(0).writePosition() + 4096);
    OldSamples::ReadScope scope(left, 0);
    EXPECT_EQ(scope.sample(left.writePosition() - 1), 500);
}

TEST(HostBlock, HearListeningFollowsTheHearButtons) {
    Rig rig;
    for (const uint8_t buttons : {0, 1, 0}) {
        rig.core->config.hearButtons = buttons;
        rig.host.publishSettings(plain());
        EXPECT_EQ(rig.core->settings.hear.active, buttons);
    }
}

// The run entry against one processSample call per sample, as a file host
// feeds them (an apply every 2048 samples): runs of assorted lengths, some
// starting on the right channel, give the same output bits and the same
// input histories; a balance and the input tilt tell the channels apart.
TEST(HostBlock, SampleRunsMatchOneCallPerSample) {
    struct Case {
        const char* name;
        bool tilt;
        int threads;
        std::vector<int> runs;  // lengths in samples, repeated
    };
    const Case cases[] = {{"whole apply spans", false, 1, {2048}},
                          {"odd runs", true, 1, {1, 2047, 333, 1715, 7}},
                          {"single samples and long runs", true, 2, {1, 1, 4095, 3, 6000}},
                          {"a right-channel start every run", false, 1, {3, 5, 2041, 999}}};
    constexpr int kApplyEvery = 2048;
    const int samples = 2 * 24000;
    std::vector<float> in(static_cast<size_t>(samples));
    uint32_t r = 12345;
    for (int i = 0; i < samples; ++i) {
        r = r * 1664525u + 1013904223u;
        const double t = static_cast<double>(i / 2) / 48000.0;
        const double noise = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 4000.0;
        const double tone = 12000.0 * std::sin(2.0 * 3.14159265358979 * ((i & 1) ? 440.0 : 1000.0) * t);
        // A clipped passage in the middle.
        const double v = i > samples / 2 && i < samples / 2 + 6000 ? std::clamp(3.0 * tone, -20000.0, 20000.0)
                                                                   : tone + noise;
        in[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings s = plain(12, c.threads);
        s.balance = 1.5f;
        s.inputTilt = c.tilt;
        Rig single(s), runs(s);
        std::vector<float> a = in, b = in;
        for (int i = 0; i < samples; ++i)
            single.host.processSample(&a[static_cast<size_t>(i)], 48000.0f, i % kApplyEvery == 0, i & 1);
        for (int i = 0, k = 0; i < samples; ++k) {
            // A run never crosses an apply point: the apply goes with its first sample.
            const int toApply = kApplyEvery - i % kApplyEvery;
            const int n = std::min({c.runs[static_cast<size_t>(k) % c.runs.size()], toApply, samples - i});
            runs.host.processSamples(b.data() + i, n, 48000.0f, i % kApplyEvery == 0, i & 1);
            i += n;
        }
        ASSERT_GT(single.host.latencyFrames(), 0);
        int loud = 0;
        for (const float v : a) loud += std::fabs(v) > 100.0f ? 1 : 0;
        EXPECT_GT(loud, samples / 4);  // the input came through
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
        AnalysisSet& ha = *single.core->analysis;
        AnalysisSet& hb = *runs.core->analysis;
        for (int ring = 0; ring < 6; ++ring) {  // the input histories
            EXPECT_EQ(ha.ring(ring).writePosition(), hb.ring(ring).writePosition()) << ring;
            std::vector<int16_t> ka(4096, 1), kb(4096, 2);
            OldSamples::ReadScope sa(ha.ring(ring), 0), sb(hb.ring(ring), 0);
            const int32_t got = sa.copyBefore(ha.ring(ring).writePosition(), ka.data(), 4096);
            EXPECT_EQ(sb.copyBefore(hb.ring(ring).writePosition(), kb.data(), 4096), got) << ring;
            EXPECT_EQ(ka, kb) << ring;
        }
    }
}

TEST(HostBlock, SteadyStateAllocatesNothing) {
    Rig rig(plain(12, 1));
    std::vector<float> in(2 * 512, 0.0f), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 97);
    for (int b = 0; b < 40; ++b) rig.host.Modify_samples(in.data(), out.data(), 512, 32, 2, 44100);
    HostSettings s = plain();
    s.quality = 0.5f;
    rig.host.publishSettings(s);
    testing::AllocationScope scope;
    for (int b = 0; b < 200; ++b) rig.host.Modify_samples(in.data(), out.data(), 512, 32, 2, 44100);
    EXPECT_EQ(scope.count(), 0);
}

TEST(HostBlockThreads, SettingsPublishedWhileBlocksRun) {
    Rig rig(plain());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        HostSettings s = plain();
        int i = 0;
        while (!done.load()) {
            s.quality = (i++ % 2) ? 1.0f : 0.5f;
            s.inputGain = s.quality;
            rig.host.publishSettings(s);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<float> in(2 * 512, 10.0f), out(in.size());
    // At least 400 blocks, and on a loaded machine until the writer has
    // been taken often enough (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int b = 0;
         b < 400 || (rig.host.settingsTaken() <= 10 && std::chrono::steady_clock::now() < deadline); ++b) {
        rig.host.Modify_samples(in.data(), out.data(), 512, 32, 2, 44100);
        // Every apply sees a whole record: the gain always matches the quality.
        ASSERT_FLOAT_EQ(rig.host.settings().inputGain, rig.host.settings().quality);
    }
    done = true;
    writer.join();
    EXPECT_GT(rig.host.settingsTaken(), 10);
}

// A display asks for longer input histories while blocks run: the host's
// thread, which stores into them, takes each longer ring, so no stored block
// is lost in the copy (and the ring is never made on one thread and written
// on another).
TEST(HostBlockThreads, InputHistoriesGrownWhileBlocksRunKeepEverySample) {
    Rig rig(plain());
    AnalysisSet& a = *rig.core->analysis;
    constexpr int kBlock = 256;
    constexpr int kRamp = 30000;
    std::vector<float> in(2 * kBlock), out(in.size());
    int64_t n = 0;
    auto block = [&] {
        for (int i = 0; i < kBlock; ++i)
            in[2 * i] = in[2 * i + 1] = 2.0f * static_cast<float>(1 + (n + i) % kRamp);
        n += kBlock;
        rig.host.Modify_samples(in.data(), out.data(), kBlock, 32, 2, 48000);
    };
    for (int b = 0; b < 100; ++b) block();
    for (int growth = 1; growth <= 12; ++growth) {
        OldSamples& ring = a.ring(growth % 2);
        const int32_t wanted = ring.historyLength() + 1000 + 37 * growth;
        ASSERT_TRUE(ring.requestLength(wanted));
        for (int b = 0; b < 2000 && ring.historyLength() < wanted; ++b) {
            block();
            ring.beginRead(0);
        }
        ASSERT_GE(ring.historyLength(), wanted) << growth;
        // Every sample of this lap is one step of the ramp after the last.
        OldSamples::ReadScope scope(ring, 0);
        const int32_t end = ring.writePosition();
        int breaks = 0;
        for (int32_t p = 1; p < end; ++p)
            if (scope.sample(p) != scope.sample(p - 1) % kRamp + 1) ++breaks;
        EXPECT_EQ(breaks, 0) << "growth " << growth << ", write position " << end;
    }
}

// A received multiplex passed beside the block: its RDS clock is tracked
// above 120,000 Hz only, and the references reach the RDS data.
TEST(HostBlock, MultiplexInputIsTrackedAboveTheThreshold) {
    for (int rate : {96000, 192000}) {
        Rig rig(plain());
        const int frames = 1024;
        std::vector<float> in(2 * frames, 0.0f), out(in.size());
        std::vector<float> mpx(2 * frames);
        for (int i = 0; i < 2 * frames; ++i)
            mpx[static_cast<size_t>(i)] = 3000.0f * std::sin(6.283185307179586 * 19000.0 * (i / 2) / rate);
        const int32_t before = rig.core->rds->readyCount();
        for (int b = 0; b < 4; ++b)
            rig.host.Modify_samples(in.data(), out.data(), frames, 32, 2, rate, mpx.data());
        const int32_t pushed = rig.core->rds->readyCount() - before;
        EXPECT_EQ(pushed, rate > 120000 ? 4 * frames : 0) << rate;
        EXPECT_EQ(rig.core->rds->lockState.load(), 2);  // no RDS in it
    }
}

// The tracker's references come at the RDS rate, M / D of the input's, and
// carry the 38 kHz cosine only in mode four.
TEST(HostBlock, TrackerRunsAtTheCoresRatioAndMode) {
    Rig rig(plain());
    const int rate = 192000;
    const int frames = 1024;
    std::vector<float> in(2 * frames, 0.0f), out(in.size()), mpx(2 * frames, 0.0f);
    rig.host.Modify_samples(in.data(), out.data(), frames, 32, 2, rate, mpx.data());
    const RateRatio expected =
        rdsTrackerRatio(rig.host.applied().reducedOutputRate, static_cast<float>(rate));
    EXPECT_EQ(rig.core->trackerMultiplier, expected.multiplier);
    EXPECT_EQ(rig.core->trackerDivisor, expected.divisor);
    EXPECT_FALSE(rig.core->trackerModeFour);

    struct Case {
        int m, d;
        bool modeFour;
    };
    for (const Case& c : {Case{2, 1, true}, Case{1, 2, false}}) {
        while (rig.core->rds->readyCount() > 0) (void)rig.core->rds->signalStep();
        rig.core->trackerMultiplier = c.m;
        rig.core->trackerDivisor = c.d;
        rig.core->trackerModeFour = c.modeFour;
        std::vector<float> x(4096);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 3000.0f *
                   static_cast<float>(std::sin(6.283185307179586 * 19000.0 * static_cast<double>(i) / rate));
        rig.core->trackRdsClock(x.data(), static_cast<int>(x.size()), 1, static_cast<float>(rate));
        const int32_t n = rig.core->rds->readyCount();
        EXPECT_NEAR(n, 4096.0 * c.m / c.d, 2.0) << c.m << "/" << c.d;
        float cosPeak = 0.0f;
        for (int32_t i = 0; i < n; ++i)
            cosPeak = testing::worse_of(cosPeak, std::fabs(rig.core->rds->signalStep().stereoCos));
        EXPECT_EQ(cosPeak > 0.5f, c.modeFour);
    }
}

}  // namespace
}  // namespace brevant
