// Two hot loops of the declipper four bins or samples a vector where the
// processor has SSE2 (the shrink eight bins with AVX, sixteen with AVX-512), giving the plain
// loops' results to the bit (the same operations in the same order per bin;
// a maximum or minimum is a choice among the samples, so it does not depend
// on the order of the search).
#pragma once

namespace brevant {

// Each bin k = 0 .. bins - 1 of the interleaved spectrum X shrinks by t, its
// phase kept: with m = max(|X_k|, 1e-10) it is scaled by
// min(max(1e-10, m - t) / m / norm, G).
void softThresholdBins(float* X, int bins, float t, float norm, float G);

// The largest and the smallest of 0 and x[from .. to - 1] (numbers only: a
// non-number is passed over).
void rangeExtremes(const float* x, int from, int to, float& maximum, float& minimum);

}  // namespace brevant
