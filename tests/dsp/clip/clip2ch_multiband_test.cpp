// The two-channel clipper's pair operations, its multiband clipper over both
// channels and the high-band clip between its passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "engine/stage/block_geometry.h"
#include "tests/dsp/clip/clip2ch_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::PairFixture;
constexpr double kPi = std::numbers::pi;
using Spectrum = std::vector<std::complex<double>>;

// Direct sum in double with no scaling, so the expected values don't depend on the float
// transforms under test. A sine of amplitude A on a bin comes out as A n / 2: amplitude 1000 at n
// = 1024 gives 512000. It costs n * n / 2 steps, which is fine at the 1024 points used here.
Spectrum dft(const float* x, int n) {
    Spectrum s(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> a = 0;
        for (int i = 0; i < n; ++i) a += static_cast<double>(x[i]) * std::polar(1.0, -2 * kPi * k * i / n);
        s[k] = a;
    }
    return s;
}

// The real signal of a half spectrum (bins 0 .. n/2).
std::vector<double> idft(const Spectrum& s, int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        // Bins 0 and n/2 have no mirrored partner and count once, the latter as +1, -1, +1 and so
        // on. The bins between stand for a conjugate pair, hence the factor 2 in the loop, and the
        // division by n undoes the unscaled dft.
        double a = s[0].real() + s[n / 2].real() * ((i % 2) ? -1.0 : 1.0);
        for (int k = 1; k < n / 2; ++k) a += 2 * (s[k] * std::polar(1.0, 2 * kPi * k * i / n)).real();
        x[i] = a / n;
    }
    return x;
}

// Energy of the difference over energy of the reference, in dB: -100 means an error of 1e-5 of the
// signal's RMS. The 1e-300 floors keep the logarithm finite for an exact match or a silent
// reference. A NaN in y passes through std::max, which returns its first argument here, so an
// EXPECT_LT on the result fails.
double nullDb(const float* y, const double* x, int n) {
    double e = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        e += (y[i] - x[i]) * (y[i] - x[i]);
        s += x[i] * x[i];
    }
    return 10 * std::log10(std::max(e, 1e-300) / std::max(s, 1e-300));
}

// The generator is seeded on every call, so the same seed and length give the same samples again.
// Tests rely on this to rebuild an input instead of keeping it.
std::vector<float> noise(int n, int seed, float sigma) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::normal_distribution<float> d(0.0f, sigma);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

