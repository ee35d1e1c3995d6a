// BassBoost: lifts the bass band and holds its peaks with a sine-shaped
// soft clipper.  The block is driven by a gain, the band is taken out with
// one band-limiting filter, clipped against the level E, smoothed by a
// second filter so only harmonics below its cut-off remain, added back with
// the strength factor, and the drive is divided out again.  A band far
// below E comes out pi/2 louder (the clipper's small-signal slope).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/path/output_filter.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class BassBoost : public Audio {
public:
    explicit BassBoost(const BassBoostConfig* settings);
    ~BassBoost() override = default;
    BassBoost(const BassBoost&) = delete;
    BassBoost& operator=(const BassBoost&) = delete;

    void reset() override;
    void setFftOrder(int n);

    // One block of interleaved stereo frames in place.  The buffer holds
    // 4 L + 2 floats for blocks of order 9 or less (the mirrored
    // extension), else 2 L + 2.
    void process(const StageContext& context, const BlockDesc& desc, float* interleaved);
    // The chain's form: planar block (left at 0, right at kPlaneStride),
    // interleaved into the stage's own buffer and back.
    void processPlanar(const StageContext& context, const BlockDesc& desc, float* planes);

    // Every float k < 2 frames limited to +-E window[k].
    static void clipWindowed(float* buffer, const float* window, float E, int frames);
    // The strength as the stage uses it: held at 0 .. 3, its range.
    static float strengthOf(const BassBoostConfig& config);

    const BassBoostConfig* settings;
    float clip_level = 32768.0f;     // E, in sample units; the chain sets it before each block
    bool difference_active = false;  // the chain's difference listening

    // Meters relative to E: [0] left, [1] right.  The peaks grow until a
    // reset; the maxima restart when a reader sets meter_restart.
    std::atomic<float> in_peak[2]{}, in_max[2]{}, out_peak[2]{}, out_max[2]{};
    std::atomic<bool> new_data[2]{};
    std::atomic<bool> meter_restart{true};

    static constexpr int kMaxFrames = 4096;

private:
    std::unique_ptr<OutputFilter> band_filter_;
    std::unique_ptr<OutputFilter> harmonics_filter_;
    AlignedArray<float> v_;            // the bass band, 2 x kMaxFrames + 16 floats
    AlignedArray<float> interleaved_;  // processPlanar's block
};

}  // namespace brevant
