// What one worker owns for the chain: its own stages (the output passes'
// filters and emphases), the noise generator of the pre-amplifier step, the
// block's switch record and the state of the block it runs.  Made off the
// audio path: worker 0's with the chain, the others when the framework
// allocates the worker.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/chain/chain_settings.h"
#include "core/core_random.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "engine/stage/sample_pool.h"

namespace brevant {

// Start of the pre-amplifier noise, mixed with the block number (0-32767)
// per block, so every worker count gives the same sequence.
constexpr uint32_t kChainNoiseSeed = 0x2545F491u;
// Scale of one noise value (0-32767): at most about 5e-10.
constexpr float kPreAmplifierNoise = 1.5258789e-14f;

// The sets a block claimed from its worker's pool, so a step that fails a
// claim can give back what it took and the block ends balanced.
class ClaimTracker {
public:
    static constexpr int kMax = max_ss;

    void reset(SampleSetPool* pool) {
        pool_ = pool;
        count_ = 0;
    }
    // Null when the pool has no free set (nothing is then held).
    float* claim(const char* name) {
        if (pool_ == nullptr || count_ >= kMax) return nullptr;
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
};

// The state of the block a worker runs, reset in prepareWorker.
struct ChainBlockState {
    bool passing = false;       // a group timed out or the chain stops: every later step passes
    bool inputPassing = false;  // the input part's claim failed
    bool mainPassing = false;   // the main part's claim failed
    float* incoming = nullptr;
    float* outgoing = nullptr;
    float* incomingCopy = nullptr;
    bool toggle = false;  // channel order of the stage entries
};

struct WorkerStages {
    explicit WorkerStages(const StageSettings& settings);

    CoreRandom noise;
    ChainSettings chain;  // the block's switches
    ChainBlockState block;
    ClaimTracker claims;
    OutputFilter passLowpass;
    OutputFilter txLowpass;
    Emphasis pre;
    Emphasis de;
};

}  // namespace brevant
