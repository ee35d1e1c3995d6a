#include "dsp/path/output_filter_iir.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "dsp/path/path_common.h"

namespace brevant {

namespace {

constexpr double kDesignRate = 44100.0;   // the grid is laid out on the 44.1 kHz axis
constexpr double kRippleDb = 0.1;         // passband ripple
constexpr double kStateLimit = 4.0e14;    // a wound-back state beyond this restarts at 0
constexpr float kDenormalGuard = 1e-10f;  // added to every output sample

}  // namespace

OutputFilterIIR::OutputFilterIIR(const IirFilterSettings* s) : settings(s) {
    doubleLength = 0;
    tailHistory_.allocate(static_cast<size_t>(kChannels) * kPlaneStride);
    OutputFilterIIR::reset();
}

void OutputFilterIIR::reset() {
    order = 1;
    std::memset(state, 0, sizeof(state));
    std::memset(saved_state, 0, sizeof(saved_state));
    std::fill(tailHistory_.data(), tailHistory_.data() + tailHistory_.size(), 0.0f);
}

int OutputFilterIIR::gridPoint(float cutoff, float fs) {
    float x = cutoff * 44100.0f / fs;
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1000.0f);
    int c;
    if (x < 100.0f)
        c = std::max(5, 5 * static_cast<int>(0.2f * x + 0.5f));
    else if (x < 200.0f)
        c = 10 * static_cast<int>(0.1f * x + 0.5f);
    else if (x < 400.0f)
        c = 20 * static_cast<int>(0.05f * x + 0.5f);
    else
        c = 40 * static_cast<int>(0.5f + 0.025f * x);
    return std::min(c, 600);
}

double OutputFilterIIR::designEdge(int c) {
    const int stepHz = c < 100 ? 5 : c < 200 ? 10 : c < 400 ? 20 : 40;
    return 1.01 * c + stepHz / 5.0;
}

void OutputFilterIIR::design(float cutoff, int filterOrder) {
    order = filterOrder;
    if (filterOrder != 2 && filterOrder != 4 && filterOrder != 6 && filterOrder != 8) return;
    const int c = gridPoint(cutoff, sampleRate);
    if (c == designedGrid_ && filterOrder == designedOrder_) return;
    designedGrid_ = c;
    designedOrder_ = filterOrder;

    // Analog low-pass prototype poles, low-pass to high-pass at the pre-warped
    // edge, bilinear transform; the highest-Q pair first.
    const int n = filterOrder;
    const double eps = std::sqrt(std::pow(10.0, kRippleDb / 10.0) - 1.0);
    const double mu = std::asinh(1.0 / eps) / n;
    const double fe = designEdge(c);
    const double we = 2.0 * kDesignRate * std::tan(std::numbers::pi * fe / kDesignRate);
    const double K = 2.0 * kDesignRate;
    double g = 1.0;
    for (int k = 1; k <= n / 2; ++k) {
        const double theta = (2 * k - 1) * std::numbers::pi / (2.0 * n);
        const std::complex<double> p(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
        const std::complex<double> q = we / p;
        const double m2 = std::norm(q), re = q.real();
        const double a0 = K * K - 2.0 * re * K + m2;
        const double a1 = 2.0 * (m2 - K * K) / a0;
        const double a2 = (K * K + 2.0 * re * K + m2) / a0;
        coefficients[2 * k - 1] = a2;
        coefficients[2 * k] = a1;
        g *= (1.0 - a1 + a2) / 4.0;  // each section's numerator is 4 at z = -1
    }
    coefficients[0] = g;  // gain exactly 1 at the Nyquist frequency
}

float OutputFilterIIR::filterSample(double* s, float u) const {
    const int sections = std::clamp(order, 0, kMaxOrder) / 2;
    float y = u;
    for (int k = 1; k <= sections; ++k) {
        double& w2 = s[2 * k - 2];
        double& w1 = s[2 * k - 1];
        const double a2 = coefficients[2 * k - 1], a1 = coefficients[2 * k];
        const double in = k == 1 ? coefficients[0] * y : y;
        const double w = in - a2 * w2 - a1 * w1;
        y = static_cast<float>(w2 - 2.0 * w1 + w);
        w2 = w1;
        w1 = w;
    }
    return y;
}

void OutputFilterIIR::process(const BlockDesc& desc, float* block, int channelCount, bool& toggle) {
    const int L = desc.length;
    if (!desc.windows || L <= 0 || L > kPlaneStride) return;
    const int V = std::clamp(desc.overlap, 0, L);
    sampleRate = desc.rate;
    design(cutoff_hz, settings ? settings->highpassOrder : 0);
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    const float* clamped = desc.windows->clampedRamp();
    const int count = std::clamp(channelCount, 0, kChannels);
    path::forEachChannel(count, toggle, [&](int ch) {
        float* x = path::plane(block, ch);
        float* h = tailHistory_.data() + static_cast<size_t>(kPlaneStride) * ch;
        double* s = state[ch];
        for (int i = 0; i < V; ++i) {
            const float u = x[i] * C[i] + h[L - V + i];
            x[i] = filterSample(s, u) * W[i] + kDenormalGuard;
        }
        for (int i = V; i < L - V; ++i) x[i] = filterSample(s, x[i]) + kDenormalGuard;
        std::memcpy(saved_state[ch], s, sizeof(state[ch]));
        for (int i = std::max(L - V, 0); i < L; ++i) {
            h[i] = x[i] * C[i];
            x[i] = filterSample(s, x[i] * inverse[i]) * clamped[i] + kDenormalGuard;
        }
        for (int j = 0; j < kStateValues; ++j) {
            const double v = static_cast<float>(saved_state[ch][j]);
            s[j] = (v > -kStateLimit && v < kStateLimit) ? v : 0.0;
        }
    });
}

}  // namespace brevant
