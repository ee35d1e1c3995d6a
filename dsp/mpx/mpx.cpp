#include "dsp/mpx/mpx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr int kBuffers = 14;

// The transform work and spectrum slot of a segment: the second half its
// own, the first half and the whole block the other.
int slotOf(int segment) {
    return segment == 2 ? 1 : 0;
}

}  // namespace

Mpx::Mpx(bool withBuffers) {
    Mpx::reset();
    if (withBuffers) (void)makeBuffers();
}

Mpx::~Mpx() {
    for (float* w : work_) free_fft_work_buffer(w);
}

bool Mpx::makeBuffers() {
    std::lock_guard<std::mutex> lock(makeMutex_);
    if (ready_.load(std::memory_order_relaxed)) return true;
    try {
        memory_.allocate(static_cast<size_t>(kBuffers) * kBufferFloats);
        spectrum_.allocate(static_cast<size_t>(kSegmentSlots + 1) * kBufferFloats);
        hilbert_.allocate(4 * static_cast<size_t>(kBufferFloats));
        weights_.allocate(3 * static_cast<size_t>(kBufferFloats));
        lowpass_ = std::make_unique<LowpassStream>(kRdsCutoffHz, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (float*& w : work_)
        if (w == nullptr && (w = alloc_fft_work_buffer()) == nullptr) return false;
    float* m = memory_.data();
    float** buffers[kBuffers] = {
        &auxWhole,   &auxSplit,       &subWhole,         &subSplit,  &subPrevious,
        &quadWhole,  &quadSplit,      &quadPrevious,     &composite, &compositePrevious,
        &correction, &correctionTail, &correctionOutput, &rdsPart};
    for (int b = 0; b < kBuffers; ++b) *buffers[b] = m + static_cast<size_t>(b) * kBufferFloats;
    ready_.store(true, std::memory_order_release);
    return true;
}

void Mpx::reset() {
    Audio::reset();
    ssb = multipath = rfMeasure = seamFlag = driverFlagA = 0;
    compositeUsed = 0;
    correctionReady = 0;
    ssbType = 3;
    multipathLevel = 1.0f;
    correctionCutoff = 16000.0f;
    pilot = stereoSinNow = stereoCosNow = rdsCarrierNow = rdsSymbol = rdsSignal = 0.0f;
    if (hasBuffers()) std::fill(memory_.data(), memory_.data() + memory_.size(), 0.0f);
    tailLive_ = false;
    tailLength_ = tailOverlap_ = 0;
    polar = 0;
}

void Mpx::generateBlock(const BlockDesc& desc, RdsData& rds, const float* additional) {
    if (desc.exponent != order) setFftOrder(desc.exponent);
    quadDesc = &desc;
    const float rate = desc.rate;
    sampleRate = rate;
    lowpass_->rate = rate;
    blockWindow = desc.windows ? desc.windows->analysisWindow() : nullptr;
    const int n = std::min(desc.length, kMaxLength);
    const int e = std::clamp(desc.overlap, 0, n);
    rds.rebuildTables(rate);

    // Each component only where the rate carries it: pilot below Nyquist and
    // clear of its alias, the stereo subcarrier with its upper sideband, RDS
    // from 120 kHz on (its band ends at 59.4 kHz; the level budget gives it
    // its share from that rate on).
    const float pilotHz = static_cast<float>(rds.pilotHz.load());
    const float stereoHz = rds.getPilotMode() ? pilotHz : 2.0f * pilotHz;
    float pilotGate = rate > 2.0f * pilotHz ? 1.0f : 0.0f;
    float stereoGate = rate > 3.0f * stereoHz ? 1.0f : 0.0f;
    float rdsGate = rate >= 120000.0f * pilotHz / 19000.0f ? 1.0f : 0.0f;
    if (!stereoOn) {
        pilot = stereoSinNow = stereoCosNow = 0.0f;
        pilotGate = stereoGate = 0.0f;
    }
    if (!rdsOn) {
        rdsCarrierNow = 0.0f;
        rdsGate = 0.0f;
    }
    const float* w = blockWindow;
    auto win = [w](int i) { return w ? w[i] : 1.0f; };

    for (int i = 0; i < e; ++i) {
        const int from = n - e + i;
        subPrevious[i] = subWhole[i];
        subWhole[i] = subSplit[i] = subWhole[from];
        quadPrevious[i] = quadWhole[i];
        quadWhole[i] = quadSplit[i] = quadWhole[from];
        compositePrevious[i] = composite[i];
        composite[i] = composite[from];
        rdsPart[i] = rdsPart[from];
        auxWhole[i] = auxSplit[i] = 0.5f * win(i) * composite[i];
        correction[i] = 0.0f;
    }
    const float pilotScale = pilotLevelOf(pilotLevel) * kPercentScale;
    const float rdsVolume = rdsLevelOf(rdsLevel);
    for (int i = e; i < n; ++i) {
        subPrevious[i] = subWhole[i];
        subWhole[i] = subSplit[i] = stereoSinNow;
        quadPrevious[i] = quadWhole[i];
        quadWhole[i] = quadSplit[i] = stereoCosNow;
        float rdsTerm = 0.0f;
        if (rdsOn) {
            rdsSymbol = lowpass_->step(rdsSymbol);
            rdsSignal = rdsSymbol * kRdsScale * rdsCarrierNow * rdsVolume;
            rdsTerm = rdsSignal;
        }
        const float c = (additional ? additional[i - e] : 0.0f) + pilotScale * pilot + rdsTerm;
        compositePrevious[i] = composite[i];
        composite[i] = c;
        rdsPart[i] = rdsTerm;
        auxWhole[i] = auxSplit[i] = win(i) * 0.5f * c;
        if (stereoOn || rdsOn) {
            const CarrierSample s = rds.signalStep();
            pilot = s.pilot * pilotGate;
            stereoSinNow = s.stereoSin * stereoGate;
            stereoCosNow = s.stereoCos * stereoGate;
            rdsCarrierNow = s.rdsCarrier * rdsGate;
            rdsSymbol = s.rdsSymbol;
        }
        correction[i] = 0.0f;
    }
    crossfadeEdges(n);
    polar = rds.getPilotMode() ? 1 : 0;
}

void Mpx::crossfadeEdges(int n) {
    const int l = order < 10 ? 16 : order == 10 ? 24 : 32;
    const bool doubled = ssb && seamFlag;
    const int f = doubled ? 8 * l : 4 * l;
    const int o = f / (doubled ? 2 : 4);
    if (f != fadeLength_ || o != fadeOffset_) {
        fadeLength_ = f;
        fadeOffset_ = o;
        for (int j = 0; j < f; ++j) {
            const float x = std::clamp(static_cast<float>(j - o) / static_cast<float>(f - o), 0.0f, 1.0f);
            fadeTable_[j] = 0.5f + 0.5f * std::cos(3.14159265f * x);
        }
    }
    if (2 * f > n) return;
    const int h = n / 2;
    for (float* x : {subSplit, quadSplit, auxSplit}) {
        for (int j = 0; j < f; ++j) {
            const float t = fadeTable_[j];
            x[j] = x[j] * (1.0f - t) + x[h + j] * t;
            x[n - 1 - j] = x[n - 1 - j] * (1.0f - t) + x[h - 1 - j] * t;
        }
    }
}

void Mpx::beginBlock(const BlockDesc& desc, const Mpx& source) {
    if (desc.exponent != order) setFftOrder(desc.exponent);
    quadDesc = &desc;
    sampleRate = desc.rate;
    lowpass_->rate = desc.rate;
    blockWindow = desc.windows ? desc.windows->analysisWindow() : nullptr;
    const size_t n = static_cast<size_t>(std::clamp(desc.length, 0, kMaxLength));
    const size_t bytes = sizeof(float) * n;
    std::memcpy(auxWhole, source.auxWhole, bytes);
    std::memcpy(auxSplit, source.auxSplit, bytes);
    std::memcpy(subWhole, source.subWhole, bytes);
    std::memcpy(subSplit, source.subSplit, bytes);
    std::memcpy(subPrevious, source.subPrevious, bytes);
    std::memcpy(quadWhole, source.quadWhole, bytes);
    std::memcpy(quadSplit, source.quadSplit, bytes);
    std::memcpy(composite, source.composite, bytes);
    std::memcpy(compositePrevious, source.compositePrevious, bytes);
    std::memcpy(rdsPart, source.rdsPart, bytes);
    std::fill(correction, correction + n, 0.0f);
    compositeUsed = 0;
    correctionReady = 0;
    polar = source.polar;
}

void Mpx::assemble(float* planes, int stride, int samples, int factor, bool clipperFlag, bool withRds) {
    assembleSegment(3, planes, planes + stride, samples, factor, clipperFlag);
    if (withRds || !rdsOn) return;
    // The composite addition without its RDS share (added whole in every mode).
    const int total = std::min(samples * factor, kMaxLength);
    const float* w = blockWindow;
    for (int i = 0; i < total; ++i) planes[i] -= (w ? w[i] : 1.0f) * 0.5f * rdsPart[i];
}

void Mpx::assembleSegment(int segment, float* left, const float* right, int n, int m, bool compositeFlag) {
    const int total = std::min(n * m, kMaxLength);
    const bool whole = segment == 3;
    const int count = whole ? total : total / 2;
    const int start = segment == 2 ? count : 0;
    const float* carrier = (whole ? subWhole : subSplit) + start;
    const float* quad = (whole ? quadWhole : quadSplit) + start;
    const float* aux = (whole ? auxWhole : auxSplit) + start;
    float* l = left + start;
    const float* r = right + start;

    if (!windowOption || !rdsInUse) {
        if (compositeFlag) {
            // The clipper's correction signal on the stereo carrier's cosine.
            compositeUsed = 1;
            const float* level = correctionOutput + start;
            for (int i = 0; i < count; ++i)
                l[i] = (l[i] + r[i]) + (l[i] - r[i]) * carrier[i] + level[i] * quad[i] + aux[i];
        } else {
            for (int i = 0; i < count; ++i) l[i] = (l[i] + r[i]) + (l[i] - r[i]) * carrier[i] + aux[i];
        }
        return;
    }
    if (ssbType == 4) {
        hilbertPair(segment, l, r, count);
        const float* hl = hilbert_.data() + (segment == 2 ? 2 * kBufferFloats : 0);
        const float* hr = hl + kBufferFloats;
        for (int i = 0; i < count; ++i)
            l[i] = (l[i] + r[i]) + (l[i] - r[i]) * carrier[i] - (hl[i] - hr[i]) * quad[i] + aux[i];
        return;
    }
    for (int i = 0; i < count; ++i) l[i] = (l[i] + r[i]) + (l[i] - r[i]) * carrier[i];
    filterSubcarrier(segment, l, count);
    for (int i = 0; i < count; ++i) l[i] += aux[i];
}

void Mpx::hilbertPair(int segment, const float* l, const float* r, int n) {
    int e = 0;
    while ((1 << e) < n) ++e;
    float* hl = hilbert_.data() + (segment == 2 ? 2 * kBufferFloats : 0);
    float* hr = hl + kBufferFloats;
    float* work = work_[slotOf(segment)];
    for (auto [src, dst] : {std::pair{l, hl}, std::pair{r, hr}}) {
        fft_forward(e, src, dst, work);
        for (int k = 0; k <= n / 2; ++k) {
            const float re = dst[2 * k], im = dst[2 * k + 1];
            dst[2 * k] = im;
            dst[2 * k + 1] = -re;
        }
        fft_inverse_inplace(e, dst, work);
    }
}

void Mpx::filterSubcarrier(int segment, float* x, int n) {
    int e = 0;
    while ((1 << e) < n) ++e;
    // Each half its own table, so the two halves never build one together.
    const int slot = segment == 3 ? 0 : segment;
    float* weight = weights_.data() + static_cast<size_t>(slot) * kBufferFloats;
    const float r = sampleRate;
    const int half = n / 2;
    const double perHz = static_cast<double>(n) / r;
    const double c = 38000.0 * perHz, s = 18000.0 * perHz;
    const double lo = c - s, hi = c + s;
    if (weightRate_[slot] != r || weightMode_[slot] != ssbType || weightLength_[slot] != n) {
        weightRate_[slot] = r;
        weightMode_[slot] = ssbType;
        weightLength_[slot] = n;
        double v = 500.0 * perHz, u = 12666.67 * perHz;
        if (ssbType == 1) {
            v = 250.0 * perHz;
            u = 1000.0 * perHz;
        } else if (ssbType == 3) {
            v = 10000.0 * perHz;
        }
        std::fill(weight, weight + half + 1, 1.0f);
        auto set = [&](int k, double value) {
            if (k >= 0 && k <= half) weight[k] = static_cast<float>(value);
        };
        const int lowEdge = static_cast<int>(c - u);
        for (int k = static_cast<int>(lo); k < lowEdge; ++k) set(k, 2.0);
        for (int k = lowEdge; k < static_cast<int>(c - v); ++k)
            set(k, 2.0 - std::pow((k - lowEdge) / (u - v), 1.5));
        for (int k = static_cast<int>(c + v) + 1; k <= static_cast<int>(c + u); ++k)
            set(k, std::pow(std::clamp(1.0 - (k - (c + v)) / (u - v), 0.0, 1.0), 1.5));
        for (int k = static_cast<int>(c + u) + 1; k <= static_cast<int>(hi); ++k) set(k, 0.0);
    }
    float* bins = spectrum_.data() + static_cast<size_t>(slotOf(segment)) * kBufferFloats;
    float* work = work_[slotOf(segment)];
    fft_forward(e, x, bins, work);
    const int from = std::max(0, 8 * (static_cast<int>(lo) / 8));
    const int to = std::min({8 * (static_cast<int>(hi) / 8) + 8, n, half + 1});
    for (int k = from; k < to; ++k) {
        bins[2 * k] *= weight[k];
        bins[2 * k + 1] *= weight[k];
    }
    fft_inverse(e, bins, x, work);
}

void Mpx::lowpassCorrection(int part, float* spectrum, float* work) {
    const int n = part == 3 ? length : length / 2;
    int e = 0;
    while ((1 << e) < n) ++e;
    float* C = correction + (part == 2 ? n : 0);
    fft_forward(e, C, spectrum, work);
    int top = (static_cast<int>(correctionCutoff / sampleRate * static_cast<float>(n)) + 4) / 8 * 8;
    top = std::clamp(top, 0, n / 2 + 1);
    const int g = std::max(0, top - std::min(n / 128, 20));
    const int h = top - g;
    const float s = 1.0f / static_cast<float>(h + 1);
    for (int j = 0; j < h; ++j) {
        const float f = std::sqrt(std::sqrt(std::max(0.0f, 1.0f - static_cast<float>(j + 1) * s)));
        spectrum[2 * (g + j)] *= f;
        spectrum[2 * (g + j) + 1] *= f;
    }
    std::fill(spectrum + 2 * top, spectrum + n + 2, 0.0f);
    fft_inverse(e, spectrum, C, work);
}

namespace {

struct OverlapGeometry {
    int L, V;
    const float* w1;
    const float* w2;
};

OverlapGeometry overlapOf(const BlockDesc& d) {
    const int L = std::clamp(d.length, 0, Mpx::kMaxLength);
    return {L, std::clamp(d.overlap, 0, L / 2), d.windows ? d.windows->plain(1) : nullptr,
            d.windows ? d.windows->plain(2) : nullptr};
}

}  // namespace

void Mpx::overlapHead(const BlockDesc& quadDesc, const float* tail) {
    const OverlapGeometry g = overlapOf(quadDesc);
    const int L = g.L, V = g.V;
    const float* w1 = g.w1;
    auto W1 = [w1](int i) { return w1 ? w1[i] : 1.0f; };
    float* out = correctionOutput;
    const float* c = correction;
    if (tail == nullptr) {
        for (int i = 0; i < V; ++i) out[i] = c[i] * W1(i);
        return;
    }
    for (int i = 0; i < V; ++i) out[i] = tail[L - V + i] * W1(L - V + i) + c[i] * W1(i);
}

void Mpx::overlapCorrection(const BlockDesc& quadDesc) {
    lowpassCorrection(3, spectrum_.data() + static_cast<size_t>(kSegmentSlots) * kBufferFloats,
                      work_[kSegmentSlots]);
    const OverlapGeometry g = overlapOf(quadDesc);
    const int L = g.L, V = g.V;
    const float* w2 = g.w2;
    auto W2 = [w2](int i) { return w2 ? w2[i] : 1.0f; };
    float* out = correctionOutput;
    const float* c = correction;
    overlapHead(quadDesc, correctionTail);
    std::copy(c + L - V, c + L, correctionTail + L - V);
    std::copy(c + V, c + L - V, out + V);
    for (int i = 0; i < V; ++i) out[L - V + i] = c[L - V + i] * W2(L - V + i);
}

bool Mpx::carryCorrection(Mpx& keeper) {
    correctionReady = 0;
    const bool own = compositeUsed != 0 && quadDesc != nullptr;
    const OverlapGeometry g = quadDesc ? overlapOf(*quadDesc) : OverlapGeometry{0, 0, nullptr, nullptr};
    const int L = g.L, V = g.V;
    const bool carried =
        quadDesc != nullptr && keeper.tailLive_ && keeper.tailLength_ == L && keeper.tailOverlap_ == V;
    keeper.tailLive_ = false;
    if (!own && !carried) return false;
    if (own) {
        overlapHead(*quadDesc, carried ? keeper.correctionTail : nullptr);
        std::copy(correction + L - V, correction + L, keeper.correctionTail + L - V);
        keeper.tailLive_ = true;
        keeper.tailLength_ = L;
        keeper.tailOverlap_ = V;
    } else {
        // A block without a correction signal of its own carries the
        // previous block's tail alone.
        const float* w1 = g.w1;
        std::fill(correctionOutput, correctionOutput + L, 0.0f);
        for (int i = 0; i < V; ++i)
            correctionOutput[i] = keeper.correctionTail[L - V + i] * (w1 ? w1[L - V + i] : 1.0f);
    }
    correctionReady = 1;
    return true;
}

}  // namespace brevant
