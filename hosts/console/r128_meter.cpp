#include "hosts/console/r128_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

#include "engine/stage/finite_or.h"

// The paired K-weighting where scalar arithmetic is SSE too, so that the
// two compute alike (not in 32-bit builds on the x87).
#if defined(__SSE2__) && defined(__SSE2_MATH__)
#include <emmintrin.h>
#define R128_SSE2 1
#endif

namespace brevant {

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kMeterRate = 48000;
constexpr int kConverterWidth = 64;  // zero crossings on each side
constexpr float kLoudest = 1e30f;    // 16-bit units

// A sample as the meter takes it: 0 for one that is not a number or is
// infinite (in the K-weighting it would turn every later output of the
// pass into NaN); to be converted, also held to +-kLoudest, which the
// converter's float sums carry without reaching infinity (near the float
// range they do, and then NaN).  A block with such a sample lies far above
// the histogram either way.
inline float measurable(float x, bool converted) {
    const float v = finiteOr(x, 0.0f);
    return converted ? std::clamp(v, -kLoudest, kLoudest) : v;
}

// K-weighting at 48 kHz: the high shelf of the head model, then the
// high-pass of the revised low-frequency B-curve.
constexpr double kShelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                              0.73248077421585};
constexpr double kHighPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// The terms of the older samples first, the new input and y[k-1] last: the
// chains from one input to its output and from one output to the next stay
// short.  The paired form (weighRun) adds in the same order.
template <typename History>
inline double biquad(const double (&k)[5], History& h, size_t c, double x) {
    const double old = (k[1] * h.x1[c] + k[2] * h.x2[c]) - k[4] * h.y2[c];
    const double y = (old + k[0] * x) - k[3] * h.y1[c];
    h.x2[c] = h.x1[c];
    h.x1[c] = x;
    h.y2[c] = h.y1[c];
    h.y1[c] = y;
    return y;
}

}  // namespace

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

R128Meter::PhaseTable::PhaseTable() : storage_(static_cast<size_t>(kCapacity) + kBlockCapacity + 16) {
    void* p = storage_.data();
    size_t room = storage_.size() * sizeof(float);
    rows_ = static_cast<float*>(
        std::align(64, (static_cast<size_t>(kCapacity) + kBlockCapacity) * sizeof(float), p, room));
    blocks_ = rows_ + kCapacity;
}

bool R128Meter::PhaseTable::build(const Converter& c, int lanes) {
    phases_ = patterns_ = 0;
    const int taps = 2 * c.halfWidth + 1;
    const int stride = (taps + 7) & ~7;
    if (c.phases <= 0 || static_cast<int64_t>(c.phases) * stride > kCapacity) return false;
    const double pi = kPi;
    const double fc = c.ratio;
    std::array<double, Converter::kRingSize> w;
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
    stepIndex_ = c.stepIndex;
    stepPhase_ = c.stepPhase;
    buildBlocks(c, lanes);
    return true;
}

void R128Meter::PhaseTable::buildBlocks(const Converter& c, int lanes) {
    lanes_ = lanes;
    if (lanes <= 0) return;
    // Output n: phase nM mod L, read position nM / L (M / L the step).
    const int64_t l = c.phases;
    const int64_t m = static_cast<int64_t>(c.stepIndex) * l + c.stepPhase;
    const int taps = 2 * c.halfWidth + 1;
    const int patterns = static_cast<int>(l / std::gcd(l, static_cast<int64_t>(lanes)));
    auto at = [&](int64_t n) { return n * m / l; };
    int64_t shift = 0;  // of a block's last output from its first
    for (int p = 0; p < patterns; ++p) {
        const int64_t n0 = static_cast<int64_t>(p) * lanes;
        shift = std::max(shift, at(n0 + lanes - 1) - at(n0));
    }
    const int64_t span = taps + shift;
    // A block reads one straight run of the ring.
    if (span > Converter::kRingSize || patterns * span * lanes > kBlockCapacity) return;
    span_ = static_cast<int>(span);
    for (int p = 0; p < patterns; ++p) {
        const int64_t n0 = static_cast<int64_t>(p) * lanes;
        float* b = blocks_ + static_cast<size_t>(p) * static_cast<size_t>(span_) * static_cast<size_t>(lanes);
        for (int o = 0; o < lanes; ++o) {
            const int64_t n = n0 + o;
            const float* r = row(static_cast<int>(n * m % l));
            const int64_t s = at(n) - at(n0);
            for (int64_t t = 0; t < span; ++t) b[t * lanes + o] = t >= s && t - s < taps ? r[t - s] : 0.0f;
        }
    }
    patterns_ = patterns;
}

