/*
 * Checks two steps that reshape the spectral ceilings of a clip channel: the fill that raises
 * valleys between strong components, and the gains for bass, mids and highs. A ceiling holds two
 * floats a bin, and both are meant to carry the same value. For the fill, made-up ceilings go
 * through fillCeilingValleys and are held to bounds, to a plain reference form or to no change at
 * all. For the gains, ceilings are written straight into the part's areas, applyBandGains scales
 * them in place, and the result is compared with the old values or with weights worked out in
 * double.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"

namespace brevant {
namespace {

// Gives each test a fresh Clip with its first part at order 12 (4096 samples) and 48 kHz. Settings
// a test changes on the part therefore do not reach the next test, but they do stay from case to
// case within one.
struct ClipCeilings : ::testing::Test {
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->setFftOrder(12);
        p->sampleRate = 48000.0f;
        p->attachBlock(owned.context());
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
};

// A ceiling of bins 0 .. n as (value, value) pairs: strong components every
// `spacing` bins over a low floor, loud enough above 4 kHz to be filled.
std::vector<float> peaky_ceiling(int n, int spacing, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> floor(8000.0f, 15000.0f);
    // Bins 0 to n take 2 * (n + 1) floats; the eight zeros after them are part of the vector and
    // so of the whole-vector comparisons below.
    std::vector<float> c(2 * (n + 1) + 8, 0.0f);
    for (int k = 0; k <= n; ++k) {
        const float v = k % spacing == 0 ? 40000.0f : floor(rng);
        c[2 * k] = c[2 * k + 1] = v;
    }
    return c;
}

struct FillCase {
    int c0, n;
    float x;
    int type;
    int order;
    float airyShort, airyLong;
};

// The largest relative raise the tests allow, chosen by ceiling size. The long ceiling with
// airyLong = 2 gives sqrt(0.5 * 2) = 1, so a bin may at most double; n = 512 with airyShort = 3
// gives sqrt(1.5), about 1.22; n = 128 with airyShort = 2 gives sqrt(2), about 1.41.
float fill_strength(const FillCase& c) {
    if (c.n >= 2048) return std::sqrt(0.5f * c.airyLong);
    if (c.n == 512) return std::sqrt(0.5f * c.airyShort);
    return std::sqrt(c.airyShort);
}

TEST_F(ClipCeilings, ValleyFillingRaisesOnlyWithinItsBounds) {
    const FillCase cases[] = {
        {128, 2048, 0.05f, 8, 12, 0.0f, 2.0f},  // block ceiling, N = 4096
        {8, 128, 0.1f, 2, 12, 2.0f, 0.0f},      // 256-point segment
        {16, 512, 0.05f, 8, 12, 3.0f, 0.0f},    // 1024-point segment
        {32, 512, 0.05f, 8, 10, 1.5f, 0.0f},    // block ceiling, N = 1024
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.n);
        p->setFftOrder(c.order);
        p->airyHighsShort = c.airyShort;
        p->airyHighsLong = c.airyLong;
        p->airyHighsToneSensitivity = 0.5f;
        const std::vector<float> before = peaky_ceiling(c.n, 5, 7);
        std::vector<float> after = before;
        p->fillCeilingValleys(c.c0, c.n, c.x, c.type, after.data(), 1.0f);
        const double g = fill_strength(c);
        // The fill may touch bins s to t only. For the first case that is max(128, 8) = 128 to
        // 2048 - 8 = 2040; bins outside have to keep both their values exactly.
        const int s = std::max(c.c0, c.type), t = c.n - c.type;
        int raised = 0;
        for (int k = 0; k <= c.n; ++k) {
            const float was = before[2 * k], now = after[2 * k];
            if (k < s || k > t) {
                EXPECT_EQ(now, was) << k;
                EXPECT_EQ(after[2 * k + 1], before[2 * k + 1]) << k;
                continue;
            }
            EXPECT_GE(now, was) << k;
            // The factor 1 + 1e-6 leaves room for float rounding in a bin that is raised by the
            // full strength.
            EXPECT_LE(now, (1.0 + g) * was * (1.0 + 1e-6)) << k;
            EXPECT_EQ(after[2 * k + 1], now) << k;
            raised += now > was;
        }
        // The valleys between the strong components do rise.
        EXPECT_GT(raised, (t - s) / 4);
    }
}

// Negative, infinite and non-number ceiling values (negative dirty weights
// from a settings file, a non-number block) count at the lowest level of the
// band histograms instead of indexing outside them; every other bin keeps
// the bounds of the fill.
TEST_F(ClipCeilings, ValleyFillingCountsOddValuesAtTheLowestLevel) {
    const FillCase cases[] = {
        {128, 2048, 0.05f, 8, 12, 0.0f, 2.0f},
        {8, 128, 0.1f, 2, 12, 2.0f, 0.0f},
        {16, 512, 0.05f, 8, 12, 3.0f, 0.0f},
    };
    // Stepping k by 7 moves k / 7 on by one each time, so the odd values are planted in turn. The
    // smallest ceiling has room for two of them only, at bins 8 and 15.
    const float odd[] = {-5e4f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.n);
        p->setFftOrder(c.order);
        p->airyHighsShort = c.airyShort;
        p->airyHighsLong = c.airyLong;
        std::vector<float> before = peaky_ceiling(c.n, 5, 11);
        // Below 4 kHz, where the loudness of the highs that gates the fill is measured.
        const int o = c.n / 6;
        for (int k = c.c0; k < o; k += 7) before[2 * k] = before[2 * k + 1] = odd[(k / 7) % 5];
        std::vector<float> after = before;
        p->fillCeilingValleys(c.c0, c.n, c.x, c.type, after.data(), 1.0f);
        const double g = fill_strength(c);
        int raised = 0;
        for (int k = 0; k <= c.n; ++k) {
            const float was = before[2 * k], now = after[2 * k];
            // The planted bins themselves have no meaningful bound, so just the ordinary ones are
            // checked.
            if (!std::isfinite(was) || was < 0.0f) continue;
            ASSERT_TRUE(std::isfinite(now)) << k;
            EXPECT_GE(now, was) << k;
            EXPECT_LE(now, (1.0 + g) * was * (1.0 + 1e-6)) << k;
            raised += now > was;
        }
        EXPECT_GT(raised, c.n / 8);
    }
}

// The vector loops of the fill against the one-value-at-a-time form, bit for
// bit: each ceiling size and neighbourhood, peaky and noisy ceilings,
// silence, full scale, equal values, and odd values below 4 kHz.
TEST_F(ClipCeilings, ValleyFillingMatchesThePlainLoopsToTheBit) {
    // The 128-bin and 512-bin ceilings appear with both neighbourhoods, 2 and 8, which a vector
    // loop may treat differently at its ends.
    const FillCase cases[] = {
        {128, 2048, 0.05f, 8, 12, 0.0f, 2.0f}, {8, 128, 0.1f, 2, 12, 2.0f, 0.0f},
        {16, 512, 0.05f, 8, 12, 3.0f, 0.0f},   {32, 512, 0.05f, 8, 10, 1.5f, 0.0f},
        {16, 512, 0.05f, 2, 12, 3.0f, 0.0f},   {8, 128, 0.1f, 8, 12, 2.0f, 0.0f},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const FillCase& c : cases) {
        // Shape 0 keeps the peaky ceiling as made; the others overwrite some or all of its bins.
        // Odd shapes run with a tone sensitivity of 0.5, even ones with 0.
        for (int shape = 0; shape < 6; ++shape) {
            SCOPED_TRACE(::testing::Message() << c.n << " type " << c.type << " shape " << shape);
            p->setFftOrder(c.order);
            p->airyHighsShort = c.airyShort;
            p->airyHighsLong = c.airyLong;
            p->airyHighsToneSensitivity = shape % 2 ? 0.5f : 0.0f;
            std::vector<float> before = peaky_ceiling(c.n, 3 + shape, 20u + static_cast<unsigned>(shape));
            std::mt19937 rng(static_cast<unsigned>(shape));
            std::uniform_real_distribution<float> d(0.0f, 60000.0f);
            for (int k = 0; k <= c.n; ++k) {
                float& v = before[2 * k];
                if (shape == 1) v = d(rng);
                if (shape == 2) v = 32768.0f;
                if (shape == 3) v = k < c.n / 2 ? 0.0f : 20000.0f;
                if (shape == 4 && k % 11 == 0) v = 9000.0f;
                // Multiples of 9 turn odd: bin 0 gets -3, bin 9 a non-number, bin 18 again -3. The
                // line after the shapes copies v into the second value, so at this point both
                // values of a pair are equal.
                if (shape == 5 && k < c.n / 6 && k % 9 == 0) v = k % 2 ? nan : -3.0f;
                before[2 * k + 1] = v;
            }
            // Breaks the equality of some pairs on purpose, so a loop that reads one value of a
            // pair where the plain form reads the other gives different bits.
            if (shape == 4)
                for (int k = 1; k <= c.n; k += 13) before[2 * k + 1] = 0.5f * before[2 * k];
            // A non-number in one value of a pair only.
            if (shape == 5)
                for (int k = 0; k < c.n / 6; ++k) {
                    // k % 18 == 9 picks out just the bins that hold a non-number, and makes their
                    // second value ordinary. The next line does the reverse for other bins. Where
                    // both apply, as at k = 45, the later line wins and both values are
                    // non-numbers.
                    if (k % 18 == 9) before[2 * k + 1] = 5000.0f;
                    if (k % 7 == 3) before[2 * k + 1] = nan;
                }
            std::vector<float> want = before, got = before;
            p->fillCeilingValleysPlain(c.c0, c.n, c.x, c.type, want.data(), 1.0f);
            p->fillCeilingValleys(c.c0, c.n, c.x, c.type, got.data(), 1.0f);
            // A comparison with == would fail on equal non-numbers and accept zeros of different
            // sign, so the bytes are compared.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * want.size()), 0);
        }
    }
}

TEST_F(ClipCeilings, ValleyFillingLeavesTheCeilingAloneWhenItShould) {
    struct Case {
        const char* what;
        int c0, n, type, order;
        float airyShort, airyLong, K;
        float level;  // scale of the test ceiling
    };
    // Each row has one reason for the fill to do nothing. The two rows with one strength at 0
    // leave the other at 3, so they also show that a ceiling does not fall back on the strength
    // meant for the other length.
    const Case cases[] = {
        {"N = 2048 block", 64, 1024, 8, 11, 3.0f, 3.0f, 1.0f, 1.0f},
        {"short strength 0", 8, 128, 2, 12, 0.0f, 3.0f, 1.0f, 1.0f},
        {"long strength 0", 128, 2048, 8, 12, 3.0f, 0.0f, 1.0f, 1.0f},
        {"valley strength 0", 128, 2048, 8, 12, 3.0f, 3.0f, 0.0f, 1.0f},
        {"quiet highs", 16, 512, 8, 12, 3.0f, 3.0f, 1.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->setFftOrder(c.order);
        p->airyHighsShort = c.airyShort;
        p->airyHighsLong = c.airyLong;
        std::vector<float> before = peaky_ceiling(c.n, 5, 3);
        for (float& v : before) v *= c.level;
        std::vector<float> after = before;
        p->fillCeilingValleys(c.c0, c.n, 0.05f, c.type, after.data(), c.K);
        EXPECT_EQ(after, before);
    }
}

// One bin of 40000 stands in a flat ceiling of 9000. The peak has to keep its value, and so does
// the flat part; the bins from 997 to 1003 around the peak are left unchecked.
TEST_F(ClipCeilings, ValleyFillingKeepsABinAboveItsSurroundings) {
    p->airyHighsLong = 2.0f;
    std::vector<float> c(2 * 2049 + 8, 0.0f);
    for (int k = 0; k <= 2048; ++k) c[2 * k] = c[2 * k + 1] = 9000.0f;
    c[2 * 1000] = c[2 * 1000 + 1] = 40000.0f;
    const std::vector<float> before = c;
    p->fillCeilingValleys(128, 2048, 0.05f, 8, c.data(), 1.0f);
    EXPECT_EQ(c[2 * 1000], before[2 * 1000]);
    // A flat ceiling has no valley to fill.
    for (int k = 0; k <= 2048; ++k) {
        if (k < 997 || k > 1003) {
            EXPECT_EQ(c[2 * k], before[2 * k]) << k;
        }
    }
}

// Band weight of a frequency in double.
double weight_ref(double f, double gb, double gm, double gh) {
    double low = 0, mid = 0, high = 0;
    if (f < 250) {
        low = 1;
    } else if (f < 500) {
        low = (500 - f) * 0.004;
        mid = 1 - low;
    } else if (f < 4000) {
        mid = 1;
    } else if (f < 6000) {
        mid = (6000 - f) * 0.0005;
        high = 1 - mid;
    } else {
        high = 1;
    }
    return low * gb + mid * gm + high * gh;
}

void fill_positive(float* area, size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(100.0f, 30000.0f);
    for (size_t i = 0; i < n; ++i) area[i] = d(rng);
}

// The areas are filled and compared over their whole length, not just over the rows in use, so
// with gains of 1 nothing in them may change by even one bit.
TEST_F(ClipCeilings, UnityBandGainsLeaveEveryCeilingBitEqual) {
    for (float rate : {48000.0f, 44100.0f, 32000.0f}) {
        p->sampleRate = rate;
        fill_positive(p->segmentCeilings256, std::size(p->segmentCeilings256), 1);
        fill_positive(p->segmentCeilings1024, std::size(p->segmentCeilings1024), 2);
        fill_positive(p->spectralCeiling, std::size(p->spectralCeiling), 3);
        const std::vector<float> s256(std::begin(p->segmentCeilings256), std::end(p->segmentCeilings256));
        const std::vector<float> s1024(std::begin(p->segmentCeilings1024), std::end(p->segmentCeilings1024));
        const std::vector<float> block(std::begin(p->spectralCeiling), std::end(p->spectralCeiling));
        p->bassBandGain = p->midsBandGain = p->highsBandGain = 1.0f;
        p->applyBandGains(128, 512);
        EXPECT_TRUE(std::equal(s256.begin(), s256.end(), p->segmentCeilings256));
        EXPECT_TRUE(std::equal(s1024.begin(), s1024.end(), p->segmentCeilings1024));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), p->spectralCeiling));
    }
}

TEST_F(ClipCeilings, SegmentBandGainsFollowTheCrossovers) {
    struct Case {
        float rate;
        int order, overlap256, overlap1024;
        int segments256, segments1024;
        int table256, table1024;  // bins weighted by frequency; the rest take the highs gain
    };
    // The segment counts follow from the hop, which is the size less the overlap: (4096 - 256) /
    // 128 + 1 = 31, and with an overlap of 64 the hop is 192 and the count 21. The table ends at
    // or above 6 kHz: bin 32 of 256 at 48 kHz is 6000 Hz, bin 40 at 44.1 kHz is about 6891 Hz.
    const Case cases[] = {
        {48000.0f, 12, 128, 512, 31, 7, 32, 128},
        {44100.0f, 12, 64, 256, 21, 5, 40, 144},
        {48000.0f, 10, 128, 512, 7, 1, 32, 128},
    };
    const double gb = 1.3, gm = 1.1, gh = 0.8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        p->setFftOrder(c.order);
        p->sampleRate = c.rate;
        std::fill(std::begin(p->segmentCeilings256), std::end(p->segmentCeilings256), 1000.0f);
        std::fill(std::begin(p->segmentCeilings1024), std::end(p->segmentCeilings1024), 1000.0f);
        p->bassBandGain = static_cast<float>(gb);
        p->midsBandGain = static_cast<float>(gm);
        p->highsBandGain = static_cast<float>(gh);
        p->applyBandGains(c.overlap256, c.overlap1024);
        auto check = [&](const float* area, int size, int segments, int table) {
            // Goes one row past the last segment, which must still hold 1000; a loop that runs one
            // segment too far shows up there.
            for (int s = 0; s <= segments; ++s) {
                const float* seg = area + static_cast<size_t>(Clip1Ch::rowFloats(size)) * s;
                for (int k = 0; k <= size / 2; ++k) {
                    const double f = static_cast<double>(k) * c.rate / size;
                    double want = k < table ? weight_ref(f, gb, gm, gh) : gh;
                    if (s == segments) want = 1.0;  // past the last segment
                    EXPECT_NEAR(seg[2 * k] / 1000.0, want, 1e-5) << size << " seg " << s << " bin " << k;
                    EXPECT_EQ(seg[2 * k + 1], seg[2 * k]);
                }
            }
        };
        check(p->segmentCeilings256, 256, c.segments256, c.table256);
        check(p->segmentCeilings1024, 1024, c.segments1024, c.table1024);
    }
}

// Checks the block ceiling by its shape: flat within each band, strictly between the two gains on
// the ramps, and never rising, since the gains fall from 1.4 to 0.7.
TEST_F(ClipCeilings, BlockBandGainsRampBetweenTheBands) {
    for (float rate : {48000.0f, 44100.0f}) {
        for (int order : {10, 12}) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(order);
            p->setFftOrder(order);
            p->sampleRate = rate;
            const int N = 1 << order;
            std::fill(std::begin(p->spectralCeiling), std::end(p->spectralCeiling), 1000.0f);
            const double gb = 1.4, gm = 1.0, gh = 0.7;
            p->bassBandGain = static_cast<float>(gb);
            p->midsBandGain = static_cast<float>(gm);
            p->highsBandGain = static_cast<float>(gh);
            p->applyBandGains(128, 512);
            // Starts above any of the gains, so bin 0 passes the test for falling values.
            double last = 10.0;
            for (int k = 0; k <= N / 2; ++k) {
                const double f = static_cast<double>(k) * rate / N;
                const double got = p->spectralCeiling[2 * k] / 1000.0;
                EXPECT_EQ(p->spectralCeiling[2 * k + 1], p->spectralCeiling[2 * k]);
                // Falling gains fall monotonically from bass to highs.
                EXPECT_LE(got, last + 1e-6) << k;
                last = got;
                // The width of a bin, used as a margin so that bins next to a corner frequency are
                // not held to either band. After 4 and 6 kHz the margin is nine bins, at order 10
                // and 48 kHz about 422 Hz.
                const double bin = static_cast<double>(rate) / N;
                if (f < 250 - bin) {
                    EXPECT_NEAR(got, gb, 1e-6) << k;
                }
                if (f > 500 + bin && f < 4000 - bin) {
                    EXPECT_NEAR(got, gm, 1e-6) << k;
                }
                if (f > 6000 + 9 * bin) {
                    EXPECT_NEAR(got, gh, 1e-6) << k;
                }
                if (f > 250 + bin && f < 500 - bin) {
                    EXPECT_GT(got, gm) << k;
                    EXPECT_LT(got, gb) << k;
                }
                if (f > 4000 + 9 * bin && f < 6000 - bin) {
                    EXPECT_GT(got, gh) << k;
                    EXPECT_LT(got, gm) << k;
                }
            }
            // Index N is the first value of bin N / 2, the last bin of the spectrum.
            EXPECT_NEAR(p->spectralCeiling[N], 1000.0 * gh, 1e-3);
        }
    }
}

}  // namespace
}  // namespace brevant
