/*
 * Prepares each block for the per-channel kernel and hands spectrum rows to readers without a
 * lock. process brings the tables in line with block size and settings, runs the channels and
 * takes the lowest cut-off they report. A change of geometry sends it through collectShape, which
 * calls process again, nested, on noise; finishShape turns the sums into gains per bin. The call's
 * parameters are kept in members, so an object can serve only one call at a time.
 */
#include "dsp/restoration/rari_du_deri_duda.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/restoration/rari_du_deri_duda_column.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/windows.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr float kPi = 3.14159265f;

// Converting a double beyond the int range is undefined, so large values saturate first. The
// negated test also catches NaN, which comes out as -2000000000.
int truncate(double v) {
    if (!(v > -2.0e9 && v < 2.0e9)) return v > 0 ? 2000000000 : -2000000000;
    return static_cast<int>(v);
}

}  // namespace

HighsHistory::HighsHistory()
    : words_(new std::atomic<uint64_t>[static_cast<size_t>(kRings) * kRows * kRowWords]()),
      sequence_(new std::atomic<uint32_t>[static_cast<size_t>(kRings) * kRows]()) {}

// The count advances by a plain load and store, so a row may have only one writer at a time. Ring
// 2, row 5 is index 2 x 512 + 5 = 1029.
void HighsHistory::publishRow(int ring, int row, const float* values) {
    if (ring < 0 || ring >= kRings || row < 0 || row >= kRows) return;
    const size_t r = static_cast<size_t>(ring) * kRows + static_cast<size_t>(row);
    std::atomic<uint32_t>& seq = sequence_[r];
    const uint32_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    // Release on every word: a reader that sees a new word sees the odd count.
    std::atomic<uint64_t>* w = words_.get() + r * kRowWords;
    for (int i = 0; i < kRowWords; ++i) {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, values + 2 * i, 4);
        // Bin 512 is the last and has no partner, so word 256 carries zero in its upper half.
        if (2 * i + 1 < kRowBins) std::memcpy(&b, values + 2 * i + 1, 4);
        w[i].store(uint64_t(a) | uint64_t(b) << 32, std::memory_order_release);
    }
    seq.store(s + 2, std::memory_order_release);
}

bool HighsHistory::copyRow(int ring, int row, float* out, int count, int attempts) const {
    if (ring < 0 || ring >= kRings || row < 0 || row >= kRows || out == nullptr) return false;
    count = std::clamp(count, 0, kRowBins);
    const size_t r = static_cast<size_t>(ring) * kRows + static_cast<size_t>(row);
    const std::atomic<uint32_t>& seq = sequence_[r];
    const std::atomic<uint64_t>* w = words_.get() + r * kRowWords;
    for (int t = 0; t < std::max(attempts, 1); ++t) {
        const uint32_t s1 = seq.load(std::memory_order_acquire);
        if ((s1 & 1u) != 0) continue;
        for (int k = 0; k < count; k += 2) {
            const uint64_t v = w[k / 2].load(std::memory_order_acquire);
            const uint32_t a = uint32_t(v), b = uint32_t(v >> 32);
            std::memcpy(out + k, &a, 4);
            if (k + 1 < count) std::memcpy(out + k + 1, &b, 4);
        }
        // An unchanged count proves that no write began during the copy; otherwise out may mix two
        // rows and is copied again.
        if (seq.load(std::memory_order_relaxed) == s1) return true;
    }
    return false;
}

RariDuDeriDuda::RariDuDeriDuda(const RariDuDeriDudaSettings* s, int code, HighsHistory* h)
    : settings(s), history(h), jobCode(code) {
    bandWindow_.allocate(kMaxLength + 8);
    shapeGains_.allocate(2 * kMaxBins + 8);
    shapeIn_.allocate(kMaxBins + 8);
    shapeOut_.allocate(kMaxBins + 8);
    frameNorm_.allocate(kMaxLength + 8);
    noise_.allocate(static_cast<size_t>(2) * kChannels * kPlaneStride);
    work_.allocate(static_cast<size_t>(kChannels) * kPlaneStride);
    columns_ = std::make_unique<Column[]>(kChannels);
    for (int c = 0; c < kChannels; ++c) columns_[c].ratio.fill(0.0f);
    reset();
    sampleRate = 0.0f;
    setBlockBits(12);
    for (int k = 0; k < kMaxBins; ++k) shapeGains_[2 * k] = shapeGains_[2 * k + 1] = 1.0f;
}

RariDuDeriDuda::~RariDuDeriDuda() = default;

// Leaves shapeCounter and the remembered geometry alone, so a collected shape stays in use after a
// reset.
void RariDuDeriDuda::reset() {
    useAuxiliaryThreads = true;
    upperFrequency = 1000000.0f;
    channelFactor.fill(1.0f);
    detectedFrequency = publishedFrequency = followFrequency = -1.0f;
    columnCutoff_.fill(-1.0f);
}

