#include "core/processor_core.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/stage_settings_reset.h"
#include "core/teardown_bounds.h"
#include "engine/framework/crash_history.h"
#include "platform/fft/fft.h"
#include "platform/log/assert_log.h"
#include "platform/log/error_state.h"

namespace brevant {

void CoreDeleter::operator()(ProcessorCore* core) const {
    ProcessorCore::destroy(core);
}

void* ProcessorCore::operator new(size_t size) {
    return ::operator new(size, std::align_val_t(kEngineAlignment));
}

void ProcessorCore::operator delete(void* p) {
    ::operator delete(p, std::align_val_t(kEngineAlignment));
}

CorePtr ProcessorCore::create(CoreOptions options) {
    return CorePtr(new ProcessorCore(std::move(options)));
}

bool ProcessorCore::destroy(ProcessorCore* core) {
    if (!core) return true;
    if (!core->shutdown()) {
        set_last_message("ProcessorCore: the engine was still in use at teardown and is kept");
        flag_error();
        return false;
    }
    const bool trim = core->trimAtDestroy_;
    delete core;
#ifdef __GLIBC__
    // The engine's buffers went back to the allocator, which would keep most
    // of them resident (a host that deletes its instances expects them back).
    if (trim) (void)malloc_trim(0);
#else
    (void)trim;
#endif
    return true;
}

ProcessorCore::ProcessorCore() : ProcessorCore(CoreOptions{}) {}

ProcessorCore::ProcessorCore(CoreOptions options)
    : history(options.displayHistories), trimAtDestroy_(options.trimAtDestroy) {
    construct(options);
}

ProcessorCore::~ProcessorCore() {
    shutdown();
}

void ProcessorCore::ensureScaFilters() {
    const std::lock_guard<std::mutex> lock(scaFiltersMutex_);
    if (!sca || sca->hasFilters()) return;
    for (auto& f : outputFilters) {
        f = std::make_unique<OutputFilter>(14, 0, 0, false);
        f->attachBlock(blockContexts[0]);
    }
    sca->attachFilters(outputFilters[0].get(), outputFilters[1].get());
}

void ProcessorCore::construct(CoreOptions& options) {
    init_fft();  // process-wide, once; the hosts normally did it already

    // Counters and the two rings of millisecond stamps.
    config.counters[0] = 0;
    config.counters[1] = 0;
    const int64_t now = process_clock_ms();
    for (int r = 0; r < 2; ++r) {
        for (int64_t& t : config.timeStamps[r]) t = now;
        config.timeStampIndex[r] = 0;
        config.timeStampCount[r] = 0;
    }

    createBlockContexts();
    for (auto& name : recentPresetFiles) name[0] = '\0';

    reset_defaults(true);
    setWorkingValues();

    // Stages and records of the core.  (The calibration, metering and
    // multiplex stages and the tracker's band filters join here with their
    // stages.)
    blockDescs[0] = std::make_unique<BlockDesc>();
    blockDescs[1] = std::make_unique<BlockDesc>();
    sca = std::make_unique<ScaGenerator>(nullptr, nullptr);
    rds = std::make_unique<RdsData>(options.receivedMultiplex);
    // RadioText goes on air as stored (off until a settings file turns it
    // on): the store pass hands the RDS data only what differs from that.
    rds->setRtEnabled(rds->rtEnabled != 0, true);
    // Only a received multiplex has a clock to track.
    if (options.receivedMultiplex)
        clockTracker = std::make_unique<RdsClockTracker>(config.clockBands.highHz, config.clockBands.lowHz);
    mpx = std::make_unique<Mpx>(false);  // its buffers made by the chains (ensureMultiplex)
    mpx->attachBlock(blockContexts[0]);
    calibrate = std::make_unique<Calibrate>(blockContexts[1], &settings.calibration);
    metering = std::make_unique<Metering>();
    for (auto& t : tilts) t = std::make_unique<Tilt>();

    // Displays that come later make the RF spectrum with their binding.
    AnalysisSet::Options analysisOptions;
    analysisOptions.rfOnDemand = !options.displayHistories;
    analysisOptions.fmDisplays = options.receivedMultiplex;
    analysisOptions.unreadRings = !options.displayHistories;
    analysis = std::make_unique<AnalysisSet>(blockContexts, &settings.phaseRotation, analysisOptions);
    snapshots = std::make_unique<StageSettingsSnapshots>();
    if (options.chain) {
        chain_ = options.chain(ChainEnvironment{
            &affinity, &settings, blockContexts, snapshots.get(), rds.get(), mpx.get(), calibrate.get(),
            &soundcards, options.frameworkB.handOffTimeoutMs, &mpxReset_, options.hostChannels});
        if (chain_) chainCalls_ = std::make_unique<ChainCalls>(*chain_);
    }
    if (options.lowLatencyChain) {
        chainA_ = options.lowLatencyChain(ChainEnvironment{
            &affinity, &settings, blockContexts, snapshots.get(), rds.get(), mpx.get(), calibrate.get(),
            &soundcards, options.frameworkA.handOffTimeoutMs, &mpxReset_, options.hostChannels});
        if (chainA_) chainCallsA_ = std::make_unique<ChainCalls>(*chainA_);
    }
    blockDescs[2] = std::make_unique<BlockDesc>();

    init_environment();
    for (auto& m : config.unsetMarkers) m = -1;
    config.unsetByte = 0;

    // Threads last: everything they use exists.
    coreFeeds_ = std::make_unique<CoreFeeds>(options.feeds, !options.displayHistories);
    if (chain_) coreFeeds_->setLimiter(chain_->bs412Limiter());
    coreFeeds_->setDeclipActivity(chain_.get(), analysis.get());
    coreFeeds_->setMetering(metering.get());
    coreFeeds_->setOutputs(&soundcards, tilts[2].get());
    coreFeeds_->setInputHistories(analysis.get());
    const int channels = std::clamp(options.hostChannels, 1, kMaxChannels);
    for (FrameworkConfig* c : {&options.frameworkB, &options.frameworkA})
        c->channels = std::min(c->channels, channels);
    frameworkB_.emplace(options.frameworkB, &converterFilters_, chainCalls_.get(), coreFeeds_.get());
    instanceAFeeds_ = std::make_unique<InstanceAFeeds>();
    instanceAFeeds_->setOutputs(&soundcards);
    frameworkA_.emplace(options.frameworkA, &converterFilters_, chainCallsA_.get(), instanceAFeeds_.get());
    // The low-latency thread makes nothing: both workers exist from here on.
    if (chainA_) {
        frameworkA_->setWorkerCount(options.frameworkA.workerSlots);
        frameworkA_->setWorkerCount(1);
    }
    const bool started = dspWorker_.start(nullptr);
    assertLog(started, "ProcessorCore: DSP worker thread not created");
    environmentApplyPending_.store(true, std::memory_order_release);
}

void ProcessorCore::FftWorkDeleter::operator()(float* work) const {
    free_fft_work_buffer(work);
}

void ProcessorCore::createBlockContexts() {
    blockBuffer_.allocate(kBlockBufferFloats);
    for (int i = 0; i < kBlockContexts; ++i) {
        fftWork_[i].reset(alloc_fft_work_buffer());
        if (!fftWork_[i]) throw std::bad_alloc();
        blockContexts[i].blockBuffer = i == 0 ? blockBuffer_.data() : nullptr;
        blockContexts[i].fftWork = fftWork_[i].get();
    }
}

void ProcessorCore::freeBlockContexts() {
    for (int i = 0; i < kBlockContexts; ++i) {
        blockContexts[i] = StageContext{};
        fftWork_[i].reset();
    }
    blockBuffer_.release();
}

void ProcessorCore::setWorkingValues() {
    CoreConfig& c = config;
    c.sampleRate = 44100;
    c.sampleRateF = 44100.0f;
    c.blockExponent = 12;
    c.blockScale = 1.0f;
    c.pilotMode = 0;
    c.pilotOn = 1;
    c.pilotHz = 19000.0f;
    c.bypass = 0;
    c.lastInputIndex = -1;
    c.lastOutputIndex = -1;
    c.lastLevel = -1.0f;
    c.lastLevelIndex = -1;
    for (auto& v : c.stateOnes) v = 1;
    c.stateModes[0] = 2;
    c.stateModes[1] = 4;
    c.stateModes[2] = 2;
    c.webRemotePort = 8080;

    c.clockBands = ClockTrackerBands{};
    c.table1.fill(1024.0f);
    c.table2.fill(0.0f);
    std::memset(c.tableTail, 0, sizeof c.tableTail);
    c.historyArea.fill(0);
    uecpLink = std::make_unique<UecpLink>();

    // Two start values of the displays' animation, from the core's own
    // generator: 30..93 and 60..315.
    c.randomStart[0] = static_cast<float>(30 + random_.next() % 64);
    c.randomStart[1] = static_cast<float>(60 + random_.next() % 256);
    c.rates[0] = 0.04;
    c.rates[1] = 0.04;
    c.sampleClock = 43050.0;
    for (auto& g : c.clockGains) g = 1.0f;

    c.stereoEnabled = 1;
    c.allPhaseEffects = 1;
    c.allBassHighs = 1;
    c.tailInts[0] = 0;
    c.tailInts[1] = 8;
    c.tailBytes[0] = 0;
    c.tailBytes[1] = 1;
    std::memset(c.allowList, 0, sizeof c.allowList);
    std::strcpy(c.allowList, "127.0.0.1/32");
}

bool ProcessorCore::shutdown() {
    if (shutDown_) return stoppedCleanly_;
    if (!gate_.closeAndWait(kBlockDrainMs)) {
        // The host's thread is still inside a block: nothing may go.
        assertLog(false, "ProcessorCore::shutdown: a block is still in progress");
        return false;
    }
    shutDown_ = true;
    stoppedCleanly_ = stopThreads();
    return stoppedCleanly_;
}

bool ProcessorCore::stopThreads() {
    bool chainKept = false;

    // 1-2. Framework B, then framework A: blocks in flight finish, every
    // thread is joined with a bound; a framework whose thread did not end
    // keeps its own state, and the engine stays whole: that thread's feeds
    // reach the sound-card slots, the meters and the analysers.
    const bool bStopped = !frameworkB_ || frameworkB_->stop();
    const bool aStopped = !frameworkA_ || frameworkA_->stop();
    if (!bStopped || !aStopped) {
        assertLog(false, "ProcessorCore::shutdown: a framework thread did not stop; the engine is kept");
        dspWorker_.stop(kEngineTeardownJoinMs);  // it uses only its own record
        return false;
    }

    // 3. Every device slot closes.
    soundcards.setDefaults();

    // 4. Owned objects.  A chain that a worker is still inside, or whose
    // own threads did not end, stays allocated.
    analysis.reset();
    rds.reset();
    sca.reset();
    for (auto& f : outputFilters) f.reset();
    if (chain_) {
        const bool chainIdle = chainCalls_->inProgress() == 0;
        const bool chainStopped = chainIdle && chain_->stop_threads();
        if (chainStopped) {
            frameworkB_.reset();  // no worker can reach the chain any more
            chainCalls_.reset();
            chain_.reset();
        } else {
            assertLog(false, "ProcessorCore::shutdown: the chain is still in use and is kept");
            (void)chain_.release();
            (void)chainCalls_.release();
            chainKept = true;
        }
    }
    bool chainAKept = false;
    if (chainA_) {
        const bool chainIdle = chainCallsA_->inProgress() == 0;
        if (chainIdle && chainA_->stop_threads()) {
            frameworkA_.reset();
            chainCallsA_.reset();
            chainA_.reset();
        } else {
            assertLog(false, "ProcessorCore::shutdown: the low-latency chain is still in use and is kept");
            (void)chainA_.release();
            (void)chainCallsA_.release();
            chainAKept = true;
        }
    }
    for (auto& t : tilts) t.reset();
    for (auto& d : blockDescs) d.reset();
    uecpLink.reset();

    // The frameworks themselves (their destructors skip the stop).  With the
    // chain kept, framework B stays too: a worker may still reach the chain.
    if (!chainKept) frameworkB_.reset();
    if (!chainAKept) frameworkA_.reset();
    chainKept = chainKept || chainAKept;

    // 5. Block contexts, unless a kept chain may still use them.
    if (!chainKept) freeBlockContexts();

    // 6. The DSP worker.  One that does not end keeps its own control record
    // (and uses nothing else), so the core may still be freed.
    dspWorker_.stop(kEngineTeardownJoinMs);
    return !chainKept;
}

void ProcessorCore::trackRdsClock(const float* input, int frames, int channels, float rate) {
    if (!clockTracker || !rds) return;
    clockTracker->track(*rds, input, frames, channels, rate, trackerMultiplier, trackerDivisor,
                        trackerModeFour);
}

}  // namespace brevant
