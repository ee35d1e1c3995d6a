/*
 * Synthetic signals (squares, sines, noise bursts) go through a compressor, and the gain, output
 * over input, is compared with closed forms of the static curve, the attack and release laws and
 * the limiter. Other cases take the block steps one by one and demand bit-equal results from two
 * routes to the same gains. Those steps run in a fixed order for each block: reset the pool,
 * detectPeaks, detectChannel per channel, linkChannelLevels, the gain step, releaseLevelBuffers. A
 * compressor carries its gain and limiter states from block to block, so each measurement starts
 * with a new one on its own settings record, which must outlive it.
 */
#include "dsp/dynamics/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/dynamics/compressor_test_util.h"

namespace brevant {
namespace {

using testing::CompressorRecords;
using testing::Noise;
using testing::Signal;
using testing::StageBench;

// At this rate 1 ms is 48 samples, so times in the settings turn into whole sample counts: an
// attack of 5 ms is 240 samples, a look-ahead of 2 ms is 96.
constexpr float kRate = 48000.0f;

// Amplitude ratio to decibels: 0.5 gives -6.02. A ratio of 0 gives minus infinity and a negative
// one NaN, and neither passes an EXPECT_NEAR, so a muted or sign-flipped output fails the checks
// built on this.
double dB(double x) {
    return 20.0 * std::log10(x);
}

// A square wave of magnitude a (period 96 samples) on every channel.
void fillSquare(Signal& s, double a, int from = 0, int to = -1) {
    // A negative end stands for the end of the signal, so a second call with only a start
    // overwrites the rest with another magnitude. The sign follows the absolute index i and not
    // the distance from the start, so the wave keeps its phase where two calls meet. With a
    // nonzero magnitude no sample is 0, which the gain quotients need.
    if (to < 0) to = s.frames;
    for (int c = 0; c < s.channels; ++c)
        for (int i = from; i < to; ++i) s.ch(c)[i] = static_cast<float>((i / 48) % 2 ? -a : a);
}

// The stage over a whole signal through overlapping blocks.
void runThrough(Compressor& comp, StageBench& bench, const Signal& in, Signal& out) {
    // The flag lives outside the lambda because process hands it on from one block to the next;
    // inside, it would start again at false with every block.
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  comp.process(ctx, desc, planes, ch, toggle);
              });
}

// Mean of out / in over [from, to) of channel c.
double meanGain(const Signal& in, const Signal& out, int c, int from, int to) {
    // Takes the mean of the sample quotients, not the quotient of means, which would divide by
    // about 0 for a square. The input must hold no zero in the range, and the range must not be
    // empty. A quotient also contains drive and make-up, so the caller's settings have to leave
    // these at 1 when the result is compared with a bare curve.
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += double(out.ch(c)[i]) / in.ch(c)[i];
    return sum / (to - from);
}

// The static curve is (T / A)^(1 - 1 / ratio), cut at 1 below the threshold. At ratio 4 and 20 dB
// over 8192 it gives 0.1^0.75 = 0.178, which is -15 dB. Mode 1 is expected to act with a threshold
// 1.3 times higher, so the same level gives 0.13^0.75 = 0.216, or -13.3 dB.
TEST(CompressorCurve, SettledGainFollowsTheStaticCurve) {
    ASSERT_TRUE(init_fft());
    for (int mode : {0, 1}) {
        for (float ratio : {1.5f, 2.0f, 4.0f, 20.0f}) {
            for (int level = -20; level <= 20; level += 10) {
                CompressorRecords r;
                r.plain(ratio);
                r.band.mode = mode;
                const double T = 8192.0 * (mode == 1 ? 1.3 : 1.0);
                const double A = 8192.0 * std::pow(10.0, level / 20.0);
                StageBench bench(12, 2048, kRate);
                Signal in(int(2 * kRate)), out(in.frames);
                fillSquare(in, A);
                auto comp = std::make_unique<Compressor>(&r.comp);
                runThrough(*comp, bench, in, out);
                const double expected = std::min(1.0, std::pow(T / A, 1.0 - 1.0 / ratio));
                // With 96000 frames the window is samples 87808 to 91904: late enough for the gain
                // to have settled, and a whole block length short of the signal's end.
                const int to = in.frames - 4096, from = to - 4096;
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(dB(meanGain(in, out, c, from, to)), dB(expected), 0.1)
                        << "mode " << mode << " ratio " << ratio << " level " << level << " channel " << c;
            }
        }
    }
}

// The soft knee in closed form: gain 1 up to T / k, (T / x)^m from T k on,
// and between them V(L)^m with L = x / (T k), g = 1 / k.
double kneeGain(double x, double T, double kneeDb, double ratio) {
    // The two early returns must come before the logarithms. With a knee of 0 dB, k and g are 1
    // and log(g) is 0, but every x then meets one of the two returns, so the division is not
    // reached; x = 0 leaves at the second one.
    const double m = 1.0 - 1.0 / ratio, k = std::pow(10.0, kneeDb / 20.0), g = 1.0 / k;
    if (x >= T * k) return std::pow(T / x, m);
    if (x <= T / k) return 1.0;
    const double L = x / (T * k);
    // R runs from 0 at the knee's upper edge (L = 1) to 1 at its lower edge (L = g^2). Example for
    // ratio 4, knee 6 dB, x = T: k = 1.995, L = g = 0.501, R = 0.5, S = 0.639, so V = 0.639 +
    // 0.361 * 0.501 = 0.820 and the gain is 0.820^0.75 = 0.862, about -1.3 dB.
    const double R = std::clamp(std::log(L) / std::log(g), 0.0, 2.0) / 2.0;
    const double S = std::pow(R, 1.0 - std::sqrt(0.5) * R);
    // The edges join without a jump. At L = 1, S is 0 and both terms are g, giving g^m, the value
    // (T / x)^m has at T k. At L = g^2, S is 1 and the smaller term is 1, giving gain 1.
    return std::pow(std::min(S + (1.0 - S) * g, g / L), m);
}

// Levels from 12 dB below to 12 dB above the threshold pass through both edges and the inside of
// each knee but the widest edges fall close to the ends. The last case has the detector fed from
// the output, where the expected gain appears on both sides of the equation.
TEST(CompressorCurve, SoftKneeFollowsItsClosedForm) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float ratio, knee, feedback;
    } cases[] = {{4.0f, 6.0f, 0.0f}, {2.0f, 10.0f, 0.0f}, {20.0f, 3.0f, 0.0f}, {4.0f, 6.0f, 1.0f}};
    const double T = 8192.0;
    for (const Case& k : cases) {
        for (int level = -12; level <= 12; level += 3) {
            CompressorRecords r;
            r.plain(k.ratio, static_cast<float>(T));
            r.band.knee = k.knee;
            r.band.feedbackMix = k.feedback;
            const double A = T * std::pow(10.0, level / 20.0);
            StageBench bench(12, 2048, kRate);
            Signal in(int(2 * kRate)), out(in.frames);
            fillSquare(in, A);
            auto comp = std::make_unique<Compressor>(&r.comp);
            runThrough(*comp, bench, in, out);
            // With feedback the detector sees the output: g = curve(A g).
            double expected = 1.0;
            // Each round averages the old value with the curve's answer, which damps the swing a
            // feedback loop would show. Without feedback the error just halves each round. With
            // full feedback, ratio 4 and 12 dB over the threshold, it settles at -12 * 0.75 / 1.75
            // = -5.1 dB instead of -9 dB. The table holds feedback 0 and 1 only, so the condition
            // stands for the full mix.
            for (int i = 0; i < 200; ++i)
                expected = 0.5 * expected +
                           0.5 * kneeGain(A * (k.feedback > 0.0f ? expected : 1.0), T, k.knee, k.ratio);
            const int to = in.frames - 4096, from = to - 4096;
            EXPECT_NEAR(dB(meanGain(in, out, 0, from, to)), dB(expected), 0.05)
                << "ratio " << k.ratio << " knee " << k.knee << " feedback " << k.feedback << " level "
                << level;
        }
    }
}

// The compensation is 2^-(1 / ratio + B f^2), with B given per ratio in the table. Ratio 4 and
// feedback 0.5 give the exponent 0.25 + 0.333 * 0.25 = 0.333, so 0.794, and an output product of
// 1.587. At ratio 1 the compensation is 0.5 for every feedback and the product is exactly 1.
TEST(CompressorCurve, MakeupCompensationHasItsClosedForm) {
    struct Case {
        float ratio;
        double B;
    } cases[] = {{1.0f, 0.0}, {4.0f, 1.0 / 3.0}, {8.0f, 0.4375}};
    for (const Case& k : cases) {
        for (float feedback : {0.0f, 0.5f, 1.0f}) {
            CompressorRecords r;
            r.band.ratio = k.ratio;
            r.band.drive = 2.0f;
            r.band.feedbackMix = feedback;
            StageBench bench(12, 2048, kRate);
            Signal block(Compressor::kArea);
            auto comp = std::make_unique<Compressor>(&r.comp);
            bool toggle = false;
            std::vector<float> planes(size_t(kPlaneStride) * 2, 100.0f);
            // One block has to run before makeupCompensation and outputGainProduct are read from
            // the compressor; makeupFor takes the band record alone. Both routes must give the
            // same number, since other cases here work out their limit levels with makeupFor.
            testing::runBlock(*comp, bench, planes.data(), 2, toggle);
            const double expected = std::pow(2.0, -(1.0 / k.ratio + k.B * feedback * feedback));
            EXPECT_NEAR(comp->makeupCompensation, expected, 1e-5) << k.ratio << " " << feedback;
            EXPECT_NEAR(Compressor::makeupFor(r.band), expected, 1e-5);
            EXPECT_NEAR(comp->outputGainProduct, 2.0 * expected, 2e-5);
        }
    }
}

// The gain of one block fed straight in: y / x per sample.
std::vector<double> blockGains(Compressor& comp, StageBench& bench, const std::vector<float>& x) {
    // The input goes in as a single block on one channel, without the overlapping of runThrough,
    // so an index in the result is an index in the block and each gain can be checked sample by
    // sample. The input must not be longer than kPlaneStride; the rest of the plane stays 0. A
    // zero sample in x would give a quotient that is not a number.
    std::vector<float> planes(size_t(kPlaneStride), 0.0f);
    std::copy(x.begin(), x.end(), planes.begin());
    bool toggle = false;
    testing::runBlock(comp, bench, planes.data(), 1, toggle);
    std::vector<double> g(x.size());
    for (size_t i = 0; i < x.size(); ++i) g[i] = double(planes[i]) / x[i];
    return g;
}

// Magnitude a1 before the step and a2 from it on, with the sign turning every 48 samples by the
// absolute index. The magnitude therefore changes between exactly two neighbouring samples, and
// for nonzero magnitudes no sample is 0, as blockGains requires.
std::vector<float> squareSteps(int n, double a1, double a2, int step) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = static_cast<float>(((i / 48) % 2 ? -1 : 1) * (i < step ? a1 : a2));
    return x;
}

