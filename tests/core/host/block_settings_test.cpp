// Every block runs on one published copy of the stage settings: a settings
// thread publishes a curve of +6 dB, then -6 dB, every 5 ms while seven
// workers run blocks; each block sees one whole curve, never a mix, and the
// generations of its copy never go back from block to block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/host/host_interface.h"

#ifndef BLOCK_SETTINGS_SECONDS
#define BLOCK_SETTINGS_SECONDS 3
#endif
// The long run under its own name, so the two runs keep their own labels.
#if BLOCK_SETTINGS_SECONDS > 10
#define BLOCK_SETTINGS_SUITE BlockSettingsLongThreads
#else
#define BLOCK_SETTINGS_SUITE BlockSettingsThreads
#endif

namespace brevant {
namespace {

// Records what each block's settings held.
class ProbeChain : public CoreChain {
public:
    static constexpr int kLog = 1 << 16;

    void prepareWorker(WorkerBlock& b) override {
        Seen& s = seen[b.number % kLog];
        s.number.store(b.number);
        const BlockSettings* bs = snapshots->blockSettings(b);
        const StageSettings* ss = snapshots->stageSettings(b);
        if (bs == nullptr || ss == nullptr) {
            s.state.store(kNoSettings);
            return;
        }
        if (framework->blocksHolding(b.settingsTag) < 1) bad.fetch_add(1);
        const CurveTable& c = ss->equalizer.curve;
        const float first = c.values[0];
        bool whole = first == 6.0f || first == -6.0f;
        for (int i = 0; i < c.valueCount; ++i) whole = whole && c.values[i] == first;
        CurveTable published;
        whole = whole && ss->equalizer.publishedCurve.tryLoad(published) && published.values == c.values &&
                published.changeCounter == c.changeCounter;
        s.generation.store(static_cast<int64_t>(bs->generation));
        s.state.store(whole ? kWhole : kTorn);
        first_[b.worker] = first;
        blocks.fetch_add(1);
    }
    // At the block's end its copy is still what it was: not reused meanwhile.
    void blockFinished(WorkerBlock& b) override {
        Seen& s = seen[b.number % kLog];
        const StageSettings* ss = snapshots->stageSettings(b);
        if (s.state.load() != kWhole || ss == nullptr) return;
        const CurveTable& c = ss->equalizer.curve;
        bool same = c.values[0] == first_[b.worker];
        for (int i = 0; i < c.valueCount; ++i) same = same && c.values[i] == first_[b.worker];
        if (!same || static_cast<int64_t>(snapshots->blockSettings(b)->generation) != s.generation.load())
            s.state.store(kReused);
    }
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }

