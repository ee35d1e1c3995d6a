// The element painters on one element at a time at a known cell: zones,
// changed markers, masking, the open list's placement and the per-element
// change detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/peq_param.h"
#include "params/string_params.h"
#include "tests/params/registry_support.h"
#include "tests/support/alloc_counter.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/skin/skin_store.h"
#include "ui/widgets/eq_curve.h"
#include "ui/widgets/paint_widgets.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::number;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

constexpr int32_t kWindowW = 640, kWindowH = 720, kLine = 20;

EnumOption kMany[64];
const EnumOption kPresets[] = {{0, "a", "Preset one", 0, 1},
                               {1, "b", "Preset two", 0, 1},
                               {2, "c", "Preset three", 1, 1},
                               {3, "d", "Preset four", 0, 0},
                               {4, "e", "Preset five", 0, 1}};
const EnumOption kLong[] = {{0, "a", "An option whose text is much wider than the whole small window", 0, 0},
                            {1, "b", "Short", 0, 0}};

struct Rect {
    int32_t x, y, w, h;
};

class Widgets : public ::testing::Test {
protected:
    Widgets() {
        static char texts[64][16];
        for (int i = 0; i < 64; ++i) {
            std::snprintf(texts[i], sizeof texts[i], "Option %d", i);
            kMany[i] = {i, texts[i], texts[i], 0, 0};
        }
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, kPageProcessingView, 0, "Processing");
            yesNo(l, p, 1, "W", "Switch one");
            number(l, p, 2, "W", "Gain of the whole chain", 0.0f, -10.0f, 10.0f);
            put<PEnum>(l, p, 3, kMany, false, 64, 0, 0, makeHostNames(), "W", "Mode", makeLabelSet("Mode"));
            put<PEnumAction2>(l, p, 4, kPresets, 5, "Preset", makeLabelSet("Preset"));
            put<PString>(l, p, 5, 32, "", makeHostNames(), "W", "Password", makeLabelSet("Password"));
            put<PString>(l, p, 6, 32, "", makeHostNames(), "W", "Title", makeLabelSet("Password"));
            put<PDec>(l, p, 7, 5, 0, makeHostNames(), "W", "Port", makeLabelSet("Port"));
            put<PEnum>(l, p, 8, kLong, false, 2, 0, 0, makeHostNames(), "W", "Long", makeLabelSet("L"));
            put<PEnumAction>(l, p, 9, kMany, 64, "Action", makeLabelSet("Action"));
            put<PEnumAction2>(l, p, 10, kMany, 64, "Presets", makeLabelSet("Presets"));
            put<PPeq>(l, p, 12, uint8_t(0), PeqSource{nullptr, 32, 9, -1, 0, -2}, int64_t(0), makeHostNames(),
                      "W", "Curve", makeLabelSet("Curve"));
            put<PPeq>(l, p, 13, uint8_t(1), PeqSource{nullptr, 32, 30, -1, 0, -2}, int64_t(0),
                      makeHostNames(), "W", "Delays", makeLabelSet("Delays"))
                ->setClickable(0);
            put<PFloat>(l, p, 11, -100.0f, 100.0f, 0.0f, 0.0f, 2, 1.0f, makeHostNames(), "W", "Level",
                        makeLabelSet("Level|%.2f dB"), 1.0f);
        };
        list = std::make_unique<ParamList>(core, catalogue);
        load_skin_images(gui, 0);
        gui.resize(kWindowW, kWindowH);
        f.current = kAreaMain;
        PageArea& a = f.areas[kAreaMain];
        a.innerX = a.innerY = a.cellInsetLeft = 0;
        a.scaleX = a.scaleY = 1.0f;
        a.margin = 4;
        a.repaint = 1;
        a.windowWidth = kWindowW;
        a.windowHeight = kWindowH;
        f.widgetLineHeight = kLine;
    }

    Param& el(int32_t id) { return *list->find(id); }

    // Paints `e` with its cell at (x, y), w x h, as the first element of a
    // new frame.
    void paintAt(Param& e, int32_t x, int32_t y, int32_t w, int32_t h, bool overlay = false) {
        e.setWidth(w)->setExtraHeight(0)->setHeight(h)->setSpacing(0);
        PageArea& a = f.areas[f.current];
        a.cursorUnitsX = x;
        a.cursorUnitsY = y;
        a.cursorPixelsX = a.cursorPixelsY = 0;
        if (!overlay) f.widgets.beginFrame(&gui);
        f.zoneCount = 0;
        gui.beginFrame();
        paint_widgets(f, gui, e, e, overlay);
    }

    std::vector<ClickZone> zonesOf(uint8_t kind) const {
        std::vector<ClickZone> out;
        for (int32_t i = 0; i < f.zoneCount; ++i)
            if (f.zones[i].kind == kind) out.push_back(f.zones[i]);
        return out;
    }

    std::vector<uint32_t> pixels(const Rect& r) const {
        std::vector<uint32_t> out;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) out.push_back(gui.pixel(x, y));
        return out;
    }

    void clear() { fill_rect(gui, 0, 0, kWindowW, kWindowH, 0x404040); }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    GuiState gui;
    FrameState f;
};

