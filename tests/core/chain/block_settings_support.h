// Tests: the block settings a chain runs on, published the way the host
// interface does it (a copy of the live record, then a record of the chain
// switches), with the live record's hear flag as the Hear switch.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/chain/stage_settings_snapshots.h"
#include "engine/framework/framework.h"

namespace brevant::testing {

struct BlockSettingsSource {
    // The tag of the blocks from now on; `fw` counts the blocks in flight
    // (null: none are).
    int32_t publish(const StageSettings& live, const ChainSettings& chain, const Framework* fw = nullptr) {
        const int slot = snaps->beginWrite();
        EXPECT_GE(slot, 0);
        if (slot < 0) return snaps->currentTag();
        snaps->slot(slot).copyValues(live);
        snaps->publish(slot);
        (void)snaps->adoptNewest();
        tag = snaps->refresh(chain, live.hear.active,
                             [fw](int32_t t) { return fw != nullptr ? fw->blocksHolding(t) : 0; });
        return tag;
    }
    std::unique_ptr<StageSettingsSnapshots> snaps = std::make_unique<StageSettingsSnapshots>();
    int32_t tag = -1;
};

}  // namespace brevant::testing
