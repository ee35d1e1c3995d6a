/*
 * Sets the active state of a section's settings in one forward pass over list positions.
 * makeRelayoutContext first gathers what the rules read; walkBlocks then carries the current
 * block, governing switch, Hear and Difference ids from element to element and writes its
 * decisions with setActive. Rules look up other elements in the same list the walk is changing, so
 * a switch further down still shows the state it had before the walk. The order of elements is
 * therefore part of the logic.
 */
#include "catalogue/relayout_rules.h"

#include <algorithm>
#include <atomic>

#include "catalogue/configuration/configuration_section.h"

namespace brevant::catalogue {

namespace {

// Only PBool's constructor gives an element the switch type code.
const PBool* switchOf(const Param* p) {
    if (p == nullptr) return nullptr;
    // The type code settles the usual case without a cast; the dynamic_cast below still accepts a
    // PBool that carries another code.
    if (p->getType() == kTypeBool) return static_cast<const PBool*>(p);
    return dynamic_cast<const PBool*>(p);
}

}  // namespace

bool RelayoutContext::on(int32_t id) const {
    const PBool* b = switchOf(list.find(id));
    return b != nullptr && b->isOnAndActive();
}

bool RelayoutContext::active(int32_t id) const {
    const Param* p = list.find(id);
    return p != nullptr && p->isActive();
}

// An element of a kind not tested here also reads 0, so a rule cannot tell it from a stored zero.
float RelayoutContext::value(int32_t id) const {
    const Param* p = list.find(id);
    if (p == nullptr) return 0.0f;
    if (p->getType() == kTypeBool) return static_cast<const PBool*>(p)->getValue() ? 1.0f : 0.0f;
    if (auto* f = dynamic_cast<const PFloat*>(p)) return f->getValue();
    if (auto* b = dynamic_cast<const PBool*>(p)) return b->getValue() ? 1.0f : 0.0f;
    if (auto* e = dynamic_cast<const PEnum*>(p)) return static_cast<float>(e->selectedValue());
    if (auto* n = dynamic_cast<const PInt*>(p)) return static_cast<float>(n->getValue());
    return 0.0f;
}

RelayoutContext makeRelayoutContext(ParamList& list, ProcessingEngine& engine) {
    RelayoutContext c{list, engine, {}};
    // Loaded once into the context, so that all rules of a walk judge by the same selection even
    // if the engine's changes meanwhile.
    const HearSelection& h = engine.stageSettings().hear;
    c.hear.selected = std::atomic_ref<const int32_t>(h.selected).load(std::memory_order_relaxed);
    c.hear.active = std::atomic_ref<const uint8_t>(h.active).load(std::memory_order_relaxed);
    // An engine that is no ConfigurationEngine leaves hearButtons at its default, true.
    if (auto* config = dynamic_cast<ConfigurationEngine*>(&engine))
        c.hearButtons =
            std::atomic_ref<bool>(config->configurationValues().hearButtons).load(std::memory_order_relaxed);
    c.showDeprecated = engine.deprecatedShown() != 0;
    c.unlocked = list.configUnlocked();
    // If 263 is missing or no choice, latency stays at 12.
    if (auto* latency = dynamic_cast<const PEnum*>(list.find(263))) c.latency = latency->selectedValue();
    return c;
}

namespace {

// The first block listing the id wins. A full levels array needs no closing 0, since the loop also
// ends with the array.
const SwitchedBlock* blockOpenedBy(std::span<const SwitchedBlock> blocks, int32_t id) {
    for (const SwitchedBlock& b : blocks)
        for (int32_t level : b.levels) {
            if (level == 0) break;
            if (level == id) return &b;
        }
    return nullptr;
}

// Binary search: the table must ascend by id or entries are silently missed. walkBlocks also uses
// it on the inner switches, so that table needs the same order.
template <class T>
const T* byId(std::span<const T> sorted, int32_t id) {
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), id, [](const T& e, int32_t v) { return e.id < v; });
    return it != sorted.end() && it->id == id ? &*it : nullptr;
}

