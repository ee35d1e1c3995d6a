#include "hosts/console/r128_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace brevant {

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kMeterRate = 48000;
constexpr int kConverterWidth = 64;  // zero crossings on each side

// K-weighting at 48 kHz: the high shelf of the head model, then the
// high-pass of the revised low-frequency B-curve.
constexpr double kShelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                              0.73248077421585};
constexpr double kHighPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

inline double biquad(const double (&k)[5], std::array<double, 4>& h, double x) {
    const double y = k[0] * x + k[1] * h[0] + k[2] * h[1] - k[3] * h[2] - k[4] * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    h[2] = y;
    return y;
}

}  // namespace

// ---- kernels ------------------------------------------------------------------------

namespace {

// Partial sums of the dot product: chunk q of 8 taps adds into row q mod 4,
// tap t of a chunk into column t; then a fixed tree.
float reduceDot(const float (&a)[4][8]) {
    float s[8];
    for (int t = 0; t < 8; ++t) s[t] = (a[0][t] + a[1][t]) + (a[2][t] + a[3][t]);
    float m[4];
    for (int t = 0; t < 4; ++t) m[t] = s[t] + s[t + 4];
    return (m[0] + m[2]) + (m[1] + m[3]);
}

float dotPlain(const float* w, const float* x, int n) {
    float a[4][8] = {};
    int k = 0, q = 0;
    for (; k + 8 <= n; k += 8, ++q)
        for (int t = 0; t < 8; ++t) a[q & 3][t] += w[k + t] * x[k + t];
    for (int t = 0; k + t < n; ++t) a[q & 3][t] += w[k + t] * x[k + t];
    return reduceDot(a);
}

// Element k adds into partial k mod 8.
double reduceSquares(const double (&p)[8]) { return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7])); }

double squaresPlain(const float* x, int n) {
    double p[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int t = 0; t < 8; ++t) p[t] += static_cast<double>(x[k + t]) * static_cast<double>(x[k + t]);
    for (int t = 0; k + t < n; ++t) p[t] += static_cast<double>(x[k + t]) * static_cast<double>(x[k + t]);
    return reduceSquares(p);
}

}  // namespace

std::vector<R128Kernels> r128KernelVariants() {
    std::vector<R128Kernels> v;
    v.push_back({"plain", dotPlain, squaresPlain});
    return v;
}

const R128Kernels& r128Kernels() {
    static const R128Kernels chosen = r128KernelVariants().back();
    return chosen;
}

// ---- converter ------------------------------------------------------------------

void R128Meter::Converter::configure(int inRate, int outRate, int width) {
    const bool rates = inRate > 0 && outRate > 0;
    if (!rates) {
        ratio = step = 1.0f;
    } else {
        ratio = std::min(1.0f, static_cast<float>(outRate) / static_cast<float>(inRate));
        step = std::max(0.001f, static_cast<float>(inRate) / static_cast<float>(outRate));
    }
    write = 0;
    read = 0.0;
    index = phase = 0;
    table = nullptr;
    phases = stepIndex = stepPhase = 0;
    // On a grid when the step is the exact ratio (not raised to its floor).
    if (rates && static_cast<float>(inRate) / static_cast<float>(outRate) >= 0.001f) {
        const int g = std::gcd(inRate, outRate);
        const int l = outRate / g, m = inRate / g;
        if (l <= kMaxPhases && m / l < kRingSize) {
            phases = l;
            stepIndex = m / l;
            stepPhase = m % l;
        }
    }
    halfWidth = std::min(kMaxHalfWidth, static_cast<int>(static_cast<float>(width) / ratio + 0.5f));
    const int k0 = halfWidth;
    window.fill(0.0f);
    for (int k = -k0; k <= k0; ++k) {
        const float u = 1.0f - static_cast<float>(std::abs(k)) / static_cast<float>(k0);
        window[static_cast<size_t>(k0 + k)] = std::sin(std::min(u, 0.5f) * kPi);
        const double a = static_cast<double>(kPi) * static_cast<double>(ratio) * k;
        sinTap[static_cast<size_t>(k0 + k)] = std::sin(a);
        cosTap[static_cast<size_t>(k0 + k)] = std::cos(a);
    }
}

