#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr int kOrder = 12;
constexpr int kN = 1 << kOrder;

std::vector<float> noise(int n, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, sigma);
    std::vector<float> v(n + 8, 0.0f);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(d(rng));
    return v;
}

// Amplitude of the sinusoid at bin k of n samples, in double.
double tone_amplitude(const float* x, int n, int k) {
    std::complex<double> s = 0;
    for (int i = 0; i < n; ++i)
        s += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
    return 2.0 * std::abs(s) / n;
}

struct PreLimit : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->setFftOrder(kOrder);
        p->sampleRate = 48000.0f;
        p->attachBlock(owned.context());
        levels.assign(kN, 1.0f);
        p->clipLevels = levels.data();
        p->preLimiterFloor = 0.1f;
        work = alloc_fft_work_buffer();
    }
    void TearDown() override { free_fft_work_buffer(work); }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> levels;
    float* work = nullptr;
};

TEST_F(PreLimit, CandidatesEqualToTheReferenceLeaveTheBlockAlone) {
    const std::vector<float> ref = noise(kN, 6000.0, 11);
    for (int k : {6, 8, 11}) {
        SCOPED_TRACE(k);
        const int L = 1 << k;
        p->preparePreLimitWindow(L);
        std::fill(std::begin(p->preLimitStats.reduction), std::end(p->preLimitStats.reduction), 0.0f);
        std::vector<float> scratch(2304 + 4104, 0.0f), out(kN + 8, 0.0f);
        p->preLimitSegments(scratch.data(), k, L, kN, L / 2, ref.data(), ref.data(), ref.data(), ref.data(),
                            out.data(), 1.0f, p->preLimitWindow, work);
        const double worst = testing::max_abs_difference(out.data(), ref.data(), 0, kN);
        EXPECT_LT(worst, 0.05);
        for (int b = 0; b <= L / 2; ++b) EXPECT_EQ(p->preLimitStats.reduction[b], 0.0f) << b;
    }
    // The whole-block form: every bin bit-equal.
    std::vector<float> spectrum(kN + 8);
    ASSERT_TRUE(fft_forward(kOrder, ref.data(), spectrum.data(), work));
    std::vector<float> full = spectrum, low = spectrum, mid = spectrum, out = spectrum;
    p->preLimitSpectrum(full.data(), low.data(), mid.data(), out.data(), kN, 0.5f);
    EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.begin() + kN + 2, out.begin()));
}

TEST_F(PreLimit, ToneAboveTheBedDropsToItsCandidateAndTheBedStays) {
    const int bin = 85;                              // 996 Hz
    const double a = 4.0 * std::sqrt(2.0) * 1000.0;  // 12 dB above a bed of 1000 rms
    std::vector<float> ref = noise(kN, 1000.0, 3), cand = noise(kN, 1000.0, 4);
    for (int i = 0; i < kN; ++i) {
        const double s = std::sin(2 * std::numbers::pi * bin * i / kN);
        ref[i] += static_cast<float>(a * s);
        cand[i] += static_cast<float>(0.25 * a * s);
    }
    std::vector<float> R(kN + 8), C(kN + 8);
    ASSERT_TRUE(fft_forward(kOrder, ref.data(), R.data(), work));
    ASSERT_TRUE(fft_forward(kOrder, cand.data(), C.data(), work));
    std::vector<float> full = C, low = C, mid = C, out = R;
    p->preLimitSpectrum(full.data(), low.data(), mid.data(), out.data(), kN, 0.0f);

    double candidatePeak = 0;
    for (int k = 0; k <= kN / 2; ++k)
        candidatePeak = std::max(candidatePeak, std::hypot(double{C[2 * k]}, double{C[2 * k + 1]}));
    int kept = 0;
    for (int k = 0; k <= kN / 2; ++k) {
        if (std::hypot(double{R[2 * k]}, double{R[2 * k + 1]}) < candidatePeak) {
            EXPECT_EQ(out[2 * k], R[2 * k]) << k;
            EXPECT_EQ(out[2 * k + 1], R[2 * k + 1]) << k;
            ++kept;
        }
    }
    EXPECT_EQ(kept, kN / 2);
    std::vector<float> y(kN + 8);
    ASSERT_TRUE(fft_inverse(kOrder, out.data(), y.data(), work));
    const double got = tone_amplitude(y.data(), kN, bin), want = tone_amplitude(cand.data(), kN, bin);
    EXPECT_NEAR(20 * std::log10(got / want), 0.0, 0.5);
    EXPECT_GT(p->preLimitStats.reduction[bin], 0.7 * a * kN / 2);
    EXPECT_EQ(p->preLimitStats.fresh, 1);
}

