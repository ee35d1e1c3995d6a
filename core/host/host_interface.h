// The host block interface of one core: the block driver `Modify_samples`
// that every host calls with an interleaved stereo block at 16-bit full
// scale, the per-sample entry `processSample` (also called directly by the
// console program) and the settings application `applySettings`.
//
// Threads: publishSettings on one settings thread at a time (the store
// pass); everything else on the host's audio thread.  The audio thread
// reads the settings only through its own copy, taken at an apply point,
// so no apply sees a half-written record; an apply point that meets a
// store under way keeps the copy it has and the next one takes the record.
// Nothing here allocates, locks or does file I/O after construction; the
// hooks that start servers, poll or reopen devices and place the server
// threads run on the control thread the interface owns (host_hooks.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/analysis_set.h"
#include "core/chain/chain_settings.h"
#include "core/chain/stage_settings_snapshots.h"
#include "core/host/block_statistics.h"
#include "core/host/chain_switches.h"
#include "core/host/host_hooks.h"
#include "core/host/host_settings.h"
#include "core/host/ring_probe.h"
#include "core/host/run_flags.h"
#include "core/host/settings_application.h"
#include "core/processor_core.h"
#include "platform/threads/affinity.h"
#include "platform/threads/location.h"
#include "platform/threads/relaxed_field.h"
#include "platform/threads/seqlock.h"

namespace brevant {

inline constexpr char kModifySamplesLocation[] = "Modify_samples call internal";

// The resampler's state as the status display shows it: the active flag,
// two factors and three counts (the output-synchronised mode fills them).
struct ResamplerStatus {
    uint8_t active = 0;
    float values[2] = {1.0f, 1.0f};
    int32_t counts[3] = {};
};

// Process clock in milliseconds (monotonic); replaceable for tests.
class HostClock {
public:
    virtual ~HostClock() = default;
    virtual int64_t nowMs();
};

class HostInterface {
public:
    static constexpr double kApplyInterval = 0.022857142857142857;  // 1/43.75 s
    static constexpr int kMaxChannels = 8;
    static constexpr int kPublishRetries = 200;  // 1 ms apart

    // `hooks` and `clock` may be null (defaults); they must outlive this.
    // With hooks the control thread starts here; the destructor stops it.
    explicit HostInterface(ProcessorCore& core, HostBlockHooks* hooks = nullptr, HostClock* clock = nullptr);
    ~HostInterface();
    HostInterface(const HostInterface&) = delete;
    HostInterface& operator=(const HostInterface&) = delete;

    // ---- settings thread ----------------------------------------------------
    // Publishes a new settings record and asks for an apply: the host
    // settings with a copy of the core's stage settings (this thread is the
    // only writer of those), which the blocks after the next apply point
    // run on.  Also sets
    // framework B's worker count (that may allocate workers, which is why it
    // runs here and not at the apply).
    // While publishing is held it publishes nothing (and asks no apply).
    void publishSettings(const HostSettings& settings);
    // Settings thread: a preset application writes the record in several
    // passes; between hold and release no copy is published, so no block
    // runs half of it.  Hold returns once no publish is under way; release
    // publishes the record once and asks for one apply.  The block path
    // never waits for either.
    void holdPublishing();
    void releasePublishing(const HostSettings& settings);
    bool publishingHeld() const { return publishHeld_.load(std::memory_order_relaxed); }
    // Settings thread, before any block runs at `rate`: the host's rate for
    // the blocks to come.  The stages only a high rate reaches are made for
    // the record last published and every record after it; 0: a rate is
    // told before the first block.  Until a host tells one, every rate
    // counts as reachable.
    void announceRate(float rate);
    // Test hook: publishSettings with `held` run in the middle of the
    // record's store (a settings thread preempted mid-store).
    template <class F>
    void publishSettingsHolding(const HostSettings& settings, F&& held) {
        publishWith(settings, held);
        afterPublish(settings);
    }

    // ---- audio thread ---------------------------------------------------------
    // multiplex: an optional received multiplex of `frames` frames
    // `channels` apart; above 120,000 Hz its RDS clock is tracked here
    // (not in bypass).
    // sca: an optional block of the same layout whose frames are the SCA
    // generator's input in place of the input's (no rate statistics then).
    void Modify_samples(const float* input, float* output, int frames, int bits, int channels, int sampleRate,
                        const float* multiplex = nullptr, const float* sca = nullptr);
    // Two channels of `frames` values: as Modify_samples on their
    // interleaved block at `inputScale` times the values, rounded to float
    // (no multiplex), each output value at the output level of the block's
    // settings times `outputScale`, silence as 0 times that.  An output may
    // be its own channel's input; no other buffers overlap.
    void processStereo(const float* left, const float* right, float* outLeft, float* outRight, int frames,
                       int sampleRate, float inputScale, float outputScale);
    void processStereo(const double* left, const double* right, double* outLeft, double* outRight, int frames,
                       int sampleRate, double inputScale, double outputScale);
    void processSample(float* sample, float sampleRate, bool apply, int channel);
    // `count` interleaved stereo samples in place, the first of `channel`
    // (0 or 1), the others alternating: the same as one processSample call
    // per sample, `apply` with the first only.
    void processSamples(float* samples, int count, float sampleRate, bool apply, int channel);
    void applySettings(float sampleRate);

