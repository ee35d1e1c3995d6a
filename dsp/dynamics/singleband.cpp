/*
 * Two broadband gain stages. SinglebandFinalAgc passes its settings to an Agc before each block;
 * Singleband follows the level sample by sample with one gain slot, or two, and scales the block
 * in place. Its detector crossfades the block's start with the tail kept from the previous one,
 * and its state is saved where the next block begins.
 */
#include "dsp/dynamics/singleband.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/agc_level.h"

namespace brevant {

SinglebandFinalAgc::SinglebandFinalAgc(const SinglebandFinalAgcSettings* s)
    : agc(std::make_unique<Agc>()), settings(s) {
    SinglebandFinalAgc::reset();
}

// The fixed parameters are set after the Agc's own reset, so they hold whatever that leaves
// behind.
void SinglebandFinalAgc::reset() {
    agc->reset();
    agc->gateLevel = 0.0f;
    agc->channelSeparation = 1.0f;
    agc->softTarget = false;
    agc->scale100 = true;
}

void SinglebandFinalAgc::process(const StageContext& context, const BlockDesc& desc, float*,
                                 const float* detector, const float* input, float* output, int n) {
    if (settings == nullptr) return;
    Agc& a = *agc;
    // Copied on every call, so a changed setting takes effect with the next block.
    a.upSpeed = settings->upSpeed;
    a.downSpeed = settings->downSpeed;
    a.targetLevel[0] = a.targetLevel[1] = agcTargetLevel(settings->target);
    a.peakCeiling[0] = a.peakCeiling[1] = settings->peakCeiling;
    a.process(context, desc, detector, input, output, n, 0.0f, false);
}

Singleband::Singleband(const SinglebandSettings* s) : settings(s) {
    Singleband::reset();
}

void Singleband::reset() {
    stageByte = 0;
    channelSlots = 1;
    // The index advances before use, so the first sample lands in slot 0.
    slotIndex = 1;
    for (int k = 0; k < 2; ++k) ramp[k] = savedGain[k] = savedRamp[k] = 1.0f;
}

void Singleband::process(const BlockDesc& desc, float* block, int n) {
    overlap = desc.overlap;
    processBlock(desc, block, n);
}

void Singleband::singlebandFollow(float x) {
    const SinglebandSettings& s = *settings;
    slotIndex = (slotIndex + 1) & (channelSlots - 1);
    const int k = slotIndex;
    const float t = static_cast<float>(s.threshold);
    // compressLimit adds a constant to the level. With a threshold of 1000, no such addition and a
    // sample of 2000, the gain heads for 0.5; from 1, a downSpeed of 0.5 takes it to 0.75.
    const float d = std::fabs(x) + t * s.compressLimit;
    if (d * gain[k] > t) {
        gain[k] += (t / d - gain[k]) * s.downSpeed;
        // A gain held at the floor keeps its release ramp.
        if (s.gainFloor > gain[k])
            gain[k] = s.gainFloor;
        else
            ramp[k] = 0.0f;
    }
    // After an attack the release speed builds up again from zero, by twice upSpeed per step.
    ramp[k] = std::min(1.0f, ramp[k] + 2.0f * s.upSpeed);
    gain[k] += (s.maxVolume - gain[k]) * s.upSpeed * ramp[k];
}

void Singleband::processBlock(const BlockDesc& desc, float* block, int n) {
    if (settings == nullptr || block == nullptr || desc.windows == nullptr) return;
    n = std::min(n, kMaxBlock);
    channelSlots = channelSlots == 2 ? 2 : 1;
    const int v = std::clamp(overlap, 0, n);
    const int m = n - v;
    const float* c = desc.windows->analysisOverRamp();
    const float* a = desc.windows->inverseSharpRamp();
    for (int k = 0; k < 2; ++k) {
        gain[k] = savedGain[k];
        ramp[k] = savedRamp[k];
    }
    const float u = std::sqrt(1.0f + std::max(0.0f, settings->compressLimit));
    // With one slot both channels use gain 0; with two, the right one uses gain 1.
    const int second = (channelSlots + 1) % 2;
    // Without overlap the next block follows on from the last pair.
    const int savePoint = std::min(m, n - 1);
    for (int i = 0; i < n; ++i) {
        float& L = block[2 * i];
        float& R = block[2 * i + 1];
        float ml, mr;
        if (i < v) {
            ml = tail[m + i].l + L * c[i];
            mr = R * c[i] + tail[m + i].r;
        } else {
            ml = L * a[i];
            mr = R * a[i];
            // The tail takes the pair before its gain is applied and feeds only the detector, not
            // the output.
            tail[i] = {L * c[i], R * c[i]};
        }
        singlebandFollow(ml);
        L = gain[0] * u * L;
        singlebandFollow(mr);
        R = gain[second] * u * R;
        // The overlap after this point is processed again at the start of the next block, so its
        // gain changes must not carry over.
        if (i == savePoint) {
            for (int k = 0; k < 2; ++k) {
                savedGain[k] = gain[k];
                savedRamp[k] = ramp[k];
            }
        }
    }
}

}  // namespace brevant
