// The two-channel part of the clipper: the composite clipping of a stereo
// pair and its RF analyser.  Its processing builds on these members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/mpx/rf.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"

namespace brevant {

struct ClipSettings;
class Clip1Ch;
class ClipColumns;
class Mpx;

class Clip2Ch : public Audio {
public:
    static constexpr int kWorkFloats = 18464;

    // Without `withBuffers` (a clip whose blocks never run the pair) none of
    // the pair's work buffers is made, until makeBuffers.
    explicit Clip2Ch(bool withBuffers = true);
    ~Clip2Ch() override;
    Clip2Ch(const Clip2Ch&) = delete;
    Clip2Ch& operator=(const Clip2Ch&) = delete;
    void reset() override;

    void attachBlock(const StageContext& first, const StageContext& second, const ClipSettings* s,
                     const void* slots, int code);
    void detachBlock() { secondFftWork = nullptr; }

    // --- composite clipping passes -------------------------------------
    // A pair is two channels of L = 2^order base-rate samples.  Every pass
    // over-samples the pair four times, lets `mpx` build the composite,
    // clamps it at 4x, 8x or 16x against factor / 2 x level (hard: factor x
    // level at 16x) and decodes it back to the base rate.  With `multicore`
    // set the second half runs as job `jobCode` on grid column 1 of
    // `columns` (null: on the caller).
    static constexpr int kJob = 41;
    void clipHard4x(float* const* block, const float* level, const float* levelSplit, float factor,
                    bool perChannel);
    void clipHard16x(float* const* block, const float* level);
    void clipShaped4x(float* const* block, const float* level, const float* levelSplit, float factor,
                      float secondFactor, bool perChannel, int counter, float capOffset, float partial,
                      bool correction);
    void clipShaped8x(bool keepSpectrum, float* const* block, const float* level, float factor, int counter,
                      float capOffset, float partial, bool correction, bool noCommit);
    void clipShaped16x(float* const* block, const float* level, float factor, int counter, float capOffset,
                       int count, bool measure, bool multipath, float partial, bool correction);
    // Job 41 on `column`: column 0 runs the recorded pass's first half (the
    // caller), column 1 the command of the record (see the command codes).
    void runCommand(int column);

    // Part routines (part 1 first half, 2 second half, 3 whole block).
    void hardClipPass(int part, float* const* block, const float* level, float factor);
    void hardClipPass16x(int part, float* const* block, const float* level);
    void shapedClipPass(int part, float* const* block, const float* level, float factor, int counter,
                        float capOffset, float partial, bool correction);
    void shapedClipPass8x(int part, bool keepSpectrum, float* const* block, const float* level, float factor,
                          int counter, float capOffset, float partial, bool correction, bool noCommit);
    void shapedClipPass16x(int part, float* const* block, const float* level, float factor, int counter,
                           float capOffset, int count, bool measure, bool multipath, float partial,
                           bool correction);

    // Kernels of one part.
    void upsampleStereo4x(int part, float* const* block);
    void encodeComposite(int part, bool correction);
    void upsampleComposite(int part, int factor);
    void clampShaped(int k, int part, float* buffer, const float* level, float factor, int counter,
                     float capOffset, float partial);
    void clampHard(int k, int part, float* buffer, const float* level, float factor);
    void downsampleComposite(int part, int k);
    void decodeComposite(int part, bool correction, bool noCommit);
    void commitPass(int part, float* const* block, bool keepSpectrum);
    void lowpass4x(int part);
    void lowpassCorrection(int part);
    // The spike clamp of the 16x pass: steps of the composite limited where
    // the mask measurement found excess.
    void clampMaskSpikes(int part, float* composite, const float* level, int count, bool ssbFlag, int ssbType,
                         int step, const float* excess, bool measureNow, float areaFraction);
    // The clamp's measured step as one quarter after the other: the
    // reference the side-by-side run is held to, bit for bit.
    void clampMaskSpikesReference(int part, float* composite, const float* level, const float* excess,
                                  float areaFraction);
    void prepareSplit(float* const* block, bool correction);
    void finishSplit(float* const* block, const float* level, float channelLevel, bool correction);
    // The same one channel at a time (channel c of block), and the
    // correction signal's share; prepareSeams first builds the tables.
    void prepareSeams();
    void prepareSplitChannel(int set, int c, float* channel);
    void prepareSplitCorrection(int set);
    void finishSplitChannel(int set, int c, float* const* block, const float* level, float channelLevel);
    void finishSplitCorrection(int set, const float* level, float channelLevel);

