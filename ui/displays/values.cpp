/*
 * Paints the level meters and the dB strip. A meter painter reads its element's values, picks one
 * of four layouts from the entry's compact and style flags, and hands the numbers to bar() or
 * across(), which mark the rectangle dirty and draw it. Compact layouts carry a meter slot of the
 * frame, the horizontal ones do not. Slots are numbered by a running counter in FrameState, so an
 * element keeps its slot from frame to frame just as long as the painters run in the same order.
 * The strip takes no slot and writes its glyphs straight into the frame buffer.
 */
#include "ui/displays/values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/meter_displays.h"
#include "params/status_displays.h"
#include "ui/paint/meter.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

// The compact layout's bar is one pixel wider in a cell narrower than 12.
int32_t compactWidth(const PaintCall& c) {
    // A cell 11 wide counts as 12, so after the 8 pixels of margin its bar is 4 wide, the same as
    // in a cell of 12.
    return c.cellW < 12 ? c.cellW + 1 : c.cellW;
}

// Frames per second from the frame's time step; a step of zero, below zero or not a number gives
// 30 instead of a division by it.
float paintRate(const FrameState& f) {
    return f.frameStep > 0.0f ? 1.0f / f.frameStep : 30.0f;
}

void bar(PaintCall& c, MeterSlot& slot, int32_t x, int32_t y, int32_t w, int32_t h, float scale, float l1,
         bool option, float l2, int32_t code, float l3, bool flag, float l4) {
    mark_dirty(*c.gui, x, y, w, h);
    draw_meter_bar(*c.gui, slot, x, y, w, h, !c.dimmed, scale, l1, option, l2, code, l3, flag, l4,
                   c.fullRedraw);
}

// Takes no MeterSlot, unlike bar(): a display drawn this way leaves the slot it has counted
// unused.
void across(PaintCall& c, int32_t x, int32_t y, int32_t w, int32_t h, float scale, float l1, bool option,
            float l2, int32_t code, float l3, bool flag, float l4) {
    mark_dirty(*c.gui, x, y, w, h);
    draw_horizontal_meter(*c.gui, x, y, w, h, !c.dimmed, scale, l1, option, l2, code, l3, flag, l4,
                          c.fullRedraw);
}

// The column count has to equal the length of the five row strings, as glyph() indexes them by it.
constexpr DbGlyph kGlyphs[] = {
    {'6', 3, {"MLM", "L..", "LLM", "L.L", "MLM"}},      {'0', 3, {"MLM", "L.L", "L.L", "L.L", "MLM"}},
    {'o', 4, {"MLLM", "L..L", "L..L", "L..L", "MLLM"}}, {'1', 1, {"L", "L", "L", "L", "L"}},
    {'a', 3, {"LLM", "..L", ".LM", "LM.", "LLL"}},      {'8', 3, {"MLM", "L.L", "MLM", "L.L", "MLM"}},
    {'b', 2, {"LT", ".L", "MT", "TM", "LL"}},           {'4', 2, {"LM", "LM", "LL", ".L", ".L"}},
    {'3', 2, {"LT", ".L", "LT", ".L", "LT"}},           {'z', 2, {"TT", "LL", "LL", "LL", "TT"}},
};

struct DbColours {
    uint32_t light, mid, third;
};

// Averages the three colour channels separately, rounding down, so that no carry runs into the
// next channel: 0xff and 0x80 give 0xbf. The top byte comes out as 0.
uint32_t halfSum(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= (((a >> s & 0xffu) + (b >> s & 0xffu)) / 2) << s;
    return out;
}

void putPixel(GuiState& gui, int32_t x, int32_t y, uint32_t colour) {
    // Clipping is per pixel, so a glyph partly outside the buffer still shows its inside part.
    if (gui.inside(x, y)) gui.frameBuffer()[size_t(y) * size_t(gui.stride()) + size_t(x)] = colour;
}

// Glyph `name` with its centre row at `row`, its first column at x.
void glyph(GuiState& gui, char name, int32_t x, int32_t row, const DbColours& k) {
    const DbGlyph* g = db_glyph(name);
    if (g == nullptr) return;
    for (int32_t r = 0; r < 5; ++r) {
        for (int32_t i = 0; i < g->columns; ++i) {
            const char p = g->rows[r][i];
            if (p == '.') continue;
            putPixel(gui, x + i, row - 2 + r, p == 'L' ? k.light : p == 'M' ? k.mid : k.third);
        }
    }
}

// (int) of a finite float kept in the int range.
int32_t truncated(double v) {
    // The clamp comes before the cast, because converting a double outside the int range is
    // undefined. The bound of 1e9 also leaves room to add a cell position afterwards. The argument
    // must not be NaN, which clamp would let through.
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

}  // namespace

const DbGlyph* db_glyph(char name) {
    for (const DbGlyph& g : kGlyphs)
        if (g.name == name) return &g;
    return nullptr;
}

