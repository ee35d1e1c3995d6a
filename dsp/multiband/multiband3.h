// Multiband3: splits each channel of a block into up to nine bands by real
// per-bin weights in the frequency domain, runs a band compressor per band
// (Compressor in mode 1, Compressor2 otherwise) and sums the bands back.
//
// Per block the chain worker calls process(); the per-channel passes
// (processChannel, runBandCompressors) run one channel per grid column when
// a grid is given.  The curves the channel passes read change only in
// process's own design step on the worker, which publishes a copy for the
// band display (updateBandCurves).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "engine/settings/multiband3_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "platform/threads/seqlock.h"

namespace brevant {

class WorkerGrid;

// What the band display reads: each band's response (split x post x the
// flat-top curve) at points p = 0 .. kPoints - 1, point p at bin p x step.
struct Multiband3DisplayCurves {
    static constexpr int kPoints = 2049;
    int32_t length = 0;  // transform length of the design
    int32_t step = 1;    // bins per point
    int32_t points = 0;  // points in use
    int32_t bandCount = 0;
    float splitGain = 0.0f;
    float rate = 0.0f;  // sample rate of the design
    float response[Multiband3Settings::kBands][kPoints];
};

class Multiband3 : public Audio {
public:
    static constexpr int kBands = Multiband3Settings::kBands;
    static constexpr int kChannels = 8;
    static constexpr int kArea = kPlaneStride;
    static constexpr int kCurveFloats = 2336;
    static constexpr int kMaxOrder = 12;
    static constexpr int kGrid = 16384;
    // Grid jobs: jobBase + kSplitJob and jobBase + kGainJob.
    static constexpr int kSplitJob = 1;
    static constexpr int kGainJob = 2;
    // The bands a settings record splits into.
    static int bandsOf(const Multiband3Settings& s) { return std::clamp(s.bandCount, 1, kBands); }
    // The output level as it is applied: its size held to 1, the range's top;
    // far past it the sum leaves what the chain keeps (1e20 gave silence).
    static float outputGainOf(const Multiband3Settings& s) { return std::clamp(s.outputGain, -1.0f, 1.0f); }

    // `firstKindOnDemand`: a stage with both kinds makes its Compressor set
    // only by makeFirstKind (unless its settings ask for mode 1 already).
    // `channels`: the most channels its blocks hold (2 .. kChannels): the
    // band areas are sized by them, and a block's further channels pass.
    // `bandsOnDemand`: its Compressor2 bands are made only by makeBands.
    Multiband3(bool variantND, const Multiband3Settings* settings, int jobBase,
               bool firstKindOnDemand = false, int channels = kChannels, bool bandsOnDemand = false);
    ~Multiband3() override;
    Multiband3(const Multiband3&) = delete;
    Multiband3& operator=(const Multiband3&) = delete;

    void reset() override;

    // The Compressor set of the bands (mode 1): made before the first record
    // that asks for mode 1 is published (not on the worker; once).  False
    // when out of memory (a mode-1 block then passes).
    bool makeFirstKind();
    bool firstKindMade() const { return firstKindMade_.load(std::memory_order_acquire); }
    // The Compressor2 bands 0 .. count - 1 (a stage with that kind): made
    // before the first record with that band count is published (not on the
    // worker).  False when out of memory (a mode-2 block with more bands
    // than are made passes).
    bool makeBands(int count);
    int bandsMade() const { return bandsMade_.load(std::memory_order_acquire); }
    // Band b is a Compressor2 band not made yet.
    bool bandPending(int b) const {
        return (kindFlags_ & 2) != 0 && own_->compressor2BandSettings[b] != nullptr &&
               compressor2(b) == nullptr;
    }

    // One block in place (channel c at kArea c, 1 .. 8 channels).  With a
    // grid, the channel passes run on `row`'s columns (multicore as given).
    // `inputBands` replaces the split; `outputBands` receives the bands (band
    // b, channel c at (channelRoom() b + c) kArea).
    void process(const StageContext* transformSet, WorkerGrid* grid, int row, bool multicore, uint8_t& toggle,
                 const BlockDesc& desc, float* block, int channels, float* inputBands, float* outputBands);

