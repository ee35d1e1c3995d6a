// Construction of one processor core: wall time from create() until its
// threads run, and the memory it holds (heap bytes live after construction,
// and resident pages it added).  Reference in the same run: framework
// instance B alone, the largest part of a core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/processor_core.h"
#include "core/resampling_filters.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"

namespace {

// Live heap bytes of the process (a size header in front of each block).
std::atomic<int64_t> gLiveBytes{0};
constexpr size_t kHeader = 64;  // keeps every alignment up to 64 bytes

// Puts the requested size at the start of the raw block and returns the address 64 bytes further
// on. That address is itself 64-byte aligned, which is why `align` needs no handling up to that
// limit.
void* counted_alloc(size_t size, size_t align) {
    // Adds the header and rounds up to a multiple of 64, as aligned_alloc expects: 100 bytes
    // become 227 / 64 = 3 units, or 192. A size of 0 still yields a block.
    void* raw = std::aligned_alloc(kHeader, (size + kHeader + kHeader - 1) / kHeader * kHeader);
    if (!raw) throw std::bad_alloc();
    (void)align;
    *static_cast<size_t*>(raw) = size;
    // Counts the bytes asked for, without header or rounding. Relaxed order is enough for a plain
    // total that guards no other data.
    gLiveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    return static_cast<char*>(raw) + kHeader;
}

// Accepts only pointers from counted_alloc, or null: it steps back over the header to find the
// size and the address to free.
void counted_free(void* p) {
    if (!p) return;
    char* raw = static_cast<char*>(p) - kHeader;
    gLiveBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(raw)), std::memory_order_relaxed);
    std::free(raw);
}

// Reads the second field of statm, the resident pages, and converts it to bytes; 0 when it cannot
// be read.
int64_t resident_bytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

using namespace brevant;

void BM_CoreConstruction(benchmark::State& state) {
    init_fft();
    double heap = 0.0, rss = 0.0;
    for (auto _ : state) {
        const int64_t heap0 = gLiveBytes.load(), rss0 = resident_bytes();
        ProcessorCore* core = new ProcessorCore();
        benchmark::DoNotOptimize(core);
        // Keeps the memory readings and the destruction out of the reported time.
        state.PauseTiming();
        heap += static_cast<double>(gLiveBytes.load() - heap0);
        rss += static_cast<double>(resident_bytes() - rss0);
        ProcessorCore::destroy(core);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["heap_MB"] = heap / n / 1e6;
    // Can be below heap_MB: untouched pages are not resident, and pages kept by the allocator from
    // an earlier iteration add nothing when reused.
    state.counters["resident_MB"] = rss / n / 1e6;
    state.counters["object_MB"] = static_cast<double>(sizeof(ProcessorCore)) / 1e6;
}
BENCHMARK(BM_CoreConstruction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_FrameworkBConstruction(benchmark::State& state) {
    init_fft();
    // Made once and passed by pointer to every instance, so it stays out of the heap figure. It
    // must outlive them.
    ConverterFilters filters;
    double heap = 0.0;
    for (auto _ : state) {
        const int64_t heap0 = gLiveBytes.load();
        auto* fw = new Framework(FrameworkConfig::instanceB(), &filters);
        benchmark::DoNotOptimize(fw);
        state.PauseTiming();
        heap += static_cast<double>(gLiveBytes.load() - heap0);
        delete fw;
        state.ResumeTiming();
    }
    state.counters["heap_MB"] = heap / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_FrameworkBConstruction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

// Replaces the global operators for the whole program. The forms of new and delete must change
// together, because a plain free would be handed an address 64 bytes inside the block.
void* operator new(size_t size) {
    return counted_alloc(size, alignof(std::max_align_t));
}
void* operator new[](size_t size) {
    return counted_alloc(size, alignof(std::max_align_t));
}
void* operator new(size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
// The size argument can be ignored, since the header already records it.
void operator delete(void* p, size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, size_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    counted_free(p);
}

BENCHMARK_MAIN();
