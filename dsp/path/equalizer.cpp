#include "dsp/path/equalizer.h"

#include <algorithm>
#include <cmath>

#include "dsp/band_curve.h"
#include "dsp/path/path_common.h"
#include "engine/stage/block_routines.h"

namespace brevant {

Equalizer::Equalizer(const EqualizerSettings* s) : settings(s) {
    sampleRate = 0.0f;
    curve_.init();
    setFftOrder(12);
}

void Equalizer::updateResponse(const CurveTable& curve) {
    const int N = length;
    // An unordered comparison (a NaN rate) counts as a change.
    if (sampleRate == cached_rate && curve.changeCounter == cached_counter && N == cached_length) return;
    cached_rate = sampleRate;
    cached_counter = curve.changeCounter;
    cached_length = N;
    build_band_curve(curve, sampleRate, N, level_table, false);
    float top = 0.0f;
    for (int k = 0; k <= N / 2; ++k) {
        gain_table[k] = std::pow(10.0f, 0.05f * level_table[k]);  // dB to amplitude
        top = std::max(top, gain_table[k]);
    }
    max_gain.store(top, std::memory_order_relaxed);
    built_length.store(N, std::memory_order_relaxed);
    ++rebuilds;
}

void Equalizer::process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                        bool& toggle, int spare) {
    (void)spare;
    attachBlock(context);
    // The tables hold bins of transforms up to 4096 points.
    if (desc.exponent < 1 || desc.exponent > kMaxOrder) return;
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    if (settings) {
        // Loaded every block: `settings` may point at another copy of the
        // record from block to block, whose lock counts differ; the curve's
        // change counter says whether the tables need building.  A store
        // under way: the block runs on the curve it has.
        settings->publishedCurve.tryLoad(curve_);
    }
    updateResponse(curve_);
    const int n = order, N = length;
    path::forEachChannel(std::clamp(channelCount, 0, 8), toggle, [&](int c) {
        float* x = path::plane(block, c);
        fftForward(x, n);
        for (int k = 0; k <= N / 2; ++k) {
            x[2 * k] *= gain_table[k];
            x[2 * k + 1] *= gain_table[k];
        }
        fftInverse(x, n);
    });
}

}  // namespace brevant
