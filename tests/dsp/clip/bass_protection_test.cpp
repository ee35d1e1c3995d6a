#include "dsp/clip/bass_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/dsp/dynamics/interleaved_bench.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::InterleavedBench;
using testing::Planar;

constexpr double kPi = 3.14159265358979323846;

// The gain factor computed in double precision from its definition.
double referenceFactor(double clip, double boost) {
    const double b = clip * 327.68;
    const double a = std::sqrt(0.01 * std::max(0.0, boost));
    const double x = std::clamp(kPi / 2 / (b + 1e-25) * a * 1e-4, -kPi / 2, kPi / 2);
    const double F = std::sin(x) * b / (std::sin(kPi / 2 * a) + 1e-25) * 1e4;
    return 1.0 + (std::max(1.0, F) - 1.0) * 1.4;
}

TEST(BassProtectionGainFactor, MatchesItsDefinitionAndKnownValues) {
    struct Case {
        float clip, boost;
        double expected;  // < 0: only the reference
    };
    const Case cases[] = {
        {100.0f, 0.0f, 1.0},   {140.0f, 0.0f, 1.0}, {100.0f, 100.0f, 1.7991148}, {50.0f, 50.0f, 1.3354645},
        {100.0f, -50.0f, 1.0}, {0.0f, 0.0f, 1.0},   {120.0f, 30.0f, -1.0},
    };
    for (const Case& c : cases) {
        LoudnessProtectionSettings s;
        s.clipLevel = c.clip;
        s.deepBassBoost = c.boost;
        const float f = ImprovedLoudnessDistortionProtection::gainFactor(s);
        EXPECT_NEAR(f, referenceFactor(c.clip, c.boost), 1e-6 * 2) << c.clip << " " << c.boost;
        if (c.expected > 0) {
            EXPECT_NEAR(f, c.expected, 1e-6 * 2) << c.clip << " " << c.boost;
        }
    }
    LoudnessProtectionSettings zero;
    zero.deepBassBoost = 0.0f;
    EXPECT_EQ(ImprovedLoudnessDistortionProtection::gainFactor(zero), 1.0f);
}

TEST(Loudness2, BinsAreLimitedToTheReferenceAndWeakOnesRaised) {
    struct Case {
        float processedOverReference, gain;
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {0.1f, 3.0f}, {2.0f, 0.5f}};
    Loudness2 l;
    l.enabled = 1;
    const int half = 1024;
    for (const Case& c : cases) {
        // Nothing in the lowest bins: g = 1.
        std::vector<float> s(4 * (half + 2), 0.0f), r(4 * (half + 2), 0.0f);
        const int k = 100;
        r[4 * k] = 3000.0f;
        r[4 * k + 1] = -4000.0f;
        s[4 * k] = 3000.0f * c.processedOverReference;
        s[4 * k + 1] = -4000.0f * c.processedOverReference;
        l.limitChannel(s.data(), r.data(), half);
        const double out = std::hypot(s[4 * k], s[4 * k + 1]);
        EXPECT_NEAR(out / (5000.0 * c.processedOverReference), c.gain, 1e-4) << c.processedOverReference;
    }
}