// The attack is a constant-ratio approach in 1 / g, not in g or in decibels. At 6 dB over the
// threshold the target is o = 0.5003; W = 1 - 0.17^(1 / 240) = 0.00736 of the remaining gap goes
// each sample, and after the attack time 17 % is left, which here is a gain of about 0.547.
TEST(CompressorLaws, AttackClosesTheReciprocalGap) {
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.attack = 5.0f;
    r.comp.attackGamma = 1.0f;
    StageBench bench(12, 1024, kRate, 1);
    const int step = 1500;
    const double T = 8192.0, A1 = T / 2, A2 = A1 * 4.0;  // 12 dB
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto g = blockGains(*comp, bench, squareSteps(4096, A1, A2, step));
    const double o = std::pow(T / A2, 1.0 - 1.0 / 1000.0);
    const double tA = 5.0 * 0.001 * kRate;
    const double W = 1.0 - std::pow(0.17, 1.0 / tA);
    // Equality is meant here: below the threshold these settings leave the samples untouched, so
    // no drive or make-up factor is hidden in the gains that follow.
    EXPECT_DOUBLE_EQ(g[step - 1], 1.0);
    const double gap0 = 1.0 - 1.0 / o;
    // The first attacked sample has no attacked one before it, so its gap is compared with the gap
    // from gain 1. The loop covers two attack times, 480 samples, and ends at sample 1980, far
    // from the end of the block.
    for (int n = 0; n < int(2 * tA); ++n) {
        const double before = n == 0 ? gap0 : 1.0 / g[size_t(step + n - 1)] - 1.0 / o;
        const double after = 1.0 / g[size_t(step + n)] - 1.0 / o;
        ASSERT_NEAR(after / before, 1.0 - W, 0.02 * (1.0 - W)) << n;
    }
    // The sample at the step already holds one update, so the one after tA updates is step + tA -
    // 1; one index later would count 241 of them.
    const double left = (1.0 / g[size_t(step + int(tA) - 1)] - 1.0 / o) / gap0;
    EXPECT_NEAR(left, 0.17, 0.02 * 0.17);
}

// The release time is scaled by the multiplier and divided by the aggressiveness: 40 * 1.5 / 2 =
// 30 ms, or 1440 samples for a rise of 10 dB. At 20 dB over the threshold with no attack time the
// gain starts at about 0.1, so there is room for those 10 dB before the gain nears 1.
TEST(CompressorLaws, GassModeRisesTenDecibelsInTheReleaseTime) {
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.attack = 0.0f;
    r.band.release = 40.0f;
    r.band.releaseMultiplier = 1.5f;
    r.band.aggressiveness = 2.0f;
    r.comp.gassMode = 1.0f;
    StageBench bench(12, 1024, kRate, 1);
    const int drop = 1300;
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto g = blockGains(*comp, bench, squareSteps(4096, 8192.0 * 10.0, 8192.0 / 4.0, drop));
    const double start = g[size_t(drop - 1)];
    EXPECT_LT(start, 0.2);
    // Looks for the first sample at 3.16 times the starting gain. The rise should end near sample
    // 1300 + 1440 = 2740; the bound of 3072 stops the search when the gain rises too slowly, and
    // the count below is then too large and fails.
    int i = drop;
    while (i < 3072 && g[size_t(i)] < start * std::pow(10.0, 0.5)) ++i;
    const double expectedSamples = 40.0 * 1.5 / 2.0 * 0.001 * kRate;
    // The sample at the drop already carries the first step of the rise, hence the + 1. The
    // tolerance is about 29 samples.
    EXPECT_NEAR(i - drop + 1, expectedSamples, 0.02 * expectedSamples);
}

// Without compression the peak limiter alone: after a drop from four times
// its ceiling to a quarter of it, the gain rises by the factor of its
// maximum release, 10 dB in that time, until it reaches 1.
TEST(CompressorLaws, LimiterRecoversAtItsMaximumRelease) {
    for (float release : {10.0f, 20.0f}) {
        SCOPED_TRACE(::testing::Message() << release << " ms");
        CompressorRecords r;
        r.plain(1.0f);
        r.band.peakCeiling = 8192.0f;
        r.band.release = 200.0f;
        r.comp.limiterAttackDistortion = 1.0f;
        r.comp.limiterMaximumRelease = release;
        StageBench bench(12, 1024, kRate, 1);
        // The limit level seen by the gain stage is the ceiling divided by the make-up, because
        // the make-up is applied as well before the output meets the ceiling. The lower bound of
        // 0.01 keeps the division finite for a very small make-up.
        const double C = 8192.0 / std::max(0.01, double(Compressor::makeupFor(r.band)));
        const int drop = 1000;
        auto comp = std::make_unique<Compressor>(&r.comp);
        const auto g = blockGains(*comp, bench, squareSteps(4096, 4.0 * C, C / 4.0, drop));
        // Factor per sample for 10 dB in the release time. At 10 ms it is 10^(0.5 / 480) = 1.0024,
        // so the 6 dB from a half to 1 take about 289 samples; at 20 ms it is 1.0012 and they take
        // about 578. Both end well before sample 2500, from which the recovered gain is read.
        const double rise = std::pow(10.0, 0.5 * 1000.0 / (release * kRate));
        const double top = g[2500];  // recovered, before the block's tail
        // Dividing by the recovered gain removes the constant output factor and leaves the
        // limiter's own gain, a quarter for a level of four times the limit.
        EXPECT_NEAR(g[size_t(drop - 1)] / top, 0.25, 0.01);
        // The smooth level lets it up at once to below 1/2; then the release alone.
        EXPECT_LT(g[size_t(drop)] / top, 0.5);
        int rising = 0;
        // The loop needs no bound of its own: at i = 2500 the gain is top itself, so the condition
        // fails there at the latest. The tolerance is a thousandth of the rise and not of the
        // factor, since 1.0012 and 1.0024 would pass for each other under a looser one.
        for (int i = drop + 1; g[size_t(i)] < 0.999 * top; ++i, ++rising)
            ASSERT_NEAR(g[size_t(i)] / g[size_t(i - 1)], rise, 1e-3 * (rise - 1.0)) << i;
        EXPECT_NEAR(rising, std::log(top / g[size_t(drop)]) / std::log(rise), 2.0);
    }
}

// The held peak falls after a drop by the limiter attack distortion d per
// sample, given for 44.1 kHz (1 - (1 - d)^(44100 / fs)); with a slow
// maximum release the limiter gain follows the ceiling over that level.
TEST(CompressorLaws, LimiterHeldPeakFallsAtTheDistortionRate) {
    // The distortion of 0.05 is a share per sample at 44.1 kHz. At 48 kHz the exponent is 0.91875,
    // and the share becomes 1 - 0.95^0.91875 = 0.0460, so the held level's excess over the new
    // level shrinks by 0.954 a sample.
    CompressorRecords r;
    r.plain(1.0f);
    r.band.peakCeiling = 8192.0f;
    r.comp.limiterAttackDistortion = 0.05f;
    r.comp.limiterMaximumRelease = 1000.0f;
    StageBench bench(12, 1024, kRate, 1);
    const double C = 8192.0 / std::max(0.01, double(Compressor::makeupFor(r.band)));
    const int drop = 1000;
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto g = blockGains(*comp, bench, squareSteps(4096, 4.0 * C, C / 4.0, drop));
    // The compressor's ratio is 1, so the measured gain is the limiter's gain times this constant
    // product. Dividing by it gives the limiter's gain alone, and C over that gives the level the
    // limiter was holding.
    const double V = comp->outputGainProduct;
    const double fall = 1.0 - std::pow(0.95, 44100.0 / kRate);
    // The held level over the quarter the signal dropped to.
    auto excess = [&](int i) { return C / (g[size_t(i)] / V) - C / 4.0; };
    // Starts one sample after the drop because each check needs the excess before it. Five samples
    // suffice to tell the rate, and the excess, which begins near 3.75 C, is still large enough
    // then for the quotient to be exact to a thousandth.
    for (int i = drop + 1; i < drop + 6; ++i) ASSERT_NEAR(excess(i) / excess(i - 1), 1.0 - fall, 1e-3) << i;
}

// A look-ahead of 2 ms (96 samples at 48 kHz): the gain of a loud step
// is applied from 96 samples before it.
TEST(CompressorLaws, LookAheadStartsTheFallItsTimeEarly) {
    // With no attack time the fall to the loud step's gain is complete in one sample, so its
    // position shows the look-ahead exactly: sample 1903 still has the resting gain, and sample
    // 1904 has the same gain as the step itself at 2000. Without look-ahead the samples between
    // would keep the resting gain.
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.attack = 0.0f;
    r.comp.lookAheadTime = 2.0f;
    StageBench bench(12, 1024, kRate, 1);
    const int step = 2000, ahead = 96;
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto g = blockGains(*comp, bench, squareSteps(4096, 8192.0 / 2, 8192.0 * 4, step));
    // Sample 1000 lies far from the step and from the block's start, so it gives the resting gain,
    // output factor included.
    const double top = g[1000];
    EXPECT_DOUBLE_EQ(g[size_t(step - ahead - 1)], top);
    EXPECT_LT(g[size_t(step - ahead)], 0.9 * top);
    EXPECT_NEAR(g[size_t(step - ahead)], g[size_t(step)], 1e-6 * top);
}

// The gain has to be halved by sample 200 while it may change by no more than a factor of 1.0075 a
// sample. That takes ln 2 / ln 1.0075 = 92.8 samples, so the bound has to reach back and start the
// fall near sample 107.
TEST(CompressorLaws, SlopeBoundStartsTheFallEarly) {
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.attack = 0.0f;
    r.comp.gainSlopeLimit = 1;
    StageBench bench(12, 128, kRate, 1);
    const double T = 8192.0;
    // The inverse of the static curve: raising T / A2 to 1 - 1 / 1000 gives back 0.5 exactly, so
    // the fall's length does not carry the small error a ratio of 1000 would otherwise bring in.
    const double A2 = T * std::pow(2.0, 1.0 / (1.0 - 1.0 / 1000.0));  // static gain 0.5
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto g = blockGains(*comp, bench, squareSteps(4096, T / 2, A2, 200));
    int first = 0;
    while (first < 200 && g[size_t(first)] > 0.9999) ++first;
    EXPECT_NEAR(200 - first, 93, 2);
    EXPECT_NEAR(g[200], 0.5, 1e-3);
    // The bound holds for rises and falls alike, so both the factor and its reciprocal are
    // checked, with 1e-6 of room for rounding.
    for (int i = 128; i < 3000; ++i) {
        const double step = g[size_t(i + 1)] / g[size_t(i)];
        ASSERT_LE(step, 1.0075 * (1 + 1e-6)) << i;
        ASSERT_GE(step, 1.0 / (1.0075 * (1 + 1e-6))) << i;
    }
}

