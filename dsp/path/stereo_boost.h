// Stereo boost: the wrapper of chain step ST runs the five-band width stage
// on the block and, with reverb protection, holds the result under a
// spectral ceiling (StereoBoost2) drawn from the incoming block.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/multiband/multiband2.h"
#include "engine/settings/multiband2_settings.h"
#include "engine/settings/stereo_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

// Spectral ceiling: the processed block is cut into 256-frame frames with
// half overlap, and every bin that rises above a smoothed envelope of the
// reference's spectrum is lowered to it.
class StereoBoost2 : public Audio {
public:
    static constexpr int kFrameOrder = 8;
    static constexpr int kFrame = 1 << kFrameOrder;  // 256
    static constexpr int kHop = kFrame / 2;
    static constexpr int kMaxFrames = 4096;

    StereoBoost2();
    ~StereoBoost2() override = default;
    void reset() override;

    // Both planes of `block` (left at 0, right at kPlaneStride) replaced by
    // the ceiling-limited signal; `reference` has the same layout.  Blocks
    // of order below 8 pass unchanged.  The first and last frames of the
    // block fade back to it over overlapStart / 10 and overlapEnd / 10.
    void processBlock(const StageContext& context, float* block, const float* reference, int order,
                      int overlapStart, int overlapEnd);

    uint8_t enabled = 0;         // the ceiling runs; owners set it after construction
    uint8_t mode = 0;            // 1: the multipath form, for one call
    uint8_t tables_pending = 1;  // window built at the first block
    // Runs the ceiling one bin at a time (the reference the vector path
    // must match bit for bit).
    bool referencePath = false;

private:
    void ceiling(float* fl, float* fr, const float* gl, const float* gr);
    void ceilingReference(float* fl, float* fr, const float* gl, const float* gr);
    // Envelope of the bin magnitudes m into envelope_; both paths share it.
    void envelope(const float* m);

    AlignedArray<float> memory_;
    float* window_ = nullptr;  // periodic square-root Hann, 256 points
    float* result_ = nullptr;  // two planes of kMaxFrames
    float* frames_ = nullptr;  // F left, F right, G left, G right: kFrame + 2 each
    float* envelope_ = nullptr;
};

class StereoBoostWrapper : public Audio {
public:
    explicit StereoBoostWrapper(const StereoBoostWrapperSettings* settings);
    ~StereoBoostWrapper() override = default;
    StereoBoostWrapper(const StereoBoostWrapper&) = delete;
    StereoBoostWrapper& operator=(const StereoBoostWrapper&) = delete;

    // Rewrites the band record's fixed values (the band stage keeps its state).
    void reset() override;

    // The record the five-band stage reads; the chain refreshes its band
    // values from the ten-band record before each block (foldBands).
    Multiband2Settings<6>& bandRecord() { return *record_; }
    // Band i of five takes bands 2i - 1 and 2i of ten: the levels added,
    // the speeds averaged; the width values copied.
    void foldBands(const Multiband2Settings<11>& ten);

    // Step ST's boost part on the planar block (left at 0, right at kPlaneStride).
    void process(const StageContext& context, const BlockDesc& desc, float* block);

    const StereoBoostWrapperSettings* settings;
    Multiband2Width5& bands() { return *bands_; }
    StereoBoost2& booster() { return *booster_; }

private:
    std::unique_ptr<Multiband2Settings<6>> record_;
    std::unique_ptr<Multiband2Width5> bands_;
    std::unique_ptr<StereoBoost2> booster_;
    AlignedArray<float> incoming_;  // the incoming block raised by 1.175, two planes
};

}  // namespace brevant
