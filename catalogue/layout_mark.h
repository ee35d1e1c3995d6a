// What the page painter lays an element out by.  A pass that changes one of
// these on any element asks the frame for a repaint.
#pragma once

#include <cstdint>

#include "params/param.h"

namespace brevant::catalogue {

struct LayoutMark {
    explicit LayoutMark(const Param& p)
        : width(p.getWidth()),
          height(p.getHeight()),
          spacing(p.getSpacing()),
          column(p.columnValue()),
          enabled(p.isEnabled()),
          present(p.isPresent()),
          active(p.isActive()),
          hide(p.hidesWhenInactive()),
          condition(p.headingCondition()) {}
    bool operator==(const LayoutMark&) const = default;
    bool differs(const Param& p) const { return !(LayoutMark(p) == *this); }

    int32_t width, height, spacing, column;
    bool enabled, present, active, hide;
    uint8_t condition;
};

}  // namespace brevant::catalogue