// Column 0 on the caller, column 1 on a thread of its own (or on the caller
// without one); a throwing column counts as crashed.  Records the command
// codes it was handed.
class Columns final : public ClipColumns {
public:
    // kThrowing throws before runCommand(1) is reached, so column 1 has done none of its work when
    // it is reported as crashed.
    enum Mode { kThread, kNoThread, kThrowing };
    Columns(Clip2Ch& pair, Mode mode) : pair_(pair), mode_(mode) {}
    // Returns only when both columns are finished or column 1 has failed. The assertions leave the
    // function on a mismatch, so no column runs then.
    void dispatch(int code, int columns, bool) override {
        ASSERT_EQ(code, Clip2Ch::kJob);
        ASSERT_EQ(columns, 2);
        // Records only into reserved room, so push_back doesn't reallocate and dispatch stays
        // usable inside an allocation count. The test has to reserve codes first; whatever exceeds
        // the capacity is dropped.
        if (codes.size() < codes.capacity()) codes.push_back(pair_.passCommand.code);
        // Cleared for each dispatch so that one crash doesn't mark the next command. No atomic is
        // needed: it is written here before the thread starts, then by that thread, and read after
        // the join.
        crashed_ = false;
        if (mode_ == kNoThread) {
            pair_.runCommand(0);
            pair_.runCommand(1);
            return;
        }
        std::thread t([this] {
            try {
                if (mode_ == kThrowing) throw std::runtime_error("column 1");
                // An exception that left the thread's function would end the process through
                // std::terminate, so it is caught here and turned into the flag.
                pair_.runCommand(1);
            } catch (const std::exception&) {
                crashed_ = true;
            }
        });
        // Column 0 runs while the thread is busy with column 1. The join then makes column 1's
        // writes visible to the caller before dispatch returns.
        pair_.runCommand(0);
        t.join();
    }
    // Column 0 runs on the caller, where an exception would simply propagate, so only column 1 can
    // be reported as crashed.
    bool crashed(int column) const override { return column == 1 && crashed_; }
    bool handed(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<int> codes = std::vector<int>();

private:
    // Held by reference: the pair has to outlive this object, and the pair's columns pointer has
    // to be set to it by the test.
    Clip2Ch& pair_;
    Mode mode_;
    bool crashed_ = false;
};

// The pair with both channel parts of a Clip prepared as the block driver
// leaves them: ceilings, weights and the multiband settings.
struct MultibandPair {
    // The parts and the pair keep raw pointers into this object (level, weights, ramp, desc and
    // the parts themselves). It therefore must not be copied or moved after construction, and the
    // vectors may be refilled but not resized.
    MultibandPair(int order, float fs) : f(order, fs) {
        // Runs after the fixture's constructor, so any field init() writes replaces the value the
        // fixture gave it.
        f.settings.init();
        clip = std::make_unique<Clip>(&f.settings, Clip::kWorkerJob);
        weights.assign(4096, 1.0f);
        ramp.assign(4096, 0.5f);
        spectrum.assign(Clip::kColumn, 0.0f);
        desc.overlap = 0;
        for (int c = 0; c < 2; ++c) {
            Clip1Ch& p = clip->parts[c];
            // Channel 0 takes the first context and channel 1 the second, the same order in which
            // the fixture attached the pair.
            p.attachBlock(c == 0 ? f.first.context() : f.second.context());
            p.setFftOrder(order);
            p.sampleRate = fs;
            p.clipLevels = f.level.data();
            p.levelWeights = weights.data();
            p.overlapWindow = ramp.data();
            p.blockDesc = &desc;
            p.copyBassProtection(f.settings, false);
            p.composite = 1;
            f.pair->parts[c] = &p;
        }
        // The pair gets its own copies of these settings. A test that wants another value writes
        // it to the pair after construction, as the clipping level and strictness tests do.
        // vezizorazeOvershoot isn't copied here, and its test sets it in the settings.
        const ClipSettings& s = f.settings;
        Clip2Ch& t = *f.pair;
        t.compositeAlsoLows = 1;
        t.compositeGain = 0;
        t.partGain = 1.0f;
        t.strictClippingFreq1 = s.strictClippingFreq1;
        t.strictClippingFreq2 = s.strictClippingFreq2;
        t.bassClippingStrictness = s.bassClippingStrictness;
        t.highsDistortionStrictness = s.highsDistortionStrictness;
        t.reduceVoiceVibrations = s.reduceVoiceVibrations;
        t.midsClippingLevel = s.midsClippingLevel;
        t.highsClippingLevel = s.highsClippingLevel;
        t.upsampledHighsClipping = s.upsampledHighsClipping;
        t.smoothSlope = s.smoothSlope;
    }
    Clip1Ch& part(int c) { return clip->parts[c]; }
    // The block's analysis of both channels (work block 0 = the input); with
    // compositeAlsoLows clear each part's own multiband clipper leaves its
    // bands.
    void load(const std::vector<float>& l, const std::vector<float>& r, bool oversample = false) {
        // Call this after setting compositeAlsoLows and the levels, since the flag decides whether
        // the parts' own clippers run.
        const std::vector<float>* x[2] = {&l, &r};
        for (int c = 0; c < 2; ++c) {
            // One spectrum buffer serves both channels, so the two calls for a channel stay
            // together and the next channel starts only afterwards.
            part(c).buildCeilings(spectrum.data(), x[c]->data(), x[c]->data());
            if (!f.pair->compositeAlsoLows)
                part(c).clipMultiband(spectrum.data(), part(c).workBlocks[0], oversample);
        }
    }
    void run(bool oversample = false) {
        // Works in place: the input is what load left in work block 0 of each part, and the tests
        // read the output from the same place. A second run without a load takes the first one's
        // output as its input.
        float* b[2] = {part(0).workBlocks[0], part(1).workBlocks[0]};
        f.pair->clipMultiband(b, oversample);
    }
    PairFixture f;
    std::unique_ptr<Clip> clip;
    BlockDesc desc;
    std::vector<float> weights, ramp, spectrum;
};

// Tones on the bins of a half block (periodic in L/2), below 17.5 kHz.
void tones(int L, double rate, std::vector<float>& l, std::vector<float>& r) {
    l.assign(L, 0.0f);
    r.assign(L, 0.0f);
    // 93.75 Hz at 48 kHz and L = 1024. The highest tones are then 180 * 93.75 = 16875 Hz on the
    // left and 177 * 93.75 = 16593.75 Hz on the right. Whole periods in L/2 samples also mean that
    // the block's ends join without a step.
    const double halfBin = rate / (L / 2.0);
    const int kl[] = {1, 9, 41, 150, 180};
    const int kr[] = {2, 7, 66, 121, 177};
    for (int i = 0; i < L; ++i) {
        double a = 0, b = 0;
        for (int j = 0; j < 5; ++j) {
            // The phase offset j keeps the five sines from starting together at zero. The sum
            // stays within 5 * 3000 = 15000 on the left and 5 * 2500 = 12500 on the right.
            a += 3000.0 * std::sin(2 * kPi * kl[j] * halfBin * i / rate + j);
            b += 2500.0 * std::cos(2 * kPi * kr[j] * halfBin * i / rate + 2 * j);
        }
        l[i] = static_cast<float>(a);
        r[i] = static_cast<float>(b);
    }
}

// --- pair operations ---------------------------------------------------

struct BandCase {
    // The gain rises from f1 to f2, is 1 up to f3 and falls from f3 to f4. A negative edge stands
    // for the last bin.
    float f1, f2, f3, f4;
};

// The band window of the pair in double: bins of trunc(f N / fs), -1 the
// last bin.
double bandFactor(const BandCase& c, int k, int L, double fs) {
    // Truncates and doesn't round: 590 Hz at N = 1024 and 48 kHz is 12.59, so bin 12, and 800 Hz
    // is 17.07, so bin 17. Edges above half the rate are held at N/2.
    auto bin = [&](float f) { return f < 0 ? L / 2 : std::min(L / 2, static_cast<int>(f * L / fs)); };
    const int b1 = bin(c.f1), b2 = bin(c.f2), b3 = bin(c.f3), b4 = bin(c.f4);
    if (k < b1) return 0;
    // The + 1 keeps the ramp short of 1 until the flat part. From bin 12 to 17 the divisor is 6:
    // bin 12 gives 0, bin 13 gives 1/6, bin 16 gives 4/6 and bin 17 is already 1. With equal edges
    // this branch isn't reached and the gain steps from 0 to 1.
    if (k < b2) return static_cast<double>(k - b1) / (b2 - b1 + 1);
    if (k < b3) return 1;
    // Starts at 1 on b3 and is cut to 0 at b4. For 5000 to 6000 Hz, bins 106 to 128, the divisor
    // is 23, so bin 127 still passes 2/23. With both edges at -1 the branch is skipped and bin N/2
    // falls through to 0.
    if (k < b4) return 1.0 - static_cast<double>(k - b3) / (b4 - b3 + 1);
    return 0;
}

TEST(PairOperations, BandsOfBothChannelsMatchADoubleReference) {
    // In the last case 0 and 47 Hz are bins 0 and 1, so the rise covers bin 0 alone with gain 0:
    // the constant part is removed even though the band starts at 0 Hz.
    const BandCase cases[] = {
        {590.0f, 800.0f, 5000.0f, 6000.0f},    // the mids
        {5000.0f, 6000.0f, -1.0f, -1.0f},      // highs: no fall, only bin N/2 cleared
        {1000.0f, 1000.0f, 3000.0f, 3000.0f},  // no rise and no fall
        {0.0f, 47.0f, 30000.0f, 40000.0f},     // edges above the half rate: the last bin
    };
    MultibandPair m(10, 48000.0f);
    const int L = m.f.L;
    const std::vector<float> x[2] = {noise(L, 1, 3000.0f), noise(L, 2, 2000.0f)};
    std::vector<float> spectra[2], out[2];
    const Spectrum ref[2] = {dft(x[0].data(), L), dft(x[1].data(), L)};
    for (int c = 0; c < 2; ++c) {
        // A half spectrum of N real samples is N/2 + 1 complex bins, so its buffer takes N + 2
        // floats.
        spectra[c].assign(L + 2, 0.0f);
        out[c].assign(L + 2, 0.0f);
        fft_forward(10, x[c].data(), spectra[c].data());
    }
    for (const BandCase& b : cases) {
        SCOPED_TRACE(b.f1);
        const float* s[2] = {spectra[0].data(), spectra[1].data()};
        float* o[2] = {out[0].data(), out[1].data()};
        // The spectra are passed as const and serve all the cases. The outputs are signals, which
        // is why the reference goes back through idft before the comparison.
        m.f.pair->extractBandPair(s, o, b.f1, b.f2, b.f3, b.f4);
        for (int c = 0; c < 2; ++c) {
            Spectrum w = ref[c];
            for (int k = 0; k <= L / 2; ++k) w[k] *= bandFactor(b, k, L, 48000.0);
            const std::vector<double> y = idft(w, L);
            EXPECT_LT(nullDb(out[c].data(), y.data(), L), -100.0) << "channel " << c;
        }
    }

    // The high-pass in place: 0 below f, the rise to 1000 Hz, bin N/2 cleared.
    for (float f : {590.0f, 1200.0f}) {
        SCOPED_TRACE(f);
        std::vector<float> h[2] = {spectra[0], spectra[1]};
        // The high-pass overwrites its input, so each frequency starts from a fresh copy and the
        // untouched spectra stay as the reference.
        float* p[2] = {h[0].data(), h[1].data()};
        m.f.pair->highpassSpectraPair(p, f);
        // At 590 Hz the rise runs from bin 12 to bin 21. At 1200 Hz both edges are bin 25, so the
        // rise disappears and bin 25 is the first to pass, at full gain.
        const BandCase b{f, std::max(f, 1000.0f), -1.0f, -1.0f};
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k <= L / 2; ++k) {
                const double g = bandFactor(b, k, L, 48000.0);
                // The relative part of the tolerance covers float rounding of large bins. The
                // absolute part covers bins near zero, where a relative bound would be too tight.
                ASSERT_NEAR(h[c][2 * k], g * spectra[c][2 * k], 1e-6 * std::abs(spectra[c][2 * k]) + 1e-3)
                    << k;
                ASSERT_NEAR(h[c][2 * k + 1], g * spectra[c][2 * k + 1],
                            1e-6 * std::abs(spectra[c][2 * k + 1]) + 1e-3)
                    << k;
            }
    }
    // 25000 Hz would be bin 533 and is held at 512; 1000 Hz is 21.33 and truncates to 21.
    EXPECT_EQ(m.f.pair->binOfFrequency(-1.0f), L / 2);
    EXPECT_EQ(m.f.pair->binOfFrequency(25000.0f), L / 2);
    EXPECT_EQ(m.f.pair->binOfFrequency(1000.0f), 21);

