// A stage reset posted by any thread and carried out before the stage's next
// block by the thread that runs it (one thread at a time, in block order).
// Every post made before a take is served by that take, and none twice.
#pragma once

#include <atomic>
#include <cstdint>

namespace brevant {

class ResetRequest {
public:
    // Any thread.
    void post() { posted_.fetch_add(1, std::memory_order_release); }
    // The thread running the stage only.
    bool pending() const { return posted_.load(std::memory_order_acquire) != taken_; }
    // The thread running the stage only: true when a reset is due (it is then taken).
    bool take() {
        const uint32_t p = posted_.load(std::memory_order_acquire);
        if (p == taken_) return false;
        taken_ = p;
        return true;
    }

private:
    std::atomic<uint32_t> posted_{0};
    uint32_t taken_ = 0;
};

}  // namespace brevant