void R128Meter::Converter::advance() {
    if (phases > 0) {
        index += stepIndex;
        phase += stepPhase;
        if (phase >= phases) {
            phase -= phases;
            ++index;
        }
        index &= kRingSize - 1;
    } else {
        read += static_cast<double>(step);
        if (read >= kRingSize) read -= kRingSize;
    }
}

void R128Meter::Converter::clearState() {
    ring.fill(0.0f);
    write = 0;
    read = 0.0;
    index = phase = 0;
}

R128Meter::PhaseTable::PhaseTable() : storage_(static_cast<size_t>(kCapacity) + 8) {
    void* p = storage_.data();
    size_t room = storage_.size() * sizeof(float);
    rows_ = static_cast<float*>(std::align(32, static_cast<size_t>(kCapacity) * sizeof(float), p, room));
}

bool R128Meter::PhaseTable::build(const Converter& c) {
    phases_ = 0;
    const int taps = 2 * c.halfWidth + 1;
    const int stride = (taps + 7) & ~7;
    if (c.phases <= 0 || static_cast<int64_t>(c.phases) * stride > kCapacity) return false;
    const double pi = kPi;
    const double fc = c.ratio;
    std::vector<double> w(static_cast<size_t>(taps));
    for (int j = 0; j < c.phases; ++j) {
        const double f = static_cast<double>(j) / c.phases;
        double norm = 0.0;
        for (int at = 0; at < taps; ++at) {
            const double t = fc * (static_cast<double>(at - c.halfWidth) - f);
            const double s = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
            w[static_cast<size_t>(at)] = s * static_cast<double>(c.window[static_cast<size_t>(at)]);
            norm += w[static_cast<size_t>(at)];
        }
        float* row = rows_ + static_cast<size_t>(j) * static_cast<size_t>(stride);
        for (int at = 0; at < stride; ++at)
            row[at] = at < taps && norm != 0.0 ? static_cast<float>(w[static_cast<size_t>(at)] / norm) : 0.0f;
    }
    stride_ = stride;
    halfWidth_ = c.halfWidth;
    ratio_ = c.ratio;
    phases_ = c.phases;
    return true;
}

float R128Meter::resample(Converter& c) {
    const PhaseTable* t = c.table;
    if (t == nullptr) return resampleDirect(c);
    // Zero weights pad the row: the taps past the last read entries that
    // are in the ring (past or newer samples) and add nothing.
    const float* x = c.ring.data() + ((c.index - c.halfWidth) & (Converter::kRingSize - 1));
    const float y = r128Kernels().dot(t->row(c.phase), x, t->stride());
    c.advance();
    return y;
}

float R128Meter::resampleDirect(Converter& c) {
    int i = 0;
    double f = 0.0;
    if (c.phases > 0) {
        i = c.index;
        f = static_cast<double>(c.phase) / c.phases;
    } else {
        i = static_cast<int>(c.read);
        f = static_cast<double>(static_cast<float>(c.read) - static_cast<float>(i));
    }
    const int n = c.halfWidth;
    const double pi = kPi;
    const double fc = c.ratio;
    // sin(pi fc (k - f)) = sin(pi fc k) cos(pi fc f) - cos(pi fc k) sin(pi fc f)
    const double sb = std::sin(pi * fc * f);
    const double cb = std::cos(pi * fc * f);
    const float* ring = c.ring.data();
    double acc = 0.0, norm = 0.0;
    for (int at = 0; at <= 2 * n; ++at) {
        const double t = fc * (static_cast<double>(at - n) - f);
        const double num = c.sinTap[static_cast<size_t>(at)] * cb - c.cosTap[static_cast<size_t>(at)] * sb;
        const double w = (t == 0.0 ? 1.0 : num / (pi * t)) * static_cast<double>(c.window[static_cast<size_t>(at)]);
        acc += w * static_cast<double>(ring[(i + at - n) & (Converter::kRingSize - 1)]);
        norm += w;
    }
    c.advance();
    return norm != 0.0 ? static_cast<float>(acc / norm) : 0.0f;
}

