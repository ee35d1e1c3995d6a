#include "dsp/path/stereo_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "platform/log/assert_log.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

// L = a + k b, R = a - k b from two noises: the width is about k.
testing::Planar stereo_noise(int frames, double k, unsigned seed) {
    testing::Planar x(frames);
    std::vector<float> a(frames), b(frames);
    testing::fill_noise(a.data(), frames, 6000.0, seed);
    testing::fill_noise(b.data(), frames, 6000.0, seed + 1);
    for (int t = 0; t < frames; ++t) {
        x.ch(0)[t] = static_cast<float>(a[t] + k * b[t]);
        x.ch(1)[t] = static_cast<float>(a[t] - k * b[t]);
    }
    return x;
}

using Control = std::function<bool(int block)>;  // false: the step is skipped

testing::Planar run(StageBench& bench, const testing::Planar& in, StereoDelay& stage,
                    const Control& control = {}) {
    testing::Planar out(in.frames);
    int block = 0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                  if (!control || control(block))
                      stage.process(ctx, desc, planes);
                  else
                      stage.skip();
                  ++block;
              });
    return out;
}

// What the stage added to the left channel.
std::vector<float> added(const testing::Planar& in, const testing::Planar& out) {
    std::vector<float> a(in.frames);
    for (int t = 0; t < in.frames; ++t) a[t] = out.ch(0)[t] - in.ch(0)[t];
    return a;
}

// Lag (0 .. maxLag) at which a correlates best with b delayed.
int best_lag(const std::vector<float>& a, const float* b, int from, int to, int maxLag, int around = -1) {
    int best = 0;
    double top = -1.0;
    const int lo = around < 0 ? 0 : std::max(0, around - 64), hi = around < 0 ? maxLag : around + 64;
    for (int lag = lo; lag <= hi; ++lag) {
        double s = 0.0;
        for (int t = from; t < to; ++t) s += double(a[t]) * b[t - lag];
        if (s > top) top = s, best = lag;
    }
    return best;
}

TEST(StereoDelay, TheAddedSideIsDelayedByWholeSamples) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float ms, fs;
        int samples;
        int overlap;  // below half the block, part of it runs outside the overlaps
    };
    const Case cases[] = {{5.0f, 48000.0f, 240, 2048},
                          {-1.0f, 48000.0f, 48, 2048},
                          {10.0f, 44100.0f, 441, 2048},
                          {1000.0f, 48000.0f, 16383, 2048},
                          {5.0f, 48000.0f, 240, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms at " << c.fs << ", overlap " << c.overlap);
        EXPECT_EQ(StereoDelay::delaySamples(c.ms, c.fs), c.samples);
        StageBench bench(12, c.overlap, c.fs);
        const testing::Planar in = stereo_noise(c.samples + 30000, 0.2, 3);
        StereoDelaySettings s;
        s.delayMs = c.ms;
        StereoDelay stage(&s);
        const testing::Planar out = run(bench, in, stage);
        const std::vector<float> a = added(in, out);
        std::vector<float> side(in.frames);
        for (int t = 0; t < in.frames; ++t) side[t] = in.ch(0)[t] - in.ch(1)[t];
        const int from = c.samples + 8192, to = in.frames - 4096;
        EXPECT_EQ(
            best_lag(a, side.data(), from, std::min(to, from + 6000), 400, c.samples > 400 ? c.samples : -1),
            c.samples);
        double worst = 0.0, level = 0.0;
        for (int t = 2048; t < to; ++t) {
            worst = testing::worse_of(
                worst, std::abs(double(out.ch(1)[t]) - in.ch(1)[t] + a[t]));  // minus on the right
            level = testing::worse_of(level, std::abs(double(a[t])));
        }
        EXPECT_GT(level, 100.0);
        EXPECT_LT(worst, 0.01);
    }
}