    // One series of passes on the channel parts' work blocks (pair k =
    // work block k of parts 0 and 1): pre-passes, the passes proper, each
    // followed by both parts' spectral step.  Returns the pair holding the
    // result.
    int runPasses(float* scratch, bool allowHighRate, int overlap256, int overlap1024, int count,
                  int firstHighRatePass, int segmentLimit, float spread0, float spread1, bool measure,
                  bool multipath, bool noReference, bool correction);
    static constexpr int kFactorEntries = 13;
    float passFactors[kFactorEntries] = {};
    int passFactorsKey = -1;
    int blockOverlap = 0;  // the block's overlap in base-rate samples
    // Split series through the channels' lanes (0: a hand-over for every
    // step, the reference the lanes are held to).
    uint8_t channelLanes = 1;
    // Passes run per rate (4x, 8x, 16x) since the counters were cleared.
    int64_t passRuns[3] = {0, 0, 0};

    // Pass command record, written before the hand-over.
    struct PassCommand {
        int code = 0;
        float* block[2] = {nullptr, nullptr};
        const float* level = nullptr;
        float factor = 0.0f;
        int counter = 0;
        float capOffset = 0.0f;
        float partial = 1.0f;
        int count = 0;
        bool measure = false, multipath = false, correction = false, noCommit = false;
        bool keepSpectrum = false;
        // Command 96: channel 1's spectral step.
        int pair = 0, overlap1024 = 0, overlap256 = 0, segmentLimit = 0, result[2] = {0, 0};
        bool haveSpectrum = false, transformed = false, noReference = false;
        float spread[2] = {0.0f, 0.0f};
        float* scratch[2] = {nullptr, nullptr};
        // Split series: the channel's share of the work between two passes,
        // run beside its step (each channel on its own column).  Before the
        // step, the seams of the pass just run (seamFinish); after it, the
        // pre-pass's input bins restored (restoreInput, bins H .. I, from
        // inputSpectrum) and the next pass prepared (prepareNext: its
        // ceiling spread, its high-band clip with nextHighBand, its seams).
        bool seamFinish = false, restoreInput = false, prepareNext = false, nextHighBand = false;
        bool seamCorrection = false, nextCorrection = false;
        float* seamBlock[2] = {nullptr, nullptr};
        const float* seamLevel = nullptr;
        float seamChannelLevel = 0.0f;
        int restoreH = 0, restoreI = 0, nextPass = 0;
        int finishSet = 0, prepareSet = 0;  // saved-edge sets (seamSet_)
        const float* inputSpectrum[2] = {nullptr, nullptr};
    };
    PassCommand passCommand;
    ClipColumns* columns = nullptr;
    Mpx* mpx = nullptr;
    uint8_t partialMode = 0;
    int passShare = 2;
    float areaFraction = 1.0f;
    float rfLevelScale = 1.0f;
    // Clamp residue per over-sampled position (carried across passes).
    AlignedArray<float> residue;
    // maskExcess: one value per 32 16x samples, from the RF measurement.
    AlignedArray<float> maskExcess;
    float slewKey[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // The 4x pair of the running pass (channel 0 holds the composite while
    // it is clamped).
    float* quadChannel(int c) { return quad_[c].data(); }
    float* overComposite() { return over_.data(); }

    // --- pair operations -----------------------------------------------
    // Both halves of a pair (channel 0 first) through the channel parts'
    // band operations; frequencies in Hz, -1 meaning bin N/2.
    void bandFilterPair(float* const* pair, float f1, float f2);
    void lowpassIntoPair(const float* const* source, float* const* destination, float f3, float f4);
    void moveUpperBandPair(float* const* source, float* const* destination, float f1, float f2);
    void clipToLevelsCopyPair(const float* const* source, float* const* destination, const float* curve,
                              float level);
    // Band f1..f4 of two half spectra (read only) as two signals: linear
    // ramps, bin b1 at 0, bin b3 at full value.
    void extractBandPair(const float* const* spectra, float* const* outputs, float f1, float f2, float f3,
                         float f4);
    // In place: 0 below f, a rise from f to 1000 Hz, bin N/2 cleared.
    void highpassSpectraPair(float* const* spectra, float f);
    int binOfFrequency(float f) const;
    // Each half's bins held at its part's ceiling (bin 0 kept with keepDc);
    // with transform the halves are transformed there and back, channel 1
    // on column 1 (command 64) when multicore.
    void spectralLimitPair(bool transform, float* const* pair, const float* const* ceilings,
                           const float* const* third, int n, bool keepDc);
    // The caller's scheduling, taken by column 1 at its next command.
    void matchWorkerPriority();

    // --- multiband clipper of the pair ---------------------------------
    // Both working blocks (N samples each) split into deep bass, bass, mids
    // and highs in the channel parts' band buffers, clipped as a pair and
    // put back together.
    void clipMultiband(float* const* blocks, bool oversample);
    // The last step of channel c: the low highs effect bounded, the highs
    // windows, the output assembly into block.
    void finishChannel(float* spectrum, int c, float* block, float* mixWork, int strictness,
                       float* bassFreeEffect, float* highsEffect);
    float midsLevelFloor = 1.0f;
    uint8_t bassProtectionDifference = 0;
    uint8_t smoothSlope = 1;
    float midsClippingLevel = 1.0f;

    // --- high band of the passes ---------------------------------------
    // The band from 5-6 kHz up of the pair clamped to the parts' highs caps
    // (one per 25 samples) times clipLevel.
    void clipHighBand(float* const* block);
    void clampHighBand(float* const* band);
    // Channel c alone (its column's transform work), with the same bits.
    void clipHighBandChannel(int c, float* channel);
    void clampHighBandChannel(int c, float* band);
    int64_t highBandRuns = 0;

    // Arguments of the pair commands 48, 64 and 112, per channel: column c
    // runs channel c's half.
    struct PairCommand {
        float* block[2] = {nullptr, nullptr};
        const float* ceiling[2] = {nullptr, nullptr};
        const float* third[2] = {nullptr, nullptr};
        float* spectrum[2] = {nullptr, nullptr};
        float* mixWork[2] = {nullptr, nullptr};
        float* bassFreeEffect[2] = {nullptr, nullptr};
        float* highsEffect[2] = {nullptr, nullptr};
        int count = 0;
        float factor = 1.0f;
        bool keepDc = false;
        int bandWidening = 0;
        int strictness = 0;
    };
    PairCommand pairCommand;
    void runPairCommand(int column);
    // Runs pair command `code` on both columns (channel 1 on column 1 when
    // multicore and a grid row are there).
    void runPairHalves(int code);
    float curveSeam[64] = {};
    int curveSeamKey[2] = {-1, -1};
    int64_t workerScheduling = -1;  // packed; -1: nothing to match
    AlignedArray<float> highBandSpectra[2];
    AlignedArray<float> highBandSignal[2];

    uint8_t multicore = 0;
    uint8_t partFlag = 0;
    float reflectionStrength = 0.1f;
    uint8_t advancedBassProtection = 1;
    float strictClippingFreq1 = 150.0f;
    float strictClippingFreq2 = 250.0f;
    float smoothMidFrequencies = 4.0f;
    int highsGapMode = 2;
    uint8_t highQuality = 0;
    float highsClippingLevel = 2.0f;
    uint8_t upsampledHighsClipping = 0;
    uint8_t composite = 0;
    uint8_t compositeAlsoLows = 1;
    int bassClippingStrictness = 4;
    int highsDistortionStrictness = 3;
    uint8_t reduceVoiceVibrations = 0;
    int highsGapCount = 3;
    float highsGapBassPriority = 1.0f;
    float highsGapThreshold = 4.0f;
    uint8_t efficiencyMode = 1;
    int truePeakPrecision = 4;  // -1: off
    uint8_t compositeGain = 1;
    float partGain = 1.0f;
    uint8_t stateFlag = 0;
    float stateValue = 1.0f;
    int stateIndex = -1;

    const ClipSettings* settings = nullptr;
    const void* auxSlots = nullptr;
    int jobCode = 0;
    // Two FFT work buffers; the Rf is built from them.
    float* pairWork[2] = {nullptr, nullptr};
    std::unique_ptr<Rf> rf;
    float* secondFftWork = nullptr;
    Clip1Ch* parts[2] = {nullptr, nullptr};
    const void* blockDesc = nullptr;
    float* inputSpectra = nullptr;
    const float* clipLevel = nullptr;
    const float* rfLevel = nullptr;
    const float* clipLevelSplit = nullptr;
    const float* rfLevelSplit = nullptr;
    AlignedArray<float> workA;
    // The work buffers are made (their making is done).
    bool hasBuffers() const { return buffersMade_.load(std::memory_order_acquire); }
    // Off the audio path: the work buffers made, once; a block that began
    // before they were does not run the pair.
    void makeBuffers();
    AlignedArray<float> workB;

    // Clipping state.
    alignas(64) float slewTable[1024][2];
    float marksA[4];
    float marksB[3];
    int countersA[2][6];
    int countersB[2][3];
    uint8_t flags[5];
    int count = 100;
    int indexPairs[3][2];

    // --- the two-channel block ------------------------------------------
    // Both channel parts' prepared blocks (work block 0 of parts 0 and 1)
    // clipped as one stereo pair: the analysis when compositeAlsoLows, the
    // pre-limiter, the highs-gap cycles and the final pass series, into
    // output (channel c at float 4,608 c); `blockMpx` is the block's Mpx.
    void processBlock(float* scratch, const float* input, const float* cleanInput, float* output,
                      bool oversample, Mpx* blockMpx);
    // Command 80 on column c: channel c's analysis from the recorded columns.
    void analyseChannel(int c);
    struct AnalysisCommand {
        const float* input[2] = {nullptr, nullptr};
        const float* clean[2] = {nullptr, nullptr};
        float* scratch[2] = {nullptr, nullptr};
    };
    AnalysisCommand analysisCommand;
    uint8_t preLimiterEnabled = 0;
    int preLimiterBands = 10;  // segments of 2^bands samples
    float preLimiterLevel = 1.0f;
    float preLimiterFloor = 0.0f;
    uint8_t preLimiterAfterAbdp = 0;
    uint8_t preLimiterMonitor = 0;
    uint8_t preLimiterDifference = 0;
    // The highs-gap cycles' weights of the last block, per channel.
    float highsGapWeights[2] = {0.0f, 0.0f};

private:
    std::atomic<bool> buffersMade_{false};
    // A fresh split command on the pair with its clamp levels, and the same
    // with the shaped passes' common fields.
    PassCommand& newCommand(int code, float* const* block, const float* level);
    PassCommand& shapedCommand(int code, float* const* block, const float* level, float factor, int counter,
                               float capOffset, float partial, bool correction);
    void runSplit(float* const* block, const float* level, float channelLevel, bool correction, bool finish);
    void runRecorded(int part);
    float* work(int part) const { return part == 1 ? fftWork : secondFftWork; }
    static int kind(int part) { return part == 2 ? 1 : 0; }
    void buildSlewTable(int count, bool ssbFlag, int ssbType);
    // The spike clamp's range [a, b) of a part; false when empty.
    bool spikeRange(int part, float areaFraction, int& a, int& b) const;
    void spectralStep(int channel);
    // The channel's seam finish, step, pre-pass restore and next pass's
    // preparation (command 96 of a split series).
    void seriesChannel(int channel);
    // Both channel parts' steps return the same pair for the same pass.
    bool stepsAgree() const;
    // In a split series the lanes have already prepared the next pass's
    // seams and take over its seam finish.
    bool seamsPrepared_ = false;
    bool seamFinishDeferred_ = false;
    struct SeamFinish {
        float* block[2] = {nullptr, nullptr};
        const float* level = nullptr;
        float channelLevel = 0.0f;
        bool correction = false;
        bool pending = false;
    };
    SeamFinish seamFinish_;
    AlignedArray<float> inputSpectra_;
    AlignedArray<float> correctionSave_;

    // quad: the 4x pair (the composite in channel 0); over: 8x / 16x
    // composite; per part kind (parts 1 and 3, part 2): spectra of the
    // stereo up-sampling, the composite up-sampling (8x and 16x), the
    // down-sampling and the commit, with the length their zero tails
    // were written for.
    AlignedArray<float> quad_[2];
    AlignedArray<float> over_;
    AlignedArray<float> stereoSpectra_[2][2];
    AlignedArray<float> compositeSpectra_[2][2];
    AlignedArray<float> downSpectrum_[2];
    AlignedArray<float> commitSpectra_[2][2];
    AlignedArray<float> spikeOut_[2];
    int stereoZeroed_[2] = {-1, -1};
    int compositeZeroed_[2][2] = {{-1, -1}, {-1, -1}};
    // Seam tables with their keys, and the samples the preparation replaced.
    float seamFade_[64];
    int seamFadeKey_[2] = {-1, -1};
    float seamBlend_[64];
    int seamBlendKey_[2] = {-1, -1};
    // Two sets: a split series' lanes prepare the next pass's seams (set
    // seamNext_) while the other lane still finishes with the current set.
    float savedHead_[2][2][64], savedTail_[2][2][64];
    float savedCorrection_[2][2][64];
    int seamCount_ = 0, seamStart_ = 0;
    int seamSet_ = 0, seamNext_ = 0;
};

}  // namespace brevant
