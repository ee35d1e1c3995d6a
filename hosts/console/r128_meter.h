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
    // One sample in 16-bit units at `rate` Hz; only channels 0 and 1 enter
    // the blocks, channels of 8 or more are ignored.
    void addSample(int rate, float sample, int channel);

    const int64_t* histogram() const { return histogram_.get(); }
    // Blocks measured since the last clear.
    int64_t blocks() const { return blocks_; }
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
    // row is padded with zero weights to a multiple of 8 taps.  The room is
    // allocated by the constructor: 4,096 phases of 129 taps (every rate up
    // to 48 kHz on a grid, and the usual higher ones).
    class PhaseTable {
    public:
        static constexpr int kCapacity = Converter::kMaxPhases * 136;

        PhaseTable();
        // Fills the table for `c`'s set-up; false, and the table empty, when
        // `c` has no grid or its phases and taps need more room.
        bool build(const Converter& c);
        bool builtFor(const Converter& c) const {
            return phases_ > 0 && phases_ == c.phases && halfWidth_ == c.halfWidth && ratio_ == c.ratio;
        }
        const float* row(int phase) const { return rows_ + static_cast<size_t>(phase) * static_cast<size_t>(stride_); }
        int stride() const { return stride_; }

    private:
        std::vector<float> storage_;
        float* rows_ = nullptr;  // 32-byte aligned within storage_
        int phases_ = 0;
        int halfWidth_ = 0;
        float ratio_ = 0.0f;
        int stride_ = 0;
    };

    // One output of `c`: from its table when it has one, else evaluated.
    static float resample(Converter& c);
    // One output of `c` with the sinc evaluated for every tap, in double
    // precision (the table's weights are these, rounded to float).
    static float resampleDirect(Converter& c);
    void filterAndGate(float sample, int channel, int count);

private:
    std::array<float, kChannels> weights_{};
    std::array<std::unique_ptr<Converter>, kChannels> converters_;
    // Biquad histories per channel: x[k-1], x[k-2], y[k-1], y[k-2].
    std::array<std::array<double, 4>, kChannels> stage1_{};
    std::array<std::array<double, 4>, kChannels> stage2_{};
    std::vector<float> rings_;  // kChannels x kRing
    std::unique_ptr<int64_t[]> histogram_;
    std::array<int, kChannels> positions_{};
    bool ringFull_ = false;
    int rate_ = -1;
    std::array<float, kChannels> factors_{};
    std::unique_ptr<PhaseTable> table_;
    CoreRandom offsets_{kOffsetSeed};
    int64_t blocks_ = 0;
};

// The meter's arithmetic kernels, in one variant.  Every variant adds in the
// same order (fixed partial sums), so all give the same results.
struct R128Kernels {
    const char* name;
    // Sum of w[k] x[k], k < n, in 4 x 8 float partial sums.
    float (*dot)(const float* w, const float* x, int n);
    // Sum of x[k]^2, k < n, in 8 double partial sums.
    double (*squares)(const float* x, int n);
};
// Every variant this build and processor can run, the plain loops first.
std::vector<R128Kernels> r128KernelVariants();
// The fastest of them.
const R128Kernels& r128Kernels();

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