// Each kind's zone over the rectangle its kind gives (cell 100, 200, 300 x 40,
// margin 4, line 20 high at y 210).
TEST_F(Widgets, ZonesOfEachKind) {
    const struct {
        int32_t id;
        uint8_t kind;
        Rect want;
        int32_t sub;
    } cases[] = {
        {1, kZoneSwitch, {100, 200, 300, 40}, 0},
        {2, kZoneSlider, {100, 200, 300, 40}, 0},
        {3, kZoneChoice, {104, 210, 292, 20}, kSubClosedBox},
        {4, kZoneChoice, {104, 210, 292, 20}, kSubClosedBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        paintAt(el(c.id), 100, 200, 300, 40);
        const auto z = zonesOf(c.kind);
        ASSERT_EQ(z.size(), 1u);
        EXPECT_EQ(z[0].x, c.want.x);
        EXPECT_EQ(z[0].y, c.want.y);
        EXPECT_EQ(z[0].w, c.want.w);
        EXPECT_EQ(z[0].h, c.want.h);
        EXPECT_EQ(z[0].id, c.id);
        EXPECT_EQ(z[0].sub, c.sub);
    }
}

// Changed markers at (R - 4, line y + 3) white and (R - 5, line y + 4) black,
// the lower pair at (R - 4, line y + L - 4) and (R - 5, line y + L - 5); a
// slider on two half lines drops the lower one.
TEST_F(Widgets, ChangedMarkers) {
    static_cast<PBool&>(el(1)).setValue(true);
    static_cast<PFloat&>(el(2)).setValue(3.0f);
    const struct {
        int32_t id;
        int32_t width;
        bool lower;
    } cases[] = {{1, 300, false}, {2, 300, true}, {2, 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id * 1000 + c.width);
        clear();
        paintAt(el(c.id), 100, 200, c.width, 40);
        const int32_t r = 100 + c.width - 4, ly = 210;
        EXPECT_EQ(gui.pixel(r - 4, ly + 3), 0xffffffu);
        EXPECT_EQ(gui.pixel(r - 5, ly + 4), 0u);
        const bool lowerWhite = gui.pixel(r - 4, ly + kLine - 4) == 0xffffffu;
        const bool lowerBlack = gui.pixel(r - 5, ly + kLine - 5) == 0u;
        EXPECT_EQ(lowerWhite && lowerBlack, c.lower);
    }
}

// A slider's texts draw nothing into the bar's 3-pixel right end cap, and
// on one line the value keeps 4 clear columns from the caption: across
// cell widths, the columns that differ from the bar drawn alone.
TEST_F(Widgets, SliderTextsKeepOffTheCapAndApart) {
    PFloat& level = static_cast<PFloat&>(el(11));
    level.valueFromText(0, "-12.34");  // stored: no changed marker
    const SkinImage& back = gui.skin.sets[image_set_index("sliderback")];
    const SkinImage& bar = gui.skin.sets[image_set_index("sliderbar")];
    GuiState ref;
    load_skin_images(ref, 0);
    ref.resize(kWindowW, kWindowH);
    int32_t oneLine = 0;
    for (int32_t w = 70; w <= 140; ++w) {
        SCOPED_TRACE(w);
        clear();
        paintAt(level, 100, 200, w, 40);
        const int32_t boxX = 104, boxW = w - 8, ly = 210;
        fill_rect(ref, 0, 0, kWindowW, kWindowH, 0x404040);
        draw_framed_image(ref, boxX, ly, boxW, kLine, back, false, false, false);
        draw_framed_image(ref, boxX + 1, ly, int32_t(0.5f + float(boxW - 2) * level.toSliderPosition()),
                          kLine, bar, false, false, false);
        std::vector<bool> inked(size_t(boxW), false);
        int32_t top = kLine, bottom = -1;
        for (int32_t y = ly; y < ly + kLine; ++y)
            for (int32_t x = boxX; x < boxX + boxW; ++x)
                if (gui.pixel(x, y) != ref.pixel(x, y)) {
                    inked[size_t(x - boxX)] = true;
                    top = std::min(top, y - ly);
                    bottom = std::max(bottom, y - ly);
                }
        int32_t last = -1;
        for (int32_t i = 0; i < boxW; ++i)
            if (inked[size_t(i)]) last = i;
        ASSERT_GE(last, 0);
        EXPECT_LT(last, boxW - 3);
        if (bottom - top > 14) continue;  // two half lines
        ++oneLine;
        // The widest run of clear columns between the first and last ink.
        int32_t run = 0, widest = 0;
        bool started = false;
        for (int32_t i = 0; i <= last; ++i) {
            started = started || inked[size_t(i)];
            run = started && !inked[size_t(i)] ? run + 1 : 0;
            widest = std::max(widest, run);
        }
        EXPECT_GE(widest, 4);
    }
    EXPECT_GT(oneLine, 10);
}

// The engine's response: +3 at 44.1 kHz, -3 at 48 kHz.
struct FlatResponse : BandCurveBuilder {
    void buildBandCurve(const PeqBands&, float rate, int32_t n, float* out, uint8_t) const override {
        for (int32_t j = 0; j < n; ++j) out[j] = rate < 46000.0f ? 3.0f : -3.0f;
    }
};

// The equaliser curve in its box (cell 100, 200, 300 x 100: box 104, 292 wide,
// inner 290 x 98): its zone, outline and grid, the band values, the two
// response curves and the readout of the band under the pointer.
TEST_F(Widgets, EqualiserCurve) {
    constexpr int32_t X = 104, Y = 200, W = 290, G = 98;
    EXPECT_EQ(eq_frequency_column(10.0, W), 0);
    EXPECT_EQ(eq_frequency_column(1000.0, W), int32_t(0.5917 * W + 0.5));
    EXPECT_EQ(eq_frequency_column(24000.0, W), W);
    EXPECT_EQ(eq_frequency_column(30000.0, W), W);

    auto countInk = [&](bool alongRow, int32_t at) {
        int32_t n = 0;
        const int32_t end = alongRow ? W : G;
        for (int32_t i = 0; i < end; ++i) {
            const uint32_t p = alongRow ? gui.pixel(X + 1 + i, at) : gui.pixel(at, Y + 1 + i);
            n += p != 0u ? 1 : 0;
        }
        return n;
    };
    const struct {
        int32_t id;
        uint32_t outline;
        int32_t levelLines, frequencyLines;
        bool zone;
    } cases[] = {{12, 0xC0C0C0, 17, 29, true}, {13, 0x383838, 2, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        clear();
        paintAt(el(c.id), 100, 200, 300, 100);
        EXPECT_EQ(gui.pixel(X, Y), c.outline);
        EXPECT_EQ(gui.pixel(X + 291, Y + 99), c.outline);
        EXPECT_EQ(countInk(false, X + 2), c.levelLines);
        EXPECT_EQ(countInk(true, Y + 3), c.frequencyLines);
        EXPECT_TRUE(gui.dirtyRect.minX <= X && gui.dirtyRect.maxX >= X + 292 && gui.dirtyRect.minY <= Y &&
                    gui.dirtyRect.maxY >= Y + 100);
        const auto z = zonesOf(kZoneEqCurve);
        ASSERT_EQ(z.size(), c.zone ? 1u : 0u);
        if (c.zone) {
            EXPECT_TRUE(z[0].x == X + 1 && z[0].y == Y + 1 && z[0].w == W && z[0].h == G);
        }
    }

    // Bands at 0 on the middle row; no response without a builder.
    PPeq& curve = static_cast<PPeq&>(el(12));
    clear();
    paintAt(curve, 100, 200, 300, 100);
    const int32_t middle = Y + 1 + int32_t(0.5 * G + 0.5);
    EXPECT_EQ(gui.pixel(X + 1 + 10 * W / 32, middle), 0x408030u);
    const auto noResponse = pixels({X + 1, Y + 1, W, G});
    EXPECT_EQ(std::count(noResponse.begin(), noResponse.end(), 0xFFFFFFu), 0);
    FlatResponse response;
    f.widgets.curveBuilder = &response;
    clear();
    paintAt(curve, 100, 200, 300, 100);
    f.widgets.curveBuilder = nullptr;
    const int32_t rowUp = Y + 1 + int32_t(0.5 * G * (1.0 - 3.0 / 9.0) + 0.5);
    const int32_t rowDown = Y + 1 + int32_t(0.5 * G * (1.0 + 3.0 / 9.0) + 0.5);
    EXPECT_EQ(gui.pixel(X + 1 + W / 2, rowUp), 0x808080u);
    EXPECT_EQ(gui.pixel(X + 1 + W / 2, rowDown), 0xFFFFFFu);

    // The readout while the pointer is on this curve's zone of the last frame.
    const Rect readout{X + 4, Y + 4, 192, 16};
    auto withPointerOn = [&](int32_t id) {
        const ClickZone published[2] = {{0, 0, 1, 1, kZoneSwitch, 1, 0},
                                        {X + 1, Y + 1, W, G, kZoneEqCurve, id, 0}};
        f.widgets.zones.publish(published, 2);
        f.hoverZone = 1;
        f.widgets.hoverFraction = 0.5f;
        clear();
        paintAt(curve, 100, 200, 300, 100);
        f.hoverZone = -1;
        return pixels(readout);
    };
    clear();
    paintAt(curve, 100, 200, 300, 100);
    const auto quiet = pixels(readout);
    EXPECT_NE(withPointerOn(12), quiet);
    EXPECT_EQ(withPointerOn(13), quiet);
}

// Hovered: a zone of the last published frame under the pointer carries the
// element's id, or for a mini display, the link to its page (kind 2 with
// that page's id).  Pressed: the button is down on such a zone, or the
// element's list or text field is open.
TEST_F(Widgets, HoverAndPressFromTheZonesUnderThePointer) {
    const struct {
        uint8_t kind;
        int32_t zoneId;
        std::vector<int32_t> hovered;
    } cases[] = {
        {kZonePageLink, 10245, {10420}},
        {kZonePageLink, 10228, {10419}},
        {kZonePageLink, 10181, {10421, 10666}},
        {kZonePageLink, 10191, {10423}},
        {kZonePageLink, 10190, {10424}},
        {kZoneSwitch, 10181, {}},
        {kZonePageLink, 10178, {}},
        {kZoneSwitch, 1, {1}},
    };
    const int32_t elements[] = {1, 2, 10419, 10420, 10421, 10423, 10424, 10666};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoneId);
        const ClickZone published[2] = {{0, 0, 5, 5, kZoneSlider, 2, 0},
                                        {10, 10, 50, 20, c.kind, c.zoneId, 0}};
        f.widgets.zones.publish(published, 2);
        f.hoverZone = 1;
        for (int32_t d : elements) {
            const bool want = std::find(c.hovered.begin(), c.hovered.end(), d) != c.hovered.end();
            EXPECT_EQ(element_hovered(f, d), want) << d;
        }
    }
    f.hoverZone = -1;
    for (int32_t d : elements) EXPECT_FALSE(element_hovered(f, d));

    const ClickZone published[2] = {{0, 0, 5, 5, kZoneSlider, 2, 0}, {10, 10, 50, 20, kZoneSwitch, 1, 0}};
    f.widgets.zones.publish(published, 2);
    const struct {
        bool held;
        int32_t pressedZone, openList;
        int32_t element;
        bool pressed;
    } presses[] = {{true, 1, -1, 1, true},  {false, 1, -1, 1, false}, {true, 0, -1, 1, false},
                   {false, -1, 3, 3, true}, {false, -1, 5, 5, true},  {false, -1, 1, 1, false}};
    for (const auto& c : presses) {
        SCOPED_TRACE(c.element * 10 + c.pressedZone);
        f.buttonHeld = c.held;
        f.pressedZone = c.pressedZone;
        f.lastListOpen = c.openList >= 0;
        f.lastOpenListId = c.openList;
        EXPECT_EQ(element_pressed(f, el(c.element)), c.pressed);
    }
    f.buttonHeld = f.lastListOpen = false;
    f.pressedZone = f.lastOpenListId = -1;

    // The switch under the pointer is drawn with its hover pictures.
    auto switchPixels = [&](int32_t hoverZone) {
        f.hoverZone = hoverZone;
        clear();
        paintAt(el(1), 100, 200, 300, 40);
        f.hoverZone = -1;
        return pixels({100, 200, 300, 40});
    };
    EXPECT_NE(switchPixels(1), switchPixels(0));
}

