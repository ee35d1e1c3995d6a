// The pre-ringing killer: finds attacks in a short-time spectrum of ten
// bands (256-point frames at a hop of 128) and lowers the upper seven bands
// in the frames just before each attack, where lossy coders leave a cloud of
// noise.  The stage rebuilds each channel's continuous stream from the
// overlapping blocks and returns it 2,880 samples late.
#pragma once

#include <cstdint>

#include "engine/settings/restore_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class DeLossifier : public Audio {
public:
    static constexpr int delaySamples = 2880;  // the delay the stage adds
    static constexpr int kRing = 13824;        // ring positions per channel
    static constexpr int kChannels = 8;
    static constexpr int kFrame = 256;
    static constexpr int kHop = 128;
    static constexpr int kBands = 10;
    static constexpr int kMaxFrames = 64;
    static constexpr int kHistory = 4608;  // analysis starts this far before the block
    static constexpr int kMaxBlock = 4608;

    using BandTable = float[kMaxFrames][kBands];

    explicit DeLossifier(const DeLossifierSettings* settings);
    void reset() override {}

    // The step entry: the planar block (channel c at 4,608 c) is replaced by
    // the processed stream, 2,880 samples late.  `direction` chooses the
    // channel order (last to first when set) and is inverted.
    void process(const StageContext& context, const BlockDesc& desc, float* samples, int channels,
                 bool* direction, bool difference);

    // The primed flag (the stream rings hold valid history); the chain
    // clears it for a block that skips the stage.
    bool primed() const { return stageByte != 0; }
    void clearPrimed() { stageByte = 0; }

    // Gains 0..1 of F analysis frames from their band levels E (each at
    // least 1): attack suppression, attack protection, release away from
    // onsets, smoothing across bands and the strength limit.
    static void computeGains(const BandTable& E, BandTable& G, int F, float maxReduction);
    // The first two of those: start gains and the suppression before attacks.
    static void suppressAttacks(const BandTable& E, BandTable& G, int F);

    const DeLossifierSettings* settings;

private:
    void processChannel(float* x, int c, int N, int V, const BlockDesc& desc, bool difference);
    // Overlaps above half the block: the stream is rebuilt from the middle of
    // each block and only delayed.
    void delayChannel(float* x, int c, int N, int V, const BlockDesc& desc);
    void windowedFrame(const float* ring, int start);

    float window_[kFrame];
    float streamRing_[kChannels][kRing];
    float outputRing_[kRing];
    BandTable bandLevel_;
    BandTable bandGain_;
    alignas(64) float frame_[kFrame + 2];
    int writePos_[kChannels];
    // The block geometry the stream was built on (-1: none yet).
    int streamLength_ = -1, streamOverlap_ = -1;
};

}  // namespace brevant
