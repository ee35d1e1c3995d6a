// The equaliser-curve element: a grid over a logarithmic frequency axis
// from 10 Hz to 24 kHz, the element's band values, the response the engine
// derives from them at 44.1 and 48 kHz (when a curve builder is given) and
// the band under the pointer.
#pragma once

#include <cstdint>

namespace brevant {
class PPeq;
struct BandCurveBuilder;
}  // namespace brevant

namespace brevant::ui {

class GuiState;

// Points of the response buffer.
inline constexpr int32_t kEqResponsePoints = 6144;

struct EqCurveInput {
    bool active = true;     // the element is active and processing not bypassed
    bool clickable = true;  // full grid and readout
    // The pointer is over this element's zone, at this fraction of its width.
    bool hovered = false;
    float hoverFraction = 0.0f;
    // Null: no response curves.
    const BandCurveBuilder* builder = nullptr;
    float* response = nullptr;  // kEqResponsePoints floats
};

// Column of frequency f on an axis `inner` pixels wide.
int32_t eq_frequency_column(double f, int32_t inner);

void paint_eq_curve(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const PPeq& curve,
                    const EqCurveInput& in);

}  // namespace brevant::ui
