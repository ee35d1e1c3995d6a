/*
 * Locks a 2375 Hz phase to the RDS signal in the input's first channel and hands RdsData the
 * carriers derived from that phase together with the demodulated data. track filters, corrects the
 * phase and demodulates sample by sample; each result goes straight to pushFrom, or a chunk of
 * them is collected, interpolated at m/d times the rate and sent through push. Filters, running
 * sums and phases carry over between calls, so blocks must come in stream order.
 */
#include "dsp/mpx/rds_clock_tracker.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kClockHz = 2375.0;
constexpr double kPresent = 25600.0;
constexpr double kStrong = 256000.0;
// Larger samples (and NaN) are taken as silence: one would stay in the
// level and the running sums for good.
constexpr float kInputLimit = 1048576.0f;

// Phases are counted in cycles, not radians; a negative one comes round from the top, -0.25 to
// 0.75.
double wrap(double p) {
    return p - std::floor(p);
}

}  // namespace

RdsClockTracker::RdsClockTracker(const float (&highHz)[3], const float (&lowHz)[3])
    : band_(highHz[0], lowHz[0]), clock_(highHz[1], lowHz[1]), demod_(highHz[2], lowHz[2]) {}

void RdsClockTracker::push(RdsData& rds, double phase, float d, float offset, bool modeFour) {
    const double t = kTwoPi * phase;
    pushFrom(rds, std::cos(t), std::sin(t), d, offset, modeFour);
}

void RdsClockTracker::pushFrom(RdsData& rds, double c1, double s1, float d, float offset, bool modeFour) {
    // The 8th, 16th and 24th harmonics of the clock phase by squaring.
    auto times = [](double& c, double& s, double c2, double s2) {
        // The new cosine waits in cc because the sine still needs the old one; c2 and s2 are
        // copies, so a phasor can be multiplied by itself.
        const double cc = c * c2 - s * s2;
        s = s * c2 + c * s2;
        c = cc;
    };
    double c8 = c1, s8 = s1;
    // Three squarings reach the 8th harmonic, 8 x 2375 = 19000 Hz; the 16th and 24th are 38000 and
    // 57000 Hz.
    for (int i = 0; i < 3; ++i) times(c8, s8, c8, s8);
    double c16 = c8, s16 = s8;
    times(c16, s16, c16, s16);
    double c24 = c16, s24 = s16;
    times(c24, s24, c8, s8);
    CarrierSample s;
    s.pilot = static_cast<float>(s8);
    s.stereoSin = static_cast<float>(s16);
    s.stereoCos = modeFour ? static_cast<float>(c16) : 0.0f;
    s.rdsCarrier = offset == 0.0f ? static_cast<float>(s24)
                                  : static_cast<float>(s24 * std::cos(offset) + c24 * std::sin(offset));
    s.rdsSymbol = d;
    rds.pushReady(s);
}

