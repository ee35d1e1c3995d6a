#include "engine/stage/sample_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/stage/fresh_pages.h"
#include "platform/log/assert_log.h"
#include "platform/log/error_state.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        set_log_folder_for_tests(dir_.path());
        reset_error_state();
        pool_ = SampleSetPool::create();
    }
    void TearDown() override {
        SampleSetPool::destroy(pool_);
        flush_logs();
        set_log_folder_for_tests("");
    }
    int index_of(const float* p) const {
        return p ? static_cast<int>((p - pool_->ss[0]) / kSampleSetFloats) : -1;
    }
    int errors() const { return error_state().errorCount.load(); }

    testing::TempDir dir_{"brevant-pool"};
    SampleSetPool* pool_ = nullptr;
};

TEST_F(PoolTest, FreshPoolHoldsMinusOne) {
    for (int s = 0; s < max_ss; s += 7)
        for (int j = 0; j < kSampleSetFloats; j += 997) ASSERT_EQ(pool_->ss[s][j], -1.0f);
    EXPECT_EQ(pool_->ss[31][kSampleSetFloats - 1], -1.0f);
    EXPECT_EQ(pool_->ss_last_freed_index, -1);
}

// On fresh pages: the sets read 0 and only the pages a claim's holder
// writes become resident; claims go as in the filled pool.
TEST_F(PoolTest, APoolOnFreshPagesTakesOnlyThePagesWritten) {
    SampleSetPool* fresh = SampleSetPool::create(true);
    const size_t setBytes = sizeof(float) * kSampleSetFloats;
    EXPECT_EQ(residentPageCount(fresh->ss[1], setBytes * (max_ss - 1)), 0u);
    reset_ss(fresh);
    float* a = claim_ss(fresh);
    float* b = claim_ss(fresh);
    ASSERT_EQ(a, fresh->ss[0]);
    ASSERT_EQ(b, fresh->ss[1]);
    EXPECT_EQ(b[100], 0.0f);
    std::fill_n(b, 1000, 2.0f);
    const size_t written = residentPageCount(fresh->ss[1], setBytes * (max_ss - 1));
    EXPECT_GE(written, 1u);
    EXPECT_LE(written, 2u + 1000 * sizeof(float) / pageBytes());
    release_ss(fresh, b);
    EXPECT_EQ(claim_ss(fresh), b);
    EXPECT_EQ(errors(), 0);
    SampleSetPool::destroy(fresh);
}

TEST_F(PoolTest, ClaimOrderIsLastReleasedFirst) {
    // Each step: claim (expected set) or release (set).
    struct Step {
        bool claim;
        int set;
    };
    const Step steps[] = {
        {true, 0},  {true, 1},  {true, 2}, {false, 1}, {true, 1}, {true, 3},
        {false, 0}, {false, 2}, {true, 2}, {true, 0},  {true, 4},
    };
    std::vector<float*> held(max_ss, nullptr);
    reset_ss(pool_);
    for (const Step& s : steps) {
        if (s.claim) {
            float* p = claim_ss(pool_);
            ASSERT_EQ(index_of(p), s.set);
            held[s.set] = p;
        } else {
            release_ss(pool_, held[s.set]);
        }
    }
    EXPECT_EQ(errors(), 0);
    // reset_ss frees everything: claims start at 0 again.
    reset_ss(pool_);
    EXPECT_EQ(index_of(claim_ss(pool_)), 0);
}

TEST_F(PoolTest, ExhaustionGivesNullAndIsReported) {
    for (int i = 0; i < max_ss; ++i) ASSERT_EQ(index_of(claim_ss_named(pool_, "incoming")), i);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(claim_ss(pool_), nullptr);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(last_message(), "claim_ss: result != NULL");
}

// The test hook fails the n-th claim of every block like a full pool, and
// takes nothing from the pool doing so.
TEST_F(PoolTest, TheChosenClaimOfEachBlockFails) {
    pool_->failAtClaim = 2;
    for (int block = 0; block < 2; ++block) {
        reset_ss(pool_);
        EXPECT_EQ(index_of(claim_ss(pool_)), 0);
        EXPECT_EQ(index_of(claim_ss(pool_)), 1);
        EXPECT_EQ(claim_ss(pool_), nullptr);
        EXPECT_EQ(last_message(), "claim_ss: result != NULL");
        EXPECT_EQ(index_of(claim_ss(pool_)), 2);
    }
    EXPECT_EQ(errors(), 2);
    pool_->failAtClaim = -1;
    reset_ss(pool_);
    for (int i = 0; i < max_ss; ++i) ASSERT_EQ(index_of(claim_ss(pool_)), i);
}

// The poisoning hook: a set or big buffer written by its last holder reads
// NaN throughout when claimed again, the big buffer's guard excepted.
TEST_F(PoolTest, PoisonedClaimsReadNaNWhateverTheLastHolderWrote) {
    pool_->poisonClaims = true;
    reset_ss(pool_);
    float* a = claim_ss(pool_);
    std::fill(a, a + kSampleSetFloats, 0.5f);
    release_ss(pool_, a);
    float* b = claim_ss(pool_);
    ASSERT_EQ(b, a);
    EXPECT_EQ(std::count_if(b, b + kSampleSetFloats, [](float v) { return std::isnan(v); }),
              kSampleSetFloats);
    release_ss(pool_, b);
    float* big = claimbigf(pool_, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::count_if(big, big + kBigBufferFloats, [](float v) { return std::isnan(v); }),
              kBigBufferFloats - 1);
    EXPECT_EQ(big[kBigBufferFloats - 1], kBigBufferGuard);
    releasebigf(pool_, 0);
    EXPECT_EQ(errors(), 0);
}