float R128Meter::resample(Converter& c) {
    const PhaseTable* t = c.table;
    if (t == nullptr) return resampleDirect(c);
    const float* x = c.ring.data() + ((c.index - c.halfWidth) & (Converter::kRingSize - 1));
    const float y = r128Kernels().dot(t->row(c.phase), x, 2 * c.halfWidth + 1);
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
        const double w =
            (t == 0.0 ? 1.0 : num / (pi * t)) * static_cast<double>(c.window[static_cast<size_t>(at)]);
        acc += w * static_cast<double>(ring[(i + at - n) & (Converter::kRingSize - 1)]);
        norm += w;
    }
    c.advance();
    return norm != 0.0 ? static_cast<float>(acc / norm) : 0.0f;
}

// ---- meter --------------------------------------------------------------------------

R128Meter::R128Meter()
    : table_(std::make_unique<PhaseTable>()),
      rings_(static_cast<size_t>(kChannels) * kRing),
      histogram_(new int64_t[kBins]),
      overflow_(new int64_t[kOverflowBins]()) {
    for (auto& c : converters_) c = std::make_unique<Converter>();
    r128Kernels();  // chosen now, not while measuring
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
    // Only the bins between the lowest and the highest filled can hold a
    // count (the constructor clears them all).
    if (filledHigh_ >= filledLow_)
        std::fill(histogram_.get() + filledLow_, histogram_.get() + filledHigh_ + 1, int64_t{0});
    filledLow_ = kBins;
    filledHigh_ = -1;
    if (overflowed_) std::fill(overflow_.get(), overflow_.get() + kOverflowBins, int64_t{0});
    overflowed_ = false;
    std::fill(rings_.begin(), rings_.end(), 0.0f);
    for (auto& q : quarters_) q.fill(0.0);
    stale_.fill(0);
    positions_.fill(0);
    shelf_.clear();
    highPass_.clear();
    // Every pass measures from a clean state: no converter keeps the
    // previous pass's input.
    for (auto& c : converters_) c->clearState();
    held_ = false;
    queued_ = 0;
    inBlocks_ = false;
    ringFull_ = false;
    rate_ = -1;
    offsets_.seed(kOffsetSeed);
    blocks_ = 0;
}

namespace {

// Frames per run at `rate`: as many as the run's buffers hold the 48 kHz
// samples of (one input sample gives at most 1 / step + 1); 0: too low a
// rate to queue.
int framesPerRun(int rate, int frames, int outputs) {
    if (rate == kMeterRate) return frames;
    const float step =
        rate > 0 ? std::max(0.001f, static_cast<float>(rate) / static_cast<float>(kMeterRate)) : 1.0f;
    const int perFrame = static_cast<int>(1.0f / step) + 2;
    return std::min(frames, outputs / perFrame);
}

}  // namespace

void R128Meter::addOther(int rate, float sample, int channel) {
    if (channel < 0 || channel >= kChannels) return;
    const float x = sample * factors_[static_cast<size_t>(channel)];
    if (channel == 0 && !held_) {
        held_ = true;
        heldRate_ = rate;
        heldSample_ = x;
        return;
    }
    if (channel == 1 && held_ && heldRate_ == rate) {
        held_ = false;
        if (queued_ > 0 && queueRate_ != rate) run();
        if (queued_ == 0) {
            queueRate_ = rate;
            runFrames_ = framesPerRun(rate, kRunFrames, kRunOutputs);
        }
        if (runFrames_ == 0) {
            feed(rate, heldSample_, 0);
            feed(rate, x, 1);
            return;
        }
        queue_[static_cast<size_t>(2 * queued_)] = heldSample_;
        queue_[static_cast<size_t>(2 * queued_ + 1)] = x;
        if (++queued_ == runFrames_) run();
        return;
    }
    // Out of turn: what waits goes first, in its order.
    settle();
    if (held_) {
        held_ = false;
        feed(heldRate_, heldSample_, 0);
    }
    if (channel == 0) {
        held_ = true;
        heldRate_ = rate;
        heldSample_ = x;
        return;
    }
    feed(rate, x, channel);
}

