// The host parameter table: which element (and which of its values) each of
// the 4217 host indices stands for, and the names and units the host lists.
// Index i stands for the element with id i, else for value i - n of the
// element with the largest id n below i when it has that many host values,
// else for nothing ("--------" as name and unit).  An element without a host
// name is named "--------" too (and so is its unit when it has none).
//
// Threads: built once on the host's thread; read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "params/float_params.h"
#include "params/param_list.h"

namespace brevant::vst_host {

inline constexpr int32_t kHostParameters = 4217;
// Characters of a host name, unit or display text (a terminating zero follows).
inline constexpr int kHostTextChars = 8;

struct HostParameterMap {
    std::array<Param*, kHostParameters> slots{};
    std::array<int32_t, kHostParameters> subIndex{};
    // The slot's element when it holds a number with a range, else null.
    std::array<PFloat*, kHostParameters> numbers{};
    // Name, then unit, 8 characters each, not terminated.
    std::array<std::array<char, 2 * kHostTextChars>, kHostParameters> names{};

    void build(const ParamList& list);
    // The element behind a valid index when it is a host parameter, else null.
    Param* hostElement(int32_t index) const {
        Param* p = slots[static_cast<size_t>(index)];
        return p != nullptr && p->isHostParameter() ? p : nullptr;
    }
};

// Sets value `sub` of the slot's element from a host value: values outside
// 0..1 count as the nearest end, and a number stays inside its range.  NaN
// and elements that are no host parameter are ignored; false then.
bool setFromHost(const HostParameterMap& map, int32_t index, float x);

// At most 8 bytes of `text` and a terminating zero into `out`; a cut inside
// a UTF-8 sequence ends before the sequence.  Null text: an empty one.
void copyShortText(char* out, const char* text);

}  // namespace brevant::vst_host
