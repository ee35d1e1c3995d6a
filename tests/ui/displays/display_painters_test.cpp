// The RDS, BS.412 and FM hiss painters on synthetic records: the greyed
// and empty states, the RDS text rules, the BS.412 traces against rows
// worked out from the entries, the FM hiss forms; nothing allocated.
#include "ui/displays/display_painters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "params/stage_displays.h"
#include "tests/support/alloc_counter.h"
#include "ui/frame/frame_state.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"
#include "ui/widgets/paint_widgets.h"

namespace brevant::ui {
namespace {

// The colour each canvas is filled with before a painter runs. A pixel that still has it was not
// painted, which is how the tests find drawing outside a display's rectangle.
constexpr uint32_t kBackground = 0x123456u;
// The plain inner colour of a BS.412 display, compared wherever neither a trace nor a grid line
// may show.
constexpr uint32_t kInner = 0xfaf0dcu;

struct Rect {
    int32_t x, y, w, h;
};

// All rings lie one after another in a single vector, so entry k of a ring is at ring *
// kRingEntries + k. Each entry starts at -1, which stands for no data, and a test fills in just
// the entries it needs.
struct FakeBs412 : Bs412DisplaySource {
    FakeBs412() : entries(size_t(kRings) * size_t(kRingEntries), -1.0f) {}
    bool takeDisplayChanged(uint8_t) override { return true; }
    bool historyValid() const override { return valid; }
    int32_t historyIndex() const override { return newest; }
    float historyEntry(int32_t ring, int32_t index) const override {
        return entries[size_t(ring) * size_t(kRingEntries) + size_t(index)];
    }
    // Entry i before the newest (0 the newest).
    void set(int32_t ring, int32_t i, float v) {
        // kRingEntries is added before the remainder because newest - i goes negative once i
        // passes 17, and C++ would then give a negative index. With newest at 17, entry 20 back
        // lands on kRingEntries - 3. The sum stays non-negative while i is at most newest +
        // kRingEntries.
        const int32_t k = (newest - i + kRingEntries) % kRingEntries;
        entries[size_t(ring) * size_t(kRingEntries) + size_t(k)] = v;
    }
    bool valid = true;
    int32_t newest = 17;  // the newest entries wrap past the ring's start
    std::vector<float> entries;
};

struct FakeRds : RdsDisplaySource {
    // Cuts the text to capacity - 1 characters so that the terminator fits, and reports the length
    // without it. The capacity must be at least 1, as capacity - 1 is converted to an unsigned
    // size.
    static void give(const std::string& s, char* out, int32_t capacity, int32_t* length) {
        const size_t n = std::min(s.size(), size_t(capacity - 1));
        std::memcpy(out, s.data(), n);
        out[n] = '\0';
        *length = int32_t(n);
    }
    void getPsText(char* out, int32_t capacity, int32_t* length, bool*) override {
        give(ps, out, capacity, length);
    }
    void getRadioText(char* out, int32_t capacity, int32_t* length, bool*) override {
        give(radioText, out, capacity, length);
    }
    // Handing out the changed flag also clears it, so a second call reports false until a test
    // sets it again. A call with a null pointer leaves the flag set and is not counted in
    // flagTakes.
    void getClockTimeText(char* out, int32_t capacity, int32_t* length, bool* changed) override {
        give(clock, out, capacity, length);
        if (changed != nullptr) {
            *changed = clockChanged;
            clockChanged = false;
            ++flagTakes;
        }
    }
    int32_t getRefreshStamp() override { return stamp; }
    std::string ps, radioText, clock;
    int32_t stamp = 0;
    bool clockChanged = true;
    int flagTakes = 0;
};

struct FakeHiss : FmHissDisplaySource {
    FakeHiss() : values(kRecord, 0.0f) {}
    bool takeDisplayChanged() override { return true; }
    int32_t transformLength() const override { return n; }
    // An index outside the record reads as 0 instead of running off the vector.
    float displayValue(int32_t i) const override { return i >= 0 && i < kRecord ? values[size_t(i)] : 0.0f; }
    float percentage() const override { return percent; }
    std::vector<float> values;
    int32_t n = 1024;
    float percent = 0.0f;
};

// Holds two canvases, gui and ref, that begin alike. A test paints the display on gui, builds the
// expected picture on ref from simpler calls or a second record, and compares the pixels.
class Displays : public ::testing::Test {
protected:
    Displays() {
        // Both canvases get the same skin, size and background, so a later difference comes from
        // what the test drew and not from how they were set up.
        for (GuiState* g : {&gui, &ref}) {
            load_skin_images(*g, 0);
            g->resize(640, 480);
            fill_rect(*g, 0, 0, 640, 480, kBackground);
        }
    }