void R128Meter::setRate(int rate) {
    rate_ = rate;
    for (auto& c : converters_) c->configure(rate, kMeterRate, kConverterWidth);
    // One table serves every channel; it is rebuilt only for a new set-up.
    const Converter& first = *converters_[0];
    const int lanes = r128Kernels().lanes;
    if (!table_->builtFor(first) || table_->lanes() != lanes) table_->build(first, lanes);
    const PhaseTable* t = table_->builtFor(first) ? table_.get() : nullptr;
    for (auto& c : converters_) c->table = t;
    inBlocks_ = t != nullptr && t->patterns() > 0;
    inStep_ = Blocks{};
}

void R128Meter::feed(int rate, float sample, int channel) {
    const float x = measurable(sample, rate != kMeterRate);
    if (rate == kMeterRate) {
        filterAndGate(x, channel, 2);
        return;
    }
    if (rate != rate_) setRate(rate);
    // Converter 0 or 1 on its own leaves the two out of step.
    if (channel < 2) inBlocks_ = false;
    Converter& c = *converters_[static_cast<size_t>(channel)];
    c.push(x);
    while (c.isAboveThreshold()) filterAndGate(resample(c), channel, 2);
}

void R128Meter::settle() const {
    if (queued_ > 0) const_cast<R128Meter*>(this)->run();
}

void R128Meter::run() {
    const int frames = queued_;
    queued_ = 0;
    const bool converted = queueRate_ != kMeterRate;
    for (int i = 0; i < 2 * frames; ++i)
        queue_[static_cast<size_t>(i)] = measurable(queue_[static_cast<size_t>(i)], converted);
    int n0 = 0, n1 = 0;
    convertRun(frames, n0, n1);
    weighRun(n0, n1);
    storeRun(frames, n0, n1);
}

void R128Meter::convertRun(int frames, int& n0, int& n1) {
    const float* x = queue_.data();
    if (queueRate_ == kMeterRate) {
        for (int f = 0; f < frames; ++f) {
            out0_[static_cast<size_t>(f)] = x[2 * f];
            out1_[static_cast<size_t>(f)] = x[2 * f + 1];
            end0_[static_cast<size_t>(f)] = end1_[static_cast<size_t>(f)] = f + 1;
        }
        n0 = n1 = frames;
        return;
    }
    if (queueRate_ != rate_) setRate(queueRate_);
    Converter& c0 = *converters_[0];
    Converter& c1 = *converters_[1];
    n0 = n1 = 0;
    // (The run's frames never give more samples than the buffers hold: the
    // bounds only guard them.)
    if (inBlocks_) {
        n0 = n1 = convertInBlocks(c0, c1, inStep_, x, frames, out0_.data(), out1_.data(), end0_.data(),
                                  kRunOutputs);
        std::copy(end0_.begin(), end0_.begin() + frames, end1_.begin());
        return;
    }
    for (int f = 0; f < frames; ++f) {
        c0.push(x[2 * f]);
        while (n0 < kRunOutputs && c0.isAboveThreshold()) out0_[static_cast<size_t>(n0++)] = resample(c0);
        end0_[static_cast<size_t>(f)] = n0;
        c1.push(x[2 * f + 1]);
        while (n1 < kRunOutputs && c1.isAboveThreshold()) out1_[static_cast<size_t>(n1++)] = resample(c1);
        end1_[static_cast<size_t>(f)] = n1;
    }
}

