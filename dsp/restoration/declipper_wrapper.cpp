/*
 * Runs one block through a Declip and writes the result back over the input, with the window
 * bookkeeping around it. process picks a weight table and its reciprocal, borrows four buffers
 * from the block's pool, hands them to Declip, then refreshes the display capture and peak levels
 * before it copies the repaired samples back. reset clears that display state and asks for a peak
 * restart, which the next completed block carries out. Display data crosses threads through
 * atomics, and process stores captureReady last of them.
 */
#include "dsp/restoration/declipper_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/stage/sample_pool.h"

namespace brevant {

// Zeroes the two tables here because reset leaves them alone; process refills them only when
// inputAlreadyChanged is set.
DeclipperWrapper::DeclipperWrapper() {
    std::memset(weightWindow, 0, sizeof weightWindow);
    std::memset(windowReciprocal, 0, sizeof windowReciprocal);
    DeclipperWrapper::reset();
}

void DeclipperWrapper::reset() {
    Audio::reset();
    useAuxiliaryThreads = true;
    rewindowInput = false;
    inputAlreadyChanged = false;
    // With this flag and captureHold clear, the next block run in mode 1 takes a fresh capture.
    captureReady.store(false, std::memory_order_release);
    captureHold.store(false, std::memory_order_release);
    peaksValid.store(false, std::memory_order_relaxed);
    for (auto& p : peaks) p.store(0.0f, std::memory_order_relaxed);
    captureZoom = 0;
    captureLength = 2;
    std::memset(capture, 0, sizeof capture);
    restartPeaks.store(true, std::memory_order_release);
}

void DeclipperWrapper::process(const StageContext& context, const StageContext* columns, WorkerGrid* grid,
                               int row, const BlockDesc& desc, float* fftScratch, float* block,
                               Declip& declip, int count) {
    if (desc.windows == nullptr || desc.pool == nullptr || block == nullptr) return;
    // The channel stores hold spectra of 256 to 4,096 points.
    if (desc.exponent < 8 || desc.exponent > Declip1Ch::kMaxOrder) return;
    count = std::clamp(count, 0, Declip::kChannels);
    attachBlock(context);
    if (desc.exponent != order) Audio::setBlockBits(desc.exponent);
    if (declip.order != order) declip.setBlockBits(order);
    sampleRate = desc.rate;
    declip.sampleRate = desc.rate;
    const int N = length;
    const BlockWindows& bw = *desc.windows;

    const float* weight;
    const float* reciprocal;
    // An unchanged block can use a ready-made table: the lifted ramp if it is rewindowed below,
    // the plain ramp otherwise.
    if (!inputAlreadyChanged) {
        weight = rewindowInput ? bw.liftedRamp() : bw.ramp();
        reciprocal = rewindowInput ? bw.exactInverseLifted() : bw.exactInverseRamp();
    } else {
        // An earlier step changed the block: lift the window by how far the
        // block's edges are from 0, relative to its peak.
        float e = 0.0f, P = 1.0f;
        for (int c = 0; c < count; ++c) {
            const float* x = block + static_cast<size_t>(kPlaneStride) * c;
            e = std::max({e, std::fabs(x[0]), std::fabs(x[N - 1])});
            for (int i = 0; i < N; ++i) P = std::max(P, x[i]);
        }
        // With e = 0.05 and P = 1, k is 0.2: a window value of 0 becomes 0.2 and 1 stays 1, so the
        // reciprocal peaks at 5. With edges at 0 the plain ramp remains, and the floor of 1e-10
        // keeps the division finite. The cap of 0.5 is reached at e / P = 0.125.
        const float k = std::min(4.0f * e / P, 0.5f);
        const float* w = bw.ramp();
        for (int i = 0; i < N; ++i) {
            weightWindow[i] = w[i] * (1.0f - k) + k;
            windowReciprocal[i] = 1.0f / std::max(weightWindow[i], 1e-10f);
        }
        weight = weightWindow;
        reciprocal = windowReciprocal;
    }

    SampleSetPool* pool = desc.pool;
    float* copy = claim_ss_named(pool, "DeclipperWrapper::incoming_copy");
    float* declipped = claim_ss_named(pool, "incoming_declipped");
    float* copy2 = claim_ss_named(pool, "DeclipperWrapper::incoming_copy_2");
    float* temp = claim_ss_named(pool, "DeclipperWrapper::temp");
    // All four buffers are needed. The block is altered only after this check, so a failed claim
    // leaves its samples, the peaks and the capture as they were.
    const bool claimed = copy && declipped && copy2 && temp;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    if (claimed) {
        // The copy is taken before the lift below, so Declip receives the block as it arrived
        // beside the rewindowed one.
        for (int c = 0; c < count; ++c)
            std::memcpy(copy + static_cast<size_t>(kPlaneStride) * c,
                        block + static_cast<size_t>(kPlaneStride) * c, bytes);
        if (rewindowInput) {
            const float* pre = bw.liftedOverRamp();
            for (int c = 0; c < count; ++c) {
                float* x = block + static_cast<size_t>(kPlaneStride) * c;
                for (int i = 0; i < N; ++i) x[i] *= pre[i];
            }
        }
        // weight and reciprocal may point into this object's own tables, which a later call can
        // rewrite, so they hold for this block only.
        declip.weight = weight;
        declip.reciprocal = reciprocal;
        declip.windowSum = bw.rampSum();
        declip.changeWeight = bw.innerInverseRamp();
        declip.useAuxiliaryThreads = useAuxiliaryThreads;
        declip.process(context, columns, grid, row, fftScratch, block, declipped, copy, copy2, temp,
                       desc.overlap, desc.overlap2, count);
    }
    if (temp) release_ss(pool, temp);
    if (copy2) release_ss(pool, copy2);
    if (!claimed) {
        // A missing buffer passes the block through.
        if (copy) release_ss(pool, copy);
        if (declipped) release_ss(pool, declipped);
        return;
    }

    if (declip.mode == 1 && !captureReady.load(std::memory_order_acquire) &&
        !captureHold.load(std::memory_order_acquire)) {
        // Lengths are rounded down to a multiple of 8. N = 4096 gives L = 2368, captureZoom = 2368
        // - 1216 = 1152 and a start s of 864; N = 1024 gives L = 1024, zoom 0 and start 0.
        const int L = std::min(N, kCapture) / 8 * 8;
        captureLength = L;
        captureZoom = L - std::min(N, kInnerCapture) / 8 * 8;
        const int s = (N - L) / 2;
        for (int c = 0; c < 2; ++c) {
            // For a mono block the right traces index channel 0, which keeps the pointers in
            // range, but present is false and they are filled with zeros.
            const int ch = std::min(c, std::max(count - 1, 0));
            const bool present = c < count;
            const float* x = block + static_cast<size_t>(kPlaneStride) * ch;
            const float* y = declipped + static_cast<size_t>(kPlaneStride) * ch;
            const Declip1Ch& one = declip.channels[ch];
            for (int i = 0; i < L; ++i) {
                const int at = s + i;
                // reciprocal belongs to the weighting Declip worked with, so both signals are read
                // before the step below rescales declipped.
                capture[kInputLeft + c][i] = present ? x[at] * reciprocal[at] : 0.0f;
                capture[kDetiltedLeft + c][i] = present ? one.stores.firstCache[at] : 0.0f;
                capture[kUpperLeft + c][i] = present ? one.upperVeil[at] : 0.0f;
                capture[kLowerLeft + c][i] = present ? one.lowerVeil[at] : 0.0f;
                capture[kOutputLeft + c][i] = present ? y[at] * reciprocal[at] : 0.0f;
                capture[kRepairedLeft + c][i] = present && declip.keepMask[ch][at] == 0 ? 1.0f : 0.0f;
            }
        }
    }

    // Counterpart of the lift before Declip: it takes the output from the lifted ramp back to the
    // plain one.
    if (rewindowInput) {
        const float* post = bw.rampOverLifted();
        for (int c = 0; c < count; ++c) {
            float* y = declipped + static_cast<size_t>(kPlaneStride) * c;
            for (int i = 0; i < N; ++i) y[i] *= post[i];
        }
    }
    release_ss(pool, copy);

    const bool restart = restartPeaks.load(std::memory_order_acquire);
    for (int c = 0; c < 2; ++c) {
        const bool present = c < count && declip.mode == 1;
        const float in = present ? declip.channels[c].inputPeak : 0.0f;
        const float out = present ? declip.channels[c].outputPeak : 0.0f;
        // Slots 0 and 1 hold input peaks, 2 and 3 output peaks. An old 0.8 survives a new 0.5
        // unless a restart is due, which stores 0.5. An absent channel or another mode contributes
        // 0.
        for (const auto& [slot, v] : {std::pair<int, float>{c, in}, std::pair<int, float>{2 + c, out}}) {
            const float old = peaks[slot].load(std::memory_order_relaxed);
            peaks[slot].store(restart ? v : std::max(old, v), std::memory_order_relaxed);
        }
    }
    restartPeaks.store(false, std::memory_order_release);
    peaksValid.store(true, std::memory_order_relaxed);
    // The release store follows the capture and peak writes, so a thread that acquires the flag
    // sees them too.
    captureReady.store(true, std::memory_order_release);

    // The block is overwritten this late because the capture still reads the input from it.
    for (int c = 0; c < count; ++c)
        std::memcpy(block + static_cast<size_t>(kPlaneStride) * c,
                    declipped + static_cast<size_t>(kPlaneStride) * c, bytes);
    release_ss(pool, declipped);
}

}  // namespace brevant
