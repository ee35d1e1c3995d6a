/*
 * Repairs clipping or coarse quantization in one block of up to eight channels. process first
 * stores the block's pointers, the bounded settings and the iteration count in members and channel
 * objects, because processChannel takes nothing but a channel number and reads the rest from
 * there. With the grid the channels run through processChannel; without it the caller runs them
 * itself, and the declipper form then analyses them in pairs. Channels write into separate planes
 * of this object, and the output plane is filled from these at the end.
 */
#include "dsp/restoration/declip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/framework/worker_grid.h"
#include "engine/stage/bounded_int.h"
#include "engine/stage/finite_or.h"

namespace brevant {

namespace {

// Ranges the arithmetic needs, applied where the settings are read.
DeclipSettings clamped(const DeclipSettings& s) {
    DeclipSettings c = s;
    c.quality = std::clamp(finiteOr(s.quality, 25.0f), 1.0f, 40.0f);
    c.maxDistortion = std::clamp(finiteOr(s.maxDistortion, 0.11f), 0.01f, 0.25f);
    c.stepReduction = std::clamp(finiteOr(s.stepReduction, 0.87f), 0.0f, 0.99f);
    c.mp3DirtySamples = std::clamp(s.mp3DirtySamples, 0, 100);
    c.ignorePercentLong = std::clamp(finiteOr(s.ignorePercentLong, 0.31f), 0.0f, 1.0f);
    c.ignorePercentShort = std::clamp(finiteOr(s.ignorePercentShort, 0.62f), 0.0f, 1.0f);
    return c;
}

// A block's peak as the detector takes it (it only compares it with 8,192
// and 16,384): bounded before the conversion, so an infinite or huge peak
// counts as loud.
int peakLevel(float peak) {
    return bounded_int(peak, 0, 1 << 24, 1 << 24);
}

}  // namespace

Declip::Declip(const DeclipSettings* settings) : declipSettings(settings) {
    jobCode = kDeclipJob;
    init();
}

Declip::Declip(const DequantizerSettings* settings) : dequantizerSettings(settings) {
    jobCode = kDequantizeJob;
    init();
}

// The mode follows declipSettings, so the constructors set their settings pointer before they call
// this.
void Declip::init() {
    mode = declipSettings != nullptr ? 1 : 2;
    reset();
    block_ = incoming_ = nullptr;
    scratchA_ = scratchB_ = nullptr;
    overlaps[0] = overlaps[1] = 0;
    std::memset(unwindowed_, 0, sizeof unwindowed_);
    std::memset(results_, 0, sizeof results_);
    std::memset(raw_, 0, sizeof raw_);
    std::memset(keepMask, 1, sizeof keepMask);
}

// Goes through setBlockBits, so the channels also forget their histogram rings and tilt estimates,
// even when the block size stays the same.
void Declip::reset() {
    Audio::reset();
    useAuxiliaryThreads = true;
    setBlockBits(order);
}

void Declip::setBlockBits(int n) {
    for (Declip1Ch& ch : channels) ch.setBlockBits(n);
    Audio::setBlockBits(n);
}

int Declip::declipIterations(const DeclipSettings& settings) {
    const DeclipSettings s = clamped(settings);
    // Quality is cut to a whole even number, so 25 gives d = 24. A loop below then moves D across
    // 0.1 in factors of 0.825^2 and d by 2 a pass: a maxDistortion of 0.11 takes one pass and ends
    // at d = 26, while 0.01 takes six and ends at d = 12.
    int d = static_cast<int>(s.quality);
    d -= d % 2;
    float D = s.maxDistortion;
    if (D > 0.1f) {
        while (D > 0.1f) {
            D *= 0.6806249618530273f;  // 0.825^2
            d += 2;
        }
    } else {
        while (D < 0.1f) {
            D *= 1.4692379236221313f;  // 1 / 0.825^2
            d -= 2;
        }
    }
    // stepReduction^N about 0.825^d: the last threshold ends near the same
    // fraction of the spectral peak whatever the first threshold and the step.
    const auto perStep =
        static_cast<float>(std::log(static_cast<double>(s.stepReduction)) * -5.198264602161067);
    // perStep is how many factors of 0.825 one threshold step is worth. With d = 26 and a step of
    // 0.87 it is about 0.724, so N is about 36.4 and 36 iterations run. The step is at most 0.99,
    // which keeps perStep above zero; a step of 0 makes it infinite and leaves N at 0.5.
    const float N = static_cast<float>(d) / perStep + 0.5f;
    const int n = std::isfinite(N) ? static_cast<int>(std::trunc(std::clamp(N, -1e6f, 1e6f))) : 0;
    // A low quality with a small distortion bound makes d, and so n, negative; eight iterations
    // are the floor.
    return std::max(n, 8);
}

int Declip::dequantizeIterations(const DequantizerSettings& s, float* geometricSum) {
    const float B = std::clamp(finiteOr(s.stepReduction, 0.71f), 0.0f, 0.99f);
    const float T = 1.0f - std::clamp(finiteOr(s.quality, 0.8f), 0.0f, 1.0f);
    int n = 0;
    float F = 1.0f + B;
    if (B > T) {
        float C = B;
        do {
            C *= B;
            ++n;
            F += C;
        } while (C > T && n < 40);
    }
    if (geometricSum) *geometricSum = F;
    return n;
}

void Declip::process(const StageContext& context, const StageContext* columns, WorkerGrid* grid, int row,
                     float* fftScratch, const float* block, float* result, const float* incomingCopy,
                     float* scratchA, float* scratchB, int overlap1, int overlap2, int count) {
    count = std::clamp(count, 0, kChannels);
    attachBlock(context);
    for (int c = 0; c < kChannels; ++c) {
        channels[c].attachBlock(context);
        if (columns != nullptr && columns[c].fftWork != nullptr) channels[c].fftWork = columns[c].fftWork;
    }
    block_ = block;
    incoming_ = incomingCopy;
    scratchA_ = scratchA;
    scratchB_ = scratchB;
    fftScratch_ = fftScratch;
    overlaps[0] = overlap1;
    overlaps[1] = overlap2;
    channelCount = count;
    const int N = length;

    if (mode == 1) {
        const DeclipSettings s = clamped(*declipSettings);
        for (int c = 0; c < count; ++c) {
            Declip1Ch& ch = channels[c];
            ch.sampleRate = sampleRate;
            ch.dc = s;
            ch.weight = weight;
            ch.reciprocal = reciprocal;
            ch.changeWeight = changeWeight;
            ch.windowSum = windowSum;
            const float* x = block + static_cast<size_t>(kPlaneStride) * c;
            float* u = unwindowed(c);
            std::memcpy(raw(c), x, sizeof(float) * static_cast<size_t>(N));
            // A NaN sample leaves the peak as it was, because std::max keeps its first argument
            // when the comparison fails.
            float peak = 0.0f;
            for (int i = 0; i < N; ++i) {
                u[i] = x[i] * reciprocal[i];
                peak = std::max(peak, std::fabs(u[i]));
            }
            channelPeak[c] = peak;
        }
        std::fill(std::begin(gainCap), std::end(gainCap), 0.0f);
        iterations = declipIterations(s);
    } else {
        float F = 1.0f;
        const DequantizerSettings& s = *dequantizerSettings;
        iterations = dequantizeIterations(s, &F);
        for (int c = 0; c < count; ++c) {
            Declip1Ch& ch = channels[c];
            ch.sampleRate = sampleRate;
            // The range and the fallback must match those in dequantizeIterations: F sums powers
            // of this factor, and dqFirstStep is divided by F so that the shrink steps together
            // come to no more than reductionStart.
            ch.dqStepReduction =
                std::clamp(std::isfinite(s.stepReduction) ? s.stepReduction : 0.71f, 0.0f, 0.99f);
            ch.dqInputBits = s.inputBits;
            ch.dqMaxReduction = std::max(0.0f, std::isfinite(s.maxReduction) ? s.maxReduction : 2.0f);
            ch.dqFirstStep = (std::isfinite(s.reductionStart) ? s.reductionStart : 1.0f) / F;
            ch.dqBlockSizes = s.blockSizes;
            ch.weight = weight;
            ch.reciprocal = reciprocal;
            ch.changeWeight = changeWeight;
            ch.windowSum = windowSum;
            std::memcpy(raw(c), block + static_cast<size_t>(kPlaneStride) * c,
                        sizeof(float) * static_cast<size_t>(N));
        }
    }

    for (int c = 0; c < count; ++c) accepted[c] = false;
    if (useAuxiliaryThreads && grid != nullptr && count > 0) {
        uint8_t order = 0;
        grid->dispatch(row, jobCode, count, true, order);
    } else if (mode == 1) {
        // Two channels at a time: their veils run side by side.
        int c = 0;
        for (; c + 2 <= count; c += 2)
            Declip1Ch::analysePair(channels[c], unwindowed(c), peakLevel(channelPeak[c]), channels[c + 1],
                                   unwindowed(c + 1), peakLevel(channelPeak[c + 1]), veilLanes_);
        if (c < count) channels[c].analyse(unwindowed(c), peakLevel(channelPeak[c]));
        for (int c = 0; c < count; ++c) {
            const size_t at = static_cast<size_t>(kPlaneStride) * c;
            accepted[c] = channels[c].reconstruct(block + at, raw(c), results(c), iterations, &gainCap[c],
                                                  incomingCopy + at, scratchA + at, scratchB + at, overlap1,
                                                  overlap2, false);
        }
    } else {
        for (int c = 0; c < count; ++c) processChannel(c);
    }

    for (int c = 0; c < count; ++c) {
        const size_t at = static_cast<size_t>(kPlaneStride) * c;
        if (mode == 1) {
            // A rejected reconstruction stops before its last limit and leaves no usable result in
            // its plane, so the channel gets back the input saved in raw before the work began.
            std::memcpy(result + at, accepted[c] ? results(c) : raw(c),
                        sizeof(float) * static_cast<size_t>(N));
            // The first N bytes are refreshed; the rest of a row keeps what an earlier, longer
            // block or init left there.
            std::memcpy(keepMask[c], channels[c].keep, static_cast<size_t>(N));
        } else {
            std::memcpy(result + at, results(c), sizeof(float) * static_cast<size_t>(N));
        }
    }
}

void Declip::processChannel(int c) {
    // Columns past the block's channel count return at once, since their planes and settings were
    // not prepared for this block.
    if (c < 0 || c >= channelCount) return;
    const size_t at = static_cast<size_t>(kPlaneStride) * c;
    if (mode == 1) {
        channels[c].analyse(unwindowed(c), peakLevel(channelPeak[c]));
        accepted[c] =
            channels[c].reconstruct(block_ + at, raw(c), results(c), iterations, &gainCap[c], incoming_ + at,
                                    scratchA_ + at, scratchB_ + at, overlaps[0], overlaps[1], false);
    } else {
        channels[c].dequantize(fftScratch_ + at, raw(c), results(c), iterations, scratchB_ + at);
    }
}

}  // namespace brevant
