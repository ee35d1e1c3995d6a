// Switches (PBool) and whole numbers (PInt, and PHex / PDec entered digit by digit).
#pragma once

#include "params/param.h"

namespace brevant {

// The BS.412 "De-basser compatibility mode (no ITU.1770)" switch: resettable
// again at every reset.
constexpr int32_t kAlwaysResettableSwitchId = 3951;

class PBool : public Param {
public:
    PBool(TextArea* area, int32_t id, bool def, uint8_t mainSwitch, const HostNames& names,
          const char* section, const char* key, const LabelSet& captions);

    void resetTo(int kind) override;
    bool isShown() const override;
    const char* valueToText(int j) override;               // "0" or "1"
    void valueFromText(int j, const char* text) override;  // leading integer, not 0 = on
    float getNormalized(int j) const override;             // 0 or 1
    void setNormalized(int j, float x) override;           // x >= 0.5
    const char* displayText() override;                    // "YES" / "NO"
    const char* lineText(int b, int n) override;

    virtual void setValue(bool v);
    virtual PBool* setSecondDefault(bool v);

    bool getValue() const { return value_.load() != 0; }
    bool getDefault() const { return default_.load() != 0; }
    bool getSecondDefault() const { return second_.load() != 0; }
    bool getStoredCopy() const { return storedCopy_.load() != 0; }
    bool isMainSwitch() const { return mainSwitch_ != 0; }
    bool isOnAndActive() const { return isActive() && getValue(); }
    bool isActiveAndOff() const { return isActive() && !getValue(); }
    bool differsFromStored() const { return getValue() != getStoredCopy(); }

private:
    Relaxed<uint8_t> value_;
    Relaxed<uint8_t> default_;
    Relaxed<uint8_t> second_;
    Relaxed<uint8_t> storedCopy_;
    uint8_t mainSwitch_;
};

class PInt : public Param {
public:
    // A host scale of 0 makes the element no host parameter.
    PInt(TextArea* area, int32_t id, int64_t min, int64_t max, int64_t hostScale, int64_t def,
         const HostNames& names, const char* section, const char* key, const LabelSet& captions);

    void resetTo(int kind) override;
    bool isHostParameter() const override;
    bool isShown() const override;
    const char* valueToText(int j) override;  // "%lld"
    // Leading number (C decimal conversion), truncated toward zero, clamped to
    // min..max; a non-finite number gives the default.
    void valueFromText(int j, const char* text) override;
    float getNormalized(int j) const override;    // value / host scale, limited to [0, 1]
    void setNormalized(int j, float x) override;  // x * host scale + 0.125, truncated, clamped
    const char* displayText() override;           // "%lld"
    const char* lineText(int b, int n) override;

    virtual void setValue(int64_t v);
    virtual float toSliderPosition() const;
    virtual float sliderSteps() const;
    virtual void fromSliderPosition(float x);
    // From the caption's first '%' to the next 'i' (or the end) applied to the value.
    virtual const char* formatForEdit(int b, int n);
    // Leading integer (limited to the 32-bit range), set when within min..max.
    virtual void parseUserText(const char* text);

    PInt* setSecondDefault(int64_t v);
    void setFromFraction(float x) { fromSliderPosition(x); }
    float storedSliderPosition() const { return positionOf(storedCopy_); }
    bool differsFromStored() const { return value_.load() != storedCopy_.load(); }

    int64_t getValue() const { return value_; }
    int64_t getMin() const { return min_; }
    int64_t getMax() const { return max_; }
    int64_t hostScale() const { return hostScale_; }
    int64_t getDefault() const { return default_; }
    int64_t getSecondDefault() const { return second_; }
    int64_t getStoredCopy() const { return storedCopy_; }

protected:
    int64_t clampToRange(int64_t v) const;
    float positionOf(int64_t v) const;

private:
    int64_t min_;
    int64_t max_;
    int64_t hostScale_;
    Relaxed<int64_t> value_;
    Relaxed<int64_t> default_;
    Relaxed<int64_t> second_;
    Relaxed<int64_t> storedCopy_;
};

// Hexadecimal digits: 0 .. 16^d - 1 (8 digits for CPU masks, 4 for the RDS PI).
class PHex : public PInt {
public:
    PHex(TextArea* area, int32_t id, int32_t digits, int64_t def, const HostNames& names, const char* section,
         const char* key, const LabelSet& captions);

    const char* displayText() override;  // "%llx"
    int32_t getDigits() const { return digits_; }
    // "%llX" into text buffer 0, or empty when blankZero and the value is 0.
    const char* formatValue(bool blankZero);
    // Skips characters that are no hexadecimal digit, reads the run of digits
    // that follows (saturating at 64 bits) and sets it when a digit was read
    // or `force` is set (then 0).  No range check.
    void setFromText(const char* text, bool force);

private:
    int32_t digits_;
};

// Decimal digits: 0 .. 10^d - 1 (5 digits for ports, 4 for an address).
class PDec : public PInt {
public:
    PDec(TextArea* area, int32_t id, int32_t digits, int64_t def, const HostNames& names, const char* section,
         const char* key, const LabelSet& captions);

    const char* displayText() override;  // "%lld"
    int32_t getDigits() const { return digits_; }
    const char* formatValue(bool blankZero);
    // As PHex::setFromText with decimal digits, read into 32 bits (saturating).
    void setFromText(const char* text, bool force);

private:
    int32_t digits_;
};

}  // namespace brevant