// With the band limit open and the limiter, switch-off and volume factors
// held at 1, the stage adds boost / 2 times L - R times the small-width
// factor.
TEST(StereoDelay, AddsHalfTheBoostTimesTheSide) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float boost, smaller;
        double factor, tolerance;  // of boost / 2, and of the level
    };
    // A width of 0.3 at 1.5 times the small limit (0.2) gives a small-width factor of 0.5.
    const Case cases[] = {{1.0f, 0.001f, 1.0, 1e-3}, {0.5f, 0.001f, 1.0, 1e-3}, {1.0f, 0.2f, 0.5, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "boost " << c.boost << ", small limit " << c.smaller);
        StageBench bench(12, 2048, 48000.0f);
        StereoDelaySettings s;
        s.delayMs = 5.0f;  // 240 samples
        s.boost = c.boost;
        s.limitBelow = 100.0f;
        s.widerThan = 200.0f;
        s.smallerThan = c.smaller;
        s.switchOffSpeed = 1e-3f;
        s.volumeEffect = 0.0f;
        s.hpFrom = s.hpTo = 0.0f;
        s.lpFrom = s.lpTo = 24000.0f;
        s.lpEndLevel = 1.0f;
        StereoDelay stage(&s);
        const testing::Planar in = stereo_noise(40000, 0.3, 5);
        const std::vector<float> a = added(in, run(bench, in, stage));
        double worst = 0.0, level = 0.0;
        for (int t = 16384; t < in.frames - 4096; ++t) {
            const double want = c.factor * c.boost / 2.0 * (double(in.ch(0)[t - 240]) - in.ch(1)[t - 240]);
            worst = testing::worse_of(worst, std::abs(a[t] - want));
            level = testing::worse_of(level, std::abs(want));
        }
        EXPECT_GT(level, 500.0);
        EXPECT_LT(worst, c.tolerance * level);
    }
}

TEST(StereoDelay, MonoInputAndNoBoostPassUnchanged) {
    ASSERT_TRUE(init_fft());
    StageBench bench(11, 1024, 48000.0f);
    testing::Planar in = stereo_noise(20000, 0.0, 7);  // left = right
    for (float boost : {1.0f, 0.0f}) {
        StereoDelaySettings s;
        s.boost = boost;
        StereoDelay stage(&s);
        const testing::Planar& x = boost == 0.0f ? stereo_noise(20000, 0.3, 9) : in;
        bool same = true;
        int block = 0;
        bench.run(x.data.data(), std::vector<float>(2 * x.frames).data(), x.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                      std::vector<float> before(planes, planes + 2 * kPlaneStride);
                      stage.process(ctx, desc, planes);
                      same = same && std::equal(before.begin(), before.end(), planes);
                      ++block;
                  });
        EXPECT_TRUE(same) << "boost " << boost;
    }
}

TEST(StereoDelay, WidthOutsideTheWindowSwitchesTheEffectOff) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, 48000.0f);
    struct Case {
        double k;       // input width
        float smaller;  // "do nothing if smaller than"
        bool on;        // whether the effect stays on
    };
    // Independent channels are wider than 0.66; 0.003 is below the small limit;
    // twice the small limit keeps the small-width factor at 1.
    const Case cases[] = {
        {1.0, 0.02f, false}, {0.003, 0.02f, false}, {0.2, 0.02f, true}, {0.04, 0.02f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.k);
        StereoDelaySettings s;
        s.smallerThan = c.smaller;
        s.switchOffSpeed = 1e-3f;
        StereoDelay stage(&s);
        const testing::Planar in = stereo_noise(96000, c.k, 11);
        run(bench, in, stage);
        if (c.on)
            EXPECT_GT(stage.shown_gain.load(), 0.2f);
        else
            EXPECT_LT(stage.shown_gain.load(), 0.01f);
    }
}

