/*
 * Copies, parses and formats the short texts that settings and captions are made of. The parsers
 * share one routine for leading blanks and a single sign, then read as much of a number as they
 * find, and formatFloatSetting uses the double parser to check its own output. Copying and
 * formatting cut to the given size and terminate the result. Values outside an integer's range
 * saturate instead of overflowing.
 */
#include "params/text_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevant {

// dst needs maxChars + 1 bytes, as the terminator comes on top of the limit: "hello" with a limit
// of 3 writes "hel" and a zero in dst[3], and returns 3. A null src gives an empty text. The limit
// is tested before src[n] is read, so src may lack a terminator within maxChars.
size_t copyText(char* dst, const char* src, size_t maxChars) {
    size_t n = 0;
    if (src != nullptr) {
        while (n < maxChars && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    return n;
}

void makeLabelSet(LabelSet& out, const char* t1, const char* t2, const char* t3, const char* t4) {
    const char* texts[kCaptionVariants] = {t1, t2, t3, t4};
    out.count = 0;
    for (int i = 0; i < kCaptionVariants; ++i) {
        copyText(out.text[i], texts[i], kCaptionStorage - 1);
        // The count ends at the last non-null text, so a gap stays as an empty variant: t1 and t3
        // alone give a count of 3.
        if (texts[i] != nullptr) out.count = i + 1;
    }
}

LabelSet makeLabelSet(const char* t1, const char* t2, const char* t3, const char* t4) {
    LabelSet set;
    makeLabelSet(set, t1, t2, t3, t4);
    return set;
}

void makeHostNames(HostNames& out, const char* name, const char* unit) {
    // Clearing comes first, so name and unit must not point into out.
    out = HostNames{};
    copyText(out.name, name, kHostNameChars);
    copyText(out.unit, unit, kHostNameChars);
}

HostNames makeHostNames(const char* name, const char* unit) {
    HostNames names;
    makeHostNames(names, name, unit);
    return names;
}

namespace {

// Removes what std::from_chars would not accept, blanks and a plus, and reports the sign apart.
// Since from_chars accepts a minus itself, callers must reject a second sign before using it.
const char* skipBlanksAndPlus(const char* p, bool& negative) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    return p;
}

// The power of ten of the first significant digit of the decimal number in
// [p, end) ("0.001" and "1e-3" give -3, "12e5" gives 6), saturated far
// beyond any double's range.
int64_t decimalPower(const char* p, const char* end) {
    // The cap leaves room for exponent * 10 + 9 and for the final sum within int64_t, however many
    // digits the text has.
    constexpr int64_t kFar = int64_t{1} << 40;
    int64_t digits = 0;  // significant digits before the point, or minus the zeros after it
    bool point = false, significant = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (significant || *p != '0') {
            significant = true;
            if (!point) digits = std::min(digits + 1, kFar);
        } else if (point) {
            digits = std::max(digits - 1, -kFar);
        }
    }
    int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool minus = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), kFar);
        if (minus) exponent = -exponent;
    }
    // For "0.05e2" the zero after the point makes digits -1, so the result is -1 - 1 + 2 = 0, the
    // power of the 5 in 5.0. For "12e5" it is 2 - 1 + 5 = 6.
    return (significant ? digits - 1 : 0) + exponent;
}

}  // namespace

// Text after the number is ignored, so "12.5 dB" gives 12.5. On failure out is 0.0.
bool parseLeadingDouble(const char* text, double& out) {
    out = 0.0;
    if (text == nullptr) return false;
    bool negative = false;
    const char* p = skipBlanksAndPlus(text, negative);
    // A second sign is no number ("+-1"), as for the C conversion.
    if (*p == '+' || *p == '-') return false;
    const char* end = p + std::strlen(p);
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == p) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range: the C conversion gives +-HUGE_VAL or a tiny value.
        // Decide by the power of ten of the first significant digit.
        v = decimalPower(p, r.ptr) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    out = negative ? -v : v;
    return true;
}

