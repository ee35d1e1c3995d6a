#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/stage/block_geometry.h"
#include "engine/stage/declip_windows.h"
#include "engine/stage/fresh_pages.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/windows.h"

namespace brevant {
namespace {

// Double-precision references of the window shapes.
double rc(double e, int i, int n) {
    return std::max(std::pow(0.5 - 0.5 * std::cos(std::numbers::pi * (2.0 * i + 1.0) / n), e), 1e-13);
}
std::vector<double> crossfade(int count, int overlap) {
    std::vector<double> w(count, 1.0);
    const int c = overlap / 2, P = 4 * c;
    if (c == 0) return w;
    const double norm = 1.0 / (rc(1.71, c - 1, P) + rc(1.71, c, P));
    for (int i = 0; i < c; ++i) w[i] = rc(1.71, i, P) * norm;
    for (int i = 0; i < c; ++i) w[count - c + i] = rc(1.71, 3 * c + i, P) * norm;
    for (int j = 0; j < c; ++j) {
        w[2 * c - 1 - j] = 1.0 - w[count - 1 - j];
        w[count - 2 * c + j] = 1.0 - w[j];
    }
    return w;
}
std::vector<double> flat_top(int count, int n) {
    std::vector<double> w(count, 1.0);
    for (int i = 0; i < n; ++i) w[i] = w[count - 1 - i] = rc(1.0, i, 2 * n);
    return w;
}

TEST(WindowShapes, RaisedCosineAndNormalizedWindows) {
    // Single precision: small values carry the rounding of cos near 1.
    EXPECT_NEAR(raised_cosine_value(1.0f, 0, 256), rc(1.0, 0, 256), 1e-7);
    EXPECT_NEAR(raised_cosine_value(1.0f, 64, 256), rc(1.0, 64, 256), 1e-7);
    EXPECT_EQ(raised_cosine_value(1.0f, 0, 1 << 30), 1e-13f);  // floored, never 0
    // Where the float cosine rounds to 1, the sine form keeps the value.
    EXPECT_NEAR(raised_cosine_value(1.0f, 0, 32768), rc(1.0, 0, 32768), 1e-6 * rc(1.0, 0, 32768));
    // The flat top tapers both ends alike.
    for (const int n : {1, 40, 128}) {
        std::vector<float> w(256);
        make_flat_top_window(w.data(), 256, n);
        const std::vector<double> ref = flat_top(256, n);
        for (int i = 0; i < 256; ++i) ASSERT_NEAR(w[i], ref[i], 1e-6) << "taper " << n << " at " << i;
    }
    // Between whole positions, in double throughout: to the float rounding
    // even where a long window's float cosine rounds to 1.
    for (const double u : {0.5, 1.0, 2.75, 777.25, 24000.5}) {
        const double h = std::sin(std::numbers::pi * u / (2.0 * 24576));
        EXPECT_NEAR(raised_cosine_at(1.0f, u, 24576, true), h * h, 6e-8 * h * h) << "at " << u;
    }

    struct Case {
        int count, overlap;
    };
    for (const Case c : {Case{256, 128}, Case{256, 64}, Case{1024, 512}, Case{256, 33}, Case{4096, 2048}}) {
        std::vector<float> w(c.count);
        make_normalized_window(w.data(), c.count, c.overlap, false);
        const std::vector<double> ref = crossfade(c.count, c.overlap);
        const int hop = c.count - 2 * (c.overlap / 2);
        for (int i = 0; i < c.count; ++i) {
            ASSERT_NEAR(w[i], ref[i], 2e-6) << c.count << "/" << c.overlap << " at " << i;
            ASSERT_GT(w[i], 0.0f);
            ASSERT_LE(w[i], 1.0f);
        }
        // Tables a hop apart sum to exactly one over their overlap.
        for (int i = hop; i < c.count; ++i) ASSERT_NEAR(w[i] + w[i - hop], 1.0f, 1e-6f) << i;
    }
    std::vector<float> flat(64);
    make_normalized_window(flat.data(), 64, 1, false);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 1.0f; }));

    std::vector<float> sq(256);
    make_normalized_window(sq.data(), 256, 0, true);
    EXPECT_NEAR(sq[0], rc(1.0, 0, 256) * rc(1.0, 0, 256), 1e-11);
    EXPECT_EQ(sq[0], sq[255]);
    EXPECT_EQ(std::max_element(sq.begin(), sq.end()) - sq.begin(), 127);
    EXPECT_EQ(sq[127], sq[128]);
}

struct Geometry {
    int exponent, length, overlap;
};

