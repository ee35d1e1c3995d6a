// A wave input device for the recorder tests: it fills the headers it was
// given, oldest first, when the test says so (sample k of the stream holds
// k), and can refuse to open, stall, vanish or hang in its wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/audio_recorder.h"
#include "platform/threads/events.h"

namespace brevant::testing {

class FakeInDevice : public WaveInDevice {
public:
    static constexpr int kMax = 16;

    FakeInDevice() { starts.reserve(4096); }

    int open(int rate, int headerSamples) override {
        openedRate = rate;
        openedHeader = headerSamples;
        ++opens;
        return openResult;
    }
    bool add(WaveInHeader& h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kMax) return false;
        fifo_[(start_ + count_) % kMax] = &h;
        ++count_;
        if (starts.size() < starts.capacity()) starts.push_back(h.data);
        return true;
    }
    void unprepare(WaveInHeader&) override { ++unprepared; }
    void start() override { ++starts_; }
    void reset() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stuck) return;
        while (count_ > 0) {
            fifo_[start_]->done.store(1, std::memory_order_release);
            start_ = (start_ + 1) % kMax;
            --count_;
        }
    }
    void close() override { ++closes; }
    int wait(int ms) override {
        if (hangMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hangMs));
            return 0;
        }
        if (gone) return -19;  // -ENODEV
        return event_.wait_for(ms) ? 1 : 0;
    }
    void wakeWait() override { event_.set(); }

    // Fills the `n` oldest headers and signals the recorder.
    void complete(int n) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int i = 0; i < n && count_ > 0; ++i) {
                WaveInHeader* h = fifo_[start_];
                for (int k = 0; k < h->bytes / 2; ++k) h->data[k] = static_cast<int16_t>(next_++);
                h->done.store(1, std::memory_order_release);
                start_ = (start_ + 1) % kMax;
                --count_;
            }
        }
        event_.set();
    }
    int queued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    int openResult = 0;
    std::atomic<bool> stuck{false};
    std::atomic<bool> gone{false};
    std::atomic<int> hangMs{0};
    int openedRate = 0, openedHeader = 0, opens = 0, closes = 0;
    std::atomic<int> unprepared{0};
    std::atomic<int> starts_{0};
    std::vector<const int16_t*> starts;

private:
    std::mutex mutex_;
    AutoResetEvent event_{false};
    WaveInHeader* fifo_[kMax] = {};
    int start_ = 0, count_ = 0;
    int next_ = 0;
};

}  // namespace brevant::testing