    enum : int { kNone, kNoSettings, kWhole, kTorn, kReused };
    struct Seen {
        std::atomic<int64_t> number{-1};
        std::atomic<int64_t> generation{-1};
        std::atomic<int> state{kNone};
    };
    Seen seen[kLog];
    const StageSettingsSnapshots* snapshots = nullptr;
    const Framework* framework = nullptr;
    std::atomic<int> bad{0};
    std::atomic<int64_t> blocks{0};

private:
    float first_[kMaxWorkers] = {};  // each worker's block's curve value
};

void drawFlat(EqualizerSettings& eq, float dB) {
    eq.curve.values.fill(dB);
    ++eq.curve.changeCounter;
    eq.publishCurve();
}

TEST(BLOCK_SETTINGS_SUITE, EachBlockRunsOnOneWholePublishedCopy) {
    ProbeChain* chain = nullptr;
    CoreOptions o;
    o.chain = [&](const ChainEnvironment&) {
        auto c = std::make_unique<ProbeChain>();
        chain = c.get();
        return c;
    };
    CorePtr core = ProcessorCore::create(o);
    ASSERT_NE(chain, nullptr);
    chain->snapshots = core->snapshots.get();
    chain->framework = &core->frameworkB();
    HostInterface host(*core);
    HostSettings hs;
    hs.threads = 7;
    hs.latencyExponent = 11;
    drawFlat(core->settings.equalizer, 6.0f);
    host.publishSettings(hs);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> published{0};
    std::thread settingsThread([&] {
        for (int i = 1; !stop.load(); ++i) {
            drawFlat(core->settings.equalizer, i % 2 ? -6.0f : 6.0f);
            host.publishSettings(hs);
            published.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<float> in(2 * 512), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 7919) % 2000) - 1000.0f;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(BLOCK_SETTINGS_SECONDS);
    while (std::chrono::steady_clock::now() < until)
        host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);
    stop.store(true);
    settingsThread.join();
    // The chain goes with the core: read it first (the blocks are stopped).
    core->frameworkB().stop();

    EXPECT_EQ(chain->bad.load(), 0);
    // Far below the 5 ms pace only if a publication waited for a free copy.
    EXPECT_GT(published.load(), 20 * BLOCK_SETTINGS_SECONDS);
    EXPECT_EQ(host.publishesDropped(), 0);
    // In block order: every block whole, generations never back, and new
    // copies did arrive while the blocks ran.  The log keeps the latest
    // blocks when a long run wraps it.
    struct Row {
        int64_t number, generation;
        int state;
    };
    std::vector<Row> rows;
    for (const auto& s : chain->seen)
        if (s.state.load() != ProbeChain::kNone)
            rows.push_back({s.number.load(), s.generation.load(), s.state.load()});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    int64_t last = -1, changes = 0;
    const int64_t blocks = static_cast<int64_t>(rows.size());
    for (const Row& r : rows) {
        ASSERT_EQ(r.state, ProbeChain::kWhole) << "block " << r.number;
        EXPECT_GE(r.generation, last) << "block " << r.number;
        if (r.generation > last) ++changes;
        last = std::max(last, r.generation);
    }
    std::printf("%lld blocks, %lld copies seen, %lld published\n", static_cast<long long>(blocks),
                static_cast<long long>(changes), static_cast<long long>(published.load()));
    EXPECT_GT(blocks, 50);
    EXPECT_GT(changes, 10);
}

// The equaliser's gain over each block, measured around its step.
class EqualizerGainTrace : public ChainTrace {
public:
    static constexpr int kLog = 1 << 16;

    void stageCall(const WorkerBlock& b, const ChainStep& s, bool done) override {
        if (s.object != ChainObject::Equalizer || b.processing == nullptr || b.chainBlock == nullptr) return;
        double e = 0.0;
        for (int c = 0; c < b.channels; ++c) {
            const float* x = b.chainBlock + static_cast<size_t>(kPlaneStride) * c;
            for (int i = 0; i < b.processing->length; ++i) e += static_cast<double>(x[i]) * x[i];
        }
        if (!done) {
            before_[b.worker] = e;
            return;
        }
        Seen& r = seen[b.number % kLog];
        const BlockSettings* bs = snapshots->blockSettings(b);
        const StageSettings* ss = snapshots->stageSettings(b);
        r.curveDb.store(ss != nullptr ? ss->equalizer.curve.values[0] : 0.0f);
        r.number.store(b.number);
        r.generation.store(bs != nullptr ? static_cast<int64_t>(bs->generation) : -1);
        r.gainDb.store(before_[b.worker] > 0.0 && e > 0.0 ? 10.0 * std::log10(e / before_[b.worker]) : 99.0);
    }

