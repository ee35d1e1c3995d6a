// Multiband2: a linear-phase band split in the frequency domain with
// per-band gain computers run sample by sample, summed back into the block.
//
// Instances (Slots band slots, bands 1 .. Slots - 1, entry 0 unused):
//   Multiband2<6,1,0,0,0>   five bands, per-band stereo width
//   Multiband2<8,0,1,0,1>   seven bands, band limiter (the noise gate)
//   Multiband2<11,1,1,1,1>  ten bands, limiter with neighbour-aware gains,
//                           gain smoothing, voice floors and a final limiter
// Template switches: Width = the width path, Limit and Limit2 = the band
// limiter path (set together), Ten = the ten-band extensions.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/settings/multiband2_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

// Meters other threads read and clear.
struct Multiband2Meters {
    // Width sums: two copies, each restarted by its own reader's flag.
    std::atomic<float> levelSum[2];
    std::atomic<float> sideSum[2];
    std::atomic<uint32_t> count[2];
    std::atomic<float> processedSide[2];
    std::atomic<bool> restart[2];
};

template <int Slots, int Width, int Limit, int Ten, int Limit2>
class Multiband2 : public Audio {
public:
    static constexpr int kBands = Slots - 1;
    static constexpr int kMaxOrder = 12;
    static constexpr int kMaxFrames = 1 << kMaxOrder;
    static constexpr int kSpectrumFloats = kMaxFrames + 16;
    static constexpr int kCurveFloats = kMaxFrames / 2 + 16;
    static constexpr bool kWidth = Width != 0;
    static constexpr bool kLimit = Limit != 0 && Limit2 != 0;
    static constexpr bool kTen = Ten != 0;
    static constexpr int kHistogramBins = 128;
    // Band slots rounded up to whole vectors of four: the frame path runs
    // every band of a frame side by side.
    static constexpr int kLanes = (Slots + 3) / 4 * 4;
    using Settings = Multiband2Settings<Slots>;

    explicit Multiband2(const Settings* s);
    ~Multiband2() override = default;
    Multiband2(const Multiband2&) = delete;
    Multiband2& operator=(const Multiband2&) = delete;

    void reset() override;

    // The owner's set-up before each block: the worker's context, the rate,
    // the order (geometry rebuilt when it changed), window tables 3, 4 and
    // 20 and the overlap of the block.
    void prepareBlock(const StageContext& context, const BlockDesc& desc);
    // Block-length change: order n (at most 12), the next block rebuilds its
    // band layout.
    void changeOrder(int n);

    // Block of `length` frames, left at float 0 and right at kPlaneStride,
    // in place.  With the limiter path, `subtract` leaves the input minus the
    // processed bands; the five-band instance ignores it.
    void process(float* block, bool subtract);

    // The record read at each block; the owner may repoint it between blocks.
    const Settings* settings;

    // Block geometry, set by prepareBlock (or directly by an owner).
    const float* w3 = nullptr;   // block window
    const float* w4 = nullptr;   // crossfade
    const float* w20 = nullptr;  // soft tail normalisation
    int overlap = 0;
    uint8_t overlapAboveHalf = 0;

    // --- readers ------------------------------------------------------------
    Multiband2Meters meters{};
    // Clip amount trackers per band and channel: [0] cumulative, [1] cleared
    // by the reader's reset flag.
    std::atomic<float> clipAmount[Slots][2][2]{};
    std::atomic<bool> clipReset[Slots][2]{};
    std::atomic<uint64_t> histogram[Slots][2][kHistogramBins]{};
    std::atomic<uint64_t> snapshots{0};
    std::atomic<float> currentGain[Slots][2]{};
    std::array<float, Slots> readerGains{};  // band gains a display shows
    uint8_t ran = 0;
    // Runs the gain computers band after band, sample by sample, and the
    // band split's detection tails frame by frame (the reference the other
    // paths must match bit for bit).
    bool referencePath = false;
    // Tests and benchmarks: 1 keeps the frame path four lanes wide on
    // processors that have eight.
    static inline std::atomic<uint8_t> wideLanesOff{0};

