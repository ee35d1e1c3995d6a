// The core's feeds on a running framework B: what the sound-card slots
// play, block after block, with one and with seven workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "core/audio_player.h"
#include "core/core_feeds.h"
#include "core/soundcard_set.h"
#include "engine/framework/block_params.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

// Plays every header at once and keeps its samples (collect thread).
class InstantDevice : public WaveOutDevice {
public:
    bool write(WaveHeader& h) override {
        played.insert(played.end(), h.data, h.data + h.bytes / 2);
        h.done.store(1, std::memory_order_release);
        return true;
    }
    std::vector<int16_t> played;
};

// Frame t, channel c: whole numbers up to +-30,015, no two frames of the
// first 20,011 alike, so a repeated or skipped block shows.
float inputValue(int t, int c) {
    return static_cast<float>(((t * 7919 + c * 613) % 20011) - 10005) * 3.0f;
}

// Output mode 0 plays the unprocessed input on slot 4: every frame once,
// in order, from the first block on, aligned as the processed output is.
TEST(CoreFeedsOnAFramework, UnprocessedOutputPlaysTheInputOnSlotFourWithoutRepeatsOrGaps) {
    ASSERT_TRUE(init_fft());
    constexpr int kFrames = 20000;
    std::vector<float> in(2 * static_cast<size_t>(kFrames));
    for (int t = 0; t < kFrames; ++t)
        for (int c = 0; c < 2; ++c)
            in[2 * static_cast<size_t>(t) + static_cast<size_t>(c)] = inputValue(t, c);
    for (const int workers : {1, 7}) {
        SCOPED_TRACE(workers);
        testing::PlainFilters filters;
        testing::PassChain chain;
        auto cards = std::make_unique<SoundcardSet>();
        cards->resampler.mode = 2;  // slot 4 plays the blocks as they are
        cards->active[4] = 1;
        cards->level[2] = 1.0f;
        InstantDevice device;
        AudioPlayer player;
        player.configure(&device, 48000, 0.0f);
        cards->players[4] = &player;
        CoreFeeds feeds(nullptr);
        feeds.setOutputs(cards.get(), nullptr);
        BlockParams p;
        float trim = 0.0f;
        {
            Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
            p = computeBlockParams(9, 1.0, 48000.0f);
            fw.setWorkerCount(workers);
            ASSERT_TRUE(fw.prepareGeometry(p));
            fw.setBlockParams(p);
            fw.setOutputMode(0);
            (void)testing::run(fw, in, 2);
            fw.stop();
            trim = fw.outputTrim();
            EXPECT_EQ(fw.bypassedBlocks(), 0);
        }
        player.close();
        const std::vector<int16_t>& out = device.played;
        // Everything but the blocks still in the pipeline at the end.
        const int latency = testing::latencyFrames(p, workers);
        ASSERT_GE(static_cast<int>(out.size()) / 2, kFrames - latency - 2 * p.hostLength);
        ASSERT_LE(static_cast<int>(out.size()) / 2, kFrames);
        EXPECT_EQ(player.droppedSamples.load(), 0);
        // The input as the host output would have it: the host overlap late.
        const int O = p.hostOverlap;
        for (size_t i = 0; i < out.size(); ++i) {
            const int t = static_cast<int>(i / 2) - O;
            const float x = t < 0 ? 0.0f : inputValue(t, static_cast<int>(i % 2)) * trim;
            ASSERT_EQ(out[i], static_cast<int16_t>(std::trunc(x))) << "frame " << i / 2;
        }
    }
}

}  // namespace
}  // namespace brevant
