#include "core/chain/final_clipper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/stage/stage_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

namespace {

// The interval's peak without its infinite samples: one would hold the
// excess at infinity, and the next interval's slope (infinity less
// infinity) would make every later gain a non-number.
float finitePeak(const float* delay, int writeIndex, int mask, int interval) {
    float u = 0.0f;
    for (int k = 1; k <= interval; ++k) {
        const float v = std::fabs(delay[static_cast<size_t>((writeIndex - k) & mask)]);
        if (v <= std::numeric_limits<float>::max()) u = std::max(u, v);
    }
    return u;
}

// The inverse window, held to 10 where the window falls below a tenth: the
// stages before leave residues of a few percent of the signal near the
// block's edges, which the exact inverse (up to millions there) would turn
// into peaks far over the clip level.
float unwindow(float inverse) {
    return std::min(inverse, 10.0f);
}

}  // namespace

FinalClipperCore::FinalClipperCore() = default;

void FinalClipperCore::prepare() {
    lookaheadCount = lookahead;
    invInterval = interval > 0 ? 1.0f / static_cast<float>(interval) : 0.0f;
    int32_t length = lookahead / 2;
    if (length < 0 || length > kDelayCapacity) length = kDelayCapacity;
    if (length == delayLength) return;
    delayLength = length;
    delayMask = length - 1;
    delay.fill(0.0f);
    peaks.fill(0.0f);
    writeIndex = 0;
    peakIndex = 0;
    excess = 0.0f;
    excessIncrement = 0.0f;
    intervalCounter = -1;
}

float FinalClipperCore::processSample(float x, float& gain) {
    const float y = delay[static_cast<size_t>(writeIndex)];
    delay[static_cast<size_t>(writeIndex)] = x;
    if (++intervalCounter >= interval) {
        float u = 0.0f;
        for (int k = 1; k <= interval; ++k)
            u = std::max(u, std::fabs(delay[static_cast<size_t>((writeIndex - k) & delayMask)]));
        if (u > std::numeric_limits<float>::max())
            u = finitePeak(delay.data(), writeIndex, delayMask, interval);
        closeInterval(u);
    }
    excess += excessIncrement;
    gain = 32767.0f / (32767.0f + excess);
    writeIndex = (writeIndex + 1) & delayMask;
    return gain * y;
}

void FinalClipperCore::closeInterval(float u) {
    intervalCounter = 0;
    const int p = peakIndex;
    const auto at = [&](int k) -> float& { return peaks[static_cast<size_t>((p - k) & (kPeaks - 1))]; };
    at(0) = u;
    at(1) = std::max(at(1), u * 0.5f);
    at(1) = std::max(at(1), at(2) * 0.5f);
    const float target = std::max(0.0f, std::max({at(0), at(1), 0.0f}) - 32767.0f);
    peakIndex = (p + 1) & (kPeaks - 1);
    excessIncrement = (target - excess) * invInterval;
}

// Largest magnitude of the `interval` samples before the write position (a
// maximum is exact in any order).
float FinalClipperCore::intervalPeak() const {
    float u = 0.0f;
    int k = std::min(interval, delayLength);
    if (interval > delayLength) {
        // Wraps more than once: the scalar form.
        for (int j = 1; j <= interval; ++j)
            u = std::max(u, std::fabs(delay[static_cast<size_t>((writeIndex - j) & delayMask)]));
        return u;
    }
    int end = writeIndex;  // the range [end - k, end), split at the wrap
    while (k > 0) {
        const int run = std::min(k, end == 0 ? delayLength : end);
        const int from = (end == 0 ? delayLength : end) - run;
        const float* x = delay.data() + from;
        int i = 0;
#if defined(__SSE2__)
        const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 m0 = _mm_setzero_ps(), m1 = m0;
        for (; i + 8 <= run; i += 8) {
            m0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), sign), m0);
            m1 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), sign), m1);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(m0, m1));
        for (float v : lanes) u = std::max(u, v);
#endif
        for (; i < run; ++i) u = std::max(u, std::fabs(x[i]));
        k -= run;
        end = from;
    }
    return u;
}