    // ---- state (audio thread, or tests after the calls) -------------------
    struct Driver {
        float audioSinceApply = 0.0f;
        int previousSampleRate = -1;
        bool applyPending = true;
        int64_t lastBlockClockMs = 0;
        int displayFrames = 0;
        int pollFrames = 0;
        int muteSampleRate = -1;
        float muteQuality = -1.0f;
        int muteRemaining = 0;
        int geometryLength = 0, geometryOverlap = 0;  // the front's host geometry seen last
        int latencySeen = 0;                          // the output delay at the last block
        // The last block's values were muted to its end: a delay that grows
        // now still extends the mute, whatever the blocks' lengths were.
        bool mutedToEnd = false;
        bool gainBypass = false;
        int64_t applyCount = 0;  // applies run so far
        // The last block passed bypassed, and the pipeline still holds what
        // came before: a new track, a new rate or quality and the end of a
        // bypass mute all of it.
        bool bypassed = false;
        bool flushPending = false;
    };
    const Driver& driver() const { return driver_; }
    const AppliedSettings& applied() const { return applied_; }
    const RunFlags& runFlags() const { return flags_; }
    const HostSettings& settings() const { return settings_; }
    int outputMode() const { return outputMode_; }
    int scaSteps() const { return scaSteps_; }
    ProcessorCore& core() { return core_; }
    RingProbeTable& ringProbes() { return probes_; }
    // The chain switches of the last refresh (audio thread's copy).
    const ChainSettings& chainSettings() const { return chain_; }
    // The AM-path gains X, Z, Y the chain switches computed last.
    const std::array<float, 3>& amPathGains() const { return amGains_; }
    // Before the first block: the readers of the chain's stages, the meter,
    // the multiplex and the devices (null: the core's own, which give the
    // chain's stage tracks).
    void setStatisticsSources(StatisticsSources* sources) {
        statistics_.sources = sources ? sources : &defaultSources_;
    }

    // ---- any thread -----------------------------------------------------------
    // The host output's delay behind the input in frames, beside the one
    // frame the per-sample entry adds; -1 before the first apply.
    int latencyFrames() const { return latencyFrames_.load(std::memory_order_relaxed); }
    // The audio thread: a new phase equaliser design changed the delay the
    // latencies count, which the next apply takes in.
    bool phaseDelayChanged() const;
    // The audio thread: the stages' share of the latency in host frames, as
    // of the last apply (the chain's output trails its block by as much).
    int stageDelayFrames() const { return stageDelayFrames_; }
    // The initial delay a plug-in host is told (chain_latency.h); 0 before
    // the first apply.
    int reportedLatency() const { return reportedLatency_.load(std::memory_order_relaxed); }
    // The processed output's delay in host frames, bypassed too (what the
    // plug-in keeps through a bypass); 0 before the first apply.
    int processingLatency() const { return processingLatency_.load(std::memory_order_relaxed); }
    bool audioSeen() const { return audioSeen_.load(std::memory_order_relaxed); }
    bool takePollRequest() { return pollRequest_.exchange(false, std::memory_order_relaxed); }
    float refreshAccumulator() const { return refreshAccumulator_.load(std::memory_order_relaxed); }
    void resetRefreshAccumulator() { refreshAccumulator_.store(0.0f, std::memory_order_relaxed); }
    // A refresh took place: the credit less 1, not below 0 (the display
    // thread).
    void takeRefreshCredit();
    float measuredLoad() const { return measuredLoad_.load(std::memory_order_relaxed); }
    // Passes of the hooks' control thread so far.
    int64_t controlPasses() const { return control_.passes(); }
    // Applies that found a newer settings record than the one they had.
    int64_t settingsTaken() const { return settingsTaken_.load(std::memory_order_relaxed); }
    // The resampler status display's values, published after every block.
    ResamplerStatus resamplerStatus() const { return resamplerStatus_.load(); }

