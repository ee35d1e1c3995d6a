/*
 * Paints an equalizer curve in a framed box from back to front: frame and ground, level and
 * frequency grid, band values, the response at two sample rates, then a readout for the hovered
 * position. Level lines and curves share one vertical scale, built from the display range and the
 * inner height, with zero in the middle or, for one-sided curves, at the floor.
 */
#include "ui/widgets/eq_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "params/peq_param.h"
#include "ui/displays/curves.h"
#include "ui/paint/primitives.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

}  // namespace

int32_t eq_frequency_column(double f, int32_t inner) {
    return frequency_column(f, inner);
}

void paint_eq_curve(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const PPeq& curve,
                    const EqCurveInput& in) {
    // Smaller boxes have no inside left within the one-pixel frame.
    if (w < 3 || h < 3) return;
    const bool active = in.active, clickable = in.clickable;
    // At least 1, so the division below cannot be by zero.
    const int32_t R = std::max(curve.displayRange(), 1);
    const double l = 1.0 / R;
    const int32_t G = h - 2, W = w - 2;
    const bool oneSided = curve.noSlopeLimit() != 0;

    outline_rect(gui, x, y, w, h, active && clickable ? 0xC0C0C0u : 0x383838u);
    fill_rect(gui, x + 1, y + 1, W, G, active ? 0u : 0x707070u);

    const uint32_t major = clickable ? rgb(128, 128, 192) : rgb(32, 32, 192);
    const uint32_t middle = rgb(64, 64, 96), minor = rgb(32, 32, 48);
    auto level = [&](int32_t u, uint32_t c) {
        fill_rect(gui, x + 1, y + 1 + u, W, 1, dim_colour(c, active));
    };
    if (!oneSided) {
        // Zero lies in the middle: with R = 12 and G = 100, i = 0 is row 50, and -6 and 6 are rows
        // 25 and 75.
        for (int32_t i = 1 - R; i <= R - 1; ++i) {
            const int32_t u = int32_t(0.5 * G * (i * l + 1.0) + 0.5);
            if (i == 0) {
                level(u, major);
            } else if (clickable) {
                level(u, i % 6 == 0 ? middle : minor);
            }
        }
    } else {
        // Zero lies at the floor: with R = 40 and G = 100, i = 10 is row 75.
        for (int32_t i = 1; i <= R - 1; ++i) {
            const int32_t u = int32_t((1.0 - i * l) * G + 0.5);
            if (i % 10 == 0) {
                level(u, major);
            } else if (clickable) {
                level(u, i % 5 == 0 ? middle : minor);
            }
        }
    }
    frequency_grid(gui, x + 1, y + 1, W, G, clickable ? rgb(128, 128, 192) : rgb(48, 48, 64), middle, minor,
                   clickable, active);

    auto rowOf = [&](double v) {
        // Larger values lie higher: two-sided with R = 12 and G = 100, a value of 6 gives row 25.
        // The row is clamped as a double first, because converting one outside the int range is
        // undefined; infinities thus end at an edge.
        const double r = oneSided ? G * (1.0 - v * l) + 0.5 : 0.5 * G * (1.0 - v * l) + 0.5;
        // Not a number: the floor.
        return std::isnan(r) ? G : std::clamp(int32_t(std::clamp(r, -1.0, double(G) + 1.0)), 0, G);
    };
    const int32_t n = curve.bandCount();
    if (n > 0) {
        CurveLine bands(gui, x + 1, 0x408030u);
        for (int32_t j = 0; j < n; ++j) bands.to(x + 1 + j * W / n, y + 1 + rowOf(curve.band(j)));
    }
    // The element's own point count must fit the buffer.
    if (in.builder != nullptr && in.response != nullptr && curve.pointCount() <= kEqResponsePoints) {
        const struct {
            float rate;
            uint32_t colour;
        } rates[] = {{44100.0f, 0x808080u}, {48000.0f, 0xFFFFFFu}};
        // Both passes fill the same in.response, so each curve is drawn before the next is
        // sampled. The 48000 Hz line comes second and lies over the other.
        for (const auto& r : rates) {
            const int32_t c = curve.sampleCurve(r.rate, kEqResponsePoints, in.response, *in.builder);
            // Only the first half of the points is drawn, spread from 0 towards half the sample
            // rate: 1024 points at 48000 Hz give K = 512 and a step of 46.875 Hz. K = 0 would make
            // that step a division by zero.
            const int32_t K = c / 2;
            if (K < 1) continue;
            const double step = r.rate / 2.0 / K;
            CurveLine response(gui, x + 1, r.colour);
            for (int32_t j = 0; j < K; ++j) {
                // Point 0 stands at 0 Hz and is drawn at 10 Hz instead.
                const double f = std::max(10.0, j * step);
                response.to(x + 1 + eq_frequency_column(f, W), y + 1 + rowOf(in.response[j]));
            }
        }
    }
    if (clickable && in.hovered && n > 0) {
        const float g = std::clamp(in.hoverFraction, 0.0f, 1.0f);
        // Rounds to the nearest band, matching the j * W / n columns above. With 10 bands, 0.33
        // gives 3.8 and so band 3; 1.0 gives 10.5, cut to 10 and held to 9. Without the n > 0 test
        // the index could be -1.
        const int32_t band = std::min(int32_t(0.5f + float(n) * g), n - 1);
        char text[64];
        // The frequency follows the pointer itself, while the value is that of the nearest band.
        const double hz = frequency_at(double(g));
        std::snprintf(text, sizeof text,
                      curve.sourceFlag() != 0 ? "%.0f Hz: %+.01f ms" : "%.0f Hz: %+.02f dB", hz,
                      double(curve.band(band)));
        draw_text(gui, text, false, x + 4, y + 4, 192, 16, kAlignLeft, false, true);
    }
}

}  // namespace brevant::ui