    // The upper band moved from source to destination per channel.
    std::vector<float> src[2] = {x[0], x[1]}, dst[2];
    for (int c = 0; c < 2; ++c) {
        // Both sides get N + 2 floats, the room a half spectrum of the block needs. The input here
        // is a signal, not a spectrum.
        src[c].resize(L + 2);
        dst[c].assign(L + 2, 0.0f);
    }
    float* sp[2] = {src[0].data(), src[1].data()};
    float* dp[2] = {dst[0].data(), dst[1].data()};
    // Only the destination is checked: 400 and 800 Hz are bins 8 and 17, so bin 9 arrives with a
    // gain of 1/10 and everything from bin 17 to bin 511 in full.
    m.f.pair->moveUpperBandPair(sp, dp, 400.0f, 800.0f);
    for (int c = 0; c < 2; ++c) {
        Spectrum w = ref[c];
        for (int k = 0; k <= L / 2; ++k)
            w[k] *= k < L / 2 ? bandFactor({400.0f, 800.0f, -1.0f, -1.0f}, k, L, 48000.0) : 0;
        const std::vector<double> y = idft(w, L);
        EXPECT_LT(nullDb(dst[c].data(), y.data(), L), -100.0) << "channel " << c;
    }
}

// Tones against a flat ceiling: the loud bins land on it, the quiet ones
// and (with keepDc) bin 0 stay.
TEST(PairOperations, SpectralLimitHoldsBothChannelsOnEitherThread) {
    const int L = 1024;
    // With 1024 samples the loud tone has magnitude 1000 * 512 = 512000 and is cut to 200000. The
    // quiet one has 100 * 512 = 51200 and passes. The offset of 900 gives bin 0 a magnitude of
    // 921600, far above the ceiling, so keeping it is a real test of keepDc.
    const double C = 2.0e5;  // bin magnitude of the ceiling
    std::vector<float> x[2];
    const int loud[2] = {40, 61}, quiet[2] = {90, 130};
    for (int c = 0; c < 2; ++c) {
        x[c].assign(L + 2, 0.0f);
        for (int i = 0; i < L; ++i)
            x[c][i] = static_cast<float>(900.0 + 1000.0 * std::sin(2 * kPi * loud[c] * i / L + c) +
                                         100.0 * std::cos(2 * kPi * quiet[c] * i / L));
    }
    // Each call builds its own pair, so no state passes from one variant to the next. With
    // transform set, the pair is given signals and does the transforms itself; without it, the
    // lambda transforms before and after the call. The result holds channel 0, channel 1 and a
    // last float that says whether command 64 was handed over.
    auto limited = [&](bool multicore, Columns::Mode mode, bool transform) {
        MultibandPair m(10, 48000.0f);
        auto columns = std::make_unique<Columns>(*m.f.pair, mode);
        columns->codes.reserve(16);
        m.f.pair->multicore = multicore ? 1 : 0;
        m.f.pair->columns = columns.get();
        for (int c = 0; c < 2; ++c)
            std::fill(std::begin(m.part(c).spectralCeiling), std::end(m.part(c).spectralCeiling),
                      static_cast<float>(C));
        std::vector<float> y[2] = {x[0], x[1]};
        float* p[2] = {y[0].data(), y[1].data()};
        if (!transform)
            for (int c = 0; c < 2; ++c) fft_forward_inplace(10, p[c]);
        const float* ceil[2] = {m.part(0).spectralCeiling, m.part(1).spectralCeiling};
        m.f.pair->spectralLimitPair(transform, p, ceil, nullptr, L, true);
        if (!transform)
            for (int c = 0; c < 2; ++c) fft_inverse_inplace(10, p[c]);
        const bool handed = columns->handed(64);
        std::vector<float> out(y[0].begin(), y[0].begin() + L);
        out.insert(out.end(), y[1].begin(), y[1].begin() + L);
        // Carried as one more float so that a single vector returns both results. The byte
        // comparisons cover 2 * L floats only and leave it out, as it differs between the whole
        // and the split runs.
        out.push_back(handed ? 1.0f : 0.0f);
        return out;
    };
    // The first run is the reference without a split; the next three split the work and differ
    // only in what happens to column 1. The last has nothing to transform inside the call.
    const std::vector<float> whole = limited(false, Columns::kNoThread, true);
    const std::vector<float> caller = limited(true, Columns::kNoThread, true);
    const std::vector<float> thread = limited(true, Columns::kThread, true);
    const std::vector<float> crashed = limited(true, Columns::kThrowing, true);
    const std::vector<float> plain = limited(true, Columns::kThread, false);
    EXPECT_EQ(whole.back(), 0.0f);
    EXPECT_EQ(caller.back(), 1.0f) << "command 64 handed over";
    EXPECT_EQ(plain.back(), 0.0f) << "no command without transforms";
    const size_t bytes = sizeof(float) * 2 * L;
    // Compared bit by bit, because the split must not change the arithmetic. The run on plain
    // spectra goes through other transform calls and is held only to the tolerance below.
    EXPECT_EQ(0, std::memcmp(whole.data(), caller.data(), bytes));
    EXPECT_EQ(0, std::memcmp(caller.data(), thread.data(), bytes));
    EXPECT_EQ(0, std::memcmp(caller.data(), crashed.data(), bytes));
    for (int c = 0; c < 2; ++c) {
        const Spectrum in = dft(x[c].data(), L);
        const Spectrum out = dft(whole.data() + c * L, L);
        const Spectrum plainOut = dft(plain.data() + c * L, L);
        for (int k = 0; k <= L / 2; ++k) {
            // Bin 0 keeps its magnitude whatever the ceiling, every other bin is the smaller of
            // its own magnitude and C. Phases are not compared.
            const double expected = k == 0 ? std::abs(in[0]) : std::min(std::abs(in[k]), C);
            ASSERT_NEAR(std::abs(out[k]), expected, 1e-4 * C + 1e-5 * std::abs(in[k])) << c << " bin " << k;
            ASSERT_NEAR(std::abs(plainOut[k]), expected, 1e-4 * C + 1e-5 * std::abs(in[k]))
                << c << " bin " << k;
        }
        // Shows that the loud tone really was above the ceiling; otherwise the bins would match
        // without any limiting.
        EXPECT_GT(std::abs(in[loud[c]]), 2 * C);
    }
}

