/*
 * Checks how HearSelection reduces its switches to a single one and how that choice cuts later
 * positions. A table sets the old selection and the switches, calls makeExclusive, then compares
 * the return value, the selection and each switch. The selection 99 means that nothing is chosen.
 */
#include "engine/settings/hear_selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevant {
namespace {

struct Case {
    const char* name;
    int32_t previous;
    std::vector<int> on;
    int32_t selected;
    // True when several switches were reduced to one, not when only the selection moved: previous
    // 3 with switch 16 on selects 16 and returns false.
    bool changed;
};

// Switches on before the call, the selection before it, and what it leaves.
const Case kCases[] = {
    {"none on", 99, {}, 99, false},
    {"none on clears an old selection", 4, {}, 99, false},
    {"one on is selected", 99, {6}, 6, false},
    {"the first switch alone", 99, {0}, 0, false},
    {"a new first switch wins over the previous", 5, {0, 5}, 0, true},
    {"one on replaces an old selection", 3, {16}, 16, false},
    {"the previous one alone stays", 7, {7}, 7, false},
    {"a new one wins over the previous", 3, {3, 7}, 7, true},
    {"a new lower one wins over the previous", 7, {3, 7}, 3, true},
    {"the highest of several new ones wins", 99, {3, 5, 7}, 7, true},
    {"several new ones beside the previous", 5, {3, 5, 7}, 7, true},
    {"the previous one last among new ones", 24, {0, 21, 24}, 21, true},
};

TEST(HearSelection, MakeExclusiveKeepsTheCandidate) {
    for (const Case& c : kCases) {
        HearSelection h;
        h.selected = c.previous;
        for (int i : c.on) h.switches[static_cast<size_t>(i)] = 1;
        const auto before = h.switches;
        EXPECT_EQ(h.makeExclusive(), c.changed) << c.name;
        EXPECT_EQ(h.selected, c.selected) << c.name;
        for (int i = 0; i < HearSelection::kSwitchCount; ++i) {
            // Without a change the switches must be exactly as they were.
            const uint8_t want = c.changed ? uint8_t(i == c.selected) : before[static_cast<size_t>(i)];
            EXPECT_EQ(h.switches[static_cast<size_t>(i)], want) << c.name << " switch " << i;
        }
    }
}

TEST(HearSelection, SelectionCutsLaterPositionsWhileActive) {
    HearSelection h;
    h.switches[8] = 1;
    h.makeExclusive();
    EXPECT_TRUE(h.isAudible(8));
    EXPECT_FALSE(h.isAudible(9));
    // Clearing active lifts the cut although 8 is still selected.
    h.active = 0;
    EXPECT_TRUE(h.isAudible(24));
}

}  // namespace
}  // namespace brevant
