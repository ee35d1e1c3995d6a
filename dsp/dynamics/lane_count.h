// Dispatch of a run-time count of vector lanes to a compile-time one.
#pragma once

#include <type_traits>

namespace brevant {

// Calls f(std::integral_constant<int, k>{}) for k of 1 to 8 (8 above that).
template <class F>
void withLaneCount(int k, F&& f) {
    switch (k) {
        case 1:
            f(std::integral_constant<int, 1>{});
            break;
        case 2:
            f(std::integral_constant<int, 2>{});
            break;
        case 3:
            f(std::integral_constant<int, 3>{});
            break;
        case 4:
            f(std::integral_constant<int, 4>{});
            break;
        case 5:
            f(std::integral_constant<int, 5>{});
            break;
        case 6:
            f(std::integral_constant<int, 6>{});
            break;
        case 7:
            f(std::integral_constant<int, 7>{});
            break;
        default:
            f(std::integral_constant<int, 8>{});
            break;
    }
}

}  // namespace brevant
