// The level, dB scale, resampler and mini displays and the warning box
// through the painter dispatch, one frame per case at a known cell.
#include "ui/displays/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/stage_displays.h"
#include "params/status_displays.h"
#include "platform/log/error_state.h"
#include "tests/support/alloc_counter.h"
#include "ui/displays/status.h"
#include "ui/displays/warning_box.h"
#include "ui/frame/frame_state.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/meter.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"
#include "ui/widgets/paint_widgets.h"
#include "ui/window/actions.h"

namespace brevant::ui {
namespace {

// Paints single display elements into an off-screen surface and checks the pixels, click zones and
// meter slots they leave behind. Most tests set up an element, send it through the fixture's paint
// helper and read the result from the shared GuiState and FrameState. Where an exact bar is
// expected, the same bar is drawn by a direct draw_meter_bar call into a second surface and the
// two areas are compared. Both surfaces must therefore start from the same skin, size and
// background, and a test that paints twice has to clear in between if old pixels could show
// through. The last tests check text and format helpers without a surface, then that a repeated
// round of paints allocates nothing.
constexpr uint32_t kBackground = 0x404040u;
constexpr int32_t kW = 640, kH = 480;

struct Rect {
    int32_t x, y, w, h;
};

// Keeps two surfaces in the same starting state: gui takes what the painters draw, ref takes the
// expected picture. The frame is shared by all paints of a test, so hover, lock and repaint flags
// stay as a test leaves them until it sets them back.
class Values : public ::testing::Test {
protected:
    Values() {
        // Skin, fonts, size and fill are applied to both surfaces alike, because a difference here
        // would show up as a false mismatch in each comparison against ref.
        for (GuiState* g : {&gui, &ref}) {
            load_skin_images(*g, 0);
            load_fonts(*g);
            g->resize(kW, kH);
            fill_rect(*g, 0, 0, kW, kH, kBackground);
        }
        FrameState& f = *frame;
        f.current = kAreaMain;
        PageArea& a = f.areas[kAreaMain];
        // With no insets and a scale of 1, cell units equal window pixels, so a test can give a
        // cell at 100,50 and look for its pixels at exactly that place.
        a.innerX = a.innerY = a.cellInsetLeft = 0;
        a.scaleX = a.scaleY = 1.0f;
        a.margin = 4;
        // Asks for a full repaint; tests that look at the path without one set this to 0
        // themselves.
        a.repaint = 1;
        a.windowWidth = kW;
        a.windowHeight = kH;
        f.widgetLineHeight = 20;
    }

    // One frame of `e` with its cell at `cell`; the meter slots go on from
    // the last frame unless `newFrame`.
    void paint(Param& e, const Rect& cell, bool newFrame = true) {
        FrameState& f = *frame;
        PageArea& a = f.areas[kAreaMain];
        // The position is given wholly in units and the pixel part is zeroed, so nothing is
        // carried over from an element painted before.
        a.cursorUnitsX = cell.x;
        a.cursorUnitsY = cell.y;
        a.cursorPixelsX = a.cursorPixelsY = 0;
        // Extra height and spacing are zeroed so that the element fills just the given cell.
        e.setWidth(cell.w)->setExtraHeight(0)->setHeight(cell.h)->setSpacing(0);
        // Restarting at slot 0 makes a lone element use the first slot; a test that counts slots
        // over several elements passes false to keep the running number.
        if (newFrame) f.meterSlot = 0;
        f.widgets.beginFrame(&gui);
        // Zones of the previous paint are dropped here, so zones() reports just the element
        // painted last.
        f.zoneCount = 0;
        gui.beginFrame();
        paint_widgets(f, gui, e, e, false);
    }

    // Copies the rectangle row by row with the top byte masked off, so that two areas compare
    // equal on colour alone. The rectangle has to lie inside the surface, and two results can be
    // compared only if their sizes agree.
    std::vector<uint32_t> pixels(const GuiState& g, const Rect& r) const {
        std::vector<uint32_t> out;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) out.push_back(g.pixel(x, y) & 0xffffffu);
        return out;
    }
    std::vector<uint32_t> all(const GuiState& g) const { return pixels(g, {0, 0, kW, kH}); }
    // Brings back the fill the constructor made, for tests that paint more than one picture in the
    // same place.
    void clear(GuiState& g) { fill_rect(g, 0, 0, kW, kH, kBackground); }

