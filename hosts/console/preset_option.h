// The console's -p / --preset option: a factory preset chosen by an
// abbreviated group and preset name ("75/Extreme"), or the groups or one
// group's presets listed.
#pragma once

#include <cstdint>

namespace brevant {
class PresetMenu;
}

namespace brevant::console {

// True when `pattern` occurs in `text`, the letters a-z compared without
// case (every other byte exactly); an empty pattern always matches.
bool containsIgnoreCase(const char* text, const char* pattern);
// True when both are equal, a-z compared without case.
bool equalsIgnoreCase(const char* text, const char* pattern);

// What the listing appends to an entry whose preset has no data yet.
constexpr const char* kNoDataMark = " (no data yet)";

// Reads the option `word` with its `value` (null when there is none) into
// the selection held in `group` and `item`.  Returns -1 to go on, else the
// exit code (1), the texts written; a name that leaves no preset chosen is
// an error.
int readPresetOption(const PresetMenu& menu, const char* word, const char* value, int& group, int& item);

}  // namespace brevant::console
