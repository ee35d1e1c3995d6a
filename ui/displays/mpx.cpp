#include "ui/displays/mpx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/history/old_samples.h"
#include "params/wave_displays.h"
#include "platform/fft/windowed_transform.h"
#include "ui/displays/display_painters.h"
#include "ui/paint/primitives.h"

namespace brevant::ui {

namespace {

int32_t ringStep(const OldSamples& h) {
    const int32_t m = h.mode();
    return m >= 2 ? m : 1;
}

// The slot's K samples before its snapshot, less the look-back, into the
// transform buffer (times 2 o).  An empty ring gives silence; a frozen one
// leaves the buffer as it is.
void readSamples(OldSamples* ring, int slot, float t, int32_t k, float* out) {
    if (ring == nullptr) {
        std::fill_n(out, k, 0.0f);
        return;
    }
    if (ring->writingSuspended()) return;
    OldSamples::ReadScope scope(*ring, slot);
    const int32_t length = scope.length();
    if (length < 1) {
        std::fill_n(out, k, 0.0f);
        return;
    }
    const int32_t o = ringStep(*ring);
    float rate = ring->rate();
    if (!std::isfinite(rate) || rate < 0.0f) rate = 0.0f;
    if (!std::isfinite(t) || t < 0.0f) t = 0.0f;
    int64_t start = int64_t(ring->readerPosition(slot)) - int64_t(rate * t + 0.5f) - int64_t(k) * o;
    if (t == 0.0f) start -= 256 * int64_t(o);
    start %= length;
    if (start < 0) start += length;
    const float scale = float(2 * o);
    for (int32_t j = 0; j < k; ++j) {
        out[j] = float(scope.sample(start)) * scale;
        start += o;
        if (start >= length) start -= length;
    }
}

// Raises the four bytes a stamp at (px, py) touches, within the buffer.
inline void stamp(const uint8_t (&table)[8][8][4], uint8_t* t2, int32_t cols, int32_t rows, float px,
                  float py) {
    const int32_t ix = int32_t(px), iy = int32_t(py);
    const int32_t fx = int32_t(8.0f * (px - float(ix))) & 7;
    const int32_t fy = int32_t(8.0f * (py - float(iy))) & 7;
    const uint8_t* v = table[fy][fx];
    const int32_t xs[4] = {ix, ix + 1, ix, ix + 1};
    const int32_t ys[4] = {iy, iy, iy + 1, iy + 1};
    for (int k = 0; k < 4; ++k) {
        if (xs[k] < 0 || ys[k] < 0 || xs[k] >= cols || ys[k] >= rows) continue;
        uint8_t& b = t2[size_t(ys[k]) * size_t(cols) + size_t(xs[k])];
        b = std::max(b, v[k]);
    }
}

inline uint32_t lift(uint32_t v) {
    const uint32_t m = std::min(v, 138u);
    return m + m / 2;
}

// Runs of columns the composition and the decay skip where all their bytes
// are 0 (b may be null).
constexpr int32_t kRun = 32;

inline bool unlit(const uint8_t* a, const uint8_t* b, int32_t n) {
    uint64_t any = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v = 0;
        std::memcpy(&u, a + i, 8);
        if (b != nullptr) std::memcpy(&v, b + i, 8);
        any |= u | v;
    }
    for (; i < n; ++i) any |= uint64_t(a[i]) | (b != nullptr ? b[i] : 0u);
    return any == 0;
}

}  // namespace

