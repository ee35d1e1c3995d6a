/*
 * Gives the two generated-bass paths their factory values. They differ in level, peak, upper
 * slope, look-at factor and slot index: the first peaks at 50 Hz with 48 dB per octave, the second
 * at 85 Hz with 96 dB.
 */
#include "engine/settings/enhancer_settings.h"

namespace brevant {

void VezoRuvaSettings::init() {
    band = {};  // record constructor values
    VezoRuvaBandSettings& low = band[0];
    low.enabled = true;
    low.difference = false;
    low.level = 1.25f;
    low.dropSteepness = 1.5f;
    low.peakHz = 50.0f;
    low.upperSlopeDb = 48.0f;
    low.lookAtFactor = 6.0f;
    low.preRingingLevel = 0.3f;
    low.voicesAboveHz = 160.0f;
    low.voiceRumble = 1.0f;
    low.index = 0;

    VezoRuvaBandSettings& high = band[1];
    high.enabled = true;
    high.difference = false;
    high.level = 1.0f;
    high.dropSteepness = 1.5f;
    high.peakHz = 85.0f;
    high.upperSlopeDb = 96.0f;
    high.lookAtFactor = 4.0f;
    high.preRingingLevel = 0.3f;
    high.voicesAboveHz = 160.0f;
    high.voiceRumble = 1.0f;
    high.index = 1;

    // The stage switch starts off although both path switches are on.
    enabled = false;
    placeInChain = 0;
    relativeHpf = 0.67f;
}

}  // namespace brevant
