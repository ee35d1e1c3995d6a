/*
 * Merge-sorts floats by halving the range recursively and merging through the caller's scratch, so
 * it allocates nothing.
 */
#include "dsp/restoration/pnr.h"

namespace brevant {

namespace {

// Both bounds are inclusive: for 0 and 4 the halves are 0 to 2 and 3 to 4.
void sortRange(float* values, float* scratch, int lo, int hi) {
    if (lo >= hi) return;
    const int mid = (lo + hi) / 2;
    sortRange(values, scratch, lo, mid);
    sortRange(values, scratch, mid + 1, hi);
    int i = lo, j = mid + 1, k = lo;
    while (i <= mid && j <= hi) scratch[k++] = values[i] <= values[j] ? values[i++] : values[j++];
    while (i <= mid) scratch[k++] = values[i++];
    while (j <= hi) scratch[k++] = values[j++];
    for (k = lo; k <= hi; ++k) values[k] = scratch[k];
}

}  // namespace

void sortFloatsAscending(float* values, float* scratch, int n) {
    if (n <= 1) return;
    sortRange(values, scratch, 0, n - 1);
}

}  // namespace brevant
