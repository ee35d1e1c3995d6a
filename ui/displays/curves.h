// The frequency-curve displays over a logarithmic axis from 10 Hz to
// 24 kHz: the multiband display (every band's spectrum before and after
// its gain) and the pieces the equaliser curve shares with it (the axis,
// the frequency grid, one-pixel curves).  Painting thread only; rows and
// columns taken from data stay inside the display.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant {
class PMbBands;
}

namespace brevant::ui {

// Zone kind of the multiband display.
inline constexpr uint8_t kZoneMultiband = 6;

// Column of frequency f (at most 24 kHz) on an axis `inner` pixels wide:
// 10 Hz at 0, 24 kHz at `inner`.
int32_t frequency_column(double f, int32_t inner);
// The frequency at fraction g of the axis: 10 x 2400^g Hz.
double frequency_at(double g);
// A colour of an inactive display: each channel c becomes c / 2 + 128.
uint32_t dim_colour(uint32_t colour, bool active);

// The vertical lines at 10, 20, ..., 90, 100, 200, ... 10000 and 20000 Hz
// from row y, G high, over an axis at column x, W wide: the decades from
// 100 Hz on in `decade`, 50, 500 and 5000 Hz in `five`, the rest in
// `other`; only the decades when `all` is false.
void frequency_grid(GuiState& gui, int32_t x, int32_t y, int32_t W, int32_t G, uint32_t decade, uint32_t five,
                    uint32_t other, bool all, bool active);

// A curve of one-pixel lines: each point joined from the one before by
// max(|dy|, dx) pixels from the earlier point (its end belongs to the next
// segment); the first point joined from column `left` at its own row.
class CurveLine {
public:
    CurveLine(GuiState& gui, int32_t left, uint32_t colour) : gui_(gui), left_(left), colour_(colour) {}
    void to(int32_t x, int32_t y);

private:
    GuiState& gui_;
    int32_t left_;
    uint32_t colour_;
    bool started_ = false;
    int32_t px_ = 0, py_ = 0;
};

struct MultibandContext {
    bool active = true;  // the element is active
    // The pointer is over this element's zone, at this fraction of its width.
    bool hovered = false;
    float hoverFraction = 0.0f;
};

// The multiband display: 48 level lines (one per dB), the frequency grid,
// per band its spectrum (and with the output curve, also the spectrum
// times the gain), the outline and the frequency under the pointer.
void paint_multiband(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const PMbBands& bands,
                     const MultibandContext& context);

}  // namespace brevant::ui
