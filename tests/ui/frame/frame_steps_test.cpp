// The state update of a frame over a small list: the list's repaint request,
// the history reads, a closed choice list, the preset chooser, the slider
// read-out under the pointer, the caret, the bypass state per area and the
// help box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/history/old_samples.h"
#include "params/display_sources.h"
#include "params/stage_displays.h"
#include "params/status_displays.h"
#include "tests/params/registry_support.h"
#include "tests/ui/frame/row_counter.h"
#include "ui/frame/help_box.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/image_sets.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

constexpr int32_t kChoice = 20, kChooser = 21, kSwitch = 22, kSlider = 23;
const EnumOption kOptions[] = {{0, "A", "A", 0, 0}, {1, "B", "B", 0, 0}};

// Rings of the engine and the presets rebuilt.
class Engine : public EngineView {
public:
    // Only index 5 has a ring. Any other index gives null, which the frame has to accept.
    OldSamples* historyRing(int index) override { return index == 5 ? &ring : nullptr; }
    bool bypass() const override { return bypassOn; }
    void buildPresetOptions(Param& p) override { rebuilt = p.getId(); }
    // Reports a change once and clears it in the same step, so the following frame sees none.
    bool applyModeRules(ParamList&) override { return std::exchange(modeChange, false); }
    bool modeChange = false;
    StageContext context;
    // Has to stay below context, because members are built in the order of declaration and the
    // ring takes the context.
    OldSamples ring{context, 19200, 1};
    bool bypassOn = false;
    int32_t rebuilt = -1;
};

// The bypass state each area's cells were placed with.
class BypassSeen : public CellSink {
public:
    explicit BypassSeen(const FrameState& f) : frame(f) {}
    // Reads the flag at the moment a cell is placed, because it can differ from one area to the
    // next within a frame.
    void cell(const PlacedCell& c) override { (frame.bypassShown ? dimmed : bright)[c.area] += 1; }
    const FrameState& frame;
    int32_t dimmed[kAreaCount] = {}, bright[kAreaCount] = {};
};

// RDS data whose getters report a text differing from the one they gave last.
class Rds : public RdsDisplaySource {
public:
    void getPsText(char* out, int32_t capacity, int32_t* length, bool* changed) override {
        *length = int32_t(std::min<size_t>(ps.size(), size_t(capacity - 1)));
        // The length was limited to capacity - 1, which leaves room for the terminator.
        std::memcpy(out, ps.data(), size_t(*length));
        out[*length] = '\0';
        // A caller that passes null gets the text but leaves lastPs alone, so the change is still
        // there for the next caller that asks.
        if (changed == nullptr) return;
        *changed = ps != lastPs;
        lastPs = ps;
    }
    // Always empty and never changed, so the PS text and the stamp are the only RDS inputs that
    // vary.
    void getRadioText(char* out, int32_t, int32_t* length, bool* changed) override {
        *out = '\0';
        *length = 0;
        if (changed != nullptr) *changed = false;
    }
    void getClockTimeText(char* out, int32_t capacity, int32_t* length, bool* changed) override {
        getRadioText(out, capacity, length, changed);
    }
    int32_t getRefreshStamp() override { return stamp; }
    std::string ps = "BREVANT", lastPs;
    int32_t stamp = 0;
};

class Steps : public ::testing::Test {
protected:
    Steps() {
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, kPageProcessingView, 0, "Processing");
            put<PHr>(l, p, -1, "Group", uint8_t(0), 1, -1, -1);
            put<PEnum>(l, p, kChoice, kOptions, false, 2, 0, 0, makeHostNames(), "S", "Choice",
                       makeLabelSet("Choice|%s"));
            put<PEnumAction2>(l, p, kChooser, kOptions, 2, "Preset", makeLabelSet("Preset|%s"));
            yesNo(l, p, kSwitch, "S", "Switch");
            yesNo(l, p, kSlider, "S", "Slider");
            put<PFmMini>(l, p, 10420, makeLabelSet("%s"));
            put<PRds>(l, p, 10260, nullptr, 0);
            page(l, p, kPageButtons, 0, "BUTTONS");
            yesNo(l, p, 30, "S", "Button")->setWidth(100)->setExtraHeight(0)->setHeight(10);
        };
        // The list is made after the catalogue's callback is set, as the pages come from that
        // callback.
        list = std::make_unique<ParamList>(core, catalogue);
        gui.text.smallFont.lineHeight = 16;
    }
    // Clears the sink first, so the result counts this frame alone and not the sum since the
    // start.
    int64_t frameRows(bool force = false) {
        sink.rows = 0;
        refresh_main_window(frame, gui, *list, engine, &sink, 1280, 720, force, 0.02f);
        return sink.rows;
    }
    // Two frames: the first paints whole, the second nothing.
    void settle() {
        // The first frame takes up whatever is pending and its rows are ignored. An assertion that
        // fails in here ends only this helper, not the calling test.
        frameRows();
        ASSERT_EQ(frameRows(), 0);
    }

    // core and catalogue are declared before the list made from them, so they are destroyed after
    // it.
    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    GuiState gui;
    FrameState frame;
    Engine engine;
    RowCounter sink;
};

