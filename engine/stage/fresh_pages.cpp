/*
 * Maps and unmaps anonymous memory and reports which pages of a range are resident.
 * residentPageMap widens the range to whole pages and asks the kernel; clearPageRange strikes
 * pages from such a map, and residentPageCount adds up its entries.
 */
#include "engine/stage/fresh_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace brevant {

void* mapFreshPages(size_t bytes) {
    void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    return m;
}

void unmapFreshPages(void* pages, size_t bytes) {
    if (pages != nullptr) ::munmap(pages, bytes);
}

size_t pageBytes() {
    static const size_t bytes = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return bytes;
}

std::vector<unsigned char> residentPageMap(const void* begin, size_t bytes) {
    if (begin == nullptr || bytes == 0) return {};
    const size_t page = pageBytes();
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin) / page * page;
    // Rounded up, as the start is rounded down: with 4096-byte pages, 100 bytes at address 4090
    // reach two pages.
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) / page * page;
    std::vector<unsigned char> map((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, map.data()) != 0) map.assign(map.size(), 1);
    // mincore defines only the lowest bit of each entry, and residentPageCount sums the entries as
    // they are.
    for (unsigned char& m : map) m &= 1u;
    return map;
}

void clearPageRange(std::vector<unsigned char>& map, size_t from, size_t to) {
    const size_t page = pageBytes();
    for (size_t k = from / page; from < to && k < (to + page - 1) / page && k < map.size(); ++k) map[k] = 0;
}

size_t residentPageCount(const void* begin, size_t bytes) {
    size_t n = 0;
    for (const unsigned char m : residentPageMap(begin, bytes)) n += m;
    return n;
}

}  // namespace brevant
