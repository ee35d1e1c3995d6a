/*
 * Applies a table of rules to the matching elements of one list section. walk keeps a resolved set
 * of position and rule pairs for each pass and section, has resolve rebuild it when the list,
 * table or section range differs, and then calls the rules in list order. missingIds searches the
 * list directly and leaves that cache alone.
 */
#include "catalogue/section_walk.h"

#include <algorithm>
#include <unordered_map>

#include "platform/log/assert_log.h"

namespace brevant {

namespace {

bool matches(const Param* p, const ElementRuleEntry& e) {
    return p != nullptr && p->getId() == e.id && (p->getType() == kTypeCopy) == e.copy;
}

}  // namespace

void SectionWalk::resolve(Resolved& r, int section, RuleTable rules, const ParamList& list) {
    r.list = &list;
    r.table = rules.data();
    r.size = rules.size();
    list.sectionRange(section, r.begin, r.end);
    r.positions.clear();
    r.ruleAt.clear();
    if (rules.empty()) return;
    // A multimap, because one id may have several rules, such as one for the element and one for
    // its copies.
    std::unordered_multimap<int32_t, int32_t> byId;
    for (size_t k = 0; k < rules.size(); ++k) byId.emplace(rules[k].id, static_cast<int32_t>(k));
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t pos = r.begin; pos < r.end; ++pos) {
        const Param* p = list.at(pos);
        if (p == nullptr) continue;
        const auto [first, last] = byId.equal_range(p->getId());
        for (auto it = first; it != last; ++it)
            if (matches(p, rules[static_cast<size_t>(it->second)])) found.emplace_back(pos, it->second);
    }
    // In list order; two rules of one element in table order.
    std::sort(found.begin(), found.end());
    // Pairs sort by position, then rule index: (7,3) and (7,1) arrive here as (7,1), (7,3).
    for (const auto& [pos, k] : found) {
        r.positions.push_back(pos);
        r.ruleAt.push_back(k);
    }
}

void SectionWalk::walk(WalkPass pass, int section, RuleTable rules, ParamList& list, RegistryCore& core,
                       int32_t& position, int32_t mode) {
    if (section < 0 || section >= ParamList::kSectionCount) return;
    Resolved& r = resolved_[static_cast<int>(pass)][section];
    int32_t begin = 0, end = 0;
    list.sectionRange(section, begin, end);
    // The table is compared by address and size only, so its entries must not change in place
    // between walks.
    if (r.list != &list || r.table != rules.data() || r.size != rules.size() || r.begin != begin ||
        r.end != end)
        resolve(r, section, rules, list);
    if (position != r.begin) {
        assertLog(false, "SectionWalk::walk: the walk did not start at its section");
        position = r.begin;
    }
    for (size_t k = 0; k < r.positions.size(); ++k) {
        // Set before the call, so position names the element whose rule is running.
        position = r.positions[k];
        if (Param* p = list.at(position)) rules[static_cast<size_t>(r.ruleAt[k])].rule(*p, list, core, mode);
    }
    position = r.end;
}

// An id is returned once for each unmatched entry, so it can appear twice; an empty result means
// every rule has an element.
std::vector<int32_t> SectionWalk::missingIds(const ParamList& list, int section, RuleTable rules) {
    int32_t begin = 0, end = 0;
    list.sectionRange(section, begin, end);
    std::vector<int32_t> missing;
    for (const ElementRuleEntry& e : rules) {
        bool found = false;
        for (int32_t pos = begin; pos < end && !found; ++pos) found = matches(list.at(pos), e);
        if (!found) missing.push_back(e.id);
    }
    return missing;
}

}  // namespace brevant