TEST(StereoDelay, RunawayStateIsBroughtBackToOne) {
    ASSERT_TRUE(init_fft());
    StageBench bench(10, 256, 48000.0f);
    StereoDelaySettings s;
    StereoDelay stage(&s);
    const testing::Planar in = stereo_noise(bench.length() + 3 * bench.hop(), 0.2, 13);
    int block = 0;
    testing::Planar out(in.frames);
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                  if (block++ == 1) {
                      stage.state.atten = NAN;
                      stage.state.mid_level = INFINITY;
                      stage.state.punch = -1e30f;
                  }
                  stage.process(ctx, desc, planes);
              });
    for (float v : {stage.state.atten, stage.state.mid_level, stage.state.punch})
        EXPECT_TRUE(std::isfinite(v));
    for (float v : out.data) ASSERT_TRUE(std::isfinite(v));
}

// An end level or a volume effect outside 0 .. 1 and a boost outside 0 .. 3
// act as the nearest end, bit for bit: an end level or a volume effect of
// +-1e30 and a boost of -1e30 took the side past the float range (the chain
// then wrote silence).
TEST(StereoDelay, ValuesOutsideTheirRangesActAsTheNearestEnd) {
    ASSERT_TRUE(init_fft());
    StageBench bench(11, 1024, 48000.0f);
    const testing::Planar in = stereo_noise(30000, 0.3, 23);
    using Field = float StereoDelaySettings::*;
    auto output = [&](Field field, float value) {
        StereoDelaySettings s;
        s.*field = value;
        StereoDelay stage(&s);
        return run(bench, in, stage);
    };
    struct Case {
        const char* name;
        Field field;
        float value, acts;
    };
    const Field end = &StereoDelaySettings::lpEndLevel, boost = &StereoDelaySettings::boost,
                volume = &StereoDelaySettings::volumeEffect;
    const Case cases[] = {{"end level", end, 1e30f, 1.0f},       {"end level", end, 2.0f, 1.0f},
                          {"end level", end, -1e30f, 0.0f},      {"end level", end, -0.5f, 0.0f},
                          {"end level", end, NAN, 0.0f},         {"boost", boost, -1e30f, 0.0f},
                          {"boost", boost, -1.0f, 0.0f},         {"boost", boost, 1e30f, 3.0f},
                          {"boost", boost, 5.0f, 3.0f},          {"volume effect", volume, 1e30f, 1.0f},
                          {"volume effect", volume, 2.0f, 1.0f}, {"volume effect", volume, -1e30f, 0.0f},
                          {"volume effect", volume, -1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.value);
        const testing::Planar expected = output(c.field, c.acts);
        EXPECT_EQ(output(c.field, c.value).data, expected.data);
    }
    // Each reaches the output.
    for (const Field f : {end, volume})
        EXPECT_GT(testing::max_difference(output(f, 1.0f).ch(0), output(f, 0.0f).ch(0), 0, in.frames), 10.0);
    EXPECT_GT(testing::max_difference(output(boost, 3.0f).ch(0), in.ch(0), 0, in.frames), 100.0);
}

// Speeds set outside their ranges (a settings file may hold any number)
// leave the output finite and the stage working.
TEST(StereoDelay, SpeedsOutsideTheirRangesKeepTheOutputFinite) {
    ASSERT_TRUE(init_fft());
    StageBench bench(11, 1024, 48000.0f);
    struct Case {
        float release, attack, switchOff;
    } cases[] = {{-1.5f, 0.01f, 1.4e-5f},
                 {1e-3f, 2.0f, 1.4e-5f},
                 {1e-3f, 1000.0f, 1.4e-5f},
                 {1e-3f, 0.01f, 1.5f},
                 {-1e30f, 1e30f, 1e30f}};
    const testing::Planar in = stereo_noise(48000, 0.2, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.release << " " << c.attack << " " << c.switchOff);
        StereoDelaySettings s;
        s.attenRelease = c.release;
        s.attenAttack = c.attack;
        s.switchOffSpeed = c.switchOff;
        StereoDelay stage(&s);
        const testing::Planar out = run(bench, in, stage);
        double e = 0.0;
        for (int t = 0; t < in.frames; ++t) {
            ASSERT_TRUE(std::isfinite(out.ch(0)[t]) && std::isfinite(out.ch(1)[t])) << t;
            e += double(out.ch(0)[t]) * out.ch(0)[t];
        }
        EXPECT_GT(e, 0.0);
        EXPECT_TRUE(std::isfinite(stage.shown_gain.load()));
    }
}

