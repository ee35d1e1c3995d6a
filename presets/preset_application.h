// Applying a factory preset: the audio scope reset to its preset baseline,
// the category's fixed settings, the preset function through the setters,
// the store to the engine, the engine fix-ups and the closing steps.
// One application at a time per menu (its mutex); both entry points take it.
#pragma once

#include <cstdint>

namespace brevant {

class ParamList;
class PresetCore;
class PresetMenu;
struct PresetData;

// The generic preset the instance start and the console apply without
// stored settings.
constexpr int32_t kStartPreset = 0x1007;

// `group` and `entry` are positions in the menu; ends with the load of every
// parameter from the engine.
void applyMenuPreset(PresetMenu& menu, ParamList& list, PresetCore& core, int32_t group, int32_t entry);
// Without the closing load (the caller runs it).
void applyFactoryPreset(PresetMenu& menu, ParamList& list, PresetCore& core, int32_t group, int32_t code);

// The code applyMenuPreset passes for an entry: its type id when above 0,
// else its position.
int32_t presetCodeOf(const PresetMenu& menu, int32_t group, int32_t entry);
// The preset function that the code runs in the group, null when it runs
// none (engine-only presets, AM codes, codes without a row).
const char* presetFunctionOf(const PresetMenu& menu, int32_t group, int32_t code);
// True when the entry runs a preset function that has no data yet.
bool presetDataMissing(const PresetMenu& menu, int32_t group, int32_t entry);

}  // namespace brevant
