#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"

namespace brevant {
namespace {

// One half spectrum of n points: bin k at magnitude scale (k + 1), the
// candidate at half of it.
void fill_block(std::vector<float>& ref, std::vector<float>& cand, int n, float scale) {
    for (int k = 0; k <= n / 2; ++k) {
        ref[2 * k] = scale * static_cast<float>(k + 1);
        ref[2 * k + 1] = 0.0f;
        cand[2 * k] = 0.5f * ref[2 * k];
        cand[2 * k + 1] = 0.0f;
    }
}

TEST(PreLimitStatistics, DisplayReadsAndClearsWhileBlocksRun) {
    ClipSettings settings;
    auto clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
    Clip1Ch* p = &clip->parts[0];
    p->setFftOrder(10);
    p->sampleRate = 48000.0f;
    constexpr int n = 1024;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> ref(n + 8), cand(n + 8), low(n + 8), mid(n + 8);
        for (int block = 0; block < 3000; ++block) {
            p->beginPreLimitBlock();
            fill_block(ref, cand, n, 10.0f + static_cast<float>(block % 50));
            low = cand;
            mid = cand;
            p->preLimitSpectrum(cand.data(), low.data(), mid.data(), ref.data(), n, 0.0f);
            p->publishPreLimitStats();
        }
        done.store(true);
    });
    int reads = 0;
    while (!done.load()) {
        const PreLimitStats s = p->readPreLimitStats();
        // A record is never torn: the reduction stays below the peak everywhere.
        for (int k = 0; k <= n / 2; ++k) ASSERT_LE(s.reduction[k], s.peak[k]) << k;
        if (++reads % 7 == 0) p->requestPreLimitClear();
    }
    audio.join();

    // A clear asked for takes effect at the next block: only that block shows.
    p->requestPreLimitClear();
    std::vector<float> ref(n + 8), cand(n + 8), low(n + 8), mid(n + 8);
    fill_block(ref, cand, n, 1.0f);
    low = mid = cand;
    p->beginPreLimitBlock();
    p->preLimitSpectrum(cand.data(), low.data(), mid.data(), ref.data(), n, 0.0f);
    p->publishPreLimitStats();
    const PreLimitStats s = p->readPreLimitStats();
    EXPECT_EQ(s.fresh, 1);
    for (int k = 0; k <= n / 2; ++k) EXPECT_FLOAT_EQ(s.peak[k], static_cast<float>(k + 1)) << k;
}

}  // namespace
}  // namespace brevant
