// Fresh anonymous pages: they read as zero and stay free until first
// written, so storage reserved for the largest case costs only what is
// used.  Made and released off the audio path.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/stage/aligned.h"

namespace brevant {

// `bytes` of fresh pages (page aligned); throws std::bad_alloc.
void* mapFreshPages(size_t bytes);
void unmapFreshPages(void* pages, size_t bytes);

// The system's page size.
size_t pageBytes();
// The kernel's page map of the pages [begin, begin + bytes) reaches: one
// entry a page, 1 where resident, all 1 when the kernel cannot tell.
// Checks and reports only (it allocates).
std::vector<unsigned char> residentPageMap(const void* begin, size_t bytes);
// How many of those pages are resident.
size_t residentPageCount(const void* begin, size_t bytes);
// Clears the entries of the pages that bytes [from, to) of a page-aligned
// buffer reach in its page map (what is left counts as touched elsewhere).
void clearPageRange(std::vector<unsigned char>& map, size_t from, size_t to);

struct FreshPages {
    static void* take(size_t bytes) { return mapFreshPages(bytes); }
    static void give(void* pages, size_t bytes) { unmapFreshPages(pages, bytes); }
};

// Room for `count` elements on fresh pages, all bytes zero and none
// resident before it is written.  No constructor runs: trivial types, or
// storage its owner constructs in place.
template <class T>
using FreshArray = AlignedArray<T, FreshPages>;

}  // namespace brevant
