/*
 * Holds on/off and whole-number settings that can be changed through settings text, host
 * automation, a slider, typed input or a reset. Each of these routes converts its input and ends
 * in setValue, which stores the number and marks the element changed when it differs from the
 * current one. Reading settings text also moves the stored copy, against which differsFromStored
 * compares. PHex and PDec reuse the storage and scaling of PInt, with limits worked out from a
 * digit count and their own digit readers. Text methods write into the element's buffers and
 * return a pointer to them, so callers don't free it.
 */
#include "params/int_params.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "params/caption_format.h"

namespace brevant {

// ---- PBool --------------------------------------------------------------------

PBool::PBool(TextArea* area, int32_t id, bool def, uint8_t mainSwitch, const HostNames& names,
             const char* section, const char* key, const LabelSet& captions)
    : Param(area, id, names, section, key, captions),
      value_(def ? 1 : 0),
      default_(def ? 1 : 0),
      second_(def ? 1 : 0),
      storedCopy_(def ? 1 : 0),
      mainSwitch_(mainSwitch) {
    setType(kTypeBool);
    setHostParameter(true);
}

void PBool::setValue(bool v) {
    // Writing an equal value must not mark a change, so repeated calls from a slider or host stay
    // silent.
    if (getValue() != v) {
        value_ = v ? 1 : 0;
        markChanged();
    }
}

PBool* PBool::setSecondDefault(bool v) {
    second_ = v ? 1 : 0;
    return this;
}

void PBool::resetTo(int kind) {
    // Must come before the check below, or a reset of this switch would stop there once its
    // resettable flag had been cleared.
    if (getId() == kAlwaysResettableSwitchId) setResettable(true);
    if (!isResettable()) return;
    // The chosen value goes through setValue, so a reset to the value already held marks no
    // change.
    applyResetKind<uint8_t>(kind, default_, second_, storedCopy_, [this](uint8_t v) { setValue(v != 0); });
}

bool PBool::isShown() const {
    // The stored copy counts too: a switch put back to its default still passes true here while
    // its stored copy differs.
    return valueShown(getValue() != getDefault() || getStoredCopy() != getDefault());
}

const char* PBool::valueToText(int) {
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    out[0] = getValue() ? '1' : '0';
    out[1] = '\0';
    return out;
}

void PBool::valueFromText(int, const char* text) {
    if (text != nullptr && text[0] != '\0') {
        int64_t v = 0;
        parseLeadingInteger(text, v);
        setValue(v != 0);
    }
    // Runs for an empty text as well, so after any read differsFromStored is false.
    storedCopy_ = value_.load();
}

float PBool::getNormalized(int) const {
    return getValue() ? 1.0f : 0.0f;
}

void PBool::setNormalized(int, float x) {
    // NaN is dropped first, since NaN >= 0.5 is false and would turn the switch off.
    if (!std::isnan(x)) setValue(x >= 0.5f);
}

const char* PBool::displayText() {
    std::strcpy(shortText(), getValue() ? "YES" : "NO");
    return shortText();
}

const char* PBool::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::str(getValue() ? "YES" : "NO");
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

// ---- PInt ---------------------------------------------------------------------

PInt::PInt(TextArea* area, int32_t id, int64_t min, int64_t max, int64_t hostScale, int64_t def,
           const HostNames& names, const char* section, const char* key, const LabelSet& captions)
    : Param(area, id, names, section, key, captions),
      min_(min),
      max_(max),
      hostScale_(hostScale),
      value_(def),
      default_(def),
      second_(def),
      storedCopy_(def) {
    setType(kTypeInt);
    setHostParameter(true);
}

// The constructor sets the host flag for any scale; a scale of 0 is filtered out here because the
// host conversions divide and multiply by it.
bool PInt::isHostParameter() const {
    return Param::isHostParameter() && hostScale_ != 0;
}

// Applies no limits. valueFromText and setNormalized clamp before the call, and parseUserText
// tests the range.
void PInt::setValue(int64_t v) {
    if (value_.load() != v) {
        value_ = v;
        markChanged();
    }
}

PInt* PInt::setSecondDefault(int64_t v) {
    second_ = v;
    return this;
}

int64_t PInt::clampToRange(int64_t v) const {
    return v < min_ ? min_ : v > max_ ? max_ : v;
}

void PInt::resetTo(int kind) {
    if (!isResettable()) return;
    applyResetKind<int64_t>(kind, default_, second_, storedCopy_, [this](int64_t v) { setValue(v); });
}

bool PInt::isShown() const {
    const int64_t def = default_;
    return valueShown(value_.load() != def || storedCopy_.load() != def);
}

const char* PInt::valueToText(int) {
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    std::snprintf(out, kTextBufferBytes, "%lld", static_cast<long long>(value_.load()));
    return out;
}

void PInt::valueFromText(int, const char* text) {
    if (text != nullptr && text[0] != '\0') {
        double d = 0.0;
        parseLeadingDouble(text, d);
        if (std::isfinite(d)) {
            // Clamped as a double first, so no conversion leaves the int64 range.
            const double lo = static_cast<double>(min_), hi = static_cast<double>(max_);
            const double t = std::trunc(d);
            // The second clamp works on the exact integers: above 2^53 a limit can round as a
            // double, so a max of 2^53 + 3 becomes 2^53 + 4 and is brought back here. With limits
            // 0..10, "7.9" gives 7 and "12" gives 10.
            setValue(clampToRange(toInt64Saturated(t < lo ? lo : t > hi ? hi : t)));
        } else {
            setValue(default_.load());
        }
    }
    storedCopy_ = value_.load();
}

float PInt::getNormalized(int) const {
    // -1 lies outside the normal 0..1 result and marks an element without a host scale.
    if (hostScale_ == 0) return -1.0f;
    const float h = static_cast<float>(value_.load()) / static_cast<float>(hostScale_);
    if (!(h > 0.0f)) return 0.0f;
    return h >= 1.0f ? 1.0f : h;
}

void PInt::setNormalized(int, float x) {
    if (hostScale_ == 0 || !std::isfinite(x)) return;
    // The 0.125 makes a value survive the round trip through float. With scale 10, a value of 7 is
    // sent as 0.69999999; times 10 that is just under 7 and would truncate to 6, but 7.1249999
    // truncates to 7.
    const double v = std::trunc(static_cast<double>(x) * static_cast<double>(hostScale_) + 0.125);
    setValue(clampToRange(toInt64Saturated(v)));
}

const char* PInt::displayText() {
    std::snprintf(shortText(), kShortTextBytes, "%lld", static_cast<long long>(value_.load()));
    return shortText();
}

const char* PInt::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::integ(value_);
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

float PInt::positionOf(int64_t v) const {
    // Each limit is converted before subtracting, because max - min in int64 could overflow for
    // wide ranges.
    const double range = static_cast<double>(max_) - static_cast<double>(min_);
    // With min equal to max the division would be 0 / 0, so the slider rests at 0.
    if (range == 0.0) return 0.0f;
    return static_cast<float>((static_cast<double>(v) - static_cast<double>(min_)) / range);
}

float PInt::toSliderPosition() const {
    return positionOf(value_);
}

float PInt::sliderSteps() const {
    return static_cast<float>(static_cast<double>(max_) - static_cast<double>(min_));
}

// Inverse of positionOf: with limits 10..20, x = 0.5 gives 10 + 0.5 * 10 = 15. NaN keeps the
// value.
void PInt::fromSliderPosition(float x) {
    if (std::isnan(x)) return;
    const double v = static_cast<double>(min_) + static_cast<double>(x) * (static_cast<double>(max_) - min_);
    setValue(toInt64Saturated(roundHalfUp(v)));
}

const char* PInt::formatForEdit(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    char format[32];
    extractConversion(format, caption(n), 'i');
    const FormatArg arg = FormatArg::integ(value_);
    return brevant::formatValue(out, kTextBufferBytes, format, &arg, 1);
}

void PInt::parseUserText(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    int64_t v = 0;
    parseLeadingInteger(text, v);
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    v = v < lo ? lo : v > hi ? hi : v;
    // A number out of range is ignored, not clamped as in valueFromText: with limits 0..100,
    // typing 250 leaves the value alone.
    if (min_ <= v && v <= max_) setValue(v);
}

// ---- PHex and PDec ---------------------------------------------------------------

namespace {

int64_t hexMax(int32_t digits) {
    // 16^d - 1; sixteen digits or more take the whole positive range.
    if (digits <= 0) return 0;
    // Sixteen digits would need a shift by 64, which is undefined for a 64-bit integer. Four
    // digits give 2^16 - 1 = 65535.
    if (digits >= 16) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>((uint64_t{1} << (4 * digits)) - 1);
}

int64_t decMax(int32_t digits) {
    int64_t m = 1;
    // Stops at 18 digits, as 10^19 no longer fits in int64. Five digits give 99999; zero or fewer
    // give 0.
    for (int i = 0; i < digits && i < 18; ++i) m *= 10;
    return m - 1;
}

// The -1 also covers the terminating NUL, which is what ends the digit loop in PHex::setFromText.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The largest value serves as both maximum and host scale, so host position 1 stands for all
// digits at their highest.
PHex::PHex(TextArea* area, int32_t id, int32_t digits, int64_t def, const HostNames& names,
           const char* section, const char* key, const LabelSet& captions)
    : PInt(area, id, 0, hexMax(digits), hexMax(digits), def, names, section, key, captions), digits_(digits) {
    // Replaces the kTypeInt set by the PInt constructor, which has already run.
    setType(kTypeHex);
}

const char* PHex::displayText() {
    std::snprintf(shortText(), kShortTextBytes, "%llx", static_cast<unsigned long long>(getValue()));
    return shortText();
}

const char* PHex::formatValue(bool blankZero) {
    char* out = textBuffer(0);
    if (out == nullptr) return nullptr;
    if (blankZero && getValue() == 0) {
        out[0] = '\0';
    } else {
        std::snprintf(out, kTextBufferBytes, "%llX", static_cast<unsigned long long>(getValue()));
    }
    return out;
}

void PHex::setFromText(const char* text, bool force) {
    if (text == nullptr) text = "";
    const char* p = text;
    while (*p != '\0' && hexDigit(*p) < 0) ++p;
    uint64_t v = 0;
    bool any = false;
    for (; hexDigit(*p) >= 0; ++p) {
        any = true;
        const auto d = static_cast<uint64_t>(hexDigit(*p));
        // Above max >> 4 another shift would push out the top digit, so v sticks at the maximum
        // for the rest of the run. For "#1F", '#' is skipped, then v goes 1, 1 * 16 + 15 = 31.
        v = v > (std::numeric_limits<uint64_t>::max() >> 4) ? std::numeric_limits<uint64_t>::max()
                                                            : (v << 4) | d;
    }
    if (any || force) setValue(static_cast<int64_t>(any ? v : 0));
}

PDec::PDec(TextArea* area, int32_t id, int32_t digits, int64_t def, const HostNames& names,
           const char* section, const char* key, const LabelSet& captions)
    : PInt(area, id, 0, decMax(digits), decMax(digits), def, names, section, key, captions), digits_(digits) {
    setType(kTypeDec);
}

const char* PDec::displayText() {
    std::snprintf(shortText(), kShortTextBytes, "%lld", static_cast<long long>(getValue()));
    return shortText();
}

const char* PDec::formatValue(bool blankZero) {
    char* out = textBuffer(0);
    if (out == nullptr) return nullptr;
    if (blankZero && getValue() == 0) {
        out[0] = '\0';
    } else {
        std::snprintf(out, kTextBufferBytes, "%lld", static_cast<long long>(getValue()));
    }
    return out;
}

void PDec::setFromText(const char* text, bool force) {
    if (text == nullptr) text = "";
    const char* p = text;
    while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
    int64_t v = 0;
    bool any = false;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    for (; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        v = v * 10 + (*p - '0');
        // Limiting after every digit keeps v * 10 + 9 far below the int64 limit however long the
        // run is.
        if (v > kMax) v = kMax;
    }
    if (any || force) setValue(any ? v : 0);
}

}  // namespace brevant
