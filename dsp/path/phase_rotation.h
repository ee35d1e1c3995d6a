// PhaseRotation: shifts the phase of the spectrum progressively with
// frequency, leaving magnitudes alone, so that asymmetrical peaks (voices,
// trumpets) come out lower.  Owns the complex response table that
// Audio::applyFrequencyResponse multiplies into the channel spectra.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/settings/filter_settings.h"
#include "engine/stage/audio.h"

namespace brevant {

class PhaseRotation : public Audio {
public:
    static constexpr int kBins = kResponseBins;  // order 12 at most

    explicit PhaseRotation(const PhaseRotationSettings* settings);
    void reset() override {}

    // Recomputes the tables when the rate, N or a used setting changed.
    void updateResponse();

    // Per bin k: cos and sin of pi E_k; bin k is multiplied by re - j im.
    float response_re[kBins] = {};
    float response_im[kBins] = {};
    // The rotation E_k N / 4096 wrapped into [-1, 1], for the display.
    float phase_display[kBins] = {};
    int display_bins = 0;                      // bins up to 10 kHz
    std::atomic<uint8_t> response_changed{0};  // set on a recompute, cleared by the display
    const PhaseRotationSettings* settings;

private:
    float cachedRate_ = -1.0f;
    int cachedLength_ = -1;
    float cachedStart_ = -1.0f, cachedOnset_ = -1.0f, cachedSmoothing_ = -1.0f, cachedAmount_ = -1.0f;
};

}  // namespace brevant
