/*
 * Drives AudioPlayer's stream output through a fake encoder: blocks go in through writeBlock and
 * come back out through streamGet, or the encoder's reported state is left to steer the restart
 * logic. The tests cover time stamps, ring overflow, restart back-off, a failed open and the
 * release of the encoder. The back-off test swaps the player's clock for a global counter, so
 * minutes of waiting pass in a short run, while the other waits use real time with deadlines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "tests/core/fake_stream_source.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

using FakeEncoder = testing::FakeStreamOut;

// Values wrap at 30000 so that they fit in an int16_t: ramp(24576, 24576) runs up to 29999 and
// goes on from 0. A second block with the right `from` continues the first one without a seam.
std::vector<float> ramp(int frames, int from) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = static_cast<float>((from + i) % 30000);
    return v;
}

// Each pull's stamp advances by the frames at the slot's rate.
TEST(AudioPlayerStream, StampsAdvanceAtTheSlotRate) {
    // The step is cut to whole microseconds on each pull and then added up: 1024 frames at 44100
    // are 23219.95, so both steps are 23219. Stamps computed from the total frame count would give
    // 23220 for the second step.
    const struct {
        int rate;
        int64_t step;
    } cases[] = {{48000, 21333}, {44100, 23219}, {32000, 32000}};
    for (const auto& c : cases) {
        AudioPlayer player;
        auto enc = std::make_shared<FakeEncoder>();
        ASSERT_TRUE(player.openStreamOutput(enc, "--sout=#x", c.rate, true));
        EXPECT_TRUE(player.isVlcOutput());
        EXPECT_EQ(enc->rate, c.rate);
        const std::vector<float> x = ramp(1024, 0);
        int64_t stamps[3] = {};
        for (int64_t& t : stamps) {
            player.writeBlock(x.data(), x.data(), 1024, 1.0f, 1.0f);
            int64_t pts = 0;
            size_t bytes = 0;
            void* data = nullptr;
            EXPECT_EQ(player.streamGet(&t, &pts, nullptr, &bytes, &data), 0);
            EXPECT_EQ(pts, t);
            // 1024 frames of two 16-bit values each.
            EXPECT_EQ(bytes, 4096u);
        }
        EXPECT_EQ(stamps[1] - stamps[0], c.step) << c.rate;
        EXPECT_EQ(stamps[2] - stamps[1], c.step) << c.rate;
        player.stop();
        EXPECT_EQ(enc->closes, 1);
    }
}

// A full ring keeps the frames not yet pulled and counts an overflow.
TEST(AudioPlayerStream, FullRingDropsTheNewFrames) {
    AudioPlayer player;
    ASSERT_TRUE(player.openStreamOutput(std::make_shared<FakeEncoder>(), "", 48000, true));
    // Together the blocks hold 49152 frames, more than the ring takes. The first one fits, so the
    // overflow must come from the second, whose leading part is still kept.
    const std::vector<float> a = ramp(24576, 0), b = ramp(24576, 24576);
    player.writeBlock(a.data(), a.data(), 24576, 1.0f, 1.0f);
    EXPECT_EQ(player.streamOverflows.load(), 0);
    player.writeBlock(b.data(), b.data(), 24576, 1.0f, 1.0f);
    EXPECT_EQ(player.streamOverflows.load(), 1);
    // Everything up to one frame short of the ring, in order.
    std::vector<int16_t> got;
    for (int pull = 0; pull < 3; ++pull) {
        size_t bytes = 0;
        void* data = nullptr;
        player.streamGet(nullptr, nullptr, nullptr, &bytes, &data);
        // The pulled data is interleaved stereo, so every second value gives one channel; both
        // channels were written from the same ramp.
        const int16_t* v = static_cast<const int16_t*>(data);
        for (size_t i = 0; i < bytes / 2; i += 2) got.push_back(v[i]);
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(AudioPlayer::kStreamFrames - 1));
    int bad = 0;
    for (size_t i = 0; i < got.size(); ++i) bad += got[i] != static_cast<int16_t>(i % 30000);
    EXPECT_EQ(bad, 0);
}

// Shared by the test body and the player's clock hook, and atomic because the player also has a
// restart thread. It outlives a test, so a test that uses it sets it first.
std::atomic<int64_t> g_nowMs{0};
int64_t fakeNow() {
    return g_nowMs.load();
}

// An encoder that never plays is restarted after 5, 10, 20, 40, 60, 60 s.
TEST(AudioPlayerStream, RestartsWithTheBackoff) {
    AudioPlayer player;
    player.streamClockMs = fakeNow;
    g_nowMs = 0;
    auto enc = std::make_shared<FakeEncoder>();
    enc->playerState = 0;
    ASSERT_TRUE(player.openStreamOutput(enc, "", 48000, true));
    const std::vector<float> x(256, 0.0f);
    std::vector<int64_t> restarts;
    int64_t last = 0;
    // The six waits add up to 195 s of fake time; the 300 s limit ends the loop if restarts stop
    // coming.
    while (restarts.size() < 6 && g_nowMs.load() < 300000) {
        player.writeBlock(x.data(), x.data(), 256, 1.0f, 1.0f);
        // The restart thread may already have taken the request when this line runs, so a play
        // count ahead of the recorded restarts counts as well. The count starts at 0, as opening
        // does not add to it.
        if (player.streamRestartRequested() || enc->plays.load() > static_cast<int>(restarts.size())) {
            // The restart thread takes the request within its wait.
            const auto end = Clock::now() + std::chrono::seconds(2);
            while (enc->plays.load() == static_cast<int>(restarts.size()) && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(enc->plays.load(), static_cast<int>(restarts.size()) + 1);
            // The fake clock stood still during the wait above, so the interval holds no thread
            // delay, only the 100 ms step of the loop.
            restarts.push_back(g_nowMs.load() - last);
            last = g_nowMs.load();
            EXPECT_STREQ(player.statusText(), AudioPlayer::kStreamRestarted);
        }
        g_nowMs += 100;
    }
    player.stop();
    ASSERT_EQ(restarts.size(), 6u);
    const int64_t want[] = {5, 10, 20, 40, 60, 60};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(restarts[i] / 1000.0, want[i], 0.5) << i;
}

TEST(AudioPlayerStream, OpenFailureAndStates) {
    AudioPlayer player;
    auto bad = std::make_shared<FakeEncoder>();
    bad->openResult = false;
    EXPECT_FALSE(player.openStreamOutput(bad, "--x", 48000, true));
    EXPECT_FALSE(player.isVlcOutput());
    EXPECT_STREQ(player.statusText(), AudioPlayer::kStreamOpenFailed);
    EXPECT_EQ(bad->closes, 1);
    // A playing encoder: back-off 5, playing, buffer level (1, 2).
    auto enc = std::make_shared<FakeEncoder>();
    ASSERT_TRUE(player.openStreamOutput(enc, "--x", 48000, true));
    const std::vector<float> x(64, 0.0f);
    const auto end = Clock::now() + std::chrono::seconds(2);
    // Blocks keep going in while waiting; the deadline turns a player that never reports playing
    // into a failed check instead of a hang.
    while (!player.streamPlaying() && Clock::now() < end) {
        player.writeBlock(x.data(), x.data(), 64, 1.0f, 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    float length = 0, fill = 0;
    EXPECT_TRUE(player.bufferLevel(length, fill));
    EXPECT_EQ(length, 1.0f);
    EXPECT_EQ(fill, 2.0f);
    EXPECT_EQ(player.streamBackoffSeconds(), 5);
    // Stop releases the encoder whatever its state.
    enc->playerState = 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    player.stop();
    EXPECT_EQ(enc->closes, 1);
    EXPECT_FALSE(player.isVlcOutput());
}

}  // namespace
}  // namespace brevant
