/*
 * Turns a start command into an XDG desktop entry and keeps that file in step with a setting.
 * AutostartKeeper::follow decides whether there is a change to act on, then removes the entry or
 * writes it; a write goes through autostartEntryText, which gets its quoted command from
 * autostartExec. An empty string from either means no entry can be made, and the write stops
 * before touching the disk.
 */
#include "app/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace brevant {

namespace {

// Characters that make a word of an Exec value need quotes.
bool reserved(char c) {
    return std::strchr(" \t\"'\\><~|&;$*?#()`", c) != nullptr;
}

}  // namespace

std::string autostartEntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // The XDG rules accept only absolute paths here, so a relative value is passed over and HOME
    // is tried.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/autostart/" + kAutostartFileName;
}

std::string autostartExec(const std::vector<std::string>& command) {
    if (command.empty() || command[0].empty()) return {};
    std::string out;
    for (const std::string& word : command) {
        std::string w;
        // An empty word must come out as "", or the argument would vanish from the command.
        bool quote = word.empty();
        for (const char c : word) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
            quote = quote || reserved(c);
        }
        // Escapes for the quoted word; the loop below escapes again for the string value. The word
        // a$b becomes "a\$b" here and "a\\$b" there, while 50% needs no quotes and becomes 50%%.
        for (const char c : word) {
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) w += '\\';
            if (c == '%') w += '%';
            w += c;
        }
        if (quote) w = '"' + w + '"';
        // The value is a string: its own backslashes are escaped once more.
        std::string escaped;
        for (const char c : w) {
            if (c == '\\') escaped += '\\';
            escaped += c;
        }
        if (!out.empty()) out += ' ';
        out += escaped;
    }
    return out;
}

std::string autostartEntryText(const std::vector<std::string>& command) {
    const std::string exec = autostartExec(command);
    if (exec.empty()) return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmor Brevant\n"
           "Comment=Starts the audio processor at log-in\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool writeAutostartEntry(const std::string& path, const std::vector<std::string>& command,
                         std::string& error) {
    const std::string text = autostartEntryText(command);
    if (path.empty()) {
        error = "no folder for the autostart entry (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    if (text.empty()) {
        error = "no start command for the autostart entry";
        return false;
    }
    std::error_code ec;
    // The result in ec is not tested: a folder that could not be made shows up as the fopen
    // failure below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces the old entry in one step.
    const std::string temporary = path + ".NEW";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may reach the disk only at the close, so its result counts as much as the
    // write's.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool removeAutostartEntry(const std::string& path, std::string& error) {
    // An entry that is already gone counts as removed.
    if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
}

bool AutostartKeeper::follow(bool setting, const std::vector<std::string>& command, std::string& error) {
    error.clear();
    // last_ starts as false, so a first call with the setting off leaves an existing entry alone.
    if (setting == last_) return false;
    const bool held = hold_;
    last_ = setting;
    hold_ = false;
    if (held) return false;
    if (!setting) return removeAutostartEntry(path_, error);
    // The plug-in has no start command: it never writes an entry.
    if (command.empty()) return false;
    return writeAutostartEntry(path_, command, error);
}

}  // namespace brevant