// A masked field's pixels are those of the same field showing as many "*",
// whatever its text; an unmasked one shows its text.
TEST_F(Widgets, MaskedFieldShowsOnlyStars) {
    PString& password = static_cast<PString&>(el(5));
    PString& title = static_cast<PString&>(el(6));
    password.setMasked(true);
    const Rect cell{100, 200, 300, 40};
    auto field = [&](PString& p, const char* text) {
        p.setValue(text);
        clear();
        paintAt(p, cell.x, cell.y, cell.w, cell.h);
        return pixels(cell);
    };
    const auto alpha = field(password, "alpha");
    const auto omega = field(password, "omega");
    const auto stars = field(title, "*****");
    EXPECT_EQ(alpha, omega);
    EXPECT_EQ(alpha, stars);
    EXPECT_NE(field(title, "alpha"), field(title, "omega"));
    // More characters than fit: as many "*" as are shown.
    password.setValue("abcdefghijklmnopqrstuvwxyz0123");
    clear();
    paintAt(password, cell.x, cell.y, 200, 40);
    const auto longMasked = pixels({100, 200, 200, 40});
    title.setValue("******************************");
    clear();
    paintAt(title, cell.x, cell.y, 200, 40);
    EXPECT_EQ(longMasked, pixels({100, 200, 200, 40}));
}

