// The spectrum and curve displays: the spectrogram, the azimuth graph, the
// phase-rotator curve, the pre-clipper spectrum and the RF spectrum with
// its emission mask.  Each redraws its element's inner area from the engine
// record it is bound to, read without locks and without writing it (the
// peak records are read per observer slot); every row and column taken
// from data is clamped to the element's rectangle.  Nothing allocates.  All
// run on the painting thread.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant {
class PAzimuth;
class PPhaseRotator;
class PPreclip;
class PRf;
class PSpectrum;
struct SpectrumSource;
}  // namespace brevant

namespace brevant::ui {

struct SpectraFrame {
    bool active = true;  // the appearance is active and processing not bypassed
    int slot = 0;        // observer slot of the appearance (the peak readers)
};

// Copies frame (counter - 1 - age) mod 512 of the channel into out (at
// most `capacity` bins); *length 512, or 0 and false without one.
bool history_frame_at(const SpectrumSource* history, int32_t channel, int32_t counter, int32_t age,
                      float* out, int32_t capacity, int32_t* length);

// The RF mask's attenuation in dB at d kHz from the carrier.
float rf_mask_db(float d);

void paint_spectrum(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PSpectrum& element,
                    const SpectraFrame& frame);
void paint_azimuth(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PAzimuth& element,
                   const SpectraFrame& frame);
void paint_phase_rotator(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PPhaseRotator& element,
                         const SpectraFrame& frame);
void paint_preclip(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PPreclip& element,
                   const SpectraFrame& frame);
void paint_rf(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PRf& element,
              const SpectraFrame& frame);

}  // namespace brevant::ui