    // The grid jobs of one channel.
    void processChannel(int c);
    void runBandCompressors(int c);

    // The band display's entry (any thread): a consistent copy of the curves
    // the worker designed last; false when a store was under way at every try.
    bool updateBandCurves(Multiband3DisplayCurves& out) const;
    // Off the audio thread, while no block runs: the curves of the design
    // for `s` at `rate` in blocks of 2^exponent, so that the first block
    // with those settings and that geometry finds them made (the same
    // curves).  False for an exponent no block takes.
    bool prepareDesign(const Multiband3Settings& s, float rate, int exponent);
    // Per band, the band compressor's histories (the kind in use).
    void clearCompressorHistories();

    // Largest gain x make-up x output value of the bands `s` uses (any
    // worker: reads only `s` and the make-up meters).
    float largestBandGain(const Multiband3Settings& s) const;

    // target follows source by `amount` (0 .. 1), over n samples.
    static void linkGains(float* target, const float* source, float amount, bool nonLinear, int n);
    // Mode 1: band b's gains of channel c (coupled or its own), bounded to a
    // factor 1.0075 per sample either way, applied to its band signal.
    void applyBandGain(int b, int c, bool useCoupled);

    // --- configuration ---------------------------------------------------
    const uint8_t variantND;
    const int jobBase;
    // Read at every block; the owner may repoint it between blocks.
    const Multiband3Settings* settings;
    // Where the coupling matrix and the band records' fixes go back (the
    // engine's own record); null: nowhere.
    Multiband3Settings* writeBack = nullptr;
    uint8_t monitorEnabled = 1;
    uint8_t differenceListening = 0;
    // Tests: 1 runs the band compressors, the coupling and the gain
    // application band after band (the reference the faster paths match).
    uint8_t referencePath = 0;

    // --- readers (other threads) -------------------------------------------
    std::atomic<uint8_t> curvesRedesigned{0};
    std::atomic<uint8_t> couplingInUseCopy{0};
    std::atomic<uint8_t> linkFlagsCopy[kBands] = {};
    // Each band's monitor flag as the last block used it (the band display's highlight).
    std::atomic<uint8_t> monitorCopy[kBands] = {};

    // --- inspection (tests) -------------------------------------------------
    int bandCountInUse() const { return bandCount_; }
    const float* splitCurve(int b) const { return splitCurves_.data() + size_t(kCurveFloats) * b; }
    const float* postCurve(int b) const { return postCurves_.data() + size_t(kCurveFloats) * b; }
    const float* flatTopCurve() const { return flatTopCurve_.data(); }
    bool flatTopsInUse() const { return designFlatTops_; }
    int designs() const { return designs_; }
    Compressor* compressor(int b) { return compressors_[b].get(); }
    bool linkFlag(int b) const { return linkFlags_[b]; }
    float* bandArea(int b, int c) { return bandSignals_.data() + (size_t(channelRoom_) * b + c) * kArea; }
    int channelRoom() const { return channelRoom_; }
    float matrix(int j, int k) const { return matrix_[j][k]; }
    // Any thread: null until the band is made.
    Compressor2* compressor2(int b) const { return liveBands2_[b].load(std::memory_order_acquire); }
    // Tests: receives channel 0's gate values of every block that gates.
    float* gateTap = nullptr;
    float gateValue(int c) const { return gateState_[c]; }

private:
    struct DesignInputs {
        int length = -1, bandCount = -1;
        float splitGain = -1, rate = -1, flatness = -1;
        int flatTops = -1, protectShapes = -1, compat = -1;
        float flatTopValue[kBands], steepLeft[kBands], steepRight[kBands], centreHz[kBands];
        bool operator==(const DesignInputs&) const = default;
    };
    DesignInputs inputsNow(int N, float rate) const;
    static DesignInputs inputsOf(const Multiband3Settings& s, int N, float rate);
    // Builds the curves for `in` into split, post and flatTop.
    void design(const DesignInputs& in, float* split, float* post, float* flatTop);
    // The worker's design step: redesign when an input changed, publish.
    void designOnWorker();
    // That for `in` in blocks of N.
    void designFor(const DesignInputs& in, int N);

