// R128Meter: the loudness meter of the console's R128 passes.  Follows
// ITU-R BS.1770: the signal is converted to 48 kHz, K-weighted with the
// 48 kHz coefficients, and mean-square blocks of 400 ms are formed every
// 100 ms.  Instead of a list of block loudnesses it keeps a histogram of
// block levels (bin k: level k/2 in 16-bit units), so the gated loudness can
// be recomputed for any trial gain (r128FindGain).
//
// Level scale: L = RMS of both channels' K-weighted samples over a block,
// in 16-bit units; loudness = 20 log10(L) - 87.99615.
//
// Single-threaded; everything is allocated by the constructor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/core_random.h"
#include "hosts/console/r128_kernels.h"

namespace brevant {

class R128Meter {
public:
    static constexpr int kChannels = 8;
    static constexpr int kBins = 1 << 21;
    static constexpr int kRing = 19200;  // 400 ms at 48 kHz
    static constexpr int kHop = 4800;    // 100 ms
    // Fixed start of the bin-offset sequence: identical runs, identical bins.
    static constexpr uint32_t kOffsetSeed = 0x5EED128u;

    R128Meter();
    virtual ~R128Meter();
    R128Meter(const R128Meter&) = delete;
    R128Meter& operator=(const R128Meter&) = delete;

    // Channel factors from the channel weights.
    void reset();
    // A new measurement: histogram, rings, filter histories, converters
    // and the bin-offset sequence start afresh.
    void clear();
    // One sample in 16-bit units at `rate` Hz (one that is not a number,
    // or is infinite, measures as 0; at a rate to convert, one beyond
    // +-1e30 as +-1e30); only channels 0 and 1 enter the blocks, channels
    // of 8 or more are ignored.  Samples of channels 0 and 1 in turn are
    // queued here, everything else is addOther's.
    void addSample(int rate, float sample, int channel) {
        if (channel == 0 && !held_) {
            held_ = true;
            heldRate_ = rate;
            heldSample_ = sample * factors_[0];
        } else if (channel == 1 && held_ && rate == heldRate_ && queued_ > 0 && rate == queueRate_) {
            held_ = false;
            queue_[static_cast<size_t>(2 * queued_)] = heldSample_;
            queue_[static_cast<size_t>(2 * queued_ + 1)] = sample * factors_[1];
            if (++queued_ == runFrames_) run();
        } else {
            addOther(rate, sample, channel);
        }
    }

    const int64_t* histogram() const {
        settle();
        return histogram_.get();
    }
    // Blocks louder than the histogram reaches (a level of kTopLevel or
    // more), on a logarithmic scale: entry j stands for the level
    // overflowLevel(j), kOverflowSteps entries to the octave; the last
    // entry also holds every block beyond it.
    static constexpr int kOverflowBins = 1 << 16;
    static constexpr int kOverflowSteps = 4096;
    static constexpr double kTopLevel = (kBins - 1) / 2.0;
    static double overflowLevel(int j);
    const int64_t* overflow() const {
        settle();
        return overflow_.get();
    }
    // Blocks measured since the last clear.
    int64_t blocks() const {
        settle();
        return blocks_;
    }
    float channelFactor(int c) const { return factors_[static_cast<size_t>(c)]; }
    std::array<float, kChannels>& channelWeights() { return weights_; }

    class PhaseTable;

    // One channel of the sample-rate converter towards 48 kHz: a windowed
    // sinc with a fractional read position, normalised so that a constant
    // passes with gain 1.
    //
    // Read position: a rate ratio in small whole numbers (in / out = M / L
    // in lowest terms, L at most kMaxPhases; 44.1 kHz: 147 / 160) steps on a
    // grid of L phases, index + phase / L, the phase advancing by M; the
    // weights then take only L distinct sets, which a PhaseTable holds.  Any
    // other ratio advances `read` by `step` and evaluates the sinc for every
    // tap.
    struct Converter {
        static constexpr int kRingSize = 1024;
        static constexpr int kMaxHalfWidth = 511;
        static constexpr int kMaxPhases = 4096;
        // The input ring twice over (entry k also at k + kRingSize), so that
        // the taps of one output are one straight run.
        std::array<float, 2 * kRingSize> ring{};
        std::array<float, kRingSize> window{};
        std::array<double, kRingSize> sinTap{};  // sin(pi fc k), k = -K..K at K + k
        std::array<double, kRingSize> cosTap{};
        int halfWidth = 0;   // K
        float ratio = 1.0f;  // cut-off fc, min(1, out / in)
        float step = 1.0f;   // in / out
        int write = 0;
        double read = 0.0;  // position off the grid
        int phases = 0;     // L; 0: no grid
        int index = 0;      // position on the grid: index + phase / L
        int phase = 0;
        int stepIndex = 0;  // M = stepIndex L + stepPhase
        int stepPhase = 0;
        // The weights of this set-up's phases, when a table holds them.
        const PhaseTable* table = nullptr;

