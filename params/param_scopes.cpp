// Scopes, scope resets and the page hierarchy of the sub-levels.
#include "params/layout_params.h"
#include "params/param_list.h"
#include "params/scope_groups.h"

namespace brevant {

namespace {

// The element as an active sub-level (type 14), or null.
const PSubLevel* activeSubLevel(const Param* p) {
    return p != nullptr && p->getType() == kTypeSubLevel ? static_cast<const PSubLevel*>(p) : nullptr;
}

// Any sub-level, switched off or not.
const PSubLevel* anySubLevel(const Param* p) {
    return p != nullptr && (p->getType() == kTypeSubLevel || p->getType() == kTypeSubLevelOff)
               ? static_cast<const PSubLevel*>(p)
               : nullptr;
}

}  // namespace

// Yields a half-open range: begin is included, end is not. Both stay 0 when the scope can't be
// resolved, so a caller's loop simply runs zero times.
void ParamList::scopeRange(int32_t scope, int32_t& begin, int32_t& end) const {
    begin = end = 0;
    auto between = [&](int32_t first, int32_t last) {
        // A negative index means the marker is not in the list. A missing end marker is caught
        // too, because its negative index is below first.
        if (first < 0 || last < first) return;
        begin = first;
        end = last;
    };
    switch (scope) {
        case kScopeAllAudio:
            return between(indexOf(kMarkerAudioStart), indexOf(kMarkerAudioEnd));
        case kScopeAllAudioFm:
            return between(indexOf(kMarkerAudioFmStart), indexOf(kMarkerAudioFmEnd));
        case kScopeAllSettings:
            return between(indexOf(kMarkerAllSettingsStart), indexOf(kMarkerAllSettingsEnd));
        case kScopeSettingsPart:
            return between(0, settingsEnd_ < count() ? settingsEnd_ : count());
        case kScopeRepair:
            return between(indexOf(kMarkerRepairStart), indexOf(kMarkerRepairEnd));
        case kScopeProcessing:
            return between(indexOf(kMarkerProcessingStart), indexOf(kMarkerProcessingEnd));
        case kScopeFromDeclipper:
            // Unlike the single-page case below, this range includes the element it starts from,
            // and it runs across later pages up to the repair end marker.
            return between(indexOf(kPageDeclipper), indexOf(kMarkerRepairEnd));
        default:
            break;
    }
    // One page: after the sub-level up to the next active sub-level of its
    // level or a higher one; a switched-off sub-level does not end it.
    const int32_t at0 = indexOf(scope);
    // Here the scope is itself the id of a sub-level, which may be switched off. Any other element
    // leaves the range empty.
    const PSubLevel* page = anySubLevel(at(at0));
    if (page == nullptr) return;
    int32_t last = at0 + 1;
    // Deeper sub-levels belong to the page. With a level 1 page at 10, a level 2 sub-level at 14
    // and an active level 1 at 20, the range is 11 to 20 and 14 is part of it. Without a closing
    // sub-level the page runs to the end of the list.
    while (last < count()) {
        const PSubLevel* s = activeSubLevel(at(last));
        if (s != nullptr && s->getLevel() <= page->getLevel()) break;
        ++last;
    }
    between(at0 + 1, last);
}

// The engine is read before any element is reset, and the layout is redone before the store. With
// apply false the reset values stay in the list only.
void ParamList::resetScope(int32_t scope, RegistryCore& core, int kind, bool apply) {
    loadFromEngine(core);
    int32_t begin = 0, end = 0;
    scopeRange(scope, begin, end);
    for (int32_t i = begin; i < end; ++i)
        if (Param* p = at(i)) p->resetTo(kind);
    const bool whole = isWholeScope(scope);
    // These follow-up steps depend on the scope alone, not on the range found, so they also run
    // when the range is empty.
    if (whole || scope == kPageAgc) setAgcCoefficientFlag();
    if (whole || scope == kPageOldMultiband) {
        setDefaultCrossovers(true, "Multiband Compressor 3");
        setDefaultCrossovers(true, "Multiband Compressor 5");
    }
    if (whole || scope == kPageRavodud) setDefaultCrossovers(true, "Ravodud Urudezor 2");
    if (apply) {
        relayout(core);
        storeToEngine(core);
    }
}

PSubLevel* ParamList::parentHeading(int32_t id) const {
    const int32_t pos = indexOf(id);
    const PSubLevel* s = anySubLevel(at(pos));
    if (s == nullptr || s->getLevel() == 0) return nullptr;
    // Walks backwards to the nearest active sub-level exactly one level up. Switched-off ones are
    // passed over as parents, although the element asked about may itself be switched off.
    for (int32_t i = pos - 1; i >= 0; --i) {
        const PSubLevel* p = activeSubLevel(at(i));
        if (p != nullptr && p->getLevel() == s->getLevel() - 1) return const_cast<PSubLevel*>(p);
    }
    return nullptr;
}

// Works as an iterator: pass the parent's id as afterId for the first child, then each child's id
// for the next. After a level 1 parent, levels 2, 3, 2, 1 give the first 2, then the second 2,
// then null.
PSubLevel* ParamList::nextChildSubLevel(int32_t parentId, int32_t afterId) const {
    const PSubLevel* parent = anySubLevel(find(parentId));
    const int32_t after = indexOf(afterId);
    if (parent == nullptr || after < 0) return nullptr;
    for (int32_t i = after + 1; i < count(); ++i) {
        const PSubLevel* s = activeSubLevel(at(i));
        if (s == nullptr) continue;
        if (s->getLevel() == parent->getLevel() + 1) return const_cast<PSubLevel*>(s);
        if (s->getLevel() <= parent->getLevel()) return nullptr;
    }
    return nullptr;
}

int32_t ParamList::headingPath(int32_t id, int32_t maxRows, HeadingPath& out) const {
    // Both entries are cleared because first can become 1 while the path holds a single element;
    // path[1] is then read below and must be null.
    out.path[0] = out.path[1] = nullptr;
    out.depth = 0;
    for (Param* p = find(id); p != nullptr && out.depth < HeadingPath::kMaxDepth;
         p = parentHeading(p->getId()))
        out.path[out.depth++] = p;
    auto shownChildren = [this](const Param* parent) {
        int32_t n = 0;
        if (parent == nullptr) return n;
        const int32_t pid = parent->getId();
        for (PSubLevel* c = nextChildSubLevel(pid, pid); c != nullptr; c = nextChildSubLevel(pid, c->getId()))
            if (c->isShown()) ++n;
        return n;
    };
    const Param* leaf = out.path[0];
    // A leaf without active children has nothing to list below it, so the listing starts at its
    // parent and shows the leaf among its siblings.
    out.first = leaf != nullptr && nextChildSubLevel(leaf->getId(), leaf->getId()) == nullptr ? 1 : 0;
    int32_t rows = 1 + shownChildren(out.path[out.first]);
    rows += out.depth - out.first;
    out.marks[out.first] = 1;
    for (int32_t i = out.first + 1; i < out.depth; ++i) {
        // One child is taken off because the one on the path already has its row. With depth 3,
        // first 1, four shown children at path[1] and three at path[2], rows go from 1 + 4 + 2 = 7
        // to 9. A maxRows of 8 then leaves marks[2] unset, yet 9 is returned. Marks are only ever
        // set here, never cleared.
        const int32_t extra = shownChildren(out.path[i]) - 1;
        rows += extra > 0 ? extra : 0;
        if (rows <= maxRows) out.marks[i] = 1;
    }
    return rows;
}

}  // namespace brevant
