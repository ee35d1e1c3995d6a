#include "platform/env/ini_text.h"

#include <algorithm>

namespace brevant {

namespace {

void take_line(std::string_view line, size_t number, std::string& section, const IniLineEntry& entry,
               const IniLineHeader& header) {
    // Lines longer than the limit are read as several lines.
    while (line.size() > kIniLineMax) {
        take_line(line.substr(0, kIniLineMax), number, section, entry, header);
        line.remove_prefix(kIniLineMax);
    }
    if (line.empty()) return;
    const size_t eq = line.find('=');
    // A header indented by blanks still starts its section: skipped, it
    // would leave its entries to the section before it.
    std::string_view head = line;
    if (eq == std::string_view::npos)
        head.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!head.empty() && head.front() == '[') {
        const size_t close = head.find(']');
        section = close == std::string_view::npos ? std::string() : std::string(head.substr(1, close - 1));
        if (header) header(number, section);
        return;
    }
    if (eq == std::string_view::npos) return;
    entry(number, section, line.substr(0, eq), line.substr(eq + 1));
}

}  // namespace

size_t text_body_start(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

char text_line_end(std::string_view text) {
    return text.find('\n') == std::string_view::npos ? '\r' : '\n';
}

void read_ini_text(std::string_view text, const IniEntry& entry, const IniHeader& header) {
    read_ini_lines(
        text,
        [&entry](size_t, const std::string& section, std::string_view key, std::string_view value) {
            entry(section, key, value);
        },
        [&header](size_t, const std::string& section) {
            if (header) header(section);
        });
}

void read_ini_lines(std::string_view text, const IniLineEntry& entry, const IniLineHeader& header) {
    std::string section;
    size_t number = 0;
    // With the mark the first section header would be lost; read as one
    // line, a CR text would lose every entry.
    size_t pos = text_body_start(text);
    const char eol = text_line_end(text);
    while (pos < text.size()) {
        size_t end = text.find(eol, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        take_line(line, ++number, section, entry, header);
        pos = end + 1;
    }
}

}  // namespace brevant