        void configure(int inRate, int outRate, int width);
        void push(float x) {
            ring[static_cast<size_t>(write)] = x;
            ring[static_cast<size_t>(write + kRingSize)] = x;
            write = (write + 1) & (kRingSize - 1);
        }
        int readIndex() const { return phases > 0 ? index : static_cast<int>(read); }
        bool isAboveThreshold() const { return ((write - readIndex()) & (kRingSize - 1)) > halfWidth; }
        // The read position to the next output.
        void advance();
        void clearState();
    };

    // The normalised weights of every phase of a converter on a grid,
    // computed once per set-up in double precision and kept as floats; each
    // row starts on 32 bytes (padded to a multiple of 8 taps).
    //
    // Beside the rows, the same weights laid out for blocks of `lanes`
    // consecutive outputs, one output to a lane: output n of a set-up (from
    // its first) is lane n mod lanes of a block, and its phase and read
    // position follow from n, so blocks come in `patterns` kinds.  For
    // pattern p, w = block(p) holds w[t lanes + o], the weight of output o
    // on the block's t-th sample (from the first output's first tap), t
    // below span().  The room is allocated by the constructor: 4,096 phases
    // of 129 taps (every rate up to 48 kHz on a grid, and the usual higher
    // ones) and blocks of about the same size.
    class PhaseTable {
    public:
        static constexpr int kCapacity = Converter::kMaxPhases * 136;
        static constexpr int kBlockCapacity = 1 << 19;

        PhaseTable();
        // Fills the table for `c`'s set-up, and the blocks for `lanes`
        // when they fit (else patterns() is 0); false, and the table empty,
        // when `c` has no grid or its phases and taps need more room.
        bool build(const Converter& c, int lanes);
        // The blocks follow the step too: rates with one grid of phases
        // (16 and 32 kHz: 3) step through it differently.
        bool builtFor(const Converter& c) const {
            return phases_ > 0 && phases_ == c.phases && halfWidth_ == c.halfWidth && ratio_ == c.ratio &&
                   stepIndex_ == c.stepIndex && stepPhase_ == c.stepPhase;
        }
        const float* row(int phase) const {
            return rows_ + static_cast<size_t>(phase) * static_cast<size_t>(stride_);
        }
        int stride() const { return stride_; }
        int lanes() const { return lanes_; }
        int patterns() const { return patterns_; }
        int span() const { return span_; }
        const float* block(int pattern) const {
            return blocks_ +
                   static_cast<size_t>(pattern) * static_cast<size_t>(span_) * static_cast<size_t>(lanes_);
        }

    private:
        void buildBlocks(const Converter& c, int lanes);

        std::vector<float> storage_;
        float* rows_ = nullptr;  // within storage_, 64-byte aligned, then the blocks
        float* blocks_ = nullptr;
        int phases_ = 0;
        int halfWidth_ = 0;
        float ratio_ = 0.0f;
        int stepIndex_ = 0;
        int stepPhase_ = 0;
        int stride_ = 0;
        int lanes_ = 0;
        int patterns_ = 0;
        int span_ = 0;
    };

