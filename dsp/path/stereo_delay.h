// StereoDelay ("RUR Stereo"): adds extra width.  The side signal L - R is
// band-limited, shaped by a programme-dependent gain (backing off when the
// signal is already wide, nearly mono, or when the added width would exceed a
// limit), delayed by a few milliseconds and added to the left channel and
// subtracted from the right.  Time domain on the framework's overlapping,
// windowed blocks: detectors run on the continuous signal and keep their
// state at the position where the next block starts.
#pragma once

#include <atomic>

#include "engine/settings/stereo_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class StereoDelay : public Audio {
public:
    static constexpr int kMaxDelay = 16383;
    static constexpr int kRing = 32768;  // the delay plus an overlap of provisional entries
    static constexpr int kTable = 201;

    // Detector state (kept at the start of the next block):
    //   mid_level, side_level        slow power followers of L+R and L-R
    //   *_fast                       the same with the secondary speed-up
    //   atten                        limiter gain (the added width stays below the limit)
    //   switch_factor                falls to 0 when the input is wider than "wider than"
    //   small_factor                 1 + its effect: falls when the input is nearly mono
    //   rise_sum                     accumulated rises of mid_peak (speeds the gain up)
    //   punch                        transient measure of both rise detectors
    //   mid_peak, mid_peak2, side_peak2, *_prev, *_rise   peak and rise detectors
    struct Detector {
        float mid_level = 1, side_level = 1, mid_level_fast = 1, side_level_fast = 1;
        float atten = 1, switch_factor = 1, small_factor = 2, rise_sum = 0, punch = 1;
        float mid_peak = 1, side_peak2 = 1, mid_peak2 = 1, mid_prev = 1, side_prev = 1;
        float mid_rise = 1, side_rise = 1, volume_factor = 1;
    };

    explicit StereoDelay(const StereoDelaySettings* settings);
    // The detector state and display values; the rings and tails stay.
    void reset() override;

    // Step SD: one stereo block in place.  Claims "mono_stereo_r" and
    // "multiply_values"; without them the block passes unchanged.
    void process(const StageContext& context, const BlockDesc& desc, float* block);
    // For a stereo block on which the step does not run: the delay line is
    // stale when the step runs again, so it restarts from silence and the
    // added side fades in through the block crossfade.
    void skip() { stale_ = true; }

    static int delaySamples(float ms, float fs);

    Detector state;
    std::atomic<float> shown_gain{1.0f}, shown_width{1.0f}, shown_added{1.0f};
    int write_index = 0;
    const StereoDelaySettings* settings;
    // Runs the detector one sample at a time (the reference its chunked,
    // vectorised passes match bit for bit).
    bool referencePath = false;

private:
    void bandLimit(float* x, int L, float fs) const;
    void detect(const BlockDesc& desc, const float* mid, const float* side, float* m);
    void rebuildTables();

    AlignedArray<float> memory_;
    float* tail_;     // the processed side's last V samples, at their block positions
    float* ring_;     // the continuous processed side
    float* midTail_;  // band-limited mid and side after the hop, times the crossfade
    float* sideTail_;
    float releaseTable_[kTable];
    float attackTable_[kTable];
    float switchTable_[kTable];
    float tableInputs_[3] = {-1.0f, -1.0f, -1.0f};
    bool stale_ = false;
};

}  // namespace brevant
