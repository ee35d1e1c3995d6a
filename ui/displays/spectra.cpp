/*
 * Draws five pictures: a spectrogram, an azimuth curve, a phase rotator curve, pre-clip bars and
 * RF curves against a mask. Each painter draws the common frame first and stops there when
 * inactive or smaller than 5 x 5. It then paints back to front, so the order of the calls decides
 * what stays visible. Clip bounds the drawing: most painters go through its methods, while the
 * spectrogram takes only its limits and writes tiles of pixels itself. Source values are made
 * finite or limited before they become colours or coordinates.
 */
#include "ui/displays/spectra.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "params/display_sources.h"
#include "params/stage_displays.h"
#include "ui/displays/display_painters.h"
#include "ui/paint/primitives.h"

namespace brevant::ui {

namespace {

// One pixel, kept inside the element and the frame buffer.
struct Clip {
    GuiState& gui;
    int32_t x0, y0, x1, y1;  // the element: x0 .. x1 - 1, y0 .. y1 - 1
    Clip(GuiState& g, int32_t x, int32_t y, int32_t w, int32_t h)
        : gui(g),
          x0(std::max(x, 0)),
          y0(std::max(y, 0)),
          x1(std::min(x + w, g.width())),
          y1(std::min(y + h, g.height())) {}
    void put(int32_t px, int32_t py, uint32_t c) const {
        if (px < x0 || py < y0 || px >= x1 || py >= y1) return;
        gui.frameBuffer()[size_t(py) * size_t(gui.stride()) + size_t(px)] = c;
    }
    // Rows a .. b (either order) of column px.
    void column(int32_t px, int32_t a, int32_t b, uint32_t c) const {
        if (px < x0 || px >= x1) return;
        // A range wholly outside the element ends with lo above hi, so the loop draws nothing.
        const int32_t lo = std::max(std::min(a, b), y0), hi = std::min(std::max(a, b), y1 - 1);
        for (int32_t r = lo; r <= hi; ++r)
            gui.frameBuffer()[size_t(r) * size_t(gui.stride()) + size_t(px)] = c;
    }
    // Columns a .. b (either order) of row py.
    void row(int32_t py, int32_t a, int32_t b, uint32_t c) const {
        if (py < y0 || py >= y1) return;
        const int32_t lo = std::max(std::min(a, b), x0), hi = std::min(std::max(a, b), x1 - 1);
        // Needed before the fill: the count is turned into size_t, and a negative one would become
        // huge.
        if (hi < lo) return;
        std::fill_n(gui.frameBuffer() + size_t(py) * size_t(gui.stride()) + size_t(lo), size_t(hi - lo + 1),
                    c);
    }
};

// (int) of v limited to lo .. hi first (NaN gives lo).
inline int32_t clampInt(float v, int32_t lo, int32_t hi) {
    // The negated comparisons catch NaN, and both limits are tested before the cast because
    // converting a float outside the int range is undefined.
    if (!(v > float(lo))) return lo;
    if (!(v < float(hi))) return hi;
    return int32_t(v);
}

inline float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

#if defined(__SSE2__)
// Eight roots an instruction where the processor has AVX (square roots are
// exact either way: the same bits).
__attribute__((target("avx"))) int32_t fourthRootsAvx(const float* in, float c, float* out, int32_t n) {
    const __m256 vc = _mm256_set1_ps(c);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(out + k, _mm256_sqrt_ps(_mm256_sqrt_ps(_mm256_mul_ps(_mm256_loadu_ps(in + k), vc))));
    // The number of values done, a multiple of 8; fourthRoots carries on from there.
    return k;
}
const bool kHasAvx = [] {
    __builtin_cpu_init();  // a static initialiser may run before the run time's own
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

// out[k] = fourth root of (in[k] * c) for n values of at least 0.
void fourthRoots(const float* in, float c, float* out, int32_t n) {
    // k runs on through all the loops, each taking what the wider one left. With AVX, 13 values go
    // as 8, then 4, then 1; without it, as three fours and 1.
    int32_t k = 0;
#if defined(__SSE2__)
    if (kHasAvx) k = fourthRootsAvx(in, c, out, n);
    const __m128 vc = _mm_set1_ps(c);
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_sqrt_ps(_mm_mul_ps(_mm_loadu_ps(in + k), vc))));
#endif
    for (; k < n; ++k) out[k] = std::sqrt(std::sqrt(in[k] * c));
}

// The spectrogram's rows: bins 0 .. kLast of a frame.
constexpr int32_t kLast = 512;

// Bins 0 .. kLast of a frame of `length` bins into `out`: 0 beyond its
// length and where a bin is not a positive number.
void cleanBins(const float* frame, int32_t length, float* out) {
    // Limits the read to the bins the caller's array of kLast + 1 has room for; a negative length
    // counts as 0 and leaves all of out at 0.
    const int32_t n = std::clamp(length, 0, kLast + 1);
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    for (; k + 4 <= n; k += 4) {
        const __m128 v = _mm_loadu_ps(frame + k);
        // Each comparison gives a mask of all ones or all zeros per lane. NaN fails both, so NaN,
        // infinity, zero and negatives all become 0, matching the scalar loop below.
        _mm_storeu_ps(out + k, _mm_and_ps(v, _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmplt_ps(v, infinity))));
    }
#endif
    for (; k < n; ++k) out[k] = frame[k] > 0.0f && std::isfinite(frame[k]) ? frame[k] : 0.0f;
    std::fill(out + n, out + kLast + 1, 0.0f);
}

