// Readers of an element for the catalogue tests: the value part of its
// shown caption line (after the "|") and its range and default as doubles.
#pragma once

#include <cstring>
#include <string>

#include "params/model/params.h"

namespace brevant::testing {

inline std::string valuePart(Param* p, int line = 0) {
    const char* t = p->lineText(0, line);
    const char* bar = t != nullptr ? std::strchr(t, '|') : nullptr;
    return bar != nullptr ? bar + 1 : "";
}

inline double minOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getMin();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getMin());
    return 0;
}
inline double maxOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getMax();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getMax());
    if (dynamic_cast<PBool*>(p)) return 1;
    return 0;
}
inline double defaultOf(Param* p) {
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getDefault();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getDefault());
    if (auto* b = dynamic_cast<PBool*>(p)) return b->getDefault() ? 1 : 0;
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->getDefault();
    return 0;
}

}  // namespace brevant::testing
