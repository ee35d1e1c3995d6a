// Level meters: PDisplayOne (one meter with optional percentage and status
// text) and PDisplayTwo (a pair, with a hold colour for overload).  They read
// the engine's level histories per observer slot and decide whether that
// reader must repaint.  Not stored, no host parameters.
#pragma once

#include <mutex>

#include "params/display_sources.h"
#include "params/level_history.h"
#include "params/param.h"

namespace brevant {

// Whether a meter value moved enough to repaint: outside a window of 0.25 %
// of full scale (0.025 % for fine readers) any change counts; inside it only
// near 0 and near full scale.  a: previous value, b: last reported.
bool valueChangedEnough(float a, float b, bool fine);

// The four values a meter keeps per observer: the history's current value
// and the three series aggregated since the observer's last poll.
struct MeterValues {
    float current = -1.0f;
    float series[3] = {-1.0f, -1.0f, -1.0f};
};

// Aggregates the entries since the observer's last read (maximum with
// maxMode, else minimum) and moves the observer's read position.
void readLevelHistory(LevelHistory& h, int observer, float elapsed, bool maxMode, MeterValues& out);

class PDisplayOne : public Param {
public:
    PDisplayOne(TextArea* area, int32_t id, float value, LevelHistory* source, uint8_t option,
                uint8_t maxMode, int32_t mode, SoundcardStatus* statusSource, int32_t deviceSlot,
                uint8_t showsPercentage, const LabelSet& captions);

    bool pollChanged(int observer, float elapsed = 0.0f) override;
    // Line 0: "%.1f %%" of the observer's first series value x 100 with the
    // percentage shown, else empty; other lines null.
    const char* lineText(int b, int n) override;
    Param* setEngineObject(const void* source) override;

    // Copies the status text (at most 127 characters) when there is one.
    bool getExtraText(char* out128) const;
    float getValue() const { return value_; }
    uint8_t getOption() const { return option_; }
    int32_t getMode() const { return mode_; }
    bool showsPercentage() const { return showsPercentage_ != 0; }
    LevelHistory* source() const { return source_; }
    // The values the last poll of an observer read (for its painter).
    MeterValues observerValues(int observer) const;
    // The observer's actual, gray, black (the three series) and median (the
    // current value), range-tested (outside -4e11 .. 4e11: reported, 0; at
    // least -3.9e11) and, with a dB span (the value), values not below 0
    // converted to 20 log10(v) / span + 1 (actual and gray at least 0).
    void readValues(int observer, float& actual, float& gray, float& black, float& median) const;

private:
    float value_;
    LevelHistory* source_;
    uint8_t option_;
    uint8_t maxMode_;
    int32_t mode_;
    Relaxed<int32_t> lastMode_{-1};
    char status_[128] = {};
    MeterValues now_[kObserverSlots];
    MeterValues reported_[kObserverSlots];
    SoundcardStatus* statusSource_;
    int32_t deviceSlot_;
    uint8_t showsPercentage_;
    mutable std::mutex statusMutex_;
};

class PDisplayTwo : public Param {
public:
    static constexpr int kCaptionChars = 8;
    static constexpr int32_t kAltColour = 16;

    PDisplayTwo(TextArea* area, int32_t id, float scale, LevelHistory* sourceA, LevelHistory* sourceB,
                uint8_t option, uint8_t maxMode, int32_t colour, const char* caption, int32_t mode);

    bool pollChanged(int observer, float elapsed = 0.0f) override;
    // Line 0 and below: "Not implemented"; other lines null.
    const char* lineText(int b, int n) override;

    PDisplayTwo* setAltColour(int32_t mode, int32_t colour);
    // The two level records (the display binding, before any reader polls).
    PDisplayTwo* setSources(LevelHistory* a, LevelHistory* b) {
        sourceA_ = a;
        sourceB_ = b;
        return this;
    }
    LevelHistory* sourceA() const { return sourceA_; }
    LevelHistory* sourceB() const { return sourceB_; }
    // When the number differs from the last one, formats it (one integer
    // conversion, the rest as text) into the 8-character caption and asks
    // every observer to redraw it.
    PDisplayTwo* setCaptionNumber(const char* format, int32_t number);
    // The alternative colour while the hold counter was positive before the
    // call, else the normal colour; each call counts down by 1 / rate.
    int32_t colourForFirst(float paintRate);
    int32_t colourForSecond(float paintRate);
    int32_t colourForEither(float paintRate);
    // The observer's four pairs (actual, gray, black, median: the three
    // series, then the current value), A first in each.  A pair outside
    // -4e11 .. 4e11 (NaN too) is reported and gives 0, 0; a valid first value
    // is raised to at least -3.9e11.  With a scale, values not below 0 are
    // converted to the dB bar: actual, gray and median 1 + 20 log10(v) / |scale|
    // (actual and gray at least 0), black -20 log10(1 - v) / |scale| unless
    // the gate flag (source A's flag byte) is set.  `gate`: that flag.
    void readValues(int observer, float out8[8], uint8_t* gate) const;
    // The same values unchecked and unconverted: both currents, then the
    // three series interleaved, and the overload byte.
    void readRawValues(int observer, float out8[8], uint8_t* overload) const;

    float getScale() const { return scale_; }
    double dbFactor() const { return dbFactor_; }
    uint8_t getOption() const { return option_; }
    int32_t getMode() const { return mode_; }
    int32_t colour() const { return colour_; }
    const char* captionText() const { return caption_; }
    float holdFirst() const { return holdA_; }
    float holdSecond() const { return holdB_; }
    bool overload() const { return overload_.load() != 0; }

private:
    float scale_;
    double dbFactor_;
    LevelHistory* sourceA_;
    LevelHistory* sourceB_;
    uint8_t option_;
    uint8_t maxMode_;
    int32_t colour_;
    char caption_[kCaptionChars + 1] = {};
    int32_t lastCaptionNumber_ = -1;
    int32_t mode_;
    MeterValues nowA_[kObserverSlots];
    MeterValues nowB_[kObserverSlots];
    MeterValues reportedA_[kObserverSlots];
    MeterValues reportedB_[kObserverSlots];
    ObserverFlags captionRedraw_;
    Relaxed<int32_t> altMode_{0};
    Relaxed<int32_t> altColour_{0};
    Relaxed<float> holdA_{0.0f};
    Relaxed<float> holdB_{0.0f};
    Relaxed<uint8_t> heldA_{0};
    Relaxed<uint8_t> heldB_{0};
    Relaxed<uint8_t> overload_{0};
};

}  // namespace brevant
