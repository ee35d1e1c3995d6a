// The host parameter indices the plug-in answers before the full table is
// bound: bypass, the latency exponent, the DeLossifier's two switches and
// the plug-in output level, each written into the core as its element
// converts a host value (switches: on from 0.5; the latency choice: value =
// x * 20, one of 9..12; the level: x on 0..1).  Every other index reads 0
// and ignores writes.
//
// Threads: the host's parameter thread (the settings thread of the core).
#pragma once

#include <cstdint>

#include "core/processor_core.h"

namespace brevant::vst_host {

inline constexpr int32_t kHostParameters = 4217;
inline constexpr int32_t kBypassIndex = 237;
inline constexpr int32_t kLatencyIndex = 263;
inline constexpr int32_t kDelossifierIndex = 2782;
inline constexpr int32_t kPreRingingKillerIndex = 3960;
inline constexpr int32_t kOutputLevelIndex = 3939;

// True when `index` stands for a value here.
bool routed(int32_t index);
// The host value of `index`, 0 for an index that stands for nothing.
float routedValue(const ProcessorCore& core, int32_t index);
// Writes the value; true when the core's value changed.  Non-finite values
// and out-of-range choices are ignored.
bool setRoutedValue(ProcessorCore& core, int32_t index, float value);
// The host name (8 characters at most) of `index`, "--------" for none.
const char* routedName(int32_t index);
// A short display text of the value ("" for none), into `text` (9 bytes).
void routedDisplay(const ProcessorCore& core, int32_t index, char* text);

}  // namespace brevant::vst_host