// The same with the gain released at once when the level drops back: the
// bound holds the rise to 1.0075 a sample, from 0.5 to 1 in 93 samples.
TEST(CompressorLaws, SlopeBoundHoldsTheRiseToItsStep) {
    // The release of 0.01 ms is about half a sample, and there is no soft start or held limiter
    // peak, so nothing but the slope bound can slow the rise. Otherwise the rise would follow the
    // slowest of them and its length would say nothing about the bound.
    ASSERT_TRUE(init_fft());
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.attack = 0.0f;
    r.band.release = 0.01f;
    r.comp.softReleaseStart = 0.0f;
    r.comp.limiterAttackDistortion = 1.0f;
    r.comp.gainSlopeLimit = 1;
    const double T = 8192.0;
    const double A2 = T * std::pow(2.0, 1.0 / (1.0 - 1.0 / 1000.0));  // static gain 0.5
    StageBench bench(12, 2048, kRate);
    const int drop = 24000;
    Signal in(2 * drop), out(in.frames);
    // The two calls share the sample at drop as end and start, so every sample is written once and
    // the level changes between drop - 1 and drop.
    fillSquare(in, A2, 0, drop);
    fillSquare(in, T / 2, drop);
    auto comp = std::make_unique<Compressor>(&r.comp);
    runThrough(*comp, bench, in, out);
    auto gain = [&](int i) { return double(out.ch(0)[i]) / in.ch(0)[i]; };
    EXPECT_NEAR(gain(drop - 1), 0.5, 0.01);
    int top = drop;
    while (top < drop + 400 && gain(top) < 0.9999) ++top;
    EXPECT_NEAR(top - drop, 93, 3);
    for (int i = drop; i < drop + 200; ++i) {
        ASSERT_LE(gain(i) / gain(i - 1), 1.0075 * (1 + 1e-6)) << i - drop;
        // Up to 60 samples after the drop the gain has reached about 0.5 * 1.0075^60 = 0.78, so
        // every step must equal the bound. Later the rise ends at 1, near sample 93, and only the
        // upper limit still holds.
        if (i < drop + 60) {
            ASSERT_NEAR(gain(i) / gain(i - 1), 1.0075, 1e-4) << i - drop;
        }
    }
}

// A steady square of magnitude A through overlapping blocks: the committed
// gain after each block.
std::vector<double> committedGains(Compressor& comp, StageBench& bench, double A, int frames) {
    // Records the state of channel 0 after each block rather than quotients of samples, so drive,
    // make-up and limiter do not enter. The callers read the entry at three quarters of the list,
    // where the gain has settled and the end of the signal is not yet near.
    Signal in(frames), out(frames);
    fillSquare(in, A);
    std::vector<double> g;
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  comp.process(ctx, desc, planes, ch, toggle);
                  g.push_back(comp.gainState(0));
              });
    return g;
}

// The gain settles where it meets its attack target: g = curve(L phi) with
// phi = 1 - f + f g, and with the detector cap L = min(d A, C / g), d the
// drive and C the limit level over the make-up (the part of a peak the
// limiter takes does not compress).
TEST(CompressorLaws, SettledGainMeetsItsFeedbackAndCapTarget) {
    // With feedback the detector level depends on the gain it produces. For feedback 0.3, ratio 4
    // and 4 times the threshold the solution is about 0.409, or -7.8 dB, where the curve without
    // feedback gives 0.354, or -9 dB.
    ASSERT_TRUE(init_fft());
    struct Case {
        float feedback, ratio;
        double level;  // times the threshold
        bool cap;
        float drive;
    } cases[] = {{0.3f, 4.0f, 4.0, false, 1.0f}, {0.7f, 2.0f, 8.0, false, 1.0f},
                 {0.0f, 2.0f, 16.0, true, 1.0f}, {0.5f, 4.0f, 16.0, true, 1.0f},
                 {1.0f, 4.0f, 32.0, true, 1.0f}, {0.0f, 2.0f, 8.0, true, 2.0f}};
    const double T = 8192.0;
    for (const Case& k : cases) {
        CompressorRecords r;
        r.plain(k.ratio, static_cast<float>(T));
        r.band.feedbackMix = k.feedback;
        r.band.detectorCap = k.cap;
        r.band.peakCeiling = static_cast<float>(2.0 * T);
        r.band.drive = k.drive;
        r.band.attack = 5.0f;
        StageBench bench(12, 2048, kRate);
        auto comp = std::make_unique<Compressor>(&r.comp);
        // The drive raises the level ahead of the detector, so it belongs to A, while the cap is
        // the limit level over the make-up. Leaving the drive out would miss the last case, which
        // differs from the others in having a drive of 2.
        const double A = T * k.level * k.drive;
        const double C = 2.0 * T / Compressor::makeupFor(r.band);
        const auto g = committedGains(*comp, bench, T * k.level, int(kRate));
        const double m = 1.0 - 1.0 / k.ratio, f = k.feedback;
        double expected = 1.0;
        for (int i = 0; i < 400; ++i) {
            // The cap is divided by the current gain because it limits the level after
            // compression. Where it binds with feedback 0 and ratio 2, the equation is g = sqrt(T
            // g / C), which settles at T / C, however loud the input is.
            const double L = k.cap ? std::min(A, C / expected) : A;
            expected = 0.5 * expected + 0.5 * std::min(1.0, std::pow(T / (L * (1.0 - f + f * expected)), m));
        }
        EXPECT_NEAR(dB(g[g.size() * 3 / 4]), dB(expected), 0.05)
            << "feedback " << k.feedback << " ratio " << k.ratio << " level " << k.level << " cap " << k.cap
            << " drive " << k.drive;
    }
}

// The gass rise runs after an attack too: over a steady level the attack's
// fall 1 / (1 + W (g / o - 1)) meets the rise 1 + c Gr, so the gain settles
// at o (1 + c Gr / W) above the static curve o.
TEST(CompressorLaws, GassRiseHoldsTheGainOverTheCurve) {
    // Attack 30 ms gives W = 0.00123 and release 75 ms gives Gr = 0.00032 a sample, so Gr / W is
    // 0.26. With gass at 0.5 the gain rests 1.13 times over the curve, 1.06 dB, and at 0.25 it
    // rests 1.065 times over it, 0.55 dB. The tolerance of 0.05 dB separates both from each other
    // and from the curve.
    ASSERT_TRUE(init_fft());
    for (float gass : {0.25f, 0.5f}) {
        CompressorRecords r;
        r.plain(4.0f);
        r.band.attack = 30.0f;
        r.band.release = 75.0f;
        r.comp.gassMode = gass;
        const double T = 8192.0, A = 8.0 * T;
        StageBench bench(12, 2048, kRate);
        auto comp = std::make_unique<Compressor>(&r.comp);
        const auto g = committedGains(*comp, bench, A, int(kRate));
        const double o = std::pow(T / A, 0.75);
        const double W = 1.0 - std::pow(0.17, 1.0 / (30.0 * 0.001 * kRate));
        const double Gr = std::pow(10.0, 0.5 / 75.0 * 1000.0 / kRate) - 1.0;
        EXPECT_NEAR(dB(g[g.size() * 3 / 4]), dB(o * (1.0 + gass * Gr / W)), 0.05) << gass;
    }
}

// After a drop from 16 to 2 times the threshold a fast release stops at
// the static curve, though the dynamic release aims at a target pulled
// toward 1 (to 0 dB 0.5: 2 dB above it here); a slow attack would keep
// an overshoot long.  The square's detector ripple lifts the gain by up to
// 0.08 dB.
TEST(CompressorLaws, ReleaseStopsAtTheStaticCurve) {
    // The gain has to climb from 16^-0.75 = 0.125 to 2^-0.75 = 0.595, which is -4.5 dB. The
    // release of 0.05 ms makes 10 dB in 2.4 samples, so a release that did not stop at the curve
    // would have overshot long before the measurement starts, 200 samples after the drop.
    ASSERT_TRUE(init_fft());
    struct Case {
        float gamma, speed;
    } cases[] = {{1.0f, 1.0f}, {4.0f, 0.5f}};
    const double T = 8192.0, ratio = 4.0;
    for (const Case& k : cases) {
        CompressorRecords r;
        r.plain(static_cast<float>(ratio), static_cast<float>(T));
        r.band.attack = 100.0f;
        r.band.release = 0.05f;
        r.comp.releaseGamma = k.gamma;
        r.comp.dynamicReleaseSpeed = k.speed;
        r.comp.dynamicReleaseTo0dB = 0.5f;
        r.comp.softReleaseStart = 0.0f;
        StageBench bench(12, 2048, kRate);
        Signal in(int(1.5 * kRate)), out(in.frames);
        fillSquare(in, 16.0 * T, 0, int(kRate));
        fillSquare(in, 2.0 * T, int(kRate));
        auto comp = std::make_unique<Compressor>(&r.comp);
        runThrough(*comp, bench, in, out);
        const double t = std::pow(0.5, 1.0 - 1.0 / ratio);
        const int from = int(kRate) + 200, to = from + 8192;
        for (int c = 0; c < 2; ++c) {
            // The mean alone could hide a short overshoot, so the largest gain of the window is
            // kept and bounded as well, with 0.15 dB of room for the ripple.
            double most = 0.0;
            for (int i = from; i < to; ++i) most = std::max(most, double(out.ch(c)[i]) / in.ch(c)[i]);
            EXPECT_NEAR(dB(meanGain(in, out, c, from, to)), dB(t), 0.1)
                << "gamma " << k.gamma << " speed " << k.speed;
            EXPECT_LT(dB(most), dB(t) + 0.15) << "gamma " << k.gamma << " speed " << k.speed;
        }
    }
}

