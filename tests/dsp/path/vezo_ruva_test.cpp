#include "dsp/path/vezo_ruva.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/sample_pool.h"
#include "platform/log/error_state.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

constexpr int kExponent = 12;
constexpr int kLength = 1 << kExponent;
constexpr float kRate = 44100.0f;

VezoRuvaBandSettings bandOne() {
    VezoRuvaSettings s;
    s.init();
    VezoRuvaBandSettings b = s.band[0];
    b.peakHz = 50.0f;
    b.voicesAboveHz = 300.0f;
    b.voiceRumble = 1.0f;
    return b;
}

// The path's harmonics of `in` on the stage bench (overlap-added).
struct PathRun {
    VezoRuvaBandSettings settings = bandOne();
    std::unique_ptr<VezoRuva_Wideband> path = std::make_unique<VezoRuva_Wideband>(&settings);
    StageBench bench{kExponent, kLength / 2, kRate};
    std::vector<float> input = std::vector<float>(2 * static_cast<size_t>(kPlaneStride));
    bool toggle = false;

    void run(const Planar& in, Planar& out) {
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& c, BlockDesc& d, float* p, int ch) {
                      std::copy(p, p + 2 * static_cast<size_t>(kPlaneStride), input.begin());
                      path->process(c, d, input.data(), p, ch, toggle);
                  });
    }
};

double rms(const float* x, int from, int to) {
    double s = 0.0;
    for (int t = from; t < to; ++t) s += static_cast<double>(x[t]) * x[t];
    return std::sqrt(s / (to - from));
}

TEST(VezoRuvaPath, HighToneGainsNothing) {
    PathRun p;
    const int frames = 12 * kLength;
    Planar in(frames), out(frames);
    for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), frames, 20000.0, 2000.0, kRate, c);
    p.run(in, out);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(testing::db(rms(out.ch(c), 2 * kLength, frames - 2 * kLength) / (20000.0 / std::sqrt(2.0))),
                  -60.0);
}

TEST(VezoRuvaPath, TwoBassTonesGainTheirDifferenceTone) {
    PathRun p;
    const int frames = 16 * kLength;
    Planar in(frames), out(frames);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            in.ch(c)[t] = static_cast<float>(8000.0 * std::sin(2 * testing::kPi * 100.0 * t / kRate) +
                                             8000.0 * std::sin(2 * testing::kPi * 150.0 * t / kRate + 0.4));
    p.run(in, out);
    for (int c = 0; c < 2; ++c) {
        const testing::Tone d =
            testing::measure_tone(out.ch(c), 3 * kLength, frames - 3 * kLength, 50.0, kRate);
        EXPECT_GT(testing::db(d.amplitude / 8000.0), -40.0) << c;
        // And it is bass: nothing comes out at 2 kHz.
        const testing::Tone h =
            testing::measure_tone(out.ch(c), 3 * kLength, frames - 3 * kLength, 2000.0, kRate);
        EXPECT_LT(testing::db(h.amplitude / 8000.0), -60.0) << c;
    }
}

// A path made for fewer channels than a block holds: the harmonics of its
// channels bit for bit as a path made for all of them gives, none beyond.
TEST(VezoRuvaPath, APathMadeForFewerChannelsGivesTheirHarmonicsAndNoneBeyond) {
    constexpr int kChannels = 3;
    const int frames = 12 * kLength;
    Planar in(frames, kChannels);
    for (int c = 0; c < kChannels; ++c)
        for (int t = 0; t < frames; ++t)
            in.ch(c)[t] = static_cast<float>(8000.0 * std::sin(2 * testing::kPi * 100.0 * t / kRate + c) +
                                             8000.0 * std::sin(2 * testing::kPi * 150.0 * t / kRate + 0.4));
    auto run = [&](int room) {
        VezoRuvaBandSettings settings = bandOne();
        auto path = std::make_unique<VezoRuva_Wideband>(&settings, room);
        StageBench bench(kExponent, kLength / 2, kRate, kChannels);
        std::vector<float> input(kChannels * static_cast<size_t>(kPlaneStride));
        bool toggle = false;
        Planar out(frames, kChannels);
        bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext& c, BlockDesc& d, float* p, int ch) {
                      std::copy(p, p + input.size(), input.begin());
                      path->process(c, d, input.data(), p, ch, toggle);
                  });
        return out;
    };
    const Planar all = run(VezoRuva_Wideband::kChannels);
    ASSERT_GT(rms(all.ch(kChannels - 1), 2 * kLength, frames - 2 * kLength), 1.0);
    for (int room : {2, 1}) {
        const Planar some = run(room);
        for (int c = 0; c < kChannels; ++c)
            for (int t = 0; t < frames; ++t)
                ASSERT_EQ(some.ch(c)[t], c < room ? all.ch(c)[t] : 0.0f) << room << " " << c << " " << t;
    }
}