void FinalClipperCore::run(const float* in, float* delayed, float* excessAfter, int count) {
    int j = 0;
    while (j < count) {
        if (delayLength <= 0 || interval <= 0) {
            float gain = 0.0f;
            const float y = delay[static_cast<size_t>(writeIndex)];
            processSample(in[j], gain);
            delayed[j] = y;
            excessAfter[j] = excess;
            ++j;
            continue;
        }
        // Samples before the next interval boundary, up to the delay's end.
        const int plain = std::min({interval - 1 - intervalCounter, count - j, delayLength - writeIndex});
        if (plain > 0) {
            float* line = delay.data() + writeIndex;
            for (int t = 0; t < plain; ++t) {
                delayed[j + t] = line[t];
                line[t] = in[j + t];
            }
            float e = excess;
            const float increment = excessIncrement;
            for (int t = 0; t < plain; ++t) {
                e += increment;
                excessAfter[j + t] = e;
            }
            excess = e;
            intervalCounter += plain;
            writeIndex = (writeIndex + plain) & delayMask;
            j += plain;
            continue;
        }
        // One sample, the boundary one when the interval is full.
        delayed[j] = delay[static_cast<size_t>(writeIndex)];
        delay[static_cast<size_t>(writeIndex)] = in[j];
        if (++intervalCounter >= interval) {
            float u = intervalPeak();
            if (u > std::numeric_limits<float>::max())
                u = finitePeak(delay.data(), writeIndex, delayMask, interval);
            closeInterval(u);
        }
        excess += excessIncrement;
        excessAfter[j] = excess;
        writeIndex = (writeIndex + 1) & delayMask;
        ++j;
    }
}

FinalClipper::FinalClipper(const FinalClipperSettings* s) : settings(s) {
    core.lookahead = 2048;
    core.interval = 512;
    FinalClipper::reset();
}

void FinalClipper::reset() {
    core.prepare();
    limiting = 0;
    outputGain = 1.0f;
}

void FinalClipper::process(const BlockDesc& desc, float* block, int channels, bool& toggle) {
    const FinalClipperSettings& s = *settings;
    sampleRate = desc.rate;
    if (desc.exponent != order) setBlockBits(desc.exponent);
    const int n = std::clamp(desc.length, 0, kPlaneStride);
    // The volume's size held to 1.5, its range's top: past it the limiter's
    // ceiling fell with it (2^31 gave silence), and far past it the plain
    // gain made the samples infinite.
    const float e = std::clamp(s.preAmp, -1.5f, 1.5f);
    outputGain = e;
    limiting = s.enabled ? 1 : 0;
    const bool limiter = s.enabled && (s.preLimiterOn || (s.reducedCpu && !advancedClipperOn));
    // A clip level of about zero (or not a number, or infinite) made the drive
    // zero or infinite and every output value NaN: it runs as its range's lowest.
    const float level = std::fabs(s.preLimiterLevel) >= 0.01f && std::fabs(s.preLimiterLevel) <= 1e30f
                            ? s.preLimiterLevel
                            : 1.0f;
    const float drive = level / std::max(0.01f, e);
    const float factor = limiter ? (bs412On ? drive : drive * e) : (bs412On ? 1.0f : e);
    const int count = std::clamp(channels, 0, 8);
    const float* inverse = desc.windows ? desc.windows->exactInverseRamp() : nullptr;
    for (int k = 0; k < count; ++k) {
        const int c = toggle ? count - 1 - k : k;
        float* plane = block + static_cast<size_t>(kPlaneStride) * static_cast<size_t>(c);
        if (limiter) {
            // The chain's Difference monitor takes what the limiter removed.
            runChannel(plane, n, drive, factor, c, inverse);
        } else {
            for (int i = 0; i < n; ++i) plane[i] *= factor;
        }
        meter(plane, n, c);
    }
    toggle = !toggle;
}

