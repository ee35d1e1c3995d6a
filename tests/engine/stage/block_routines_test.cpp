/*
 * Checks the block routines against results worked out by hand, against a slow reference and
 * against themselves. Channel planes go to interleaved pairs and back, and edge windows are
 * compared for copying, scaling and adding. Band curves, given as a few points, a floor and a
 * mode, are turned into one value per bin from 0 to length / 2. They are tested first on simple
 * shapes, then against bandCurveReference, and last with and without prepared steps. That last
 * test needs its unprepared results taken first, because preparing is what it measures.
 */
#include "engine/stage/block_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/stage/stage_context.h"

namespace brevant {
namespace {

TEST(BlockLayout, InterleaveAndBack) {
    const int F = 64;
    // Each channel is a run of its own, kPlaneStride floats apart. The 7 marks memory that must
    // stay as it was. With 3 passed, two planes still move: pairs has room for just 2 * 64 values,
    // and the third plane of back must keep its 7s.
    std::vector<float> planes(3 * kPlaneStride, 7.0f), pairs(2 * F);
    for (int i = 0; i < F; ++i) {
        planes[i] = static_cast<float>(i);
        planes[kPlaneStride + i] = static_cast<float>(-i);
    }
    interleaveBlock(planes.data(), pairs.data(), 3, F);
    for (int i = 0; i < F; ++i) {
        ASSERT_EQ(pairs[2 * i], static_cast<float>(i));
        ASSERT_EQ(pairs[2 * i + 1], static_cast<float>(-i));
    }
    std::vector<float> back(3 * kPlaneStride, 7.0f);
    deinterleaveBlock(pairs.data(), back.data(), 3, F);
    for (int i = 0; i < F; ++i) {
        ASSERT_EQ(back[i], planes[i]);
        ASSERT_EQ(back[kPlaneStride + i], planes[kPlaneStride + i]);
        ASSERT_EQ(back[2 * kPlaneStride + i], 7.0f);  // other planes untouched
    }
    // One channel: duplicated on the way out, the mean on the way back.
    interleaveBlock(planes.data(), pairs.data(), 1, 5);
    // Five frames end at frame 4, which lands in pairs[8] and pairs[9]. Both hold plane 0's 4;
    // plane 1 has -4 there and must not leak in.
    EXPECT_EQ(pairs[8], 4.0f);
    EXPECT_EQ(pairs[9], 4.0f);
    const float pm[] = {1.0f, -1.0f, 3.0f, 5.0f};
    float mono[2];
    deinterleaveBlock(pm, mono, 1, 2);
    // The means are (1 - 1) / 2 = 0 and (3 + 5) / 2 = 4.
    EXPECT_EQ(mono[0], 0.0f);
    EXPECT_EQ(mono[1], 4.0f);
}

TEST(FrameRoutines, EdgeWindowAndMultiplyAdd) {
    const int count = 256, n = 128;
    std::vector<float> src(count), win(count), dst(count, 2.0f);
    // Small whole numbers times 0.5 are exact in float, so the results can be compared with
    // EXPECT_EQ.
    for (int i = 0; i < count; ++i) src[i] = static_cast<float>(i + 1), win[i] = 0.5f;
    // With both edge flags off the window is ignored and the old 2s are overwritten by a plain
    // copy.
    apply_edge_window(dst.data(), src.data(), count, n, false, false, win.data());
    EXPECT_EQ(dst, src);
    // Just the leading edge is on: 1 * 0.5 at the start, while the last value stays 256.
    apply_edge_window(dst.data(), src.data(), count, n, true, false, win.data());
    EXPECT_EQ(dst[0], 0.5f);
    EXPECT_EQ(dst[255], 256.0f);

    std::fill(dst.begin(), dst.end(), 2.0f);
    // The two edges differ here: the leading one adds to what dst holds, 2 + 1 * 0.5 = 2.5, and
    // the trailing one replaces it, 256 * 0.5 = 128.
    multiply_add_or_copy(src.data(), dst.data(), count, n, true, true, win.data());
    EXPECT_EQ(dst[0], 2.5f);      // added
    EXPECT_EQ(dst[255], 128.0f);  // windowed, not added
    std::fill(dst.begin(), dst.end(), 2.0f);
    multiply_add_or_copy(src.data(), dst.data(), count, n, false, false, win.data());
    EXPECT_EQ(dst[0], 1.0f);  // overwritten

    // Edges add or window each value once and the middle is copied; an edge
    // longer than half the count is held to the half.
    for (const int edge : {count / 4, count / 2 + 1, count, 10 * count}) {
        // The edges 64, 129, 256 and 2560 become 64, 128, 128 and 128. From 128 on the two edges
        // meet and no copied middle is left.
        const int e = std::min(edge, count / 2);
        std::fill(dst.begin(), dst.end(), 2.0f);
        multiply_add_or_copy(src.data(), dst.data(), count, edge, true, true, win.data());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(dst[i], i < e            ? 2.0f + 0.5f * src[i]
                              : i >= count - e ? 0.5f * src[i]
                                               : src[i])
                << edge << " at " << i;
        // dst is not refilled first, so a value that was added to instead of replaced would show
        // up.
        apply_edge_window(dst.data(), src.data(), count, edge, true, false, win.data());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(dst[i], i < e ? 0.5f * src[i] : src[i]) << edge << " at " << i;
    }
}

TEST(BandCurve, FlatStepAndSpike) {
    std::vector<float> out(1025);
    std::vector<float> flat(32, 3.0f);
    const float last = build_band_curve({flat.data(), 32, 0.0f, 0}, 44100.0f, 2048, out.data(), false);
    for (int i = 0; i <= 1024; ++i) ASSERT_NEAR(out[i], 3.0f, 1e-4) << i;
    EXPECT_EQ(last, out[1024]);
    // The bin at length / 2 is a copy of the one below it, not a value of its own.
    EXPECT_EQ(out[1024], out[1023]);

    // Floor mode raises everything to the floor.
    build_band_curve({flat.data(), 32, 5.0f, 0}, 44100.0f, 2048, out.data(), true);
    EXPECT_EQ(out[10], 5.0f);

    // A 10 dB spike at one curve point comes out at most 2 dB per bin steep
    // (length 4096) and settles to 0 dB on both sides.
    std::vector<float> spike(64, 0.0f);
    // By the mapping in bandCurveReference, point 40 of 64 lies near 1,296 Hz, which at 44100 /
    // 4096 = 10.8 Hz per bin is about bin 120. Bins 5 and 2040, checked below, are far outside its
    // reach.
    spike[40] = 10.0f;
    std::vector<float> o2(2049);
    build_band_curve({spike.data(), 64, 0.0f, 0}, 44100.0f, 4096, o2.data(), false);
    float peak = 0.0f;
    for (int i = 1; i < 2048; ++i) {
        ASSERT_LE(std::abs(o2[i] - o2[i - 1]), 2.0f + 1e-4f) << i;
        peak = std::max(peak, o2[i]);
    }
    EXPECT_GT(peak, 1.0f);
    EXPECT_NEAR(o2[5], 0.0f, 1e-5);
    EXPECT_NEAR(o2[2040], 0.0f, 1e-5);

    // Minimum mode at a step: bins just above the step keep the lower value.
    std::vector<float> step(32, 0.0f);
    for (int i = 16; i < 32; ++i) step[i] = -12.0f;
    std::vector<float> avg(1025), mn(1025);
    build_band_curve({step.data(), 32, 0.0f, 0}, 44100.0f, 2048, avg.data(), true);
    // The floor of -100 lies below the curve's lowest value of -12, so floor mode raises nothing
    // here and the minimum comes through.
    build_band_curve({step.data(), 32, -100.0f, -1}, 44100.0f, 2048, mn.data(), true);
    for (int i = 0; i < 1024; ++i) ASSERT_LE(mn[i], avg[i] + 1e-5f) << i;
}

// The curve per bin from its definition: a raised-cosine weighted mean over
// one bin either side, or with the value at the centre its minimum or
// maximum; then the floor or the slope limit of 2 (1 + (4096 / length - 1)
// 0.125) dB per bin, down then up.
std::vector<double> bandCurveReference(const std::vector<float>& c, float floor, int mode, float rate,
                                       int length, bool floorMode) {
    const int K = std::max(1, length / 2), m = static_cast<int>(c.size());
    // Width of a bin in Hz, for example 22050 / 1024 = 21.5 at 44.1 kHz and length 2048.
    const float e = rate * 0.5f / static_cast<float>(K);
    std::vector<double> out(K + 1);
    for (int i = 0; i < K; ++i) {
        const float o = static_cast<float>(i) * e, l = static_cast<float>(std::max(i - 1, 0)) * e,
                    h = static_cast<float>(i + 1) * e;
        // The step is just under a tenth of the half width, so an inner bin takes about 21
        // samples. Bin 0 has no lower side and takes about half as many.
        const float s = std::max(o - l, h - o), step = 0.09999f * s;
        double su = 0, suv = 0, g = 0;
        for (float f = l; f < h; f += step) {
            // The lower bound also keeps the logarithm finite for bin 0, whose walk starts at 0
            // Hz.
            const double B = std::clamp(static_cast<double>(f), 10.0, 24000.0);
            // Points are spaced evenly in log frequency: ln(24000 / 10) * 0.12848146 is 1, so 10
            // to 24000 Hz spans m points. The cap of m - 1.01 keeps c[ip + 1] inside the curve;
            // with m = 32, p stops at 30.99 and the last read is c[31].
            const double p = std::clamp((std::log(B) - std::log(10.0)) * m * 0.12848146, 0.0, m - 1.01);
            const int ip = static_cast<int>(p);
            const double v = c[ip] + (c[ip + 1] - c[ip]) * (p - ip);
            // The weight is 1 at the bin's centre and falls to 0 one bin away.
            const double u = 0.5 + 0.5 * std::cos((B - o) * std::numbers::pi / s);
            su += u, suv += u * v;
            // f only rises, so g ends as the value of the last sample at or below the centre.
            if (o >= f) g = v;
        }
        const double a = su != 0 ? suv / su : c[0];
        out[i] = mode == -1 ? std::min(g, a) : mode == 1 ? std::max(g, a) : a;
    }
    if (floorMode) {
        for (int i = 0; i < K; ++i) out[i] = std::max(out[i], static_cast<double>(floor));
    } else {
        // Shorter blocks have wider bins and may change faster per bin: 2 dB at length 4096, 3.75
        // at 512 and 5.75 at 256.
        const double d = 2.0 * (1.0 + (4096.0 / length - 1.0) * 0.125);
        // Bin K - 1 is the anchor. Each lower bin is pulled to within d of the one above it, which
        // is already settled, so a jump at bin 0 gives way to its neighbours.
        for (int i = K - 2; i >= 0; --i) out[i] = std::clamp(out[i], out[i + 1] - d, out[i + 1] + d);
        for (int i = 1; i < K; ++i) out[i] = std::clamp(out[i], out[i - 1] - d, out[i - 1] + d);
    }
    // This must follow the floor or the slope limit, so that the copy takes the finished value.
    out[K] = out[K - 1];
    return out;
}

TEST(BandCurve, FollowsItsDefinition) {
    struct Case {
        int m, length, mode;
        float rate, floor;
        bool floorMode;
    };
    const Case cases[] = {{32, 512, 0, 44100.0f, 0.0f, false},  {64, 2048, -1, 48000.0f, 0.0f, false},
                          {32, 1024, 1, 44100.0f, 0.0f, false}, {48, 256, -1, 32000.0f, -3.0f, true},
                          {32, 4096, 1, 48000.0f, 2.0f, true},  {32, 512, 0, 44100.0f, -100.0f, true},
                          {48, 256, 0, 32000.0f, 0.0f, false}};
    for (const Case& cs : cases) {
        std::vector<float> curve(cs.m);
        // Neighbouring points differ by several dB, so a wrong position or weight shifts the
        // result well past the tolerance.
        for (int i = 0; i < cs.m; ++i) curve[i] = static_cast<float>(12.0 * std::sin(0.9 * i) - 0.2 * i);
        // Far from its neighbours: the slope limit and the floor reach bin 0.
        curve[0] = cs.floorMode ? -40.0f : 40.0f;
        const std::vector<double> want =
            bandCurveReference(curve, cs.floor, cs.mode, cs.rate, cs.length, cs.floorMode);
        std::vector<float> out(cs.length / 2 + 1);
        const float last = build_band_curve({curve.data(), cs.m, cs.floor, cs.mode}, cs.rate, cs.length,
                                            out.data(), cs.floorMode);
        for (int i = 0; i <= cs.length / 2; ++i)
            ASSERT_NEAR(out[i], want[i], 2e-3)
                << "length " << cs.length << " mode " << cs.mode << " bin " << i;
        EXPECT_EQ(last, out[cs.length / 2]);
        EXPECT_EQ(out[cs.length / 2], out[cs.length / 2 - 1]);
    }
}

// Steps made before give every curve the values it gets without them, bit
// for bit: curves of the grid's value count and of others, each combination
// and the floor.
TEST(BandCurve, PreparedStepsGiveTheSameValues) {
    uint32_t seed = 7;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 fit a float exactly and give a value from 0 to just
        // below 1. The fixed seed repeats the same curves on every run.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<float> values(256);
    // The values run from -24 to just under 6, on both sides of the -6 floor used below.
    for (float& v : values) v = -24.0f + 30.0f * next();
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const int length : {512, 4096}) {
            std::vector<std::vector<float>> before;
            const auto all = [&] {
                std::vector<std::vector<float>> got;
                // Counts 256 and 64 get prepared steps later; 2 does not, and must come out
                // unchanged beside them. Each call returns 3 * 3 * 2 = 18 curves in a fixed order,
                // so equal indices mean equal settings.
                for (const int count : {256, 64, 2})
                    for (const int mode : {-1, 0, 1})
                        for (const bool floorMode : {false, true}) {
                            std::vector<float> out(static_cast<size_t>(length) / 2 + 1);
                            build_band_curve({values.data(), count, -6.0f, mode}, rate, length, out.data(),
                                             floorMode);
                            got.push_back(out);
                        }
                return got;
            };
            // The baseline for this rate and length has to come before the prepare calls, or
            // prepared results would be compared with prepared ones.
            before = all();
            for (const int count : {256, 64}) ASSERT_TRUE(prepare_band_curve_grid(rate, length, count));
            const auto after = all();
            // Stops the test on a size mismatch, before the loop indexes both lists together.
            ASSERT_EQ(after.size(), before.size());
            for (size_t c = 0; c < after.size(); ++c)
                EXPECT_EQ(std::memcmp(after[c].data(), before[c].data(), sizeof(float) * after[c].size()), 0)
                    << rate << " Hz, length " << length << ", curve " << c;
        }
}

}  // namespace
}  // namespace brevant
