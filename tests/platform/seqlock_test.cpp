#include "platform/threads/seqlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/threads/thread.h"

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

// Waits up to `ms` for `flag`; false on time-out.
bool waitFor(const std::atomic<bool>& flag, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Both readers, the waiting one and the bounded one (whose failed tries
// are simply repeated here), under a writer that stores all the time.
TEST(SeqLock, ReadersNeverSeeAHalfWrittenRecord) {
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "tryLoad" : "load");
        SeqLock<Curve> pub(make(0));
        std::atomic<bool> done{false}, reading{false};
        std::atomic<int> torn{0}, reads{0};
        std::thread reader([&] {
            int32_t last = 0;
            while (!done.load(std::memory_order_acquire)) {
                Curve c = make(-1);
                if (bounded) {
                    if (!pub.tryLoad(c, 1)) {
                        if (c.stamp != -1) torn.fetch_add(1);  // a failed try leaves the copy alone
                        continue;
                    }
                } else {
                    c = pub.load();
                }
                for (float b : c.bands)
                    if (b != static_cast<float>(c.stamp)) torn.fetch_add(1);
                if (c.stamp < last) torn.fetch_add(1);  // never goes back in time
                last = c.stamp;
                reads.fetch_add(1);
                reading.store(true, std::memory_order_release);
            }
        });
        // The stores overlap the reads: they start after the first one.
        ASSERT_TRUE(waitFor(reading, 10000));
        for (int32_t i = 1; i <= 20000; ++i) pub.store(make(i));
        const int before = reads.load();
        while (reads.load() < before + 100) std::this_thread::yield();
        done.store(true, std::memory_order_release);
        reader.join();
        EXPECT_EQ(torn.load(), 0);
        EXPECT_EQ(pub.load().stamp, 20000);
        EXPECT_EQ(pub.version() % 2, 0u);
    }
}

// A writer preempted inside its store: the bounded reader gives up after
// its tries and leaves its copy as it was; once the store ends it reads the
// new record.
TEST(SeqLock, TryLoadGivesUpOnAHeldStoreAndLeavesTheCopy) {
    SeqLock<Curve> pub(make(1));
    Curve copy{};
    ASSERT_TRUE(pub.tryLoad(copy, 1));
    EXPECT_EQ(copy.stamp, 1);

    std::atomic<bool> holding{false}, release{false}, timedOut{false};
    std::thread writer([&] {
        pub.storeHolding(make(2), [&] {
            holding = true;
            timedOut = !waitFor(release, 10000);
        });
    });
    ASSERT_TRUE(waitFor(holding, 10000));
    EXPECT_NE(pub.version() % 2, 0u);
    for (const int attempts : {0, 1, 1000}) {
        copy = make(7);
        EXPECT_FALSE(pub.tryLoad(copy, attempts)) << attempts;
        EXPECT_EQ(copy.stamp, 7) << attempts;
        EXPECT_EQ(copy.bands[60], 7.0f) << attempts;
    }
    release = true;
    writer.join();
    EXPECT_FALSE(timedOut.load());  // the reads above returned while the writer was held
    ASSERT_TRUE(pub.tryLoad(copy, 1));
    EXPECT_EQ(copy.stamp, 2);
    EXPECT_EQ(copy.bands[0], 2.0f);
}

// The bounded readers of a record far longer than one try's window: every
// copy they report consistent holds one stamp throughout, and a bound of
// no tries still makes one.
TEST(SeqLock, BoundedReadersReportOnlyWholeRecords) {
    struct Wide {
        int32_t stamp[4096];
    };
    auto pub = std::make_unique<SeqLock<Wide>>();
    auto record = std::make_unique<Wide>();
    std::atomic<bool> done{false};
    Thread writer;
    ASSERT_TRUE(writer.start("seqlock writer", [&] {
        for (int32_t s = 1; !done.load(); ++s) {
            for (int32_t& v : record->stamp) v = s;
            pub->store(*record);
            // Mostly back to back; now and then a gap a whole copy fits in,
            // however slowly the reader runs (sanitizers, a loaded machine).
            if (s % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    auto copy = std::make_unique<Wide>();
    int whole = 0, torn = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto busy = start + std::chrono::milliseconds(200);
    const auto limit = start + std::chrono::seconds(20);
    for (auto now = start; now < limit && (now < busy || whole == 0);
         now = std::chrono::steady_clock::now()) {
        if (!pub->tryLoadInto(*copy, 1)) continue;
        bool same = true;
        for (int32_t v : copy->stamp) same = same && v == copy->stamp[0];
        (same ? whole : torn) += 1;
    }
    done.store(true);
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(whole, 0);

    SeqLock<Curve> idle(make(9));
    Curve c = make(0);
    EXPECT_TRUE(idle.tryLoad(c, 0));
    EXPECT_EQ(c.stamp, 9);
}

// Records far larger than an engine thread's stack (noise profiles) are
// stored and read straight between the caller's record and the lock; the
// unbounded and the bounded reader into the caller's buffer agree with it.
TEST(SeqLock, LargeRecordsPassWithoutTheStack) {
    struct Large {
        int32_t stamp;
        float values[250000];  // about 1 MB, sixteen times the stack
    };
    auto pub = std::make_unique<SeqLock<Large>>();
    auto record = std::make_unique<Large>();
    auto copy = std::make_unique<Large>();
    record->stamp = 3;
    for (int i = 0; i < 250000; ++i) record->values[i] = static_cast<float>(i) * 0.5f;
    bool stored = false, read = false, bounded = false;
    Thread t;
    ASSERT_TRUE(t.start("seqlock large", [&] {
        pub->store(*record);
        stored = true;
        pub->loadInto(*copy);
        read = copy->stamp == 3 && copy->values[249999] == 249999 * 0.5f && copy->values[1] == 0.5f;
        copy->stamp = 0;
        bounded = pub->tryLoadInto(*copy, 1) && copy->stamp == 3;
    }));
    t.join();
    EXPECT_FALSE(t.crashed());
    EXPECT_TRUE(stored);
    EXPECT_TRUE(read);
    EXPECT_TRUE(bounded);
}

}  // namespace
}  // namespace brevant