int headingActive(const HeadingRule& h, const RelayoutContext& c) {
    switch (h.kind) {
        case HeadingKind::kAlways:
            return 1;
        case HeadingKind::kActiveOf:
            return c.active(h.source);
        case HeadingKind::kOnOf:
            return c.on(h.source);
    }
    // A kind outside the enum gives -1, which leaves the heading's state as it is.
    return -1;
}

}  // namespace

// Example: a block with switch 100 holds 101, inner switch 110, then 111. 101 follows on(100), 110
// gets its own rule, and 111 follows on(110) alone. Switching off 100 reaches 111 only if the rule
// of 110 takes it into account. Elements before the first listed sub-level have no governor and
// change only through a heading or element rule.
void walkBlocks(const BlockRules& rules, int32_t begin, int32_t end, const RelayoutContext& c) {
    const SwitchedBlock* block = nullptr;
    int32_t governor = kNoId;
    int32_t hear = kNoId;
    int32_t difference = kNoId;
    SwitchRule differenceRule = nullptr;
    // on(governor), taken once the governor has its state of this walk.
    int governorOn = -1;
    const auto governed = [&] {
        if (governorOn < 0) governorOn = c.on(governor) ? 1 : 0;
        return governorOn != 0;
    };
    for (int32_t pos = begin; pos < end; ++pos) {
        Param* p = c.list.at(pos);
        if (p == nullptr) continue;
        const int32_t type = p->getType();
        const int32_t id = p->getId();
        if (type == kTypeSubLevel || type == kTypeSubLevelOff) {
            // A sub-level no block lists closes the block.
            block = blockOpenedBy(rules.blocks, id);
            governor = block != nullptr ? block->blockSwitch : kNoId;
            hear = block != nullptr ? block->hear : kNoId;
            difference = block != nullptr ? block->difference : kNoId;
            differenceRule = block != nullptr ? block->differenceRule : nullptr;
            governorOn = -1;
            if (rules.elementRule != nullptr) {
                const int own = rules.elementRule(*p, id, c);
                if (own >= 0) p->setActive(own != 0);
            }
            continue;
        }
        // A copy carries the id of the element it shows, so it must leave before the id tests
        // below; a copy of an inner switch would otherwise become the governor.
        if (type == kTypeCopy) {
            if (rules.copyRule != nullptr) rules.copyRule(*p, id, block != nullptr, c);
            continue;
        }
        if (type == kTypeBr || type == kTypeEmpty || type == kTypeBegin) continue;
        // -1 means undecided: unless a rule below sets it, the element keeps its present state.
        int active = -1;
        if (type == kTypeHr) {
            if (const HeadingRule* h = byId(rules.headings, id)) active = headingActive(*h, c);
        } else if (block != nullptr) {
            if (id == block->blockSwitch) {
                active = block->rule(c);
            } else if (const InnerSwitch* in = byId(rules.inner, id)) {
                active = in->rule(c);
                governor = id;
                hear = in->hear;
                difference = in->difference;
                differenceRule = in->differenceRule;
            } else if (id == hear) {
                active = c.hearButtons;
            } else if (id == difference) {
                // A differenceRule replaces the whole default, including the hearButtons test.
                active = differenceRule != nullptr ? differenceRule(c) : governed() && c.hearButtons;
            } else if (const Follower* f = byId(rules.followers, id)) {
                active = c.on(f->governor);
            } else {
                active = governed();
            }
        }
        // Runs last so that the section's own answer overrides the block's; a negative answer
        // keeps it.
        if (rules.elementRule != nullptr) {
            const int own = rules.elementRule(*p, id, c);
            if (own >= 0) active = own;
        }
        if (active >= 0) p->setActive(active != 0);
        // The governor's own state is known from here on.
        if (id == governor) governorOn = -1;
    }
}

}  // namespace brevant::catalogue
