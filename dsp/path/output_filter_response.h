// The band-limit response of OutputFilter: derived once per application from
// the transform length, the rate, the step length and the settings, then
// applied to a spectrum in one of its forms.
#pragma once

#include "engine/settings/filter_settings.h"

namespace brevant::path {

struct BandLimit {
    // High-pass edge: bin e gets g0, each bin below it r times the one above.
    bool highpass = false;
    int e = -1;
    float g0 = 1.0f;
    float r = 0.5f;
    // Low-pass: the ramp runs from bin `start` (value 1 - (k - s) w at bin k)
    // up to c' - 1; bins from c' = min(c, N/2) are silent.
    int s = 0;
    int start = 0;
    float w = 0.0f;
    int cut = 0;  // c'
    // Ramp value at bin 0 when the ramp starts at or below it (the kept
    // channel means are scaled by it).
    bool scaleMeans = false;
    float meanScale = 1.0f;

    float rampValue(int k) const { return 1.0f - static_cast<float>(k - s) * w; }
};

BandLimit band_limit_response(const OutputFilterSettings& settings, int N, float fs, int step);

inline void scale_means(const BandLimit& r, float& meanLeft, float& meanRight) {
    if (!r.scaleMeans) return;
    meanLeft *= r.meanScale;
    meanRight *= r.meanScale;
}

// Mono (stride 2) and stereo-spectrum (stride 4) forms: bin k is floats
// stride k .. stride k + stride - 1.  The high-pass edge is limited to
// `edgeLimit`; bins c' .. zeroEnd - 1 are zeroed.
void apply_band_limit(const BandLimit& r, float* spectrum, int edgeLimit, int stride, int halfBins,
                      int zeroEnd);

// Interleaved form on the 2N-point spectrum (bins 0 .. N) of an interleaved
// stereo block of N frames: every factor of bin k also applies to its mirror
// N - k.  The complement form multiplies by one minus the band factors.
void apply_band_limit_interleaved(const BandLimit& r, float* spectrum, int N, bool complement);

}  // namespace brevant::path