// A voice rumble below 0 (outside its range) allows none, like 0: the
// path's output is 0's bit for bit.  It squared the negative factor, so -1
// gave a bass tone the harmonics of +1 and -5 a limit five times wider
// than the largest setting allows.
TEST(VezoRuvaPath, NegativeVoiceRumbleAllowsNone) {
    const int frames = 12 * kLength;
    Planar in(frames);
    for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), frames, 8000.0, 50.0, kRate, c);
    auto run = [&](float rumble) {
        PathRun p;
        p.settings.voiceRumble = rumble;
        Planar out(frames);
        p.run(in, out);
        return out;
    };
    const Planar none = run(0.0f);
    EXPECT_GT(rms(run(1.0f).ch(0), 2 * kLength, frames - 2 * kLength), 30.0);
    for (float rumble : {-1.0f, -5.0f, -50.0f}) {
        const Planar out = run(rumble);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(testing::max_difference(out.ch(c), none.ch(c), 0, frames), 0.0) << rumble << " " << c;
    }
}

// A level outside its range (0 to 8) acts as its nearest end, bit for bit:
// at 1e30 the harmonics left the range the chain keeps (with a multiband
// on, quendra wrote silence), and below 0 they were inverted.
TEST(VezoRuvaPath, LevelOutsideItsRangeActsAsItsNearestEnd) {
    const int frames = 12 * kLength;
    Planar in(frames);
    for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), frames, 8000.0, 50.0, kRate, c);
    auto run = [&](float level) {
        PathRun p;
        p.settings.level = level;
        Planar out(frames);
        p.run(in, out);
        return out;
    };
    struct Case {
        float level, acts;
    };
    for (const Case c : {Case{1e30f, 8.0f}, Case{9.0f, 8.0f}, Case{-1.0f, 0.0f}, Case{NAN, 0.0f}}) {
        const Planar out = run(c.level), expected = run(c.acts);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(std::equal(out.ch(ch), out.ch(ch) + frames, expected.ch(ch))) << c.level << " " << ch;
    }
}

// A look-at factor above its range (1 to 20) acts as 20, bit for bit: from
// a file, 200 took the spectral limit up to a quarter of the rate, and the
// path cost about three times the whole chain.
TEST(VezoRuvaPath, LookAtAboveItsRangeActsAsItsTop) {
    const int frames = 12 * kLength;
    Planar in(frames);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            in.ch(c)[t] = static_cast<float>(8000.0 * std::sin(2 * testing::kPi * 50.0 * t / kRate + c) +
                                             2000.0 * std::sin(2 * testing::kPi * 3000.0 * t / kRate));
    auto run = [&](float lookAt) {
        PathRun p;
        p.settings.lookAtFactor = lookAt;
        Planar out(frames);
        p.run(in, out);
        return out;
    };
    const Planar top = run(20.0f);
    for (float lookAt : {200.0f, 1e30f}) {
        const Planar out = run(lookAt);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(std::equal(out.ch(ch), out.ch(ch) + frames, top.ch(ch))) << lookAt << " " << ch;
    }
}

TEST(VezoRuvaPath, LongSilenceWithFlushToZeroStaysFinite) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);  // flush-to-zero, denormals-are-zero
    PathRun p;
    const int frames = static_cast<int>(11 * kRate) + 4 * kLength;
    Planar in(frames), out(frames);
    const int loud = static_cast<int>(10 * kRate);
    for (int c = 0; c < 2; ++c)
        for (int t = loud; t < frames; ++t) in.ch(c)[t] = static_cast<float>(8000.0 * std::sin(0.01 * t));
    p.run(in, out);
    _mm_setcsr(saved);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t) ASSERT_TRUE(std::isfinite(out.ch(c)[t])) << c << " " << t;
    EXPECT_GT(rms(out.ch(0), loud + kLength, frames - kLength), 0.0);
}