// ---- meter --------------------------------------------------------------------------

R128Meter::R128Meter()
    : rings_(static_cast<size_t>(kChannels) * kRing),
      histogram_(new int64_t[kBins]),
      table_(std::make_unique<PhaseTable>()) {
    for (auto& c : converters_) c = std::make_unique<Converter>();
    weights_ = {0.0f, 0.0f, 0.0f, 1.5f, 1.5f, -99.0f, 0.0f, 0.0f};
    reset();
    clear();
}

R128Meter::~R128Meter() = default;

void R128Meter::reset() {
    for (int c = 0; c < kChannels; ++c) {
        const float w = weights_[static_cast<size_t>(c)];
        factors_[static_cast<size_t>(c)] =
            w < -90.0f ? 0.0f : static_cast<float>(std::pow(10.0, static_cast<double>(w) * 0.05));
    }
}

void R128Meter::clear() {
    std::memset(histogram_.get(), 0, sizeof(int64_t) * kBins);
    std::fill(rings_.begin(), rings_.end(), 0.0f);
    positions_.fill(0);
    for (auto& h : stage1_) h.fill(0.0);
    for (auto& h : stage2_) h.fill(0.0);
    // Every pass measures from a clean state: no converter keeps the
    // previous pass's input.
    for (auto& c : converters_) c->clearState();
    ringFull_ = false;
    rate_ = -1;
    offsets_.seed(kOffsetSeed);
    blocks_ = 0;
}

void R128Meter::addSample(int rate, float sample, int channel) {
    if (channel < 0 || channel >= kChannels) return;
    const float x = sample * factors_[static_cast<size_t>(channel)];
    if (rate == kMeterRate) {
        filterAndGate(x, channel, 2);
        return;
    }
    if (rate != rate_) {
        rate_ = rate;
        for (auto& c : converters_) c->configure(rate, kMeterRate, kConverterWidth);
        // One table serves every channel; it is rebuilt only for a new set-up.
        const Converter& first = *converters_[0];
        if (!table_->builtFor(first)) table_->build(first);
        const PhaseTable* t = table_->builtFor(first) ? table_.get() : nullptr;
        for (auto& c : converters_) c->table = t;
    }
    Converter& c = *converters_[static_cast<size_t>(channel)];
    c.push(x);
    while (c.isAboveThreshold()) filterAndGate(resample(c), channel, 2);
}

void R128Meter::filterAndGate(float sample, int channel, int count) {
    if (channel < 0 || channel >= kChannels) return;
    const size_t ch = static_cast<size_t>(channel);
    const double y = biquad(kHighPass, stage2_[ch], biquad(kShelf, stage1_[ch], static_cast<double>(sample)));
    int& p = positions_[ch];
    float* ring = rings_.data() + ch * kRing;
    ring[p] = static_cast<float>(y);
    if (channel == count - 1 && ringFull_ && (p + 1) % kHop == 0) {
        double s = 0.0;
        for (int c = 0; c < count; ++c) {
            const float* r = rings_.data() + static_cast<size_t>(c) * kRing;
            for (int k = 0; k < kRing; ++k) s += static_cast<double>(r[k]) * static_cast<double>(r[k]);
        }
        const double level = std::sqrt(s * (1.0 / 38400.0));
        const double u = static_cast<double>(offsets_.next() & 32767) / 32768.0;
        const double v = 2.0 * level + u;
        int64_t index = 0;
        if (v >= static_cast<double>(kBins - 1))
            index = kBins - 1;
        else if (v > 0.0)  // NaN and negatives stay in bin 0
            index = static_cast<int64_t>(v);
        ++histogram_[index];
        ++blocks_;
    }
    if (++p == kRing) {
        p = 0;
        ringFull_ = true;
    }
}

// ---- loudness scale and gain search -----------------------------------------------------

float dbToLinear(float db) {
    const float sum = db + 87.99615f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(sum) * 0.05));
}

float linearToDb(float level) {
    const float lg = static_cast<float>(std::log(static_cast<double>(std::max(level, 0.000001f))) *
                                        0.4342944758723105);
    return 20.0f * lg - 87.99615f;
}

