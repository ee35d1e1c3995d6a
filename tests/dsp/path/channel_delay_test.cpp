/*
 * Checks a stage that delays one of two channels by whole samples, channel 1 for a positive
 * setting and channel 0 for a negative one. The tests send noise and sines through a StageBench,
 * which hands the stage overlapping blocks, and compare the joined output with the shifted input
 * sample by sample. run_controlled changes the setting or skips the stage block by block;
 * expect_follows then checks the stretch before the change, the crossfade in the overlap and the
 * stretch after it. The stage holds a pointer to its settings, so a test changes them between
 * blocks without touching the stage.
 */
#include "dsp/path/channel_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

// x[t - d] (0 before the start).
float at(const float* x, int t, int d) {
    return t - d >= 0 ? x[t - d] : 0.0f;
}

// The signal the stage sees as continuous: the first block's head starts from
// silence, so its first V frames are faded in by W C.
testing::Planar as_seen(const testing::Planar& in, StageBench& bench) {
    testing::Planar e = in;
    const float* W = bench.desc().windows->ramp();
    const float* C = bench.desc().windows->analysisOverRamp();
    // W times C is the weight a block's head carries into the sum. Later heads are completed by
    // the tail of the block before, which weighs 1 - W C; the first block has none before it.
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < bench.desc().overlap; ++t) e.ch(c)[t] *= W[t] * C[t];
    return e;
}

struct DelayCase {
    float seconds, fs;
    int samples;  // expected delay
    int channel;  // the delayed channel
};

TEST(ChannelDelay, ExactWholeSampleDelays) {
    ASSERT_TRUE(init_fft());
    // Samples are seconds times rate with the fraction dropped: 0.0123 s at 44100 Hz is 542.43, so
    // 542, and 0.00003 s at 48000 Hz is 1.44, so 1. The third case would be 19200 and is held at
    // 16383.
    const DelayCase cases[] = {{0.001f, 48000.0f, 48, 1},   {-0.001f, 48000.0f, 48, 0},
                               {0.1f, 192000.0f, 16383, 1}, {0.0123f, 44100.0f, 542, 1},
                               {-0.05f, 44100.0f, 2205, 0}, {0.00003f, 48000.0f, 1, 1}};
    for (const DelayCase& c : cases) {
        EXPECT_EQ(ChannelDelay::delaySamples(c.seconds, c.fs), c.samples);
        for (int e : {12, 10}) {
            SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.fs << " Hz, block 2^" << e);
            StageBench bench(e, e == 12 ? 2048 : 256, c.fs);
            const int frames = c.samples + 20000;
            testing::Planar in(frames), out(frames);
            testing::fill_noise(in.ch(0), frames, 10000.0, 1);
            testing::fill_sine(in.ch(1), frames, 12000.0, 997.0, c.fs);
            ChannelDelaySettings s;
            s.delay = c.seconds;
            ChannelDelay stage(&s);
            bench.run(
                in.data.data(), out.data.data(), frames,
                [&](StageContext&, BlockDesc& desc, float* planes, int) { stage.process(desc, planes); });
            const int V = bench.desc().overlap, end = frames - bench.length();
            const int other = 1 - c.channel;
            // A delayed sample at t >= V can still come from the first V frames, which the fade-in
            // has weakened, so it is compared with the faded input. The other channel is read at t
            // itself, past the fade, and the raw input will do.
            const testing::Planar seen = as_seen(in, bench);
            double worstDelayed = 0.0, worstOther = 0.0;
            for (int t = V; t < end; ++t) {
                worstDelayed = testing::worse_of(
                    worstDelayed,
                    std::abs(double(out.ch(c.channel)[t]) - at(seen.ch(c.channel), t, c.samples)));
                worstOther =
                    testing::worse_of(worstOther, std::abs(double(out.ch(other)[t]) - in.ch(other)[t]));
            }
            EXPECT_LT(worstDelayed, 0.05);  // rounding of the crossfade, -116 dB of full scale
            EXPECT_LT(worstOther, 0.05);    // only the bench's own window rounding
        }
    }
}

