// A stage reset posted by the instance thread and carried out by the one
// thread that runs the stage, before that stage's next block.  Every post
// made before a take is served by that take, and none is served twice.
#pragma once

#include <atomic>
#include <cstdint>

namespace brevant {

class ResetRequest {
public:
    // Any thread.
    void post() { posted_.fetch_add(1, std::memory_order_release); }
    // The running thread only.
    bool pending() const { return posted_.load(std::memory_order_acquire) != taken_; }
    // The running thread only: true when a reset is due (it is then taken).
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
