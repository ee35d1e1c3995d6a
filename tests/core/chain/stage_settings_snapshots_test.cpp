// The per-block settings copies: publication, adoption, records per tag,
// and reuse of a copy only when no block holds a record naming it.
#include "core/chain/stage_settings_snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

struct Rig {
    std::unique_ptr<StageSettingsSnapshots> snaps = std::make_unique<StageSettingsSnapshots>();
    std::unique_ptr<StageSettings> live = std::make_unique<StageSettings>();
    std::array<int, kSettingsTags> holds{};
    ChainSettings chain;

    int publish(float azimuth) {
        live->stereo.azimuthLimit = azimuth;
        const int i = snaps->beginWrite();
        if (i < 0) return i;
        snaps->slot(i).copyValues(*live);
        snaps->publish(i);
        return i;
    }
    int32_t refresh() {
        return snaps->refresh(chain, 1, [&](int32_t t) { return holds[static_cast<size_t>(t)]; });
    }
    float azimuthOf(int32_t tag) const { return snaps->stageSettings(tag)->stereo.azimuthLimit; }
    // Slots a writer could take now (taken, then published one after the other).
    std::vector<int> freeSlots() {
        std::vector<int> out;
        for (int i; (i = snaps->beginWrite()) >= 0;) out.push_back(i);
        for (int i : out) snaps->publish(i);
        return out;
    }
};

TEST(StageSettingsSnapshots, NothingBeforeTheFirstAdoption) {
    Rig r;
    EXPECT_FALSE(r.snaps->adoptNewest());
    EXPECT_EQ(r.snaps->freshBase(), nullptr);
    EXPECT_EQ(r.refresh(), -1);
    EXPECT_EQ(r.snaps->stageSettings(-1), nullptr);
    EXPECT_EQ(r.snaps->blockSettings(-1), nullptr);
}

TEST(StageSettingsSnapshots, AdoptsTheNewestAndMakesOneRecordPerChange) {
    Rig r;
    r.publish(10.0f);
    r.publish(20.0f);  // the first was never adopted: dropped
    ASSERT_TRUE(r.snaps->adoptNewest());
    EXPECT_FALSE(r.snaps->adoptNewest());  // nothing newer: keep it
    StageSettings* fresh = r.snaps->freshBase();
    ASSERT_NE(fresh, nullptr);
    fresh->stereo2.imageActive = 1;  // a derived field, before any block has it
    const int32_t t = r.refresh();
    ASSERT_GE(t, 0);
    EXPECT_EQ(r.snaps->freshBase(), nullptr);
    EXPECT_EQ(r.azimuthOf(t), 20.0f);
    EXPECT_EQ(r.snaps->stageSettings(t)->stereo2.imageActive, 1);
    EXPECT_EQ(r.snaps->blockSettings(t)->generation, 2u);
    EXPECT_EQ(r.refresh(), t);  // nothing changed
    r.chain.agcOn = !r.chain.agcOn;
    const int32_t u = r.refresh();
    EXPECT_NE(u, t);  // new switches, same copy
    EXPECT_EQ(r.snaps->blockSettings(u)->snapshot, r.snaps->base());
    EXPECT_EQ(r.snaps->stageSettings(t), nullptr);  // no block held it: retired
    EXPECT_EQ(r.snaps->blockSettings(u)->chain.agcOn, r.chain.agcOn);
}

TEST(StageSettingsSnapshots, ACopyIsReusedOnlyWhenNoBlockHoldsIt) {
    Rig r;
    const int a = r.publish(1.0f);
    r.snaps->adoptNewest();
    const int32_t t = r.refresh();
    r.holds[static_cast<size_t>(t)] = 1;  // a block in flight runs on copy a
    r.publish(2.0f);
    r.snaps->adoptNewest();
    const int32_t u = r.refresh();
    ASSERT_NE(u, t);
    EXPECT_EQ(r.azimuthOf(t), 1.0f);
    EXPECT_EQ(r.azimuthOf(u), 2.0f);
    std::vector<int> free = r.freeSlots();
    EXPECT_EQ(free.size(), static_cast<size_t>(StageSettingsSnapshots::kSlots - 2));
    for (int i : free) EXPECT_NE(i, a);
    EXPECT_EQ(r.azimuthOf(t), 1.0f);

    r.holds[static_cast<size_t>(t)] = 0;  // the block finished
    r.snaps->adoptNewest();               // the last of the free slots' publications
    r.refresh();
    free = r.freeSlots();
    EXPECT_NE(std::find(free.begin(), free.end(), a), free.end());
}

