/*
 * Turns audio blocks into graph points: blockStatistics counts base-rate samples and, once 1024
 * are reached, appends a point to the tracks whose source answers. Stage tracks come first, then
 * loudness, sound cards, peaks, multiplex, meter, hiss, load and counters. The helpers above it
 * reduce timer periods, buffer levels and meter sums to the values plotted. The tick counter lives
 * in the history set and the hiss peak in the inputs, so the caller must keep both between blocks.
 */
#include "core/host/block_statistics.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Median position of histogram `bins` (256 bins) holding n values.
using Histogram = std::array<int32_t, BlockTimer::kLoadAreaSize>;

// Finds the bin where the running count passes n / 2 and interpolates inside it. With n = 4, one
// value in bin 100 and three in bin 128, h is 2 and the result is 127 + 1/3.
float medianPosition(const Histogram& bins, int n) {
    const int h = n / 2;
    int sum = 0;
    for (int i = 0; i < BlockTimer::kLoadAreaSize; ++i) {
        const int c = bins[static_cast<size_t>(i)];
        // c cannot be 0 here, because sum never exceeds h on entry.
        if (sum + c > h) return std::max(0.0f, static_cast<float>(i - 1) + static_cast<float>(h - sum) / c);
        sum += c;
    }
    return 0.0f;
}