// Heavy low bins lower the raise of weak bins: g = 1 - max(0, lw - n / 2) /
// (6144 N), with lw the weighted magnitudes of bins 0 .. 9 and n the smaller
// of 2 lw and the quietest octave from bin 20 up, all in double here.
TEST(Loudness2, LowBinWeightLowersTheRaise) {
    const int half = 1024, k = 100;
    struct Bin {
        int from, to;
        double magnitude;
    };
    struct Case {
        const char* name;
        std::vector<Bin> bins;  // processed magnitudes; the reference is 10 times bin k
    };
    const Case cases[] = {
        {"bin 0", {{0, 1, 8e6}, {k, k + 1, 500.0}}},
        {"bins 1 and 9", {{1, 2, 2e7}, {9, 10, 4e8}, {k, k + 1, 500.0}}},
        {"octave floor", {{0, 1, 8e6}, {20, 40, 4e5}, {40, 80, 1e5}, {80, 640, 4e5}}},
        {"g held at 0", {{0, 1, 3e7}, {k, k + 1, 500.0}}},
    };
    Loudness2 l;
    l.enabled = 1;
    for (const Case& c : cases) {
        // Room for the bins above half an octave loop might reach.
        std::vector<float> s(8 * half, 0.0f), r(8 * half, 0.0f);
        std::vector<double> m(half + 1, 0.0);
        for (const Bin& b : c.bins)
            for (int i = b.from; i < b.to; ++i) {
                m[i] = b.magnitude;
                s[4 * i] = static_cast<float>(0.6 * b.magnitude);
                s[4 * i + 1] = static_cast<float>(-0.8 * b.magnitude);
            }
        r[4 * k] = 10.0f * s[4 * k];
        r[4 * k + 1] = 10.0f * s[4 * k + 1];
        double lw = m[0];
        for (int i = 1; i <= 9; ++i) lw += m[i] / ((i + 1.0) * (i + 1.0));
        double n = 2.0 * lw;
        for (int M = 20; M < half / 2; M *= 2) {
            double sum = 0.0;
            for (int i = M; i < 2 * M; ++i) sum += m[i];
            n = std::min(n, sum);
        }
        const double g = std::clamp(1.0 - std::max(0.0, lw - n / 2) / (6144.0 * 2 * half), 0.0, 1.0);
        const double expected = std::min(std::max(1.0, g * 10.0 / 2.0), 3.0);
        const float bin0[2] = {s[0], s[1]};
        l.limitChannel(s.data(), r.data(), half);
        EXPECT_NEAR(std::hypot(s[4 * k], s[4 * k + 1]) / m[k], expected, 1e-4) << c.name << ", g " << g;
        EXPECT_EQ(s[0], bin0[0]) << c.name;
        EXPECT_EQ(s[1], bin0[1]) << c.name;
    }
}

// Magnitudes of bins 0 .. N/2 - 1 of one channel of an interleaved block.
std::vector<double> binMagnitudes(const float* x, int n, int channel) {
    std::vector<double> m(static_cast<size_t>(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (int t = 0; t < n; ++t) acc += double(x[2 * t + channel]) * std::polar(1.0, -2 * kPi * k * t / n);
        m[static_cast<size_t>(k)] = std::abs(acc);
    }
    return m;
}

struct ProtectionRun {
    LoudnessProtectionSettings settings;
    ImprovedLoudnessDistortionProtection stage{&settings};
    InterleavedBench bench;
    std::vector<float> out = std::vector<float>(40000);
    std::function<void(const float* in, const float* out, int n)> inspect;
    int failClaim = -1;  // >= 0: that claim of every call fails; the output starts as NaN

    Planar run(const Planar& in) {
        Planar result(in.frames);
        std::vector<float> copy(40000);
        bench.run(in, result,
                  [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float* work) {
                      const int n = desc.length;
                      if (inspect) std::copy(block, block + 2 * n, copy.begin());
                      if (failClaim >= 0) {
                          desc.pool->failAtClaim = desc.pool->claimCount + failClaim;
                          std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
                      }
                      stage.process(ctx, work, desc, spectrum, block, out.data());
                      desc.pool->failAtClaim = -1;
                      std::copy(out.begin(), out.begin() + 2 * n, block);
                      if (inspect) inspect(copy.data(), block, n);
                  });
        return result;
    }
};

TEST(BassProtection, OneStepNeverRaisesABinAboveTheInput) {
    ProtectionRun r;
    r.settings.clipLevel = 20.0f;
    r.settings.deepBassBoost = 0.0f;
    const Planar in = testing::tones(3 * 4096, {{15000.0, 60.0}, {4000.0, 110.0}, {3000.0, 700.0}}, true);
    int blocks = 0;
    r.inspect = [&](const float* x, const float* y, int n) {
        if (++blocks > 3) return;
        for (int c = 0; c < 2; ++c) {
            const auto a = binMagnitudes(x, n, c), b = binMagnitudes(y, n, c);
            const double scale = *std::max_element(a.begin(), a.end());
            for (size_t k = 1; k < a.size(); ++k)
                ASSERT_LE(b[k], a[k] + 1e-4 * scale) << "bin " << k << " channel " << c;
        }
    };
    r.run(in);
    EXPECT_GE(blocks, 3);
}

// The level is the clip level over 1 + the chain's drive gain; in the
// two-step form a tone above the first band (62.5 to 87.5 Hz) is clipped in
// the second one to the same level.
TEST(BassProtection, LoudBassIsClippedToTheLevelWithLittleElse) {
    struct Case {
        bool twoSteps;
        float gain;
        double hz;
    };
    for (const Case k : {Case{false, 0.0f, 60.0}, Case{false, 1.0f, 60.0}, Case{true, 0.0f, 100.0}}) {
        SCOPED_TRACE(::testing::Message() << "two steps " << k.twoSteps << ", gain " << k.gain);
        ProtectionRun r;
        r.settings.clipLevel = 30.0f;
        r.settings.twoSteps = k.twoSteps;
        r.stage.bassProtectionGain = k.gain;
        const double o = 327.68 * 30.0 / (1.0 + k.gain);
        const Planar in = testing::tones(4 * 48000, {{2.0 * o, k.hz}});
        const Planar out = r.run(in);
        const int from = 48000, to = 4 * 48000 - 8192;
        for (int c = 0; c < 2; ++c) {
            const auto tone = testing::measure_tone(out.ch(c), from, to, k.hz, testing::kBenchRate);
            EXPECT_GE(tone.amplitude, o) << c;
            EXPECT_LE(tone.amplitude, 4.0 / kPi * o) << c;
            double rest = 0.0;
            for (int i = from; i < to; ++i) {
                const double fit =
                    tone.amplitude * std::sin(2 * kPi * k.hz * i / testing::kBenchRate + tone.phase);
                rest += (out.ch(c)[i] - fit) * (out.ch(c)[i] - fit);
            }
            const double restRms = std::sqrt(rest / (to - from));
            EXPECT_LT(testing::db(restRms / (tone.amplitude / std::sqrt(2.0))), -40.0) << c;
        }
        EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 32768.0);
    }
}

