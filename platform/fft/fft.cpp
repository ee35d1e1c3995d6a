#include "platform/fft/fft.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/fft/fft_internal.h"
#include "platform/fft/fft_testing.h"
#include "platform/log/assert_log.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr std::align_val_t kBufferAlignment{64};
constexpr int kWorkFloats = (1 << kFftMaxOrder) + 2;

// Scratch lent to inverses called without a work buffer: one per thread
// that may run such an inverse at the same moment; beyond that the
// allocating fallback plans run.
constexpr int kScratchBuffers = 8;

std::once_flag g_initOnce;
std::atomic<bool> g_ready{false};
std::atomic<int> g_planningRuns{0};
std::atomic<int> g_faultOrder{0};
std::atomic<bool> g_wisdomImported{false};

// Written once inside init_fft, read-only once g_ready (or g_scratchFree)
// is published.
fft_detail::PlanSet g_plans[kFftMaxOrder + 1];
float g_inverseScale[kFftMaxOrder + 1];
float* g_scratch[kScratchBuffers];
std::atomic<uint32_t> g_scratchFree{0};  // bit i set: g_scratch[i] is free

float* alloc_aligned(int floats) {
    return static_cast<float*>(
        ::operator new[](static_cast<size_t>(floats) * sizeof(float), kBufferAlignment, std::nothrow));
}

void free_aligned(float* p) {
    if (p != nullptr) ::operator delete[](p, kBufferAlignment);
}

bool usable(int order) {
    return g_ready.load(std::memory_order_acquire) && order >= kFftMinOrder && order <= kFftMaxOrder;
}

// Lock-free: -1 when every buffer is lent (or init_fft has not run).
int claim_scratch() {
    uint32_t free = g_scratchFree.load(std::memory_order_acquire);
    while (free != 0) {
        const int slot = std::countr_zero(free);
        if (g_scratchFree.compare_exchange_weak(free, free & ~(uint32_t{1} << slot),
                                                std::memory_order_acquire, std::memory_order_acquire)) {
            return slot;
        }
    }
    return -1;
}

void release_scratch(int slot) {
    g_scratchFree.fetch_or(uint32_t{1} << slot, std::memory_order_release);
}

void scale_copy(const float* __restrict src, float* __restrict dst, int n, float factor) {
    for (int i = 0; i < n; ++i) dst[i] = src[i] * factor;
}

void scale(float* __restrict p, int n, float factor) {
    for (int i = 0; i < n; ++i) p[i] *= factor;
}

bool make_scratch() {
    for (float*& s : g_scratch) {
        s = alloc_aligned(kWorkFloats);
        if (s == nullptr) return false;
    }
    return true;
}

}  // namespace

namespace fft_detail {

uintptr_t probe_simd_alignment_mask() {
    alignas(128) float probe[64] = {};
    // The first offset from a 128-byte boundary that FFTW calls aligned.
    for (int floats = 1; floats < 32; floats *= 2) {
        if (fftwf_alignment_of(probe + floats) == 0) return floats * sizeof(float) - 1;
    }
    return 127;
}

bool make_plans(int n, PlanSet& set, unsigned rigor) {
    // Plan on 64-byte aligned arrays; FFTW_UNALIGNED covers the rest.
    float* a = alloc_aligned(n + 2);
    float* b = alloc_aligned(n + 2);
    bool ok = a != nullptr && b != nullptr;
    if (ok) {
        auto* ca = reinterpret_cast<fftwf_complex*>(a);
        auto* cb = reinterpret_cast<fftwf_complex*>(b);
        for (const bool unaligned : {false, true}) {
            const unsigned flags = rigor | (unaligned ? FFTW_UNALIGNED : 0u);
            fftwf_plan* slot = unaligned ? set.unaligned : set.aligned;
            slot[kForward] = fftwf_plan_dft_r2c_1d(n, a, cb, flags);
            // In place FFTW may choose a buffering plan, which allocates on
            // each call: always when unaligned, for some lengths when aligned,
            // and for powers of two when it measures.
            slot[kForwardInPlace] = fftwf_plan_dft_r2c_1d(n, a, ca, flags | FFTW_NO_BUFFERING);
            if (slot[kForwardInPlace] == nullptr)
                slot[kForwardInPlace] = fftwf_plan_dft_r2c_1d(n, a, ca, flags);
            slot[kInverseDestroy] = fftwf_plan_dft_c2r_1d(n, ca, b, flags);
            slot[kInversePreserve] = fftwf_plan_dft_c2r_1d(n, ca, b, flags | FFTW_PRESERVE_INPUT);
            slot[kInverseInPlace] = fftwf_plan_dft_c2r_1d(n, ca, a, flags);
            for (int k = 0; k < kPlanKinds; ++k) ok = ok && slot[k] != nullptr;
        }
    }
    free_aligned(a);
    free_aligned(b);
    return ok;
}

void destroy_plans(PlanSet& set) {
    for (int k = 0; k < kPlanKinds; ++k) {
        if (set.aligned[k] != nullptr) fftwf_destroy_plan(set.aligned[k]);
        if (set.unaligned[k] != nullptr) fftwf_destroy_plan(set.unaligned[k]);
        set.aligned[k] = nullptr;
        set.unaligned[k] = nullptr;
    }
}

void run_inverse(const PlanSet& set, int n, float factor, const float* src, float* dst, float* work) {
    const int spectrumFloats = 2 * (n / 2 + 1);
    int slot = -1;
    float* scratch = work != nullptr && work != src && work != dst ? work : nullptr;
    if (scratch == nullptr && spectrumFloats <= kWorkFloats) {
        slot = claim_scratch();
        if (slot >= 0) scratch = g_scratch[slot];
    }
    if (scratch != nullptr) {
        scale_copy(src, scratch, spectrumFloats, factor);
        fftwf_execute_dft_c2r(pick(set, kInverseDestroy, scratch, dst),
                              reinterpret_cast<fftwf_complex*>(scratch), dst);
        if (slot >= 0) release_scratch(slot);
        return;
    }
    const PlanKind kind = src == dst ? kInverseInPlace : kInversePreserve;
    fftwf_execute_dft_c2r(pick(set, kind, src, dst),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(src)), dst);
    scale(dst, n, factor);
}

}  // namespace fft_detail

