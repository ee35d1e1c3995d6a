/*
 * Checks the clip stage's limiter against references worked out in the tests. The block tests fill
 * two channel planes of target and reference, kPlaneStride floats apart, and limit the target in
 * place through run() and Clip::process. The bin tests take channel part 0 from part() and call
 * limitBins or the static magnitude loops on spectra of real and imaginary pairs. Where two code
 * paths must agree to the bit, memcmp compares them, so signed zeros count too. The Clip and its
 * planes are new for each test, but the lane switch Clip1Ch::wideLanesOff is static and outlives
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_math.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

constexpr double kFullScale = 32768.0;

// The fixed seed repeats the same values on each run, so a failure can be reproduced. Values are
// drawn in double and then rounded to float, so a draw just below hi can come out as hi itself.
std::vector<float> random_values(int n, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = static_cast<float>(d(rng));
    return v;
}

struct ClipLimit : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        for (auto& c : contexts) c = owned.context();
        scratch.assign(4608, 0.0f);
        target.assign(2 * kPlaneStride, 0.0f);
        reference.assign(2 * kPlaneStride, 0.0f);
    }
    BlockDesc block(int exponent, float rate = 48000.0f) {
        BlockDesc d;
        d.exponent = exponent;
        d.length = 1 << exponent;
        d.rate = rate;
        return d;
    }
    // Channel c lies at c * kPlaneStride in both planes, and the result replaces the target. The
    // Clip is not remade between calls, so a loop over cases in one test goes on with the state
    // the earlier cases left.
    void run(int exponent, bool singlePass, float blockFactor, float frameFactor) {
        const BlockDesc d = block(exponent);
        clip->process(contexts, nullptr, d, scratch.data(), target.data(), reference.data(), singlePass,
                      blockFactor, frameFactor);
    }
    // Members are destroyed in reverse order, so settings has to stay above clip, which was given
    // its address.
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    OwnedStageContext owned{false};
    StageContext contexts[Clip::kParts];
    std::vector<float> scratch, target, reference;
};

// Part 0 as the limiter uses it: block length 2^order at 48 kHz.
Clip1Ch& part(Clip& clip, int order) {
    clip.setFftOrder(order);
    clip.parts[0].sampleRate = 48000.0f;
    return clip.parts[0];
}

TEST_F(ClipLimit, BinLimitHoldsEachBinAtItsLimit) {
    struct Case {
        int n;
        float factor;
        bool keepBin0;
    };
    const Case cases[] = {{256, 1.0f, true}, {256, 1.25f, false}, {4096, 0.8f, true}, {1024, 2.0f, false}};
    for (const Case& c : cases) {
        Clip1Ch& p = part(*clip, 12);
        // Exactly n + 2 floats, so a read or write past the spectrum shows.
        auto spectrum = random_values(c.n + 2, -2000.0, 2000.0, static_cast<unsigned>(c.n));
        auto limitBin = random_values(c.n / 2 + 1, 0.0, 2500.0, 7u + static_cast<unsigned>(c.n));
        std::vector<float> limits(static_cast<size_t>(c.n + 2));
        // One limit per bin, written to both halves of the pair: real and imaginary part then get
        // the same gain and the phase can stay.
        for (int k = 0; k <= c.n / 2; ++k) limits[2 * k] = limits[2 * k + 1] = limitBin[k];
        // Empty bins, one with an empty limit.
        spectrum[20] = spectrum[21] = 0.0f;
        // Bin 15 has magnitude 0 and limit 0, so a plain limit / magnitude would be 0 / 0, a
        // non-number. Bin 10 above is empty under a random limit. limitBin[15] keeps its random
        // value, which does no harm as min(0, limit) is 0 either way.
        spectrum[30] = spectrum[31] = 0.0f;
        limits[30] = limits[31] = 0.0f;
        const auto in = spectrum;
        p.limitBins(spectrum.data(), limits.data(), nullptr, c.n, c.factor, c.keepBin0);
        for (int k = 0; k <= c.n / 2; ++k) {
            const double re = in[2 * k], im = in[2 * k + 1];
            const double m = std::hypot(re, im);
            // A bin of magnitude 1000 under a limit of 500 with factor 1.25 has to come out at
            // 625; one of magnitude 400 stays at 400.
            const double want = std::min(m, static_cast<double>(limitBin[k]) * c.factor);
            if (k == 0 && c.keepBin0) {
                EXPECT_EQ(spectrum[0], in[0]);
                continue;
            }
            const double got = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            // The bound is 2^-11 of the bin's input magnitude, about 0.98 for 2000, which leaves
            // room for an approximate root. The added 1e-6 keeps it above zero for empty bins.
            ASSERT_NEAR(got, want, std::ldexp(m, -11) + 1e-6) << c.n << " bin " << k;
            // The phase stays.
            if (m > 0.0) {
                // The real part over the magnitude must be the same before and after. Multiplying
                // across instead of dividing keeps this valid when the limit brought the bin to
                // zero.
                EXPECT_NEAR(spectrum[2 * k] * m - re * got, 0.0, 1e-3 * m * m) << k;
            }
        }
        EXPECT_EQ(spectrum[20], 0.0f);
        EXPECT_EQ(spectrum[30], 0.0f);
        EXPECT_EQ(spectrum[31], 0.0f);
    }
}

// The bins-at-a-time limit (sixteen, eight, four and two wide) against the
// one-by-one loop, bit for bit, with empty, signed-zero, huge, infinite and
// non-number bins and limits.
TEST_F(ClipLimit, PairedBinLimitMatchesTheOneByOneLimitToTheBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Narrow {
        // The switch is static, so the destructor has to put it back to 0 for later tests. It also
        // does so when a failed ASSERT returns from the middle of the loops.
        explicit Narrow(int mode) { Clip1Ch::wideLanesOff.store(static_cast<uint8_t>(mode)); }
        ~Narrow() { Clip1Ch::wideLanesOff.store(0); }
    };
    // Mode 1: the narrow loops; 2: at most eight wide.
    for (int narrow = 0; narrow < 3; ++narrow)
        for (const int bins : {1, 2, 3, 5, 6, 7, 13, 25, 129, 2049}) {
            // The bin counts leave different remainders behind the wide loops: 13 is 8 + 4 + 1, 25
            // is 16 + 8 + 1, and 2049 is the spectrum of a 4096 block.
            const Narrow lanes(narrow);
            for (const float factor : {1.0f, 0.8f, 1.25f}) {
                auto spectrum = random_values(2 * bins, -3000.0, 3000.0, static_cast<unsigned>(bins));
                auto limits = random_values(2 * bins, 0.0, 2500.0, 11u + static_cast<unsigned>(bins));
                // These drive the float arithmetic to its ends. 3e38 squared overflows, so the
                // magnitude is infinite, its inverse 0 and the bin is cleared; an infinite part
                // times that gain of 0 becomes a non-number, which the wide loops must reproduce.
                const float odd[] = {0.0f, -0.0f, 1e-42f, 3e38f, -3e38f, inf, -inf, nan};
                for (int k = 0; k < 2 * bins && k < 40; ++k) {
                    if (k % 3 == 0) spectrum[static_cast<size_t>(k)] = odd[(k / 3) % 8];
                    // Odd positions get an infinite limit and even ones 0, so the two halves of a
                    // bin can differ here. A loop that applied the real part's limit to the
                    // imaginary part would show.
                    if (k % 7 == 0) limits[static_cast<size_t>(k)] = k % 2 ? inf : 0.0f;
                }
                std::vector<float> want = spectrum;
                for (int k = 0; k < bins; ++k) {
                    float& re = want[2 * k];
                    float& im = want[2 * k + 1];
                    const float m = std::sqrt(re * re + im * im);
                    // Written as a negation so that a non-number magnitude is skipped along with
                    // zero; m <= 0 would let it through.
                    if (!(m > 0.0f)) continue;
                    const float inv = 1.0f / m;
                    // The order of the products fixes the rounding: limit times factor times
                    // inverse, not a division by m. The order in std::min matters as well, since
                    // it returns its first argument when that is a non-number.
                    re *= std::min(limits[2 * k] * factor * inv, 1.0f);
                    im *= std::min(limits[2 * k + 1] * factor * inv, 1.0f);
                }
                // The scaled form writes the same values times the scale.
                std::vector<float> scaled(want.size(), 7.0f), wantScaled = want;
                // 1/256 is a power of two, so the product is exact unless it falls into the
                // subnormal range.
                for (float& v : wantScaled) v *= 1.0f / 256.0f;
                // The scaled form has to run first: it reads the untouched spectrum and writes
                // elsewhere, while limitMagnitudes overwrites the spectrum.
                Clip1Ch::limitMagnitudesScaled(spectrum.data(), limits.data(), bins, factor, 1.0f / 256.0f,
                                               scaled.data());
                Clip1Ch::limitMagnitudes(spectrum.data(), limits.data(), bins, factor);
                ASSERT_EQ(std::memcmp(spectrum.data(), want.data(), sizeof(float) * want.size()), 0)
                    << bins << " bins, factor " << factor;
                ASSERT_EQ(std::memcmp(scaled.data(), wantScaled.data(), sizeof(float) * want.size()), 0)
                    << bins << " bins, factor " << factor << " scaled";
            }
        }
}

// Bin magnitudes eight and two at a time against std::hypot, bit for bit, over
// spectra of every size class with random bit patterns (huge, tiny,
// subnormal), signed zeros, infinities and non-numbers.
TEST(ClipBinMagnitudes, MatchStdHypotToTheBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(29);
    // Mode 2 keeps the loops at most eight lanes wide.
    for (const int mode : {0, 2})
        for (const int bins : {1, 2, 3, 9, 17, 129, 2049}) {
            Clip1Ch::wideLanesOff.store(static_cast<uint8_t>(mode));
            for (int round = 0; round < 40; ++round) {
                std::vector<float> spectrum(2 * static_cast<size_t>(bins));
                for (float& v : spectrum) {
                    if (round % 2 == 0) {
                        const uint32_t u = static_cast<uint32_t>(rng());
                        // Random bits reach the whole float range. About one pattern in 256 has
                        // the top exponent and is an infinity or a non-number.
                        std::memcpy(&v, &u, sizeof v);
                    } else {
                        v = static_cast<float>(std::uniform_real_distribution<double>(-1e5, 1e5)(rng));
                    }
                }
                const float odd[] = {0.0f, -0.0f, 1e-42f, 3e38f, -3e38f, inf, -inf, nan};
                // A step of five floats lands on real and imaginary parts in turn, and adding the
                // round shifts which odd value comes first, so one-bin spectra see more than one
                // of them.
                if (round % 4 == 1)
                    for (size_t k = 0; k < spectrum.size(); k += 5) spectrum[k] = odd[(k / 5 + round) % 8];
                // One float more than the bins, preset to 7, shows a write past the end.
                std::vector<float> got(static_cast<size_t>(bins) + 1, 7.0f);
                binMagnitudes(spectrum.data(), got.data(), bins);
                for (int k = 0; k < bins; ++k) {
                    // An infinity wins over a non-number in std::hypot, so hypot(inf, nan) is inf
                    // and must match to the bit. For non-number results the payload is left open.
                    const float want = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
                    if (std::isnan(want)) {
                        ASSERT_TRUE(std::isnan(got[k])) << bins << " bin " << k;
                    } else {
                        ASSERT_EQ(std::memcmp(&got[k], &want, sizeof want), 0)
                            << bins << " bin " << k << ": " << spectrum[2 * k] << ", " << spectrum[2 * k + 1];
                    }
                }
                EXPECT_EQ(got[bins], 7.0f);
            }
            Clip1Ch::wideLanesOff.store(0);
        }
}

TEST_F(ClipLimit, ToneSmoothingDoesNotDependOnWhatTheBinAreaHeld) {
    const int n = 4096;
    for (int g = 6; g <= 10; ++g) {
        Clip1Ch& p = part(*clip, 12);
        p.smoothMidFrequencies = static_cast<float>(g);
        std::mt19937 rng(static_cast<unsigned>(g));
        for (int i = 0; i <= n / 2; ++i) p.peakMap[i] = (rng() % 3) == 0 ? 1 : 0;
        const auto spectrum = random_values(n + 2, -3000.0, 3000.0, 11u + static_cast<unsigned>(g));
        const auto ref = random_values(n / 2 + 1, 100.0, 2000.0, 21u + static_cast<unsigned>(g));
        // The largest possible magnitude is about 4243 (3000 in both parts), far below 1e9, so the
        // bin limit changes nothing and a difference in the output comes from the smoothing.
        std::vector<float> limits(n + 2, 1e9f);
        std::vector<float> tmp(Clip1Ch::kColumnFloats);
        p.tmp = tmp.data();
        auto first = spectrum;
        std::fill(tmp.begin(), tmp.end(), 0.0f);
        p.limitBins(first.data(), limits.data(), ref.data(), n, 1.0f, true);
        auto second = spectrum;
        // Same input with a work area full of 1e30 instead of zeros: a value read before it was
        // written would now dominate the result.
        std::fill(tmp.begin(), tmp.end(), 1e30f);
        p.limitBins(second.data(), limits.data(), ref.data(), n, 1.0f, true);
        EXPECT_EQ(std::memcmp(first.data(), second.data(), sizeof(float) * first.size()), 0) << "g " << g;
        // Without this the comparison above would also pass if the smoothing did nothing.
        EXPECT_NE(std::memcmp(first.data(), spectrum.data(), sizeof(float) * first.size()), 0) << "g " << g;
        // tmp points into a vector that dies with this round, so the part gets its own area back
        // first.
        p.tmp = p.ownTmp;
    }
}

// A smoothing width out of any range, as a bad settings file may give it:
// below 0 no smoothing (the bin limit alone), above 64 the width of 64.
TEST_F(ClipLimit, ToneSmoothingWidthOutOfRangeIsBounded) {
    const int n = 4096;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float width;
        float like;  // the width whose result it gives; 0: none
    };
    const Case cases[] = {{-1e30f, 0.0f}, {-inf, 0.0f}, {-3.0f, 0.0f}, {1e30f, 64.0f}, {inf, 64.0f}};
    Clip1Ch& p = part(*clip, 12);
    std::mt19937 rng(5);
    for (int i = 0; i <= n / 2; ++i) p.peakMap[i] = (rng() % 3) == 0 ? 1 : 0;
    const auto spectrum = random_values(n + 2, -3000.0, 3000.0, 31u);
    const auto ref = random_values(n / 2 + 1, 100.0, 2000.0, 32u);
    const std::vector<float> limits(n + 2, 1e9f);
    for (const Case& c : cases) {
        auto want = spectrum;
        p.smoothMidFrequencies = c.like;
        // The unsmoothed result is made without a smoothing reference, while the run under test
        // gets one. A negative width therefore has to switch the smoothing off by itself.
        p.limitBins(want.data(), limits.data(), c.like > 0.0f ? ref.data() : nullptr, n, 1.0f, true);
        auto got = spectrum;
        p.smoothMidFrequencies = c.width;
        p.limitBins(got.data(), limits.data(), ref.data(), n, 1.0f, true);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * got.size()), 0) << c.width;
    }
}

// Amplitude of the 3 kHz component over [from, to) in double.
double tone_amplitude(const float* x, int from, int to, double rate) {
    // Correlates with a cosine and a sine, so the tone's phase does not matter. The result is
    // exact over whole periods; at 48 kHz 3 kHz has 16 samples a period, and the range 768 to 3328
    // used below holds 160 of them.
    double c = 0.0, s = 0.0;
    for (int i = from; i < to; ++i) {
        const double a = 2.0 * std::numbers::pi * 3000.0 * i / rate;
        c += x[i] * std::cos(a);
        s += x[i] * std::sin(a);
    }
    return 2.0 * std::hypot(c, s) / (to - from);
}

void fill_tone(float* x, int n, double amplitude) {
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 3000.0 * i / 48000.0 + 0.4));
}

TEST_F(ClipLimit, TargetEqualToTheReferenceComesBack) {
    for (int order = 10; order <= 12; ++order) {
        for (bool single : {true, false}) {
            const int N = 1 << order;
            for (int c = 0; c < 2; ++c) {
                auto x = random_values(N, -16000.0, 16000.0, static_cast<unsigned>(order * 4 + c));
                std::copy(x.begin(), x.end(), target.begin() + c * kPlaneStride);
                std::copy(x.begin(), x.end(), reference.begin() + c * kPlaneStride);
            }
            const auto in = target;
            const auto ref = reference;
            run(order, single, single ? 1.0f : 1.125f, single ? 1.0f : 1.25f);
            // The limiter works on the target in place but has to leave the reference as it was,
            // including the space between the blocks.
            EXPECT_EQ(std::memcmp(ref.data(), reference.data(), sizeof(float) * ref.size()), 0);
            double worst = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < N; ++i)
                    worst = std::max(
                        worst, std::fabs(double(target[c * kPlaneStride + i]) - in[c * kPlaneStride + i]));
            EXPECT_LT(worst, 1e-4 * kFullScale) << "order " << order << " single " << single;
        }
    }
}

TEST_F(ClipLimit, LoudToneIsBroughtToTheReferenceLevel) {
    struct Case {
        bool single;
        double excessDb;
        double lowDb, highDb;
    };
    // 12 dB over 4000 is about 15924. The two-pass form may end up to 2 dB high, or 5036; the
    // factor 1.25 passed to it is 1.94 dB.
    const Case cases[] = {{true, 6.0, -0.5, 0.5}, {false, 12.0, -0.5, 2.0}};
    for (const Case& k : cases) {
        const int N = 4096;
        const double a = 4000.0;
        for (int c = 0; c < 2; ++c) {
            fill_tone(reference.data() + c * kPlaneStride, N, a);
            fill_tone(target.data() + c * kPlaneStride, N, a * std::pow(10.0, k.excessDb / 20.0));
        }
        run(12, k.single, k.single ? 1.0f : 1.125f, k.single ? 1.0f : 1.25f);
        for (int c = 0; c < 2; ++c) {
            const double out = tone_amplitude(target.data() + c * kPlaneStride, 768, N - 768, 48000.0);
            const double db = 20.0 * std::log10(out / a);
            EXPECT_GT(db, k.lowDb) << "single " << k.single;
            EXPECT_LT(db, k.highDb) << "single " << k.single;
        }
    }
}

// Frames whose limit writes the inverse's scaled copy give the bits of the
// limit in place and the inverse's own copy, for both forms of the limiter
// over noise, a clipped tone, full scale, silence and a non-number.
TEST_F(ClipLimit, ScaledFrameLimitGivesTheInPlaceBits) {
    auto other = std::make_unique<Clip>(&settings, Clip::kChainJob);
    OwnedStageContext otherOwned{false};
    StageContext otherContexts[Clip::kParts];
    for (auto& c : otherContexts) c = otherOwned.context();
    // The flag on part 0 selects the in-place path. Both Clips then see the same blocks in the
    // same order, so state carried from block to block stays comparable.
    other->parts[0].referenceTransforms = 1;
    for (int kind = 0; kind < 5; ++kind) {
        for (bool single : {true, false}) {
            for (int c = 0; c < 2; ++c) {
                auto x = random_values(4096, -40000.0, 40000.0, static_cast<unsigned>(kind * 2 + c));
                auto r = random_values(4096, -12000.0, 12000.0, 50u + static_cast<unsigned>(kind * 2 + c));
                for (int i = 0; i < 4096; ++i) {
                    const double tone = 3.0 * kFullScale * std::sin(0.031 * i);
                    if (kind == 1) x[i] = static_cast<float>(std::clamp(tone, -kFullScale, kFullScale));
                    // Full scale with alternating sign puts the energy at the top bin, N/2, an end
                    // of the spectrum that loops over pairs can miss.
                    if (kind == 2) x[i] = r[i] = i % 2 ? 32767.0f : -32768.0f;
                    if (kind == 3) x[i] = r[i] = 0.0f;
                }
                if (kind == 4) x[777] = std::numeric_limits<float>::quiet_NaN();
                std::copy(x.begin(), x.end(), target.begin() + c * kPlaneStride);
                std::copy(r.begin(), r.end(), reference.begin() + c * kPlaneStride);
            }
            // Copied before run() overwrites the target, so both limiters start from the same
            // samples and the same scratch contents.
            std::vector<float> target2 = target, scratch2 = scratch;
            const BlockDesc d = block(12);
            run(12, single, single ? 1.0f : 1.125f, single ? 1.0f : 1.25f);
            other->process(otherContexts, nullptr, d, scratch2.data(), target2.data(), reference.data(),
                           single, single ? 1.0f : 1.125f, single ? 1.0f : 1.25f);
            ASSERT_EQ(std::memcmp(target.data(), target2.data(), sizeof(float) * target.size()), 0)
                << "signal " << kind << " single " << single;
        }
    }
}

TEST_F(ClipLimit, BlocksOutsideTheLimiterSizesPassUnchanged) {
    for (int order : {9, 13}) {
        auto x = random_values(2 * kPlaneStride, -30000.0, 30000.0, static_cast<unsigned>(order));
        target = x;
        reference.assign(2 * kPlaneStride, 0.0f);  // would silence every frame
        run(order, true, 1.0f, 1.0f);
        // Compares both whole planes, not just the block, so a stray write outside it fails as
        // well.
        EXPECT_EQ(std::memcmp(target.data(), x.data(), sizeof(float) * x.size()), 0) << order;
    }
}

TEST_F(ClipLimit, HugeAndNonNumberOutputsBecomeZero) {
    const int N = 2048;
    auto x = random_values(N, -10000.0, 10000.0, 5u);
    std::copy(x.begin(), x.end(), target.begin());
    std::copy(x.begin(), x.end(), reference.begin());
    // The same huge value stands in the reference, so the limit has no cause to lower it. What
    // clears it is the check on the output.
    target[300] = reference[300] = 5e8f;
    // x itself was not changed, so the second channel starts without the huge sample and tests the
    // non-number alone.
    std::copy(x.begin(), x.end(), target.begin() + kPlaneStride);
    std::copy(x.begin(), x.end(), reference.begin() + kPlaneStride);
    // A transform mixes each input sample into its bins, so one non-number spoils the whole frame
    // around it, not just sample 1000.
    target[kPlaneStride + 1000] = std::numeric_limits<float>::quiet_NaN();
    run(11, true, 1.0f, 1.0f);
    EXPECT_EQ(target[300], 0.0f);
    EXPECT_NEAR(target[800], x[800], 1.0);
    for (int i = 0; i < N; ++i) ASSERT_TRUE(std::isfinite(target[kPlaneStride + i])) << i;
    EXPECT_EQ(target[kPlaneStride + 1000], 0.0f);
}

TEST_F(ClipLimit, BlockEntryAllocatesNothing) {
    for (int c = 0; c < 2; ++c) {
        fill_tone(reference.data() + c * kPlaneStride, 4096, 3000.0);
        fill_tone(target.data() + c * kPlaneStride, 4096, 9000.0);
    }
    run(12, false, 1.125f, 1.25f);  // window and geometry settled
    testing::AllocationScope scope;
    run(12, false, 1.125f, 1.25f);
    // The single-pass form has not run before in this test, so a buffer it made on first use would
    // be counted.
    run(12, true, 1.0f, 1.0f);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
