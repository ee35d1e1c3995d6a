// The page tree strip: the sections and the branch down to a page inside
// Repair, its rows and zones, the selected header, the indent, and the two
// entries a hover move repaints.
#include "ui/frame/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/status_displays.h"
#include "params/string_params.h"
#include "tests/params/registry_support.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::TestCore;

// Checks the page tree strip through the click zones it registers and the pixels it leaves. The
// fixture builds a small tree of pages on three levels and puts a level 2 page on show, so one
// section is open down to it. Tests paint either a whole frame or the strip alone, then collect
// the page links from the frame's zones and compare their ids, positions and dirty rows. Text
// position and header choice are measured against a second GUI state that holds only the header
// picture. The last test reads back values set on freshly added elements.
const EnumOption kSectionOptions[] = {{0, "a", "A", 0, 0}, {1, "b", "B", 0, 0}};

class Navigation : public ::testing::Test {
protected:
    Navigation() {
        catalogue.configuration = [](ParamList& l, int32_t& p) { page(l, p, 10178, 0, "Configuration"); };
        // The number after the id is the level, and a page belongs to the nearest earlier page of
        // a lower level: 502 at level 2 hangs under 501, which hangs under 10177. Page 600 lies
        // under 10707, a section that stays closed here, so no expected list contains it.
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, 10177, 0, "Repair");
            page(l, p, 500, 1, "Dehummer");
            page(l, p, 501, 1, "Declipper");
            page(l, p, 502, 2, "Configuration detail");
            page(l, p, 503, 1, "Other");
            // Off unless a test needs a longer Repair branch.
            page(l, p, 504, 1, "Extra one")->setEnabled(false);
            page(l, p, 505, 1, "Extra two")->setEnabled(false);
            page(l, p, 10707, 0, "Processing");
            page(l, p, 600, 1, "AGC");
        };
        list = std::make_unique<ParamList>(core, catalogue);
        load_skin_images(gui, 0);
        frame.areas[kAreaMain].page = 502;
    }
    void paint(bool force = false) {
        refresh_main_window(frame, gui, *list, engine, nullptr, 1280, 720, force, 0);
    }
    // Returns copies in registration order, so a test can keep using the rectangles after later
    // paints refill the frame's zones.
    std::vector<ClickZone> links() const {
        std::vector<ClickZone> out;
        for (int32_t i = 0; i < frame.zoneCount; ++i)
            if (frame.zones[i].kind == kZonePageLink) out.push_back(frame.zones[i]);
        return out;
    }
    // The first column of row `z` that differs from its picture drawn alone.
    int32_t firstInk(const ClickZone& z, bool selected) {
        // The reference starts with the strip's own pixels and then gets the header picture on
        // top. Pixels the picture does not touch compare equal, which leaves what was drawn over
        // it, the text, as the difference.
        GuiState ref;
        load_skin_images(ref, 0);
        ref.resize(1280, 720);
        for (int32_t y = z.y; y < z.y + kNavigationRow; ++y)
            for (int32_t x = z.x; x < z.x + z.w; ++x)
                ref.frameBuffer()[size_t(y) * 1280 + size_t(x)] = gui.pixel(x, y);
        const char* name = selected ? "subselection_headerselected" : "subselection_headernotselected";
        draw_framed_image(ref, z.x, z.y, z.w, kNavigationRow, ref.skin.sets[image_set_index(name)], false,
                          false, false);
        // Columns form the outer loop, so the result is the leftmost differing column at whatever
        // height it occurs. A row identical to its picture gives -1.
        for (int32_t x = z.x; x < z.x + z.w; ++x)
            for (int32_t y = z.y; y < z.y + kNavigationRow; ++y)
                if (ref.pixel(x, y) != gui.pixel(x, y)) return x;
        return -1;
    }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    GuiState gui;
    FrameState frame;
    EngineView engine;
};

TEST_F(Navigation, APageInsideRepair) {
    paint(true);
    const struct {
        int32_t id, y;
    } want[] = {{10178, 5}, {10177, 32}, {500, 55}, {501, 78}, {502, 101}, {503, 124}, {10707, 151}};
    const auto z = links();
    ASSERT_EQ(z.size(), std::size(want));
    for (size_t i = 0; i < z.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(z[i].id, want[i].id);
        EXPECT_EQ(z[i].y, want[i].y);
        EXPECT_EQ(z[i].x, 4);
        EXPECT_EQ(z[i].w, frame.pageTreeWidth - 8);
        EXPECT_EQ(z[i].h, 26);
    }
    // The remembered page is the one on show, two levels down, and not the section's header page
    // 10177.
    EXPECT_EQ(frame.widgets.nav.lastSectionPage[1], 502);
    // The page on show has the selected header (its text starts where the
    // picture alone says so); level 2 is indented 20 pixels from level 0.
    const int32_t top = firstInk(z[0], false);
    const int32_t deep = firstInk(z[4], true);
    ASSERT_GT(top, 0);
    // Both captions begin with "Configuration" and both zones start at x 4, so the first letter's
    // own left gap cancels out and only the indent remains.
    EXPECT_EQ(deep - top, 20);
    // Against the wrong picture the row already differs left of its text, which shows that the
    // selected header was the one painted.
    EXPECT_LT(firstInk(z[4], false), deep);
}

