#include "core/core_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevant {
namespace {

// The eight-lane fill against next() one value at a time: whole rounds,
// tails and stretches one after the other keep the one sequence.
TEST(CoreRandom, FromSeedOneItGivesTheClassicRandSequence) {
    // The C library's rand() after srand(1) with the 214013 x + 2531011 recurrence.
    static constexpr int kFirst[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    CoreRandom r;
    for (int v : kFirst) EXPECT_EQ(r.next(), v);
}

TEST(CoreRandom, FillGivesTheSequenceOfNext) {
    const float scale = 1.5258789e-14f;
    for (uint32_t seed : {1u, 0x2545F491u, 0xFFFFFFFFu}) {
        CoreRandom one(seed), eight(seed);
        for (int count : {0, 1, 7, 8, 9, 16, 255, 256, 1000}) {
            std::vector<float> got(static_cast<size_t>(count) + 1, -1.0f);
            eight.fill(got.data(), count, scale);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(got[static_cast<size_t>(i)], static_cast<float>(one.next()) * scale)
                    << seed << " " << count << " " << i;
            EXPECT_EQ(got[static_cast<size_t>(count)], -1.0f);  // nothing past the end
            EXPECT_EQ(eight.state(), one.state()) << seed << " " << count;
        }
    }
}

}  // namespace
}  // namespace brevant