void RariDuDeriDuda::buildFrameWindow(bool fine) {
    // Analysis and synthesis windows multiply to the normalised window (hop
    // 512); the fine form applies the normalised window twice (hop 256).
    make_normalized_window(frameWindow_.data(), kFrame, 512, false);
    if (!fine)
        for (float& v : frameWindow_) v = std::sqrt(std::max(0.0f, v));
    frameWindowFine_ = fine ? 1 : 0;
}

void RariDuDeriDuda::buildFrameNorm(bool fine) {
    // Frames of 1,024 at hop 512 (or 256); the first frame's first half and
    // the last frame's second half are not windowed, so the block's edges
    // are covered in full.
    const int N = length;
    std::fill(frameNorm_.data(), frameNorm_.data() + N, 0.0f);
    const int hop = fine ? 256 : 512;
    // Both counts make the last frame end at N: 4,096 samples take 13 fine or 7 coarse frames, the
    // last starting at 3,072.
    const int frames = fine ? (N - 768) / 256 : (N - 1024) / 512 + 1;
    for (int i = 0; i < frames; ++i) {
        const int f = hop * i;
        for (int k = 0; k < kFrame; ++k) {
            float w = frameWindow_[static_cast<size_t>(k)];
            if ((k < 512 && f == 0) || (k >= 512 && f + kFrame >= N)) w = 1.0f;
            frameNorm_[static_cast<size_t>(f + k)] += w * w;
        }
    }
    for (int k = 0; k < N; ++k) frameNorm_[k] = frameNorm_[k] > 1e-6f ? 1.0f / frameNorm_[k] : 0.0f;
    frameCount_ = frames;
    normExponent_ = order;
    normFine_ = fine ? 1 : 0;
}

int RariDuDeriDuda::binOf(float hz, int n2) const {
    // hz x n2 / rate, truncated, within 0 .. n2 / 2
    const double b = static_cast<double>(hz) * n2 / std::max(1.0f, sampleRate);
    return std::clamp(truncate(b), 0, n2 / 2);
}

// Every channel must be done on return, because process then reads columnCutoff_. Only the path on
// the caller flips toggle, so successive calls there alternate the channel order.
void RariDuDeriDuda::runChannels(WorkerGrid* grid, int row, int channels, uint8_t& toggle) {
    if (useAuxiliaryThreads && grid != nullptr && row >= 0) {
        uint8_t unused = 0;
        grid->dispatch(row, jobCode, channels, true, unused);
        return;
    }
    const bool descending = toggle != 0;
    toggle = descending ? 0 : 1;
    for (int j = 0; j < channels; ++j) processChannel(descending ? channels - 1 - j : j);
}