    // Keeps the order in which the zones were added; the warning box tests rely on it when they
    // index the result.
    std::vector<ClickZone> zones(uint8_t kind) const {
        std::vector<ClickZone> out;
        for (int32_t i = 0; i < frame->zoneCount; ++i)
            if (frame->zones[i].kind == kind) out.push_back(frame->zones[i]);
        return out;
    }

    // The elements are built with a pointer to this area, so it lives in the fixture and outlasts
    // the elements a test creates.
    TextArea area;
    GuiState gui, ref;
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
};

// A history whose series read its newest point.
struct Newest {
    // The current value is written after the push, so it holds the given number whatever the push
    // does to it. Displays are given the address of h, so the Newest object must outlive them.
    explicit Newest(float a, float b, float c, float current) {
        h.entryDuration = -1.0f;
        h.push(a, b, c);
        h.current = current;
    }
    LevelHistory h;
};

// Mode -1 with gray -3: the bar of the compact styled layout is the full
// bar in colour 1, not the actual level's.
TEST_F(Values, OneValueDisplayFollowsItsGrayCode) {
    // The second number, -3, is the gray code under test; the level itself is 0.2, far enough from
    // a full bar for the two pictures to differ.
    Newest source(0.2f, -3.0f, 0.1f, 0.3f);
    PDisplayOne e(&area, 500, 0.0f, &source.h, 0, 1, -1, nullptr, -1, 0, LabelSet{});
    e.setCompact(1)->setStyleFlag(1);
    // The bar is inset by one pixel at the top and bottom of the cell: 50 + 1 = 51 and 200 - 2 =
    // 198.
    const Rect cell{100, 50, 20, 200}, meter{100, 51, 20, 198};
    paint(e, cell);
    MeterSlot slot;
    // The expected bar has level 1.0 and colour 1 in place of 0.2 and -1; the remaining history
    // values 0.1 and 0.3 are passed on unchanged.
    draw_meter_bar(ref, slot, meter.x, meter.y, meter.w, meter.h, true, 0.0f, 1.0f, false, -3.0f, 1, 0.1f,
                   false, 0.3f, true);
    EXPECT_EQ(pixels(gui, meter), pixels(ref, meter));
    // The counter-check draws the bar as it would look with the real level 0.2 and colour -1. It
    // must differ, or the equality above would prove nothing.
    clear(ref);
    MeterSlot other;
    draw_meter_bar(ref, other, meter.x, meter.y, meter.w, meter.h, true, 0.0f, 0.2f, false, -3.0f, -1, 0.1f,
                   false, 0.3f, true);
    EXPECT_NE(pixels(gui, meter), pixels(ref, meter));
    float actual = 0.5f;
    const struct {
        float gray;
        int32_t code;
    } codes[] = {{0, 0}, {-1, 3}, {-2, 2}, {-4, 22}, {-5, 23}, {-6, -1}, {0.5f, -1}};
    // Colour -1 lets the gray value choose: -1 gives 3 and -4 gives 22, while -6 and the ordinary
    // gray 0.5 stay at -1.
    for (const auto& c : codes) EXPECT_EQ(display_one_colour(-1, c.gray, actual), c.code) << c.gray;
    // An explicit colour such as 7 wins over the gray code, even over -3, and the level is left at
    // 0.5.
    EXPECT_EQ(display_one_colour(7, -3.0f, actual), 7);
    EXPECT_EQ(actual, 0.5f);
}

// A value that is not a number is drawn as 0 and reported as the engine's
// last message, which the display thread shows and logs.
TEST_F(Values, NotANumberIsReported) {
    // The error state is shared beyond this test, so it is reset first, to keep an older message
    // from satisfying the check, and again at the end, to keep this one from reaching later tests.
    reset_error_state();
    Newest source(std::nanf(""), 0.5f, 0.5f, 0.5f);
    PDisplayOne e(&area, 503, 0.0f, &source.h, 0, 1, 0, nullptr, -1, 0, LabelSet{});
    e.setCompact(1)->setStyleFlag(1);
    const Rect cell{100, 50, 20, 200}, meter{100, 51, 20, 198};
    paint(e, cell);
    EXPECT_TRUE(error_state().messagePending.load());
    // Searching backwards from position 0 can match just at the start, so this is a prefix test;
    // the rest of the message is not pinned.
    EXPECT_EQ(last_message().rfind("DisplayOne: Got NAN input for actual", 0), 0u) << last_message();
    MeterSlot slot;
    // Apart from the level, which becomes 0.0, the bar keeps its other values of 0.5.
    draw_meter_bar(ref, slot, meter.x, meter.y, meter.w, meter.h, true, 0.0f, 0.0f, false, 0.5f, 0, 0.5f,
                   false, 0.5f, true);
    EXPECT_EQ(pixels(gui, meter), pixels(ref, meter));
    reset_error_state();
}

// Plain layout, mode 0: nothing drawn, two slots taken.
TEST_F(Values, TwoValueDisplayInThePlainLayoutDrawsNothing) {
    Newest a(0.9f, 0.8f, 0.7f, 0.9f), b(0.6f, 0.5f, 0.4f, 0.6f);
    PDisplayTwo e(&area, 501, 0.0f, &a.h, &b.h, 0, 1, 4, "Hi", 0);
    const std::vector<uint32_t> before = all(gui);
    paint(e, {100, 50, 200, 40});
    EXPECT_EQ(all(gui), before);
    // The slots are taken although nothing was drawn, so the displays after this one keep their
    // slot numbers.
    EXPECT_EQ(frame->meterSlot, 2);
    // Mode 4 in the same layout draws.
    PDisplayTwo four(&area, 502, 0.0f, &a.h, &b.h, 0, 1, 4, "Hi", 4);
    // No clear is needed before this paint, since the check above has shown that the surface is
    // still untouched.
    paint(four, {100, 50, 200, 40});
    EXPECT_NE(all(gui), before);
}

// Slots taken per kind, with and without a repaint.
TEST_F(Values, MeterSlotsPerKind) {
    Newest a(0.5f, 0.5f, 0.5f, 0.5f);
    PDisplayOne one(&area, 510, 0.0f, &a.h, 0, 1, 0, nullptr, -1, 0, LabelSet{});
    PDisplayTwo two(&area, 511, 0.0f, &a.h, &a.h, 0, 1, 4, "", 4);
    PDisplayDbs dbs(&area, 512, 36.0f, 3, 0);
    PResample resample(&area, 513, 1);
    PSoundcardMini card(&area, 10666, makeLabelSet(""));
    PBandpassMini band(&area, 10419, makeLabelSet("%d-%d Hz"));
    PFmHiss hiss(&area, 514, nullptr);
    const struct {
        Param* e;
        int32_t slots;
    } cases[] = {{&one, 1}, {&two, 2}, {&dbs, 0}, {&resample, 1}, {&card, 1}, {&band, 0}, {&hiss, 3}};
    // The counts must agree with and without a repaint: if an element took its slots in just one
    // of the two, the elements after it would land on different slots from frame to frame.
    for (int repaint = 1; repaint >= 0; --repaint) {
        frame->areas[kAreaMain].repaint = uint8_t(repaint);
        int32_t expected = 0;
        frame->meterSlot = 0;
        for (const auto& c : cases) {
            // The last digit of the trace number is the repaint flag and the digits before it are
            // the element type.
            SCOPED_TRACE(c.e->getType() * 10 + repaint);
            paint(*c.e, {100, 50, 120, 60}, false);
            // Slots run on over the elements, so the expected values are 1, 3, 3, 4, 5, 5 and 8 in
            // each pass.
            expected += c.slots;
            EXPECT_EQ(frame->meterSlot, expected);
        }
    }
}

// The last two status values decide the result: its size is the first of them, and its sign is
// flipped when they differ. 1.5 and 1.25 give -1.5, while -0.5 twice stays -0.5. NaN is unequal to
// any number, so 2.0 with NaN gives -2.0.
TEST_F(Values, ResamplerRatioSign) {
    const float nan = std::nanf("");
    const struct {
        float first, second, want;
    } cases[] = {{1.5f, 1.5f, 1.5f}, {1.5f, 1.25f, -1.5f}, {-0.5f, -0.5f, -0.5f}, {2.0f, nan, -2.0f}};
    for (const auto& c : cases) {
        PResample e(&area, 520, 0);
        const float v[PResample::kValues] = {1.0f, 1.0f, 1.0f, c.first, c.second};
        e.setStatus(true, v);
        EXPECT_EQ(resample_signed_ratio(e), c.want) << c.first << " " << c.second;
    }
    PResample e(&area, 520, 0);
    const float v[PResample::kValues] = {nan, 1.0f, 1.0f, nan, nan};
    e.setStatus(true, v);
    // NaN does not compare equal to itself, so this case cannot go into the table and needs isnan.
    EXPECT_TRUE(std::isnan(resample_signed_ratio(e)));
    // The unequal line differs from the equal one in its marker only.
    const Rect cell{100, 50, 200, 40};
    std::vector<uint32_t> shown[2];
    for (int i = 0; i < 2; ++i) {
        PResample r(&area, 521, 0);
        // Both lines have the ratio 0.5; the second value 0.25 makes the pair unequal in the
        // second round.
        const float w[PResample::kValues] = {1.0f, 1.0f, 1.0f, 0.5f, i == 0 ? 0.5f : 0.25f};
        r.setStatus(true, w);
        clear(gui);
        paint(r, cell);
        shown[i] = pixels(gui, cell);
    }
    EXPECT_NE(shown[0], shown[1]);
}

// With the check box the body stops 36 pixels higher; the corner of the
// title bar and NO carry the same answer.
TEST_F(Values, WarningBoxLayout) {
    const std::string text(2000, 'w');
    std::string words;
    // 1500 characters are more than the body holds, so the wrapped text runs until the height
    // limit stops it.
    for (int i = 0; i < 300; ++i) words += "word ";
    WarningBoxRect r[2];
    for (int box = 0; box < 2; ++box) {
        PWarning w(&area, 10429 + box, 0, uint8_t(box), 0, 286, 170, "Title", words.c_str(), 1);
        frame->zoneCount = 0;
        r[box] = paint_warning_box(gui, *frame, w, kW, kH);
        // The box is centred: (640 - 286) / 2 = 177 and (480 - 170) / 2 = 155.
        EXPECT_EQ(r[box].x, (kW - 286) / 2);
        EXPECT_EQ(r[box].y, (kH - 170) / 2);
        const int32_t e = gui.text.smallFont.cellHeight;
        EXPECT_LT(r[box].textBottom, r[box].textLimit);
        // Together with the check above this says the body is filled as far as it goes: the last
        // line ends before the limit, and one more line with its gap of 2 would reach or pass it.
        EXPECT_GE(r[box].textBottom + e + 2 + e, r[box].textLimit);
        const auto box12 = zones(kZoneWarningBox);
        ASSERT_EQ(box12.size(), 1u);
        EXPECT_EQ(box12[0].x, r[box].x);
        EXPECT_EQ(box12[0].w, 286);
        const auto answers = zones(kZoneWarningButton);
        // The corner and the close button are there in both rounds; the check box adds a third
        // zone.
        ASSERT_EQ(answers.size(), box == 1 ? 3u : 2u);
        const SkinImage& image = gui.skin.sets[image_set_index("warningWindow")];
        // The corner zone is as wide as the skin image's right border and as high as its top
        // border, so it follows the skin and not a fixed size.
        EXPECT_EQ(answers[0].x, r[box].x + 286 - image.base.right);
        EXPECT_EQ(answers[0].y, r[box].y);
        EXPECT_EQ(answers[0].h, image.base.top);
        EXPECT_EQ(answers[0].sub, kWarningNo);
        EXPECT_EQ(answers[1].sub, kWarningClose);
        // The button row starts 38 pixels above the lower edge, here at 155 + 170 - 38 = 287.
        EXPECT_EQ(answers[1].y, r[box].y + 170 - 38);
    }
    EXPECT_EQ(r[0].textLimit - r[1].textLimit, 36);
    // A question box: YES, NO and the third button over the row, NO as the corner.
    PWarning q(&area, 10501, 0, 0, 0, 356, 136, "Bands", "Text", 0);
    frame->zoneCount = 0;
    const WarningBoxRect b = paint_warning_box(gui, *frame, q, kW, kH);
    const auto answers = zones(kZoneWarningButton);
    ASSERT_EQ(answers.size(), 4u);
    // Each row holds the answer, x and width, with -1 where the position is not checked. The three
    // buttons fill the box: 89 + 89 + 178 = 356. With the box at x = 142 they start at 142, 231
    // and 320.
    const int32_t want[4][3] = {{kWarningNo, -1, -1},
                                {kWarningYes, b.x, 89},
                                {kWarningNo, b.x + 89, 89},
                                {kWarningRemember, b.x + 178, 178}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(answers[size_t(i)].sub, want[i][0]);
        if (want[i][1] >= 0) {
            EXPECT_EQ(answers[size_t(i)].x, want[i][1]);
            EXPECT_EQ(answers[size_t(i)].w, want[i][2]);
        }
    }
    // Clamped to a small window.
    EXPECT_EQ(warning_box_rect(q, 200, 100).w, 200);
    EXPECT_EQ(warning_box_rect(q, 200, 100).x, 0);
}

// A box the walk reaches is drawn at the end of the frame: over the zones
// and pixels of the areas painted after its own.
TEST_F(Values, WarningBoxLiesOverLaterAreas) {
    PWarning w(&area, 10429, 0, 1, 0, 286, 170, "Title", "Text", 1);
    w.show(true);
    frame->widgets.beginFrame(&gui);
    frame->zoneCount = 0;
    frame->current = kAreaMain;
    PageArea& a = frame->areas[kAreaMain];
    a.cursorUnitsX = a.cursorUnitsY = 0;
    a.cursorPixelsX = a.cursorPixelsY = 0;
    paint_widgets(*frame, gui, w, w, false);
    // The walk has just noted the box; no zone exists until paint_warning_boxes runs.
    EXPECT_EQ(frame->zoneCount, 0);
    // A later area's element under the box's centre.
    frame->addZone(0, 0, kW, kH, kZonePageLink, 10181, 0);
    fill_rect(gui, 0, 0, kW, kH, 0x123456u);
    paint_warning_boxes(*frame, gui, kW, kH);
    // Hit tests read the published zones, not the frame's array, so publishing has to come after
    // the box has added its own.
    frame->widgets.zones.publish(frame->zones, frame->zoneCount);
    const WarningBoxRect r = warning_box_rect(w, kW, kH);
    // The points lie in the body at 187,215, in the button row at 197,305 and in the title bar
    // corner at 461,157, so different zones of the box are tried.
    for (const auto& p : {std::pair{r.x + 10, r.y + 60}, std::pair{r.x + 20, r.y + r.h - 20},
                          std::pair{r.x + r.w - 2, r.y + 2}}) {
        ClickZone hit;
        ASSERT_TRUE(frame->widgets.zones.hitTest(p.first, p.second, hit));
        EXPECT_EQ(hit.id, 10429) << p.first << "," << p.second;
    }
    // The centre no longer has the fill colour, so the box was painted over the later area's
    // pixels as well.
    EXPECT_NE(gui.pixel(r.x + r.w / 2, r.y + r.h / 2) & 0xffffffu, 0x123456u);
    // Taken once: the next frame draws only what its walk reaches.
    frame->zoneCount = 0;
    paint_warning_boxes(*frame, gui, kW, kH);
    EXPECT_EQ(frame->zoneCount, 0);
}

// Locked settings: the zones carry -1 and the displays still show hover.
TEST_F(Values, MiniDisplayLinksAndHover) {
    PBandpassMini band(&area, 10419, makeLabelSet("%d-%d Hz"));
    band.setState(30, 15000, 1);
    const Rect cell{100, 400, 120, 20}, mini{100, 400, 115, 20};
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        frame->linksLocked = locked;
        // Hover is switched off before the first paint, so the picture kept as plain is free of it
        // in the second round too.
        frame->hoverZone = -1;
        clear(gui);
        paint(band, cell);
        const auto z = zones(kZonePageLink);
        ASSERT_EQ(z.size(), 1u);
        EXPECT_EQ(z[0].id, locked ? -1 : 10228);
        // A locked link has no target page, and its sub field carries the element's own id, 10419,
        // instead.
        EXPECT_EQ(z[0].sub, locked ? 10419 : 0);
        // The zone reaches 4 pixels beyond the cell above and below: 400 - 4 = 396 and 20 + 8 =
        // 28.
        EXPECT_EQ(z[0].y, 396);
        EXPECT_EQ(z[0].h, 28);
        const std::vector<uint32_t> plain = pixels(gui, mini);
        frame->widgets.zones.publish(frame->zones, frame->zoneCount);
        // The pointer onto it repaints it hovered, with nothing else changed.
        frame->hoverZone = 0;
        // With the repaint flag off, the change in the pixels can come from the hover alone; the
        // flag is set again for the next round.
        frame->areas[kAreaMain].repaint = 0;
        paint(band, cell);
        frame->areas[kAreaMain].repaint = 1;
        EXPECT_NE(pixels(gui, mini), plain);
    }
    frame->linksLocked = false;
    // The small warning links to Configuration.
    PWarningMini small(&area, 10418, makeLabelSet("%s|"), 0);
    small.setOwnText("A warning");
    paint(small, cell);
    const auto link = zones(kZonePageLink);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].id, 10178);
    const struct {
        int32_t id, type, page;
    } pages[] = {{10419, kTypeBandpassMini, 10228},       {10420, kTypeFmMini, 10245},
                 {10421, kTypeQualityLatencyMini, 10181}, {10666, kTypeSoundcardMini, 10181},
                 {10423, kTypeSoundcardMini, 10191},      {10424, kTypeSoundcardMini, 10190}};
    // The type alone does not settle the page: three sound card displays of one type lead to
    // 10181, 10191 and 10190 by their id.
    for (const auto& p : pages) EXPECT_EQ(mini_display_page(p.id, p.type), p.page) << p.id;
}