// --- multiband clipper of the pair --------------------------------------

struct NullCase {
    // oversample goes to both load and run, while the other three become fields of the pair.
    bool split, alsoLows, upsampledHighs, oversample;
};

TEST(PairMultiband, FarClampLevelsLeaveTonesUnchanged) {
    const NullCase cases[] = {
        {false, true, false, false}, {true, true, false, false}, {false, false, false, false},
        {true, false, false, true},  {false, true, true, true},  {true, true, true, false},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.split << c.alsoLows << c.upsampledHighs << c.oversample);
        MultibandPair m(10, 48000.0f);
        // Filled in place because the pair and the parts hold pointers to this vector's data. It
        // has to come before load, where the parts' own clippers may already run.
        std::fill(m.f.level.begin(), m.f.level.end(), 100.0f);
        m.f.pair->multicore = c.split ? 1 : 0;
        m.f.pair->compositeAlsoLows = c.alsoLows ? 1 : 0;
        // The tests set compositeGain opposite to compositeAlsoLows. With the latter clear, load
        // also runs each part's own multiband clipper, so this null covers that path as well.
        m.f.pair->compositeGain = c.alsoLows ? 0 : 1;
        m.f.pair->upsampledHighsClipping = c.upsampledHighs ? 1 : 0;
        std::vector<float> l, r;
        tones(m.f.L, 48000.0, l, r);
        m.load(l, r, c.oversample);
        m.run(c.oversample);
        // The input itself is the reference: the bands have to add up to the original signal in
        // level and in time, since a shift or a missing band would show in the difference.
        const std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
        EXPECT_LT(nullDb(m.part(0).workBlocks[0], dl.data(), m.f.L), -80.0);
        EXPECT_LT(nullDb(m.part(1).workBlocks[0], dr.data(), m.f.L), -80.0);
    }
}

