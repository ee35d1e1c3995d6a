/*
 * Keeps planes of floats a full stride apart in one buffer and makes only the start of each
 * resident. reserve replaces the buffer and commits a first length; commit later extends it, with
 * committed_ as the high-water mark that the residency check measures against.
 */
#include "engine/stage/reserved_planes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace brevant {

void populatePages(const float* begin, const float* end) {
    if (end <= begin) return;
    const size_t page = pageBytes();
    // Widened to whole pages, since madvise wants a page-aligned start.
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(end) + page - 1) / page * page;
#ifdef MADV_POPULATE_WRITE
    // Without it (an older kernel) the first write makes them resident.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)to;
#endif
}

void ReservedPlanes::reserve(int planes, size_t stride, size_t resident) {
    memory_.release();
    // Cleared before the commit below, which would otherwise skip any length not above the old
    // buffer's mark.
    committed_.store(0, std::memory_order_relaxed);
    planes_ = 0;
    stride_ = stride;
    memory_.allocate(static_cast<size_t>(std::max(planes, 0)) * stride);
    if (memory_.size() != 0) planes_ = std::max(planes, 0);
    commit(resident);
}

void ReservedPlanes::commit(size_t length) {
    length = std::min(length, stride_);
    if (memory_.data() == nullptr || length <= committed_.load(std::memory_order_relaxed)) return;
    for (int p = 0; p < planes_; ++p) {
        const float* plane = memory_.data() + static_cast<size_t>(p) * stride_;
        populatePages(plane, plane + length);
    }
    // Raised only after every plane has been populated.
    committed_.store(length, std::memory_order_relaxed);
}

size_t ReservedPlanes::residentPages() const {
    return residentPageCount(memory_.data(), memory_.bytes());
}

size_t ReservedPlanes::residentPagesPastCommit() const {
    std::vector<unsigned char> map = residentPageMap(memory_.data(), memory_.bytes());
    const size_t length = committed();
    for (int p = 0; p < planes_ && length > 0; ++p) {
        const size_t from = static_cast<size_t>(p) * stride_ * sizeof(float);
        // A page that committed values reach only in part is cleared whole.
        clearPageRange(map, from, from + length * sizeof(float));
    }
    return static_cast<size_t>(std::count(map.begin(), map.end(), 1));
}

}  // namespace brevant
