/*
 * Draws the message boxes in two stages. During the page walk paint_warning merely collects
 * pointers in the frame's WidgetState; at the end of the frame paint_warning_boxes draws them in
 * that order and empties the list. Drawing a box also registers its click zones, whose sub code
 * names the answer, so picture and zones come from the same coordinates. The collected elements
 * must stay alive until the second stage has run.
 */
#include "ui/displays/warning_box.h"

#include <algorithm>
#include <cstring>

#include "params/layout_params.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"
#include "ui/window/actions.h"

namespace brevant::ui {

namespace {

constexpr int32_t kWarningImage = image_set_index("warningWindow");
constexpr int32_t kInfoImage = image_set_index("infoWindow");
constexpr int32_t kButtonImage = image_set_index("warningWindowOk");
constexpr int32_t kCheckOn = image_set_index("warningWindowCheckboxOn");
constexpr int32_t kCheckOff = image_set_index("warningWindowCheckboxOff");
// A misspelt set name stops the build here instead of indexing the skin's sets with a negative
// number.
static_assert(kWarningImage >= 0 && kInfoImage >= 0 && kButtonImage >= 0 && kCheckOn >= 0 && kCheckOff >= 0);

// A button: its zone over the row, its picture 4 pixels in, its text centred.
void button(GuiState& gui, FrameState& f, int32_t id, int32_t x, int32_t rowTop, int32_t w, int32_t sub,
            const char* caption) {
    // The zone is 36 high and as wide as the button's share of the row, so neighbouring buttons
    // leave no dead strip between their smaller pictures.
    f.addZone(x, rowTop, w, 36, kZoneWarningButton, id, sub);
    draw_framed_image(gui, x + 4, rowTop + 2, w - 8, 32, gui.skin.sets[kButtonImage], false, false, false);
    draw_text(gui, caption, false, x + 4, rowTop + 2, w - 8, 32, kAlignCentre, false, true);
}

}  // namespace

WarningBoxRect warning_box_rect(const PWarning& box, int32_t width, int32_t height) {
    WarningBoxRect r;
    // The outer max keeps a negative size from reaching the drawing; a box of size 0 then sits at
    // the window's middle.
    r.w = std::max(std::min(width, box.getMaxWidth()), 0);
    r.h = std::max(std::min(height, box.getMaxHeight()), 0);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

WarningBoxRect paint_warning_box(GuiState& gui, FrameState& f, const PWarning& box, int32_t width,
                                 int32_t height) {
    WarningBoxRect r = warning_box_rect(box, width, height);
    const int32_t x = r.x, y = r.y, w = r.w, h = r.h, id = box.getId();
    const bool closeOnly = box.optionC() != 0;
    const bool checkbox = box.optionA() != 0;
    // The whole-box zone goes in first, so that the answer zones added later lie over it.
    f.addZone(x, y, w, h, kZoneWarningBox, id, 0);
    const SkinImage& picture = gui.skin.sets[closeOnly ? kWarningImage : kInfoImage];
    mark_dirty(gui, x, y, w, h);
    draw_framed_image(gui, x, y, w, h, picture, false, false, false);
    const int32_t t = picture.base.top, right = picture.base.right;
    // The corner answers kWarningNo in both kinds of box, also where the button below gives
    // kWarningClose.
    f.addZone(x + w - right, y, right, t, kZoneWarningButton, id, kWarningNo);
    const char* title = box.getTitle();
    if (title != nullptr && title[0] != 0)
        draw_text(gui, title, true, x, y + 2, w, t - 2, kAlignCentre, false, true);

    const int32_t e = gui.text.smallFont.cellHeight;
    // Keeps the body clear of the button row, and of the check box row when there is one.
    r.textLimit = y + h - (checkbox ? 72 : 36);
    int32_t top = y + t + (2 * e) / 3;
    r.textBottom = top;
    const char* body = box.getText();
    const int32_t n = body != nullptr ? int32_t(std::strlen(body)) : 0;
    // One line per turn. The extra 1 in the step skips the character that ended the line and keeps
    // the loop moving when nothing was drawn. With e = 15 a line with text moves down 17 rows, an
    // empty one 11. The tests on w and e keep the text width and the line height positive.
    for (int32_t at = 0; w > 10 && e > 0 && at < n && top + e < r.textLimit;) {
        const int32_t drawn =
            draw_text(gui, body + at, false, x + 8, top, w - 10, e, kAlignLeft, false, true);
        r.textBottom = top + e;
        top += drawn > 0 ? e + 2 : (2 * e) / 3 + 1;
        at += drawn + 1;
    }

    const int32_t row = y + h - 38;
    if (closeOnly) {
        button(gui, f, id, x, row, w, kWarningClose, "CLOSE");
    } else {
        // YES and NO take a quarter each and the third button half: a box 400 wide has them at 0,
        // 100 and 200.
        const int32_t q = w / 4;
        button(gui, f, id, x, row, q, kWarningYes, "YES");
        button(gui, f, id, x + q, row, q, kWarningNo, "NO");
        button(gui, f, id, x + 2 * q, row, w / 2, kWarningRemember,
               box.optionB() != 0 ? "YES, AND DON'T ASK AGAIN" : "NO, AND DON'T ASK AGAIN");
    }
    if (checkbox) {
        // This zone ends at y + h - 38, just where the button row begins. It covers the picture
        // alone; the label beside it is not part of it.
        f.addZone(x, y + h - 74, 36, 36, kZoneWarningButton, id, kWarningCheckbox);
        draw_image(gui, x + 4, y + h - 72, 32, 32, gui.skin.sets[box.checkbox() != 0 ? kCheckOn : kCheckOff],
                   false, false, false);
        draw_text(gui, "Do not warn me about this again", false, x + 44, y + h - 72, w - 48, 32, kAlignLeft,
                  false, true);
    }
    return r;
}

void paint_warning(PaintCall& c) {
    WidgetState& ws = c.frame->widgets;
    // The repaint flag is not consulted, as boxes are drawn in every frame. Boxes beyond the
    // table's size are dropped.
    if (c.overlay || ws.shownBoxCount >= WidgetState::kShownBoxes) return;
    ws.shownBoxes[ws.shownBoxCount++] = static_cast<const PWarning*>(c.element);
}

void paint_warning_boxes(FrameState& frame, GuiState& gui, int32_t width, int32_t height) {
    WidgetState& ws = frame.widgets;
    for (int32_t i = 0; i < ws.shownBoxCount && i < WidgetState::kShownBoxes; ++i)
        if (ws.shownBoxes[i] != nullptr) paint_warning_box(gui, frame, *ws.shownBoxes[i], width, height);
    // Without this the list would grow from frame to frame and hold pointers to boxes no longer
    // shown.
    ws.shownBoxCount = 0;
}

}  // namespace brevant::ui
