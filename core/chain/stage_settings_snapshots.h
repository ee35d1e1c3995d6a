// The settings each block runs on.  The store pass writes the live stage
// settings record; blocks never read it.  Instead the settings thread copies
// it into a free slot and publishes the copy with a generation number; at
// each apply point the host interface adopts the newest copy (keeping the
// one it has when none is newer), writes the fields it derives into it, and
// makes a BlockSettings record of the copy and its chain switches.  The
// front stamps every block with that record's tag (WorkerBlock::settingsTag)
// and the framework counts the blocks holding each tag, so a record, and
// then the copy it names, is reused only when no block holds it.
//
// Threads: beginWrite/slot/publish on the settings thread (one at a time);
// adoptNewest/base/refresh on the host's audio thread (the front); the
// readers on the workers, for the tag of their block.  A copy is made when
// the settings thread first writes its slot (most slots never are: each
// copy is a large record); nothing on the audio thread or the workers
// allocates, locks or waits.
//
// A store that finds every slot held (blocks stalled on many copies) is
// parked in a spare copy with its generation; the next apply that finds a
// slot free swaps the spare in (pointers only) and adopts it, unless a newer
// publication came meanwhile.  So the newest values always arrive.
//
// Fields the stages write back (StageSettings::forEachWriteBack) go to the
// live record, never to a copy: a copy's write-back fields are stale.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/chain/chain_settings.h"
#include "engine/framework/chain_runner.h"
#include "engine/framework/framework.h"
#include "engine/settings/stage_settings.h"

namespace brevant {

// One apply point's settings as a block sees them.
struct BlockSettings {
    ChainSettings chain;      // the chain switches
    int32_t snapshot = -1;    // slot of the stage settings copy
    uint64_t generation = 0;  // of that copy; grows with every publication
    uint8_t hearSwitch = 1;   // "Enable Hear and Difference buttons"
};

class StageSettingsSnapshots {
public:
    // Blocks in flight, the adopted copy, the newest published, one being written.
    static constexpr int kSlots = kSettingsTags;
    static constexpr int kRecords = kSettingsTags;  // one per tag

    StageSettingsSnapshots();
    StageSettingsSnapshots(const StageSettingsSnapshots&) = delete;
    StageSettingsSnapshots& operator=(const StageSettingsSnapshots&) = delete;

    // ---- settings thread ------------------------------------------------
    // A free slot to write (then publish), -1 when every slot is in use (or
    // its copy cannot be made).
    int beginWrite();
    StageSettings& slot(int i) { return *slots_[static_cast<size_t>(i)]; }
    // Publishes slot i as the newest with the next generation; a newer
    // publication frees an older one that was never adopted.
    void publish(int i);
    // Gives back a slot from beginWrite without publishing it.
    void abandonWrite(int i);
    uint64_t lastGeneration() const { return lastGeneration_; }
    // The spare copy to write when no slot is free; null while an apply
    // takes the parked one (a moment: try again) or when it cannot be made.
    StageSettings* beginPark();
    // The spare holds the newest store: the next apply with a free slot
    // adopts it.  Replaces a parked store not taken yet.
    void park();

    // ---- audio thread (the host interface) ----------------------------
    // Takes the newest published copy as the base: true when there was one.
    bool adoptNewest();
    // After adoptNewest: moves a parked store newer than the base into a
    // free slot and adopts it, calling `taken(slot)` while the spare's
    // companions (written with it) are still the parked store's; the slot,
    // -1 when none.
    template <class Taken>
    int adoptParked(Taken&& taken) {
        const int t = takeParked();
        if (t >= 0) {
            taken(t);
            spareState_.store(kSpareFree, std::memory_order_release);
        }
        return t;
    }
    int base() const { return base_; }
    // The base copy while no record names it yet (the apply point that
    // adopted it writes its derived fields); null otherwise.
    StageSettings* freshBase();
    // The record to stamp on blocks from now on, for `chain` and the base:
    // the current one when nothing changed, else a record no block holds
    // (`holds(tag)` counts them: Framework::blocksHolding).  Frees the
    // records and copies nothing holds any more.  -1 before the first
    // adoption; the current tag when every record is held.
    template <class Holds>
    int32_t refresh(const ChainSettings& chain, uint8_t hearSwitch, Holds&& holds);
    int32_t currentTag() const { return current_; }

    // ---- workers: the settings of their block ---------------------------
    // For a block's tag (WorkerBlock::settingsTag); null for -1.  Valid
    // while the block holds the tag (until blockFinished/blockAbandoned
    // returns).  Stages read the copy; they write back only to the live
    // record.
    const BlockSettings* blockSettings(int32_t tag) const;
    StageSettings* stageSettings(int32_t tag) const;
    const BlockSettings* blockSettings(const WorkerBlock& b) const { return blockSettings(b.settingsTag); }
    StageSettings* stageSettings(const WorkerBlock& b) const { return stageSettings(b.settingsTag); }

private:
    enum State : int { kFree, kWriting, kPublished, kAdopted };
    enum SpareState : int { kSpareFree, kSpareWriting, kSpareParked, kSpareTaking };
    int takeParked();
    // Makes `copy` unless it exists (settings thread): false without memory.
    static bool made(std::unique_ptr<StageSettings>& copy);
    bool unchanged(const ChainSettings& chain, uint8_t hearSwitch) const;
    void makeRecord(int r, const ChainSettings& chain, uint8_t hearSwitch);
    void retire(int r);
    void freeUnused();

    std::array<std::unique_ptr<StageSettings>, kSlots> slots_;
    std::array<std::atomic<int>, kSlots> state_{};
    std::array<uint64_t, kSlots> generation_{};  // written before publish, read after adopt
    std::atomic<int> newest_{-1};
    uint64_t lastGeneration_ = 0;  // settings thread
    std::unique_ptr<StageSettings> spare_;
    std::atomic<int> spareState_{kSpareFree};
    uint64_t spareGeneration_ = 0;  // written before park, read after taking

    // Audio thread only (records are read by workers after the hand-over).
    std::array<BlockSettings, kRecords> records_{};
    std::array<int, kSlots> refs_{};  // records naming each slot
    int base_ = -1;
    int32_t current_ = -1;
};

template <class Holds>
int32_t StageSettingsSnapshots::refresh(const ChainSettings& chain, uint8_t hearSwitch, Holds&& holds) {
    if (base_ >= 0 && !unchanged(chain, hearSwitch)) {
        for (int r = 0; r < kRecords; ++r) {
            if (r == current_ || records_[static_cast<size_t>(r)].snapshot >= 0 || holds(r) > 0) continue;
            makeRecord(r, chain, hearSwitch);
            break;
        }
    }
    for (int r = 0; r < kRecords; ++r)
        if (r != current_ && records_[static_cast<size_t>(r)].snapshot >= 0 && holds(r) == 0) retire(r);
    freeUnused();
    return current_;
}

}  // namespace brevant
