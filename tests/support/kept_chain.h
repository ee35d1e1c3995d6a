// A chain factory for tests: makes a default-constructed chain of type C and
// keeps its address in *created (when not null) for the test to look at.
#pragma once

#include <memory>

#include "core/core_chain.h"

namespace brevant::testing {

template <class C>
ChainFactory keptChain(C** created) {
    return [created](const ChainEnvironment&) {
        auto chain = std::make_unique<C>();
        if (created) *created = chain.get();
        return chain;
    };
}

}  // namespace brevant::testing
