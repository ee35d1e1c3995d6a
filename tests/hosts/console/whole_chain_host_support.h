// Tests: a core with the processing chain and its host block interface,
// set from a settings file the way the console program reads one, fed
// interleaved 16-bit frames through the block driver.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/binding/host_settings_fill.h"
#include "core/chain/processing_chain.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "engine/stage/sample_pool.h"
#include "hosts/console/console_main.h"
#include "hosts/console/console_settings.h"
#include "platform/fft/fft.h"
#include "platform/threads/denormals.h"
#include "tests/hosts/console/console_support.h"

namespace brevant::testing {

// The processing chain, counting the blocks that end with a sample set of
// their pool still claimed; its pools may fail the n-th claim of a block.
class PoolCheckingChain : public ProcessingChain {
public:
    using ProcessingChain::ProcessingChain;
    // With a failing claim every set starts the block as NaN, so a stage
    // that hands on a set it never wrote is seen.
    void prepareWorker(WorkerBlock& b) override {
        b.pool->failAtClaim = poolFailingClaim.load(std::memory_order_relaxed);
        b.pool->poisonClaims = poisonClaims.load(std::memory_order_relaxed);
        if (b.pool->failAtClaim >= 0)
            for (auto& set : b.pool->ss) std::fill(std::begin(set), std::end(set), std::nanf(""));
        ProcessingChain::prepareWorker(b);
    }
    void blockFinished(WorkerBlock& b) override {
        ProcessingChain::blockFinished(b);
        int held = 0;
        for (int i = 0; i < max_ss; ++i) held += b.pool->ss_inuse[i];
        if (held != 0) heldAfterBlock.fetch_add(1, std::memory_order_relaxed);
        blocks.fetch_add(1, std::memory_order_relaxed);
        int most = claimsInABlock.load(std::memory_order_relaxed);
        while (b.pool->claimCount > most &&
               !claimsInABlock.compare_exchange_weak(most, b.pool->claimCount, std::memory_order_relaxed)) {
        }
    }
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> heldAfterBlock{0};
    std::atomic<int> poolFailingClaim{-1};  // of every block's claims from its pool; -1: none
    std::atomic<int> claimsInABlock{0};     // the most any block made
    std::atomic<bool> poisonClaims{false};  // every set claimed reads NaN until written
};

class HostRig {
public:
    // `trace`: the chain's test hooks (null: none), alive as long as the rig;
    // `handOffMs`: the hand-off time-out of framework B and the chain (by
    // default quendra's, so a loaded machine slows a run and passes nothing).
    HostRig(const std::string& settingsText, const std::string& dir, ChainTrace* trace = nullptr,
            int handOffMs = console::kOfflineHandOffMs) {
        enable_flush_to_zero();
        (void)init_fft();
        CoreOptions options;
        options.frameworkB.handOffTimeoutMs = handOffMs;
        // A loaded machine's thread ends can outlast the engine's 2 s bound,
        // which keeps the chain and its threads alive (a leak to the
        // sanitizers): the rig waits for them instead.
        options.frameworkB.teardownJoinMs = 120000;
        options.frameworkA.teardownJoinMs = 120000;
        options.chain = [this](const ChainEnvironment& env) -> std::unique_ptr<CoreChain> {
            auto c = std::make_unique<PoolCheckingChain>(env, ChainShape::instanceB());
            poolChain = c.get();
            chain = c.get();
            return c;
        };
        core = ProcessorCore::create(std::move(options));
        chain->setTrace(trace);
        host = std::make_unique<HostInterface>(*core);
        settings = std::make_unique<console::ConsoleSettings>(*core);
        static std::atomic<int> files{0};
        const std::string path = dir + "/rig" + std::to_string(files.fetch_add(1)) + ".bvp";
        writeFile(path, std::vector<uint8_t>(settingsText.begin(), settingsText.end()));
        loaded = settings->loadSettingsFile(path);
        fillHostSettings(settings->engine(), hostSettings);
        settings->list().loadFromEngine(settings->engine());
    }
    ~HostRig() {
        if (core) core->frameworkB().stop();
    }

    // Listens at Hear position n.
    void hear(int n) { core->settings.hear.selected = n; }

    // `in` (interleaved stereo) through Modify_samples in blocks of 512
    // frames with `hostSettings` published first (and again before every
    // `republish`th block when it is above 0); the output aligned with the
    // input by the interface's latency.
    std::vector<float> run(const std::vector<int16_t>& in, int rate, int republish = 0) {
        return run(std::vector<float>(in.begin(), in.end()), rate, republish);
    }
    std::vector<float> run(const std::vector<float>& in, int rate, int republish = 0) {
        host->publishSettings(hostSettings);
        constexpr int kBlock = 512;
        const size_t frames = in.size() / 2;
        const size_t total = frames + static_cast<size_t>(rate / 4) + 40000;  // beyond the longest delay
        std::vector<float> x(2 * (total + kBlock), 0.0f), y(x.size(), 0.0f);
        for (size_t i = 0; i < in.size(); ++i) x[i] = in[i];
        for (size_t f = 0; f < total; f += kBlock) {
            if (republish > 0 && f > 0 && (f / kBlock) % static_cast<size_t>(republish) == 0)
                host->publishSettings(hostSettings);
            host->Modify_samples(x.data() + 2 * f, y.data() + 2 * f, kBlock, 16, 2, rate);
        }
        const size_t delay = static_cast<size_t>(std::max(host->latencyFrames(), 0));
        if (delay + frames > total) return {};
        return std::vector<float>(y.begin() + static_cast<std::ptrdiff_t>(2 * delay),
                                  y.begin() + static_cast<std::ptrdiff_t>(2 * (delay + frames)));
    }

    PoolCheckingChain* poolChain = nullptr;
    ProcessingChain* chain = nullptr;
    CorePtr core;
    std::unique_ptr<HostInterface> host;
    std::unique_ptr<console::ConsoleSettings> settings;
    HostSettings hostSettings;
    bool loaded = false;
};

}  // namespace brevant::testing
