/*
 * Turns one laid-out parameter element into pixels and click zones. paint_widgets gathers hover,
 * press, dim and repaint state plus the element's pixel rectangle in a PaintCall, then hands it to
 * the painter that a table gives for the element's type. Painters that take clicks add their zones
 * before testing the repaint flag, so an unchanged element stays clickable while its pixels are
 * left alone. Hover and press are judged against the zones last published, not those being
 * collected. An open choice list is drawn by a further call with overlay set, which relies on the
 * caption width saved when its closed box was painted.
 */
#include "ui/widgets/paint_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "params/string_params.h"
#include "params/wave_displays.h"
#include "ui/displays/curves.h"
#include "ui/displays/display_painters.h"
#include "ui/displays/mpx.h"
#include "ui/displays/spectra.h"
#include "ui/displays/status.h"
#include "ui/displays/traces.h"
#include "ui/displays/values.h"
#include "ui/displays/warning_box.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"
#include "ui/widgets/eq_curve.h"
#include "ui/widgets/widget_state.h"
#include "ui/window/actions.h"

namespace brevant::ui {

namespace {

// The slot keeps apart the places where one element can be shown, so that change polling, label
// texts and the saved caption width of one place don't disturb another. paint_widgets picks it.
constexpr int32_t kSlotMain = 0;
constexpr int32_t kSlotCopy = 1;
constexpr int32_t kSlotPanels = 2;
// Pixels per character in a text field. The box width and the caret position are both computed
// from it, so it has to match the advance of the font drawn there.
constexpr int32_t kFieldAdvance = 11;
// Also sizes the character buffer in paintTextField, which clamps its count to this.
constexpr int32_t kMaxShownChars = 128;
constexpr int32_t kScrollBarWidth = 48;
// The slider bar's right end cap is 3 pixels (frame and shade); its left
// one leaves 2 pixels before the caption.
constexpr int32_t kSliderCapClear = 2;
constexpr int32_t kSliderTextGap = 4;

// Rounds to the nearest pixel for non-negative input: 3 units at scale 1.5 give 4.5, plus 0.5 is
// 5. The cast truncates towards zero, so negative input would not round the same way.
int32_t toPixels(int32_t units, float scale) {
    return int32_t(float(units) * scale + 0.5f);
}

// The looked-up index is used as it comes, so the name has to be that of an existing image set.
const SkinImage& image(const GuiState& gui, const char* name) {
    return gui.skin.sets[image_set_index(name)];
}

// Draws with the element's own hover, press and dim state. Painters call draw_framed_image
// directly where a part needs another state, such as a single row of an open list.
void framed(PaintCall& c, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
    draw_framed_image(*c.gui, x, y, w, h, image(*c.gui, name), c.hovered, c.pressed, c.dimmed);
}

// Tags the zone with the element's id, which zoneCarries later compares. sub tells the parts of
// one element apart, such as the rows of a list.
void zone(PaintCall& c, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t kind, int32_t sub) {
    c.frame->addZone(x, y, w, h, kind, c.element->getId(), sub);
}

void text(PaintCall& c, const char* s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t align,
          bool bright) {
    if (s[0] != 0) draw_text(*c.gui, s, false, x, y, w, h, align, false, bright);
}

// Drops pixels outside the frame buffer, so callers may compute positions near an edge without
// checking them.
void setPixel(GuiState& gui, int32_t x, int32_t y, uint32_t colour) {
    if (gui.inside(x, y)) gui.frameBuffer()[size_t(y) * size_t(gui.stride()) + size_t(x)] = colour;
}

// ---- switch ----------------------------------------------------------------

void paintSwitch(PaintCall& c) {
    PBool& b = *static_cast<PBool*>(c.element);
    // The zone covers the whole cell, while the drawing below covers just the text line inside the
    // margins.
    if (b.isClickable()) zone(c, c.cellX, c.cellY, c.cellW, c.cellH, kZoneSwitch, 0);
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    const PageArea& a = c.frame->areas[c.frame->current];
    const int32_t L = c.lineH;
    const bool on = b.getValue();
    // The page area may bring its own images; a null one falls back to the skin's set of the same
    // role.
    const SkinImage* back = on ? a.imgOn : a.imgOff;
    if (back == nullptr) back = &image(gui, on ? "widget_on" : "widget_off");
    const SkinImage* box = b.isMainSwitch() ? (on ? a.imgOoOnB : a.imgOoOffB) : (on ? a.imgOnB : a.imgOffB);
    if (box == nullptr) {
        box = &image(gui, b.isMainSwitch() ? (on ? "widgetoo_on_b" : "widgetoo_off_b")
                                           : (on ? "widget_on_b" : "widget_off_b"));
    }
    mark_dirty(gui, c.boxX, c.lineY, c.boxW, L);
    draw_framed_image(gui, c.boxX, c.lineY, c.boxW, L, *back, c.hovered, c.pressed, c.dimmed);
    // The state box is a square of the line height, held to a third of the width on narrow
    // switches: a width of 90 with a line of 24 gives 24, a width of 60 gives 20. The caption gets
    // the rest, less 2 pixels on either side.
    const int32_t s = std::min(c.boxW / 3, L);
    draw_framed_image(gui, c.boxX + c.boxW - s, c.lineY, s, L, *box, c.hovered, c.pressed, c.dimmed);
    char first[100], second[100];
    make_label_texts(gui, b, c.slot, first, second, c.boxW - s - 4, 0, true);
    text(c, first, c.boxX + 2, c.lineY, c.boxW - s - 4, L, kAlignCentre, !c.dimmed);
    if (b.differsFromStored()) paint_changed_marker(gui, c.boxX + c.boxW, c.lineY, L, false);
}

// ---- slider ----------------------------------------------------------------

void paintSlider(PaintCall& c) {
    // A type other than kTypeInt is cast to PFloat without a check, so the painter table must send
    // just these two classes here.
    const bool isInt = c.element->getType() == kTypeInt;
    float p = 0.0f;
    bool changed = false;
    if (isInt) {
        const PInt& v = *static_cast<const PInt*>(c.element);
        p = v.toSliderPosition();
        changed = v.differsFromStored();
    } else {
        const PFloat& v = *static_cast<const PFloat*>(c.element);
        p = v.toSliderPosition();
        changed = v.differsFromStored();
    }
    const bool clickable = c.entry->isClickable();
    if (clickable) zone(c, c.cellX, c.cellY, c.cellW, c.cellH, kZoneSlider, 0);
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    const int32_t L = c.lineH;
    mark_dirty(gui, c.boxX, c.lineY, c.boxW, L);
    if (clickable) {
        framed(c, "sliderback", c.boxX, c.lineY, c.boxW, L);
        // A position outside 0 to 1 would draw the bar beyond its background. The bar fills the
        // width less one pixel per side: with boxW 102, f = 0.25 gives int(25.5) = 25 pixels and f
        // = 1 gives 100.
        const float f = std::clamp(p, 0.0f, 1.0f);
        framed(c, "sliderbar", c.boxX + 1, c.lineY, int32_t(0.5f + float(c.boxW - 2) * f), L);
    } else {
        draw_framed_image(gui, c.boxX, c.lineY, c.boxW, L, image(gui, "slidernoteditable"), false, false,
                          c.dimmed);
    }
    // Text starts 5 pixels in and ends 2 pixels before the right edge of the box.
    const int32_t T = c.boxW - 7;
    const int32_t x = c.boxX + 5;
    // The value ends kSliderCapClear pixels inside the text width, so that
    // its ink and shadow stay off the bar's right end cap; on one line it
    // keeps kSliderTextGap pixels from the caption.
    const int32_t valueW = std::max(T - kSliderCapClear, 0);
    char first[100], second[100];
    // Caption and value are first tried side by side, with the gap already taken off the width. If
    // they don't fit, the texts are made again below for two half-height lines, since the first
    // attempt's texts were made for another layout.
    const bool oneLine =
        make_label_texts(gui, *c.element, c.slot, first, second, valueW - kSliderTextGap, 2, true);
    if (oneLine) {
        text(c, first, x, c.lineY, T, L, kAlignLeft, !c.dimmed);
        text(c, second, x, c.lineY, valueW, L, kAlignRight, !c.dimmed);
    } else {
        make_label_texts(gui, *c.element, c.slot, first, second, valueW, 1, true);
        text(c, first, x, c.lineY + 2, T, L / 2, kAlignLeft, !c.dimmed);
        text(c, second, x, c.lineY + (L + 1) / 2, valueW, L / 2, kAlignRight, !c.dimmed);
    }
    // The upper marker is drawn in both layouts, the lower one just when caption and value share a
    // line.
    if (changed) {
        paint_changed_marker(gui, c.boxX + c.boxW, c.lineY, L, false);
        if (oneLine) paint_changed_marker(gui, c.boxX + c.boxW, c.lineY, L, true);
    }
}

// ---- choice ----------------------------------------------------------------

void paintClosedChoice(PaintCall& c) {
    GuiState& gui = *c.gui;
    PEnum& e = *static_cast<PEnum*>(c.element);
    const int32_t L = c.lineH;
    // kSubClosedBox marks the closed box, as the rows of the open list use their option index as
    // sub.
    zone(c, c.boxX, c.lineY, c.boxW, L, kZoneChoice, kSubClosedBox);
    if (!c.repaint) return;
    mark_dirty(gui, c.boxX, c.lineY, c.boxW, L);
    char first[100], second[100];
    const int32_t type = e.getType();
    if (type == kTypeEnum) {
        // The arrow is at most a third of the box, so a narrow box keeps room for its text.
        const int32_t a = std::min(c.boxW / 3, L);
        make_label_texts(gui, e, c.slot, first, second, c.boxW - a - 12, 2, true);
        const int32_t w = first[0] ? textWidth(gui, first, gui.text.smallFont) : 0;
        // paintOpenList reads this width back for the same slot to start the list at the value
        // part. It is written on repaints only, so in between the last measured width stays in
        // force.
        e.setCaptionWidth(c.slot, w);
        framed(c, "widget_enumPulldownDescr", c.boxX, c.lineY, w + 8, L);
        framed(c, "widget_enumPulldown", c.boxX + w + 8, c.lineY, c.boxW - w - 8, L);
        framed(c, "widget_enumPulldownArrow", c.boxX + c.boxW - a, c.lineY, a, L);
        text(c, first, c.boxX + 4, c.lineY, c.boxW - 6, L, kAlignLeft, !c.dimmed);
        // The value starts 6 pixels inside its own box and stops 2 pixels short of the arrow.
        text(c, second, c.boxX + w + 14, c.lineY, c.boxW - a - w - 16, L, kAlignLeft, !c.dimmed);
        if (e.differsFromStored()) {
            paint_changed_marker(gui, c.boxX + c.boxW, c.lineY, L, false);
            paint_changed_marker(gui, c.boxX + c.boxW, c.lineY, L, true);
        }
    } else if (type == kTypeEnumAction) {
        make_label_texts(gui, e, c.slot, first, second, c.boxW, 0, true);
        framed(c, "widget_button", c.boxX, c.lineY, c.boxW, L);
        text(c, first, c.boxX, c.lineY, c.boxW, L, kAlignCentre, !c.dimmed);
    } else {
        // The very large width keeps the label texts from being fitted to the box; the drawing
        // call below gets the real width with a no-wrap alignment.
        make_label_texts(gui, e, c.slot, first, second, 1 << 20, 0, true);
        framed(c, "widget_button", c.boxX, c.lineY, c.boxW, L);
        // Shows the value, or the caption when the value text is empty.
        text(c, second[0] ? second : first, c.boxX + 8, c.lineY, c.boxW - 12, L, kAlignLeftNoWrap, !c.dimmed);
    }
}

// Lays out and draws the rows of an open list in the overlay pass. Row height and position are
// settled first, then the width, then the scroll offset, because each stage uses the results of
// the earlier ones. It has no repaint test, since paint_widgets sets repaint for overlay calls.
void paintOpenList(PaintCall& c) {
    GuiState& gui = *c.gui;
    WidgetState& ws = c.frame->widgets;
    PEnum& e = *static_cast<PEnum*>(c.element);
    const int32_t type = e.getType();
    const int32_t L = c.lineH;
    // Only kTypeEnum saves a caption width; the other two kinds start their list at the left of
    // the box.
    const int32_t u0 = type == kTypeEnum ? e.getCaptionWidth(c.slot) : 0;
    const int32_t n = e.optionCount(true);
    if (n <= 0) return;
    const int32_t minRow = type == kTypeEnumAction2 ? 16 : 24;
    const int32_t preferred = type == kTypeEnumAction2 ? 24 : 32;
    // Rows begin at half the cell height or the preferred height, whichever is larger; minRow is
    // the limit for shrinking them in the loop below.
    int32_t h = std::max(preferred, c.cellH / 2);
    int32_t total = n * h;
    const int32_t top = c.lineY + L;
    int32_t t = top;
    bool flipped = false;
    const int32_t Hw = c.windowHeight;
    // Makes the list fit the window. It jumps above the box if there is room; otherwise rows
    // taller than 32 shrink first, then the list slides up to the top edge, and then rows shrink
    // to minRow. With Hw 600, L 24 and 10 rows of 32, a top of 424 flips to 424 - 24 - 320 = 80,
    // while a top of 324 slides to 280. The loop ends without a fit when t is 0 and h is minRow,
    // and the list then scrolls.
    while ((minRow < h || t > 0) && t + total > Hw) {
        if (L + total < t) {
            t = t - L - total;
            flipped = true;
        } else if (h < 33 && t > 0) {
            --t;
        } else {
            --h;
            // Each of the n rows lost a pixel, so total stays equal to n * h.
            total -= n;
        }
    }
    // A list that slid up instead of flipping can lie over its closed box. The held button is
    // dropped then, except while the scroll bar is hovered or an option has been picked.
    if (t != top && !flipped && ws.listHoverOption != kSubScrollBar && !ws.listPicked) ws.buttonHeld = false;
    // Rows that fit in the full window height: with Hw 600 and h 24, 25 of 40 options show. A list
    // that fitted above gets v = n and so no scroll bar.
    const int32_t v = std::min(h > 0 ? Hw / h : n, n);
    const bool scroll = v < n;
    // Together with x below, this makes the list end at the right edge of the box unless a long
    // option widens it.
    int32_t width = c.cellW - u0 - 2 * c.margin - 7;
    for (int32_t i = 0; i < n; ++i) {
        const char* s = e.optionText(i);
        char cut[129];
        // Cuts the option to 128 characters, as the drawing loop does, so the measured width
        // belongs to the text that is drawn. A null option counts as empty.
        std::snprintf(cut, sizeof cut, "%s", s ? s : "");
        const int32_t need = textWidth(gui, cut, gui.text.smallFont) + 20 + (scroll ? kScrollBarWidth : 0);
        width = std::max(width, need);
    }
    int32_t x = c.cellX + u0 + c.margin + 7;
    const int32_t Ww = c.windowWidth;
    // A list reaching past the right edge moves left: x 700 and width 200 in a window of 800 give
    // x 600. One wider than the window is cut to the window width.
    if (x + width > Ww) {
        x = Ww - width;
        if (x < 0) {
            x = 0;
            width = Ww;
        }
    }
    int32_t f = 0;
    if (scroll) {
        // listScroll is a fraction of the whole list. The row it names is pulled back until the
        // view is full: with n 40 and v 25, a scroll of 0.5 gives row 20, which becomes 15.
        f = int32_t(0.5f + ws.listScroll * float(n));
        while (f + v > n && f > 0) --f;
        // From here width is that of the rows alone; the dirty rectangle below adds the bar again.
        width -= kScrollBarWidth;
    } else {
        ws.listScroll = 0.0f;
    }
    const int32_t last = std::min(f + v, n);
    const int32_t selected = e.getIndex();
    mark_dirty(gui, x, t, width + (scroll ? kScrollBarWidth : 0), std::max(v, 0) * h);
    for (int32_t i = f; i < last; ++i) {
        const int32_t rowY = t + (i - f) * h;
        // Zones carry the option's index in the list, not its place in the view, so they can be
        // compared with listHoverOption and the selection while scrolled.
        zone(c, x, rowY, width, h, kZoneChoice, i);
        char s[129];
        std::snprintf(s, sizeof s, "%s", e.optionText(i) ? e.optionText(i) : "");
        const bool hover = i == ws.listHoverOption;
        const bool picked = i == selected;
        if (type == kTypeEnum) {
            draw_framed_image(gui, x, rowY, width, h, image(gui, "widget_enumValue"), hover, picked,
                              c.dimmed);
            text(c, s, x + 10, rowY, width, h, kAlignLeft, !c.dimmed);
        } else if (type == kTypeEnumAction) {
            draw_framed_image(gui, x, rowY, width, h, image(gui, "widget_button"), hover, picked, c.dimmed);
            text(c, s, x, rowY, width, h, kAlignCentre, !c.dimmed);
        } else {
            const SkinImage& preset = image(gui, "widget_presetValue");
            const bool highlights = e.optionHighlights(i) != 0;
            // A double option draws one image over its own row and the one above, and hovering or
            // selecting either row highlights the pair. The first visible row has no drawn row
            // above it, so it gets a single-height image.
            if (e.optionIsDouble(i) && i != f) {
                draw_framed_image(gui, x, rowY - h, width, 2 * h, preset, false, false, c.dimmed);
                const bool hv = highlights && (i == ws.listHoverOption || i - 1 == ws.listHoverOption);
                const bool pr = highlights && (i == selected || i - 1 == selected);
                if (hv || pr)
                    draw_framed_image(gui, x, rowY - h / 2, width, h + h / 2, preset, hv, pr, c.dimmed);
            } else {
                draw_framed_image(gui, x, rowY, width, h, preset, hover && highlights, picked && highlights,
                                  c.dimmed);
            }
            text(c, s, x + 10, rowY, width, h, kAlignLeft, !c.dimmed);
        }
    }
    if (scroll) {
        const int32_t P = v * h;
        // The geometry is left in WidgetState in list fractions, the same scale as listScroll.
        // With n 40, v 25 and f 15 the thumb starts at 0.375 and is 0.625 long; a page step of
        // 24/40 keeps one row in view across pages.
        ws.listTrackPixels = P;
        ws.listThumbTop = float(f) / float(n);
        ws.listVisible = float(v) / float(n);
        ws.listPageStep = float(v - 1) / float(n);
        // The bar starts at window row 0 because a list scrolls only after the fitting loop has
        // pushed it to the top.
        zone(c, x + width, 0, kScrollBarWidth, P, kZoneChoice, kSubScrollBar);
        const bool hv = ws.listHoverOption == kSubScrollBar;
        draw_framed_image(gui, x + width, 0, kScrollBarWidth, P, image(gui, "scrollbar"), hv, false,
                          c.dimmed);
        draw_framed_image(gui, x + width, int32_t(ws.listThumbTop * float(P)), kScrollBarWidth,
                          int32_t(float(P) * ws.listVisible), image(gui, "scrollbarBar"), hv, false,
                          c.dimmed);
    }
}

void paintChoice(PaintCall& c) {
    // The same type reaches this painter in both passes; the overlay pass draws the list, the
    // normal one the closed box.
    if (c.overlay) {
        paintOpenList(c);
    } else {
        paintClosedChoice(c);
    }
}

// ---- text field ------------------------------------------------------------

void paintTextField(PaintCall& c) {
    GuiState& gui = *c.gui;
    WidgetState& ws = c.frame->widgets;
    const int32_t type = c.element->getType();
    const int32_t L = c.lineH;
    char first[100], second[100];
    make_label_texts(gui, *c.element, c.slot, first, second, c.cellW, 0, true);
    const int32_t w = first[0] ? textWidth(gui, first, gui.text.smallFont) : 0;
    const char* value = "";
    if (type == kTypeString) {
        value = static_cast<PString*>(c.element)->getText();
    } else if (type == kTypeDec) {
        value = static_cast<PDec*>(c.element)->formatValue(c.pressed);
    } else {
        value = static_cast<PHex*>(c.element)->formatValue(c.pressed);
    }
    // strlen and the copy loop below need a real string.
    if (value == nullptr) value = "";
    // Characters that fit beside the caption: cellW 200 and w 50 leave 118 pixels, so 10
    // characters, and the box B is 11 * 10 + 8 = 118 wide.
    const int32_t q = (c.cellW - w - 32) / kFieldAdvance;
    // No room for one character: no character and the smallest box.
    const int32_t k = std::clamp(q, 0, kMaxShownChars);
    const int32_t B = kFieldAdvance * k + 8;
    const int32_t length = int32_t(std::strlen(value));
    int32_t firstShown = 0;
    // While the field is pressed or focused, the view follows the caret. This runs before the
    // repaint test, so the edit state is kept in range even in frames that draw nothing.
    if (c.pressed) {
        firstShown = ws.editScroll;
        const int32_t oldCaret = ws.editCaret;
        // The value may have become shorter than the stored caret position.
        ws.editCaret = std::clamp(ws.editCaret, 0, length);
        // Keeps one character visible to the left of the caret, unless the caret is at the start.
        if (ws.editCaret <= firstShown) firstShown = std::max(ws.editCaret - 1, 0);
        // With k 10, a caret at 12 and the view at 0, the view moves to 3 and the caret lands in
        // column 9.
        if (ws.editCaret - firstShown >= k) firstShown = ws.editCaret - k + 1;
        // Leaves no blank tail while text is hidden on the left: with length 25, k 10 and the
        // caret at the end, 16 is pulled back to 15, and the caret sits just after the last
        // character.
        if (length < k + firstShown) firstShown = std::max(length - k, 0);
        // With no selection the anchor equals the caret. If clamping moved the caret, the anchor
        // moves along, or a selection would appear by itself.
        if (ws.editAnchor == oldCaret && ws.editCaret != oldCaret) ws.editAnchor = ws.editCaret;
        ws.editScroll = firstShown;
        ws.editFirstShown = firstShown;
    }
    // Keeps the reads from value inside the string and count from going negative.
    firstShown = std::clamp(firstShown, 0, length);
    char shown[kMaxShownChars + 1];
    const int32_t count = std::min(k, length - firstShown);
    const bool masked = type == kTypeString && static_cast<PString*>(c.element)->isMasked();
    // A masked string shows one asterisk per character, so caret arithmetic is the same as for
    // plain text.
    for (int32_t i = 0; i < count; ++i) shown[i] = masked ? '*' : value[firstShown + i];
    shown[std::max(count, 0)] = 0;
    zone(c, c.cellX + w + 16, c.cellY, B, L, kZoneTextField, -1);
    if (!c.repaint) return;
    mark_dirty(gui, c.cellX, c.cellY, c.cellW, c.cellH);
    framed(c, "widget_panel2", c.cellX, c.cellY, c.cellW, c.cellH);
    ws.editBoxWidth = B;
    framed(c, "widget_enumPulldown", c.cellX + w + 14, c.lineY, B + 2, L);
    make_label_texts(gui, *c.element, c.slot, first, second, B, 0, true);
    text(c, first, c.cellX + 8, c.lineY, B, L, kAlignLeft, !c.dimmed);
    if (shown[0] != 0 && gui.text.regularFont != nullptr) {
        draw_scaled_text(gui, shown, c.cellX + w + 20, c.lineY, B, L, 1.0f, 1.0f, true,
                         *gui.text.regularFont);
    }
    // The caret comes last, as it picks its colour from the pixels already drawn under it. It sits
    // one pixel left of its character's column and leaves out the first and last pixel row of the
    // line.
    if (c.pressed && L > 2) {
        const int32_t x = c.cellX + w + 19 + kFieldAdvance * (ws.editCaret - firstShown);
        for (int32_t y = c.lineY + 1; y <= c.lineY + L - 2; ++y) {
            if (!gui.inside(x, y)) continue;
            const uint32_t px = gui.pixel(x, y);
            // The sum of the three colour channels decides the contrast: 0x808080 sums to 384 and
            // gives a white caret pixel, 0xe0e0e0 sums to 672 and gives a black one.
            const uint32_t sum = (px & 0xff) + (px >> 8 & 0xff) + (px >> 16 & 0xff);
            setPixel(gui, x, y, sum < 528 ? 0xffffffu : 0u);
        }
    }
}

// ---- read-only text, buttons, bottom switch --------------------------------

void paintReadOnlyText(PaintCall& c) {
    // Adds no click zone. The layout is that of the closed kTypeEnum box without the arrow, so the
    // value may use the full width.
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    const int32_t L = c.lineH;
    mark_dirty(gui, c.boxX, c.cellY, c.boxW, c.cellH);
    framed(c, "widget_panel2", c.boxX, c.cellY, c.boxW, c.cellH);
    char first[100], second[100];
    make_label_texts(gui, *c.element, c.slot, first, second, c.boxW - 12, 2, true);
    const int32_t w = first[0] ? textWidth(gui, first, gui.text.smallFont) : 0;
    framed(c, "widget_enumPulldownDescr", c.boxX, c.lineY, w + 8, L);
    framed(c, "widget_enumPulldown", c.boxX + w + 8, c.lineY, c.boxW - w - 8, L);
    text(c, first, c.boxX + 4, c.lineY, c.boxW - 6, L, kAlignLeft, !c.dimmed);
    text(c, second, c.boxX + w + 14, c.lineY, c.boxW - w - 16, L, kAlignLeft, !c.dimmed);
}

void paintButton(PaintCall& c) {
    zone(c, c.boxX, c.cellY, c.boxW, c.cellH, kZoneButton, -1);
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    mark_dirty(gui, c.boxX, c.cellY, c.boxW, c.cellH);
    framed(c, "widget_buttonBig", c.boxX, c.cellY, c.boxW, c.cellH);
    char first[100], second[100];
    make_label_texts(gui, *c.element, c.slot, first, second, c.boxW - 4, 2, true);
    // The caption is drawn bright even when the button is dimmed; the dim state shows in the image
    // alone.
    text(c, first, c.boxX, c.lineY, c.boxW, c.lineH, kAlignCentre, true);
}

void paintLatencyLine(PaintCall& c) {
    if (!c.repaint) return;
    GuiState& gui = *c.gui;
    mark_dirty(gui, c.boxX, c.cellY, c.boxW, c.cellH);
    framed(c, "widget_panel2", c.boxX, c.cellY, c.boxW, c.cellH);
    // An inactive element still gets its empty panel, which covers the text drawn before.
    if (!c.element->isActive()) return;
    char first[100], second[100];
    make_label_texts(gui, *c.element, c.slot, first, second, c.boxW - 4, 2, true);
    text(c, second, c.boxX, c.lineY, c.boxW, c.lineH, kAlignCentre, true);
}

void paintBottomSwitch(PaintCall& c) {
    // The zone runs from the window's left edge to the cell's right end, so clicks to the left of
    // the image count too.
    zone(c, 0, c.cellY, c.cellX + c.cellW, c.cellH, kZoneBottomSwitch, 0);
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.cellX, c.cellY, c.cellW, c.cellH);
    draw_image(*c.gui, c.cellX, c.cellY, c.cellW, c.cellH, image(*c.gui, "widget_bottomSwitch"), c.hovered,
               c.pressed, c.dimmed);
}

void paintEqCurve(PaintCall& c) {
    const bool clickable = c.entry->isClickable();
    // Inset by one pixel, so the outline of the display is outside the zone.
    if (clickable) zone(c, c.boxX + 1, c.cellY + 1, c.boxW - 2, c.cellH - 2, kZoneEqCurve, 0);
    if (!c.repaint) return;
    WidgetState& ws = c.frame->widgets;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    EqCurveInput in;
    in.active = !c.dimmed;
    in.clickable = clickable;
    ClickZone z;
    // The zone under the pointer must be of this kind and carry this element's id, because
    // hoverFraction is shared by the widgets and belongs to whichever zone is hovered.
    in.hovered = c.frame->hoverZone >= 1 && ws.zones.publishedZone(c.frame->hoverZone, z) &&
                 z.kind == kZoneEqCurve && z.id == c.element->getId();
    in.hoverFraction = ws.hoverFraction;
    in.builder = ws.curveBuilder;
    in.response = ws.eqResponse;
    paint_eq_curve(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<const PPeq*>(c.element), in);
}

// The displays drawn by their painters over (box x, cell y, box width,
// cell height).
DisplayContext displayContext(const PaintCall& c) {
    DisplayContext d;
    d.active = !c.dimmed;
    const FrameState& f = *c.frame;
    // Outside the valid areas the context keeps its default text scales.
    if (f.current >= 0 && f.current < kAreaCount) {
        d.textScaleLarge = f.areas[f.current].textScaleLarge;
        d.textScale = f.areas[f.current].textScale;
    }
    return d;
}

void paintBs412(PaintCall& c) {
    if (!c.repaint) return;
    auto& e = *static_cast<PBs412*>(c.element);
    // With neither part to show, it returns before marking anything dirty. If both flags are set,
    // the power display wins.
    if (!e.showsPower() && !e.showsPeaks()) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    if (e.showsPower())
        paint_bs412_power(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, e, displayContext(c));
    else
        paint_bs412_peaks(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, e, displayContext(c));
}

void paintRds(PaintCall& c) {
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    framed(c, "widget_panel2", c.boxX, c.cellY, c.boxW, c.cellH);
    paint_rds(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PRds*>(c.element), displayContext(c));
}

// Takes three meter slots, also without a repaint.
void paintFmHiss(PaintCall& c) {
    FrameState& f = *c.frame;
    const int32_t k = f.meterSlot;
    // Advanced before the repaint test so that later elements find the same slots in each frame,
    // whether or not this one is drawn.
    f.meterSlot += 3;
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    DisplayContext d = displayContext(c);
    d.meterSlots = k >= 0 && k + 1 < FrameState::kMeterSlots ? &f.meterSlots[k] : nullptr;
    paint_fm_hiss(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PFmHiss*>(c.element), d);
}

// The trace displays and the multiband display over (box x, cell y, box
// width, cell height).
TraceContext traceContext(const PaintCall& c) {
    TraceContext t;
    t.active = !c.dimmed;
    t.halfHeight = c.frame->scopesHalfHeight;
    t.slot = c.slot;
    t.fullRedraw = c.fullRedraw;
    // The buffer is shared by the trace displays, so a painter can't count on finding its own data
    // there in the next frame.
    t.scratch = &c.frame->widgets.traceScratch;
    return t;
}

void paintWave(PaintCall& c) {
    zone(c, c.boxX, c.cellY, c.boxW, c.cellH, kZoneWave, 0);
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    paint_wave(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PWave*>(c.element), traceContext(c));
}

void paintDcWave(PaintCall& c) {
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    paint_dc_wave(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PDcWave*>(c.element),
                  traceContext(c));
}

void paintMultiband(PaintCall& c) {
    zone(c, c.boxX + 1, c.cellY + 1, c.boxW - 2, c.cellH - 2, kZoneMultiband, 0);
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    MultibandContext m;
    // Takes the element's own state and not c.dimmed, so a bypass alone does not make this display
    // inactive.
    m.active = c.element->isActive();
    ClickZone z;
    m.hovered = c.frame->hoverZone >= 1 && c.frame->widgets.zones.publishedZone(c.frame->hoverZone, z) &&
                z.kind == kZoneMultiband && z.id == c.element->getId();
    m.hoverFraction = c.frame->widgets.hoverFraction;
    paint_multiband(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PMbBands*>(c.element), m);
}

// The spectrum displays: the rectangle marked, the painter of the kind.
void paintMpx(PaintCall& c) {
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    paint_mpx(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<PMpx*>(c.element),
              MpxFrame{!c.dimmed, c.slot, c.frame->frameStep});
}

// Making the painter a template argument turns each spectrum display into a plain function that
// the table can hold. E has to be the class behind the table's type, as the cast is unchecked.
template <typename E, void (*Paint)(GuiState&, int32_t, int32_t, int32_t, int32_t, E&, const SpectraFrame&)>
void paintSpectra(PaintCall& c) {
    if (!c.repaint) return;
    mark_dirty(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH);
    Paint(*c.gui, c.boxX, c.cellY, c.boxW, c.cellH, *static_cast<E*>(c.element),
          SpectraFrame{!c.dimmed, c.slot});
}

// Maps a type number to its painter. Types without an entry stay null, and paint_widgets draws
// nothing for them. The array ends at kTypeSpectrum, so a type with a higher number needs a larger
// array and a wider bound in element_painter.
struct PainterTable {
    ElementPainter byType[kTypeSpectrum + 1] = {};
    constexpr PainterTable() {
        byType[kTypeBool] = paintSwitch;
        for (int32_t t = kTypeFloat; t <= kTypeInt; ++t) byType[t] = paintSlider;
        byType[kTypeHex] = byType[kTypeDec] = byType[kTypeString] = paintTextField;
        byType[kTypeEnum] = byType[kTypeEnumAction] = byType[kTypeEnumAction2] = paintChoice;
        byType[kTypePeq] = paintEqCurve;
        byType[kTypeWave] = paintWave;
        byType[kTypeDcWave] = paintDcWave;
        byType[kTypeMbBands] = paintMultiband;
        byType[kTypeAsioLatency] = paintLatencyLine;
        byType[kTypeButton] = paintButton;
        byType[kTypeBottomSwitch] = paintBottomSwitch;
        byType[kTypeDisplayText] = paintReadOnlyText;
        byType[kTypeBs412] = paintBs412;
        byType[kTypeRds] = paintRds;
        byType[kTypeFmHiss] = paintFmHiss;
        byType[kTypeDisplayOne] = paint_display_one;
        byType[kTypeDisplayTwo] = paint_display_two;
        byType[kTypeDisplayDbs] = paint_display_dbs;
        byType[kTypeResample] = paint_resample;
        byType[kTypeWarning] = paint_warning;
        byType[kTypeWarningMini] = paint_warning_mini;
        // Relies on the mini display types being numbered without a gap that belongs to another
        // kind.
        for (int32_t t = kTypeBandpassMini; t <= kTypeSoundcardMini; ++t) byType[t] = paint_mini_display;
        byType[kTypeMpx] = paintMpx;
        byType[kTypePhaseRotator] = paintSpectra<PPhaseRotator, paint_phase_rotator>;
        byType[kTypeAzimuth] = paintSpectra<PAzimuth, paint_azimuth>;
        byType[kTypeRf] = paintSpectra<PRf, paint_rf>;
        byType[kTypePreclip] = paintSpectra<PPreclip, paint_preclip>;
        byType[kTypeSpectrum] = paintSpectra<PSpectrum, paint_spectrum>;
    }
};
constexpr PainterTable kPainters;

bool isChoice(int32_t type) {
    return type == kTypeEnum || type == kTypeEnumAction || type == kTypeEnumAction2;
}

// Zone `index` of the last published frame carries element `id`.
bool zoneCarries(const FrameState& f, int32_t index, int32_t id) {
    ClickZone z;
    // A negative id matches nothing, so zones that carry -1 don't make elements without an id look
    // hovered.
    return id >= 0 && index >= 0 && f.widgets.zones.publishedZone(index, z) && z.id == id;
}

// A mini display's zone carries the id of the page it opens: the display
// counts as hovered while the pointer is on that link.
constexpr struct {
    int32_t page, display;
} kMiniDisplayLinks[] = {{10245, 10420}, {10228, 10419}, {10181, 10421},
                         {10181, 10666}, {10191, 10423}, {10190, 10424}};

bool miniDisplayHovered(const FrameState& f, int32_t id) {
    ClickZone z;
    if (f.hoverZone < 0) return false;
    if (!f.widgets.zones.publishedZone(f.hoverZone, z) || z.kind != kZonePageLink) return false;
    // Locked, a display's zone links nowhere and carries the display's id.
    if (z.id == -1 && z.sub == id && id >= 0) return true;
    // One page can serve several displays: a zone for page 10181 makes both 10421 and 10666 count
    // as hovered.
    for (const auto& link : kMiniDisplayLinks)
        if (link.page == z.id && link.display == id) return true;
    return false;
}

// Counts each untracked element but writes the message for the first one only. The serial counts
// from 0, hence the + 1.
void noteUntracked(WidgetState& ws, int32_t serial) {
    ++ws.untrackedElements;
    if (ws.untrackedMessages > 0) return;
    std::snprintf(ws.untrackedMessage, sizeof ws.untrackedMessage,
                  "More than %d elements in one frame: element %d on repaints every frame", kTrackedElements,
                  serial + 1);
    ++ws.untrackedMessages;
}

}  // namespace

