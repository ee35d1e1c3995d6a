/*
 * Passes copies of the stage settings from the settings thread to the audio thread and the workers
 * without a lock. A slot normally goes from free to writing, published and adopted, and becomes
 * free again once it is neither the base nor named by a record. Records count their references to
 * slots, and a block reaches its copy through the record its tag names. When no slot is free, the
 * spare carries the store instead; both routes draw generations from one counter, so the newer
 * copy can be told.
 */
#include "core/chain/stage_settings_snapshots.h"

#include <new>

namespace brevant {

StageSettingsSnapshots::StageSettingsSnapshots() {
    for (auto& s : state_) s.store(kFree, std::memory_order_relaxed);
}

bool StageSettingsSnapshots::made(std::unique_ptr<StageSettings>& copy) {
    if (copy) return true;
    try {
        copy = std::make_unique<StageSettings>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int StageSettingsSnapshots::beginWrite() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        // Acquire: the workers' reads of the slot happened before it was freed.
        if (!state_[static_cast<size_t>(i)].compare_exchange_strong(
                expected, kWriting, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        if (made(slots_[static_cast<size_t>(i)])) return i;
        // Without this the slot would stay in kWriting, and no later call could claim it.
        state_[static_cast<size_t>(i)].store(kFree, std::memory_order_release);
        return -1;
    }
    return -1;
}

void StageSettingsSnapshots::publish(int i) {
    generation_[static_cast<size_t>(i)] = ++lastGeneration_;
    state_[static_cast<size_t>(i)].store(kPublished, std::memory_order_relaxed);
    // This exchange, not the state above, hands the filled copy and its generation to adoptNewest.
    // An index it returns was never adopted, since adoption leaves -1 here, so no record names
    // that slot.
    const int old = newest_.exchange(i, std::memory_order_acq_rel);
    if (old >= 0) state_[static_cast<size_t>(old)].store(kFree, std::memory_order_relaxed);
}

void StageSettingsSnapshots::abandonWrite(int i) {
    state_[static_cast<size_t>(i)].store(kFree, std::memory_order_release);
}

StageSettings* StageSettingsSnapshots::beginPark() {
    // An empty spare is tried first, then a parked store not taken yet, which is overwritten. A
    // failed allocation puts back the state that was found.
    for (int from : {kSpareFree, kSpareParked}) {
        int expected = from;
        if (!spareState_.compare_exchange_strong(expected, kSpareWriting, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            continue;
        if (made(spare_)) return spare_.get();
        spareState_.store(from, std::memory_order_release);
        return nullptr;
    }
    return nullptr;
}

void StageSettingsSnapshots::park() {
    spareGeneration_ = ++lastGeneration_;
    spareState_.store(kSpareParked, std::memory_order_release);
}

int StageSettingsSnapshots::takeParked() {
    int expected = kSpareParked;
    if (!spareState_.compare_exchange_strong(expected, kSpareTaking, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        return -1;
    int taken = -1;
    // Generations start at 1, so without a base the first parked store passes the test against 0.
    // With a base of generation 7, a spare of generation 6 is dropped.
    const uint64_t baseGeneration = base_ >= 0 ? generation_[static_cast<size_t>(base_)] : 0;
    if (spareGeneration_ <= baseGeneration) {
        // A newer publication is the base already.
        spareState_.store(kSpareFree, std::memory_order_release);
        return -1;
    }
    for (int i = 0; i < kSlots && taken < 0; ++i) {
        int free = kFree;
        if (state_[static_cast<size_t>(i)].compare_exchange_strong(free, kAdopted, std::memory_order_acquire,
                                                                   std::memory_order_relaxed))
            taken = i;
    }
    if (taken < 0) {
        spareState_.store(kSpareParked, std::memory_order_release);  // the next apply tries again
        return -1;
    }
    // The copies' links point into themselves: swapping the buffers keeps
    // them.  A slot never written leaves the spare to be made again.
    slots_[static_cast<size_t>(taken)].swap(spare_);
    generation_[static_cast<size_t>(taken)] = spareGeneration_;
    // The base must move before freeUnused runs: the slot just taken is then spared, and the one
    // it replaces can be freed.
    base_ = taken;
    freeUnused();
    return taken;  // the spare stays taken until the caller's copy is done
}

bool StageSettingsSnapshots::adoptNewest() {
    const int n = newest_.exchange(-1, std::memory_order_acquire);
    if (n < 0) return false;
    state_[static_cast<size_t>(n)].store(kAdopted, std::memory_order_relaxed);
    base_ = n;
    // The base it replaces is free at once unless a record names it: an
    // apply without blocks (the host not ready) makes no record to retire.
    freeUnused();
    return true;
}

StageSettings* StageSettingsSnapshots::freshBase() {
    // Once a record counts the copy, workers may be reading it, so it is no longer offered for
    // writing.
    if (base_ < 0 || refs_[static_cast<size_t>(base_)] != 0) return nullptr;
    return slots_[static_cast<size_t>(base_)].get();
}

bool StageSettingsSnapshots::unchanged(const ChainSettings& chain, uint8_t hearSwitch) const {
    if (current_ < 0) return false;
    const BlockSettings& now = records_[static_cast<size_t>(current_)];
    // Comparing slot numbers is enough: the current record's reference keeps its slot from being
    // refilled, so the same number means the same copy.
    return now.snapshot == base_ && now.hearSwitch == hearSwitch && now.chain == chain;
}

void StageSettingsSnapshots::makeRecord(int r, const ChainSettings& chain, uint8_t hearSwitch) {
    BlockSettings& rec = records_[static_cast<size_t>(r)];
    rec.chain = chain;
    rec.snapshot = base_;
    rec.generation = generation_[static_cast<size_t>(base_)];
    rec.hearSwitch = hearSwitch;
    ++refs_[static_cast<size_t>(base_)];
    current_ = r;
}

void StageSettingsSnapshots::retire(int r) {
    BlockSettings& rec = records_[static_cast<size_t>(r)];
    // Only drops the reference; the slot itself is freed by the freeUnused call that follows in
    // refresh. The -1 below marks the record as reusable.
    --refs_[static_cast<size_t>(rec.snapshot)];
    rec.snapshot = -1;
}

void StageSettingsSnapshots::freeUnused() {
    for (int i = 0; i < kSlots; ++i) {
        auto& state = state_[static_cast<size_t>(i)];
        if (i == base_ || refs_[static_cast<size_t>(i)] != 0) continue;
        // A published slot also has no references and is not the base, but it still awaits
        // adoption, so only adopted ones are freed.
        if (state.load(std::memory_order_relaxed) != kAdopted) continue;
        // Release: the workers' reads of the copy (ordered before by the
        // holds' acquire) come before the writer's next fill.
        state.store(kFree, std::memory_order_release);
    }
}

const BlockSettings* StageSettingsSnapshots::blockSettings(int32_t tag) const {
    if (tag < 0 || tag >= kRecords) return nullptr;
    return &records_[static_cast<size_t>(tag)];
}

StageSettings* StageSettingsSnapshots::stageSettings(int32_t tag) const {
    const BlockSettings* r = blockSettings(tag);
    if (r == nullptr || r->snapshot < 0) return nullptr;
    return slots_[static_cast<size_t>(r->snapshot)].get();
}

}  // namespace brevant