void FinalClipper::runChannel(float* plane, int n, float drive, float factor, int channel,
                              const float* inverse) {
    if (referencePath) {
        runChannelReference(plane, n, drive, factor, channel, inverse);
        return;
    }
    core.prepare();
    const int d = core.delayLength;
    if (n <= 0) return;
    // The same sequence as the reference: the plane's last d values and its
    // first d rebuild the look-ahead, then the plane d ahead, then d zeros.
    const int ahead = 2 * d;
    const int body = std::max(0, n - d);
    const int total = ahead + body + d;
    float* in = runIn_.data();
    float* y = runDelayed_.data();
    float* ex = runExcess_.data();
    const auto sequence = [&](float* to, const float* weight) {
        const auto value = [&](int at) { return weight ? plane[at] * unwindow(weight[at]) : plane[at]; };
        for (int j = 0; j < ahead; ++j) {
            const int at = j < d ? n - d + j : j - d;
            to[j] = value(((at % n) + n) % n);
        }
        for (int i = 0; i < body; ++i) to[ahead + i] = value(d + i);
        for (int j = 0; j < ahead + body; ++j) to[j] = to[j] / drive;
        std::fill(to + ahead + body, to + total, 0.0f);
    };
    // The core measures the unwindowed block; its gains apply to the
    // windowed values it delayed.
    float* windowed = inverse && d > 0 ? runWindowed_.data() : nullptr;
    if (windowed) sequence(windowed, nullptr);
    sequence(in, inverse);
    core.run(in, y, ex, total);

    // Gains, then the outputs of the body and of the emptied delay line.
    float* gain = in;  // the inputs are no longer needed
    for (int j = ahead; j < total; ++j) gain[j] = 32767.0f / (32767.0f + ex[j]);
    const int first = std::max(0, n - d);
    const int tail = ahead + body - (n - d);  // index of output i = n - d .. n - 1 is tail + i
    const auto output = [&](int from, int to, int offset) {
        const float* g = gain + offset;
        const float* v = windowed ? windowed + offset - d : y + offset;
        for (int i = from; i < to; ++i) plane[i] = (g[i] * v[i]) * factor;
    };
    output(0, body, ahead);
    output(first, n, tail);
    float smallest = 1e16f;
    for (int i = 0; i < body; ++i) smallest = std::min(smallest, gain[ahead + i]);
    storeMinGain(channel, smallest);
}

void FinalClipper::storeMinGain(int channel, float smallest) {
    if (channel >= 2) return;
    const size_t c = static_cast<size_t>(channel);
    minGainA[c].store(std::min(minGainA[c].load(std::memory_order_relaxed), smallest),
                      std::memory_order_relaxed);
    minGainB[c].store(std::min(minGainB[c].load(std::memory_order_relaxed), smallest),
                      std::memory_order_relaxed);
}

void FinalClipper::runChannelReference(float* plane, int n, float drive, float factor, int channel,
                                       const float* inverse) {
    core.prepare();
    const int d = core.delayLength;
    float gain = 1.0f;
    if (n <= 0) return;
    // The windowed values in feeding order; the output at step j carries
    // the gain times the one fed d steps before.
    float* fed = runWindowed_.data();
    int j = 0;
    const auto feed = [&](int at) {
        const float x = plane[at];
        const float y = core.processSample((inverse ? x * unwindow(inverse[at]) : x) / drive, gain);
        fed[j] = x / drive;
        const float out = inverse && j >= d ? gain * fed[j - d] : y;
        ++j;
        return out;
    };
    // Rebuild the look-ahead from the plane itself: its last d values, then its first d.
    for (int k = 0; k < 2 * d; ++k) {
        const int at = k < d ? n - d + k : k - d;
        feed(((at % n) + n) % n);
    }
    float smallest = 1e16f;
    for (int i = 0; i + d < n; ++i) {
        plane[i] = feed(i + d) * factor;
        smallest = std::min(smallest, gain);
    }
    // The delay line empties into the block's last values (all of them, and
    // only the plane's, when the block is shorter than the delay).
    for (int i = n - d; i < n; ++i) {
        const float y = core.processSample(0.0f, gain);
        fed[j] = 0.0f;
        const float out = (inverse && j >= d ? gain * fed[j - d] : y) * factor;
        ++j;
        if (i >= 0) plane[i] = out;
    }
    storeMinGain(channel, smallest);
}

void FinalClipper::meter(const float* plane, int n, int channel) {
    if (!finalClipperFlag || channel >= 2) return;
    const size_t c = static_cast<size_t>(channel);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (++slotValues >= kSlotValues) {
            slotValues = 0;
            const int32_t slot = (peakSlot.load(std::memory_order_relaxed) + 1) % kPeakSlots;
            peakSlot.store(slot, std::memory_order_relaxed);
            peakHistory[0][static_cast<size_t>(slot)].store(0.0f, std::memory_order_relaxed);
            peakHistory[1][static_cast<size_t>(slot)].store(0.0f, std::memory_order_relaxed);
        }
        const float v = std::fabs(plane[i]);
        std::atomic<float>& h = peakHistory[c][static_cast<size_t>(peakSlot.load(std::memory_order_relaxed))];
        if (v > h.load(std::memory_order_relaxed)) h.store(v, std::memory_order_relaxed);
        peak = std::max(peak, v);
    }
    if (peak > peakA[c].load(std::memory_order_relaxed)) peakA[c].store(peak, std::memory_order_relaxed);
    if (peak > peakB[c].load(std::memory_order_relaxed)) peakB[c].store(peak, std::memory_order_relaxed);
}

}  // namespace brevant