// Below the gate level the release slows by the square of the smooth level
// over it: after a drop to below the threshold each sample raises the gain
// by 1 + Delta, Delta = (1 - S) Gr + S e Gr (1 / g - 1), e = min(1, level /
// gate)^2, S the dynamic release speed and Gr the release's rise of 10 dB
// in its time, the last term raised by the inertia times the sum of the
// increments since the drop; at S = 1 without inertia the gap 1 - g
// closes by 1 - e Gr a sample.
TEST(CompressorLaws, GateSlowsTheReleaseByTheSquaredLevel) {
    // With a release of 5 ms, Gr is 0.00481. A level of 2048 under a gate of 8192 gives e = 1/16,
    // so the gap to 1 closes by 0.0003 a sample, and by a factor of about exp(-0.15) in 500
    // samples. With the gate at 0 or 1024, e is 1 and the factor is about exp(-2.41).
    ASSERT_TRUE(init_fft());
    struct Case {
        float gate;
        double level;
        float speed, inertia;
    } cases[] = {{0.0f, 2048.0, 1.0f, 0.0f},    {1024.0f, 2048.0, 1.0f, 0.0f}, {4096.0f, 2048.0, 1.0f, 0.0f},
                 {8192.0f, 2048.0, 1.0f, 0.0f}, {8192.0f, 4096.0, 1.0f, 0.0f}, {8192.0f, 2048.0, 0.5f, 0.0f},
                 {8192.0f, 2048.0, 1.0f, 5.0f}};
    const double T = 8192.0, release = 5.0;
    const double Gr = std::pow(10.0, 0.5 / release * 1000.0 / kRate) - 1.0;
    for (const Case& k : cases) {
        CompressorRecords r;
        r.plain(1000.0f, static_cast<float>(T));
        r.band.attack = 0.0f;
        r.band.release = static_cast<float>(release);
        r.band.gateHigh = k.gate;
        r.comp.dynamicReleaseSpeed = k.speed;
        r.comp.inertia = k.inertia;
        r.comp.softReleaseStart = 0.0f;
        r.comp.limiterAttackDistortion = 1.0f;
        StageBench bench(12, 2048, kRate);
        const int drop = 24000;
        Signal in(2 * drop), out(in.frames);
        fillSquare(in, 8.0 * T, 0, drop);
        fillSquare(in, k.level, drop);
        auto comp = std::make_unique<Compressor>(&r.comp);
        runThrough(*comp, bench, in, out);
        auto gain = [&](int i) { return double(out.ch(0)[i]) / in.ch(0)[i]; };
        EXPECT_NEAR(gain(drop - 1), 0.125, 0.005);
        // A gate of 0 means no gate; it has to be caught before the division. Levels above the
        // gate are cut at 1, so a gate can slow the release but not hasten it.
        const double e = k.gate > 0.0f ? std::pow(std::min(1.0, k.level / k.gate), 2.0) : 1.0;
        const int n0 = drop + 100, n1 = drop + 600;
        // The law from the drop on, where the release starts with no sum.
        double g = gain(drop - 1), sum = 0.0, atN0 = g;
        for (int i = drop; i <= n1; ++i) {
            if (i == n0) atN0 = g;
            const double delta =
                (1.0 - k.speed) * Gr + k.speed * e * (1.0 + k.inertia * sum) * Gr * (1.0 / g - 1.0);
            // The sum is raised after the gain, so each increment sees only those before it. The
            // first step after the drop then has a sum of 0, as the law states.
            g = std::min(1.0, g * (1.0 + delta));
            sum += delta;
        }
        // The logarithm of the quotient of two gaps measures the closing rate between the two
        // samples and is little affected by the gain at which the release began. Starting 100
        // samples after the drop leaves out the change of level itself.
        const double measured = std::log((1.0 - gain(n1)) / (1.0 - gain(n0)));
        const double expected = std::log((1.0 - g) / (1.0 - atN0));
        EXPECT_NEAR(measured, expected, 0.02 * std::fabs(expected))
            << "gate " << k.gate << " level " << k.level << " speed " << k.speed << " inertia " << k.inertia;
    }
}

// A burst 40 dB over the threshold after a quiet passage: the fast path
// settles at the static curve within its attack time (1.5 ms) while the
// main gain, with 100 ms, still lags far above; the burst weight is full
// and the gain applied is the fast gain times the fast attack ratio.
TEST(CompressorLaws, FastPathHoldsABurstAtItsRatioOverTheCurve) {
    // At 40 dB over the threshold the curve gives o = 0.01005. The gain applied should be 2 or 3
    // times that, -33.9 or -30.4 dB. The main gain's attack of 100 ms is 4800 samples, and the
    // window ends 720 samples after the onset, so a result near these values must come from the
    // fast path.
    ASSERT_TRUE(init_fft());
    for (float fastRatio : {2.0f, 3.0f}) {
        CompressorRecords r;
        r.plain(1000.0f);
        r.band.attack = 100.0f;
        r.comp.fastAttackEnabled = true;
        r.comp.fastAttackRatio = fastRatio;
        const double T = 8192.0, A = 100.0 * T;
        StageBench bench(12, 2048, kRate);
        const int onset = 24000;
        Signal in(onset + 9600), out(in.frames);
        fillSquare(in, T / 4, 0, onset);
        fillSquare(in, A, onset);
        auto comp = std::make_unique<Compressor>(&r.comp);
        runThrough(*comp, bench, in, out);
        const double o = std::pow(T / A, 1.0 - 1.0 / 1000.0);
        const int from = onset + 240, to = onset + 720;  // 5 .. 15 ms
        EXPECT_NEAR(dB(meanGain(in, out, 0, from, to)), dB(fastRatio * o), 0.2) << fastRatio;
    }
}

// The detector cap leaves the fast path alone: with a limit level half the
// threshold a burst of 100 times it brings the fast gain (its trace in the
// gain array) down to the static curve and no further; capped, it would
// fall on toward silence.
TEST(CompressorLaws, DetectorCapLeavesTheFastPathAlone) {
    ASSERT_TRUE(init_fft());
    CompressorRecords r;
    r.plain(1000.0f);
    r.band.detectorCap = 1;
    r.band.peakCeiling = 4096.0f;
    r.comp.fastAttackEnabled = true;
    const double T = 8192.0, A = 100.0 * T;
    StageBench bench(12, 2048, kRate);
    Signal in(24000 + 9600), out(in.frames);
    fillSquare(in, T / 4, 0, 24000);
    fillSquare(in, A, 24000);
    auto comp = std::make_unique<Compressor>(&r.comp);
    double least = 1.0;
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  comp->process(ctx, desc, planes, ch, toggle);
                  // Scans the whole block, overlap included. A sample seen in two blocks does no
                  // harm to a minimum, and the lowest point cannot be missed. The check below has
                  // two sides: the gain must reach the curve at 0.01005 and must not go under it.
                  for (int i = 0; i < bench.length(); ++i)
                      least = std::min(least, double(comp->gainArray(0)[i]));
              });
    const double o = std::pow(T / A, 1.0 - 1.0 / 1000.0);
    EXPECT_NEAR(dB(least), dB(o), 0.05);
}

// A burst of 16 samples at 16 times the threshold over a quiet square: the
// attack takes the gain to the static curve on the burst, and the release
// after it runs through the soft release ramp, which rises by 1 / its time
// a sample from 0 at the last attack.
TEST(CompressorLaws, SoftReleaseStartRampsTheReleaseAfterAnAttack) {
    // A soft start of 10 ms raises the release by 1/480 a sample and one of 25 ms by 1/1200, so
    // within the 600 samples observed the first ramp is complete and the second is only half way
    // up.
    ASSERT_TRUE(init_fft());
    for (float softStart : {0.0f, 10.0f, 25.0f}) {
        CompressorRecords r;
        r.plain(1000.0f);
        r.band.attack = 0.0f;
        r.band.release = 5.0f;
        r.comp.softReleaseStart = softStart;
        r.comp.limiterAttackDistortion = 1.0f;
        const double T = 8192.0;
        StageBench bench(12, 2048, kRate);
        const int burst = 24000, last = burst + 15;
        Signal in(burst + 4800), out(in.frames);
        fillSquare(in, T / 4);
        for (int c = 0; c < 2; ++c)
            for (int i = burst; i <= last; ++i) in.ch(c)[i] = static_cast<float>(16.0 * T);
        auto comp = std::make_unique<Compressor>(&r.comp);
        runThrough(*comp, bench, in, out);
        auto gain = [&](int i) { return double(out.ch(0)[i]) / in.ch(0)[i]; };
        const double Gr = std::pow(10.0, 0.5 / 5.0 * 1000.0 / kRate) - 1.0;
        // For a soft start of 0 the step is 1: the first sample after the attack already has the
        // full release, and the division by zero is avoided.
        const double Q = softStart > 0.0f ? 1000.0 / softStart / kRate : 1.0;
        // The attack's last sample lies within the burst: the decay of the
        // gap 1 - g lies between those of ramps from its first and its last.
        const int n0 = last + 50, n1 = last + 600;
        // Follows the release law from the measured gain at the burst's last sample, with the ramp
        // counted from the given attack sample. An earlier attack has a ramp further up, so the
        // gap closes more and the result is more negative.
        auto decay = [&](int attack) {
            double g = gain(last), atN0 = g;
            for (int i = last + 1; i <= n1; ++i) {
                g = std::min(1.0, g * (1.0 + std::min(1.0, (i - attack) * Q) * Gr * (1.0 / g - 1.0)));
                if (i == n0) atN0 = g;
            }
            return std::log((1.0 - g) / (1.0 - atN0));
        };
        const double measured = std::log((1.0 - gain(n1)) / (1.0 - gain(n0)));
        // Both sides are negative. The ramp counted from the burst's last sample is the slowest
        // possible and gives the upper limit, and the one from its first sample gives the lower
        // limit. The factors 0.99 and 1.01 each loosen their limit by a hundredth.
        EXPECT_LE(measured, decay(last) * 0.99) << softStart;
        EXPECT_GE(measured, decay(burst) * 1.01) << softStart;
    }
}

// Settings that select member `index`; `variant` picks how post-processing
// is reached and which boundary values stand for each case.
void selectMember(CompressorRecords& r, int index, int variant) {
    const auto s = Compressor::Selection::of(index);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases for 0 and 1 hold for exactly these values; any other feedback, NaN among them,
    // belongs to the mixed case. The odd variants use NaN to show that a comparison which fails
    // both ways still ends there.
    r.band.feedbackMix = s.feedback == 0 ? 0.0f : s.feedback == 1 ? 1.0f : (variant % 2 ? nan : 0.4f);
    r.comp.gassMode = s.gass == 0 ? 0.0f : s.gass == 1 ? 1.0f : 0.5f;
    r.comp.fastAttackEnabled = s.fast;
    r.comp.dynamicReleaseTo0dB = 0.02f;
    // Speed 0.98 with a pull of 0.02 is the last pair that counts as not dynamic, and 0.979 is
    // just beyond it. The odd variants move both values far from the boundary.
    r.comp.dynamicReleaseSpeed = s.dynamic ? 0.979f : 0.98f;
    if (s.dynamic && variant % 2) {
        r.comp.dynamicReleaseSpeed = 0.5f;
        r.comp.dynamicReleaseTo0dB = 0.3f;
    }
    r.band.detectorCap = s.cap;
    r.comp.lookAheadTime = 0.0f;
    r.comp.gainSlopeLimit = 0;
    if (s.post) {
        // Post-processing is reached by look-ahead alone (96 samples), by the slope bound with a
        // look-ahead too short to move a sample (0.001 ms is 0.048 of one), or by both together
        // (72 samples).
        switch (variant % 3) {
            case 0:
                r.comp.lookAheadTime = 2.0f;
                break;
            case 1:
                r.comp.lookAheadTime = 0.001f;  // rounds to no sample
                r.comp.gainSlopeLimit = 1;
                break;
            default:
                r.comp.lookAheadTime = 1.5f;
                r.comp.gainSlopeLimit = 1;
                break;
        }
    }
}

// Noise bursts of changing level, with silence between.
Signal bursts(int frames, int channels) {
    Signal s(frames, channels);
    Noise noise;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) {
            // Bursts of 1500 samples, every third one silent, with a factor from 1 to 5 that has a
            // different period, so the pattern repeats after 15 bursts. The second channel is
            // twice as loud. The blocks' hop is no multiple of 1500, so attacks, releases and
            // silence fall at different places in the blocks.
            const int burst = i / 1500;
            const double a = burst % 3 == 2 ? 0.0 : 3000.0 * (1 + burst % 5) * (c + 1);
            s.ch(c)[i] = static_cast<float>(a * noise());
        }
    return s;
}