// True when a number fills the text up to trailing spaces or tabs. The number may have a fraction:
// "1.5 " passes and "12 dB" does not. One too large for a double passes as well, since only the
// syntax counts.
bool isWholeNumber(const char* text) {
    if (text == nullptr) return false;
    bool negative = false;
    const char* p = skipBlanksAndPlus(text, negative);
    if (*p == '+' || *p == '-') return false;
    const char* end = p + std::strlen(p);
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == p) return false;
    for (const char* q = r.ptr; q < end; ++q)
        if (*q != ' ' && *q != '\t') return false;
    return true;
}

bool parseLeadingInteger(const char* text, int64_t& out) {
    out = 0;
    if (text == nullptr) return false;
    bool negative = false;
    const char* p = skipBlanksAndPlus(text, negative);
    if (*p < '0' || *p > '9') return false;
    // Accumulate as a negative number so that INT64_MIN fits.
    int64_t v = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int d = *p - '0';
        if (!saturated) {
            // Tests whether v * 10 - d would fall below kMin, before computing it. With v =
            // -922337203685477580, a digit 8 reaches kMin exactly and is accepted, while a digit 9
            // saturates. Remaining digits are then skipped.
            if (v < (kMin + d) / 10) {
                saturated = true;
            } else {
                v = v * 10 - d;
            }
        }
    }
    if (saturated) {
        out = negative ? kMin : std::numeric_limits<int64_t>::max();
    } else if (negative) {
        out = v;
    } else {
        // Negating kMin would overflow, so the positive number 9223372036854775808 becomes the
        // maximum.
        out = v == kMin ? std::numeric_limits<int64_t>::max() : -v;
    }
    return true;
}

size_t formatTrimmed(char* out, size_t capacity, double v, int decimals) {
    if (capacity == 0) return 0;
    char tmp[400];
    size_t n = 0;
    if (std::isnan(v)) {
        std::memcpy(tmp, "nan", 3);
        n = 3;
    } else if (std::isinf(v)) {
        const char* s = v < 0 ? "-inf" : "inf";
        n = std::strlen(s);
        std::memcpy(tmp, s, n);
    } else {
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, decimals);
        n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - tmp) : 0;
        // Zeros are trimmed only behind a point: 2.50 becomes "2.5" and 3.00 becomes "3", but 100
        // printed without decimals keeps its zeros.
        if (std::memchr(tmp, '.', n) != nullptr) {
            while (n > 0 && tmp[n - 1] == '0') --n;
            if (n > 0 && tmp[n - 1] == '.') --n;
        }
        if (n == 0) tmp[n++] = '0';
    }
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(out, tmp, n);
    out[n] = '\0';
    return n;
}

size_t formatFloatSetting(char* out, size_t capacity, float v, int decimals) {
    const size_t n = formatTrimmed(out, capacity, v, decimals);
    double back = 0.0;
    // Keeps the short form only if it reads back as the same float. For 0.001f with 2 decimals it
    // is "0", which does not, so 9 significant digits are written instead, enough to restore any
    // finite float.
    if (!std::isfinite(v) || (parseLeadingDouble(out, back) && static_cast<float>(back) == v)) return n;
    char tmp[64];
    // to_chars writes no terminator, so one byte of tmp is held back for it.
    const auto r =
        std::to_chars(tmp, tmp + sizeof tmp - 1, static_cast<double>(v), std::chars_format::general, 9);
    *r.ptr = '\0';
    return copyText(out, tmp, capacity - 1);
}

int64_t toInt64Saturated(double v, int64_t nanValue) {
    if (std::isnan(v)) return nanValue;
    // The limit is 2^63, because a double cannot represent INT64_MAX. The lower test is strict
    // since -2^63 itself fits.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t toInt32Saturated(double v, int32_t nanValue) {
    if (std::isnan(v)) return nanValue;
    if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    // The cast drops the fraction, so -2147483648.5 still fits as -2147483648; only values from
    // one whole step lower saturate.
    if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double roundHalfUp(double v) {
    // Ties go upward, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
    // -3.
    return std::floor(v + 0.5);
}

}  // namespace brevant