// Colour code -3 shows the full bar whatever the level.
TEST_F(Values, SoundcardMiniFullBar) {
    const Rect cell{100, 400, 60, 20}, meter{103, 400, 52, 19};
    std::vector<uint32_t> shown[3];
    const struct {
        float level;
        int32_t code;
    } cases[] = {{0.1f, -3}, {1.0f, -6}, {0.1f, -6}};
    // Codes -3 and -6 both map to colour 1, so the level makes the difference: 0.1 with -3 must
    // look like 1.0 with -6, and 0.1 with -6 must not.
    for (int i = 0; i < 3; ++i) {
        PSoundcardMini card(&area, 10666, makeLabelSet(""));
        card.setLevel(cases[i].level, cases[i].code);
        clear(gui);
        paint(card, cell);
        shown[i] = pixels(gui, meter);
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(shown[0], shown[2]);
}

// The strip's glyphs over a plain background: light 0xA0A0A0, mid 0x707070,
// third 0x888888; an inactive strip leaves the background as it was.
TEST_F(Values, DbScaleGlyphs) {
    PDisplayDbs dbs(&area, 530, 36.0f, 3, 0);
    const Rect cell{100, 50, 12, 182};
    paint(dbs, cell);
    // p = 180 / 36 = 5, zero row 50 + 15; centre rows trunc(5k + 1 + 65).
    const int32_t x0 = 100;
    // Each glyph is five rows of text, placed by its column from the cell's left edge; a dot
    // stands for untouched background. Two-digit levels have one entry per digit.
    const struct {
        int32_t level, column;
        const char* rows[5];
    } glyphs[] = {
        {0, 2, {"MLLM", "L..L", "L..L", "L..L", "MLLM"}},
        {6, 3, {"MLM", "L..", "LLM", "L.L", "MLM"}},
        {12, 3, {"L", "L", "L", "L", "L"}},
        {12, 5, {"LLM", "..L", ".LM", "LM.", "LLL"}},
        {18, 3, {"L", "L", "L", "L", "L"}},
        {18, 5, {"MLM", "L.L", "MLM", "L.L", "MLM"}},
        {24, 3, {"LT", ".L", "MT", "TM", "LL"}},
        {24, 6, {"LM", "LM", "LL", ".L", ".L"}},
        {30, 3, {"LT", ".L", "LT", ".L", "LT"}},
        {30, 6, {"TT", "LL", "LL", "LL", "TT"}},
    };
    const auto colour = [](char c) {
        return c == 'L' ? 0xA0A0A0u : c == 'M' ? 0x707070u : c == 'T' ? 0x888888u : kBackground;
    };
    for (const auto& g : glyphs) {
        // Level 30 has its centre at 5 * 30 + 66 = 216, so its glyph covers rows 214 to 218.
        const int32_t centre = g.level == 0 ? 66 : 5 * g.level + 66;
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t i = 0; g.rows[r][i] != 0; ++i)
                EXPECT_EQ(gui.pixel(x0 + g.column + i, centre - 2 + r) & 0xffffffu, colour(g.rows[r][i]))
                    << g.level << " row " << r << " column " << i;
        // The other levels have a tick two pixels wide at the left edge, with background next to
        // it. Level 0 is left out because its own glyph already starts at column 2.
        if (g.level > 0) {
            EXPECT_EQ(gui.pixel(x0, centre) & 0xffffffu, 0xA0A0A0u) << g.level;
            EXPECT_EQ(gui.pixel(x0 + 1, centre) & 0xffffffu, 0xA0A0A0u) << g.level;
            EXPECT_EQ(gui.pixel(x0 + 2, centre) & 0xffffffu, kBackground) << g.level;
        }
    }
    clear(gui);
    const std::vector<uint32_t> before = all(gui);
    dbs.setActive(false);
    paint(dbs, cell);
    EXPECT_EQ(all(gui), before);
    // Too narrow a cell draws nothing.
    dbs.setActive(true);
    paint(dbs, {100, 50, 4, 182});
    EXPECT_EQ(all(gui), before);
}