// The grid rows of the pre-clip and RF displays, k = 0 .. 10.
void gridRows(const Clip& clip, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Tenths of h - 3 in whole numbers: at h = 103 the step is 500 / 50 = 10 rows, so the lines
    // run from y + 2 to y + 102, the element's last row.
    for (int32_t k = 0; k <= 10; ++k) clip.row(y + 2 + (k * (5 * h - 15)) / 50, x + 2, x + w - 2, 0x404040u);
}

}  // namespace

// Copies the frame written `age` frames before the newest, where counter - 1 is the newest. The
// sum is done in 64 bits so it can't overflow, and a negative remainder is moved up by kFrames:
// counter 0 with age 0 gives slot kFrames - 1. On a null history or output, or no capacity, it
// returns false with *length 0.
bool history_frame_at(const SpectrumSource* history, int32_t channel, int32_t counter, int32_t age,
                      float* out, int32_t capacity, int32_t* length) {
    bool got = false;
    if (history != nullptr && out != nullptr && capacity > 0) {
        int64_t index = (int64_t(counter) - 1 - int64_t(age)) % SpectrumSource::kFrames;
        if (index < 0) index += SpectrumSource::kFrames;
        got =
            history->copyFrame(channel, int32_t(index), out, std::min(capacity, SpectrumSource::kFrameBins));
    }
    if (length != nullptr) *length = got ? SpectrumSource::kFrames : 0;
    return got;
}

// Three straight pieces that meet at their ends: 0 to 15 over 74 .. 107.5 (33.5 x 0.4477612), on
// to 30 at 124 and to 40 at 152.5. Beyond that, and for NaN, it is 0, so paint_rf shades nothing
// there.
float rf_mask_db(float d) {
    if (!(d > 74.0f)) return 0.0f;
    if (d <= 107.5f) return (d - 74.0f) * 0.4477612f;
    if (d <= 124.0f) return 15.0f + (d - 107.5f) * 0.9090909f;
    if (d <= 152.5f) return 30.0f + (d - 124.0f) * 0.3508772f;
    return 0.0f;
}

// ---- spectrogram ------------------------------------------------------------

