// The page walk on small synthetic pages: cells and zones against
// rectangles worked out by hand.
#include "ui/frame/page_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/params/registry_support.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

class Cells : public CellSink {
public:
    void cell(const PlacedCell& c) override { got.push_back(c); }
    std::vector<PlacedCell> got;
};

void cellOf(ParamList& l, int32_t& p, int32_t id, int32_t w, int32_t h) {
    yesNo(l, p, id, "Walk", l.formatLabel("Switch %d", id))->setWidth(w)->setExtraHeight(0)->setHeight(h);
}
void rowBreak(ParamList& l, int32_t& p) {
    put<PBr>(l, p, -1, uint8_t(1), uint8_t(0), 1);
}

// Page 500: a column break at its start, a heading "Group", three cells
// that fill a row of 200, two row breaks, a cell, a switched-off sub-level
// with a cell, a row break, a heading without caption, a cell and a nested
// page.  Page 503 starts with a nested page; page 600 has no groups.
class PageWalk : public ::testing::Test {
protected:
    PageWalk() {
        catalogue.processing = [](ParamList& l, int32_t& p) {
            page(l, p, 500, 1, "Walk");
            put<PBr>(l, p, -1, uint8_t(0), uint8_t(1), 2);
            put<PHr>(l, p, -1, "Group", uint8_t(0), 2, -1, -1);
            cellOf(l, p, 1, 50, 20);
            cellOf(l, p, 2, 50, 20);
            cellOf(l, p, 3, 100, 20);
            rowBreak(l, p);
            rowBreak(l, p);
            cellOf(l, p, 4, 50, 20);
            page(l, p, 501, 2, "Off")->setHidden(true);
            cellOf(l, p, 5, 50, 20);
            rowBreak(l, p);
            put<PHr>(l, p, -1, "", uint8_t(0), 1, -1, -1);
            cellOf(l, p, 6, 100, 20);
            page(l, p, 502, 2, "Nested");
            cellOf(l, p, 7, 50, 20);
            page(l, p, 503, 1, "Nested first");
            page(l, p, 504, 2, "Inner");
            cellOf(l, p, 8, 50, 20);
            page(l, p, 600, 1, "No groups");
            cellOf(l, p, 9, 50, 20);
        };
        list = std::make_unique<ParamList>(core, catalogue);
        frame.cells = &cells;
        frame.current = kAreaMain;
    }

    // A 1000 x 400 area at the origin without borders, scales at most 2 and 1.
    void walk(int32_t pageId, float maxScaleRatio = 100) {
        PageArea& a = frame.areas[kAreaMain];
        a.page = pageId;
        a.x = a.y = a.innerX = a.innerY = 0;
        a.w = a.innerW = 1000;
        a.h = a.innerH = 400;
        a.maxScaleX = 2;
        a.maxScaleY = 1;
        a.maxScaleRatio = maxScaleRatio;
        a.rowHeightRef = 50;
        a.headingGap = 4;
        a.groupBottomGap = 4;
        a.columnGap = 8;
        a.headingZones = 1;
        a.scaleX = a.scaleY = 1;
        a.groupCount = a.rightmostUnits = a.rightmostPixels = 0;
        frame.zoneCount = 0;
        cells.got.clear();
        for (int pass = 0; pass < 4; ++pass) {
            frame.groupIndex = 0;
            paint_page(frame, *list, pass, false, false, true);
        }
    }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    FrameState frame;
    Cells cells;
};

struct Want {
    int32_t id, x, y, w, h;
};

void expectCells(const std::vector<PlacedCell>& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].w, want[i].w);
        EXPECT_EQ(got[i].h, want[i].h);
    }
}

