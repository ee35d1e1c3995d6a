// The autostart entry of the stand-alone program: an XDG desktop entry
// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/brevant.desktop that starts the
// program with its start command at log-in.  Written only when there is a
// start command (never by the plug-in), removed when the setting goes off.
#pragma once

#include <string>
#include <vector>

namespace brevant {

inline constexpr char kAutostartFileName[] = "brevant.desktop";

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string autostartEntryPath();
// The Exec value of a command (each word quoted where the desktop entry
// rules ask, "%" doubled); empty for an empty command or a word holding a
// control character.
std::string autostartExec(const std::vector<std::string>& command);
std::string autostartEntryText(const std::vector<std::string>& command);

// Writes the entry (through a new file renamed into place) or removes it.
// False, with the reason, when that failed or there is no start command.
bool writeAutostartEntry(const std::string& path, const std::vector<std::string>& command,
                         std::string& error);
bool removeAutostartEntry(const std::string& path, std::string& error);

// Keeps the entry in step with the setting: acts only when the setting
// differs from the last one followed and no hold is set; afterwards the
// setting is remembered and the hold cleared, whether or not the file
// could be written.
class AutostartKeeper {
public:
    explicit AutostartKeeper(std::string path = autostartEntryPath()) : path_(std::move(path)) {}
    // True when the entry was written or removed now.
    bool follow(bool setting, const std::vector<std::string>& command, std::string& error);
    // The next change is remembered without touching the entry (a settings
    // load that only restores what the entry already says).
    void hold() { hold_ = true; }
    bool last() const { return last_; }

private:
    std::string path_;
    bool last_ = false;
    bool hold_ = false;
};

}  // namespace brevant