// The display record: each block's per-bin maxima published at its end,
// read by every reader from its own marker; a later block without the tone
// gives a reader that read in between only its own peaks, one that did not
// both; the statistics themselves start again with every block.
TEST_F(PreLimit, EachBlockPublishesItsOwnPeaksForEveryReader) {
    const int bin = 85;
    std::vector<float> tone(kN + 8, 0.0f), quiet = noise(kN, 10.0, 5);
    for (int i = 0; i < kN; ++i)
        tone[i] = static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * bin * i / kN));
    std::vector<float> T(kN + 8), Q(kN + 8);
    ASSERT_TRUE(fft_forward(kOrder, tone.data(), T.data(), work));
    ASSERT_TRUE(fft_forward(kOrder, quiet.data(), Q.data(), work));
    const auto block = [&](const std::vector<float>& spectrum) {
        p->beginPreLimitBlock();
        std::vector<float> full = spectrum, low = spectrum, mid = spectrum, out = spectrum;
        p->preLimitSpectrum(full.data(), low.data(), mid.data(), out.data(), kN, 0.5f);
        p->publishPreLimitStats();
    };
    constexpr int kBins = Clip1Ch::kPreclipBins;
    std::vector<float> first(kBins), second(kBins);
    uint32_t a = 0, b = 0;
    block(T);
    EXPECT_EQ(p->preclipOrder.load(), kOrder);
    p->preclipPeaks.collect(a, first.data(), kBins);
    EXPECT_NEAR(first[bin], std::hypot(T[2 * bin], T[2 * bin + 1]), 1.0f);
    block(Q);
    // Reader a: only the quiet block; reader b: both, the tone included.
    p->preclipPeaks.collect(a, first.data(), kBins);
    p->preclipPeaks.collect(b, second.data(), kBins);
    EXPECT_LT(first[bin], 0.01f * second[bin]);
    EXPECT_NEAR(second[bin], std::hypot(T[2 * bin], T[2 * bin + 1]), 1.0f);
    EXPECT_EQ(p->preLimitStats.peak[bin], first[bin]);
}

// A part whose record has no reader gathers and publishes nothing, and its
// output is the same as an attached part's; a reader that attaches then
// takes only the blocks from its attach on, not those of an earlier one.
TEST_F(PreLimit, UnreadRecordIsNotPublishedAndAReaderSeesFromItsAttachOn) {
    const int bin = 85;
    std::vector<float> tone(kN + 8, 0.0f), quiet = noise(kN, 10.0, 5);
    for (int i = 0; i < kN; ++i)
        tone[i] = static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * bin * i / kN));
    std::vector<float> T(kN + 8), Q(kN + 8);
    ASSERT_TRUE(fft_forward(kOrder, tone.data(), T.data(), work));
    ASSERT_TRUE(fft_forward(kOrder, quiet.data(), Q.data(), work));
    const auto block = [&](const std::vector<float>& spectrum) {
        p->beginPreLimitBlock();
        std::vector<float> full = spectrum, low = spectrum, mid = spectrum, out = spectrum;
        p->preLimitSpectrum(full.data(), low.data(), mid.data(), out.data(), kN, 0.5f);
        p->publishPreLimitStats();
        return out;
    };
    constexpr int kBins = Clip1Ch::kPreclipBins;
    std::vector<float> out(kBins);
    const std::vector<float> attached = block(T);
    const uint32_t before = p->preclipPeaks.published();
    uint32_t marker = 0;
    p->detachPreclipReader();
    EXPECT_EQ(block(T), attached);  // bit for bit
    EXPECT_EQ(p->preclipPeaks.published(), before);
    EXPECT_EQ(p->preclipReductions.published(), before);
    EXPECT_EQ(p->preLimitStats.peak[bin], 0.0f);
    // The tone block published while attached stays behind the new attach.
    p->attachPreclipReader();
    EXPECT_EQ(p->preclipPeaks.collect(marker, out.data(), kBins), 0);
    block(Q);
    EXPECT_EQ(p->preclipPeaks.collect(marker, out.data(), kBins), 1);
    EXPECT_LT(out[bin], 0.01f * std::hypot(T[2 * bin], T[2 * bin + 1]));
    EXPECT_GT(out[bin], 0.0f);
}

// The share E = clamp((A / W - mu) / lambda, 0, 1) of a tone's reduction
// taken over, with W = 1 + the sum of the positive reductions only (bins
// where the candidate is louder add nothing); without tones only E is 1.
TEST_F(PreLimit, TonesOnlyShareCountsOnlyReductions) {
    struct Case {
        float tonesOnly, threshold;
        double broadCut;  // per bin, over 100 bins
    };
    for (const Case c : {Case{1.0f, 0.5f, 1000.0}, Case{0.0f, 0.9f, 2000.0}}) {
        p->preLimiterTonesOnly = c.tonesOnly;
        p->preLimiterTonesThreshold = c.threshold;
        p->preLimiterSmothering = 0.0f;
        const int tone = 500;
        std::vector<float> ref(kN + 2, 0.0f), full(kN + 2, 0.0f);
        ref[2 * tone] = 1e5f;
        full[2 * tone] = 5e4f;
        for (int k = 600; k < 700; ++k) full[2 * k] = 1000.0f;  // candidate louder
        for (int k = 800; k < 900; ++k) {                       // broad reduction
            ref[2 * k] = static_cast<float>(c.broadCut + 1000.0);
            full[2 * k] = 1000.0f;
        }
        std::vector<float> low = ref, mid = ref;
        // In double: A is the tone's reduction.
        const double A = 5e4, W = 1.0 + A + 100 * c.broadCut;
        const double lambda = std::max(1e-9, c.tonesOnly * 0.5 * std::max(0.01, 1.0 - c.threshold));
        const double mu = c.threshold * c.tonesOnly * 0.5;
        const double E = std::clamp((A / W - mu) / lambda, 0.0, 1.0);
        // The tone's excess over G (the candidate's peak) is A: H = E.
        const double expected = E * 5e4 + (1.0 - E) * 1e5;
        p->preLimitSpectrum(full.data(), low.data(), mid.data(), ref.data(), kN, 0.0f);
        EXPECT_NEAR(std::hypot(ref[2 * tone], ref[2 * tone + 1]), expected, 1e-3 * expected)
            << "tones only " << c.tonesOnly << ", E " << E;
    }
}

