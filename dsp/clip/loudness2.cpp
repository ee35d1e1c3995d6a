/*
 * Compares the spectrum of a processed stereo block with a reference spectrum and scales each bin
 * by one real factor, so phases stay as they are. process transforms the block, runs limitChannel
 * once per channel on the interleaved bins, and either hands the spectrum out or transforms it
 * back. How readily weak bins are raised depends on the block itself: the more its lowest bins
 * outweigh its quietest octave, the smaller g becomes and the weaker a bin must be before it is
 * raised.
 */
#include "dsp/clip/loudness2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/stage/sample_pool.h"

namespace brevant {

Loudness2::Loudness2() {
    Loudness2::reset();
}

void Loudness2::reset() {
    Audio::reset();
    enabled = 0;
    restoreThreshold = 2.0f;
    boostCeiling = 2.0f;
}

void Loudness2::setBlockBits(int n) {
    Audio::setBlockBits(n);
}

void Loudness2::limitChannel(float* s, const float* r, int half) const {
    if (enabled == 0) return;
    auto mag = [](const float* b) { return std::sqrt(b[0] * b[0] + b[1] * b[1]); };
    // Low-frequency weight and the quietest octave above 20 bins.
    float lw = mag(s);
    for (int k = 1; k <= 9 && k < half; ++k) lw += mag(s + 4 * k) / static_cast<float>((k + 1) * (k + 1));
    float floorSum = 2.0f * lw;
    // Each pass sums one octave: bins 20 to 39, then 40 to 79 and so on. Starting from 2 lw keeps
    // floorSum * 0.5 at or below lw, so a block too short for any octave ends with g = 1.
    for (int M = 20; M < half / 2; M *= 2) {
        float sum = 0.0f;
        for (int k = M; k < 2 * M; ++k) sum += mag(s + 4 * k);
        floorSum = std::min(floorSum, sum);
    }
    const float N = static_cast<float>(2 * half);
    const float g = std::clamp(1.0f - std::max(0.0f, lw - floorSum * 0.5f) / (6144.0f * N), 0.0f, 1.0f);
    const float ceiling = 1.0f + boostCeiling;
    for (int k = 1; k < half; ++k) {
        float* b = s + 4 * k;
        const float* c = r + 4 * k;
        const float ms = std::sqrt(b[0] * b[0] + 1e-9f + b[1] * b[1]);
        const float mr = std::sqrt(c[0] * c[0] + 1e-9f + c[1] * c[1]);
        const float ratio = mr / ms;
        // With g 1, restoreThreshold 2 and boostCeiling 2, ratio 0.5 gives f = 0.5, ratio 4 gives
        // p = 2 and f = 2, and ratio 10 gives p = 5, held to 3.
        const float p = std::max(1.0f, g * ratio / restoreThreshold);
        const float f = std::min(1.0f, ratio) * std::min(p, ceiling);
        b[0] *= f;
        b[1] *= f;
    }
}

void Loudness2::process(const StageContext& context, SampleSetPool* pool, const float* processed,
                        float* output, const float* reference, int outputMode) {
    attachBlock(context);
    float* S = claim_ss_named(pool, "loudness_spectrum");
    float* spare = claim_ss_named(pool, "loudness_spare");
    if (S != nullptr && spare != nullptr) {
        const int H = length / 2;
        forwardFftStereo(S, order, processed);
        for (int ch = 0; ch < 2; ++ch) {
            // Bin H takes no part in the comparison.
            float* s = S + 2 * ch;
            const float saved[2] = {s[4 * H], s[4 * H + 1]};
            s[4 * H] = s[4 * H + 1] = 0.0f;
            limitChannel(s, reference + 2 * ch, H);
            s[4 * H] = saved[0];
            s[4 * H + 1] = saved[1];
        }
        if (outputMode == 6) {
            std::memcpy(output, S, static_cast<size_t>(4) * (H + 1) * sizeof(float));
        } else {
            std::fill(S + 4 * H, S + 4 * H + 8, 0.0f);
            inverseFftStereo(S, order, output);
        }
    } else if (outputMode == 6) {
        // Without its buffers the block passes unlimited, in the form asked for.
        forwardFftStereo(output, order, processed);
    } else {
        std::memcpy(output, processed, static_cast<size_t>(2) * length * sizeof(float));
    }
    if (spare != nullptr) release_ss(pool, spare);
    if (S != nullptr) release_ss(pool, S);
}

}  // namespace brevant
