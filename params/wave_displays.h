// Waveform displays: PWave (one or two sample histories), its multiplex form
// PMpx, and PDcWave (level-history traces).  PWave with a settings key (the
// main waveform display) also stores its time scale and is a host parameter.
#pragma once

#include <atomic>
#include <memory>

#include "engine/history/old_samples.h"
#include "params/display_sources.h"
#include "params/param.h"
#include "platform/threads/events.h"

namespace brevant {

class PWave : public Param {
public:
    static constexpr float kMinTimeScale = 0.00125f;
    static constexpr float kMaxTimeScale = 10.0f;
    static constexpr int32_t kMaxTraceSamples = 65536;  // longer traces read nothing

    // Height 100.  Stored and a host parameter exactly when `key` is not empty.
    // timeScale: seconds per display step when positive, minus the samples
    // per step when negative.
    PWave(TextArea* area, int32_t id, OldSamples* source, OldSamples* secondSource, PWave* link, bool dual,
          float timeScale, uint8_t option1, uint8_t option2, const HostNames& names, const char* section,
          const char* key);
    ~PWave() override;

    void resetTo(int kind) override;  // any kind: zoom (0.5)
    bool isHostParameter() const override;
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    const char* valueToText(int j) override;               // "%f" of the time scale; null when not stored
    void valueFromText(int j, const char* text) override;  // limited to 0.00125 .. 10; marks nothing
    float getNormalized(int j) const override;             // time scale / 1024, limited to [0, 1]
    void setNormalized(int j, float x) override;

    virtual bool traceMode() const;

    // Multiplies the time scale (at most 10; 4.9..5.1 becomes 6.4), accepted
    // from 0.00125 to below 12.5.  True when it changed.  A linked wave
    // passes the call to its master.
    bool zoom(float factor);
    bool zoomPending() const { return link_ == nullptr && pendingZoom_.load() > 0.0f; }
    float takePendingZoom() { return pendingZoom_.exchange(0.0f); }
    // The zoom read-out's time (the time scale + 2 s from the zoom) runs
    // down by the steady clock's `nowNs` between calls (the painter's);
    // at its end the wave is redrawn without it.
    void countDownZoom(int64_t nowNs);
    // The time scale of the last wave of the link chain.
    float getTimeScale() const;
    float getClampedTimeScale() const;
    int32_t samplesPerStep() const;
    bool ratesCompatible() const;
    // Raises the sources' requested lengths to what a picture of `samples`
    // samples (and `seconds` of look-back) needs; false while a ring is
    // shorter, and for lengths outside 1 .. kMaxTraceSamples (nothing asked).
    bool hasEnoughData(int observer, float seconds, int32_t samples);
    // The slot's trace placement, from the slot's read position (beginRead):
    // a linked wave takes its master's; a trace of at most 0.1 s below the
    // trigger limit has its largest new sample placed in its middle (search
    // up to max(r x delay, length) + 256 samples before the read position,
    // r x 0.1 in trace mode; the placement stays when nothing new arrived);
    // other traces end r x delay before it.  A source without a rate gives
    // 0.  Returns the slot's time offset in seconds; `triggered`: whether a
    // placement was searched.
    float updateReadOffset(int observer, float delay, int32_t length, bool* triggered = nullptr);
    // Copies the `length` samples ending at the slot's placement less `start`
    // samples, s apart and times 2s (s: the ring's step, its mode), into
    // trace1; with a second source its samples, one per 2^k entries (k: the
    // rate ratio's shift, into `ratioShift`), into trace2 (may be null), 0
    // between.  Lengths are limited to the ring; returns the count written
    // (0 for a bad slot or length).
    int32_t readSamples(int observer, int32_t* trace1, int32_t* trace2, int32_t length, int32_t* ratioShift,
                        int32_t start = 0);
    // The ring's advance since the slot's last placement (-1 when it moved
    // more than half the ring).
    int32_t advanceCount(int observer) const;

