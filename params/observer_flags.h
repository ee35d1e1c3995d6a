// The observer slots of the parameter elements (painters, the web remote, the
// registry's own passes) and one change flag per slot.  Relaxed order is
// enough: nothing else is published through the flags.
#pragma once

#include <atomic>
#include <cstdint>

namespace brevant {

constexpr int kObserverSlots = 19;  // readers of every element, slots 0..18
constexpr int kRegistrySlot = 18;   // the registry's own passes

inline bool validObserver(int slot) {
    return slot >= 0 && slot < kObserverSlots;
}

// One flag per observer slot, kept as bits of one atomic word so that raising
// all of them and taking one are single atomic operations.
class ObserverFlags {
public:
    static constexpr uint32_t kAll = (1u << kObserverSlots) - 1u;

    void raiseAll() { bits_.fetch_or(kAll, std::memory_order_relaxed); }
    void raise(int slot) {
        if (validObserver(slot)) bits_.fetch_or(1u << slot, std::memory_order_relaxed);
    }
    // Test-and-clear of one slot; the other slots keep their flags.
    bool take(int slot) {
        if (!validObserver(slot)) return false;
        const uint32_t bit = 1u << slot;
        return (bits_.fetch_and(~bit, std::memory_order_relaxed) & bit) != 0;
    }
    bool test(int slot) const {
        return validObserver(slot) && (bits_.load(std::memory_order_relaxed) & (1u << slot)) != 0;
    }
    void clear(int slot) {
        if (validObserver(slot)) bits_.fetch_and(~(1u << slot), std::memory_order_relaxed);
    }
    void clearAll() { bits_.store(0, std::memory_order_relaxed); }
    uint32_t bits() const { return bits_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> bits_{0};
};

}  // namespace brevant