void paint_spectrum(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PSpectrum& e,
                    const SpectraFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0x0000c0u, !f.active);
    if (!f.active || w < 5 || h < 5) return;
    const Clip clip(gui, x + 2, y + 2, w - 4, h - 4);
    // One scale for the whole picture, so columns stay comparable. The floor of 512 keeps the
    // division defined and stops a quiet history from being stretched to full brightness.
    const float c = 1.0f / std::max(512.0f, finiteOr0(e.recentPeak(0, w - 4)));
    constexpr int32_t kBins = kLast + 1;
    const int32_t rows = h - 4;
    // Per column its frame (two in the two-channel form) copied out of the
    // history, then that column's rows top to bottom.
    constexpr int32_t kMaxColumns = 4096;
    const int32_t columns = std::min(w - 4, kMaxColumns);
    float frames[2][SpectrumSource::kFrameBins];
    int32_t lengths[2] = {0, 0};
    const int32_t channel = e.getChannel();
    const auto readColumn = [&](int32_t i) {
        // The newest frame is at the right edge: at w = 104, column 99 has age 0 and column 0 has
        // age 99.
        const int32_t age = w - 5 - i;
        if (channel >= 0) {
            e.readFrame(0, channel, age, frames[0], SpectrumSource::kFrameBins, &lengths[0]);
        } else {
            e.readFrame(0, 0, age, frames[0], SpectrumSource::kFrameBins, &lengths[0]);
            e.readFrame(0, 1, age, frames[1], SpectrumSource::kFrameBins, &lengths[1]);
        }
    };
    // Limits the work to visible columns. It also keeps the writes in bounds, since rowPixels
    // points at column 0 even where that lies off the left edge, and writeTile adds a column of at
    // least c0.
    const int32_t c0 = std::max(0, clip.x0 - (x + 2)), c1 = std::min(columns, clip.x1 - (x + 2));
    const auto rowPixels = [&](int32_t j) -> uint32_t* {
        const int32_t py = y + 2 + j;
        if (py < clip.y0 || py >= clip.y1) return nullptr;
        return gui.frameBuffer() + size_t(py) * size_t(gui.stride()) + size_t(x + 2);
    };
    // The columns are worked out kTile at a time into `tile` and written row
    // by row: a column written pixel by pixel down the frame buffer touches a
    // cache line for every pixel.
    constexpr int32_t kTile = 16;
    uint32_t tile[kBins][kTile];
    const auto writeTile = [&](int32_t first, int32_t n, int32_t count) {
        for (int32_t j = 0; j < count; ++j)
            if (uint32_t* out = rowPixels(j)) std::copy_n(tile[j], n, out + first);
    };
    float bins[2][kBins];
    float roots[2][kBins];
    if (channel >= 0) {
        // Bins per row. At h = 264 this is 513 / 256 = 2, and the rounded-up row count is 514 / 2
        // = 257, the last row holding bin 0 alone. An h of 8 or less puts every bin into one row.
        const int32_t fb = std::max(1, h - 8 > 0 ? kBins / (h - 8) : kBins);
        const int32_t count = std::min((kLast + fb) / fb, rows);
        float sums[kBins];
        for (int32_t t = c0; t < c1; t += kTile) {
            const int32_t n = std::min(kTile, c1 - t);
            for (int32_t i = 0; i < n; ++i) {
                readColumn(t + i);
                cleanBins(frames[0], lengths[0], bins[0]);
                const float* rowSums = bins[0];
                int32_t first = kLast;  // the bin of row 0 in rowSums, counted down
                if (fb > 1) {
                    // Row j: bins kLast - j fb down to the row's last, added in that order.
                    for (int32_t j = 0; j < count; ++j) {
                        const int32_t top = kLast - j * fb, bottom = std::max(top - fb + 1, 0);
                        float sum = 0.0f;
                        for (int32_t k = top; k >= bottom; --k) sum += bins[0][k];
                        // Stored in reverse so that row 0 is the last entry, the same direction as
                        // the bins themselves; the colour loop can then use first - j for both
                        // forms.
                        sums[count - 1 - j] = sum;
                    }
                    rowSums = sums;
                    first = count - 1;
                }
                fourthRoots(rowSums, c, roots[0], first + 1);
                for (int32_t j = 0; j < count; ++j) {
                    // Blue is full at level 255, red at 510 and green at 1020, so rising levels go
                    // from black through blue and magenta to white. A value a sixteenth of 1 / c
                    // has root 0.5 and level 512, which gives 0xff80ff.
                    const int32_t l = clampInt(roots[0][first - j] * 1024.0f, 0, 1023);
                    tile[j][i] = uint32_t(std::min(l, 255)) | uint32_t(std::min(l / 4, 255)) << 8 |
                                 uint32_t(std::min(l / 2, 255)) << 16;
                }
            }
            writeTile(t, n, count);
        }
    } else {
        // Per column, bin kLast - k in row k.
        const int32_t count = std::min(kBins, rows);
        for (int32_t t = c0; t < c1; t += kTile) {
            const int32_t n = std::min(kTile, c1 - t);
            for (int32_t i = 0; i < n; ++i) {
                readColumn(t + i);
                for (int32_t ch = 0; ch < 2; ++ch) {
                    cleanBins(frames[ch], lengths[ch], bins[ch]);
                    // Only the top `count` bins are shown, so only their roots are taken: with 100
                    // rows these are bins 413 to 512. The loop below must not read lower entries
                    // of roots, which are unset.
                    fourthRoots(bins[ch] + kBins - count, c, roots[ch] + kBins - count, count);
                }
                for (int32_t k = 0; k < count; ++k) {
                    const uint32_t b = uint32_t(clampInt(roots[0][kLast - k] * 320.0f, 0, 255));
                    const uint32_t r = uint32_t(clampInt(roots[1][kLast - k] * 320.0f, 0, 255));
                    // Channel 0 goes to the blue byte and channel 1 to both green and red, so
                    // equal levels make grey and a difference tints the pixel blue or yellow.
                    // Either is full from a root of about 0.8.
                    tile[k][i] = b + r * 0x010100u;
                }
            }
            writeTile(t, n, count);
        }
    }
}

