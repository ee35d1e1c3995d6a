// Caption formatting that never hands a caption to printf as a format.
//
// A caption is "label|value format".  The label is copied as text ("%%" gives
// '%', any other '%' stays as it is), so a translated label can hold any
// character.  In the value format every conversion is checked against the
// argument it would take: flags "-+ #0", a width and a precision of at most
// three digits each (no '*'), any length modifier (ignored) and one of
// f F e E g G a A (number), d i u x X o (integer) or s (text).  Numbers and
// integers convert into each other; a conversion that is malformed, asks for a
// missing argument or for a text where a number is given (or the reverse) is
// copied as text.  No heap allocation; numbers use the "C" locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevant {

struct FormatArg {
    enum Kind : uint8_t { kNumber, kInteger, kText };
    Kind kind;
    double number;
    int64_t integer;
    const char* text;

    static FormatArg num(double v) { return {kNumber, v, 0, nullptr}; }
    static FormatArg integ(int64_t v) { return {kInteger, 0.0, v, nullptr}; }
    static FormatArg str(const char* s) { return {kText, 0.0, 0, s}; }
};

// The whole caption: label as text, then (after the first '|', which is kept)
// the value format with `args`.  A caption without '|' is all label.  Output
// is cut to capacity - 1 characters and always terminated.  Returns out.
char* formatCaption(char* out, size_t capacity, const char* caption, const FormatArg* args, int argCount);

// Only a value format (no label), for example the edit format of a caption or
// a caption number format.  Returns out.
char* formatValue(char* out, size_t capacity, const char* format, const FormatArg* args, int argCount);

// The value part of a caption: after its first '|', or the whole caption.
const char* valuePart(const char* caption);

// From the value part of `caption`: the characters from the first '%' up to
// and including the next `last` character, or to the end when none follows; at
// most 31 characters.  An empty result when there is no '%'.
void extractConversion(char* out32, const char* caption, char last);

}  // namespace brevant
