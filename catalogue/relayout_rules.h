// The block rules shared by the processing and bands relayouts.  A section's
// pages are blocks, each opened by one of its sub-level markers and governed
// by a switch; a block may hold inner switches that govern what follows
// them.  One walk over the section's positions greys every setting of a
// switched-off block, and calls the section's own rules for what differs.
//
// Every setter the rules call compares first (Param::setActive,
// setEnabled): a relayout that finds the state it leaves raises no flag.
#pragma once

#include <cstdint>
#include <span>

#include "catalogue/processing_engine.h"
#include "engine/settings/hear_selection.h"
#include "params/params.h"

namespace brevant::catalogue {

// What the rules read, gathered once per relayout.
struct RelayoutContext {
    ParamList& list;
    ProcessingEngine& engine;
    HearSelection hear;       // a copy: the rules never write the engine's selection
    bool hearButtons = true;  // "Enable Hear and Difference buttons"
    bool showDeprecated = false;
    bool unlocked = true;
    int32_t latency = 12;           // option value of choice 263
    const void* section = nullptr;  // what a section's own rules gathered for this walk

    bool audible(int32_t k) const { return hear.isAudible(k); }
    // A switch that is on and active.
    bool on(int32_t id) const;
    bool active(int32_t id) const;
    // Value of a number, switch or choice (its selected option value); 0 when missing.
    float value(int32_t id) const;
};

RelayoutContext makeRelayoutContext(ParamList& list, ProcessingEngine& engine);

using SwitchRule = bool (*)(const RelayoutContext& c);

constexpr int32_t kNoId = -1;

// A block: the sub-levels that open it and its switches.  A Difference
// switch is active while the block is on and the Hear buttons are allowed,
// unless `differenceRule` says otherwise.
struct SwitchedBlock {
    int32_t levels[20];  // opening sub-level ids; 0 ends the list
    int32_t blockSwitch;
    SwitchRule rule;
    int32_t hear;
    int32_t difference;
    SwitchRule differenceRule = nullptr;
};

// A switch inside a block: the elements after it follow it until the next
// one or the end of the block.
struct InnerSwitch {
    int32_t id;
    SwitchRule rule;
    int32_t hear;
    int32_t difference;
    SwitchRule differenceRule = nullptr;
};

// A setting that follows a switch other than its block's.
struct Follower {
    int32_t id;
    int32_t governor;
};

enum class HeadingKind : uint8_t { kAlways, kActiveOf, kOnOf };
struct HeadingRule {
    int32_t id;
    HeadingKind kind;
    int32_t source;
};

// The section's rules by element id.  An element rule returns the active
// state that replaces the block rule's (0, 1), or -1 to keep it: each
// element's state is set once per walk.  A copy rule sets what it sets;
// `inBlock`: the copy stands inside a block, not on an overview.
using ElementHook = int (*)(Param& p, int32_t id, const RelayoutContext& c);
using CopyHook = void (*)(Param& p, int32_t id, bool inBlock, const RelayoutContext& c);

struct BlockRules {
    std::span<const SwitchedBlock> blocks;
    std::span<const InnerSwitch> inner;
    std::span<const Follower> followers;    // sorted by id
    std::span<const HeadingRule> headings;  // sorted by id
    ElementHook elementRule;                // every element that is no copy, break or marker
    CopyHook copyRule;                      // every copy
};

// Walks positions begin..end of the list.
void walkBlocks(const BlockRules& rules, int32_t begin, int32_t end, const RelayoutContext& c);

}  // namespace brevant::catalogue
