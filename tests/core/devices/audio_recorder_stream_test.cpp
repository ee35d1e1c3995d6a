#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_recorder.h"
#include "tests/core/fake_stream_source.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A decoder the test drives: buffers are handed in by the test itself.
using FakeStream = testing::FakeStreamIn;

// One decoded buffer of `frames` frames of `channels` 16-bit values
// (value = 100 x frame + channel).
void deliver(AudioRecorder& rec, int channels, int frames) {
    const size_t bytes = static_cast<size_t>(channels * frames) * 2;
    uint8_t* b = rec.streamPrerender(bytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const int16_t v = static_cast<int16_t>(100 * f + c);
            std::memcpy(b + (static_cast<size_t>(f * channels + c) * 2), &v, 2);
        }
    rec.streamPostrender(b, static_cast<unsigned>(channels), 32000, static_cast<unsigned>(frames), 16);
}

TEST(AudioRecorderStream, ChannelLayoutsAsSlotReadersSeeThem) {
    struct Case {
        int channels;
        std::vector<float> want;  // 3 frames read as stereo
    };
    const Case cases[] = {
        {1, {0, 0, 100, 100, 200, 200}},
        {2, {0, 1, 100, 101, 200, 201}},
        {6, {0, 1, 100, 101, 200, 201}},
    };
    for (const Case& c : cases) {
        AudioRecorder rec;
        ASSERT_TRUE(rec.openStreamInput(std::make_shared<FakeStream>(), "fake://x", true));
        EXPECT_TRUE(rec.isVlcMode());
        deliver(rec, c.channels, 3);
        EXPECT_EQ(rec.vlcInputRate(), 32000);
        std::vector<float> got(6, -1.0f);
        ASSERT_TRUE(rec.readBlock(3, 0, got.data())) << c.channels;
        EXPECT_EQ(got, c.want) << c.channels;
        // Reader 1 read nothing of it: the buffer went with reader 0's last value.
        int16_t v = 0;
        const auto t0 = Clock::now();
        EXPECT_FALSE(rec.readSample(v, 1));
        EXPECT_GE(msSince(t0), 450.0);
        rec.stop();
    }
}

// No buffer for 6 waits: one stall, plus the back-off (16, one less at
// each open) when the decoder ended or failed; above 30 the stream is
// stalled.
TEST(AudioRecorderStream, StallRuleWithTheBackoff) {
    struct Case {
        int state;
        int added;
    };
    const Case cases[] = {{3, 1}, {6, 16}, {7, 16}};
    for (const Case& c : cases) {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeStream>();
        dev->playerState = c.state;
        ASSERT_TRUE(rec.openStreamInput(dev, "fake://x", true));
        EXPECT_EQ(rec.streamBackoff(), 15);
        int16_t v = 5;
        EXPECT_FALSE(rec.readSample(v, 0));
        EXPECT_EQ(rec.stallCount(), c.added) << c.state;
        rec.setStallCount(15);
        EXPECT_FALSE(rec.readSample(v, 0));
        EXPECT_EQ(rec.stallCount(), 15 + c.added) << c.state;
        EXPECT_EQ(rec.isStalled(), 15 + c.added > 30);
        EXPECT_EQ(rec.detectStall(), 15 + c.added > 30);
        // A value read sets the back-off back to 16.
        deliver(rec, 2, 1);
        EXPECT_TRUE(rec.readSample(v, 0));
        EXPECT_EQ(rec.streamBackoff(), 16);
        rec.stop();
    }
}

// A block with values not read: those are 0, and the block waits for the
// first of them only (one stall).
TEST(AudioRecorderStream, ValuesNotReadAreZero) {
    AudioRecorder rec;
    ASSERT_TRUE(rec.openStreamInput(std::make_shared<FakeStream>(), "fake://x", true));
    deliver(rec, 2, 1);
    std::vector<float> block(8, 7.0f);
    const auto t0 = Clock::now();
    EXPECT_FALSE(rec.readBlock(4, 0, block.data()));
    EXPECT_LT(msSince(t0), 1000.0);
    EXPECT_EQ(block, (std::vector<float>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rec.stallCount(), 1);
}

TEST(AudioRecorderStream, StalledAboveThirty) {
    AudioRecorder rec;
    ASSERT_TRUE(rec.openStreamInput(std::make_shared<FakeStream>(), "fake://x", true));
    for (const auto& c : {std::pair{11, false}, {30, false}, {31, true}}) {
        rec.setStallCount(c.first);
        EXPECT_EQ(rec.isStalled(), c.second) << c.first;
    }
    float length = 0, fill = 1;
    EXPECT_TRUE(rec.bufferLevel(length, fill));
    EXPECT_EQ(length, 1.0f);
    EXPECT_EQ(fill, 0.0f);
}

// A decoder that cannot start: not open, with its text; the restart text
// of a reopen after a detected stall.
TEST(AudioRecorderStream, OpenFailureAndRestartTexts) {
    AudioRecorder rec;
    auto bad = std::make_shared<FakeStream>();
    bad->openResult = false;
    EXPECT_FALSE(rec.openStreamInput(bad, "http://127.0.0.1:1/", true));
    EXPECT_FALSE(rec.isOpen());
    EXPECT_FALSE(rec.isVlcMode());
    EXPECT_STREQ(rec.statusText(), AudioRecorder::kStreamOpenFailed);
    EXPECT_EQ(bad->closes, 1);

    auto dev = std::make_shared<FakeStream>();
    ASSERT_TRUE(rec.openStreamInput(dev, "fake://x", true));
    EXPECT_EQ(dev->text, "fake://x");
    rec.setStallCount(31);
    ASSERT_TRUE(rec.detectStall());
    rec.stop();
    EXPECT_EQ(dev->closes, 1);
    ASSERT_TRUE(rec.openStreamInput(dev, "fake://x", false));
    EXPECT_STREQ(rec.statusText(), "Stream restarted after ERROR!\n");
    rec.stop();
}

// Prerender waits at most 1 s for the last buffer to be read, and not at
// all once the recorder stops.  A buffer the readers are still on is never
// written after the wait: that block goes into one nobody reads, and the
// readers finish theirs.
TEST(AudioRecorderStream, PrerenderWaitIsBounded) {
    AudioRecorder rec;
    ASSERT_TRUE(rec.openStreamInput(std::make_shared<FakeStream>(), "fake://x", true));
    deliver(rec, 2, 4);  // half read
    std::vector<float> got(4, -1.0f);
    ASSERT_TRUE(rec.readBlock(2, 0, got.data()));
    auto t0 = Clock::now();
    uint8_t* b = rec.streamPrerender(16);
    const double ms = msSince(t0);
    EXPECT_GE(ms, 900.0);
    EXPECT_LT(ms, 2000.0);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0x7f, 16);
    rec.streamPostrender(b, 2, 32000, 4, 16);
    ASSERT_TRUE(rec.readBlock(2, 0, got.data()));
    EXPECT_EQ(got, (std::vector<float>{200, 201, 300, 301}));
    rec.stop();
    t0 = Clock::now();
    EXPECT_NE(rec.streamPrerender(16), nullptr);
    EXPECT_LT(msSince(t0), 100.0);
}

}  // namespace
}  // namespace brevant