// Sets released and then taken by a big buffer stay the buffer's: the next
// claims skip them, so releasing the buffer cannot free a claimed set.
TEST_F(PoolTest, ReleasedSetsTakenByABigBufferAreNotHandedOut) {
    float* a = claim_ss(pool_);
    float* b = claim_ss(pool_);
    release_ss(pool_, a);
    release_ss(pool_, b);
    ASSERT_NE(claimbigf(pool_, 0), nullptr);
    const int first = index_of(claim_ss(pool_));
    const int second = index_of(claim_ss(pool_));
    EXPECT_GE(first, kBigBufferSets);
    EXPECT_GE(second, kBigBufferSets);
    EXPECT_NE(first, second);
    EXPECT_EQ(errors(), 0);
}

TEST_F(PoolTest, BadReleasesAreReportedAndIgnored) {
    float* a = claim_ss(pool_);
    float* b = claim_ss(pool_);
    release_ss(pool_, a);
    release_ss(pool_, a);  // twice
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(last_message(), "release_ss: ss_inuse[index]");
    release_ss(pool_, b + 4);  // not a set start
    EXPECT_EQ(errors(), 2);
    EXPECT_EQ(last_message(), "release_ss: index >= 0 && ss[index] == s");
    float outside = 0.0f;
    release_ss(pool_, &outside);
    EXPECT_EQ(errors(), 3);
    // The double release did not put set a on the stack twice.
    EXPECT_EQ(claim_ss(pool_), a);
    EXPECT_NE(claim_ss(pool_), a);
}

// A 33rd entry on the free stack (a set released while a big buffer holds
// it, after all 32 went back) is reported and not written past the stack.
TEST_F(PoolTest, ReleaseOnAFullFreeStackIsReported) {
    std::vector<float*> sets;
    for (int i = 0; i < max_ss; ++i) sets.push_back(claim_ss(pool_));
    for (float* s : sets) release_ss(pool_, s);
    ASSERT_EQ(pool_->ss_last_freed_index, max_ss - 1);
    ASSERT_EQ(errors(), 0);
    ASSERT_NE(claimbigf(pool_, 0), nullptr);
    EXPECT_EQ(release_ss(pool_, pool_->ss[0]), max_ss - 1);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(last_message(), "release_ss: ss_last_freed_index < max_ss");
    for (int i = 1; i < kBigBufferSets; ++i) EXPECT_EQ(pool_->ss_inuse[i], 1) << i;
}

// A claim takes its set off the free stack: claiming and releasing one set
// over and over keeps the stack one deep.
TEST_F(PoolTest, RepeatedClaimAndReleaseKeepsTheStackOneDeep) {
    float* first = claim_ss(pool_);
    for (int i = 0; i < 3 * max_ss; ++i) {
        ASSERT_EQ(release_ss(pool_, first), 0) << i;
        ASSERT_EQ(claim_ss(pool_), first) << i;
    }
    EXPECT_EQ(errors(), 0);
}

TEST_F(PoolTest, BigBuffersClaimSixSetsWithAGuard) {
    float* big = claimbigf(pool_, 26);  // the last valid first set
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big, pool_->ss[26]);
    EXPECT_EQ(big[kBigBufferFloats - 1], kBigBufferGuard);
    for (int i = 26; i < 32; ++i) EXPECT_EQ(pool_->ss_inuse[i], 1);
    EXPECT_EQ(errors(), 0);
    releasebigf(pool_, 26);
    EXPECT_EQ(errors(), 0);
    for (int i = 26; i < 32; ++i) EXPECT_EQ(pool_->ss_inuse[i], 0);

    struct Bad {
        int first;
        const char* text;
    };
    const Bad bad[] = {{27, "claimbigf: hard claiming out of pool size."},
                       {-1, "claimbigf: hard claiming out of pool size."}};
    for (const Bad& c : bad) {
        const int before = errors();
        EXPECT_EQ(claimbigf(pool_, c.first), nullptr);
        EXPECT_EQ(errors(), before + 1);
        EXPECT_EQ(last_message(), c.text);
    }
    claim_ss(pool_);  // set 0 in use
    EXPECT_EQ(claimbigf(pool_, 0), nullptr);
    EXPECT_EQ(last_message(), "claimbigf: in use!");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(pool_->ss_inuse[i], 0) << "nothing marked on failure";
}

TEST_F(PoolTest, OverwrittenGuardIsReported) {
    float* big = claimbigf(pool_, 6);
    ASSERT_NE(big, nullptr);
    big[kBigBufferFloats - 1] = 0.0f;
    releasebigf(pool_, 6);
    EXPECT_EQ(last_message(), "releasebigf: Data corrupted (0x4321)");
    releasebigf(pool_, 6);
    EXPECT_EQ(last_message(), "releasebigf: not in use!");
    releasebigf(pool_, 30);
    EXPECT_EQ(last_message(), "releasebigf: hard releasing out of pool size.");
}

}  // namespace
}  // namespace brevant
