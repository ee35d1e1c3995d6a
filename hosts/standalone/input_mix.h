// What the playback thread does to a block before the block entry: the
// test tones of an input that has no data, the second input's backup mix
// and the main input's backlog watch.  Plain state, one owner (the
// playback thread); tests drive them directly.
#pragma once

#include <cstdint>

namespace brevant {

// A full-wave rectified 500 Hz sine (1000 half-periods a second) at
// amplitude `a`, with a fourth-harmonic sine of amplitude `b` added during
// the first 256 of every 1025 half-periods.  Left and right take
// consecutive values of the one curve.
struct TestTone {
    static constexpr int kMarkedHalves = 256;
    static constexpr int kCycleHalves = 1024;  // the counter wraps after this
    float a = 0.0f, b = 0.0f;
    float phase = 0.0f;  // radians within the half-period, 0..pi
    int32_t halves = 0;  // half-periods counted, 0..kCycleHalves
    // `values` interleaved values (2 per frame) at `rate`.
    void fill(float* out, int values, float rate);
};

inline TestTone testTone1() {
    return TestTone{1024.0f, 512.0f};
}
inline TestTone testTone2() {
    return TestTone{16384.0f, 8192.0f};
}

// The second input as backup of the main one: faded in over 1 s after the
// main input stayed at or below the threshold for the silence time, faded
// out over 0.1 s as soon as one value is above it.  The gain steps after
// each value, two a frame.
struct BackupMix {
    static constexpr float kFadeInSeconds = 1.0f;
    static constexpr float kFadeOutSeconds = 0.1f;
    static constexpr float kDefaultThreshold = 0.25f;  // of full scale
    static constexpr float kDefaultSilence = 65.0f;    // seconds
    static constexpr float kMaxSilence = 600.0f;
    float gain = 0.0f;         // share of the second input, 0..1
    float silenceTime = 0.0f;  // seconds the main input stayed quiet
    bool fadingOut = false;
    // `main` and `second`: `frames` interleaved stereo frames at 16-bit
    // full scale; `threshold` a fraction of full scale, `silence` seconds,
    // `rate2` the second input's rate.  Values outside their ranges count
    // as the defaults.
    void apply(float* main, const float* second, int frames, float threshold, float silence, float rate2);
    // Plain adding (backup off).
    void add(float* main, const float* second, int frames);
};

// The main input's backlog against its buffer: a backlog beyond the buffer
// plus the largest output buffer reopens at once; a smaller excess that
// does not halve within 30 s of audio reopens too; a full buffer always.
struct BacklogWatch {
    static constexpr float kSlack = 0.03f;  // seconds
    static constexpr float kLimit = 30.0f;  // seconds of audio
    float time = 0.0f;                      // seconds the excess has not halved
    float lastExcess = 0.0f;                // the excess it has to halve from
    // Why the devices reopen (bits): the input buffer is full, the backlog
    // is beyond the buffer and the largest output buffer, an excess did
    // not halve within kLimit.
    static constexpr int kFull = 1, kBeyondOutputs = 2, kStuck = 4;
    // `fraction`: the input's fill (of its buffer), `buffer` its buffer
    // seconds, `largestOutput` the larger enabled output buffer (seconds).
    // Non-zero (the reasons): reopen the devices.
    int step(float fraction, float buffer, float largestOutput, int frames, float rate);
};

}  // namespace brevant
