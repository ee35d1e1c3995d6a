// PresetSelector: the state of the bottom bar's Preset list (element
// 10374), shared by the main window and the web remote.  The list shows the
// menu's groups; picking a group opens it, so that the next build lists its
// presets under its name; picking a preset applies it (a factory preset, or
// a recent settings file).  Values: 0x8000 + g a group, 0x9000 + g x 128 + i
// item i of group g, 0 the empty last entry.
//
// A value that names no group or item of the menu, a recent entry of 20 or
// more, an empty recent slot and a recent file that cannot be read change
// nothing ("Preset active" included).
// Callers hold the list mutex.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "params/enum_params.h"
#include "presets/preset_menu.h"

namespace brevant {

class ParamList;
class PresetCore;

constexpr int32_t kPresetElement = 10374;
constexpr int32_t kPresetActiveElement = 532;
constexpr int32_t kRecentFileElement = 9054;
// The audio and FM scope a recent settings file loads into.
constexpr int32_t kPresetFileScope = 10385;

// Option styles: the low byte is the option's highlight, bit 8 its double width.
constexpr int32_t kOptionBlank = 0;
constexpr int32_t kOptionHeading = 1;
constexpr int32_t kOptionPreset = 256;
constexpr int32_t kOptionGroup = 257;

// Loads a settings file picked from the recent group: the path first in the
// recent list, the scope reset, the file's settings, the multiband
// histories cleared.  False, and nothing changed, when the file could not
// be read.
bool loadPresetFile(ParamList& list, PresetMenu& menu, PresetCore& core, const char* path);

// The recent list, on the heap: the callers' threads have small stacks.
struct RecentList {
    RecentSlots slots{};
};

// The recent list as the elements 9054-9073 hold it, and back.
void readRecentSlots(ParamList& list, RecentSlots& out);
void writeRecentSlots(ParamList& list, const RecentSlots& slots);

class PresetSelector {
public:
    static constexpr int kNameChars = 48;

    struct Outcome {
        bool groupOpened = false;
        bool listChanged = false;
        bool presetApplied = false;
        bool acted = false;  // the value named something the menu has
    };

    // Rewrites the Preset element's options from the menu (open group listed).
    void buildOptions(ParamList& list, const PresetMenu& menu, PEnum& presetElement);
    // Acts on a picked value (selected in the element first when it names
    // a preset).
    Outcome choose(int32_t value, ParamList& list, PresetMenu& menu, PresetCore& core, PEnum& presetElement);
    // At start: reopens the group of a stored value and selects it.
    void restoreSelection(int32_t value, ParamList& list, PresetMenu& menu, PEnum& presetElement);
    // The recent group rebuilt from the elements, the options rebuilt and the
    // opened group's value selected.
    void refresh(ParamList& list, PresetMenu& menu, PEnum& presetElement);
    // After a settings file was loaded or saved: the recent group opened and
    // rebuilt from the elements, the options rebuilt, its newest entry
    // (0x9000 + group x 128) made the active preset in "Preset active" and
    // the element; `presetChanged` set.  The recent group missing: only the
    // options are rebuilt.
    void refresh(ParamList& list, PresetMenu& menu, PEnum& presetElement, bool& presetChanged);

    int32_t openGroup() const { return openGroup_; }

private:
    int32_t openGroup_ = -1;
    std::array<std::array<char, kNameChars>, kMenuEntriesPerGroup> names_{};
};

}  // namespace brevant
