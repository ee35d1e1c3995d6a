// Pending commands of the window's handler: the button table and the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/analysis_set.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// Checks the path a pending command takes: a button id goes into queueButtonCommand of an
// AnalysisSet, becomes a code in its queue, and leaves through takeCommand in order of arrival.
// The later tests drive a CommandQueue directly, first on one thread up to its 64 entries, then
// with four writers against one taker. They hold push to telling its caller whether the code went
// in, and an accepted code to coming out exactly once.
TEST(DisplayCommands, ButtonsQueueTheirCodesOthersNothing) {
    ASSERT_TRUE(init_fft());
    StageContext contexts[7];
    for (auto& c : contexts) c.fftWork = alloc_fft_work_buffer();
    {
        PhaseRotationSettings settings;
        AnalysisSet set(contexts, &settings);
        // A code of -1 marks an id that must queue nothing; -3190 shows that the sign of an id
        // counts.
        const struct {
            int32_t id, code;
        } buttons[] = {{3190, 27},  {10499, 7},  {10439, 6}, {10612, 16}, {10703, 22},
                       {10718, 23}, {10719, 24}, {0, -1},    {10700, -1}, {-3190, -1}};
        for (const auto& b : buttons) {
            EXPECT_EQ(set.queueButtonCommand(b.id), b.code >= 0) << b.id;
            int32_t code = -99;
            EXPECT_EQ(set.takeCommand(code), b.code >= 0) << b.id;
            if (b.code >= 0) {
                EXPECT_EQ(code, b.code) << b.id;
            }
        }
        // Two writers before the handler runs: both codes, oldest first.
        set.queueButtonCommand(10718);
        set.queueCommand(5);
        int32_t a = 0, b = 0, c = 0;
        EXPECT_TRUE(set.takeCommand(a));
        EXPECT_TRUE(set.takeCommand(b));
        EXPECT_FALSE(set.takeCommand(c));
        EXPECT_EQ(a, 23);
        EXPECT_EQ(b, 5);
    }
    // The set was built on these contexts, so its scope closes before their buffers are freed.
    for (auto& c : contexts) free_fft_work_buffer(c.fftWork);
}

TEST(DisplayCommands, FullQueueDropsTheNewCode) {
    CommandQueue q;
    for (int32_t i = 0; i < 64; ++i) EXPECT_TRUE(q.push(i));
    EXPECT_FALSE(q.push(64));
    EXPECT_FALSE(q.push(65));
    for (int32_t i = 0; i < 64; ++i) {
        int32_t code = -1;
        ASSERT_TRUE(q.take(code));
        EXPECT_EQ(code, i);
    }
    int32_t code = -1;
    EXPECT_FALSE(q.take(code));
}

TEST(DisplayCommands, FourWritersAgainstATakerLoseNoAcceptedCode) {
    constexpr int kWriters = 4;
    constexpr int32_t kEach = 100000;
    CommandQueue q;
    // Indexed by the code itself: writer 2 at i = 5 pushes 2 * 100000 + 5 = 200005, so no two
    // writers share an entry.
    std::vector<std::atomic<uint8_t>> taken(kWriters * kEach);
    std::atomic<int> writing{kWriters};
    std::atomic<int64_t> accepted{0}, refused{0};
    std::thread taker([&] {
        int32_t code = 0;
        for (;;) {
            if (q.take(code)) {
                taken[static_cast<size_t>(code)].fetch_add(1, std::memory_order_relaxed);
            } else if (writing.load() == 0) {
                // A writer may push between the failed take and the read of the counter. Only a
                // take that fails after the counter was seen at 0 proves the queue drained.
                if (!q.take(code)) break;
                taken[static_cast<size_t>(code)].fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    std::vector<std::vector<uint8_t>> ok(kWriters, std::vector<uint8_t>(kEach));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int32_t i = 0; i < kEach; ++i) {
                const bool in = q.push(w * kEach + i);
                ok[static_cast<size_t>(w)][static_cast<size_t>(i)] = in ? 1 : 0;
                (in ? accepted : refused).fetch_add(1, std::memory_order_relaxed);
            }
            writing.fetch_sub(1);
        });
    }
    for (auto& t : writers) t.join();
    taker.join();
    EXPECT_EQ(accepted.load() + refused.load(), kWriters * kEach);
    int64_t seen = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int32_t i = 0; i < kEach; ++i) {
            const uint8_t n = taken[static_cast<size_t>(w * kEach + i)].load();
            // Covers loss and duplication together: an accepted code must be counted once, a
            // refused one not at all.
            ASSERT_EQ(n, ok[static_cast<size_t>(w)][static_cast<size_t>(i)]) << w << " " << i;
            seen += n;
        }
    EXPECT_EQ(seen, accepted.load());
}

}  // namespace
}  // namespace brevant
