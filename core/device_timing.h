// Wall-clock time against audio time per completed device buffer: a ring
// of (audio seconds, wall seconds) with running sums over the whole ring,
// from which the device's real clock is measured.  Sized at construction;
// add() allocates nothing.
#pragma once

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

    // Index 0, sums 0, every entry 0, the last buffer now.
    void reset() {
        for (uint32_t i = 0; i <= mask_; ++i) audio_[i] = wall_[i] = 0.0;
        index_ = 0;
        wrapped_ = false;
        sumAudio_ = sumWall_ = prevAudio_ = prevWall_ = 0.0;
        last_ = now();
    }
    // One buffer of `audioSeconds` completed now.
    void add(double audioSeconds) {
        const int64_t t = now();
        const double wallSeconds = static_cast<double>(t - last_) * 1e-9;
        last_ = t;
        prevAudio_ = sumAudio_;
        prevWall_ = sumWall_;
        sumAudio_ += audioSeconds - audio_[index_];
        sumWall_ += wallSeconds - wall_[index_];
        audio_[index_] = audioSeconds;
        wall_[index_] = wallSeconds;
        index_ = (index_ + 1) & mask_;
        if (index_ == 0) wrapped_ = true;
    }

    uint32_t index() const { return index_; }
    bool wrapped() const { return wrapped_; }
    double sumAudio() const { return sumAudio_; }
    double sumWall() const { return sumWall_; }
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
    uint32_t index_ = 0;
    bool wrapped_ = false;
    double sumAudio_ = 0.0, sumWall_ = 0.0, prevAudio_ = 0.0, prevWall_ = 0.0;
    int64_t last_ = 0;
};

}  // namespace brevant
