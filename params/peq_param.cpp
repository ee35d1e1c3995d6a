/*
 * Keeps an equaliser curve as one element whose bands are saved and host-controlled separately.
 * Band changes from resets, settings text and the host all end in setBand, which drops unchanged
 * values, raises the change counter and marks the element changed. The live values sit beside
 * three full records, the default, second default and stored curves, from which resets choose.
 * curve() gathers the live state into one such record, which sampleCurve hands to the builder.
 * Settings keys are built from band frequencies, so they depend on the band count.
 */
#include "params/peq_param.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace brevant {

float peqBandFrequency(int32_t j, int32_t n) {
    if (n <= 0) return 10.0f;
    // Works in natural logarithms: 7.7832236 is ln 2400, 2.3025851 is ln 10, and 0.43429446
    // converts to base 10. Band 0 is at 10 Hz, band 128 of 256 near 490 Hz, and the last band
    // stays just below 24000 Hz.
    const float x = static_cast<float>(j) / static_cast<float>(n) * 7.7832236f + 2.3025851f;
    return std::pow(10.0f, x * 0.43429446f);
}

PPeq::PPeq(TextArea* area, int32_t id, uint8_t noSlopeLimit, const PeqSource& source, int64_t extra,
           const HostNames& names, const char* section, const char* key, const LabelSet& captions)
    : Param(area, id, names, section, key, captions),
      count_(source.count < 0                     ? 0
             : source.count > PeqBands::kMaxBands ? PeqBands::kMaxBands
                                                  : source.count),
      marker_(source.marker),
      firstParam_(source.firstParam),
      pointCount_(source.secondParam),
      mode_(noSlopeLimit),
      sourceFlag_(source.flag),
      extra_(extra) {
    // Live values and all three records start out equal; entries past count_ stay 0.
    PeqBands init;
    init.count = count_;
    init.marker = source.marker;
    init.changeCounter = 0;
    for (int i = 0; i < count_; ++i) {
        const float v = source.values != nullptr ? source.values[i] : 0.0f;
        init.values[i] = v;
        values_[i] = v;
    }
    default_ = init;
    second_ = init;
    stored_ = init;
    setType(kTypePeq);
    setHostParameter(true);
}

bool PPeq::isHostParameter() const {
    return Param::isHostParameter() && count_ > 0;
}

float PPeq::band(int32_t i) const {
    return validBand(i) ? values_[i].load() : 0.0f;
}

void PPeq::setBand(int32_t i, float x) {
    // An equal value returns before the counter moves, so repeated writes do not look like a new
    // curve.
    if (!validBand(i) || values_[i].load() == x) return;
    values_[i] = x;
    counter_ = counter_.load() + 1;
    markChanged();
}

void PPeq::setBands(const float* values) {
    if (values == nullptr) return;
    for (int i = 0; i < count_; ++i) setBand(i, values[i]);
}

void PPeq::setGainDb(float db) {
    if (gainDb_.load() == db) return;
    gainDb_ = db;
    counter_ = counter_.load() + 1;
    markChanged();
}

PeqBands PPeq::curve() const {
    PeqBands c;
    for (int i = 0; i < count_; ++i) c.values[i] = values_[i];
    c.firstParam = firstParam_;
    c.secondParam = pointCount_;
    c.changeCounter = counter_;
    c.flag = sourceFlag_;
    c.count = count_;
    c.gainDb = gainDb_;
    c.marker = marker_;
    return c;
}

int32_t PPeq::sampleCurve(float maxFrequency, int32_t count, float* out,
                          const BandCurveBuilder& builder) const {
    // The element's own point count wins over the caller's, so out must have room for the number
    // returned, which can exceed count.
    const int32_t points = pointCount_ >= 1 ? pointCount_ : count;
    builder.buildBandCurve(curve(), maxFrequency, points, out, mode_);
    return points;
}

void PPeq::resetTo(int kind) {
    // Resets touch band values only; the live gain stays. The default and second resets also
    // become the stored curve, so a later kResetToStored returns to them.
    if (!isResettable() || kind == kResetSecondIfDiffers) return;
    const PeqBands& source = kind == kResetToStored ? stored_ : kind == kResetSecond ? second_ : default_;
    setBands(source.values);
    if (kind == kResetDefault) {
        stored_ = default_;
    } else if (kind == kResetSecond) {
        stored_ = second_;
    }
}