    // The settings record of the blocks stamped from the last apply point
    // on (audio thread's view; -1 before the first apply).
    int32_t settingsTag() const { return snapshots_.currentTag(); }
    // The same tag for another framework's front (the low-latency entry
    // stamps framework A's blocks with it on its own thread): any thread.
    const std::atomic<int32_t>& publishedTag() const { return publishedTag_; }
    const StageSettingsSnapshots& snapshots() const { return snapshots_; }
    // Publications that found no free copy within the bound: parked, the
    // next apply with a copy free delivers them.
    int64_t publishesDropped() const { return publishesDropped_.load(std::memory_order_relaxed); }
    // The main window is open and the display not hidden.
    bool windowShown();

private:
    template <class F>
    void publishWith(const HostSettings& settings, F&& held);
    void afterPublish(const HostSettings& settings);
    static void sleepForPublish();
    void applyWith(float sampleRate, bool environment);
    void takeSettings();
    void applyPassMode();
    void handOverSetup();
    // The workers whose blocks the front keeps in flight: the setting, or
    // more while a lowered count still holds the deeper pipeline.
    int pipelineWorkers();
    void refreshChainSwitches();
    void publishResamplerStatus(bool active);
    // processSample's body, inlined into the block loops.
    inline void sampleStep(float* sample, float sampleRate, bool apply, int channel);
    // Up to `frames` whole stereo frames from channel 0 without an apply,
    // as sampleStep on each value in turn, in runs through the framework;
    // returns the frames done, 0 where only the per-sample step serves
    // (tilt, histories read, subcarrier values, hooks of a host).
    int stepFrames(float* samples, int frames);
    void pushHistories();
    // Whether any input history has a reader, looked at each apply: without
    // one no samples are gathered, only counted.
    void refreshHistoryReaders();
    void runStatistics(int frames);
    // Modify_samples' body over the host's buffers.
    template <class Block>
    void drive(Block& block, int frames, int channels, int sampleRate, const float* multiplex);
    // The values to mute from the block's start.
    int afterLoop(int sampleRate, int count);

    ProcessorCore& core_;
    HostBlockHooks defaultHooks_;
    // The chain's stage tracks and the sound-card slots' fills; the other
    // readings have no source yet.
    class CoreSources : public StatisticsSources {
    public:
        explicit CoreSources(ProcessorCore& core) : core_(core) {}
        void appendStageTracks(HistorySet& history, float tick) override {
            if (CoreChain* chain = core_.chain()) chain->appendStageTracks(history, tick);
        }
        // The slots' devices, under their busy marks.
        bool recorderLevel(int slot, float& length, float& fill) override;
        bool playerLevel(int slot, float& length, float& lowestFill, float& timing) override;

    private:
        ProcessorCore& core_;
    };
    CoreSources defaultSources_{core_};
    HostClock defaultClock_;
    HostBlockHooks* hooks_;
    HostClock* clock_;
    HostControl control_;
    LocationSlot location_{kModifySamplesLocation};

    // Each stage settings copy is published with the host settings of the
    // same store, so an apply adopts both together.
    StageSettingsSnapshots& snapshots_;
    std::array<HostSettings, StageSettingsSnapshots::kSlots> hostCopies_{};
    HostSettings hostSpare_;  // with the parked store
    std::atomic<int64_t> publishesDropped_{0};
    // The host rate of the last apply (0: none yet), for the publishing threads.
    std::atomic<float> hostRateSeen_{0.0f};
    std::atomic<float> announcedRate_{-1.0f};  // -1: any rate
    HostSettings lastPublished_;               // settings threads only
    std::atomic<int32_t> publishedTag_{-1};
    std::mutex publishMutex_;  // settings threads only
    std::atomic<bool> publishHeld_{false};
    HostSettings settings_;
    RunFlags flags_;
    ApplyState applyState_;
    AppliedSettings applied_;
    bool trackerSingleSideband_ = false;  // the copy's multiplex mode needs the 38 kHz cosine
    Driver driver_;
    bool ready_ = false;  // an apply with a usable rate has run
    int passMode_ = 3;    // the core's loudness pass of the last apply

    // Per frame.
    int channelCount_ = 2;
    float frameNoise_ = 0.0f;
    std::array<float, kMaxChannels> inputFrame_{};
    std::array<int, kMaxChannels> inputFrameFlags_{};
    std::array<float, kMaxChannels> outputFrame_{};
    int outputMode_ = 2;
    int scaSteps_ = 4;
    int framesSinceStatistics_ = 0;
    int64_t bypassedSeen_ = 0;
    int silentFrames_ = 0;
    // stepFrames' runs: the frame noise and the frames into the framework.
    static constexpr int kRunFrames = 256;
    std::array<float, kRunFrames> runNoise_{};
    std::array<float, 2 * kRunFrames> runFrames_{};
    // The SCA input's block of this call (null: the input frame), and the
    // frame of it the per-sample step takes.
    const float* scaBlock_ = nullptr;
    const float* scaFrame_ = nullptr;

