// One frame of the main window over a small list: the splitter zone, the
// wide-page rule, the copy of the changed rows and the frame's allocations.
#include "ui/frame/refresh.h"

#include <gtest/gtest.h>

#include "tests/params/registry_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/ui/frame/row_counter.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

// Builds a small processing catalogue and paints main-window frames over it without a real window.
// Each test calls frameOf with a window size and then checks the returned counts, the zones left
// in the frame or the page it ended on. The list, the paint state and the frame state live as long
// as one test, so a later frame in a test sees what the earlier ones left, which the comparison of
// a first and an unchanged second frame needs.
class Frame : public ::testing::Test {
protected:
    Frame() {
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, kPageProcessingView, 0, "Processing");
            put<PHr>(l, p, -1, "Group", uint8_t(0), 1, -1, -1);
            yesNo(l, p, 1, "Frame", "One")->setWidth(100)->setExtraHeight(0)->setHeight(10);
            page(l, p, 10249, 1, "BS412");
            page(l, p, 10250, 2, "Details");
            page(l, p, 10225, 1, "Bands");
            page(l, p, 10223, 2, "Old Multiband Compressor");
        };
        list = std::make_unique<ParamList>(core, catalogue);
        gui.text.smallFont.lineHeight = 16;
    }
    FrameResult frameOf(int32_t w, int32_t h, bool force = false) {
        return refresh_main_window(frame, gui, *list, engine, &sink, w, h, force, 0.02f);
    }
    // Gives the first zone of the kind, or null when the frame registered none. The pointer goes
    // into the frame's own table, so read it before the next frameOf builds that table again.
    const ClickZone* zoneOfKind(uint8_t kind) const {
        for (int32_t i = 0; i < frame.zoneCount; ++i) {
            if (frame.zones[i].kind == kind) return &frame.zones[i];
        }
        return nullptr;
    }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    GuiState gui;
    FrameState frame;
    EngineView engine;
    RowCounter sink;
};

TEST_F(Frame, SplitterZoneFollowsTheLeftColumn) {
    // One pixel moves the splitter from 116 to 228, between widths 1439 and 1440. The last row
    // goes back from 1960 to 1000 on the same state, so a position kept from the wider frame would
    // fail.
    const struct { int32_t width, x; } cases[] = {{1439, 116}, {1440, 228}, {1960, 266}, {1000, 116}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        frameOf(c.width, 800);
        const ClickZone* z = zoneOfKind(kZoneSplitter);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->x, c.x);
        EXPECT_EQ(z->w, 8);
        EXPECT_EQ(z->id, -1);
    }
}

TEST_F(Frame, WidePageHidesDetailsAndBands) {
    const struct {
        int32_t width;
        int32_t shown;  // page asked for
        bool wide;
        int32_t want;
    } cases[] = {{1300, 10250, true, 10249},
                 {1300, 10225, true, 10223},
                 {1250, 10250, false, 10250},
                 {1200, 10225, false, 10225}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Set anew for each row because the frame itself replaces the page: at width 1300 a
        // request for 10250 ends as 10249.
        frame.areas[kAreaMain].page = c.shown;
        frameOf(c.width, 800);
        EXPECT_EQ(frame.areas[kAreaMain].page, c.want);
        // Both pages are checked in each row, whichever was asked for. The narrow rows follow the
        // wide ones, so they also prove that a sub-level switched off at 1300 comes back at 1250.
        EXPECT_EQ(list->find(10250)->getType(), c.wide ? kTypeSubLevelOff : kTypeSubLevel);
        EXPECT_EQ(list->find(10225)->getType(), c.wide ? kTypeSubLevelOff : kTypeSubLevel);
    }
}

TEST_F(Frame, UnchangedSecondFrameCopiesNoRowAndAllocatesNothing) {
    const FrameResult first = frameOf(1280, 720);
    EXPECT_FALSE(first.skipped);
    EXPECT_EQ(first.rowsCopied, 720);
    EXPECT_GT(first.zones, 0);
    int64_t allocations = 0;
    FrameResult second;
    {
        // The count is read before the block ends and checked after it, so the expectations add
        // nothing to it.
        brevant::testing::AllocationScope scope;
        second = frameOf(1280, 720);
        allocations = scope.count();
    }
    EXPECT_EQ(second.rowsCopied, 0);
    EXPECT_EQ(second.zones, first.zones);
    EXPECT_EQ(allocations, 0);
    const uint32_t* before = gui.frameBuffer();
    // A forced frame copies all 720 rows although nothing changed, yet keeps the same pixel
    // buffer. One more pixel of width also makes every row count as changed.
    EXPECT_EQ(frameOf(1280, 720, true).rowsCopied, 720);
    EXPECT_EQ(gui.frameBuffer(), before);
    EXPECT_EQ(frameOf(1281, 720).rowsCopied, 720);
}

TEST_F(Frame, NoSizeOrHugeSizePaintsNothing) {
    EXPECT_EQ(frameOf(0, 720).rowsCopied, 0);
    EXPECT_EQ(frameOf(1280, -1).rowsCopied, 0);
    // 2^20 by 2^20 is 2^40 pixels, more than a 32-bit count holds. The normal frame that follows
    // shows that the refused sizes leave the state usable.
    EXPECT_EQ(frameOf(1 << 20, 1 << 20).rowsCopied, 0);
    EXPECT_EQ(frameOf(640, 480).rowsCopied, 480);
}

}  // namespace
}  // namespace brevant::ui
