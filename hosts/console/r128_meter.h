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

    // One channel of the sample-rate converter towards 48 kHz: a windowed
    // sinc with a fractional read position.  The sinc is evaluated exactly
    // for every tap (through angle addition on tables of the tap angles).
    struct Converter {
        static constexpr int kRingSize = 1024;
        static constexpr int kMaxHalfWidth = 511;
        std::array<float, kRingSize> ring{};
        std::array<float, kRingSize> window{};
        std::array<float, kRingSize> sinTap{};  // sin(pi fc k), k = -K..K at K + k
        std::array<float, kRingSize> cosTap{};
        std::array<float, kRingSize> weights{};  // scratch of one output
        int halfWidth = 0;                       // K
        float ratio = 1.0f;                      // cut-off fc, min(1, out / in)
        float step = 1.0f;                       // in / out
        int write = 0;
        double read = 0.0;

        void configure(int inRate, int outRate, int width);
        void push(float x) {
            ring[static_cast<size_t>(write)] = x;
            write = (write + 1) & (kRingSize - 1);
        }
        bool isAboveThreshold() const {
            const int d = static_cast<int>(read);
            return ((write - d) & (kRingSize - 1)) > halfWidth;
        }
        void clearState();
    };
    float resample(Converter& c);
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
    CoreRandom offsets_{kOffsetSeed};
    int64_t blocks_ = 0;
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
