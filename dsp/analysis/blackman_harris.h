// BlackmanHarris: a windowed spectrum analyser on a block context.  Its
// window is the rising half of a Blackman-Nuttall window (windowed_transform.h)
// of the length its size exponent sets (2^n points, half of them kept,
// shifted down by the shift).  The web writers window their frames with it;
// the declipper's display fills its transform buffer with a stereo frame
// and reads the stereo spectrum storeHistory leaves there.
#pragma once

#include <cstdint>

#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/stage_context.h"

namespace brevant {

class BlackmanHarris : public Audio {
public:
    static constexpr int kMaxSizeBits = 13;  // the buffers hold 8,192 entries
    static constexpr int kMaxEntries = 1 << kMaxSizeBits;
    static constexpr int kFirstSizeBits = 11;

    explicit BlackmanHarris(const StageContext& context);
    ~BlackmanHarris() override = default;

    void reset() override;
    // Windows the stereo frame of the transform buffer's entries (first and
    // third floats: left and right) from both ends and leaves its
    // bin-interleaved stereo spectrum there (forwardFftStereo).
    void storeHistory() override;

    // Nothing when n is the current exponent; otherwise the lengths and
    // configure with the current shift.  n outside 1 .. kMaxSizeBits is
    // limited to it.
    void setSizeBits(int n);
    // M = (N / 2) >> s and the lengths derived from it; the window.
    void configure(int s);
    void computeWindow();
    // The two counters back to 0.
    void clear();

    const float* windowValues() const { return window_.data(); }
    float* transformBuffer() { return transform_.data(); }
    const float* transformBuffer() const { return transform_.data(); }
    const float* windowedPairs() const { return windowed_.data(); }
    int sizeBits() const { return sizeBits_; }
    int windowComputations() const { return windowComputations_; }

    // Glossary: n (sizeBits_) the size exponent, -1 before the first set;
    // s the shift; N = 2^n; M = (N / 2) >> s the window's length; c = 2N -
    // 2M; the counters count frames taken since the last clear.
    int sizeBits_ = -1;
    int shift = 0;
    int n = 0;  // N
    int nMask = 0;
    int nHalf = 0;
    int nHalfMask = 0;
    int m = 0;  // M
    int twoN = 0;
    int c = 0;  // 2N - 2M
    int cPlus1 = 0;
    int cPlus2 = 0;
    int cCopy = 0;
    int twoNLess4M = 0;
    int counters[4] = {};
    bool resultReady = false;
    bool spectrumReady = false;

private:
    AlignedArray<float> transform_;  // kMaxEntries x 4 floats
    AlignedArray<float> windowed_;   // kMaxEntries (left, right) pairs
    AlignedArray<float> window_;     // kMaxEntries / 2 floats
    int windowComputations_ = 0;
};

}  // namespace brevant
