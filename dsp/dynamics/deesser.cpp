/*
 * Two ways of taming sibilance, both built on Agc and on sample sets borrowed from the block's
 * pool. AgcDeesser splits the block, limits the upper part in place and adds the lower part back,
 * handing the caller a different set. SmartDeesser runs two Agcs over the same input with
 * different detectors and uses the ratio of their outputs to mix the block with its de-emphasised
 * copy. Both set their Agc targets anew for each block before running them.
 */
#include "dsp/dynamics/deesser.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/agc_level.h"
#include "engine/stage/sample_pool.h"

namespace brevant {

AgcDeesser::AgcDeesser(const AgcDeesserSettings* s)
    : agc(std::make_unique<Agc>()), split(std::make_unique<OutputFilter>(0, 0, 0, false)), settings(s) {
    // No real exponent matches -1, so the first block configures the filter.
    split->order = -1;
    // A look-ahead peak limiter: the slow gain never falls and comes back at
    // once, the per-sub-block peak limits do the work.
    Agc& a = *agc;
    a.upSpeed = 0.99f;
    a.downSpeed = 0.0f;
    a.peakCeiling[0] = a.peakCeiling[1] = 1.0f;
    a.gateLevel = 0.0f;
    a.channelSeparation = 1.0f;
    a.softTarget = false;
    a.peakMinMode = true;
}

void AgcDeesser::process(const StageContext& context, float* filterScratch, const BlockDesc& desc,
                         float* spectrum, float*& block) {
    if (settings == nullptr || block == nullptr || desc.pool == nullptr) return;
    const int n = std::min(desc.length, Agc::kMaxBlock);
    split->sampleRate = desc.rate;
    if (split->order != desc.exponent) split->configure(desc.exponent);
    float* low = claim_ss_named(desc.pool, "deesser_high");
    // Nothing has touched the samples yet, so the caller keeps its own block.
    if (low == nullptr) return;

    split->settings->rampStartHz = 4000.0f;
    split->settings->lowpassHz = 8000.0f;
    split->settings->highpassOn = 0;
    // low = the part below the ramp, block = the sibilance range.
    split->runFilter(context, filterScratch, spectrum, block, low, nullptr, n, 3, 2, 1);

    agc->targetLevel[0] = agc->targetLevel[1] = agcTargetLevel(settings->limit / (1.0f + limitDivisor));
    agc->process(context, desc, block, block, block, n, 0.0f, false);

    // Low part and limited part add up in the new set. Only then may the old one be released; the
    // caller owns `low` from here on.
    for (int i = 0; i < 2 * n; ++i) low[i] += block[i];
    release_ss(desc.pool, block);
    block = low;
}

SmartDeesser::SmartDeesser(const SmartDeesserSettings* s)
    : agcNormal(std::make_unique<Agc>()), agcPreemp(std::make_unique<Agc>()), settings(s) {
    for (Agc* a : {agcNormal.get(), agcPreemp.get()}) {
        a->gateLevel = 0.0f;
        a->channelSeparation = 1.0f;
        a->softTarget = false;
        a->scale100 = true;
        a->upSpeed = 0.0024291440f;
        a->downSpeed = 0.0085880766f;
        // Both channels: a mono voice must leave with both sides limited alike.
        a->peakCeiling[0] = a->peakCeiling[1] = 1.5f;
    }
}

void SmartDeesser::process(const StageContext& context, const BlockDesc& desc, float* spectrum, float* block,
                           Emphasis& deEmphasis) {
    if (settings == nullptr || block == nullptr || desc.pool == nullptr) return;
    attachBlock(context);
    const int n = std::min(desc.length, Agc::kMaxBlock);
    const float level = levelNumerator / (levelDivisor + 1.0f);
    const int32_t t = agcTargetLevel(std::isnan(level) ? 1000.0f : std::max(1000.0f, level));
    // Both get the same target, so that their gains differ only through what they detect.
    for (Agc* a : {agcNormal.get(), agcPreemp.get()}) a->targetLevel[0] = a->targetLevel[1] = t;

    float* normal = claim_ss_named(desc.pool, "incoming_normal");
    float* limitedNormal = claim_ss_named(desc.pool, "limited_normal");
    float* limitedPreemp = claim_ss_named(desc.pool, "limited_preemp");
    // All three sets are needed; short of one, the block passes unchanged and the sets that were
    // claimed are still released below.
    if (normal != nullptr && limitedNormal != nullptr && limitedPreemp != nullptr) {
        deEmphasis.processInterleaved(context, desc, nullptr, spectrum, block, normal);
        // Both Agcs scale the same input, the block, but this one listens to the de-emphasised
        // copy. The ratio of their outputs is therefore the ratio of their gains.
        agcNormal->process(context, desc, normal, block, limitedNormal, n, 0.0f, false);
        agcPreemp->process(context, desc, block, block, limitedPreemp, n, 0.0f, false);

        const float s = std::clamp(settings->slope, 0.0f, 1.0f);
        float f = 1.0f;
        float lowest = 1.0f;
        for (int i = 0; i < 2 * n; ++i) {
            const float ln = std::fabs(limitedNormal[i]);
            // Near zero the ratio would mean nothing, so quiet samples keep the last f, which also
            // carries over between the interleaved channels.
            if (ln > 1.0f) f = std::fabs(limitedPreemp[i]) / ln;
            // With a slope of 0.5, f = 0.6 gives 0.7; a normal sample of 100 and a block sample of
            // 300 then mix to 240.
            const float h = blend(f, s);
            block[i] = normal[i] + (block[i] - normal[i]) * h;
            lowest = std::min(lowest, h);
        }
        float m = minBlend.load(std::memory_order_relaxed);
        // A failed exchange reloads m, so a reader's reset to 1 in between is noticed and a lower
        // value already there is never raised.
        while (lowest < m && !minBlend.compare_exchange_weak(m, lowest, std::memory_order_relaxed)) {
        }
    }
    for (float* p : {limitedPreemp, limitedNormal, normal})
        if (p != nullptr) release_ss(desc.pool, p);
}

}  // namespace brevant
