// Choices: PEnum selects one entry of a fixed option table; PEnumAction and
// PEnumAction2 are the action selectors of the bottom bar.
#pragma once

#include "params/param.h"

namespace brevant {

// One option: the value the engine and the settings see, the text a settings
// file holds, the text a page shows, and two painter bytes.  Tables are static
// data of the catalogue (or rebuilt at run time for the preset selector).
struct EnumOption {
    int32_t value;
    const char* settingsText;
    const char* displayText;
    uint8_t doubleWidth;
    uint8_t highlight;
};

// The value of the extra option that holds a free text.
constexpr int32_t kFreeTextValue = -9999;
constexpr int kFreeTextChars = 128;

class PEnum : public Param {
public:
    // The current index comes from selecting `def`; default, second default
    // and stored copy take `def`.  A host scale of 0 makes it no host parameter.
    PEnum(TextArea* area, int32_t id, const EnumOption* options, bool acceptsFreeText, int32_t optionCount,
          int32_t hostScale, int32_t def, const HostNames& names, const char* section, const char* key,
          const LabelSet& captions);

    void resetTo(int kind) override;
    bool isHostParameter() const override;
    bool isShown() const override;
    // The free text, or the settings text of the selected option; null when
    // there is no option at all.
    const char* valueToText(int j) override;
    // Matches the settings texts (not the shown texts), exactly.
    void valueFromText(int j, const char* text) override;
    // Selected option value / host scale, limited to [0, 1].
    float getNormalized(int j) const override;
    // Selects the option value x * host scale + 0.125, truncated.
    void setNormalized(int j, float x) override;
    const char* displayText() override;
    const char* lineText(int b, int n) override;
    // A new option table (the same option count is expected).
    Param* setEngineObject(const void* options) override;
    // The options of `all` the offered table leaves out: a value of one of
    // them, set or read as its settings text, is kept and stored as it is,
    // while the choice shows no option selected.  Also keeps the default when
    // no offered option has it.
    void keepUnoffered(const EnumOption* all, int32_t count);
    // The kept value is one no offered option has.
    bool holdsUnoffered() const { return held_.load() >= 0; }

    virtual void setValue(int32_t v);
    virtual PEnum* setSecondDefault(int32_t v);

    void setIndex(int32_t i);
    int32_t getIndex() const { return current_; }
    void setOptionCount(int32_t n) { optionCount_ = n < 0 ? 0 : n; }
    int32_t optionCount(bool withExtra = false) const;
    // The current index within the options (and the free-text option).  When
    // the last value set matched no option, the default's option (or option 0).
    int32_t selectedIndex() const;
    bool freeTextSelected() const;
    // -9999 for the free text; the kept value of an option not offered; the
    // default value when there is no option.
    int32_t selectedValue() const;
    int32_t optionValue(int32_t i) const;
    const char* optionText(int32_t i) const;
    const char* optionSettingsText(int32_t i) const;
    uint8_t optionIsDouble(int32_t i) const;
    uint8_t optionHighlights(int32_t i) const;
    bool differsFromStored() const { return storedCopy_.load() != selectedValue(); }
    const EnumOption* options() const { return options_; }
    const char* freeText() const { return freeText_; }
    bool freeTextHeld() const { return freeTextHeld_.load() != 0; }
    bool acceptsFreeText() const { return acceptsFreeText_; }
    int32_t hostScale() const { return hostScale_; }
    int32_t getDefault() const { return default_; }
    int32_t getSecondDefault() const { return second_; }
    int32_t getStoredCopy() const { return storedCopy_; }
    // The caption width the painter last drew for an observer slot.
    void setCaptionWidth(int observer, int32_t pixels);
    int32_t getCaptionWidth(int observer) const;

protected:
    // The display text of the selected option ("" when there is none).
    const char* selectedDisplayText() const;

private:
    int32_t fallbackIndex() const;
    // The index in all_ of an option not offered with value `v`, or -1.
    int32_t unofferedIndex(int32_t v) const;

    Relaxed<const EnumOption*> options_;
    Relaxed<int32_t> optionCount_;
    int32_t hostScale_;
    Relaxed<int32_t> current_{-1};
    Relaxed<int32_t> default_;
    Relaxed<int32_t> second_;
    Relaxed<int32_t> storedCopy_;
    char freeText_[kFreeTextChars + 1] = {};
    Relaxed<uint8_t> freeTextHeld_{0};
    bool acceptsFreeText_;
    // The options values may be kept from (null: none), and the index of the
    // kept one there (-1: the value is an offered option's).
    Relaxed<const EnumOption*> all_{nullptr};
    Relaxed<int32_t> allCount_{0};
    Relaxed<int32_t> held_{-1};
    Relaxed<int32_t> captionWidths_[kObserverSlots] = {};
};

class PEnumAction : public PEnum {
public:
    // No free text, host scale 0, default 0, no host names, no section.
    PEnumAction(TextArea* area, int32_t id, const EnumOption* options, int32_t optionCount, const char* key,
                const LabelSet& captions);
};

// Its line shows the selected option's display text, never the free text.
class PEnumAction2 : public PEnumAction {
public:
    PEnumAction2(TextArea* area, int32_t id, const EnumOption* options, int32_t optionCount, const char* key,
                 const LabelSet& captions);
    const char* lineText(int b, int n) override;
};

}  // namespace brevant