// A hot stereo programme: deep bass, mids and highs well above full scale.
void hotProgramme(int L, double rate, int seed, std::vector<float>& l, std::vector<float>& r) {
    // The offset of 7 gives the right channel other noise than the left. The tones restart at t =
    // 0 on every call, so blocks of different seeds differ in their noise only. The left tones
    // alone can add up to 54000 and the right ones to 46000, before noise.
    const std::vector<float> n0 = noise(L, seed, 3000.0f), n1 = noise(L, seed + 7, 3000.0f);
    l.resize(L);
    r.resize(L);
    for (int i = 0; i < L; ++i) {
        const double t = i / rate;
        l[i] = static_cast<float>(30000 * std::sin(2 * kPi * 47 * t) + 15000 * std::sin(2 * kPi * 1100 * t) +
                                  9000 * std::sin(2 * kPi * 7300 * t) + n0[i]);
        r[i] =
            static_cast<float>(26000 * std::sin(2 * kPi * 52 * t + 1) + 12000 * std::sin(2 * kPi * 900 * t) +
                               8000 * std::sin(2 * kPi * 9100 * t) + n1[i]);
    }
}

// One pair takes all three blocks, so whatever it carries from block to block is compared too.
// Each block adds, per channel, L output samples, L samples of highsEffect and two gains, then one
// level floor. At L = 1024 that is 2 * 2050 + 1 = 4101 floats a block and 12303 in all.
std::vector<float> splitMultiband(Columns::Mode mode, bool multicore, std::vector<int>* codes) {
    MultibandPair m(10, 48000.0f);
    Columns columns(*m.f.pair, mode);
    columns.codes.reserve(256);
    m.f.pair->multicore = multicore ? 1 : 0;
    m.f.pair->columns = &columns;
    std::vector<float> out;
    for (int block = 0; block < 3; ++block) {
        std::vector<float> l, r;
        hotProgramme(m.f.L, 48000.0, block, l, r);
        m.load(l, r);
        m.run();
        for (int c = 0; c < 2; ++c) {
            out.insert(out.end(), m.part(c).workBlocks[0], m.part(c).workBlocks[0] + m.f.L);
            out.insert(out.end(), m.part(c).highsEffect, m.part(c).highsEffect + m.f.L);
            out.push_back(m.part(c).midsBandGain);
            out.push_back(m.part(c).highsBandGain);
        }
        out.push_back(m.f.pair->midsLevelFloor);
    }
    if (codes) *codes = columns.codes;
    return out;
}

// Commands 48, 64 and 112 (and the split passes) on grid column 1 give the
// bits of the caller alone; a crashed column's half reruns on the caller.
TEST(PairMultiband, SecondChannelStepsGiveTheCallersBitsOnEitherThread) {
    std::vector<int> codes;
    const std::vector<float> alone = splitMultiband(Columns::kNoThread, true, &codes);
    const std::vector<float> two = splitMultiband(Columns::kThread, true, nullptr);
    const std::vector<float> crashed = splitMultiband(Columns::kThrowing, true, nullptr);
    // Proves that the work really was handed over in steps. Without it the comparisons below could
    // pass with everything done by the caller in one go.
    for (int code : {17, 33, 48, 64, 112})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    ASSERT_EQ(alone.size(), two.size());
    EXPECT_EQ(0, std::memcmp(alone.data(), two.data(), sizeof(float) * alone.size()));
    EXPECT_EQ(0, std::memcmp(alone.data(), crashed.data(), sizeof(float) * alone.size()));
    // Equal bytes could also be equal NaNs, so finiteness needs its own check.
    for (float v : alone) ASSERT_TRUE(std::isfinite(v));
    // The hot programme was clipped: its composite (L + R) + (L - R) sin at
    // the base rate came down.
    std::vector<float> l, r;
    // Seed 2 rebuilds the input of the last of the three blocks.
    hotProgramme(1024, 48000.0, 2, l, r);
    PairFixture f(10, 48000.0f);
    // Start of the last block's output: 12303 - 1 - 2 * 2050 = 8202, which is two blocks of 4101.
    // Channel 1 follows 2050 floats later, after channel 0's output, highsEffect and gains.
    const size_t last = alone.size() - 1 - 2 * (2 * 1024 + 2);
    const float* out[2] = {alone.data() + last, alone.data() + last + 2 * 1024 + 2};
    double peakIn = 0, peakOut = 0;
    for (int i = 0; i < 1024; ++i) {
        // The carrier table runs at four times the rate, so base sample i is entry 4 * i. The
        // composite equals L (1 + S) + R (1 - S): twice the left channel at S = 1 and twice the
        // right at S = -1, which is how it gets above 90000.
        const double S = f.mpx->subWhole[4 * i];
        peakIn = std::max(peakIn, std::abs(l[i] + r[i] + (l[i] - r[i]) * S));
        peakOut = testing::worse_of(peakOut, std::abs(out[0][i] + out[1][i] + (out[0][i] - out[1][i]) * S));
    }
    EXPECT_GT(peakIn, 90000.0);
    EXPECT_LT(peakOut, 0.8 * peakIn) << peakIn;
}

