/*
 * Hands out real-DFT set-ups by length while one planner thread makes them. ready() moves a slot
 * from idle to requested and sets the wake event; the planner then stores ready or failed with
 * release order, which the acquire load in find() pairs with before the set-up is used. A slot's
 * state never goes back, so a pointer from find() stays usable as long as this object lives.
 */
#include "engine/framework/dft_plans.h"

#include <algorithm>

#include "platform/log/assert_log.h"

namespace brevant {

DftPlans::DftPlans(int maxHostLength) : lengths_(conversionDftLengths(maxHostLength)) {
    slots_ = std::make_unique<Slot[]>(lengths_.size());
    for (size_t i = 0; i < lengths_.size(); ++i)
        slots_[i].length.store(lengths_[i], std::memory_order_relaxed);
    // The planner reads lengths_ and slots_, so it starts only after both are filled.
    const bool ok = thread_.start(kDftPlannerThreadName, [this] { plannerMain(); });
    assertLog(ok, "DftPlans: planner thread not created");
}

DftPlans::~DftPlans() {
    stop(2000);
}

bool DftPlans::stop(int boundMs) {
    // Set before the event, so that the planner finds the flag when it wakes and does not go back
    // to sleep.
    stop_.store(true, std::memory_order_release);
    wake_.set();
    return thread_.join_for(boundMs);
}

const DftPlans::Slot* DftPlans::listedSlot(int n) const {
    const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), n);
    if (it == lengths_.end() || *it != n) return nullptr;
    return &slots_[static_cast<size_t>(it - lengths_.begin())];
}

DftPlans::Slot* DftPlans::slotFor(int n) {
    if (const Slot* listed = listedSlot(n)) return const_cast<Slot*>(listed);
    for (Slot& s : extra_) {
        if (s.length.load(std::memory_order_acquire) == n) return &s;
    }
    for (Slot& s : extra_) {
        int free = 0;
        if (s.length.compare_exchange_strong(free, n, std::memory_order_acq_rel)) return &s;
        // Two callers may claim a slot each for one length: both are planned.
        if (free == n) return &s;
    }
    return nullptr;
}

bool DftPlans::ready(const BlockParams& params) {
    int lengths[3];
    const int count = blockDftLengths(params, lengths);
    bool all = true;
    bool asked = false;
    for (int i = 0; i < count; ++i) {
        Slot* s = slotFor(lengths[i]);
        if (!s) continue;  // no slot left: the conversion refuses the block
        uint8_t state = s->state.load(std::memory_order_acquire);
        if (state == kReady || state == kFailed) continue;
        all = false;
        // Of several callers only the one that moves the slot out of idle counts it as asked; the
        // others just report not ready.
        if (state == kIdle && s->state.compare_exchange_strong(state, kRequested, std::memory_order_acq_rel))
            asked = true;
    }
    if (asked) wake_.set();
    return all;
}

const RealDft* DftPlans::find(int n) const {
    const Slot* s = listedSlot(n);
    if (!s) {
        for (const Slot& e : extra_) {
            if (e.length.load(std::memory_order_acquire) == n) {
                s = &e;
                break;
            }
        }
    }
    if (!s) return nullptr;
    const uint8_t state = s->state.load(std::memory_order_acquire);
    // A failed slot is handed out too: the converter tells it from a missing one by its length,
    // which is not n.
    return state == kReady || state == kFailed ? &s->dft : nullptr;
}

void DftPlans::plannerMain() {
    auto plan = [this](Slot& s) {
        if (s.state.load(std::memory_order_acquire) != kRequested) return;
        // Requested only after its length was stored.
        const bool ok = s.dft.set_length(s.length.load(std::memory_order_acquire));
        if (ok) planned_.fetch_add(1, std::memory_order_relaxed);
        s.state.store(ok ? kReady : kFailed, std::memory_order_release);
    };
    for (;;) {
        // Several requests can merge into one event, so each wake scans the slots; a request made
        // behind the scan sets the event again.
        wake_.wait();
        if (stop_.load(std::memory_order_acquire)) return;
        for (size_t i = 0; i < lengths_.size() && !stop_.load(std::memory_order_acquire); ++i)
            plan(slots_[i]);
        for (Slot& s : extra_) plan(s);
    }
}

}  // namespace brevant
