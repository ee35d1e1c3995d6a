/*
 * Draws sample traces into the frame buffer by way of brightness layers that outlast a single
 * paint. A painter reads a window of samples into the scratch, sizes the element's layers for the
 * observer slot and hands both to a plotter. The plotter maps values to rows, stamps soft-edged
 * segments into the layers, looks up colours in the skin's tables and lays the level lines on top.
 * One plotter can shift its old picture and draw just the new points; the other redraws the window
 * and can add dots. With persistence, old brightness fades instead of being cleared.
 */
#include "ui/displays/traces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "params/wave_displays.h"
#include "platform/threads/steady_ns.h"
#include "ui/displays/display_painters.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr int32_t kMaxPoints = 7679999;
static_assert(TraceScratch::kHistoryPoints >= PDcWave::kMaxPoints, "a history window fits the scratch");
constexpr int32_t kReadSlot = 0;  // the window's read slot of the wave's rings
// Rows beyond these go to the middle: far outside the plot, or not a number.
constexpr float kScrollLimit = 400000.0f;
constexpr float kPersistentLimit = 40000.0f;

// Turns a sample value into a plot row, positive values upwards. The rows between the margins m
// span 65536 units around the centre row c. H 100 and m 4 give c 49 and 91 / 65536 rows per unit:
// 0 lands on row 49, 32768 on 3.5 and -32768 on 94.5.
struct Mapping {
    int32_t H = 0, c = 0;
    double s = 0.0;
    Mapping(int32_t h, int32_t m) : H(h) {
        const int32_t Y = H - 2 * m;
        c = Y > 0 ? m + ((Y - 1) >> 1) : m + (Y >> 1);
        s = double(Y - 1) / 65536.0;
    }
    double raw(float v) const { return double(c) - double(v) * s; }
    float row(float v, float limit) const {
        double r = raw(v);
        // The negated range test also catches NaN, which fails both comparisons. Values merely
        // outside the plot are moved to its edge by the next line.
        if (!(r >= -double(limit) && r <= double(limit))) r = double(H / 2);
        // H - 2 is the last row shown; a splat there also reaches row H - 1, which the layers
        // still have.
        return float(std::clamp(r, 0.0, double(std::max(H - 2, 0))));
    }
    // The dots: only limited (a value that is not a number goes to the middle).
    float dot(float v) const {
        const double r = raw(v);
        if (std::isnan(r)) return float(H / 2);
        return float(std::clamp(r, 0.0, double(std::max(H - 2, 0))));
    }
};

// Splats into one or two layers of `cols` x `rows` bytes with rows
// `stride` bytes apart; nothing outside them.
struct Splatter {
    // Indexed by the fraction of y, then that of x, in eighths; the four weights cover 2 by 2
    // pixels, upper row first.
    const uint8_t (*table)[8][4];
    uint8_t* first;
    uint8_t* second;
    int32_t stride, cols, rows;

    void put(uint8_t* layer, int32_t cx, int32_t cy, const uint8_t* w) const {
        for (int32_t dy = 0; dy < 2; ++dy) {
            const int32_t r = cy + dy;
            if (r < 0 || r >= rows) continue;
            uint8_t* row = layer + size_t(r) * size_t(stride);
            for (int32_t dx = 0; dx < 2; ++dx) {
                const int32_t c = cx + dx;
                if (c < 0 || c >= cols) continue;
                // The brighter value wins instead of the sum, so a point stamped twice, as where
                // segments meet, grows no brighter and the byte cannot overflow.
                row[c] = std::max(row[c], w[dy * 2 + dx]);
            }
        }
    }
    void splat(float fx, float fy, bool both) const {
        const int32_t cx = int32_t(std::floor(fx)), cy = int32_t(std::floor(fy));
        // A position of 10.3 gives pixel 10 and, from 8 * 0.3 = 2.4, eighth 2.
        const int32_t sx = std::clamp(int32_t(8.0f * (fx - float(cx))), 0, 7);
        const int32_t sy = std::clamp(int32_t(8.0f * (fy - float(cy))), 0, 7);
        const uint8_t* w = table[sy][sx];
        put(first, cx, cy, w);
        if (both && second != nullptr) put(second, cx, cy, w);
    }
    // The segment's steps into layer 1 (and 2 when both ends are marked),
    // its end splat into layer 1 (and 2 when the end is marked).
    void line(float px, float py, float qx, float qy, bool startMarked, bool endMarked) const {
        // The longer side sets the number of steps, about one splat per pixel; qx must not lie
        // left of px. From (0, 0) to (2.5, 1) the steps are (1, 0.4) and (2, 0.8), followed by the
        // end itself. The start is not stamped, since it was the end of the segment before.
        const float d = std::max(std::fabs(qy - py), qx - px);
        if (d > 1.0f) {
            const int32_t steps = int32_t(d);
            const float ux = (qx - px) / d, uy = (qy - py) / d;
            for (int32_t j = 1; j <= steps; ++j)
                splat(px + float(j) * ux, py + float(j) * uy, startMarked && endMarked);
        }
        splat(qx, qy, endMarked);
    }
};

