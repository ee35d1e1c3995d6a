/*
 * Paints the multiband spectrum display straight into the frame buffer and provides the
 * logarithmic frequency axis, grid and line drawing it is built from. The painter works from back
 * to front: background, level lines, frequency grid, band curves, outline and finally the
 * pointer's frequency. Curve points may land on the outer right column or bottom row, which is why
 * the outline has to follow the curves. Each curve needs a CurveLine of its own, because that
 * object remembers the previous point.
 */
#include "ui/displays/curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "params/display_sources.h"
#include "params/stage_displays.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

// 1 / ln 2400: 10 Hz to 24 kHz over the width.
constexpr double kAxisScale = 0.12848146;
// 20 / (48 ln 10): 48 dB over the height, level 1 at the top.
constexpr double kLevelScale = 0.18095604;
// Longest transform whose bins are drawn.
constexpr int32_t kMaxFftSize = 1 << 17;
// Caps the band count a source reports, and with it the curves drawn in a frame.
constexpr int32_t kMaxBands = 64;

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

void setPixel(GuiState& gui, int32_t x, int32_t y, uint32_t colour) {
    if (gui.inside(x, y)) gui.frameBuffer()[size_t(y) * size_t(gui.stride()) + size_t(x)] = colour;
}

}  // namespace

int32_t frequency_column(double f, int32_t inner) {
    if (!(f >= 10.0)) return 0;  // and not a number
    f = std::min(f, 24000.0);
    // The scale makes the logarithm run from 0 to 1, and adding 0.5 rounds to the nearest column.
    // With inner = 400, 1000 Hz gives 236.67 and so column 237; 24 kHz gives 400, one past the
    // last of 400 columns.
    return int32_t((std::log(f) - std::log(10.0)) * double(inner) * kAxisScale + 0.5);
}

double frequency_at(double g) {
    return 10.0 * std::pow(2400.0, g);
}

uint32_t dim_colour(uint32_t c, bool active) {
    if (active) return c;
    const uint32_t r = c >> 16 & 0xff, g = c >> 8 & 0xff, b = c & 0xff;
    // Black becomes 0x808080, the same grey paint_multiband uses as its inactive background, and a
    // channel at 255 stays 255.
    return rgb(r / 2 + 128, g / 2 + 128, b / 2 + 128);
}

void frequency_grid(GuiState& gui, int32_t x, int32_t y, int32_t W, int32_t G, uint32_t decade, uint32_t five,
                    uint32_t other, bool all, bool active) {
    for (int32_t d = 10; d <= 10000; d *= 10) {
        for (int32_t k = 1; k <= (d == 10000 ? 2 : 9); ++k) {
            uint32_t c = other;
            if (k == 1 && d >= 100) {
                c = decade;
            } else if (!all) {
                continue;
            } else if (k == 5 && d <= 1000) {
                c = five;
            }
            fill_rect(gui, x + frequency_column(k * d, W), y, 1, G, dim_colour(c, active));
        }
    }
}

// Points must arrive with x not decreasing, since dx enters the pixel count without its absolute
// value. From (0,0) to (2,4) n is 4 and the pixels are (0,0), (0,1), (1,2) and (1,3); (2,4) waits
// for the next call. A repeated point gives n = 0 and draws nothing, so there is no division by
// zero.
void CurveLine::to(int32_t x, int32_t y) {
    if (!started_) {
        px_ = left_;
        py_ = y;
        started_ = true;
    }
    const int32_t dx = x - px_, dy = y - py_;
    const int32_t n = std::max(std::abs(dy), dx);
    for (int32_t k = 0; k < n; ++k)
        setPixel(gui_, px_ + int32_t(int64_t(k) * dx / n), py_ + int32_t(int64_t(k) * dy / n), colour_);
    px_ = x;
    py_ = y;
}

