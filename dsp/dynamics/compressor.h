// Compressor: a feed-forward / feedback compressor with a built-in peak
// limiter for up to eight channels of one block.  Per channel a detector
// signal (optionally loudness- or curve-weighted, crossfaded with the
// previous block) gives raw and smooth level envelopes (a running RMS or a
// backward peak follower that slows down for bass); a gain kernel turns them
// into a per-sample gain through a tabulated static curve, shaped attack and
// release laws, a release gate, an optional fast-attack path, the limiter,
// an optional look-ahead and a bounded slope.  In chunk mode a level
// expander works on chunks of eight samples instead.
//
// The kernel is one body instantiated for every combination of six
// selectors; the same body with the selectors tested at run time is the
// generic loop that tests and benchmarks compare against.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/settings/band_settings.h"
#include "engine/settings/curve_table.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class Compressor : public Audio {
public:
    static constexpr int kChannels = 8;
    static constexpr int kArea = 4608;  // floats per channel area
    static constexpr int kDetectorArea = 4640;
    static constexpr int kMaxOrder = 12;
    static constexpr int kMaxLength = 1 << kMaxOrder;
    static constexpr int kMaxChunks = 608;
    static constexpr int kCurvePoints = 130;
    static constexpr int kShapePoints = 704;
    static constexpr int kHistogramBins = 128;
    static constexpr int kLevelBins = 512;
    static constexpr int kMembers = 144;

    // Selectors of a kernel member.
    struct Selection {
        int feedback = 0;  // 0: exactly 0, 1: exactly 1, 2: otherwise
        int gass = 0;      // 0: exactly 0, 1: exactly 1, 2: otherwise
        bool post = false;
        bool fast = false;
        bool dynamic = false;
        bool cap = false;
        int index() const {
            return ((((feedback * 3 + gass) * 2 + post) * 2 + fast) * 2 + dynamic) * 2 + cap;
        }
        static Selection of(int index);
    };

    explicit Compressor(const CompressorBandSettings* settings);
    void reset() override;
    // Histograms and their counts, every channel.
    void clearHistory();

    // The block entry: detectors, links and gains of channels 0 .. channelCount - 1,
    // in place on the planar block (channel c at kPlaneStride c).  `toggle`
    // is the chain's channel-order flag.
    void process(const StageContext& context, const BlockDesc& desc, float* samples, int channelCount,
                 bool& toggle);

    // The steps of process, public for stages that run band compressors
    // channel by channel.  detectPeaks claims the level buffers and builds
    // every per-block table and coefficient; false (nothing claimed) when
    // the block cannot be processed.
    bool detectPeaks(const StageContext& context, const BlockDesc& desc, float* samples, int channelCount);
    void detectChannel(int c);
    void computeBandGain(int c, bool exportGains);
    // The transient tables of this block, built once before the channels'
    // gain jobs run side by side (they only read them then).
    void prepareChunkTables();
    void linkChannelLevels();
    void holdAndLinkChunkGains();
    void releaseLevelBuffers();
    void computeChunkGain(int c);
    // True where computeBandGain(c, ...) runs computeChunkGain(c).
    bool chunkRuns(int c) const;
    // computeChunkGain of `count` compressors (compressor j on channel
    // channels[j]), the recursions of four at a time in vector lanes (the
    // same values).
    static void computeChunkGainsSideBySide(Compressor* const* compressors, const int* channels, int count);

    // computeBandGain in parts, for a stage that runs several band
    // compressors side by side (the same values): kernelRuns (the member
    // kernel will run on channel c), the limiter envelopes of several
    // compressors (compressor j on channel channels[j]) in one pass, then
    // the kernel, which with `deferSlope` leaves the slope bound of exported
    // gains to boundSlopes and returns true when it did.
    bool kernelRuns(int c) const;
    static void limiterEnvelopesOf(Compressor* const* compressors, const int* channels, int count);
    bool computeBandGainAfterEnvelopes(int c, bool exportGains, bool deferSlope);
    // The slope bound of exported gains (backward, then forward, in place)
    // on `count` arrays of n gains at once.
    static void boundSlopes(float* const* gains, int count, int n);
    // computeBandGainAfterEnvelopes of `count` compressors (compressor j on
    // channel channels[j]), those of one member four at a time in vector
    // lanes (the same values); deferred[j]: the slope bound of compressor
    // j's gains is left to boundSlopes.
    static void computeBandGainsSideBySide(Compressor* const* compressors, const int* channels, int count,
                                           const bool* exportGains, bool deferSlope, bool* deferred);

    // Tests and benchmarks: 1 keeps the side-by-side kernels four lanes wide
    // on processors that have eight.
    static inline std::atomic<uint8_t> wideLanesOff{0};

    // The member computeBandGain picks for the current settings.
    Selection selection(bool exportGains) const;
    // One member, or the generic loop, on channel c (after detectChannel).
    void runMember(int member, int c, bool exportGains);
    void runGeneric(int c, bool exportGains);

    // 1 / max(0.01, drive)^(1/max(1, ratio) + B(ratio) feedback^2).
    static float makeupFor(const BandSettings& band);

    const CompressorBandSettings* settings;

    // Meters and values other threads read.
    std::atomic<float> displayGain[kChannels];
    std::atomic<float> displayGainFirst[kChannels];
    std::atomic<float> displayMinLimiterGain[kChannels];
    std::atomic<float> bandGainMeter[kChannels];
    std::atomic<float> chunkExpansion[kChannels];
    std::atomic<uint64_t> histogram[kChannels][kHistogramBins];
    std::atomic<uint64_t> histogramCount[kChannels];

    int32_t bandIndex = -1;
    float thresholdScale = 1.0f;
    float outputGainProduct = 1.0f;
    float makeupCompensation = 1.0f;
    float detectionFactor = 1.0f;
    uint8_t peakLinkMax = 1;
    uint8_t rmsDetection = 0;

    // Areas (kArea floats per channel); the level buffers are valid between
    // detectPeaks and releaseLevelBuffers.
    float* gainBuffer(int c) { return gainBuffer_.data() + size_t(kArea) * c; }
    float* gainArray(int c) { return gainArray_.data() + size_t(kArea) * c; }
    float* detectorSignal(int c) { return detector_.data() + size_t(kDetectorArea) * c; }
    float* rawLevel(int c) { return raw_ + size_t(kArea) * c; }
    float* smoothLevel(int c) { return smooth_ + size_t(kArea) * c; }
    float* limiterLevel(int c) { return limiter_ + size_t(kArea) * c; }
    float gainState(int c) const { return gain_[c]; }
    float limiterState(int c) const { return limiterGain_[c]; }
    const float* curveAbove() const { return curveAbove_; }
    const float* curveKnee() const { return curveKnee_; }
    const float* weights() const { return spectralWeights_; }
    int rebuiltShapeTables() const { return shapeRebuilds_; }

    // Per-block coefficients (built by detectPeaks).
    struct Coefficients {
        float V, Q, P, lowerKnee, upperKnee, T, Hr, Lr, W, X;
        float gassRise, fastGassRise, limiterRise, limiterFall;
        float dynamicSpeed, dynamicTo0dB, ceiling, feedback, inertia, fastRatio, burstDrop;
        int lookAhead;  // samples
    };
    const Coefficients& coefficients() const { return k_; }