class BlockWindowsTest : public ::testing::TestWithParam<Geometry> {
protected:
    void SetUp() override { pool_ = SampleSetPool::create(); }
    void TearDown() override { SampleSetPool::destroy(pool_); }
    SampleSetPool* pool_ = nullptr;
};

// Overlap at most half, exactly three quarters, above three quarters, and
// two thirds of a block that is not a power of two.
INSTANTIATE_TEST_SUITE_P(Geometries, BlockWindowsTest,
                         ::testing::Values(Geometry{12, 4096, 2048}, Geometry{12, 4096, 1024},
                                           Geometry{11, 2048, 512}, Geometry{10, 1024, 336},
                                           Geometry{9, 512, 256}, Geometry{8, 256, 128},
                                           Geometry{12, 4096, 3072}, Geometry{10, 1024, 768},
                                           Geometry{11, 2048, 1792}, Geometry{12, 4096, 3584},
                                           Geometry{11, 1536, 1024}),
                         [](const ::testing::TestParamInfo<Geometry>& i) {
                             char name[32];
                             std::snprintf(name, sizeof name, "L%d_V%d", i.param.length, i.param.overlap);
                             return std::string(name);
                         });

TEST_P(BlockWindowsTest, TablesMatchTheirFormulas) {
    const Geometry g = GetParam();
    BlockWindows win(true, 1, false);
    BlockDesc desc(&win, pool_);
    desc.set(g.exponent, g.length, g.overlap, 0.0f, 44100.0f, false);
    const int L = g.length, V = g.overlap, H = L - V, half = L / 2;
    const bool A = L < 2 * V;
    const double w = g.exponent >= 12   ? 1
                     : g.exponent == 11 ? 1.5
                     : g.exponent == 10 ? 2
                     : g.exponent == 9  ? 4
                                        : 8;
    const double v = g.exponent >= 12   ? 0.033
                     : g.exponent == 11 ? 0.05
                     : g.exponent == 10 ? 0.15
                     : g.exponent == 9  ? 0.35
                                        : 0.5;
    const double M = 0.025 * w, a = 2.5e-5 * w;
    EXPECT_FLOAT_EQ(win.floorWeight(), static_cast<float>(M));
    EXPECT_EQ(desc.hop, H);
    EXPECT_EQ(desc.overlapAboveHalf, A ? 1 : 0);

    const float* R = win.ramp();
    const float* aor = win.analysisOverRamp();
    if (!A) {
        // No blend: the ramp is the flat-top window, the analysis window the crossfade.
        const std::vector<double> p = flat_top(L, std::min(half, V));
        const std::vector<double> s = crossfade(L, std::min(half, V));
        for (int x = 0; x < L; ++x) {
            ASSERT_NEAR(R[x], p[x], 1e-6) << x;
            ASSERT_NEAR(aor[x], s[x] / p[x], 1e-5 * std::max(1.0, s[x] / p[x])) << x;
        }
    }
    for (int x = 0; x < L; ++x) {
        const double r = R[x];
        ASSERT_NEAR(win.inverseRamp()[x], 1.0 / (M + (1 - M) * r), 1e-5) << x;
        ASSERT_NEAR(win.flooredRamp()[x], M + (1 - M) * r, 1e-6) << x;
        ASSERT_NEAR(win.inverseSoftRamp()[x], 1.0 / (v + (1 - v) * r), 1e-5) << x;
        ASSERT_NEAR(win.exactInverseRamp()[x], 1.0 / std::max(1e-10, r), 1e-5 / std::max(1e-10, r) + 1e-5)
            << x;
        ASSERT_EQ(win.rampStereo()[2 * x], R[x]);
        ASSERT_EQ(win.rampStereo()[2 * x + 1], R[x]);
        const double sharp = x < half ? 1.0 / (M + (1 - M) * r) : 1.0 / (a + (1 - a) * r);
        ASSERT_NEAR(win.inverseSharpRamp()[x], sharp, 1e-5 * sharp) << x;
        const double inner = (x < 32 || x >= L - 32) ? 0.0 : 1.0 / (M + (1 - M) * r);
        ASSERT_NEAR(win.innerInverseRamp()[x], inner, 1e-5) << x;
    }
    double sum = 0;
    for (int x = 0; x < L; ++x) sum += R[x];
    EXPECT_NEAR(win.rampSum(), sum, 1e-3 * sum);

    // Above three quarters the analysis window is a blend of the squared Hann
    // and the crossfade, normalised point by point over seven shifted copies.
    const bool sevenEighths = A && L != 4 * H;
    if (sevenEighths) {
        const double O = static_cast<double>(V) / L, Y = 2 * O - 0.5;
        const double b = 0.5 - 0.5 * std::cos(std::min(1.0, (Y - 0.5) * 2.8284) * std::numbers::pi);
        const double P = std::pow(Y, b);
        const std::vector<double> cf = crossfade(L, half);
        std::vector<double> sb(L);
        for (int x = 0; x < L; ++x)
            sb[x] = std::pow(std::pow(rc(1.0, x, L) * rc(1.0, x, L), P), b) * std::pow(cf[x], 1 - b);
        for (int x = 0; x < L; ++x) {
            double sum = 0.0;
            for (int k = -3; k <= 3; ++k)
                if (x + k * H >= 0 && x + k * H < L) sum += sb[x + k * H];
            const double want = sb[x] * 1.5 / sum * (2.0 / 3.0);
            ASSERT_NEAR(static_cast<double>(R[x]) * aor[x], want, 1e-4 * want + 1e-9) << x;
        }
    }

    // Analysis x synthesis windows overlap-added with the hop give one (the
    // seven-copy normalisation above three quarters leaves a ripple of a few
    // percent: the eighth copy is not counted).
    const int periods = 16;
    std::vector<double> ola(static_cast<size_t>(L + periods * H), 0.0);
    for (int b = 0; b <= periods; ++b)
        for (int x = 0; x < L; ++x) ola[static_cast<size_t>(b) * H + x] += static_cast<double>(R[x]) * aor[x];
    for (size_t t = L; t < ola.size() - L; ++t)
        ASSERT_NEAR(ola[t], 1.0, sevenEighths ? 0.02 : 2e-6) << "position " << t;

    // Tail normalisers invert the product sums of the block's tail; the soft
    // one adds e = M^2 / 2 (over 1 + c above half, c the blend weight / 1,000).
    double c = 0.0;
    if (A) {
        c = 1.0;
        if (sevenEighths) {
            const double Y = 2.0 * V / L - 0.5;
            c = 0.5 - 0.5 * std::cos(std::min(1.0, (Y - 0.5) * 2.8284) * std::numbers::pi);
        }
    }
    const double e = 0.5 * M * M / (A ? 1.0 + 0.001 * c : 1.0);
    for (int x = L - V; x < L; ++x) {
        double Z = static_cast<double>(R[x]) * aor[x];
        if (A) {
            if (x + H < L) Z += static_cast<double>(R[x + H]) * aor[x + H];
            if (x + 2 * H < L) Z += static_cast<double>(R[x + 2 * H]) * aor[x + 2 * H];
        }
        ASSERT_NEAR(win.tailNorm()[x], 1.0 / Z, 1e-4 / Z) << x;
        ASSERT_NEAR(win.tailNormSoft()[x], (1.0 + e) / (Z + e), 1e-4 * (1.0 + e) / (Z + e)) << x;
        ASSERT_NEAR(win.tailNormFloored()[x], (1.0 + M) / (Z + M), 1e-4 * (1.0 + M) / (Z + M)) << x;
    }
    EXPECT_EQ(win.tailNorm()[0], 1.0f);
    EXPECT_EQ(win.tailNormSoft()[0], 1.0f);
    EXPECT_EQ(win.tailNormFloored()[0], 1.0f);

    // The lifted tables, the stereo copies, and the edge tables: the first and
    // last F values drawn towards the values half a block away.
    const std::vector<double> p = flat_top(L, std::min(half, V));
    for (int x = 0; x < L; ++x) {
        const double r = R[x], q = win.liftedRamp()[x];
        if (!A) {
            ASSERT_NEAR(q, 0.96 * p[x] + 0.04, 1e-6) << x;
        } else if (!sevenEighths) {
            // Exactly three quarters: the flat top lifted by a thousandth.
            ASSERT_NEAR(r, 0.999 * p[x] + 0.001, 1e-6) << x;
        }
        ASSERT_NEAR(win.rampOverLifted()[x], r / q, 1e-5 * r / q) << x;
        ASSERT_NEAR(win.liftedOverRamp()[x], q / r, 1e-5 * q / r) << x;
        ASSERT_NEAR(win.inverseLiftedRamp()[x], 1.0 / (M + (1 - M) * q), 1e-5) << x;
        ASSERT_NEAR(win.exactInverseLifted()[x], 1.0 / q, 1e-5 / q) << x;
        ASSERT_EQ(win.clampedRamp()[x], R[x]) << x;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(win.inverseRampStereo()[2 * x + c], win.inverseRamp()[x]) << x;
            ASSERT_EQ(win.flooredRampStereo()[2 * x + c], win.flooredRamp()[x]) << x;
        }
    }
    const int F = g.exponent < 10 ? 16 : g.exponent == 10 ? 24 : 32, D = F / 4;
    const float* inv = win.exactInverseRamp();
    for (int x = 0; x < L; ++x) {
        double r = R[x], ri = inv[x];
        if (x < F || x >= L - F) {
            const int j = x < F ? x : L - 1 - x, y = x < F ? half + j : half - 1 - j;
            const double t = std::clamp(static_cast<double>(j - D) / (F - D), 0.0, 1.0);
            const double E = 0.5 + 0.5 * std::cos(std::numbers::pi * t);
            r = r * (1 - E) + R[y] * E;
            ri = ri * (1 - E) + inv[y] * E;
        }
        ASSERT_NEAR(win.edgeRamp()[x], r, 1e-5) << x;
        ASSERT_NEAR(win.edgeInverseRamp()[x], ri, 1e-5 * std::max(1.0, ri)) << x;
    }
}

