// The mode rules the display runs once per refresh, before the layout pass:
// the band-count mirrors, the old and classic compressor pages, the
// "Digital"/"Analog" page sets of three compressors, the FM bottom-bar
// switch and, when the operating mode changed, the mode pass and the
// "Extreme Tweaker mode" warning.  State lives in ParamList::layoutState().
//
// Thread: the display thread (one refresh at a time); no lock of its own.
#pragma once

#include <cstdint>

#include "params/param_list.h"

namespace brevant::catalogue {

// True when anything the window shows changed: a band-count mirror, the
// enabled flag of page 10223 or 10233, the Multiband Compressor 3 type
// switch, switch 10689 or the operating mode.  A nested call (before
// endModeUpdate) changes nothing and returns false.  `fmApplied`: the FM
// transmitter as the engine applied it.
bool applyModeRules(ParamList& list, RegistryCore& core, bool fmApplied);
// Closes the guard of applyModeRules; never below 0.
void endModeUpdate(ParamList& list);

}  // namespace brevant::catalogue
