// Scratch buffers of one framework worker: 32 sample sets taken and given back
// within a block, most recently released first, never allocated on the audio
// path.  Misuse is reported through assertLog and processing goes on.
#pragma once

#include <cstdint>

namespace brevant {

constexpr int max_ss = 32;
constexpr int kSampleSetFloats = 37184;  // 8 planes of 4,608 floats + 320 slack
constexpr int kBigBufferSets = 6;
constexpr int kBigBufferFloats = kBigBufferSets * kSampleSetFloats;  // 223,104
constexpr float kBigBufferGuard = 17185.0f;  // 0x4321, in the last float of a big buffer

struct SampleSetPool {
    float ss[max_ss][kSampleSetFloats];
    int freedIndices[max_ss];
    uint8_t ss_inuse[max_ss];
    int ss_last_freed_index;
    // Test hook: claim_ss fails the claim with this count since the last
    // reset_ss (0: the first), as a pool with no set left would; -1: never.
    int failAtClaim;
    int claimCount;
    // Test hook: every set and big buffer handed out reads NaN first, so a
    // caller that reads what it did not write shows in its output.
    bool poisonClaims;
    bool freshPages;  // made by create(true)

    // Aligned heap instance, initialised by initSampleSets: every page
    // written before the first block.  With `onFreshPages` the sets lie on
    // fresh pages instead, read as 0 and take memory only when a stage
    // first writes them, on its thread: for a file run, whose worker has
    // no deadline (no stage reads a set before writing it).
    static SampleSetPool* create(bool onFreshPages = false);
    static void destroy(SampleSetPool* pool);
};

// All sets free, the free stack empty; with `fill` every float -1.0.
void initSampleSets(SampleSetPool* pool, bool fill = true);

// A free set, or null (reported as "claim_ss: result != NULL") when all 32 are taken.
float* claim_ss(SampleSetPool* pool);
// `name` labels the claim for readers of the code only.
float* claim_ss_named(SampleSetPool* pool, const char* name);

// Gives a set back; returns the new top of the free stack.  A pointer that is
// not a set start, or a set that is not claimed, is reported and ignored, so a
// set can never be handed out twice.
int release_ss(SampleSetPool* pool, float* set);

// Before each block: every set free, the stack empty.
void reset_ss(SampleSetPool* pool);

// Six consecutive sets first .. first + 5 as one region of 223,104 floats, its
// last float holding the guard 17185.0.  Null (reported) when the range leaves
// the pool or a set is in use; callers check.  Used only while no sample set
// of the pool is claimed.
float* claimbigf(SampleSetPool* pool, int first, int count = kBigBufferSets);
void releasebigf(SampleSetPool* pool, int first);

}  // namespace brevant
