/*
 * Splits the bass off each block, clips it under a window-shaped bound, filters the result and
 * adds the rest of the signal back, after which a Loudness2 limiter compares it with the input.
 * With a deep-bass boost the limiter's output goes on through a sine shaper, and with twoSteps a
 * second, higher band is clipped as well. The stages hand each other output, sometimes as a
 * spectrum and sometimes as time pairs, so their order and mode arguments belong together. Work
 * buffers come from the block's pool, and a stage that gets none is passed over.
 */
#include "dsp/clip/bass_protection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/stage/sample_pool.h"

namespace brevant {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

void setEdges(OutputFilter& f, float lowerHz, float upperHz) {
    f.settings->rampStartHz = lowerHz;
    f.settings->lowpassHz = upperHz;
    f.settings->highpassOn = 0;
}

// Held at 0 .. 100 %, its range: a negative boost from a settings file would
// give a NaN drive, and above 100 the shaper's peak falls toward 0 (at 400 %)
// and its gain toward infinity.
float deepBass(const LoudnessProtectionSettings& s) {
    return std::isnan(s.deepBassBoost) ? 0.0f : std::clamp(s.deepBassBoost, 0.0f, 100.0f);
}

}  // namespace

// Keeps the pointer, not a copy: process reads the record again at every block, so the record must
// outlive this object and a changed setting acts from the next block.
ImprovedLoudnessDistortionProtection::ImprovedLoudnessDistortionProtection(
    const LoudnessProtectionSettings* s)
    : settings(s) {
    // The two splits whose input must stay a time signal keep a spectrum store.
    filterA = std::make_unique<OutputFilter>(0, 0, 0, true);
    filterC = std::make_unique<OutputFilter>(0, 0, 0, true);
    for (auto* f : {&filterB, &filterD, &filterE, &filterF, &filterG, &filterH, &filterI})
        *f = std::make_unique<OutputFilter>(0, 0, 0, false);
    setEdges(*filterC, 125.0f, 175.0f);
    setEdges(*filterH, 0.0f, 125.0f);
    setEdges(*filterI, 125.0f, 250.0f);
    loudnessA.enabled = loudnessB.enabled = 1;
    // Matches no block exponent, so the first process call sets the lengths of the filters and
    // limiters.
    order = -1;
}

ImprovedLoudnessDistortionProtection::~ImprovedLoudnessDistortionProtection() = default;

void ImprovedLoudnessDistortionProtection::setBlockBits(int n) {
    Audio::setBlockBits(n);
    for (OutputFilter* f : {filterA.get(), filterB.get(), filterC.get(), filterD.get(), filterE.get(),
                            filterF.get(), filterG.get(), filterH.get(), filterI.get()})
        f->configure(n);
    loudnessA.setBlockBits(n);
    loudnessB.setBlockBits(n);
}

float ImprovedLoudnessDistortionProtection::gainFactor(const LoudnessProtectionSettings& s) {
    const float b = s.clipLevel * 327.68f;
    const float a = std::sqrt(0.01f * deepBass(s));
    const float x = std::clamp(kHalfPi / (b + 1e-25f) * a * 0.0001f, -kHalfPi, kHalfPi);
    const float F = std::sin(x) * b / (std::sin(kHalfPi * a) + 1e-25f) * 10000.0f;
    return 1.0f + (std::max(1.0f, F) - 1.0f) * 1.4f;
}

