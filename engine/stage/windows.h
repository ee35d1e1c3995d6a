// Window shapes for short-time transforms and weighted overlap-add.
#pragma once

namespace brevant {

// (0.5 - 0.5 cos(pi u / n))^exponent at the doubled position u (2i + 1 for
// value i, fractional in between), never below 1e-13, so tables built from
// it can be inverted or square-rooted.  Single precision, with the sine form
// sin^2(pi u / 2n) in double where the float cosine rounds to 1; `exact`:
// the sine form in double throughout.
float raised_cosine_at(float exponent, double u, int n, bool exact = false);

// raised_cosine_at at u = 2i + 1.
float raised_cosine_value(float exponent, int i, int n);

// squared: a squared Hann window sampled at half-integer positions.
// Otherwise: rises over the first 2*(overlap/2) values, exactly 1 in the
// middle, falls over the last 2*(overlap/2); the edges are complementary, so
// two tables count - 2*(overlap/2) apart sum to one over their overlap.
// Callers keep overlap <= count / 2.
void make_normalized_window(float* values, int count, int overlap, bool squared);

// Raised-cosine taper over the first and the last n values, 1.0 between.
void make_flat_top_window(float* values, int count, int n);

}  // namespace brevant
