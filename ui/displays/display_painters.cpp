/*
 * Paints the RDS, BS.412 and FM hiss displays into the GUI's frame buffer. Each painter reads its
 * element's source when called, limits the values to rows and columns of its own area, and draws
 * from back to front, so the order of the layers decides what stays visible. The two BS.412
 * painters share a walk over the history ring, from the newest entry at the right edge to older
 * ones further left, and merge neighbouring runs before drawing them. The small pixel helpers clip
 * to the frame buffer but do not mark anything as changed.
 */
#include "ui/displays/display_painters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params/stage_displays.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr uint32_t kGrey = 0x808080u;
constexpr int32_t kGradientRows = 4096;  // the frame's rows at most

// One pixel, kept inside the frame buffer.
inline void put(GuiState& gui, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= gui.width() || y >= gui.height()) return;
    gui.frameBuffer()[size_t(y) * size_t(gui.stride()) + size_t(x)] = colour;
}

// Rows a .. b (either order) of one column.
void column_run(GuiState& gui, int32_t x, int32_t y, int32_t a, int32_t b, uint32_t colour) {
    if (x < 0 || x >= gui.width()) return;
    const int32_t lo = std::max(std::min(a, b) + y, 0);
    const int32_t hi = std::min(std::max(a, b) + y, gui.height() - 1);
    uint32_t* p = gui.frameBuffer() + size_t(x);
    for (int32_t r = lo; r <= hi; ++r) p[size_t(r) * size_t(gui.stride())] = colour;
}

// n pixels of one row from x.
void row_run(GuiState& gui, int32_t x, int32_t y, int32_t n, uint32_t colour) {
    if (y < 0 || y >= gui.height()) return;
    const int32_t lo = std::max(x, 0);
    const int32_t hi = std::min(x + n, gui.width());
    // Also catches n of 0 or less, which the FM hiss painter passes when a marker sits at the left
    // edge; a negative length must not reach the unsigned conversion below.
    if (hi <= lo) return;
    std::fill_n(gui.frameBuffer() + size_t(y) * size_t(gui.stride()) + size_t(lo), size_t(hi - lo), colour);
}

// (int) of a float limited to lo .. hi first (NaN gives lo).
inline int32_t clamp_int(float v, int32_t lo, int32_t hi) {
    if (!(v > float(lo))) return lo;
    if (!(v < float(hi))) return hi;
    return int32_t(v);
}

// Field-font text; nothing without the fonts loaded.
void field_text(GuiState& gui, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, float sx,
                float sy, bool left, bool wide) {
    const FieldFont* font = wide ? gui.text.wideFont : gui.text.regularFont;
    if (font != nullptr) draw_scaled_text(gui, text, x, y, w, h, sx, sy, left, *font);
}

const SkinImage& image(const GuiState& gui, const char* name) {
    return gui.skin.sets[image_set_index(name)];
}

// ---- RDS --------------------------------------------------------------------

struct RdsTexts {
    // Eight spaces and a terminator: read_rds overwrites at most the first eight characters, so a
    // shorter PS keeps its trailing blanks and the string stays terminated.
    char ps[9] = "        ";
    char radioText[80] = {};
    int32_t radioTextLength = 0;
    char clock[64] = {};
    int32_t clockLength = 0;
    bool external = false;
};

// The PS as an 8-character field, the RadioText, and the clock time with
// its changed flag taken.
void read_rds(PRds& e, RdsTexts& t) {
    RdsDisplaySource* src = e.getSource();
    if (src == nullptr) return;
    char text[80];
    int32_t n = 0;
    src->getPsText(text, sizeof text, &n, nullptr);
    // Only the reported length is copied, so the rest of the local buffer, which is not
    // initialised, is never used.
    std::memcpy(t.ps, text, size_t(std::clamp(n, 0, 8)));
    t.external = src->getRefreshStamp() != 0;
    // The marker takes the place of the PS, so the painters show it without a case of their own;
    // they test `external` only to leave out the other texts.
    if (t.external) std::memcpy(t.ps, "*EXTERN*", 8);
    n = 0;
    src->getRadioText(t.radioText, sizeof t.radioText, &n, nullptr);
    // The reported length is limited to leave room for the terminator written next, whatever the
    // source returns.
    t.radioTextLength = std::clamp(n, 0, int32_t(sizeof t.radioText) - 1);
    t.radioText[t.radioTextLength] = '\0';
    bool changed = false;
    n = 0;
    src->getClockTimeText(t.clock, sizeof t.clock, &n, &changed);
    t.clockLength = std::clamp(n, 0, int32_t(sizeof t.clock) - 1);
    t.clock[t.clockLength] = '\0';
}