// One finite sample far out of range makes the rise sum infinite; some
// seconds on, the stage adds what it adds without it.
TEST(StereoDelay, AnOutOfRangeSampleLeavesNoLastingSpeedUp) {
    ASSERT_TRUE(init_fft());
    StageBench bench(11, 512, 48000.0f);
    const int frames = 48000 * 8;
    const testing::Planar clean = stereo_noise(frames, 0.1, 21);
    testing::Planar spiked = clean;
    spiked.ch(0)[48000] = 3e19f;
    StereoDelaySettings s;
    StereoDelay a(&s), b(&s);
    const testing::Planar outClean = run(bench, clean, a);
    const testing::Planar outSpiked = run(bench, spiked, b);
    EXPECT_TRUE(std::isfinite(b.state.rise_sum));
    double e = 0.0, d = 0.0;
    for (int t = 6 * 48000; t < frames; ++t) {
        e += double(outClean.ch(0)[t] - clean.ch(0)[t]) * (outClean.ch(0)[t] - clean.ch(0)[t]);
        d += double(outSpiked.ch(0)[t] - outClean.ch(0)[t]) * (outSpiked.ch(0)[t] - outClean.ch(0)[t]);
    }
    ASSERT_GT(e, 0.0);
    EXPECT_LT(d, 0.01 * e);  // 20 dB below what the stage adds
}

TEST(StereoDelay, ReEnablingDoesNotReplayTheOldSide) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, 48000.0f);
    const int H = bench.hop();
    // Wide programme for 10 blocks, then mono: the mono part must come out
    // unchanged, also in the first d samples after the step runs again.
    testing::Planar in = stereo_noise(bench.length() + 30 * H, 0.3, 15);
    const int monoFrom = 10 * H;
    for (int t = monoFrom - 2048; t < in.frames; ++t) in.ch(1)[t] = in.ch(0)[t];
    StereoDelaySettings s;
    s.delayMs = 60.0f;  // 2880 samples, more than the overlap
    // Off for blocks 10 .. 19, where the chain calls skip().
    StereoDelay stage(&s);
    const testing::Planar out = run(bench, in, stage, [](int b) { return b < 10 || b >= 20; });
    double worst = 0.0;
    for (int t = 20 * H; t < in.frames - bench.length(); ++t)
        worst = testing::worse_of(worst, std::abs(double(out.ch(0)[t]) - in.ch(0)[t]));
    EXPECT_LT(worst, 0.01);

    // Without skip() the ring would still hold the wide programme.
    StereoDelay stale(&s);
    testing::Planar leaked(in.frames);
    int block = 0;
    bench.run(in.data.data(), leaked.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                  if (block < 10 || block >= 20) stale.process(ctx, desc, planes);
                  ++block;
              });
    worst = 0.0;
    for (int t = 20 * H; t < 20 * H + 2880; ++t)
        worst = testing::worse_of(worst, std::abs(double(leaked.ch(0)[t]) - in.ch(0)[t]));
    EXPECT_GT(worst, 100.0);
}

