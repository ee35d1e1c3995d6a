// OutputFilterIIR: a steep time-domain high-pass (Chebyshev type I, 0.1 dB
// ripple, order 2 to 8) for the channel blocks.  It rebuilds the continuous
// signal across the block overlap, filters the hop in full and the tail only
// provisionally, and winds its state back to the start of the overlap, where
// the next block begins.
#pragma once

#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class OutputFilterIIR : public Audio {
public:
    static constexpr int kChannels = 8;
    static constexpr int kStateValues = 9;
    static constexpr int kMaxOrder = 8;

    explicit OutputFilterIIR(const IirFilterSettings* settings);
    void reset() override;

    // Chain entry: each channel plane (kPlaneStride apart, at most 8) in place.
    void process(const BlockDesc& desc, float* block, int channelCount, bool& toggle);

    // Sets `order` and, for orders 2, 4, 6 and 8, the coefficients of the
    // design grid point nearest `cutoff` (Hz at the stage's rate).
    void design(float cutoff, int filterOrder);

    // The grid point c and the ripple-band edge 1.01 c + step / 5 (Hz on the
    // 44.1 kHz design axis) that a cut-off gives at rate fs.
    static int gridPoint(float cutoff, float fs);
    static double designEdge(int c);

    float cutoff_hz = 100.0f;  // written by the chain before each run
    int order = 1;             // in use; sections = order / 2
    // g, then (a2, a1) of sections 1 to 4, then one first-order coefficient
    // that no even order uses.
    double coefficients[10] = {};
    // Per channel the delay lines of the sections: section k at 2k - 2 (older)
    // and 2k - 1; `saved_state` holds them at the start of the overlap.
    double state[kChannels][kStateValues] = {};
    double saved_state[kChannels][kStateValues] = {};
    const IirFilterSettings* settings;
    // Runs the channels one at a time (the reference the paired vector path
    // matches bit for bit).
    bool referencePath = false;

private:
    // Samples from .. from + n of each channel plane through the sections in
    // place, from and to the channels' delay lines.
    void filterRun(float* block, int channels, int from, int n);

    AlignedArray<float> tailHistory_;  // per channel the windowed tail x C of the last block
    int designedGrid_ = -1;
    int designedOrder_ = -1;
};

}  // namespace brevant
