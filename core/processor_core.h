// ProcessorCore: the engine of one instance.  It owns the stage settings,
// both frameworks, the device set, the analysis set, the RDS state, the
// histories and the core's own stages, and starts the engine's threads:
// framework B's and framework A's collect threads ("Framework<VAVI>::Collect
// thread"), framework B's first worker ("ProcessingChain Thread") and the
// DSP worker ("rdsClockThread").  Threads start last, after every object
// they use exists.
//
// Lifetime: create(), use, then destroy() (or a CorePtr).  shutdown() stops
// every thread with bounded waits; what a thread still uses when it does not
// stop is left allocated, and when a block is still in progress on the
// host's thread nothing is freed at all (destroy() then keeps the core).
//
// Threads: construction, the resets, init_environment and shutdown run on
// the instance's thread; the block driver enters through blockGate().
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/analysis_set.h"
#include "core/applied_checks.h"
#include "core/block_gate.h"
#include "core/chain/stage_settings_snapshots.h"
#include "core/core_chain.h"
#include "core/core_feeds.h"
#include "core/core_random.h"
#include "core/core_values.h"
#include "core/dsp_worker.h"
#include "core/history_set.h"
#include "core/resampling_filters.h"
#include "core/sca_generator.h"
#include "core/soundcard_set.h"
#include "dsp/mpx/calibrate.h"
#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_clock_tracker.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/path/metering.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/tilt.h"
#include "engine/framework/framework.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/threads/block_timer.h"
#include "platform/threads/seqlock.h"

namespace brevant {

class ProcessorCore;

struct CoreDeleter {
    void operator()(ProcessorCore* core) const;
};
using CorePtr = std::unique_ptr<ProcessorCore, CoreDeleter>;

struct CoreOptions {
    // Builds the processing chain; empty: no chain (blocks pass the
    // frameworks' rate conversions only).
    ChainFactory chain;
    // The stand-alone program's low-latency chain, run by framework A; its
    // two workers (and their threads and stages) are made with the core.
    // Empty: framework A has no chain and no worker until setWorkerCount.
    ChainFactory lowLatencyChain{};
    FrameworkConfig frameworkB = FrameworkConfig::instanceB();
    FrameworkConfig frameworkA = FrameworkConfig::instanceA();
    // What watches or plays framework B's streams (null: nothing); it must
    // outlive the core.
    FrameworkFeeds* feeds = nullptr;
    // What a file run has no reader or writer for: the statistics
    // histories of the displays (false: one scratch track takes the
    // points, and the analysis rings start unread until attachReaders)
    // and the ring of a received multiplex's RDS clock (false: the host
    // never passes a multiplex to Modify_samples).
    bool displayHistories = true;
    bool receivedMultiplex = true;
    // The most channels a host block brings (1 .. 8): the worker clips'
    // channel parts, the band compressors' channel areas and the frameworks'
    // ring frames follow.
    int hostChannels = 8;
    // destroy() hands the freed buffers back to the system (malloc_trim);
    // a program that ends right after it leaves that to the exit.
    bool trimAtDestroy = true;
};

class ProcessorCore {
public:
    static constexpr int kBlockContexts = 7;
    static constexpr int kRecentPresets = 20;