// A side step inside a block with instant level followers and attack: the
// gain falls from boost / 2 to boost / 2 x limit / boosted at the step, and
// the side is scaled by it from A samples earlier, A the look-ahead rounded
// to whole samples and up to a multiple of 8.
TEST(StereoDelay, TheGainLooksAheadByWholeMultiplesOfEight) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float ms, fs;
        int ahead;
    };
    const Case cases[] = {{1.1f, 48000.0f, 56}, {0.1f, 44100.0f, 8}, {2.0f, 48000.0f, 96}};
    const double a = 1000.0, s1 = 200.0, s2 = 1000.0;  // mid 2 a, side s1 then s2
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms at " << c.fs);
        StageBench bench(12, 1024, c.fs);
        // The step sits in the part of the fourth block no other block shares.
        const int step = 3 * bench.hop() + 1800;
        testing::Planar in(5 * bench.hop() + bench.length());
        for (int t = 0; t < in.frames; ++t) {
            const double s = t < step ? s1 : s2;
            in.ch(0)[t] = static_cast<float>(a + s / 2);
            in.ch(1)[t] = static_cast<float>(a - s / 2);
        }
        StereoDelaySettings st;
        st.delayMs = 0.0f;
        st.lookaheadMs = c.ms;
        st.boost = 1.0f;
        st.limitBelow = 0.25f;
        st.widerThan = 200.0f;
        st.smallerThan = 0.001f;
        st.followAttack = 1.0f;
        st.attenAttack = 1.0f;
        st.volumeEffect = 0.0f;
        st.hpFrom = st.hpTo = 0.0f;
        st.lpFrom = st.lpTo = c.fs / 2;
        st.lpEndLevel = 1.0f;
        StereoDelay stage(&st);
        const std::vector<float> add = added(in, run(bench, in, stage));
        // Before the step the width (s1 / 2 a) is under the limit: the gain is boost / 2.
        const double eps = 1.0 / 0.01;  // the smallest "smaller than" the width divides by
        const double boosted = (1.0 + s2) / (eps + 2 * a);
        const double late = 0.5 * st.limitBelow / boosted;
        int first = -1;
        for (int t = step - 200; t < step && first < 0; ++t)
            if (add[t] < 0.5 * (0.5 * s1 + late * s1)) first = t;
        EXPECT_EQ(step - first, c.ahead);
        double worst = 0.0;
        for (int t = step - 200; t < step + 200; ++t) {
            const double want = t < step - c.ahead ? 0.5 * s1 : (t < step ? late * s1 : late * s2);
            worst = testing::worse_of(worst, std::abs(add[t] - want));
        }
        EXPECT_LT(worst, 1e-3 * s2);
    }
}

TEST(StereoDelay, BlockSplitGivesNearlyTheSameOutput) {
    ASSERT_TRUE(init_fft());
    const testing::Planar in = stereo_noise(60000, 0.2, 17);
    StereoDelaySettings s;
    s.lookaheadMs = 0.0f;
    StereoDelay a(&s), b(&s);
    StageBench one(12, 2048, 48000.0f), two(11, 1024, 48000.0f);
    const testing::Planar x = run(one, in, a), y = run(two, in, b);
    const std::vector<float> ax = added(in, x), ay = added(in, y);
    double err = 0.0, ref = 0.0;
    for (int t = 20000; t < in.frames - 4096; ++t) {
        err += (ax[t] - ay[t]) * (ax[t] - ay[t]);
        ref += ax[t] * ax[t];
    }
    // The band limit is spectral per block and the tail's gains are
    // provisional, so the split changes the added side a little.
    const double e = 10 * std::log10(err / ref);
    RecordProperty("split_error_db", std::to_string(e));
    EXPECT_LT(e, -30.0);
}