    void postWeightBand(int c, int b);
    void computeGate(const float* block, int channels, float* gate, const float* tailWindow,
                     const float* overlapWindow, int V);
    // computeGate's follower for two channels at once.
    void gatePair(const float* block, float* gate, const float* tailWindow, const float* overlapWindow, int V,
                  float m, float lo, float span);
    void runChannels(int job, int channels);
    void finishChannel(int c);
    void updateLinkFlags();
    void updateMatrix();
    void coupleChannel(int c);
    void coupleChannelReference(int c);
    void bandGains(int c, float** gains, const float** own) const;
    void linkNeighbours(float* const* gains) const;
    void runBandKernels(int first, int count);
    void postBlocks(int c);
    void computeGainsOf(int c, const float* modulation, int start, int end, const float* scales);
    void applyBandGains(const int* bands, int count, int c, bool useCoupled);
    float* bandSignal(int b, int c);

    std::unique_ptr<Compressor> compressors_[kBands];
    std::unique_ptr<Compressor2> compressors2_[kBands];
    // What readers on other threads take (a band may be made meanwhile).
    std::atomic<Compressor2*> liveBands2_[kBands] = {};
    std::atomic<int> bandsMade_{0};
    int kindFlags_ = 0;
    bool secondKind_ = false;  // it has the Compressor2 bands
    std::atomic<bool> firstKindMade_{false};
    // The record the stage was made with (its band records stay put).
    const Multiband3Settings* const own_;

    // block values
    int mode_ = 1;
    int bandCount_ = 1;
    bool couplingInUse_ = false;
    bool anyMonitor_ = false;
    bool gateOn_ = false;
    bool levelLink_ = false;
    const float* inputBlock_ = nullptr;
    const float* inputBands_ = nullptr;
    float* block_ = nullptr;
    float* outputBands_ = nullptr;
    bool finishInJobs_ = false;
    float* fftBuffer_ = nullptr;
    float* fftMulBuffer_ = nullptr;
    float* gateBuffer_ = nullptr;
    WorkerGrid* grid_ = nullptr;
    int row_ = 0;
    bool multicore_ = false;
    uint8_t* toggle_ = nullptr;

    // curves in use (worker) and their design
    int channelRoom_ = kChannels;      // channel areas per band
    AlignedArray<float> bandSignals_;  // kBands x channelRoom_ areas, mode 1 (with its set)
    AlignedArray<float> splitCurves_, postCurves_, flatTopCurve_;
    AlignedArray<float> table_;
    AlignedArray<float> couplingScratch_;
    DesignInputs cached_{};
    float designFlatness_ = 0.0f;
    bool designFlatTops_ = false;
    bool designCompat_ = false;
    int designs_ = 0;
    // One record per band; a reader takes a copy whose nine records carry
    // the same design number.  The design fills the scratch record (too big
    // for a worker's stack) and stores it band by band.
    struct DisplayBand {
        int32_t design, length, step, points, bandCount;
        float splitGain, rate;
        float response[Multiband3DisplayCurves::kPoints];
    };
    std::unique_ptr<SeqLock<DisplayBand>[]> display_;
    std::unique_ptr<DisplayBand> displayScratch_;

    // coupling and links
    bool linkFlags_[kBands] = {};
    bool anyLink_ = false;
    bool couplingWasInUse_ = true;
    float matrix_[kBands][kBands] = {};
    int first_[kBands] = {}, last_[kBands] = {};
    float keyCoupling_ = -1, keyFirstFreedom_ = -1, keyLastFreedom_ = -1;
    int keyBands_ = -1;
    uint8_t keyAuto_[kBands] = {}, keyNormalize_[kBands] = {};
    float keyRows_[kBands][kBands] = {};
    int channels_ = 0;
    int blockOverlap_ = 0;

    // wideband gate
    float gateState_[kChannels];
    AlignedArray<float> gateHistory_;
};

}  // namespace brevant
