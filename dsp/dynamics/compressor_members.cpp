// The second half of the gain kernel's members (the first is in
// compressor_kernel.cpp): both halves compile side by side.
#include <array>
#include <utility>

#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor_kernel.h"

namespace brevant {

const Compressor::Member* Compressor::secondMembers() {
    static constexpr auto table =
        memberTable<kFirstMembers>(std::make_index_sequence<kMembers - kFirstMembers>{});
    return table.data();
}

}  // namespace brevant