void fillHistogram(const BlockTimer& t, const std::array<std::atomic<float>, BlockTimer::kRingSize>& ring,
                   float mean, Histogram& bins) {
    bins.fill(0);
    // A zero mean leaves the bins empty, and medianPosition then returns 0.
    if (!(mean > 0.0f)) return;
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        const float busy = t.busy[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        const float idle = t.idle[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        if (!(busy > 0.0f || idle > 0.0f)) continue;
        const float v = ring[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        // The mean lands in bin 128, half of it in bin 64; values of about twice the mean and more
        // share the last bin.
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
    // The floor of 1 avoids 0 / 0 when no period has any time.
    out.load = static_cast<float>(sumBusy / std::max(1.0, sumBusy + sumIdle));
    out.median = 0.0f;
    if (n == 0) return 0;
    const float meanBusy = static_cast<float>(sumBusy / n), meanIdle = static_cast<float>(sumIdle / n);
    Histogram bins;
    fillHistogram(t, t.busy, meanBusy, bins);
    const float pBusy = medianPosition(bins, n);
    fillHistogram(t, t.idle, meanIdle, bins);
    const float pIdle = medianPosition(bins, n);
    // Both positions use the same scale, so it cancels in the share. Means of 300 busy and 700
    // idle with equal positions give 0.3.
    const float b = meanBusy * pBusy, i = meanIdle * pIdle;
    out.median = b / std::max(1.0f, b + i);
    return n;
}

int inputFill(StatisticsSources& sources, int slot, float& level) {
    float length = 0.0f, fill = 0.0f;
    level = 0.0f;
    if (!sources.recorderLevel(slot, length, fill)) return -3;
    // Half the fill ratio: length 2 and fill 1 give 0.25. A zero length gives 0.
    level = length > 0.0f ? fill / length / 2.0f : 0.0f;
    return -1;
}

int outputFill(StatisticsSources& sources, int slot, float& level, float& timing) {
    float length = 0.0f, lowest = 0.0f;
    level = 0.0f;
    timing = 0.0f;
    if (!sources.playerLevel(slot, length, lowest, timing)) return -3;
    level = lowest / std::max(1e-5f, length) / 2.0f;
    return -1;
}

float meterLevel(const MeterTotals& m, float& fill) {
    // With no blocks counted the divisor is still 1, so an empty meter gives level 0 and fill 0.
    const double blocks = std::max<int32_t>(1, m.count);
    fill = static_cast<float>(m.count) / static_cast<float>(std::max<int32_t>(1, m.expected));
    const double mean = std::max(0.0, m.sumSquares) / (blocks * 1024.0);
    return static_cast<float>(std::sqrt(mean) * 1.70362e-4);
}

bool blockStatistics(HistorySet& h, int frames, StatisticsInputs& in) {
    const float D = in.rateMultiplier > 0.0f ? in.rateMultiplier : 1.0f;
    // A counter of 1000 plus 64 frames at D = 2 gives 1032, which completes a tick.
    const int counted =
        static_cast<int>(static_cast<float>(h.tickCounter.load()) + static_cast<float>(frames) / D);
    if (counted < 1024) {
        h.tickCounter = counted;
        return false;
    }
    h.tickCounter = 0;
    // The counter restarts at 0, yet the 8 samples beyond 1024 are not lost to the time axis: t is
    // 1032 / baseRate. Without a base rate t is -1.
    const float t = in.baseRate > 0.0f ? static_cast<float>(counted) / std::max(1.0f, in.baseRate) : -1.0f;
    StatisticsSources* src = in.sources;
    if (src) src->appendStageTracks(h, t);

    // Loudness reference and sound-card fill.
    float meter = 0.0f, fill = 0.0f;
    // The third column falls as the meter fills: fill 0 gives 1, fill 1 gives about 0.126.
    if (src && src->readMeter(meter, fill))
        h.track(StatisticsLayout::kLoudnessTrack)
            .append(0.25f * meter, -1.0f, std::pow(10.0f, (1.0f - fill) * 0.9f - 1.0f) / 0.7943282f, t);
    if (src) {
        for (int k = 0; k < StatisticsLayout::kSoundcardTracks; ++k) {
            const int slot = StatisticsLayout::kSoundcardSlots[k];
            float level = 0.0f, timing = 0.0f;
            HistoryTrack& track = h.track(StatisticsLayout::kSoundcardFirst + k);
            // The first two slots are inputs and the rest outputs, so this test must follow the
            // order of kSoundcardSlots. The two kinds fill the columns differently.
            if (k < 2) {
                const int status = inputFill(*src, slot, level);
                track.append(1.0f, static_cast<float>(status), level, -1.0f);
            } else {
                const int status = outputFill(*src, slot, level, timing);
                track.append(level, static_cast<float>(status), timing, -1.0f);
            }
        }
    }

    // Peak levels, left then right: the input (rings 0, 1), the input after
    // its gain (2, 3) and the host output (12, 13).
    if (in.analysis && in.probes) {
        for (int k = 0; k < StatisticsLayout::kPeakTracks; ++k) {
            const int r = StatisticsLayout::kPeakRings[k];
            const float peak =
                peakProbe(in.analysis->ring(r), (*in.probes)[static_cast<size_t>(r)], in.zoom, false);
            // Values above 1 pass only if the scaled output reaches full scale. A peak of 40000
            // shows as 1.22 at scale 1, but as 1 at scale 0.5.
            const float clip = peak * in.outputScale >= 32768.0f ? 16.0f : 1.0f;
            h.track(StatisticsLayout::kPeakFirst + k)
                .append(std::min(peak * (1.0f / 32768.0f), clip), -1.0f, -1.0f, t);
        }
    }

    // Multiplex peaks, meter record and FM hiss.
    if (src) {
        float peaks[StatisticsLayout::kMpxPeakTracks] = {}, composite = 1.0f;
        if (src->mpxPeaks(peaks, composite))
            for (int k = 0; k < StatisticsLayout::kMpxPeakTracks; ++k)
                h.track(StatisticsLayout::kMpxPeakFirst + k)
                    .append(peaks[k] * 1.953125e-5f * composite, -1.0f, -1.0f, t);
        float value = 0.0f, gain = 1.0f;
        if (src->takeMeterRecord(value, gain))
            h.track(StatisticsLayout::kMeterTrack).append(value * 3.051851e-5f, -1.0f, 1.0f - gain, t);
        float residual = 0.0f;
        if (src->fmHissResidual(residual)) {
            // A non-finite residual counts as none (an infinite one held the peak).
            if (!std::isfinite(residual)) residual = 0.0f;
            // The floor keeps the division below defined. A residual that sets a new peak plots 0,
            // half the peak plots 0.5, and no residual plots 1.
            in.fmHissPeak = std::max({in.fmHissPeak * 0.95f, residual, 1e-6f});
            const float v = residual > 0.0f ? 1.0f - residual / in.fmHissPeak : 1.0f;
            h.track(StatisticsLayout::kFmHissTrack).append(v, -1.0f, -1.0f, t);
        }
    }

    // Processor load: the last entry is timer A, measured here.
    if (in.timerA) measureThreadLoad(*in.timerA, in.loads[StatisticsLayout::kLoadTracks - 1]);
    // Every entry but the last is plotted as the caller supplied it.
    for (int k = 0; k < StatisticsLayout::kLoadTracks; ++k)
        h.track(StatisticsLayout::kLoadFirst + k).append(in.loads[k].load, in.loads[k].median, -1.0f, t);
    float counters[2] = {};
    if (src && src->chainCounters(counters))
        for (int k = 0; k < StatisticsLayout::kTailTracks; ++k)
            h.track(StatisticsLayout::kTailFirst + k).append(counters[k], -1.0f, -1.0f, t);
    return true;
}

}  // namespace brevant