void rds_full_panel(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const RdsTexts& t,
                    bool active) {
    draw_framed_image(gui, x, y, w, h, image(gui, "widget_rds"), false, false, !active);
    // The PS part takes about four tenths of the width, up to 139 pixels: w = 200 gives 77, and
    // from w = 354 on it stays at 139.
    const int32_t m = std::min(139, (4 * w - 24) / 10);
    draw_framed_image(gui, x + w - m - 3, y + 4, m - 2, h - 9, image(gui, "widget_rdsInner"), false, false,
                      !active);
    if (!active) return;
    field_text(gui, t.ps, x + w - m + 2, y + 6, m - 8, h - 12, float(m - 4) / 96.0f, float(h - 10) / 16.0f,
               false, true);
    if (t.external) return;
    float s = 1.0f;
    if (t.radioTextLength >= 1) {
        s = std::min(1.0f, float(w - m - 9) / 704.0f);
        field_text(gui, t.radioText, x + 3, y + 3, w - m - 7, 16, s, 1.0f, true, false);
    }
    if (t.clockLength >= 1) {
        // The clock is never scaled wider than the RadioText above it. With w = 400 the RadioText
        // scale is 252 / 704 = 0.36; a 16-character clock alone could use 252 / 176, but is held
        // to 0.36, or to 1 when there is no RadioText.
        const float sx = std::min(s, float(w - m - 9) / float(11 * t.clockLength));
        field_text(gui, t.clock, x + 3, y + h - 15, w - m - 7, 16, sx, 0.75f, true, false);
    }
}

// ---- BS.412 -----------------------------------------------------------------

// The newest entries of the history as the two painters walk them.
struct Bs412Walk {
    const Bs412DisplaySource* src = nullptr;
    int32_t newest = 0;
    int32_t count = 0;  // N
    int32_t span = 0;   // w - 5: the rightmost inner column

    float entry(int32_t ring, int32_t i) const {
        // Entry i is the i-th before the newest. The remainder of a negative number is negative or
        // zero in C++, so one ring length is added: newest = 2 and i = 5 give -3, which becomes
        // kRingEntries - 3.
        int32_t k = (newest - i) % Bs412DisplaySource::kRingEntries;
        if (k < 0) k += Bs412DisplaySource::kRingEntries;
        return src->historyEntry(ring, k);
    }
    // Column of entry i, falling from span towards 0 as entries get older. With span = 295 and
    // count = 240, entry 0 gives 295, entry 120 gives 148 and entry 239 gives 1. As it never rises
    // with i, entries sharing a column follow one another, which is what MergedRuns relies on.
    int32_t column(int32_t i) const { return int32_t((1.0f - float(i) / float(count)) * float(span) + 0.5f); }
};

// The runs of one layer as its entries give them (rows lo .. hi, every
// `step`-th from lo): overlapping runs of the same column, which entries
// next to each other give, are drawn once as their union, the pixels
// drawing each would leave.
template <class Draw>
struct MergedRuns {
    explicit MergedRuns(Draw d, int32_t rowStep = 1) : draw(d), step(rowStep) {}
    // The last run is still pending when the entries end and is drawn here. The painters therefore
    // give each layer its own scope; without it the run would appear after, and on top of, a later
    // layer.
    ~MergedRuns() { flush(); }
    void add(int32_t c, int32_t a, int32_t b) {
        if (a > b) return;
        // Runs that overlap or just touch are joined: in one column, rows 5 .. 9 and then 8 .. 14
        // become 5 .. 14. With a step above 1 both must also start in the same phase, or the union
        // would colour rows that neither run contains.
        if (c == col && (a - lo) % step == 0 && a <= hi + step && b >= lo - step) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
            return;
        }
        flush();
        col = c;
        lo = a;
        hi = b;
    }
    void flush() {
        // A column of -1 means that nothing is pending, so flushing twice draws once.
        if (col >= 0) draw(col, lo, hi);
        col = -1;
    }
    Draw draw;
    int32_t step;
    int32_t col = -1, lo = 0, hi = -1;
};