    // Reads row by row from the top left, so two results can be compared directly when their
    // rectangles have the same size.
    std::vector<uint32_t> pixels(const GuiState& g, const Rect& r) const {
        std::vector<uint32_t> out;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) out.push_back(g.pixel(x, y));
        return out;
    }
    std::vector<uint32_t> all(const GuiState& g) const { return pixels(g, {0, 0, g.width(), g.height()}); }

    void clear(GuiState& g) { fill_rect(g, 0, 0, 640, 480, kBackground); }

    // The element through the display dispatch, its cell at `cell` (margin
    // 4: the painter's rectangle is 4 pixels narrower on each side).
    void dispatch(Param& e, const Rect& cell, bool bypass) {
        // Sets the layout so that cell coordinates are also canvas pixels: no insets, a scale of 1
        // and the cursor at the cell's corner. A cell of 386 pixels at x = 100 then gives a
        // painter rectangle of 378 pixels at x = 104.
        auto& f = *frame;
        f.current = kAreaMain;
        PageArea& a = f.areas[kAreaMain];
        a.innerX = a.innerY = a.cellInsetLeft = 0;
        a.scaleX = a.scaleY = 1.0f;
        a.margin = 4;
        a.repaint = 1;
        a.windowWidth = 640;
        a.windowHeight = 480;
        a.cursorUnitsX = cell.x;
        a.cursorUnitsY = cell.y;
        a.cursorPixelsX = a.cursorPixelsY = 0;
        f.widgetLineHeight = 20;
        f.bypass = bypass;
        // This resizes the element itself, so it keeps these sizes after the call.
        e.setWidth(cell.w)->setExtraHeight(0)->setHeight(cell.h)->setSpacing(0);
        f.widgets.beginFrame(&gui);
        f.zoneCount = 0;
        gui.beginFrame();
        paint_widgets(f, gui, e, e, false);
    }

    // The common frame of a greyed display, drawn independently.
    static uint32_t greyedPixel(const Rect& r, int32_t x, int32_t y) {
        // The distance to the nearest side picks the colour. For a box at (104, 50), pixel (105,
        // 51) has distance 1 and is the dark line, while (104, 100) at distance 0 and (200, 100)
        // at distance 50 are both the lighter grey.
        const int32_t edge = std::min({x - r.x, y - r.y, r.x + r.w - 1 - x, r.y + r.h - 1 - y});
        return edge == 1 ? 0x404040u : 0x808080u;
    }

    TextArea area;
    GuiState gui, ref;
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
};

// ---- greyed and empty states -------------------------------------------------

TEST_F(Displays, GreyedDisplaysDrawTheirOutlinesAndAGreyInnerArea) {
    // Every ring is filled with a level that would be visible, so a trace drawn in the greyed
    // state shows up as wrong pixels.
    FakeBs412 history;
    for (int32_t i = 0; i < 1200; ++i)
        for (int ring = 0; ring < 10; ++ring) history.set(ring, i, 0.5f);
    // The two flags after the source choose the form: 0, 1 for the peaks and 1, 0 for the power.
    PBs412 peaks(&area, 10255, &history, 0, 1, 300, 9.0f);
    PBs412 power(&area, 10256, &history, 1, 0, 300, 9.0f);
    const Rect cell{100, 50, 386, 250}, box{104, 50, 378, 250};
    const struct {
        PBs412* element;
        bool inactive, bypass;
    } cases[] = {{&peaks, true, false}, {&peaks, false, true}, {&power, true, false}, {&power, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.element->getId()) + (c.bypass ? " bypass" : " inactive"));
        clear(gui);
        // In the bypass cases the element stays active, so bypass alone has to grey it; in the
        // others only the inactive element does.
        c.element->setActive(c.inactive ? 0 : 1);
        dispatch(*c.element, cell, c.bypass);
        // Mismatches are counted over the whole canvas, so paint that spills outside the box fails
        // too, and a fault gives one failure instead of one for each pixel.
        int32_t wrong = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                wrong += gui.pixel(x, y) != (in ? greyedPixel(box, x, y) : kBackground);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Displays, GreyedRdsPanelDimsBothSkinBoxesAndDrawsNoText) {
    // All three texts are set, so any of them drawn on the greyed panel would make it differ from
    // the reference, which has none.
    FakeRds rds;
    rds.ps = "RADIO 1";
    rds.radioText = "Now playing";
    rds.clock = "12:00";
    PRds panel(&area, 10260, &rds, 2);
    const Rect cell{100, 50, 386, 37}, box{104, 50, 378, 37};
    for (const bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "bypass" : "inactive");
        clear(gui);
        clear(ref);
        panel.setActive(bypass ? 1 : 0);
        dispatch(panel, cell, bypass);
        // For a box 378 wide, (4 * 378 - 24) / 10 is 148, so the limit of 139 applies. The inner
        // box then starts at 104 + 378 - 139 - 3 = 340 and is 137 wide.
        const int32_t m = std::min(139, (4 * box.w - 24) / 10);
        // The order matters: the inner box is drawn last because it lies within the frames drawn
        // before it.
        draw_framed_image(ref, box.x, box.y, box.w, box.h, ref.skin.sets[image_set_index("widget_panel2")],
                          false, false, true);
        draw_framed_image(ref, box.x, box.y, box.w, box.h, ref.skin.sets[image_set_index("widget_rds")],
                          false, false, true);
        draw_framed_image(ref, box.x + box.w - m - 3, box.y + 4, m - 2, box.h - 9,
                          ref.skin.sets[image_set_index("widget_rdsInner")], false, false, true);
        EXPECT_EQ(all(gui), all(ref));
    }
}