    // --- inspection (tests) ------------------------------------------------
    struct Edges {
        int f0 = 0, f1 = 0, f2 = 0, f3 = 0;
    };
    const Edges& edges(int band) const { return edges_[band]; }
    const float* curve(int band) const { return curves_.data() + static_cast<size_t>(band) * kCurveFloats; }
    int configureCount() const { return configureCount_; }
    float limiterGain(int band, int channel) const { return channel ? saved_.gR[band] : saved_.gL[band]; }

private:
    // Gain-computer state, restored at each block start from the copy taken
    // at frame N - ov of the previous block.
    //   gL, gR   limiter gains            hL, hR   their release ramps
    //   mL, mR   output multipliers       iL, iR   their per-frame increments
    //   aL, aR   applied gains of the last frame
    //   env      width peak envelope      gM, gS   mid and side gains
    //   hM, hS   their release ramps      bl*, bu* backward envelopes
    struct State {
        alignas(16) float gL[kLanes], gR[kLanes], hL[kLanes], hR[kLanes];
        alignas(16) float mL[kLanes], mR[kLanes], iL[kLanes], iR[kLanes];
        alignas(16) float aL[kLanes], aR[kLanes];
        alignas(16) float env[kLanes], gM[kLanes], gS[kLanes], hM[kLanes], hS[kLanes];
        alignas(16) float blL[kLanes], blR[kLanes], buL[kLanes], buR[kLanes];
        int frameCounter;
    };

    void configure();
    float* bandL(int b) { return bands_.data() + static_cast<size_t>(b) * 6 * kMaxFrames; }
    float* bandR(int b) { return bandL(b) + kMaxFrames; }
    float* detL(int b) { return bandL(b) + 2 * kMaxFrames; }
    float* detR(int b) { return bandL(b) + 3 * kMaxFrames; }
    float* outL(int b) { return bandL(b) + 4 * kMaxFrames; }
    float* outR(int b) { return bandL(b) + 5 * kMaxFrames; }
    float* curveOf(int b) { return curves_.data() + static_cast<size_t>(b) * kCurveFloats; }

    void splitBands();
    void runFrames();
    void runFramesReference();
    void loadBandTrackers(float (&tracker)[Slots][2][2]);
    void publishBandTrackers(const float (&tracker)[Slots][2][2], const State& st);
#if defined(__x86_64__)
    // The frame path eight lanes wide (AVX2): the seven-band limiter and
    // the five-band width path.
    __attribute__((target("avx2"))) void runFramesWide();
    __attribute__((target("avx2"))) void runWidthWide();
#endif
    // The state of frame N - ov kept for the next block, and the limiter
    // gain histograms counted from it.
    void snapshot(const State& st);
    void recombine(float* block, bool subtract);
    // Width path constants of a block: V (floored), W, X, W in use, Y.
    struct WidthConsts {
        float Vm, maxRatio, factor;
        bool capRatio, neverNarrower;
    };
    void widthStep(State& st, const WidthConsts& wc, int b, float fd, float gd, float H, float I, float E,
                   float F, float T, float& outH, float& outI, float& detMid, float& detSide);
    void tenBandBlock();
    void smoothingFrame(State& s);

    Edges edges_[Slots];
    float riseSlope_[Slots] = {}, fallSlope_[Slots] = {};
    float transition_[Slots] = {};
    float cachedCentre_[Slots] = {};
    float cachedGain_[Slots] = {};
    float cachedRate_ = -1.0f;
    int cachedOrder_ = -1;
    int cachedShape_ = -1;
    int configureCount_ = 0;
    float T_[Slots] = {};     // band levels in use
    float geff_[Slots] = {};  // band gains in the curves
    float sumLimit_ = 0.0f;   // final-limiter threshold
    int cutBin_ = 99999999;
    int clipCount_[Slots] = {};
    State live_{}, saved_{};

    AlignedArray<float> bands_;    // per band: band L/R, detection L/R, output L/R
    AlignedArray<float> curves_;   // per band weight curve
    AlignedArray<float> resynth_;  // per band re-synthesis weights of the flat-response form
    AlignedArray<float> spectra_;  // block L/R, band L/R, re-synthesis L/R
    AlignedArray<float> sums_;     // F, G and the re-synthesis outputs
    float* specL_ = nullptr;
    float* specR_ = nullptr;
    float* bandSpecL_ = nullptr;
    float* bandSpecR_ = nullptr;
    float* resL_ = nullptr;
    float* resR_ = nullptr;
};

using Multiband2Width5 = Multiband2<6, 1, 0, 0, 0>;
using Multiband2Gate7 = Multiband2<8, 0, 1, 0, 1>;
using Multiband2Compressor10 = Multiband2<11, 1, 1, 1, 1>;

extern template class Multiband2<6, 1, 0, 0, 0>;
extern template class Multiband2<8, 0, 1, 0, 1>;
extern template class Multiband2<11, 1, 1, 1, 1>;

}  // namespace brevant
