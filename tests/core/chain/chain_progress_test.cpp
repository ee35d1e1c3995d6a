#include "core/chain/chain_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/log/error_state.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(ChainProgress, FirstBlockWaitsForNothingTheOthersStartUnposted) {
    ChainProgress p(8, 50);
    EXPECT_EQ(p.mark(7), ChainProgress::kFinished);
    for (int s = 0; s < 7; ++s) EXPECT_EQ(p.mark(s), ChainProgress::kNone);
    EXPECT_TRUE(p.waitForPredecessor(0, 0, 26));
}

// A block enters group k only after its predecessor posted a later group.
TEST(ChainProgress, SuccessorEntersAGroupOnlyAfterThePredecessorLeftIt) {
    ChainProgress p(8, 5000);
    std::atomic<int> predecessorAt{0};
    std::atomic<int> seenAtEntry{-1};
    std::thread successor([&] {
        EXPECT_TRUE(p.waitForPredecessor(1, 1, 15));
        seenAtEntry = predecessorAt.load();
    });
    p.postProgress(0, 0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.postProgress(0, 0, 15);  // in group 15: still not past it
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    predecessorAt = 16;
    p.postProgress(0, 0, 16);
    successor.join();
    EXPECT_EQ(seenAtEntry.load(), 16);
}

// Block 0 works in group 19; block 1 has done group 17 and waits for 19.
// Block 2 need not wait for block 0: it enters group 17 while block 1 still
// waits, and enters 19 only after block 1 left it.
TEST(ChainProgress, ABlockWaitingBeforeAGroupLetsTheNextThroughTheGroupsBelow) {
    ChainProgress p(8, 5000);
    p.postProgress(0, 0, 19);
    std::atomic<bool> firstIn19{false}, firstLeft19{false};
    std::atomic<bool> secondIn17{false}, secondIn17BeforeFirst{false}, secondIn19AfterFirst{false};
    std::thread first([&] {
        p.postProgress(1, 1, 17);
        EXPECT_TRUE(p.waitForPredecessor(1, 1, 19));
        p.postProgress(1, 1, 19);
        firstIn19 = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        firstLeft19 = true;
        p.postProgress(1, 1, 21);
    });
    std::thread second([&] {
        EXPECT_TRUE(p.waitForPredecessor(2, 2, 17));
        p.postProgress(2, 2, 17);
        secondIn17BeforeFirst = !firstIn19.load();
        secondIn17 = true;
        EXPECT_TRUE(p.waitForPredecessor(2, 2, 19));
        secondIn19AfterFirst = firstLeft19.load();
        p.postProgress(2, 2, 19);
    });
    const auto t = Clock::now();
    while (!secondIn17 && msSince(t) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(secondIn17.load());
    EXPECT_FALSE(firstIn19.load());
    p.postProgress(0, 0, 21);
    first.join();
    second.join();
    EXPECT_TRUE(secondIn17BeforeFirst.load());
    EXPECT_TRUE(secondIn19AfterFirst.load());
    EXPECT_EQ(p.timeouts(), 0);
}

// Block 1 passed over group 18 (its steps there are off) and waits for 19
// while block 0 is still in 18: block 2, whose steps in 18 run, must not
// enter 18 before block 0 left it.
TEST(ChainProgress, AGroupAWaitingBlockPassedOverStaysClosedWhileAnOlderBlockIsIn) {
    ChainProgress p(8, 5000);
    p.postProgress(0, 0, 18);
    std::atomic<bool> zeroLeft18{false}, secondIn18AfterZero{false};
    std::thread first([&] {
        p.postProgress(1, 1, 17);
        EXPECT_TRUE(p.waitForPredecessor(1, 1, 19));
        p.postProgress(1, 1, 19);
        p.postProgress(1, 1, 21);
    });
    std::thread second([&] {
        EXPECT_TRUE(p.waitForPredecessor(2, 2, 18));
        secondIn18AfterZero = zeroLeft18.load();
        p.postProgress(2, 2, 18);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zeroLeft18 = true;
    p.postProgress(0, 0, 19);
    p.postProgress(0, 0, 21);
    first.join();
    second.join();
    EXPECT_TRUE(secondIn18AfterZero.load());
    EXPECT_EQ(p.timeouts(), 0);
}

// A predecessor that never posts: the wait ends at the time-out with an
// error flagged, not later.
TEST(ChainProgress, WaitEndsAtTheTimeOutAndFlagsAnError) {
    reset_error_state();
    const int timeoutMs = 100;
    ChainProgress p(8, timeoutMs);
    const auto t = Clock::now();
    EXPECT_FALSE(p.waitForPredecessor(3, 3, 15));
    const int64_t waited = msSince(t);
    EXPECT_GE(waited, timeoutMs - 1);
    EXPECT_LT(waited, timeoutMs + 1500);
    EXPECT_EQ(p.timeouts(), 1);
    EXPECT_EQ(error_state().errorCount.load(), 1);
}

TEST(ChainProgress, FinishFreesThePredecessorSlotAndMarksItsOwn) {
    ChainProgress p(8, 50);
    p.finish(0, 0);
    EXPECT_EQ(p.mark(7), 0);
    EXPECT_EQ(p.mark(0), ChainProgress::kFinished);
    EXPECT_TRUE(p.waitForPredecessor(1, 1, 26));
    EXPECT_FALSE(p.waitForPredecessor(0, 8, 2));  // slot 7 waits for its next block
}

TEST(ChainProgress, StopReleasesAWaiterAtOnceAndEveryMarkIs99) {
    ChainProgress p(3, 60000);
    const auto t = Clock::now();
    std::thread waiter([&] { (void)p.waitForPredecessor(1, 1, 20); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.stopAll();
    waiter.join();
    EXPECT_LT(msSince(t), 5000);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(p.mark(s), ChainProgress::kFinished);
    p.postProgress(1, 1, 5);  // posts after the stop leave the marks
    EXPECT_EQ(p.mark(1), ChainProgress::kFinished);
}

// Block 0 stalls in group 10; block 1 times out and passes; blocks 2 and 3
// cannot tell whether block 0 is still before or in group 15, so they wait
// for it and pass too; block 3 takes slot 0.  When block 0 comes back late
// its posts are dropped: block 4 still waits for block 3 to leave group 15.
TEST(ChainProgress, ALateBlockCannotReleaseTheSuccessorOfItsSlotsNextBlock) {
    reset_error_state();
    ChainProgress p(3, 100);
    p.postProgress(0, 0, 10);
    EXPECT_FALSE(p.waitForPredecessor(1, 1, 15));
    EXPECT_EQ(p.passedAt(1, 1), 0);  // it entered no group before
    p.postProgress(1, 1, 26);
    p.finish(1, 1);
    EXPECT_FALSE(p.waitForPredecessor(2, 2, 15));
    p.postProgress(2, 2, 26);
    p.finish(2, 2);
    EXPECT_FALSE(p.waitForPredecessor(0, 3, 15));
    p.postProgress(0, 3, 15);
    EXPECT_EQ(p.timeouts(), 3);
    // Block 0 is back: its remaining marks and its end.
    p.postProgress(0, 0, 26);
    p.finish(0, 0);
    EXPECT_EQ(p.holder(0), 3);
    EXPECT_EQ(p.mark(0), 15);
    EXPECT_EQ(p.latePosts(), 2);
    EXPECT_FALSE(p.waitForPredecessor(1, 4, 15));
    EXPECT_EQ(p.timeouts(), 4);
    // Block 3 leaves group 15: now block 4 goes on (blocks 2 and 1 finished).
    std::thread successor([&] { EXPECT_TRUE(p.waitForPredecessor(1, 4, 15)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.postProgress(0, 3, 16);
    successor.join();
}

// Four slots, three workers.  Block 0 stalls in group 10; block 1 times out
// and passes, so block 2 waits for block 0 itself (asleep) before group 15.
// Block 4 (block 1's worker) times out on block 3, which waits behind block
// 0 on its worker, and passes on into slot 0: block 0's late posts are
// dropped.  Block 0's end must still wake block 2 then, not its time-out.
TEST(ChainProgress, ALateBlocksEndWakesTheBlockWaitingForItThoughItsSlotIsTaken) {
    reset_error_state();
    constexpr int kTimeoutMs = 600;
    ChainProgress p(4, kTimeoutMs);
    p.postProgress(0, 0, 10);
    EXPECT_FALSE(p.waitForPredecessor(1, 1, 15));
    p.postProgress(1, 1, 26);
    p.finish(1, 1);
    EXPECT_FALSE(p.waitForPredecessor(0, 4, 5));
    p.postProgress(2, 2, 9);  // the groups below block 0's were free
    std::atomic<bool> entered{false};
    std::atomic<int64_t> returnedAt{0};
    std::thread third([&] {
        entered = p.waitForPredecessor(2, 2, 15);
        returnedAt = Clock::now().time_since_epoch().count();
    });
    const auto t0 = Clock::now();
    while (p.sleeps() < 3 && msSince(t0) < 3000) std::this_thread::yield();
    p.postProgress(0, 4, 5);
    EXPECT_EQ(p.holder(0), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Block 0 comes back: its posts are dropped, its end is recorded.
    p.postProgress(0, 0, 26);
    const auto finishedAt = Clock::now();
    p.finish(0, 0);
    third.join();
    EXPECT_TRUE(entered.load());
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::duration(returnedAt.load()) - finishedAt.time_since_epoch());
    EXPECT_LT(late.count(), 200) << "block 2 slept on after block 0 had finished";
    EXPECT_EQ(p.latePosts(), 2);
    EXPECT_EQ(p.timeouts(), 2);
}

// Block 0 stalls inside group 5 for longer than the time-out; block 1 times
// out and passes through.  Block 2 must not enter group 5 before block 0
// left it: it waits for block 0 (bounded) and enters after it, or passes.
TEST(ChainProgress, NoBlockEntersAGroupWhileAnOlderBlockIsStillInIt) {
    constexpr int kTimeoutMs = 200;
    // Block 1 times out entering group `secondWaits`, after it last entered
    // `secondLast`: a group it passed over, block 0 may still be in.
    struct Case {
        int stallMs;
        bool thirdEnters;
        int secondLast = ChainProgress::kNone;
        int secondWaits = 5;
    };
    for (const Case c : {Case{300, true}, Case{1200, false}, Case{1200, false, 2, 7}}) {
        reset_error_state();
        ChainProgress p(8, kTimeoutMs);
        std::atomic<bool> firstLeft{false};
        std::atomic<bool> firstInside{true};
        p.postProgress(0, 0, 5);
        std::thread first([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
            firstInside = false;
            firstLeft = true;
            p.postProgress(0, 0, 6);
            p.finish(0, 0);
        });
        std::thread second([&] {
            if (c.secondLast != ChainProgress::kNone) p.postProgress(1, 1, c.secondLast);
            EXPECT_FALSE(p.waitForPredecessor(1, 1, c.secondWaits));
            p.postProgress(1, 1, c.secondWaits);
            p.postProgress(1, 1, c.secondWaits + 1);
            p.finish(1, 1);
        });
        // Later than block 1, so that block 1's time-out comes first.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        bool overlap = false;
        const bool entered = p.waitForPredecessor(2, 2, 5);
        if (entered) overlap = firstInside.load();
        const bool leftBefore = firstLeft.load();
        first.join();
        second.join();
        EXPECT_EQ(entered, c.thirdEnters) << c.stallMs;
        EXPECT_FALSE(overlap) << c.stallMs;
        EXPECT_EQ(leftBefore, c.thirdEnters) << c.stallMs;
        // Block 2 entered no group before it timed out.
        EXPECT_EQ(p.passedAt(2, 2), c.thirdEnters ? ChainProgress::kFinished : 0) << c.stallMs;
        EXPECT_EQ(p.timeouts(), c.thirdEnters ? 1 : 2) << c.stallMs;
    }
}

// Block 1 waits on block 0, which has not started; block 2 waits on block 1,
// which is itself waiting: both sleep (neither predecessor can move without
// a wake-up), and each is woken by its predecessor's post past the group,
// block 2 only after block 1 left the group.
TEST(ChainProgress, SuccessorsOfBlocksNotRunningSleepUntilTheirPredecessorsLeave) {
    ChainProgress p(8, 5000);
    std::atomic<int> order{0};
    std::atomic<int> firstAt{-1}, secondAt{-1};
    std::thread first([&] {
        p.postProgress(1, 1, 6);
        EXPECT_TRUE(p.waitForPredecessor(1, 1, 10));
        firstAt = order++;
        p.postProgress(1, 1, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.postProgress(1, 1, 15);
    });
    std::thread second([&] {
        EXPECT_TRUE(p.waitForPredecessor(2, 2, 10));
        secondAt = order++;
    });
    const auto t0 = Clock::now();
    while (p.sleeps() < 2 && msSince(t0) < 3000) std::this_thread::yield();
    EXPECT_EQ(p.sleeps(), 2);
    EXPECT_EQ(order.load(), 0);
    p.postProgress(0, 0, 15);
    first.join();
    second.join();
    EXPECT_EQ(firstAt.load(), 0);
    EXPECT_EQ(secondAt.load(), 1);
    EXPECT_EQ(p.wakeCalls(), 2);
}

// Seven workers take blocks in rotation through a row of ordered groups, as
// the chain does; some blocks stall in a group (asleep or spinning), so that
// successors sleep, spin, or arrive just as the predecessor posts.  Every
// group must see the blocks one at a time in order (a plain record per
// group, written and checked by each block), no wait may time out and every
// block must finish.
TEST(ChainProgress, ManyBlocksWithRandomlySlowWorkersKeepOrderAndFinish) {
    reset_error_state();
    constexpr int kWorkers = 7;
    constexpr int kBlocks = 3000;
    constexpr int kGroups[] = {2, 4, 5, 6, 7, 9, 10, 15, 16, 17, 18, 23, 24, 25, 26};
    constexpr int kGroupCount = static_cast<int>(sizeof kGroups / sizeof kGroups[0]);
    ChainProgress p(8, 20000);
    int64_t lastIn[kGroupCount];  // plain: only the progress ring orders the accesses
    for (int64_t& v : lastIn) v = -1;
    std::atomic<int> disorder{0};
    std::atomic<int> failedWaits{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            uint32_t random = 0x9e3779b9u * static_cast<uint32_t>(w + 1);
            for (int64_t s = w; s < kBlocks; s += kWorkers) {
                const int slot = static_cast<int>(s % 8);
                for (int g = 0; g < kGroupCount; ++g) {
                    if (!p.waitForPredecessor(slot, s, kGroups[g])) ++failedWaits;
                    p.postProgress(slot, s, kGroups[g]);
                    if (lastIn[g] != s - 1) ++disorder;
                    lastIn[g] = s;
                    random = random * 1664525u + 1013904223u;
                    const uint32_t r = random >> 20;  // 0..4095
                    if (r < 12) {
                        std::this_thread::sleep_for(std::chrono::microseconds(100 + r * 50));
                    } else if (r < 200) {
                        for (std::atomic<uint32_t> i{0};
                             i.fetch_add(1, std::memory_order_relaxed) < r * 20;) {
                        }
                    }
                }
                p.finish(slot, s);
                ++finished;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(finished.load(), kBlocks);
    EXPECT_EQ(disorder.load(), 0);
    EXPECT_EQ(failedWaits.load(), 0);
    EXPECT_EQ(p.timeouts(), 0);
    EXPECT_EQ(p.latePosts(), 0);
    EXPECT_EQ(error_state().errorCount.load(), 0);
    for (int g = 0; g < kGroupCount; ++g) EXPECT_EQ(lastIn[g], kBlocks - 1) << kGroups[g];
}

}  // namespace
}  // namespace brevant
