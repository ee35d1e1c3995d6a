#include "core/host/block_statistics.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Median position of histogram `bins` (256 bins) holding n values.
using Histogram = std::array<int32_t, BlockTimer::kLoadAreaSize>;

float medianPosition(const Histogram& bins, int n) {
    const int h = n / 2;
    int sum = 0;
    for (int i = 0; i < BlockTimer::kLoadAreaSize; ++i) {
        const int c = bins[static_cast<size_t>(i)];
        if (sum + c > h) return std::max(0.0f, static_cast<float>(i - 1) + static_cast<float>(h - sum) / c);
        sum += c;
    }
    return 0.0f;
}

void fillHistogram(const BlockTimer& t, const std::array<std::atomic<float>, BlockTimer::kRingSize>& ring,
                   float mean, Histogram& bins) {
    bins.fill(0);
    if (!(mean > 0.0f)) return;
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        const float busy = t.busy[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        const float idle = t.idle[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        if (!(busy > 0.0f || idle > 0.0f)) continue;
        const float v = ring[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        const int bin = std::clamp(static_cast<int>(128.0f * v / mean), 0, BlockTimer::kLoadAreaSize - 1);
        ++bins[static_cast<size_t>(bin)];
    }
}

}  // namespace

int measureThreadLoad(const BlockTimer& t, ThreadLoad& out) {
    double sumBusy = 0.0, sumIdle = 0.0;
    int n = 0;
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        const float busy = t.busy[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        const float idle = t.idle[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        if (busy > 0.0f || idle > 0.0f) {
            sumBusy += busy;
            sumIdle += idle;
            ++n;
        }
    }
    out.load = static_cast<float>(sumBusy / std::max(1.0, sumBusy + sumIdle));
    out.median = 0.0f;
    if (n == 0) return 0;
    const float meanBusy = static_cast<float>(sumBusy / n), meanIdle = static_cast<float>(sumIdle / n);
    Histogram bins;
    fillHistogram(t, t.busy, meanBusy, bins);
    const float pBusy = medianPosition(bins, n);
    fillHistogram(t, t.idle, meanIdle, bins);
    const float pIdle = medianPosition(bins, n);
    const float b = meanBusy * pBusy, i = meanIdle * pIdle;
    out.median = b / std::max(1.0f, b + i);
    return n;
}

float displayScale(int type, float floor, float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (type == 1) return floor + (1.0f - floor) * x;
    if (type == 2) return 1.0f / (floor + (1.0f - floor) / x);
    return x;
}

bool blockStatistics(HistorySet& h, int frames, StatisticsInputs& in) {
    const float D = in.rateMultiplier > 0.0f ? in.rateMultiplier : 1.0f;
    const int counted =
        static_cast<int>(static_cast<float>(h.tickCounter.load()) + static_cast<float>(frames) / D);
    if (counted < 1024) {
        h.tickCounter = counted;
        return false;
    }
    h.tickCounter = 0;
    const float t = in.baseRate > 0.0f ? static_cast<float>(counted) / std::max(1.0f, in.baseRate) : -1.0f;

    // Peak levels of the header's first six rings (input, processed, host output pairs).
    if (in.analysis && in.probes) {
        static constexpr int kPeakRings[StatisticsLayout::kPeakTracks] = {0, 2, 4, 1, 3, 5};
        for (int k = 0; k < StatisticsLayout::kPeakTracks; ++k) {
            const int r = kPeakRings[k];
            const float peak =
                peakProbe(in.analysis->ring(r), (*in.probes)[static_cast<size_t>(r)], in.zoom, false);
            const float clip = peak * in.outputScale >= 32768.0f ? 16.0f : 1.0f;
            h.track(StatisticsLayout::kPeakFirst + k)
                .append(std::min(peak * (1.0f / 32768.0f), clip), -1.0f, -1.0f, t);
        }
    }

    // Processor load: the last entry is timer A, measured here.
    if (in.timerA) measureThreadLoad(*in.timerA, in.loads[StatisticsLayout::kLoadTracks - 1]);
    for (int k = 0; k < StatisticsLayout::kLoadTracks; ++k)
        h.track(StatisticsLayout::kLoadFirst + k).append(in.loads[k].load, in.loads[k].median, -1.0f, t);
    return true;
}

}  // namespace brevant