    // One picture of a slot: the observer lock (up to 500 ms), then when the
    // rings hold enough, the placement, the source delay, the dual flag and
    // both traces.  False (the traces untouched: the caller keeps its
    // picture) on a lock time-out or without enough data.
    struct Picture {
        int32_t* first = nullptr;   // `length` values
        int32_t* second = nullptr;  // `length` values, or null
        int32_t length = 0;
        int32_t count = 0;  // values written
        int32_t ratioShift = 0;
        int32_t sourceDelay = -1;
        bool dual = false;
        float offset = 0.0f;
    };
    bool readPicture(int observer, float delay, Picture& picture);
    // -1 once after a redraw request, or when the source measured no delay.
    int32_t takeSourceDelay();
    // The observer's traces; the caller holds lockObserver (observer).
    void resizeTraceBuffers(int observer, int32_t size);
    uint8_t* getTraceBuffer(int observer);
    uint8_t* getSecondTraceBuffer(int observer);
    int32_t traceSize(int observer) const;
    // Waits up to 500 ms for the observer's mutex.
    bool lockObserver(int observer);
    void unlockObserver(int observer);

    // The rings (the display binding, before any reader reads).
    void setSources(OldSamples* source, OldSamples* second) {
        source_ = source;
        second_ = second;
    }
    OldSamples* getSource() const { return source_; }
    OldSamples* getSecondSource() const { return second_; }
    PWave* link() const { return link_; }
    bool isDual() const { return dual_; }
    uint8_t option1() const { return option1_; }
    uint8_t option2() const { return option2_; }
    float ownTimeScale() const { return timeScale_; }
    float getObserverOffset(int observer) const;
    void setObserverOffset(int observer, float offset);
    bool newData(int observer) const { return newData_.test(observer); }
    bool takeRedrawRequest() { return redraw1_.exchange(0) != 0; }

private:
    const PWave* master() const;
    void setRedraw();

    std::unique_ptr<uint8_t[]> traces_[kObserverSlots];
    std::unique_ptr<uint8_t[]> secondTraces_[kObserverSlots];
    int32_t traceSizes_[kObserverSlots] = {};
    int32_t traceCapacity_[kObserverSlots] = {};
    bool dual_;
    OldSamples* source_;
    OldSamples* second_;
    uint8_t option1_;
    Relaxed<float> timeScale_;
    float defaultTimeScale_;
    int32_t lastPositions_[kObserverSlots];
    PWave* link_;
    Relaxed<float> observerOffsets_[kObserverSlots];
    ObserverFlags newData_;
    uint8_t option2_;
    Relaxed<float> pendingZoom_{0.0f};
    int64_t zoomCountedNs_ = 0;  // the last count-down's time (0: none yet)
    float lastTimeScales_[kObserverSlots];
    Relaxed<uint8_t> redraw1_{1};
    Relaxed<uint8_t> redraw2_{1};
    float refreshLimit_ = 0.06f;
    int32_t placement_[kObserverSlots];     // ring index the slot's trace ends at; -1: none
    int32_t lastScan_[kObserverSlots];      // ring index of the newest sample searched; -1: none
    int32_t lastPeak_[kObserverSlots];      // ring index of the last trigger sample
    int32_t endBack_[kObserverSlots] = {};  // samples before the read position the trace ends
    int32_t scanPosition_[kObserverSlots];  // read position at the last placement
    int32_t advance_[kObserverSlots] = {};
    TimedMutex observerMutexes_[kObserverSlots];  // a painter holds its slot's while it reads
};

class PMpx : public PWave {
public:
    // A dual PWave of 8192 samples per step, no names, section or key.
    PMpx(TextArea* area, int32_t id, OldSamples* source, int32_t spanHz, uint8_t option1);
    bool traceMode() const override { return option1() != 0; }
    void setBandwidth(int32_t hz) { span_ = hz; }
    int32_t getBandwidth() const { return span_; }
    uint8_t persistenceSwitch() const { return option1(); }

private:
    Relaxed<int32_t> span_;
};

class PDcWave : public Param {
public:
    static constexpr int kMaxPoints = 512;
    static constexpr int kDataArrays = 5;