// compositeAlsoLows clear: only the highs work runs here; the parts'
// deep-bass curves stay as their own multiband clipper left them.  Set:
// channel 0 holds the mean curve and channel 1 its copy with the ends
// continued across the middle.
TEST(PairMultiband, DeepBassCurvesAndSteps) {
    for (bool alsoLows : {false, true}) {
        SCOPED_TRACE(alsoLows);
        MultibandPair m(10, 48000.0f);
        m.f.pair->compositeAlsoLows = alsoLows ? 1 : 0;
        m.f.pair->compositeGain = alsoLows ? 0 : 1;
        std::vector<float> l, r;
        hotProgramme(m.f.L, 48000.0, 3, l, r);
        m.load(l, r);
        const int L = m.f.L;
        // A known pattern where the levels have not been computed yet.
        std::vector<float> before[2];
        for (int c = 0; c < 2; ++c) {
            // Done after load, because with compositeAlsoLows clear the parts' clippers have run
            // there. From here on, any change to the curve comes from the pair's run.
            std::fill(m.part(c).deepBassLevels, m.part(c).deepBassLevels + L, -1.0f);
            before[c].assign(m.part(c).deepBassLevels, m.part(c).deepBassLevels + L);
        }
        // An arbitrary value that shows whether the run wrote a new floor.
        const float floorBefore = m.f.pair->midsLevelFloor = 0.77f;
        m.run();
        const float* c0 = m.part(0).deepBassLevels;
        const float* c1 = m.part(1).deepBassLevels;
        // Byte equality with the pattern shows that the curve was not written at all, not just
        // that it came out similar.
        if (!alsoLows) {
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(0, std::memcmp(before[c].data(), m.part(c).deepBassLevels, sizeof(float) * L));
            EXPECT_EQ(m.f.pair->midsLevelFloor, floorBefore) << "no mids measurement";
            continue;
        }
        EXPECT_NE(0, std::memcmp(before[0].data(), c0, sizeof(float) * L));
        EXPECT_NE(m.f.pair->midsLevelFloor, floorBefore);
        // Order 10 without single-sideband coding: 24 samples, full weight
        // over the first 6.
        const int count = 24, start = 6;
        // Channel 0's curve is the reference for channel 1's. Between the two ends, samples 24 to
        // L - 25, the copy has to match it directly.
        for (int i = 0; i < L; ++i) {
            double expected = c0[i];
            if (i < count || i >= L - count) {
                // Distance from the nearer end of the block, so both ends share one fade: sample
                // 1020 of 1024 has j = 3.
                const int j = i < count ? i : L - 1 - i;
                const double t = std::clamp(static_cast<double>(j - start) / (count - start), 0.0, 1.0);
                // Raised cosine from 1 down to 0. At j = 3 the weight is 1 and the partner
                // replaces the sample; at j = 15, t = 9/18 and both count half.
                const double w = 0.5 + 0.5 * std::cos(kPi * t);
                // The start is continued from the middle onward and the end from the middle
                // backward. Sample 3 takes its partner from 515, sample 1020 from 508.
                const double partner = i < count ? c0[L / 2 + j] : c0[L / 2 - 1 - j];
                expected = (1 - w) * c0[i] + w * partner;
            }
            ASSERT_NEAR(c1[i], expected, 1e-4 * std::abs(expected) + 1e-6) << i;
        }
    }
}

// Silent lows: the highs' relaxation stays finite whether highs are there
// or not.
TEST(PairMultiband, HighsBandGainStaysFiniteOverSilentBands) {
    for (bool highs : {false, true}) {
        SCOPED_TRACE(highs);
        MultibandPair m(10, 48000.0f);
        std::vector<float> l(m.f.L, 0.0f), r(m.f.L, 0.0f);
        if (highs)
            for (int i = 0; i < m.f.L; ++i)
                l[i] = r[i] = static_cast<float>(8000 * std::sin(2 * kPi * 14000 * i / 48000.0));
        m.load(l, r);
        // Set after load and away from 1, so that a gain that was kept and one that was reset can
        // be told apart.
        for (int c = 0; c < 2; ++c) m.part(c).highsBandGain = 1.6f;
        // Nothing below the highs: the bands are silent.
        m.run();
        for (int c = 0; c < 2; ++c) {
            EXPECT_TRUE(std::isfinite(m.part(c).highsBandGain));
            // With a highs tone present the start value has to survive the silent lows; with
            // nothing in the block the gain has to be back at exactly 1.
            EXPECT_FLOAT_EQ(m.part(c).highsBandGain, highs ? 1.6f : 1.0f);
            for (int i = 0; i < m.f.L; ++i) ASSERT_TRUE(std::isfinite(m.part(c).workBlocks[0][i]));
        }
    }
}

// Clipping levels set below zero clip their bands to silence: the output
// stays finite and below the input's peak, the highs band is gone.
TEST(PairMultiband, NegativeClippingLevelsClipTheirBandsAway) {
    // Run 0 is the plain path, run 1 oversamples the highs, and run 2 splits the work into
    // commands that the caller executes.
    for (const int run : {0, 1, 2}) {
        const bool oversample = run == 1, split = run == 2;
        SCOPED_TRACE(run);
        MultibandPair m(10, 48000.0f);
        Columns columns(*m.f.pair, Columns::kNoThread);
        columns.codes.reserve(256);
        m.f.pair->multicore = split ? 1 : 0;
        if (split) m.f.pair->columns = &columns;
        m.f.pair->highsClippingLevel = -0.01f;
        m.f.pair->midsClippingLevel = -1.0f;
        m.f.pair->upsampledHighsClipping = oversample ? 1 : 0;
        std::vector<float> l, r;
        hotProgramme(m.f.L, 48000.0, 3, l, r);
        float peak = 0.0f;
        // One peak over both channels, so a channel is held to the louder of the two inputs and
        // not to its own.
        for (int i = 0; i < m.f.L; ++i) peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
        m.load(l, r, oversample);
        m.run(oversample);
        for (int c = 0; c < 2; ++c) {
            const float* y = m.part(c).workBlocks[0];
            for (int i = 0; i < m.f.L; ++i) {
                ASSERT_TRUE(std::isfinite(y[i])) << c << " " << i;
                ASSERT_LE(std::abs(y[i]), peak) << c << " " << i;
            }
            // The 7.3 kHz and 9.1 kHz tones of the input, against their own level.
            const Spectrum in = dft(c == 0 ? l.data() : r.data(), m.f.L), out = dft(y, m.f.L);
            // 7300 Hz falls at 155.73 and 9100 Hz at 194.13, giving bins 156 and 194. As neither
            // tone is on a bin, its energy spreads, and three bins on either side are added up.
            const int k = static_cast<int>(std::lround((c == 0 ? 7300.0 : 9100.0) * m.f.L / 48000.0));
            double ein = 0, eout = 0;
            for (int j = k - 3; j <= k + 3; ++j) ein += std::norm(in[j]), eout += std::norm(out[j]);
            // -20 dB is a hundredth of the tone's energy in the input.
            EXPECT_LT(10 * std::log10(eout / ein), -20.0) << c;
        }
    }
}

// --- high-band clip of the passes -----------------------------------------