// Resident bytes of the tables' memory, by the kernel's page map.
size_t residentBytes(const BlockWindows& w) {
    return residentPageCount(w.memory(), w.memoryBytes()) * pageBytes();
}

// The tables of a four-times geometry are reserved, but resident only for
// the geometries of factor 1 until a commit (or a rebuild) reaches further:
// an instance whose host and multiplex factors are 1 holds a quarter, and
// tables made without residency hold no page until then.  A commit keeps
// what a rebuild wrote, and a four-times rebuild then finds its tables as a
// fresh object does.
TEST(BlockWindows, FourTimesTablesResidentOnlyAsFarAsCommitted) {
    struct Case {
        bool resident;
        int committed;
    };
    for (const Case c : {Case{true, 6144}, Case{false, 0}}) {
        SCOPED_TRACE(c.resident);
        SampleSetPool* pool = SampleSetPool::create();
        BlockWindows wide(false, 4, false, c.resident), fresh(false, 4, false);
        const size_t all = wide.memoryBytes();
        EXPECT_GE(all, size_t{25} * 24576 * sizeof(float));
        EXPECT_EQ(wide.committedLength(), c.committed);
        if (c.resident)
            EXPECT_LE(residentBytes(wide), all / 3);
        else
            EXPECT_EQ(residentBytes(wide), 0u);
        BlockDesc desc(&wide, pool);
        desc.set(12, 6144, 3072, 1.0f, 48000.0f, false);
        const float at100 = wide.ramp()[100];
        EXPECT_LE(residentBytes(wide), all / 3);
        wide.commit(24576);
        EXPECT_EQ(wide.committedLength(), 24576);
        EXPECT_GE(residentBytes(wide), all * 9 / 10);
        EXPECT_EQ(wide.ramp()[100], at100);
        BlockDesc desc4(&wide, pool), descFresh(&fresh, pool);
        desc4.set(12, 16384, 8192, 1.0f, 192000.0f, false);
        descFresh.set(12, 16384, 8192, 1.0f, 192000.0f, false);
        for (int t = 0; t < BlockWindows::kTables; ++t)
            for (int x = 0; x < 2 * 16384 + 320; ++x)
                ASSERT_EQ(wide.table(t)[x], fresh.table(t)[x]) << t << " " << x;
        SampleSetPool::destroy(pool);
    }
}

