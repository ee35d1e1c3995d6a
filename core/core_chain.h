// The processing chain as the core holds it: a ChainRunner for the
// frameworks plus the teardown of the chain's own threads.  The core builds
// it through a ChainFactory (the chain arrives with its stages); without
// one the frameworks run blocks through their rate conversions only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/chain/chain_object.h"
#include "core/chain/chain_settings.h"
#include "core/reset_request.h"
#include "engine/framework/chain_runner.h"
#include "platform/threads/seqlock.h"

namespace brevant {

struct StageSettings;
struct CpuAffinityTable;
class RdsData;
class Mpx;
class Calibrate;
class StageSettingsSnapshots;
class BS412;
class FmHiss;
class Pnr;
class SoundcardSet;
struct HistorySet;

class CoreChain : public ChainRunner {
public:
    // After both frameworks stopped: joins the chain's auxiliary threads.
    // False when one did not end: the chain then stays allocated.
    virtual bool stop_threads() { return true; }
    // Any thread: a start gain for the input AGC, applied before its next block.
    virtual void setAgcStartGain(float) {}
    // Control thread, after a preset: clears the compressor histories of the
    // third multiband compressor (nothing while it is not built).
    virtual void clearMultibandHistories() {}
    // The multiplex power limiter the collect thread measures for (null: none).
    virtual BS412* bs412Limiter() { return nullptr; }
    // The FM hiss remover, whose display record its display reads (null: none).
    virtual FmHiss* fmHissStage() { return nullptr; }
    // Worker thread, after its block's chain: samples the input chain
    // delays that block by beyond its blocks (the displays of the input
    // wait for it).
    virtual int32_t displayDelaySamples(const WorkerBlock&) const { return 0; }
    // Worker thread, after its block's chain: per sample of the processing
    // block, 2 where the first declipping stage kept the sample and 0 where
    // it rebuilt it (null: the stage did not run on this block).
    virtual const float* declipActivity(int /*worker*/) const { return nullptr; }
    // The noise remover of the main chain (null: none).
    virtual Pnr* noiseRemover() { return nullptr; }
    // Any thread: the delay of the phase equaliser's last design, in
    // samples (0: none designed yet).
    virtual int phaseEqualizerDelay() const { return 0; }
    // Any thread: blocks that passed steps unprocessed because a wait for
    // the block before timed out.
    virtual int64_t passedBlocks() const { return 0; }
    // Any thread: the input high-pass frequency the bass harmonics step
    // received on its last block (0: that high-pass did not run).
    virtual float vezoRuvaHighpass() const { return 0.0f; }
    // Any thread: whether the last block ran the second output pass (its
    // output selection 6, or 4 or 5 while composite clipping is active).
    virtual bool twoOutputs() const { return false; }
    // Any thread: whether the last block's main de-emphasis ran as the
    // first-order (Butterworth, not phase-linear) filter.
    virtual bool nonPhaseLinearDeemphasis() const { return false; }
    // Settings thread, before a record the settings may switch them on in is
    // published: builds those of `objects` (objectBit) that are built on
    // demand and not yet made.  Never on an audio thread.
    virtual void ensureStages(ObjectSet /*objects*/) {}
    // The same for the multiplex (the core's Mpx and the workers'), before
    // a record with FM on is published.
    virtual void ensureMultiplex() {}
    // The host's audio thread, at a statistics tick: one point on each of
    // the stage tracks from the stages' display values, with their resets.
    virtual void appendStageTracks(HistorySet& /*history*/, float /*tick*/) {}
    // Off the audio thread, while no block runs: the designs the first
    // blocks on `settings` at the chain's `rate` in blocks of 2^exponent
    // would make, made now (the blocks then find them made).
    virtual void prepareDesigns(const StageSettings& /*settings*/, float /*rate*/, int /*exponent*/) {}
};

// What the chain is built from.
struct ChainEnvironment {
    CpuAffinityTable* affinity = nullptr;
    StageSettings* settings = nullptr;
    const StageContext* blockContexts = nullptr;  // the core's seven
    // Each block's settings, by its tag (the core's; null: every block runs
    // with every switch off).
    const StageSettingsSnapshots* snapshots = nullptr;
    // The core's RDS object and its multiplex and calibration stages (null: none).
    RdsData* rds = nullptr;
    Mpx* mpx = nullptr;
    Calibrate* calibrate = nullptr;
    // The core's sound-card slots: the monitor output plays on slot 0 (null: none).
    const SoundcardSet* soundcards = nullptr;
    // Framework B's hand-off time-out, which bounds the chain's waits too
    // (0: the chain's own; below 0: no bound).
    int handOffTimeoutMs = 0;
    // Resets of `mpx` posted by the core: the multiplex step carries them
    // out (null: none).
    ResetRequest* mpxReset = nullptr;
    // The most channels a host block brings (1 .. 8).
    int hostChannels = 8;
};

using ChainFactory = std::function<std::unique_ptr<CoreChain>(const ChainEnvironment&)>;

// Forwards the framework's calls to the chain and counts the calls in
// progress, so teardown knows whether a worker is still inside the chain.
class ChainCalls : public ChainRunner {
public:
    explicit ChainCalls(CoreChain& chain) : chain_(chain) {}

    bool windowOption() override { return chain_.windowOption(); }
    void workerAllocated(int worker) override { chain_.workerAllocated(worker); }
    void prepareWorker(WorkerBlock& b) override {
        Call c(*this);
        chain_.prepareWorker(b);
    }
    void runInputChain(WorkerBlock& b) override {
        Call c(*this);
        chain_.runInputChain(b);
    }
    void runMultiplexStep(WorkerBlock& b) override {
        Call c(*this);
        chain_.runMultiplexStep(b);
    }
    ChainOutputs runProcessingChain(WorkerBlock& b) override {
        Call c(*this);
        return chain_.runProcessingChain(b);
    }
    void chainFinished(WorkerBlock& b) override {
        Call c(*this);
        chain_.chainFinished(b);
    }
    MonitorRequest monitorOutput(WorkerBlock& b) override {
        Call c(*this);
        return chain_.monitorOutput(b);
    }
    void blockFinished(WorkerBlock& b) override {
        Call c(*this);
        chain_.blockFinished(b);
    }
    void blockAbandoned(WorkerBlock& b) override {
        Call c(*this);
        chain_.blockAbandoned(b);
    }
    void stopRequested() override { chain_.stopRequested(); }

    int inProgress() const { return inProgress_.load(std::memory_order_acquire); }

private:
    struct Call {
        explicit Call(ChainCalls& o) : owner(o) { owner.inProgress_.fetch_add(1, std::memory_order_acq_rel); }
        ~Call() { owner.inProgress_.fetch_sub(1, std::memory_order_acq_rel); }
        ChainCalls& owner;
    };
    CoreChain& chain_;
    std::atomic<int> inProgress_{0};
};

}  // namespace brevant
