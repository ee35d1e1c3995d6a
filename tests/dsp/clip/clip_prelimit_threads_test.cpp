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

// Blocks run while two display readers take the published record: each
// sees the largest block of the run in every bin (the audio thread lets
// the slower reader come within four blocks, the ring keeps eight); a
// reader's next read shows only the blocks since.
TEST(PreLimitStatistics, EveryReaderSeesEveryBlockWhileBlocksRun) {
    ClipSettings settings;
    auto clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
    Clip1Ch* p = &clip->parts[0];
    p->setFftOrder(10);
    p->sampleRate = 48000.0f;
    constexpr int n = 1024;
    constexpr int kBlocks = 600;
    constexpr int kReaders = 2;
    std::atomic<uint32_t> readUpTo[kReaders] = {};
    std::vector<float> ref(n + 8), cand(n + 8), low(n + 8), mid(n + 8);
    const auto block = [&](float scale) {
        p->beginPreLimitBlock();
        fill_block(ref, cand, n, scale);
        low = cand;
        mid = cand;
        p->preLimitSpectrum(cand.data(), low.data(), mid.data(), ref.data(), n, 0.0f);
        p->publishPreLimitStats();
    };
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int b = 0; b < kBlocks; ++b) {
            for (const auto& r : readUpTo)
                while (r.load() + 4 < static_cast<uint32_t>(b)) std::this_thread::yield();
            block(b == 300 ? 100.0f : 10.0f + static_cast<float>(b % 50));
        }
        done.store(true);
    });
    std::vector<std::vector<float>> seen(kReaders, std::vector<float>(n / 2 + 1, 0.0f));
    std::vector<std::thread> readers;
    for (int k = 0; k < kReaders; ++k)
        readers.emplace_back([&, k] {
            uint32_t marker = 0;
            std::vector<float> out(n / 2 + 1);
            for (;;) {
                const bool last = done.load();
                p->preclipPeaks.collect(marker, out.data(), n / 2 + 1);
                for (int i = 0; i <= n / 2; ++i) seen[k][i] = std::max(seen[k][i], out[i]);
                readUpTo[k] = marker;
                if (last) break;
                std::this_thread::yield();
            }
        });
    audio.join();
    for (auto& t : readers) t.join();
    for (int k = 0; k < kReaders; ++k)
        for (int i = 0; i <= n / 2; ++i) ASSERT_FLOAT_EQ(seen[k][i], 100.0f * static_cast<float>(i + 1)) << k;

    // One more block of scale 1: a reader that read everything before sees
    // only it; the statistics hold only it.
    uint32_t marker = p->preclipPeaks.published();
    block(1.0f);
    std::vector<float> out(n / 2 + 1);
    EXPECT_EQ(p->preclipPeaks.collect(marker, out.data(), n / 2 + 1), 1);
    for (int i = 0; i <= n / 2; ++i) {
        EXPECT_FLOAT_EQ(out[i], static_cast<float>(i + 1)) << i;
        EXPECT_FLOAT_EQ(p->preLimitStats.peak[i], static_cast<float>(i + 1)) << i;
    }
    EXPECT_EQ(p->preLimitStats.fresh, 1);
    EXPECT_EQ(p->preclipOrder.load(), 10);
}

}  // namespace
}  // namespace brevant
