/*
 * Holds a number and converts it between its stored form and the forms that the host, a slider,
 * settings files and people use. The stored value_ has no offset; getValue adds it, and
 * shownNumber then applies both display multipliers. Changes from the host, slider and texts end
 * in setValue, which marks the element only when the number differs. PFloatDb and PFloatInv keep
 * the storage, host and slider handling and change how the number is worded, PFloatDb also how
 * typed text is read.
 */
#include "params/float_params.h"

#include <cmath>
#include <cstdio>

#include "params/caption_format.h"

namespace brevant {

namespace {

bool same(float a, float b) {
    return a == b;
}  // NaN compares unequal

float clamp01(double v) {
    if (!(v > 0.0)) return 0.0f;  // also NaN
    return v >= 1.0 ? 1.0f : static_cast<float>(v);
}

}  // namespace

// A curve of 0 or one that is not finite becomes 1, which is linear, so sliderPositionOf can
// divide by curve_. The sign is kept apart: -3 gives curve_ 3 with curveNegative_ set. The value
// is initialised directly, not through setValue, so construction marks no change.
PFloat::PFloat(TextArea* area, int32_t id, float min, float max, float hostScale, float def, int32_t decimals,
               float curve, const HostNames& names, const char* section, const char* key,
               const LabelSet& captions, float displayMultiplier)
    : Param(area, id, names, section, key, captions),
      min_(min),
      max_(max),
      value_(def),
      default_(def),
      second_(def),
      storedCopy_(def),
      decimals_(decimals),
      hostScale_(hostScale),
      curve_(std::isfinite(curve) && curve != 0.0f ? std::fabs(curve) : 1.0f),
      curveNegative_(curve < 0.0f),
      displayMultiplier_(displayMultiplier) {
    setType(kTypeFloat);
    setHostParameter(true);
}

// getNormalized divides by the scale, so zero, NaN and infinity all rule out host use.
bool PFloat::hostScaleUsable() const {
    return std::isfinite(hostScale_) && hostScale_ != 0.0f;
}

bool PFloat::isHostParameter() const {
    return Param::isHostParameter() && hostScaleUsable();
}

// Stores the number as it is, without limiting it to min and max. Callers that need the limits
// apply them first, as parseUserText and fromSliderPosition do.
void PFloat::setValue(float v) {
    if (!same(v, value_)) {
        value_ = v;
        markChanged();
    }
}

// The counterpart of getValue: with an offset of 10, passing 12 stores 2, and getValue gives 12
// again.
void PFloat::setValueMinusOffset(float v) {
    setValue(v - offset_.load());
}

float PFloat::getValue() const {
    return value_.load() + offset_.load();
}

// Only the limit moves. A value above the new maximum stays, and its slider position then exceeds
// 1.
void PFloat::setMaximum(float v) {
    if (!same(v, max_)) {
        max_ = v;
        markChanged();
    }
}

void PFloat::setDefault(float v) {
    default_ = v;
}

PFloat* PFloat::setSecondDefault(float v) {
    second_ = v;
    return this;
}

PFloat* PFloat::setOffset(float v) {
    offset_ = v;
    return this;
}

PFloat* PFloat::setDisplayMultiplier2(float v) {
    if (!same(v, displayMultiplier2_)) {
        displayMultiplier2_ = v;
        markChanged();
    }
    return this;
}

void PFloat::resetTo(int kind) {
    if (!isResettable()) return;
    applyResetKind<float>(
        kind, default_, second_, storedCopy_, [this](float v) { setValue(v); },
        [](float a, float b) { return same(a, b); });
}

// Compares the stored number without its offset, as the default is held without one too. NaN
// differs from everything, so it counts as changed.
bool PFloat::isShown() const {
    const float def = default_;
    return valueShown(!same(value_, def) || !same(storedCopy_, def));
}

// Writes the bare stored value, without offset or multipliers, because valueFromText puts the
// number it reads straight back through setValue.
const char* PFloat::valueToText(int) {
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    formatFloatSetting(out, kTextBufferBytes, value_.load(), 9);
    return out;
}

void PFloat::valueFromText(int, const char* text) {
    if (text != nullptr && text[0] != '\0') {
        double v = 0.0;
        parseLeadingDouble(text, v);
        const float f = static_cast<float>(v);
        // A number too large for a float, such as 1e39, turns infinite here and is replaced by the
        // default.
        setValue(std::isfinite(f) ? f : default_.load());
    }
    // Runs for an empty or null text as well: the value then stays and the stored copy is set to
    // it.
    storedCopy_ = value_.load();
}

// A negative minimum puts zero in the middle of the host range. With min -12 and a scale of 24, 6
// gives 0.25 + 0.5 = 0.75, and -12 gives 0. A return of -1 means there is no usable scale.
float PFloat::getNormalized(int) const {
    if (!hostScaleUsable()) return -1.0f;
    double h = static_cast<double>(value_.load()) / hostScale_;
    if (min_.load() < 0.0f) h += 0.5;
    return clamp01(h);
}

void PFloat::setNormalized(int, float x) {
    if (!hostScaleUsable() || !std::isfinite(x)) return;
    // Undoes the shift of getNormalized: with min -12 and a scale of 24, 0.75 becomes 0.25 and
    // then 6. Both sides must use the same test on min, or values would jump by half the scale.
    const float base = min_.load() < 0.0f ? x - 0.5f : x;
    setValue(base * hostScale_);
}

double PFloat::shownNumber() const {
    return static_cast<double>(getValue()) * displayMultiplier_ * displayMultiplier2_.load();
}

const char* PFloat::displayText() {
    // A negative decimal count shows whole numbers; more than 9 are not shown.
    const int d = decimals_ < 0 ? 0 : decimals_ > 9 ? 9 : decimals_;
    // One digit is enough because d is limited to 0 .. 9; 2 decimals give "%.2f".
    char format[8] = {'%', '.', static_cast<char>('0' + d), 'f', '\0'};
    const FormatArg arg = FormatArg::num(shownNumber());
    return formatValue(shortText(), kShortTextBytes, format, &arg, 1);
}

const char* PFloat::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const FormatArg arg = FormatArg::num(shownNumber());
    return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
}