TEST_F(Displays, Bs412WithBothFlagsClearOrWithoutRingsDrawsNoHistory) {
    FakeBs412 history;
    for (int32_t i = 0; i < 1200; ++i) history.set(9, i, 0.8f);
    // With both flags at 0 the element paints not even its frame, so the whole canvas must keep
    // the background although ring 9 has data.
    PBs412 neither(&area, 10255, &history, 0, 0, 300, 9.0f);
    dispatch(neither, {100, 50, 386, 200}, false);
    EXPECT_EQ(all(gui), std::vector<uint32_t>(640 * 480, kBackground));

    // Rings not made yet: the frame and the background only.
    history.valid = false;
    PBs412 peaks(&area, 10255, &history, 0, 1, 300, 9.0f);
    const Rect r{20, 20, 378, 200};
    paint_bs412_peaks(gui, r.x, r.y, r.w, r.h, peaks, DisplayContext{});
    // The inner area begins 2 pixels in from each side, which leaves 374 x 196 of the 378 x 200.
    // It must be plain throughout, so without rings the grid is left out as well.
    EXPECT_EQ(pixels(gui, {22, 22, 374, 196}), std::vector<uint32_t>(374 * 196, kInner));
    EXPECT_EQ(gui.pixel(20, 20), 0x808080u);
    EXPECT_EQ(gui.pixel(21, 21), 0x404040u);
}

// ---- RDS -------------------------------------------------------------------

struct RdsCase {
    const char* name;
    int32_t mode;
    FakeRds shown, same;  // two records that must give the same pixels
};

