/*
 * Sets up the state and memory of a clipper that works with two FFT work buffers. Construction
 * fills the settings and tables and can leave the large buffers for later; makeBuffers then
 * allocates them once and raises a flag when all are in place. Before a block is processed,
 * attachBlock stores what that block needs, without copying the settings or slots. The destructor
 * takes down rf before the work buffers it was built on.
 */
#include "dsp/clip/clip_pair.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/fft/fft.h"

namespace brevant {

Clip2Ch::Clip2Ch(bool withBuffers) {
    if (withBuffers) makeBuffers();
    reset();
    // reset() touches none of the tables below, so a later reset keeps whatever they hold by then.
    for (auto& p : slewTable) {
        p[0] = -2.0f;
        p[1] = 2.0f;
    }
    std::fill(std::begin(marksA), std::end(marksA), -1.0f);
    std::fill(std::begin(marksB), std::end(marksB), -1.0f);
    std::memset(countersA, 0, sizeof countersA);
    std::memset(countersB, 0, sizeof countersB);
    std::memset(flags, 0, sizeof flags);
    count = 100;
    for (auto& p : indexPairs) p[0] = p[1] = -1;
}

void Clip2Ch::makeBuffers() {
    // A repeated call returns here, so buffers already in use are not replaced.
    if (buffersMade_.load(std::memory_order_relaxed)) return;
    pairWork[0] = alloc_fft_work_buffer();
    pairWork[1] = alloc_fft_work_buffer();
    try {
        StageContext first{nullptr, pairWork[0]};
        rf = std::make_unique<Rf>(first, pairWork[1]);
    } catch (const std::bad_alloc&) {
        // rf stays null after this, so code that uses it must test it first, as the secondWork
        // line below does.
        rf.reset();  // the composite work that needs it is not available
    }
    workA.allocate(kWorkFloats);
    workB.allocate(kWorkFloats);
    if (rf) rf->secondWork = pairWork[1];
    constexpr size_t kQuad = 4 * Rf::kMaxBlock + 8;
    constexpr size_t kOver = 16 * Rf::kMaxBlock + 8;
    residue.allocate(kOver);
    // With a kMaxBlock of 1024, kOver is 16392 and this gets 16392 / 32 + 8 = 520.
    maskExcess.allocate(kOver / 32 + 8);
    over_.allocate(kOver);
    inputSpectra_.allocate(2 * kQuad);
    correctionSave_.allocate(2 * kQuad);
    for (int k = 0; k < 2; ++k) {
        quad_[k].allocate(kQuad);
        downSpectrum_[k].allocate(kOver);
        spikeOut_[k].allocate(kOver);
        for (int c = 0; c < 2; ++c) {
            stereoSpectra_[k][c].allocate(kQuad);
            commitSpectra_[k][c].allocate(kQuad);
        }
        compositeSpectra_[k][0].allocate(2 * kQuad);
        compositeSpectra_[k][1].allocate(kOver);
    }
    for (int c = 0; c < 2; ++c) {
        highBandSpectra[c].allocate(Rf::kMaxBlock + 8);
        highBandSignal[c].allocate(Rf::kMaxBlock + 8);
    }
    // Stored last with release order: a thread that reads true with acquire order also sees the
    // finished allocations.
    buffersMade_.store(true, std::memory_order_release);
}

Clip2Ch::~Clip2Ch() {
    rf.reset();
    free_fft_work_buffer(pairWork[0]);
    free_fft_work_buffer(pairWork[1]);
}

void Clip2Ch::reset() {
    multicore = 0;
    partFlag = 0;
    reflectionStrength = 0.1f;
    advancedBassProtection = 1;
    strictClippingFreq1 = 150.0f;
    strictClippingFreq2 = 250.0f;
    highsGapMode = 2;
    highQuality = 0;
    highsClippingLevel = 2.0f;
    upsampledHighsClipping = 0;
    composite = 0;
    compositeAlsoLows = 1;
    bassClippingStrictness = 4;
    highsDistortionStrictness = 3;
    reduceVoiceVibrations = 0;
    highsGapCount = 3;
    highsGapBassPriority = 1.0f;
    highsGapThreshold = 4.0f;
    efficiencyMode = 1;
    truePeakPrecision = 4;
    compositeGain = 1;
    partGain = 1.0f;
    stateFlag = 0;
}

void Clip2Ch::attachBlock(const StageContext& first, const StageContext& second, const ClipSettings* s,
                          const void* slots, int code) {
    // Only the pointers are kept, so settings and slots must outlive their use for this block.
    settings = s;
    auxSlots = slots;
    jobCode = code;
    Audio::attachBlock(first);
    secondFftWork = second.fftWork;
}

}  // namespace brevant
