// The ready-sample ring between its writer thread and the generating
// worker: every sample arrives once and in order, or is counted as dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "dsp/mpx/rds_data.h"

namespace brevant {
namespace {

TEST(RdsReadyRing, WriterAndReaderOnTwoThreads) {
    auto rds = std::make_unique<RdsData>();
    rds->rebuildTables(192000.0f);
    constexpr int kSamples = 3 * RdsData::kRingLength;
    std::atomic<bool> done{false};
    int accepted = 0;
    std::thread writer([&] {
        for (int i = 1; i <= kSamples; ++i) {
            CarrierSample s;
            s.pilot = static_cast<float>(i + 1);  // above every table value
            if (rds->pushReady(s)) ++accepted;
        }
        done.store(true, std::memory_order_release);
    });
    // Ring samples carry their sequence number; table samples are |x| <= 1.
    int received = 0;
    float last = 0.0f;
    bool ordered = true;
    auto drain = [&] {
        const CarrierSample s = rds->signalStep();
        if (s.pilot > 1.5f) {
            ordered = ordered && s.pilot > last;
            last = s.pilot;
            ++received;
        }
    };
    while (!done.load(std::memory_order_acquire)) drain();
    writer.join();
    for (int i = 0; i < RdsData::kRingLength; ++i) drain();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, accepted);
    EXPECT_EQ(static_cast<int64_t>(accepted) + rds->readyDropped(), kSamples);
}

}  // namespace
}  // namespace brevant
