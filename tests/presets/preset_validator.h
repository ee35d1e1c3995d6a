// Checks a compiled preset table against a catalogue: every row names an
// element the setter fits, with a value the element takes.
#pragma once

#include <string>
#include <vector>

#include "params/param_list.h"
#include "presets/preset_library.h"

namespace brevant::testing {

// One line per fault, "function: row n (id): what"; empty when the table is sound.
std::vector<std::string> validatePreset(const PresetData& data, ParamList& list);

}  // namespace brevant::testing
