// One walk over the list by position, section by section, shared by every
// pass that walks it (relayout, layout, mode and dependent-range passes).
// A pass is a table of rules keyed by element id per section; the walk
// finds the positions of those ids in the section the built list holds, so
// no pass counts positions of its own.  The positions are resolved at the
// first walk of a list and table (the only allocation); later walks only
// step over the section and call the rules.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/transfer_passes.h"
#include "params/param_list.h"

namespace brevant {

// A rule applied to one element; `mode` is the walk's current operating mode.
using ElementRule = void (*)(Param& element, ParamList& list, RegistryCore& core, int32_t mode);

struct ElementRuleEntry {
    int32_t id;
    ElementRule rule;
    // true: the copies (PCopy) that show element `id`; false: the element itself.
    bool copy = false;
};

using RuleTable = std::span<const ElementRuleEntry>;

class SectionWalk {
public:
    // Walks `section` of `list` from its first position to its end, calling
    // each rule of `rules` on its elements in list order; `position` ends at
    // the section's end.  A walk that starts elsewhere is reported and
    // starts at the section's first position.
    void walk(WalkPass pass, int section, RuleTable rules, ParamList& list, RegistryCore& core,
              int32_t& position, int32_t mode);
    // The ids of `rules` that the section of `list` does not hold (as an
    // element, or as a copy for copy rules).
    static std::vector<int32_t> missingIds(const ParamList& list, int section, RuleTable rules);

private:
    struct Resolved {
        const ParamList* list = nullptr;
        const ElementRuleEntry* table = nullptr;
        size_t size = 0;
        int32_t begin = 0;
        int32_t end = 0;
        std::vector<int32_t> positions;  // sorted
        std::vector<int32_t> ruleAt;     // rule index of each entry of positions
    };
    void resolve(Resolved& r, int section, RuleTable rules, const ParamList& list);
    Resolved resolved_[kWalkPassCount][ParamList::kSectionCount];
};

}  // namespace brevant