// ---- azimuth ----------------------------------------------------------------

void paint_azimuth(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PAzimuth& e,
                   const SpectraFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0xc0c0c0u, !f.active);
    if (!f.active || w < 5 || h < 5) return;
    const Clip clip(gui, x, y, w, h);
    const int32_t ix = x + 2, iy = y + 2, hw = (w - 4) / 2, bottom = iy + h - 5;
    const float range = e.getRange();
    const int32_t whole = clampInt(range, 0, 1 << 20);
    if (whole >= 11) {
        // Lines at multiples of 10 on both sides of the centre. A range of 45 gives 44 / 10 = 4 of
        // them, at 10 to 40; a range of 40 gives three, leaving out the one that would fall on the
        // edge.
        for (int32_t a = 10, n = 0; n < (whole - 1) / 10; a += 10, ++n) {
            const int32_t d = clampInt(float(a) * float(hw) / range, 0, w);
            clip.column(ix + hw - d, iy, bottom, 0x9c9c9cu);
            clip.column(ix + hw + d, iy, bottom, 0x9c9c9cu);
        }
    }
    clip.column(ix + hw, iy, bottom, 0x404040u);
    int32_t previous = -1;
    for (int32_t i = 0; i <= h - 5; ++i) {
        bool flag = false;
        float dot = 0.0f, curve = 0.0f;
        e.getRow(i, &flag, &dot, &curve);
        // Rows at or below -10000, or NaN, have no point. They leave `previous` alone, so the next
        // valid row is joined to the last one drawn.
        if (!(curve > -10000.0f)) continue;
        const int32_t p = clampInt(float(hw) + float(hw) * curve, 0, w - 4);
        clip.row(iy + i, ix + (previous < 0 ? p : previous), ix + p, 0x0000ffu);
        previous = p;
        // Put after the curve's run so the dot stays visible where both fall on the same pixel.
        if (flag) clip.put(ix + clampInt(float(hw) + float(hw) * dot, 0, w - 4), iy + i, 0xff0000u);
    }
}

// ---- phase rotator ----------------------------------------------------------

