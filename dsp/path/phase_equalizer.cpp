#include "dsp/path/phase_equalizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/band_curve.h"
#include "dsp/path/path_common.h"
#include "engine/stage/block_routines.h"

namespace brevant {

namespace {

// A curve value of 1 adds 237.34177 samples at 44.1 kHz to the 8192 of the
// design's centre: 0.99974 ms at any rate.
constexpr double kDelayPerUnit = 237.34177;
constexpr double kDesignRateSquared = 1.94481e9;  // 44100^2
// The kept response reaches 1.25 times the largest (smallest) delay.
constexpr double kSpanPerUnit = 0.00125;
constexpr int kCentre = PhaseEqualizer::kDesignLength / 2;
constexpr int kIndexLimit = 1 << 20;  // keeps the design's integers far from overflow
// The FFT path feeds the tail through the inverse window bounded by this: the
// inverse window reaches millions at the block edge, and a tail not ramped
// down (as spectral stages leave it) fed at that scale would leave the
// transform's rounding, and the next block's cancellation of it, at hundreds
// of units.
constexpr float kTailFeedBound = 16.0f;

}  // namespace

// --- ImpulseFIR --------------------------------------------------------------

ImpulseFIR::ImpulseFIR(bool direct, int channels)
    : direct_(direct), channels_(std::clamp(channels, 1, kChannels)) {
    doubleLength = 0;
    const size_t C = static_cast<size_t>(channels_);
    const size_t spectrum = (size_t{1} << kMaxOrder) + 16;
    const size_t rings = direct ? C * 2 * kRing : 0;
    memory_.allocate(kMaxTaps + C * kMaxBlock * 2 + C * kOverlap + rings + kMaxBlock + 2 * spectrum);
    float* p = memory_.data();
    kernel = p, p += kMaxTaps;
    tailStore_ = p, p += C * kMaxBlock;
    fedStore_ = p, p += C * kMaxBlock;
    overlapStore_ = p, p += C * kOverlap;
    rings_ = p, p += rings;
    savedTail_ = p, p += kMaxBlock;
    kernelSpectrum_ = p, p += spectrum;
    work_ = p;
    ImpulseFIR::reset();
    kernel_changed = 0;
}

void ImpulseFIR::reset() {
    const size_t C = static_cast<size_t>(channels_);
    std::fill(tailStore_, tailStore_ + C * kMaxBlock, 0.0f);
    std::fill(fedStore_, fedStore_ + C * kMaxBlock, 0.0f);
    std::fill(overlapStore_, overlapStore_ + C * kOverlap, 0.0f);
    const size_t spectrum = (size_t{1} << kMaxOrder) + 16;
    std::fill(kernelSpectrum_, kernelSpectrum_ + spectrum, 0.0f);
    std::fill(work_, work_ + spectrum, 0.0f);
    // The cleared kernel spectrum is rebuilt at the next block.
    cachedLength_ = -1;
}

void ImpulseFIR::process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                         bool& toggle, bool direct, float amount) {
    attachBlock(context);
    if (!desc.windows || desc.length <= 0 || desc.length > kMaxBlock) return;
    const int count = std::clamp(channelCount, 0, channels_);
    if (direct && direct_)
        processDirect(desc, block, count, toggle);
    else
        processFft(desc, block, count, toggle, amount);
}

void ImpulseFIR::processDirect(const BlockDesc& desc, float* block, int count, bool& toggle) {
    const int L = desc.length;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const int Lk = std::clamp(tap_count, 0, kMaxTaps);
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    path::forEachChannel(count, toggle, [&](int ch) {
        float* x = path::plane(block, ch);
        float* T = tailStore_ + static_cast<size_t>(kMaxBlock) * ch;
        float* ring = rings_ + static_cast<size_t>(2 * kRing) * ch;
        int& pos = ringPos_[ch];
        // The newest input has weight 0: the window ends one before it.
        auto convolve = [&](float u) {
            ring[pos] = ring[pos + kRing] = u;
            const float y = path::dot(ring + pos + kRing - Lk, kernel, Lk);
            pos = (pos + 1) & (kRing - 1);
            return y;
        };
        for (int i = 0; i < V; ++i) x[i] = convolve(x[i] * C[i] + C[L - V + i] * T[L - V + i]) * W[i];
        for (int i = V; i < L - V; ++i) x[i] = convolve(x[i]);
        const int savedPos = pos;
        for (int j = 0; j < V; ++j) savedTail_[j] = ring[(savedPos + j) & (kRing - 1)];
        for (int i = L - V; i < L; ++i) {
            T[i] = x[i];
            x[i] = convolve(x[i] * inverse[i]) * W[i];
        }
        pos = savedPos;
        for (int j = 0; j < V; ++j) {
            const int p = (savedPos + j) & (kRing - 1);
            ring[p] = ring[p + kRing] = savedTail_[j];
        }
    });
}

