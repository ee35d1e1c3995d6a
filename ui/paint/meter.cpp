/*
 * Paints level meters in layers: a vertical bar that can keep its last layout in a slot and
 * repaint only rows that changed hands, and a horizontal one refilled on each lit call. Levels are
 * limited to 0 .. 1 and become pixel counts; fills go down first, then checkered markers, scale
 * marks and the hold line. The marks recolour the pixels already there, so a row may take them
 * only after a fresh fill. In the vertical bar meterRowPainted carries that link: partial span
 * updates flag the rows they fill, and the marks read the flags.
 */
#include "ui/paint/meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/paint/primitives.h"
#include "ui/paint/skin_image.h"

namespace brevant::ui {

namespace {

// More scale divisions than this are a caller's mistake.
constexpr int32_t kMaxDivisions = 4096;

// Limits the run to the tracked rows, so a bar starting above the buffer does not write in front
// of the array; a count of 0 or less flags nothing.
void flag_rows(GuiState& gui, int64_t from, int64_t count) {
    const int64_t a = std::max<int64_t>(from, 0);
    const int64_t b = std::min<int64_t>(from + count, kTrackedRows);
    if (b > a) std::memset(gui.meterRowPainted + a, 1, size_t(b - a));
}

bool row_flagged(const GuiState& gui, int64_t row) {
    return row >= 0 && row < kTrackedRows && gui.meterRowPainted[row] != 0;
}

// The comparison is false for NaN, so a NaN level becomes 0 like a negative one.
float unit(float level) {
    return level > 0.0f ? std::min(level, 1.0f) : 0.0f;
}

int32_t round_to(float value) {
    return int32_t(std::trunc(value + 0.5f));
}

// Computes the new colour from the present one, so applying it twice differs from once. Nothing is
// marked as changed here; that is left to the fills beneath.
template <typename Transform>
void transform_pixel(GuiState& gui, int64_t x, int64_t y, Transform t) {
    if (x < 0 || y < 0 || x >= gui.width() || y >= gui.height()) return;
    uint32_t& p = gui.frameBuffer()[size_t(y) * size_t(gui.stride()) + size_t(x)];
    p = t(p);
}

uint32_t to_black(uint32_t) {
    return 0;
}

// Draws rows [from, from + count) of a run, `shift` rows below its start.
template <typename Draw>
void update_span(GuiState& gui, bool redrawAll, MeterSpan& span, int32_t y, int32_t h, Draw draw) {
    // No flags are set here, because draw_meter_bar then passes the same true value to
    // scale_marks_vertical, which takes every row as painted.
    if (redrawAll) {
        draw(int64_t(y), int64_t(h), 0);
    } else {
        // Ends are exclusive. Old run 10 .. 19 and new run 5 .. 24 give s = 10, e = 20, ny = 5, ne
        // = 25, so rows 5 .. 9 and 20 .. 24 are drawn.
        const int64_t s = span.start, e = int64_t(span.start) + span.length;
        const int64_t ny = y, ne = int64_t(y) + h;
        if (ny >= s && ne <= e) {
            // inside the old run: nothing to draw
        } else if (ny < e && ne > s) {
            if (ny < s) {
                draw(ny, s - ny, 0);
                flag_rows(gui, ny, s - ny);
            }
            if (ne > e) {
                // The shift tells a gradient how far into the new run this piece begins: 20 - 5 =
                // 15 in the example, so row 20 gets the colour it would have in a run drawn whole.
                draw(e, ne - e, e - ny);
                flag_rows(gui, e, ne - e);
            }
        } else {
            draw(ny, ne - ny, 0);
            flag_rows(gui, ny, ne - ny);
        }
    }
    // Stored even when nothing was drawn: rows the run gave up now belong to another span, and
    // taking them back must count as a gain.
    span.start = y;
    span.length = h;
}

// The ticks and the lightened edges of both meters; `across` is the
// meter's length in the direction of its scale.
void scale_marks_vertical(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, float scale,
                          bool changed) {
    const double v = std::fabs(double(scale));
    if (!(v >= 1.0)) return;
    // Only the loop count is capped; the spacing below still uses the full v.
    const int32_t n = int32_t(std::min<double>(v, kMaxDivisions));
    const int32_t ih = h - 4;
    // Rows kept from an earlier call already carry their marks, and marking them again would shift
    // their colour a further step.
    auto wanted = [&](int64_t row) { return changed || row_flagged(gui, row); };
    for (int32_t i = 0; i < n; ++i) {
        // Divisions count upward from the bottom. With h = 101 and v = 10, i = 1 gives a = 80 and
        // b = 90: the left edge is lightened on rows 82 .. 88 and the tick takes rows 90 and 91.
        const int64_t a = std::max<int64_t>(0, int64_t(std::trunc((1.0 - (i + 1) / v) * (h - 1))));
        const int64_t b = int64_t(std::trunc((1.0 - i / v) * (h - 1)));
        for (int64_t row = y + a + 2; row <= y + b - 2; ++row)
            if (wanted(row)) transform_pixel(gui, int64_t(x) + 2, row, lighten_1_8);
        // Keeps the tick's second row at or above y + h - 3, the last row inside the frame.
        // Division 0 has b = h - 1 and so gets no tick, which makes i = 6 the first black one.
        if (b <= ih && w >= 5) {
            const bool major = i % 6 == 0;
            const int64_t r0 = y + b, r1 = y + b + 1;
            const bool d0 = wanted(r0), d1 = wanted(r1);
            for (int64_t col = int64_t(x) + 2; col <= int64_t(x) + w - 3; ++col) {
                if (d0) transform_pixel(gui, col, r0, major ? to_black : darken_3_4);
                if (d1) transform_pixel(gui, col, r1, major ? lighten_3_8 : lighten_1_8);
            }
        }
    }
    // Starts at x + 3 because the edge loop may already have lightened the pixel at x + 2 on this
    // row.
    if (wanted(int64_t(y) + 2) && w > 5)
        for (int64_t col = int64_t(x) + 3; col <= int64_t(x) + w - 3; ++col)
            transform_pixel(gui, col, int64_t(y) + 2, lighten_1_8);
}

// The vertical geometry turned sideways, with division 0 at the right end. No row check is needed,
// since the interior has just been refilled.
void scale_marks_horizontal(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, float scale) {
    const double v = std::fabs(double(scale));
    if (!(v >= 1.0)) return;
    const int32_t n = int32_t(std::min<double>(v, kMaxDivisions));
    const int32_t iw = w - 4;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t a = std::max<int64_t>(0, int64_t(std::trunc((1.0 - (i + 1) / v) * (w - 1))));
        const int64_t b = int64_t(std::trunc((1.0 - i / v) * (w - 1)));
        for (int64_t col = x + a + 2; col <= x + b - 2; ++col)
            transform_pixel(gui, col, int64_t(y) + 2, lighten_1_8);
        if (b <= iw && h > 4) {
            const bool major = i % 6 == 0;
            for (int64_t row = int64_t(y) + 2; row <= int64_t(y) + h - 3; ++row) {
                transform_pixel(gui, x + b, row, major ? to_black : darken_3_4);
                transform_pixel(gui, x + b + 1, row, major ? lighten_3_8 : lighten_1_8);
            }
        }
    }
    if (h > 5)
        for (int64_t row = int64_t(y) + 3; row <= int64_t(y) + h - 3; ++row)
            transform_pixel(gui, int64_t(x) + 2, row, lighten_1_8);
}

// With no scheme set the solid parts come out black, while the gradient fills draw nothing.
uint32_t solid_of(const GuiState& gui, int32_t code) {
    return gui.schemes ? gui.schemes->solid(code) : 0u;
}

}  // namespace

