#include "dsp/path/channel_delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/path/path_common.h"

namespace brevant {

ChannelDelay::ChannelDelay(const ChannelDelaySettings* s) : settings(s) {
    tails_.allocate(2 * static_cast<size_t>(kPlaneStride));
    rings_.allocate(2 * static_cast<size_t>(kRing));
}

int ChannelDelay::delaySamples(float seconds, float fs) {
    return path::clampedTrunc(static_cast<double>(fs * std::abs(seconds)), 0, kMaxDelay);
}

void ChannelDelay::runChannel(const BlockDesc& desc, int ch, const float* x, float* out, int d) {
    const int L = desc.length;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    float* tail = tails_.data() + static_cast<size_t>(kPlaneStride) * ch;
    float* ring = rings_.data() + static_cast<size_t>(kRing) * ch;
    constexpr int M = kRing - 1;
    int w = write_index;
    if (!out) {
        // Only the ring is written: the same values, in runs of ring
        // positions that do not wrap, each run a plain loop.
        auto runs = [ring](int from, int to, int at, auto&& f) {
            while (from < to) {
                const int r = at & M, n = std::min(to - from, kRing - r);
                f(from, n, ring + r);
                from += n;
                at += n;
            }
        };
        runs(0, V, w, [&](int i0, int n, float* r) {
            for (int k = 0; k < n; ++k) {
                const int i = i0 + k;
                r[k] = tail[L - V + i] * C[L - V + i] + x[i] * C[i];
            }
            std::copy_n(x + L - V + i0, n, tail + L - V + i0);
        });
        runs(V, L - V, w + V, [&](int i0, int n, float* r) { std::copy_n(x + i0, n, r); });
        runs(0, V, w + L - V, [&](int i0, int n, float* r) {
            for (int k = 0; k < n; ++k) r[k] = x[L - V + i0 + k] * inverse[L - V + i0 + k];
        });
        return;
    }
    // Head: the previous block's tail crossfaded with this head.
    for (int i = 0; i < V; ++i, ++w) {
        ring[w & M] = tail[L - V + i] * C[L - V + i] + x[i] * C[i];
        tail[L - V + i] = x[L - V + i];
        if (out) out[i] = W[i] * ring[(w - d) & M];
    }
    // Middle: the window is 1, the block samples are the signal.
    for (int i = V; i < L - V; ++i, ++w) {
        ring[w & M] = x[i];
        if (out) out[i] = W[i] * ring[(w - d) & M];
    }
    // Tail: provisional, ahead of the write position; the next head
    // overwrites these entries with the crossfaded samples.
    for (int i = 0; i < V; ++i) {
        ring[(w + i) & M] = x[L - V + i] * inverse[L - V + i];
        if (out) out[L - V + i] = W[L - V + i] * ring[(w + i - d) & M];
    }
}

void ChannelDelay::process(const BlockDesc& desc, float* block) {
    sampleRate = desc.rate;
    const int L = desc.length;
    if (!desc.windows || L <= 0 || L > kPlaneStride) return;
    const float c = settings ? settings->delay : 0.0f;
    const int d = delaySamples(c, desc.rate);
    const int delayed = c > 0.0f ? 1 : 0;
    for (int ch = 0; ch < 2; ++ch) {
        float* x = block + static_cast<size_t>(kPlaneStride) * ch;
        // A delay of 0 leaves the block exactly as it was.
        runChannel(desc, ch, x, ch == delayed && d > 0 ? x : nullptr, d);
    }
    write_index = (write_index + L - std::clamp(desc.overlap, 0, L / 2)) & (kRing - 1);
}

void ChannelDelay::skip(const BlockDesc& desc, const float* block) {
    sampleRate = desc.rate;
    const int L = desc.length;
    if (!desc.windows || L <= 0 || L > kPlaneStride) return;
    for (int ch = 0; ch < 2; ++ch)
        runChannel(desc, ch, block + static_cast<size_t>(kPlaneStride) * ch, nullptr, 0);
    write_index = (write_index + L - std::clamp(desc.overlap, 0, L / 2)) & (kRing - 1);
}

}  // namespace brevant
