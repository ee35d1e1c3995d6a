// Fixed-size text records of the parameter elements and the number <-> text
// helpers they share.  Parsing and number formatting never depend on the
// process locale: settings files and host texts use '.' everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevant {

constexpr int kCaptionVariants = 4;
constexpr int kCaptionStorage = 129;   // 128 characters and the terminator
constexpr int kCaptionMaxChars = 127;  // the current captions keep at most this many
constexpr int kHostNameChars = 8;
constexpr int kNameStorage = 129;      // section and key, cut to 127 characters
constexpr int kTextBufferBytes = 258;  // one text output buffer
constexpr int kTextBuffers = 21;       // 19 observer buffers, the settings and the web box buffer
constexpr int kSettingsBuffer = 19;    // where valueToText writes
constexpr int kWebBoxBuffer = 20;      // the web remote's widget box captions (lineText)

// Up to four length variants of one caption, longest first.  A caption is a
// label, '|' and a value format ("Volume|%+.2f dB (%.1f%%)").
struct LabelSet {
    int32_t count = 0;
    char text[kCaptionVariants][kCaptionStorage] = {};
};

// Each given text copied up to 128 characters; an absent (null) text leaves an
// empty slot; the count is the number of the last text given.
void makeLabelSet(LabelSet& out, const char* t1, const char* t2 = nullptr, const char* t3 = nullptr,
                  const char* t4 = nullptr);
LabelSet makeLabelSet(const char* t1 = nullptr, const char* t2 = nullptr, const char* t3 = nullptr,
                      const char* t4 = nullptr);

// Host automation name and unit, each at most 8 characters.
struct HostNames {
    char name[kHostNameChars + 1] = {};
    char unit[kHostNameChars + 1] = {};
};
void makeHostNames(HostNames& out, const char* name, const char* unit = nullptr);
HostNames makeHostNames(const char* name = nullptr, const char* unit = nullptr);

// The text output area a registry shares among its elements.  Buffer k
// (0..18) belongs to observer slot k; buffer 19 is the settings writer's,
// buffer 20 the web remote's widget boxes' (captions only, no change flags).
// Each buffer is its own: nothing overlaps.
class TextArea {
public:
    char* buffer(int b) { return b >= 0 && b < kTextBuffers ? buffers_[b] : nullptr; }

private:
    char buffers_[kTextBuffers][kTextBufferBytes] = {};
};

// Copies at most `maxChars` characters of `src` (null = empty) and terminates;
// `dst` holds at least maxChars + 1 bytes.  Returns the length copied.
size_t copyText(char* dst, const char* src, size_t maxChars);

// The C conversions the settings texts use, locale-independent: leading blanks,
// an optional sign, the longest number; false (and 0) when there is none.
bool parseLeadingDouble(const char* text, double& out);
// Decimal integer in the same form; saturates at the int64 range.
bool parseLeadingInteger(const char* text, int64_t& out);
// True when the whole text is one number as parseLeadingDouble reads it
// (blanks around it allowed); "abc", "--1", "0x10" and "1,5" are not.
bool isWholeNumber(const char* text);

// "%.<decimals>f" of v, then trailing '0' characters removed, then a trailing
// '.', an empty result becoming "0".  Locale-independent.  Returns the length.
size_t formatTrimmed(char* out, size_t capacity, double v, int decimals);
// formatTrimmed of a float setting; when that text would not read back as
// the same float (values far below 1), nine significant digits instead, so
// that a settings text always gives back the value it was written from.
size_t formatFloatSetting(char* out, size_t capacity, float v, int decimals);

// Float-to-integer conversions of values from outside: truncation toward zero,
// saturating at the type's range; NaN gives `nanValue`.
int64_t toInt64Saturated(double v, int64_t nanValue = 0);
int32_t toInt32Saturated(double v, int32_t nanValue = 0);
// The nearest integer, halves upward, as a double (no integer conversion).
double roundHalfUp(double v);

}  // namespace brevant