// Applies that make no record (the host not ready: no block runs) leave
// the replaced copies free for the next stores.
TEST(StageSettingsSnapshots, AdoptionsWithoutRecordsLeaveTheSlotsFree) {
    Rig r;
    r.publish(1.0f);
    r.snaps->adoptNewest();
    const int32_t t = r.refresh();
    r.holds[static_cast<size_t>(t)] = 1;  // a block in flight keeps its copy
    for (int k = 0; k < 3 * StageSettingsSnapshots::kSlots; ++k) {
        ASSERT_GE(r.publish(static_cast<float>(k)), 0) << k;
        ASSERT_TRUE(r.snaps->adoptNewest());
    }
    EXPECT_EQ(r.azimuthOf(t), 1.0f);
    EXPECT_EQ(r.freeSlots().size(), static_cast<size_t>(StageSettingsSnapshots::kSlots - 2));
}

TEST(StageSettingsSnapshots, EveryRecordHeldKeepsTheCurrentOneWithoutWaiting) {
    Rig r;
    r.publish(1.0f);
    r.snaps->adoptNewest();
    int32_t t = r.refresh();
    for (int k = 0; k < 3 * kSettingsTags; ++k) {
        r.holds[static_cast<size_t>(t)] = 1;
        r.chain.agcOn = !r.chain.agcOn;
        t = r.refresh();
        ASSERT_GE(t, 0);
    }
    for (int h : r.holds) EXPECT_EQ(h, 1);  // every tag came into use, none twice while held
    const int32_t before = t;
    r.chain.agcOn = !r.chain.agcOn;
    EXPECT_EQ(r.refresh(), before);
}

// A store that finds every slot in use is parked; the first apply that
// finds one free adopts it, unless a newer publication came meanwhile.
TEST(StageSettingsSnapshots, AParkedStoreArrivesWithTheNextFreeSlot) {
    struct Case {
        bool newerPublication;
        float expected;
    } cases[] = {{false, 7.0f}, {true, 8.0f}};
    for (const Case& c : cases) {
        Rig r;
        r.publish(1.0f);
        r.snaps->adoptNewest();
        ASSERT_GE(r.refresh(), 0);
        std::vector<int> busy;
        for (int i; (i = r.snaps->beginWrite()) >= 0;) busy.push_back(i);
        ASSERT_EQ(r.snaps->beginWrite(), -1);
        r.live->stereo.azimuthLimit = 7.0f;
        StageSettings* spare = r.snaps->beginPark();
        ASSERT_NE(spare, nullptr);
        spare->copyValues(*r.live);
        r.snaps->park();
        int calls = 0;
        auto taken = [&](int) { ++calls; };
        EXPECT_FALSE(r.snaps->adoptNewest());
        EXPECT_EQ(r.snaps->adoptParked(taken), -1);  // still no slot free
        EXPECT_EQ(calls, 0);
        for (int i : busy) r.snaps->abandonWrite(i);
        if (c.newerPublication) r.publish(8.0f);
        const bool adopted = r.snaps->adoptNewest();
        EXPECT_EQ(adopted, c.newerPublication);
        const int slot = r.snaps->adoptParked(taken);
        EXPECT_EQ(slot >= 0, !c.newerPublication);
        EXPECT_EQ(calls, c.newerPublication ? 0 : 1);
        if (slot >= 0) {
            EXPECT_EQ(r.snaps->base(), slot);
        }
        const int32_t t = r.refresh();
        ASSERT_GE(t, 0);
        EXPECT_EQ(r.azimuthOf(t), c.expected) << c.newerPublication;
        EXPECT_EQ(r.snaps->blockSettings(t)->generation, r.snaps->lastGeneration());
        EXPECT_EQ(r.snaps->adoptParked(taken), -1);  // taken once
        EXPECT_NE(r.snaps->beginPark(), nullptr);    // the spare is free again
    }
}

// A copy is made when its slot is first written, never before (each is a
// large record, and most slots are never needed); a slot written again, the
// adoption and the records reuse what exists.
TEST(StageSettingsSnapshots, CopiesAreMadeWhenFirstWritten) {
    std::unique_ptr<StageSettingsSnapshots> snaps;
    {
        testing::AllocationScope made;
        snaps = std::make_unique<StageSettingsSnapshots>();
        EXPECT_EQ(made.count(), 1);  // the set itself
    }
    Rig r;
    r.snaps = std::move(snaps);
    {
        testing::AllocationScope first;
        r.publish(1.0f);
        EXPECT_EQ(first.count(), 1);
    }
    r.snaps->adoptNewest();
    ASSERT_GE(r.refresh(), 0);
    r.publish(2.0f);  // slot 1: slot 0 is the base
    r.snaps->adoptNewest();
    const int32_t t = r.refresh();
    ASSERT_GE(t, 0);
    EXPECT_EQ(r.azimuthOf(t), 2.0f);
    testing::AllocationScope again;
    for (float v : {3.0f, 4.0f, 5.0f}) {
        ASSERT_LT(r.publish(v), 2);  // the two slots made, taking turns
        r.snaps->adoptNewest();
        EXPECT_EQ(r.azimuthOf(r.refresh()), v);
    }
    EXPECT_EQ(again.count(), 0);
}

}  // namespace
}  // namespace brevant