int R128Meter::convertInBlocks(Converter& c0, Converter& c1, Blocks& state, const float* x, int frames,
                               float* out0, float* out1, int* ends, int room) {
    // One read position for both, kept in registers with the block.
    Blocks b = state;
    const PhaseTable& table = *c0.table;
    const int half = c0.halfWidth, lanes = table.lanes(), patterns = table.patterns();
    const int phases = c0.phases, stepIndex = c0.stepIndex, stepPhase = c0.stepPhase;
    constexpr int kMask = Converter::kRingSize - 1;
    int write = c0.write, index = c0.index, phase = c0.phase;
    int n = 0;
    // Computes the current block and gives out its outputs not given yet,
    // the last of them output n - 1.
    auto give = [&] {
        const size_t at = static_cast<size_t>((b.index - half) & kMask);
        float y0[32], y1[32];
        r128Kernels().block(table.block(b.pattern), table.span(), c0.ring.data() + at, c1.ring.data() + at,
                            y0, y1);
        for (int o = b.given; o < b.lanes; ++o) {
            out0[n - b.lanes + o] = y0[o];
            out1[n - b.lanes + o] = y1[o];
        }
        b.given = b.lanes;
    };
    for (int f = 0; f < frames; ++f) {
        c0.ring[static_cast<size_t>(write)] = c0.ring[static_cast<size_t>(write + Converter::kRingSize)] =
            x[2 * f];
        c1.ring[static_cast<size_t>(write)] = c1.ring[static_cast<size_t>(write + Converter::kRingSize)] =
            x[2 * f + 1];
        write = (write + 1) & kMask;
        while (n < room && ((write - index) & kMask) > half) {
            ++n;
            index += stepIndex;
            phase += stepPhase;
            if (phase >= phases) {
                phase -= phases;
                ++index;
            }
            index &= kMask;
            if (++b.lanes == lanes) {
                give();
                b.pattern = b.pattern + 1 == patterns ? 0 : b.pattern + 1;
                b.index = index;
                b.lanes = b.given = 0;
            }
        }
        ends[f] = n;
    }
    // The outputs of a block not complete yet: computed now (the lanes of
    // the outputs still to come read what the ring holds, and are not
    // taken), and again when the block is complete.
    if (b.lanes > b.given) give();
    state = b;
    c0.write = c1.write = write;
    c0.index = c1.index = index;
    c0.phase = c1.phase = phase;
    return n;
}

void R128Meter::weighRun(int n0, int n1) {
    int o = 0;
#if R128_SSE2
    // Channels 0 and 1 side by side, the histories in registers for the run.
    struct Stage {
        __m128d x1, x2, y1, y2;
        const double (&k)[5];
        Stage(const History& h, const double (&c)[5])
            : x1(_mm_loadu_pd(&h.x1[0])),
              x2(_mm_loadu_pd(&h.x2[0])),
              y1(_mm_loadu_pd(&h.y1[0])),
              y2(_mm_loadu_pd(&h.y2[0])),
              k(c) {}
        __m128d operator()(__m128d x) {
            __m128d old = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(k[1]), x1), _mm_mul_pd(_mm_set1_pd(k[2]), x2));
            old = _mm_sub_pd(old, _mm_mul_pd(_mm_set1_pd(k[4]), y2));
            const __m128d y = _mm_sub_pd(_mm_add_pd(old, _mm_mul_pd(_mm_set1_pd(k[0]), x)),
                                         _mm_mul_pd(_mm_set1_pd(k[3]), y1));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void keep(History& h) const {
            _mm_storeu_pd(&h.x1[0], x1);
            _mm_storeu_pd(&h.x2[0], x2);
            _mm_storeu_pd(&h.y1[0], y1);
            _mm_storeu_pd(&h.y2[0], y2);
        }
    };
    Stage shelf(shelf_, kShelf), highPass(highPass_, kHighPass);
    for (const int both = std::min(n0, n1); o < both; ++o) {
        const size_t i = static_cast<size_t>(o);
        const __m128 y =
            _mm_cvtpd_ps(highPass(shelf(_mm_cvtps_pd(_mm_setr_ps(out0_[i], out1_[i], 0.0f, 0.0f)))));
        out0_[i] = _mm_cvtss_f32(y);
        out1_[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
    }
    shelf.keep(shelf_);
    highPass.keep(highPass_);
#endif
    for (size_t c = 0; c < 2; ++c) {
        float* out = c == 0 ? out0_.data() : out1_.data();
        for (int j = o; j < (c == 0 ? n0 : n1); ++j)
            out[j] = static_cast<float>(
                biquad(kHighPass, highPass_, c, biquad(kShelf, shelf_, c, static_cast<double>(out[j]))));
    }
}

