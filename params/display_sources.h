// What the display elements ask of the engine objects they show.  Each engine
// stage implements the interface of its display; the elements keep a pointer
// and never own it.  Calls come from display threads (painters, web remote).
#pragma once

#include <cstdint>

namespace brevant {

class OldSamples;

// Sound-card status line of a device slot (PDisplayOne).
struct SoundcardStatus {
    // Writes at most 127 characters and a terminator into out128 and returns
    // true when the slot has a message.
    virtual bool statusText(int32_t slot, char* out128) = 0;

protected:
    ~SoundcardStatus() = default;
};

// A stage whose display-changed byte is taken and cleared (PPreclip,
// PAzimuth, PFmHiss).
struct DisplayChangeSource {
    virtual bool takeDisplayChanged() = 0;

protected:
    ~DisplayChangeSource() = default;
};

// The azimuth record of the first stereo stage: up to kRows rows of a curve
// value, a dot value and a dot flag, one divisor, and the horizontal range
// (in the record's units) its display spans.
struct AzimuthDisplaySource : DisplayChangeSource {
    static constexpr int32_t kRows = 512;
    virtual float curveValue(int32_t /*row*/) const { return 0.0f; }
    virtual float dotValue(int32_t /*row*/) const { return 0.0f; }
    virtual bool dotFlag(int32_t /*row*/) const { return false; }
    virtual float divisor() const { return 1.0f; }
    virtual float range() const { return 0.0f; }

protected:
    ~AzimuthDisplaySource() = default;
};

// The clipper's pre-clip record: its transform order and two arrays of
// per-bin peak magnitudes (the peaks before the clip, and the reduction),
// published per block; each observer slot reads the maxima of the blocks
// since its previous read (peak_epochs.h), so no reader clears anything.
struct PreclipDisplaySource : DisplayChangeSource {
    static constexpr int32_t kMaxBins = 2049;
    virtual int32_t transformOrder() const = 0;
    // Bins 0 .. count - 1 of both arrays (null: not wanted); the bins read.
    virtual int32_t readPeaks(int /*observer*/, float* /*first*/, float* /*second*/, int32_t /*count*/) {
        return 0;
    }

protected:
    ~PreclipDisplaySource() = default;
};

// The phase rotator: takes and clears its display-changed byte (the curve
// is recomputed where its settings are written, not by the readers), and
// copies its curve: the normalised phase (-1 .. 1) of bins 0 .. capacity - 1
// of a 4096-point transform; returns the bins up to 10 kHz (the painters
// draw bins 1 .. that count).
struct PhaseRotatorDisplay {
    virtual bool refreshAndTakeDisplayChanged() = 0;
    virtual int32_t readCurve(float* /*out*/, int32_t /*capacity*/) { return 0; }

protected:
    ~PhaseRotatorDisplay() = default;
};

// A multiband stage's band display.
struct BandDisplaySource {
    virtual void refreshBandDisplay(int observer, int64_t first, int64_t second) = 0;
    virtual bool takeDisplayChanged() = 0;
    virtual int32_t bandCount() const = 0;
    virtual uint8_t bandHighlight(int32_t band) const = 0;
    // The band spectra the web's multiband display draws: per band fftSize
    // / 2 magnitudes and gains (null: none), the divisor, the rate.
    virtual const float* bandSpectrum(int32_t /*band*/) const { return nullptr; }
    virtual const float* bandGain(int32_t /*band*/) const { return nullptr; }
    virtual float spectrumDivisor() const { return 1.0f; }
    virtual int32_t fftSize() const { return 0; }
    virtual float sampleRate() const { return 0.0f; }
    // True when the processed curve (magnitude times gain) is drawn too.
    virtual bool hasOutputCurve() const { return false; }
    // The band meters' sample rings (0 and 1; null: none).
    virtual OldSamples* meterRing(int /*k*/) const { return nullptr; }

protected:
    ~BandDisplaySource() = default;
};

// The stage an equaliser curve shapes, as the curve's display reads it: the
// points the stage samples the curve with (its transform length; 0 before
// it built its gains), which the display takes when the element has no
// count of its own, and the ring of samples its band meter shows (null:
// none).
struct PeqDisplaySource {
    virtual int32_t pointCount() const = 0;
    virtual OldSamples* meterRing() const { return nullptr; }

protected:
    ~PeqDisplaySource() = default;
};

// The BS.412 stage: two display-changed bytes, chosen by a selector, and
// its history of ten rings, one entry per 0.25 s of audio (below 0: no
// data).  The worker writes rings 0-8 and the write index, the collect
// thread ring 9 (the peaks); readers take single entries without waiting.
struct Bs412DisplaySource {
    static constexpr int32_t kRings = 10;
    static constexpr int32_t kRingEntries = 345600;
    virtual bool takeDisplayChanged(uint8_t selector) = 0;
    // The rings exist (until then there is nothing to show).
    virtual bool historyValid() const { return false; }
    // The newest entry's index (0 .. kRingEntries - 1).
    virtual int32_t historyIndex() const { return 0; }
    // Entry `index` of ring `ring` (-1 outside the rings or without them).
    virtual float historyEntry(int32_t /*ring*/, int32_t /*index*/) const { return -1.0f; }

protected:
    ~Bs412DisplaySource() = default;
};

// The FM hiss analyser's display record, written by the worker that runs
// the stage once per finished frame: levels per transform bin at 0 ..
// bins - 1, four marker levels at 4096 .. 4099, the four values at 4100,
// 4102, 4103, 4104; read a value at a time without waiting.
struct FmHissDisplaySource : DisplayChangeSource {
    static constexpr int32_t kRecord = 4105;
    virtual int32_t transformLength() const = 0;  // n: the record holds n / 2 bins
    virtual float displayValue(int32_t index) const = 0;
    virtual float percentage() const = 0;  // the stage's percentage setting

protected:
    ~FmHissDisplaySource() = default;
};

// The RDS data: each getter writes its text (at most `capacity` - 1
// characters) and its length; given a changed-flag output it returns and
// clears its changed flag, given none (null) it leaves the flag as it is.
struct RdsDisplaySource {
    virtual void getPsText(char* out, int32_t capacity, int32_t* length, bool* changed) = 0;
    virtual void getRadioText(char* out, int32_t capacity, int32_t* length, bool* changed) = 0;
    virtual void getClockTimeText(char* out, int32_t capacity, int32_t* length, bool* changed) = 0;
    virtual int32_t getRefreshStamp() = 0;

protected:
    ~RdsDisplaySource() = default;
};

// The RF spectrum stage.
struct RfDisplaySource {
    virtual int32_t changeCounter() const = 0;     // grows when a new spectrum is ready
    virtual void clearHolds() = 0;                 // the held spectrum
    static constexpr int32_t kCurveEntries = 245;  // bands -122 .. 122 about the carrier
    // Copies the two curves (kCurveEntries each); false when there are none.
    // The first is the held spectrum, the second the maxima of the frames
    // since the previous read through the same marker: the source's own
    // (readCurves), the observer slot's (readCurvesFor) or the caller's
    // (readCurvesSince, 0 before the first).  No read clears anything for
    // another reader.
    virtual bool readCurves(float* /*first*/, float* /*second*/) { return false; }
    virtual bool readCurvesFor(int /*observer*/, float* first, float* second) {
        return readCurves(first, second);
    }
    virtual bool readCurvesSince(uint32_t& /*marker*/, float* first, float* second) {
        return readCurves(first, second);
    }

protected:
    ~RfDisplaySource() = default;
};

// A spectrum history: a frame counter and a ring of 512 frames per channel.
// Readers copy frames out (copyFrame): a stage that keeps writing its
// history publishes each frame so that a copy is never torn.
struct SpectrumSource {
    static constexpr int32_t kFrames = 512;
    static constexpr int32_t kFrameBins = 513;  // bins 0 .. 512 of a frame
    virtual int32_t frameCounter() const = 0;
    // Copies min(count, kFrameBins) bins of frame `index` (0..511) of
    // `channel` into out; false (nothing copied) without the frame.
    virtual bool copyFrame(int32_t channel, int32_t index, float* out, int32_t count) const {
        const float* f = frame(channel, index);
        if (f == nullptr || out == nullptr) return false;
        const int32_t n = count < kFrames ? (count > 0 ? count : 0) : kFrames;
        for (int32_t k = 0; k < n; ++k) out[k] = f[k];
        for (int32_t k = n; k < count && k < kFrameBins; ++k) out[k] = 0.0f;
        return true;
    }
    // Frame `index` of `channel` in plain memory that nothing writes while
    // it is read (fixed records); kFrames values.  Null by default.
    virtual const float* frame(int32_t /*channel*/, int32_t /*index*/) const { return nullptr; }
    // Entry `index` (0..511) of the level ring, one per frame (0 without one).
    virtual float level(int32_t /*index*/) const { return 0.0f; }

protected:
    ~SpectrumSource() = default;
};

// The declipper's capture as its level-history displays read it: arrays of
// up to kMaxLength entries, numbered trace x 2 + channel (traces: input,
// output, clip marks, then the three analysis traces), levels at 1.0 full
// scale.  A read takes a capture the stage finished first, so the arrays
// read are always one capture whole.
struct DeclipDisplaySource {
    static constexpr int32_t kMaxLength = 2368;
    enum Trace : int8_t { kNoTrace = -1, kInput, kOutput, kClipMarks, kAnalysisA, kAnalysisB, kAnalysisC };
    static constexpr int8_t array(Trace t, int channel) {
        return t == kNoTrace || channel < 0 || channel > 1 ? int8_t(-1) : int8_t(2 * t + channel);
    }
    // Grows by one with every capture taken.
    virtual uint32_t captureCount() = 0;
    // Entries in the newest capture (0: none yet).
    virtual int32_t captureLength() = 0;
    // A window of min(length, `points`) entries of the newest capture centred
    // on the largest entry of arrays[0] (the middle where it does not fit):
    // `count` arrays (-1: zeros) into out (null entries skipped).  The
    // entries copied.
    virtual int32_t readWindow(const int8_t* arrays, int32_t count, int32_t points, float* const* out) = 0;

protected:
    ~DeclipDisplaySource() = default;
};

}  // namespace brevant
