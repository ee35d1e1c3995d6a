// The driver's sample types and their conversion to and from the ring
// samples (floats at 16-bit full scale: full scale is +-32768).  Outputs
// are clipped and truncated toward zero; the 16- to 24-bit-in-32 types are
// written sign-extended and read in either form.
#pragma once

#include <cstdint>

namespace brevant::asio {

enum SampleType : int32_t {
    kInt16MSB = 0,
    kInt24MSB = 1,
    kInt32MSB = 2,
    kFloat32MSB = 3,
    kFloat64MSB = 4,
    kInt32MSB16 = 8,
    kInt32MSB18 = 9,
    kInt32MSB20 = 10,
    kInt32MSB24 = 11,
    kInt16LSB = 16,
    kInt24LSB = 17,
    kInt32LSB = 18,
    kFloat32LSB = 19,
    kFloat64LSB = 20,
    kInt32LSB16 = 24,
    kInt32LSB18 = 25,
    kInt32LSB20 = 26,
    kInt32LSB24 = 27,
};

// Bytes of one sample of `type`; 0 for a type without a kernel.
int sampleBytes(int32_t type);
// Whether both directions of `type` are converted (the other types would
// play zeros or nothing: a channel of such a type is refused).
bool converts(int32_t type);
// `frames` device samples into ring samples.
void toRing(int32_t type, const void* device, float* ring, int frames);
// `frames` ring samples into device samples.
void fromRing(int32_t type, const float* ring, void* device, int frames);

}  // namespace brevant::asio
