// The core's own collect-thread feeds of framework B: the multiplex power
// measurement of the chain's limiter and the output power meter.
// Everything else goes on to the owner's feeds (may be null).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/reset_request.h"
#include "engine/framework/framework.h"
#include "engine/framework/framework_feeds.h"
#include "engine/stage/aligned.h"

namespace brevant {

class AnalysisSet;
class BS412;
class CoreChain;
class Metering;
class SoundcardSet;
class Tilt;

class CoreFeeds : public FrameworkFeeds {
public:
    // `activityOnDemand`: the declipping activity's slots are made by
    // ensureActivitySlots, before history 19's first reader attaches;
    // until then the workers copy nothing (the history moves on unwritten).
    explicit CoreFeeds(FrameworkFeeds* next, bool activityOnDemand = false);
    // Off the audio path (allocates), before the readers attach.
    void ensureActivitySlots();

    // Before the collect thread starts.
    void setLimiter(BS412* limiter) { limiter_ = limiter; }
    // The declipping activity display: the chain that fills it and the set
    // whose history 19 shows it.
    void setDeclipActivity(const CoreChain* chain, AnalysisSet* analysis) {
        chain_ = chain;
        analysis_ = analysis;
    }
    void setMetering(Metering* metering) { metering_ = metering; }
    // Any thread: the metering stage and the RF analyser are reset by the
    // collect thread before its next block.
    void requestStageResets() { stageReset_.post(); }
    // Settings thread, at every apply: the output power meter runs.
    void setMeteringOn(bool on) { meteringOn_.store(on, std::memory_order_relaxed); }
    // Settings thread, at every apply.
    void setBs412Feed(bool meterOn, bool atMeterRing, bool stereo);

    // Before the collect thread starts: the sound-card set whose output
    // slots play the monitor and host output, and the output tilt.
    void setOutputs(SoundcardSet* cards, Tilt* tilt) {
        cards_ = cards;
        tilt_ = tilt;
    }
    // Settings thread, at every apply: the monitor passes the output tilt
    // and the captures are stored; the displays are aligned after every
    // block; the RF spectrum is fed.
    void setDisplayValues(bool captureTilt, bool displayMirror, bool rfSpectrumOn);
    // Histories 0-5 follow the input: set once the core has them.
    void setInputHistories(AnalysisSet* analysis) { inputHistories_ = analysis; }
    // Histories of the output displays.
    static constexpr int kMonitorHistory = 10;  // and 11
    static constexpr int kHostHistory = 12;     // and 13
    static constexpr int kMeterHistory = 14;    // and 15
    static constexpr int kMonitorMono = 16;
    static constexpr int kPostTiltCapture = 17;
    static constexpr int kPreTiltCapture = 18;

    // The host output of the block (ring 3, silence or the unprocessed
    // input, times the output gain) into the staging planes; its frames.
    static int32_t stageHostOutput(const CollectedBlock& cb);

    void markInputHistories(int marker) override;
    void workerDisplays(const WorkerBlock& b) override;
    void collected(const CollectedBlock& cb) override;

private:
    // One worker's activity values of its last blocks.  The worker fills a
    // slot and publishes its block number; the collect thread appends the
    // slot to the history in block order.  Three slots: the worker can be two
    // blocks ahead of the collect thread's feed call.
    static constexpr int kActivitySlots = 3;
    struct ActivitySlot {
        std::atomic<int64_t> number{-1};
        int32_t count = -1;   // -1: no activity values
        bool filled = false;  // the values are there (history 19 had a reader)
        int32_t displayDelay = 0;
        AlignedArray<float> values;
    };
    struct WorkerActivity {
        std::array<ActivitySlot, kActivitySlots> slots;
        int next = 0;  // the worker's
    };
    // The worker's slot of the collected block (activity and display
    // delay) into history 19; the block's display delay.
    int32_t appendActivity(const CollectedBlock& cb);

    FrameworkFeeds* next_;
    BS412* limiter_ = nullptr;
    const CoreChain* chain_ = nullptr;
    AnalysisSet* analysis_ = nullptr;
    std::array<WorkerActivity, kMaxWorkers> activity_;
    std::mutex activityMutex_;               // ensureActivitySlots' callers
    std::atomic<bool> activityMade_{false};  // the slots' values exist
    void feedMeters(const CollectedBlock& cb);
    // Monitor, host-output and meter sections, the sound-card hand-off and
    // the display alignment.
    void feedOutputs(const CollectedBlock& cb, int32_t displayDelay);
    // `hop` frames of `ring` from `position` into the staging planes of
    // `cb`, times `gain`.
    static void stage(const CollectedBlock& cb, const float* ring, int32_t position, int32_t hop, float gain);

    Metering* metering_ = nullptr;
    ResetRequest stageReset_;
    std::atomic<bool> meteringOn_{false};
    std::atomic<bool> meterOn_{false};
    std::atomic<bool> atMeterRing_{false};
    std::atomic<bool> stereo_{false};

    SoundcardSet* cards_ = nullptr;
    Tilt* tilt_ = nullptr;
    AnalysisSet* inputHistories_ = nullptr;
    std::atomic<bool> captureTilt_{false};
    std::atomic<bool> displayMirror_{false};
    std::atomic<bool> rfSpectrumOn_{false};
    int64_t samplesSinceAlign_ = 0;  // collect thread
};

// The feeds of framework A: its host output plays on sound-card slot 1.
class InstanceAFeeds : public FrameworkFeeds {
public:
    void setOutputs(SoundcardSet* cards) { cards_ = cards; }
    void collected(const CollectedBlock& cb) override;

private:
    SoundcardSet* cards_ = nullptr;
};

}  // namespace brevant