MeterSlot& meter_slot(FrameState& f, int32_t k, MeterSlot& spare) {
    // What is written to the spare is lost with it, so a display beyond the table still draws but
    // holds nothing over to the next frame. The spare must outlive the returned reference.
    return k >= 0 && k < FrameState::kMeterSlots ? f.meterSlots[k] : spare;
}

int32_t display_one_colour(int32_t mode, float gray, float& actual) {
    // An explicit mode wins and leaves actual alone. Otherwise gray is compared exactly, so -3
    // gives code 1 with actual set to 1, while -2.5 matches nothing and gives -1.
    if (mode != -1) return mode;
    if (gray == 0.0f) return 0;
    if (gray == -1.0f) return 3;
    if (gray == -2.0f) return 2;
    if (gray == -3.0f) {
        actual = 1.0f;
        return 1;
    }
    if (gray == -4.0f) return 22;
    if (gray == -5.0f) return 23;
    return -1;
}

void paint_display_one(PaintCall& c) {
    FrameState& f = *c.frame;
    // The slot is counted before the repaint test; otherwise an element skipped in one frame would
    // shift the slots of all the displays after it.
    const int32_t k = f.meterSlot++;
    if (!c.repaint) return;
    auto& e = *static_cast<PDisplayOne*>(c.element);
    float actual = 0.0f, gray = 0.0f, black = 0.0f, median = 0.0f;
    e.readValues(c.slot, actual, gray, black, median);
    // Has to come before the drawing, since it may replace actual.
    const int32_t code = display_one_colour(e.getMode(), gray, actual);
    const bool compact = c.entry->isCompact(), style = c.entry->styleFlag() != 0;
    const float v = e.getValue();
    const bool o = e.getOption() != 0;
    MeterSlot spare;
    MeterSlot& slot = meter_slot(f, k, spare);
    if (compact && style) {
        bar(c, slot, c.cellX, c.cellY + 1, c.cellW, c.cellH - 2, v, actual, o, gray, code, black, false,
            median);
    } else if (compact) {
        bar(c, slot, c.cellX + 4, c.cellY + 4, compactWidth(c) - 8, c.cellH - 8, v, actual, o, gray, code,
            black, false, median);
    } else if (style) {
        across(c, c.boxX, c.cellY, c.boxW, c.cellH, v, actual, o, gray, code, black, false, median);
    } else {
        across(c, c.boxX, c.lineY, c.boxW, c.lineH, v, actual, o, gray, code, black, false, median);
        char extra[128] = {};
        const char* s = nullptr;
        // The element's own extra text goes before the percentage; an empty string draws nothing.
        if (e.getExtraText(extra)) {
            s = extra;
        } else if (e.showsPercentage()) {
            s = e.lineText(c.slot, 0);
        }
        if (s != nullptr && s[0] != 0)
            draw_text(*c.gui, s, false, c.boxX, c.lineY, c.boxW, c.lineH, kAlignCentre, false, true);
    }
}

void paint_display_two(PaintCall& c) {
    FrameState& f = *c.frame;
    const int32_t k = f.meterSlot;
    f.meterSlot += 2;
    if (!c.repaint) return;
    auto& e = *static_cast<PDisplayTwo*>(c.element);
    const int32_t mode = e.getMode();
    float v[8] = {};
    uint8_t gate = 0;
    e.readValues(c.slot, v, &gate);
    // The values lie in pairs, first and second side by side: v[0] and v[1] are the two levels,
    // v[2] and v[3] belong to them in the same order, and so on.
    const float a1 = v[0], a2 = v[1], b1 = v[2], b2 = v[3], c1 = v[4], c2 = v[5], e1 = v[6], e2 = v[7];
    const bool o = e.getOption() != 0;
    const float scale = e.getScale();
    const bool flag = gate != 0;
    const char* caption = e.captionText();
    const bool compact = c.entry->isCompact(), style = c.entry->styleFlag() != 0;
    const float rate = paintRate(f);
    MeterSlot spare[2];
    MeterSlot& first = meter_slot(f, k, spare[0]);
    MeterSlot& second = meter_slot(f, k + 1, spare[1]);
    const int32_t L = c.lineH;
    // One bar for both values, drawn from their averages; the second slot stays reserved but
    // unused.
    if (compact && (style || mode == 3)) {
        const int32_t code = e.colourForEither(rate);
        if (style)
            bar(c, first, c.cellX, c.cellY + 1, c.cellW, c.cellH - 2, scale, (a1 + a2) / 2, o, (b1 + b2) / 2,
                code, (c1 + c2) / 2, flag, (e1 + e2) / 2);
        else
            bar(c, first, c.cellX + 4, c.cellY + 4, compactWidth(c) - 8, c.cellH - 8, scale, (a1 + a2) / 2, o,
                (b1 + b2) / 2, code, (c1 + c2) / 2, flag, (e1 + e2) / 2);
    } else if (compact) {
        // Two bars side by side. A cell 20 wide gives half = 6: the bars are 5 wide at columns 4
        // and 11, with 2 pixels between them and 4 free at either side.
        const int32_t half = (compactWidth(c) - 8) / 2;
        bar(c, first, c.cellX + 4, c.cellY + 4, half - 1, c.cellH - 8, scale, a1, o, b1,
            e.colourForFirst(rate), c1, flag, e1);
        bar(c, second, c.cellX + 5 + half, c.cellY + 4, half - 1, c.cellH - 8, scale, a2, o, b2,
            e.colourForSecond(rate), c2, flag, e2);
    } else if (style || mode == 3) {
        // Here the meter gets the smaller and the larger level as its two values instead of an
        // average, with the option off.
        across(c, c.boxX, c.lineY, c.boxW, L, scale, std::min(a1, a2), false, std::max(a1, a2),
               e.colourForEither(rate), std::max(c1, c2), flag, (e1 + e2) / 2);
        const int32_t n = int32_t(std::strlen(caption));
        if (n > 0)
            draw_text(*c.gui, caption, false, c.boxX + 3, c.lineY, 6 * n, L - 1, kAlignLeft, false, true);
    } else if (mode == 4) {
        // Two lanes aligned to the top and bottom of the line. With L = 15 both are 7 high, the
        // second starts at row 8, and row 7 stays free between them.
        across(c, c.boxX, c.lineY, c.boxW, L / 2, scale, a1, o, b1, e.colourForFirst(rate), c1, flag, e1);
        across(c, c.boxX, c.lineY + L - L / 2, c.boxW, L / 2, scale, a2, o, b2, e.colourForSecond(rate), c2,
               flag, e2);
        const int32_t n = int32_t(std::strlen(caption));
        if (n > 0)
            draw_text(*c.gui, caption, false, c.boxX + 3, c.lineY + 1, 7 * n, L / 2 - 1, kAlignLeft, false,
                      true);
    }
}