void ImpulseFIR::processFft(const BlockDesc& desc, float* block, int count, bool& toggle, float amount) {
    const int L = desc.length;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const int Lk = std::clamp(tap_count, 0, kMaxTaps);
    // The smallest power of two not below L + Lk, at most 16384.
    int v = 0;
    while (v < kMaxOrder && (1 << v) < L + Lk) ++v;
    v = std::max(v, 1);
    const int A = 1 << v;
    transformOrder_ = v;
    transformLength_ = A;

    if (A != cachedLength_ || !(amount == cachedAmount_) || kernel_changed) {
        cachedLength_ = A;
        cachedAmount_ = amount;
        kernel_changed = 0;
        // The impulse response: h[d] = kernel[Lk - d] for d = 1 .. Lk (a
        // kernel longer than the transform wraps around).
        std::fill(kernelSpectrum_, kernelSpectrum_ + A + 2, 0.0f);
        for (int d = 1; d <= Lk; ++d) kernelSpectrum_[d & (A - 1)] += kernel[Lk - d];
        fftForward(kernelSpectrum_, v);
    }

    // Carried into the next block: the overlap and the convolution's tail.
    int carry = (V + std::min(Lk, A - L) + 7) & ~7;
    carry = std::clamp(carry, 0, std::min(kOverlap, A - (L - V)));
    if (carry != cachedCarry_) {
        cachedCarry_ = carry;
        for (int ch = 0; ch < channels_; ++ch) {
            std::fill(tailStore_ + static_cast<size_t>(kMaxBlock) * ch,
                      tailStore_ + static_cast<size_t>(kMaxBlock) * ch + L, 0.0f);
            std::fill(fedStore_ + static_cast<size_t>(kMaxBlock) * ch,
                      fedStore_ + static_cast<size_t>(kMaxBlock) * ch + L, 0.0f);
            std::fill(overlapStore_ + static_cast<size_t>(kOverlap) * ch,
                      overlapStore_ + static_cast<size_t>(kOverlap) * ch + carry, 0.0f);
        }
    }

    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    // From here to the block's end the inverse window can exceed the bound.
    int edge = L - V;
    while (edge < L && !(inverse[edge] > kTailFeedBound)) ++edge;
    float* G = work_;
    path::forEachChannel(count, toggle, [&](int ch) {
        float* x = path::plane(block, ch);
        float* T = tailStore_ + static_cast<size_t>(kMaxBlock) * ch;
        float* F = fedStore_ + static_cast<size_t>(kMaxBlock) * ch;
        float* S = overlapStore_ + static_cast<size_t>(kOverlap) * ch;
        // The continuous signal minus what the previous block already convolved here.
        for (int i = 0; i < V; ++i) G[i] = x[i] * C[i] + C[L - V + i] * T[L - V + i] - F[L - V + i];
        for (int i = V; i < L - V; ++i) G[i] = x[i];
        for (int i = L - V; i < L; ++i) {
            T[i] = x[i];
            G[i] = x[i] * std::min(inverse[i], kTailFeedBound);
            F[i] = G[i];
        }
        std::fill(G + L, G + A + 2, 0.0f);
        fftForward(G, v);
        for (int k = 0; k <= A / 2; ++k) {
            const float a = G[2 * k], b = G[2 * k + 1];
            const float c = kernelSpectrum_[2 * k], d = kernelSpectrum_[2 * k + 1];
            G[2 * k] = a * c - b * d;
            G[2 * k + 1] = a * d + b * c;
        }
        fftInverse(G, v);
        for (int j = 0; j < carry; ++j) G[j] += S[j];
        for (int j = 0; j < carry; ++j) S[j] = G[L - V + j];
        for (int j = 0; j < L; ++j) x[j] = W[j] * G[j];
        // The provisional tail as the full inverse window gives it: what the
        // bound held back of the feed, convolved directly (S keeps what was fed).
        for (int m = edge; m < L; ++m) G[m] = T[m] * std::max(0.0f, inverse[m] - kTailFeedBound);
        for (int j = edge + 1; j < L; ++j) {
            const int from = std::max(edge, j - Lk);
            x[j] += W[j] * path::dot(G + from, kernel + (Lk - j + from), j - from);
        }
    });
}

