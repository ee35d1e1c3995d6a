// Counts heap allocations made through operator new while a scope is active
// (any thread).  Linked into test programs that check allocation-free paths.
#pragma once

#include <cstdint>

namespace brevant::testing {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    int64_t count() const;
};

}  // namespace brevant::testing