// An element is hovered through the stored hover id, through a published zone with its id, or
// through the page link of its mini display.
bool element_hovered(const FrameState& f, int32_t id) {
    return (f.widgets.hoverId >= 0 && f.widgets.hoverId == id) || zoneCarries(f, f.hoverZone, id) ||
           miniDisplayHovered(f, id);
}

// Besides a direct press, focus counts as pressed, and so does a button held on a zone with this
// id. For choices and text fields, having been the open one in the last frame is enough, which is
// what keeps a list drawn after the button is released.
bool element_pressed(const FrameState& f, const Param& element) {
    const WidgetState& ws = f.widgets;
    const int32_t id = element.getId();
    const int32_t type = element.getType();
    const bool opens = isChoice(type) || type == kTypeHex || type == kTypeDec || type == kTypeString;
    return id >= 0 &&
           (ws.pressedId == id || ws.focusId == id || (f.buttonHeld && zoneCarries(f, f.pressedZone, id)) ||
            (opens && f.lastListOpen && f.lastOpenListId == id));
}

// Returns null for a type outside the table as well as for one without a painter.
ElementPainter element_painter(int32_t type) {
    return type >= 0 && type <= kTypeSpectrum ? kPainters.byType[type] : nullptr;
}

// Two diagonal pixels, white outside and black inside, that tell of a value differing from the
// stored one. right is the first column past the box: with lineY 100 and lineH 24 the white pixel
// is in row 103, or in row 120 for the lower marker. Marks nothing dirty itself; the painters have
// already marked the box.
void paint_changed_marker(GuiState& gui, int32_t right, int32_t lineY, int32_t lineH, bool lower) {
    if (lower) {
        setPixel(gui, right - 4, lineY + lineH - 4, 0xffffffu);
        setPixel(gui, right - 5, lineY + lineH - 5, 0u);
    } else {
        setPixel(gui, right - 4, lineY + 3, 0xffffffu);
        setPixel(gui, right - 5, lineY + 4, 0u);
    }
}

