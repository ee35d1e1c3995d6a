// Passes on several threads while an audio thread reads what they write:
// the passes serialise, curves arrive whole through their seqlock, scalars
// are atomic (ThreadSanitizer checks the rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/catalogue/catalogue_support.h"
#include "tests/support/temp_dir.h"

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

// Host automation, a web-style writer, a settings loader and the display
// on one list for a bounded time: the walks take turns on the list mutex
// (ThreadSanitizer reports any field they touch unguarded), the display
// skips its frame when the list is busy and never waits for it.
TEST(ProcessingThreads, HostWebLoaderAndDisplayHammerOneList) {
    constexpr auto kRun = std::chrono::seconds(10);
    TempDir tmp("brevant-hammer");
    ASSERT_TRUE(tmp.ok());
    const std::string file = tmp / "hammer.bvp";
    Fixture f;
    ASSERT_TRUE(f.list->saveSettingsLocked(file, kScopeAllAudio, false, *f.engine));
    const auto until = std::chrono::steady_clock::now() + kRun;
    const auto running = [&] { return std::chrono::steady_clock::now() < until; };
    std::atomic<int> failedLoads{0};
    std::atomic<int> loads{0};
    std::thread host([&] {
        for (int k = 0; running(); ++k) {
            f.get<PFloat>(258)->setValue(static_cast<float>(100 + k % 50));
            f.store();
        }
    });
    std::thread web([&] {
        for (int k = 0; running(); ++k) {
            f.find(354)->valueFromText(0, k % 2 == 0 ? "5" : "12");
            f.list->relayout(*f.engine);
            f.list->updateDependents(*f.engine, false);
            f.store();
        }
    });
    std::thread loader([&] {
        while (running()) {
            if (!f.list->saveSettingsLocked(file, kScopeAllAudio, false, *f.engine) ||
                !f.list->loadSettings(false, file, kScopeAllAudio, *f.engine))
                failedLoads.fetch_add(1);
            loads.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The display: one layout pass a frame.
    std::vector<double> skippedMs;
    int frames = 0;
    while (running()) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ran = f.list->updateLayout(*f.engine);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ran) skippedMs.push_back(ms);
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    host.join();
    web.join();
    loader.join();
    EXPECT_EQ(failedLoads.load(), 0);
    EXPECT_GT(loads.load(), 10);
    EXPECT_GT(frames, 100);
    if (!skippedMs.empty()) {
        std::sort(skippedMs.begin(), skippedMs.end());
        EXPECT_LT(skippedMs[skippedMs.size() / 2], 1.0);
    }
    f.store();
    EXPECT_FLOAT_EQ(f.s().phaseRotation.startHz, f.get<PFloat>(258)->getValue());
    EXPECT_EQ(f.passes.lastEndPosition(), 1152);
}

}  // namespace
}  // namespace brevant::testing
