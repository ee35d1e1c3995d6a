// Feed rates of the analysis set's 24 history rings and the peak probe the
// block statistics read from them.  The stride (samples between two probed
// values), the reference position and the span limit belong to the rings'
// readers; they live here beside the rates derived from them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/analysis_set.h"

namespace brevant {

struct RingProbe {
    std::atomic<int32_t> stride{1};  // a power of two
    std::atomic<float> strideRate{0.0f};
    std::atomic<int32_t> referencePosition{0};
    std::atomic<int32_t> spanLimit{0};  // in stride units
};

using RingProbeTable = std::array<RingProbe, AnalysisSet::kRings>;

// The reader slot the statistics read the rings through.
constexpr int kStatisticsReaderSlot = 18;

// a: reduced rate (ring 19); b: host rate (0-9, 12-15, 20-23);
// c: processing rate (16-18); d: multiplex rate (10, 11).
void setRingRates(AnalysisSet& analysis, RingProbeTable& probes, float a, float b, float c, float d);

// Peak of 1024 values taken `stride` apart, ending about strideRate / zoom
// x 1024 values behind the write position; 0 for a ring with no reader attached.
float peakProbe(OldSamples& ring, const RingProbe& probe, float zoom, bool noClamp);

}  // namespace brevant
