// Block layout conversions and the shared frame and curve routines.
#pragma once

namespace brevant {

// Planar block (channel c at kPlaneStride c) -> interleaved left/right pairs.
// One channel is written to both halves of each pair; with more, channels 0
// and 1 are taken.
void interleaveBlock(const float* planar, float* destination, int channels, int frames);
// Interleaved pairs -> planes 0 and 1 (other planes untouched); one channel
// takes the mean of each pair.
void deinterleaveBlock(const float* source, float* planar, int channels, int frames);

// First and last n values times the window when their flag is set, the
// middle copied.
void apply_edge_window(float* destination, const float* source, int count, int n, bool windowFirst,
                       bool windowLast, const float* window);
// First n: destination += source x window when addFirst, else copied; middle
// copied; last n: destination = source x window when windowLast, else copied.
void multiply_add_or_copy(const float* source, float* destination, int count, int n, bool addFirst,
                          bool windowLast, const float* window);

// A level curve along log frequency (10 Hz to 24 kHz over `count` values, in dB).
struct BandCurveView {
    const float* values;
    int count;  // m
    float floor;
    int combineMode;  // -1 keep the minimum, 1 the maximum, else the weighted average
};

// One value per transform bin: fills length/2 + 1 values of out and returns
// the last.  floorMode raises every value to the curve's floor; otherwise the
// slope is limited to 2 (1 + (4096 / length - 1) 0.125) dB per bin.
float build_band_curve(const BandCurveView& curve, float sampleRate, int length, float* out, bool floorMode);
// Off the audio thread: makes the steps build_band_curve takes for this
// rate and length, and their places among `count` curve values (the same
// results, a fraction of the time), kept for the process.  False where none
// could be made (build_band_curve then works them out itself).
bool prepare_band_curve_grid(float sampleRate, int length, int count);

}  // namespace brevant
