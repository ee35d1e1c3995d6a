// The per-worker hard limiter: its chain values, its two oversampling
// buffers and the block processing, a brick-wall limiter that keeps every
// sample (or its interpolated values) inside +-32768 after an optional
// asymmetric scaling of the half-waves.
#pragma once

#include <cstdint>

#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

struct BassBoostConfig;
class MultiplexAssembler;
class OutputFilter;

class HardLimit : public Audio {
public:
    // 16 values per sample of a 4,096-sample block, and room.
    static constexpr int kOversampledFloats = 65568;

    explicit HardLimit(const BassBoostConfig* settings);
    // Flags, levels, counter and gain back to their start values; the
    // buffers stay.
    void reset() override;

    // The block (channel areas kPlaneStride apart, `channels` of them)
    // limited in place.  `upsampler` interpolates through
    // upsampleChannelFft (its channels 0 and 1 are used).  In multiplex mode
    // the gain is measured on the composite that `mpx` builds from the two
    // channels; without an assembler the limiter runs per channel.
    void process(const StageContext& context, const BlockDesc& desc, float* block, OutputFilter& upsampler,
                 int channels, bool multiplexMode, MultiplexAssembler* mpx, bool& toggle);

    // Values the chain writes before each call.
    float releaseStep = 1.0f;       // 1.0013123 or 1.0007019; kept, the recovery follows the rate
    uint8_t clipperPresent = 0;     // kept for the displays
    uint8_t limiterFlag = 0;        // copied
    float fixed_share = 0.0f;       // share of the composite the gain does not scale
    uint8_t oversample_detect = 0;  // per channel: peaks of the 4x interpolated signal
    float positive_level = 1.0f;    // positive half-wave limit 32768 x max(0.5, level)
    float negative_level = 1.0f;    // the same for the negative half-wave
    uint8_t amStereo = 0;           // AM stereo clipping, kept
    uint8_t compositeFlag = 0;      // the clipper's composite mode, kept
    uint8_t asymmetryRan = 0;       // the composite clipper ran with L-R asymmetry allowed
    uint8_t rds_flag = 0;           // the composite is built with RDS (with the assembler's own flag)
    int counter = 0;
    float gain = 1.0f;
    // Left and right: 16 values per sample of the block.
    alignas(64) float oversampled[2][kOversampledFloats];
    const BassBoostConfig* settings;

private:
    void requiredGainMultiplex(const StageContext& context, const BlockDesc& desc, const float* block,
                               OutputFilter& upsampler, MultiplexAssembler& mpx, float* g, float v, float w);
    void requiredGainChannel(const StageContext& context, const BlockDesc& desc, const float* x,
                             OutputFilter& upsampler, float* g, float v, float w);

    float recovery_[4096] = {};  // 1 + F t / C of the block
};

}  // namespace brevant
