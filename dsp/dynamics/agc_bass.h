// AgcBass: the old separate bass AGC.  The interleaved block is split at a
// 150-250 Hz spectral ramp; one Agc levels the bass part alone (it can only
// lower it) and the levelled bass is added back to the rest.
#pragma once

#include <memory>

#include "dsp/dynamics/agc.h"
#include "dsp/path/output_filter.h"
#include "engine/settings/agc_settings.h"

namespace brevant {

class AgcBass : public Audio {
public:
    explicit AgcBass(const AgcBassSettings* s);
    void reset() override;

    // `block`: n interleaved pairs, in place.  filterScratch and spectrum are
    // the crossover's work buffers (as for OutputFilter::runFilter); the bass
    // part goes through a sample set of desc.pool.
    void process(const StageContext& context, float* filterScratch, const BlockDesc& desc, float* spectrum,
                 float* block);

    // Written by the chain before each call (the main AGC's values).
    float referenceLevel;     // full-scale level the relative target multiplies
    float channelSeparation;  // given to the Agc
    float ratio;              // mix = 1 / max(1, ratio); 1000: the plain kernel
    bool dbStyle;

    std::unique_ptr<Agc> agc;
    std::unique_ptr<OutputFilter> split;
    const AgcBassSettings* settings;
};

}  // namespace brevant