// The mini displays' texts and the sound-card colours.
TEST(MiniTexts, AccessorsByState) {
    TextArea area;
    char out[64];
    PFmMini fm(&area, 10420, makeLabelSet("%s"));
    fm.setStatus(1, 50, 1, 1, 1, 1, 15000.4f, "RADIO 1 EXTRA", 13);
    // The name is cut to 8 characters, so the blank after the 1 stays at the end.
    EXPECT_STREQ(fm_ps_text(fm, out, sizeof out), "RADIO 1 ");
    // The fraction of 15000.4 does not show in the text.
    EXPECT_STREQ(fm_lowpass_text(fm, out, sizeof out), "15000 Hz");
    EXPECT_TRUE(fm_emphasis_lit(fm));
    fm.setStatus(1, 0, 1, 1, 0, 0, 15000.0f, "RADIO", 5);
    EXPECT_STREQ(fm_ps_text(fm, out, sizeof out), "");
    EXPECT_STREQ(fm_lowpass_text(fm, out, sizeof out), "");
    EXPECT_FALSE(fm_emphasis_lit(fm));
    fm.setStatus(1, 75, 0, 1, 0, 0, 15000.0f, "RADIO", 5);
    EXPECT_FALSE(fm_emphasis_lit(fm));
    PQualityLatencyMini quality(&area, 10421, makeLabelSet("%d"));
    quality.setLevel(0.5f, 4096);
    EXPECT_STREQ(quality_value_text(quality, out, sizeof out), "4096");
    PBandpassMini band(&area, 10419, makeLabelSet("%d-%d Hz"));
    band.setState(21, 24000, 1);
    EXPECT_STREQ(bandpass_range_text(band, out, sizeof out), "21-24000 Hz");
    PSoundcardMini card(&area, 10423, makeLabelSet("FM"));
    EXPECT_STREQ(soundcard_label_text(card, out, sizeof out), "FM");
    const int32_t colours[][2] = {{-6, 1}, {-5, 23}, {-4, 22}, {-3, 1}, {-2, 2}, {-1, 3}, {0, 0}, {7, 0}};
    for (const auto& c : colours) {
        // Set anew for each case, because soundcard_colour can overwrite it: code -3 turns it into
        // 1.0, which gives the full bar.
        float level = 0.25f;
        EXPECT_EQ(soundcard_colour(c[0], level), c[1]) << c[0];
        EXPECT_EQ(level, c[0] == -3 ? 1.0f : 0.25f) << c[0];
    }
}

