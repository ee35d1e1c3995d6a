// Holding a spectrum below a multiple of a reference spectrum, over one
// transform or frame by frame.  Used by the declipper and the clipper.
#pragma once

namespace brevant {

// Every complex bin k = 0 .. N/2 of the packed spectrum S whose magnitude
// exceeds f x |R_k| is scaled down to it; a bin of S that is 0, or whose
// gain is not a number, is left as it is.  Four bins a vector where the
// processor has SSE2, with the one-by-one loop's bits.
void limit_to_envelope(float* S, const float* R, int N, float f);

// Frames of 256 samples at hop 128 of p and of the reference q, both
// weighted by the 256-point sine window `window` at inner edges, each bin of
// p's frame limited to f times q's and the frames overlap-added into
// `output` (N samples).  With nothing limited the output is p.  `frames`
// holds at least 4,608 floats.  N below 256 leaves the output as it is.
void limitSpectrumShortTime(float* frames, int N, const float* p, const float* q, float* output, float f,
                            const float* window, float* fftWork);

}  // namespace brevant