// A zero number being edited and a field without room for one character
// show only the value box's background.
TEST_F(Widgets, EmptyFields) {
    PDec& port = static_cast<PDec&>(el(7));
    const struct {
        int32_t width;
        bool pressed;
        bool empty;
    } cases[] = {{300, true, true}, {300, false, false}, {60, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        f.widgets.focusId = c.pressed ? 7 : -1;
        f.widgets.editCaret = 0;
        clear();
        paintAt(port, 100, 200, c.width, 40);
        const auto z = zonesOf(kZoneTextField);
        ASSERT_EQ(z.size(), 1u);
        const int32_t B = z[0].w;
        const int32_t boxX = z[0].x - 2;  // the value box: (cell x + w + 14, line y, B + 2, L)
        if (c.width == 60) {
            EXPECT_EQ(B, 8);
        }
        const auto shown = pixels({boxX + 6, 210, B - 4, kLine});
        GuiState ref;
        load_skin_images(ref, 0);
        ref.resize(kWindowW, kWindowH);
        fill_rect(ref, 0, 0, kWindowW, kWindowH, 0x404040);
        draw_framed_image(ref, 100, 200, c.width, 40, ref.skin.sets[image_set_index("widget_panel2")], false,
                          c.pressed, false);
        draw_framed_image(ref, boxX, 210, B + 2, kLine, ref.skin.sets[image_set_index("widget_enumPulldown")],
                          false, c.pressed, false);
        std::vector<uint32_t> background;
        for (int32_t y = 210; y < 210 + kLine; ++y)
            for (int32_t x = boxX + 6; x < boxX + 2 + B; ++x) background.push_back(ref.pixel(x, y));
        EXPECT_EQ(shown == background, c.empty);
    }
    f.widgets.focusId = -1;
}

// The open list: below, flipped above, rows shrunk to 32, moved up, shrunk
// to 24 (16 for presets) and then a 48-pixel scroll bar at the window's top.
TEST_F(Widgets, OpenListPlacement) {
    const struct {
        const char* name;
        int32_t id, options, cellY, cellH;
        int32_t top, row, shown;
        bool scroll;
    } cases[] = {
        {"below", 3, 3, 100, 40, 130, 32, 3, false},
        {"flipped above", 3, 5, 600, 40, 450, 32, 5, false},
        {"rows shrunk to 32, moved up", 3, 21, 0, 80, 48, 32, 21, false},
        {"moved up", 3, 20, 100, 40, 80, 32, 20, false},
        {"rows of 25", 3, 28, 100, 40, 0, 25, 28, false},
        {"scroll bar", 3, 40, 100, 40, 0, 24, 30, true},
        {"actions of 24", 9, 40, 100, 40, 0, 24, 30, true},
        {"presets of 18", 10, 40, 100, 40, 0, 18, 40, false},
        {"presets of 16", 10, 60, 100, 40, 0, 16, 45, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PEnum& e = static_cast<PEnum&>(el(c.id));
        e.setOptionCount(c.options);
        f.widgets.focusId = c.id;
        paintAt(e, 100, c.cellY, 300, c.cellH);
        paintAt(e, 100, c.cellY, 300, c.cellH, true);
        const auto z = zonesOf(kZoneChoice);
        ASSERT_FALSE(z.empty());
        EXPECT_EQ(z[0].sub, 0);
        EXPECT_EQ(z[0].y, c.top);
        EXPECT_EQ(z[0].h, c.row);
        const bool scroll = z.back().sub == kSubScrollBar;
        EXPECT_EQ(scroll, c.scroll);
        EXPECT_EQ(int32_t(z.size()) - (scroll ? 1 : 0), c.shown);
        if (scroll) {
            EXPECT_EQ(z.back().y, 0);
            EXPECT_EQ(z.back().w, 48);
            EXPECT_EQ(z.back().h, c.shown * c.row);
            EXPECT_EQ(z.back().x, z[0].x + z[0].w);
        }
    }
    f.widgets.focusId = -1;
}

// A list wider than the window sits at x 0 with the window's width.
TEST_F(Widgets, WideListClampedToTheWindow) {
    f.areas[kAreaMain].windowWidth = 200;
    f.widgets.focusId = 8;
    paintAt(el(8), 20, 100, 150, 40);
    paintAt(el(8), 20, 100, 150, 40, true);
    const auto z = zonesOf(kZoneChoice);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0].x, 0);
    EXPECT_EQ(z[0].w, 200);
    f.widgets.focusId = -1;
}

