// Text and status displays: the level number strip (PDisplayDbs), a text set
// by the program (PDisplayText), the small status panels of the bottom bar
// and the resampler status.  Not stored, no host parameters.
#pragma once

#include <memory>
#include <mutex>

#include "params/param.h"

namespace brevant {

class PDisplayDbs : public Param {
public:
    PDisplayDbs(TextArea* area, int32_t id, float level, int32_t number, uint8_t shift);
    // Line 0 and below: "Not implemented"; other lines null.
    const char* lineText(int b, int n) override;
    // Stores both and marks the element changed when either differs.
    void setLevel(float level, int32_t number);
    void setLevel2(float level, int32_t number) { setLevel(level, number); }
    float getLevel() const { return level_; }
    int32_t getNumber() const { return number_; }
    float getRange() const { return level_; }
    float getOffset() const { return static_cast<float>(number_.load()); }
    bool shiftsLeft() const { return shift_ != 0; }

private:
    Relaxed<float> level_;
    Relaxed<int32_t> number_;
    uint8_t shift_;
};

class PDisplayText : public Param {
public:
    PDisplayText(TextArea* area, int32_t id, int32_t maxLength, const char* text, const LabelSet& captions);
    void resetTo(int) override {}
    const char* lineText(int b, int n) override;
    // Copies at most maxLength characters when they differ; marks the change.
    void setText(const char* text);
    // For the thread that sets the text; others use copyText.
    const char* getText() const { return text_.get(); }
    size_t copyText(char* out, size_t capacity) const;
    int32_t maxLength() const { return maxLength_; }

private:
    int32_t maxLength_;
    std::unique_ptr<char[]> text_;
    mutable std::mutex mutex_;
};

class PBandpassMini : public Param {
public:
    PBandpassMini(TextArea* area, int32_t id, const LabelSet& captions);
    void setState(int32_t low, int32_t high, uint8_t on);
    int32_t low() const { return low_; }
    int32_t high() const { return high_; }
    uint8_t on() const { return on_; }

private:
    Relaxed<int32_t> low_{0};
    Relaxed<int32_t> high_{0};
    Relaxed<uint8_t> on_{1};
};

class PFmMini : public Param {
public:
    static constexpr int kTextChars = 8;
    PFmMini(TextArea* area, int32_t id, const LabelSet& captions);
    // When every field equals the stored one (and, for length >= 1, the first
    // 8 characters of the text), nothing; otherwise stores them all (the text
    // cut to 8 characters, or emptied when length < 1) and marks the change.
    void setStatus(uint8_t on, int32_t emphasis, uint8_t emphasisMark, uint8_t stereo, uint8_t rds,
                   uint8_t lowpass, float lowpassHz, const char* text, int32_t length);

    uint8_t on() const { return b1_; }
    int32_t emphasis() const { return n_; }
    uint8_t emphasisMark() const { return b2_; }
    uint8_t stereo() const { return b3_; }
    uint8_t lowpass() const { return b4_; }
    float lowpassHz() const { return x_; }
    uint8_t rds() const { return b5_; }
    // The text, for the thread that sets it.
    const char* text() const { return text_; }
    int32_t textState() const { return k_; }

private:
    Relaxed<uint8_t> b1_{1};
    Relaxed<int32_t> n_{50};
    Relaxed<uint8_t> b2_{0};
    Relaxed<uint8_t> b3_{0};
    Relaxed<uint8_t> b4_{0};
    Relaxed<float> x_{-1.0f};
    Relaxed<uint8_t> b5_{0};
    char text_[kTextChars + 1] = {};
    Relaxed<int32_t> k_{-1};
};

// PQualityLatencyMini and PSoundcardMini: two numbers each.
class PTwoNumberMini : public Param {
public:
    void setState(int32_t first, int32_t second);
    int32_t first() const { return first_; }
    int32_t second() const { return second_; }
    // The level (0..1) and the number or colour code of the status bar's
    // display; marks the change when either differs.
    void setLevel(float level, int32_t number);
    float getLevel() const { return level_; }
    int32_t getNumber() const { return number_; }

protected:
    PTwoNumberMini(TextArea* area, int32_t id, const LabelSet& captions, int32_t type);

private:
    Relaxed<int32_t> first_{0};
    Relaxed<int32_t> second_{0};
    Relaxed<float> level_{0.0f};
    Relaxed<int32_t> number_{0};
};

class PQualityLatencyMini : public PTwoNumberMini {
public:
    PQualityLatencyMini(TextArea* area, int32_t id, const LabelSet& captions)
        : PTwoNumberMini(area, id, captions, kTypeQualityLatencyMini) {}
};

class PSoundcardMini : public PTwoNumberMini {
public:
    PSoundcardMini(TextArea* area, int32_t id, const LabelSet& captions)
        : PTwoNumberMini(area, id, captions, kTypeSoundcardMini) {}
};

// Resampler status: the active flag and five status values (three factors,
// two ratios), all factors 1.0 at construction.
class PResample : public Param {
public:
    static constexpr int kValues = 5;
    PResample(TextArea* area, int32_t id, uint8_t mode);
    // Stores them and marks the element changed only when one differs.
    void setStatus(bool active, const float values[kValues]);
    bool isResampling() const { return active_.load() != 0; }
    uint8_t mode() const { return mode_; }
    float value(int i) const { return i >= 0 && i < kValues ? values_[i].load() : 0.0f; }

private:
    Relaxed<uint8_t> active_{0};
    uint8_t mode_;
    Relaxed<float> values_[kValues];
};

}  // namespace brevant
