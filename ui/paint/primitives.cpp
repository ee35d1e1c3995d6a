/*
 * Writes rectangles, checkered shading, skin pictures and colour ramps straight into the frame
 * buffer. A primitive finds its visible part with clip, leaves when that is empty and then writes
 * rows through row_of. Tile phases, scaling maps and ramp positions are still counted from the
 * unclipped corner, so a shape partly off screen looks like the whole one cut off. Framed images
 * build their maps in the shared columnMap and rowMap of GuiState, whose contents last only until
 * the next such call.
 */
#include "ui/paint/primitives.h"

#include <algorithm>
#include <cmath>

namespace brevant::ui {

namespace {

// The part of a rectangle inside the buffer: [x0, x1) x [y0, y1).
struct Clipped {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The 64-bit sums keep x + w from overflowing. x = -5 and w = 20 give columns 0 .. 14. A rectangle
// wholly outside ends up with x1 <= x0 or y1 <= y0, so callers test empty() before touching a row.
Clipped clip(const GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return {0, 0, 0, 0};
    return {int32_t(std::max<int64_t>(x, 0)), int32_t(std::max<int64_t>(y, 0)),
            int32_t(std::min<int64_t>(int64_t(x) + w, gui.width())),
            int32_t(std::min<int64_t>(int64_t(y) + h, gui.height()))};
}

// y must already be clipped: a negative one would turn into a huge offset.
uint32_t* row_of(GuiState& gui, int32_t y) {
    return gui.frameBuffer() + size_t(y) * size_t(gui.stride());
}

// Source box [c0, c1] x [r0, r1] averaged into `out`; false when a pixel of
// it is not opaque.
bool average_box(const SkinImageRecord& rec, int32_t c0, int32_t c1, int32_t r0, int32_t r1, uint32_t& out) {
    uint64_t b = 0, g = 0, r = 0, a = 0;
    for (int32_t sr = r0; sr <= r1; ++sr) {
        const uint32_t* src = rec.pixels.data() + size_t(sr) * size_t(rec.width);
        for (int32_t sc = c0; sc <= c1; ++sc) {
            const uint32_t p = src[sc];
            b += p & 0xFFu;
            g += (p >> 8) & 0xFFu;
            r += (p >> 16) & 0xFFu;
            a += p >> 24;
        }
    }
    const uint64_t n = uint64_t(c1 - c0 + 1) * uint64_t(r1 - r0 + 1);
    // The alpha sum reaches 255 x n only if each pixel has alpha 255, so one test covers the whole
    // box. On failure `out` stays unset. The means round down: 10 and 13 give 11.
    if (a != 255 * n) return false;
    out = uint32_t(b / n) | uint32_t(g / n) << 8 | uint32_t(r / n) << 16;
    return true;
}

// Ends (exclusive, counted from 1) of the source columns feeding each of the
// n destination columns, borders `a` and `b` kept; every end within the image.
void build_map(int32_t* map, int32_t size, int32_t n, int32_t a, int32_t b) {
    // A picture smaller than its two borders is scaled as a whole. The added 1 and 1.5 can
    // overshoot the image, which the clamp at the end cuts back.
    if (size < a + b) {
        const double k = double(size + 1) / n;
        for (int32_t i = 0; i < n; ++i) map[i] = int32_t(std::trunc(i * k + 1.5));
    } else {
        // Needs a + b <= n, or the writes would leave the map. Size 10, n = 16 and borders of 2
        // give 1, 2, then 3, 3, 4, 4 up to 8, 8, then 9, 10: the borders go one to one and the
        // middle is stretched twofold.
        for (int32_t i = 0; i < a; ++i) map[i] = i + 1;
        for (int32_t j = 0; j < b; ++j) map[n - b + j] = size - b + 1 + j;
        const int32_t middle = n - a - b;
        for (int32_t i = 0; i < middle; ++i)
            map[a + i] = int32_t(std::trunc(double(i) * (size - b - a) / middle + a + 1));
    }
    for (int32_t i = 0; i < n; ++i) map[i] = std::clamp(map[i], 0, size);
}

const MeterColourScheme::Ramp* pick_ramp(const GuiState& gui, int32_t code, float selector) {
    if (gui.schemes == nullptr) return nullptr;
    // The selector only chooses a ramp and does not blend: the meters' 0.65 and 0.5 both pick ramp
    // 1.
    if (selector == 1.0f) return gui.schemes->ramp(code, 0);
    if (selector < 1.0f) return gui.schemes->ramp(code, 1);
    return nullptr;
}

// Keeps the index within 0 .. 255, since start values such as 255.5 and summed steps can pass the
// ends; NaN takes entry 0.
uint32_t ramp_at(const MeterColourScheme::Ramp& ramp, float index) {
    if (!(index > 0.0f)) return ramp[0];
    if (index >= 255.0f) return ramp[255];
    return ramp[size_t(index)];
}

}  // namespace

void fill_rect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (w < 1 || h < 1) return;
    mark_dirty(gui, x, y, w, h);
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    for (int32_t dy = c.y0; dy < c.y1; ++dy)
        std::fill(row_of(gui, dy) + c.x0, row_of(gui, dy) + c.x1, colour);
}

void outline_rect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (w < 1 || h < 1) return;
    mark_dirty(gui, x, y, w, h);
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    // Each edge is drawn only if its own row or column is visible, so a rectangle running off the
    // buffer gets no false edge at the border.
    const int64_t bottom = int64_t(y) + h - 1;
    const int64_t right = int64_t(x) + w - 1;
    for (int64_t ry : {int64_t(y), bottom})
        if (ry >= c.y0 && ry < c.y1)
            std::fill(row_of(gui, int32_t(ry)) + c.x0, row_of(gui, int32_t(ry)) + c.x1, colour);
    for (int32_t dy = c.y0; dy < c.y1; ++dy)
        for (int64_t cx : {int64_t(x), right})
            if (cx >= c.x0 && cx < c.x1) row_of(gui, dy)[cx] = colour;
}

