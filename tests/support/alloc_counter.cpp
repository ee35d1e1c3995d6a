/*
 * Replaces the global operators new and delete for the whole program, so that allocations can be
 * counted while an AllocationScope is alive. Every form of new goes through one function, which
 * counts if a scope is active and its filter agrees, then takes the memory from the C library. The
 * counter and the filter are global: a new scope zeroes the count for all, and a scope that ends
 * clears the filter, so scopes are meant to follow one another, not to nest.
 */
#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_active{0};
std::atomic<int64_t> g_count{0};
std::atomic<brevant::testing::AllocationScope::ThreadFilter> g_filter{nullptr};

// An align of 0 stands for the default alignment. The count goes up before the memory is
// requested, so a failed request counts too. The filter runs inside operator new, so an allocation
// in it would come back here without end.
void* counted_alloc(size_t size, size_t align) {
    if (g_active.load(std::memory_order_relaxed) > 0) {
        const auto filter = g_filter.load(std::memory_order_relaxed);
        if (!filter || filter()) g_count.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc may answer a request for 0 bytes with null, which would be taken for a failure below;
    // operator new must return a real pointer.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (::posix_memalign(&p, align, size) != 0) {
        // The pointer's value is not dependable after a failed posix_memalign, so it is set to
        // null for the check below.
        p = nullptr;
    }
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) {
    return counted_alloc(size, 0);
}
void* operator new[](size_t size) {
    return counted_alloc(size, 0);
}
void* operator new(size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return counted_alloc(size, static_cast<size_t>(a));
}
// The exception must be caught here, since one leaving a noexcept function ends the program.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size, static_cast<size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
// free takes memory from malloc and from posix_memalign alike, so all forms of delete can ignore
// size and alignment.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace brevant::testing {

AllocationScope::AllocationScope() : AllocationScope(nullptr) {}
// The scope becomes active last, after the count and filter are set.
AllocationScope::AllocationScope(ThreadFilter counts) {
    g_count.store(0);
    g_filter.store(counts);
    g_active.fetch_add(1);
}
// Counting stops before the filter goes; the other way round, threads it leaves out would be
// counted for a moment.
AllocationScope::~AllocationScope() {
    g_active.fetch_sub(1);
    g_filter.store(nullptr);
}
int64_t AllocationScope::count() const {
    return g_count.load();
}

}  // namespace brevant::testing