TEST_F(Displays, RdsTextRules) {
    // Builds a complete record in one expression, so each case can hold the record under test next
    // to the one it must match.
    const auto rds = [](const char* ps, const char* rt, const char* clock, int32_t stamp) {
        FakeRds r;
        r.ps = ps;
        r.radioText = rt;
        r.clock = clock;
        r.stamp = stamp;
        return r;
    };
    const RdsCase cases[] = {
        // The external flag: "*EXTERN*" and neither RadioText nor clock.
        {"external, panel", 2, rds("RADIO 1", "Now playing", "12:00", 3), rds("*EXTERN*", "", "", 0)},
        {"external, line", 1, rds("RADIO 1", "Now playing", "12:00", 3), rds("RADIO 1", "", "", 0)},
        {"external, box", 0, rds("RADIO 1", "", "", 3), rds("*EXTERN*", "", "", 0)},
        // Five characters padded with three spaces; only eight shown.
        {"short PS", 2, rds("ABCDE", "", "", 0), rds("ABCDE   ", "", "", 0)},
        {"long PS", 0, rds("ABCDEFGHIJ", "", "", 0), rds("ABCDEFGH", "", "", 0)},
    };
    const Rect r{20, 20, 378, 37};
    for (const RdsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies are needed because the cases are const, while the element takes a source whose
        // text getters are not.
        FakeRds a = c.shown, b = c.same;
        PRds ea(&area, 10260, &a, c.mode), eb(&area, 10260, &b, c.mode);
        clear(gui);
        clear(ref);
        paint_rds(gui, r.x, r.y, r.w, r.h, ea, DisplayContext{});
        paint_rds(ref, r.x, r.y, r.w, r.h, eb, DisplayContext{});
        EXPECT_EQ(all(gui), all(ref));
    }
    // The texts do show: a different PS or RadioText changes the picture.
    FakeRds a = rds("ABCDE", "", "", 0), b = rds("ABCDX", "", "", 0), c = rds("ABCDE", "Now", "", 0);
    PRds ea(&area, 10260, &a, 2), eb(&area, 10260, &b, 2), ec(&area, 10260, &c, 2);
    // The last case left both canvases with equal pixels, so painting over them without clearing
    // still lets only the PS make the difference.
    paint_rds(gui, r.x, r.y, r.w, r.h, ea, DisplayContext{});
    paint_rds(ref, r.x, r.y, r.w, r.h, eb, DisplayContext{});
    EXPECT_NE(all(gui), all(ref));
    paint_rds(ref, r.x, r.y, r.w, r.h, ec, DisplayContext{});
    EXPECT_NE(all(gui), all(ref));
}

TEST_F(Displays, RdsClockScaleWithAndWithoutRadioText) {
    // Panel 200 wide: m = 77, so the clock of n characters takes scale
    // min(1, 114 / 11n), or the RadioText's 114 / 704 when there is one.
    const Rect r{20, 20, 200, 37};
    // The clock's text starts 15 rows above the bottom of the panel, so only these rows are
    // compared.
    const Rect clockRows{r.x, r.y + r.h - 15, r.w, 15};
    const char* clock = "2027-01-03 12:00 UTC";
    // The clock has 20 characters, so without RadioText its scale is 114 / 220, about 0.52. With
    // RadioText it is 114 / 704, about 0.16, which is the smaller of the two.
    const int32_t n = int32_t(std::strlen(clock));
    const int32_t m = 77;
    for (const char* radioText : {"", "Now playing"}) {
        SCOPED_TRACE(radioText);
        FakeRds with, without;
        with.clock = clock;
        with.radioText = without.radioText = radioText;
        PRds ew(&area, 10260, &with, 2), eo(&area, 10260, &without, 2);
        clear(gui);
        clear(ref);
        paint_rds(gui, r.x, r.y, r.w, r.h, ew, DisplayContext{});
        // One paint must take the changed flag exactly once; taking it is also what clears it.
        EXPECT_EQ(with.flagTakes, 1);
        EXPECT_FALSE(with.clockChanged);
        // The reference is the same panel painted without a clock, with the clock text then drawn
        // over it at the scale worked out here.
        paint_rds(ref, r.x, r.y, r.w, r.h, eo, DisplayContext{});
        const float s = *radioText != '\0' ? float(r.w - m - 9) / 704.0f : 1.0f;
        const float sx = std::min(s, float(r.w - m - 9) / float(11 * n));
        draw_scaled_text(ref, clock, r.x + 3, r.y + r.h - 15, r.w - m - 7, 16, sx, 0.75f, true,
                         *ref.text.regularFont);
        EXPECT_EQ(pixels(gui, clockRows), pixels(ref, clockRows));
    }
}

// ---- BS.412 ----------------------------------------------------------------

// Inner column of entry i of N on a display w wide.
int32_t column(int32_t i, int32_t n, int32_t w) {
    // The newest entry falls in the last inner column, w - 5, and older ones further left. On a
    // width of 378 with 1200 entries a column covers about three entries: entry 299 gives 280.06 +
    // 0.5, cut to column 280.
    return int32_t((1.0 - double(i) / double(n)) * double(w - 5) + 0.5);
}