std::mutex& fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool init_fft() {
    std::call_once(g_initOnce, [] {
        start_log_writer();
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(fftw_planner_mutex());
            g_planningRuns.fetch_add(1, std::memory_order_relaxed);
            // Fixed plans, the same in every run: FFTW's measured choice,
            // made once and stored.  A wisdom of another FFTW version is
            // refused, and problems it does not hold are estimated.
            g_wisdomImported.store(fftwf_import_wisdom_from_string(fft_detail::stored_fft_wisdom()) != 0,
                                   std::memory_order_relaxed);
            const int fault = g_faultOrder.load(std::memory_order_relaxed);
            for (int order = kFftMinOrder; ok && order <= kFftMaxOrder; ++order) {
                ok = order != fault && fft_detail::make_plans(1 << order, g_plans[order]);
                g_inverseScale[order] = 1.0f / static_cast<float>(1 << order);
            }
            if (!ok) {
                for (auto& set : g_plans) fft_detail::destroy_plans(set);
            }
        }
        ok = ok && make_scratch();
        if (!ok) {
            set_last_message("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
            flag_fatal_error();
            return;
        }
        g_scratchFree.store((uint32_t{1} << kScratchBuffers) - 1, std::memory_order_release);
        g_ready.store(true, std::memory_order_release);
    });
    return g_ready.load(std::memory_order_acquire);
}

bool fft_ready() {
    return g_ready.load(std::memory_order_acquire);
}

int fft_work_size() {
    return kWorkFloats * static_cast<int>(sizeof(float));
}

float* alloc_fft_work_buffer() {
    return alloc_aligned(kWorkFloats);
}

void free_fft_work_buffer(float* work) {
    free_aligned(work);
}

bool fft_forward(int order, const float* src, float* dst, float* /*work*/) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    fft_detail::run_forward(g_plans[order], src, dst);
    return true;
}

bool fft_forward_inplace(int order, float* buf, float* work) {
    return fft_forward(order, buf, buf, work);
}

bool fft_inverse(int order, const float* src, float* dst, float* work) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    fft_detail::run_inverse(g_plans[order], 1 << order, g_inverseScale[order], src, dst, work);
    return true;
}

bool fft_inverse_inplace(int order, float* buf, float* work) {
    return fft_inverse(order, buf, buf, work);
}

bool fft_inverse_prescaled(int order, float* spectrum, float* dst) {
    if (!usable(order) || spectrum == nullptr || dst == nullptr || spectrum == dst) return false;
    const fft_detail::PlanSet& set = g_plans[order];
    fftwf_execute_dft_c2r(fft_detail::pick(set, fft_detail::kInverseDestroy, spectrum, dst),
                          reinterpret_cast<fftwf_complex*>(spectrum), dst);
    return true;
}

void fail_fft_order_for_tests(int order) {
    g_faultOrder.store(order, std::memory_order_relaxed);
}

bool fft_wisdom_imported() {
    return g_wisdomImported.load(std::memory_order_relaxed);
}

int fft_planning_runs_for_tests() {
    return g_planningRuns.load(std::memory_order_relaxed);
}

void hold_fft_scratch_for_tests(bool hold) {
    static uint32_t held = 0;
    if (hold) {
        held |= g_scratchFree.exchange(0, std::memory_order_acquire);
    } else {
        g_scratchFree.fetch_or(held, std::memory_order_release);
        held = 0;
    }
}

}  // namespace brevant
