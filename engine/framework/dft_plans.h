// The real-DFT set-ups of a framework's rate conversion, planned on a
// control thread of their own ("Framework DFT planner") so that no worker
// and no host thread ever plans: a geometry change only selects set-ups
// made before it became active.
//
// The lengths a derived geometry may need (conversionDftLengths) each have a
// slot, planned at the first geometry that needs it and kept; a few more
// slots take lengths outside that list (geometries the settings application
// does not derive).  Planning every listed length in advance would cost 10
// to 30 s and about 64 MB at instantiation (FFTW's buffer-free in-place
// plans of lengths with large prime factors), so only the lengths in use
// are planned: a few milliseconds and well under 1 MB for a common
// geometry, up to about a second for the worst length.
//
// Threads: ready() on any thread (the front, the host's audio thread, and
// control threads): lock-free apart from setting the planner's wake event;
// find() on any thread; construction and stop() on a control thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/framework/block_params.h"
#include "platform/fft/real_dft.h"
#include "platform/threads/events.h"
#include "platform/threads/thread.h"

namespace brevant {

inline constexpr char kDftPlannerThreadName[] = "Framework DFT planner";

class DftPlans {
public:
    // Slots for lengths outside conversionDftLengths.
    static constexpr int kExtraSlots = 16;

    // Lists the lengths for `maxHostLength` and starts the planner thread
    // (allocates: a control thread, with a framework's first worker).
    explicit DftPlans(int maxHostLength);
    ~DftPlans();  // stop()
    DftPlans(const DftPlans&) = delete;
    DftPlans& operator=(const DftPlans&) = delete;

    // True when every DFT length the conversion of `params` needs has its
    // set-up (or its planning failed, or no slot is left for it: the
    // conversion then refuses the block); otherwise asks the planner for the
    // missing ones and returns false.
    bool ready(const BlockParams& params);

    // The set-up of `n` points: null when it is not planned (yet); an empty
    // RealDft when its planning failed (RealDft stored the fatal message).
    const RealDft* find(int n) const;

    // Ends the planner (after the set-up it is making); false when it did
    // not end within `boundMs` (then the object must be kept alive).
    bool stop(int boundMs);

    bool started() const { return thread_.joinable(); }
    // Set-ups planned so far.
    int planned() const { return planned_.load(std::memory_order_relaxed); }

private:
    enum State : uint8_t { kIdle, kRequested, kReady, kFailed };
    struct Slot {
        std::atomic<int> length{0};  // extra slots: 0 = free
        std::atomic<uint8_t> state{kIdle};
        RealDft dft;
    };

    // The slot of `n`, claiming a free extra slot for it; null when none is
    // left.
    Slot* slotFor(int n);
    const Slot* listedSlot(int n) const;
    void plannerMain();

    std::vector<int> lengths_;  // ascending; slots_[i] plans lengths_[i]
    std::unique_ptr<Slot[]> slots_;
    Slot extra_[kExtraSlots];
    AutoResetEvent wake_;
    std::atomic<bool> stop_{false};
    std::atomic<int> planned_{0};
    Thread thread_;
};

}  // namespace brevant