TEST(BlockDesc, RebuildsOnlyWhenTheGeometryChanges) {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows win(true, 1, false);
    BlockDesc desc(&win, pool);
    EXPECT_EQ(desc.length, -1);
    EXPECT_EQ(desc.overlap, -1);
    EXPECT_EQ(desc.exponent, -1);
    EXPECT_EQ(desc.rate, -1.0f);
    EXPECT_EQ(win.rebuildCount(), 0);
    desc.set(12, 4096, 2048, 1.0f, 44100.0f, false);
    desc.set(12, 4096, 2048, 1.0f, 48000.0f, false);
    EXPECT_EQ(win.rebuildCount(), 1);
    EXPECT_EQ(desc.overlapAboveHalf, 0);  // exactly half
    desc.set(12, 4096, 2049, 1.0f, 48000.0f, false);
    EXPECT_EQ(win.rebuildCount(), 2);
    EXPECT_EQ(desc.overlapAboveHalf, 1);
    desc.set(12, 4096, 2049, 1.0f, 48000.0f, true);  // the fade flag counts too
    EXPECT_EQ(win.rebuildCount(), 3);
    EXPECT_EQ(win.fadeLength(), 64);
    EXPECT_EQ(win.fadeHold(), 32);
    // A new step is a new geometry too.
    desc.step = 2.0f;
    desc.update(true);
    EXPECT_EQ(win.rebuildCount(), 4);
    // The big buffers went back to the pool.
    for (int i = 0; i < max_ss; ++i) EXPECT_EQ(pool->ss_inuse[i], 0);
    SampleSetPool::destroy(pool);
}

