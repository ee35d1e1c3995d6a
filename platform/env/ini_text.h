// Ini texts: sections of key=value lines, the form of the settings files and
// the module's ini file.  Names, keys and values are byte strings.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brevant {

// Where the first line of a text starts: after a UTF-8 byte-order mark, as
// editors put before the text.
size_t text_body_start(std::string_view text);
// The byte that ends a text's lines: LF, or CR in a text without any LF
// (classic Mac OS editors).
char text_line_end(std::string_view text);

// Longest line read at once; the rest of a longer line is read as further
// lines.
constexpr size_t kIniLineMax = 65535;

// Called for each entry of a text, in order: the section it is in, its key
// and its value.
using IniEntry =
    std::function<void(const std::string& section, std::string_view key, std::string_view value)>;

// Hands each entry of `text` to `entry`.  A leading UTF-8 byte-order mark is
// skipped.  LF ends a line (CR in a text without LF); trailing runs of CR
// and LF are removed.  "["
// starts a section named up to the first "]" (no "]": the empty name), also
// after blanks on a line without "="; other lines holding "=" are entries
// split at the first "="; everything else is ignored; nothing is trimmed.
// `header`, when given, is called with the name of each section header line.
using IniHeader = std::function<void(const std::string& section)>;
void read_ini_text(std::string_view text, const IniEntry& entry, const IniHeader& header = nullptr);

// The same, each entry and header with the number of its line in the text
// (from 1; the parts of an over-long line share its number).
using IniLineEntry = std::function<void(size_t line, const std::string& section, std::string_view key,
                                        std::string_view value)>;
using IniLineHeader = std::function<void(size_t line, const std::string& section)>;
void read_ini_lines(std::string_view text, const IniLineEntry& entry, const IniLineHeader& header = nullptr);

}  // namespace brevant