    // Two converters of one set-up, from its start, in blocks of outputs:
    // the current block's pattern, the read position of its first output,
    // its outputs so far (lanes) and those of them already given out.
    struct Blocks {
        int pattern = 0;
        int index = 0;
        int lanes = 0;
        int given = 0;
    };
    // Pushes `frames` frames (x: channel 0, channel 1, ...) into c0 and c1
    // and writes their outputs to out0 and out1 (at most `room` each): in
    // blocks of the kernels' lanes, from c0's table (built for those
    // lanes, with blocks).  The two are in step: of one set-up, and moved
    // by this alone since it was set (with `state` fresh then).  ends[f]:
    // the outputs up to the end of frame f.  Returns the count of outputs.
    static int convertInBlocks(Converter& c0, Converter& c1, Blocks& state, const float* x, int frames,
                               float* out0, float* out1, int* ends, int room);
    // One output of `c`: from its table when it has one, else evaluated.
    static float resample(Converter& c);
    // One output of `c` with the sinc evaluated for every tap, in double
    // precision (the table's weights are these, rounded to float).
    static float resampleDirect(Converter& c);
    // K-weights one 48 kHz sample of `channel`, stores it, and measures a
    // block when one is due (`count` channels, the last one closing it).
    void filterAndGate(float sample, int channel, int count);

private:
    // A history of one K-weighting stage, one entry per channel, so that
    // channels 0 and 1 of each value lie side by side: x[k-1], x[k-2],
    // y[k-1], y[k-2].
    struct History {
        std::array<double, kChannels> x1{}, x2{}, y1{}, y2{};
        void clear() { *this = History{}; }
    };
    static constexpr int kRunFrames = 256;    // frames measured in one run
    static constexpr int kRunOutputs = 1024;  // their 48 kHz samples, per channel

    void addOther(int rate, float sample, int channel);
    void setRate(int rate);
    // One input sample of one channel, in the order it came.
    void feed(int rate, float x, int channel);
    // Measures the queued frames, before anything reads the meter: the
    // readings come out as if each sample had been fed on its own, channel
    // 0 of a frame before channel 1.  A reading through a const meter does
    // it too (the meter is never created const: it is fed before it is
    // read).
    void settle() const;
    void run();
    // Converts the run's frames: out0/out1 and, per frame, the count of
    // each channel's samples up to its end (end0/end1).
    void convertRun(int frames, int& n0, int& n1);

    // K-weights n0 and n1 samples of out0/out1 in place.
    void weighRun(int n0, int n1);
    void storeRun(int frames, int n0, int n1);
    // Stores n K-weighted samples of channel 0 or 1; channel 1 closes the
    // blocks (a count of 2).
    void put(int channel, const float* y, int n);
    void store(int channel, double y, int count);
    void measureBlock(int count);

    std::array<float, kChannels> weights_{};
    std::array<float, kChannels> factors_{};
    std::array<std::unique_ptr<Converter>, kChannels> converters_;
    std::unique_ptr<PhaseTable> table_;
    History shelf_;             // K-weighting stage 1
    History highPass_;          // stage 2
    std::vector<float> rings_;  // kChannels x kRing
    // Sums of squares of each 100 ms quarter of each ring, and per ring the
    // quarters written since they were summed (bit q).
    std::array<std::array<double, 4>, kChannels> quarters_{};
    std::array<unsigned, kChannels> stale_{};
    std::unique_ptr<int64_t[]> histogram_;
    int64_t filledLow_ = 0;  // the bins that may hold counts
    int64_t filledHigh_ = kBins - 1;
    std::unique_ptr<int64_t[]> overflow_;
    bool overflowed_ = false;  // overflow_ may hold counts
    std::array<int, kChannels> positions_{};
    bool ringFull_ = false;
    int rate_ = -1;
    CoreRandom offsets_{kOffsetSeed};
    int64_t blocks_ = 0;
    // Channel 0's sample waits for channel 1's; whole frames of the two
    // wait in the queue (interleaved), all at one rate.
    bool held_ = false;
    int heldRate_ = 0;
    float heldSample_ = 0.0f;
    std::array<float, 2 * kRunFrames> queue_{};
    int queued_ = 0;
    int queueRate_ = 0;
    int runFrames_ = kRunFrames;  // frames per run at queueRate_
    // A run's 48 kHz samples and, per frame, where each channel's end.
    std::array<float, kRunOutputs> out0_{}, out1_{};
    std::array<int, kRunFrames> end0_{}, end1_{};
    // Converters 0 and 1 in blocks (on a table with blocks, and nothing
    // else moved them since the rate was set).
    bool inBlocks_ = false;
    Blocks inStep_;
};

// Loudness <-> level on the meter's scale.
float dbToLinear(float db);
float linearToDb(float level);

// The linear gain (2^-22 .. 8 - 2^-22) that brings the gated integrated
// loudness of the measured pass to `target` (a loudness such as -23).
float r128FindGain(const R128Meter& meter, float target);

// The gated integrated loudness of the measured pass.
float r128Loudness(const R128Meter& meter);

// Blocks above the absolute gate (-70) when the pass is scaled by `gain`:
// none means the pass cannot be measured (silence, under 400 ms).
int64_t r128GatedBlocks(const R128Meter& meter, float gain);

}  // namespace brevant