TEST(CompressorSelection, EveryMemberMatchesTheGenericLoop) {
    ASSERT_TRUE(init_fft());
    const Signal in = bursts(4 * 4096, 2);
    int checked[Compressor::kMembers] = {};
    for (int index = 0; index < Compressor::kMembers; ++index) {
        const auto sel = Compressor::Selection::of(index);
        for (bool exportGains : {false, true}) {
            // Exporting gains itself selects post-processing, so a member without it cannot be
            // asked for together with an export.
            if (exportGains && !sel.post) continue;
            CompressorRecords r;
            r.band.knee = 3.0f;
            r.band.ratio = 6.0f;
            r.band.threshold = 6000.0f;
            r.band.peakCeiling = 12000.0f;
            r.band.attack = 2.0f;
            r.band.release = 40.0f;
            r.band.channelSeparation = 0.5f;
            r.comp.inertia = 0.5f;
            r.comp.softReleaseStart = 5.0f;
            selectMember(r, index, index + exportGains);
            // Takes away both settings that lead to post-processing for a quarter of the members,
            // so the export is the sole reason for it there. The assertion on selection below
            // confirms that the same member is still picked.
            if (exportGains && index % 4 == 0) {
                r.comp.lookAheadTime = 0.0f;  // post-processing through the export alone
                r.comp.gainSlopeLimit = 0;
            }
            auto a = std::make_unique<Compressor>(&r.comp);
            auto b = std::make_unique<Compressor>(&r.comp);
            // Guards the comparison itself: if the settings led to a member other than the one
            // named by the index, the run would compare a loop with settings it was not meant for.
            ASSERT_EQ(a->selection(exportGains).index(), index);
            StageBench bench(12, 2048, kRate, 2);
            const int N = bench.length();
            std::vector<float> pa(size_t(kPlaneStride) * 2), pb(pa.size());
            float least = 1.0f;  // the member did something: gains below 1 somewhere
            for (int start = 0; start + N <= in.frames; start += bench.hop()) {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < N; ++i) pa[size_t(kPlaneStride) * c + i] = in.ch(c)[start + i];
                pb = pa;
                // The pool is reset once per block, before both compressors claim their buffers. A
                // reset between the two would let the second claim what the first still uses. The
                // planes are handed over in detectPeaks alone, so they must stay in place until
                // the gain step is done.
                reset_ss(bench.pool());
                ASSERT_TRUE(a->detectPeaks(bench.context(), bench.desc(), pa.data(), 2));
                ASSERT_TRUE(b->detectPeaks(bench.context(), bench.desc(), pb.data(), 2));
                for (int c = 0; c < 2; ++c) {
                    a->detectChannel(c);
                    b->detectChannel(c);
                }
                a->linkChannelLevels();
                b->linkChannelLevels();
                for (int c = 0; c < 2; ++c) {
                    a->runMember(index, c, exportGains);
                    b->runGeneric(c, exportGains);
                    // Gains, buffers, states and samples are compared bit for bit after every
                    // block. A state that drifted would carry into the next block, so stopping at
                    // the first difference names the block where it arose.
                    ASSERT_EQ(std::memcmp(a->gainArray(c), b->gainArray(c), sizeof(float) * N), 0) << index;
                    ASSERT_EQ(std::memcmp(a->gainBuffer(c), b->gainBuffer(c), sizeof(float) * N), 0) << index;
                    ASSERT_EQ(a->gainState(c), b->gainState(c));
                    ASSERT_EQ(a->limiterState(c), b->limiterState(c));
                    least = std::min(least, a->gainState(c));
                }
                ASSERT_EQ(std::memcmp(pa.data(), pb.data(), sizeof(float) * pa.size()), 0)
                    << "member " << index << " export " << exportGains << " block at " << start;
                a->releaseLevelBuffers();
                b->releaseLevelBuffers();
            }
            // A NaN feedback gives no target to compress to.
            if (!std::isnan(r.band.feedbackMix)) {
                EXPECT_LT(least, 1.0f) << index;
            }
            // The pass without export is not skipped for any index, so each count ends at 1 or 2.
            // The loop after it fails if a later change of the conditions drops a member
            // unnoticed.
            ++checked[index];
        }
    }
    for (int index = 0; index < Compressor::kMembers; ++index) EXPECT_GE(checked[index], 1) << index;
}

// Several compressors of one member, on both channels, side by side (vector
// lanes where the member allows, one group of four up to three groups, or
// groups of eight where the processor has them, and four-lane groups all
// the same): the same gains, samples and states as each compressor's own
// member, also with the slope bound left to boundSlopes.
TEST(CompressorSelection, SideBySideCompressorsMatchTheirMembers) {
    ASSERT_TRUE(init_fft());
    const Signal in = bursts(4 * 4096, 2);
    struct Narrow {
        // The switch is shared by all compressors, so it is put back in the destructor. A failing
        // ASSERT returns from the middle of the loops, and without this the narrow setting would
        // stay on for whatever runs next.
        explicit Narrow(bool on) { Compressor::wideLanesOff.store(on ? 1 : 0); }
        ~Narrow() { Compressor::wideLanesOff.store(0); }
    };
    for (int narrow = 0; narrow < 2; ++narrow)
        for (int index = 0; index < Compressor::kMembers; ++index) {
            const auto sel = Compressor::Selection::of(index);
            const Narrow lanes(narrow == 1);
            for (bool exportGains : {false, true}) {
                if (exportGains && !sel.post) continue;
                // One to six compressors with two channels each give 2 to 12 items, so lane groups
                // are met both full and partly empty. The narrow pass leaves out the counts that
                // give at most four items, as they would repeat the first pass.
                const int count = 1 + index % 6;
                // Up to four items every lane group is four wide.
                if (narrow == 1 && 2 * count <= 4) continue;
                const bool deferSlope = index % 4 == 1;
                std::vector<std::unique_ptr<CompressorRecords>> records;
                std::vector<std::unique_ptr<Compressor>> a, b;
                for (int k = 0; k < count; ++k) {
                    auto r = std::make_unique<CompressorRecords>();
                    r->band.knee = 3.0f;
                    r->band.ratio = 3.0f + k;
                    r->band.threshold = 3000.0f + 1500.0f * k;
                    r->band.peakCeiling = 12000.0f;
                    r->band.attack = 1.0f + k;
                    r->band.release = 40.0f;
                    r->band.channelSeparation = 0.5f;
                    r->comp.inertia = 0.5f;
                    r->comp.softReleaseStart = 5.0f;
                    // The index is the same for the whole set but the variant moves with k, so
                    // neighbouring lanes reach the same member through different look-aheads and
                    // boundary values. Threshold, ratio and attack differ too: a lane that took
                    // its neighbour's setting would show.
                    selectMember(*r, index, index + exportGains + k);
                    if (exportGains && index % 4 == 0) {
                        r->comp.lookAheadTime = 0.0f;
                        r->comp.gainSlopeLimit = 0;
                    }
                    a.push_back(std::make_unique<Compressor>(&r->comp));
                    b.push_back(std::make_unique<Compressor>(&r->comp));
                    records.push_back(std::move(r));
                }
                // Each set of compressors claims its level buffers from a pool of its own.
                StageBench bench(12, 2048, kRate, 2), other(12, 2048, kRate, 2);
                const int N = bench.length();
                std::vector<std::vector<float>> pa(size_t(count),
                                                   std::vector<float>(size_t(kPlaneStride) * 2));
                auto pb = pa;
                for (int start = 0; start + N <= in.frames; start += bench.hop()) {
                    reset_ss(bench.pool());
                    reset_ss(other.pool());
                    std::vector<Compressor*> items;
                    std::vector<int> channels;
                    std::vector<uint8_t> exports;
                    for (int k = 0; k < count; ++k) {
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < N; ++i)
                                pa[size_t(k)][size_t(kPlaneStride) * c + i] =
                                    in.ch(c)[start + i] * (1.0f + 0.25f * k);
                        pb[size_t(k)] = pa[size_t(k)];
                        ASSERT_TRUE(a[size_t(k)]->detectPeaks(bench.context(), bench.desc(),
                                                              pa[size_t(k)].data(), 2));
                        ASSERT_TRUE(b[size_t(k)]->detectPeaks(other.context(), other.desc(),
                                                              pb[size_t(k)].data(), 2));
                        for (int c = 0; c < 2; ++c) {
                            a[size_t(k)]->detectChannel(c);
                            b[size_t(k)]->detectChannel(c);
                        }
                        a[size_t(k)]->linkChannelLevels();
                        b[size_t(k)]->linkChannelLevels();
                        for (int c = 0; c < 2; ++c) {
                            items.push_back(a[size_t(k)].get());
                            channels.push_back(c);
                            exports.push_back(exportGains);
                        }
                    }
                    const int n = int(items.size());
                    // The call takes a plain array of bool, hence the copy from the byte vector.
                    // Sixteen places are enough for the 12 items that six compressors make.
                    bool ex[16] = {}, deferred[16] = {};
                    for (int j = 0; j < n; ++j) ex[j] = exports[size_t(j)] != 0;
                    // The limiter envelopes come first and the band gains after them. The
                    // single-member route needs no such call: runMember is compared with the
                    // outcome of both, the limiter levels included.
                    Compressor::limiterEnvelopesOf(items.data(), channels.data(), n);
                    Compressor::computeBandGainsSideBySide(items.data(), channels.data(), n, ex, deferSlope,
                                                           deferred);
                    // Items marked as deferred have gains whose slope is not bounded yet.
                    // boundSlopes has to finish them before the comparison, because runMember on
                    // the other side delivers bounded gains.
                    std::vector<float*> slopes;
                    for (int j = 0; j < n; ++j)
                        if (deferred[j]) slopes.push_back(items[size_t(j)]->gainArray(channels[size_t(j)]));
                    Compressor::boundSlopes(slopes.data(), int(slopes.size()), N);
                    for (int k = 0; k < count; ++k) {
                        for (int c = 0; c < 2; ++c) {
                            b[size_t(k)]->runMember(index, c, exportGains);
                            Compressor& x = *a[size_t(k)];
                            Compressor& y = *b[size_t(k)];
                            ASSERT_EQ(std::memcmp(x.gainArray(c), y.gainArray(c), sizeof(float) * N), 0)
                                << index;
                            ASSERT_EQ(std::memcmp(x.gainBuffer(c), y.gainBuffer(c), sizeof(float) * N), 0)
                                << index;
                            ASSERT_EQ(std::memcmp(x.limiterLevel(c), y.limiterLevel(c), sizeof(float) * N),
                                      0);
                            ASSERT_EQ(x.gainState(c), y.gainState(c)) << index;
                            ASSERT_EQ(x.limiterState(c), y.limiterState(c)) << index;
                            ASSERT_EQ(x.displayMinLimiterGain[c].load(), y.displayMinLimiterGain[c].load());
                            ASSERT_EQ(x.histogramCount[c].load(), y.histogramCount[c].load());
                        }
                        ASSERT_EQ(std::memcmp(pa[size_t(k)].data(), pb[size_t(k)].data(),
                                              sizeof(float) * pa[0].size()),
                                  0)
                            << "member " << index << " export " << exportGains << " block at " << start;
                        a[size_t(k)]->releaseLevelBuffers();
                        b[size_t(k)]->releaseLevelBuffers();
                    }
                }
            }
        }
}