// Takes the root of the value's share of the range: with 0 .. 100 and curve 2, 25 has the share
// 0.25 and the position 0.5. An empty or infinite range gives 0. The result is not limited, so a
// value outside the range lands outside 0 .. 1.
float PFloat::sliderPositionOf(float v) const {
    const double lo = min_.load();
    const double range = static_cast<double>(max_.load()) - lo;
    if (!(range != 0.0) || !std::isfinite(range)) return 0.0f;
    const double r = (static_cast<double>(v) - lo) / range;
    if (std::isnan(r)) return 0.0f;
    // Below min the curve is mirrored, so the position stays a number.
    const double e = 1.0 / curve_;
    float p = static_cast<float>(curve_ == 1.0f ? r : std::pow(std::fabs(r), e));
    // Steep curves are bent further. Each step maps p below a threshold t to p * p / t, which
    // meets t without a jump and stays below it. For curve 10, 0.6 becomes 0.36 / 0.75 = 0.48.
    if (curve_ > 5.0f) {
        if (p < 0.75f) p = p * p / 0.75f;
        if (curve_ > 15.0f && p < 0.5f) p = p * p / 0.5f;
        if (p < 0.25f) p = p * p / 0.25f;
        if (curve_ > 15.0f && p < 0.125f) p = p * p / 0.125f;
    }
    // The root was taken of the absolute share, so the sign is put back here: with 0 .. 100 and
    // curve 2, -25 gives -0.5. The linear case never lost its sign.
    return curve_ != 1.0f && r < 0.0 ? -p : p;
}

float PFloat::toSliderPosition() const {
    return sliderPositionOf(getValue());
}

// One step per shown digit: -12 .. 12 with one decimal and a multiplier of 1 gives 240 steps.
float PFloat::sliderSteps() const {
    const double steps =
        std::pow(10.0, decimals_) * (static_cast<double>(max_.load()) - min_.load()) * displayMultiplier_;
    return static_cast<float>(roundHalfUp(steps));
}

void PFloat::fromSliderPosition(float x) {
    if (std::isnan(x)) return;
    // Positions outside the slider are taken as its ends.
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    // Undoes the bends of sliderPositionOf, so the thresholds must match and run in the opposite
    // order, smallest first. For curve 10, 0.48 gives sqrt(0.48 * 0.75) = 0.6 again. Change both
    // places together.
    if (curve_ > 5.0f) {
        if (curve_ > 15.0f && x < 0.125f) x = std::sqrt(x * 0.125f);
        if (x < 0.25f) x = std::sqrt(x * 0.25f);
        if (curve_ > 15.0f && x < 0.5f) x = std::sqrt(x * 0.5f);
        if (x < 0.75f) x = std::sqrt(x * 0.75f);
    }
    const float lo = min_;
    float v = lo + std::pow(x, curve_) * (max_.load() - lo);
    // Only a linear slider snaps to the digits shown. With a multiplier of 100 and one decimal e
    // is 1000, so 0.12345 becomes 123.45, then 123, and is stored as 0.123, shown as 12.3. The
    // test on e avoids a division by zero.
    if (curve_ == 1.0f) {
        double e = static_cast<double>(displayMultiplier_) * displayMultiplier2_.load();
        if (decimals_ > 0) e *= std::pow(10.0, decimals_);
        if (std::isfinite(e) && e != 0.0) v = static_cast<float>(roundHalfUp(static_cast<double>(v) * e) / e);
    }
    setValue(v);
}

