// Default band frequencies of the band-split processors (the third and
// fifth multiband compressors and the second Ravodud Urudezor): the centre
// frequencies, RMS block sizes and limiter attack distortions take defaults
// from fixed tables per band count, or from the centre frequencies set now.
#pragma once

#include "params/param_list.h"

namespace brevant {

// `useTables`: defaults from the tables, then every per-band setting reset
// to its new default (the centre frequencies keep their values with
// `keepFrequencies`).  Without tables: defaults from the current centre
// frequencies, no value changes.  `ravodud` chooses the Ravodud Urudezor,
// else `multiband5` the fifth multiband compressor, else the third.
void setDefaultCrossovers(ParamList& list, bool useTables, bool ravodud, bool keepFrequencies,
                          bool multiband5);
// The three processors in the order third, fifth multiband, Ravodud.
void setAllDefaultCrossovers(ParamList& list, bool useTables);

}  // namespace brevant
