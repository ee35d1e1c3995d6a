/*
 * Turns a tilt time constant into text and into a slider position and back. lineText formats the
 * value with tiltTimeText and, once a stage is set, puts the stage's difference tilt in front of
 * it. fromSliderPosition undoes toSliderPosition between 5 ms and 5 s of either sign, so the
 * constants 5, 13 and 2.425 have to change in both together.
 */
#include "params/tilt_param.h"

#include <cmath>
#include <cstring>

#include "params/caption_format.h"

namespace brevant {

char* tiltTimeText(char* out16, float t) {
    if (!(std::fabs(t) <= 4.5f)) {
        std::memcpy(out16, "DISABLED", 9);
        return out16;
    }
    char digits[24];
    const FormatArg arg = FormatArg::num(static_cast<double>(t) * 1000000.0);
    formatValue(digits, sizeof digits, "%+.0f", &arg, 1);
    size_t n = std::strlen(digits);
    char grouped[24];
    std::memcpy(grouped, digits, n + 1);
    // Each memmove carries the terminator along. 4.5 s starts as "+4500000", becomes "+4500,000"
    // and then "+4,500,000"; "+123456" stops at "+123,456", whose eight characters need no second
    // separator.
    if (n > 4) {  // ',' before the last three digits
        std::memmove(grouped + n - 2, grouped + n - 3, 4);
        grouped[n - 3] = ',';
        ++n;
        if (n > 8) {  // and before the three before them
            std::memmove(grouped + n - 6, grouped + n - 7, 8);
            grouped[n - 7] = ',';
            ++n;
        }
    }
    static const char kMicro[] = " \xB5s";
    size_t i = 0;
    for (; i < n && i < 12; ++i) out16[i] = grouped[i];
    for (size_t k = 0; k < 3 && i < 15; ++k) out16[i++] = kMicro[k];
    out16[i] = '\0';
    return out16;
}

PTilt::PTilt(TextArea* area, int32_t id, float range, float hostScale, float def, int32_t decimals,
             const HostNames& names, const char* section, const char* key, const LabelSet& captions,
             TiltDifference* stage)
    : PFloat(area, id, -range, range, hostScale, def, decimals, 1.0f, names, section, key, captions, 1.0f),
      stage_(stage) {
    setType(kTypeTilt);
}

Param* PTilt::setEngineObject(const void* object) {
    // A cast from void* adjusts no pointer, so the caller has to pass one that was a
    // TiltDifference* before it became void*.
    stage_ = static_cast<TiltDifference*>(const_cast<void*>(object));
    return this;
}

const char* PTilt::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    char value[16];
    tiltTimeText(value, getValue());
    if (stage_ == nullptr) {
        const FormatArg arg = FormatArg::str(value);
        return formatCaption(out, kTextBufferBytes, caption(n), &arg, 1);
    }
    char difference[16];
    tiltTimeText(difference, stage_->differenceTilt());
    const FormatArg args[2] = {FormatArg::str(difference), FormatArg::str(value)};
    return formatCaption(out, kTextBufferBytes, caption(n), args, 2);
}

float PTilt::toSliderPosition() const {
    const double v = getValue();
    if (std::isnan(v)) return 0.5f;
    const double b = std::pow(std::fabs(v * 0.2), 1.0 / 13.0);
    const double c = (1.0 - b) * 2.425;
    return static_cast<float>(v < 0.0 ? 0.5 * (1.0 - c) : 0.5 * (1.0 + c));
}

void PTilt::fromSliderPosition(float x) {
    if (std::isnan(x)) return;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    const double t = std::fabs(2.0 * x - 1.0);
    const double f = 1.0 - t / 2.425;
    double m = 5.0;
    // The loop gives 5 * f^13. In the middle f is 1 and the result 5 s; at an end f is about
    // 0.5876 and the result about 0.00498, which the floor below raises to 5 ms.
    for (int i = 0; i < 13; ++i) m *= f;
    if (m < 0.005) m = 0.005;
    setValue(static_cast<float>(x < 0.5f ? -m : m));
}

const char* PTilt::formatForEdit(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out != nullptr) out[0] = '\0';
    return out;
}

}  // namespace brevant
