// Internal to the bands section: the steps of the singleband, filter and
// clipper pages beyond the plain copy rule.
#pragma once

#include "catalogue/bands/bands_section.h"
#include "catalogue/section_steps.h"

namespace brevant::catalogue {

// A float working value as a whole-number setting: a non-finite value gives
// `fallback`, the rest is limited to min..max, then truncated toward zero.
int64_t wholeSetting(float v, int64_t min, int64_t max, int64_t fallback);

// The element `step` is created from when the pass derives its value (the
// scratch), else null.
const Element* lowerPagesInitial(const BandsSection::Step& step, ProcessingEngine& engine, Element& scratch);
// Elements created with engine objects of BandsEngine; null for the others.
Param* lowerPagesCreate(const BandsSection::Step& step, ParamList& list, ProcessingEngine& engine);
// Value moves that differ from the shared ones; false when not handled.
bool lowerPagesMove(Phase phase, Param* p, const BandsSection::Step& step, ProcessingEngine& engine);
// Setters and engine writes after the element's add or move; false when not handled.
bool lowerPagesHook(Phase phase, Param* p, const BandsSection::Step& step, ParamList& list,
                    ProcessingEngine& engine);

// The Zodudiro Vevad gate levels 1..7 from the engine's threshold and band
// factors; a threshold that is not finite counts as `fallback`.  Written
// only when they differ.
void writeHighsGateLevels(StageSettings& s, float fallback);
// The gain of the distortion curve 2520 in dB from base level 2585 (0 for
// a negative or non-finite base), and its write to the engine's curve record.
float distortionGainDb(const ParamList& list);
void writeDistortionGain(const ParamList& list, StageSettings& s);
}  // namespace brevant::catalogue