void paint_mpx(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PMpx& e, const MpxFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0x000000u, !f.active);
    if (!f.active || w < 6 || h < 6) return;
    DisplayTransform& tr = gui.transform;
    float* buffer = tr.buffer();
    if (buffer == nullptr) return;
    OldSamples* ring = e.getSource();
    const int order = std::clamp(nearest_window_order(e.samplesPerStep()), 1, DisplayTransform::kMaxOrder);
    const int32_t k = int32_t(1) << order;
    // 1. The samples.
    readSamples(ring, f.slot, f.frameStep, k, buffer);
    // 2. The transform.
    if (display_transform(tr, k) == 0) std::fill_n(buffer, k + 2, 0.0f);
    // 3. The span.
    const int32_t o = ring != nullptr ? ringStep(*ring) : 1;
    float rate = ring != nullptr ? ring->rate() : 0.0f;
    if (!std::isfinite(rate)) rate = 0.0f;
    const float r = std::max(1.0f, rate / float(o));
    const float fraction = std::min(0.5f, float(e.getBandwidth()) / r);
    const int32_t m = std::clamp(int32_t(float(k) * std::max(0.0f, fraction)), 0, k / 2);
    // 4. The trace buffers of the slot.
    const int32_t cols = w - 3, rows = h - 3;
    if (!e.lockObserver(f.slot)) return;
    e.resizeTraceBuffers(f.slot, cols * rows);
    uint8_t* t1 = e.getTraceBuffer(f.slot);
    uint8_t* t2 = e.getSecondTraceBuffer(f.slot);
    if (t1 == nullptr || t2 == nullptr) {
        e.unlockObserver(f.slot);
        return;
    }
    // 5. The plot into T2.
    const auto& table = gui.skin.tables.splatTable;
    const float b = float(w - 4) / float(std::max(1, m));
    const float top = float(h) - 4.1f, span = float(h - 5);
    float e1 = 0.0f, e2 = 0.0f, lastX = 0.0f, lastY = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        const float re = buffer[2 * i], im = buffer[2 * i + 1];
        float mag = std::sqrt(re * re + im * im) / 2.0f;
        if (!(mag >= 0.0f && mag <= 4294967296.0f)) mag = 0.0f;
        const float level = (e2 + e1 + mag) / 1.1e8f;
        e2 = e1;
        e1 = mag;
        const float depth =
            std::min(2.0f, std::max(0.0f, -(2.0f / 9.0f) * std::log10(std::max(1e-7f, level))));
        const float py = std::min(top, span * depth);
        const float px = float(i) * b;
        if (i >= 1) {
            const float dy = py - lastY;
            const float s = std::max(b, std::fabs(dy));
            if (s > 1.0f) {
                const int32_t n = int32_t(s);
                const float sx = b / s, sy = dy / s;
                for (int32_t j = 0; j < n; ++j)
                    stamp(table, t2, cols, rows, lastX + float(j) * sx, lastY + float(j) * sy);
            }
        }
        stamp(table, t2, cols, rows, px, py);
        lastX = px;
        lastY = py;
    }
    // 6. The composition.
    const bool persist = e.persistenceSwitch() != 0;
    const uint32_t* hc = gui.skin.scopeColours0;
    const uint32_t* gc = gui.skin.scopeColours1;
    const int32_t last = h - 5, width = w - 4;
    uint32_t* pixels = gui.frameBuffer();
    const size_t stride = size_t(gui.stride());
    // The frame's fill is what an unlit pixel composes to, where the
    // colours of 0 add to it: such runs are left as the fill made them.
    const bool blankShown = hc[0] + gc[0] == 0x000000u;
    // The columns and rows of the composed area inside the frame buffer.
    const int32_t c0 = std::clamp(-(x + 2), 0, width), c1 = std::clamp(gui.width() - (x + 2), 0, width);
    for (int32_t row = 0; row <= last; ++row) {
        uint8_t* g1 = t1 + size_t(row) * size_t(cols);
        uint8_t* hits = t2 + size_t(row) * size_t(cols);
        // The row's glow: its own, the row above's (just computed) and the
        // lifted hits; the decay of each row follows once all are composed.
        if (row > 0) {
            const uint8_t* above = g1 - cols;
            for (int32_t c = 0; c < width; ++c)
                g1[c] = uint8_t(std::max({uint32_t(g1[c]), uint32_t(above[c]), lift(hits[c])}));
        } else {
            for (int32_t c = 0; c < width; ++c) g1[c] = uint8_t(std::max(uint32_t(g1[c]), lift(hits[c])));
        }
        const int32_t screenRow = y + 2 + row;
        if (screenRow >= 0 && screenRow < gui.height()) {
            uint32_t* out = pixels + size_t(screenRow) * stride + size_t(x + 2);
            for (int32_t c = c0; c < c1; c += kRun) {
                const int32_t end = std::min(c1, c + kRun);
                if (blankShown && unlit(hits + c, g1 + c, end - c)) continue;
                for (int32_t j = c; j < end; ++j) out[j] = hc[hits[j]] + gc[g1[j]];
            }
        }
        std::memset(hits, 0, size_t(width));
    }
    // The decay: runs at 0 stay at 0 where the table keeps 0.
    const bool zeroStays = decayTable[0] == 0;
    for (int32_t row = 0; row <= last; ++row) {
        uint8_t* g1 = t1 + size_t(row) * size_t(cols);
        if (persist)
            for (int32_t c = 0; c < width; c += kRun) {
                const int32_t end = std::min(width, c + kRun);
                if (zeroStays && unlit(g1 + c, nullptr, end - c)) continue;
                for (int32_t j = c; j < end; ++j) g1[j] = decayTable[g1[j]];
            }
        else
            std::memset(g1, 0, size_t(width));
    }
    e.unlockObserver(f.slot);
    // 7. The grid, every 10 dB.
    for (int32_t g = 1; g <= 8; ++g) {
        const int32_t row = y + 2 + int32_t(std::min(1.0f, float(g) / 9.0f) * float(h - 5));
        if (row < 0 || row >= gui.height()) continue;
        for (int32_t c = std::max(0, x + 2); c < std::min(gui.width(), x + 2 + width); ++c) {
            uint32_t& p = pixels[size_t(row) * stride + size_t(c)];
            const uint32_t bl = std::max(p & 0xffu, 0x40u), gr = std::max((p >> 8) & 0xffu, 0x40u),
                           rd = std::max((p >> 16) & 0xffu, 0x40u);
            p = bl | gr << 8 | rd << 16;
        }
    }
}

}  // namespace brevant::ui
