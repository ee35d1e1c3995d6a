// Shared by the bands page table files: choice tables used by more than one
// page and bindings to the core's own working values.
#pragma once

#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {

inline constexpr EnumOption kChainPlaceOptions[] = {
    {0, "Before Multibands", "Before Multibands", 0, 0},
    {1, "Between Multibands", "Between Multibands", 0, 0},
    {2, "After Multibands", "After Multibands", 0, 0},
};

template <BandsSwitch W>
FieldRef coreSwitchField(ProcessingEngine& e, int32_t) {
    auto* x = dynamic_cast<BandsEngine*>(&e);
    Relaxed<uint8_t>* v = x != nullptr ? x->coreSwitch(W) : nullptr;
    return v != nullptr ? fieldRef(*v) : FieldRef{};
}
template <BandsLevel W>
FieldRef coreLevelField(ProcessingEngine& e, int32_t) {
    auto* x = dynamic_cast<BandsEngine*>(&e);
    Relaxed<float>* v = x != nullptr ? x->coreLevel(W) : nullptr;
    return v != nullptr ? fieldRef(*v) : FieldRef{};
}
template <BandsSwitch W>
constexpr Binding coreSwitch() {
    return Binding{&coreSwitchField<W>, nullptr};
}
template <BandsLevel W>
constexpr Binding coreLevel() {
    return Binding{&coreLevelField<W>, nullptr};
}

// A two-value display over a pair of bands history records (filled in by
// the section from the engine; the table gives the drawing numbers).
constexpr Element pairDisplay(int32_t id, float scale, uint8_t option, int16_t colour) {
    return display(Kind::kDisplayTwo, id, meter(HistoryArray::kNone, 0, 1, scale, option, option, colour));
}

}  // namespace brevant::catalogue