void paint_phase_rotator(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PPhaseRotator& e,
                         const SpectraFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0xc0c0c0u, !f.active);
    PhaseRotatorDisplay* src = e.getSource();
    if (!f.active || src == nullptr || w < 5 || h < 5) return;
    constexpr int32_t kCurve = 2049;  // bins of the 4096-point transform
    float curve[kCurve];
    // Kept one below the array size because phi(i) reads entry i + 1: at n = 2048 the last read is
    // entry 2048.
    const int32_t n = std::min(src->readCurve(curve, kCurve), kCurve - 1);
    if (n < 1) return;
    const Clip clip(gui, x, y, w, h);
    const int32_t hw = (w - 4) / 2;
    // The index is held at 0 from below, so phi(-1) equals phi(0) and the first difference is 0,
    // which starts the curve at the centre. Entry 0 of the curve is not used.
    const auto phi = [&](int32_t i) { return finiteOr0(curve[std::max(i, 0) + 1]); };
    int32_t previous = hw;
    for (int32_t i = 0; i < n; ++i) {
        float s = phi(i) - phi(i - 1);
        // The values wrap with a period of 2, so a jump of more than 1 is taken the short way
        // round: from 0.9 to -0.9 is -1.8, which becomes 0.2.
        if (s > 1.0f)
            s -= 2.0f;
        else if (s < -1.0f)
            s += 2.0f;
        // The slope is enlarged ten times about the centre: with hw = 100, a step of 0.05 lands on
        // column 150.
        const int32_t p =
            std::min(clampInt(std::max(1.0f, 10.0f * float(hw) * s + float(hw)), 1, 1 << 20), w - 4);
        // Bin 0 is on the bottom row and higher bins go up. With more bins than rows several share
        // a row, and their runs together show the spread.
        const int32_t row = y + h - 3 - int32_t(float(i) / float(n) * float(h - 4));
        clip.row(row, x + 2 + previous, x + 2 + p, 0xff0000u);
        previous = p;
    }
}

// ---- pre-clipper ------------------------------------------------------------

void paint_preclip(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PPreclip& e,
                   const SpectraFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0x000000u, !f.active);
    // A source of another type becomes null here, as no source does; the frame and the grid are
    // still drawn.
    auto* src = dynamic_cast<PreclipDisplaySource*>(e.getSource());
    if (!f.active || w < 5 || h < 5) return;
    const Clip clip(gui, x, y, w, h);
    const int order = src != nullptr ? src->transformOrder() : 0;
    if (src != nullptr && order >= 1 && order <= 12) {
        const int32_t n = (int32_t(1) << order) / 2;
        float first[PreclipDisplaySource::kMaxBins];
        float second[PreclipDisplaySource::kMaxBins];
        const int32_t read = std::clamp(src->readPeaks(f.slot, first, second, n), 0, n);
        // Divides by the root of the bin count, so the scale follows the transform's length: order
        // 11 has 1024 bins and a factor of 1/32.
        const float g = 1.0f / std::sqrt(float(n));
        // At least 1, even with more bins than columns. Bars of one colour that share a column
        // then leave the longest visible, as each only adds pixels.
        const int32_t bw = (w - 3) / n + 1;
        for (int32_t i = 0; i < read; ++i) {
            float a = finiteOr0(first[i]) * g, b = finiteOr0(second[i]) * g;
            if (i == 0) {
                a *= 0.5f;
                b *= 0.5f;
            }
            const int32_t col = x + int32_t(float(i) * float(w) / float(n));
            // One row for every 1500, with `first` growing up from the bottom and `second` down
            // from the top. A scaled value of 15000 gives ten rows: y + h - 12 to y + h - 3 for
            // the one, y + 2 to y + 11 for the other.
            const int32_t top = clampInt(std::max(2.0f, float(h - 2) - a / 1500.0f), 2, h - 2);
            const int32_t bot = clampInt(std::min(float(h - 2), b / 1500.0f + 2.0f), 2, h - 2);
            for (int32_t k = 0; k < bw; ++k) {
                // The tests are needed because column() takes its ends in either order: an empty
                // bar would otherwise draw two pixels.
                if (top < h - 2) clip.column(col + k, y + top, y + h - 3, 0x00ff00u);
                if (bot > 2) clip.column(col + k, y + 2, y + bot - 1, 0xff4040u);
            }
        }
    }
    clip.column(x + 2, y + 2, y + h - 2, 0x404040u);
    clip.column(x + w - 1, y + 2, y + h - 2, 0x404040u);
    gridRows(clip, x, y, w, h);
}

