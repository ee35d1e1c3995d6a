// The interface set-up: the blind-user switch, the restored sections, the
// release.
#include "ui/frame/gui_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/params/registry_support.h"
#include "ui/frame/frame_state.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::page;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

// Covers three separate parts of the set-up. The blind switch is read from the environment
// variable BVBLIND, which the test sets or removes for each case. Restoring takes two saved page
// ids and writes the accepted ones to both the frame and the list, with a default page in place of
// an id that is no page. The interface object has a frame and a running hover part only between
// set-up and release.
TEST(GuiSetup, BlindModeOnlyForExactOneOrYes) {
    struct Case {
        const char* value;  // null: unset
        bool blind;
    };
    // The match is exact: a trailing space or another case turns it off, and an empty value counts
    // the same as none.
    const Case cases[] = {{"1", true},   {"YES", true}, {"yes", false},  {"Yes", false},
                          {"1 ", false}, {"", false},   {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("BVBLIND", c.value, 1);
        } else {
            // setenv needs a real string, so the null case removes the variable instead.
            unsetenv("BVBLIND");
        }
        EXPECT_EQ(is_blind_mode(), c.blind);
    }
    // The environment belongs to the whole process, so later tests must not inherit the last
    // value.
    unsetenv("BVBLIND");
}

TEST(GuiSetup, RestoreOpenSectionsTakesOnlySubLevels) {
    TestCore core;
    FnCatalogue catalogue;
    catalogue.processing = [](ParamList& l, int32_t& p) {
        page(l, p, 800, 1, "Main");
        yesNo(l, p, 801, "Restore", "Switch");
        page(l, p, 802, 1, "Bottom");
    };
    ParamList list(core, catalogue);
    struct Case {
        int32_t main, bottom;
        int32_t wantMain, wantBottom;
    };
    // 801 exists but is a switch, while -1 and 99999 match nothing in the list. The last row shows
    // that the two ids are judged separately: main falls back while bottom is kept.
    const Case cases[] = {{800, 802, 800, 802},
                          {801, 801, kPageProcessingView, kPageBottom2},
                          {-1, 99999, kPageProcessingView, kPageBottom2},
                          {801, 802, kPageProcessingView, 802}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        FrameState frame;
        // The list is shared by all cases, so the pages accepted in one must be reset before the
        // next.
        list.setTopPageId(kPageProcessingView);
        list.setBottomPageId(kPageBottom2);
        // Cleared first, so that the 1 expected afterwards can only come from the restore.
        frame.areas[kAreaMain].repaint = 0;
        restoreOpenSections(frame, list, c.main, c.bottom);
        EXPECT_EQ(frame.areas[kAreaMain].page, c.wantMain);
        EXPECT_EQ(list.topPageId(), c.wantMain);
        EXPECT_EQ(frame.bottomPage, c.wantBottom);
        EXPECT_EQ(list.bottomPageId(), c.wantBottom);
        EXPECT_EQ(frame.areas[kAreaMain].repaint, 1);
    }
}

TEST(GuiSetup, SetUpStartsOnTheProcessingPagesAndReleaseTwiceIsHarmless) {
    EditorInterface gui;
    EXPECT_EQ(gui.frame(), nullptr);
    gui.setUp();
    ASSERT_NE(gui.frame(), nullptr);
    // This reference is valid only until the release, after which frame() gives null.
    const FrameState& f = *gui.frame();
    EXPECT_EQ(f.areas[kAreaMain].page, kPageProcessingView);
    EXPECT_EQ(f.areas[kAreaMain].hasTree, 1);
    EXPECT_EQ(f.areas[kAreaMain].repaint, 1);
    EXPECT_EQ(f.areas[kAreaTopBar].page, kPageButtons);
    EXPECT_EQ(f.bottomPage, kPageBottom2);
    EXPECT_EQ(f.splitterPos, 120);
    EXPECT_TRUE(gui.hover().running());
    gui.releaseGui();
    EXPECT_FALSE(gui.running());
    EXPECT_EQ(gui.frame(), nullptr);
    EXPECT_FALSE(gui.hover().running());
    // There is nothing left to release the second time, and that must not be recorded as an error.
    gui.releaseGui();
    EXPECT_TRUE(gui.lastError().empty());
    EXPECT_EQ(gui.errorCount(), 0);
}

}  // namespace
}  // namespace brevant::ui
