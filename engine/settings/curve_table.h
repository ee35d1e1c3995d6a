// Curve records of the stage settings: a table of up to 256 band levels in dB
// along log frequency, and the emphasis-style record that wraps one.
#pragma once

#include <array>
#include <cstdint>

#include "platform/threads/seqlock.h"

namespace brevant {

struct CurveTable {
    static constexpr int kMaxValues = 256;
    static constexpr int kShortValues = 64;  // setCount64's

    std::array<float, kMaxValues> values{};  // band levels, dB
    int32_t firstParam = 0;                  // display range; 9 after init, 12 in most holders
    int32_t secondParam = 0;                 // -1 after init
    int32_t changeCounter = 0;               // advanced on every change of the values
    uint8_t flag = 0;
    int32_t valueCount = 0;  // 256 after init
    float gainDb = 0.0f;
    int32_t marker = 0;  // combine mode: -1 minimum, 1 maximum, else average; -2 after init

    // Values cleared, first parameter 9, second -1, counter 0, flag 0,
    // 256 values, gain 0 dB, marker -2.
    void init();
    // Value count 64 and first parameter 12; nothing else.
    void setCount64();
    // Clears the first valueCount values (at most 256) and publishes the change.
    void clearValues();
};

// An int32 mode, a switch and a curve: the three emphasis blocks and the side
// chain of the input AGC.
struct CurveSettings {
    int32_t mode = 0;  // FmPreTm "Pre-emphasis time" in the first emphasis block
    uint8_t curveOn = 0;
    CurveTable curve;  // the store pass's working copy
    // What the audio path reads: published by the store pass after it changed
    // `curve` (and by init).
    SeqLock<CurveTable> publishedCurve;

    // Mode 0, switch off, curve initialised with first parameter 12, marker -1,
    // its values cleared and its counter advanced once.
    void init();
    void publishCurve() { publishedCurve.store(curve); }
};

}  // namespace brevant