// Below b8 = int(800 L / fs + 2) (bin 70 here) the result is the low
// candidate's, from there up to 4500 Hz the smaller of the middle and the
// low one: a tone the low candidate halves and the middle one quarters
// comes out halved at bin 69 and quartered at bins 70 and 71.
TEST_F(PreLimit, LowCandidateServesUpToTwoBinsAbove800Hz) {
    const int b8 = static_cast<int>(800.0 * kN / 48000.0 + 2.0);
    ASSERT_EQ(b8, 70);
    for (const int k : {b8 - 1, b8, b8 + 1}) {
        std::vector<float> ref(kN + 2, 0.0f);
        ref[2 * k] = 1e5f;
        std::vector<float> full = ref, mid = ref, low = ref;
        low[2 * k] = 5e4f;
        mid[2 * k] = 2.5e4f;
        p->preLimitSpectrum(full.data(), low.data(), mid.data(), ref.data(), kN, 0.0f);
        EXPECT_NEAR(std::hypot(ref[2 * k], ref[2 * k + 1]), k < b8 ? 5e4 : 2.5e4, 1.0) << k;
    }
}

// Bin 0 counts at half its magnitude on both sides: a DC the low candidate
// halves (1e5 to 5e4, 2.5e4 counted) stays under the candidate's peak G = 7e4
// set by bin 10 and is kept, while bin 10's reduction of 3e4 is the largest
// A, so bin 10 takes its candidate whole: H = (1e5 - G) / A = 1.
TEST_F(PreLimit, DcBinCountsAtHalfItsMagnitude) {
    std::vector<float> ref(kN + 2, 0.0f);
    ref[0] = 1e5f;
    ref[20] = 1e5f;
    std::vector<float> full = ref, mid = ref, low = ref;
    low[0] = 5e4f;
    low[20] = 7e4f;
    p->preLimitSpectrum(full.data(), low.data(), mid.data(), ref.data(), kN, 0.0f);
    EXPECT_NEAR(ref[0], 1e5, 1.0);
    EXPECT_NEAR(ref[20], 7e4, 1.0);
}

// The eight-wide blend against the narrow loop, to the bit: lengths whose
// ranges end inside an eight, smoothing on and off, candidates below the
// reference with tones of many heights rising above them.
TEST_F(PreLimit, EightWideBlendGivesTheNarrowLoopsBits) {
    for (int L : {4096, 1000, 254}) {
        for (float o : {0.0f, 0.6f}) {
            p->preLimiterSmothering = o;
            auto ref = noise(L + 2, 2000.0, static_cast<unsigned>(L));
            for (int k = 3; k <= L / 2; k += 5) ref[2 * k] = static_cast<float>(2e4 + 1e3 * (k % 97));
            const auto full0 = noise(L + 2, 900.0, 2u), mid0 = noise(L + 2, 700.0, 3u),
                       low0 = noise(L + 2, 800.0, 4u);
            std::vector<float> out[2][4];
            for (int narrow = 0; narrow < 2; ++narrow) {
                Clip1Ch::wideLanesOff.store(narrow == 1 ? 1 : 0);
                std::vector<float> full = full0, mid = mid0, low = low0, r = ref;
                p->preLimitSpectrum(full.data(), low.data(), mid.data(), r.data(), L, 0.01f);
                out[narrow][0] = full;
                out[narrow][1] = mid;
                out[narrow][2] = low;
                out[narrow][3] = r;
            }
            Clip1Ch::wideLanesOff.store(0);
            int moved = 0;
            for (size_t i = 0; i < ref.size(); ++i) moved += out[0][3][i] != ref[i] ? 1 : 0;
            EXPECT_GT(moved, L / 20) << L;
            for (int a = 0; a < 4; ++a) {
                ASSERT_EQ(out[0][a].size(), out[1][a].size());
                EXPECT_EQ(std::memcmp(out[0][a].data(), out[1][a].data(), out[0][a].size() * sizeof(float)),
                          0)
                    << L << " " << o << " array " << a;
            }
        }
    }
}

}  // namespace
}  // namespace brevant