// Below the clip level the sine shaper lifts the deep band by its slope at
// zero, (pi/2) t / sin(pi/2 t) with t = sqrt(boost / 100), and nothing
// limits that band afterwards in the one-step form.  A 40 Hz tone lies part
// in the deep band (the split's share H, which no boost changes) and part
// above it, so its gain is 1 + H (slope - 1) at every boost.
TEST(BassProtection, DeepBassBelowTheLevelGetsTheShapersSlope) {
    const double o = 327.68 * 30.0, level = 0.05 * o;
    const int from = 24000, to = 2 * 48000 - 8192;
    double share = -1.0;
    for (const float boost : {100.0f, 50.0f, 20.0f}) {
        SCOPED_TRACE(::testing::Message() << "boost " << boost);
        ProtectionRun r;
        r.settings.clipLevel = 30.0f;
        r.settings.deepBassBoost = boost;
        const Planar out = r.run(testing::tones(2 * 48000, {{level, 40.0}, {level, 1000.0}}));
        const double t = std::sqrt(0.01 * boost);
        const double slope = kPi / 2 * t / std::sin(kPi / 2 * t);
        for (int c = 0; c < 2; ++c) {
            const double bass =
                testing::measure_tone(out.ch(c), from, to, 40.0, testing::kBenchRate).amplitude;
            const double mid =
                testing::measure_tone(out.ch(c), from, to, 1000.0, testing::kBenchRate).amplitude;
            const double h = (bass / level - 1.0) / (slope - 1.0);
            if (share < 0.0) share = h;
            EXPECT_GT(h, 0.5) << c;
            EXPECT_LT(h, 0.8) << c;
            EXPECT_NEAR(h, share, 0.01 * share) << c;
            EXPECT_NEAR(mid / level, 1.0, 1e-3) << c;
        }
    }
}

