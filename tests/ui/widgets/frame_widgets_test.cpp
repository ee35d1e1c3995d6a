// The element painters inside whole frames: a copy repaints with its
// original, a hover change repaints only its element, the element that
// fills a row stays in that row.
#include <gtest/gtest.h>

#include <vector>

#include "params/int_params.h"
#include "params/layout_params.h"
#include "tests/params/registry_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/ui/frame/row_counter.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

using Rows = RowCounter;

// Runs whole main-window frames and checks which placed cells they repaint. The sink keeps the
// main area's cells in the order they arrive, and the fixture supplies a page of five of them plus
// a helper that renders one frame. The test paints twice so the page settles, then applies one
// change at a time and compares the dirty flag at the middle of the collected cells with the
// expected pattern.
class Cells : public CellSink {
public:
    void cell(const PlacedCell& c) override {
        if (c.area == kAreaMain) got.push_back(c);
    }
    std::vector<PlacedCell> got;
};

// Members are public because the case lambdas reach them through a `FrameWidgets&`, and protected
// access from the derived test class does not extend to a base reference.
class FrameWidgets : public ::testing::Test {
public:
    FrameWidgets() {
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, kPageProcessingView, 0, "Processing");
            put<PHr>(l, p, -1, "Group", uint8_t(0), 1, -1, -1);
            yesNo(l, p, 1, "F", "Shown twice")->setWidth(100)->setExtraHeight(0)->setHeight(50);
            yesNo(l, p, 2, "F", "Left")->setWidth(50)->setExtraHeight(0)->setHeight(50);
            yesNo(l, p, 3, "F", "Right")->setWidth(50)->setExtraHeight(0)->setHeight(50);
            yesNo(l, p, 4, "F", "Next row")->setWidth(100)->setExtraHeight(0)->setHeight(50);
            put<PCopy>(l, p, 1, uint8_t(0), uint8_t(0), 100, 50, 0);
        };
        list = std::make_unique<ParamList>(core, catalogue);
        load_skin_images(gui, 0);
        frame.cells = &cells;
    }
    FrameResult frameOf(bool force = false) {
        // `clear` keeps the vector's capacity, so once earlier frames have collected five cells,
        // collecting five again allocates nothing inside the counted scope.
        cells.got.clear();
        sink.rows = 0;
        return refresh_main_window(frame, gui, *list, engine, &sink, 1280, 720, force, 0.02f);
    }
    const PlacedCell& cell(size_t i) const { return cells.got[i]; }
    int32_t middle(const PlacedCell& c) const { return c.y + c.h / 2; }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    GuiState gui;
    FrameState frame;
    EngineView engine;
    Rows sink;
    Cells cells;
};

TEST_F(FrameWidgets, ChangesHoverAndRows) {
    frameOf(true);
    frameOf();
    ASSERT_EQ(cells.got.size(), 5u);
    EXPECT_EQ(sink.rows, 0);
    // The element that fills the row is drawn in it; the next one starts a row.
    EXPECT_EQ(cell(1).y, cell(2).y);
    EXPECT_GT(cell(3).y, cell(2).y);

    struct Case {
        const char* name;
        void (*change)(FrameWidgets&);
        bool rows[5];  // repainted cells
    };
    // Cases build on each other, so their order matters: hover goes from none to 1, then 4, then
    // none. Moving from 1 to 4 therefore repaints cells 0 and 4, which lose it, and cell 3, which
    // gains it.
    const Case cases[] = {
        {"one change, both appearances",
         [](FrameWidgets& t) { static_cast<PBool*>(t.list->find(1))->setValue(true); },
         {true, false, false, false, true}},
        // Both appearances of element 1 are its zones.
        {"hover on", [](FrameWidgets& t) { t.frame.widgets.hoverId = 1; }, {true, false, false, false, true}},
        {"hover moves",
         [](FrameWidgets& t) { t.frame.widgets.hoverId = 4; },
         {true, false, false, true, true}},
        {"hover off",
         [](FrameWidgets& t) { t.frame.widgets.hoverId = -1; },
         {false, false, false, true, false}},
        {"nothing", [](FrameWidgets&) {}, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*this);
        int64_t allocations = 0;
        {
            brevant::testing::AllocationScope scope;
            frameOf();
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0);
        ASSERT_EQ(cells.got.size(), 5u);
        // Cells 1 and 2 lie side by side and share this flag, so a repaint of either would show in
        // both.
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(gui.dirtyRows[middle(cell(i))] != 0, c.rows[i]) << i;
    }
}

}  // namespace
}  // namespace brevant::ui
