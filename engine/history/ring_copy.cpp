#include "engine/history/ring_copy.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BREVANT_RING_AVX2 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BREVANT_RING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BREVANT_RING_SANITIZED 1
#endif
#endif

namespace brevant::ring_copy {

namespace {

constexpr int32_t kPerWord = 4;
constexpr auto kRelaxed = std::memory_order_relaxed;

inline int32_t sampleAt(const std::atomic<uint64_t>* words, int32_t i) {
    const uint64_t w = words[i / kPerWord].load(kRelaxed);
    return static_cast<int16_t>(static_cast<uint16_t>(w >> (16 * (i % kPerWord))));
}

// k for a factor 2^k with 0 <= k < 16 (the shifted samples stay within
// 32 bits), else -1.
int shiftOf(int32_t factor) {
    if (factor <= 0) return -1;
    const int k = std::countr_zero(static_cast<uint32_t>(factor));
    return k < 16 && factor == 1 << k ? k : -1;
}

#if defined(__SSE2__)
// Two words at a time into a vector register, each sample widened into the
// top half of its 32-bit lane and shifted back down by 16 - k, sign and all.
inline void eightSse2(const std::atomic<uint64_t>* p, int32_t* o, __m128i shift) {
    const uint64_t w0 = p[0].load(kRelaxed);
    const uint64_t w1 = p[1].load(kRelaxed);
    const __m128i v = _mm_set_epi64x(static_cast<int64_t>(w1), static_cast<int64_t>(w0));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_sra_epi32(_mm_unpacklo_epi16(zero, v), shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4), _mm_sra_epi32(_mm_unpackhi_epi16(zero, v), shift));
}

void scaledSse2(const std::atomic<uint64_t>* words, int32_t at, int32_t n, int32_t* out, int32_t factor) {
    const int k = shiftOf(factor);
    if (k < 0) {
        scaledPlain(words, at, n, out, factor);
        return;
    }
    int32_t i = 0;
    for (; i < n && (at + i) % kPerWord != 0; ++i) out[i] = factor * sampleAt(words, at + i);
    const __m128i shift = _mm_cvtsi32_si128(16 - k);
    const std::atomic<uint64_t>* w = words + (at + i) / kPerWord;
    for (; i + 16 <= n; i += 16, w += 4) {
        eightSse2(w, out + i, shift);
        eightSse2(w + 2, out + i + 8, shift);
    }
    for (; i + 8 <= n; i += 8, w += 2) eightSse2(w, out + i, shift);
    for (; i < n; ++i) out[i] = factor * sampleAt(words, at + i);
}
#endif

#if defined(BREVANT_RING_AVX2)
// Two words (eight samples) as one 128-bit value.  Outside the sanitizers
// one aligned 16-byte load (`vmovdqa`), which every processor with AVX
// performs as a single atomic access: like two relaxed loads it gets each
// word whole, old or new, and as an `asm volatile` it is done once, where
// written.  A relaxed load on x86-64 is a plain `mov` too, so the copy
// sees what the atomic loads saw, without moving each word through an
// integer register.  The sanitizers see no access inside an asm, so their
// builds keep the atomic loads.
__attribute__((target("avx2"), always_inline)) inline __m128i pairAvx2(const std::atomic<uint64_t>* p) {
#if defined(BREVANT_RING_SANITIZED)
    const __m128i a = _mm_cvtsi64_si128(static_cast<int64_t>(p[0].load(kRelaxed)));
    const __m128i b = _mm_cvtsi64_si128(static_cast<int64_t>(p[1].load(kRelaxed)));
    return _mm_unpacklo_epi64(a, b);
#else
    __m128i v;
    asm volatile("vmovdqa %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const __m128i*>(p)));
    return v;
#endif
}

// The eight samples sign-extended into a 256-bit register, shifted by k.
__attribute__((target("avx2"), always_inline)) inline void storeEightAvx2(__m128i v, int32_t* o,
                                                                          __m128i shift) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_sll_epi32(_mm256_cvtepi16_epi32(v), shift));
}

__attribute__((target("avx2"))) void scaledAvx2(const std::atomic<uint64_t>* words, int32_t at, int32_t n,
                                                int32_t* out, int32_t factor) {
    const int k = shiftOf(factor);
    if (k < 0) {
        scaledPlain(words, at, n, out, factor);
        return;
    }
    // One sample at a time up to a word on a 16-byte boundary.
    const auto aligned = [words](int32_t s) {
        return s % kPerWord == 0 && reinterpret_cast<uintptr_t>(words + s / kPerWord) % 16 == 0;
    };
    int32_t i = 0;
    for (; i < n && !aligned(at + i); ++i) out[i] = factor * sampleAt(words, at + i);
    const __m128i shift = _mm_cvtsi32_si128(k);
    const std::atomic<uint64_t>* w = words + (at + i) / kPerWord;
    for (; i + 32 <= n; i += 32, w += 8) {
        const __m128i a = pairAvx2(w), b = pairAvx2(w + 2), c = pairAvx2(w + 4), d = pairAvx2(w + 6);
        storeEightAvx2(a, out + i, shift);
        storeEightAvx2(b, out + i + 8, shift);
        storeEightAvx2(c, out + i + 16, shift);
        storeEightAvx2(d, out + i + 24, shift);
    }
    for (; i + 8 <= n; i += 8, w += 2) storeEightAvx2(pairAvx2(w), out + i, shift);
    for (; i < n; ++i) out[i] = factor * sampleAt(words, at + i);
}

bool runsAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

struct Kernels {
    NamedKernel list[3];
    int count = 0;
    Kernels() {
        list[count++] = {"plain", scaledPlain};
#if defined(__SSE2__)
        list[count++] = {"sse2", scaledSse2};
#endif
#if defined(BREVANT_RING_AVX2)
        if (runsAvx2()) list[count++] = {"avx2", scaledAvx2};
#endif
    }
};

const Kernels& kernels() {
    static const Kernels k;
    return k;
}

}  // namespace

void scaledPlain(const std::atomic<uint64_t>* words, int32_t at, int32_t n, int32_t* out, int32_t factor) {
    // The words a chunk at a time into a local buffer, whose samples a plain
    // loop then scales (vectorised by the compiler).
    constexpr int32_t kChunkWords = 256;
    int16_t buffer[kChunkWords * kPerWord];
    for (int32_t done = 0; done < n;) {
        const int32_t first = at + done;
        const int32_t w0 = first / kPerWord;
        const int32_t skip = first - w0 * kPerWord;
        const int32_t take = std::min(n - done, kChunkWords * kPerWord - skip);
        const int32_t loaded = (skip + take + kPerWord - 1) / kPerWord;
        for (int32_t j = 0; j < loaded; ++j) {
            const uint64_t v = words[w0 + j].load(kRelaxed);
            for (int32_t k = 0; k < kPerWord; ++k)
                buffer[j * kPerWord + k] = static_cast<int16_t>(static_cast<uint16_t>(v >> (16 * k)));
        }
        int32_t* o = out + done;
        const int16_t* b = buffer + skip;
        for (int32_t i = 0; i < take; ++i) o[i] = factor * b[i];
        done += take;
    }
}

const NamedKernel* scaledKernels(int* count) {
    const Kernels& k = kernels();
    if (count != nullptr) *count = k.count;
    return k.list;
}

ScaledKernel bestScaledKernel() {
    static const ScaledKernel best = [] {
        const Kernels& k = kernels();
        return k.list[k.count - 1].run;
    }();
    return best;
}

}  // namespace brevant::ring_copy