    // Height 100, no captions, not stored.  `changeByte` is set by the engine
    // and taken here; `pointCount` is the engine's history point count.
    PDcWave(TextArea* area, int32_t id, std::atomic<uint8_t>* changeByte,
            const std::atomic<int32_t>* pointCount, const float* data0, const float* data1,
            const float* data2, const float* data3, const float* data4, PDcWave* followed, uint8_t plotSelect,
            int32_t unused, uint8_t traceMode, uint8_t traceMode2);

    // With a followed element: its change flag of this observer.  Otherwise
    // the engine's change byte, taken and cleared, kept for the followers.
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    virtual bool traceMode() const { return traceMode_ != 0; }

    int32_t pointCount() const;  // at most 512
    uint8_t drawMode() const { return plotSelect_; }
    uint8_t drawMode2() const { return traceMode2_; }
    bool usesPersistence() const { return traceMode_ != 0; }
    const float* data(int i) const { return i >= 0 && i < kDataArrays ? data_[i] : nullptr; }
    bool latchedChange(int observer) const { return changed_.test(observer); }
    // Start of a window of `points` entries of `level` (`length` entries)
    // centred on its largest value, searched only where a centred window
    // fits; the middle of the array when the window does not fit.
    static int32_t windowStart(const float* level, int32_t length, int32_t points);
    // The window of pointCount() entries around the level array's peak,
    // from the first four data arrays (draw mode set) or the first two, into
    // `out` (null entries skipped, pointCount() floats each; the others
    // untouched).  Returns the points copied.
    int32_t readWindow(float* const (&out)[4]) const;
    // Drawing buffer k (0..2) of an observer, grown to `size` floats.
    float* drawingBuffer(int observer, int k, int32_t size);
    // The observer's intensity layers (trace, marked trace, dots; the third
    // only with the draw mode set): a larger size reallocates them zeroed, a
    // smaller one zeroes their first `size` bytes, the same size keeps them.
    void ensurePlotBuffers(int observer, int32_t size);
    uint8_t* plotBuffer(int observer, int k);  // k 0..2; null when absent
    uint8_t* plotBuffer1(int observer) { return plotBuffer(observer, 0); }
    uint8_t* plotBuffer2(int observer) { return plotBuffer(observer, 1); }
    uint8_t* plotBuffer3(int observer) { return plotBuffer(observer, 2); }
    int32_t plotSize(int observer) const;
    // The display binding, before any reader polls: the declipper's capture
    // in place of the arrays given at construction, `arrays` the capture
    // array of each data slot (-1: none).  The window then shows the first
    // trace, the flag trace as its marks and, with the draw mode set, the
    // third and fourth traces as the dots.
    void setSource(DeclipDisplaySource* source, const int8_t (&arrays)[kDataArrays]);
    DeclipDisplaySource* getSource() const { return source_; }

private:
    const float* data_[kDataArrays];
    DeclipDisplaySource* source_ = nullptr;
    int8_t arrays_[kDataArrays] = {-1, -1, -1, -1, -1};
    std::atomic<uint32_t> captures_{0};  // the source's capture count at the last change
    std::atomic<uint8_t>* changeByte_;
    const std::atomic<int32_t>* pointCount_;
    std::unique_ptr<float[]> buffers_[kObserverSlots][3];
    int32_t sizes_[kObserverSlots][3] = {};
    std::unique_ptr<uint8_t[]> plots_[kObserverSlots][3];
    int32_t plotSizes_[kObserverSlots] = {};
    uint8_t plotSelect_;
    uint8_t traceMode_;
    PDcWave* followed_;
    ObserverFlags changed_;
    uint8_t traceMode2_;
};

// The afterglow of the trace layers: an intensity's value one frame later.
extern const uint8_t (&decayTable)[256];

// Points of a scrolling trace of n points over W columns that the previous
// frame already drew, given `fresh` new samples: none for a persistent
// trace or an unknown count; about three columns are always redrawn.
int32_t keptTracePoints(int32_t W, int32_t n, int32_t fresh, bool persistent);

}  // namespace brevant