void R128Meter::storeRun(int frames, int n0, int n1) {
    // In the order the samples came, channel 0's samples of a frame before
    // channel 1's; but only the blocks, which channel 1 closes over both
    // rings, can tell: so each channel is stored in long stretches, channel
    // 0 up to the end of the frame in which channel 1 reaches its next
    // block, channel 1 up to that block.
    int o0 = 0, o1 = 0, f = 0;
    while (o0 < n0 || o1 < n1) {
        const int toBlock = kHop - positions_[1] % kHop;
        while (f < frames - 1 && end1_[static_cast<size_t>(f)] - o1 < toBlock) ++f;
        const int e0 = end0_[static_cast<size_t>(f)];
        const int m1 = std::min(end1_[static_cast<size_t>(f)] - o1, toBlock);
        put(0, out0_.data() + o0, e0 - o0);
        put(1, out1_.data() + o1, m1);
        o0 = e0;
        o1 += m1;
        if (f == frames - 1 && o1 == end1_[static_cast<size_t>(f)]) break;
    }
}

void R128Meter::put(int channel, const float* y, int n) {
    const size_t ch = static_cast<size_t>(channel);
    int& p = positions_[ch];
    float* ring = rings_.data() + ch * kRing;
    while (n > 0) {
        const int k = std::min(n, kHop - p % kHop);
        std::copy(y, y + k, ring + p);
        stale_[ch] |= 1u << (p / kHop);
        p += k;
        y += k;
        n -= k;
        if (p % kHop == 0) {
            if (channel == 1 && ringFull_) measureBlock(2);
            if (p == kRing) {
                p = 0;
                ringFull_ = true;
            }
        }
    }
}

void R128Meter::filterAndGate(float sample, int channel, int count) {
    if (channel < 0 || channel >= kChannels) return;
    settle();
    const size_t ch = static_cast<size_t>(channel);
    store(channel, biquad(kHighPass, highPass_, ch, biquad(kShelf, shelf_, ch, static_cast<double>(sample))),
          count);
}

void R128Meter::store(int channel, double y, int count) {
    const size_t ch = static_cast<size_t>(channel);
    int& p = positions_[ch];
    rings_[ch * kRing + static_cast<size_t>(p)] = static_cast<float>(y);
    stale_[ch] |= 1u << (p / kHop);
    if (channel == count - 1 && ringFull_ && (p + 1) % kHop == 0) measureBlock(count);
    if (++p == kRing) {
        p = 0;
        ringFull_ = true;
    }
}

void R128Meter::measureBlock(int count) {
    // The sum of the squares of whole rings, from the sums of their
    // quarters: only the quarters written since are summed again.
    const R128Kernels& k = r128Kernels();
    double s = 0.0;
    for (size_t c = 0; c < static_cast<size_t>(std::min(count, kChannels)); ++c) {
        const float* r = rings_.data() + c * kRing;
        for (int q = 0; q < 4; ++q)
            if (stale_[c] & (1u << q)) quarters_[c][static_cast<size_t>(q)] = k.squares(r + q * kHop, kHop);
        stale_[c] = 0;
        s += (quarters_[c][0] + quarters_[c][1]) + (quarters_[c][2] + quarters_[c][3]);
    }
    const double level = std::sqrt(s * (1.0 / 38400.0));
    const double u = static_cast<double>(offsets_.next() & 32767) / 32768.0;
    const double v = 2.0 * level + u;
    if (v >= static_cast<double>(kBins - 1)) {
        // Above the top bin: the octaves over kTopLevel, with the same
        // offset, so that the blocks' mean lands on their level.
        const double x = std::log2(level / kTopLevel) * kOverflowSteps + u;
        const int j = x < static_cast<double>(kOverflowBins - 1) ? static_cast<int>(std::max(x, 0.0))
                                                                 : kOverflowBins - 1;
        ++overflow_[static_cast<size_t>(j)];
        overflowed_ = true;
        ++blocks_;
        return;
    }
    int64_t index = 0;
    if (v > 0.0)  // NaN and negatives stay in bin 0
        index = static_cast<int64_t>(v);
    ++histogram_[index];
    filledLow_ = std::min(filledLow_, index);
    filledHigh_ = std::max(filledHigh_, index);
    ++blocks_;
}

// ---- loudness scale and gain search -----------------------------------------------------

float dbToLinear(float db) {
    const float sum = db + 87.99615f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(sum) * 0.05));
}

float linearToDb(float level) {
    const float lg =
        static_cast<float>(std::log(static_cast<double>(std::max(level, 0.000001f))) * 0.4342944758723105);
    return 20.0f * lg - 87.99615f;
}