// Lifts each channel to the floor without adding to it, so brighter trace pixels keep their
// colour: 0x102030 with floor 32 becomes 0x202030.
uint32_t raiseTo(uint32_t p, uint32_t floor) {
    const uint32_t r = std::max(p >> 16 & 0xff, floor), g = std::max(p >> 8 & 0xff, floor),
                   b = std::max(p & 0xff, floor);
    return r << 16 | g << 8 | b;
}

void raiseRow(GuiState& gui, int32_t x0, int32_t count, int32_t y, uint32_t floor) {
    if (y < 0 || y >= gui.height()) return;
    uint32_t* row = gui.frameBuffer() + size_t(y) * size_t(gui.stride());
    const int32_t a = std::max(x0, 0), b = std::min(x0 + count, gui.width());
    for (int32_t c = a; c < b; ++c) row[c] = raiseTo(row[c], floor);
}

// The two level lines at the margins and the middle line.
void grid(GuiState& gui, int32_t x, int32_t y, int32_t W, int32_t H, int32_t m) {
    if (W < 2) return;
    // Plot row 0 lies at y + 2, so the lines fall on plot rows m, H - m - 1 and H / 2.
    raiseRow(gui, x + 2, W - 1, y + m + 2, 32);
    raiseRow(gui, x + 2, W - 1, y + H - m + 1, 32);
    raiseRow(gui, x + 2, W - 1, y + H / 2 + 2, 64);
}

// The frame buffer row of plot row r, or null outside the surface; the
// plot's columns inside the surface are [c0, c1).
uint32_t* plotRow(GuiState& gui, int32_t x, int32_t y, int32_t r, int32_t W, int32_t& c0, int32_t& c1) {
    const int32_t py = y + 2 + r;
    if (py < 0 || py >= gui.height()) return nullptr;
    // The returned pointer stands for plot column 0 even when that lies left of the surface, so it
    // may be indexed from c0 up to c1 only. A plot wholly beside the surface gives c1 no greater
    // than c0.
    c0 = std::max(0, -(x + 2));
    c1 = std::min(W - 1, gui.width() - (x + 2));
    return gui.frameBuffer() + size_t(py) * size_t(gui.stride()) + (x + 2);
}

}  // namespace

void TraceScratch::reserve(int32_t n) {
    // The size of values stands for all four arrays, which grow together and never shrink. Growing
    // may move them, so take pointers after this call.
    if (int32_t(values.size()) >= n) return;
    const size_t s = size_t(n);
    read1.resize(s);
    read2.resize(s);
    values.resize(s);
    marks.resize(s);
}

float trace_row(float v, int32_t H, int32_t m, float limit) {
    return Mapping(H, m).row(v, limit);
}

