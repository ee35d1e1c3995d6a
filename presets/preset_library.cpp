/*
 * Finds a preset function's data by a linear name comparison that skips entries without a name.
 */
#include "presets/preset_library.h"

namespace brevant {

const PresetData* PresetLibrary::find(std::string_view function) const {
    for (int32_t i = 0; i < count; ++i)
        if (presets[i].function != nullptr && function == presets[i].function) return &presets[i];
    return nullptr;
}

}  // namespace brevant