    ProcessorCore();
    explicit ProcessorCore(CoreOptions options);
    // shutdown(); prefer destroy(), which keeps a core that cannot be freed.
    ~ProcessorCore();
    ProcessorCore(const ProcessorCore&) = delete;
    ProcessorCore& operator=(const ProcessorCore&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    static CorePtr create(CoreOptions options = {});
    // shutdown(), then delete when nothing runs in the core any more.
    // False (core kept, reported) when a block was still in progress.
    static bool destroy(ProcessorCore* core);

    // ---- defaults and resets (instance thread) ------------------------------
    void reset_defaults(bool withDevices);
    // Block-size exponent, the reset of the core's own stages (carried out by
    // the threads that run them, before their next block), reset_defaults.
    void resetAll(bool withDevices);
    void init_environment();

    // ---- teardown -----------------------------------------------------------
    // Sets `stopping`, waits (bounded) until no block is in progress, then
    // stops framework B, framework A, the device set, the owned objects and
    // the DSP worker.  Idempotent.  True when nothing runs in the core any
    // more; false when a block stayed in progress (nothing was stopped or
    // freed then) or a thread did not end (its objects are kept).
    bool shutdown();
    bool stopping() const { return gate_.stopping(); }
    bool isShutDown() const { return shutDown_; }

    // ---- block driver (audio thread) ------------------------------------------
    BlockGate& blockGate() { return gate_; }
    // A settings change waits for the next apply point of this core.
    void requestApply() { pendingApply_.store(true, std::memory_order_release); }
    bool takePendingApply() { return pendingApply_.exchange(false, std::memory_order_acq_rel); }
    bool pendingApply() const { return pendingApply_.load(std::memory_order_acquire); }
    // Raised once when the environment is ready; taken by the first apply.
    bool takeEnvironmentApply() {
        return environmentApplyPending_.exchange(false, std::memory_order_acq_rel);
    }
    // Until the first application of settings: the start gain of the input
    // AGC may still be set.
    bool startingUp() const { return startingUp_.load(std::memory_order_acquire); }
    void settingsApplied() { startingUp_.store(false, std::memory_order_release); }
    // A plain look, for the per-frame test before the take.
    bool environmentApplyWaiting() const { return environmentApplyPending_.load(std::memory_order_relaxed); }
    // The core's generator (frame noise of the per-sample entry).
    CoreRandom& random() { return random_; }

    Framework& frameworkB() { return *frameworkB_; }
    Framework& frameworkA() { return *frameworkA_; }
    bool frameworksRunning() const { return frameworkB_.has_value(); }
    // Settings thread: makes the SCA band-pass filters and hands them to the
    // generator, once, before a record that switches SCA on is published.
    void ensureScaFilters();
    CoreChain* chain() { return chain_.get(); }
    const CoreChain* chain() const { return chain_.get(); }
    // Framework A's chain (null: none).
    CoreChain* lowLatencyChain() { return chainA_.get(); }
    // Framework B's collect-thread feeds (the owner's go on behind them).
    CoreFeeds* feeds() { return coreFeeds_.get(); }
    const DspWorker& dspWorker() const { return dspWorker_; }
    DspWorker& dspWorker() { return dspWorker_; }

    // ---- the engine's objects and working values: public, for the host interface,
    // the catalogue's binding and the tests ------------------------------------------
    StageContext blockContexts[kBlockContexts];
    HistorySet history;
    char iniPath[512] = {};
    char defaultIniPath[512] = {};
    char recentPresetFiles[kRecentPresets][256];
    SoundcardSet soundcards;
    CoreConfig config;
    // The console's two-pass loudness run, read at every apply: 3 runs as
    // the settings say; 1 (measuring) with the loudness stage and the hard
    // limiter off; 2 with both on, `r128Gain` as the loudness gain, and the
    // input taken as it comes (no input gain, no input part of the chain).
    std::atomic<int> r128PassMode{3};
    std::atomic<float> r128Gain{1.0f};
    std::array<std::unique_ptr<Tilt>, 3> tilts;
    // The SCA band-pass filters (about 1.2 MB each), made by ensureScaFilters.
    std::array<std::unique_ptr<OutputFilter>, 2> outputFilters;
    std::unique_ptr<ScaGenerator> sca;  // on outputFilters once they exist
    std::array<std::unique_ptr<BlockDesc>, 3> blockDescs;
    ResamplerBank resampler;
    BlockTimer timerA;
    CpuAffinityTable affinity;
    std::unique_ptr<AnalysisSet> analysis;
    StageSettings settings;
    // The copies of `settings` the blocks run on (made before the chain).
    std::unique_ptr<StageSettingsSnapshots> snapshots;
    std::unique_ptr<RdsData> rds;
    // The multiplex generator every worker's block copies from, and the
    // transmitter calibration signals of the monitor output.
    std::unique_ptr<Mpx> mpx;
    std::unique_ptr<Calibrate> calibrate;
    std::unique_ptr<Metering> metering;  // output power of the last minute
    // Follows the RDS of a received multiplex (the block driver's optional
    // multiplex input) with the band filters of `config.clockBands`.
    std::unique_ptr<RdsClockTracker> clockTracker;
    // The tracker on the calling thread: channel 0 of `frames` frames
    // `channels` apart, at 16-bit full scale.
    void trackRdsClock(const float* input, int frames, int channels, float rate);
    // Its references come at the input rate x M / D, with the 38 kHz cosine
    // when the multiplex encoder runs in mode four; the settings application
    // sets them on the block driver's thread.
    int32_t trackerMultiplier = 1;
    int32_t trackerDivisor = 1;
    bool trackerModeFour = false;
    BlockTimer timerB;
    std::unique_ptr<UecpLink> uecpLink;
    // Published by each settings application (its one writer), read by the
    // window thread's after-event checks.
    SeqLock<AppliedChecks> appliedChecks;

private:
    void construct(CoreOptions& options);
    void createBlockContexts();
    void freeBlockContexts();
    void setWorkingValues();
    bool stopThreads();

    BlockGate gate_;
    std::mutex scaFiltersMutex_;  // ensureScaFilters' callers
    std::atomic<bool> pendingApply_{false};
    std::atomic<bool> environmentApplyPending_{false};
    std::atomic<bool> startingUp_{true};
    CoreRandom random_;
    struct FftWorkDeleter {
        void operator()(float* work) const;
    };
    AlignedArray<float> blockBuffer_;  // context 0's
    std::unique_ptr<float, FftWorkDeleter> fftWork_[kBlockContexts];
    ConverterFilters converterFilters_;
    // Posted by resetAll; the chain's multiplex step resets `mpx`.
    ResetRequest mpxReset_;
    std::unique_ptr<CoreChain> chain_;
    std::unique_ptr<ChainCalls> chainCalls_;
    std::unique_ptr<CoreChain> chainA_;
    std::unique_ptr<ChainCalls> chainCallsA_;
    std::unique_ptr<CoreFeeds> coreFeeds_;
    std::unique_ptr<InstanceAFeeds> instanceAFeeds_;
    std::optional<Framework> frameworkB_;
    std::optional<Framework> frameworkA_;
    DspWorker dspWorker_;
    bool shutDown_ = false;
    bool stoppedCleanly_ = true;
    bool trimAtDestroy_ = true;
};

}  // namespace brevant
