// The random generator of one core or one stage: a 15-bit linear
// congruential sequence (the classic rand() recurrence) held in the object,
// so instances never share a sequence and every run starts alike.
#pragma once

#include <cstdint>

namespace brevant {

// The 32-bit linear congruential step s -> A s + C, and eight of them at once.
template <uint32_t A, uint32_t C>
struct Lcg {
    static constexpr uint32_t step(uint32_t s) { return s * A + C; }
    // `count` steps from `state` (left at the last), each state's value()
    // into `out`: eight at a time (lane j is step j of each round), the same
    // sequence without each step waiting for the last.
    template <class T, class Value>
    static void fill(uint32_t& state, T* out, int count, Value value) {
        uint32_t lane[kLanes];
        uint32_t s = state;
        for (uint32_t& l : lane) l = s = step(s);
        int i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            for (int j = 0; j < kLanes; ++j) out[i + j] = value(lane[j]);
            state = lane[kLanes - 1];
            for (uint32_t& l : lane) l = l * kA8 + kC8;
        }
        for (; i < count; ++i) out[i] = value(state = step(state));
    }

private:
    static constexpr int kLanes = 8;
    // Eight steps at once: s -> kA8 s + kC8.
    static constexpr uint32_t kA8 = [] {
        uint32_t a = 1;
        for (int k = 0; k < kLanes; ++k) a *= A;
        return a;
    }();
    static constexpr uint32_t kC8 = [] {
        uint32_t c = 0;
        for (int k = 0; k < kLanes; ++k) c = step(c);
        return c;
    }();
};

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
        state_ = Steps::step(state_);
        return valueOf(state_);
    }
    uint32_t state() const { return state_; }
    // `count` values of next(), each times `scale`, into `out`.
    void fill(float* out, int count, float scale) {
        Steps::fill(state_, out, count,
                    [scale](uint32_t s) { return static_cast<float>(valueOf(s)) * scale; });
    }

private:
    using Steps = Lcg<214013u, 2531011u>;
    static int valueOf(uint32_t s) { return static_cast<int>((s >> 16) & 0x7FFFu); }

    uint32_t state_;
};

}  // namespace brevant