// Draws the frame; false when nothing more is drawn (greyed, no rings, no
// span).  `walk` is set otherwise.
bool bs412_start(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PBs412& e, bool active,
                 Bs412Walk& walk) {
    // The frame is drawn before any check, so an element without history still shows its empty
    // panel.
    paint_display_frame(gui, x, y, w, h, 0xfaf0dcu, !active);
    const Bs412DisplaySource* src = e.getSource();
    if (!active || src == nullptr || !src->historyValid() || w < 5 || h < 5) return false;
    // Four entries cover one second, so a span of 60 s walks 240 of them. The product is 64 bits
    // wide so that a long span cannot overflow before it is limited to the ring.
    const int64_t n = 4 * int64_t(e.getSpanSeconds());
    if (n <= 0) return false;
    walk.src = src;
    walk.newest = std::clamp(src->historyIndex(), 0, Bs412DisplaySource::kRingEntries - 1);
    walk.count = int32_t(std::min<int64_t>(n, Bs412DisplaySource::kRingEntries));
    walk.span = w - 5;
    return true;
}

// Power display rows: ppd rows per dB, 0 dB at row c, limited to 0 .. bottom.
struct PowerRows {
    int32_t ppd = 1, c = 0, bottom = 0;
    int32_t row(float v) const {
        const float r = float(c) - 20.0f * std::log10(v) * float(ppd);
        if (!(v > 0.0f)) return bottom;  // no level: the bottom row
        return clamp_int(r, 0, bottom);
    }
};

// Layers 1, 6 and 7: the ring as a trace joined from entry to drawn entry.
void power_trace(GuiState& gui, int32_t ix, int32_t iy, const Bs412Walk& walk, const PowerRows& rows,
                 int ring, uint32_t colour) {
    MergedRuns runs([&](int32_t col, int32_t a, int32_t b) { column_run(gui, ix + col, iy, a, b, colour); });
    // Rows are never negative, so -1 can mean that no entry has been drawn yet.
    int32_t previous = -1;
    for (int32_t i = 0; i < walk.count; ++i) {
        const float v = walk.entry(ring, i);
        // Negative and NaN entries are passed over but leave `previous` alone, so the trace joins
        // the entries on both sides of a gap.
        if (!(v >= 0.0f)) continue;
        const int32_t r = rows.row(v);
        const int32_t from = previous < 0 ? r : previous;
        // The run reaches back to the row of the entry drawn before, which closes the vertical
        // step between the two.
        runs.add(walk.column(i), std::min(r, from), std::max(r, from));
        previous = r;
    }
}

// ---- FM hiss ----------------------------------------------------------------

// One of the four values: 0 unless a number strictly inside +-4e14.
inline float sane(float v) {
    return v > -4e14f && v < 4e14f ? v : 0.0f;
}

}  // namespace

// The two outlines take two pixels on each side, leaving an inner area of w - 4 by h - 4 that
// starts at x + 2, y + 2. The BS.412 painters compute their rows and columns from that.
void paint_display_frame(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t inner,
                         bool greyed) {
    outline_rect(gui, x, y, w, h, kGrey);
    outline_rect(gui, x + 1, y + 1, w - 2, h - 2, 0x404040u);
    fill_rect(gui, x + 2, y + 2, w - 4, h - 4, greyed ? kGrey : inner);
}

