// The stereo-difference limit of the clipper's output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip.h"

namespace brevant {

void Clip::limitStereoDifference(float* scratch, float* left, float* right, float* originals, int stride,
                                 const float* T0, const float* T2) {
    prepareWindows();
    // The call's own two parts (partsFrom): their work areas only.
    Clip1Ch& partL = parts[std::clamp(partsFrom, 0, partsReady - 2)];
    // The right channel uses the part after the left one, so at least two parts must be ready for
    // the clamp to have a valid range.
    Clip1Ch& partR = parts[std::clamp(partsFrom, 0, partsReady - 2) + 1];
    const int N = partL.length;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    float* original[2] = {originals, originals + stride};
    std::memcpy(original[0], left, bytes);
    std::memcpy(original[1], right, bytes);
    std::memcpy(maskLeft, left, bytes);
    std::memcpy(maskRight, right, bytes);
    float worst = 0.0f;
    // Rounds 0 to 5 reduce the difference; round 6 only measures what still exceeds the limit, for
    // the final correction.
    for (int d = 0; d <= 6; ++d) {
        std::memcpy(partL.columns[0], original[0], bytes);
        std::memcpy(partR.columns[0], original[1], bytes);
        partL.upsampleFft(maskLeft, 4);
        partR.upsampleFft(maskRight, 4);
        for (int i = 0; i < 4 * N; ++i) {
            const int b = i / 4;
            // At four times the rate samples are a quarter as large, so 8192 stands for a full
            // scale of 32768.
            const float w = T2[b] * (1.0f / 8192.0f);
            float& L = maskLeft[i];
            float& R = maskRight[i];
            const float S = L + R;
            float D = L - R;
            const float K = std::min(std::abs(S) * w, 2.0f) * maskScale * 0.990099f;
            // The line meets the square root at K = 0.35, where both give about 0.592. A louder
            // sum allows less difference: the limit is about 1.33 at K = 0 and 0.61 at K = 1.
            const float q = K < 0.35f ? 0.70710677f * K + 0.34412062f : std::sqrt(K);
            // A loud sum at a high mask scale would take the limit to or
            // below zero: the sign of the difference must survive.
            const float limit = std::max((2.0f - 1.277f * q) * 0.85f, 1e-3f);
            const float need = std::abs(w * maskScale * D * 0.98039216f);
            if (d == 6) {
                worst = std::max(worst, need / limit);
                continue;
            }
            if (need > limit) {
                float f = limit / need;
                // Later rounds overcorrect more and more: f = 0.9 becomes 0.81 in round 3 and
                // about 0.66 in round 5. The sum S is kept.
                if (d >= 3) f = std::pow(f, static_cast<float>(d - 1));
                D *= f;
                L = (S + D) * 0.5f;
                R = (S - D) * 0.5f;
            }
            const float top = T0[b] * 8192.0f;
            L = std::clamp(L, -top, top);
            R = std::clamp(R, -top, top);
        }
        partL.downsampleFft(maskLeft, 4, false);
        partR.downsampleFft(maskRight, 4, false);
        partL.limitToReference(scratch, Clip1Ch::kFrameHop, false, 1.0f, 1.0f, maskLeft, partL.columns[0],
                               d == 0);
        partR.limitToReference(scratch, Clip1Ch::kFrameHop, false, 1.0f, 1.0f, maskRight, partR.columns[0],
                               d == 0);
    }
    // Scales the whole block's difference by one factor and leaves the sum alone: with c = 1.25,
    // samples 100 and 50 become 95 and 55.
    const float c = 0.985f * worst;
    for (int i = 0; i < N; ++i) {
        const float M = maskLeft[i], Q = maskRight[i];
        if (c > 1.0f) {
            left[i] = (M + Q + (M - Q) / c) * 0.5f;
            right[i] = (M + Q - (M - Q) / c) * 0.5f;
        } else {
            left[i] = M;
            right[i] = Q;
        }
    }
}

}  // namespace brevant
