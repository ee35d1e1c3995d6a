// A wave device for the output tests: it plays the headers it was given,
// oldest first, when the test advances its clock, and keeps what it played.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "platform/threads/events.h"

namespace brevant::testing {

class FakeDevice : public WaveOutDevice {
public:
    static constexpr int kMaxQueued = 1 << 16;

    explicit FakeDevice(size_t capture = 0) : fifo_(kMaxQueued) { played.reserve(capture); }

    int open(int rate, int latencyFrames) override {
        openedRate = rate;
        openedLatency = latencyFrames;
        ++opens;
        return openResult;
    }
    // The player's thread waits here; a test's wakeWait() or play() ends it.
    int wait(int ms) override {
        if (hangMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hangMs));
            return 0;
        }
        if (gone) return -19;  // -ENODEV
        return event_.wait_for(ms) ? 1 : 0;
    }
    void wakeWait() override { event_.set(); }
    // Marks every queued header done unless the device is stuck (call it
    // from the thread that plays, or while nothing plays).
    void reset() override {
        if (stuck) return;
        while (count_ > 0) {
            fifo_[static_cast<size_t>(start_)]->done.store(1, std::memory_order_release);
            start_ = (start_ + 1) % kMaxQueued;
            --count_;
        }
        offset_ = 0;
    }
    void close() override { ++closes; }

    bool write(WaveHeader& h) override {
        if (refuse || count_ == kMaxQueued) return false;
        fifo_[static_cast<size_t>((start_ + count_) % kMaxQueued)] = &h;
        ++count_;
        started_ = true;
        if (starts.size() < starts.capacity()) starts.push_back(h.data);
        if (lengths.size() < lengths.capacity()) lengths.push_back(h.bytes / 2);
        return true;
    }
    void unprepare(WaveHeader& h) override {
        EXPECT_EQ(h.done.load(), 1) << "a header the device still holds was taken back";
        ++unprepared;
    }
    // Plays `frames` stereo frames; frames missing once the first header
    // came count as underrun.
    void play(int frames) {
        int samples = 2 * frames;
        while (samples > 0 && count_ > 0) {
            WaveHeader* h = fifo_[static_cast<size_t>(start_)];
            const int total = h->bytes / 2;
            const int take = std::min(samples, total - offset_);
            for (int i = 0; i < take; ++i)
                if (played.size() < played.capacity()) played.push_back(h->data[offset_ + i]);
            offset_ += take;
            samples -= take;
            if (offset_ == total) {
                h->done.store(1, std::memory_order_release);
                start_ = (start_ + 1) % kMaxQueued;
                --count_;
                offset_ = 0;
            }
        }
        if (started_) missing += samples / 2;
        event_.set();
    }
    int queuedHeaders() const { return count_; }

    bool refuse = false;
    std::vector<int16_t> played;
    std::vector<const int16_t*> starts;
    std::vector<int> lengths;
    int64_t missing = 0;
    int unprepared = 0;
    int openResult = 0;
    int openedRate = 0, openedLatency = 0, opens = 0, closes = 0;
    std::atomic<bool> stuck{false};
    std::atomic<bool> gone{false};
    std::atomic<int> hangMs{0};

private:
    std::vector<WaveHeader*> fifo_;
    int start_ = 0, count_ = 0, offset_ = 0;
    bool started_ = false;
    AutoResetEvent event_{false};
};

}  // namespace brevant::testing
