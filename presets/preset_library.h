// Preset data: the rows each preset function writes, in order, through the
// preset setters.  A function without data writes nothing; its entries then
// apply the category steps and fix-ups only.
#pragma once

#include <cstdint>
#include <string_view>

namespace brevant {

enum class PresetOp : uint8_t {
    kFloat,    // presetSetFloat (id, value)
    kIndexed,  // presetSetIndexed (id, first..last, value)
    kBool,     // presetSetBool (id, value != 0)
    kText,     // presetSetText (id, text)
    kConvertDetectionTypes,
    kFallbackClipLevel,  // 546 := (1 + 311) x 0.5
    kCrossovers,         // default crossovers; `first` holds the flags below
};

// Flags of a kCrossovers row, in the order of the call's four arguments.
enum : int16_t {
    kCrossoverTables = 1,
    kCrossoverRavodud = 2,
    kCrossoverKeepFrequencies = 4,
    kCrossoverMultiband5 = 8,
};

struct PresetRow {
    PresetOp op = PresetOp::kFloat;
    int32_t id = 0;
    int16_t first = 0;  // curve points of kIndexed
    int16_t last = 0;
    float value = 0.0f;
    const char* text = nullptr;
    bool beyondRange = false;  // a stated value outside the element's range
    bool repeat = false;       // a second assignment of an id or point, with the value it has
};

// What a data file's header states: assignments (setter calls), booleans,
// numbers, texts, curve points and distinct ids.
struct PresetCounts {
    int32_t assignments = 0;
    int32_t booleans = 0;
    int32_t numbers = 0;
    int32_t texts = 0;
    int32_t points = 0;
    int32_t ids = 0;
};

struct PresetData {
    const char* function = nullptr;
    const PresetRow* rows = nullptr;
    int32_t count = 0;
    PresetCounts counts;
};

struct PresetLibrary {
    const PresetData* presets = nullptr;
    int32_t count = 0;
    // Null when the function has no data.
    const PresetData* find(std::string_view function) const;
};

// The data compiled into the program.
const PresetLibrary& builtinPresetLibrary();

}  // namespace brevant
