// The page tree strip: the sections and the branch down to a page inside
// Repair, its rows and zones, the selected header, the indent, and the two
// entries a hover move repaints.
#include "ui/frame/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

class Navigation : public ::testing::Test {
protected:
    Navigation() {
        catalogue.configuration = [](ParamList& l, int32_t& p) { page(l, p, 10178, 0, "Configuration"); };
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, 10177, 0, "Repair");
            page(l, p, 500, 1, "Dehummer");
            page(l, p, 501, 1, "Declipper");
            page(l, p, 502, 2, "Configuration detail");
            page(l, p, 503, 1, "Other");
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
    std::vector<ClickZone> links() const {
        std::vector<ClickZone> out;
        for (int32_t i = 0; i < frame.zoneCount; ++i)
            if (frame.zones[i].kind == kZonePageLink) out.push_back(frame.zones[i]);
        return out;
    }
    // The first column of row `z` that differs from its picture drawn alone.
    int32_t firstInk(const ClickZone& z, bool selected) {
        GuiState ref;
        load_skin_images(ref, 0);
        ref.resize(1280, 720);
        for (int32_t y = z.y; y < z.y + kNavigationRow; ++y)
            for (int32_t x = z.x; x < z.x + z.w; ++x)
                ref.frameBuffer()[size_t(y) * 1280 + size_t(x)] = gui.pixel(x, y);
        const char* name = selected ? "subselection_headerselected" : "subselection_headernotselected";
        draw_framed_image(ref, z.x, z.y, z.w, kNavigationRow, ref.skin.sets[image_set_index(name)], false,
                          false, false);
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
    EXPECT_EQ(frame.widgets.nav.lastSectionPage[1], 502);
    // The page on show has the selected header (its text starts where the
    // picture alone says so); level 2 is indented 20 pixels from level 0.
    const int32_t top = firstInk(z[0], false);
    const int32_t deep = firstInk(z[4], true);
    ASSERT_GT(top, 0);
    EXPECT_EQ(deep - top, 20);
    EXPECT_LT(firstInk(z[4], false), deep);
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
            EXPECT_EQ(gui.dirtyRows[e.y + kNavigationRow / 2] != 0, want) << e.id;
        }
    }
}

}  // namespace
}  // namespace brevant::ui