// Over silence both followers fall by 0.9995 per sample at 44.1 kHz, the
// same fall per second at every rate: over a silent hop of P samples by
// 0.9995^(44100 P / fs).
TEST(VezoRuvaPath, FollowersFallAtTheSameSpeedPerSecondAtEveryRate) {
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        VezoRuvaBandSettings st = bandOne();
        auto path = std::make_unique<VezoRuva_Wideband>(&st);
        StageBench bench(kExponent, kLength / 2, fs);
        BlockDesc& d = bench.desc();
        const int P = d.length - d.overlap;
        std::vector<float> loud(2 * static_cast<size_t>(kPlaneStride)), silent(loud.size(), 0.0f),
            out(loud.size());
        for (int c = 0; c < 2; ++c)
            testing::fill_sine(loud.data() + kPlaneStride * c, kLength, 8000.0, 60.0, fs);
        bool toggle = false;
        // A loud block, then a silent one: the next silent block carries no
        // tail of the loud one.
        for (const float* x : {loud.data(), silent.data()}) {
            reset_ss(d.pool);
            path->process(bench.context(), d, x, out.data(), 2, toggle);
        }
        const float K = path->peak_in[0], Q = path->peak_low[0];
        ASSERT_GT(K, 1.0f);
        ASSERT_GT(Q, 1.0f);
        reset_ss(d.pool);
        path->process(bench.context(), d, silent.data(), out.data(), 2, toggle);
        const double fall = std::pow(0.9995, 44100.0 * P / fs);
        EXPECT_NEAR(path->peak_in[0] / K / fall, 1.0, 1e-3) << fs;
        EXPECT_NEAR(path->peak_low[0] / Q / fall, 1.0, 1e-3) << fs;
    }
}

// The low band keeps the bins up to c = trunc(voices above x N / fs), half
// of bin c + 1 and nothing above.  Reference: its follower over the first
// hop of a bin-centred tone at those shares (falling by 0.9995 a sample,
// the head weighted by the synthesis window).
TEST(VezoRuvaPath, LowBandKeepsBinsUpToTheVoicesAndHalfTheNext) {
    const int c = static_cast<int>(300.0 * kLength / kRate);
    ASSERT_EQ(c, 27);
    const struct {
        int bin;
        double share;
    } cases[] = {{c, 1.0}, {c + 1, 0.5}, {c + 2, 0.0}};
    const double A = 8000.0;
    for (const auto& t : cases) {
        VezoRuvaBandSettings st = bandOne();
        auto path = std::make_unique<VezoRuva_Wideband>(&st);
        StageBench bench(kExponent, kLength / 8, kRate);
        std::vector<float> in(2 * static_cast<size_t>(kPlaneStride)), out(in.size());
        for (int k = 0; k < 2; ++k)
            testing::fill_sine(in.data() + kPlaneStride * k, kLength, A, t.bin * kRate / kLength, kRate, 1.0);
        bool toggle = false;
        reset_ss(bench.desc().pool);
        path->process(bench.context(), bench.desc(), in.data(), out.data(), 2, toggle);
        const BlockDesc& d = bench.desc();
        const float* w = d.windows->analysisOverRamp();
        double Q = 1.0;
        for (int k = 0; k < d.length - d.overlap; ++k)
            Q = std::max(Q * 0.9995, std::abs(t.share * in[k] * (k < d.overlap ? w[k] : 1.0f)));
        EXPECT_NEAR(path->peak_low[0] / A, Q / A, 1e-3) << t.bin;
    }
}

TEST(VezoRuvaPath, NoAllocationInTheBlockEntry) {
    PathRun p;
    BlockDesc& d = p.bench.desc();
    std::vector<float> in(2 * static_cast<size_t>(kPlaneStride)), out(in.size());
    testing::fill_noise(in.data(), kLength, 5000.0, 1);
    reset_ss(d.pool);
    testing::AllocationScope scope;
    p.path->process(p.bench.context(), d, in.data(), out.data(), 2, p.toggle);
    EXPECT_EQ(scope.count(), 0);
}

TEST(VezoRuvaStep, NeitherPathOnSelectsNothing) {
    VezoRuvaSettings s;
    s.init();
    VezoRuva stage(&s);
    EXPECT_FALSE(stage.select(false).any());  // the stage's switch is off
    s.enabled = true;
    EXPECT_TRUE(stage.select(false).any());
    s.band[0].enabled = s.band[1].enabled = false;
    EXPECT_FALSE(stage.select(true).any());
}

