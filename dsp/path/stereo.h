// Stereo image stage: in one pass over the bins of a block it corrects a
// small time offset between the channels (azimuth), pulls the channel phases
// toward the mid phase or pushes them apart, widens or narrows the magnitude
// difference, shifts the right channel's phase and moves the image toward
// mono or "stereo only"; optionally its StereoBoost2 follows with the
// unprocessed block as reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/path/stereo_boost.h"
#include "engine/settings/stereo_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

// The azimuth search's cost of slope x: sum over k < K of |wrap(k x + d[k])|
// w[k], the angle wrapped into [-pi/2, pi/2) in units of pi / 65536 (the
// vector lanes and the loop after them give each term the same bits).
float wrappedCost(const float* d, const float* w, int K, float x);

class Stereo : public Audio {
public:
    static constexpr int kHistory = 512;
    static constexpr int kCandidates = 500;
    static constexpr int kBins = 2048;
    static constexpr float kNoValue = -11000.0f;  // applied history entry without a value

    explicit Stereo(const StereoSettings* settings);
    ~Stereo() override = default;
    Stereo(const Stereo&) = delete;
    Stereo& operator=(const Stereo&) = delete;

    // Measures and histories cleared; the kept slope, the adaptive factor
    // and the candidates stay.
    void reset() override;

    // One block (left at 0, right at kPlaneStride) in place.  `runBoost`: the
    // StereoBoost2 pass follows, in `boostMode` (1 for the multipath form).
    void process(const StageContext& context, const BlockDesc& desc, float* block, bool runBoost,
                 bool& toggle, int boostMode);

    // Read by the displays (relaxed).
    std::atomic<float> measures[4] = {};
    std::atomic<float> detected_history[kHistory];
    std::atomic<uint8_t> valid_history[kHistory];
    std::atomic<float> applied_history[kHistory];
    std::atomic<uint8_t> history_new{0};
    // The limit the histories were taken against (radians per bin) and the
    // "AZIMUTH limit" setting of that block.
    std::atomic<float> history_limit{0.0f};
    std::atomic<float> history_range{0.0f};

    // Azimuth values of the last block, radians per bin.
    float limit_slope = 0.0f;     // the limit
    float detected_slope = 0.0f;  // the measured delay's slope, when valid
    uint8_t detected_valid = 0;
    float applied_slope = 0.0f;  // the slope turned back on the left channel
    uint8_t measured = 0;
    float search_step = 3.0f;      // scale of the candidate range and step
    float spread_sum = 0.0f;       // phase spread after the phase mode, for the adaptive factor
    float magnitude_sum = 0.0f;    // the mean magnitudes it is taken against
    float adaptive_factor = 1.0f;  // 0 .. 1: scales the phase amplification toward the target spread
    float previous_slope = 0.0f;   // applied in the last block, at slope_length
    int slope_length = 4096;
    struct Candidate {
        float cost, normalised, slope;
    };
    Candidate candidates[kCandidates] = {};

    const StereoSettings* settings;
    StereoBoost2& booster() { return *boost_; }

private:
    void processBins(float* left, float* right);
    void azimuth(float* left, const float* right, float decay);
    void rebuildPhaseFactor();

    float weights_[kBins] = {};       // per bin: the smaller channel magnitude
    float phase_diff_[kBins] = {};    // per bin: phase(right) - phase(left) in [-pi/2, pi/2]
    float phase_factor_[kBins] = {};  // per bin: the phase amplifier
    float cachedAmplifier_ = -1.0f;
    int cachedHalf_ = -1;
    float cachedBelow_ = -1.0f, cachedAbove_ = -1.0f;
    float cachedRate_ = -1.0f;
    std::unique_ptr<StereoBoost2> boost_;
};

}  // namespace brevant
