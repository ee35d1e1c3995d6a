// The random generator of one core or one stage: a 15-bit linear
// congruential sequence (the classic rand() recurrence) held in the object,
// so instances never share a sequence and every run starts alike.
#pragma once

#include <cstdint>

namespace brevant {

// Fixed start of every engine sequence: the same input and settings give the
// same output bytes.
constexpr uint32_t kEngineRandomSeed = 1;

class CoreRandom {
public:
    static constexpr int kMax = 32767;

    explicit CoreRandom(uint32_t seed = kEngineRandomSeed) : state_(seed) {}

    void seed(uint32_t s) { state_ = s; }
    // 0 .. kMax.
    int next() {
        state_ = state_ * kA + kC;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    uint32_t state() const { return state_; }
    // `count` values of next(), each times `scale`, into `out`: the same
    // sequence, eight steps at a time (lane j is step j of each round).
    void fill(float* out, int count, float scale) {
        uint32_t lane[kLanes];
        uint32_t s = state_;
        for (uint32_t& l : lane) l = s = s * kA + kC;
        int i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            for (int j = 0; j < kLanes; ++j)
                out[i + j] = static_cast<float>((lane[j] >> 16) & 0x7FFFu) * scale;
            state_ = lane[kLanes - 1];
            for (uint32_t& l : lane) l = l * kA8 + kC8;
        }
        for (; i < count; ++i) out[i] = static_cast<float>(next()) * scale;
    }

private:
    static constexpr uint32_t kA = 214013u;
    static constexpr uint32_t kC = 2531011u;
    static constexpr int kLanes = 8;
    // Eight steps at once: s -> kA8 s + kC8.
    static constexpr uint32_t kA8 = [] {
        uint32_t a = 1;
        for (int k = 0; k < kLanes; ++k) a *= kA;
        return a;
    }();
    static constexpr uint32_t kC8 = [] {
        uint32_t c = 0;
        for (int k = 0; k < kLanes; ++k) c = c * kA + kC;
        return c;
    }();

    uint32_t state_;
};

}  // namespace brevant