void ImprovedLoudnessDistortionProtection::process(const StageContext& context, float* filterScratch,
                                                   const BlockDesc& desc, float* spectrum, float* input,
                                                   float* output) {
    if (settings == nullptr || input == nullptr || output == nullptr || desc.pool == nullptr ||
        desc.windows == nullptr)
        return;
    attachBlock(context);
    if (desc.exponent != order) setBlockBits(desc.exponent);
    sampleRate = desc.rate;
    for (OutputFilter* f : {filterA.get(), filterB.get(), filterC.get(), filterD.get(), filterE.get(),
                            filterF.get(), filterG.get(), filterH.get(), filterI.get()})
        f->sampleRate = desc.rate;
    loudnessA.sampleRate = loudnessB.sampleRate = desc.rate;

    const LoudnessProtectionSettings& s = *settings;
    const bool twoSteps = s.twoSteps;
    const float lower = twoSteps ? 62.5f : 125.0f, upper = twoSteps ? 87.5f : 175.0f;
    // The post-filters get twice the edges of their splits, which leaves the clipped band whole
    // and takes off what clipping added higher up. One step splits at 125 to 175 Hz and filters at
    // 250 to 350; two steps start at 62.5 to 87.5 and filter at 125 to 175, the edges at which
    // filterC then splits the second band.
    setEdges(*filterA, lower, upper);
    setEdges(*filterB, 2.0f * lower, 2.0f * upper);
    setEdges(*filterG, 2.0f * filterC->settings->rampStartHz, 2.0f * filterC->settings->lowpassHz);

    const int N = length;
    const int floats = 2 * N;
    // Clip level 100 gives 32,768 with no protection gain and 16,384 with a gain of 1.
    float o = 327.68f * s.clipLevel / (1.0f + bassProtectionGain);
    // The negated test also catches NaN. A bound of 0 silences the band, while a negative or NaN
    // one would break the clamps below, which need low <= high.
    if (!(o >= 0.0f) || std::isinf(o)) o = 0.0f;
    const float boost = deepBass(s);
    const float t = std::sqrt(0.01f * boost);
    const float h = std::sin(kHalfPi * t);
    const float* W = desc.windows->rampStereo();
    const float* U = desc.windows->inverseRampStereo();
    const float* V = desc.windows->flooredRampStereo();
    SampleSetPool* pool = desc.pool;

    // First bass band: split, clip with the window's shape, filter, add back.
    float* u = claim_ss_named(pool, "j_low_arr");
    float* v = claim_ss_named(pool, "j_high_arr");
    // With either buffer lacking, the block passes through unprocessed, and the one that was
    // claimed must still go back to the pool.
    if (u == nullptr || v == nullptr) {
        if (v != nullptr) release_ss(pool, v);
        if (u != nullptr) release_ss(pool, u);
        std::memcpy(output, input, static_cast<size_t>(floats) * sizeof(float));
        return;
    }
    filterA->runFilter(context, filterScratch, spectrum, input, u, v, N, 7, 2, 3);
    // Bass already over the bound at the block's edges flattens the bound.
    const float e0 = std::max(0.0f, std::fabs(u[0]) - o * W[0]);
    const float e1 = std::max(0.0f, std::fabs(u[floats - 1]) - o * W[floats - 1]);
    // B is the larger edge excess as a share of o, at most 1. An excess of half of o gives B 0.5,
    // so the bound runs from 0.5 o where W is 0 up to o where W is 1; B 1 makes it flat at o. The
    // floor of 1 under the division covers o = 0.
    const float B = std::min(1.0f, std::max(e0, e1) / std::max(1.0f, o));
    for (int m = 0; m < floats; ++m) {
        const float bound = o * (B + (1.0f - B) * W[m]);
        u[m] = std::clamp(u[m], -bound, bound);
    }
    filterB->runFilter(context, filterScratch, spectrum, u, nullptr, nullptr, N, 2, 1, 1);
    for (int m = 0; m < floats; ++m) u[m] += v[m];
    release_ss(pool, v);
    // Mode 6 leaves a spectrum in output, which filterH takes as its input; mode 2 leaves time
    // pairs for the second band or the caller. The boost test here must therefore match the one
    // that opens the shaper.
    loudnessA.process(context, pool, u, output, input, boost > 0.0f ? 6 : 2);
    release_ss(pool, u);

    // Deep bass through a sine shaper (the output is a spectrum here).
    if (boost > 0.0f) {
        float* E = claim_ss_named(pool, "j_high_arr1");
        float* C = claim_ss_named(pool, "j_low_arr1");
        if (E != nullptr && C != nullptr) {
            filterH->runFilter(context, filterScratch, spectrum, output, C, E, N, 5, 2, 3);
            // Drive and g are matched so that a sample at the level o comes out at o while smaller
            // ones are raised. At boost 25, t is 0.5 and h 0.707: o reaches the sine as pi/4 and
            // returns as o, and small samples gain about 1.11. U takes the window's shape off
            // before the sine and V puts it back.
            const float drive = kHalfPi / (o + 1e-25f) * t;
            const float g = o / (h + 1e-25f);
            for (int m = 0; m < floats; ++m)
                C[m] = g * std::sin(std::clamp(drive * C[m] * U[m], -kHalfPi, kHalfPi)) * V[m];
            filterI->runFilter(context, filterScratch, spectrum, C, nullptr, nullptr, N, 2, 1, 1);
            for (int m = 0; m < floats; ++m) output[m] = C[m] + E[m];
        } else {
            // Back to time pairs without the shaper.
            filterH->runFilter(context, filterScratch, spectrum, output, nullptr, nullptr, N, 5, 1, 1);
        }
        if (C != nullptr) release_ss(pool, C);
        if (E != nullptr) release_ss(pool, E);
    }

    // Second, higher bass band.
    if (twoSteps) {
        float* D = claim_ss_named(pool, "j_low_arr2");
        float* E = claim_ss_named(pool, "j_high_arr2");
        if (D != nullptr && E != nullptr) {
            filterC->runFilter(context, filterScratch, spectrum, output, D, E, N, 7, 2, 3);
            for (int m = 0; m < floats; ++m) D[m] = std::clamp(D[m], -o * W[m], o * W[m]);
            filterG->runFilter(context, filterScratch, spectrum, D, nullptr, nullptr, N, 2, 1, 1);
            for (int m = 0; m < floats; ++m) D[m] += E[m];
            // loudnessB works with the same pool, so E goes back before the call; the null keeps
            // the release below from returning it twice.
            release_ss(pool, E);
            E = nullptr;
            // Here output is the reference and the result lands in input, hence the copy back.
            loudnessB.process(context, pool, D, input, output, 2);
            std::memcpy(output, input, static_cast<size_t>(floats) * sizeof(float));
        }
        if (E != nullptr) release_ss(pool, E);
        if (D != nullptr) release_ss(pool, D);
    }
}

}  // namespace brevant