// With the incoming copy and weight c, path 1's share of block and copy is
// c x path 1 whether path 2 is on or not; path 2 adds c x its own once.
TEST(VezoRuvaStep, PathOneShareDoesNotDependOnPathTwo) {
    VezoRuvaSettings s;
    s.init();
    s.enabled = true;
    VezoRuva stage(&s);
    const int L = 256;
    std::vector<float> o0(2 * static_cast<size_t>(kPlaneStride)), o1(o0.size());
    testing::fill_noise(o0.data(), L, 100.0, 3);
    testing::fill_noise(o1.data(), L, 100.0, 4);
    const float* org[2] = {o0.data(), o1.data()};
    const float c = 0.6f;
    bool toggle = false;
    for (bool second : {false, true}) {
        s.band[1].enabled = second;
        const VezoRuvaSelection sel = stage.select(false);
        std::vector<float> block(o0.size(), 1.0f), copy(o0.size(), 2.0f);
        VezoRuva::mix(sel, block.data(), copy.data(), 1, L, c, org, toggle);
        for (int k = 0; k < L; ++k) {
            const double path2 = second ? c * o1[k] : 0.0;
            ASSERT_NEAR(block[k], 1.0 + c * o0[k] + path2, 1e-4) << second << " " << k;
            ASSERT_NEAR(copy[k], 2.0 + c * o0[k] + path2, 1e-4) << second << " " << k;
        }
    }
}

TEST(VezoRuvaStep, HighPassedSumIsAddedOnce) {
    VezoRuvaSettings s;
    s.init();
    s.enabled = true;
    s.band[1].difference = true;  // path 2 heard alone would be chosen without the filter
    VezoRuva stage(&s);
    StageBench bench(kExponent, kLength / 2, kRate);
    IirFilterSettings iirSettings;
    OutputFilterIIR iir(&iirSettings);
    OutputFilter fir(0, 0, 0, false);
    std::vector<float> block(2 * static_cast<size_t>(kPlaneStride)), o0(block.size()), o1(block.size());
    for (int c = 0; c < 2; ++c)
        testing::fill_sine(block.data() + kPlaneStride * c, kLength, 8000.0, 80.0, kRate);
    float* org[2] = {o0.data(), o1.data()};
    VezoRuvaSelection sel = stage.select(true);
    ASSERT_TRUE(sel.only2);
    bool toggle = false;
    reset_ss(bench.pool());
    stage.generate(bench.context(), bench.desc(), block.data(), 2, sel, org, 30.0f, iir, fir, toggle);
    EXPECT_TRUE(sel.only1);
    EXPECT_FALSE(sel.only2);
    // Both filters cut at the relative high-pass times the given frequency.
    EXPECT_FLOAT_EQ(iir.cutoff_hz, 0.67f * 30.0f);
    EXPECT_FLOAT_EQ(fir.settings->highpassHz, 0.67f * 30.0f);
    std::vector<float> mixed(block.size(), 0.0f);
    const float* org2[2] = {o0.data(), o1.data()};
    VezoRuva::mix(sel, mixed.data(), nullptr, 2, kLength, 1.0f, org2, toggle);
    for (int k = 0; k < kLength; ++k) ASSERT_EQ(mixed[k], o0[k]);
}

// With its first work area claimed and the second refused, the call gives
// back only the first: the refused claim's own report is the last message,
// not a release of a null set ("release_ss: index >= 0 ...").
TEST(VezoRuvaPath, ARefusedSecondAreaGivesBackOnlyTheFirst) {
    PathRun p;
    const int frames = 4 * kLength;
    Planar in(frames), out(frames);
    for (int c = 0; c < 2; ++c) testing::fill_sine(in.ch(c), frames, 8000.0, 60.0, kRate);
    p.bench.run(in.data.data(), out.data.data(), in.frames,
                [&](StageContext& c, BlockDesc& d, float* x, int ch) {
                    std::copy(x, x + 2 * static_cast<size_t>(kPlaneStride), p.input.begin());
                    d.pool->failAtClaim = d.pool->claimCount + 1;
                    p.path->process(c, d, p.input.data(), x, ch, p.toggle);
                    d.pool->failAtClaim = -1;
                    EXPECT_EQ(last_message(), "claim_ss: result != NULL");
                });
}

}  // namespace
}  // namespace brevant
