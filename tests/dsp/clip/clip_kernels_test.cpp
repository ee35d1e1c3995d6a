/*
 * Checks the clip kernels and band operations of Clip1Ch against formulas in double, hand-worked
 * constants, or the same kernel run with its vector width held down. The fixture builds a fresh
 * Clip for each test and exposes its first part, set to blocks of 4096 samples at 48 kHz. Tests
 * put state on that part first, such as side factors, the levels pointer or kept residues, then
 * run a kernel on a plain float buffer. Clip passes hand data on through passResidue, so the order
 * of passes and the contents of that array matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

// Tests scale either the samples or the levels by this value, so absolute tolerances such as 1e-3
// are to be read against signals of about this size.
constexpr double kFullScale = 32768.0;

// A fixed seed repeats the same sequence with a given standard library, but
// uniform_real_distribution is not specified to the bit, so another library may draw other values.
// Expectations therefore have to hold for the range, not for particular numbers.
std::vector<float> random_values(size_t n, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>(d(rng));
    return v;
}

// Bit for bit, except that any two NaNs match: which operand's NaN a sum or
// a product passes on is the compiler's choice (it may swap the operands).
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    // memcmp tells 0.0 from -0.0, which == would call equal, so a kernel that loses the sign of a
    // zero fails here.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

// GoogleTest constructs a new fixture per test, so side factors, residues and FFT order set on the
// part don't leak into the next test. The FFT is set up once, before the first of them.
struct ClipKernels : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        // Order 12 gives 4096 samples, and with 48 kHz a bin spacing of 11.71875 Hz. The bin
        // numbers expected further down follow from this pair.
        p->setFftOrder(12);
        p->sampleRate = 48000.0f;
        p->attachBlock(owned.context());
    }
    // Reads the length at each call, so it follows a later setFftOrder; a copy taken before such a
    // call would be stale.
    int N() const { return p->length; }
    // Declared ahead of clip because the Clip is given its address: members are destroyed in
    // reverse order, so the settings outlive it.
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    // Points into clip and owns nothing; valid from SetUp until clip is destroyed.
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
};

// Keeps the clip part's loops narrow (mode 1) or at most eight wide (mode 2)
// while it lives.
struct Narrow {
    // The switch is a static member, so it acts on every Clip1Ch in the process. The destructor
    // stores 0 rather than the earlier mode, so an inner guard would also end the effect of an
    // outer one. Mode 0 puts no limit on the width.
    explicit Narrow(int mode) { Clip1Ch::wideLanesOff.store(static_cast<uint8_t>(mode)); }
    ~Narrow() { Clip1Ch::wideLanesOff.store(0); }
};

// The formulas in double.
double envelope_ref(double s, double v, double up, double down, double l) {
    // Clamps s to the range from -v * down * l to v * up * l. This holds as a reference for v * l
    // of zero or more: with a negative v the bounds swap and the outer max would return a positive
    // value, while the kernel is expected to give 0 there.
    return std::max(-v * down * l, std::min(v * up * l, s));
}
double reflect_ref(double s, double v, double a, double l) {
    // Folds what exceeds v * l back down, but no lower than a * l; the return line mirrors this
    // for the negative side. With l = 1, v = 10 and a = 4, an input of 13 gives 20 - 13 = 7, 18
    // gives max(2, 4) = 4, and 5 stays 5.
    const double y = std::min(s, std::max(2 * v * l - s, a * l));
    return std::max(y, std::min(-2 * v * l - y, -a * l));
}

TEST_F(ClipKernels, KernelsAtEachRateFollowTheirFormulas) {
    const float v = 0.6f, a = 0.35f;
    for (int rate : {1, 2, 4}) {
        for (float up : {1.0f, 0.98f, 1.1f}) {
            // The first round has both side factors at 1, the symmetric case. The others pair a
            // changed upper factor with 0.9 below, so swapping the two sides would show.
            const float down = up == 1.0f ? 1.0f : 0.9f;
            p->partScaleA = up;
            p->partScaleB = down;
            const auto L = random_values(static_cast<size_t>(N()), 0.5, 1.2, static_cast<unsigned>(rate));
            // Peaks reach 1.5 times the nominal level while the level curve runs from 0.5 to 1.2,
            // so each block mixes clipped and untouched samples.
            const auto x0 = random_values(static_cast<size_t>(rate * N()), -1.5 * kFullScale * v,
                                          1.5 * kFullScale * v, 9u);
            std::vector<float> Ls(L.size());
            for (size_t i = 0; i < L.size(); ++i) Ls[i] = static_cast<float>(L[i] * kFullScale);

            auto env = x0;
            auto ref = x0;
            if (rate == 1) p->clipToLevels(env.data(), Ls.data(), v, false);
            if (rate == 2) p->clipToLevels2x(env.data(), Ls.data(), v);
            if (rate == 4) p->clipToLevels4x(env.data(), Ls.data(), v);
            if (rate == 1) p->reflectClip(ref.data(), Ls.data(), v, a);
            if (rate == 2) p->reflectClip2x(ref.data(), Ls.data(), v, a);
            if (rate == 4) p->reflectClip4x(ref.data(), Ls.data(), v, a);
            for (size_t k = 0; k < x0.size(); ++k) {
                // The level curve stays at the base rate, one level for each group of rate
                // samples: at rate 4, samples 4 to 7 share Ls[1].
                const double l = Ls[k / static_cast<size_t>(rate)];
                const double e = envelope_ref(x0[k], v, up, down, l);
                ASSERT_NEAR(env[k], e, 1e-6 * std::fabs(e)) << rate << " " << k;
                // The bounds are checked apart from the reference, so an overshoot past the level
                // fails even where it is small beside the tolerance for a wrong value.
                ASSERT_LE(env[k], v * up * l * (1 + 1e-6));
                ASSERT_GE(env[k], -v * down * l * (1 + 1e-6));
                // The reference takes no side factors, so reflectClip must give the same result
                // whatever partScaleA and partScaleB hold.
                const double r = reflect_ref(x0[k], v, a, l);
                // The tolerance follows the input, not the result: 2 * v * l - s subtracts two
                // large numbers, and its rounding error keeps their size even when the difference
                // is small.
                ASSERT_NEAR(ref[k], r, 1e-6 * std::fabs(x0[k]) + 1e-6) << rate << " " << k;
            }
        }
    }
}

TEST_F(ClipKernels, ResidueFeedbackOfLaterPassesFollowsItsFormula) {
    // Side factors other than 1 send the passes to the envelope clip, which is why the reference
    // below is envelope_ref and the 0.1 floor plays no part in it.
    p->partScaleA = 0.98f;
    p->partScaleB = 0.95f;
    const float v = 0.5f, h = 0.2f;
    for (int rate : {1, 4}) {
        const int n = rate * N();
        std::vector<float> L(static_cast<size_t>(N()), static_cast<float>(kFullScale));
        const auto x0 = random_values(static_cast<size_t>(n), -kFullScale, kFullScale, 4u);
        auto x = x0;
        if (rate == 1) p->clipPass(x.data(), L.data(), v, 0.1f, 1, false, h, false);
        if (rate == 4) p->clipPass4x(0, x.data(), L.data(), v, 0.1f, 1, false, h);
        std::vector<double> R(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const double y = envelope_ref(x0[k], v, 0.98, 0.95, kFullScale);
            ASSERT_NEAR(x[k], y, 1e-6 * std::fabs(y));
            // Pass 1 leaves the amount it removed from each sample in passResidue, and pass 2
            // divides by it. Both calls must therefore run on the same part in this order, with
            // nothing writing the array between them.
            R[k] = std::fabs(x0[k] - y);
            ASSERT_NEAR(p->passResidue[k], R[k], 1e-6 * R[k] + 1e-3);
        }
        const auto x1 = random_values(static_cast<size_t>(n), -kFullScale, kFullScale, 5u);
        x = x1;
        if (rate == 1) p->clipPass(x.data(), L.data(), v, 0.1f, 2, false, h, false);
        if (rate == 4) p->clipPass4x(0, x.data(), L.data(), v, 0.1f, 2, false, h);
        // With h = 0.2 the cap is 0.7, which limits the factor 1 / (1 - q) - 1 to about 2.33; the
        // 0.875 bound would limit it to 7.
        const double cap = std::min(0.875, 0.5 + h);
        for (int k = 0; k < n; ++k) {
            const double y = envelope_ref(x1[k], v, 0.98, 0.95, kFullScale);
            const double e = x1[k] - y;
            // The added 1 keeps the divisor above zero where pass 1 clipped nothing and left a
            // residue of 0.
            const double q = std::min(std::fabs(e) / (R[k] + 1), cap);
            // Example: y = 16056, an excess e of 3000 and a residue of 9999 give q = 0.3, a factor
            // of 0.4286 and t = 1286, so the sample lands near 14770. Bounding t by |y| means the
            // extra reduction can take a sample to zero but not across it.
            const double t = std::clamp((1 / (1 - q) - 1) * e, -std::fabs(y), std::fabs(y));
            // 2^-11 allows about 0.05 % of |y| + |e|, far wider than the 1e-6 demanded of the
            // plain clip in pass 1.
            ASSERT_NEAR(x[k], y - t, std::ldexp(std::fabs(y) + std::fabs(e), -11)) << rate << " " << k;
        }
    }
}

// The pass transforms against a double-precision DFT of the block: the
// forward left in place, the block at two and four times the rate (the
// band-limited interpolation at 1/a of the amplitude), that block back at
// the base rate, and the first N/2 + 1 bins of the raised block's spectrum,
// which give the block's own bins.
TEST_F(ClipKernels, OversamplingTransformsFollowTheDoubleDft) {
    // The direct DFT below costs time in proportion to n squared, so each step up in order makes
    // this test about four times slower.
    for (const int order : {10, 11}) {
        p->setFftOrder(order);
        const int n = 1 << order;
        for (const int signal : {0, 1, 2}) {
            // Sized for the block at four times the rate plus slack, because the transforms work
            // in place and a spectrum of 4n real samples takes 4n + 2 floats.
            std::vector<float> x(static_cast<size_t>(4 * n + 8), 0.0f);
            const auto noise = random_values(static_cast<size_t>(n), -kFullScale, kFullScale, 17u);
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / n;
                // The sine runs 37.3 cycles per block, not a whole number, so its energy spreads
                // over many bins. The alternating signal puts everything in bin n/2, the one that
                // rate changes treat specially.
                x[i] = signal == 0
                           ? static_cast<float>(kFullScale * std::sin(2 * std::numbers::pi * 37.3 * t))
                       : signal == 1
                           ? noise[i]
                           : (i % 2 ? -1.0f : 1.0f) * static_cast<float>(kFullScale);  // full-scale Nyquist
            }
            std::vector<double> re(static_cast<size_t>(n / 2 + 1)), im(re.size());
            double peak = 0.0;
            for (int k = 0; k <= n / 2; ++k) {
                double c = 0.0, d = 0.0;
                for (int i = 0; i < n; ++i) {
                    // Reducing k * i modulo n keeps the angle within one turn, so cos and sin
                    // don't lose digits to a large argument.
                    const double w =
                        2 * std::numbers::pi * static_cast<double>((static_cast<int64_t>(k) * i) % n) / n;
                    c += x[i] * std::cos(w);
                    d -= x[i] * std::sin(w);
                }
                re[k] = c;
                im[k] = d;
                peak = std::max(peak, std::hypot(c, d));
            }
            auto spectrum = x;
            p->forwardInPlace(spectrum.data(), order);
            for (int k = 0; k <= n / 2; ++k) {
                // Spectra are interleaved: the real part of bin k at 2k, the imaginary part at 2k
                // + 1. The tolerance follows the largest bin, since rounding error from a strong
                // bin spreads into weak ones.
                ASSERT_NEAR(spectrum[2 * k], re[k], 1e-5 * peak) << order << " " << signal << " bin " << k;
                ASSERT_NEAR(spectrum[2 * k + 1], im[k], 1e-5 * peak)
                    << order << " " << signal << " bin " << k;
            }
            for (const int a : {2, 4}) {
                auto y = x;
                p->upsampleBlock(y.data(), a);
                double largest = 0.0;
                for (int m = 0; m < a * n; ++m) {
                    double v = re[0];
                    for (int k = 1; k <= n / 2; ++k) {
                        const double w = 2 * std::numbers::pi *
                                         static_cast<double>((static_cast<int64_t>(k) * m) % (a * n)) /
                                         (a * n);
                        // The factor 2 stands for the conjugate half of the spectrum; bin 0 has no
                        // partner and is added once. Bin n/2 is doubled as well, because in the
                        // longer block it is an ordinary bin with a partner. For the alternating
                        // signal at a = 2 this gives 2 * 32768 / 2, a peak of 32768.
                        v += 2 * (re[k] * std::cos(w) - im[k] * std::sin(w));
                    }
                    // n undoes the DFT sum and a is the amplitude convention: the raised block is
                    // 1/a as large, and downsampleBlock is expected to return the original size
                    // without further scaling.
                    v /= static_cast<double>(a) * n;
                    largest = testing::worse_of(largest, std::fabs(y[m] - v));
                }
                EXPECT_LT(largest, 1e-5 * kFullScale) << order << " " << signal << " rate " << a;
                // downsampleBlock overwrites its buffer, and y is still needed at the raised rate
                // for downsampleToSpectrum.
                auto back = y;
                p->downsampleBlock(back.data(), a);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(back[i], x[i], 1e-5 * kFullScale) << order << " " << signal << " rate " << a;
                p->downsampleToSpectrum(y.data(), a);
                for (int k = 0; k <= n / 2; ++k) {
                    ASSERT_NEAR(y[2 * k], re[k], 1e-5 * peak)
                        << order << " " << signal << " rate " << a << " bin " << k;
                    ASSERT_NEAR(y[2 * k + 1], im[k], 1e-5 * peak)
                        << order << " " << signal << " rate " << a << " bin " << k;
                }
            }
        }
    }
}

TEST_F(ClipKernels, NumericCases) {
    const int n = N();
    std::vector<float> L(static_cast<size_t>(n), 1.0f);
    // With levels of 1 the clip level v * l is 32768 for each sample, so the expected values below
    // can be worked out by hand.
    const float v = 32768.0f;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can't capture anything; the level v reaches
        // them as the last argument.
        void (*run)(Clip1Ch&, float*, const float*, float);
        float input;
        float expected;
    };
    // For the first case, 1.5v folds back to 0.5v, which is under the floor of 0.8v, so 0.8v comes
    // out. In the second the floor is 0.25v, so the fold to -0.5v stands.
    const Case cases[] = {
        {"reflection raised to its floor",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.reflectClip(x, l, lv, 0.8f * lv); }, 1.5f * v,
         0.8f * v},
        {"reflection below the floor on the negative side",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.reflectClip(x, l, lv, 0.25f * lv); },
         -1.5f * v, -0.5f * v},
        {"whole block lands on the level sum",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.clipToLevels(x, l, lv, true); }, 40000.0f, v},
        {"whole block under the level sum is kept",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.clipToLevels(x, l, lv, true); }, -30000.0f,
         -30000.0f},
        {"reflection with the floor at the level is the envelope clip",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.reflectClip(x, l, lv, lv); }, 50000.0f, v},
        {"whole block lands on the negative level sum times the negative side factor",
         [](Clip1Ch& c, float* x, const float* l, float lv) {
             // The cases share one part, so each one that changes the factor sets it back to 1;
             // otherwise the cases after it would run with an asymmetric channel.
             c.partScaleB = 0.5f;
             c.clipToLevels(x, l, lv, true);
             c.partScaleB = 1.0f;
         },
         -40000.0f, -0.5f * v},
        {"a level below zero clips to zero",
         [](Clip1Ch& c, float* x, const float* l, float lv) { c.clipToLevels(x, l, -lv, false); }, 1000.0f,
         0.0f},
        {"only the negative side factor off 1 gives the envelope clip, not the reflection",
         [](Clip1Ch& c, float* x, const float* l, float lv) {
             c.partScaleB = 0.5f;
             // An input of exactly -v separates the two clips: reflection would leave it at -v,
             // while the envelope clip with a lower factor of 0.5 takes it to -0.5v.
             c.clipPass(x, l, lv, 0.3f * lv, 1, false, 0.1f, false);
             c.partScaleB = 1.0f;
         },
         -v, -0.5f * v},
    };
    for (const Case& c : cases) {
        std::vector<float> x(static_cast<size_t>(n), c.input);
        c.run(*p, x.data(), L.data(), v);
        // Floats just below 32768 lie about 0.002 apart, so for results at v a tolerance of 1e-3
        // demands the exact value.
        for (float y : x) ASSERT_NEAR(y, c.expected, 1e-3) << c.name;
    }

    // Symmetric channel: the pass clip is the reflective clip and keeps the residue.
    auto x0 = random_values(static_cast<size_t>(n), -2 * v, 2 * v, 6u);
    // 7 is a marker. If the symmetric path wrote residues even in pass 2, some of these entries
    // would change.
    std::fill(std::begin(p->passResidue), std::end(p->passResidue), 7.0f);
    auto a = x0, b = x0;
    p->clipPass(a.data(), L.data(), 0.7f * v, 0.3f, 2, false, 0.1f, false);
    p->reflectClip(b.data(), L.data(), 0.7f * v, 0.3f);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
    EXPECT_TRUE(
        std::all_of(std::begin(p->passResidue), std::end(p->passResidue), [](float r) { return r == 7.0f; }));

    // Pass 1 with nothing to clip: unchanged, residue 0.
    auto quiet = random_values(static_cast<size_t>(n), -0.5 * v, 0.5 * v, 8u);
    auto q = quiet;
    p->clipPass(q.data(), L.data(), v, 0.3f, 1, true, 0.1f, false);
    EXPECT_EQ(q, quiet);
    // The array still held the marker 7 from the step above, so zeros here show that this call
    // wrote the residues and did not just leave them.
    for (int i = 0; i < n; ++i) ASSERT_EQ(p->passResidue[i], 0.0f);

    // The second half of the 4x pass leaves the first half's samples alone.
    auto up = random_values(static_cast<size_t>(4 * n), -2 * v, 2 * v, 10u);
    auto u = up;
    // The first argument picks the part of the raised block: 2 is the second half, 1 the first,
    // and 0, as used in other tests, the whole. The check that the chosen half did change keeps a
    // call that does nothing from passing.
    p->clipPass4x(2, u.data(), L.data(), 0.25f * v, 0.1f, 1, true, 0.1f);
    EXPECT_EQ(std::memcmp(u.data(), up.data(), sizeof(float) * 2 * static_cast<size_t>(n)), 0);
    EXPECT_NE(std::memcmp(u.data() + 2 * n, up.data() + 2 * n, sizeof(float) * 2 * static_cast<size_t>(n)),
              0);
    u = up;
    p->clipPass4x(1, u.data(), L.data(), 0.25f * v, 0.1f, 1, true, 0.1f);
    EXPECT_EQ(std::memcmp(u.data() + 2 * n, up.data() + 2 * n, sizeof(float) * 2 * static_cast<size_t>(n)),
              0);
}

// The eight-wide loops against the narrow ones, to the bit: every kernel at
// each rate, on values that mix ordinary samples with zeros of both signs,
// infinities, NaNs and subnormals, and on levels with zeros among them.
TEST_F(ClipKernels, EightWideKernelsGiveTheNarrowLoopsBits) {
    const int n = N();
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 1e-40f, -1e-40f, 3e38f, -3e38f};
    auto L = random_values(static_cast<size_t>(n), 0.5 * kFullScale, 1.2 * kFullScale, 21u);
    L[5] = 0.0f;
    L[17] = 1e-40f;
    auto x0 = random_values(static_cast<size_t>(4 * n), -2 * kFullScale, 2 * kFullScale, 22u);
    // The step of 7 shares no factor with 8, so the special values move through every lane
    // position instead of staying in one. Values of 3e38 sit close to the float maximum, where
    // doubling overflows to infinity.
    for (size_t i = 3; i < x0.size(); i += 7) x0[i] = specials[(i / 7) % std::size(specials)];
    const auto residue0 = random_values(static_cast<size_t>(4 * n), 0.0, kFullScale, 23u);
    using Kernel = void (*)(Clip1Ch&, float*, const float*);
    const Kernel kernels[] = {
        [](Clip1Ch& c, float* x, const float* l) { c.clipToLevels(x, l, 0.7f, false); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipToLevels2x(x, l, 0.4f); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipToLevels4x(x, l, 0.2f); },
        [](Clip1Ch& c, float* x, const float* l) { c.reflectClip(x, l, 0.7f, 0.5f); },
        [](Clip1Ch& c, float* x, const float* l) { c.reflectClip2x(x, l, 0.4f, 0.3f); },
        [](Clip1Ch& c, float* x, const float* l) { c.reflectClip4x(x, l, 0.2f, 0.15f); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipPass(x, l, 0.7f, 0.5f, 1, true, 0.2f, false); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipPass(x, l, 0.7f, 0.5f, 3, true, 0.2f, false); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipPass4x(0, x, l, 0.2f, 0.15f, 1, true, 0.1f); },
        [](Clip1Ch& c, float* x, const float* l) { c.clipPass4x(2, x, l, 0.2f, 0.15f, 2, true, 0.5f); },
    };
    // With both factors off 1, the clipPass entries run the envelope clip and its residue feedback
    // rather than repeat the reflectClip entries.
    p->partScaleA = 0.98f;
    p->partScaleB = 0.95f;
    for (size_t k = 0; k < std::size(kernels); ++k) {
        std::vector<float> x[3], residue[3];
        // Index 0 runs without a width limit, 1 is the narrow reference and 2 is capped at eight
        // lanes; the guard resets the switch at the end of each round.
        for (int narrow = 0; narrow < 3; ++narrow) {
            const Narrow lanes(narrow);
            x[narrow] = x0;
            // The passes rewrite passResidue, so it is reloaded for each width. Without that, the
            // second run would start from the first one's output and the comparison would mean
            // nothing.
            std::copy(residue0.begin(), residue0.end(), p->passResidue);
            kernels[k](*p, x[narrow].data(), L.data());
            residue[narrow].assign(p->passResidue, p->passResidue + 4 * n);
        }
        for (int wide : {0, 2}) {
            EXPECT_TRUE(same_bits(x[wide], x[1])) << k << " lanes " << wide;
            // Compares the whole array, so an entry written by one width beyond the range the
            // narrow loop writes is caught too.
            EXPECT_TRUE(same_bits(residue[wide], residue[1])) << k << " lanes " << wide;
        }
    }
}

// The residue passes' shortcut for eight samples none of which is clipped,
// against the narrow loops: runs below the levels with lone clipped samples
// among them, residues of -1 (a zero divisor), below -1, infinite and NaN,
// and the cap above and below zero.
TEST_F(ClipKernels, UnclippedRunsOfTheResiduePassesGiveTheNarrowLoopsBits) {
    const int n = N();
    const auto L = random_values(static_cast<size_t>(n), 0.5 * kFullScale, 1.2 * kFullScale, 31u);
    // At most 0.1 of full scale, while the lowest limit is 0.5 * 0.7 * 0.95 = 0.33 of it, so no
    // sample clips until the loop below plants some.
    auto x0 = random_values(static_cast<size_t>(4 * n), -0.1 * kFullScale, 0.1 * kFullScale, 32u);
    for (size_t i = 0; i < x0.size(); i += 8) {
        // One group of eight in five gets a clipped sample, and its lane moves on by one each
        // time: index 0, then 41, then 82. The other groups stay wholly unclipped.
        if ((i / 8) % 5 == 0) x0[i + (i / 40) % 8] = 3.0f * kFullScale;
        if ((i / 8) % 11 == 3) x0[i + 2] = (i / 8) % 2 == 0 ? 0.0f : -0.0f;
    }
    auto residue0 = random_values(static_cast<size_t>(4 * n), 0.0, kFullScale, 33u);
    const float odd[] = {-1.0f, -3.0f, INFINITY, -INFINITY, NAN, 0.0f, -0.0f};
    // An unclipped sample has an excess of 0, so a residue of -1 makes the quotient 0 / 0. A
    // shortcut that simply skipped the arithmetic would miss the NaN. The step of 29 is odd, so
    // these residues also reach every lane.
    for (size_t i = 5; i < residue0.size(); i += 29) residue0[i] = odd[(i / 29) % std::size(odd)];
    p->partScaleA = 0.98f;
    p->partScaleB = 0.95f;
    // The caps are 0.5 + h: 0.7 for the first value and -0.5 for the second.
    for (float h : {0.2f, -1.0f}) {
        for (int rate : {1, 4}) {
            std::vector<float> x[3], residue[3];
            for (int narrow = 0; narrow < 3; ++narrow) {
                const Narrow lanes(narrow);
                x[narrow] = x0;
                std::copy(residue0.begin(), residue0.end(), p->passResidue);
                if (rate == 1) {
                    p->clipPass(x[narrow].data(), L.data(), 0.7f, 0.5f, 3, true, h, false);
                } else {
                    p->clipPass4x(0, x[narrow].data(), L.data(), 0.7f, 0.5f, 2, true, h);
                }
                residue[narrow].assign(p->passResidue, p->passResidue + 4 * n);
            }
            for (int wide : {0, 2}) {
                EXPECT_TRUE(same_bits(x[wide], x[1])) << rate << " " << h << " lanes " << wide;
                EXPECT_TRUE(same_bits(residue[wide], residue[1])) << rate << " " << h << " lanes " << wide;
            }
        }
    }
}

// The same for the band shapes: rises and falls apart, overlapping and at
// the ends, on a spectrum with zeros, infinities and NaNs among its values.
TEST_F(ClipKernels, EightWideBandShapesGiveTheNarrowLoopsBits) {
    const int n = N();
    // n + 2 floats hold the n/2 + 1 interleaved bins, from zero up to half the sample rate.
    auto s0 = random_values(static_cast<size_t>(n + 2), -100.0, 100.0, 31u);
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f};
    for (size_t i = 1; i < s0.size(); i += 13) s0[i] = specials[(i / 13) % std::size(specials)];
    // Each row gives the two edges of the rise and the two of the fall, in Hz; -1 for the last
    // pair means no fall. The 1000, 9000, 3000, 12000 row makes the two slopes overlap, and the
    // one at 23999 puts the rise at the very top bins.
    const float shapes[][4] = {{0, 0, -1, -1},         {0, 12, -1, -1},           {5000, 6000, -1, -1},
                               {0, 0, 120, 240},       {1000, 9000, 3000, 12000}, {30, 70, 50, 20000},
                               {23999, 24000, -1, -1}, {100, 100, 100, 100}};
    for (size_t c = 0; c < std::size(shapes); ++c) {
        const float* f = shapes[c];
        std::vector<float> d[3];
        for (int narrow = 0; narrow < 3; ++narrow) {
            const Narrow lanes(narrow);
            // Prefilled with 7 so that a bin one width leaves unwritten differs from what the
            // other wrote there.
            d[narrow].assign(s0.size(), 7.0f);
            // The outputs are then compared with memcmp, without the allowance for NaNs that
            // same_bits makes, so here even the NaN bits must agree between widths.
            p->shapeBandInto(s0.data(), d[narrow].data(), 1.0f / 4096.0f, f[0], f[1], f[2], f[3]);
        }
        for (int wide : {0, 2})
            EXPECT_EQ(std::memcmp(d[wide].data(), d[1].data(), sizeof(float) * s0.size()), 0)
                << c << " " << wide;
    }
}

TEST_F(ClipKernels, KernelsAllocateNothing) {
    const int n = N();
    std::vector<float> L(static_cast<size_t>(n), 1.0f);
    auto x = random_values(static_cast<size_t>(4 * n), -50000.0, 50000.0, 12u);
    // Opened after the vectors are built, since their own allocations would otherwise be counted.
    testing::AllocationScope scope;
    p->clipToLevels(x.data(), L.data(), 30000.0f, false);
    p->clipToLevels(x.data(), L.data(), 30000.0f, true);
    p->clipToLevels2x(x.data(), L.data(), 20000.0f);
    p->clipToLevels4x(x.data(), L.data(), 20000.0f);
    p->reflectClip(x.data(), L.data(), 20000.0f, 0.5f);
    p->reflectClip2x(x.data(), L.data(), 20000.0f, 0.5f);
    p->reflectClip4x(x.data(), L.data(), 20000.0f, 0.5f);
    p->clipPass(x.data(), L.data(), 10000.0f, 0.5f, 1, true, 0.2f, false);
    p->clipPass4x(0, x.data(), L.data(), 10000.0f, 0.5f, 2, true, 0.2f);
    EXPECT_EQ(scope.count(), 0);
}

// --- band operations -------------------------------------------------------

std::vector<float> spectrum_of(const float* x, int order) {
    // A real block of 2^order samples has half as many bins plus one, two floats each: 4098 floats
    // for order 12.
    std::vector<float> s(static_cast<size_t>((1 << order) + 2));
    fft_forward(order, x, s.data());
    return s;
}

TEST_F(ClipKernels, BandEdgesAndWindows) {
    const int n = N();  // 4096 at 48 kHz
    struct Case {
        float f;
        int bin;
    };
    // The bin is the frequency divided by 11.71875 Hz, rounded down: 5000 Hz is 426.67 and gives
    // 426, 11 Hz gives 0, 12 Hz gives 1. A negative frequency or one above half the sample rate
    // gives the last bin, 2048.
    const Case bins[] = {{-1.0f, 2048},    {0.0f, 0},  {5000.0f, 426}, {6000.0f, 512},
                         {30000.0f, 2048}, {11.0f, 0}, {12.0f, 1}};
    for (const Case& c : bins) EXPECT_EQ(p->binOfFrequency(c.f), c.bin) << c.f;

    const auto s0 = random_values(static_cast<size_t>(n + 2), -100.0, 100.0, 1u);
    struct Shape {
        float f1, f2, f3, f4;
        // Expected return value: 1 when nothing above bin 0 is kept, otherwise 0.
        int result;
        // Expected factor of bin k.
        double (*factor)(int k);
    };
    // Slopes divide by their width in bins plus one. The rise from bin 426 to 512 uses 87, so bin
    // 426 gets 0, bin 511 gets 85/87, and bin 512 gets 1. The fall from 10 to 20 uses 11, so bin
    // 10 keeps 1 and bin 19 gets 2/11. With no fall given, bin 2048 is still cleared.
    const Shape shapes[] = {
        {0, 0, -1, -1, 0, [](int k) { return k == 2048 ? 0.0 : 1.0; }},
        {0, 0, 12, 12, 1, [](int k) { return k == 0 ? 1.0 : 0.0; }},
        {5000, 6000, -1, -1, 0,
         [](int k) {
             return k < 426 ? 0.0 : k < 512 ? (k - 426) / 87.0 : k < 2048 ? 1.0 : 0.0;
         }},
        {0, 0, 120, 240, 0, [](int k) { return k < 10   ? 1.0
                                               : k < 20 ? 1.0 - (k - 10) / 11.0
                                                        : 0.0; }},
    };
    for (size_t c = 0; c < std::size(shapes); ++c) {
        const Shape& sh = shapes[c];
        auto s = s0;
        EXPECT_EQ(p->shapeBand(s.data(), sh.f1, sh.f2, sh.f3, sh.f4), sh.result) << c;
        for (int k = 0; k <= n / 2; ++k) {
            const double f = sh.factor(k);
            ASSERT_NEAR(s[2 * k], s0[2 * k] * f, 1e-4) << c << " bin " << k;
            ASSERT_NEAR(s[2 * k + 1], s0[2 * k + 1] * f, 1e-4) << c << " bin " << k;
        }
    }
    // Bin 0 kept where the rise would cover only it: 0, 12 Hz gives bins 0, 1.
    auto s = s0;
    // By the slope formula bin 0 would get (0 - 0) / 2 = 0 and the constant part of the signal
    // would be lost, so this short rise is expected to leave both bins at full level.
    p->shapeBand(s.data(), 0.0f, 12.0f, -1.0f, -1.0f);
    EXPECT_EQ(s[0], s0[0]);
    EXPECT_EQ(s[2], s0[2]);

    // The low-pass tells whether it keeps no more than bin 0.
    const auto x = random_values(static_cast<size_t>(n + 2), -1000.0, 1000.0, 3u);
    std::vector<float> d(static_cast<size_t>(n + 2));
    // 12 Hz is bin 1, so nothing above bin 0 gets through and the result is 1; 100 to 300 Hz
    // reaches bins 8 to 25 and gives 0.
    EXPECT_EQ(p->lowpassInto(x.data(), d.data(), 0.0f, 12.0f), 1);
    EXPECT_EQ(p->lowpassInto(x.data(), d.data(), 100.0f, 300.0f), 0);

    // Band extraction: the spectrum of its output.
    const auto spectrum = spectrum_of(x.data(), 12);
    // Takes a spectrum and writes samples. Transforming them forward again must give the input
    // bins times their factors, so the inverse has to include the 1/N scaling.
    p->extractBand(spectrum.data(), d.data(), 5000.0f, 6000.0f, -1.0f, -1.0f);
    const auto out = spectrum_of(d.data(), 12);
    for (int k = 0; k <= n / 2; ++k) {
        const double f = k < 426 ? 0.0 : k < 512 ? (k - 426) / 87.0 : k < 2048 ? 1.0 : 0.0;
        ASSERT_NEAR(out[2 * k], spectrum[2 * k] * f, 0.05) << k;
        ASSERT_NEAR(out[2 * k + 1], spectrum[2 * k + 1] * f, 0.05) << k;
    }
    // Mids with a shelf: 1 from 600 Hz to 5 kHz, the shelf above 6 kHz.
    p->extractMidsWithShelf(spectrum.data(), d.data(), 0.5f);
    const auto mids = spectrum_of(d.data(), 12);
    // The bins are picked off the slopes, because the factor below doesn't describe bins 34 to 50
    // or 427 to 511. Unlike extractBand above, the shelf also keeps bin 2048, at half level.
    for (int k : {0, 30, 51, 100, 426, 600, 2048}) {
        const double f = k < 34 ? 0.0 : k <= 426 ? 1.0 : 0.5;  // bin 426 starts the fall at full level
        EXPECT_NEAR(mids[2 * k], spectrum[2 * k] * f, 0.05) << k;
    }
}

TEST_F(ClipKernels, MovingTheUpperBandKeepsTheSum) {
    const int n = N();
    // The second value lies below the lower edge of 5000 Hz, a reversed pair for which nearly the
    // whole spectrum is expected to move.
    for (float f2 : {6000.0f, 12.0f}) {
        auto src = random_values(static_cast<size_t>(n), -16000.0, 16000.0, 21u);
        std::vector<float> dst(static_cast<size_t>(n), 0.0f);
        // moveUpperBand changes src, so the sum and the spectra need this copy of the input.
        const auto in = src;
        p->moveUpperBand(src.data(), dst.data(), 5000.0f, f2);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = testing::worse_of(worst, std::fabs(double(src[i]) + dst[i] - in[i]));
        EXPECT_LT(worst, 1e-5 * kFullScale) << f2;
        const auto kept = spectrum_of(src.data(), 12);
        const auto spectrum = spectrum_of(in.data(), 12);
        if (f2 < 100.0f) {
            // Everything but the bin at N/2 moved.
            for (int k = 0; k < n / 2; ++k) ASSERT_NEAR(kept[2 * k], 0.0, 0.5) << k;
            // Index n is the real part of bin n/2, the one bin that stays behind in src.
            EXPECT_NEAR(kept[n], spectrum[n], 0.5);
        } else {
            // Bins up to 425 lie below the lower edge, bin 426, and must stay; 600 and 1500 lie
            // above bin 512 and must be gone. The slope between is covered by the sum check alone.
            for (int k : {0, 100, 425}) EXPECT_NEAR(kept[2 * k], spectrum[2 * k], 0.5) << k;
            for (int k : {600, 1500}) EXPECT_NEAR(kept[2 * k], 0.0, 0.5) << k;
        }
    }
    std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n), 0.0f),
        curve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The sine peaks at 40000 while the limits rise from half to nearly the full 30000, times
        // 0.9 above and 0.8 below, so both sides clip all along the block.
        a[i] = 40000.0f * std::sin(0.01f * static_cast<float>(i));
        curve[i] = 0.5f + 0.5f * static_cast<float>(i) / static_cast<float>(n);
    }
    p->partScaleA = 0.9f;
    p->partScaleB = 0.8f;
    p->clipToLevelsCopy(a.data(), b.data(), curve.data(), 30000.0f);
    for (int i = 0; i < n; ++i) {
        const double want = envelope_ref(a[i], 30000.0, 0.9f, 0.8f, curve[i]);
        ASSERT_NEAR(b[i], want, 1e-6 * std::fabs(want)) << i;
    }
}

TEST_F(ClipKernels, BassSafetyClipTakesADeepToneToItsLevel) {
    const int n = N();
    std::vector<float> levels(static_cast<size_t>(n), 1.0f);
    // The part reads the curve through this pointer, so the vector has to stay alive and keep its
    // size until the clip call returns.
    p->clipLevels = levels.data();
    std::vector<float> x(static_cast<size_t>(n)), scratch(static_cast<size_t>(n + 2));
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(30000.0 * std::sin(2 * std::numbers::pi * 50.0 * i / 48000.0));
    p->bassSafetyClip(scratch.data(), x.data());
    // Measures the middle half of the block, which leaves out its ends. That half is 2048 samples,
    // about two periods of 50 Hz at 960 samples each, so it contains full peaks of both signs.
    const double top = testing::peak_abs(x.data(), n / 4, 3 * n / 4);
    EXPECT_NEAR(top, 24000.0, 240.0);
}

TEST_F(ClipKernels, HighsStayWithinTheirCrossfadedCaps) {
    for (int order : {12, 11, 10}) {
        p->setFftOrder(order);
        const int n = p->length;
        // The number of caps in use: 162 for 4096 samples, 80 for 2048 and 39 for 1024, so the 200
        // random caps cover each order.
        const int W = n / 25 - 1;
        const auto caps = random_values(200, 0.05, 0.6, static_cast<unsigned>(order));
        std::copy(caps.begin(), caps.end(), p->highsCaps);
        const auto levels = random_values(static_cast<size_t>(n), 0.5, 1.0, 2u);
        // Has to be set before applyHighsCaps, whose limit for a sample is the crossfaded cap
        // times this level.
        p->clipLevels = levels.data();
        auto x = random_values(static_cast<size_t>(n), -40000.0, 40000.0, 3u);
        for (float& v : x) v /= 32768.0f;  // caps and levels are in full-scale units
        p->applyHighsCaps(x.data());
        for (int i = 0; i < n; ++i) {
            double cap;
            if (i < 12) {
                cap = caps[0];
            } else {
                // Window j covers 25 j + 37 .. 25 j + 61; samples 12..36 are window -1.
                const int j = std::min((i - 37 + 25) / 25 - 1, W - 2);
                // The + 25 in j keeps the dividend from going negative, where integer division
                // would round towards zero: samples 12 to 36 then give window -1 and sample 37
                // gives window 0. t is the position within the window, 0 to 24, except in the last
                // one, which runs on to the end of the block.
                const int t = i - (25 * j + 37);
                // Fades linearly from one cap to the next over 25 samples. For sample 50, j = 0
                // and t = 13, so the limit is 0.48 * caps[1] + 0.52 * caps[2]. The last window has
                // no next cap and holds caps[W - 1].
                cap = j == W - 2 ? caps[W - 1] : (1 - 0.04 * t) * caps[j + 1] + 0.04 * t * caps[j + 2];
            }
            // An upper bound only: it would also accept a signal reduced further than the caps
            // ask.
            ASSERT_LE(std::fabs(x[i]), cap * levels[i] * (1 + 1e-5) + 1e-9) << order << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace brevant
