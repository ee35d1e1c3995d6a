#include "dsp/mpx/fm_analyser.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Phase correction per sample at full error (periods).
constexpr double kCorrectionStep = 1.0 / 6144.0;
// The correlation that gets the full correction step.
constexpr double kFullWeight = 3.90625e-6;
// Inputs beyond this are not a multiplex at 16-bit full scale.
constexpr float kInputLimit = 1.0e6f;

}  // namespace

FmAnalyser::FmAnalyser() {
    reset();
}

void FmAnalyser::reset() {
    std::fill(sine_, sine_ + kRing, kInitialSine);
    std::fill(cosine_, cosine_ + kRing, 0.0);
    sineSum_ = kInitialSine * kRing;
    cosineSum_ = 0.0;
    phase_ = 0.0;
    position_ = 0;
    pilot_.clear();
    sum_.clear();
    difference_.clear();
}

void FmAnalyser::setRate(float rate) {
    if (!(rate > 0.0f) || static_cast<double>(rate) == rate_) return;
    rate_ = rate;
    step_ = kPilotHz / rate_;
    pilot_.rate = rate;
    sum_.rate = rate;
    difference_.rate = rate;
}

void FmAnalyser::resum() {
    double s = 0.0, c = 0.0;
    for (int i = 0; i < kRing; ++i) {
        s += sine_[i];
        c += cosine_[i];
    }
    sineSum_ = s;
    cosineSum_ = c;
}

void FmAnalyser::demodulate(float x, int mode, double offset, float& left, float& right) {
    if (!(std::fabs(x) <= kInputLimit)) x = 0.0f;
    const double p = pilot_.step(x);
    phase_ += step_;
    if (phase_ >= 1.0) phase_ -= 1.0;

    double sn = 0.0, cs = 1.0;
    sincos(kTwoPi * phase_, &sn, &cs);
    const double s = sn * p, c = cs * p;
    const int k = position_;
    sineSum_ += s - sine_[k];
    cosineSum_ += c - cosine_[k];
    sine_[k] = s;
    cosine_[k] = c;
    if (++position_ == kRing) {
        position_ = 0;
        // The running sums start again from the ring once a round, so
        // rounding never accumulates.
        resum();
    }

    // The pilot's phase error is the angle of (S, C).  Tracking while the
    // in-phase sum leads; past 45 degrees (or locked to the opposite phase)
    // the full step in the error's direction.
    const double S = sineSum_, C = cosineSum_;
    const double norm = std::sqrt(S * S + C * C);
    if (norm > kLockFloor) {
        const double w = std::min(norm * kFullWeight, 1.0);
        double d;
        if (S >= std::fabs(C)) {
            d = C / norm;
        } else {
            const double q = std::clamp(std::fabs(C) / std::max(S, 1.0) - 1.0, 0.0, 1.0);
            d = (C >= 0.0 ? 1.0 : -1.0) * std::max(q * q, std::fabs(C) / norm);
        }
        phase_ += d * kCorrectionStep * w;
        phase_ -= std::floor(phase_);
    }
    if (!std::isfinite(phase_)) phase_ = 0.0;

    // The pilot phase of the current input value; the subcarrier is its
    // double.
    double t = (kPilotDelay + 1 + offset) * step_ + phase_;
    t -= std::floor(t);
    double sd = 0.0, cd = 1.0;
    sincos(2.0 * kTwoPi * t, &sd, &cd);
    if (mode == 0) {
        const double m = sum_.step(x);
        const double dm = 2.0 * difference_.step(static_cast<float>(sd * x));
        left = static_cast<float>(m + dm);
        right = static_cast<float>(m - dm);
    } else {
        const double d = mode == 1 ? sd : cd;
        const auto v = static_cast<float>(2.0 * difference_.step(static_cast<float>(d * x)));
        (void)sum_.step(x);
        left = v;
        right = v;
    }
}

}  // namespace brevant
