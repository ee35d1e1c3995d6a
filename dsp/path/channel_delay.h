// ChannelDelay: delays one channel of the stereo block against the other by a
// whole number of samples (up to 16383), in the time domain on the
// framework's overlapping, windowed blocks.  Both channels' continuous
// signals are kept in rings on every block, so a change of side, a delay of
// 0 or blocks the step skipped never leave stale history behind.
#pragma once

#include "engine/settings/stereo_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class ChannelDelay : public Audio {
public:
    static constexpr int kMaxDelay = 16383;
    // Longer than the largest delay plus an overlap: a read d samples back
    // never meets the provisional tail entries written ahead.
    static constexpr int kRing = 32768;

    explicit ChannelDelay(const ChannelDelaySettings* settings);
    // Changes nothing: the rings and tails carry the signal across a reset.
    void reset() override {}

    // Step DL: delays channel 1 when the setting is above 0, else channel 0,
    // by trunc(fs |delay|) samples; the other channel is left as it is.
    void process(const BlockDesc& desc, float* block);
    // For a stereo block on which the step does not run: keeps the rings
    // current and leaves the block unchanged, so that re-enabling starts from
    // the signal just heard.
    void skip(const BlockDesc& desc, const float* block);

    // The delay that a setting gives at a rate, in samples.
    static int delaySamples(float seconds, float fs);

    int write_index = 0;  // ring position of the next sample, 0 .. 16383
    const ChannelDelaySettings* settings;

private:
    // Feeds channel ch's ring from its block samples; when `out` is given,
    // writes the signal d samples earlier, carrying the block window, into it.
    void runChannel(const BlockDesc& desc, int ch, const float* x, float* out, int d);

    AlignedArray<float> tails_;  // per channel: the last V block samples, at their positions
    AlignedArray<float> rings_;  // per channel: the continuous signal
};

}  // namespace brevant