TEST_F(Steps, RepaintRequestOfTheListRepaintsOnce) {
    settle();
    list->requestRepaint();
    EXPECT_EQ(frameRows(), 720);
    // The frame has used up its own request, so nothing is left to paint.
    EXPECT_EQ(frameRows(), 0);
    // The list's other observers keep theirs.
    EXPECT_TRUE(list->takeRepaintRequest(3));
}

// The status shows at most eight characters, so "LONGER PS TEXT" becomes "LONGER P". A stamp of 7
// instead of 0 replaces the text with the external mark. Every case also changes the text from the
// one before, which the poll on slot 3 relies on.
TEST_F(Steps, FmStatusShowsThePsTextAndLeavesItsChangeToTheRdsDisplay) {
    Rds rds;
    auto* element = static_cast<PRds*>(list->find(10260));
    element->setSource(&rds);
    const auto& fm = *static_cast<PFmMini*>(list->find(10420));
    const struct {
        const char* ps;
        int32_t stamp;
        const char* shown;
    } cases[] = {{"RADIO 1", 0, "RADIO 1"}, {"LONGER PS TEXT", 0, "LONGER P"}, {"RADIO 1", 7, "*EXTERN*"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        rds.ps = c.ps;
        rds.stamp = c.stamp;
        frameRows();
        EXPECT_STREQ(fm.text(), c.shown);
        // The element's other readers (here a web page's slot; the window's
        // own painter takes slot 0 in the frame) still see the new text.
        EXPECT_TRUE(element->pollChanged(3));
        // Polling uses up the change for that slot, so asking again gives false.
        EXPECT_FALSE(element->pollChanged(3));
    }
}

TEST_F(Steps, HistoryRingsAreEnteredForSlotsZeroAndTwo) {
    engine.ring.publishReadPosition(1234);
    frameRows();
    EXPECT_EQ(engine.ring.readerPosition(0), 1234);
    EXPECT_EQ(engine.ring.readerPosition(2), 1234);
    // Slot 3 is the counter-check: a frame that moved every reader would pass the two lines above.
    EXPECT_NE(engine.ring.readerPosition(3), 1234);
}

TEST_F(Steps, ClosingAChoiceListRepaintsEveryArea) {
    // The two choice types open a list over the window, so closing it repaints everything. The
    // switch never counts as an overlay and costs no rows.
    const struct {
        int32_t id;
        int64_t rowsAfterClose;
    } cases[] = {{kChoice, 720}, {kChooser, 720}, {kSwitch, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        settle();
        frame.input.openListId = c.id;
        frame.input.listOpen = true;
        frameRows();
        // Checked while the list is still open: the next frame finds it closed and has only this
        // note to tell that something must be painted over.
        EXPECT_EQ(frame.listOverlay, c.rowsAfterClose > 0);
        frame.input.listOpen = false;
        frame.input.openListId = -1;
        EXPECT_EQ(frameRows(), c.rowsAfterClose);
        EXPECT_EQ(frameRows(), 0);
    }
}

TEST_F(Steps, PresetChooserRebuildsItsOptionsWhenOpen) {
    settle();
    frame.input.presetListRebuild = true;
    EXPECT_EQ(frameRows(), 720);
    // The request alone repaints the window, but without an open chooser no options are rebuilt.
    EXPECT_EQ(engine.rebuilt, -1);
    EXPECT_EQ(frameRows(), 0);
    frame.input.openListId = kChooser;
    frame.input.listOpen = true;
    // Set again because the earlier frame consumed the first request.
    frame.input.presetListRebuild = true;
    frameRows();
    EXPECT_EQ(engine.rebuilt, kChooser);
    EXPECT_FALSE(frame.input.presetListRebuild.load());
}

TEST_F(Steps, PointerMovingOnASliderRedrawsOnlyItsReadOut) {
    settle();
    // A slider zone of the last frame under the pointer.
    const int32_t z = frame.publishedZones.load();
    // The extra zone goes into the slot after the last published one, so that slot must exist.
    ASSERT_LT(z, kMaxZones);
    frame.zones[z] = ClickZone{100, 100, 50, 20, 5, kSlider, 0};
    frame.publishedZones = z + 1;
    frame.input.hoveredZone = z;
    Param* slider = list->find(kSlider);
    Param* other = list->find(kSwitch);
    // Read on a web page's slot: the window's painter takes slot 0's in the frame.
    (void)slider->pollLabelsChanged(3);
    (void)other->pollLabelsChanged(3);
    // The second move repeats the first position and must redraw nothing. The last two change x
    // alone and y alone, so either one is enough.
    const struct {
        float x, y;
        bool redrawn;
    } moves[] = {{110, 105, true}, {110, 105, false}, {111, 105, true}, {111, 106, true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.x + m.y);
        // Put back before every frame, since drawing may rewrite the zone table and its published
        // count.
        frame.zones[z] = ClickZone{100, 100, 50, 20, 5, kSlider, 0};
        frame.publishedZones = z + 1;
        frame.input.pointerX = m.x;
        frame.input.pointerY = m.y;
        frameRows();
        EXPECT_EQ(slider->pollLabelsChanged(3), m.redrawn);
        EXPECT_FALSE(other->pollLabelsChanged(3));
        EXPECT_EQ(frame.hoverZone, z);
    }
}

TEST_F(Steps, ModeRuleChangeRepaintsAndDropsTheButton) {
    settle();
    frame.input.buttonDown = true;
    frameRows();
    // The frame copies the button from the input into its own state, so a mode change has to clear
    // both.
    EXPECT_TRUE(frame.buttonHeld);
    engine.modeChange = true;
    EXPECT_EQ(frameRows(), 720);
    EXPECT_FALSE(frame.input.buttonDown.load());
    EXPECT_FALSE(frame.buttonHeld);
}

TEST_F(Steps, MovedCaretRepaintsTheMainArea) {
    settle();
    // What a repaint of the main area copies (its page with the page tree).
    frame.areas[kAreaMain].repaint = 1;
    // Measures a repaint of the main area and uses it as the expected value below. The two
    // assertions make sure that it differs from a whole repaint, or the caret checks could not
    // tell them apart.
    const int64_t mainRows = frameRows();
    ASSERT_GE(mainRows, frame.areas[kAreaMain].h);
    ASSERT_LT(mainRows, 720);
    frame.input.editCaret = 3;
    EXPECT_EQ(frameRows(), mainRows);
    EXPECT_EQ(frameRows(), 0);
    frame.input.editCaret = 4;
    EXPECT_EQ(frameRows(), mainRows);
}

TEST_F(Steps, TopBarStaysBrightWhileBypassed) {
    BypassSeen seen(frame);
    frame.cells = &seen;
    engine.bypassOn = true;
    frameRows();
    // The counts above zero matter as much as the zeros: an area without cells would otherwise
    // pass.
    EXPECT_GT(seen.dimmed[kAreaMain], 0);
    EXPECT_EQ(seen.bright[kAreaMain], 0);
    EXPECT_GT(seen.bright[kAreaTopBar], 0);
    EXPECT_EQ(seen.dimmed[kAreaTopBar], 0);
}

// The box beside the pointer, kept in the window (n = 0 has s = 0: 240 wide).
TEST(HelpBox, PlacedInsideTheWindow) {
    std::string hundred(100, 'x');  // s 10: 360 wide; 4 estimated lines: 32 + 32
    // The box normally sits 16 right of and below the pointer, and textEnd is y + h. Wanted widths
    // fit 240 + 12 * s with s the whole root of the length: 7 characters give 2 and 264. At
    // pointer x 1000 the box would end at 1376, so x is 1280 - 16 - 360 = 904. At pointer y 700 it
    // would end at 780, so y is 700 - 16 - 64 = 620, above the pointer. A window of 300 by 100 is
    // filled completely.
    const struct {
        const char* text;
        int32_t px, py, w, h;
        HelpBoxRect want;
    } cases[] = {
        {"", 100, 100, 1280, 720, {116, 116, 240, 32, 148}},
        {hundred.c_str(), 100, 100, 1280, 720, {116, 116, 360, 64, 180}},
        {hundred.c_str(), 1000, 100, 1280, 720, {904, 116, 360, 64, 180}},
        {hundred.c_str(), 100, 700, 1280, 720, {116, 620, 360, 64, 684}},
        {hundred.c_str(), 100, 50, 300, 100, {0, 0, 300, 100, 100}},
        {"a\nb\nc\nd", 10, 10, 1280, 720, {26, 26, 264, 48, 74}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 8) + " " + std::to_string(c.px) + "," +
                     std::to_string(c.py));
        const HelpBoxRect r = helpBoxRect(c.text, c.px, c.py, c.w, c.h);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
        EXPECT_EQ(r.textEnd, c.want.textEnd);
    }
}

// Returns the first id from 1 upwards whose text is non-empty or empty, as asked, and -1 if there
// is none. Callers assert at least 1 before using it.
int32_t idWithHelp(const GuiState& gui, bool withText) {
    for (int32_t id = 1; id < kHelpTextCount; ++id) {
        if ((*HelpTexts::get(gui.helpTexts, id) != '\0') == withText) return id;
    }
    return -1;
}

TEST_F(Steps, HelpBoxOnlyForATextAndGoneWithIt) {
    load_skin_images(gui, 0);
    gui.text.smallFont.lineHeight = std::max(gui.text.smallFont.lineHeight, 1);
    settle();
    frame.input.pointerX = 300;
    frame.input.pointerY = 200;
    frame.hoverHelpId = idWithHelp(gui, false);
    ASSERT_GE(frame.hoverHelpId.load(), 1);
    // An id whose text is empty opens no box and costs no rows.
    EXPECT_EQ(frameRows(), 0);

    const int32_t id = idWithHelp(gui, true);
    ASSERT_GE(id, 1);
    // Uses the same pointer and window size as the frame, so the sampled pixel is the middle of
    // the box that will be drawn. It must be read before that frame.
    const HelpBoxRect box = helpBoxRect(HelpTexts::get(gui.helpTexts, id), 300, 200, 1280, 720);
    const uint32_t before = gui.pixel(box.x + box.w / 2, box.y + box.h / 2);
    frame.hoverHelpId = id;
    const int64_t rows = frameRows();
    EXPECT_GE(rows, box.h);
    // Showing the box leaves the rest of the window alone. Moving or hiding it repaints all 720
    // rows, as the old place has to be restored.
    EXPECT_LT(rows, 720);
    EXPECT_NE(gui.pixel(box.x + box.w / 2, box.y + box.h / 2), before);
    EXPECT_EQ(frameRows(), 0);
    // The pointer moved with the help still asked for: the box moves.
    frame.input.pointerX = 340;
    EXPECT_EQ(frameRows(), 720);
    EXPECT_EQ(frameRows(), 0);
    // Back to the first position, so that the box covers the sampled pixel again. Otherwise the
    // final comparison would hold even if hiding did nothing.
    frame.input.pointerX = 300;
    EXPECT_EQ(frameRows(), 720);
    // Hidden: the whole window repaints once and the box is gone.
    frame.hoverHelpId = -1;
    EXPECT_EQ(frameRows(), 720);
    EXPECT_EQ(gui.pixel(box.x + box.w / 2, box.y + box.h / 2), before);
}

TEST_F(Steps, LongHelpTextIsCutWhereTheBoxEnds) {
    load_skin_images(gui, 0);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line of help\n";
    // Set by hand instead of measured from the text: 100 high and ending at 110, far too small for
    // 40 lines.
    HelpBoxRect box{10, 10, 300, 100, 110};
    ASSERT_TRUE(gui.resize(400, 400));
    const int32_t rows = paint_help_box(gui, nullptr, text.c_str(), box);
    const int32_t th = gui.text.smallFont.cellHeight;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 40);
    // Every drawn line starts inside the box's text rows.
    const int32_t t = gui.skin.sets[image_set_index("helpWindowVelmor")].base.top;
    // The first line starts two thirds of a cell below the top border, each further one th + 2
    // lower, and the last must end by textEnd. For example, th 12 and t 8 give 10 + 8 + 8 + 12 =
    // 38 for one line and 14 more for each other, so six lines end at 108 and a seventh would pass
    // 110.
    EXPECT_LE(box.y + t + (2 * th) / 3 + (rows - 1) * (th + 2) + th, box.textEnd);
    EXPECT_LE(gui.dirtyRect.maxY, box.y + box.h);
}

}  // namespace
}  // namespace brevant::ui
