// A function marked BREVANT_CLONES is compiled twice, for the baseline and
// for AVX2, and the loader picks the one the processor runs.  AVX2 here
// brings no fused multiply-add and the compiler vectorises no sum out of
// its order, so both give the same results to the bit.  Not under the
// thread sanitizer: the loader runs the clones' resolvers before its
// runtime is up.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BREVANT_CLONES __attribute__((target_clones("default", "avx2")))
#else
#define BREVANT_CLONES
#endif