// A selected two-row preset lights both its rows; one without its highlight
// byte lights nothing.
TEST_F(Widgets, TwoRowPresetHighlightsBothRows) {
    PEnum& e = static_cast<PEnum&>(el(4));
    f.widgets.focusId = 4;
    auto list = [&](int32_t selected) {
        e.setIndex(selected);
        clear();
        paintAt(e, 100, 100, 300, 40);
        paintAt(e, 100, 100, 300, 40, true);
        return zonesOf(kZoneChoice);
    };
    const auto base = list(0);
    ASSERT_EQ(base.size(), 5u);
    const Rect upper{base[1].x + 12, base[1].y + base[1].h / 2 + 2, base[1].w - 24, base[1].h / 2 - 4};
    const Rect lower{base[2].x + 12, base[2].y + 2, base[2].w - 24, base[2].h / 2 - 4};
    const auto upperNone = pixels(upper), lowerNone = pixels(lower);
    list(2);
    EXPECT_NE(pixels(upper), upperNone);
    EXPECT_NE(pixels(lower), lowerNone);
    list(3);  // no highlight byte: as when another option is picked
    const Rect third{base[3].x + 12, base[3].y + 2, base[3].w - 24, base[3].h / 2 - 4};
    const auto thirdPicked = pixels(third);
    list(0);
    EXPECT_EQ(pixels(third), thirdPicked);
    f.widgets.focusId = -1;
}