void update_fill_span(GuiState& gui, bool redrawAll, MeterSpan& span, int32_t x, int32_t y, int32_t w,
                      int32_t h, uint32_t colour) {
    update_span(gui, redrawAll, span, y, h, [&](int64_t from, int64_t count, int64_t) {
        fill_rect(gui, x, int32_t(from), w, int32_t(count), colour);
    });
}

void update_gradient_span(GuiState& gui, bool redrawAll, MeterSpan& span, int32_t x, int32_t y, int32_t w,
                          int32_t h, int32_t total, int32_t offset, int32_t code, float selector) {
    update_span(gui, redrawAll, span, y, h, [&](int64_t from, int64_t count, int64_t shift) {
        fill_vertical_gradient(gui, x, int32_t(from), w, int32_t(count), total, int32_t(offset + shift), code,
                               selector, 1);
    });
}

// In held mode the spans together cover the interior, so a row leaving one is gained and repainted
// by another. Unlit calls and plain mode leave the slot as it was, and x and w are not compared
// with the last call. A bar that was moved sideways, resized in width or painted over therefore
// needs `full` on its next held call.
void draw_meter_bar(GuiState& gui, MeterSlot& slot, int32_t x, int32_t y, int32_t w, int32_t h, bool lit,
                    float scale, float level1, bool option, float level2, int32_t code, float level3,
                    bool markerFlag, float level4, bool full) {
    if (full && gui.meterVerticalImage)
        draw_framed_image(gui, x, y, w, h, *gui.meterVerticalImage, false, false, !lit);
    if (!lit) return;
    // Rows from 4096 on have no flag, so such a bar is redrawn whole. The test follows the frame
    // image, which thus depends on the caller's own `full`.
    if (int64_t(y) + h > 4095) full = true;
    // Flags left by another bar on these rows would let marks be applied again to pixels this bar
    // did not repaint.
    if (!full && h > 0) {
        const int64_t a = std::max<int64_t>(y, 0), b = std::min<int64_t>(int64_t(y) + h, kTrackedRows);
        if (b > a) std::memset(gui.meterRowPainted + a, 0, size_t(b - a));
    }
    const int32_t ix = x + 2, iy = y + 2, iw = w - 4, ih = h - 4;
    const float l1 = unit(level1), l2 = unit(level2), l3 = unit(level3), l4 = unit(level4);
    const int32_t g1 = round_to(l1 * float(ih)), g2 = round_to(l2 * float(ih));
    bool changed = true;
    if (scale > 0.0f) {
        const int32_t marker = round_to(float((markerFlag ? w : h) - 4) * l3);
        // Counted from the top of the interior: ih = 100 and level4 = 0.9 give 10.
        const int32_t hold = ih - round_to(float(ih) * l4);
        // Marker and hold line lie on top of the spans and cannot be lifted off alone, so moving
        // either repaints everything beneath.
        changed = full || marker != slot.marker || code != slot.colour || hold != slot.hold;
        slot.marker = marker;
        slot.colour = code;
        slot.hold = hold;
        const int32_t top1 = ih - g1, top2 = ih - g2;
        // With ih = 100, level1 = 0.75 and level2 = 0.25, top1 is 25 and top2 is 75: rows 0 .. 24
        // take the main ramp, 25 .. 74 the second ramp and 75 .. 99 the base colour. A negative
        // level2, or one not below level1, drops the middle band and the base starts at top1.
        const bool middle = code >= 0 && level2 >= 0.0f && top1 < top2;
        const int32_t split = middle ? top2 : top1;
        // Code 24 takes its base from a ramp of scheme 25. Passing split as the offset ties each
        // colour to its place in the bar, so it stays put while the level moves.
        if (code == 24)
            update_gradient_span(gui, changed, slot.spans[0], ix, iy + split, iw, ih - split, ih, split, 25,
                                 1.0f);
        else
            update_fill_span(gui, changed, slot.spans[0], ix, iy + split, iw, ih - split,
                             code < 0 ? 0x404040u : solid_of(gui, code));
        if (code >= 0)
            update_gradient_span(gui, changed, slot.spans[1], ix, iy, iw, top1, ih, 0, code, 1.0f);
        else
            update_fill_span(gui, changed, slot.spans[1], ix, iy, iw, top1, 0xC0C0C0u);
        if (code >= 0) {
            // Without a middle band its span is emptied, so that all rows count as gained when the
            // band returns.
            if (middle)
                update_gradient_span(gui, changed, slot.spans[2], ix, iy + top1, iw, top2 - top1, ih, top1,
                                     code, 0.65f);
            else
                slot.spans[2] = MeterSpan{};
        }
        if (l3 > 0.0f) {
            if (!markerFlag)
                fill_checkered(gui, ix, iy, iw, marker, 0xFFFFFFu);
            else
                fill_checkered(gui, ix, y + h - h / 10, marker, h / 10 - 2, 0xFFC080u);
        }
    } else {
        const uint32_t bg = code < 0 ? (scale == 0.0f ? 0xC0C0C0u : 0x404040u) : solid_of(gui, code);
        fill_rect(gui, ix, iy, iw, ih - g1, bg);
        // Direction 0 ties the colour to the height: with ih = 100 and g1 = 75 the top row has
        // index 255.5 - 25 x 2.55 = 191.75.
        if (code < 0)
            fill_rect(gui, ix, y + h - g1 - 2, iw, g1, 0x404040u);
        else
            fill_vertical_gradient(gui, ix, y + h - g1 - 2, iw, g1, ih, 0, code, 1.0f, 0);
        // Without `option`, level2 shows only where it rises above level1; with it, level2 is a
        // narrower bar laid over the first from the same foot.
        if (!option) {
            if (g1 < g2) {
                if (code < 0)
                    fill_rect(gui, ix, y + h - g2 - 2, iw, g2 - g1, bg);
                else
                    fill_vertical_gradient(gui, ix, y + h - g2 - 2, iw, g2 - g1, ih, g1, code, 0.5f, 0);
            }
        } else if (code < 0) {
            if (g1 < g2) fill_rect(gui, x + 5, y + h - g2 - 2, w - 10, g2, 0x202020u);
        } else {
            fill_vertical_gradient(gui, x + 5, y + h - g2 - 2, w - 10, g2, ih, 0, code, 0.5f, 0);
        }
        if (l3 > 0.0f) fill_checkered(gui, ix, iy, iw, round_to(float(ih) * l3), 0x000000u);
    }
    scale_marks_vertical(gui, x, y, w, h, scale, changed);
    if (scale > 0.0f && level4 > 0.0f && level4 < 1.0f && slot.hold > 0)
        fill_checkered(gui, ix, y + 2 + slot.hold, iw, 1, 0xE0E0E0u);
}

