// The multiband clipper of the stereo pair: the channel parts' bands
// clipped as a composite pair.
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"

namespace brevant {

void Clip2Ch::clipMultiband(float* const*, bool) {}
void Clip2Ch::finishChannel(float*, int, float*, float*, int, float*, float*) {}

}  // namespace brevant
