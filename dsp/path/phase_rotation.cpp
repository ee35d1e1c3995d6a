#include "dsp/path/phase_rotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/path/phase_equalizer.h"

namespace brevant {

namespace {

// The wobble: its depth grows from 0 at 200 Hz to 1 at about 11.6 kHz; its
// phase advances 204.8 / N of a turn per bin below 200 Hz, more slowly above.
constexpr double kWobbleStartHz = 200.0;
constexpr double kWobbleDepthPerHz = 0.0000875;
constexpr double kWobbleTurnsAtStart = 40.96;

}  // namespace

PhaseRotation::PhaseRotation(const PhaseRotationSettings* s, bool filtering, int channels) : settings(s) {
    if (filtering) {
        fir_.reset(new ImpulseFIR(false, channels));
        spectrum_.allocate((size_t{1} << kMaxOrder) + 2);
    }
    sampleRate = 0.0f;
    cachedRate_ = -1.0f;
    stepShift = 0;
    setFftOrder(12);
    response_changed = 0;
    responseRe = response_re;
    responseIm = response_im;
    updateResponse();
}

PhaseRotation::~PhaseRotation() = default;

void PhaseRotation::reset() {
    if (fir_) fir_->reset();
    kernelStale_ = true;
}

int PhaseRotation::delayOf(int n) {
    return n >= 2 ? (1 << std::min(n, kMaxOrder)) / 16 : 0;
}

void PhaseRotation::process(const StageContext& context, const BlockDesc& desc, float* block,
                            int channelCount, bool& toggle) {
    sampleRate = desc.rate;
    setBlockBits(desc.exponent);
    updateResponse();
    if (!fir_ || order < 2 || order > kMaxOrder || desc.length != length) return;
    attachBlock(context);
    if (kernelStale_) buildKernel();
    fir_->process(context, desc, block, channelCount, toggle, false, 0.0f);
}

// The table's impulse response h (N samples, circular) as the convolution's
// kernel: y[t] = sum over m of h[m] x[t - D - m], m from 1 - D to N - D.
void PhaseRotation::buildKernel() {
    const int N = length;
    float* X = spectrum_.data();
    for (int k = 0; k < N / 2; ++k) {
        X[2 * k] = response_re[k];
        X[2 * k + 1] = k > 0 ? -response_im[k] : 0.0f;
    }
    X[N] = 1.0f;  // the Nyquist bin passes unchanged
    X[N + 1] = 0.0f;
    fftInverse(X, order);
    const int D = delayOf(order);
    // ImpulseFIR: y[t] = sum over d = 1 .. N of kernel[N - d] x[t - d].
    for (int d = 1; d <= N; ++d) fir_->kernel[N - d] = X[(d - D) & (N - 1)];
    fir_->tap_count = N;
    fir_->kernel_changed = 1;
    kernelStale_ = false;
}

void PhaseRotation::updateResponse() {
    const PhaseRotationSettings defaults;
    const PhaseRotationSettings& st = settings ? *settings : defaults;
    const float s0 = std::max(1.0f, st.startHz);
    const float h = std::max(1.0f, st.onsetHz);
    const float l = std::isfinite(st.amount) ? st.amount : 0.0f;
    // A one-pole smoother along frequency: its coefficient is kept in 0 .. 1.
    const float c = std::isnan(st.smoothing) ? 0.0f : std::clamp(st.smoothing, 0.0f, 1.0f);
    const int N = length;
    if (sampleRate == cachedRate_ && N == cachedLength_ && s0 == cachedStart_ && h == cachedOnset_ &&
        c == cachedSmoothing_ && l == cachedAmount_)
        return;
    cachedRate_ = sampleRate;
    cachedLength_ = N;
    cachedStart_ = s0;
    cachedOnset_ = h;
    cachedSmoothing_ = c;
    cachedAmount_ = l;

    const double fs = sampleRate > 0.0f ? sampleRate : 44100.0;
    const double binHz = 0.5 * fs / (N / 2);
    const int bins = std::min(N / 2, kBins);
    double g = s0, B = 0.0;
    for (int k = 0; k < bins; ++k) {
        const double f = k * binHz;
        g = g * c + std::max(f, double(s0)) * (1.0 - c);
        double D = 0.0;
        if (order >= 11) {
            const double A = std::max(0.0, f - kWobbleStartHz);
            B += kWobbleTurnsAtStart / (0.0005 * A + 0.2) / N;
            D = std::min(1.0, kWobbleDepthPerHz * A) * std::sin(2.0 * std::numbers::pi * B);
        }
        // 0 at the start frequency, l one onset above it, towards 2 l.
        const double E = 2.0 * l - (2.0 * h / (g - s0 + h)) * l + D;
        const float a = static_cast<float>(std::numbers::pi * E);
        response_re[k] = std::cos(a);
        response_im[k] = std::sin(a);
        const double shown = E * N / 4096.0;
        phase_display[k] = std::isfinite(shown) ? static_cast<float>(std::remainder(shown, 2.0)) : 0.0f;
    }
    display_bins = std::min(N / 2, static_cast<int>(std::min(1e9, 10000.0 * N / fs)));
    response_changed = 1;
    kernelStale_ = true;
}

}  // namespace brevant