// Shifts or clears the layers, draws the points from k on, restores the seam and then converts
// bytes to colours. The layers need (W + 4) * H bytes. A persistent plot skips the shift and the
// seam.
void plot_scrolling_trace(GuiState& gui, const ScrollingTrace& t) {
    const int32_t W = t.W, H = t.H;
    uint8_t* L1 = t.layer1;
    uint8_t* L2 = t.layer2;
    if (W < 1 || H < 2 || L1 == nullptr) return;
    const int32_t n = std::max(t.n, 0);
    const int32_t stride = W + 4;
    const int32_t m = t.wide || t.halfHeight ? H / 8 : H / 25;
    const double p = double(W - 1) / double(std::max(n, 1));
    int32_t k = std::clamp(t.k, 0, n);
    int32_t R = 0;
    if (k > 0) {
        // R marks where the kept picture ends: W 101, n 100 and k 90 make one column per point and
        // R 94.
        R = std::min(int32_t(double(k) * p + 0.5) + 4, W - 1);
        // Too narrow for the seam: drawn whole.
        if (R < 4 || W < 5) k = 0;
    }
    uint8_t* layers[2] = {L1, L2};
    const int32_t layerCount = L2 != nullptr ? 2 : 1;
    if (!t.persistent) {
        for (int32_t l = 0; l < layerCount; ++l) {
            for (int32_t r = 0; r <= H - 2; ++r) {
                uint8_t* row = layers[l] + size_t(r) * size_t(stride);
                if (k > 0) {
                    // The last three shown columns are parked beyond column W, where the move, the
                    // clearing and the splats do not reach. With the numbers above, columns 97 to
                    // 99 are parked, 7 to 96 move to 0 to 89, and 90 to 99 are cleared.
                    row[W] = row[W - 4];
                    row[W + 1] = row[W - 3];
                    row[W + 2] = row[W - 2];
                    if (R > 4) std::memmove(row, row + (W - R), size_t(R - 4));
                    std::memset(row + (R - 4), 0, size_t(W - R + 3));
                } else {
                    std::memset(row, 0, size_t(W - 1));
                }
            }
        }
    }

    const Mapping map(H, m);
    const Splatter s{gui.skin.tables.splatTable, L1, L2, stride, W, H};
    auto marked = [&](int32_t i) {
        const int32_t sh = std::clamp(t.shift, 0, 30);
        // One mark serves a group of 2^shift points and sits at the group's first index: with
        // shift 3, points 8 to 15 read marks[8].
        return t.mark && t.marks != nullptr && t.marks[(i >> sh) << sh] != 0.0f;
    };
    if (n > 0 && t.values != nullptr) {
        // Starting from the last kept point joins the first new segment to the old trace. With k 0
        // the first segment has equal ends and leaves a single splat.
        const int32_t start = std::max(k - 1, 0);
        float px = float(double(start) * p), py = map.row(t.values[start], kScrollLimit);
        bool pm = marked(start);
        for (int32_t i = k; i < n; ++i) {
            const float qx = float(double(i) * p), qy = map.row(t.values[i], kScrollLimit);
            const bool qm = marked(i);
            s.line(px, py, qx, qy, pm, qm);
            px = qx;
            py = qy;
            pm = qm;
        }
    }

    if (!t.persistent && k > 0) {
        for (int32_t l = 0; l < layerCount; ++l) {
            for (int32_t r = 0; r <= H - 2; ++r) {
                uint8_t* row = layers[l] + size_t(r) * size_t(stride);
                // Put back after the new segments, whose splats may have touched these columns.
                // The third column mixes old and new, and halving before adding keeps the sum
                // within a byte.
                row[R - 4] = row[W];
                row[R - 3] = row[W + 1];
                row[R - 2] = uint8_t(row[R - 2] / 2 + row[W + 2] / 2);
            }
        }
    }
    const SkinStore& skin = gui.skin;
    const bool dual = t.dual && L2 != nullptr;
    const uint8_t(&decay)[256] = decayTable;
    // Rows outside the surface are walked too, because in persistent mode their bytes must fade
    // with the rest.
    for (int32_t r = 0; r <= H - 2; ++r) {
        uint8_t* a = L1 + size_t(r) * size_t(stride);
        uint8_t* b = dual ? L2 + size_t(r) * size_t(stride) : nullptr;
        int32_t c0 = 0, c1 = 0;
        uint32_t* out = plotRow(gui, t.x, t.y, r, W, c0, c1);
        for (int32_t c = 0; c < W - 1; ++c) {
            // The maximum compares whole 32-bit entries, so bits above the colour decide first;
            // the mask below removes them.
            uint32_t colour = dual ? std::max(skin.rankedScopeColours0[a[c]], skin.rankedScopeColours1[b[c]])
                                   : skin.scopeColours0[a[c]];
            if (out != nullptr && c >= c0 && c < c1) out[c] = colour & 0xffffffu;
            if (t.persistent) {
                // Fading after the colour was read lets a fresh trace appear once at full
                // strength.
                a[c] = decay[a[c]];
                if (b != nullptr) b[c] = decay[b[c]];
            }
        }
    }
    grid(gui, t.x, t.y, W, H, m);
}

