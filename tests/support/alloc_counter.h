// Counts heap allocations made through operator new while a scope is active
// (any thread, or the threads a filter picks).  Linked into test programs
// that check allocation-free paths.
#pragma once

#include <cstdint>

namespace brevant::testing {

class AllocationScope {
public:
    // `counts` (called on the allocating thread, must not allocate) leaves
    // out the threads it returns false for: control threads allowed to
    // allocate while the counted ones run.
    using ThreadFilter = bool (*)();
    AllocationScope();
    explicit AllocationScope(ThreadFilter counts);
    ~AllocationScope();
    int64_t count() const;
};

}  // namespace brevant::testing