// (h - 38) / 23 rows for the branch: at 200 pixels 7, so a Repair branch of
// 8 rows lists only the chain down to the page; at 222 pixels all of it.
TEST_F(Navigation, TheStripHeightLimitsTheBranch) {
    // The strip is painted here without a frame refresh, so the window size and the current area
    // are set by hand.
    gui.resize(1280, 720);
    frame.current = kAreaMain;
    const struct {
        int32_t height;
        bool extraPages;
        std::vector<int32_t> ids;
    } cases[] = {
        {200, false, {10178, 10177, 500, 501, 502, 503, 10707}},
        {200, true, {10178, 10177, 501, 502, 10707}},
        {221, true, {10178, 10177, 501, 502, 10707}},
        {222, true, {10178, 10177, 500, 501, 502, 503, 504, 505, 10707}},
    };
    for (const auto& c : cases) {
        // Height 200 occurs twice, so the flag is added as the last digit: 2000 without the extra
        // pages, 2001 with them.
        SCOPED_TRACE(c.height * 10 + c.extraPages);
        for (int32_t id : {504, 505}) list->find(id)->setEnabled(c.extraPages);
        // Starts the case with no zones, so that links of the previous case are not counted again.
        frame.zoneCount = 0;
        paintNavigation(frame, gui, *list, 0, 0, 120, c.height, true);
        std::vector<int32_t> ids;
        for (const ClickZone& z : links()) ids.push_back(z.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(Navigation, AHoverMoveRepaintsTheTwoEntries) {
    paint(true);
    paint();
    const auto z = links();
    const struct {
        int32_t hover;
        std::vector<int32_t> repainted;
    } cases[] = {{500, {500}}, {501, {500, 501}}, {501, {}}, {-1, {501}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hover);
        frame.widgets.hoverId = c.hover;
        paint();
        for (const ClickZone& e : z) {
            const bool want = std::find(c.repainted.begin(), c.repainted.end(), e.id) != c.repainted.end();
            // Zones are 26 high but entries in the branch are 23 apart, so neighbours share three
            // pixel rows. Reading the middle avoids that overlap.
            EXPECT_EQ(gui.dirtyRows[e.y + kNavigationRow / 2] != 0, want) << e.id;
        }
    }
}

// The accessors the painters read.
TEST_F(Navigation, Accessors) {
    int32_t p = list->count();
    auto* dbs = brevant::testing::put<PDisplayDbs>(*list, p, 700, 1.5f, 0, uint8_t(1));
    dbs->setLevel(2.0f, -6);
    auto* on = brevant::testing::yesNo(*list, p, 701, "A", "On");
    auto* level = brevant::testing::number(*list, p, 702, "A", "Level");
    auto* text =
        brevant::testing::put<PString>(*list, p, 703, 8, "", makeHostNames(), "A", "T", makeLabelSet("T"));
    auto* choice = brevant::testing::put<PEnum>(*list, p, 704, kSectionOptions, false, 2, 0, 0,
                                                makeHostNames(), "A", "C", makeLabelSet("C"));
    auto* hr = brevant::testing::put<PHr>(*list, p, -1, "Group", uint8_t(1), 1, -1, -1);
    on->setValue(true);
    // NaN is unequal to every value, itself included, so the element has to count as changed.
    level->setValue(std::numeric_limits<float>::quiet_NaN());
    text->setMasked(true);
    // Only entry 3 is set, and the table also reads entry 0 to see that it stayed 0.
    choice->setCaptionWidth(3, 57);
    const struct {
        const char* name;
        double got, want;
    } cases[] = {
        {"getOffset", dbs->getOffset(), -6.0},
        {"getLevel", dbs->getLevel(), 2.0},
        {"shiftsLeft", double(dbs->shiftsLeft()), 1},
        {"PBool::differsFromStored", double(on->differsFromStored()), 1},
        {"isOnAndActive", double(on->isOnAndActive()), 1},
        {"PFloat::differsFromStored (NaN)", double(level->differsFromStored()), 1},
        {"isMasked", double(text->isMasked()), 1},
        {"getCaptionWidth 3", double(choice->getCaptionWidth(3)), 57},
        {"getCaptionWidth 0", double(choice->getCaptionWidth(0)), 0},
        {"isCollapsible", double(hr->isCollapsible()), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // The value stays on and the active flag alone is cleared, so the accessor has to need both.
    // The table above already holds its results and is not affected.
    on->setActive(false);
    EXPECT_FALSE(on->isOnAndActive());
}

}  // namespace
}  // namespace brevant::ui
