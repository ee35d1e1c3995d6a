// Display sources over single stages of the chain: the multiband stages'
// band displays, the stereo stage's azimuth histories and the equaliser's
// curve.  Each adapter
// finds its stage in the chain at every call (stages may be made after the
// binding) and reads only what the stage publishes for displays.
//
// Threads: the display threads (window painters, web workers) call the
// adapters; the stages' workers write what they read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/chain/chain_object.h"
#include "core/processor_core.h"
#include "dsp/multiband/multiband3.h"
#include "params/display_sources.h"
#include "params/observer_flags.h"
#include "params/param_list.h"
#include "platform/threads/peak_epochs.h"

namespace brevant {

class Stereo;
class Clip1Ch;
class Equalizer;
struct HighsHistory;

// A multiband stage's band display: per band the response of its path (the
// split curve times the post or flat-top curve) of the stage's last design,
// drawn as the band's spectrum over the design's split gain; the bands'
// monitor flags as their highlights.  A refresh copies a new design into
// the next of a few kept copies, so a reader still drawing the previous
// one keeps it whole; the copies change only at a design.
class CoreBandDisplay final : public BandDisplaySource {
public:
    CoreBandDisplay(ProcessorCore& core, ChainObject stage);
    void refreshBandDisplay(int observer, int64_t first, int64_t second) override;
    bool takeDisplayChanged() override { return changed_.exchange(false, std::memory_order_relaxed); }
    int32_t bandCount() const override;
    uint8_t bandHighlight(int32_t band) const override;
    const float* bandSpectrum(int32_t band) const override;
    float spectrumDivisor() const override;
    int32_t fftSize() const override;
    float sampleRate() const override;
    // The stage, or null while the chain has none.
    Multiband3* stage() const;

private:
    static constexpr int kCopies = 4;
    const Multiband3DisplayCurves* shown() const;

    ProcessorCore& core_;
    const ChainObject object_;
    std::mutex mutex_;  // the refresh: several display threads poll
    std::array<std::unique_ptr<Multiband3DisplayCurves>, kCopies> copies_;
    std::atomic<int> shown_{-1};          // the copy readers draw; -1: none yet
    const Multiband3* copied_ = nullptr;  // the stage the shown copy came from
    std::atomic<bool> changed_{false};
};

// The stereo stage's azimuth: the applied slope as the curve, the detected
// one as the dots where valid, both against the limit of their block; the
// "AZIMUTH limit" setting as the range.
class CoreAzimuthDisplay final : public AzimuthDisplaySource {
public:
    explicit CoreAzimuthDisplay(ProcessorCore& core) : core_(core) {}
    bool takeDisplayChanged() override;
    float curveValue(int32_t row) const override;
    float dotValue(int32_t row) const override;
    bool dotFlag(int32_t row) const override;
    float divisor() const override;
    float range() const override;
    Stereo* stage() const;

private:
    ProcessorCore& core_;
};

// The declipper's captures as its level-history displays read them: a read
// first takes a capture the stage finished (its ready flag set) into the
// adapter's own copy and hands the flag back, so the stage writes its next
// capture while the displays read this one.
class CoreDeclipDisplay final : public DeclipDisplaySource {
public:
    explicit CoreDeclipDisplay(ProcessorCore& core);
    uint32_t captureCount() override;
    int32_t captureLength() override;
    int32_t readWindow(const int8_t* arrays, int32_t count, int32_t points, float* const* out) override;

private:
    static constexpr int kArrays = 12;
    void refresh();  // the mutex held

    ProcessorCore& core_;
    std::mutex mutex_;               // the copy: several display threads read
    std::unique_ptr<float[]> copy_;  // kArrays x kMaxLength, numbered as the readers ask
    int32_t length_ = 0;
    uint32_t count_ = 0;
};

// The output passes' clip's pre-clip record (its first channel part): the
// transform order and each observer slot's maxima of the blocks since its
// previous read.  A change is a block published since the last take.
class CorePreclipDisplay final : public PreclipDisplaySource {
public:
    explicit CorePreclipDisplay(ProcessorCore& core) : core_(core) {}
    // The binding's: the chain's pass clip publishes the record from now on.
    void attach();
    bool takeDisplayChanged() override;
    int32_t transformOrder() const override;
    int32_t readPeaks(int observer, float* first, float* second, int32_t count) override;

private:
    Clip1Ch* part() const;

    ProcessorCore& core_;
    EpochMarkers<kObserverSlots> peaks_, reductions_;
    std::atomic<uint32_t> changeSeen_{0};
};

// A RariDuDeriDuda stage's spectrum history: frame channel 0 the first
// audio channel's spectrum before the stage, 1 after it; the first
// channel's row values as the level ring; the ring position as the frame
// counter.  Frames are copied out of the stage's published rows.
class CoreSpectrumDisplay final : public SpectrumSource {
public:
    enum class Stage { kHoleFiller, kAbsoluteHighs };
    CoreSpectrumDisplay(ProcessorCore& core, Stage stage) : core_(core), stage_(stage) {}
    int32_t frameCounter() const override;
    bool copyFrame(int32_t channel, int32_t index, float* out, int32_t count) const override;
    float level(int32_t index) const override;
    // The history, or null while the chain has none.
    const HighsHistory* history() const;

private:
    ProcessorCore& core_;
    const Stage stage_;
};

// The equaliser's curve display (setting 1004): the transform length the
// stage last built its gains for as the curve's points, and the host
// output's first channel, the programme the equaliser shapes as it leaves,
// as the band meter's ring.
class CoreEqualizerDisplay final : public PeqDisplaySource {
public:
    explicit CoreEqualizerDisplay(ProcessorCore& core) : core_(core) {}
    int32_t pointCount() const override;
    OldSamples* meterRing() const override;
    // The stage, or null while the chain has none.
    Equalizer* stage() const;

private:
    ProcessorCore& core_;
};

// The adapters above, bound to their elements.
class StageDisplayBinding {
public:
    explicit StageDisplayBinding(ProcessorCore& core);
    // Under the list mutex, before any reader polls the elements.
    void bind(ParamList& list);

private:
    CoreBandDisplay multiband_, multiband2_, ravodud_;
    CoreAzimuthDisplay azimuth_;
    CoreDeclipDisplay declip_;
    CorePreclipDisplay preclip_;
    CoreSpectrumDisplay holeFiller_, absoluteHighs_;
    CoreEqualizerDisplay equalizer_;
};

}  // namespace brevant