double R128Meter::overflowLevel(int j) {
    return kTopLevel * std::exp2(static_cast<double>(j) / kOverflowSteps);
}

namespace {

// The blocks of a pass: the histogram's bins that hold any, ascending (the
// sums over them equal the sums over every bin: an empty bin adds exactly
// zero), then the overflow's, each with its level and count.
struct Filled {
    const int64_t* h = nullptr;
    std::vector<int32_t> bins;
    std::vector<std::pair<double, int64_t>> loud;
    bool empty() const { return bins.empty() && loud.empty(); }
};

Filled filledBins(const R128Meter& meter) {
    Filled out;
    out.h = meter.histogram();
    for (int32_t k = 0; k < R128Meter::kBins; ++k)
        if (out.h[k] != 0) out.bins.push_back(k);
    const int64_t* o = meter.overflow();
    for (int j = 0; j < R128Meter::kOverflowBins; ++j)
        if (o[j] != 0) out.loud.emplace_back(R128Meter::overflowLevel(j), o[j]);
    return out;
}

// Gated level of the programme scaled by `g`: the absolute gate, then the
// relative gate 10 dB under the loudness of the blocks above it.
float gatedLevel(const Filled& f, float g) {
    const float ga = dbToLinear(-70.0f);
    const float d = 0.5f * g;
    // Sum and count of the blocks above `gate`.
    auto above = [&](float gate, float& sum, int64_t& n) {
        for (int32_t k : f.bins) {
            const float level = static_cast<float>(k) * d;
            if (level > gate) {
                sum += level * level * static_cast<float>(f.h[k]);
                n += f.h[k];
            }
        }
        for (const auto& [unscaled, count] : f.loud) {
            const auto level = static_cast<float>(unscaled * static_cast<double>(g));
            if (level > gate) {
                sum += level * level * static_cast<float>(count);
                n += count;
            }
        }
    };
    float sumA = 0.0f;
    int64_t nA = 0;
    above(ga, sumA, nA);
    if (nA < 1) nA = 1;
    const float gr = dbToLinear(linearToDb(std::sqrt(sumA / static_cast<float>(nA))) - 10.0f);
    float sumR = 0.0f;
    int64_t nR = 0;
    above(gr, sumR, nR);
    if (nR < 1) nR = 1;
    return std::sqrt(sumR / static_cast<float>(nR));
}

constexpr float kMinGain = 1.0f / 4194304.0f;  // 2^-22
constexpr float kMaxGain = 8.0f - kMinGain;

}  // namespace

float r128FindGain(const R128Meter& meter, float target) {
    const Filled bins = filledBins(meter);
    const float t = dbToLinear(target);
    float g = 4.0f, s = 2.0f;
    for (int step = 0; step < 24; ++step) {
        const float v = gatedLevel(bins, g);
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
    auto off = [&](float gain) { return std::fabs(linearToDb(gatedLevel(bins, gain)) - target); };
    const float v1 = gatedLevel(bins, 1.0f);
    if (v1 > 0.0f && !bins.empty()) {
        float f = std::clamp(t / v1, kMinGain, kMaxGain);
        for (int i = 0; i < 8; ++i) {
            const float v = gatedLevel(bins, f);
            if (!(v > 0.0f)) break;
            f = std::clamp(f * t / v, kMinGain, kMaxGain);
        }
        const double apartDb = 20.0 * std::fabs(std::log10(static_cast<double>(f) / static_cast<double>(g)));
        if (off(f) < 0.05f && apartDb > 0.01) g = f;
    }
    return g;
}

float r128Loudness(const R128Meter& meter) {
    return linearToDb(gatedLevel(filledBins(meter), 1.0f));
}

int64_t r128GatedBlocks(const R128Meter& meter, float gain) {
    const int64_t* h = meter.histogram();
    const float ga = dbToLinear(-70.0f);
    const float d = 0.5f * gain;
    int64_t n = 0;
    for (int32_t k = 0; k < R128Meter::kBins; ++k)
        if (h[k] != 0 && static_cast<float>(k) * d > ga) n += h[k];
    const int64_t* o = meter.overflow();
    for (int j = 0; j < R128Meter::kOverflowBins; ++j)
        if (o[j] != 0 && static_cast<float>(R128Meter::overflowLevel(j) * static_cast<double>(gain)) > ga)
            n += o[j];
    return n;
}

}  // namespace brevant
