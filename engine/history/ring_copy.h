// The kernels of a history ring's scaled copy: samples at .. at + n - 1 of
// the packed words (four 16-bit samples to a word, sample i in bits
// 16 (i % 4) .. of word i / 4), each times `factor`, into 32-bit values.
// Every word is read with one relaxed atomic load (the AVX2 kernel: two
// words with one aligned 16-byte load, itself atomic), so a copy beside
// the writer gets each word whole, old or new.  All kernels give the same
// values; the vector ones run only where the processor has their
// instructions and take the plain loop for factors that are no power of
// two below 2^16.
#pragma once

#include <atomic>
#include <cstdint>

namespace brevant::ring_copy {

using ScaledKernel = void (*)(const std::atomic<uint64_t>* words, int32_t at, int32_t n, int32_t* out,
                              int32_t factor);

struct NamedKernel {
    const char* name;
    ScaledKernel run;
};

// One sample at a time.
void scaledPlain(const std::atomic<uint64_t>* words, int32_t at, int32_t n, int32_t* out, int32_t factor);

// The kernels this processor runs, the plain one first, and their count.
const NamedKernel* scaledKernels(int* count);

// The fastest of them (the one the ring's copies use).
ScaledKernel bestScaledKernel();

}  // namespace brevant::ring_copy