// The overlay pass draws and registers nothing but the pressed choice's list.
TEST_F(Widgets, OverlayPassOnlyTheOpenList) {
    const struct {
        int32_t id;
        int32_t focus;
        bool drawn;
    } cases[] = {{1, 1, false}, {2, 2, false}, {3, -1, false}, {5, 5, false}, {3, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        f.widgets.focusId = c.focus;
        static_cast<PEnum&>(el(3)).setOptionCount(3);
        paintAt(el(c.id), 100, 100, 300, 40, true);
        EXPECT_EQ(f.zoneCount > 0, c.drawn);
        EXPECT_EQ(!gui.dirtyRect.empty(), c.drawn);
    }
    f.widgets.focusId = -1;
}

// Elements after the 320th repaint every frame, are counted and reported
// once; the first 320 repaint only on a change.
TEST_F(Widgets, ElementsPastTheRememberedOnes) {
    Param& e = el(1);
    e.setWidth(10)->setExtraHeight(0)->setHeight(1)->setSpacing(0);
    bool drew[330] = {};
    auto frame = [&] {
        f.widgets.beginFrame(&gui);
        f.zoneCount = 0;
        for (int32_t i = 0; i < 330; ++i) {
            (void)e.pollChanged(0);
            gui.beginFrame();
            f.areas[kAreaMain].cursorUnitsX = 0;
            f.areas[kAreaMain].cursorUnitsY = (i % 30) * 22;
            paint_widgets(f, gui, e, e, false);
            drew[i] = !gui.dirtyRect.empty();
        }
    };
    f.areas[kAreaMain].repaint = 1;
    frame();
    f.areas[kAreaMain].repaint = 0;
    int64_t allocations = 0;
    {
        brevant::testing::AllocationScope scope;
        frame();
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    for (int32_t i = 0; i < 330; ++i) EXPECT_EQ(drew[i], i >= kTrackedElements) << i;
    EXPECT_EQ(f.widgets.untrackedElements, 10);
    EXPECT_EQ(f.widgets.untrackedMessages, 1);
    EXPECT_NE(std::strstr(f.widgets.untrackedMessage, "320"), nullptr);
}

// A side or bottom panel polls slot 2 and leaves the main page's flag; a copy
// polls slot 1.
TEST_F(Widgets, ObserverSlots) {
    const struct {
        int32_t area;
        int32_t taken;
    } cases[] = {
        {kAreaMain, 0}, {kAreaTopBar, 0}, {kAreaBottomFirst, 2}, {kAreaStatusBar, 2}, {kAreaLeftColumn, 2}};
    f.areas[kAreaMain].repaint = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        PageArea& a = f.areas[c.area];
        a = f.areas[kAreaMain];
        f.current = c.area;
        Param& e = el(1);
        e.markChanged();
        paintAt(e, 100, 100, 300, 40);
        for (int slot : {0, 1, 2, 3}) EXPECT_EQ(e.pollChanged(slot), slot != c.taken) << slot;
        f.current = kAreaMain;
    }
    // Slot 2's flag taken by another reader: a bottom-panel element repaints
    // in a forced frame only.
    f.current = kAreaBottomFirst;
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        Param& e = el(1);
        e.markChanged();
        (void)e.pollChanged(2);
        f.areas[kAreaBottomFirst].repaint = uint8_t(forced);
        paintAt(e, 100, 100, 300, 40);
        EXPECT_EQ(!gui.dirtyRect.empty(), forced);
    }
    f.current = kAreaMain;
}

}  // namespace
}  // namespace brevant::ui