void paint_rds(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PRds& e,
               const DisplayContext& ctx) {
    RdsTexts t;
    read_rds(e, t);
    const bool active = ctx.active;
    // Mode 0 shows the PS in a small centred box, mode 1 the RadioText in a strip across the
    // width, and mode 2 the panel with all the texts. Another mode draws nothing.
    switch (e.mode()) {
        case 0: {
            const int32_t bx = x + (w - 102) / 2, by = y + (h - 20) / 2;
            if (!active) {
                fill_rect(gui, bx, by, 102, 20, kGrey);
                return;
            }
            outline_rect(gui, bx, by, 102, 20, 0x484030u);
            fill_rect(gui, bx + 1, by + 1, 100, 18, 0x5c5430u);
            field_text(gui, t.ps, x, y, w, h, std::min(1.0f, 1.5f * ctx.textScaleLarge),
                       std::min(1.0f, 1.5f * ctx.textScale), false, true);
            return;
        }
        case 1: {
            const int32_t by = y + (h - 20) / 2;
            if (!active) {
                fill_rect(gui, x, by, w, 20, kGrey);
                return;
            }
            outline_rect(gui, x, by, w, 20, 0x484030u);
            fill_rect(gui, x + 1, by + 1, w - 2, 18, 0x5c5430u);
            if (t.external) return;
            // The horizontal scale shrinks with the strip, while the height keeps at least half
            // size unless textScale is smaller. At w = 200 the horizontal scale is 194 / 705 =
            // 0.28 and the vertical one 0.5.
            const float s = std::min(1.0f, float(w - 6) / 705.0f);
            field_text(gui, t.radioText, x + 3, y, w - 6, h, s, std::min(std::max(0.5f, s), ctx.textScale),
                       true, false);
            return;
        }
        case 2:
            rds_full_panel(gui, x, y, w, h, t, active);
            return;
        default:
            return;
    }
}

void paint_bs412_peaks(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PBs412& e,
                       const DisplayContext& ctx) {
    Bs412Walk walk;
    if (!bs412_start(gui, x, y, w, h, e, ctx.active, walk)) return;
    const int32_t ix = x + 2, iy = y + 2, bottom = h - 5;
    const int32_t d = (h - 4) / 8;
    {
        MergedRuns bars(
            [&](int32_t col, int32_t a, int32_t b) { column_run(gui, ix + col, iy, a, b, 0x404040u); });
        for (int32_t i = 0; i < walk.count; ++i) {
            const float v = walk.entry(9, i);
            if (!(v >= 0.0f)) continue;
            // Each bar runs from its level down to the bottom row. With h = 100, d is 12: level 1
            // starts at row 6, level 0.5 at row 54, and level 0 would be row 102, which is limited
            // to 95.
            bars.add(walk.column(i), clamp_int((1.0f - v) * float(8 * d) + float(d / 2), 0, bottom), bottom);
        }
    }
    if (h > 6 && w > 4) {
        for (int32_t k = 1; k <= h - 7; ++k) {
            if (k == d / 2)
                row_run(gui, ix, iy + k, w - 4, 0x7878f0u);
            else if (d > 0 && k % d == 0)
                row_run(gui, ix, iy + k, w - 4, 0xb4b4f0u);
        }
    }
}

