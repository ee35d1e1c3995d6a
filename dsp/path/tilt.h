// Tilt: undoes the low-frequency tilt of RC high-pass circuits in an analog
// path (sound-card inputs and outputs, FM transmitters, cables).  Each of its
// two sections adds to every sample a leaky running sum of the earlier ones;
// without leak that is the inverse of a sampled first-order RC high-pass.
// One section runs with the time constant RC 2 (or RC), the other with the
// difference time constant of both, which is off when they are equal.
#pragma once

#include <atomic>

#include "engine/stage/audio.h"

namespace brevant {

class Tilt : public Audio {
public:
    Tilt();
    void reset() override;

    // The difference time constant (seconds; -100000 when both are equal,
    // which disables its section); stored in difference_rc.  A linked
    // parameter calls it from the user-interface thread.
    float differenceTilt();
    // a1, b1, a2, b2 from the fields and the sample rate.
    void updateCoefficients();
    // One sample of channel 0 or 1; any other channel passes unfiltered.  A
    // sample outside +-4e9 (NaN included) gives 0 and the last message
    // "TILT: GOT NAN INPUT.", and leaves the state alone.
    float filterSample(float x, int channel);

    // Written by the store-to-engine pass on another thread.
    std::atomic<float> rc_seconds{
        5.0f};  // RC to invert; |RC| > 4.5 disables, negative inverts the correction
    std::atomic<float> difference_rc{5.0f};
    std::atomic<float> rc2_seconds{5.0f};
    std::atomic<bool> rc2_same_as_rc{true};
    std::atomic<float> fade_speed{1.0f};  // leak of the sums, 0 .. 1; above 0.99 each section runs twice

    // Per channel: section 1, its repeat, section 2, its repeat.
    double state[2][4] = {};
    double a1 = 1.0, b1 = 0.0;  // feedback and input coefficients of section 1
    double a2 = 0.0, b2 = 0.0;  // and of section 2
    float spare[2] = {-1.0f, -1.0f};

private:
    bool doubled_ = true;  // fade_speed > 0.99 when the coefficients were made
};

}  // namespace brevant
