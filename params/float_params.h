// Floating-point settings: PFloat and the kinds that only change how the
// value is shown and typed (PFloatDb in decibels, PFloatInv with its inverse).
#pragma once

#include "params/param.h"

namespace brevant {

class PFloat : public Param {
public:
    // Value, default, second default and stored copy start at `def`.  The
    // slider curve is |curve| (a negative curve sets the curve-sign flag; 0
    // is taken as 1).  A host scale of 0 (or not finite) makes the element no
    // host parameter.
    PFloat(TextArea* area, int32_t id, float min, float max, float hostScale, float def, int32_t decimals,
           float curve, const HostNames& names, const char* section, const char* key,
           const LabelSet& captions, float displayMultiplier);

    void resetTo(int kind) override;
    bool isHostParameter() const override;
    bool isShown() const override;
    // "%.09f" of the value, trailing zeros and '.' removed ("0" when empty).
    const char* valueToText(int j) override;
    // Leading number of the text (0 when there is none; the default when it is
    // not finite); an empty text keeps the value.  The value becomes the
    // stored copy either way.
    void valueFromText(int j, const char* text) override;
    // value / host scale, + 0.5 when min < 0, limited to [0, 1].
    float getNormalized(int j) const override;
    // (x - 0.5 when min < 0) x host scale; not clamped.
    void setNormalized(int j, float x) override;
    const char* displayText() override;
    const char* lineText(int b, int n) override;

    virtual void setValue(float v);
    virtual void setValueMinusOffset(float v);
    virtual float getValue() const;
    virtual void setMaximum(float v);
    virtual void setDefault(float v);
    virtual float toSliderPosition() const;
    virtual float sliderSteps() const;
    virtual void fromSliderPosition(float x);
    // The caption's first conversion (from '%' to the next 'f') applied to the
    // shown number.
    virtual const char* formatForEdit(int b, int n);
    // Typed number / both display multipliers, set when within min..max.
    virtual void parseUserText(const char* text);

    PFloat* setOffset(float v);
    PFloat* setDisplayMultiplier2(float v);
    PFloat* setSecondDefault(float v);
    PFloat* setMax(float v) {
        setMaximum(v);
        return this;
    }
    void setFromFraction(float x) { fromSliderPosition(x); }
    float storedSliderPosition() const { return sliderPositionOf(storedCopy_.load() + offset_.load()); }
    bool differsFromStored() const { return !(value_.load() == storedCopy_.load()); }

    float getMin() const { return min_; }
    float getMax() const { return max_; }
    float rawValue() const { return value_; }
    float getDefault() const { return default_; }
    float getSecondDefault() const { return second_; }
    float getStoredCopy() const { return storedCopy_; }
    int32_t decimals() const { return decimals_; }
    float hostScale() const { return hostScale_; }
    float curve() const { return curve_; }
    bool curveNegative() const { return curveNegative_; }
    float displayMultiplier() const { return displayMultiplier_; }
    float displayMultiplier2() const { return displayMultiplier2_; }
    float offset() const { return offset_; }

protected:
    // getValue x display multiplier x second display multiplier.
    double shownNumber() const;
    float sliderPositionOf(float v) const;
    bool hostScaleUsable() const;

private:
    Relaxed<float> min_;
    Relaxed<float> max_;
    Relaxed<float> value_;
    Relaxed<float> default_;
    Relaxed<float> second_;
    Relaxed<float> storedCopy_;
    int32_t decimals_;
    float hostScale_;
    float curve_;
    bool curveNegative_;
    float displayMultiplier_;
    Relaxed<float> displayMultiplier2_{1.0f};
    Relaxed<float> offset_{0.0f};
};

// Shown in decibels against a reference (value / reference, or value + 1 when
// the reference is not positive); slider, host and settings use the linear value.
class PFloatDb : public PFloat {
public:
    PFloatDb(TextArea* area, int32_t id, float min, float max, float hostScale, float def, int32_t decimals,
             float curve, float reference, float displayMultiplier, const HostNames& names,
             const char* section, const char* key, const LabelSet& captions);

    // Caption with the decibel number and the shown linear number.
    const char* lineText(int b, int n) override;
    const char* formatForEdit(int b, int n) override;
    // The typed number is decibels.
    void parseUserText(const char* text) override;

    // 20 log10 (ratio x second display multiplier), at least -99.
    double decibels() const;
    float reference() const { return reference_; }

private:
    float reference_;
};

// A value shown with a reference divided by it (a time with its frequency).
class PFloatInv : public PFloat {
public:
    PFloatInv(TextArea* area, int32_t id, float min, float max, float hostScale, float def, int32_t decimals,
              float curve, float reference, float displayMultiplier, const HostNames& names,
              const char* section, const char* key, const LabelSet& captions);

    // Caption with value x display multiplier and reference / max (value, 1e-6).
    const char* lineText(int b, int n) override;
    float reference() const { return reference_; }

private:
    float reference_;
};

}  // namespace brevant