// Uses the same number as lineText, but formats it with a conversion taken from the caption
// instead of the whole caption.
const char* PFloat::formatForEdit(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    char format[32];
    extractConversion(format, caption(n), 'f');
    const FormatArg arg = FormatArg::num(shownNumber());
    return formatValue(out, kTextBufferBytes, format, &arg, 1);
}

void PFloat::parseUserText(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    double d = 0.0;
    parseLeadingDouble(text, d);
    const double c = d / displayMultiplier_ / displayMultiplier2_.load();
    // A number outside the limits is dropped, not moved to the nearest limit. With a multiplier of
    // 100, typing 25 stores 0.25 if the range includes it. NaN fails both comparisons and changes
    // nothing.
    if (min_.load() <= c && c <= max_.load()) setValue(static_cast<float>(c));
}

// ---- PFloatDb ---------------------------------------------------------------

PFloatDb::PFloatDb(TextArea* area, int32_t id, float min, float max, float hostScale, float def,
                   int32_t decimals, float curve, float reference, float displayMultiplier,
                   const HostNames& names, const char* section, const char* key, const LabelSet& captions)
    : PFloat(area, id, min, max, hostScale, def, decimals, curve, names, section, key, captions,
             displayMultiplier),
      reference_(reference) {
    setType(kTypeFloatDb);
}

// With a positive reference the level is the ratio to it: 0.5 against 1 gives about -6 dB.
// Otherwise the value is a gain less one, so 1 means a factor of 2, about +6 dB. Zero and negative
// ratios have no logarithm and show the floor of -99.
double PFloatDb::decibels() const {
    const double v = getValue();
    const double r = reference_ > 0.0f ? v / reference_ : v + 1.0;
    if (!(r > 0.0)) return -99.0;
    const double db = 20.0 * std::log10(r * displayMultiplier2());
    return db >= -99.0 ? db : -99.0;  // NaN too
}

const char* PFloatDb::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    // The caption receives the decibels first and the plain number second, so its conversions must
    // come in that order.
    const FormatArg args[2] = {FormatArg::num(decibels()), FormatArg::num(shownNumber())};
    return formatCaption(out, kTextBufferBytes, caption(n), args, 2);
}

// The edit text is in decibels because parseUserText of this class reads decibels.
const char* PFloatDb::formatForEdit(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    char format[32];
    extractConversion(format, caption(n), 'f');
    const FormatArg arg = FormatArg::num(decibels());
    return formatValue(out, kTextBufferBytes, format, &arg, 1);
}

void PFloatDb::parseUserText(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    double d = 0.0;
    parseLeadingDouble(text, d);
    // Reverses decibels(): with a reference of 1 and a second multiplier of 1, -6 gives about
    // 0.501; without a reference, 6 gives 1.995 - 1 = 0.995. Results outside the limits leave the
    // value as it was.
    const double g = std::pow(10.0, d / 20.0) / displayMultiplier2();
    const double v = reference_ > 0.0f ? reference_ * g : g - 1.0;
    if (getMin() <= v && v <= getMax()) setValue(static_cast<float>(v));
}

// ---- PFloatInv --------------------------------------------------------------

PFloatInv::PFloatInv(TextArea* area, int32_t id, float min, float max, float hostScale, float def,
                     int32_t decimals, float curve, float reference, float displayMultiplier,
                     const HostNames& names, const char* section, const char* key, const LabelSet& captions)
    : PFloat(area, id, min, max, hostScale, def, decimals, curve, names, section, key, captions,
             displayMultiplier),
      reference_(reference) {
    setType(kTypeFloatInv);
}

const char* PFloatInv::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const double v = getValue();
    // The second number is the reference divided by the value: 1000 with a value of 4 shows 250.
    // Values at or below 0.000001, negative ones included, are replaced by that number, so there
    // is no division by zero.
    const FormatArg args[2] = {FormatArg::num(v * displayMultiplier()),
                               FormatArg::num(reference_ / (v > 0.000001 ? v : 0.000001))};
    return formatCaption(out, kTextBufferBytes, caption(n), args, 2);
}

}  // namespace brevant
