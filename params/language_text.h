// Language texts (".bvx" files and the built-in languages) and the two
// element operations that build translation keys and apply a translation.
//
// A text is key=value lines: the key before the first "=", the value after
// it, nothing trimmed, lines without "=" ignored, a later key replacing an
// earlier one.  Texts are bytes (Latin-1, Latin-2, UTF-8 alike); nothing is
// converted, except a UTF-16 file (below).
//
// Keys: from an element's first English caption C (up to its first "|"),
// with the text between braces taken out ("Band {3} noise level" gives
// "Band {} noise level", and "{}" in a translation stands for the "3"),
// followed by "." and the variant number, except for variant 0 of an
// element with one variant.  The value format after "|" is never
// translated: a translation only ever replaces the label part.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "params/param.h"

namespace brevant {

using TranslationMap = std::map<std::string, std::string>;

// Longest line chunk a language text is read in.
constexpr size_t kLanguageLineMax = 511;

// Adds the lines of a text to the map.  A file's lines end with LF (trailing
// CR and LF removed); a built-in text's lines end at every CR and LF.  Either
// way a longer line is read as chunks of 511 characters, and a NUL byte ends
// the chunk it is in.  A leading UTF-8 byte-order mark is skipped; a file
// that begins with a UTF-16 one is read as the same text in UTF-8.
void parseLanguageText(std::string_view text, bool builtin, TranslationMap& map);

// The key of caption variant n and the element's current caption n as a
// template (its label, the brace text written as "{}").  False for an element
// that is not present, for n not below the larger of its current and English
// variant counts, and for an empty key or one that begins with "%" or "-"
// (such keys are still looked up by applyTranslation).
bool translationKey(const Param& element, int n, std::string& key, std::string& templ);

// The current captions from the English ones (braces removed) and the map.
// Does nothing to an element that is not present.
void applyTranslation(Param& element, const TranslationMap& map);

}  // namespace brevant