    struct Seen {
        std::atomic<int64_t> number{-1};
        std::atomic<int64_t> generation{-1};
        std::atomic<double> gainDb{0.0};
        std::atomic<float> curveDb{0.0f};  // of the block's copy
    };
    Seen seen[kLog];
    const StageSettingsSnapshots* snapshots = nullptr;

private:
    double before_[kMaxWorkers] = {};
};

// The same publications on the chain's own equaliser: every block comes out
// at +6 or -6 dB, never between, at the curve of the copy it carries, and
// the copies' generations never go back.
TEST(BLOCK_SETTINGS_SUITE, EqualizerGainOfEveryBlockIsOneOfThePublishedCurves) {
    CoreOptions o;
    o.chain = processingChainFactory();
    CorePtr core = ProcessorCore::create(o);
    auto* chain = dynamic_cast<ProcessingChain*>(core->chain());
    ASSERT_NE(chain, nullptr);
    auto trace = std::make_unique<EqualizerGainTrace>();
    trace->snapshots = core->snapshots.get();
    chain->setTrace(trace.get());
    HostInterface host(*core);
    HostSettings hs;
    hs.threads = 7;
    hs.latencyExponent = 11;
    hs.equalizer = true;
    drawFlat(core->settings.equalizer, 6.0f);
    host.publishSettings(hs);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> published{0};
    std::thread settingsThread([&] {
        for (int i = 1; !stop.load(); ++i) {
            drawFlat(core->settings.equalizer, i % 2 ? -6.0f : 6.0f);
            host.publishSettings(hs);
            published.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<float> in(2 * 512), out(in.size());
    uint32_t noise = 12345;
    for (float& v : in) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<float>(noise >> 16) / 32768.0f * 2000.0f - 2000.0f;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(BLOCK_SETTINGS_SECONDS);
    while (std::chrono::steady_clock::now() < until)
        host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);
    stop.store(true);
    settingsThread.join();
    core->frameworkB().stop();
    chain->setTrace(nullptr);

    EXPECT_EQ(host.publishesDropped(), 0);
    struct Row {
        int64_t number, generation;
        double gainDb;
        float curveDb;
    };
    std::vector<Row> rows;
    for (const auto& s : trace->seen)
        if (s.number.load() >= 0)
            rows.push_back({s.number.load(), s.generation.load(), s.gainDb.load(), s.curveDb.load()});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    const double up = 6.0;  // dB of the curve
    int64_t last = -1, changes = 0, raised = 0, lowered = 0;
    for (const Row& r : rows) {
        const bool isUp = std::fabs(r.gainDb - up) < 0.05;
        const bool isDown = std::fabs(r.gainDb + up) < 0.05;
        ASSERT_TRUE(isUp || isDown) << "block " << r.number << ": " << r.gainDb << " dB";
        // The curve of the copy the block carries, not of a later one.
        ASSERT_NEAR(r.gainDb, r.curveDb, 0.05) << "block " << r.number;
        raised += isUp ? 1 : 0;
        lowered += isDown ? 1 : 0;
        ASSERT_GE(r.generation, last) << "block " << r.number;
        if (r.generation > last) ++changes;
        last = r.generation;
    }
    std::printf(
        "%zu blocks through the equaliser (%lld at +6 dB, %lld at -6 dB), %lld copies seen, %lld "
        "published\n",
        rows.size(), static_cast<long long>(raised), static_cast<long long>(lowered),
        static_cast<long long>(changes), static_cast<long long>(published.load()));
    EXPECT_GT(rows.size(), 50u);
    EXPECT_GT(raised, 10);
    EXPECT_GT(lowered, 10);
    EXPECT_GT(changes, 10);
}

// Every copy in use for the whole bound (200 ms): the publication is
// parked, and the first apply after a copy comes free delivers its values,
// without another publication.
TEST(BLOCK_SETTINGS_SUITE, AStoreThatFoundNoFreeCopyArrivesAtALaterApply) {
    CorePtr core = ProcessorCore::create(CoreOptions{});
    HostInterface host(*core);
    HostSettings hs;
    hs.latencyExponent = 11;
    host.publishSettings(hs);
    std::vector<float> in(2 * 512, 100.0f), out(in.size());
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i) host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);
    };
    blocks(4);
    StageSettingsSnapshots& snaps = *core->snapshots;
    std::vector<int> busy;  // held elsewhere, as by stalled blocks
    for (int i; (i = snaps.beginWrite()) >= 0;) busy.push_back(i);
    core->settings.stereo.azimuthLimit = 7.0f;
    hs.postAmplifier = 0.25f;
    const auto t = std::chrono::steady_clock::now();
    host.publishSettings(hs);
    EXPECT_GE(std::chrono::steady_clock::now() - t,
              std::chrono::milliseconds(HostInterface::kPublishRetries));
    EXPECT_EQ(host.publishesDropped(), 1);
    blocks(4);  // no copy free yet: the old values stay
    EXPECT_NE(host.settings().postAmplifier, 0.25f);
    for (int i : busy) snaps.abandonWrite(i);
    core->requestApply();
    blocks(4);
    EXPECT_EQ(host.settings().postAmplifier, 0.25f);
    const StageSettings* s = host.snapshots().stageSettings(host.settingsTag());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stereo.azimuthLimit, 7.0f);
    EXPECT_EQ(host.snapshots().blockSettings(host.settingsTag())->generation, snaps.lastGeneration());
}

}  // namespace
}  // namespace brevant