// --- PhaseEqualizer ----------------------------------------------------------

PhaseEqualizer::PhaseEqualizer(const PhaseEqualizerSettings* s, int channels)
    : settings(s), fir_(new ImpulseFIR(true, channels)) {
    memory_.allocate(8208 + kDesignLength + 16);
    curve = memory_.data();
    impulse_response = curve + 8208;
    delayCurve_.init();
    sampleRate = 0.0f;
    setFftOrder(12);
}

void PhaseEqualizer::process(const StageContext& context, const BlockDesc& desc, float* block,
                             int channelCount, bool& toggle) {
    attachBlock(context);
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    design();
    fir_->process(context, desc, block, channelCount, toggle, settings && settings->directConvolution,
                  settings ? settings->lookaheadAmount : 1.0f);
}

void PhaseEqualizer::prepareCurve(const PhaseEqualizerSettings& s, float rate) {
    s.publishedDelayCurve.tryLoad(delayCurve_);
    build_band_curve(delayCurve_, rate, kDesignLength, curve, false);
    const int bins = kDesignLength / 2 + 1;
    curve[bins - 1] = curve[bins - 2];
    curveRate_ = rate;
    curveSerial_ = delayCurve_.changeCounter;
}

void PhaseEqualizer::prepareDesign(const PhaseEqualizerSettings& s, float rate) {
    const PhaseEqualizerSettings* own = settings;
    settings = &s;
    sampleRate = rate;
    design(false);
    settings = own;
}

