/*
 * Sets up the frame's page areas, places them in the window and keeps the list of click zones.
 * layoutWindow works from the window size and text line height down the window: top bar, main
 * area, status bar, then the bottom views in what is left. It writes rectangles and spacing into
 * the areas and the derived sizes into WindowLayout. statusWidths separately shares out the 300
 * units of the status line.
 */
#include "ui/frame/frame_state.h"

#include <algorithm>

namespace brevant::ui {

FrameState::FrameState() {
    // The two bottom areas get no page here; layoutWindow chooses theirs.
    areas[kAreaMain].hasTree = 1;
    areas[kAreaMain].page = kPageProcessingView;
    areas[kAreaMain].repaint = 1;
    areas[kAreaTopBar].page = kPageButtons;
    areas[kAreaStatusBar].page = kPageStatusBar;
    areas[kAreaLeftColumn].page = kPageLeftColumn;
}

bool FrameState::addZone(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t kind, int32_t id, int32_t sub) {
    // A full table keeps its earlier zones and counts the loss, so a zone added late in the frame
    // is the one that goes missing.
    if (zoneCount >= kMaxZones) {
        ++zonesDropped;
        return false;
    }
    ClickZone& z = zones[zoneCount++];
    // Stored in 16 bits: positions and sizes have to fit -32768 to 32767.
    z.x = int16_t(x);
    z.y = int16_t(y);
    z.w = int16_t(w);
    z.h = int16_t(h);
    z.kind = kind;
    z.id = id;
    z.sub = sub;
    return true;
}

namespace {

void setRect(PageArea& a, int32_t x, int32_t y, int32_t w, int32_t h) {
    a.x = a.innerX = x;
    a.y = a.innerY = y;
    a.w = a.innerW = w;
    a.h = a.innerH = h;
}

// Filled by position in layoutWindow, so reordering the fields would silently change the spacing
// of all the areas.
struct Constants {
    float rowHeightRef, maxScaleX, maxScaleY, maxScaleRatio;
    int32_t margin, headingGap, groupBottomGap, cellInsetLeft, cellInsetRight, columnGap;
    int32_t borderLeft, borderRight, borderTop, borderBottom;
};

void setConstants(PageArea& a, const Constants& c) {
    a.rowHeightRef = c.rowHeightRef;
    a.maxScaleX = c.maxScaleX;
    a.maxScaleY = c.maxScaleY;
    a.maxScaleRatio = c.maxScaleRatio;
    a.margin = c.margin;
    a.headingGap = c.headingGap;
    a.groupBottomGap = c.groupBottomGap;
    a.cellInsetLeft = c.cellInsetLeft;
    a.cellInsetRight = c.cellInsetRight;
    a.columnGap = c.columnGap;
    a.borderLeft = c.borderLeft;
    a.borderRight = c.borderRight;
    a.borderTop = c.borderTop;
    a.borderBottom = c.borderBottom;
}

}  // namespace

void layoutWindow(FrameState& frame, const GeometryInput& in, WindowLayout& out) {
    PageArea* a = frame.areas;
    const int32_t W = in.width;
    const int32_t H = in.height;
    const int32_t lh = in.lineHeight;
    const int32_t treeW = frame.splitterPos;
    const int32_t page = a[kAreaMain].page;

    // For a line height of 15 the top bar is 33 high and the status bar 19; the "| 1" keeps S odd.
    const int32_t F = 2 * lh + 3;
    const int32_t S = (lh + 3) | 1;
    int32_t T = in.unlocked ? 365 : 200;
    bool showBottom = true;
    const int32_t avail = H - S - F;
    // The page takes all the height, so B becomes 0 and Y0 equals H: the bottom areas still get
    // rectangles, but of height 0.
    if (page == kPageFmAnalyzer2x || H < 540) {
        T = avail;
        showBottom = false;
    }
    // Starts at 112 for W = 1440 and reaches its cap of 150 at W = 1960.
    int32_t left = W >= 1440 ? std::min(W / 14 + 10, 150) : 0;
    if (page == kPageFmAnalyzer || page == kPageFmAnalyzer2x) left = 0;

    setRect(a[kAreaMain], left, F, W - left, T);
    a[kAreaMain].treeTop = 0;
    // The tree column runs beside the top bar, the page and the status bar, hence the sum of all
    // three.
    a[kAreaMain].treeHeight = S + F + T;
    setRect(a[kAreaTopBar], treeW + left, 0, W - treeW - left, F);
    setRect(a[kAreaStatusBar], treeW + left, F + T, W - treeW - left, S);
    setRect(a[kAreaLeftColumn], 0, 0, left, H);

    setConstants(a[kAreaMain], {50, 4, float(F + 8) * 0.02f, 6, 8, 4, 4, 0, 0, 8, 4, 4, 0, 2});
    setConstants(a[kAreaTopBar], {25, 0.85f, 1, 100, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0});
    setConstants(a[kAreaStatusBar], {25, 100, 1, 100, 0, 0, 0, 0, 0, 0, 4, 0, 0, 2});
    setConstants(a[kAreaLeftColumn], {50, 100, 100, 100, 0, 2, 2, 2, 2, 4, 4, 0, 4, 4});

    // The bottom views.
    const int32_t B = avail - T;
    const int32_t Y0 = S + F + T;
    bool split = false;
    bool stacked = false;
    int32_t f = 0;
    // With H = 800, line height 15 and the settings unlocked, B is 383. At W = 1300 the limit is
    // 266, so the views are stacked with f = 150; at W = 1920 it is 473 and they stand side by
    // side. Since stacking needs B above 233 here or above 300 below, f always leaves height for
    // the second view.
    if (W > 1200) {
        split = true;
        stacked = B > (W - 500) / 3;
        f = std::max(B / 3, 150);
    } else if (B > 300) {
        split = stacked = true;
        f = std::max(std::min(B / 3, 200), 144);
    }
    // The column where the second view starts when side by side. W = 1920 and B = 383 give 1920 -
    // 15 - 670 = 1235, leaving it 685 pixels.
    const int32_t e = split ? std::max(W - std::min(std::max((B - 320) / 4, 0), 100) - 670, W / 2) : 256;
    if (split && stacked) {
        a[kAreaBottomFirst].page = kPageBottom2B;
        a[kAreaBottomSecond].page = kPageBottom1Ver;
    } else if (split) {
        a[kAreaBottomFirst].page = kPageBottom1Ver;
        a[kAreaBottomSecond].page = kPageBottom2B;
    } else if (frame.bottomPage == kPageBottom1) {
        a[kAreaBottomFirst].page = kPageBottom1A;
        a[kAreaBottomSecond].page = kPageBottom1B;
    } else if (frame.bottomPage == kPageBottom2) {
        a[kAreaBottomFirst].page = kPageBottom2A;
        a[kAreaBottomSecond].page = kPageBottom2B;
    }
    if (stacked) {
        // With enough width the upper view starts right of the tree, which grows down beside it;
        // otherwise it takes the full width below the tree.
        if (W > treeW + 640) {
            setRect(a[kAreaBottomFirst], treeW + left, Y0, W - left - treeW, f);
            a[kAreaMain].treeHeight += f;
        } else {
            setRect(a[kAreaBottomFirst], left, Y0, W - left, f);
        }
        setRect(a[kAreaBottomSecond], left, Y0 + f, W - left, H - Y0 - f);
    } else {
        setRect(a[kAreaBottomFirst], left, Y0, e - left, H - Y0);
        // Widens the outer width alone; innerW stays at e - left.
        a[kAreaBottomFirst].w += left / 2;
        setRect(a[kAreaBottomSecond], e, Y0, W - e, H - Y0);
    }
    // Read after the status bar's constants are set: its lower border of 2 and this area's upper
    // border add up to 4.
    const int32_t statusBorderBottom = a[kAreaStatusBar].borderBottom;
    setConstants(a[kAreaBottomFirst], {50, 100, 100, 100, 0, 2, 2, 2, 2, 4, 4, stacked ? 4 : 0,
                                       4 - statusBorderBottom, stacked ? 0 : 4});
    setConstants(a[kAreaBottomSecond], {50, 100, 100, 100, 0, 2, 2, 2, 2, 4, 4, 4, stacked ? 4 : 2, 4});

    frame.showBottom = showBottom;
    out.widgetLineHeight = F;
    out.statusHeight = S;
    out.pageHeight = T;
    out.avail = avail;
    out.left = left;
    out.bottomHeight = B;
    out.split = split;
    out.stacked = stacked;
    out.showBottom = showBottom;
    out.wide650 = a[kAreaBottomSecond].w > 650;
    out.wide670 = a[kAreaBottomSecond].w > 670;
}

StatusWidths statusWidths(float c, bool standaloneShown, bool fmShown) {
    StatusWidths s;
    const float k = c > 0.0f ? 1.0f / c : 0.0f;
    auto units = [c, k](int32_t most, float pixels) {
        // The negated test also catches NaN. Comparing before the cast keeps a huge quotient, from
        // a tiny c, out of the int conversion.
        if (!(c > 0.0f)) return most;
        const float u = pixels * k;
        return u < float(most) ? int32_t(u) : most;
    };
    s.bandpass = units(30, 9000.0f);
    s.time = units(15, 4500.0f);
    s.fm = units(78, 16400.0f);
    s.soundcard = units(20, 10000.0f);
    // For c = 512 the widths are 17, 8, 32 and 19, which leaves 300 - 34 - 8 - 32 = 226 for the
    // warning, or 207 with one sound-card field shown.
    const int32_t rest = 300 - 2 * s.bandpass - s.time - s.fm - (standaloneShown ? s.soundcard : 0) -
                         (fmShown ? s.soundcard : 0);
    s.warning = std::max(rest, 0);
    return s;
}

}  // namespace brevant::ui