// element supplies the value, state and painter, while entry supplies clickability, spacing and
// optional size overrides. An invalid area returns before polling or taking a serial number.
void paint_widgets(FrameState& f, GuiState& gui, Param& element, Param& entry, bool overlay) {
    if (f.current < 0 || f.current >= kAreaCount) return;
    const PageArea& a = f.areas[f.current];
    WidgetState& ws = f.widgets;
    const int32_t type = element.getType();
    const int32_t id = element.getId();

    PaintCall c;
    c.frame = &f;
    c.gui = &gui;
    c.element = &element;
    c.entry = &entry;
    c.overlay = overlay;
    c.hovered = element_hovered(f, id);
    c.pressed = element_pressed(f, element);
    // Bypass dims an element that is itself active.
    c.dimmed = !element.isActive() || f.bypass;
    c.windowWidth = a.windowWidth;
    c.windowHeight = a.windowHeight;
    // Panels share one slot. In the main area and the top bar, an entry of kTypeCopy gets its own,
    // so a copy and its original can both notice the same change.
    c.slot = f.current != kAreaMain && f.current != kAreaTopBar ? kSlotPanels
             : entry.getType() == kTypeCopy                     ? kSlotCopy
                                                                : kSlotMain;
    // The overlay pass is for open choice lists alone; other elements leave here untouched.
    if (overlay && !(isChoice(type) && c.pressed)) return;

    if (!overlay) {
        // Both polls stand in their own statements. Written into the || expression below, the
        // second would be skipped whenever the first reported a change.
        const bool valueChanged = element.pollChanged(c.slot, f.frameStep);
        const bool captionChanged = element.pollLabelsChanged(c.slot);
        // The serial is the element's place in the frame and indexes the flags of the previous
        // frame, so it relies on elements coming in the same order. Overlay calls take no number,
        // so opening a list shifts nobody's place.
        const int32_t n = ws.elementSerial++;
        bool stateChanged = true;
        bool hoverChanged = true;
        // Past the tracked count there are no earlier flags to compare, so both change flags stay
        // true and the element repaints.
        if (n < kTrackedElements) {
            hoverChanged = ws.prevHover[n] != uint8_t(c.hovered);
            stateChanged = hoverChanged || ws.prevPressed[n] != uint8_t(c.pressed);
            ws.prevHover[n] = uint8_t(c.hovered);
            ws.prevPressed[n] = uint8_t(c.pressed);
        } else {
            noteUntracked(ws, n);
        }
        const bool areaRepaint = a.repaint != 0;
        c.repaint = valueChanged || captionChanged || stateChanged || areaRepaint || f.groupRepaint;
        // A new value or a press alone repaints without asking for a full redraw; the trace
        // displays receive this flag through their context.
        c.fullRedraw = areaRepaint || captionChanged || f.groupRepaint || hoverChanged;
    } else {
        c.repaint = true;
        c.fullRedraw = true;
    }

    // A negative size in the entry means not set. Height and extra height come from the same
    // source, so an override replaces them as a pair; width is chosen by itself.
    const bool fromEntry = entry.getHeight() >= 0;
    const int32_t height = fromEntry ? entry.getHeight() : element.getHeight();
    const int32_t extra = fromEntry ? entry.getExtraHeight() : element.getExtraHeight();
    const int32_t width = entry.getWidth() >= 0 ? entry.getWidth() : element.getWidth();
    const int32_t cu = a.cursorUnitsX;
    const int32_t ru = a.cursorUnitsY;
    const int32_t px0 = toPixels(cu, a.scaleX);
    const int32_t py0 = toPixels(ru, a.scaleY);
    c.margin = a.margin;
    c.cellX = a.innerX + px0 + a.cellInsetLeft + a.cursorPixelsX;
    c.cellY = a.innerY + py0 + a.cursorPixelsY;
    // Both ends are rounded and then subtracted, so neighbouring cells meet exactly. At scale 1.5,
    // cells of one unit at 0 and 1 cover pixels 0 to 2 and 2 to 3; rounding each width alone would
    // give 2 and 2, and they would overlap the next cell.
    c.cellW = toPixels(cu + width, a.scaleX) - px0 + entry.getSpacing();
    c.cellH = toPixels(ru + height, a.scaleY) - py0 + extra;
    c.boxX = c.cellX + a.margin;
    c.boxW = c.cellW - 2 * a.margin;
    c.lineH = f.widgetLineHeight;
    // Centres the text line in the cell: a cell of 50 with a line of 24 puts it 13 pixels down.
    c.lineY = c.cellY + (c.cellH - c.lineH) / 2;

    if (ElementPainter painter = element_painter(type)) painter(c);
}

}  // namespace brevant::ui