TEST(ChannelDelay, NoDelayLeavesTheBlockBitExact) {
    ASSERT_TRUE(init_fft());
    StageBench bench(11, 512, 48000.0f);
    // 0.00001 s is 0.48 samples and -0.00002 s is -0.96; both become 0, since the fraction is cut
    // off and not rounded.
    for (float seconds : {0.0f, 0.00001f, -0.00002f}) {
        ChannelDelaySettings s;
        s.delay = seconds;
        ChannelDelay stage(&s);
        const int frames = bench.length() + 5 * bench.hop();
        testing::Planar in(frames), out(frames);
        testing::fill_noise(in.ch(0), frames, 10000.0, 2);
        testing::fill_noise(in.ch(1), frames, 10000.0, 3);
        bool same = true;
        bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext&, BlockDesc& desc, float* planes, int) {
                      // The copy takes both planes at their full stride, so a write past the
                      // block's own length shows up too.
                      std::vector<float> before(planes, planes + 2 * kPlaneStride);
                      stage.process(desc, planes);
                      same = same && std::equal(before.begin(), before.end(), planes);
                  });
        EXPECT_TRUE(same) << seconds;
    }
}

// Runs `frames` of input through the bench; `control` sets the delay (or
// skips the step) per block before each call.
testing::Planar run_controlled(StageBench& bench, const testing::Planar& in, ChannelDelaySettings& s,
                               ChannelDelay& stage, const std::function<bool(int)>& control) {
    testing::Planar out(in.frames);
    int block = 0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext&, BlockDesc& desc, float* planes, int) {
                  // control runs first, so the delay it sets is the one this block uses. A block
                  // that is off still goes to skip() with its planes, because a later delay needs
                  // the signal that passed meanwhile.
                  if (control(block++))
                      stage.process(desc, planes);
                  else
                      stage.skip(desc, planes);
              });
    (void)s;
    return out;
}

// After the overlap of the block where the setting changed, the output is
// the continuous input at the new delay; inside it, a crossfade of the old
// and the new rendering of the same channel (never the other channel).
void expect_follows(const testing::Planar& input, const testing::Planar& out, StageBench& bench,
                    int fromBlock, int changeBlock, int dBefore[2], int dAfter[2]) {
    const testing::Planar in = as_seen(input, bench);
    const int H = bench.hop(), V = bench.desc().overlap;
    const int start = changeBlock * H;
    for (int c = 0; c < 2; ++c) {
        double worstBefore = 0.0, worstAfter = 0.0, worstCross = 0.0;
        // Starts V frames in, because in the first overlap of a run the output itself is being
        // faded in.
        for (int t = fromBlock * H + V; t < start; ++t)
            worstBefore =
                testing::worse_of(worstBefore, std::abs(double(out.ch(c)[t]) - at(in.ch(c), t, dBefore[c])));
        for (int t = start + V; t < in.frames - bench.length(); ++t)
            worstAfter =
                testing::worse_of(worstAfter, std::abs(double(out.ch(c)[t]) - at(in.ch(c), t, dAfter[c])));
        const float* W = bench.desc().windows->ramp();
        const float* C = bench.desc().windows->analysisOverRamp();
        for (int i = 0; i < V; ++i) {
            const int t = start + i;
            const double a = W[i] * C[i];  // weight of the new block's head
            // The old block's tail weighs 1 - a and the new head a: at a = 0.25 the output is
            // three quarters the old delay and one quarter the new.
            const double want = (1 - a) * at(in.ch(c), t, dBefore[c]) + a * at(in.ch(c), t, dAfter[c]);
            worstCross = testing::worse_of(worstCross, std::abs(out.ch(c)[t] - want));
        }
        EXPECT_LT(worstBefore, 0.05) << "channel " << c;
        EXPECT_LT(worstAfter, 0.05) << "channel " << c;
        EXPECT_LT(worstCross, 0.05) << "channel " << c << " in the overlap";
    }
}

