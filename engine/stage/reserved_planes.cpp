#include "engine/stage/reserved_planes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace brevant {

namespace {

size_t pageBytes() {
    static const size_t bytes = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return bytes;
}

}  // namespace

void populatePages(const float* begin, const float* end) {
    if (end <= begin) return;
    const size_t page = pageBytes();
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
    if (data_ != nullptr) ::munmap(data_, bytes_);
    data_ = nullptr;
    committed_.store(0, std::memory_order_relaxed);
    planes_ = std::max(planes, 0);
    stride_ = stride;
    bytes_ = size() * sizeof(float);
    if (bytes_ == 0) return;
    void* m = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        planes_ = 0;
        bytes_ = 0;
        throw std::bad_alloc();
    }
    data_ = static_cast<float*>(m);
    commit(resident);
}

ReservedPlanes::~ReservedPlanes() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
}

void ReservedPlanes::commit(size_t length) {
    length = std::min(length, stride_);
    if (data_ == nullptr || length <= committed_.load(std::memory_order_relaxed)) return;
    for (int p = 0; p < planes_; ++p) {
        const float* plane = data_ + static_cast<size_t>(p) * stride_;
        populatePages(plane, plane + length);
    }
    committed_.store(length, std::memory_order_relaxed);
}

std::vector<unsigned char> ReservedPlanes::pageMap() const {
    const size_t page = pageBytes();
    std::vector<unsigned char> map((bytes_ + page - 1) / page);
    if (data_ != nullptr && ::mincore(data_, bytes_, map.data()) != 0) map.assign(map.size(), 1);
    for (unsigned char& m : map) m &= 1u;
    return map;
}

size_t ReservedPlanes::residentPages() const {
    size_t n = 0;
    for (const unsigned char m : pageMap()) n += m;
    return n;
}

size_t ReservedPlanes::residentPagesPastCommit() const {
    std::vector<unsigned char> map = pageMap();
    const size_t page = pageBytes();
    const size_t length = committed();
    for (int p = 0; p < planes_ && length > 0; ++p) {
        const size_t from = static_cast<size_t>(p) * stride_ * sizeof(float);
        const size_t to = from + length * sizeof(float);
        for (size_t k = from / page; k < (to + page - 1) / page && k < map.size(); ++k) map[k] = 0;
    }
    size_t n = 0;
    for (const unsigned char m : map) n += m;
    return n;
}

}  // namespace brevant
