// The configuration relayout beside the threads that write what it reads
// (the UECP server's lamp, the block driver's RDS stamp, the chain's lamp)
// and read what it writes (the block code's routing and sync flags).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

template <class T>
T load(T& v) {
    return std::atomic_ref<T>(v).load(std::memory_order_relaxed);
}
template <class T>
void store(T& v, T x) {
    std::atomic_ref<T>(v).store(x, std::memory_order_relaxed);
}

TEST(ConfigurationLayoutThreads, RelayoutsBesideTheEngineThreadsSettleOnTheLastState) {
    WholeList w(Flavour::kStandalone);
    for (int32_t id : {109, 114, 3838, 508, 152})
        if (auto* b = w.get<PBool>(id)) b->setValue(true);
    w.list->storeToEngine(w.engine);
    ConfigurationValues& v = w.engine.values;
    std::atomic<bool> stop{false};
    // The block code's reads of the flags the relayout writes.
    std::atomic<int64_t> flagsSeen{0};
    std::thread engineThread([&] {
        for (int k = 0; !stop.load(); ++k) {
            store(v.uecp.connected, k % 2 == 0);
            store(v.rdsRefreshStamp, k % 3 == 0 ? 0 : k);
            store(v.chainLamp, static_cast<uint8_t>(k & 1));
            store(v.resamplerActive, static_cast<uint8_t>(k % 5 == 0));
            flagsSeen.fetch_add(load(v.useSignalSelection) + load(v.outputSyncUnavailable));
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int relayouts = 0;
    while (std::chrono::steady_clock::now() < until) {
        w.list->relayout(w.engine);
        ++relayouts;
    }
    stop = true;
    engineThread.join();
    EXPECT_GT(relayouts, 0);
    // The last state, taken by the next relayout.
    store(v.uecp.connected, true);
    store(v.rdsRefreshStamp, 0);
    store(v.resamplerActive, uint8_t{0});
    w.list->relayout(w.engine);
    EXPECT_TRUE(w.get<PBool>(10864)->getValue());
    EXPECT_TRUE(w.list->find(119)->isActive());
    EXPECT_EQ(load(v.useSignalSelection), 1);
    EXPECT_EQ(load(v.outputSyncUnavailable), 0);
}

}  // namespace
}  // namespace brevant::testing