    // Input histories, pushed in batches: rings 0-5, then 6 and 8.
    static constexpr int kHistoryBatch = 256;
    static constexpr int kHistoryRings = AnalysisSet::kHostRings;
    std::array<std::array<float, kHistoryBatch>, kHistoryRings> historyBatch_{};
    int historyFill_[kHistoryRings] = {};
    bool historiesRead_ = true;
    int32_t unreadFrames_[2] = {};  // per channel, rings 0-5
    int32_t unreadTiltFrames_ = 0;  // rings 6 and 8

    RingProbeTable probes_;
    StatisticsInputs statistics_;
    ChainSettings chain_;
    std::array<float, 3> amGains_{1.0f, 1.0f, 1.0f};
    ResamplerStatus lastResamplerStatus_;
    SeqLock<ResamplerStatus> resamplerStatus_;

    std::atomic<int> latencyFrames_{-1};
    int stageDelayFrames_ = 0;  // of the last apply (audio thread)
    std::atomic<int> reportedLatency_{0};
    std::atomic<int> processingLatency_{0};
    std::atomic<bool> audioSeen_{false};
    std::atomic<bool> pollRequest_{false};
    std::atomic<float> refreshAccumulator_{0.0f};
    std::atomic<float> measuredLoad_{0.0f};
    std::atomic<int64_t> settingsTaken_{0};
};

template <class F>
void HostInterface::publishWith(const HostSettings& settings, F&& held) {
    // The stages the record can switch on exist before any block has it.
    const float rate = announcedRate_.load(std::memory_order_relaxed);
    const bool slot0 = core_.soundcards.enabled[0] != 0;
    const ObjectSet demand = stageDemand(settings, core_.settings, rate, slot0);
    if (CoreChain* chain = core_.chain()) chain->ensureStages(demand);
    if (CoreChain* chain = core_.lowLatencyChain()) chain->ensureStages(demand);
    // The multiplex runs only with FM on.
    if (settings.fmOn)
        for (CoreChain* chain : {core_.chain(), core_.lowLatencyChain()})
            if (chain != nullptr) chain->ensureMultiplex();
    lastPublished_ = settings;
    // The monitor runs while FM or AM is on, or for sound-card slot 0: its
    // rings exist before.
    if ((settings.fmOn || settings.amOn || core_.soundcards.enabled[0] != 0) && core_.frameworksRunning())
        core_.frameworkB().ensureMonitorRings();
    // The workers' window tables hold the geometries the record can reach at
    // the host's rate (the multiplex factor 4 with FM on) before it applies;
    // before the first block, at the rate the host announced.
    if (const float seen = hostRateSeen_.load(std::memory_order_relaxed),
        blockRate = seen > 0.0f ? seen : rate;
        blockRate > 0.0f && core_.frameworksRunning()) {
        const int factor = hostRateFactor(blockRate);
        core_.frameworkB().prepareWindows(settings.latencyExponent, factor, settings.fmOn ? 4 : factor);
    }
    // The SCA band-pass filters exist before a record that switches SCA on.
    if (settings.sca1 || settings.sca2) core_.ensureScaFilters();
    // Hear listening is in force while the Hear and Difference buttons are.
    relaxedStore(core_.settings.hear.active, static_cast<uint8_t>(core_.config.hearButtons.load() != 0));
    // Every copy is held only while blocks run on it: one frees within a
    // few blocks.  Bounded: past it this store is dropped, the next carries it.
    int slot = snapshots_.beginWrite();
    for (int i = 0; slot < 0 && i < kPublishRetries; ++i) {
        sleepForPublish();
        slot = snapshots_.beginWrite();
    }
    if (slot < 0) {
        // Parked: the next apply that finds a copy free takes it.
        publishesDropped_.fetch_add(1, std::memory_order_relaxed);
        StageSettings* spare = snapshots_.beginPark();
        for (int i = 0; spare == nullptr && i < kPublishRetries; ++i) {
            sleepForPublish();
            spare = snapshots_.beginPark();
        }
        if (spare == nullptr) return;
        spare->copyValues(core_.settings);
        hostSpare_ = settings;
        held();
        snapshots_.park();
        return;
    }
    snapshots_.slot(slot).copyValues(core_.settings);
    hostCopies_[static_cast<size_t>(slot)] = settings;
    held();
    snapshots_.publish(slot);
}

}  // namespace brevant
