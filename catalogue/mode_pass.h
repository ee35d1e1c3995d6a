// The mode pass over one section built from descriptor steps: each element's
// level-reached flag from its minimum operating mode, then the descriptor's
// layout setters the other passes make too.  Markers keep their flag.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/element.h"
#include "params/param_list.h"
#include "platform/log/assert_log.h"

namespace brevant::catalogue {

void applyLayout(Param* p, const Element& e, const ParamList& list, int32_t mode);

// Modes outside 0..4 act as the nearest.
constexpr int32_t clampedMode(int32_t mode) {
    return mode < 0 ? 0 : (mode > 4 ? 4 : mode);
}

// `after(p, step, position, mode)` runs after each element's settings.
template <class Step, class After>
void modeWalk(const std::vector<Step>& steps, ParamList& list, int section, int32_t mode, After after) {
    int32_t begin = 0, end = 0;
    list.sectionRange(section, begin, end);
    if (static_cast<int32_t>(steps.size()) != end - begin) {
        assertLog(false, "modeWalk: the section differs from its catalogue");
        return;
    }
    const int32_t m = clampedMode(mode);
    int32_t position = begin;
    for (const Step& step : steps) {
        const int32_t at = position++;
        Param* p = list.at(at);
        if (p == nullptr || step.kind == Kind::kBegin) continue;
        p->updateLevelReached(step.element->minMode, m);
        applyLayout(p, *step.element, list, m);
        after(*p, step, at, m);
    }
}

template <class Step>
void modeWalk(const std::vector<Step>& steps, ParamList& list, int section, int32_t mode) {
    modeWalk(steps, list, section, mode, [](Param&, const Step&, int32_t, int32_t) {});
}

}  // namespace brevant::catalogue
