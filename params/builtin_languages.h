// The languages compiled into the program: their texts lie back to back in
// one byte block, addressed by a table of start offsets and lengths.  Each
// text is in the character set its language uses (the Western European
// ones in Latin-1, Hungarian in Latin-2, Russian and Bulgarian in UTF-8) and
// holds short translations of the page headings and common words; the
// language names are in the same character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

constexpr int kBuiltinLanguages = 7;

// "Dutch (Nederlands)", "French (Fran\347ais)", ... in table order; the
// file name of language i is its name followed by ".bvx".
const char* builtinLanguageName(int i);

struct BuiltinLanguageBlock {
    const char* bytes;
    size_t size;
    const int32_t* start;   // kBuiltinLanguages offsets into bytes
    const int32_t* length;  // kBuiltinLanguages lengths
};
const BuiltinLanguageBlock& builtinLanguageBlock();

std::string_view builtinLanguageText(int i);

// The index of the built-in language whose file name is exactly `fileName`
// (case matters), or -1.
int findBuiltinLanguageFile(std::string_view fileName);

}  // namespace brevant
