// Band operations on both channels of the two-channel clipper's buffer
// pairs, its own band windows and the pair form of the spectral limit.
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"

namespace brevant {

void Clip2Ch::bandFilterPair(float* const*, float, float) {}
void Clip2Ch::lowpassIntoPair(const float* const*, float* const*, float, float) {}
void Clip2Ch::moveUpperBandPair(float* const*, float* const*, float, float) {}
void Clip2Ch::clipToLevelsCopyPair(const float* const*, float* const*, const float*, float) {}
void Clip2Ch::extractBandPair(const float* const*, float* const*, float, float, float, float) {}
void Clip2Ch::highpassSpectraPair(float* const*, float) {}
int Clip2Ch::binOfFrequency(float) const { return 0; }
void Clip2Ch::spectralLimitPair(bool, float* const*, const float* const*, const float* const*, int, bool) {}
void Clip2Ch::matchWorkerPriority() {}
void Clip2Ch::runPairCommand(int) {}
void Clip2Ch::clipHighBand(float* const*) {}
void Clip2Ch::clampHighBand(float* const*) {}

}  // namespace brevant
