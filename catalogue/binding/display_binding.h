// The display elements bound to the engine's records: the level meters to
// the history set's tracks, the waveform displays to the analysis rings,
// the RDS display to the core's RDS data.  The window's painters and the
// web remote read the same bound elements.
//
// Threads: bind runs once, off the audio thread, under the list mutex and
// before any reader polls the bound elements; the adapters are then read by
// the display threads.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "catalogue/binding/stage_displays.h"
#include "catalogue/processing_engine.h"
#include "core/host/block_statistics.h"
#include "core/processor_core.h"
#include "dsp/clip/clip_part.h"
#include "params/display_sources.h"
#include "params/observer_flags.h"
#include "params/param_list.h"
#include "platform/threads/peak_epochs.h"

namespace brevant {

// The core's RDS data as its display reads it: the PS and RadioText items
// on air (the RDS scheduler publishes them on its generating worker) taken
// through their seqlocks without waiting, so a store under way keeps the
// text read before; the clock time of the last clock-time group.  A
// changed flag, when asked for, says whether the text differs from the one
// last handed out with a flag; without one the flag is left as it is.
class CoreRdsDisplay final : public RdsDisplaySource {
public:
    explicit CoreRdsDisplay(RdsData& rds) : rds_(rds) {}
    void getPsText(char* out, int32_t capacity, int32_t* length, bool* changed) override;
    void getRadioText(char* out, int32_t capacity, int32_t* length, bool* changed) override;
    void getClockTimeText(char* out, int32_t capacity, int32_t* length, bool* changed) override;
    int32_t getRefreshStamp() override { return rds_.refreshStamp; }

    using Shown = std::array<char, 80>;
    struct TextState {
        Shown read{};     // the text the last successful read gave
        Shown flagged{};  // the text last handed out with a changed flag
    };

private:
    RdsData& rds_;
    std::mutex mutex_;  // the texts below: several display threads ask
    TextState ps_;
    TextState radioText_;
};

// The chain's BS.412 limiter as its displays read it (none while the chain
// has no limiter): the history the limiter's worker (rings 0-8, the write
// index) and the collect thread (ring 9) write, read entry by entry.
class CoreBs412Display final : public Bs412DisplaySource {
public:
    explicit CoreBs412Display(ProcessorCore& core) : core_(core) {}
    bool takeDisplayChanged(uint8_t selector) override;
    bool historyValid() const override;
    int32_t historyIndex() const override;
    float historyEntry(int32_t ring, int32_t index) const override;
    // The limiter, or null.
    BS412* limiter() const;

private:
    ProcessorCore& core_;
};

// The chain's FM hiss remover as its display reads it (nothing while the
// chain has none): the record the stage's worker publishes per frame, which
// the first poll asks the stage for.  Record indices: the levels at 0 ..
// n/2 - 1, the nine display values from 4096.
class CoreFmHissDisplay final : public FmHissDisplaySource {
public:
    explicit CoreFmHissDisplay(ProcessorCore& core) : core_(core) {}
    bool takeDisplayChanged() override;
    int32_t transformLength() const override;
    float displayValue(int32_t index) const override;
    float percentage() const override;
    FmHiss* stage() const;

private:
    ProcessorCore& core_;
};

// The analysis set's RF spectrum as its displays read it: the first curve
// the held spectrum, the second the current one, the maxima of the frames
// the collect thread published since the reader's marker (per observer
// slot, the caller's own, or the adapter's for readCurves).  No reader
// writes the stage's data, so none takes a peak from another.
class CoreRfDisplay final : public RfDisplaySource {
public:
    explicit CoreRfDisplay(Rf& rf) : rf_(rf) {}
    int32_t changeCounter() const override { return rf_.changeCounter(); }
    void clearHolds() override { rf_.clearHolds(); }
    bool readCurves(float* first, float* second) override;
    bool readCurvesFor(int observer, float* first, float* second) override;
    bool readCurvesSince(uint32_t& marker, float* first, float* second) override;

private:
    Rf& rf_;
    EpochMarkers<kObserverSlots> slots_;
    std::mutex mutex_;  // the adapter's own marker: several threads may read
    uint32_t own_ = 0;
};

// A clipper part's pre-clip record as its display reads it: the transform
// order and the per-bin maxima of the blocks since the observer slot's
// previous read.  A change is a block published since the last take.
class ClipPreclipDisplay final : public PreclipDisplaySource {
public:
    explicit ClipPreclipDisplay(Clip1Ch& part) : part_(part) {}
    bool takeDisplayChanged() override;
    int32_t transformOrder() const override { return part_.preclipOrder.load(std::memory_order_relaxed); }
    int32_t readPeaks(int observer, float* first, float* second, int32_t count) override;

private:
    Clip1Ch& part_;
    EpochMarkers<kObserverSlots> peaks_, reductions_;
    std::atomic<uint32_t> changeSeen_{0};
};

// The analysis set's display rotator as its display reads it: the curve
// the store pass published.
class CorePhaseRotatorDisplay final : public PhaseRotatorDisplay {
public:
    explicit CorePhaseRotatorDisplay(AnalysisSet& analysis) : analysis_(analysis) {}
    bool refreshAndTakeDisplayChanged() override { return analysis_.takePhaseDisplayChanged(); }
    int32_t readCurve(float* out, int32_t capacity) override;

private:
    AnalysisSet& analysis_;
};

// Where the bound elements read.
struct DisplayRecords {
    static constexpr int kInputLeft = StatisticsLayout::kPeakFirst;        // ring 0
    static constexpr int kInputRight = StatisticsLayout::kPeakFirst + 3;   // ring 1
    static constexpr int kOutputLeft = StatisticsLayout::kPeakFirst + 2;   // ring 4
    static constexpr int kOutputRight = StatisticsLayout::kPeakFirst + 5;  // ring 5
};

// The stage track of record `index` of a history array of the processing
// section's meters, or -1 where the statistics keep none for it (yet).
int32_t stageTrackOf(HistoryArray array, int32_t index);

class DisplayBinding {
public:
    explicit DisplayBinding(ProcessorCore& core);
    DisplayBinding(const DisplayBinding&) = delete;
    DisplayBinding& operator=(const DisplayBinding&) = delete;

    // Binds the list's display elements to the core's records; the level
    // meters need the kept tracks (HistorySet::keepTracks first).
    void bind(ParamList& list);

private:
    ProcessorCore& core_;
    std::unique_ptr<CoreRdsDisplay> rds_;
    CoreBs412Display bs412_;
    CoreFmHissDisplay fmHiss_;
    std::unique_ptr<CoreRfDisplay> rf_;
    std::unique_ptr<CorePhaseRotatorDisplay> phase_;
    StageDisplayBinding stages_;  // the multiband, azimuth, declip and pre-clip displays
};

}  // namespace brevant
