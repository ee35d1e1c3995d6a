// The two image objects of the stereo step: either the first does azimuth
// correction and image processing and the second nothing, or, when the
// image processing moves behind the stereo boost (or a Hear selection
// before the stereo step asks for it), the first does the azimuth
// correction only and the second the image processing with the first
// block's image fields.  Settings application, audio thread; the fields are
// read and written with atomic_ref, as the store pass writes them.
#pragma once

#include "engine/settings/hear_selection.h"
#include "engine/settings/stereo_settings.h"

namespace brevant {

// Returns true when the image processing runs in the second object.
bool splitStereoStages(const HearSelection& hear, bool boostPath, StereoSettings& first,
                       StereoSettings& second);

}  // namespace brevant