void draw_horizontal_meter(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, bool lit, float scale,
                           float level1, bool option, float level2, int32_t code, float level3,
                           bool markerFlag, float level4, bool full) {
    if (full && gui.meterHorizontalImage)
        draw_framed_image(gui, x, y, w, h, *gui.meterHorizontalImage, false, false, !lit);
    if (!lit) return;
    const int32_t ix = x + 2, iy = y + 2, iw = w - 4, ih = h - 4;
    const float l1 = unit(level1), l2 = unit(level2), l3 = unit(level3), l4 = unit(level4);
    const int32_t c1 = round_to(l1 * float(iw)), rest = iw - c1, e = round_to(l2 * float(iw));
    int32_t hold = 0;
    if (!(scale > 0.0f)) {
        const uint32_t grey = scale == 0.0f ? 0xC0C0C0u : 0x404040u;
        uint32_t restColour;
        if (code < 0) {
            fill_rect(gui, ix, iy, c1, ih, 0x404040u);
            restColour = grey;
        } else {
            fill_horizontal_gradient(gui, ix, iy, c1, ih, iw, 0, code, 1.0f, 0);
            restColour = solid_of(gui, code);
        }
        fill_rect(gui, ix + c1, iy, rest, ih, restColour);
        if (option) {
            if (code < 0)
                fill_rect(gui, ix, y + 5, e, h - 10, 0x202020u);
            else
                fill_horizontal_gradient(gui, ix, y + 5, e, h - 10, iw, 0, code, 0.5f, 0);
        } else {
            // Only the part of level2 beyond level1 is drawn, so the width is 0 when e does not
            // pass c1.
            const int32_t d = std::max(0, e - c1);
            if (code < 0)
                fill_rect(gui, ix + c1, iy, d, ih, grey);
            else
                fill_horizontal_gradient(gui, ix + c1, iy, d, ih, iw, c1, code, 0.5f, 0);
        }
        if (l3 > 0.0f) {
            const int32_t k = round_to(float(iw) * l3);
            fill_checkered(gui, x + w - k - 2, iy, k, ih, 0x000000u);
        }
    } else {
        const int32_t marker = round_to(float((markerFlag ? h : w) - 4) * l3);
        hold = iw - round_to(float(iw) * l4);
        fill_rect(gui, ix, iy, c1, ih, code < 0 ? 0x404040u : solid_of(gui, code));
        if (code < 0) {
            fill_rect(gui, ix + c1, iy, rest, ih, 0xC0C0C0u);
        } else {
            fill_horizontal_gradient(gui, ix + c1, iy, rest, ih, iw, 0, code, 1.0f, 1);
            // The width test amounts to e < c1. With iw = 100, level1 = 0.75 and level2 = 0.25 the
            // second ramp covers columns 25 .. 74 of the solid part, and offset rest = 25 gives it
            // the index belonging to column 25.
            if (level2 >= 0.0f && rest < iw - e)
                fill_horizontal_gradient(gui, x + e + 2, iy, c1 - e, ih, iw, rest, code, 0.65f, 1);
        }
        if (l3 > 0.0f) {
            if (markerFlag)
                fill_checkered(gui, ix, iy, w / 10 - 2, marker, 0xFFC080u);
            else
                fill_checkered(gui, x + w - marker - 2, iy, marker, ih, 0xFFFFFFu);
        }
    }
    scale_marks_horizontal(gui, x, y, w, h, scale);
    if (scale > 0.0f && level4 > 0.0f && level4 < 1.0f && hold > 0)
        fill_checkered(gui, x + w - hold - 2, iy, 1, ih, 0xFFFFFFu);
}

}  // namespace brevant::ui
