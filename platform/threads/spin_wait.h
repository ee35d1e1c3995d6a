// Short polls before a blocking wait: a hand-over that comes within a few
// tens of microseconds is caught without the event's wake-up, which costs
// more than that on a loaded or virtual machine.
#pragma once

#include <algorithm>
#include <chrono>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace brevant {

// A hand-over that comes within this time is caught without sleeping: the
// waiting side polls a flag before it blocks on the event.
constexpr auto kHandOverSpin = std::chrono::microseconds(100);
// The caller polls this long for a cell that is still running its job: the
// end of a running job is near, and a wake from the event costs more.
constexpr auto kRunningSpin = std::chrono::milliseconds(2);
// A thread whose recent hand-overs came in closer succession than this polls
// for the next one half as long again as the longest of those gaps (a
// stage's jobs and the next stage's in the same block come at such gaps; a
// wake from the event takes tens of microseconds).
constexpr auto kIdleSpinMax = std::chrono::milliseconds(1);

inline void pauseBriefly() {
    for (int i = 0; i < 4; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
}

// Polls ready() for up to `bound`, and on up to kRunningSpin while busy()
// holds; the caller then waits on its event as before, which returns at
// once when the event is already set.
template <class Ready, class Busy>
void spinBriefly(Ready ready, std::chrono::steady_clock::duration bound, Busy busy) {
    if (ready()) return;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 8; ++i) {
            pauseBriefly();
            if (ready()) return;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kRunningSpin || (waited >= bound && !busy())) return;
    }
}

// The gaps between a thread's recent hand-overs, for its poll bound.
class GapHistory {
public:
    void add(std::chrono::steady_clock::duration gap) {
        gaps_[next_] = gap;
        next_ = (next_ + 1) % kGaps;
    }
    std::chrono::steady_clock::duration spinBound() const {
        std::chrono::steady_clock::duration longest{0};
        for (const auto& g : gaps_)
            if (g <= kIdleSpinMax) longest = std::max(longest, g);
        return std::clamp<std::chrono::steady_clock::duration>(longest + longest / 2, kHandOverSpin,
                                                               kIdleSpinMax);
    }

private:
    static constexpr int kGaps = 8;
    std::chrono::steady_clock::duration gaps_[kGaps] = {};
    int next_ = 0;
};

}  // namespace brevant
