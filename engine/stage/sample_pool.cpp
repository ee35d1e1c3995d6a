/*
 * Hands out fixed-size sets of floats from one pool, and runs of kBigBufferSets neighbouring sets
 * as big buffers. ss_inuse decides what is taken; freedIndices is a stack of released sets, with
 * ss_last_freed_index as its top and -1 when empty. Big buffers bypass that stack: claimbigf may
 * take sets still listed on it, so claim_ss drops such entries when they come to the top.
 */
#include "engine/stage/sample_pool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/stage/aligned.h"
#include "engine/stage/fresh_pages.h"
#include "platform/log/assert_log.h"

namespace brevant {

SampleSetPool* SampleSetPool::create(bool onFreshPages) {
    void* mem = onFreshPages ? mapFreshPages(sizeof(SampleSetPool))
                             : ::operator new(sizeof(SampleSetPool), std::align_val_t(kEngineAlignment));
    auto* pool = static_cast<SampleSetPool*>(mem);
    // Fresh pages are not filled, as writing every sample would make the whole pool resident;
    // their sets start as zeros instead of -1.
    initSampleSets(pool, !onFreshPages);
    // destroy goes by this flag to give the memory back the way it was taken.
    pool->freshPages = onFreshPages;
    return pool;
}

void SampleSetPool::destroy(SampleSetPool* pool) {
    if (pool == nullptr) return;
    if (pool->freshPages)
        unmapFreshPages(pool, sizeof(SampleSetPool));
    else
        ::operator delete(pool, std::align_val_t(kEngineAlignment));
}

void initSampleSets(SampleSetPool* pool, bool fill) {
    for (int i = 0; i < max_ss; ++i) {
        pool->ss_inuse[i] = 0;
        pool->freedIndices[i] = -1;
        if (fill)
            for (int j = 0; j < kSampleSetFloats; ++j) pool->ss[i][j] = -1.0f;
    }
    pool->ss_last_freed_index = -1;
    pool->failAtClaim = -1;
    pool->claimCount = 0;
    pool->poisonClaims = false;
}

float* claim_ss(SampleSetPool* pool) {
    float* result = nullptr;
    // Released sets that a big buffer took since are not free.
    while (pool->ss_last_freed_index >= 0 && pool->ss_inuse[pool->freedIndices[pool->ss_last_freed_index]])
        --pool->ss_last_freed_index;
    // Each call counts, even one that fails: failAtClaim 2 makes the third claim since the last
    // reset return null, and -1 matches none.
    if (pool->claimCount++ == pool->failAtClaim) {
        // As a full pool answers.
    } else if (pool->ss_last_freed_index < 0) {
        // With the stack empty, the lowest free set is taken; this also finds sets that
        // releasebigf freed.
        for (int i = 0; i < max_ss; ++i) {
            if (!pool->ss_inuse[i]) {
                pool->ss_inuse[i] = 1;
                result = pool->ss[i];
                break;
            }
        }
    } else {
        const int i = pool->freedIndices[pool->ss_last_freed_index];
        pool->ss_inuse[i] = 1;
        --pool->ss_last_freed_index;
        result = pool->ss[i];
    }
    if (result != nullptr && pool->poisonClaims) std::fill(result, result + kSampleSetFloats, std::nanf(""));
    assertLog(result != nullptr, "claim_ss: result != NULL");
    return result;
}

float* claim_ss_named(SampleSetPool* pool, const char* /*name*/) {
    return claim_ss(pool);
}

int release_ss(SampleSetPool* pool, float* set) {
    // Index by address difference; a foreign pointer gives an index outside 0..31.
    const auto base = reinterpret_cast<uintptr_t>(pool->ss[0]);
    const auto addr = reinterpret_cast<uintptr_t>(set);
    // The extra -1 keeps an address just below the pool from rounding to offset 0: one byte before
    // the base gives -1.
    const int64_t offset = addr >= base ? static_cast<int64_t>((addr - base) / sizeof(float))
                                        : -static_cast<int64_t>((base - addr) / sizeof(float)) - 1;
    const int64_t index = offset >= 0 ? offset / kSampleSetFloats : -1;
    // The address must be the exact start of a set; a pointer into the middle of one has a valid
    // index but is refused.
    const bool isSetStart = index >= 0 && index < max_ss && pool->ss[index] == set;
    assertLog(isSetStart, "release_ss: index >= 0 && ss[index] == s");
    if (!isSetStart) return pool->ss_last_freed_index;
    const int i = static_cast<int>(index);
    assertLog(pool->ss_inuse[i] != 0, "release_ss: ss_inuse[index]");
    // A second release changes nothing, so it cannot list the set twice.
    if (!pool->ss_inuse[i]) return pool->ss_last_freed_index;
    pool->ss_inuse[i] = 0;
    const bool room = pool->ss_last_freed_index + 1 < max_ss;
    assertLog(room, "release_ss: ss_last_freed_index < max_ss");
    // Without room the set is still free, just not listed, and the scan in claim_ss can find it.
    if (room) pool->freedIndices[++pool->ss_last_freed_index] = i;
    return pool->ss_last_freed_index;
}

void reset_ss(SampleSetPool* pool) {
    for (int i = 0; i < max_ss; ++i) pool->ss_inuse[i] = 0;
    pool->ss_last_freed_index = -1;
    // Restarts the count that failAtClaim is compared with; failAtClaim, poisonClaims and the
    // samples stay as they are.
    pool->claimCount = 0;
}

float* claimbigf(SampleSetPool* pool, int first, int /*count*/) {
    const bool inRange = first >= 0 && first + kBigBufferSets <= max_ss;
    assertLog(inRange, "claimbigf: hard claiming out of pool size.");
    if (!inRange) return nullptr;
    // The whole run is checked before any set is marked, so a refused claim leaves the pool
    // unchanged.
    for (int i = first; i < first + kBigBufferSets; ++i) {
        assertLog(pool->ss_inuse[i] == 0, "claimbigf: in use!");
        if (pool->ss_inuse[i]) return nullptr;
    }
    for (int i = first; i < first + kBigBufferSets; ++i) pool->ss_inuse[i] = 1;
    float* region = pool->ss[first];
    if (pool->poisonClaims) std::fill(region, region + kBigBufferFloats, std::nanf(""));
    // Written after the NaN fill, which would overwrite it. The last float belongs to the guard,
    // so the caller must leave it alone.
    region[kBigBufferFloats - 1] = kBigBufferGuard;
    return region;
}

void releasebigf(SampleSetPool* pool, int first) {
    // The range is checked before the guard is read: a bad index must not
    // read outside the pool.
    const bool inRange = first >= 0 && first + kBigBufferSets <= max_ss;
    assertLog(inRange, "releasebigf: hard releasing out of pool size.");
    if (!inRange) return;
    const float* region = pool->ss[first];
    assertLog(region[kBigBufferFloats - 1] == kBigBufferGuard, "releasebigf: Data corrupted (0x4321)");
    for (int i = first; i < first + kBigBufferSets; ++i) {
        assertLog(pool->ss_inuse[i] != 0, "releasebigf: not in use!");
        // Not pushed on freedIndices; an older entry for the set, if still listed, becomes usable
        // again.
        pool->ss_inuse[i] = 0;
    }
}

}  // namespace brevant
