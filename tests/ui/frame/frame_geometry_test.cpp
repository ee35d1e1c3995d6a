// The window geometry of one frame against values worked out by hand.
#include <gtest/gtest.h>

#include "ui/frame/frame_state.h"

namespace brevant::ui {
namespace {

// Line height 16: F = 35, S = 19, so Y0 = 419 unlocked and B = H - 419.
constexpr int32_t kLine = 16;

struct Rect {
    int32_t x, y, w, h;
};

// One window and the layout wanted for it. Rows without bottom areas leave both rectangles empty
// and their pages 0, as the test stops before comparing them.
struct GeometryCase {
    const char* name;
    int32_t width, height;
    bool unlocked;
    int32_t mainPage;
    int32_t bottomPage;
    bool showBottom;
    int32_t left;
    int32_t pageHeight;
    Rect area2, area3;  // only checked with showBottom
    int32_t page2, page3;
};

// Heights add up from the top: 35 + 365 + 19 = 419, where the bottom areas begin. Locked, it is 35
// + 200 + 19 = 254. Without bottom areas the page takes the rest: 539 - 35 - 19 = 485, or 800 - 54
// = 746. Stacked areas share what remains, as in 150 + 231 = 381. Widths 1439 and 1440 sit on
// either side of the left column's appearance, and bottom heights 250 and 267 on either side of
// the change from side by side to stacked at width 1300. Stacking also swaps which page goes into
// area 2 and area 3.
const GeometryCase kCases[] = {
    {"low window", 1000, 539, true, kPageProcessingView, kPageBottom2, false, 0, 485, {}, {}, 0, 0},
    {"no left column",
     1439,
     800,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     365,
     // B = 381 > 313: stacked, f = 150, beside the tree
     {120, 419, 1319, 150},
     {0, 569, 1439, 231},
     kPageBottom2B,
     kPageBottom1Ver},
    {"left column 112",
     1440,
     800,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     112,
     365,
     {232, 419, 1208, 150},
     {112, 569, 1328, 231},
     kPageBottom2B,
     kPageBottom1Ver},
    {"left column 150",
     1960,
     800,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     150,
     365,
     // B = 381 <= 486: side by side, e = max(1960 - 15 - 670, 980) = 1275, area 2 grows by 75
     {150, 419, 1200, 381},
     {1275, 419, 685, 381},
     kPageBottom1Ver,
     kPageBottom2B},
    {"side by side at B 250",
     1300,
     669,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     365,
     {0, 419, 650, 250},
     {650, 419, 650, 250},
     kPageBottom1Ver,
     kPageBottom2B},
    {"stacked at B 267",
     1300,
     686,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     365,
     {120, 419, 1180, 150},
     {0, 569, 1300, 117},
     kPageBottom2B,
     kPageBottom1Ver},
    {"no split at B 300, BOTTOM 2",
     1200,
     719,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     365,
     {0, 419, 256, 300},
     {256, 419, 944, 300},
     kPageBottom2A,
     kPageBottom2B},
    {"no split at B 300, BOTTOM 1",
     1200,
     719,
     true,
     kPageProcessingView,
     kPageBottom1,
     true,
     0,
     365,
     {0, 419, 256, 300},
     {256, 419, 944, 300},
     kPageBottom1A,
     kPageBottom1B},
    {"narrow and tall: stacked",
     1000,
     800,
     true,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     365,
     // B = 381: f = max(min(127, 200), 144) = 144
     {120, 419, 880, 144},
     {0, 563, 1000, 237},
     kPageBottom2B,
     kPageBottom1Ver},
    {"locked",
     1000,
     800,
     false,
     kPageProcessingView,
     kPageBottom2,
     true,
     0,
     200,
     // B = 546: f = 182; Y0 = 254
     {120, 254, 880, 182},
     {0, 436, 1000, 364},
     kPageBottom2B,
     kPageBottom1Ver},
    {"FM Analyzer: no left column",
     1600,
     800,
     true,
     kPageFmAnalyzer,
     kPageBottom2,
     true,
     0,
     365,
     {120, 419, 1480, 150},
     {0, 569, 1600, 231},
     kPageBottom2B,
     kPageBottom1Ver},
    {"FM Analyzer 2x: whole height",
     1600,
     800,
     true,
     kPageFmAnalyzer2x,
     kPageBottom2,
     false,
     0,
     746,
     {},
     {},
     0,
     0},
};

TEST(FrameGeometry, SixAreasOfTheWindow) {
    for (const GeometryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameState frame;
        // The main page is an input as well as the window size: at 1600 wide the FM Analyzer gets
        // no left column, although 1440 is enough for the processing page.
        frame.areas[kAreaMain].page = c.mainPage;
        frame.bottomPage = c.bottomPage;
        WindowLayout out;
        layoutWindow(frame, {c.width, c.height, kLine, c.unlocked}, out);
        const PageArea* a = frame.areas;
        EXPECT_EQ(out.showBottom, c.showBottom);
        EXPECT_EQ(frame.showBottom, c.showBottom);
        EXPECT_EQ(out.left, c.left);
        EXPECT_EQ(a[kAreaLeftColumn].w, c.left);
        EXPECT_EQ(a[kAreaLeftColumn].h, c.height);
        // The main area begins where the left column ends, so the two widths always add up to the
        // window's.
        EXPECT_EQ(a[kAreaMain].x, c.left);
        EXPECT_EQ(a[kAreaMain].y, 35);
        EXPECT_EQ(a[kAreaMain].w, c.width - c.left);
        EXPECT_EQ(a[kAreaMain].h, c.pageHeight);
        // The top bar starts 120 further right than the main area and still ends at the window's
        // edge: with a left column of 112 it runs from 232 for 1208, which makes 1440.
        EXPECT_EQ(a[kAreaTopBar].x, 120 + c.left);
        EXPECT_EQ(a[kAreaTopBar].w, c.width - 120 - c.left);
        EXPECT_EQ(a[kAreaTopBar].h, 35);
        // The status bar follows the page directly. With a page of 365 it covers 400 to 419, and
        // the bottom areas start at its lower edge.
        EXPECT_EQ(a[kAreaStatusBar].y, 35 + c.pageHeight);
        EXPECT_EQ(a[kAreaStatusBar].h, 19);
        // Must come before the rectangle checks, since rows without bottom areas hold only zeros
        // there.
        if (!c.showBottom) continue;
        const Rect got2{a[2].x, a[2].y, a[2].w, a[2].h};
        const Rect got3{a[3].x, a[3].y, a[3].w, a[3].h};
        EXPECT_EQ(got2.x, c.area2.x);
        EXPECT_EQ(got2.y, c.area2.y);
        EXPECT_EQ(got2.w, c.area2.w);
        EXPECT_EQ(got2.h, c.area2.h);
        EXPECT_EQ(got3.x, c.area3.x);
        EXPECT_EQ(got3.y, c.area3.y);
        EXPECT_EQ(got3.w, c.area3.w);
        EXPECT_EQ(got3.h, c.area3.h);
        EXPECT_EQ(a[2].page, c.page2);
        EXPECT_EQ(a[3].page, c.page3);
        // Both limits are exclusive. The row with two halves of 650 expects wide650 to be false,
        // while 685 in the 1960 window sets both flags.
        EXPECT_EQ(out.wide650, c.area3.w > 650);
        EXPECT_EQ(out.wide670, c.area3.w > 670);
    }
}

// Area 2 runs 75 under its neighbour when side by side: from 150 to the start of area 3 at 1275 is
// 1125, the inner width, and 1125 + 75 = 1200 is the full one. The tree reaches down to 419, where
// the bottom areas begin.
TEST(FrameGeometry, SideBySideInnerRectangleKeepsItsWidth) {
    FrameState frame;
    WindowLayout out;
    layoutWindow(frame, {1960, 800, kLine, true}, out);
    EXPECT_EQ(frame.areas[2].innerW, 1125);
    EXPECT_EQ(frame.areas[2].w, 1200);
    EXPECT_EQ(frame.areas[kAreaMain].treeHeight, 419);
}

struct WidthCase {
    float c;
    bool standalone, fm;
    StatusWidths want;
};

// Inputs 100 and 10 want the same widths, so the small end has levelled off by 100. At 800 the
// flags move only the warning width: 253 with neither, 241 with fm, 229 with both, which is 12
// less for each.
TEST(FrameGeometry, StatusBarWidths) {
    const WidthCase cases[] = {
        {100.0f, true, true, {30, 15, 78, 20, 107}},  {800.0f, true, true, {11, 5, 20, 12, 229}},
        {800.0f, false, false, {11, 5, 20, 12, 253}}, {800.0f, false, true, {11, 5, 20, 12, 241}},
        {10.0f, true, true, {30, 15, 78, 20, 107}},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.c);
        const StatusWidths s = statusWidths(c.c, c.standalone, c.fm);
        EXPECT_EQ(s.bandpass, c.want.bandpass);
        EXPECT_EQ(s.time, c.want.time);
        EXPECT_EQ(s.fm, c.want.fm);
        EXPECT_EQ(s.soundcard, c.want.soundcard);
        EXPECT_EQ(s.warning, c.want.warning);
    }
}

}  // namespace
}  // namespace brevant::ui
