// The bin curve of a settings curve table.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/settings/curve_table.h"
#include "engine/stage/block_routines.h"

namespace brevant {

// build_band_curve over the table's values, their count held to the table.
inline float build_band_curve(const CurveTable& t, float sampleRate, int length, float* out, bool floorMode) {
    const BandCurveView view{t.values.data(), std::clamp<int32_t>(t.valueCount, 0, CurveTable::kMaxValues),
                             t.gainDb, t.marker};
    return build_band_curve(view, sampleRate, length, out, floorMode);
}

}  // namespace brevant