void tile_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image) {
    const SkinImageRecord& rec = image.base;
    if (!rec.usable()) return;
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    for (int32_t dy = c.y0; dy < c.y1; ++dy) {
        // The phase counts from the rectangle's corner: x = -5 with a picture 8 pixels wide begins
        // at source column 5.
        const int64_t j = (int64_t(dy) - y) % rec.height;
        const uint32_t* src = rec.pixels.data() + size_t(j) * size_t(rec.width);
        uint32_t* dst = row_of(gui, dy);
        int64_t i = (int64_t(c.x0) - x) % rec.width;
        for (int32_t dx = c.x0; dx < c.x1; ++dx) {
            // Alpha is dropped without a test, so transparent source pixels are copied too.
            dst[dx] = src[i] & 0x00FFFFFFu;
            if (++i == rec.width) i = 0;
        }
    }
}

void draw_framed_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image,
                       bool hover, bool pressed, bool dim) {
    if (w < 1 || h < 1) return;
    mark_dirty(gui, x, y, w, h);
    // The maps have a fixed size, so a larger rectangle is scaled without kept borders. The
    // marking stands before this branch because draw_image does not mark.
    if (w > kColumnMapSize || h > kRowMapSize) {
        draw_image(gui, x, y, w, h, image, hover, pressed, dim);
        return;
    }
    const SkinImageRecord& rec = image.variant(hover, pressed, dim);
    if (!rec.usable()) return;
    const int32_t W = rec.width, H = rec.height;
    int32_t top = std::max(0, rec.top), bottom = std::max(0, rec.bottom);
    int32_t left = std::max(0, rec.left), right = std::max(0, rec.right);
    // Both insets shrink together until they fit, as build_map requires: 10 and 2 in a height of 7
    // become 7 and 0.
    while (h < top + bottom) {
        top = std::max(0, top - 1);
        bottom = std::max(0, bottom - 1);
    }
    while (w < left + right) {
        left = std::max(0, left - 1);
        right = std::max(0, right - 1);
    }
    build_map(gui.columnMap, W, w, left, right);
    build_map(gui.rowMap, H, h, top, bottom);
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    const int32_t* cm = gui.columnMap;
    const int32_t* rm = gui.rowMap;
    for (int32_t dy = c.y0; dy < c.y1; ++dy) {
        const int32_t r = dy - y;
        // The source box runs from the previous entry's end to just before this entry's. Where
        // enlarging repeats an end, the max with r0 keeps the box one row high.
        const int32_t r0 = r == 0 ? 0 : std::min(H - 1, rm[r - 1]);
        const int32_t r1 = std::min(H - 1, std::max(rm[r] - 1, r0));
        uint32_t* dst = row_of(gui, dy);
        for (int32_t dx = c.x0; dx < c.x1; ++dx) {
            const int32_t col = dx - x;
            const int32_t c0 = col == 0 ? 0 : std::min(W - 1, cm[col - 1]);
            const int32_t c1 = std::min(W - 1, std::max(cm[col] - 1, c0));
            uint32_t p;
            if (average_box(rec, c0, c1, r0, r1, p)) dst[dx] = p;
        }
    }
}

