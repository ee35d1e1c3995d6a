// Param: the one base class of every setting, display and page element of the
// registry.  It keeps the id and type code, captions, settings section and
// key, host names, the flags that govern visibility, resetting and storage,
// the layout numbers, the registry's shared text buffers and three sets of
// per-observer change flags.
//
// Threads: the host thread, the painters, the web remote's workers and the
// registry's passes reach elements without a lock.  Flags, layout numbers and
// values are relaxed atomics; each reader formats only into the buffer of its
// own observer slot.  Captions, section and key are set by the registry's
// thread (construction, translation) and read elsewhere.
#pragma once

#include <cstdint>

#include "params/observer_flags.h"
#include "params/text_util.h"
#include "platform/threads/relaxed.h"

namespace brevant {

// Type codes, stored in every element (Param::getType).
enum ParamType : int32_t {
    kTypeNone = 0,  // only between the base constructor and the kind's
    kTypeEmpty = 1,
    kTypeBool = 2,
    kTypeFloat = 3,
    kTypeFloatDb = 4,
    kTypeFloatInv = 5,
    kTypeTilt = 6,
    kTypeInt = 7,
    kTypeHex = 8,
    kTypeDec = 9,
    kTypeEnum = 10,
    kTypeEnumAction = 11,
    kTypeEnumAction2 = 12,
    kTypeSubLevel = 14,
    kTypeSubLevelOff = 15,
    kTypeString = 16,
    kTypePeq = 17,
    kTypeDisplayOne = 18,
    kTypeDisplayTwo = 19,
    kTypeDisplayDbs = 20,
    kTypeWave = 21,
    kTypeDcWave = 22,
    kTypeMpx = 23,
    kTypePhaseRotator = 24,
    kTypeAzimuth = 25,
    kTypeMbBands = 26,
    kTypeBs412 = 27,
    kTypeRds = 28,
    kTypeAsioLatency = 29,
    kTypeButton = 30,
    kTypeFmHiss = 31,
    kTypeResample = 32,
    kTypeWarning = 33,
    kTypeWarningMini = 34,
    kTypeBandpassMini = 35,
    kTypeFmMini = 36,
    kTypeQualityLatencyMini = 37,
    kTypeSoundcardMini = 38,
    kTypeHr = 39,
    kTypeBr = 40,
    kTypeBegin = 41,
    kTypeCopy = 42,
    kTypeBottomSwitch = 43,
    kTypeRf = 44,
    kTypeDisplayText = 45,
    kTypePreclip = 46,
    kTypeSpectrum = 47,
};

// Reset kinds of resetTo:           value becomes          stored copy becomes
constexpr int kResetDefault = 0;          // default                default
constexpr int kResetDefaultOnly = 1;      // default                unchanged
constexpr int kResetToStored = 2;         // stored copy            unchanged
constexpr int kResetSecond = 3;           // second default         second default
constexpr int kResetSecondIfDiffers = 4;  // as 3, only when second default != default

// The reset rule of the kinds that keep one value, a default, a second
// default and a stored copy: `setValue` receives the new value.
template <class T, class SetValue, class Equal>
void applyResetKind(int kind, T def, T second, Relaxed<T>& stored, SetValue&& setValue, Equal&& equal) {
    if (kind == kResetSecondIfDiffers && equal(second, def)) return;
    const bool toSecond = kind == kResetSecond || kind == kResetSecondIfDiffers;
    setValue(kind == kResetToStored ? stored.load() : toSecond ? second : def);
    if (kind == kResetDefault) {
        stored = def;
    } else if (toSecond) {
        stored = second;
    }
}
template <class T, class SetValue>
void applyResetKind(int kind, T def, T second, Relaxed<T>& stored, SetValue&& setValue) {
    applyResetKind(kind, def, second, stored, setValue, [](T a, T b) { return a == b; });
}

class Param {
public:
    Param(TextArea* area, int32_t id, const HostNames& names, const char* section, const char* key,
          const LabelSet& captions);
    virtual ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // ---- the operations every kind answers: reset, polls, keys and texts, host values ----
    virtual void resetTo(int kind);
    virtual bool isHostParameter() const;
    virtual int storedValueCount() const { return 1; }
    virtual int hostValueCount() const { return 1; }
    // Test-and-clear of the observer's value-changed flag.  Displays override
    // it with a test of their engine data; `elapsed` is the seconds since the
    // observer's last poll (meters use it).
    virtual bool pollChanged(int observer, float elapsed = 0.0f);
    virtual bool isShown() const;
    virtual const char* settingsKey(int j);
    // Settings text of value j, or null when the element stores nothing.
    virtual const char* valueToText(int j);
    virtual void valueFromText(int j, const char* text);
    // Host value in [0, 1] of value j; -1 when the element is no host value.
    virtual float getNormalized(int j) const;
    virtual void setNormalized(int j, float x);
    virtual const char* displayText();
    // Caption n formatted into text buffer b (the observer's slot); null when
    // n is not below the caption count or b is no observer buffer (nor the
    // web box buffer).
    virtual const char* lineText(int b, int n);

