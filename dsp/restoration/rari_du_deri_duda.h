// RariDuDeriDuda: restores high frequencies a source has lost by generating
// content an octave above narrow bands of the input (full-wave rectified
// bands), shaped against the input's own spectrum and mixed in above a
// chosen frequency.  One class serves two features: the chain's absolute
// highs (one object, job code 70) and the delossifier's spectral hole filler
// (one object per worker, job code 71, all sharing one HighsHistory).
//
// Before it generates anything the stage measures its own response on pink
// noise ("collection of shape") and derives a correction per bin.
//
// Threads: process runs on a worker; processChannel runs for one channel on
// the worker or one of its grid cells (each touches only its own channel's
// areas).  Objects shared between workers are used in block order (the
// chain's groups); the relay orders the two passes of the fine-window form.
// Nothing is allocated after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/settings/enhancer_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"

namespace brevant {

class WorkerGrid;

// The measures of the highs that several stage objects share: per channel
// (0 and 1 only) two rings of 512 rows of one 1,024-point frame's bin
// magnitudes, a value per row, the ring position, and per column the state
// that carries from block to block (the smoothed tonal ratio and the cut-off
// bin of the hole filler).  Zero-filled at construction.
//
// The rings and row values are what the spectrum displays read while the
// stage writes: each row is published under its own sequence count (odd
// while written) as relaxed atomic words, two bins a word, so a reader's
// copy is never torn; the position is published after the rows before it.
struct HighsHistory {
    static constexpr int kRows = 512;
    static constexpr int kRowFloats = 528;  // 513 used
    static constexpr int kRowBins = 513;
    static constexpr int kRings = 4;  // A0, A1, B0, B1
    static constexpr int kRowWords = (kRowBins + 1) / 2;
    HighsHistory();

    static constexpr int ringA(int channel) { return channel; }
    static constexpr int ringB(int channel) { return 2 + channel; }
    // The writer: bins 0 .. kRowBins - 1 of `values` as row `row` of `ring`.
    void publishRow(int ring, int row, const float* values);
    // A reader: min(count, kRowBins) bins of the row into out, within
    // `attempts` tries; false (out then unspecified) when every try met a
    // write under way.
    bool copyRow(int ring, int row, float* out, int count, int attempts = 64) const;

    std::array<std::array<std::atomic<float>, kRows>, 2> rowValues{};
    std::atomic<int> position{0};  // written by the stage, read by the displays
    int positionCopy = 0;
    std::array<float, 8> tonalRatio{};  // smoothed per column
    std::array<float, 8> cutoffBin{};   // per column
    // The MPEG detection of channels 0 and 1 for the displays: the weight
    // the detection gives the fine shaping, 0 (full band) to 1 (cut off as
    // a lossy coder cuts); 0 while the detection is off.
    std::array<std::atomic<float>, 2> mpegDetection{};

private:
    std::unique_ptr<std::atomic<uint64_t>[]> words_;     // kRings x kRows x kRowWords
    std::unique_ptr<std::atomic<uint32_t>[]> sequence_;  // kRings x kRows
};

// Orders the two passes of the fine-window form between consecutive blocks:
// every column calls it between its passes.  False: the wait timed out.
class PassRelay {
public:
    virtual ~PassRelay() = default;
    virtual bool betweenPasses(int worker, int step) = 0;
};

// A deterministic 15-bit generator (multiplier 214,013, increment 2,531,011).
struct ShapeNoise {
    static constexpr uint32_t kSeed = 0x1F2E3D4Cu;
    uint32_t state = kSeed;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

class RariDuDeriDuda : public Audio {
public:
    static constexpr int kAbsoluteHighsJob = 70;
    static constexpr int kHoleFillerJob = 71;
    static constexpr int kMaxExponent = 12;
    static constexpr int kMinExponent = 8;
    static constexpr int kMaxLength = 1 << kMaxExponent;
    static constexpr int kMaxBins = kMaxLength / 2 + 1;
    static constexpr int kChannels = 8;
    static constexpr int kFrame = 1024;
    static constexpr int kFrameBins = kFrame / 2 + 1;
    static constexpr int kMaxFrames = kMaxLength / 256;
    static constexpr int kShapeSteps = 128;  // channel-blocks of one collection

    RariDuDeriDuda(const RariDuDeriDudaSettings* settings, int jobCode, HighsHistory* history);
    ~RariDuDeriDuda() override;
    RariDuDeriDuda(const RariDuDeriDuda&) = delete;
    RariDuDeriDuda& operator=(const RariDuDeriDuda&) = delete;

    void reset() override;

    // The block entry: input and output areas (channel c at kPlaneStride c,
    // may be the same), the worker's per-channel transform contexts (8), its
    // grid row (null or row < 0: every channel on the caller).  `toggle` is
    // the caller's channel-order flag.
    void process(const StageContext* transformSet, WorkerGrid* grid, int row, const BlockDesc& block,
                 const float* input, float* output, bool differenceOnly, int channels, uint8_t& toggle,
                 bool nested, bool recordHistory, PassRelay* relay = nullptr, int relayWorker = -1,
                 int relayStep = -1);

    // The kernel: one channel of the call process prepared.
    void processChannel(int c);