void draw_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image, bool hover,
                bool pressed, bool dim) {
    if (w < 1 || h < 1) return;
    const SkinImageRecord& rec = image.variant(hover, pressed, dim);
    if (!rec.usable()) return;
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    const int32_t W = rec.width, H = rec.height;
    // H = 3 and h = 2 give a step of 2: the first row averages source rows 0 and 1, the second
    // takes row 2.
    const float stepY = float(H + 1) / float(h);
    const float stepX = float(W + 1) / float(w);
    float rowSum = 0.0f;
    // Starts at the rectangle's own first row even above the buffer, because rowSum must collect
    // the steps of hidden rows; colSum does the same for columns.
    for (int64_t r = 0; r < h; ++r) {
        const int64_t dy = y + r;
        const float nextRow = rowSum + stepY;
        if (dy >= c.y1) break;
        if (dy >= c.y0) {
            const int32_t f = std::min(H - 1, int32_t(rowSum));
            const int32_t e = std::min(H - 1, std::max(int32_t(nextRow) - 1, f));
            uint32_t* dst = row_of(gui, int32_t(dy));
            float colSum = 0.0f;
            for (int64_t col = 0; col < w; ++col) {
                const int64_t dx = x + col;
                const float nextCol = colSum + stepX;
                if (dx >= c.x1) break;
                if (dx >= c.x0) {
                    const int32_t cf = std::min(W - 1, int32_t(colSum));
                    const int32_t ce = std::min(W - 1, std::max(int32_t(nextCol) - 1, cf));
                    uint32_t p;
                    if (average_box(rec, cf, ce, f, e, p)) dst[dx] = p;
                }
                colSum = nextCol;
            }
        }
        rowSum = nextRow;
    }
}

void fill_checkered(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    mark_dirty(gui, x, y, w, h);
    const Clipped c = clip(gui, x, y, w, h);
    if (c.empty()) return;
    for (int32_t dy = c.y0; dy < c.y1; ++dy) {
        uint32_t* dst = row_of(gui, dy);
        // Parity comes from buffer coordinates, so fills that touch or repeat share one pattern.
        // On row 2 with x0 = 4 the first pixel set is 5; those between keep what lies beneath.
        for (int32_t dx = c.x0 + ((c.x0 + dy) & 1 ? 0 : 1); dx < c.x1; dx += 2) dst[dx] = colour;
    }
}

void fill_vertical_gradient(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, int32_t total,
                            int32_t offset, int32_t code, float selector, uint8_t direction) {
    mark_dirty(gui, x, y, w, h);
    const MeterColourScheme::Ramp* ramp = pick_ramp(gui, code, selector);
    const Clipped c = clip(gui, x, y, w, h);
    if (ramp == nullptr || c.empty()) return;
    const float step = 255.0f / float(std::max(1, total));
    // `offset` counts from the top in direction 1 and from the bottom in direction 0, so a bar
    // drawn in pieces matches one drawn whole. Direction 0 with total 100, offset 75 and h = 15
    // starts at 255.5 - 10 x 2.55 = 230.
    float index = direction ? float(offset) * step : 255.5f - float(int64_t(total) - offset - h) * step;
    const float delta = direction ? step : -step;
    // Runs from y and not from the clipped top, so hidden rows use up their share of the ramp.
    for (int64_t dy = y; dy < c.y1; ++dy, index += delta)
        if (dy >= c.y0)
            std::fill(row_of(gui, int32_t(dy)) + c.x0, row_of(gui, int32_t(dy)) + c.x1,
                      ramp_at(*ramp, index));
}

void fill_horizontal_gradient(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, int32_t total,
                              int32_t offset, int32_t code, float selector, uint8_t direction) {
    mark_dirty(gui, x, y, w, h);
    const MeterColourScheme::Ramp* ramp = pick_ramp(gui, code, selector);
    const Clipped c = clip(gui, x, y, w, h);
    if (ramp == nullptr || c.empty()) return;
    const float step = 255.0f / float(std::max(1, total));
    // Here `offset` counts from the right in direction 1, with the index falling rightwards, and
    // from the left in direction 0.
    float index = direction ? 255.5f - float(int64_t(total) - offset - w) * step : float(offset) * step;
    const float delta = direction ? -step : step;
    // The colour depends on the column alone, so the ramp is looked up for the first visible row
    // and copied to the others.
    uint32_t* first = row_of(gui, c.y0);
    for (int64_t dx = x; dx < c.x1; ++dx, index += delta)
        if (dx >= c.x0) first[dx] = ramp_at(*ramp, index);
    for (int32_t dy = c.y0 + 1; dy < c.y1; ++dy)
        std::copy(first + c.x0, first + c.x1, row_of(gui, dy) + c.x0);
}

// Each channel moves about an eighth of the way to 255: 100 becomes 255 - 135 = 120, and 255
// stays. Repeating it lightens further, hence the row checks in the meter's marks.
uint32_t lighten_1_8(uint32_t p) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (255 - (255 - ((p >> shift) & 0xFFu)) * 7 / 8) << shift;
    return out;
}

// A stronger step of three eighths: 100 becomes 255 - 96 = 159.
uint32_t lighten_3_8(uint32_t p) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (255 - (255 - ((p >> shift) & 0xFFu)) * 5 / 8) << shift;
    return out;
}

// Multiplies before dividing, as 3 / 4 alone would be 0 in integers: 100 becomes 75.
uint32_t darken_3_4(uint32_t p) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= (((p >> shift) & 0xFFu) * 3 / 4) << shift;
    return out;
}

}  // namespace brevant::ui