void RariDuDeriDuda::process(const StageContext* transformSet, WorkerGrid* grid, int row,
                             const BlockDesc& block, const float* input, float* output, bool differenceOnly,
                             int channels, uint8_t& toggle, bool nested, bool recordHistory, PassRelay* relay,
                             int relayWorker, int relayStep) {
    if (settings == nullptr) return;
    const RariDuDeriDudaSettings& s = *settings;
    channels = std::clamp(channels, 1, kChannels);
    const auto passThrough = [&] {
        if (input == output) return;
        for (int c = 0; c < channels; ++c)
            std::memcpy(output + static_cast<size_t>(kPlaneStride) * c,
                        input + static_cast<size_t>(kPlaneStride) * c,
                        sizeof(float) * static_cast<size_t>(std::max(0, block.length)));
    };
    // 1. history ring
    if (history != nullptr) {
        const int p = history->position.load(std::memory_order_relaxed);
        historyRow_ = p;
        history->positionCopy = p;
        // historyAdvance still holds the step an earlier call left, as it is cleared only further
        // down. The double modulo keeps the position within 0 .. 511 for negative steps too: 1 - 3
        // = -2 becomes 510.
        history->position.store(
            ((p + historyAdvance) % HighsHistory::kRows + HighsHistory::kRows) % HighsHistory::kRows,
            std::memory_order_release);
    }
    relay_ = relay;
    relayWorker_ = relayWorker;
    relayStep_ = relayStep;
    (void)transformSet;  // each channel transforms in its own work area

    // 3. geometry
    const int e = block.exponent;
    if (e < kMinExponent || e > kMaxExponent) {
        passThrough();
        return;
    }
    sampleRate = block.rate;
    if (e != order) setBlockBits(e);
    overlap_ = block.overlap;
    blockWeight_ = block.windows != nullptr ? block.windows->flooredRamp() : nullptr;
    blockWeightReciprocal_ = block.windows != nullptr ? block.windows->inverseRamp() : nullptr;
    const int L = length;
    const float A = std::isfinite(s.generationAbove) ? s.generationAbove : 9200.0f;

    // 4. bin limits, with the band width from before the window rebuild
    const int H = std::max(0, truncate(0.5 / std::max(1.0f, sampleRate) * A * L));
    const double top = sampleRate > 0.0f ? static_cast<double>(L) * upperFrequency / sampleRate : 1e9;
    // A band that starts at L / 4 - bandBins ends at L / 4, which doubling carries to L / 2, the
    // last bin.
    const int M = truncate(std::min(static_cast<double>(L / 4 - bandBins), top));

    // 5. overlap-add norms of the frame forms, frame windows
    const bool fine = s.fineWindow != 0;
    if ((fine ? 1 : 0) != frameWindowFine_) {
        buildFrameWindow(fine);
        // The norm is summed from the frame window, so a new window makes it stale even at the
        // same block size.
        normExponent_ = -1;
    }
    if (e != normExponent_ || (fine ? 1 : 0) != normFine_) {
        if (e > 10)
            buildFrameNorm(fine);
        else {
            normExponent_ = e;
            normFine_ = fine ? 1 : 0;
        }
    }

    // 6. band window
    const int width = std::clamp(s.bandWidth, 1, 1024);
    bool rebuilt = false;
    if (width != windowWidth_ || e != windowExponent_) {
        windowWidth_ = width;
        windowExponent_ = e;
        std::fill(bandWindow_.data(), bandWindow_.data() + L, 0.0f);
        // The width is given for 4,096 samples and scaled to L: width 32 at L = 2,048 gives 2 x 16
        // = 32 bins. The window below peaks at the middle bin and stays above zero at its ends;
        // with bandBins 2 it is 0.5, 1, 0.5.
        bandBins = 2 * truncate(static_cast<double>(width) * L / 4096.0 + 0.5);
        for (int j = 0; j <= bandBins; ++j)
            bandWindow_[j] = 0.5f + 0.5f * std::cos(kPi * (2.0f * (j + 1) / (bandBins + 2) - 1.0f));
        rebuilt = true;
    }

    // 7. shape restart
    const float distance = std::isfinite(s.bandDistance) ? s.bandDistance : 0.5f;
    // The measured response belongs to these values, so a difference in one of them restarts the
    // collection. The finite check on distance matters here: NaN never equals itself and would
    // restart it at every block.
    if (rebuilt || block.overlap != shapeOverlap_ || e != shapeExponent_ || distance != shapeDistance_ ||
        H != shapeFirst_ || M != shapeLast_) {
        shapeOverlap_ = block.overlap;
        shapeExponent_ = e;
        shapeDistance_ = distance;
        shapeFirst_ = H;
        shapeLast_ = M;
        shapeCounter = 0;
    }
    firstBin = H;
    lastBin = M;

    // 8. shape collection
    if (!nested) {
        // A nested call must not collect, or it would recurse without end. The blocking form
        // finishes the collection inside this block; the other does one round a block and passes
        // the input through meanwhile, 65 blocks for stereo (65 x 2 = 130 > 128).
        if (s.blockDuringShape) {
            while (shapeCounter >= 0) collectShape(transformSet, grid, row, block, channels, toggle);
        } else if (shapeCounter >= 0) {
            collectShape(transformSet, grid, row, block, channels, toggle);
            passThrough();
            return;
        }
    }

    // 10. edges of the final highpass
    startFrequency_ = A;
    const float B = fine ? 1.25f * A : (std::isfinite(s.slopeUpTo) ? s.slopeUpTo : 11025.0f);
    if (followFrequency > 0.0f && s.followDelossifier != 0) {
        lowerEdge = std::max(A, followFrequency);
        upperEdge = std::max(B, 0.9f * followFrequency);
    } else {
        lowerEdge = A;
        upperEdge = B;
    }

    // 11.
    nested_ = nested;
    // Set only after the collection, whose nested call stores its noise areas in the same fields.
    input_ = input;
    output_ = output;
    differenceOnly_ = differenceOnly;
    recordHistory_ = recordHistory;
    historyAdvance = 0;
    for (int c = 0; c < channels; ++c) columnCutoff_[static_cast<size_t>(c)] = -1.0f;

    // 12. the channels
    runChannels(grid, row, channels, toggle);

    // The nested pass runs on noise, so its cut-offs must not replace those of the signal.
    if (!nested) {
        // The lowest cut-off any channel found, whatever order they ran in.
        float lowest = -1.0f;
        // A channel at -1 found none and is skipped: -1, 16,000 and 15,500 give 15,500.
        for (int c = 0; c < channels; ++c) {
            const float v = columnCutoff_[static_cast<size_t>(c)];
            if (v >= 0.0f && (lowest < 0.0f || v < lowest)) lowest = v;
        }
        detectedFrequency = lowest;
        publishedFrequency = lowest;
    }
}

