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
    re_ = 1.0;
    im_ = 0.0;
    correction_ = 0.0;
    position_ = 0;
    pilot_.clear();
    sum_.clear();
    difference_.clear();
    resync();
}

void FmAnalyser::setRate(float rate) {
    if (!(rate > 0.0f) || static_cast<double>(rate) == rate_) return;
    rate_ = rate;
    step_ = kPilotHz / rate_;
    pilot_.rate = rate;
    sum_.rate = rate;
    difference_.rate = rate;
    offset_ = std::nan("");  // the lead follows the rate
    resync();
}

void FmAnalyser::resync() {
    sincos(kTwoPi * (step_ + correction_), &rotIm_, &rotRe_);
}

double FmAnalyser::phase() const {
    const double p = std::atan2(im_, re_) / kTwoPi;
    return p < 0.0 ? p + 1.0 : p;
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

// The pilot's phase error is the angle of (S, C): tracking while the
// in-phase sum leads; past 45 degrees (or locked to the opposite phase)
// at least the full step in the error's direction.
void FmAnalyser::updateCorrection() {
    const double S = sineSum_, C = cosineSum_;
    const double norm = std::sqrt(S * S + C * C);
    double d = 0.0;
    if (norm > kLockFloor) {
        const double w = std::min(norm * kFullWeight, 1.0);
        if (S >= std::fabs(C)) {
            d = C / norm;
        } else {
            const double q = std::clamp(std::fabs(C) / std::max(S, 1.0) - 1.0, 0.0, 1.0);
            d = (C >= 0.0 ? 1.0 : -1.0) * std::max(q * q, std::fabs(C) / norm);
        }
        d *= kCorrectionStep * w;
    }
    if (!std::isfinite(d)) d = 0.0;
    if (d != correction_) {
        correction_ = d;
        sincos(kTwoPi * (step_ + correction_), &rotIm_, &rotRe_);
    }
}

void FmAnalyser::demodulate(float x, int mode, double offset, float& left, float& right) {
    if (!(std::fabs(x) <= kInputLimit)) x = 0.0f;
    const double p = pilot_.step(x);
    // The oscillator advances by the pilot's step and the correction.
    const double re = re_ * rotRe_ - im_ * rotIm_;
    const double im = re_ * rotIm_ + im_ * rotRe_;
    re_ = re;
    im_ = im;

    const double s = im * p, c = re * p;
    const int k = position_;
    sineSum_ += s - sine_[k];
    cosineSum_ += c - cosine_[k];
    sine_[k] = s;
    cosine_[k] = c;
    if (++position_ == kRing) {
        position_ = 0;
        // Once a round the sums start again from the rings and the
        // oscillator's length from 1, so rounding never accumulates.
        resum();
        const double g = 1.0 / std::sqrt(re_ * re_ + im_ * im_);
        re_ *= g;
        im_ *= g;
    }
    if ((position_ & (kCorrectionInterval - 1)) == 0) updateCorrection();

    // The subcarrier is the double of the current input value's pilot
    // phase, which leads the oscillator by the filter's delay (and the
    // offset, in samples).
    if (offset != offset_) {
        offset_ = offset;
        const double lead = (kPilotDelay + 1 + (std::fabs(offset) < 1.0e9 ? offset : 0.0)) * step_;
        sincos(2.0 * kTwoPi * (lead - std::floor(lead)), &leadIm_, &leadRe_);
    }
    const double dRe = re * re - im * im, dIm = 2.0 * re * im;  // e^(4 pi i phase)
    const double sd = dIm * leadRe_ + dRe * leadIm_;            // sin(4 pi t)
    if (mode == 0) {
        const double m = sum_.step(x);
        const double dm = 2.0 * difference_.step(static_cast<float>(sd * x));
        left = static_cast<float>(m + dm);
        right = static_cast<float>(m - dm);
    } else {
        const double d = mode == 1 ? sd : dRe * leadRe_ - dIm * leadIm_;  // cos(4 pi t)
        const auto v = static_cast<float>(2.0 * difference_.step(static_cast<float>(d * x)));
        (void)sum_.step(x);
        left = v;
        right = v;
    }
}

}  // namespace brevant