// A deep bass boost above its range (0 to 100 %) acts as 100 %, bit for
// bit, the gain factor too: at 400 % the shaper's peak sin(pi/2 t) fell to
// about 0 and its gain grew without bound, so a bass tone came out as noise.
TEST(BassProtection, DeepBassBoostAboveItsRangeActsAsFull) {
    const Planar in = testing::tones(3 * 4096, {{8000.0, 50.0}, {3000.0, 5000.0}});
    auto run = [&](float boost, float& factor) {
        ProtectionRun r;
        r.settings.clipLevel = 140.0f;
        r.settings.deepBassBoost = boost;
        factor = ImprovedLoudnessDistortionProtection::gainFactor(r.settings);
        return r.run(in);
    };
    float full = 0.0f;
    const Planar expected = run(100.0f, full);
    for (float boost : {400.0f, 1600.0f, 1e30f}) {
        float factor = 0.0f;
        const Planar out = run(boost, factor);
        EXPECT_EQ(factor, full) << boost;
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(out.ch(c), out.ch(c) + in.frames, expected.ch(c))) << boost << " " << c;
    }
}

TEST(BassProtection, TwoStepsWithFullDeepBassStayFiniteAndMono) {
    ProtectionRun r;
    r.settings.twoSteps = true;
    r.settings.deepBassBoost = 100.0f;
    r.settings.clipLevel = 40.0f;
    const Planar in = testing::tones(3 * 48000, {{20000.0, 45.0}, {8000.0, 130.0}, {3000.0, 2000.0}});
    const Planar out = r.run(in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.frames; ++i) ASSERT_TRUE(std::isfinite(out.ch(c)[i])) << i;
    EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 32768.0);
    EXPECT_EQ(r.bench.allocations, 0);
}

// A mono block leaves mono bit for bit in every form: the clipper after the
// stage turns the least difference between the channels into distortion in
// the side signal.
TEST(BassProtection, AMonoBlockStaysMonoBitForBit) {
    Planar in(3 * 48000);
    testing::fill_noise(in.ch(0), in.frames, 12000.0, 7);
    const Planar bass = testing::tones(in.frames, {{16000.0, 60.0}});
    for (int i = 0; i < in.frames; ++i) in.ch(0)[i] += bass.ch(0)[i];
    std::copy(in.ch(0), in.ch(0) + in.frames, in.ch(1));
    for (const bool twoSteps : {false, true}) {
        for (const float deepBass : {0.0f, 100.0f}) {
            SCOPED_TRACE(::testing::Message() << "two steps " << twoSteps << ", deep bass " << deepBass);
            ProtectionRun r;
            r.settings.twoSteps = twoSteps;
            r.settings.deepBassBoost = deepBass;
            r.settings.clipLevel = 30.0f;
            const Planar out = r.run(in);
            EXPECT_EQ(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 0.0);
            EXPECT_GT(testing::max_difference(out.ch(0), in.ch(0), 0, in.frames), 1000.0);
        }
    }
}

TEST(BassProtection, AFailedClaimStillGivesTheBlockFinite) {
    // Every claim of the stage and its limiters in turn, in each form: the
    // block comes out finite and no louder than the programme allows, and
    // the pool balanced (the bench checks that after every block).
    const Planar in = testing::tones(3 * 4096, {{16000.0, 60.0}, {6000.0, 150.0}, {3000.0, 1000.0}}, true);
    const double peakIn = 25000.0;
    struct Form {
        bool twoSteps;
        float deepBass;
    };
    for (const Form form : {Form{false, 0.0f}, Form{false, 100.0f}, Form{true, 0.0f}, Form{true, 100.0f}}) {
        for (int fail = 0; fail < 10; ++fail) {
            SCOPED_TRACE(::testing::Message() << "two steps " << form.twoSteps << ", deep bass "
                                              << form.deepBass << ", claim " << fail);
            ProtectionRun r;
            r.settings.twoSteps = form.twoSteps;
            r.settings.deepBassBoost = form.deepBass;
            r.settings.clipLevel = 30.0f;
            r.failClaim = fail;
            const Planar out = r.run(in);
            double peak = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < in.frames; ++i) {
                    ASSERT_TRUE(std::isfinite(out.ch(c)[i])) << "channel " << c << " sample " << i;
                    peak = testing::worse_of(peak, std::fabs(static_cast<double>(out.ch(c)[i])));
                }
            EXPECT_LT(peak, 2.0 * peakIn);
        }
    }
}

}  // namespace
}  // namespace brevant
