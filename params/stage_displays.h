// Displays of single stages and spectra.  Each keeps a pointer to the engine
// object it shows (an interface of display_sources.h) and decides, per
// observer slot, whether that reader must repaint.  No captions, names,
// section or key; not stored; no host parameters.
#pragma once

#include <algorithm>

#include "params/display_sources.h"
#include "params/param.h"

namespace brevant {

// The clipper's pre-clip analysis: the first poller after a change sees it.
class PPreclip : public Param {
public:
    PPreclip(TextArea* area, int32_t id, DisplayChangeSource* source);
    void resetTo(int) override {}
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    DisplayChangeSource* getSource() const { return source_; }
    void setSource(DisplayChangeSource* source) { source_ = source; }  // the display binding

private:
    DisplayChangeSource* source_;
};

// The RF spectrum: one shared last counter (the first poller sees a change).
class PRf : public Param {
public:
    PRf(TextArea* area, int32_t id, RfDisplaySource* stage);
    // Any kind: clears the stage's hold arrays; the next poll reports a change.
    void resetTo(int kind) override;
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    RfDisplaySource* getSource() const { return stage_; }
    void setSource(RfDisplaySource* stage) { stage_ = stage; }  // the display binding

private:
    RfDisplaySource* stage_;
    Relaxed<int32_t> lastCounter_{-1};
};

// Displays whose change is seen once by every reader: a change sets all 19
// pending flags, each poll takes its own.
class PPhaseRotator : public Param {
public:
    PPhaseRotator(TextArea* area, int32_t id, PhaseRotatorDisplay* stage);
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    PhaseRotatorDisplay* getSource() const { return stage_; }
    void setSource(PhaseRotatorDisplay* stage) { stage_ = stage; }  // the display binding

private:
    PhaseRotatorDisplay* stage_;
    ObserverFlags pending_;
};

class PAzimuth : public Param {
public:
    PAzimuth(TextArea* area, int32_t id, DisplayChangeSource* source);
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    DisplayChangeSource* getSource() const { return source_; }
    void setSource(DisplayChangeSource* source) { source_ = source; }  // the display binding
    // Row i <= 511: the curve and dot values over max(1e-12, divisor) and
    // the dot flag; later rows (or no azimuth record): curve -11000.
    void getRow(int32_t i, bool* flag, float* dot, float* curve) const;
    // The horizontal range of the record (0 without one).
    float getRange() const;

private:
    DisplayChangeSource* source_;
    ObserverFlags pending_;
};

class PMbBands : public Param {
public:
    static constexpr int kHighlights = 9;
    PMbBands(TextArea* area, int32_t id, BandDisplaySource* stage, int64_t first, int64_t second);
    // pollBands with the element's two numbers.
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    // Refreshes the stage's band display for the observer with the painter's
    // two numbers; a changed display byte or band highlight is a change.
    bool pollBands(int observer, int64_t first, int64_t second);
    BandDisplaySource* getSource() const { return stage_; }
    void setSource(BandDisplaySource* stage) { stage_ = stage; }  // the display binding
    uint8_t highlight(int band) const {
        return band >= 0 && band < kHighlights ? highlights_[band].load() : 0;
    }

private:
    BandDisplaySource* stage_;
    ObserverFlags pending_;
    Relaxed<uint8_t> highlights_[kHighlights];
    int64_t first_;
    int64_t second_;
};

class PFmHiss : public Param {
public:
    PFmHiss(TextArea* area, int32_t id, FmHissDisplaySource* stage);
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    FmHissDisplaySource* getSource() const { return stage_; }
    void setSource(FmHissDisplaySource* stage) { stage_ = stage; }  // the display binding
    // hold := max(hold x 0.95, v); the hold, at least 1e-5.  The painting
    // thread's (once per paint).
    float holdPeak(float v) {
        hold_ = std::max(hold_ * 0.95f, v);
        return std::max(hold_, 1e-5f);
    }

private:
    FmHissDisplaySource* stage_;
    ObserverFlags pending_;
    float hold_ = 0.0f;
};

class PBs412 : public Param {
public:
    PBs412(TextArea* area, int32_t id, Bs412DisplaySource* stage, uint8_t option, uint8_t selector,
           int32_t number, float factor);
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    Bs412DisplaySource* getSource() const { return stage_; }
    void setSource(Bs412DisplaySource* stage) { stage_ = stage; }  // the display binding
    uint8_t option() const { return option_; }
    uint8_t selector() const { return selector_; }
    int32_t number() const { return number_; }
    float factor() const { return factor_; }
    // The two flags given at construction, the span in seconds and in dB.
    bool showsPower() const { return option_ != 0; }
    bool showsPeaks() const { return selector_ != 0; }
    int32_t getSpanSeconds() const { return number_; }
    float getDbSpan() const { return factor_; }

private:
    Bs412DisplaySource* stage_;
    uint8_t option_;
    uint8_t selector_;
    int32_t number_;
    float factor_;
    ObserverFlags pending_;
};

// RDS status: PS, RadioText and clock-time changes and the refresh stamp.
class PRds : public Param {
public:
    PRds(TextArea* area, int32_t id, RdsDisplaySource* data, int32_t mode);
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    RdsDisplaySource* getSource() const { return data_; }
    void setSource(RdsDisplaySource* data) { data_ = data; }  // the display binding
    int32_t mode() const { return mode_; }

private:
    RdsDisplaySource* data_;
    int32_t mode_;
    ObserverFlags pending_;
    Relaxed<int32_t> lastStamp_{-1};
};

class PSpectrum : public Param {
public:
    PSpectrum(TextArea* area, int32_t id, SpectrumSource* source, int32_t channel);
    // Changed when the source's frame counter differs from the observer's copy.
    bool pollChanged(int observer, float elapsed = 0.0f) override;
    // Copies the frame `age` frames before the observer's copy of the
    // counter into out (at most `capacity` of its SpectrumSource::kFrameBins
    // bins); *length its last bin index (512).  False, and *length 0, without one.
    bool readFrame(int observer, int32_t channel, int32_t age, float* out, int32_t capacity,
                   int32_t* length) const;
    void setSource(SpectrumSource* source) { source_ = source; }  // the display binding
    SpectrumSource* getSource() const { return source_; }
    // The largest level-ring entry of the `length` (at most 512) frames
    // before the observer's copy of the counter; 0 for none.
    float recentPeak(int observer, int32_t length) const;
    int32_t getChannel() const { return channel_; }
    int32_t observerCounter(int observer) const {
        return validObserver(observer) ? counters_[observer].load() : 0;
    }

private:
    SpectrumSource* source_;
    int32_t channel_;
    Relaxed<int32_t> counters_[kObserverSlots];
};

}  // namespace brevant