// A block the rate conversion made holds the host window read every step
// frames: its ramp is that reading at both ends, and its exact inverse stays
// bounded where the weight sinks below the conversion's rounding.
TEST(BlockDesc, AConvertedBlockHasTheHostWindowAtItsStep) {
    struct Case {
        int factor, length, overlap;
    };
    const Case cases[] = {{2, 4096, 2048}, {4, 2048, 1024}, {2, 2048, 512}};
    SampleSetPool* pool = SampleSetPool::create();
    for (const Case& c : cases) {
        BlockWindows hostWindows(false, 4, false), blockWindows(true, 1, false);
        BlockDesc host(&hostWindows, pool), block(&blockWindows, pool);
        host.set(12, c.length * c.factor, c.overlap * c.factor, 1.0f, 96000.0f, false);
        block.step = static_cast<float>(c.factor);
        block.set(12, c.length, c.overlap, 1.0f, 48000.0f, false);
        for (int i = 0; i < c.length; ++i) {
            const float expected = hostWindows.ramp()[c.factor * i];
            ASSERT_NEAR(blockWindows.ramp()[i], expected, 2e-6f + 1e-5f * expected)
                << "factor " << c.factor << " at " << i;
            ASSERT_LE(blockWindows.exactInverseRamp()[i], 1000.0f) << "factor " << c.factor << " at " << i;
        }
        // Its last values are drawn towards those half a block before them,
        // which the conversion's offset makes differ from the mirrored ones.
        const float* R = blockWindows.ramp();
        const int half = c.length / 2, F = 32, D = F / 4;
        for (int j = 0; j < F; ++j) {
            const double t = std::clamp(static_cast<double>(j - D) / (F - D), 0.0, 1.0);
            const double E = 0.5 + 0.5 * std::cos(std::numbers::pi * t);
            const int x = c.length - 1 - j;
            ASSERT_NEAR(blockWindows.edgeRamp()[x], R[x] * (1 - E) + R[half - 1 - j] * E, 1e-6)
                << "factor " << c.factor << " at " << x;
        }
    }
    SampleSetPool::destroy(pool);
}

TEST(BlockDesc, TooLongForItsTablesIsRefused) {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows win(false, 1, true);  // 256 frames
    BlockDesc desc(&win, pool);
    desc.set(12, 4096, 2048, 1.0f, 44100.0f, false);
    EXPECT_EQ(win.rebuildCount(), 0);
    desc.set(8, 256, 128, 1.0f, 44100.0f, false);
    EXPECT_EQ(win.rebuildCount(), 1);
    // Base lengths: factor x 4,096 with the first flag, else factor x 6,144.
    BlockWindows first(true, 2, false), other(false, 1, false);
    EXPECT_EQ(first.baseLength(), 8192);
    EXPECT_EQ(other.baseLength(), 6144);
    BlockDesc wide(&other, pool);
    wide.set(13, 6144, 2048, 1.0f, 44100.0f, false);
    EXPECT_EQ(other.rebuildCount(), 1);
    SampleSetPool::destroy(pool);
}

TEST(DeclipWindows, SineWindowsAndEmptyCaches) {
    auto* d = new Declip1ChWindows;
    d->buildWindows();
    for (int k = 0; k < 3; ++k) {
        const int N = 256 << k;
        double sum = 0;
        for (int i = 0; i < N; ++i) {
            const double ref = std::sin(std::numbers::pi * (i + 0.5) / N);
            ASSERT_NEAR(d->windows[k][i], ref, 5e-6) << k << " " << i;
            ASSERT_EQ(d->windows[k][i], d->windows[k][N - 1 - i]);
            ASSERT_GT(d->windows[k][i], 0.0f);
            sum += d->windows[k][i];
        }
        EXPECT_NEAR(d->windowSums[k], sum, 1e-3);
        EXPECT_EQ(d->cacheIndex[k], -1);
        EXPECT_EQ(d->cacheValue[k], -1.0f);
    }
    for (int i = 0; i < Declip1ChWindows::kCacheFloats; ++i) {
        ASSERT_EQ(d->firstCache[i], -1.0f);
        ASSERT_EQ(d->secondCache[i], -1.0f);
    }
    EXPECT_EQ(d->betweenCaches[0], 0.0f);
    delete d;
}

}  // namespace
}  // namespace brevant
