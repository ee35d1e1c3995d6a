// The dispatch table of the factory presets: for each category and type id
// the preset function, the post amplifier set before the store, the US
// adaptation and the engine fix-ups written after it.
#pragma once

#include <cstdint>
#include <span>

namespace brevant {

constexpr float kNoValue = -1.0f;

enum FixUp : uint8_t {
    kFixBs412On = 1,      // 422 on
    kFixPrepareOn = 2,    // 431 on
    kFixLowpass = 4,      // 99 = 16400
    kFixFmOff = 8,        // 109 off
    kFixHardLimitOn = 16  // 10 on
};

struct FmRow {
    int32_t typeId;
    const char* function;    // FM Europe, and FM US unless `usFunction`
    const char* usFunction;  // null: the same
    float postAmplifier;     // kNoValue: not set
    bool usAdaptation;
    float bs412Input;  // engine field of 424; kNoValue: not written
    uint8_t fixUps;
};

struct WebRow {
    int32_t typeId;
    const char* function;
    float postAmplifier;
    uint8_t fixUps;
};

enum class GenericFix : uint8_t {
    kSoft,          // 7 := 0.92, 10/539/278/257 off, 105 on, 107 := clipper
    kNone,          // 0x1006
    kPostAndLimit,  // 0x18001: 7 := 0.92, 10 off
};

struct GenericRow {
    int32_t typeId;
    const char* function;
    float clipper;  // engine field of 107
    GenericFix fix;
    uint8_t fixUps;
};

std::span<const FmRow> fmRows();
std::span<const WebRow> webRows();
std::span<const GenericRow> genericRows();

const FmRow* findFmRow(int32_t typeId);
const WebRow* findWebRow(int32_t typeId);
const GenericRow* findGenericRow(int32_t typeId);

}  // namespace brevant
