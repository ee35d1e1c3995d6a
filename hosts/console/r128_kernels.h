// The R128 meter's arithmetic kernels: dot products of the converter's
// taps, blocks of converted outputs and sums of squares, as plain loops and
// with SSE2, AVX2 + FMA and AVX-512, chosen by what the processor runs.
#pragma once

#include <vector>

namespace brevant {

// The meter's arithmetic kernels, in one variant.  The variants agree to
// float rounding (the wider ones fuse multiplications and additions).
struct R128Kernels {
    const char* name;
    int lanes;  // outputs in a block, at most 32
    // Sum of w[k] x[k], k < n: chunks of 8 in 4 x 8 float partial sums,
    // the last n mod 8 terms one by one.
    float (*dot)(const float* w, const float* x, int n);
    // One block of outputs of two channels: for o < lanes, y0[o] is the sum
    // over t < span of w[t lanes + o] x0[t], and y1[o] the same of x1.
    void (*block)(const float* w, int span, const float* x0, const float* x1, float* y0, float* y1);
    // Sum of x[k]^2, k < n, in 8 double partial sums.
    double (*squares)(const float* x, int n);
};
// Every variant this build and processor can run, the plain loops first.
std::vector<R128Kernels> r128KernelVariants();
// The fastest of them.
const R128Kernels& r128Kernels();

}  // namespace brevant
