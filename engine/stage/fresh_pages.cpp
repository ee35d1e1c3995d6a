#include "engine/stage/fresh_pages.h"

#include <sys/mman.h>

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

}  // namespace brevant
