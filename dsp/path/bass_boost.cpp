/*
 * Boosts the bass of one stereo block at a time: the band is split off into v, bent by a sine
 * curve and mixed back over what remains of the block. processPlanar only reorders samples around
 * process, which does the work. Blocks of up to 512 frames are freed of their window and mirrored
 * to twice their length, while longer ones keep the window, so several steps have two forms.
 * Levels taken before and after the shaping feed atomic meters.
 */
#include "dsp/path/bass_boost.h"

#include <algorithm>
#include <cmath>

#include "engine/stage/finite_or.h"
#include "engine/stage/stage_context.h"

namespace brevant {

namespace {

constexpr float kHalfPi = 1.5707964f;
// Peak of a sine over its mean square, as the meters count it.
constexpr float kMeterPeak = 1.4144272f;
constexpr float kMaxStrength = 3.0f;

// Load and store are two separate operations, so this counts on a single thread raising a given
// meter. A NaN in v is dropped, since std::max returns its first argument when the comparison
// fails.
void raise(std::atomic<float>& a, float v) {
    a.store(std::max(a.load(std::memory_order_relaxed), v), std::memory_order_relaxed);
}

}  // namespace

BassBoost::BassBoost(const BassBoostConfig* s) : settings(s) {
    BassBoost::reset();
    band_filter_ = std::make_unique<OutputFilter>(0, 0, 0, false);
    harmonics_filter_ = std::make_unique<OutputFilter>(0, 0, 0, false);
    // Room for the larger case: a block of 4096 frames needs 8192 floats, while a mirrored one of
    // 512 frames needs only 2048.
    v_.allocate(2 * static_cast<size_t>(kMaxFrames) + 16);
    interleaved_.allocate(2 * static_cast<size_t>(kMaxFrames) + 16);
    // Comes after the filters are created, because setFftOrder configures only filters that exist.
    setFftOrder(11);
}

void BassBoost::reset() {
    for (int c = 0; c < 2; ++c) {
        in_peak[c].store(0.0f, std::memory_order_relaxed);
        in_max[c].store(0.0f, std::memory_order_relaxed);
        out_peak[c].store(0.0f, std::memory_order_relaxed);
        out_max[c].store(0.0f, std::memory_order_relaxed);
        new_data[c].store(false, std::memory_order_relaxed);
    }
    clip_level = 32768.0f;
    meter_restart.store(true, std::memory_order_relaxed);
}

void BassBoost::setFftOrder(int n) {
    setBlockBits(n);
    // Orders up to 9 get filters of twice the block length, to hold the mirrored half; order 9
    // gives 1024 points. The limit must agree with shortBlock in process.
    const int q = n < 10 ? n + 1 : n;
    if (band_filter_) band_filter_->configure(q);
    if (harmonics_filter_) harmonics_filter_->configure(q);
}

// With E = 100 and a window value of 0.5, a sample of 80 becomes 50. A NaN sample comes out as +E
// window[k], because std::min returns its first argument when the comparison fails.
void BassBoost::clipWindowed(float* buffer, const float* window, float E, int frames) {
    for (int k = 0; k < 2 * frames; ++k)
        buffer[k] = std::max(-E * window[k], std::min(E * window[k], buffer[k]));
}

// Far above its range the band's difference swamps the signal in float
// (1e30 gave silence); below 0, and NaN, is no boost.
float BassBoost::strengthOf(const BassBoostConfig& config) {
    return heldUpTo(config.strength, kMaxStrength);
}

void BassBoost::process(const StageContext& context, const BlockDesc& desc, float* block) {
    attachBlock(context);
    if (settings == nullptr || block == nullptr || desc.windows == nullptr) return;
    const BassBoostConfig& s = *settings;
    const int n = std::clamp(desc.exponent, 2, 12);
    const int L = 1 << n;
    if (n != order) setFftOrder(n);
    sampleRate = desc.rate;
    // The filter settings are written anew on every block, so a changed configuration takes effect
    // at the next one.
    for (OutputFilter* f : {band_filter_.get(), harmonics_filter_.get()}) {
        f->sampleRate = desc.rate;
        f->settings->highpassOn = 0;
        f->settings->noRamp = 0;
    }
    band_filter_->settings->rampStartHz = s.bandRampHz;
    band_filter_->settings->lowpassHz = s.bandLowpassHz;
    harmonics_filter_->settings->rampStartHz = s.harmonicsRampHz;
    harmonics_filter_->settings->lowpassHz = s.harmonicsLowpassHz;

    const float g = strengthOf(s);
    const float o = 2.0f * std::max(0.01f, s.drive);
    // A clip level below 0 (outside its range, or NaN) limits like 0.
    const float E = std::max(0.0f, clip_level);
    const BlockWindows& win = *desc.windows;
    const float* w = win.rampStereo();
    const float* unw = win.inverseRampStereo();
    const float* rew = win.flooredRampStereo();
    float* v = v_.data();
    const bool shortBlock = n <= 9;
    int F = L;
    if (shortBlock) {
        // The filters see the block continued by its mirror image, so its
        // end does not wrap round to its start.
        for (int k = 0; k < 2 * L; ++k) block[k] *= unw[k] * o;
        // With L = 4, frames 4, 5, 6, 7 become copies of frames 3, 2, 1, 0. This writes up to
        // float 4 L - 1, beyond the block's own 2 L.
        for (int j = 0; j < L; ++j) {
            block[2 * (L + j)] = block[2 * (L - 1 - j)];
            block[2 * (L + j) + 1] = block[2 * (L - 1 - j) + 1];
        }
        F = 2 * L;
    } else {
        for (int k = 0; k < 2 * L; ++k) block[k] *= o;
    }

    // Bass band.
    if (s.preserveLouder) {
        // The band is limited and filtered again before it is subtracted, so whatever exceeded E
        // stays in the block and goes round the sine clipper.
        band_filter_->runFilter(context, nullptr, nullptr, block, v, nullptr, F, 0, 2, 1);
        if (shortBlock) {
            // The mirrored half is limited too, since the next filter call runs over all F frames.
            // std::clamp needs E not to be negative, which the floor on E ensures.
            for (int k = 0; k < 2 * F; ++k) v[k] = std::clamp(v[k], -E, E);
        } else {
            // Long blocks still carry their window, so the limit has to follow it; a flat E would
            // be too high near the block's edges.
            clipWindowed(v, w, E, L);
        }
        band_filter_->runFilter(context, nullptr, nullptr, v, nullptr, nullptr, F, 2, 1, 1);
        for (int k = 0; k < 2 * L; ++k) block[k] -= g * v[k];
    } else if (g > 0.99f && g < 1.01f) {
        // No subtraction follows here, unlike in the other two branches, so the output step
        // depends on this call alone for what block holds.
        band_filter_->runFilter(context, nullptr, nullptr, block, v, nullptr, F, 3, 2, 1);
    } else {
        band_filter_->runFilter(context, nullptr, nullptr, block, v, nullptr, F, 0, 2, 1);
        for (int k = 0; k < 2 * L; ++k) block[k] -= g * v[k];
    }
    // Measured before the sine clip overwrites v. With preserveLouder this is already the limited
    // band.
    double SL = 0.0, SR = 0.0;
    for (int j = 0; j < L; ++j) {
        SL += double(v[2 * j]) * v[2 * j];
        SR += double(v[2 * j + 1]) * v[2 * j + 1];
    }

    // Sine clip: slope pi/2 at 0, exactly E from E on.
    const float c = kHalfPi / std::max(1e-6f, E);
    // For E = 32768, a sample of 16384 becomes the angle pi/4 and comes out as about 23170. With E
    // = 0 the result is 0, and the floor in c keeps the division finite.
    if (shortBlock) {
        for (int k = 0; k < 2 * F; ++k) v[k] = E * std::sin(std::clamp(v[k] * c, -kHalfPi, kHalfPi));
    } else {
        // The curve depends on the true level, so the window is divided out before the sine and
        // put back after it.
        for (int k = 0; k < 2 * L; ++k)
            v[k] = E * std::sin(std::clamp(v[k] * c * unw[k], -kHalfPi, kHalfPi)) * rew[k];
    }
    harmonics_filter_->runFilter(context, nullptr, nullptr, v, nullptr, nullptr, F, 2, 1, 1);

    // Output.
    const bool differenceOnly = s.difference && difference_active;
    for (int k = 0; k < 2 * L; ++k) {
        // At strength 0 only block / o is left, which undoes the drive. The floor on drive keeps o
        // at 0.02 or more, so the division holds.
        const float y = differenceOnly ? (g / o) * v[k] : (block[k] + g * v[k]) / o;
        block[k] = shortBlock ? y * rew[k] : y;
    }
    double TL = 0.0, TR = 0.0;
    for (int j = 0; j < L; ++j) {
        TL += double(v[2 * j]) * v[2 * j];
        TR += double(v[2 * j + 1]) * v[2 * j + 1];
    }

    // Meters.
    const float D = 1.0f / std::max(1e-5f, E);
    // The exchange takes the request and clears it in one step, so a restart asked for by another
    // thread during this block is kept for the next one.
    const bool restart = meter_restart.exchange(false, std::memory_order_relaxed);
    const double S[2] = {SL, SR}, Tt[2] = {TL, TR};
    for (int ch = 0; ch < 2; ++ch) {
        // Without a window, a sine of peak E has an RMS of E / 1.414 and so reads about 1.
        const float in = kMeterPeak * static_cast<float>(std::sqrt(S[ch] / L)) * D;
        // Blends the levels before and after shaping by the strength: with g = 0.5 and readings of
        // 0.4 and 0.6, the result is 0.5.
        const float out = kMeterPeak * D *
                          ((1.0f - g) * static_cast<float>(std::sqrt(S[ch] / L)) +
                           g * static_cast<float>(std::sqrt(Tt[ch] / L)));
        raise(in_peak[ch], in);
        raise(out_peak[ch], out);
        if (restart) {
            in_max[ch].store(in, std::memory_order_relaxed);
            out_max[ch].store(out, std::memory_order_relaxed);
        } else {
            raise(in_max[ch], in);
            raise(out_max[ch], out);
        }
        new_data[ch].store(true, std::memory_order_relaxed);
    }
}

void BassBoost::processPlanar(const StageContext& context, const BlockDesc& desc, float* planes) {
    // The same clamp as in process, so both agree on the number of frames.
    const int L = 1 << std::clamp(desc.exponent, 2, 12);
    float* x = interleaved_.data();
    for (int j = 0; j < L; ++j) {
        x[2 * j] = planes[j];
        x[2 * j + 1] = planes[kPlaneStride + j];
    }
    // The mirrored extension lands in the stage's own buffer and not in the caller's planes. If
    // process returns early, the samples are copied back unchanged.
    process(context, desc, x);
    for (int j = 0; j < L; ++j) {
        planes[j] = x[2 * j];
        planes[kPlaneStride + j] = x[2 * j + 1];
    }
}

}  // namespace brevant