// Draws all n points on each call, into layers of W * H bytes without spare columns: the first
// takes the whole trace, the second its marked parts, the third the dots. Fading comes before
// drawing here, so rows off the surface can be skipped at the end.
void plot_persistent_traces(GuiState& gui, const PersistentTraces& t) {
    const int32_t W = t.W, H = t.H;
    if (W < 1 || H < 2 || t.layer1 == nullptr) return;
    const size_t used = size_t(W) * size_t(H);
    uint8_t* layers[3] = {t.layer1, t.layer2, t.layer3};
    const uint8_t(&decay)[256] = decayTable;
    for (uint8_t* l : layers) {
        if (l == nullptr) continue;
        if (t.persistent) {
            for (size_t i = 0; i < used; ++i) l[i] = decay[l[i]];
        } else {
            std::memset(l, 0, used);
        }
    }
    const int32_t m = t.wide ? H / 4 : H / 25;
    const int32_t n = std::max(t.n, 0);
    const double p = double(W - 1) / double(std::max(n, 1));
    const Mapping map(H, m);
    const Splatter s{gui.skin.tables.splatTable, t.layer1, t.layer2, W, W, H};
    auto dot = [&](float fx, float fy) {
        if (t.layer3 == nullptr) return;
        const int32_t cx = int32_t(std::floor(fx)), cy = int32_t(std::floor(fy));
        const float ax = fx - float(cx), ay = fy - float(cy);
        const float w[4] = {(1.0f - ax) * (1.0f - ay), ax * (1.0f - ay), (1.0f - ax) * ay, ax * ay};
        // The largest of four weights that sum to 1 is at least 0.25, so the division is defined.
        // A dot exactly on a pixel comes to 224 and is capped at 207; one midway between four
        // pixels gives each of them 158.
        const float top = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
        const float scale = 224.0f / std::pow(top, 0.75f);
        uint8_t b[4];
        for (int32_t j = 0; j < 4; ++j) b[j] = uint8_t(std::min(int32_t(w[j] * scale) % 256, 207));
        s.put(t.layer3, cx, cy, b);
    };
    if (t.values != nullptr) {
        float px = 0.0f, py = 0.0f;
        bool pm = false;
        for (int32_t i = 0; i < n; ++i) {
            const float qx = float(double(i) * p), qy = map.row(t.values[i], kPersistentLimit);
            const bool qm = t.marks != nullptr && t.marks[i] != 0.0f;
            // The first point is its own predecessor, so no line runs in from the corner.
            if (i == 0) {
                px = qx;
                py = qy;
                pm = qm;
            }
            s.line(px, py, qx, qy, pm, qm);
            px = qx;
            py = qy;
            pm = qm;
            if (t.dots1 != nullptr) dot(qx, map.dot(t.dots1[i]));
            if (t.dots2 != nullptr) dot(qx, map.dot(t.dots2[i]));
        }
    }
    const SkinStore& skin = gui.skin;
    const uint32_t* envelope = skin.tables.envelopeColours;
    for (int32_t r = 0; r <= H - 2; ++r) {
        const size_t o = size_t(r) * size_t(W);
        int32_t c0 = 0, c1 = 0;
        uint32_t* out = plotRow(gui, t.x, t.y, r, W, c0, c1);
        if (out == nullptr) continue;
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t a = t.layer1[o + size_t(c)];
            const uint8_t b = t.layer2 != nullptr ? t.layer2[o + size_t(c)] : 0;
            const uint8_t d = t.layer3 != nullptr ? t.layer3[o + size_t(c)] : 0;
            uint32_t colour = 0;
            // The trace covers the dots only where its byte is larger; equal bytes, the empty
            // background included, take the other branch.
            if (d < a) {
                colour = std::max(skin.rankedScopeColours1[b], skin.rankedScopeColours0[a]);
            } else {
                const uint32_t pe = envelope[d], q = skin.scopeColours1[b];
                // The marked colour adds red and takes away green and blue. Each channel is
                // limited by itself so that none spills into its neighbour: 0x20a0c0 with 0x803010
                // gives 0xa070b0.
                const int32_t blue = std::max(0, int32_t(pe & 0xff) - int32_t(q & 0xff));
                const int32_t green = std::max(0, int32_t(pe >> 8 & 0xff) - int32_t(q >> 8 & 0xff));
                const int32_t red = std::min(255, int32_t(pe >> 16 & 0xff) + int32_t(q >> 16 & 0xff));
                colour = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
            }
            out[c] = colour & 0xffffffu;
        }
    }
    grid(gui, t.x, t.y, W, H, m);
}