    // For the loaders, the web remote and the catalogue:
    // The key an older writer used for value j when it differs from
    // settingsKey (j); loaders fall back to it.  Null when there is none.
    virtual const char* legacySettingsKey(int j);
    // False for elements whose value must never leave the process through the
    // web remote or the host (passwords, masked texts).
    virtual bool isRemoteReadable() const { return true; }
    // Replaces the first field of the kind: a choice's option table, a
    // display's engine object.  The base ignores it.  Chainable.
    virtual Param* setEngineObject(const void* object);

    // ---- change marking -----------------------------------------------------
    Param* markChanged();
    void markLabelsChanged();
    Param* markThirdFlags();
    bool pollLabelsChanged(int observer) { return labelsChanged_.take(observer); }
    bool pollRangeChanged(int observer) { return rangeChanged_.take(observer); }
    bool pollWebRangeChanged() { return rangeChanged_.take(2); }
    // Read without clearing (tests, diagnostics).
    bool valueChangedPending(int observer) const { return valueChanged_.test(observer); }
    bool labelsChangedPending(int observer) const { return labelsChanged_.test(observer); }
    bool rangeChangedPending(int observer) const { return rangeChanged_.test(observer); }

    // ---- state setters (chainable) -------------------------------------------
    Param* setEnabled(bool on);
    Param* setPresent(bool on);
    Param* setActive(bool on);
    Param* setStored(bool on);
    Param* setResettable(bool on);
    Param* setRemovedMark(bool on);
    Param* setHostParameter(bool on);
    void updateLevelReached(int32_t required, int32_t current);
    void setCaptions(const LabelSet& captions);

    // ---- layout setters (chainable) ------------------------------------------
    Param* setWidth(int32_t w);
    Param* setHeight(int32_t h);
    Param* setSpacing(int32_t s);
    Param* setExtraHeight(int32_t e);
    Param* setStyleFlag(uint8_t f);
    Param* setCompact(uint8_t c);
    Param* setClickable(uint8_t c);
    Param* setHideWhenInactive(bool b);
    Param* setHideCondition(bool b, uint8_t condition);
    Param* setSliderFollowUp(int32_t code);
    // The column count of a heading, the column width of a break.
    Param* setColumnValue(int32_t n);
    Param* setColumnValue2(int32_t n) { return setColumnValue(n); }
    Param* updateColumnValue(int32_t n);