// ---- RF ---------------------------------------------------------------------

void paint_rf(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PRf& e, const SpectraFrame& f) {
    paint_display_frame(gui, x, y, w, h, 0x000000u, !f.active);
    if (!f.active || w < 5 || h < 5) return;
    const Clip clip(gui, x, y, w, h);
    const int32_t n = w - 3, hh = h - 3;
    for (int32_t i = 0; i <= n; ++i) {
        // The width spans -170 to 170, and the mask is symmetrical about the middle. At w = 343
        // each column is one unit.
        const float d = std::fabs(float(i) * 340.0f / float(n) - 170.0f);
        // The height stands for 50 dB, the same scale as rowOf: with hh = 100, a mask of 30 shades
        // 60 rows, down to the row where a curve at -30 dB is drawn.
        const int32_t rows = clampInt(rf_mask_db(d) * float(hh) * 0.02f + 0.5f, 0, hh);
        if (rows > 0) clip.column(x + 2 + i, y + 2, y + 1 + rows, 0x802020u);
    }
    for (int32_t k = 0; k <= 10; ++k) clip.column(x + 2 + (k * n) / 10, y + 2, y + h - 2, 0x404040u);
    gridRows(clip, x, y, w, h);
    constexpr int32_t kEntries = RfDisplaySource::kCurveEntries;
    // Starts at zero so that, without a source, both curves lie on the bottom row.
    float held[kEntries] = {};
    float current[kEntries] = {};
    if (RfDisplaySource* src = e.getSource()) src->readCurvesFor(f.slot, held, current);
    const auto rowOf = [&](float v) {
        // The floor of 1e-4 keeps the logarithm finite at -80 dB, which is already below the 50 dB
        // shown. Values above 1 come out negative after the sign change and are held at row 0.
        const float db = 20.0f * std::log10(std::max(1e-4f, finiteOr0(v)));
        return std::clamp(-int32_t(db * float(hh) / 50.0f + 0.5f), 0, hh);
    };
    int32_t lastHeld = -1, lastCurrent = -1;
    for (int32_t j = 0; j <= n; ++j) {
        const float u = (float(j) / float(n) - 0.5f) * 272.0f;
        const float fb = std::floor(u);
        // The width covers 272 entries but the curves hold only -122 to 122, so the outer columns
        // stay without a trace: at n = 272, columns 0 to 13 on the left.
        if (!(fb >= -122.0f && fb <= 122.0f)) continue;
        const int32_t b = int32_t(fb);
        const float fr = u - fb;
        // Shifts the signed entry to an index from 0. The last entry has no right neighbour and is
        // blended with itself.
        const int32_t b0 = b + 122, b1 = std::min(b + 1, 122) + 122;
        const int32_t rh = rowOf((1.0f - fr) * held[b0] + fr * held[b1]);
        const int32_t rc = rowOf((1.0f - fr) * current[b0] + fr * current[b1]);
        // Each column is drawn from the previous column's row to its own, so steep slopes leave no
        // gaps. The current curve comes second and covers the held one where they meet.
        clip.column(x + 2 + j, y + 2 + (lastHeld < 0 ? rh : lastHeld), y + 2 + rh, 0x008000u);
        clip.column(x + 2 + j, y + 2 + (lastCurrent < 0 ? rc : lastCurrent), y + 2 + rc, 0x00ff00u);
        lastHeld = rh;
        lastCurrent = rc;
    }
}

}  // namespace brevant::ui
