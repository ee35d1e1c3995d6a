// Ring frames are `stride` floats.  A stereo host's rings have frames of
// two: loops over them get that stride as a constant, which lets the
// compiler move whole vectors instead of one float at a time.
#pragma once

#include <cstddef>
#include <type_traits>

namespace brevant {

// Calls body(s) with s a std::integral_constant<size_t, 2> when `stride` is
// 2, else with the size_t itself; either converts to the stride.
template <class Body>
inline void with_frame_stride(size_t stride, Body&& body) {
    if (stride == 2)
        body(std::integral_constant<size_t, 2>{});
    else
        body(stride);
}

}  // namespace brevant
