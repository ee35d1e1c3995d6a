// Per-bin peaks handed from one writer to many readers without any reader
// writing the writer's data: the writer publishes each block's peaks as the
// next of a ring of 8 numbered epochs; a reader keeps the number of the last
// epoch it saw and takes the maximum over the newer ones.  An epoch the
// writer refills while a reader reads it only adds that newer epoch's peaks
// early (they show again at the next read); a reader more than 8 epochs
// behind sees the 8 newest.  Every value is a relaxed atomic (two bins a
// word); the epoch numbers are published with release/acquire.  Nothing allocates or waits.
//
// A record with no reader attached publishes nothing (its epoch numbers
// stand); it starts with one attached, so a record that says nothing of its
// readers is kept.  A reader attaching to a record with none takes only the
// epochs published from then on, never those of an earlier attachment.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

namespace brevant {

template <int Bins>
class PeakEpochs {
public:
    static constexpr int kEpochs = 8;
    static constexpr int kBins = Bins;
    static_assert(std::endian::native == std::endian::little);

    // Writer: the block's peaks of bins 0 .. count - 1 (the rest 0) as the
    // next epoch.
    void publish(const float* peaks, int count) {
        if (!read()) return;
        const uint32_t e = published_.load(std::memory_order_relaxed);
        const uint32_t k = e % kEpochs;
        std::atomic<uint64_t>* slot = values_[k];
        count = std::clamp(count, 0, Bins);
        const int pairs = count / 2;
        for (int i = 0; i < pairs; ++i) {
            // Two adjacent floats are the word pack makes of them (little-endian).
            uint64_t v;
            std::memcpy(&v, peaks + 2 * i, 8);
            slot[i].store(v, std::memory_order_relaxed);
        }
        int end = pairs;
        if (count % 2 != 0) slot[end++].store(pack(peaks[count - 1], 0.0f), std::memory_order_relaxed);
        // Beyond the count only what an earlier epoch of the slot wrote.
        for (int i = end; i < filled_[k]; ++i) slot[i].store(0, std::memory_order_relaxed);
        filled_[k] = end;
        published_.store(e + 1, std::memory_order_release);
    }
    // Epochs published so far.
    uint32_t published() const { return published_.load(std::memory_order_acquire); }
    // Any thread: a reader's attachment and its end.
    void attachReader() {
        if (readers_.fetch_add(1, std::memory_order_acq_rel) == 0)
            floor_.store(published_.load(std::memory_order_acquire), std::memory_order_release);
    }
    void detachReader() {
        int32_t n = readers_.load(std::memory_order_relaxed);
        while (n > 0 && !readers_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
        }
    }
    // A reader is attached (the writer's test before it gathers peaks).
    bool read() const { return readers_.load(std::memory_order_relaxed) > 0; }
    // Reader: the maxima of bins 0 .. count - 1 over the epochs after
    // `seen` into out (0 where none is newer); `seen` becomes the newest.
    // Returns the number of epochs taken.
    int collect(uint32_t& seen, float* out, int count) const {
        count = std::clamp(count, 0, Bins);
        std::fill_n(out, count, 0.0f);
        // The floor first: it never passes the newest loaded after it.
        const uint32_t floor = floor_.load(std::memory_order_acquire);
        const uint32_t newest = published_.load(std::memory_order_acquire);
        uint32_t from = seen;
        if (newest - from > newest - floor) from = floor;
        if (newest - from > uint32_t(kEpochs)) from = newest - kEpochs;
        for (uint32_t e = from; e != newest; ++e) {
            const std::atomic<uint64_t>* slot = values_[e % kEpochs];
            for (int i = 0; i < count; i += 2) {
                const uint64_t v = slot[i / 2].load(std::memory_order_relaxed);
                const float a = unpack(v, 0);
                if (a > out[i]) out[i] = a;  // NaN never counts
                if (i + 1 < count) {
                    const float b = unpack(v, 1);
                    if (b > out[i + 1]) out[i + 1] = b;
                }
            }
        }
        const int taken = int(newest - from);
        seen = newest;
        return taken;
    }

private:
    // Two bins a word: one relaxed store for two values.
    static uint64_t pack(float a, float b) {
        uint32_t x, y;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        return uint64_t(x) | uint64_t(y) << 32;
    }
    static float unpack(uint64_t v, int half) {
        const uint32_t x = uint32_t(half != 0 ? v >> 32 : v);
        float f;
        std::memcpy(&f, &x, 4);
        return f;
    }
    static constexpr int kWords = (Bins + 1) / 2;
    std::atomic<uint64_t> values_[kEpochs][kWords] = {};
    int filled_[kEpochs] = {};  // the writer's: words written per slot
    std::atomic<uint32_t> published_{0};
    std::atomic<int32_t> readers_{1};
    std::atomic<uint32_t> floor_{0};  // epochs before it belong to an earlier attachment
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