void RdsClockTracker::track(RdsData& rds, const float* input, int frames, int channels, float rate, int m,
                            int d, bool modeFour) {
    // Written as a negation so that a NaN rate is turned away too.
    if (!input || frames <= 0 || channels <= 0 || !(rate > 0.0f)) return;
    band_.rate = clock_.rate = demod_.rate = rate;
    const bool resample = m != d && m > 0 && d > 0;
    // The running sums are summed afresh now and then against drift.
    const int32_t before = counter_;
    // The cap keeps the count from overflowing; restarting at 1 rather than 0 keeps the next call
    // from summing afresh again.
    counter_ = static_cast<int32_t>(std::min<int64_t>(int64_t{counter_} + frames, int64_t{1} << 30));
    if (before == 0 || counter_ > 16777215) {
        counter_ = 1;
        sumA_ = sumB_ = 0.0;
        for (int i = 0; i < kChunk; ++i) {
            sumA_ += ringA_[static_cast<size_t>(i)];
            sumB_ += ringB_[static_cast<size_t>(i)];
        }
    }
    const float offset = rds.getRdsPhase90() ? static_cast<float>(kTwoPi / 4.0) : 0.0f;
    const double step = kClockHz / rate;
    for (int begin = 0; begin < frames; begin += kChunk) {
        const int n = std::min(kChunk, frames - begin);
        double correction = 0.0;
        // The previous chunk's last value becomes point 0, so interpolation runs across the chunk
        // border.
        if (resample) interp_[0] = interp_[static_cast<size_t>(lastChunk_)];
        // The clock phasor, turned by one step a sample and taken afresh
        // from the phase at every chunk and correction.
        const double rotC = std::cos(kTwoPi * step), rotS = std::sin(kTwoPi * step);
        double cosP = std::cos(kTwoPi * phase_), sinP = std::sin(kTwoPi * phase_);
        for (int i = 0; i < n; ++i) {
            float x = input[static_cast<size_t>(begin + i) * static_cast<size_t>(channels)];
            if (!(std::fabs(x) <= kInputLimit)) x = 0.0f;
            const float y1 = band_.step(x);
            // Squaring removes the data's sign and leaves a ripple at the clock rate, which the
            // sums below compare with the phase.
            const float y2 = clock_.step(y1 * y1);
            phase_ += step;
            if (phase_ >= 1.0) phase_ -= 1.0;
            const double turned = cosP * rotC - sinP * rotS;
            sinP = sinP * rotC + cosP * rotS;
            cosP = turned;
            const float a = static_cast<float>(y2 * sinP);
            const float b = static_cast<float>(y2 * cosP);
            const size_t k = static_cast<size_t>(ringIndex_);
            sumA_ += a - ringA_[k];
            sumB_ += b - ringB_[k];
            ringA_[k] = a;
            ringB_[k] = b;
            ringIndex_ = (ringIndex_ + 1) % kChunk;
            const double absB = std::fabs(sumB_);
            // The phase moves only when it is more than 45 degrees off and the signal is strong
            // enough; smaller errors are left alone.
            if (absB > sumA_ && absB > kPresent) {
                const double mag = std::sqrt(sumA_ * sumA_ + sumB_ * sumB_);
                const double excess = std::min(1.0, std::max(0.0, absB / std::max(sumA_, 1.0) - 1.0));
                // Sums of 200000 and 300000 give an excess of 0.5 and a delta of 0.832 / 8192 x
                // 0.25, about 0.000025 cycle. The other factors are at most 1, so one sample moves
                // the phase by no more than 1/8192 cycle.
                const double delta = sumB_ / (8192.0 * mag) * std::min(1.0, absB / kStrong) * excess * excess;
                phase_ = wrap(phase_ + delta);
                correction += delta;
                sinP = std::sin(kTwoPi * phase_);
                cosP = std::cos(kTwoPi * phase_);
            }
            // sin(24 x 2 pi phase) from the clock phasor.
            double c8 = cosP, s8 = sinP;
            for (int h = 0; h < 3; ++h) {
                const double cc = c8 * c8 - s8 * s8;
                s8 = 2.0 * s8 * c8;
                c8 = cc;
            }
            const double c16 = c8 * c8 - s8 * s8, s16 = 2.0 * s8 * c8;
            const double s24 = s16 * c8 + c16 * s8;
            const float y3 = demod_.step(static_cast<float>(y1 * s24));
            // The level rises at once to 0.4 of a peak and decays slowly, which holds dm within
            // about 1.77, or 1 / (1.414 x 0.4). The floor of 1 in the divisor keeps near-silence
            // from being blown up.
            level_ = std::max(0.9999f * level_ + 0.0001f * std::fabs(y3), 0.4f * std::fabs(y3));
            const float dm = y3 / std::max(1.41421356f * level_, 1.0f);
            if (resample)
                interp_[static_cast<size_t>(i + 1)] = dm;
            else
                pushFrom(rds, cosP, sinP, dm, offset, modeFour);
        }
        lastChunk_ = n;
        ++chunks_;
        const double mag = std::sqrt(sumA_ * sumA_ + sumB_ * sumB_);
        rds.setClockLock(mag > kPresent, mag > kStrong, std::fabs(correction / n) > 0.00001);
        if (!resample) continue;
        position_ %= d;
        const int fill = n + 1;
        // A zero past the last value, since the interpolation reads point k + 1 with k up to fill
        // - 1.
        interp_[static_cast<size_t>(fill)] = 0.0f;
        const int64_t total = int64_t{fill} * m - (m + position_) + remainder_;
        const int64_t outputs = total >= 0 ? total / d : 0;
        // The part of an output left over counts towards the next chunk: at m/d = 2/3, starting
        // from zero, chunks of 4 samples give 2, 3 and 3 outputs, 8 for 12.
        remainder_ = total >= 0 ? total % d : 0;
        const double outStep = kClockHz / (static_cast<double>(rate) * m / d);
        for (int64_t o = 0; o < outputs; ++o) {
            // The chunk's phase corrections are spread evenly over its outputs, so the output
            // phase follows the tracked one without a jump.
            outputPhase_ = wrap(outputPhase_ + outStep + correction / static_cast<double>(outputs));
            const int64_t k = std::min<int64_t>(position_ / m, fill - 1);
            const float f = static_cast<float>(position_ % m) / static_cast<float>(m);
            const float v =
                interp_[static_cast<size_t>(k)] * (1.0f - f) + interp_[static_cast<size_t>(k + 1)] * f;
            push(rds, outputPhase_, v, offset, modeFour);
            position_ += d;
        }
    }
}

}  // namespace brevant