// process runs the channels' limiter envelopes side by side before their
// kernels: the same samples and states as each channel's own steps, for
// channel counts that fill the lanes and that leave some empty, with and
// without the fast path, a look-ahead and the slope bound.
TEST(CompressorSelection, ProcessMatchesTheChannelsOwnSteps) {
    // process picks its member from the settings, while the other compressor is told the index, so
    // the comparison also fails if process picks another one. Counts of 1, 2, 3, 5 and 8 channels
    // leave groups of four and of eight partly or completely filled.
    ASSERT_TRUE(init_fft());
    const Signal in = bursts(3 * 4096, Compressor::kChannels);
    for (int channels : {1, 2, 3, 5, 8})
        for (int index : {12, 28, 57, 60, 93, 141}) {
            CompressorRecords r;
            r.band.knee = 3.0f;
            r.band.ratio = 4.0f;
            r.band.threshold = 5000.0f;
            r.band.peakCeiling = 12000.0f;
            r.band.attack = 2.0f;
            r.band.release = 40.0f;
            r.band.channelSeparation = 0.5f;
            r.comp.inertia = 0.5f;
            r.comp.softReleaseStart = 5.0f;
            selectMember(r, index, index + channels);
            Compressor a(&r.comp), b(&r.comp);
            StageBench bench(12, 2048, kRate, channels);
            const int N = bench.length();
            std::vector<float> pa(size_t(kPlaneStride) * size_t(channels)), pb(pa.size());
            bool toggle = false;
            for (int start = 0; start + N <= in.frames; start += bench.hop()) {
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < N; ++i) pa[size_t(kPlaneStride) * c + i] = in.ch(c)[start + i];
                pb = pa;
                reset_ss(bench.pool());
                a.process(bench.context(), bench.desc(), pa.data(), channels, toggle);
                // The pool can be reset between the two here because process has finished its
                // block, buffers included, before the second compressor claims its own. The
                // comparison of pa and pb then rests on the planes and on each compressor's own
                // states.
                reset_ss(bench.pool());
                ASSERT_TRUE(b.detectPeaks(bench.context(), bench.desc(), pb.data(), channels));
                for (int c = 0; c < channels; ++c) b.detectChannel(c);
                b.linkChannelLevels();
                for (int c = 0; c < channels; ++c) b.runMember(index, c, false);
                b.releaseLevelBuffers();
                ASSERT_EQ(std::memcmp(pa.data(), pb.data(), sizeof(float) * pa.size()), 0)
                    << channels << " channels, member " << index << ", block at " << start;
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(a.gainState(c), b.gainState(c));
                    ASSERT_EQ(a.limiterState(c), b.limiterState(c));
                    ASSERT_EQ(a.displayMinLimiterGain[c].load(), b.displayMinLimiterGain[c].load());
                }
            }
        }
}

// The values lie on the boundaries or just past them. A mix of 1e-7 is already a mixed case, as is
// NaN. A look-ahead of 0.001 ms selects post-processing though it moves no sample, and one of -1
// does not. Either speed 0.979 or pull 0.021 is enough for the dynamic case.
TEST(CompressorSelection, BoundariesPickTheirCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float feedback, gass, speed, to0dB, lookAhead;
        int feedbackCase, gassCase;
        bool post, dynamic;
    } cases[] = {
        {0.0f, 0.0f, 0.98f, 0.02f, 0.0f, 0, 0, false, false},
        {1.0f, 1.0f, 0.979f, 0.02f, 0.0f, 1, 1, false, true},
        {nan, 0.5f, 0.98f, 0.021f, 0.0f, 2, 2, false, true},
        {0.5f, nan, 1.0f, 0.0f, 0.001f, 2, 2, true, false},
        {1e-7f, 1e-7f, 0.98f, 0.02f, -1.0f, 2, 2, false, false},
    };
    for (const Case& k : cases) {
        CompressorRecords r;
        r.comp.gainSlopeLimit = 0;
        r.band.feedbackMix = k.feedback;
        r.comp.gassMode = k.gass;
        r.comp.dynamicReleaseSpeed = k.speed;
        r.comp.dynamicReleaseTo0dB = k.to0dB;
        r.comp.lookAheadTime = k.lookAhead;
        Compressor comp(&r.comp);
        const auto s = comp.selection(false);
        EXPECT_EQ(s.feedback, k.feedbackCase) << k.feedback;
        EXPECT_EQ(s.gass, k.gassCase) << k.gass;
        EXPECT_EQ(s.post, k.post) << k.lookAhead;
        EXPECT_EQ(s.dynamic, k.dynamic) << k.speed << " " << k.to0dB;
        EXPECT_TRUE(comp.selection(true).post);
    }
}

// Runs the detector over overlapping blocks and hands each block's levels
// and detector signal to `look` (block start, compressor).
template <class F>
void detectBlocks(Compressor& comp, StageBench& bench, const Signal& in, F&& look) {
    // The output is needed by the bench but not looked at. The levels belong to the compressor
    // only until releaseLevelBuffers, so look has to read them inside its call and keep no
    // pointer. A failing ASSERT in the lambda leaves that block only, and the run goes on with the
    // next.
    Signal out(in.frames, in.channels);
    int start = 0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  ASSERT_TRUE(comp.detectPeaks(ctx, desc, planes, ch));
                  for (int c = 0; c < ch; ++c) comp.detectChannel(c);
                  look(start, comp);
                  comp.releaseLevelBuffers();
                  start += desc.hop;
              });
}

// A window of whole periods has the same mean square wherever it starts, so the level must be
// flat: 5000 / 1.414 = 3535.5, within 3.5. With a broken number of periods the level would ripple
// and this bound would not fit.
TEST(CompressorDetector, RmsOfASineIsItsAmplitudeOverRootTwo) {
    ASSERT_TRUE(init_fft());
    CompressorRecords r;
    r.band.mode = 1;
    r.comp.rmsBlockSize = 50.0f;  // 2400 samples: 50 periods of 1 kHz
    StageBench bench(12, 512, kRate, 1);
    Signal in(8 * 4096, 1);
    const double A = 5000.0;
    for (int i = 0; i < in.frames; ++i)
        in.ch(0)[i] = static_cast<float>(A * std::sin(2 * M_PI * 1000.0 * i / kRate));
    auto comp = std::make_unique<Compressor>(&r.comp);
    int blocks = 0;
    detectBlocks(*comp, bench, in, [&](int start, Compressor& k) {
        // The first block has no signal before it, so its levels are not those of a steady tone
        // and are left out.
        if (start == 0) return;
        ++blocks;
        // Half the window, 1200 samples, is left free at the start and before the overlap of 512,
        // so indices 1200 to 2383 are read, where the window sees nothing but the tone.
        for (int i = 1200; i < 4096 - 512 - 1200; ++i) {
            ASSERT_NEAR(k.rawLevel(0)[i], A / std::sqrt(2.0), 0.001 * A / std::sqrt(2.0)) << i;
            ASSERT_EQ(k.smoothLevel(0)[i], k.rawLevel(0)[i]);
        }
    });
    // Guards against an empty check: if no block after the first were handed over, the assertions
    // inside the lambda would pass without having run.
    EXPECT_GT(blocks, 4);
}

// The magnitude of a square is constant, so each variant must give A itself. The third case sets
// both switches and is read as chunk mode, which therefore has precedence. Amplitude 0 is there
// for the silent path; the absolute 1e-6 keeps its tolerance from being 0.
TEST(CompressorDetector, PeakVariantsReadTheSquaresMagnitude) {
    ASSERT_TRUE(init_fft());
    struct Case {
        uint8_t perSample, chunk;
        const char* name;
    } cases[] = {{1, 0, "A"}, {0, 1, "B"}, {1, 1, "B with per-sample set"}, {0, 0, "C"}};
    for (const Case& k : cases) {
        for (double A : {0.0, 7000.0}) {
            CompressorRecords r;
            r.comp.perSamplePeak = k.perSample;
            r.comp.chunkMode = k.chunk;
            StageBench bench(12, 1024, kRate, 2);
            Signal in(6 * 4096, 2);
            fillSquare(in, A);
            auto comp = std::make_unique<Compressor>(&r.comp);
            detectBlocks(*comp, bench, in, [&](int start, Compressor& d) {
                if (start == 0) return;
                for (int c = 0; c < 2; ++c) {
                    if (k.chunk) {
                        // In chunk mode a level stands for eight samples, so the 3072 samples of a
                        // hop are the first 384 entries; reading on by sample index would leave
                        // the valid part.
                        for (int j = 0; j < (4096 - 1024) / 8; ++j)
                            ASSERT_NEAR(d.smoothLevel(c)[j], A, 1e-4 * A + 1e-6) << k.name << " chunk " << j;
                    } else {
                        for (int i = 0; i < 4096 - 1024; ++i) {
                            ASSERT_NEAR(d.rawLevel(c)[i], A, 1e-4 * A + 1e-6) << k.name << " " << i;
                            ASSERT_NEAR(d.smoothLevel(c)[i], A, 1e-4 * A + 1e-6) << k.name << " " << i;
                        }
                    }
                }
            });
        }
    }
}

TEST(CompressorDetector, OverlappingBlocksGiveOneContinuousDetectorSignal) {
    ASSERT_TRUE(init_fft());
    for (int overlap : {2048, 1024}) {
        CompressorRecords r;
        r.band.drive = 1.5f;
        r.band.outputGain = 0.8f;
        StageBench bench(12, overlap, kRate, 2);
        const Signal in = bursts(8 * 4096, 2);
        auto comp = std::make_unique<Compressor>(&r.comp);
        // The detector works on the input times drive and output gain, 1.5 * 0.8 = 1.2. Only the
        // hop of each block is compared, so together the blocks cover the signal without a gap and
        // a seam between two of them would show as a jump.
        const double h = 1.5 * 0.8;
        detectBlocks(*comp, bench, in, [&](int start, Compressor& d) {
            if (start == 0) return;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096 - overlap; ++i)
                    ASSERT_NEAR(d.detectorSignal(c)[i], h * in.ch(c)[start + i], 1e-5 * 32768.0)
                        << "overlap " << overlap << " block at " << start << " sample " << i;
        });
    }
}

// The chunk-mode gains of a run, block by block (first hop samples each).
std::vector<float> chunkGainTrace(Compressor& comp, StageBench& bench, const Signal& in) {
    // The trace starts at 1, so samples that no block reaches read as unchanged gain. Only the hop
    // of each block is stored: the overlap is computed again by the next block, and storing it
    // would mix two blocks' values.
    std::vector<float> trace(size_t(in.frames), 1.0f);
    Signal out(in.frames, in.channels);
    int start = 0;
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  comp.process(ctx, desc, planes, ch, toggle);
                  for (int i = 0; i < desc.hop; ++i) trace[size_t(start + i)] = comp.gainArray(0)[i];
                  start += desc.hop;
              });
    return trace;
}

