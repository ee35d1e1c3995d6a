// The MPX spectrum display: tone peaks in their columns and magnitudes
// against numpy (mpx_model.py), the glow filling down to the bottom row and
// fading along the decay table, the trace joined column to column, the
// floor for an empty ring, nothing drawn outside and nothing allocated.
#include "ui/displays/mpx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/history/old_samples.h"
#include "params/wave_displays.h"
#include "tests/remote/display_model_cases.h"
#include "tests/support/alloc_counter.h"
#include "ui/skin/drawing_tables.h"

namespace brevant::ui {
namespace {

const StageContext kNoOwner{};
constexpr uint32_t kSentinel = 0x123456u;
constexpr int kSlot = 0;
constexpr double kRate = 192000.0;

struct Mpx : ::testing::Test {
    static constexpr int32_t X = 10, Y = 7, W = 624, H = 160;
    GuiState gui;
    TextArea area;
    OldSamples ring{kNoOwner, 65536, 8};
    std::vector<float> stored;

    void SetUp() override {
        ASSERT_TRUE(gui.resize(660, 180));
        std::fill_n(gui.frameBuffer(), 660 * 180, kSentinel);
        build_drawing_tables(gui.skin.tables);
        // Hits in blue, glow in green.
        for (uint32_t i = 0; i < 256; ++i) {
            gui.skin.scopeColours0[i] = i;
            gui.skin.scopeColours1[i] = i << 8;
        }
        ring.setRate(float(kRate));
    }
    // `n` samples of a[k] sin(2 pi f[k] t) stored as they come.
    void write(const std::vector<std::pair<double, double>>& tones, int32_t n = 12000) {
        std::vector<float> v(size_t(n), 0.0f);
        for (int32_t i = 0; i < n; ++i)
            for (const auto& [f, a] : tones) v[size_t(i)] += float(a * std::sin(2.0 * M_PI * f * i / kRate));
        ring.storeSamples(v.data(), n, 1.0f);
        for (const float x : v) stored.push_back(std::trunc(x));
        ring.publishReadPosition(int64_t(stored.size()));
        ring.beginRead(kSlot);
    }
    void paint(PMpx& e, bool active = true) { paint_mpx(gui, X, Y, W, H, e, MpxFrame{active, kSlot, 0.0f}); }
    uint32_t inner(int32_t c, int32_t r) const { return gui.pixel(X + 2 + c, Y + 2 + r); }
    bool gridRow(int32_t r) const {
        for (int g = 1; g <= 8; ++g)
            if (r == int32_t(std::min(1.0f, float(g) / 9.0f) * float(H - 5))) return true;
        return false;
    }
    // The highest row of column c with a hit (-1: none).
    int32_t traceTop(int32_t c) const {
        for (int32_t r = 0; r <= H - 5; ++r)
            if ((inner(c, r) & 0xff) != 0 && !gridRow(r)) return r;
        return -1;
    }
    int32_t traceBottom(int32_t c) const {
        for (int32_t r = H - 5; r >= 0; --r)
            if ((inner(c, r) & 0xff) != 0 && !gridRow(r)) return r;
        return -1;
    }
    int32_t columnOf(double hz) const { return int32_t(hz / 62000.0 * (W - 4)); }
    void expectNothingOutside() const {
        for (int32_t yy = 0; yy < gui.height(); ++yy)
            for (int32_t xx = 0; xx < gui.width(); ++xx)
                if (xx < X || yy < Y || xx >= X + W || yy >= Y + H) {
                    ASSERT_EQ(gui.pixel(xx, yy), kSentinel) << xx << "," << yy;
                }
    }
};

TEST_F(Mpx, PilotAndSubcarrierPeakInTheirColumnsWithNumpysMagnitudes) {
    write({{19000.0, 1600.0}, {57000.0, 3000.0}});
    PMpx e(&area, 10251, &ring, 62000, 0);
    paint(e);
    // The magnitudes the plot used, against numpy.
    const float* b = gui.transform.buffer();
    const int32_t m = int32_t(8192.0 * 62000.0 / kRate);
    std::vector<double> magnitudes(static_cast<size_t>(m));
    std::vector<double> samples;
    for (int32_t i = 0; i < m; ++i) magnitudes[size_t(i)] = std::hypot(b[2 * i], b[2 * i + 1]) / 2.0;
    const size_t first = stored.size() - 8192 - 256;
    for (size_t j = 0; j < 8192; ++j) samples.push_back(2.0 * stored[first + j]);
    testing::Cases cases;
    cases.begin("mpx", "pilot and 57 kHz");
    cases.list("samples", samples);
    cases.list("magnitudes", magnitudes);
    cases.end();
    cases.expectAllOk();
    // The peak columns: the trace's highest point in each tone's region.
    for (const double f : {19000.0, 57000.0}) {
        int32_t best = -1;
        for (int32_t c = columnOf(f - 6000.0); c <= columnOf(f + 3000.0); ++c)
            if (traceTop(c) >= 0 && (best < 0 || traceTop(c) < traceTop(best))) best = c;
        EXPECT_NEAR(best, f / 62000.0 * (W - 4), 1.0) << f;
    }
    // The subcarrier is the stronger tone and lies higher; the floor between.
    EXPECT_LT(traceTop(columnOf(57000.0)), traceTop(columnOf(19000.0)));
    EXPECT_GT(traceTop(columnOf(38000.0)), traceTop(columnOf(19000.0)) + 20);
    expectNothingOutside();
}

// A lit column glows from its trace down to the bottom row within one paint;
// columns on the floor glow only there.  Neighbouring columns' hits touch.
TEST_F(Mpx, GlowFillsDownwardAndTheTraceIsJoined) {
    write({{19000.0, 1600.0}});
    PMpx e(&area, 10251, &ring, 62000, 0);
    paint(e);
    const int32_t c = columnOf(19000.0);
    const int32_t top = traceTop(c);
    ASSERT_GT(top, 0);
    ASSERT_LT(top, (H - 5) / 2);
    for (int32_t r = top; r <= H - 5; ++r) EXPECT_NE(inner(c, r) & 0xff00, 0u) << r;
    for (int32_t r = 0; r < top - 2; ++r)
        if (!gridRow(r)) {
            EXPECT_EQ(inner(c, r), 0u) << r;
        }
    for (int32_t k = 0; k + 1 < W - 4; ++k) {
        const int32_t a0 = traceTop(k), a1 = traceBottom(k), b0 = traceTop(k + 1), b1 = traceBottom(k + 1);
        ASSERT_GE(a0, 0) << k;
        ASSERT_GE(b0, 0) << k + 1;
        EXPECT_TRUE(b0 <= a1 + 1 && a0 <= b1 + 1) << "columns " << k << " " << k + 1;
    }
}

// Persistence on: a glow of 207 shows 207, then falls along the table.
// Persistence off: every paint starts from an empty glow.
TEST_F(Mpx, PersistenceFadesAlongTheDecayTableAndOffStartsEmpty) {
    constexpr int32_t kRow = 20;
    for (const uint8_t persistence : {uint8_t(1), uint8_t(0)}) {
        PMpx e(&area, 10251, nullptr, 62000, persistence);
        paint(e);  // sizes the trace buffers
        uint8_t* t1 = e.getTraceBuffer(kSlot);
        ASSERT_NE(t1, nullptr);
        std::fill_n(t1 + kRow * (W - 3), W - 3, uint8_t(207));
        const std::vector<uint32_t> on = {207, 120, 94, 77, 66, 59};
        const std::vector<uint32_t> off = {207, 0, 0, 0, 0, 0};
        const auto& want = persistence != 0 ? on : off;
        for (size_t frame = 0; frame < want.size(); ++frame) {
            paint(e);
            for (const int32_t c : {0, 300, W - 5}) {
                EXPECT_EQ(inner(c, kRow) >> 8, want[frame]) << "frame " << frame << " column " << c;
                // The glow of the row fills the rows below.
                EXPECT_EQ(inner(c, kRow + 9) >> 8, want[frame]) << "frame " << frame;
            }
            if (persistence == 0) {
                EXPECT_EQ(inner(300, kRow - 1), 0u);
            }
        }
    }
}

// No samples, a ring never written, NaN stored (stored as 0): the floor along
// the bottom rows, nothing outside the element; greyed: the grey inner area.
TEST_F(Mpx, EmptyRingPaintsTheFloorAndGreyedPaintsGrey) {
    OldSamples empty{kNoOwner, 65536, 8};
    empty.setRate(float(kRate));
    const float nan = std::nanf("");
    std::vector<float> nans(9000, nan);
    OldSamples withNan{kNoOwner, 65536, 8};
    withNan.setRate(float(kRate));
    withNan.storeSamples(nans.data(), 9000, 1.0f);
    withNan.publishReadPosition(9000);
    withNan.beginRead(kSlot);
    for (OldSamples* source : {static_cast<OldSamples*>(nullptr), &empty, &withNan}) {
        PMpx e(&area, 10251, source, 62000, 1);
        paint(e);
        for (const int32_t c : {0, 100, W - 5}) {
            EXPECT_GE(traceTop(c), H - 6) << c;
            EXPECT_EQ(inner(c, 10), 0u);
        }
        expectNothingOutside();
        paint(e, false);
        EXPECT_EQ(inner(100, 10), 0x808080u);
    }
}

TEST_F(Mpx, PaintAllocatesNothingAfterTheFirst) {
    write({{19000.0, 1600.0}, {57000.0, 3000.0}});
    PMpx e(&area, 10251, &ring, 62000, 1);
    paint(e);
    testing::AllocationScope scope;
    for (int i = 0; i < 5; ++i) paint(e);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant::ui