TEST_F(Displays, Bs412PeaksOfAShortHistoryLeaveTheLeftEmpty) {
    FakeBs412 history;
    // Only the newest 300 of the 1200 entries on the display have data, so the bars may begin no
    // further left than entry 299.
    for (int32_t i = 0; i < 300; ++i) history.set(9, i, 0.5f);
    PBs412 peaks(&area, 10255, &history, 0, 1, 300, 9.0f);
    const Rect r{20, 20, 378, 200};
    paint_bs412_peaks(gui, r.x, r.y, r.w, r.h, peaks, DisplayContext{});
    const int32_t d = (r.h - 4) / 8;    // 24 rows a division, full scale at row 12
    // With d = 24 this is 12 + 96 = row 108. A division is an eighth of full scale, so 0.5 lies
    // four of them down.
    const int32_t top = d / 2 + 4 * d;  // 0.5: four divisions below full scale
    const int32_t first = column(299, 1200, r.w);
    int32_t bars = 0, stray = 0;
    for (int32_t col = 0; col <= r.w - 5; ++col)
        for (int32_t row = 0; row <= r.h - 5; ++row) {
            const uint32_t p = gui.pixel(r.x + 2 + col, r.y + 2 + row);
            // The outer frame has this dark grey too, but the loops stay within the inner area, so
            // each match belongs to a bar.
            if (p != 0x404040u) continue;
            if (col >= first && row >= top)
                ++bars;
            else
                ++stray;
        }
    EXPECT_EQ(stray, 0);
    // Every column from the oldest entry's on holds its bar down to the
    // bottom, except where a grid line crosses it.
    int32_t gridRows = 0;
    // Grid lines stay visible across the bars and have to be left out of the count. From row 108
    // down they are rows 120, 144, 168 and 192, so 4 are subtracted.
    for (int32_t row = top; row <= r.h - 5; ++row) gridRows += row % d == 0 && row <= r.h - 7;
    // With these sizes this is 94 columns of 88 - 4 rows, 7896 pixels in all. Together with no
    // strays it means that no column has a hole.
    EXPECT_EQ(bars, (r.w - 5 - first + 1) * (r.h - 5 - top + 1 - gridRows));
    // Column 5 lies well left of the first bar, so the bare grid shows there: the full scale line
    // on row 12, a division line on row 72 and the plain colour just below it.
    EXPECT_EQ(gui.pixel(r.x + 2 + 5, r.y + 2 + d / 2), 0x7878f0u);
    EXPECT_EQ(gui.pixel(r.x + 2 + 5, r.y + 2 + 3 * d), 0xb4b4f0u);
    EXPECT_EQ(gui.pixel(r.x + 2 + 5, r.y + 2 + 3 * d + 1), kInner);
}

TEST_F(Displays, Bs412PowerTraceFollowsThePowersOfATestMultiplex) {
    // Ring 1 holds the power ratio of each quarter second of a multiplex
    // whose level falls from 0 to -4 dB over the newest 600 entries (the
    // pilot at 9 %, the sum channel's tone the rest), worked out sample by
    // sample here; older entries stay without data.
    FakeBs412 history;
    std::vector<double> power(600);
    for (int32_t i = 0; i < 600; ++i) {
        // The index i runs from the oldest entry to the newest: i = 0 has a gain of -4 dB and is
        // stored 599 entries back, and i = 599 has 0 dB and is the newest.
        const double gain = std::pow(10.0, -4.0 * (599 - i) / 599.0 / 20.0);
        double sum = 0.0;
        constexpr int kSamples = 4000;
        for (int k = 0; k < kSamples; ++k) {
            const double t = k / 192000.0;
            const double x = gain * (0.91 * std::sin(2 * M_PI * 1000 * t) * std::sqrt(2.0) +
                                     0.09 * std::sin(2 * M_PI * 19000 * t) * std::sqrt(2.0));
            sum += x * x;
        }
        // Dividing by the power of the two tones, 0.8362, makes a gain of 1 come out at about 1.
        // It need not be exact, as the expected rows are worked out from these same values.
        power[size_t(i)] = sum / kSamples / (0.91 * 0.91 + 0.09 * 0.09);
        history.set(1, 599 - i, float(power[size_t(i)]));
    }
    PBs412 display(&area, 10256, &history, 1, 0, 300, 9.0f);
    const Rect r{20, 20, 378, 250};
    paint_bs412_power(gui, r.x, r.y, r.w, r.h, display, DisplayContext{});
    // For a height of 250 this gives 27 rows per dB, with 0 dB on row 13.
    const int32_t ppd = (r.h - 4) / 9, c = ppd / 2;
    int32_t off = 0;
    for (int32_t i = 0; i < 600; ++i) {
        // An entry's row is c less 20 times its base-10 logarithm in steps of ppd. An entry of 0.5
        // would lie 6.02 dB down, at about row 175.5.
        const double want = c - 20.0 * std::log10(power[size_t(599 - i)]) * ppd;
        const int32_t col = r.x + 2 + column(i, 1200, r.w);
        bool found = false;
        // The search takes in one more row on each side of the expected position, so the painter's
        // rounding and the stored float precision do not count as a miss.
        for (int32_t row = int32_t(std::floor(want)) - 1; row <= int32_t(std::ceil(want)) + 1; ++row)
            found = found || gui.pixel(col, r.y + 2 + row) == 0x000000u;
        off += !found;
    }
    EXPECT_EQ(off, 0);
    // Left of the trace the grid: 0 dB on row c, a line every ppd rows.
    const int32_t x = r.x + 2 + 10;
    EXPECT_EQ(gui.pixel(x, r.y + 2 + c), 0x7878f0u);
    EXPECT_EQ(gui.pixel(x, r.y + 2 + c + ppd), 0xb4b4f0u);
    EXPECT_EQ(gui.pixel(x, r.y + 2 + c + 1), kInner);
    int32_t black = 0;
    // The trace's oldest entry, 599, falls in column 187, and so does entry 600. Columns 0 to 186
    // hold only entries at -1, which must leave no black pixel.
    for (int32_t col = 0; col < column(600, 1200, r.w); ++col)
        for (int32_t row = 0; row <= r.h - 5; ++row) black += gui.pixel(r.x + 2 + col, r.y + 2 + row) == 0u;
    EXPECT_EQ(black, 0);
}