    // ---- settings and chain values -------------------------------------
    const RariDuDeriDudaSettings* settings;
    HighsHistory* history;
    int jobCode;
    bool useAuxiliaryThreads = true;
    float upperFrequency = 1000000.0f;             // highest source frequency (Hz)
    float detectedFrequency = -1.0f;               // lowest cut-off found in the call (Hz), -1: none
    float publishedFrequency = -1.0f;              // its copy for the chain
    float followFrequency = -1.0f;                 // cut-off to follow (Hz), -1: none
    std::array<float, kChannels> channelFactor{};  // per-channel weight of the fine-window shaping

    // ---- tables, exposed for tests ---------------------------------------
    int shapeCounter = 0;                      // 0 restart, > 0 channel-blocks collected, -1 ready
    int firstBin = 0, lastBin = 0;             // first and last start bin of the source bands
    int bandBins = 64;                         // n: band width in bins at the current L
    float lowerEdge = 0.0f, upperEdge = 0.0f;  // final highpass: silence below, full from
    const float* shapeGainTable() const { return shapeGains_.data(); }  // pairs per bin
    // 1 / (sum of the squared frame windows) per sample: the overlap-add norm.
    const float* frameNormTable() const { return frameNorm_.data(); }
    const float* bandWindowTable() const { return bandWindow_.data(); }
    int historyAdvance = 0;

    // The distance the shaping looks back, in bins: `multiplier` times the
    // spacing of the partials in `levels` [0, count), plus 1.  `scratch`
    // and `logs` hold `count` floats each.
    static int peakDistance(const float* levels, int count, float multiplier, float* scratch, float* logs);

private:
    struct Column;
    void collectShape(const StageContext* transformSet, WorkerGrid* grid, int row, const BlockDesc& block,
                      int channels, uint8_t& toggle);
    void finishShape();
    void buildFrameNorm(bool fine);
    void buildFrameWindow(bool fine);
    void runChannels(WorkerGrid* grid, int row, int channels, uint8_t& toggle);
    int binOf(float hz, int n2) const;

    // kernel parts
    void generate(Column& col, const float* x);
    void shapeLarge(Column& col, int c, const float* x);
    void shapeBins(Column& col, int c, const float* A, float* G, int n, float marker, float* stateRow);
    void recordRow(int c, int frame, const float* A, const float* G);
    void shapeBinsMain(Column& col, const float* A, float* G, int n);
    void shapeBinsAlternate(Column& col, int c, const float* A, float* G, int n, float marker,
                            float* stateRow);
    float tonalMarker(Column& col, int c, const float* spectrum);

    // geometry remembered for the shape, the band window and the gains
    int shapeOverlap_ = -1, shapeExponent_ = -1, shapeFirst_ = -1, shapeLast_ = -1;
    float shapeDistance_ = -1.0f;
    int windowWidth_ = -1, windowExponent_ = -1;
    int normExponent_ = -1, normFine_ = -1;
    int frameWindowFine_ = -1;
    int overlap_ = 0;
    float startFrequency_ = 0.0f;
    bool nested_ = false;
    bool differenceOnly_ = false;
    bool recordHistory_ = false;
    int historyRow_ = 0;
    int frameCount_ = 0;
    const float* input_ = nullptr;
    float* output_ = nullptr;
    float* generated_ = nullptr;
    PassRelay* relay_ = nullptr;
    int relayWorker_ = -1, relayStep_ = -1;
    const float* blockWeight_ = nullptr;
    const float* blockWeightReciprocal_ = nullptr;
    std::array<float, kChannels> columnCutoff_{};
    std::array<std::array<float, HighsHistory::kRowFloats>, 4> historyRows_{};  // channel x 2 + ring
    std::array<float, kFrame> frameWindow_{};
    AlignedArray<float> bandWindow_;
    AlignedArray<float> shapeGains_;
    AlignedArray<float> shapeIn_, shapeOut_;
    AlignedArray<float> frameNorm_;
    AlignedArray<float> noise_;  // collection: noise in, generated out (8 planes each)
    AlignedArray<float> work_;   // per-channel kernel areas
    ShapeNoise random_;
    std::unique_ptr<Column[]> columns_;
};

// values[0 .. n - 1], n <= RariDuDeriDuda::kFrameBins, in descending order,
// as std::sort with std::greater leaves them.
void sortDescending(float* values, int n);

// For each j in [0, n): the maximum of 1 and levels[i], and 1 plus the sum
// of levels[i] in order of i, over i from max(0, j - d) to j - 1 (d >= 1).
void windowPeaksAndSums(const float* levels, int n, int d, float* peaks, float* sums);

// out[i s] = h_i = max(0.5 h_(i-1), p[i s]) for i in [0, count), h_(-1) = 0
// (s = 1 or -1), the values p 0 or more and numbers (infinity allowed).
void halvingPeaks(const float* p, float* out, int count, int s);

// The fine shaping's bin weights X[0 .. n - 1] from the input levels `a`,
// the generated ones `g` and the compared ones `cmp` over windows of d
// bins (1 <= d <= n), capped at z.  `peaks`, `sums` and `products` hold n
// floats each.
void fineWindowWeights(const float* a, const float* g, const float* cmp, int n, int d, float z, float* X,
                       float* peaks, float* sums, float* products);

}  // namespace brevant