void paint_multiband(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const PMbBands& bands,
                     const MultibandContext& ctx) {
    if (w < 3 || h < 3) return;
    const bool active = ctx.active;
    const int32_t W = w - 2, G = h - 2;
    fill_rect(gui, x + 1, y + 1, W, G, active ? 0u : 0x808080u);
    for (int32_t i = 1; i <= 47; ++i) {
        // Line i lies i dB below the top; the one at -6 dB is the brightest, and the other
        // multiples of 6 are brighter than the rest.
        const uint32_t c = i == 6 ? rgb(128, 128, 192) : i % 6 == 0 ? rgb(64, 64, 96) : rgb(32, 32, 48);
        fill_rect(gui, x + 1, y + 1 + int32_t(double(i) * G / 48.0 + 0.5), W, 1, dim_colour(c, active));
    }
    frequency_grid(gui, x + 1, y + 1, W, G, rgb(128, 128, 192), rgb(64, 64, 96), rgb(32, 32, 48), true,
                   active);

    if (BandDisplaySource* src = bands.getSource()) {
        const int32_t size = src->fftSize();
        const double rate = double(src->sampleRate());
        const int32_t n = std::clamp(src->bandCount(), 0, kMaxBands);
        if (size > 0 && size <= kMaxFftSize && rate > 0.0 && std::isfinite(rate)) {
            const double r = rate / double(size);
            const double given = double(src->spectrumDivisor());
            const double divisor = given >= 0.0001 ? given : 0.0001;  // also for one that is not a number
            bool some = false;
            // One highlighted band is enough to dim the bands that are not highlighted.
            for (int32_t j = 0; j < n; ++j) some = some || bands.highlight(j) != 0;
            const bool two = src->hasOutputCurve();
            const struct {
                uint32_t bright, dim;
                bool gain;
            } passes[2] = {{two ? 95u : 255u, two ? 31u : 95u, false}, {255u, 95u, true}};
            // With an output curve the plain spectra go first in darker shades, so that the gained
            // spectra of the second pass lie over them. Without one, the single pass uses the full
            // brightness.
            for (int32_t pass = 0; pass < (two ? 2 : 1); ++pass) {
                const auto& ps = passes[pass];
                for (int32_t j = 0; j < n; ++j) {
                    const float* spectrum = src->bandSpectrum(j);
                    const float* gain = ps.gain ? src->bandGain(j) : nullptr;
                    if (spectrum == nullptr || (ps.gain && gain == nullptr)) continue;
                    const bool lit = bands.highlight(j) != 0;
                    const uint32_t L = some && !lit ? ps.dim : ps.bright;
                    const uint32_t colour = lit          ? rgb(ps.bright, ps.bright, ps.bright)
                                            : j % 3 == 0 ? rgb(L, L, 0)
                                            : j % 3 == 1 ? rgb(0, L, L)
                                                         : rgb(L, 0, L);
                    CurveLine line(gui, x + 1, colour);
                    for (int32_t k = 0; k < size / 2; ++k) {
                        // Bins above 24 kHz all fall on the column of the right outline. Those
                        // below 10 Hz are skipped, as column 0 would otherwise collect them.
                        const double f = std::clamp(double(k) * r, 1.0, 24000.0);
                        if (f < 10.0) continue;
                        double v = double(spectrum[k]) / divisor;
                        if (gain != nullptr) v *= double(gain[k]);
                        // Not a number, 0 or below: the floor.
                        const double row = v > 0.0 ? std::log(v) * (-kLevelScale * G) - 0.5 : double(G);
                        const int32_t u = int32_t(std::clamp(row, 0.0, double(G)));
                        line.to(x + 1 + frequency_column(f, W), y + 1 + u);
                    }
                }
            }
        }
    }
    outline_rect(gui, x, y, w, h, active ? 0xC0C0C0u : 0x909090u);
    if (ctx.hovered) {
        char text[48];
        const double g = std::clamp(double(ctx.hoverFraction), 0.0, 1.0);
        // Halfway across the axis this reads 490 Hz, the geometric middle of 10 Hz and 24 kHz.
        std::snprintf(text, sizeof text, "%.0f Hz", frequency_at(g));
        draw_text(gui, text, false, x + 4, y + 4, 192, 16, kAlignLeft, false, true);
    }
}

}  // namespace brevant::ui