TEST_F(Displays, Bs412PowerBridgesAGapWithTheNextDrawnEntry) {
    FakeBs412 history;
    history.set(1, 100, 1.0f);   // 0 dB
    history.set(1, 160, 0.25f);  // -12 dB, below the span: the bottom row
    PBs412 display(&area, 10256, &history, 1, 0, 300, 9.0f);
    const Rect r{20, 20, 378, 250};
    paint_bs412_power(gui, r.x, r.y, r.w, r.h, display, DisplayContext{});
    const int32_t ppd = (r.h - 4) / 9, c = ppd / 2;
    // Lists the black inner rows in the column of entry i, from the top down, so front and back
    // are the ends of what is drawn there.
    const auto blackRows = [&](int32_t i) {
        std::vector<int32_t> rows;
        for (int32_t row = 0; row <= r.h - 5; ++row)
            if (gui.pixel(r.x + 2 + column(i, 1200, r.w), r.y + 2 + row) == 0u) rows.push_back(row);
        return rows;
    };
    EXPECT_EQ(blackRows(100), std::vector<int32_t>{c});
    const std::vector<int32_t> bridge = blackRows(160);
    ASSERT_FALSE(bridge.empty());
    EXPECT_EQ(bridge.front(), c);
    EXPECT_EQ(bridge.back(), r.h - 5);
    // The rows are distinct and ascending, so this count between c and the bottom row proves that
    // the line has no hole: rows 13 to 245 are 233 rows.
    EXPECT_EQ(int32_t(bridge.size()), r.h - 5 - c + 1);
    // The jump belongs wholly to the older entry's column. Entries 102 and 159 are in columns 341
    // and 324, right beside the drawn columns 342 and 323, so a slanted line or a spill to the
    // side would be caught.
    for (const int32_t i : {102, 130, 159}) EXPECT_TRUE(blackRows(i).empty()) << i;
}

TEST_F(Displays, Bs412PowerRangesSharingAColumnStayApart) {
    // Entries 100 and 101 fall in one column; their meter ranges (rings 4
    // and 3) are far apart and the rows between keep the background.
    FakeBs412 history;
    history.set(4, 100, 1.0f);
    history.set(3, 100, 0.9f);  // 0 .. -0.9 dB
    history.set(4, 101, 0.5f);
    history.set(3, 101, 0.45f);  // -6 .. -6.9 dB
    // The test only means something if both entries share a column, here 342, so it stops if the
    // rounding ever separates them.
    ASSERT_EQ(column(100, 1200, 378), column(101, 1200, 378));
    PBs412 display(&area, 10256, &history, 1, 0, 300, 9.0f);
    const Rect r{20, 20, 378, 250};
    paint_bs412_power(gui, r.x, r.y, r.w, r.h, display, DisplayContext{});
    const int32_t ppd = (r.h - 4) / 9, c = ppd / 2;
    const int32_t x = r.x + 2 + column(100, 1200, r.w);
    // Grid lines cross the gap between the ranges, so their two colours count as background along
    // with the inner colour.
    const auto plain = [](uint32_t p) { return p == kInner || p == 0x7878f0u || p == 0xb4b4f0u; };
    // Half a dB down is row 26, inside the first range; 6.5 dB down is row 188, inside the second.
    // The loop below checks the rows from 2 to 5 dB, which belong to neither.
    EXPECT_FALSE(plain(gui.pixel(x, r.y + 2 + c + ppd / 2)));
    EXPECT_FALSE(plain(gui.pixel(x, r.y + 2 + c + int32_t(6.5 * ppd))));
    for (int32_t row = c + 2 * ppd; row < c + 5 * ppd; ++row)
        EXPECT_TRUE(plain(gui.pixel(x, r.y + 2 + row))) << row;
}

