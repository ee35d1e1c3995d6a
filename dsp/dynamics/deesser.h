// The de-essers of the clipper section.  AgcDeesser splits off everything
// above a 4-8 kHz crossover ramp and limits it with a look-ahead Agc whose
// ceiling is the de-esser limit.  SmartDeesser measures the block and its
// de-emphasised copy with two Agcs and blends the block toward the copy
// wherever the block itself would be limited harder.
#pragma once

#include <atomic>
#include <memory>

#include "dsp/dynamics/agc.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "engine/settings/agc_settings.h"

namespace brevant {

class AgcDeesser : public Audio {
public:
    explicit AgcDeesser(const AgcDeesserSettings* s);
    void reset() override {}

    // `block` points at n interleaved pairs, a sample set of desc.pool: the
    // result comes back in another set, the old one is released and `block`
    // is pointed at the new one.  Without a free set the block is left alone.
    void process(const StageContext& context, float* filterScratch, const BlockDesc& desc, float* spectrum,
                 float*& block);

    float limitDivisor = 0.0f;  // written by the chain; the limit is divided by 1 + this
    std::unique_ptr<Agc> agc;
    std::unique_ptr<OutputFilter> split;
    const AgcDeesserSettings* settings;
};

class SmartDeesser : public Audio {
public:
    explicit SmartDeesser(const SmartDeesserSettings* s);
    void reset() override {}

    // In place on n interleaved pairs; `deEmphasis` makes the normal copy,
    // `spectrum` is its scratch.
    void process(const StageContext& context, const BlockDesc& desc, float* spectrum, float* block,
                 Emphasis& deEmphasis);

    // Share of the block kept against the normal copy for a gain ratio f:
    // f below the knee 1 - slope, twice as steep above it, at most 1.
    static float blend(float f, float slope) {
        const float knee = 1.0f - slope;
        if (f < knee) return f;
        const float h = 2.0f * (f - knee) + knee;
        return h < 1.0f ? h : 1.0f;
    }

    // The smallest blend since the reader last took it (1: none).
    float takeMinBlend() { return minBlend.exchange(1.0f, std::memory_order_relaxed); }

    // Written by the chain: target = max(1000, levelNumerator / (levelDivisor + 1)).
    float levelNumerator = 0.0f;
    float levelDivisor = 0.0f;
    std::atomic<float> minBlend{1.0f};  // lowered here, reset by its reader
    std::unique_ptr<Agc> agcNormal, agcPreemp;
    const SmartDeesserSettings* settings;
};

}  // namespace brevant