namespace {

// The outlines, and the grey face of an inactive display; false when there
// is nothing more to draw.
bool traceFrame(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, bool active) {
    if (!active) {
        paint_display_frame(gui, x, y, w, h, 0x808080u, true);
        return false;
    }
    // The face is the plot's: a display without new data keeps its picture.
    outline_rect(gui, x, y, w, h, 0x808080u);
    outline_rect(gui, x + 1, y + 1, w - 2, h - 2, 0x404040u);
    // Leaves the plots a W and H of at least 2, and the background fill a positive size.
    return w >= 5 && h >= 5;
}

// Ring positions per plotted point; a missing ring or a mode below 2 counts as 1.
int32_t ringStep(const PWave& wave) {
    const OldSamples* ring = wave.getSource();
    const int32_t m = ring != nullptr ? ring->mode() : 1;
    return m >= 2 ? m : 1;
}

}  // namespace

namespace {

// The wave's plot from its rings; false when it drew nothing.
bool plotWave(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PWave& wave,
              const TraceContext& ctx) {
    const int32_t W = w - 3, H = h - 3;
    const float t = wave.getTimeScale();
    float delay = std::isfinite(ctx.viewDelay) ? std::max(ctx.viewDelay, 0.0f) : 0.0f;
    // Window and delay together reach back 10 seconds at most: a 4 second window with a delay of 8
    // gets 6, and a window of 10 or more gets none.
    if (t + delay > 10.0f) delay = std::max(10.0f - t, 0.0f);
    int32_t n = std::min(wave.samplesPerStep(), kMaxPoints);
    if (n <= 0 || n > PWave::kMaxTraceSamples || ctx.scratch == nullptr) return false;

    int32_t fresh = -1, shift = 0;
    bool mark = false;
    // This lock covers the ring reads and is released on each path before the observer slot is
    // locked for its layers.
    if (!wave.lockObserver(kReadSlot)) return false;
    if (!wave.hasEnoughData(kReadSlot, delay, n)) {
        wave.unlockObserver(kReadSlot);
        return false;
    }
    // Read before updateReadOffset, because the test below asks whether that call moved the
    // offset.
    const float before = wave.getObserverOffset(kReadSlot);
    bool triggered = false;
    const float offset = wave.updateReadOffset(kReadSlot, delay, n, &triggered);
    const bool redraw = wave.takeRedrawRequest();
    fresh = wave.takeSourceDelay();
    // Without a measured count, a strip chart that kept its place behind the
    // read position moved by the ring's advance.
    if (fresh < 0 && !redraw && !triggered && wave.link() == nullptr && offset == before) {
        const int32_t advance = wave.advanceCount(kReadSlot);
        // Converts ring positions to points: an advance of 960 in mode 4 is 240 new points. -1
        // stands for an unknown count.
        fresh = advance < 0 ? -1 : advance / ringStep(wave);
    }
    mark = wave.ratesCompatible();
    TraceScratch& scratch = *ctx.scratch;
    scratch.reserve(n);
    n = wave.readSamples(kReadSlot, scratch.read1.data(), scratch.read2.data(), n, &shift, 0);
    wave.unlockObserver(kReadSlot);
    if (n <= 0) return false;
    for (int32_t i = 0; i < n; ++i) {
        scratch.values[size_t(i)] = float(scratch.read1[size_t(i)]);
        scratch.marks[size_t(i)] = float(scratch.read2[size_t(i)]);
    }

    const int32_t slot = ctx.slot;
    if (!wave.lockObserver(slot)) return false;
    const int32_t size = (W + 4) * H;
    // Compared before the resize, which would hide the difference; layers of another size hold no
    // picture that could be shifted.
    if (wave.traceSize(slot) != size) fresh = -1;
    wave.resizeTraceBuffers(slot, size);
    ScrollingTrace s;
    s.x = x;
    s.y = y;
    s.W = W;
    s.H = H;
    s.n = n;
    s.persistent = wave.traceMode();
    s.k = keptTracePoints(W, n, fresh, s.persistent);
    s.values = scratch.values.data();
    s.marks = scratch.marks.data();
    s.mark = mark;
    s.shift = shift;
    s.layer1 = wave.getTraceBuffer(slot);
    s.layer2 = wave.isDual() ? wave.getSecondTraceBuffer(slot) : nullptr;
    s.dual = wave.isDual();
    s.halfHeight = ctx.halfHeight;
    // The plot writes size bytes into a layer, so it is skipped when the buffers are still smaller
    // than that.
    const bool drawn = wave.traceSize(slot) >= size;
    if (drawn) plot_scrolling_trace(gui, s);
    wave.unlockObserver(slot);
    return drawn;
}

}  // namespace

