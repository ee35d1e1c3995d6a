// The block-in-flight state of a core: the block driver enters before it
// touches the engine and leaves afterwards; teardown closes the gate and
// waits, with a bound, until no block is in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace brevant {

class BlockGate {
public:
    // False once the gate is closed: the block must not run (the caller
    // passes its audio through or outputs silence).
    bool enter() {
        inFlight_.fetch_add(1, std::memory_order_seq_cst);
        if (closed_.load(std::memory_order_seq_cst)) {
            inFlight_.fetch_sub(1, std::memory_order_release);
            return false;
        }
        return true;
    }
    void leave() { inFlight_.fetch_sub(1, std::memory_order_release); }

    // Sets the stopping flag, then waits up to `ms` for the blocks in
    // progress.  True when none is left.
    bool closeAndWait(int ms) {
        closed_.store(true, std::memory_order_seq_cst);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (inFlight_.load(std::memory_order_acquire) > 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool stopping() const { return closed_.load(std::memory_order_acquire); }
    int inFlight() const { return inFlight_.load(std::memory_order_acquire); }

private:
    std::atomic<int> inFlight_{0};
    std::atomic<bool> closed_{false};
};

// Enters on construction, leaves on destruction when it entered.
class BlockScope {
public:
    explicit BlockScope(BlockGate& gate) : gate_(gate), entered_(gate.enter()) {}
    ~BlockScope() {
        if (entered_) gate_.leave();
    }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;
    bool entered() const { return entered_; }

private:
    BlockGate& gate_;
    bool entered_;
};

}  // namespace brevant
