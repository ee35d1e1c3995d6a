// Passes on several threads while an audio thread reads what they write:
// the passes serialise, curves arrive whole through their seqlock, scalars
// are atomic (ThreadSanitizer checks the rest).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/catalogue/catalogue_support.h"

namespace brevant::testing {
namespace {

TEST(ProcessingThreads, CurvesReachTheAudioPathWhole) {
    Fixture f;
    auto* eq = f.get<PPeq>(1004);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread audio([&] {
        float last = -1.0f;
        while (!done.load()) {
            const CurveTable c = f.s().equalizer.publishedCurve.load();
            for (float v : c.values) {
                if (v != c.values[0]) torn.fetch_add(1);
            }
            if (c.values[0] < last) torn.fetch_add(1);
            last = c.values[0];
            // Scalars the store pass writes are read atomically.
            (void)std::atomic_ref<float>(f.s().declip.quality).load(std::memory_order_relaxed);
            reads.fetch_add(1);
        }
    });
    // The reader is running before the stores begin (on a loaded machine it
    // could otherwise start after the last one).
    while (reads.load() == 0) std::this_thread::yield();
    for (int k = 1; k <= 200; ++k) {
        for (int32_t band = 0; band < eq->bandCount(); ++band) eq->setBand(band, static_cast<float>(k));
        f.get<PFloat>(354)->setValue(static_cast<float>(k % 40 + 1));
        f.store();
    }
    done = true;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FLOAT_EQ(f.s().equalizer.publishedCurve.load().values[200], 200.0f);
}

TEST(ProcessingThreads, PassesFromSeveralThreadsDoNotInterleave) {
    Fixture f;
    std::atomic<bool> go{false};
    auto host = [&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < 50; ++k) {
            f.get<PFloat>(258)->setValue(static_cast<float>(100 + k));
            f.store();
        }
    };
    auto ui = [&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < 50; ++k) f.load();
    };
    std::thread a(host), b(ui), c(host);
    go = true;
    a.join();
    b.join();
    c.join();
    f.store();
    EXPECT_FLOAT_EQ(f.s().phaseRotation.startHz, f.get<PFloat>(258)->getValue());
    EXPECT_EQ(f.passes.lastEndPosition(), 1152);
}

}  // namespace
}  // namespace brevant::testing