void paint_wave(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PWave& wave,
                const TraceContext& ctx) {
    if (!traceFrame(gui, x, y, w, h, ctx.active)) return;
    // Without new data the old picture stays; only a full redraw fills the inside, with the colour
    // of brightness 0.
    if (!plotWave(gui, x, y, w, h, wave, ctx) && ctx.fullRedraw)
        fill_rect(gui, x + 2, y + 2, w - 4, h - 4, gui.skin.scopeColours0[0] & 0xffffffu);
    // Comes after the plot, which would otherwise paint over the text.
    if (wave.zoomPending()) {
        char text[48];
        std::snprintf(text, sizeof text, "%.3f sec", double(wave.getTimeScale()));
        draw_text(gui, text, false, x + 4, y + h - 19, 192, 16, kAlignLeft, false, true);
    }
    wave.countDownZoom(steadyNs());
}

void paint_dc_wave(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PDcWave& history,
                   const TraceContext& ctx) {
    if (!traceFrame(gui, x, y, w, h, ctx.active) || ctx.scratch == nullptr) return;
    const int32_t W = w - 3, H = h - 3;
    TraceScratch& sc = *ctx.scratch;
    const bool dots = history.drawMode() != 0;
    // The dot arrays are offered only in the mode that draws them, and the scaling below follows
    // the same test.
    float* const window[4] = {sc.dcValues, sc.dcMarks, dots ? sc.dots1 : nullptr, dots ? sc.dots2 : nullptr};
    const int32_t n = std::clamp(history.readWindow(window), 0, int32_t(PDcWave::kMaxPoints));
    // Levels of 1.0 reach the top of the trace, as a full-scale sample's would.
    for (int32_t i = 0; i < n; ++i) {
        // The marks are not scaled, since the plotters only ask whether they are zero.
        sc.dcValues[i] *= 32768.0f;
        if (dots) {
            sc.dots1[i] *= 32768.0f;
            sc.dots2[i] *= 32768.0f;
        }
    }
    const int32_t slot = ctx.slot;
    // The scrolling plot needs the four spare columns per row; the dotted one uses W * H bytes of
    // the same buffers.
    const int32_t size = H * (W + 4);
    history.ensurePlotBuffers(slot, size);
    if (history.plotSize(slot) < size) return;
    if (dots) {
        PersistentTraces p;
        p.x = x;
        p.y = y;
        p.W = W;
        p.H = H;
        p.n = n;
        p.values = sc.dcValues;
        p.dots1 = sc.dots1;
        p.dots2 = sc.dots2;
        p.marks = sc.dcMarks;
        p.layer1 = history.plotBuffer1(slot);
        p.layer2 = history.plotBuffer2(slot);
        p.layer3 = history.plotBuffer3(slot);
        p.persistent = history.usesPersistence();
        // Wide means a margin of H / 4 in this plot but H / 8 in the scrolling one, so the same
        // level reaches a different height.
        p.wide = history.drawMode2() != 0;
        plot_persistent_traces(gui, p);
    } else {
        ScrollingTrace s;
        s.x = x;
        s.y = y;
        s.W = W;
        s.H = H;
        s.n = n;
        s.values = sc.dcValues;
        s.marks = sc.dcMarks;
        s.mark = true;
        s.layer1 = history.plotBuffer1(slot);
        s.layer2 = history.plotBuffer2(slot);
        s.dual = true;
        s.persistent = history.usesPersistence();
        s.wide = history.drawMode2() != 0;
        s.halfHeight = ctx.halfHeight;
        plot_scrolling_trace(gui, s);
    }
}

}  // namespace brevant::ui