TEST_F(PageWalk, CellsOfRowsColumnsAndGroups) {
    walk(500);
    const PageArea& a = frame.areas[kAreaMain];
    EXPECT_FLOAT_EQ(a.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(a.scaleY, 1.0f);
    // Below the 19 + 4 pixel caption strip; the third cell fills the row of
    // 200 and stays in it; both breaks after it leave no empty row; the
    // switched-off sub-level's cell joins the row; the captionless group
    // starts 4 + 10 pixels below the first.
    expectCells(cells.got, {{1, 0, 23, 100, 20},
                            {2, 100, 23, 100, 20},
                            {3, 200, 23, 200, 20},
                            {4, 0, 43, 100, 20},
                            {5, 100, 43, 100, 20},
                            {6, 0, 77, 200, 20}});
    ASSERT_EQ(frame.zoneCount, 2);
    const ClickZone& g1 = frame.zones[0];
    EXPECT_EQ(g1.kind, kZoneHeading);
    EXPECT_EQ(g1.x, 0);
    EXPECT_EQ(g1.y, 0);
    EXPECT_EQ(g1.w, 400);
    EXPECT_EQ(g1.h, 67);
    const ClickZone& g2 = frame.zones[1];
    EXPECT_EQ(g2.x, 0);
    EXPECT_EQ(g2.y, 77);
    EXPECT_EQ(g2.w, 200);
    EXPECT_EQ(g2.h, 20);
    EXPECT_EQ(a.groupCount, 2);
    EXPECT_EQ(a.rightmostUnits, 200);
}

TEST_F(PageWalk, NestedFirstShowsNothingAndNoGroupsTakesTheLimits) {
    walk(503);
    EXPECT_TRUE(cells.got.empty());
    EXPECT_EQ(frame.zoneCount, 0);
    walk(600, 1.5f);
    const PageArea& a = frame.areas[kAreaMain];
    EXPECT_FLOAT_EQ(a.scaleY, 1.0f);
    EXPECT_FLOAT_EQ(a.scaleX, 1.5f);
    expectCells(cells.got, {{9, 0, 0, 75, 20}});
}

TEST_F(PageWalk, PageThatIsNoSubLevelPlacesNothing) {
    walk(1);
    walk(123456);
    EXPECT_TRUE(cells.got.empty());
}

TEST(PageWalkLimits, SixHundredZonesRegisterFiveHundredTwelveAndReportOnce) {
    TestCore core;
    FnCatalogue catalogue;
    catalogue.processing = [](ParamList& l, int32_t& p) {
        page(l, p, 700, 1, "Crowded");
        for (int i = 0; i < 600; ++i) put<PHr>(l, p, -1, "", uint8_t(0), 1, 10000 + i, -1);
    };
    ParamList list(core, catalogue);
    FrameState frame;
    frame.current = kAreaMain;
    PageArea& a = frame.areas[kAreaMain];
    for (int round = 0; round < 2; ++round) {
        a.page = 700;
        a.innerX = a.innerY = 0;
        a.innerW = 800;
        a.innerH = 600;
        a.maxScaleX = a.maxScaleY = a.maxScaleRatio = 1;
        a.headingZones = 1;
        a.groupCount = 0;
        a.groupsDropped = 0;
        frame.zoneCount = 0;
        frame.zonesDropped = 0;
        for (int pass = 0; pass < 4; ++pass) {
            frame.groupIndex = 0;
            paint_page(frame, list, pass, false, false, true);
        }
        EXPECT_EQ(frame.zoneCount, kMaxZones);
        EXPECT_EQ(frame.zonesDropped, 600 - kMaxZones);
        EXPECT_EQ(a.groupCount, kMaxGroups);
        EXPECT_EQ(a.groupsDropped, 600 - kMaxGroups);
        EXPECT_EQ(frame.zones[kMaxZones - 1].id, 10000 + kMaxZones - 1);
    }
    EXPECT_EQ(frame.limitMessages, 1);
    EXPECT_NE(std::strstr(frame.limitMessage, "700"), nullptr);
}

// The hovered zone is an index into the last frame's published zones; the
// table being built may hold another zone there, or none yet.
TEST(PageWalkGroups, HoverOfAHeadingReadsTheLastFramesZones) {
    auto f = std::make_unique<FrameState>();
    f->current = kAreaMain;
    f->areas[f->current].headingZones = true;
    ClickZone heading;
    heading.kind = kZoneHeading;
    heading.id = 42;
    f->widgets.zones.publish(&heading, 1);
    f->zoneCount = 0;
    f->hoverZone = 0;
    f->groupOpen = true;
    f->groupLink = 42;
    closeGroup(*f, 1);
    EXPECT_EQ(f->groupHovered[0], 1);
    EXPECT_EQ(f->groupChanged[0], 1);
    // Zone 0 of the table being built is another element's: still hovered.
    f->zones[0].id = 7;
    f->zoneCount = 1;
    f->groupIndex = 0;
    f->groupOpen = true;
    closeGroup(*f, 1);
    EXPECT_EQ(f->groupHovered[0], 1);
    EXPECT_EQ(f->groupChanged[0], 0);
}

}  // namespace
}  // namespace brevant::ui
