// The Reset, Load and Save lists of the bottom bar: the menu of settings
// sections they offer for the page shown, the reset of a section, and the
// import and export of a section through a settings file.  Window thread,
// with the list mutex held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "params/enum_params.h"
#include "ui/window/commands.h"

namespace brevant {
class ParamList;
class RegistryCore;
struct SettingsMap;
}  // namespace brevant

namespace brevant::ui {

inline constexpr int32_t kResetList = 10371;
inline constexpr int32_t kLoadList = 10372;
inline constexpr int32_t kSaveList = 10373;
inline constexpr int32_t kAboutList = 10375;
inline constexpr int32_t kScopeAudio = 10384;
inline constexpr int32_t kScopeAudioFm = 10385;
inline constexpr int32_t kScopeEverything = 10386;
inline constexpr int kSectionMenuEntries = 4;
// Longer paths are refused: the recent list keeps no more.
inline constexpr size_t kSettingsPathMax = 255;
inline constexpr char kSettingsFilter[] = "Velmor Brevant Settings files (*.bvp)|*.bvp";
inline constexpr char kSettingsExtension[] = ".bvp";

// What the section actions need of the instance.
class SettingsActionHost {
public:
    virtual ~SettingsActionHost() = default;
    virtual RegistryCore& registry() = 0;
    // The band compressors of the first multiband stage forget their level
    // histories, with `both` those of the second as well.
    virtual void clearMultibandHistories(bool both) = 0;
    virtual bool queueCommand(int32_t code) = 0;
    // The file dialog: false when cancelled.
    virtual bool chooseSettingsFile(bool save, std::string& path) = 0;
    // After a file was loaded or saved: the preset chooser selects the
    // recent group's newest entry.
    virtual void refreshPresets() {}
    // The preset chooser opens: after a refresh it selects the active
    // preset once.
    virtual void openPresetList() {}
    // A failure the user is told of.
    virtual void report(const std::string& text) = 0;
};

// The section menu of list `listId` (Reset, Load or Save) for the page
// shown: at most one page entry, then the three fixed ones.  Returns the
// entries written into `out` (room for kSectionMenuEntries); 0 for any
// other list.
int32_t buildSectionMenu(int32_t listId, int32_t page, EnumOption* out);

// A press on the closed header of an action list.  About queues its
// command and returns false (the list does not open); Reset, Load and Save
// get their section menu in the list's own table.
bool openActionList(ParamList& list, SettingsActionHost& host, int32_t id, int32_t pageShown);
// A release over option `option` of an open Reset, Load or Save list.
void pickActionOption(ParamList& list, SettingsActionHost& host, int32_t id, int32_t option);

// Every element of the scope back to its default, stored to the engine;
// the histories of both multiband stages cleared.
void resetSettingsScope(ParamList& list, SettingsActionHost& host, int32_t scope);
// The dialog, then the file read and checked before anything changes: a
// file that cannot be read or holds no setting of the scope is reported and
// changes nothing.  Otherwise the scope takes its second defaults and the
// file's settings, the path heads the recent list.  True when loaded.
bool import_settings_file(ParamList& list, SettingsActionHost& host, int32_t scope);
// The dialog, then the scope written to the file and the path first in the
// recent list; command 28 is queued in every case.  True when written.
bool export_settings_file(ParamList& list, SettingsActionHost& host, int32_t scope);

// Whether the settings file holds a value of a stored element of the scope
// (a section header alone does not count); `why` says what is wrong.
bool settingsFileHoldsSettings(ParamList& list, const std::string& path, int32_t scope, std::string& why);
bool settingsMapHoldsSettings(ParamList& list, const SettingsMap& map, int32_t scope);

}  // namespace brevant::ui
