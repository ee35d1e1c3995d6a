// The value part of an element's shown caption line (after the "|").
#pragma once

#include <cstring>
#include <string>

#include "params/model/param.h"

namespace brevant::testing {

inline std::string valuePart(Param* p, int line = 0) {
    const char* t = p->lineText(0, line);
    const char* bar = t != nullptr ? std::strchr(t, '|') : nullptr;
    return bar != nullptr ? bar + 1 : "";
}

}  // namespace brevant::testing
