// The steady clock in nanoseconds, for intervals and time-outs.
#pragma once

#include <chrono>
#include <cstdint>

namespace brevant {

inline int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace brevant