TEST(ChannelDelay, ChangingSideUsesTheChannelsOwnHistory) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    StageBench bench(12, 2048, fs);
    testing::Planar in(bench.length() + 20 * bench.hop());
    testing::fill_sine(in.ch(0), in.frames, 1000.0, 440.0, fs);
    testing::fill_noise(in.ch(1), in.frames, 20000.0, 4);  // what must not leak into the left
    ChannelDelaySettings s;
    ChannelDelay stage(&s);
    const testing::Planar out = run_controlled(bench, in, s, stage, [&](int b) {
        // With a hop of 2048, block 8 starts at frame 16384 and its first left sample is due from
        // frame 13984. The stage must therefore have kept the left channel's past while only the
        // right one was delayed.
        s.delay = b < 8 ? 0.05f : -0.05f;  // 2400 samples, more than the overlap
        return true;
    });
    int before[2] = {0, 2400}, after[2] = {2400, 0};
    expect_follows(in, out, bench, 0, 8, before, after);
}

TEST(ChannelDelay, ReEnablingAfterSkippedOrZeroDelayBlocksStartsFromTheRecentSignal) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    StageBench bench(11, 512, fs);
    testing::Planar in(bench.length() + 40 * bench.hop());
    testing::fill_noise(in.ch(0), in.frames, 10000.0, 5);
    testing::fill_noise(in.ch(1), in.frames, 10000.0, 6);
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "step skipped" : "delay 0");
        ChannelDelaySettings s;
        ChannelDelay stage(&s);
        const testing::Planar out = run_controlled(bench, in, s, stage, [&](int b) {
            const bool off = b >= 5 && b < 20;
            // In mode 0 the setting stays at 0.03 s and only skip() turns the delay off; in mode 1
            // process() runs throughout and sees a delay of 0.
            s.delay = off && mode == 1 ? 0.0f : 0.03f;  // 1323 samples, more than the hop
            return !(off && mode == 0);
        });
        // The delay is on until block 5, but the checked range starts at block 6, so the state
        // before the change is the off one.
        int off[2] = {0, 0}, on[2] = {0, 1323};
        expect_follows(in, out, bench, 6, 20, off, on);
    }
}

TEST(ChannelDelay, ADelayChangeIsCrossfadedAcrossTheOverlap) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    StageBench bench(12, 2048, fs);
    testing::Planar in(bench.length() + 12 * bench.hop());
    testing::fill_sine(in.ch(1), in.frames, 10000.0, 100.0, fs);
    ChannelDelaySettings s;
    ChannelDelay stage(&s);
    const testing::Planar out = run_controlled(bench, in, s, stage, [&](int b) {
        s.delay = b < 6 ? 0.001f : 0.0013f;  // 48 then 62 samples
        return true;
    });
    int before[2] = {0, 48}, after[2] = {0, 62};
    expect_follows(in, out, bench, 0, 6, before, after);
    // No step: the largest change between samples stays that of the sine.
    double step = 0.0;
    for (int t = 2048; t < in.frames - bench.length(); ++t)
        step = testing::worse_of(step, std::abs(double(out.ch(1)[t]) - out.ch(1)[t - 1]));
    // The steepest change of the sine is 10000 * 2 pi * 100 / 48000 = 130.9 a sample. A hard
    // switch by 14 samples could jump by about 1830.
    EXPECT_LT(step, 10000.0 * 2 * testing::kPi * 100.0 / fs * 1.01);
}

TEST(ChannelDelay, ResetChangesNothingAndNothingAllocates) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, 48000.0f);
    testing::Planar in(bench.length() + 10 * bench.hop()), a(in.frames), b(in.frames);
    testing::fill_noise(in.ch(1), in.frames, 10000.0, 9);
    ChannelDelaySettings s;
    s.delay = 0.002f;
    ChannelDelay one(&s), two(&s);
    int64_t allocations = 0;
    bench.run(in.data.data(), a.data.data(), in.frames,
              [&](StageContext&, BlockDesc& desc, float* planes, int) {
                  // Opened inside the callback, so that only the stage's calls are counted and not
                  // what the bench allocates.
                  testing::AllocationScope scope;
                  one.process(desc, planes);
                  one.reset();
                  allocations += scope.count();
              });
    bench.run(in.data.data(), b.data.data(), in.frames,
              [&](StageContext&, BlockDesc& desc, float* planes, int) { two.process(desc, planes); });
    EXPECT_EQ(allocations, 0);
    // At 48 kHz 0.002 s is 96 samples, so the start of a block needs signal from before it. A
    // reset that dropped this past would make a differ from b.
    EXPECT_EQ(a.data, b.data);
}

}  // namespace
}  // namespace brevant
