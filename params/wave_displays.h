// Waveform displays: PWave (one or two sample histories), its multiplex form
// PMpx, and PDcWave (level-history traces).  PWave with a settings key (the
// main waveform display) also stores its time scale and is a host parameter.
#pragma once

#include <atomic>
#include <memory>

#include "engine/history/old_samples.h"
#include "params/param.h"
#include "platform/threads/events.h"

namespace brevant {

class PWave : public Param {
public:
    static constexpr float kMinTimeScale = 0.00125f;
    static constexpr float kMaxTimeScale = 10.0f;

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
    // The time scale of the last wave of the link chain.
    float getTimeScale() const;
    float getClampedTimeScale() const;
    int32_t samplesPerStep() const;
    bool ratesCompatible() const;
    // Raises the sources' requested lengths to what a picture of `samples`
    // samples (and `seconds` of look-back) needs; false while a ring is shorter.
    bool hasEnoughData(int observer, float seconds, int32_t samples);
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
    float lastTimeScales_[kObserverSlots];
    Relaxed<uint8_t> redraw1_{1};
    Relaxed<uint8_t> redraw2_{1};
    float refreshLimit_ = 0.06f;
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
    // Drawing buffer k (0..2) of an observer, grown to `size` floats.
    float* drawingBuffer(int observer, int k, int32_t size);

private:
    const float* data_[kDataArrays];
    std::atomic<uint8_t>* changeByte_;
    const std::atomic<int32_t>* pointCount_;
    std::unique_ptr<float[]> buffers_[kObserverSlots][3];
    int32_t sizes_[kObserverSlots][3] = {};
    uint8_t plotSelect_;
    uint8_t traceMode_;
    PDcWave* followed_;
    ObserverFlags changed_;
    uint8_t traceMode2_;
};

}  // namespace brevant