void paint_display_dbs(PaintCall& c) {
    if (!c.repaint || c.cellW <= 4) return;
    GuiState& gui = *c.gui;
    auto& e = *static_cast<PDisplayDbs*>(c.element);
    const double S = e.getRange(), O = e.getOffset();
    // The range is a divisor below, and the row arithmetic needs finite numbers.
    if (!std::isfinite(S) || S == 0.0 || !std::isfinite(O)) return;
    const double p = double(c.cellH - 2) / std::fabs(S);
    const double D = S - O;
    // p is pixels per dB and Z the row of the zero level. With cellH 122, range 60 and offset 6, p
    // is 2, Z lies 12 below the cell's top and D is 54.
    const int32_t Z = c.cellY + truncated(O * p);
    const int32_t x0 = e.shiftsLeft() ? c.cellX - 1 : c.cellX;
    // One pixel at the cell's top stands for the whole background, so it must be read before any
    // glyph is drawn; outside the buffer white is assumed.
    const uint32_t background = gui.inside(x0, c.cellY) ? gui.pixel(x0, c.cellY) & 0xffffffu : 0xffffffu;
    DbColours k;
    if (e.isActive()) {
        k.light = 0;
        // Half the channel plus 128 stays within 128 to 255. A background channel of 0x40 gives
        // light 0xa0, mid 0x70 and third 0x88.
        for (int s = 0; s < 24; s += 8) k.light |= ((background >> s & 0xffu) / 2 + 128) << s;
        k.mid = halfSum(k.light, background);
        k.third = halfSum(k.light, k.mid);
    } else {
        k.light = k.mid = k.third = background;
    }
    mark_dirty(gui, c.cellX, c.cellY, c.cellW, c.cellH);
    // In the example above, level 6 lands 25 rows below the cell's top: 12 for its distance, 1 for
    // the edge, 12 for Z.
    const auto row = [&](int32_t level) { return truncated(double(level) * p + 1.0 + double(Z)); };
    if (D < 0.0) {
        glyph(gui, '6', x0, row(6), k);
        glyph(gui, '0', x0, row(12), k);
    }
    if (D > 0.0 && O > 0.0) glyph(gui, 'o', x0 + 2, Z + 1, k);
    struct Label {
        int32_t level;
        char first, second;
        int32_t secondColumn;
    };
    // secondColumn is the first glyph's start at 3 plus its width plus one free column: 5 after
    // the narrow '1', 6 after the two-column 'b' and '3'.
    constexpr Label kLabels[] = {
        {6, '6', 0, 0}, {12, '1', 'a', 5}, {18, '1', '8', 5}, {24, 'b', '4', 6}, {30, '3', 'z', 6}};
    for (const Label& l : kLabels) {
        // The test is strict: with D = 24 the labels end at 18. A negative D passes none of them.
        if (!(D > double(l.level))) continue;
        const int32_t r = row(l.level);
        putPixel(gui, x0, r, k.light);
        putPixel(gui, x0 + 1, r, k.light);
        glyph(gui, l.first, x0 + 3, r, k);
        if (l.second != 0) glyph(gui, l.second, x0 + l.secondColumn, r, k);
    }
}

}  // namespace brevant::ui