int32_t PPeq::wholeHz(int j) const {
    return static_cast<int32_t>(peqBandFrequency(j, count_) + 0.5f);
}

namespace {

// "<key> <number> Hz" into out, with `decimals` decimals (0: whole Hz).
const char* bandKey(char* out, size_t capacity, const char* key, double hz, int decimals) {
    char number[32];
    // to_chars ignores the locale, so the decimal point in a key never varies. It writes no
    // terminator, hence the byte held back.
    const auto r = std::to_chars(number, number + sizeof number - 1, hz, std::chars_format::fixed, decimals);
    *r.ptr = '\0';
    size_t n = copyText(out, key, capacity - 1);
    // Each piece gets only the room the earlier ones left, with one byte kept for the terminator.
    for (const char* part : {" ", static_cast<const char*>(number), " Hz"}) {
        n += copyText(out + n, part, capacity - 1 - n);
    }
    return out;
}

// Compares the printed digits, since keys clash by their text and not by the exact frequency.
bool sameDecimals(double a, double b, int decimals) {
    char ta[32], tb[32];
    const auto ra = std::to_chars(ta, ta + sizeof ta, a, std::chars_format::fixed, decimals);
    const auto rb = std::to_chars(tb, tb + sizeof tb, b, std::chars_format::fixed, decimals);
    return ra.ptr - ta == rb.ptr - tb && std::memcmp(ta, tb, static_cast<size_t>(ra.ptr - ta)) == 0;
}

}  // namespace

const char* PPeq::settingsKey(int j) {
    if (!validBand(j)) return keyName();
    const int32_t hz = wholeHz(j);
    // Frequencies rise with j, so only the previous band needs comparing. With 256 bands, band 2
    // (10.63 Hz) gets "11 Hz"; band 3 (10.95 Hz) also rounds to 11 and gets "11.0 Hz", which
    // already differs from 10.6. The returned text lasts until the next call.
    if (j == 0 || wholeHz(j - 1) != hz) {
        return bandKey(keyText_, sizeof keyText_, keyName(), static_cast<double>(hz), 0);
    }
    const double f = peqBandFrequency(j, count_);
    const double previous = peqBandFrequency(j - 1, count_);
    int decimals = 1;
    while (decimals < 6 && sameDecimals(f, previous, decimals)) ++decimals;
    return bandKey(keyText_, sizeof keyText_, keyName(), f, decimals);
}

const char* PPeq::legacySettingsKey(int j) {
    // Null means the current key is already the whole-Hz one. The separate buffer lets a caller
    // hold both keys at once.
    if (!validBand(j) || j == 0 || wholeHz(j - 1) != wholeHz(j)) return nullptr;
    return bandKey(legacyKeyText_, sizeof legacyKeyText_, keyName(), static_cast<double>(wholeHz(j)), 0);
}

const char* PPeq::valueToText(int j) {
    if (!validBand(j)) return nullptr;
    char* out = textBuffer(kSettingsBuffer);
    if (out == nullptr) return nullptr;
    formatFloatSetting(out, kTextBufferBytes, values_[j].load(), 7);
    return out;
}

void PPeq::valueFromText(int j, const char* text) {
    // Empty text leaves both the band and its stored copy alone.
    if (!validBand(j) || text == nullptr || text[0] == '\0') return;
    double v = 0.0;
    parseLeadingDouble(text, v);
    float x = static_cast<float>(v);
    // A number that is not finite as a float falls back to the band's default. Whatever is taken
    // also becomes the stored value.
    if (!std::isfinite(x)) x = default_.values[j];
    setBand(j, x);
    stored_.values[j] = x;
}

float PPeq::getNormalized(int j) const {
    if (!validBand(j)) return -1.0f;
    const float h = values_[j].load() * 0.03125f;
    // Written as a negated test so that NaN gives 0 as well. A band at 8 gives 0.25, one at -5
    // gives 0 and one at 40 gives 1; -1 is kept for an invalid index.
    if (!(h > 0.0f)) return 0.0f;
    return h >= 1.0f ? 1.0f : h;
}

void PPeq::setNormalized(int j, float x) {
    // The inverse scale, 0.25 back to 8; non-finite host values are dropped before they reach the
    // curve.
    if (validBand(j) && std::isfinite(x)) setBand(j, 32.0f * x);
}

const char* PPeq::displayText() {
    std::strcpy(shortText(), "peq");
    return shortText();
}

}  // namespace brevant
