/*
 * Generates test tones, fades a second input in and out behind the main one, and decides from the
 * input backlog when the devices should reopen. Each of these works on one block a call and
 * carries its phase, gain or timers in its own members, so successive blocks must go through the
 * same object.
 */
#include "hosts/standalone/input_mix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant {

void TestTone::fill(float* out, int values, float rate) {
    const float step = 1000.0f / (rate >= 1.0f ? rate : 1.0f);
    constexpr float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < values; ++i) {
        float v = a * std::sin(phase);
        // The fourth harmonic is zero at both ends of the half-period, so switching it on or off
        // there makes no step.
        if (halves < kMarkedHalves) v += b * std::sin(4.0f * phase);
        out[i] = v;
        phase += step;
        if (phase > pi) {
            phase -= pi;
            if (++halves > kCycleHalves) halves = 0;
        }
    }
}

void BackupMix::add(float* main, const float* second, int frames) {
    gain = 0.0f;
    silenceTime = 0.0f;
    for (int i = 0; i < 2 * frames; ++i) main[i] += second[i];
}

void BackupMix::apply(float* main, const float* second, int frames, float threshold, float silence,
                      float rate2) {
    if (!std::isfinite(threshold) || threshold < 0.0f) threshold = kDefaultThreshold;
    if (!std::isfinite(silence) || silence < 0.0f || silence > kMaxSilence) silence = kDefaultSilence;
    const float t = threshold * 32768.0f;
    bool loud = false;
    for (int i = 0; i < 2 * frames && !loud; ++i) loud = std::fabs(main[i]) > t;
    float step = 0.0f;
    if (loud || fadingOut) {
        // Holds the fade through later quiet blocks until gain reaches 0. At 48000 Hz a full
        // fade-out takes 9600 values, which at two a frame is 0.1 s.
        fadingOut = true;
        step = -1.0f / std::max(1.0f, 2.0f * rate2 * kFadeOutSeconds);
        silenceTime = 0.0f;
    } else {
        silenceTime += static_cast<float>(frames) / (rate2 < 1.0f ? 1.0f : rate2);
        if (gain > 0.0f || silenceTime > silence) step = 1.0f / std::max(1.0f, 2.0f * rate2 * kFadeInSeconds);
    }
    for (int i = 0; i < frames; ++i) {
        main[2 * i] += gain * second[2 * i];
        gain = std::clamp(gain + step, 0.0f, 1.0f);
        main[2 * i + 1] += gain * second[2 * i + 1];
        gain = std::clamp(gain + step, 0.0f, 1.0f);
    }
    if (gain == 1.0f) silenceTime = 0.0f;
    if (gain == 0.0f) fadingOut = false;
}

int BacklogWatch::step(float fraction, float buffer, float largestOutput, int frames, float rate) {
    if (!std::isfinite(fraction) || !std::isfinite(buffer)) return 0;
    const float backlog = buffer * fraction;
    int reopen = fraction >= 1.0f ? kFull : 0;
    const float excess = backlog - kSlack - buffer;
    if (excess <= 0.0f) {
        time = 0.0f;
    } else if (buffer + kSlack + largestOutput < backlog) {
        time = 0.0f;
        lastExcess = 0.0f;
        reopen |= kBeyondOutputs;
    } else if (lastExcess * 0.5f <= excess) {
        // The first excess is the reference the next ones must halve.
        if (lastExcess <= 0.0f) lastExcess = excess;
        // An excess first seen at 0.08 s must fall below 0.04 s to count as halved; at 0.05 s the
        // time runs on. It is counted in audio frames, not by a clock.
        time += static_cast<float>(frames) / (rate >= 1.0f ? rate : 1.0f);
        if (time > kLimit) {
            time = 0.0f;
            lastExcess = 0.0f;
            reopen |= kStuck;
        }
    } else {
        time = 0.0f;
        lastExcess = excess;
    }
    return reopen;
}

}  // namespace brevant
