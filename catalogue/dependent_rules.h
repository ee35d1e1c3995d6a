// The dependent-range pass's rules: ordered crossover sets and corner pairs.
// An element of a set that changed since the pass last looked (observer 18)
// is limited by its neighbours' current values; the neighbours keep theirs.
// An element the limits changed gets its third flags raised.
#pragma once

#include "catalogue/section_walk.h"

namespace brevant {

// The rules of the dependent-range pass over one section (0 .. 3).
RuleTable dependentRules(int section);

}  // namespace brevant