void paint_bs412_power(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PBs412& e,
                       const DisplayContext& ctx) {
    Bs412Walk walk;
    if (!bs412_start(gui, x, y, w, h, e, ctx.active, walk)) return;
    const int32_t ix = x + 2, iy = y + 2;
    PowerRows rows;
    const float dbSpan = e.getDbSpan();
    // At least one row per dB, also for a span that is zero, negative or NaN; the gradient and the
    // grid both divide by ppd. A height of 124 with a span of 30 dB gives 4.
    rows.ppd = std::max(1, dbSpan > 0.0f ? clamp_int(float(h - 4) / dbSpan, 0, h) : 1);
    rows.c = rows.ppd / 2;
    rows.bottom = h - 5;
    // 1: the gain target.
    power_trace(gui, ix, iy, walk, rows, 0, 0xffb0b0u);
    // 2 and 3: the two level bands (lower ring 2 or more: no data).
    {
        MergedRuns band(
            [&](int32_t col, int32_t a, int32_t b) { column_run(gui, ix + col, iy, a, b, 0xffe000u); });
        for (int32_t i = 0; i < walk.count; ++i) {
            const float lower = walk.entry(5, i), upper = std::min(1.0f, walk.entry(6, i));
            if (!(lower < 2.0f && upper >= 0.0f)) continue;
            // Levels above 1 were limited beforehand, so the band does not rise above the 0 dB
            // row.
            const int32_t a = rows.row(upper), b = rows.row(std::min(1.0f, lower));
            band.add(walk.column(i), std::min(a, b), std::max(a, b));
        }
    }
    {
        MergedRuns hatch(
            [&](int32_t col, int32_t a, int32_t b) {
                for (int32_t r = a; r <= b; r += 2) put(gui, ix + col, iy + r, 0xdcc88cu);
            },
            2);
        for (int32_t i = 0; i < walk.count; ++i) {
            const float lower = walk.entry(7, i), upper = std::min(1.0f, walk.entry(8, i));
            if (!(lower < 2.0f && upper >= 0.0f)) continue;
            const int32_t col = walk.column(i);
            // Odd columns start one row lower, which together with the step of 2 gives a checkered
            // pattern. Where both levels fall on the same row, an odd column starts below its end
            // and add() drops it.
            hatch.add(col, rows.row(upper) + (col % 2), rows.row(std::min(1.0f, lower)));
        }
    }
    // 4: the meter's range in a gradient from the 0 dB row down (one colour
    // a row, worked out once).
    uint32_t gradient[kGradientRows];
    const int32_t gradientRows = std::min(rows.bottom + 1, kGradientRows);
    for (int32_t r = 0; r < gradientRows; ++r) {
        // u goes from 0 at the 0 dB row to 1 at 3 dB below it, and the clamp holds the end colours
        // beyond that.
        const float u = std::clamp(float(r - rows.c) / float(3 * rows.ppd), 0.0f, 1.0f);
        // The colour goes from 0x60d4b0 at u = 0 to 0xe080c8 at u = 1. The channels can be added
        // as whole numbers because none exceeds 255: they reach at most 224, 212 and 200.
        gradient[r] = 0x6080b0u + uint32_t(int32_t(24.0f * u)) +
                      (uint32_t(int32_t(84.0f * std::sqrt(1.0f - u))) << 8) +
                      (uint32_t(int32_t(128.0f * std::sqrt(u))) << 16);
    }
    {
        MergedRuns range([&](int32_t col, int32_t a, int32_t b) {
            // Stops at the last row worked out above, as the rest of the gradient array is not
            // initialised.
            for (int32_t r = a; r <= std::min(b, gradientRows - 1); ++r)
                put(gui, ix + col, iy + r, gradient[r]);
        });
        for (int32_t i = 0; i < walk.count; ++i) {
            const float upper = std::min(1.0f, walk.entry(4, i));
            if (!(upper >= 0.0f)) continue;
            const int32_t a = rows.row(upper), b = rows.row(std::min(1.0f, walk.entry(3, i)));
            range.add(walk.column(i), std::min(a, b), std::max(a, b));
        }
    }
    // 5: the grid, inside the inner area.
    if (h > 4 && w > 5) {
        for (int32_t r = 2; r <= rows.bottom; ++r) {
            if (r == rows.c)
                row_run(gui, ix, iy + r, w - 5, 0x7878f0u);
            else if ((r - rows.c) % rows.ppd == 0)
                row_run(gui, ix, iy + r, w - 5, 0xb4b4f0u);
        }
    }
    // 6 and 7: the block gain and the power ratio.
    power_trace(gui, ix, iy, walk, rows, 2, 0xff6040u);
    // Drawn last so that the power ratio stays visible over the other layers.
    power_trace(gui, ix, iy, walk, rows, 1, 0x000000u);
}