void RariDuDeriDuda::collectShape(const StageContext* transformSet, WorkerGrid* grid, int row,
                                  const BlockDesc& block, int channels, uint8_t& toggle) {
    const int L = length;
    const int half = L / 2;
    float* in = noise_.data();
    float* out = noise_.data() + static_cast<size_t>(kChannels) * kPlaneStride;
    // Borrows channel 0's transform area, which works only because no channel is running before or
    // after the nested process call.
    float* work = columns_[0].fftWork.data();
    if (shapeCounter == 0) {
        std::fill(shapeIn_.data(), shapeIn_.data() + half + 1, 0.0f);
        std::fill(shapeOut_.data(), shapeOut_.data() + half + 1, 0.0f);
    }
    // Pink noise through the block window, per channel; channel c always
    // takes the same part of the sequence, whichever order the passes run.
    toggle = toggle != 0 ? 0 : 1;
    for (int c = 0; c < channels; ++c) {
        float* x = in + static_cast<size_t>(kPlaneStride) * c;
        for (int i = 0; i < L; ++i) {
            const float w = blockWeight_ != nullptr ? blockWeight_[i] : 1.0f;
            x[i] = static_cast<float>((random_.next() % 32768) - 16384) * w;
        }
        fft_forward_inplace(order, x, work);
        for (int k = 0; k <= half; ++k) {
            // Amplitude falls with the root of the bin, so power falls as 1 / k: bin 1 gets 10,
            // bin 100 gets 1. Bin 0 counts as 1 to avoid dividing by zero.
            const float g = 10.0f / std::sqrt(static_cast<float>(std::max(k, 1)));
            x[2 * k] *= g;
            x[2 * k + 1] *= g;
        }
        // The half + 1 pairs need length + 2 floats per plane. The last bin of a real signal has
        // no imaginary part.
        x[2 * half + 1] = 0.0f;
        for (int k = 0; k <= half; ++k) shapeIn_[k] += std::hypot(x[2 * k], x[2 * k + 1]);
        fft_inverse_inplace(order, x, work);
    }
    // Asks for the generated part alone, so the noise itself does not enter the output sums, and
    // records no history rows.
    process(transformSet, grid, row, block, in, out, true, channels, toggle, true, false, relay_,
            relayWorker_, relayStep_);
    for (int j = 0; j < channels; ++j) {
        float* y = out + static_cast<size_t>(kPlaneStride) * j;
        fft_forward_inplace(order, y, work);
        y[2 * half + 1] = 0.0f;
        for (int k = 0; k <= half; ++k) shapeOut_[k] += std::hypot(y[2 * k], y[2 * k + 1]);
    }
    shapeCounter += channels;
    if (shapeCounter > kShapeSteps) finishShape();
}

void RariDuDeriDuda::finishShape() {
    shapeCounter = -1;
    const int half = length / 2;
    float* ratio = shapeOut_.data();
    // Both sums cover the same channel-blocks, so no averaging is needed: 6 in and 3 out give 2. A
    // bin without output gets 1.
    for (int k = 0; k <= half; ++k) ratio[k] = ratio[k] > 0.0f ? shapeIn_[k] / ratio[k] : 1.0f;
    const float d = shapeDistance_;
    // The smoothing radius is a sixteenth of the band, less for distances under 0.5: with 128
    // bins, 0.5 gives 8 and 0.25 gives 4.
    const int R = std::max(
        0, truncate(bandBins * 0.0625 / std::max(1.0, 0.5 / std::max(1e-6, static_cast<double>(d)))));
    float m = 10.0f;
    const bool single = settings->singleBand;
    for (int k = 0; k <= half; ++k) {
        double sw = 0.0, swr = 0.0;
        for (int j = std::max(0, k - R); j <= std::min(half, k + R); ++j) {
            const double w = 0.5 + 0.5 * std::cos((j - k) * 3.14159265358979 / (R + 1));
            sw += w;
            swr += w * ratio[j];
        }
        // Dividing by the summed weights keeps the average right at the spectrum's ends, where
        // part of the window is cut off.
        float sm = static_cast<float>(swr / sw);
        // Keeps a high neighbour from lifting a bin beyond twice its own ratio.
        sm = std::min(sm, 2.0f * ratio[k]);
        m = std::min(m, sm);
        shapeGains_[2 * k] = shapeGains_[2 * k + 1] = single ? 1.0f : 0.5f * sm;
    }
    // Needs its own loop, as m is the minimum over the whole spectrum only now. With m = 0.2 no
    // gain exceeds 0.8, in the single-band form too.
    for (int k = 0; k <= half; ++k) {
        shapeGains_[2 * k] = std::min(shapeGains_[2 * k], 4.0f * m);
        shapeGains_[2 * k + 1] = shapeGains_[2 * k];
    }
}

}  // namespace brevant
