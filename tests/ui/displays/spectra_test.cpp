// The spectrogram, azimuth, phase, pre-clip and RF painters on synthetic
// records: the newest frame at the right, the rows that fit, the channel
// colours; the azimuth grid and centre; the phase columns of a known curve;
// the pre-clip bars and grid; the RF mask heights; the peak records read
// per observer slot so that no reader loses another's peaks; nothing drawn
// outside, nothing allocated.
#include "ui/displays/spectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "params/display_sources.h"
#include "params/stage_displays.h"
#include "platform/threads/peak_epochs.h"
#include "tests/support/alloc_counter.h"

namespace brevant::ui {
namespace {

constexpr uint32_t kSentinel = 0x123456u;
constexpr int32_t X = 5, Y = 4;

struct Canvas : ::testing::Test {
    GuiState gui;
    TextArea area;
    void SetUp() override {
        ASSERT_TRUE(gui.resize(700, 600));
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
    }
    uint32_t at(int32_t x, int32_t y) const { return gui.pixel(x, y); }
    void expectNothingOutside(int32_t w, int32_t h) const {
        for (int32_t yy = 0; yy < gui.height(); ++yy)
            for (int32_t xx = 0; xx < gui.width(); ++xx)
                if (xx < X || yy < Y || xx >= X + w || yy >= Y + h) {
                    ASSERT_EQ(gui.pixel(xx, yy), kSentinel) << xx << "," << yy;
                }
    }
};

// ---- spectrogram ----

struct FakeHistory : SpectrumSource {
    int32_t counter = 700;
    std::vector<float> frames[2];
    FakeHistory() {
        for (auto& f : frames) f.assign(size_t(kFrames) * size_t(kFrames), 0.0f);
    }
    int32_t frameCounter() const override { return counter; }
    const float* frame(int32_t channel, int32_t index) const override {
        return channel == 0 || channel == 1 ? frames[channel].data() + size_t(index) * size_t(kFrames)
                                            : nullptr;
    }
    // Frame `age` before the newest.
    float* byAge(int32_t channel, int32_t age) {
        return frames[channel].data() + size_t((counter - 1 - age) % kFrames) * size_t(kFrames);
    }
};

TEST_F(Canvas, SpectrogramNewestFrameAtTheRightOnlyRowsThatFitAndChannelColours) {
    FakeHistory history;
    history.byAge(0, 0)[511] = 512.0f;  // the newest frame, bin 511, in the first channel
    history.byAge(1, 3)[511] = 512.0f;  // three frames older in the second
    history.byAge(0, 0)[0] = 512.0f;    // bin 0: the last row, below a short area
    constexpr int32_t w = 300, h = 100;
    struct Case {
        int32_t channel;
        uint32_t newest, older;
    } cases[] = {{0, 0x0000u, 0x0000u}, {-1, 0x0000ffu, 0xffff00u}};
    for (const Case& c : cases) {
        PSpectrum e(&area, 10900, &history, c.channel);
        e.pollChanged(0);
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
        paint_spectrum(gui, X, Y, w, h, e, SpectraFrame{});
        const int32_t right = X + 2 + w - 5;
        if (c.channel >= 0) {
            // Row 0 sums bins 512 down to 508 (f = 513 / 92 = 5): l = 1023.
            EXPECT_EQ(at(right, Y + 2), 0xffffffu) << "newest";
            EXPECT_EQ(at(right - 1, Y + 2), 0u);
            EXPECT_EQ(at(right - 3, Y + 2), 0u);
        } else {
            // Row 1 shows bin 511: blue from the first channel, red and green
            // from the second.
            EXPECT_EQ(at(right, Y + 3), c.newest);
            EXPECT_EQ(at(right - 3, Y + 3), c.older);
            EXPECT_EQ(at(right - 1, Y + 3), 0u);
            // 96 inner rows: bins 512 .. 417 drawn, bin 0 not.
            EXPECT_EQ(at(right, Y + h - 3), 0u);
        }
        expectNothingOutside(w, h);
    }
}

// ---- azimuth ----

struct FakeAzimuth : AzimuthDisplaySource {
    float rangeValue = 10.0f;
    float curve[kRows] = {};
    float dot[kRows] = {};
    bool flag[kRows] = {};
    float div = 2.0f;
    bool takeDisplayChanged() override { return true; }
    float curveValue(int32_t i) const override { return curve[i]; }
    float dotValue(int32_t i) const override { return dot[i]; }
    bool dotFlag(int32_t i) const override { return flag[i]; }
    float divisor() const override { return div; }
    float range() const override { return rangeValue; }
};

TEST_F(Canvas, AzimuthGridOnlyAboveRangeTenAndCurveZeroOnTheCentre) {
    constexpr int32_t w = 204, h = 60;
    const int32_t hw = (w - 4) / 2, ix = X + 2, iy = Y + 2;
    for (const float range : {10.0f, 40.0f}) {
        FakeAzimuth a;
        a.rangeValue = range;
        a.curve[5] = 1.0f;  // over the divisor 2: half way to the right
        a.flag[7] = true;
        a.dot[7] = -2.0f;  // the left edge
        a.div = 0.0f;      // the floor 1e-12 for row 9 only below
        a.div = 2.0f;
        for (int32_t i = 20; i < AzimuthDisplaySource::kRows; ++i) a.curve[i] = -30000.0f;  // no rows
        PAzimuth e(&area, 10254, &a);
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
        paint_azimuth(gui, X, Y, w, h, e, SpectraFrame{});
        int32_t lines = 0;
        for (int32_t c = 0; c < w - 4; ++c) lines += at(ix + c, iy + 40) == 0x9c9c9cu ? 1 : 0;
        EXPECT_EQ(lines, range <= 10.0f ? 0 : 6) << range;  // 10, 20, 30 on both sides
        if (range > 10.0f) {
            EXPECT_EQ(at(ix + hw + int32_t(10.0f * hw / range), iy + 40), 0x9c9c9cu);
        }
        EXPECT_EQ(at(ix + hw, iy + 40), 0x404040u);
        EXPECT_EQ(at(ix + hw, iy + 0), 0x0000ffu);           // curve 0: the centre column
        EXPECT_EQ(at(ix + hw + hw / 2, iy + 5), 0x0000ffu);  // 1 / 2
        EXPECT_EQ(at(ix + hw + hw / 3, iy + 5), 0x0000ffu);  // the run from the row before
        EXPECT_EQ(at(ix + hw + hw / 3, iy + 4), 0xc0c0c0u);
        EXPECT_EQ(at(ix + 0, iy + 7), 0xff0000u);
        expectNothingOutside(w, h);
    }
    // A divisor of 0 counts as 1e-12: every curve value runs to an edge, inside.
    FakeAzimuth a;
    a.div = 0.0f;
    a.curve[3] = 1e-6f;
    PAzimuth e(&area, 10254, &a);
    std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
    paint_azimuth(gui, X, Y, w, h, e, SpectraFrame{});
    EXPECT_EQ(at(ix + w - 4, iy + 3), 0x0000ffu);
    expectNothingOutside(w, h);
}

// ---- phase ----

struct FakePhase : PhaseRotatorDisplay {
    std::vector<float> curve = std::vector<float>(2049, 0.0f);
    int32_t bins = 0;
    bool refreshAndTakeDisplayChanged() override { return true; }
    int32_t readCurve(float* out, int32_t capacity) override {
        std::copy_n(curve.data(), std::min<int32_t>(capacity, 2049), out);
        return bins;
    }
};

TEST_F(Canvas, PhaseColumnsFollowTheCurvesSteps) {
    constexpr int32_t w = 104, h = 104;  // hw 50, 100 rows for N = 100 bins
    const int32_t hw = 50;
    FakePhase p;
    p.bins = 100;
    // Steps of 0.02 (10 hw s = 10 columns right), a wrap from 0.99 to -0.99
    // (a step of 0.02 after the addition of 2), then flat.
    for (int32_t i = 1; i <= 101; ++i) p.curve[size_t(i)] = i <= 50 ? 0.02f * float(i - 1) : 0.0f;
    p.curve[50] = 0.99f;
    p.curve[51] = -0.99f;
    PPhaseRotator e(&area, 10253, &p);
    paint_phase_rotator(gui, X, Y, w, h, e, SpectraFrame{});
    const auto row = [&](int32_t i) { return Y + h - 3 - int32_t(float(i) / 100.0f * float(h - 4)); };
    EXPECT_EQ(at(X + 2 + hw, row(0)), 0xff0000u);        // Φ(0) - Φ(-1) = 0
    EXPECT_EQ(at(X + 2 + hw + 10, row(10)), 0xff0000u);  // 0.02
    EXPECT_EQ(at(X + 2 + hw + 11, row(10)), 0xc0c0c0u);
    EXPECT_EQ(at(X + 2 + hw + 10, row(49)), 0xff0000u);  // the wrapped step
    EXPECT_EQ(at(X + 2 + hw, row(80)), 0xff0000u);
    EXPECT_EQ(at(X + 2 + hw + 1, row(80)), 0xc0c0c0u);
    expectNothingOutside(w, h);
    p.bins = 0;
    std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
    paint_phase_rotator(gui, X, Y, w, h, e, SpectraFrame{});
    for (int32_t r = Y + 2; r < Y + h - 2; ++r) EXPECT_EQ(at(X + 2 + hw, r), 0xc0c0c0u);
}

// ---- the peak records ----

struct FakePreclip : PreclipDisplaySource {
    PeakEpochs<kMaxBins> peaks, reduction;
    EpochMarkers<kObserverSlots> seenPeaks, seenReduction;
    int order = 10;
    bool takeDisplayChanged() override { return true; }
    int32_t transformOrder() const override { return order; }
    int32_t readPeaks(int observer, float* first, float* second, int32_t count) override {
        seenPeaks.collect(peaks, observer, first, count);
        seenReduction.collect(reduction, observer, second, count);
        return count;
    }
};

struct FakeRf : RfDisplaySource {
    PeakEpochs<kCurveEntries> current;
    EpochMarkers<kObserverSlots> seen;
    float held[kCurveEntries] = {};
    int32_t changeCounter() const override { return int32_t(current.published()); }
    void clearHolds() override {}
    bool readCurvesFor(int observer, float* first, float* second) override {
        std::copy_n(held, kCurveEntries, first);
        seen.collect(current, observer, second, kCurveEntries);
        return true;
    }
};

TEST_F(Canvas, PreclipBarsAndGridAndNoBarsOnTheSecondPaint) {
    constexpr int32_t w = 516, h = 103;  // N = 512 bins, one column each
    FakePreclip p;
    std::vector<float> bins(512, 0.0f), red(512, 0.0f);
    bins[100] = 1500.0f * std::sqrt(512.0f) * 50.0f;  // a = 75000: 50 rows
    red[200] = 1500.0f * std::sqrt(512.0f) * 30.0f;   // b: rows 2 .. 31
    p.peaks.publish(bins.data(), 512);
    p.reduction.publish(red.data(), 512);
    PPreclip e(&area, 10520, &p);
    for (int paint = 0; paint < 2; ++paint) {
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
        paint_preclip(gui, X, Y, w, h, e, SpectraFrame{true, 0});
        const int32_t c100 = X + int32_t(100.0f * w / 512.0f), c200 = X + int32_t(200.0f * w / 512.0f);
        // top = 101 - 50 = 51: green rows 51 .. 100.
        EXPECT_EQ(at(c100, Y + 60), paint == 0 ? 0x00ff00u : 0u);
        EXPECT_EQ(at(c100, Y + 49), 0u);
        EXPECT_EQ(at(c200, Y + 20), paint == 0 ? 0xff4040u : 0u);
        EXPECT_EQ(at(c200, Y + 33), 0u);
        EXPECT_EQ(at(X + 2, Y + 50), 0x404040u);
        EXPECT_EQ(at(X + 300, Y + 2 + (5 * (5 * h - 15)) / 50), 0x404040u);
        expectNothingOutside(w, h);
    }
}

TEST(SpectraMask, HeightsAtTheBreakpoints) {
    struct Case {
        float d, db;
    } cases[] = {{0.0f, 0.0f},    {74.0f, 0.0f},   {90.0f, 7.164179f}, {107.5f, 15.0f},
                 {124.0f, 30.0f}, {152.5f, 40.0f}, {152.6f, 0.0f},     {170.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(rf_mask_db(c.d), c.db, 1e-4f) << c.d;
}

TEST_F(Canvas, RfMaskColumnsAndTheCurrentTraceFallsToTheBottomWithoutNewBlocks) {
    constexpr int32_t w = 343, h = 103;  // n = 340: column i is |i - 170| kHz; 2 rows a dB
    FakeRf rf;
    std::vector<float> full(RfDisplaySource::kCurveEntries, 1.0f);
    rf.current.publish(full.data(), RfDisplaySource::kCurveEntries);
    PRf e(&area, 10521, &rf);
    // Mask rows by distance: 0 dB to 74, 30 at 124, 39.8 at 152, 0 beyond.
    struct Case {
        int32_t d, rows;
    } cases[] = {{60, 0}, {74, 0}, {107, 30}, {124, 60}, {152, 80}, {153, 0}};
    for (int paint = 0; paint < 2; ++paint) {
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
        paint_rf(gui, X, Y, w, h, e, SpectraFrame{true, 0});
        for (const Case& c : cases)
            for (const int32_t column : {170 - c.d, 170 + c.d}) {
                if (column % 34 == 0) continue;  // a grid line
                // Row 0 carries the 0 dB trace; mask and grid rows below it.
                const auto mask = [&](int32_t r) {
                    const uint32_t p = at(X + 2 + column, Y + 2 + r);
                    return p == 0x802020u || p == 0x404040u;
                };
                int32_t rows = 1;
                while (rows < 100 && mask(rows)) ++rows;
                if (c.rows == 0) {
                    for (int32_t r = 0; r < 100; ++r)
                        EXPECT_NE(at(X + 2 + column, Y + 2 + r), 0x802020u) << c.d;
                    continue;
                }
                EXPECT_NEAR(rows, c.rows, 1) << c.d << " paint " << paint;
            }
        // The current trace: 0 dB at the top, then the floor at the bottom row.
        const int32_t column = X + 2 + 170;
        EXPECT_EQ(at(column, paint == 0 ? Y + 2 : Y + 2 + 100), 0x00ff00u) << paint;
        // Outside bins -122 .. 122: no trace.
        EXPECT_NE(at(X + 2 + 5, Y + 2 + 100), 0x00ff00u);
        expectNothingOutside(w, h);
    }
}

// Readers on slots 0 and 2 and the web's own marker all see a peak injected
// between their reads; one published after a read shows in the next.
TEST_F(Canvas, EveryPeakReaderSeesEveryPeakOnce) {
    FakeRf rf;
    PRf e(&area, 10521, &rf);
    uint32_t web = 0;
    constexpr int32_t kEntries = RfDisplaySource::kCurveEntries;
    std::vector<float> block(kEntries, 0.0f), out(kEntries);
    const auto readSlot = [&](int slot) {
        float held[kEntries];
        rf.readCurvesFor(slot, held, out.data());
        return out[130];
    };
    const auto readWeb = [&] {
        rf.current.collect(web, out.data(), kEntries);
        return out[130];
    };
    for (int round = 0; round < 3; ++round) {
        block[130] = 0.5f + float(round);
        rf.current.publish(block.data(), kEntries);
        block[130] = 0.0f;
        rf.current.publish(block.data(), kEntries);  // a later block without it
        EXPECT_EQ(readSlot(0), 0.5f + float(round));
        EXPECT_EQ(readSlot(2), 0.5f + float(round));
        EXPECT_EQ(readWeb(), 0.5f + float(round));
        // Read again with nothing new: empty for every reader.
        EXPECT_EQ(readSlot(0), 0.0f);
        EXPECT_EQ(readWeb(), 0.0f);
    }
    // A reader 8 or more blocks behind sees the 8 newest.
    block[130] = 7.0f;
    rf.current.publish(block.data(), kEntries);
    for (int i = 0; i < 7; ++i) rf.current.publish(std::vector<float>(kEntries, 0.0f).data(), kEntries);
    EXPECT_EQ(readSlot(2), 7.0f);
    // Painting takes only the painting slot's peaks.
    block[130] = 3.0f;
    rf.current.publish(block.data(), kEntries);
    paint_rf(gui, X, Y, 343, 103, e, SpectraFrame{true, 0});
    EXPECT_EQ(readSlot(0), 0.0f);
    EXPECT_EQ(readSlot(2), 3.0f);
    EXPECT_EQ(readWeb(), 3.0f);
}

// Records of NaN: the background or the floor, nothing outside.
TEST_F(Canvas, NanRecordsPaintTheFloorInside) {
    const float nan = std::nanf("");
    FakeHistory history;
    for (auto& f : history.frames) std::fill(f.begin(), f.end(), nan);
    FakeAzimuth az;
    az.div = nan;
    az.rangeValue = nan;
    std::fill(std::begin(az.curve), std::end(az.curve), nan);
    FakePhase ph;
    ph.bins = 300;
    std::fill(ph.curve.begin(), ph.curve.end(), nan);
    FakePreclip pre;
    std::vector<float> nans(2049, nan);
    pre.peaks.publish(nans.data(), 2049);
    pre.reduction.publish(nans.data(), 2049);
    FakeRf rf;
    std::fill(std::begin(rf.held), std::end(rf.held), nan);
    rf.current.publish(nans.data(), RfDisplaySource::kCurveEntries);
    constexpr int32_t w = 300, h = 200;
    PSpectrum s0(&area, 10900, &history, 0), s1(&area, 10900, &history, -1);
    PAzimuth a(&area, 10254, &az);
    PPhaseRotator p(&area, 10253, &ph);
    PPreclip c(&area, 10520, &pre);
    PRf r(&area, 10521, &rf);
    struct Case {
        const char* name;
        std::function<void()> paint;
        int32_t px, py;  // an inner pixel away from the grid
        uint32_t floor;
    } cases[] = {
        {"spectrogram", [&] { paint_spectrum(gui, X, Y, w, h, s0, SpectraFrame{}); }, X + 50, Y + 50, 0u},
        {"two channels", [&] { paint_spectrum(gui, X, Y, w, h, s1, SpectraFrame{}); }, X + 50, Y + 50, 0u},
        {"azimuth", [&] { paint_azimuth(gui, X, Y, w, h, a, SpectraFrame{}); }, X + 50, Y + 50, 0xc0c0c0u},
        {"phase", [&] { paint_phase_rotator(gui, X, Y, w, h, p, SpectraFrame{}); }, X + 50, Y + 50,
         0xc0c0c0u},
        {"pre-clip", [&] { paint_preclip(gui, X, Y, w, h, c, SpectraFrame{}); }, X + 50, Y + 50, 0u},
        {"rf", [&] { paint_rf(gui, X, Y, w, h, r, SpectraFrame{}); }, X + 160, Y + 50, 0u},
    };
    for (const Case& k : cases) {
        std::fill_n(gui.frameBuffer(), 700 * 600, kSentinel);
        k.paint();
        EXPECT_EQ(at(k.px, k.py), k.floor) << k.name;
        expectNothingOutside(w, h);
    }
    // The RF traces of NaN lie on the floor, the bottom row.
    EXPECT_EQ(at(X + 2 + 160, Y + 2 + (h - 3)), 0x00ff00u);
}

TEST_F(Canvas, PaintsAllocateNothing) {
    FakeHistory history;
    FakeAzimuth az;
    FakePhase ph;
    ph.bins = 400;
    FakePreclip pre;
    FakeRf rf;
    PSpectrum s0(&area, 10900, &history, 0), s1(&area, 10900, &history, -1);
    PAzimuth a(&area, 10254, &az);
    PPhaseRotator p(&area, 10253, &ph);
    PPreclip c(&area, 10520, &pre);
    PRf r(&area, 10521, &rf);
    testing::AllocationScope scope;
    paint_spectrum(gui, X, Y, 600, 560, s0, SpectraFrame{});
    paint_spectrum(gui, X, Y, 600, 560, s1, SpectraFrame{});
    paint_azimuth(gui, X, Y, 300, 300, a, SpectraFrame{});
    paint_phase_rotator(gui, X, Y, 300, 300, p, SpectraFrame{});
    paint_preclip(gui, X, Y, 600, 300, c, SpectraFrame{});
    paint_rf(gui, X, Y, 600, 300, r, SpectraFrame{});
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant::ui
