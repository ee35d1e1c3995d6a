// The four preset setters and the two value adaptations the preset
// functions use.  The setters write into the menu's `currentList` through
// the elements' settings texts (which also makes the text the stored copy);
// nothing reaches the engine here.  An id the list does not hold, or a curve
// point beyond the element's values, skips the write and is recorded in the
// assertion log.
#pragma once

#include <cstdint>

namespace brevant {

class PresetMenu;
class ParamList;

void presetSetFloat(PresetMenu& menu, int32_t id, float value);
void presetSetIndexed(PresetMenu& menu, int32_t id, uint32_t index, float value);
void presetSetBool(PresetMenu& menu, int32_t id, uint8_t flag);
void presetSetText(PresetMenu& menu, int32_t id, const char* text);

// Detection type 1 ("RMS", the compatibility mode) becomes 4 ("RMS
// (improved)") with its threshold raised by 1.175, for the nine bands of the
// third multiband compressor, the post-AGC and the second singleband
// compressor.
void presetConvertDetectionTypes(PresetMenu& menu);
// Extra loudness x 1/1.15 and the highs priority raised towards 1.5 x (at
// most 1.15, never lowered), for 75 us pre-emphasis.
void adaptPresetForUs75(PresetMenu& menu, ParamList& list);
// The delay-clipping fallback level from the strict-clipping bass level:
// 546 := (1 + 311) x 0.5.
void presetFallbackClipLevel(PresetMenu& menu);

}  // namespace brevant