    // ---- getters --------------------------------------------------------------
    int32_t getId() const { return id_; }
    int32_t getType() const { return type_; }
    bool isEnabled() const { return enabled_.load() != 0; }
    bool isPresent() const { return present_.load() != 0; }
    bool isLevelReached() const { return levelReached_.load() != 0; }
    bool getStored() const { return stored_.load() != 0; }
    bool isResettable() const { return resettable_.load() != 0; }
    bool hasRemovedMark() const { return removedMark_.load() != 0; }
    bool isActive() const { return active_.load() != 0; }
    bool isClickable() const { return clickable_.load() != 0; }
    bool hidesWhenInactive() const { return hideWhenInactive_.load() != 0; }
    uint8_t headingCondition() const { return headingCondition_; }
    bool isHiddenByCondition() const { return hidesWhenInactive() && headingCondition_.load() == 0; }
    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    int32_t getSpacing() const { return spacing_; }
    int32_t getExtraHeight() const { return extraHeight_; }
    bool isCompact() const { return compact_.load() != 0; }
    uint8_t styleFlag() const { return styleFlag_; }
    int32_t getSliderFollowUp() const { return sliderFollowUp_; }
    int32_t columnValue() const { return columnValue_; }
    const char* sectionName() const { return section_; }
    const char* keyName() const { return key_; }
    const HostNames& hostNames() const { return hostNames_; }
    const LabelSet& initialCaptions() const { return initialCaptions_; }
    const LabelSet& captions() const { return captions_; }
    int captionCount() const { return captions_.count; }

protected:
    void setType(int32_t type) { type_ = type; }
    // A new element starts with no change pending (constructors that select
    // their first value through a setter call it).
    void forgetValueChanges() { valueChanged_.clearAll(); }
    // The present flag alone, without the enabled flag.
    void setPresentOnly(bool on) { present_ = on ? 1 : 0; }
    // The rule of headings and sub-levels: the heading condition instead of
    // the active flag.
    bool conditionShown() const { return isEnabled() && isLevelReached() && !isHiddenByCondition(); }
    // Text buffer b of the registry's area (0..18 observers, 19 settings).
    char* textBuffer(int b) const;
    // Observer buffer b when caption n exists, else null.
    char* lineBuffer(int b, int n) const;
    const char* caption(int n) const { return captions_.text[n]; }
    // The base visibility rule, and the rule of the value kinds: with hide
    // when inactive set, shown only while active and (value or stored copy
    // differs from the default).
    bool baseShown() const;
    bool valueShown(bool differsFromDefault) const;
    char* shortText() { return shortText_; }

    static constexpr int kShortTextBytes = 32;

private:
    int32_t id_;
    Relaxed<int32_t> type_{kTypeNone};
    Relaxed<uint8_t> enabled_{1};
    Relaxed<uint8_t> present_{1};
    Relaxed<uint8_t> levelReached_{1};
    Relaxed<uint8_t> stored_{1};
    Relaxed<uint8_t> resettable_{1};
    Relaxed<uint8_t> removedMark_{0};
    Relaxed<uint8_t> active_{1};
    LabelSet initialCaptions_;
    LabelSet captions_;
    char section_[kNameStorage] = {};
    char key_[kNameStorage] = {};
    HostNames hostNames_;
    TextArea* area_;
    char shortText_[kShortTextBytes] = {};
    Relaxed<uint8_t> hostParameter_{0};
    ObserverFlags valueChanged_;
    ObserverFlags labelsChanged_;
    ObserverFlags rangeChanged_;
    Relaxed<int32_t> width_{100};
    Relaxed<int32_t> height_{50};
    Relaxed<int32_t> spacing_{0};
    Relaxed<int32_t> extraHeight_{0};
    Relaxed<uint8_t> compact_{0};
    Relaxed<uint8_t> styleFlag_{0};
    Relaxed<int32_t> sliderFollowUp_{0};
    Relaxed<uint8_t> clickable_{1};
    Relaxed<uint8_t> hideWhenInactive_{0};
    Relaxed<uint8_t> headingCondition_{0};
    Relaxed<int32_t> columnValue_{0};
};

}  // namespace brevant