TEST(PairHighBand, ClampedToTheCapsOutsideTheFadeIn) {
    MultibandPair m(10, 48000.0f);
    const int L = m.f.L;
    std::vector<float> x[2];
    for (int c = 0; c < 2; ++c) {
        x[c] = noise(L, 10 + c, 2000.0f);
        for (int i = 0; i < L; ++i)
            x[c][i] += static_cast<float>(9000 * std::sin(2 * kPi * (8000 + 900 * c) * i / 48000.0));
        // Caps step between 3000 and 4960 and differ from one entry to the next, so using a
        // neighbouring entry would show. The tones of 9000 lie well above them.
        for (int j = 0; j < 200; ++j)
            m.part(c).highsCaps[j] = 3000.0f + 40.0f * static_cast<float>((j * 7 + c) % 50);
    }
    // A level moving between 0.6 and 1.0 shows that the cap is scaled sample by sample.
    for (int i = 0; i < L; ++i) m.f.level[i] = 0.8f + 0.2f * static_cast<float>(std::sin(i * 0.01));
    std::vector<float> y[2] = {x[0], x[1]};
    float* b[2] = {y[0].data(), y[1].data()};
    m.f.pair->clipHighBand(b);
    const BandCase band{5000.0f, 6000.0f, -1.0f, -1.0f};
    // 1024 / 25 - 3 = 37 interpolated segments of 25 samples, covering samples 37 to 961. Samples
    // 12 to 36 and 962 to 1023 are expected to stay as they are.
    const int segments = L / 25 - 3;
    for (int c = 0; c < 2; ++c) {
        Spectrum s = dft(x[c].data(), L);
        for (int k = 0; k <= L / 2; ++k) s[k] *= bandFactor(band, k, L, 48000.0);
        const std::vector<double> h = idft(s, L);
        const float* g = m.part(c).highsCaps;
        int clamped = 0;
        for (int n = 0; n < L; ++n) {
            double cap = -1;  // no clamp
            if (n < 12) cap = g[0];
            // For n between 13 and 36 the division truncates to 0, which would look like the first
            // segment; that is why n >= 37 is tested as well.
            const int i = (n - 37) / 25;
            if (n >= 37 && i < segments) {
                // Linear between two neighbouring caps: at n = 50 the segment is 0 and w = 0.04 *
                // 13 = 0.52, so the cap is 0.48 g[1] + 0.52 g[2].
                const double w = 0.04 * ((n - 37) % 25);
                cap = (1 - w) * g[i + 1] + w * g[i + 2];
            }
            if (cap < 0) {
                // Exact equality: these samples must not even pass through the subtraction and
                // addition of the band, which could change their last bits.
                ASSERT_EQ(y[c][n], x[c][n]) << "sample " << n << " untouched";
                continue;
            }
            const double m0 = cap * m.f.level[n];
            // Only the high band is clamped. It is taken out of the input and its clamped form put
            // back, so everything below the band stays.
            const double expected = x[c][n] - h[n] + std::clamp(h[n], -m0, m0);
            clamped += std::abs(h[n]) > m0;
            ASSERT_NEAR(y[c][n], expected, 0.05) << "sample " << n;
        }
        // Makes sure that more than a quarter of the samples really hit the cap, so the comparison
        // isn't just a pass-through.
        EXPECT_GT(clamped, L / 4);
    }
}

struct StrictnessCase {
    int strictness;
    bool bassProtection;
    int64_t runs;  // high-band clips in a series of 6 passes
};

TEST(PairHighBand, RunsOnThePassesBelowTheStrictness) {
    // With bass protection the count is min(strictness, 6) - 1: 3 gives 2, 1 gives none, and 6 and
    // 9 both give 5, so the last pass of the series has no high-band clip. Without bass protection
    // there is none at any strictness.
    const StrictnessCase cases[] = {{3, true, 2}, {1, true, 0}, {6, true, 5}, {9, true, 5}, {3, false, 0}};
    for (const StrictnessCase& c : cases) {
        SCOPED_TRACE(c.strictness);
        MultibandPair m(10, 48000.0f);
        // A ceiling of 1e12 is far above any bin of this input, so the spectral limit doesn't
        // alter the signal between passes.
        for (int ch = 0; ch < 2; ++ch)
            std::fill(std::begin(m.part(ch).spectralCeiling), std::end(m.part(ch).spectralCeiling), 1e12f);
        m.f.pair->highsGapCount = 0;
        m.f.pair->highsDistortionStrictness = c.strictness;
        m.f.pair->advancedBassProtection = c.bassProtection ? 1 : 0;
        std::vector<float> l, r;
        hotProgramme(m.f.L, 48000.0, 1, l, r);
        // Copied straight into the work blocks without load, so no ceilings are built over the
        // open ones set above.
        std::copy(l.begin(), l.end(), m.part(0).workBlocks[0]);
        std::copy(r.begin(), r.end(), m.part(1).workBlocks[0]);
        std::vector<float> scratch(4104, 0.0f);
        // highBandRuns is read before and after, so the test counts the difference and doesn't
        // depend on its start value.
        const int64_t before = m.f.pair->highBandRuns;
        m.f.pair->runPasses(scratch.data(), false, 0, 0, 6, 1, 0, 0.0f, 0.0f, false, false, true, false);
        EXPECT_EQ(m.f.pair->highBandRuns - before, c.runs);
    }
}

