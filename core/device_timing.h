// Wall-clock time against audio time per completed device buffer: a ring
// of (audio seconds, wall seconds) with running sums over the whole ring,
// from which the device's real clock is measured.  Sized at construction;
// add() allocates nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace brevant {

class DeviceTimingRing {
public:
    // `entries` is a power of two.
    explicit DeviceTimingRing(uint32_t entries)
        : mask_(entries - 1),
          audio_(std::make_unique<double[]>(entries)),
          wall_(std::make_unique<double[]>(entries)) {}

    // Index 0, sums 0, every entry 0, the last buffer now (the writer's
    // thread, or while no writer runs).
    void reset() {
        for (uint32_t i = 0; i <= mask_; ++i) audio_[i] = wall_[i] = 0.0;
        index_.store(0, std::memory_order_relaxed);
        wrapped_.store(false, std::memory_order_relaxed);
        sumAudio_.store(0.0, std::memory_order_relaxed);
        sumWall_.store(0.0, std::memory_order_relaxed);
        prevAudio_ = prevWall_ = 0.0;
        last_ = now();
        resetRequested_.store(false, std::memory_order_relaxed);
    }
    // Any thread while the writer runs: the writer resets at applyReset().
    void requestReset() { resetRequested_.store(true, std::memory_order_release); }
    void applyReset() {
        if (resetRequested_.load(std::memory_order_acquire)) reset();
    }
    // One buffer of `audioSeconds` completed now.
    void add(double audioSeconds) {
        const int64_t t = now();
        const double wallSeconds = static_cast<double>(t - last_) * 1e-9;
        last_ = t;
        const uint32_t i = index_.load(std::memory_order_relaxed);
        prevAudio_ = sumAudio_.load(std::memory_order_relaxed);
        prevWall_ = sumWall_.load(std::memory_order_relaxed);
        sumAudio_.store(prevAudio_ + audioSeconds - audio_[i], std::memory_order_relaxed);
        sumWall_.store(prevWall_ + wallSeconds - wall_[i], std::memory_order_relaxed);
        audio_[i] = audioSeconds;
        wall_[i] = wallSeconds;
        index_.store((i + 1) & mask_, std::memory_order_relaxed);
        if (((i + 1) & mask_) == 0) wrapped_.store(true, std::memory_order_relaxed);
    }

    uint32_t index() const { return index_.load(std::memory_order_relaxed); }
    bool wrapped() const { return wrapped_.load(std::memory_order_relaxed); }
    double sumAudio() const { return sumAudio_.load(std::memory_order_relaxed); }
    double sumWall() const { return sumWall_.load(std::memory_order_relaxed); }
    uint32_t capacity() const { return mask_ + 1; }

private:
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    uint32_t mask_;
    std::unique_ptr<double[]> audio_;
    std::unique_ptr<double[]> wall_;
    std::atomic<uint32_t> index_{0};
    std::atomic<bool> wrapped_{false};
    std::atomic<double> sumAudio_{0.0}, sumWall_{0.0};
    double prevAudio_ = 0.0, prevWall_ = 0.0;
    std::atomic<bool> resetRequested_{false};
    int64_t last_ = 0;
};

}  // namespace brevant
