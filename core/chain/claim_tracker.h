// The sample sets a block claimed from its worker's pool.
#pragma once

#include <array>

#include "engine/stage/sample_pool.h"

namespace brevant {

// The sets a block claimed from its worker's pool, so a step that fails a
// claim can give back what it took and the block ends balanced.
class ClaimTracker {
public:
    static constexpr int kMax = max_ss;

    // `failAt` (tests): the claim of that index in the block fails as if
    // the pool were empty; -1: none.
    void reset(SampleSetPool* pool, int failAt = -1) {
        pool_ = pool;
        count_ = 0;
        claims_ = 0;
        failAt_ = failAt;
    }
    // Null when the pool has no free set (nothing is then held).
    float* claim(const char* name) {
        if (claims_++ == failAt_ || pool_ == nullptr || count_ >= kMax) return nullptr;
        float* set = claim_ss_named(pool_, name);
        if (set != nullptr) sets_[count_++] = set;
        return set;
    }
    void release(float*& set) {
        if (set == nullptr) return;
        for (int i = 0; i < count_; ++i) {
            if (sets_[i] != set) continue;
            release_ss(pool_, set);
            sets_[i] = sets_[--count_];
            break;
        }
        set = nullptr;
    }
    // A stage gave `released` back to the pool itself and claimed `taken`:
    // the block now holds `taken` in its place.
    void adopt(float* released, float* taken) {
        for (int i = 0; i < count_; ++i) {
            if (sets_[i] != released) continue;
            sets_[i] = taken;
            return;
        }
        if (taken != nullptr && count_ < kMax) sets_[count_++] = taken;
    }
    // Gives back every set still held; the count of those.
    int releaseAll() {
        const int left = count_;
        while (count_ > 0) release_ss(pool_, sets_[--count_]);
        return left;
    }
    int held() const { return count_; }

private:
    SampleSetPool* pool_ = nullptr;
    std::array<float*, kMax> sets_{};
    int count_ = 0;
    int claims_ = 0;
    int failAt_ = -1;
};

}  // namespace brevant
