#include "platform/threads/seqlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brevant {
namespace {

// Every field of a published record equals the record's stamp: a torn read
// would mix two stamps.
struct Curve {
    int32_t stamp;
    float bands[61];
};

Curve make(int32_t stamp) {
    Curve c{};
    c.stamp = stamp;
    for (float& b : c.bands) b = static_cast<float>(stamp);
    return c;
}

TEST(SeqLock, ReadersNeverSeeAHalfWrittenRecord) {
    SeqLock<Curve> pub(make(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        int32_t last = 0;
        while (!done.load(std::memory_order_acquire)) {
            const Curve c = pub.load();
            for (float b : c.bands)
                if (b != static_cast<float>(c.stamp)) torn.fetch_add(1);
            if (c.stamp < last) torn.fetch_add(1);  // never goes back in time
            last = c.stamp;
            reads.fetch_add(1);
        }
    });
    for (int32_t i = 1; i <= 20000; ++i) pub.store(make(i));
    while (reads.load() < 100) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(pub.load().stamp, 20000);
    EXPECT_EQ(pub.version() % 2, 0u);
}

}  // namespace
}  // namespace brevant
