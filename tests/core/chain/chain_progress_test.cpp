#include "core/chain/chain_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// Block 0 stalls in group 10; block 1 times out and passes, blocks 2 and 3
// go on and block 3 takes slot 0.  When block 0 comes back late its posts
// are dropped: block 4 still waits for block 3 to leave group 15.
TEST(ChainProgress, ALateBlockCannotReleaseTheSuccessorOfItsSlotsNextBlock) {
    reset_error_state();
    ChainProgress p(3, 100);
    p.postProgress(0, 0, 10);
    EXPECT_FALSE(p.waitForPredecessor(1, 1, 15));
    p.postProgress(1, 1, 26);
    p.finish(1, 1);
    EXPECT_TRUE(p.waitForPredecessor(2, 2, 15));
    p.finish(2, 2);
    EXPECT_TRUE(p.waitForPredecessor(0, 3, 15));
    p.postProgress(0, 3, 15);
    // Block 0 is back: its remaining marks and its end.
    p.postProgress(0, 0, 26);
    p.finish(0, 0);
    EXPECT_EQ(p.holder(0), 3);
    EXPECT_EQ(p.mark(0), 15);
    EXPECT_EQ(p.latePosts(), 2);
    EXPECT_FALSE(p.waitForPredecessor(1, 4, 15));
    EXPECT_EQ(p.timeouts(), 2);
    // Block 3 leaves group 15: now block 4 goes on.
    std::thread successor([&] { EXPECT_TRUE(p.waitForPredecessor(1, 4, 15)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.postProgress(0, 3, 16);
    successor.join();
}

}  // namespace
}  // namespace brevant