// Chunk-mode compressors side by side (holds and gain recursions in lane
// groups of four, full and partly filled, with and without the transient
// limit, on bands and channels of different settings): the same gains,
// meters and, block after block, states as each one's own computeChunkGain.
TEST(CompressorChunk, SideBySideMatchesEachCompressorsOwnGain) {
    // Twelve channels are prepared each time but only the first lanes of them are computed. Counts
    // such as 5 and 7 leave the last group of four partly filled, and 4 and 12 fill all of theirs.
    ASSERT_TRUE(init_fft());
    const Signal in = bursts(6 * 4096, 2);
    constexpr int kCount = 6;
    for (int lanes : {1, 2, 3, 4, 5, 7, 12}) {
        std::vector<std::unique_ptr<CompressorRecords>> records;
        std::vector<std::unique_ptr<Compressor>> a, b;
        for (int k = 0; k < kCount; ++k) {
            auto r = std::make_unique<CompressorRecords>();
            r->comp.chunkMode = 1;
            r->comp.trackerSpeed = 0.002f * float(k + 1);
            r->comp.maxBoost = 2.0f + float(k);
            r->comp.levelRatioWeight = 0.5f + 0.1f * float(k);
            r->comp.levelRatioOffset = 0.05f * float(k);
            // Transient weighting is on for every second compressor and the limit differs for
            // every third one, so a group of four lanes holds channels with different branches
            // taken. Two lanes of one compressor share the settings but not the signal.
            r->comp.transientWeighting = uint8_t(k % 2);
            r->comp.transientAmount = 1.0f + 0.2f * float(k);
            r->comp.transientGain = 2.0f;
            r->comp.transientSpan = 0.004f * float(k + 1);
            r->comp.transientLimit = k % 3 == 0 ? 2.0f : 10.0f;
            r->comp.holdFactor = 1.0f;
            r->comp.expansionAmount = 1.0f;
            r->comp.expansionOffset = 0.5f;
            r->comp.preRiseSpeed = 0.05f * float(k);
            r->comp.chunkReleaseSpeed = 0.02f + 0.01f * float(k);
            a.push_back(std::make_unique<Compressor>(&r->comp));
            b.push_back(std::make_unique<Compressor>(&r->comp));
            records.push_back(std::move(r));
        }
        StageBench bench(12, 2048, kRate, 2), other(12, 2048, kRate, 2);
        const int N = bench.length();
        std::vector<std::vector<float>> pa(size_t(kCount), std::vector<float>(size_t(kPlaneStride) * 2));
        auto pb = pa;
        for (int start = 0; start + N <= in.frames; start += bench.hop()) {
            reset_ss(bench.pool());
            reset_ss(other.pool());
            std::vector<Compressor*> items;
            std::vector<int> channels;
            for (int k = 0; k < kCount; ++k) {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < N; ++i)
                        pa[size_t(k)][size_t(kPlaneStride) * c + i] = in.ch(c)[start + i] * (0.5f + 0.5f * k);
                pb[size_t(k)] = pa[size_t(k)];
                ASSERT_TRUE(
                    a[size_t(k)]->detectPeaks(bench.context(), bench.desc(), pa[size_t(k)].data(), 2));
                ASSERT_TRUE(
                    b[size_t(k)]->detectPeaks(other.context(), other.desc(), pb[size_t(k)].data(), 2));
                for (int c = 0; c < 2; ++c) {
                    a[size_t(k)]->detectChannel(c);
                    b[size_t(k)]->detectChannel(c);
                    items.push_back(a[size_t(k)].get());
                    channels.push_back(c);
                }
            }
            Compressor::computeChunkGainsSideBySide(items.data(), channels.data(), lanes);
            for (int j = 0; j < lanes; ++j) {
                // Each compressor adds its two channels one after the other, so item 5 is channel
                // 1 of compressor 2.
                const int k = j / 2, c = channels[size_t(j)];
                Compressor& x = *a[size_t(k)];
                Compressor& y = *b[size_t(k)];
                ASSERT_TRUE(y.chunkRuns(c));
                y.computeChunkGain(c);
                ASSERT_EQ(std::memcmp(x.gainArray(c), y.gainArray(c), sizeof(float) * N), 0)
                    << "lanes " << lanes << " item " << j << " block at " << start;
                ASSERT_EQ(x.displayGain[c].load(), y.displayGain[c].load());
                ASSERT_EQ(x.displayGainFirst[c].load(), y.displayGainFirst[c].load());
                ASSERT_EQ(x.chunkExpansion[c].load(), y.chunkExpansion[c].load());
            }
            // All six give their buffers back, also those whose gains were not computed for this
            // lane count, since detectPeaks ran for each of them.
            for (int k = 0; k < kCount; ++k) {
                a[size_t(k)]->releaseLevelBuffers();
                b[size_t(k)]->releaseLevelBuffers();
            }
        }
    }
}

// A steady tone offers nothing to expand, so after three seconds the gain must be 1 to within
// 1e-6. The time before that is left open, as the sine's start out of silence may still lift it.
TEST(CompressorChunk, SteadySineSettlesAtUnity) {
    ASSERT_TRUE(init_fft());
    CompressorRecords r;
    r.comp.chunkMode = 1;
    StageBench bench(12, 2048, kRate, 1);
    Signal in(int(4 * kRate), 1);
    for (int i = 0; i < in.frames; ++i)
        in.ch(0)[i] = static_cast<float>(8000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto trace = chunkGainTrace(*comp, bench, in);
    for (int i = int(3 * kRate); i < in.frames - 4096; ++i) ASSERT_NEAR(trace[size_t(i)], 1.0, 1e-6) << i;
}

TEST(CompressorChunk, BurstAfterSilenceLiftsThenFallsAtTheReleaseSpeed) {
    ASSERT_TRUE(init_fft());
    CompressorRecords r;
    r.comp.chunkMode = 1;
    r.comp.chunkReleaseSpeed = 0.05f;
    r.comp.expansionOffset = 1.0f;  // the whole lift, whatever the level's spread
    StageBench bench(12, 2048, kRate, 1);
    const int onset = int(kRate), end = int(1.3 * kRate);
    Signal in(int(2.5 * kRate), 1);
    Noise noise;
    for (int i = onset; i < end; ++i) in.ch(0)[i] = 200.0f * noise();
    auto comp = std::make_unique<Compressor>(&r.comp);
    const auto trace = chunkGainTrace(*comp, bench, in);
    float lift = 0.0f;
    // The search begins 50 ms before the onset as well, so a lift that comes early through
    // look-ahead or block processing is found too.
    for (int i = onset - 2400; i < onset + 2400; ++i) lift = std::max(lift, trace[size_t(i)]);
    EXPECT_GT(lift, 1.005f);
    // Up to one block length before the onset the gain must be exactly 1: no block that ends
    // before the burst may know of it.
    for (int i = 0; i < onset - 4096; ++i) ASSERT_EQ(trace[size_t(i)], 1.0f) << i;
    // The release speed is given in dB per ms: 0.05 over a chunk of eight samples, a sixth of a
    // millisecond, is 0.0083 dB. The steps of 8 in the loop compare neighbouring chunks, which is
    // where this bound applies.
    const double perChunkDb = 0.05 * 8.0 * 1000.0 / kRate;
    double steepest = 0.0;
    for (int i = 0; i + 8 < in.frames - 4096; i += 8) {
        const double fall = dB(double(trace[size_t(i)]) / trace[size_t(i + 8)]);
        ASSERT_LE(fall, perChunkDb * 1.001 + 1e-6) << i;
        steepest = std::max(steepest, fall);
    }
    EXPECT_GT(steepest, 0.9 * perChunkDb);  // the bound was reached after the burst
    for (float g : trace) ASSERT_GE(g, 1.0f);
}

// Levels and gains of two channels written by hand between the block steps.
struct LinkBench {
    CompressorRecords r;
    StageBench bench{12, 2048, kRate, 2};
    std::unique_ptr<Compressor> comp;
    std::vector<float> planes = std::vector<float>(size_t(kPlaneStride) * 2, 0.0f);
    // detectPeaks runs on silent planes only so that the level buffers exist and the block is set
    // up; its levels are then overwritten. The ramps rise from 100 and fall from 5000 and cross at
    // 2450, so either channel is the louder one for a while. EXPECT is used because ASSERT
    // returns, which a constructor does not allow.
    explicit LinkBench(int mode, float separation, bool chunk) {
        r.band.mode = mode;
        r.band.channelSeparation = separation;
        r.comp.chunkMode = chunk;
        comp = std::make_unique<Compressor>(&r.comp);
        reset_ss(bench.pool());
        EXPECT_TRUE(comp->detectPeaks(bench.context(), bench.desc(), planes.data(), 2));
        for (int i = 0; i < 4096; ++i) {
            const float a = 100.0f + i, b = 5000.0f - i;
            comp->rawLevel(0)[i] = comp->smoothLevel(0)[i] = comp->gainArray(0)[i] = a;
            comp->rawLevel(1)[i] = comp->smoothLevel(1)[i] = comp->gainArray(1)[i] = b;
        }
    }
    // Releasing in the destructor also covers a check that leaves its loop early. The compressor
    // is declared after the records and the bench and is therefore destroyed before them, as it
    // holds a pointer to the record.
    ~LinkBench() { comp->releaseLevelBuffers(); }
};

// At separation 0 both channels get one level. At i = 0, with 100 and 5000, that is 5000 by the
// maximum and sqrt((100^2 + 5000^2) / 2) = 3536 by the RMS. At separation 1 each channel must come
// back as it was written.
TEST(CompressorLinks, SeparationZeroLinksEnvelopesAndChunkGains) {
    for (float separation : {0.0f, 1.0f}) {
        for (int mode : {0, 2}) {  // peak detection linked by the maximum, or by the RMS
            LinkBench b(mode, separation, false);
            b.comp->linkChannelLevels();
            for (int i = 0; i < 4096; i += 7) {
                const double x0 = 100.0 + i, x1 = 5000.0 - i;
                const double linked = mode == 0 ? std::max(x0, x1) : std::sqrt((x0 * x0 + x1 * x1) / 2);
                for (int c = 0; c < 2; ++c) {
                    const double own = c ? x1 : x0;
                    const double want = separation == 1.0f ? own : linked;
                    ASSERT_NEAR(b.comp->rawLevel(c)[i], want, 1e-3) << mode << " " << separation << " " << i;
                    ASSERT_NEAR(b.comp->smoothLevel(c)[i], want, 1e-3);
                }
            }
        }
        LinkBench b(0, separation, true);
        // Chunk gains are linked by the minimum. Both ramps stay at 100 or more, so with
        // separation 0 the expected value is the cap of 10 at every sample; what is checked there
        // is the cap and that both channels get it.
        b.comp->holdAndLinkChunkGains();
        for (int i = 0; i < 4096; i += 7) {
            const double x0 = 100.0 + i, x1 = 5000.0 - i;
            for (int c = 0; c < 2; ++c) {
                // Gains above 10 count as 10 in the minimum.
                const double want = separation == 1.0f ? (c ? x1 : x0) : std::min({x0, x1, 10.0});
                ASSERT_NEAR(b.comp->gainArray(c)[i], want, 1e-3) << separation << " " << i;
            }
        }
    }
}

TEST(CompressorRobustness, BadSettingsAndSamplesKeepTheGainsInRange) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        void (*apply)(CompressorRecords&);
    } cases[] = {
        {"bass power 9", [](CompressorRecords& r) { r.comp.smoothingBassPower = 9; }},
        {"bass power -1", [](CompressorRecords& r) { r.comp.smoothingBassPower = -1; }},
        {"look-ahead 500 ms", [](CompressorRecords& r) { r.comp.lookAheadTime = 500.0f; }},
        {"chunk look-ahead 500 ms",
         [](CompressorRecords& r) {
             r.comp.lookAheadTime = 500.0f;
             r.comp.chunkMode = 1;
         }},
        {"ratio 1e6", [](CompressorRecords& r) { r.band.ratio = 1e6f; }},
        // The step goes 100 times above the threshold in one sample.
        {"ratio 1e6, attack 0, threshold at the quiet level",
         [](CompressorRecords& r) {
             r.band.ratio = 1e6f;
             r.band.attack = 0.0f;
             r.band.threshold = 80.0f;
         }},
        {"fast attack 0, threshold at the quiet level",
         [](CompressorRecords& r) {
             r.band.ratio = 1e6f;
             r.comp.fastAttackEnabled = true;
             r.comp.fastAttack = 0.0f;
             r.band.threshold = 80.0f;
         }},
        {"attack 0 with the fast path",
         [](CompressorRecords& r) {
             r.band.attack = 0.0f;
             r.comp.fastAttackEnabled = true;
         }},
        {"chunk mode", [](CompressorRecords& r) { r.comp.chunkMode = 1; }},
    };
    for (const Case& k : cases) {
        CompressorRecords r;
        r.band.feedbackMix = 0.5f;
        // The case is applied after the common feedback and before the compressor is built, so it
        // can overwrite any common value and the compressor sees it from the first block on.
        k.apply(r);
        StageBench bench(12, 2048, kRate, 2);
        const int frames = 10 * 4096;
        Signal in(frames, 2), out(frames, 2);
        Noise noise;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                in.ch(c)[i] = (i < 3 * 4096 ? 80.0f : 8000.0f) * noise();  // 40 dB step
        // The bad samples come one block length after the step to the loud level, while the gain
        // is reduced, and six blocks' length of signal follow. A NaN or an infinity that got into
        // a state would spoil all of those.
        const int bad = 4 * 4096 + 100;
        in.ch(0)[bad] = std::numeric_limits<float>::quiet_NaN();
        in.ch(1)[bad + 50] = std::numeric_limits<float>::infinity();
        auto comp = std::make_unique<Compressor>(&r.comp);
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* p, int ch) {
                      comp->process(ctx, desc, p, ch, toggle);
                      for (int c = 0; c < 2; ++c) {
                          // Chunk mode may raise the gain above 1, so only finiteness is asked for
                          // there. Otherwise the state must stay above 0 and at most 1: a gain
                          // that reached 0 could not rise again by multiplication.
                          if (r.comp.chunkMode) {
                              for (int i = 0; i < desc.length; ++i)
                                  ASSERT_TRUE(std::isfinite(comp->gainArray(c)[i])) << k.name << " " << i;
                          } else {
                              ASSERT_GT(comp->gainState(c), 0.0f) << k.name;
                              ASSERT_LE(comp->gainState(c), 1.0f) << k.name;
                          }
                      }
                  });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                if (i == bad || i == bad + 50) continue;
                ASSERT_TRUE(std::isfinite(out.ch(c)[i])) << k.name << " " << c << " " << i;
                // Quotients are formed only for inputs above 1 in magnitude, because near 0 the
                // rounding of the output would dominate them. Both bad positions are left out in
                // both channels.
                if (!r.comp.chunkMode && std::fabs(in.ch(c)[i]) > 1.0f) {
                    const double g = double(out.ch(c)[i]) / in.ch(c)[i];
                    ASSERT_GT(g, 0.0) << k.name << " " << i;
                    ASSERT_LE(g, 1.0 + 1e-5) << k.name << " " << i;
                }
            }
    }
}