namespace {

// The bins that hold blocks, ascending: the sums over them equal the sums
// over every bin (an empty bin adds exactly zero).
std::vector<int32_t> filledBins(const R128Meter& meter) {
    std::vector<int32_t> out;
    const int64_t* h = meter.histogram();
    for (int32_t k = 0; k < R128Meter::kBins; ++k)
        if (h[k] != 0) out.push_back(k);
    return out;
}

}  // namespace

namespace {

// Gated level of the programme scaled by `g`: the absolute gate, then the
// relative gate 10 dB under the loudness of the blocks above it.
float gatedLevel(const int64_t* h, const std::vector<int32_t>& bins, float g) {
    const float ga = dbToLinear(-70.0f);
    const float d = 0.5f * g;
    float sumA = 0.0f;
    int64_t nA = 0;
    for (int32_t k : bins) {
        const float level = static_cast<float>(k) * d;
        if (level > ga) {
            sumA += level * level * static_cast<float>(h[k]);
            nA += h[k];
        }
    }
    if (nA < 1) nA = 1;
    const float gr = dbToLinear(linearToDb(std::sqrt(sumA / static_cast<float>(nA))) - 10.0f);
    float sumR = 0.0f;
    int64_t nR = 0;
    for (int32_t k : bins) {
        const float level = static_cast<float>(k) * d;
        if (level > gr) {
            sumR += level * level * static_cast<float>(h[k]);
            nR += h[k];
        }
    }
    if (nR < 1) nR = 1;
    return std::sqrt(sumR / static_cast<float>(nR));
}

constexpr float kMinGain = 1.0f / 4194304.0f;  // 2^-22
constexpr float kMaxGain = 8.0f - kMinGain;

}  // namespace

float r128FindGain(const R128Meter& meter, float target) {
    const int64_t* h = meter.histogram();
    const std::vector<int32_t> bins = filledBins(meter);
    const float t = dbToLinear(target);
    float g = 4.0f, s = 2.0f;
    for (int step = 0; step < 24; ++step) {
        const float v = gatedLevel(h, bins, g);
        if (v > t)
            g -= s;
        else if (v < t)
            g += s;
        s *= 0.5f;
    }
    // Blocks crossing a gate as the trial gain changes make the gated level
    // jump, and with several crossings of the target the search may end at
    // one far from the programme's own loudness (a programme with parts
    // just under -70, whose bins are half a dB wide there).  The crossing
    // nearest the programme's loudness is the one a meter of the output
    // agrees with: it is found from that loudness and refined until the
    // scaled programme meets the target, and taken when the search ended
    // elsewhere.
    auto off = [&](float gain) { return std::fabs(linearToDb(gatedLevel(h, bins, gain)) - target); };
    const float v1 = gatedLevel(h, bins, 1.0f);
    if (v1 > 0.0f && !bins.empty()) {
        float f = std::clamp(t / v1, kMinGain, kMaxGain);
        for (int i = 0; i < 8; ++i) {
            const float v = gatedLevel(h, bins, f);
            if (!(v > 0.0f)) break;
            f = std::clamp(f * t / v, kMinGain, kMaxGain);
        }
        const double apartDb = 20.0 * std::fabs(std::log10(static_cast<double>(f) / static_cast<double>(g)));
        if (off(f) < 0.05f && apartDb > 0.01) g = f;
    }
    return g;
}

float r128Loudness(const R128Meter& meter) {
    const std::vector<int32_t> bins = filledBins(meter);
    return linearToDb(gatedLevel(meter.histogram(), bins, 1.0f));
}

int64_t r128GatedBlocks(const R128Meter& meter, float gain) {
    const int64_t* h = meter.histogram();
    const float ga = dbToLinear(-70.0f);
    const float d = 0.5f * gain;
    int64_t n = 0;
    for (int32_t k = 0; k < R128Meter::kBins; ++k)
        if (h[k] != 0 && static_cast<float>(k) * d > ga) n += h[k];
    return n;
}

}  // namespace brevant