// The chunked, vectorised detector against its one-sample-at-a-time form:
// every geometry (chunks cut at the block's hop, hops not a multiple of
// four, no overlap), width steps and bursts, silence, full scale, one sample
// far out of range, skipped blocks and settings far off their ranges give
// the same output, state and display values to the bit.
TEST(StereoDelay, MatchesItsReferencePathBitForBit) {
    ASSERT_TRUE(init_fft());
    struct Case {
        int exponent, overlap;
        float rate;
        int input;  // 0 noise, 1 bursts of side over a tone, 2 silence stretches, 3 full scale, 4 one huge
                    // sample
        std::function<void(StereoDelaySettings&)> set;
    };
    const Case cases[] = {
        {12, 2048, 48000.0f, 0, [](StereoDelaySettings&) {}},
        {11, 1024, 44100.0f, 1, [](StereoDelaySettings& s) { s.lookaheadMs = 0.0f; }},
        {9, 100, 32000.0f, 2, [](StereoDelaySettings& s) { s.speedup = 40.0f, s.dropSpeed = 1e-5f; }},
        {12, 0, 48000.0f, 3, [](StereoDelaySettings& s) { s.boost = 3.0f, s.smallerThan = 0.2f; }},
        {10, 700, 96000.0f, 4, [](StereoDelaySettings& s) { s.contrastMid = 1e30f, s.volumeEffect = -1.0f; }},
        {8, 77, 48000.0f, 0,
         [](StereoDelaySettings& s) { s.followAttack = 2.0f, s.limitBelow = -1.0f, s.widerThan = 0.0f; }},
        {12, 1024, 48000.0f, 1,
         [](StereoDelaySettings& s) {
             s.attenRelease = -0.5f, s.switchOffSpeed = 0.5f, s.detectAttack = 1.0f;
         }},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        const Case& k = cases[c];
        constexpr int kFrames = 24000;
        testing::Planar in = stereo_noise(kFrames, 0.3, 40 + static_cast<unsigned>(c));
        for (int t = 0; t < kFrames; ++t) {
            float& l = in.ch(0)[t];
            float& r = in.ch(1)[t];
            if (k.input == 1) {
                const float side = (t / 1500) % 2 ? 4000.0f * std::sin(0.031f * t) : 0.0f;
                l = 8000.0f * std::sin(0.013f * t) + side;
                r = 8000.0f * std::sin(0.013f * t) - side;
            } else if (k.input == 2 && (t / 2500) % 2) {
                l = r = 0.0f;
            } else if (k.input == 3) {
                l = t % 7 < 3 ? 32767.0f : -32768.0f;
                r = t % 5 < 2 ? -32768.0f : 32767.0f;
            } else if (k.input == 4 && t == kFrames / 2) {
                l = 1e30f;
            }
        }
        StereoDelaySettings s;
        k.set(s);
        StereoDelay fast(&s), reference(&s);
        reference.referencePath = true;
        StageBench fastBench(k.exponent, k.overlap, k.rate), referenceBench(k.exponent, k.overlap, k.rate);
        auto skipSome = [](int block) { return block % 7 != 3; };
        const testing::Planar x = run(fastBench, in, fast, skipSome),
                              y = run(referenceBench, in, reference, skipSome);
        EXPECT_EQ(0, std::memcmp(x.data.data(), y.data.data(), x.data.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(&fast.state, &reference.state, sizeof fast.state));
        EXPECT_EQ(fast.shown_added.load(), reference.shown_added.load());
    }
}

TEST(StereoDelay, WithoutSampleSetsTheBlockPassesAndNothingAllocates) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, 48000.0f);
    const testing::Planar in = stereo_noise(bench.length() + 4 * bench.hop(), 0.2, 19);
    StereoDelaySettings s;
    StereoDelay stage(&s);
    int64_t allocations = 0;
    bool passed = true;
    int block = 0;
    bench.run(in.data.data(), std::vector<float>(2 * in.frames).data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                  if (block++ == 2) {
                      float* held[max_ss];
                      for (auto& h : held) h = claim_ss(desc.pool);
                      std::vector<float> before(planes, planes + 2 * kPlaneStride);
                      stage.process(ctx, desc, planes);
                      passed = std::equal(before.begin(), before.end(), planes);
                      for (auto* h : held) release_ss(desc.pool, h);
                      flush_logs();  // the failed claim's log line is written (and allocated) now
                      return;
                  }
                  testing::AllocationScope scope;
                  stage.process(ctx, desc, planes);
                  allocations += scope.count();
              });
    EXPECT_TRUE(passed);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace brevant
