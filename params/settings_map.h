// Settings texts: sections of key=value lines.  The same form is used for
// settings files (".bvp"), the built-in preset texts (".bvq") and the
// instance's own settings file.  Names, keys and values are byte strings.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/env/ini_text.h"

namespace brevant {

struct SettingsMap {
    // Section name -> key -> value, each in byte order.
    std::map<std::string, std::map<std::string, std::string>> sections;
    // The names of the text's section header lines, also of those without
    // entries.
    std::set<std::string> headers;
    // Where the text held them: the line of each entry (its last one) and of
    // each section header (its first one).
    std::map<std::string, std::map<std::string, size_t>> entryLines;
    std::map<std::string, size_t> headerLines;
    // The values a lookup found (map nodes stay put): an entry whose value
    // is not in here nothing has read.
    mutable std::set<const std::string*> taken;

    // The value of a key, or `fallback` when the section or the key is absent.
    // Never adds entries.
    const std::string& value(const std::string& section, const std::string& key,
                             const std::string& fallback) const;
    bool has(const std::string& section, const std::string& key) const;
    bool wasTaken(const std::string& value) const { return taken.count(&value) != 0; }
    void set(const std::string& section, const std::string& key, std::string value) {
        sections[section][key] = std::move(value);
    }
};

// Longest line the reader takes at once; the rest of a longer line is read
// as further lines.
constexpr size_t kSettingsLineMax = kIniLineMax;

// Adds the entries of a settings text to the map, read as read_ini_text
// reads them (a later key replacing an earlier one).
void parseSettingsText(std::string_view text, SettingsMap& map);

// The text of a map: "[name]" then "key=value" lines, CR LF line ends (line
// feeds inside a value, which join the further values of one parameter,
// become CR LF as well).
std::string printSettings(const SettingsMap& map);

// One built-in preset text.
struct BuiltinSettingsText {
    const char* name;  // e.g. "R0100_PRESET_..._-_Cleanup_playing_flac_music_files.bvq"
    std::string_view text;
};
// The table the program carries; empty until the preset texts are added.
void set_builtin_settings_texts(const BuiltinSettingsText* table, size_t count);

// Reads one text into the map (entries are added to what it holds).
// builtin: `name` is looked up, exactly, in the built-in table; an unknown
// name reads nothing and gives false.  Otherwise `name` is a file path; when
// it cannot be opened, path + ".bak" is tried.  False for an empty name or
// when nothing could be opened.
bool readIniSections(bool builtin, const std::string& name, SettingsMap& map);

}  // namespace brevant
