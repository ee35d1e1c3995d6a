#include "params/settings_map.h"

#include <cerrno>
#include <cstdio>

#include "params/settings_file.h"
#include "platform/env/environment.h"

namespace brevant {

namespace {

const BuiltinSettingsText* g_builtin = nullptr;
size_t g_builtinCount = 0;

}  // namespace

const std::string& SettingsMap::value(const std::string& section, const std::string& key,
                                      const std::string& fallback) const {
    const auto s = sections.find(section);
    if (s == sections.end()) return fallback;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return fallback;
    taken.insert(&k->second);
    return k->second;
}

bool SettingsMap::has(const std::string& section, const std::string& key) const {
    const auto s = sections.find(section);
    if (s == sections.end()) return false;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return false;
    taken.insert(&k->second);
    return true;
}

void parseSettingsText(std::string_view text, SettingsMap& map) {
    read_ini_lines(
        text,
        [&map](size_t line, const std::string& section, std::string_view key, std::string_view value) {
            map.sections[section][std::string(key)] = std::string(value);
            map.entryLines[section][std::string(key)] = line;
        },
        [&map](size_t line, const std::string& section) {
            map.headers.insert(section);
            map.headerLines.emplace(section, line);
        });
}

std::string printSettings(const SettingsMap& map) {
    std::string out;
    auto put = [&out](const std::string& s) {
        for (char c : s) {
            if (c == '\n') out += '\r';
            out += c;
        }
    };
    for (const auto& [name, entries] : map.sections) {
        out += '[';
        put(name);
        out += "]\r\n";
        for (const auto& [key, value] : entries) {
            put(key);
            out += '=';
            put(value);
            out += "\r\n";
        }
    }
    return out;
}

void set_builtin_settings_texts(const BuiltinSettingsText* table, size_t count) {
    g_builtin = table;
    g_builtinCount = table ? count : 0;
}

bool readIniSections(bool builtin, const std::string& name, SettingsMap& map) {
    if (name.empty()) return false;
    if (builtin) {
        for (size_t i = 0; i < g_builtinCount; ++i) {
            if (name == g_builtin[i].name) {
                parseSettingsText(g_builtin[i].text, map);
                return true;
            }
        }
        return false;  // an unknown name read nothing
    }
    // Only regular files count as opened (a folder would read as empty); a
    // pipe without a writer is not waited for.
    bool missing = false;
    auto open_regular = [&missing](const std::string& path) -> FILE* {
        FILE* f = open_regular_file(path);
        missing = f == nullptr && errno == ENOENT;
        return f;
    };
    // The ".bak" stands in only for a file that is not there (a save caught
    // between its renames), not for one that cannot be read.  A save that
    // ends between the two looks (its new text renamed in, the ".bak"
    // removed) leaves neither name found: they are looked at again.
    FILE* f = open_regular(name);
    for (int round = 0; !f && missing && round < 3; ++round) {
        f = open_regular(fileBehindLinks(name) + ".bak");
        if (!f && missing) f = open_regular(name);
    }
    if (!f) return false;
    std::string text;
    if (!read_to_end_and_close(f, text)) return false;  // a part of the file is not its settings
    parseSettingsText(text, map);
    return true;
}

}  // namespace brevant