void PhaseEqualizer::design(bool publish) {
    if (!settings) return;
    // Loaded every time (`settings` may point at another copy of the record,
    // whose lock counts differ); the change counter decides the design.  A
    // store under way: this design keeps the curve it has.
    settings->publishedDelayCurve.tryLoad(delayCurve_);
    const float fs = sampleRate;
    const float amount = settings->lookaheadAmount, fade = settings->fadeFraction;
    if (fs == cachedRate_ && delayCurve_.changeCounter == cachedSerial_ && cachedSize_ == kDesignLength &&
        amount == cachedAmount_ && fade == cachedFade_) {
        if (publish && pendingDelay_ >= 0) publishedDelay_.store(pendingDelay_, std::memory_order_relaxed);
        if (publish) pendingDelay_ = -1;
        return;
    }
    cachedRate_ = fs;
    cachedSerial_ = delayCurve_.changeCounter;
    cachedSize_ = kDesignLength;
    cachedAmount_ = amount;
    cachedFade_ = fade;

    const int bins = kDesignLength / 2 + 1;
    if (fs != curveRate_ || delayCurve_.changeCounter != curveSerial_) {
        build_band_curve(delayCurve_, fs, kDesignLength, curve, false);
        curve[bins - 1] = curve[bins - 2];
    }
    // The next change of rate or curve builds the curve again.
    curveRate_ = -1.0f;

    // A unit impulse at the centre, every bin delayed by the running sum of the curve.
    float* r = impulse_response;
    std::fill(r, r + kDesignLength + 2, 0.0f);
    r[kCentre] = 1.0f;
    fftForward(r, kDesignOrder);
    const double c = kDelayPerUnit / (kDesignRateSquared / fs);
    // The phase is 0 at DC, as a real filter's must be.  (Referenced to the
    // bin of the smallest delay instead, every bin would keep a constant
    // rotation, and the long Hilbert tail of that rotation is cut off by a
    // short kernel: a uniform delay lost 2 dB at 100 Hz.)
    double m = -c * curve[0];
    double lo = 10.0, hi = -10.0;
    double smallest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < bins; ++k) {
        m += c * curve[k];
        const double re = std::cos(std::numbers::pi * m), im = std::sin(std::numbers::pi * m);
        const double a = r[2 * k], b = r[2 * k + 1];
        r[2 * k] = static_cast<float>(a * re + b * im);
        r[2 * k + 1] = static_cast<float>(b * re - a * im);
        lo = std::min(lo, double(curve[k]));
        hi = std::max(hi, double(curve[k]));
        smallest = std::min(smallest, double(curve[k]));
    }
    fftInverse(r, kDesignOrder);

    // The kept stretch: a quarter of the delay span plus 16 samples beyond
    // 1.25 times the largest delay, and the look-ahead before the smallest.
    const double f = std::isfinite(fs) ? fs : 0.0;
    // 1.25 times the smallest and the largest delay only ever widens the kept
    // stretch: a positive smallest delay (or a negative largest one) scaled
    // so would move that end past the delay itself and cut its response away,
    // so there the delay itself is taken.
    const double exact = kCentre * c;  // samples per unit
    const double early = lo > 0.0 ? exact * lo : kSpanPerUnit * lo * f;
    const double late = hi < 0.0 ? exact * hi : kSpanPerUnit * hi * f;
    const int u = path::clampedTrunc(8192.0 - early, -kIndexLimit, kIndexLimit);
    const int v = path::clampedTrunc(8192.0 - late, -kIndexLimit, kIndexLimit);
    const int q = (u - v) / 4;
    const int w = path::clampedTrunc((q + 16) * double(amount) + 0.5, 0, kDesignLength);
    doubleLength = w;
    // The earliest frequency leaves w + 1 samples late, plus what the kept
    // stretch holds before its delay: the early end stops at 10 units, so a
    // curve lying wholly above them (or one below zero) delays every
    // frequency by more, and the latency counts that too.
    const double before = u - 8192.0 + exact * smallest;
    const int beyond = std::isfinite(before) && before > 0.5
                           ? static_cast<int>(std::lround(std::min(before, double(ImpulseFIR::kMaxTaps))))
                           : 0;
    const int vStart = v - (q + 16);
    const int R = (q + 16) / 2;
    // A slope above 1 (out of range, from a file) is 1: a longer fade ran
    // into the response and turned the whole output down (-41 dB at 1e6).
    const int A = path::clampedTrunc(0.5 + w * std::min(1.0, double(fade)), 0, kDesignLength);
    const int B = u + w;
    if (vStart >= 0 && R > 0) {
        for (int k = 0; k < R; ++k) {
            const int at = kDesignLength - vStart - R + k;
            if (at >= 0 && at < kDesignLength) r[at] *= static_cast<float>(R - k) / static_cast<float>(R);
        }
    }
    if (B < kDesignLength && A > 0) {
        for (int k = 0; k < A; ++k) {
            const int at = kDesignLength - 1 - B + k;
            if (at >= 0 && at < kDesignLength) r[at] *= static_cast<float>(k + 1) / static_cast<float>(A);
        }
    }
    const int v2 = std::max(vStart, 1);
    const int Lk = std::clamp(std::min(std::min(B, kDesignLength - 1) - v2, ImpulseFIR::kMaxTaps), 0,
                              ImpulseFIR::kMaxTaps);
    // A look-ahead beyond the design (a file's amount far over its range) is
    // cut where the kernel ends: the delay is the kept kernel's.
    const int cut = std::max(0, B - (v2 + Lk));
    const int delay = w + 1 + beyond - cut;
    if (publish) publishedDelay_.store(delay, std::memory_order_relaxed);
    pendingDelay_ = publish ? -1 : delay;
    ImpulseFIR& firRef = *fir_;
    for (int k = 0; k < Lk; ++k) firRef.kernel[k] = r[kDesignLength - 1 - v2 - k];
    firRef.tap_start = 0;
    firRef.tap_count = Lk;
    firRef.kernel_changed = 1;
}

}  // namespace brevant
