// Base class of every processing stage: block geometry, the binding to the
// worker's StageContext, thin transform wrappers and the frame machinery of
// frame-based stages.  Block entries of the stages are non-virtual methods
// that begin with attachBlock; nothing here allocates.
#pragma once

#include <cstdint>
#include <new>

#include "engine/stage/aligned.h"
#include "engine/stage/stage_context.h"

namespace brevant {

// Two consecutive floats, left then right.
struct StagePair {
    float l;
    float r;
};

class Audio {
public:
    Audio();
    virtual ~Audio() = default;
    virtual void reset();
    virtual void hook() {}
    // Frame callback of frame-based stages; the base copies the pending frame
    // to the output ring unchanged.
    virtual void storeHistory();

    // Stages are allocated 64-byte aligned.
    static void* operator new(size_t size) {
        return ::operator new(size, std::align_val_t(kEngineAlignment));
    }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t(kEngineAlignment)); }

    // --- geometry -------------------------------------------------------
    void attachBlock(const StageContext& context);
    // The FFT work buffers of a worker's eight per-column contexts, one per
    // channel, for stages that transform channels on the grid threads.
    void attachTransformSet(const StageContext* set);
    void setBlockBits(int n);
    void setFftOrder(int n) { setBlockBits(n); }
    void setBlockBitsWithStep(int n);
    // step = (length / 2) >> k and the frame lengths derived from it.
    void setFrameStep(int k);
    void setStepShift(int k) { setFrameStep(k); }

    // --- transforms (packed layout, forward unscaled, inverse 1/N) ---------
    void fftForward(const float* src, float* dst, int n);
    void fftForward(float* buffer, int n);
    void fftInverse(float* buffer, int n);
    void fftInverseTo(const float* src, float* dst, int n);

    // Interleaved frames <-> the two channel areas (n >= 2).
    void deinterleaveStereo(int n, const float* source);
    void interleaveStereo(int n, float* destination);
    // Bin-interleaved stereo spectra: floats 4k..4k+3 = left bin k, right bin k,
    // bins 0 .. N/2 + 1 (2N + 8 floats).
    void forwardFftStereo(float* destination, int n, const float* source);
    void inverseFftStereo(const float* source, int n, float* destination);

    // Buffer holds N = 2^order samples and room for a N + 8 floats; the result
    // is a N samples at 1/a of the amplitude (a = 2 or 4).
    void upsampleFft(float* buffer, int a);
    // Buffer holds a N samples; gives N samples (a times the amplitude) or,
    // with spectrumOnly, the a N-point spectrum.
    void downsampleFft(float* buffer, int a, bool spectrumOnly);

    // Rate change of one channel by extending its spectrum with zero bins:
    // forward at nIn into `spectrum` (2^nOut + 2 floats), bins above the input
    // Nyquist cleared when the orders change (`recorded` keeps the last pair),
    // inverse at nOut into dst.  Output amplitude 2^(nIn - nOut) of the input.
    void upsampleChannelSpectrum(const float* src, int nIn, float* dst, int nOut, float* spectrum,
                                 int recorded[2]);

    // Bins 0 .. half-1 times the complex conjugate of the response table.
    void multiplyResponse(float* spectrum) const;
    // Each channel plane (kPlaneStride apart) through forward, multiplyResponse,
    // inverse; ascending or descending by `direction`, which is then inverted.
    void applyFrequencyResponse(const StageContext& context, float* planes, int count, bool& direction);

    // --- frame machinery --------------------------------------------------
    // Per interleaved input value: collects frames and runs storeHistory.
    void collectValue(float value);
    // Next output value of the output ring.
    float takeOutput();
    // Ring frames: the new pairs into the ring, the frame from its last N pairs.
    void ringFrame(const StagePair* newPairs, StagePair* fr);
    void buildFrame(StagePair* newPairs, float* spectrum);
    void buildFrameDecimated(StagePair* newPairs, float* spectrum, int k);
    void emitFrame(float* spectrum, StagePair* overlap, int k);
    // Streaming geometry of order o: frames of N = 2^o pairs at a hop of N/2,
    // indexes and counters back to the start, the primed and cleared flags
    // kept.  Up to N = 1,024 the crossfade becomes the fade ramp.
    void setStreamOrder(int o);
    void ensureStreamOrder(int o) {
        if (o != order) setStreamOrder(o);
    }
    // fadeRamp[j] = clamp(1.2 j / H - 0.1, 0, 1) for j < H = N/2: zero over
    // the frame edges the emit fade touches.
    void buildFadeRamp();

    // Fields, as the stages use them (glossary in the comments).
    int doubleLength;         // 2 N, set by setFrameStep
    float sampleRate = 0.0f;  // set by the stage entries from the block descriptor
    int stageWord = 0;
    int delayOffset;            // floats of `pending` passed straight through before the first frame
    int frameFloats;            // interleaved floats per frame; hop = frameFloats / 2 pairs
    int pendingCount;           // floats collected so far
    float meanLeft, meanRight;  // channel means removed from the current frame
    uint8_t stageByte = 0;
    uint8_t buffersCleared = 0;
    uint8_t longFade = 0;  // edge fades over 0.25 instead of 0.085 of the step
    int frameMode;         // 0 windowed history frames, > 0 ring frames
    int ringDelay;         // frames between a ring frame's emitted segment and its end
    int order;             // log2 of the block length
    uint8_t multicore = 0;
    float* fftWork = nullptr;
    float* channelFftWork[8] = {};  // set by attachTransformSet
    int stepShift = 0;              // the shift setFrameStep applied
    float* leftArea = nullptr;
    float* rightArea = nullptr;
    StagePair* blockBuffer = nullptr;
    int length;                      // N
    int step;                        // S: overlap of consecutive windowed frames
    int mask;                        // N - 1
    int half;                        // N / 2
    int halfMask;                    // N / 2 - 1
    int ringLength;                  // floats in outRing
    uint8_t started;                 // first frame's worth of input collected
    int ringCount = 0;               // new pairs per ring frame (n)
    int ringPos;                     // write position in frameRing
    float* pending = nullptr;        // pending interleaved input, at least 2 N floats
    float* outRing = nullptr;        // output ring, ringLength floats
    float* spare = nullptr;          // 4 N floats cleared before the first frame
    const float* window = nullptr;   // crossfade window of S values
    float* fadeRamp = nullptr;       // the streaming crossfade, N/2 values (at most 512)
    StagePair* frameRing = nullptr;  // N pairs for ring frames
    StagePair* fadeTail = nullptr;   // n pairs kept from the previous ring frame
    int writePos;
    int readPos;
    int readStep;  // 0 until the first frame was processed
    int stageWords[2];
    // Response table of the phase stages: real and imaginary parts, 2,048 each.
    const float* responseRe = nullptr;
    const float* responseIm = nullptr;

    static constexpr int kResponseBins = 2048;

private:
    StagePair* frame() { return blockBuffer; }
    void outPut(float v);
};

}  // namespace brevant
