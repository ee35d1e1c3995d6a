// ImprovedLoudnessDistortionProtection: the bass protection of the clipper
// section.  The bass band is clipped against a level that follows the block
// window, the clipping's harmonics are filtered off, and a spectral limiter
// (Loudness2) keeps every bin at or below the unprocessed input.  Optionally
// the deep bass is saturated with a sine shaper, and a second, higher bass
// band is clipped the same way.
#pragma once

#include <memory>

#include "dsp/clip/loudness2.h"
#include "dsp/path/output_filter.h"
#include "engine/settings/agc_settings.h"

namespace brevant {

class ImprovedLoudnessDistortionProtection : public Audio {
public:
    explicit ImprovedLoudnessDistortionProtection(const LoudnessProtectionSettings* s);
    ~ImprovedLoudnessDistortionProtection() override;

    // Own lengths, every filter and both limiters at order n.
    void setBlockBits(int n);

    // input and output: N interleaved pairs.  The output gets the processed
    // block; the input is overwritten (its spectrum, or an intermediate
    // result).  filterScratch: 2N floats; spectrum: 2N + 8 floats.
    void process(const StageContext& context, float* filterScratch, const BlockDesc& desc, float* spectrum,
                 float* input, float* output);

    // The peak gain the deep-bass shaper adds (at least 1).
    static float gainFactor(const LoudnessProtectionSettings& s);
    float gainFactor() const { return settings != nullptr ? gainFactor(*settings) : 1.0f; }

    float bassProtectionGain = 0.0f;  // written by the chain; the clip level is divided by 1 + this
    const LoudnessProtectionSettings* settings;
    // filterA first bass split, filterB its post-filter, filterC second bass
    // split, filterG its post-filter, filterH deep-bass split, filterI its
    // post-filter; filterD .. filterF are not used.
    std::unique_ptr<OutputFilter> filterA, filterB, filterC, filterD, filterE, filterF, filterG, filterH,
        filterI;
    Loudness2 loudnessA, loudnessB;
};

}  // namespace brevant
