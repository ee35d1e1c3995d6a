// The trace displays on a surface with identity scope colours (layer value
// v shows as blue v, the second layer as green): the vertical mapping and
// grid, the line steps, marking, the afterglow, the strip chart's reuse of
// the previous frame against a full redraw, the greyed face, a live ring,
// and hostile data and rectangles.
#include "ui/displays/traces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "params/wave_displays.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/drawing_tables.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"

namespace brevant::ui {
namespace {

constexpr uint32_t kSentinel = 0x123456u;
const StageContext kNoOwner{};

struct Surface {
    GuiState gui;
    explicit Surface(int32_t w = 240, int32_t h = 200) {
        gui.resize(w, h);
        build_drawing_tables(gui.skin.tables);
        for (uint32_t i = 0; i < 256; ++i) {
            gui.skin.scopeColours0[i] = i;
            gui.skin.scopeColours1[i] = i << 8;
            gui.skin.rankedScopeColours0[i] = ((i - 1) & 0xffu) << 24 | i;
            gui.skin.rankedScopeColours1[i] = i << 24 | i << 8;
        }
        fill(kSentinel);
    }
    void fill(uint32_t c) {
        for (int32_t i = 0; i < gui.width() * gui.height(); ++i) gui.frameBuffer()[i] = c;
    }
    // Pixels outside (x, y, w, h) that are no longer the sentinel.
    int32_t changedOutside(int32_t x, int32_t y, int32_t w, int32_t h) const {
        int32_t n = 0;
        for (int32_t r = 0; r < gui.height(); ++r)
            for (int32_t c = 0; c < gui.width(); ++c)
                if ((c < x || c >= x + w || r < y || r >= y + h) && gui.pixel(c, r) != kSentinel) ++n;
        return n;
    }
};

struct Layers {
    int32_t W, H, stride;
    std::vector<uint8_t> a, b, c;
    Layers(int32_t w, int32_t h, int32_t rowBytes)
        : W(w), H(h), stride(rowBytes), a(size_t(rowBytes * h)), b(a.size()), c(a.size()) {}
    uint8_t at(const std::vector<uint8_t>& l, int32_t col, int32_t row) const {
        return l[size_t(row * stride + col)];
    }
    // The rows of layer l holding anything in columns 0 .. W - 2.
    std::set<int32_t> litRows(const std::vector<uint8_t>& l) const {
        std::set<int32_t> rows;
        for (int32_t r = 0; r < H; ++r)
            for (int32_t col = 0; col < W - 1; ++col)
                if (at(l, col, r) != 0) rows.insert(r);
        return rows;
    }
    int32_t rowMax(const std::vector<uint8_t>& l, int32_t row) const {
        int32_t m = 0;
        for (int32_t col = 0; col < W - 1; ++col) m = std::max<int32_t>(m, at(l, col, row));
        return m;
    }
};

ScrollingTrace scrolling(Layers& l, const std::vector<float>& values, int32_t x = 10, int32_t y = 10) {
    ScrollingTrace t;
    t.x = x;
    t.y = y;
    t.W = l.W;
    t.H = l.H;
    t.n = int32_t(values.size());
    t.values = values.data();
    t.layer1 = l.a.data();
    t.layer2 = l.b.data();
    return t;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
TraceScratch scratch;

TraceContext lit() {
    TraceContext c;
    c.scratch = &scratch;
    return c;
}

// H = 100, margin 4: rows 4 .. 96 carry full scale about row 49.
TEST(Traces, VerticalMappingAndGrid) {
    EXPECT_NEAR(trace_row(32767.0f, 100, 4, 4e5f), 3.5f, 0.002f);
    EXPECT_FLOAT_EQ(trace_row(-32768.0f, 100, 4, 4e5f), 94.5f);
    EXPECT_FLOAT_EQ(trace_row(kNaN, 100, 4, 4e5f), 50.0f);
    const struct {
        float value;
        std::set<int32_t> rows;  // lit rows of layer 1
        bool evenPair;           // the two rows equally bright
    } cases[] = {
        {32767.0f, {3, 4}, true}, {-32768.0f, {94, 95}, true},
        {kNaN, {50}, false},      {std::numeric_limits<float>::infinity(), {50}, false},
        {1e9f, {50}, false},      // beyond the limit: the middle
        {300000.0f, {0}, false},  // within it: the top row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Surface s;
        Layers l(40, 100, 44);
        std::vector<float> v(20, c.value);
        plot_scrolling_trace(s.gui, scrolling(l, v));
        EXPECT_EQ(l.litRows(l.a), c.rows);
        if (c.evenPair) {
            EXPECT_EQ(l.rowMax(l.a, *c.rows.begin()), l.rowMax(l.a, *c.rows.rbegin()));
        }
        EXPECT_EQ(s.changedOutside(12, 12, 39, 99), 0);
    }
    // The grid on empty layers: margins H / 25, or H / 8 at half height or wide.
    const struct {
        bool half, wide;
        int32_t top, bottom;
    } grids[] = {{false, false, 4, 95}, {true, false, 12, 87}, {false, true, 12, 87}};
    for (const auto& g : grids) {
        Surface s;
        Layers l(40, 100, 44);
        std::vector<float> none;
        ScrollingTrace t = scrolling(l, none);
        t.halfHeight = g.half;
        t.wide = g.wide;
        plot_scrolling_trace(s.gui, t);
        for (int32_t r = 0; r <= 98; ++r) {
            const uint32_t want = r == 50 ? 0x404040u : r == g.top || r == g.bottom ? 0x202020u : 0u;
            EXPECT_EQ(s.gui.pixel(12, 12 + r), want) << r;
            EXPECT_EQ(s.gui.pixel(12 + 38, 12 + r), want) << r;
        }
        EXPECT_EQ(s.changedOutside(12, 12, 39, 99), 0);
    }
}

// Rows 10 apart one column apart: a splat after each of 10 steps of
// (0.1, 1) and one at the end; H = 69 makes the rows whole (1/1024 per unit).
TEST(Traces, LineStepsAndMarking) {
    Surface s;
    const auto& splat = s.gui.skin.tables.splatTable;
    Layers l(3, 69, 7);
    const std::vector<float> v = {0.0f, -10240.0f};
    ASSERT_FLOAT_EQ(trace_row(0.0f, 69, 2, 4e5f), 34.0f);
    ASSERT_FLOAT_EQ(trace_row(-10240.0f, 69, 2, 4e5f), 44.0f);
    plot_scrolling_trace(s.gui, scrolling(l, v));
    for (int32_t j = 0; j <= 10; ++j) {
        SCOPED_TRACE(j);
        const float fx = 0.1f * float(j);
        const int32_t col = int32_t(fx), sx = int32_t(8.0f * (fx - float(col)));
        EXPECT_EQ(l.at(l.a, col, 34 + j), splat[0][sx][0]);
    }
    EXPECT_EQ(l.rowMax(l.a, 33), 0);
    EXPECT_EQ(l.rowMax(l.a, 45), 0);

    // Layer 2 takes a segment when both ends are marked, its end splat when
    // the end is; marks are read at the point index cut to the shift.
    const struct {
        std::vector<float> marks;
        int32_t shift;
        std::set<int32_t> second;
    } cases[] = {
        {{0.0f, 1.0f}, 0, {44}},
        {{1.0f, 1.0f}, 0, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}},
        {{1.0f, 0.0f}, 0, {34}},  // the first point's own splat
        {{1.0f, 0.0f}, 1, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        Layers m(3, 69, 7);
        ScrollingTrace t = scrolling(m, v);
        t.marks = c.marks.data();
        t.mark = true;
        t.shift = c.shift;
        t.dual = true;
        plot_scrolling_trace(s.gui, t);
        EXPECT_EQ(m.litRows(m.a).size(), 11u);
        EXPECT_EQ(m.litRows(m.b), c.second);
    }
}

TEST(Traces, AfterglowFadesAlongTheDecayTable) {
    EXPECT_EQ(decayTable[1], 0);
    EXPECT_EQ(decayTable[255], 0);
    for (int i = 198; i < 255; ++i) EXPECT_EQ(decayTable[i], 120) << i;
    Surface s;
    Layers l(40, 100, 44);
    l.a[size_t(10 * 44 + 5)] = 200;
    std::vector<float> none;
    ScrollingTrace t = scrolling(l, none);
    t.persistent = true;
    const int32_t expected[] = {200, 120, 94, 77, 66, 59, 53};
    int32_t frames = 0;
    for (; frames < 60 && l.a[size_t(10 * 44 + 5)] != 0; ++frames) {
        const uint8_t before = l.a[size_t(10 * 44 + 5)];
        if (frames < 7) {
            EXPECT_EQ(before, expected[frames]);
        }
        plot_scrolling_trace(s.gui, t);
        EXPECT_EQ(s.gui.pixel(12 + 5, 12 + 10), before);  // shown, then faded
    }
    EXPECT_EQ(frames, 38);
}

TEST(Traces, KeptTracePoints) {
    const struct {
        int32_t W, n, fresh;
        bool persistent;
        int32_t kept;
    } cases[] = {
        {500, 1000, 100, false, 894}, {500, 1000, 100, true, 0},   {500, 1000, 0, false, 0},
        {500, 1000, -1, false, 0},    {500, 1000, 1000, false, 0}, {1001, 1000, 10, false, 987},
        {1, 1000, 100, false, 0},     {500, 0, 5, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptTracePoints(c.W, c.n, c.fresh, c.persistent), c.kept) << c.W << " " << c.fresh;
}

// A strip chart that moved on by 10 points keeps 87 of them: moved, with
// the seam, it shows what a full redraw of the new window shows (but at
// the seam's blended column and the left edge).
TEST(Traces, StripChartReuseMatchesAFullRedraw) {
    constexpr int32_t W = 101, H = 80, n = 100, fresh = 10;
    std::vector<float> series(size_t(n + fresh));
    for (size_t i = 0; i < series.size(); ++i)
        series[i] = float(20000.0 * std::sin(double(i) * 0.21) + 5000.0 * std::sin(double(i) * 1.3));
    const std::vector<float> first(series.begin(), series.begin() + n),
        next(series.begin() + fresh, series.end());
    Surface reused, full;
    Layers a(W, H, W + 4), b(W, H, W + 4);
    plot_scrolling_trace(reused.gui, scrolling(a, first));
    ScrollingTrace t = scrolling(a, next);
    t.k = keptTracePoints(W, n, fresh, false);
    ASSERT_EQ(t.k, 87);
    plot_scrolling_trace(reused.gui, t);
    plot_scrolling_trace(full.gui, scrolling(b, next));
    const int32_t seam = 91 - 2;  // R - 2: half kept, half drawn
    int32_t differ = 0;
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 2; ++c) {
            const int32_t d = std::abs(int32_t(a.at(a.a, c, r)) - int32_t(b.at(b.a, c, r)));
            if (c == seam) {
                EXPECT_GE(2 * a.at(a.a, c, r) + 2, b.at(b.a, c, r)) << r;
            } else if (c == 0) {
                // The line from the point that scrolled off leaves its spill.
                EXPECT_GE(a.at(a.a, c, r), b.at(b.a, c, r)) << r;
            } else if (d != 0) {
                ++differ;
            }
            if (r != 3 && r != 40 && r != 76) {
                EXPECT_EQ(reused.gui.pixel(12 + c, 12 + r) & 0xff, a.at(a.a, c, r));
            }
        }
    EXPECT_EQ(differ, 0);
}

// The level-history display's plot: the dots into layer 3 (envelope
// colours where they are at least the trace), nothing below 2 columns.
TEST(Traces, PersistentPlot) {
    Surface s;
    Layers l(40, 100, 40);
    const std::vector<float> v(10, 0.0f), marks(10, 0.0f);
    const std::vector<float> d1(10, 16384.0f), d2(10, kNaN);
    PersistentTraces p;
    p.x = 10;
    p.y = 10;
    p.W = 40;
    p.H = 100;
    p.n = 10;
    p.values = v.data();
    p.dots1 = d1.data();
    p.dots2 = d2.data();
    p.marks = marks.data();
    p.layer1 = l.a.data();
    p.layer2 = l.b.data();
    p.layer3 = l.c.data();
    plot_persistent_traces(s.gui, p);
    const float dotRow = trace_row(16384.0f, 100, 4, 4e5f);
    const int32_t top = int32_t(dotRow);
    EXPECT_EQ(l.litRows(l.a), (std::set<int32_t>{49}));
    EXPECT_EQ(l.litRows(l.b), std::set<int32_t>{});
    EXPECT_EQ(l.litRows(l.c), (std::set<int32_t>{top, top + 1, 50}));
    EXPECT_EQ(s.gui.pixel(12, 12 + top), s.gui.skin.tables.envelopeColours[l.at(l.c, 0, top)]);
    EXPECT_EQ(s.changedOutside(12, 12, 39, 99), 0);

    Surface narrow;
    p.W = 1;
    plot_persistent_traces(narrow.gui, p);
    EXPECT_EQ(narrow.changedOutside(0, 0, 0, 0), 0);
}

// The greyed face of an inactive (or bypassed) display.
TEST(Traces, InactiveDisplaysShowTheGreyFace) {
    TextArea area;
    PWave wave(&area, 2612, nullptr, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
    std::atomic<int32_t> count{100};
    std::vector<float> data(512, 0.5f);
    PDcWave history(&area, 2613, nullptr, &count, data.data(), data.data(), nullptr, nullptr, nullptr,
                    nullptr, 0, 0, 0, 0);
    for (int which = 0; which < 2; ++which) {
        Surface s;
        TraceContext ctx;
        ctx.scratch = &scratch;
        ctx.active = false;
        if (which == 0)
            paint_wave(s.gui, 20, 30, 60, 40, wave, ctx);
        else
            paint_dc_wave(s.gui, 20, 30, 60, 40, history, ctx);
        EXPECT_EQ(s.gui.pixel(20, 30), 0x808080u);
        EXPECT_EQ(s.gui.pixel(79, 69), 0x808080u);
        EXPECT_EQ(s.gui.pixel(21, 31), 0x404040u);
        EXPECT_EQ(s.gui.pixel(78, 68), 0x404040u);
        for (int32_t r = 32; r < 68; ++r)
            for (int32_t c = 22; c < 78; ++c) ASSERT_EQ(s.gui.pixel(c, r), 0x808080u) << c << " " << r;
        EXPECT_EQ(s.changedOutside(20, 30, 60, 40), 0);
    }
}

// A ring with a tone of amplitude 16384 shows rows from 26 to 73 of a
// 100-row plot; silence only the middle row.
TEST(Traces, WaveFromARing) {
    TextArea area;
    for (const double amplitude : {8192.0, 0.0}) {
        SCOPED_TRACE(amplitude);
        OldSamples ring(kNoOwner, 192000, 1);
        ring.setRate(48000.0f);
        std::vector<float> v(48000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(amplitude * std::sin(2.0 * M_PI * double(i) / 48.0));
        ring.storeSamples(v.data(), int32_t(v.size()), 1.0f);
        ring.publishReadPosition(int64_t(v.size()));
        ring.beginRead(0);
        PWave wave(&area, 2612, &ring, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
        Surface s;
        TraceContext ctx;
        ctx.scratch = &scratch;
        ctx.slot = 2;
        paint_wave(s.gui, 20, 10, 203, 103, wave, ctx);
        ASSERT_NE(wave.getTraceBuffer(2), nullptr);
        std::set<int32_t> rows;
        for (int32_t r = 0; r <= 98; ++r)
            for (int32_t c = 0; c <= 198; ++c)
                if ((s.gui.pixel(22 + c, 12 + r) & 0xff) > 0x40) rows.insert(r);
        ASSERT_FALSE(rows.empty());
        if (amplitude > 0.0) {
            EXPECT_EQ(*rows.begin(), 26);
            EXPECT_EQ(*rows.rbegin(), 72);
        } else {
            EXPECT_EQ(rows, (std::set<int32_t>{49}));
        }
        EXPECT_EQ(s.changedOutside(20, 10, 203, 103), 0);
    }
}

// The level history's layers per slot: a larger size gives new zeroed
// layers (the third only with the draw mode), a smaller one zeroes the
// bytes it keeps, the same size keeps the picture.
TEST(Traces, LevelHistoryLayers) {
    TextArea area;
    std::atomic<int32_t> count{10};
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        PDcWave h(&area, 2613, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mode, 0,
                  0, 0);
        h.ensurePlotBuffers(1, 400);
        ASSERT_NE(h.plotBuffer1(1), nullptr);
        ASSERT_NE(h.plotBuffer2(1), nullptr);
        EXPECT_EQ(h.plotBuffer3(1) != nullptr, mode != 0);
        EXPECT_EQ(h.plotBuffer1(0), nullptr);
        EXPECT_EQ(h.plotBuffer1(19), nullptr);
        h.plotBuffer1(1)[10] = 7;
        h.plotBuffer2(1)[399] = 9;
        h.ensurePlotBuffers(1, 400);
        EXPECT_EQ(h.plotBuffer1(1)[10], 7);
        h.ensurePlotBuffers(1, 200);
        EXPECT_EQ(h.plotSize(1), 200);
        EXPECT_EQ(h.plotBuffer1(1)[10], 0);
        EXPECT_EQ(h.plotBuffer2(1)[399], 9);  // beyond the size: not in use
        h.ensurePlotBuffers(1, 800);
        EXPECT_EQ(h.plotSize(1), 800);
        EXPECT_EQ(h.plotBuffer2(1)[799], 0);
        h.ensurePlotBuffers(1, -5);
        h.ensurePlotBuffers(-1, 100);
        EXPECT_EQ(h.plotSize(1), 800);
    }
}

// A pending zoom step shows the time scale as "%.3f sec" at (4, h - 19).
TEST(Traces, ZoomReadout) {
    TextArea area;
    OldSamples ring(kNoOwner, 192000, 1);
    ring.setRate(48000.0f);
    std::vector<float> v(48000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(8192.0 * std::sin(2.0 * M_PI * double(i) / 480.0));
    ring.storeSamples(v.data(), int32_t(v.size()), 1.0f);
    ring.publishReadPosition(int64_t(v.size()));
    ring.beginRead(0);
    PWave wave(&area, 2612, &ring, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
    ASSERT_TRUE(wave.zoom(2.0f));
    ASSERT_TRUE(wave.zoomPending());
    auto picture = [&](GuiState& gui) {
        load_skin_images(gui, 0);
        gui.resize(240, 200);
        paint_wave(gui, 20, 10, 203, 103, wave, lit());
    };
    GuiState zoomed, plain;
    picture(zoomed);
    wave.takePendingZoom();
    picture(plain);
    const std::vector<uint32_t> before(plain.frameBuffer(), plain.frameBuffer() + 240 * 200);
    draw_text(plain, "0.020 sec", false, 24, 10 + 103 - 19, 192, 16, kAlignLeft, false, true);
    int32_t differ = 0, inked = 0;
    for (int32_t r = 0; r < 200; ++r)
        for (int32_t c = 0; c < 240; ++c) {
            differ += zoomed.pixel(c, r) != plain.pixel(c, r) ? 1 : 0;
            inked += before[size_t(r * 240 + c)] != plain.pixel(c, r) ? 1 : 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 20);

    // The read-out lasts the time scale + 2 s from the zoom, counted by
    // the painter's calls, then goes.
    ASSERT_TRUE(wave.zoom(2.0f));
    const int64_t t0 = 1'000'000'000'000;
    for (const auto& [after, pending] : {std::pair{0.0, true}, {1.0, true}, {2.03, true}, {2.05, false}}) {
        wave.countDownZoom(t0 + int64_t(after * 1e9));
        EXPECT_EQ(wave.zoomPending(), pending) << after;
    }
    // A new zoom starts its own time.
    ASSERT_TRUE(wave.zoom(2.0f));
    wave.countDownZoom(t0 + 3'000'000'000);
    EXPECT_TRUE(wave.zoomPending());
}

// Rectangles of 1 to 6 pixels at the surface's edges, and histories of
// NaN, infinite and huge levels: nothing outside the rectangle.
TEST(Traces, HostileRectanglesAndData) {
    TextArea area;
    std::atomic<int32_t> count{512};
    const float bad[] = {kNaN, std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.5f};
    std::vector<float> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = bad[i % 5];
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        PDcWave history(&area, 2613, nullptr, &count, data.data(), data.data(), data.data(), data.data(),
                        nullptr, nullptr, mode, 0, 1, mode);
        for (int32_t w = 1; w <= 6; ++w)
            for (int32_t h = 1; h <= 6; ++h)
                for (const int32_t x : {-3, 0, 60})
                    for (const int32_t y : {-3, 0, 40}) {
                        Surface s(64, 44);
                        paint_dc_wave(s.gui, x, y, w, h, history, lit());
                        ASSERT_EQ(s.changedOutside(x, y, w, h), 0)
                            << w << "x" << h << " at " << x << "," << y;
                    }
        Surface s;
        paint_dc_wave(s.gui, 10, 10, 120, 90, history, lit());
        EXPECT_EQ(s.changedOutside(10, 10, 120, 90), 0);
    }
}

}  // namespace
}  // namespace brevant::ui