// Tone bursts over a quiet noise floor (the second channel 20 dB below the
// first) through a compressing stage: a setting outside its range gives,
// sample for sample, the output of the range's nearer end, and (outside
// chunk mode) no sample gains more than the output factor.
TEST(CompressorRobustness, SettingsOutsideTheirRangesRunAsTheirEnds) {
    // Each case runs twice over the same input, once with the setting out of range and once at the
    // range's end, and the outputs must agree in every bit. Any use of the raw value, even in a
    // rarely taken branch, would make them differ.
    ASSERT_TRUE(init_fft());
    using Set = void (*)(CompressorRecords&);
    struct Case {
        const char* name;
        Set bad, end;
    } cases[] = {
        {"soft release start -1", [](CompressorRecords& r) { r.comp.softReleaseStart = -1.0f; },
         [](CompressorRecords& r) { r.comp.softReleaseStart = 0.0f; }},
        {"soft release start -0.001", [](CompressorRecords& r) { r.comp.softReleaseStart = -0.001f; },
         [](CompressorRecords& r) { r.comp.softReleaseStart = 0.0f; }},
        {"limit level -1", [](CompressorRecords& r) { r.band.peakCeiling = -1.0f; },
         [](CompressorRecords& r) { r.band.peakCeiling = 0.1f; }},
        {"limit level -1e6", [](CompressorRecords& r) { r.band.peakCeiling = -1e6f; },
         [](CompressorRecords& r) { r.band.peakCeiling = 0.1f; }},
        {"feedback -1e6", [](CompressorRecords& r) { r.band.feedbackMix = -1e6f; },
         [](CompressorRecords& r) { r.band.feedbackMix = 0.0f; }},
        {"feedback 1e6", [](CompressorRecords& r) { r.band.feedbackMix = 1e6f; },
         [](CompressorRecords& r) { r.band.feedbackMix = 1.0f; }},
        {"inertia -1e6", [](CompressorRecords& r) { r.comp.inertia = -1e6f; },
         [](CompressorRecords& r) { r.comp.inertia = 0.0f; }},
        {"channel separation -1e6", [](CompressorRecords& r) { r.band.channelSeparation = -1e6f; },
         [](CompressorRecords& r) { r.band.channelSeparation = 0.0f; }},
        {"chunk mode, channel separation -1e6",
         [](CompressorRecords& r) {
             r.comp.chunkMode = 1;
             r.band.channelSeparation = -1e6f;
         },
         [](CompressorRecords& r) {
             r.comp.chunkMode = 1;
             r.band.channelSeparation = 0.0f;
         }},
    };
    const int frames = 8 * 4096;
    Signal in(frames, 2);
    Noise noise;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            in.ch(c)[i] =
                (c ? 0.1f : 1.0f) *
                ((i / 4800) % 2 ? 30.0f * noise()
                                : static_cast<float>(12000.0 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
    for (const Case& k : cases) {
        Signal out[2] = {Signal(frames, 2), Signal(frames, 2)};
        float factor = 0.0f;
        bool expands = false;  // chunk mode may lift quiet chunks
        for (int run = 0; run < 2; ++run) {
            CompressorRecords r;
            r.band.threshold = 2000.0f;
            r.band.ratio = 4.0f;
            r.band.feedbackMix = 0.5f;
            (run == 0 ? k.bad : k.end)(r);
            auto comp = std::make_unique<Compressor>(&r.comp);
            StageBench bench(12, 2048, kRate, 2);
            runThrough(*comp, bench, in, out[run]);
            factor = comp->outputGainProduct;
            expands = r.comp.chunkMode != 0;
        }
        ASSERT_EQ(std::memcmp(out[0].data.data(), out[1].data.data(), sizeof(float) * out[0].data.size()), 0)
            << k.name;
        // The output factor comes from the second run, which is valid for both as their outputs
        // were just found equal. The room of 1e-5 is for rounding. Chunk mode is skipped because
        // it may lift quiet parts.
        for (int c = 0; c < 2 && !expands; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_LE(std::fabs(out[0].ch(c)[i]), std::fabs(in.ch(c)[i]) * factor * (1.0f + 1e-5f))
                    << k.name << " " << c << " " << i;
    }
}

// Compressed noise with one bad sample: a weighted detector, like the plain
// one, takes it as silence, so every other output sample is the one of the
// same noise with that sample at 0.
TEST(CompressorRobustness, OneBadSampleIsSilenceToTheWeightedDetector) {
    // The reference run has a 0 at the bad position and the other run has the bad value there. The
    // value 1e35 is finite, but its square is beyond the range of a float, so a test for finite
    // samples alone would let it through to the levels.
    ASSERT_TRUE(init_fft());
    const int frames = 12 * 4096, at = 6 * 4096 + 100;
    Signal clean(frames, 2);
    Noise noise;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i) clean.ch(c)[i] = 8000.0f * noise();
    clean.ch(0)[at] = 0.0f;
    for (int weighting = 0; weighting < 3; ++weighting)
        for (float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e35f}) {
            Signal out[2] = {Signal(frames, 2), Signal(frames, 2)};
            for (int run = 0; run < 2; ++run) {
                CompressorRecords r;
                r.band.threshold = 300.0f;  // about 25 dB of gain reduction
                r.band.ratio = 10.0f;
                r.band.feedbackMix = 0.0f;
                r.band.bs1770Bass = weighting == 0;
                r.band.bs1770Head = weighting == 1;
                r.band.peqOn = weighting == 2;
                Signal in = clean;
                if (run == 0) in.ch(0)[at] = bad;
                auto comp = std::make_unique<Compressor>(&r.comp);
                StageBench bench(12, 2048, kRate, 2);
                runThrough(*comp, bench, in, out[run]);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i) {
                    // Only the bad sample itself is left out, and only in its own channel. The
                    // other channel is compared at the same index, so a disturbance carried over
                    // by channel linking would be noticed.
                    if (c == 0 && i == at) continue;
                    ASSERT_EQ(out[0].ch(c)[i], out[1].ch(c)[i])
                        << weighting << " " << bad << " " << c << " " << i;
                }
        }
}

// A compressor starts with the values reset gives: a threshold scale of 1, a gain of 1 on each
// channel and empty histograms. The scale is changed first, so the check after reset shows that it
// was really put back.
TEST(CompressorState, ResetAndConstructionStartValues) {
    CompressorRecords r;
    Compressor comp(&r.comp);
    EXPECT_EQ(comp.thresholdScale, 1.0f);
    comp.thresholdScale = 3.0f;
    comp.reset();
    EXPECT_EQ(comp.thresholdScale, 1.0f);
    for (int c = 0; c < Compressor::kChannels; ++c) {
        EXPECT_EQ(comp.gainState(c), 1.0f);
        EXPECT_EQ(comp.histogramCount[c].load(), 0u);
    }
    // Channel count 0: nothing runs, the order flag ends as it began.
    StageBench bench(12, 2048, kRate, 2);
    std::vector<float> planes(size_t(kPlaneStride) * 2, 0.0f);
    bool toggle = true;
    reset_ss(bench.pool());
    comp.process(bench.context(), bench.desc(), planes.data(), 0, toggle);
    EXPECT_TRUE(toggle);
    // The shape tables are built although no channel was processed: the work that depends on the
    // settings alone does not wait for audio.
    EXPECT_EQ(comp.rebuiltShapeTables(), 4);
}

}  // namespace
}  // namespace brevant