// ---- FM hiss ---------------------------------------------------------------

TEST_F(Displays, FmHissSmallFormIsOneHorizontalBar) {
    FakeHiss hiss;
    hiss.values[4102] = 0.5f;  // E
    hiss.values[4103] = 1.0f;  // D: the hold starts there, H = 1 - E/D
    const struct {
        int32_t w, h;
        bool small;
    } cases[] = {{53, 100, true}, {100, 35, true}, {40, 20, true}, {54, 36, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        PFmHiss e(&area, 10322, &hiss);
        clear(gui);
        clear(ref);
        paint_fm_hiss(gui, 30, 30, c.w, c.h, e, DisplayContext{});
        draw_horizontal_meter(ref, 32, 32, c.w - 2, c.h - 2, true, 18.0f, 0.5f, false, -1.0f, 6, -1.0f, false,
                              -1.0f, true);
        // Compares the equality with the expected flag, so the last case passes only if its
        // picture differs from the single bar.
        EXPECT_EQ(all(gui) == all(ref), c.small);
    }
}

TEST_F(Displays, FmHissAbsurdValuesReadAsZero) {
    // Each of the four values in turn not a number or at +-4e14 and beyond
    // draws as that value at 0.
    const struct {
        int32_t at;
        float bad;
    } cases[] = {{4102, 4e14f}, {4102, std::nanf("")}, {4103, INFINITY}, {4104, -4e14f}, {4100, 1e20f}};
    for (const auto& c : cases) {
        // The first size draws the small form and the second the full one, so both read the values
        // through the same rule.
        for (const Rect r : {Rect{30, 30, 40, 30}, Rect{30, 30, 230, 116}}) {
            SCOPED_TRACE(std::to_string(c.at) + " at " + std::to_string(r.w));
            FakeHiss absurd, zero;
            for (FakeHiss* h : {&absurd, &zero}) {
                h->values[4100] = 0.5f;
                h->values[4102] = 0.25f;
                h->values[4103] = 1.0f;
                h->values[4104] = 2.0f;
            }
            absurd.values[size_t(c.at)] = c.bad;
            zero.values[size_t(c.at)] = 0.0f;
            // Each record needs its own element, because the held peak is kept in the element and
            // would carry over from one paint to the other.
            PFmHiss a(&area, 10322, &absurd), b(&area, 10322, &zero);
            clear(gui);
            clear(ref);
            paint_fm_hiss(gui, r.x, r.y, r.w, r.h, a, DisplayContext{});
            paint_fm_hiss(ref, r.x, r.y, r.w, r.h, b, DisplayContext{});
            EXPECT_EQ(all(gui), all(ref));
        }
    }
}

TEST_F(Displays, FmHissHoldPeakFallsByFivePercentAPaint) {
    // One element takes all the steps in order, since each result depends on the peak held before
    // it. No source is needed for this.
    PFmHiss e(&area, 10322, nullptr);
    const struct {
        float v, want;
    } steps[] = {{0.0f, 1e-5f}, {1.0f, 1.0f}, {0.5f, 0.95f}, {0.0f, 0.9025f}, {2.0f, 2.0f}, {-1.0f, 1.9f}};
    for (const auto& s : steps) EXPECT_FLOAT_EQ(e.holdPeak(s.v), s.want) << s.v;
}

TEST_F(Displays, FmHissRowsShowTheLevelsTheMarkersAndTheCutOff) {
    // 512 bins over 100 rows (5.12 a row); 6 pixels per unit of level.
    FakeHiss hiss;
    hiss.values[300] = 10.0f;   // row 58 (bins 296 .. 301): 60 pixels, 59 drawn
    hiss.values[4096] = 15.0f;  // the green marker at x + 91
    hiss.values[4097] = 12.0f;  // the blue one at x + 73
    hiss.values[4098] = 18.0f;  // the light red one at x + 109
    hiss.values[4099] = 20.0f;  // the red one at x + 121 and x + 122
    hiss.percent = 50.0f;       // the cut at bin 256: row 50 (bins 256 .. 260)
    PFmHiss e(&area, 10322, &hiss);
    const Rect r{30, 30, 230, 116};
    paint_fm_hiss(gui, r.x, r.y, r.w, r.h, e, DisplayContext{});
    // The strip starts at x + 1, so a marker at x + 91 is found at index 90. It is 198 pixels
    // long.
    const auto row = [&](int32_t u) { return pixels(gui, {r.x + 1, r.y + 3 + u, r.w - 32, 1}); };
    const auto run = [](const std::vector<uint32_t>& p, uint32_t colour) {
        int32_t n = 0;
        for (uint32_t q : p) n += q == colour;
        return n;
    };
    for (int32_t u = 0; u <= r.h - 17; ++u) {
        SCOPED_TRACE(u);
        const std::vector<uint32_t> p = row(u);
        // The bar on row 58 ends at index 58, short of the first marker at index 72, so it covers
        // none of the markers checked below.
        EXPECT_EQ(run(p, 0xe0c000u), u == 58 ? 59 : 0);
        if (u == 50) {
            EXPECT_EQ(run(p, 0x000000u), 72);
            // The black and grey pixels together make up all 198, so the cut-off row shows no
            // marker.
            EXPECT_EQ(run(p, 0xc0c0c0u), r.w - 32 - 72);
            continue;
        }
        EXPECT_EQ(p[72], 0x0000ffu);
        EXPECT_EQ(p[90], 0x009000u);
        EXPECT_EQ(p[108], 0xff4040u);
        EXPECT_EQ(p[120], 0xff0000u);
        EXPECT_EQ(p[121], 0xff0000u);
    }
    // Not active: grey rows.
    PFmHiss grey(&area, 10322, &hiss);
    // The record is unchanged, so the cut-off row 50 and the bar's row 58 would still stand out if
    // they were drawn; both must be as grey as the first and last rows.
    DisplayContext off;
    off.active = false;
    paint_fm_hiss(gui, r.x, r.y, r.w, r.h, grey, off);
    for (int32_t u : {0, 50, 58, r.h - 17})
        EXPECT_EQ(row(u), std::vector<uint32_t>(size_t(r.w - 32), 0xb0b0b0u));
}

// ---- cost ------------------------------------------------------------------

TEST_F(Displays, PaintsAtCatalogueSizesAllocateNothing) {
    FakeBs412 history;
    // The levels climb from 0.3 to about 0.65 and start again at entry 700, so the traces have
    // both slopes and a jump to draw.
    for (int32_t i = 0; i < 1200; ++i)
        for (int ring = 0; ring < 10; ++ring) history.set(ring, i, 0.3f + 0.0005f * float(i % 700));
    FakeRds rds;
    rds.ps = "TESTPS1";
    rds.radioText = "A RadioText of some length for the top line of the panel";
    rds.clock = "2027-01-03 12:00";
    FakeHiss hiss;
    for (int32_t b = 0; b < 512; ++b) hiss.values[size_t(b)] = float(b % 37);
    PBs412 peaks(&area, 10255, &history, 0, 1, 300, 9.0f), power(&area, 10256, &history, 1, 0, 300, 9.0f);
    PRds panel(&area, 10260, &rds, 2);
    PFmHiss analyser(&area, 10322, &hiss);
    // The displays reach x = 1275, beyond the 640 pixels of the fixture's canvases, so this test
    // has a larger one.
    GuiState big;
    load_skin_images(big, 0);
    big.resize(1280, 720);
    const auto frame = [&] {
        paint_bs412_peaks(big, 897, 60, 378, 200, peaks, DisplayContext{});
        paint_bs412_power(big, 897, 270, 378, 250, power, DisplayContext{});
        paint_rds(big, 897, 530, 378, 37, panel, DisplayContext{});
        paint_fm_hiss(big, 20, 60, 378, 250, analyser, DisplayContext{});
    };
    // One round runs before counting begins, so what a first paint may have to set up is not held
    // against the repeated ones.
    frame();
    const testing::AllocationScope scope;
    for (int k = 0; k < 5; ++k) frame();
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant::ui