void paint_fm_hiss(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PFmHiss& e,
                   const DisplayContext& ctx) {
    const FmHissDisplaySource* src = e.getSource();
    const auto value = [src](int32_t i) { return src != nullptr ? src->displayValue(i) : 0.0f; };
    const float E = sane(value(4102)), D = sane(value(4103)), F = sane(value(4104)), G = sane(value(4100));
    const bool A = ctx.active;
    // Called before the size check, so the element is given the input sum at each paint, even when
    // the display is too small for the plot.
    const float hold = e.holdPeak(D);
    // The share of the input that remains after removal, measured against the held peak; with no
    // input it reads as 1.
    const float H = D <= 0.0f ? 1.0f : 1.0f - E / hold;
    // Below 54 pixels of width or 36 of height there is no room for the plot, and a single
    // horizontal meter of H takes its place.
    if (w - 30 < 24 || h - 12 < 24) {
        draw_horizontal_meter(gui, x + 2, y + 2, w - 2, h - 2, A, 18.0f, H, false, -1.0f, 6, -1.0f, false,
                              -1.0f, true);
        return;
    }
    // Stands in when the caller supplies no meter slots; these two last only for this call, so
    // they carry nothing over to the next paint.
    MeterSlot spare[2];
    MeterSlot* slots = ctx.meterSlots != nullptr ? ctx.meterSlots : spare;
    draw_meter_bar(gui, slots[0], x + w - 28, y, 8, h - 12, A, 0.0f, F <= 0.0f ? 0.0f : E / F, false, -1.0f,
                   17, -1.0f, false, -1.0f, true);
    draw_meter_bar(gui, slots[1], x + w - 18, y, 18, h, A, 18.0f, H, false, -1.0f, 6, -1.0f, false, -1.0f,
                   true);
    draw_horizontal_meter(gui, x, y + h - 10, w - 20, 10, A, 0.0f, G / 2.0f, false, -1.0f, 18, -1.0f, false,
                          -1.0f, true);
    outline_rect(gui, x, y + 2, w - 30, h - 14, 0x000000u);
    if (h <= 16) return;
    const int32_t t = w - 32;
    // The plot is written through row_run and put, which do not mark what they change, so its
    // whole inner area is marked here.
    mark_dirty(gui, x + 1, y + 3, t, h - 16);
    if (!A) {
        for (int32_t u = 0; u <= h - 17; ++u) row_run(gui, x + 1, y + 3 + u, t, 0xb0b0b0u);
        return;
    }
    // The limit of 8192 keeps the bin indices below 4096, where the marker levels begin among the
    // display values.
    const int32_t n = src != nullptr ? std::clamp(src->transformLength(), 0, 8192) : 0;
    const int32_t bins = n / 2;
    // Bins per pixel row, with the lowest bins at the top. With 4096 bins and h = 144 there are
    // 128 rows of 32 bins.
    const double C = double(bins) / double(h - 16);
    const float unit = 0.03f * float(w - 30);
    // Column of a marker, limited to 0 .. t. With w = 130 one unit of level is 3 pixels, so a
    // level of 10 gives column 31; a NaN level gives 0, the column of the outline.
    const auto marker = [&](int32_t i) { return std::clamp(clamp_int(unit * value(i), -1, t) + 1, 0, t); };
    const int32_t qBlue = marker(4097), qGreen = marker(4096), qLight = marker(4098), qRed = marker(4099);
    const float P = src != nullptr ? sane(src->percentage()) : 0.0f;
    // The bin matching the percentage: with n = 8192, 50 gives bin 2048, on row 64 when h = 144.
    // At 0 it is 4096, past the last bin, and no row shows the line.
    const int32_t cut = clamp_int((1.0f - 0.01f * P) * float(n) / 2.0f, -1, bins + 1);
    for (int32_t u = 0; u <= h - 17; ++u) {
        const int32_t py = y + 3 + u;
        row_run(gui, x + 1, py, t, 0xf0f0f0u);
        // Both ends come from the same product, so each row starts where the one before stopped.
        // With fewer bins than rows, some rows get b1 = b0 - 1 and show no bar.
        const int32_t b0 = int32_t(double(u) * C), b1 = int32_t(double(u + 1) * C) - 1;
        float V = 0.0f;
        // The largest bin of the row is shown rather than a mean, so a narrow peak survives when
        // many bins share a row.
        for (int32_t b = std::max(b0, 0); b <= std::min(b1, bins - 1); ++b) V = std::max(V, value(b));
        const int32_t j = std::min(clamp_int(unit * V, 0, w), w - 31);
        if (j > 1) row_run(gui, x + 1, py, j - 1, 0xe0c000u);
        put(gui, x + qBlue, py, 0x0000ffu);
        put(gui, x + qGreen, py, 0x009000u);
        put(gui, x + qLight, py, 0xff4040u);
        put(gui, x + qRed, py, 0xff0000u);
        if (qRed < w - 31) put(gui, x + qRed + 1, py, 0xff0000u);
        // The row holding the cut bin becomes a horizontal line, black left of the blue marker and
        // light grey from it onwards. It comes last in the row and so covers the bar and the
        // markers there.
        if (b0 <= cut && cut <= b1) {
            row_run(gui, x + 1, py, std::min(t, qBlue - 1), 0x000000u);
            const int32_t from = std::max(1, qBlue);
            row_run(gui, x + from, py, w - 32 - from + 1, 0xc0c0c0u);
        }
    }
}

}  // namespace brevant::ui