// An overshoot setting below its range (a stored 0 or NaN) allows no less
// than none: the spike clamp's table keeps its open bounds.
TEST(PairHighBand, OvershootBelowOneKeepsTheSlewTableOpen) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row is the stored overshoot and the rfLevelScale expected from it. 0 and NaN both have
    // to end at exactly 1, while 1.5 is used as it is.
    const float values[][2] = {{0.0f, 1.0f}, {nan, 1.0f}, {1.5f, 1.5f}};
    float openAtOne = 0.0f;
    for (const auto& v : values) {
        SCOPED_TRACE(v[0]);
        MultibandPair m(10, 48000.0f);
        for (int c = 0; c < 2; ++c)
            std::fill(std::begin(m.part(c).spectralCeiling), std::end(m.part(c).spectralCeiling), 1e12f);
        m.f.settings.vezizorazeOvershoot = v[0];
        m.f.pair->highsGapCount = 0;
        std::vector<float> l, r, scratch(4104, 0.0f);
        hotProgramme(m.f.L, 48000.0, 6, l, r);
        std::copy(l.begin(), l.end(), m.part(0).workBlocks[0]);
        std::copy(r.begin(), r.end(), m.part(1).workBlocks[0]);
        m.f.pair->runPasses(scratch.data(), true, 0, 0, 6, 1, 0, 0.0f, 0.0f, true, false, true, false);
        EXPECT_EQ(m.f.pair->rfLevelScale, v[1]);
        float open = 0.0f;
        for (const auto& p : m.f.pair->slewTable) open = std::max(open, p[1]);
        // The first row that ends at 1 sets the reference, so the stored 0 is compared with itself
        // and the NaN row with the result for 0.
        if (v[1] == 1.0f && openAtOne == 0.0f) openAtOne = open;
        EXPECT_GT(open, 0.01f);
        if (v[1] == 1.0f) {
            EXPECT_EQ(open, openAtOne);
        }
    }
}

// --- real-time and low rates ----------------------------------------------

TEST(PairMultiband, MultibandAndPassesAllocateNothing) {
    MultibandPair m(10, 48000.0f);
    // kNoThread because starting a std::thread would itself allocate and spoil the count.
    Columns columns(*m.f.pair, Columns::kNoThread);
    columns.codes.reserve(4096);
    m.f.pair->columns = &columns;
    std::vector<float> l, r, scratch(4104, 0.0f);
    hotProgramme(m.f.L, 48000.0, 4, l, r);
    m.load(l, r);
    m.run();  // first run sets the caches up
    for (bool split : {false, true}) {
        m.f.pair->multicore = split ? 1 : 0;
        // Loaded before the scope opens, so only the clipper and the passes are counted.
        m.load(l, r);
        testing::AllocationScope scope;
        m.run();
        m.f.pair->upsampledHighsClipping = 1;
        m.run(true);
        // Put back so that the passes, and the second turn of the loop, start with the setting of
        // the first.
        m.f.pair->upsampledHighsClipping = 0;
        m.f.pair->highsGapCount = 0;
        m.f.pair->runPasses(scratch.data(), false, 0, 0, 4, 1, 0, 0.0f, 0.0f, false, false, true, false);
        EXPECT_EQ(scope.count(), 0) << split;
    }
}

// At an 8 kHz rate every band edge from 4 kHz up is the last bin; no
// buffer is written past the pair's N samples (N + 2 floats for spectra).
TEST(PairMultiband, LowRateKeepsTheGuardsBeyondTheBlock) {
    // Exactly representable as a float, so the guards can be compared for equality.
    constexpr float kGuard = -1234.5f;
    MultibandPair m(10, 8000.0f);
    const int L = m.f.L;
    std::vector<float> l, r;
    // The tones above 4 kHz fold down at this rate, 7300 Hz to 700 Hz, but the block is just as
    // hot.
    hotProgramme(L, 8000.0, 5, l, r);
    m.load(l, r);
    m.f.pair->multicore = 1;
    // Pointer and full length in floats of every guarded buffer. A failure names the index: 0 to
    // 15 are channel 0's in the order listed, 16 to 31 channel 1's, 32 and 33 workA and workB,
    // then spectra and signal of each channel.
    std::vector<std::pair<float*, size_t>> buffers;
    for (int c = 0; c < 2; ++c) {
        Clip1Ch& p = m.part(c);
        for (float* a : {p.deepBass, p.bass, p.mids, p.highsEffect, p.lowHighsEffect, p.midsClipped,
                         p.bandScratch, p.deepBassCopy, p.deepBassCopyLow, p.inputCopy, p.deepBassLevels})
            buffers.emplace_back(a, static_cast<size_t>(Clip1Ch::kColumnFloats));
        for (float* a : {p.highs, p.mixWork, p.bassFreeEffect, p.workBlocks[0], p.workBlocks[1]})
            buffers.emplace_back(a, static_cast<size_t>(Clip1Ch::kWorkFloats));
    }
    buffers.emplace_back(m.f.pair->workA.data(), static_cast<size_t>(Clip2Ch::kWorkFloats));
    buffers.emplace_back(m.f.pair->workB.data(), static_cast<size_t>(Clip2Ch::kWorkFloats));
    for (int c = 0; c < 2; ++c) {
        buffers.emplace_back(m.f.pair->highBandSpectra[c].data(), m.f.pair->highBandSpectra[c].size());
        buffers.emplace_back(m.f.pair->highBandSignal[c].data(), m.f.pair->highBandSignal[c].size());
    }
    // Painted after load, so the check covers the pair's run and passes and not the analysis. The
    // first N + 2 floats are left alone because they hold the loaded data.
    for (auto& [a, n] : buffers) std::fill(a + L + 2, a + n, kGuard);
    m.part(0).bassProtectionDifference = 0;
    m.f.pair->bassProtectionDifference = 1;
    m.run();
    std::vector<float> scratch(4104, 0.0f);
    m.f.pair->highsGapCount = 0;
    m.f.pair->highsDistortionStrictness = 4;
    m.f.pair->runPasses(scratch.data(), false, 0, 0, 4, 1, 0, 0.0f, 0.0f, false, false, true, false);
    for (size_t j = 0; j < buffers.size(); ++j) {
        const auto& [a, n] = buffers[j];
        for (size_t i = static_cast<size_t>(L) + 2; i < n; ++i)
            ASSERT_EQ(a[i], kGuard) << "buffer " << j << " float " << i;
    }
    // The guards say nothing about the block itself, so the output is checked separately for NaN
    // and infinity.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < L; ++i) ASSERT_TRUE(std::isfinite(m.part(c).workBlocks[0][i]));
}

}  // namespace
}  // namespace brevant