private:
    template <class Sel>
    bool kernel(const Sel& sel, int c, bool exportGains, bool deferSlope);
    template <int Index>
    bool member(int c, bool exportGains, bool deferSlope);
    // The kernel of one member on `count` (2 .. 12) compressors in vector
    // lanes, four to a group (1 .. 3 Groups); members without the fast path
    // or a look-ahead only.  `sel` fixes post (for the busiest member all
    // six) at compile time and holds the others, read at run time.
    template <class Sel, int Groups>
    static void kernelLanes(Sel sel, Compressor* const* compressors, const int* channels, int count,
                            const bool* exportGains, bool deferSlope, bool* deferred);
    // kernelLanes eight lanes wide (processors with AVX2), 1 .. 2 Groups.
    template <class Sel, int Groups>
    static void kernelWide(Sel sel, Compressor* const* compressors, const int* channels, int count,
                           const bool* exportGains, bool deferSlope, bool* deferred);
    template <class Sel>
    static void lanesOf(Sel sel, Compressor* const* compressors, const int* channels, int count,
                        const bool* exportGains, bool deferSlope, bool* deferred);
    // The member `s` on `count` compressors in lanes.
    static void runLanes(const Selection& s, Compressor* const* compressors, const int* channels, int count,
                         const bool* exportGains, bool deferSlope, bool* deferred);
    bool lanesFit(bool exportGains) const;
    // Lane l of a side-by-side kernel's group G from channel c: its arrays
    // and tables; put(f, v) takes coefficients f = 0 .. 15 and states 16 .. 20
    // (gain, soft ramp, inertia sum, limiter gain, smallest limiter gain).
    template <class Group, class Put>
    void loadLane(Group& G, int l, int c, Put put);
    // A lane's states back to channel c at the commit point.
    void commitLane(int c, float g, float softRamp, float inertiaSum, float limiterGain, int commit);
    // A lane's end of the block: the post section (with `post`), then the
    // smallest limiter gain; true where the slope bound is left to the caller.
    bool finishLane(int c, bool post, bool exportGains, bool deferSlope, float minLimiter);
    // The kernel's part after the main loop without a look-ahead.
    bool finishWithoutLookAhead(int c, bool exportGains, bool deferSlope);
    using Member = bool (Compressor::*)(int, bool, bool);
    template <int First, size_t... I>
    static constexpr std::array<Member, sizeof...(I)> memberTable(std::index_sequence<I...>) {
        return {&Compressor::member<First + int(I)>...};
    }
    // The members' table in two halves, each instantiated in a translation
    // unit of its own so that the two compile side by side.
    static constexpr int kFirstMembers = kMembers / 2;
    static const Member* firstMembers();
    static const Member* secondMembers();
    bool runMemberAt(int index, int c, bool exportGains, bool deferSlope);

    void buildSpectralWeights();
    void buildStaticCurve();
    void buildCoefficients();
    void buildShapeTables();
    // The lane kernel's copies of the static curve (above the knee, then the
    // knee) and the attack and release tables: per entry j the pair t[j],
    // t[j + 1] - t[j].
    void buildLaneTables();
    void detectRms(int c, const float* w);
    void detectPeak(int c, const float* w);
    void limiterEnvelopes(int c);
    float curve(float x) const;
    void commitHistogram(int c, float g);
    void buildChunkTables(int span);
    int chunkSpan() const;
    // computeChunkGain in steps: the levels, transients and (with `holds`)
    // their holds (returns the expansion), the gain recursions, the samples.
    float chunkLevels(int c, bool holds);
    float chunkHoldSamples() const;
    void chunkGains(int c, float e);
    void chunkSamples(int c);
    // The holds and chunkGains of 4 Groups compressors in lanes, four to a
    // group (all of one length and overlap, the groups' first lanes
    // different pairs); the first `real` are written back.
    template <int Groups>
    static void chunkGainsInLanes(Compressor* const* compressors, const int* channels, const float* e,
                                  int real);

    // block values
    float* samples_ = nullptr;
    int channels_ = 0;
    int overlap_ = 0;
    const float* fadeIn_ = nullptr;
    const float* fadeOut_ = nullptr;
    const float* detectorWindow_ = nullptr;
    float* raw_ = nullptr;
    float* limiter_ = nullptr;
    float* smooth_ = nullptr;
    SampleSetPool* pool_ = nullptr;
    Coefficients k_{};

    // states
    float gain_[kChannels], fastGain_[kChannels], fastGainAtStart_[kChannels];
    float softRamp_[kChannels], fastReleaseRamp_[kChannels], burstWeight_[kChannels];
    float limiterGain_[kChannels], inertiaSum_[kChannels], fastInertiaSum_[kChannels];
    uint32_t histogramSeed_[kChannels] = {};

    // static curve and its cache
    float curveAbove_[kCurvePoints];
    float curveKnee_[kCurvePoints];
    float curveKey_[3];
    // spectral weighting and its cache
    float spectralWeights_[kMaxLength / 2 + 1];
    float peqBinCurve_[2304];
    CurveTable peqCurve_;
    float weightRate_ = -1.0f;
    uint8_t weightHead_ = 0, weightBass_ = 0, weightPeq_ = 0;
    int32_t weightCounter_ = 0;
    int weightLength_ = -1;
    // shape tables: attack, release, fast attack, fast release
    float shape_[4][kShapePoints];
    float shapeKey_[4][2];
    int shapeRebuilds_ = 0;
    static constexpr int kCurvePairs = kCurvePoints - 1;
    static constexpr int kShapePairs = kShapePoints - 65;
    alignas(16) float curvePairs_[2 * 2 * kCurvePairs];
    alignas(16) float attackPairs_[2 * kShapePairs];
    alignas(16) float releasePairs_[2 * kShapePairs];
    bool laneTablesStale_ = true;

    AlignedArray<float> detector_, tail_, gainBuffer_, gainArray_;
    // Per channel kChunkWork floats of scratch: detectPeak's chunk sums,
    // peaks and magnitudes, then (as the first lane of a group of
    // chunkGainsInLanes, whose (compressor, channel) pairs only their own
    // thread runs) the group's lane-interleaved arrays.
    static constexpr int kLaneChunks = kMaxLength / 8;
    static constexpr int kChunkWork = 2 * 4 * kLaneChunks;
    static_assert(3 * kMaxChunks <= kChunkWork);
    AlignedArray<float> chunkWork_;

    // chunk mode, per channel
    struct ChunkState {
        float peak, heldA, slopeA, heldB, slopeB, tracker, slow, fast, previousGain, accumulated, release;
        uint32_t levels[kLevelBins];
    };
    ChunkState chunk_[kChannels];
    AlignedArray<float> previousChunkLevel_;  // kMaxChunks per channel
    AlignedArray<float> chunkScratch_;        // four areas of kMaxChunks per channel
    float chunkRise_[kMaxChunks + 1], chunkFall_[kMaxChunks + 1];
    int chunkKey_[3];
};

}  // namespace brevant
