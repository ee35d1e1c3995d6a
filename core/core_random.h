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
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    uint32_t state() const { return state_; }

private:
    uint32_t state_;
};

}  // namespace brevant
