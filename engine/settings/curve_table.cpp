/*
 * Puts a curve table into its starting state and zeroes its values, and builds the emphasis record
 * on top by overriding two curve fields before a copy goes to the audio path.
 */
#include "engine/settings/curve_table.h"

#include <algorithm>

namespace brevant {

void CurveTable::init() {
    values.fill(0.0f);
    firstParam = 9;
    secondParam = -1;
    changeCounter = 0;
    flag = 0;
    valueCount = kMaxValues;
    gainDb = 0.0f;
    marker = -2;
}

void CurveTable::setCount64() {
    valueCount = kShortValues;
    firstParam = 12;
}

void CurveTable::clearValues() {
    // The count comes from stored curves; never clear past the table.
    const int n = std::clamp<int32_t>(valueCount, 0, kMaxValues);
    std::fill(values.begin(), values.begin() + n, 0.0f);
    ++changeCounter;
}

void CurveSettings::init() {
    mode = 0;
    curveOn = 0;
    curve.init();
    curve.firstParam = 12;
    curve.marker = -1;
    curve.clearValues();
    // Comes last so that the published copy holds the overrides and a change counter of 1.
    publishCurve();
}

}  // namespace brevant