// Captions taken as formats print only the conversions the display expects.
TEST(CaptionFormat, OnlyExpectedConversions) {
    CaptionArg two[2];
    two[0].number = 30;
    two[1].number = 15000;
    CaptionArg text;
    text.isText = true;
    text.text = "RADIO";
    // A conversion prints when it is %d with a number or %s with a text argument; a mismatch, an
    // unknown letter or a lone percent sign prints nothing. From "%s %n %x" just the two blanks
    // remain, and "%5d" pads 30 to "   30".
    const struct {
        const char* format;
        const CaptionArg* args;
        int count;
        const char* want;
    } cases[] = {
        {"%d-%d Hz", two, 2, "30-15000 Hz"},
        {"%s", &text, 1, "RADIO"},
        {"%s %n %x", two, 2, "  "},
        {"%5d|%%", two, 1, "   30|%"},
        {"%s", two, 1, ""},
        {"%d", &text, 1, ""},
        {"FM", nullptr, 0, "FM"},
        {"%7d", two, 1, "     30"},
        {"%-8s|", &text, 1, "RADIO   |"},
        {"%", two, 1, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_STREQ(format_caption(out, sizeof out, c.format, c.args, c.count), c.want) << c.format;
    }
    char wide[64];
    // A huge width is cut to the buffer: 63 characters and the terminator fill the 64 bytes.
    EXPECT_EQ(std::strlen(format_caption(wide, sizeof wide, "%999999d", two, 1)), sizeof wide - 1);
    char small[4];
    // Four bytes hold three characters and the terminator, so "30-15000 Hz" ends after "30-".
    EXPECT_STREQ(format_caption(small, sizeof small, "%d-%d Hz", two, 2), "30-");
}

// No paint allocates.
TEST_F(Values, PaintsAllocateNothing) {
    Newest a(0.5f, 0.5f, 0.5f, 0.5f);
    PDisplayOne one(&area, 540, 0.0f, &a.h, 0, 1, 0, nullptr, -1, 1, LabelSet{});
    PDisplayTwo two(&area, 541, 0.0f, &a.h, &a.h, 0, 1, 4, "AB", 4);
    PDisplayDbs dbs(&area, 542, 36.0f, 3, 0);
    PResample resample(&area, 543, 1);
    PSoundcardMini card(&area, 10666, makeLabelSet("FM"));
    PBandpassMini band(&area, 10419, makeLabelSet("%d-%d Hz"));
    PFmMini fm(&area, 10420, makeLabelSet("%s"));
    fm.setStatus(1, 50, 1, 1, 1, 1, 15000.0f, "RADIO", 5);
    PQualityLatencyMini quality(&area, 10421, makeLabelSet("%d"));
    PWarningMini small(&area, 10418, makeLabelSet("Warning|"), 0);
    PWarning box(&area, 10429, 0, 1, 0, 286, 170, "Title", "Some text to wrap over the lines of the box", 1);
    box.show(true);
    Param* elements[] = {&one, &two, &dbs, &resample, &card, &band, &fm, &quality, &small, &box};
    // A first uncounted round, box included, lets anything that is set up on first use happen
    // before the counting starts.
    for (Param* e : elements) paint(*e, {100, 50, 120, 40});
    paint_warning_boxes(*frame, gui, kW, kH);
    // Counting begins where this object is made, so the elements and the first round stay outside
    // it.
    const brevant::testing::AllocationScope count;
    for (Param* e : elements) paint(*e, {100, 50, 120, 40});
    // The walk adds no zones for the box itself, so a larger number after the next call shows that
    // the box was really painted within the counted round.
    const int32_t zones = frame->zoneCount;
    paint_warning_boxes(*frame, gui, kW, kH);
    EXPECT_EQ(count.count(), 0);
    EXPECT_GT(frame->zoneCount, zones);
}

}  // namespace
}  // namespace brevant::ui
