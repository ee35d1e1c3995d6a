// Per-bin peaks handed from one writer to many readers without any reader
// writing the writer's data: the writer publishes each block's peaks as the
// next of a ring of 8 numbered epochs; a reader keeps the number of the last
// epoch it saw and takes the maximum over the newer ones.  An epoch the
// writer refills while a reader reads it only adds that newer epoch's peaks
// early (they show again at the next read); a reader more than 8 epochs
// behind sees the 8 newest.  Every value is a relaxed atomic; the epoch
// numbers are published with release/acquire.  Nothing allocates or waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace brevant {

template <int Bins>
class PeakEpochs {
public:
    static constexpr int kEpochs = 8;
    static constexpr int kBins = Bins;

    // Writer: the block's peaks of bins 0 .. count - 1 (the rest 0) as the
    // next epoch.
    void publish(const float* peaks, int count) {
        const uint32_t e = published_.load(std::memory_order_relaxed);
        std::atomic<float>* slot = values_[e % kEpochs];
        count = std::clamp(count, 0, Bins);
        for (int i = 0; i < count; ++i) slot[i].store(peaks[i], std::memory_order_relaxed);
        for (int i = count; i < Bins; ++i) slot[i].store(0.0f, std::memory_order_relaxed);
        published_.store(e + 1, std::memory_order_release);
    }
    // Epochs published so far.
    uint32_t published() const { return published_.load(std::memory_order_acquire); }
    // Bin i's maximum over the epochs the ring still holds (0 for none).
    float recent(int i) const {
        if (i < 0 || i >= Bins) return 0.0f;
        const uint32_t n = std::min(published(), uint32_t(kEpochs));
        float m = 0.0f;
        for (uint32_t k = 0; k < n; ++k) m = std::max(m, values_[k][i].load(std::memory_order_relaxed));
        return m;
    }

    // Reader: the maxima of bins 0 .. count - 1 over the epochs after
    // `seen` into out (0 where none is newer); `seen` becomes the newest.
    // Returns the number of epochs taken.
    int collect(uint32_t& seen, float* out, int count) const {
        count = std::clamp(count, 0, Bins);
        std::fill_n(out, count, 0.0f);
        const uint32_t newest = published_.load(std::memory_order_acquire);
        uint32_t from = seen;
        if (newest - from > uint32_t(kEpochs)) from = newest - kEpochs;
        for (uint32_t e = from; e != newest; ++e) {
            const std::atomic<float>* slot = values_[e % kEpochs];
            for (int i = 0; i < count; ++i) {
                const float v = slot[i].load(std::memory_order_relaxed);
                if (v > out[i]) out[i] = v;  // NaN never counts
            }
        }
        const int taken = int(newest - from);
        seen = newest;
        return taken;
    }

private:
    std::atomic<float> values_[kEpochs][Bins] = {};
    std::atomic<uint32_t> published_{0};
};

// One reader marker per observer slot, kept beside the epochs it reads.
template <int Slots>
struct EpochMarkers {
    std::atomic<uint32_t> seen[Slots] = {};
    // The slot's marker as a plain value for collect, stored back after.
    template <typename Epochs>
    int collect(const Epochs& epochs, int slot, float* out, int count) {
        if (slot < 0 || slot >= Slots) {
            std::fill_n(out, std::max(count, 0), 0.0f);
            return 0;
        }
        uint32_t s = seen[slot].load(std::memory_order_relaxed);
        const int taken = epochs.collect(s, out, count);
        seen[slot].store(s, std::memory_order_relaxed);
        return taken;
    }
};

}  // namespace brevant
