#include "dsp/dynamics/agc_bass.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/agc_level.h"
#include "engine/stage/sample_pool.h"

namespace brevant {

AgcBass::AgcBass(const AgcBassSettings* s)
    : agc(std::make_unique<Agc>()), split(std::make_unique<OutputFilter>(0, 0, 0, false)), settings(s) {
    split->order = -1;
    AgcBass::reset();
}

// The Agc keeps its state: a chain reset does not restart the bass gain.
void AgcBass::reset() {
    referenceLevel = 32768.0f;
    channelSeparation = 1.0f;
    ratio = 1000.0f;
    dbStyle = false;
}

void AgcBass::process(const StageContext& context, float* filterScratch, const BlockDesc& desc,
                      float* spectrum, float* block) {
    if (settings == nullptr || block == nullptr || desc.pool == nullptr) return;
    const int n = std::min(desc.length, Agc::kMaxBlock);
    split->sampleRate = desc.rate;
    if (split->order != desc.exponent) split->configure(desc.exponent);
    float* low = claim_ss_named(desc.pool, "j_agc_low");
    if (low == nullptr) return;

    split->settings->rampStartHz = 150.0f;
    split->settings->lowpassHz = 250.0f;
    split->settings->highpassOn = 0;
    // low = the bass below the ramp, block = block - bass.
    split->runFilter(context, filterScratch, spectrum, block, low, nullptr, n, 3, 2, 1);

    const AgcBassSettings& s = *settings;
    Agc& a = *agc;
    a.upSpeed = s.upSpeed;
    a.downSpeed = s.downSpeed;
    a.targetLevel[0] = a.targetLevel[1] = agcTargetLevel(referenceLevel * s.relativeTarget);
    // A ceiling below 0 (outside its range) removes like 0; it raised the
    // bass the stage may only lower.
    a.peakCeiling[0] = a.peakCeiling[1] = std::max(0.0f, s.peakCeiling);
    a.channelSeparation = channelSeparation;
    const float r = std::isnan(ratio) ? 1.0f : std::max(1.0f, ratio);
    a.process(context, desc, low, low, low, n, 1.0f / r, dbStyle);

    for (int i = 0; i < 2 * n; ++i) block[i] += low[i];
    release_ss(desc.pool, low);
}

}  // namespace brevant
