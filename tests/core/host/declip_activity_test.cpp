// The declipping activity display: each block's values reach history 19 in
// block order, whichever worker finishes first, and a block the stage did not
// run on shows zeros.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/analysis_set.h"
#include "core/host/host_interface.h"
#include "engine/framework/block_params.h"
#include "engine/stage/aligned.h"

namespace brevant {
namespace {

// Odd blocks report the stage kept every sample (2), even ones that it
// rebuilt every sample (0); every fifth block the stage did not run.  Blocks
// take uneven times so that the workers finish out of order.
class ActivityChain : public CoreChain {
public:
    ActivityChain() {
        for (auto& a : values) a.allocate(kPlaneStride);
    }
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock& b) override {
        const bool odd = b.number % 2 != 0;
        std::fill(values[b.worker].data(), values[b.worker].data() + kPlaneStride, odd ? 2.0f : 0.0f);
        ran[b.worker] = b.number % 5 != 0;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * ((b.number * 7919) % 13)));
    }
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
    const float* declipActivity(int worker) const override {
        return ran[worker] ? values[worker].data() : nullptr;
    }
    AlignedArray<float> values[kMaxWorkers];
    bool ran[kMaxWorkers] = {};
};

TEST(DeclipActivity, BlocksReachTheHistoryInOrder) {
    CoreOptions o;
    o.chain = [](const ChainEnvironment&) { return std::make_unique<ActivityChain>(); };
    CorePtr core = ProcessorCore::create(o);
    HostInterface host(*core);
    HostSettings hs;
    hs.threads = 4;
    hs.latencyExponent = 9;
    host.publishSettings(hs);
    std::vector<float> in(2 * 512, 100.0f), out(in.size());
    for (int k = 0; k < 400; ++k) host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);
    core->frameworkB().stop();

    OldSamples& history = core->analysis->ring(AnalysisSet::kDeclipActivity);
    const BlockParams& p = core->frameworkB().pendingParams();
    const int hop = p.processingLength - p.processingOverlap;
    ASSERT_GT(hop, 0);
    const int count = std::min(history.historyLength(), 4 * 5 * hop);
    std::vector<int16_t> h(static_cast<size_t>(count));
    {
        OldSamples::ReadScope scope(history, 0);
        ASSERT_EQ(scope.copyBefore(history.writePosition(), h.data(), count), count);
    }
    // Runs of one value: whole hops; two neighbouring blocks are never both
    // kept (odd), and a run of kept samples is exactly one hop long.
    int run = 1, keptRuns = 0;
    for (int i = 1; i <= count; ++i) {
        if (i < count && h[i] == h[i - 1]) {
            ++run;
            continue;
        }
        const int16_t v = h[i - 1];
        EXPECT_TRUE(v == 0 || v == 1) << v;
        if (v == 1) {
            ++keptRuns;
            if (i - run > 0 && i < count) {
                EXPECT_EQ(run, hop) << "at " << i;
            }
        }
        run = 1;
    }
    EXPECT_GT(keptRuns, 4);
}

}  // namespace
}  // namespace brevant
