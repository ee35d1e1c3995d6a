// Planar float buffers whose memory is reserved for the longest geometry
// but made resident only as far as the geometries in use reach: anonymous
// pages read as zero, and commit (a control thread) makes each plane's
// first values resident before blocks of that length run, so no audio
// thread touches a new page.
#pragma once

#include <atomic>
#include <cstddef>

#include "engine/stage/fresh_pages.h"

namespace brevant {

// The pages of [begin, end) resident and writable; their values stay, so
// it may run while another thread uses them.
void populatePages(const float* begin, const float* end);

class ReservedPlanes {
public:
    ReservedPlanes() = default;
    ReservedPlanes(int planes, size_t stride, size_t resident) { reserve(planes, stride, resident); }
    ReservedPlanes(const ReservedPlanes&) = delete;
    ReservedPlanes& operator=(const ReservedPlanes&) = delete;

    // `planes` planes of `stride` floats, all zero, the first `resident`
    // values of each resident (what was reserved before is released).
    // Throws std::bad_alloc.
    void reserve(int planes, size_t stride, size_t resident);

    // Control thread: the first `length` values of every plane resident
    // (clamped to the stride; a shorter length than before does nothing).
    void commit(size_t length);
    size_t committed() const { return committed_.load(std::memory_order_relaxed); }
    // Residency checks (the kernel's page map): pages resident, and those
    // of them that no plane's committed values reach.
    size_t residentPages() const;
    size_t residentPagesPastCommit() const;

    float* data() { return memory_.data(); }
    const float* data() const { return memory_.data(); }
    size_t size() const { return memory_.size(); }
    size_t stride() const { return stride_; }

private:
    FreshArray<float> memory_;
    int planes_ = 0;
    size_t stride_ = 0;
    std::atomic<size_t> committed_{0};
};

}  // namespace brevant
