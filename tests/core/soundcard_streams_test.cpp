// The sound-card slots on the stream entry over fake devices: the lists
// and names, the opens with the slots' stream texts, the stall rule's
// reopen and the stream output's overflow note.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/soundcard_set.h"
#include "tests/core/fake_stream_source.h"
#include "tests/core/fake_wave_source.h"

namespace brevant {
namespace {

using testing::FakeSource;
using testing::FakeStreams;

constexpr int32_t kStream = 2;  // two wave devices per direction, then the stream

struct Rig {
    Rig() {
        set = std::make_unique<SoundcardSet>();
        set->setDeviceSource(&waves);
        set->setStreamSource(&streams);
    }
    ~Rig() { set.reset(); }
    bool cycle(int64_t t) {
        const bool due = set->pollStatus(t);
        set->restartDevices(t);
        return due;
    }
    // Slot 2 (and slot 4 when asked) on the stream entry, opened.
    void openStreams(bool output) {
        SoundcardSet& s = *set;
        s.enabled[2] = 1;
        s.channelPair[2][0] = -1;
        s.device[2] = kStream;
        std::strcpy(s.slotTexts[2], "http://127.0.0.1:1/a b :network-caching=300");
        if (output) {
            s.enabled[4] = 1;
            s.channelPair[4][0] = -1;
            s.device[4] = kStream;
            s.rate[4] = 48000;
        }
        ASSERT_TRUE(cycle(1000));
    }
    FakeSource waves;
    FakeStreams streams;
    std::unique_ptr<SoundcardSet> set;
};

TEST(SoundcardStreams, TheStreamIsTheLastEntryOfBothLists) {
    struct Case {
        bool streams;
        int direction;
        int32_t device;
        int32_t count;
        const char* name;
    };
    const Case cases[] = {
        {true, 0, 2, 3, "Stream (via VLC)"},
        {true, 1, 2, 3, "Stream (via VLC)"},
        {true, 0, 3, 3, ""},
        {true, 1, 3, 3, "ERROR: INVALID DEVICEID"},
        {true, 0, 1, 3, "Mic"},
        {true, 2, 2, -1, ""},
        {false, 0, 2, 2, ""},
        {false, 1, 2, 2, "ERROR: INVALID DEVICEID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.device));
        Rig rig;
        rig.streams.on = c.streams;
        EXPECT_EQ(rig.set->sound_card_count(c.direction), c.count);
        EXPECT_EQ(rig.set->sound_card_name(c.direction, c.device), c.name);
        EXPECT_EQ(rig.set->isStreamDevice(c.direction, c.device),
                  c.streams && c.device == 2 && c.direction < 2);
    }
    // The plug-in's set has no stream source: the wave lists only.
    FakeSource waves;
    SoundcardSet plain;
    plain.setDeviceSource(&waves);
    EXPECT_EQ(plain.sound_card_count(0), 2);
    EXPECT_EQ(plain.sound_card_name(0, 2), "");
}

TEST(SoundcardStreams, SlotsOpenOnTheStreamEntryWithTheirTexts) {
    Rig rig;
    rig.openStreams(true);
    SoundcardSet& s = *rig.set;
    ASSERT_EQ(rig.streams.inputs.size(), 1u);
    ASSERT_EQ(rig.streams.outputs.size(), 1u);
    EXPECT_TRUE(rig.waves.inputs.empty()) << "no wave device for a stream slot";
    EXPECT_EQ(rig.streams.inputs[0]->text, "http://127.0.0.1:1/a b :network-caching=300");
    EXPECT_EQ(rig.streams.outputs[0]->text, SoundcardSet::kDefaultStreamCommand);
    EXPECT_EQ(rig.streams.outputs[0]->rate, 48000);
    EXPECT_TRUE(s.slotOpen(2));
    EXPECT_TRUE(s.active[2]);
    EXPECT_TRUE(s.isVlcSlot(2));
    EXPECT_TRUE(s.isVlcInput());
    EXPECT_TRUE(s.isVlcSlot(4));
    EXPECT_FALSE(s.isVlcSlot(0));
    EXPECT_EQ(s.nameCode[2], SoundcardSet::packNameCode("Stream (via VLC)"));
    // The decoder's own rate.
    AudioRecorder* rec = s.recorders[2];
    uint8_t* b = rec->streamPrerender(8);
    std::memset(b, 0, 8);
    rec->streamPostrender(b, 2, 32000, 2, 16);
    EXPECT_EQ(s.vlcInputRate(), 32000);

    // A changed text reopens a stream slot; a wave slot's text is not its concern.
    EXPECT_FALSE(s.pollStatus(2000));
    std::memset(s.slotTexts[2], 'a', SoundcardSet::kTextChars - 1);
    EXPECT_TRUE(rig.cycle(2000));
    s.slotTexts[2][1022] = 'x';
    EXPECT_TRUE(rig.cycle(2000));
    ASSERT_EQ(rig.streams.inputs.size(), 3u);
    EXPECT_EQ(rig.streams.inputs[2]->text, std::string(1022, 'a') + "x");
    s.device[4] = 0;
    ASSERT_TRUE(rig.cycle(3000));
    EXPECT_FALSE(s.isVlcSlot(4));
    std::strcpy(s.slotTexts[4], "--sout=#other");
    EXPECT_FALSE(s.pollStatus(4000));
}

TEST(SoundcardStreams, AStreamThatCannotOpenShowsItsText) {
    Rig rig;
    rig.streams.inputResult = false;
    rig.openStreams(false);
    SoundcardSet& s = *rig.set;
    EXPECT_FALSE(s.active[2]);
    char text[128];
    ASSERT_TRUE(s.statusText(2, text));
    EXPECT_STREQ(text, "Cannot open input stream Device: Stream (via VLC)");
}

// Read as slot 2 reads it, a stream in error adds the back-off to each
// failed read; above 30 stalls the next poll reopens it.
TEST(SoundcardStreams, AStreamThatNeverDeliversIsReopened) {
    Rig rig;
    rig.streams.inputState = 7;
    rig.openStreams(false);
    SoundcardSet& s = *rig.set;
    AudioRecorder* rec = s.recorders[2];
    std::vector<float> block(2 * 256, 1.0f);
    EXPECT_FALSE(rec->readBlock(256, 0, block.data()));
    EXPECT_EQ(rec->stallCount(), 1 + 15) << "one stall and the back-off (16, less one at the open)";
    EXPECT_FALSE(s.pollStatus(2000));
    EXPECT_FALSE(rec->readBlock(256, 0, block.data()));
    EXPECT_TRUE(rig.cycle(2000));
    ASSERT_EQ(rig.streams.inputs.size(), 2u);
    EXPECT_EQ(rig.streams.inputs[0]->closes, 1);
    char text[128];
    ASSERT_TRUE(s.statusText(2, text));
    EXPECT_STREQ(text, "Stream restarted after ERROR!\n");
    // A stream that plays but is silent: 31 stalls, not 11.
    for (const int stalls : {11, 30, 31}) {
        SCOPED_TRACE(stalls);
        rec->setStallCount(stalls);
        EXPECT_EQ(s.pollStatus(3000), stalls > 30);
        s.changed = 0;
    }
}

// Frames the encoder has not taken are kept: the new ones are dropped,
// counted, and named by the status text after the next restart.
TEST(SoundcardStreams, AStreamOutputOverflowIsNotedAtTheRestart) {
    Rig rig;
    rig.openStreams(true);
    SoundcardSet& s = *rig.set;
    std::vector<float> planes(static_cast<size_t>(2 * SoundcardSet::kPlaneFrames), 0.1f);
    const int frames = AudioPlayer::kBlockFrames;
    for (int i = 0; i < 2; ++i) s.pushOutput(4, 2, planes.data(), frames, 1.0f);
    EXPECT_FALSE(s.pollStatus(2000));
    EXPECT_EQ(s.streamCounters[4][0], 1);
    char text[128];
    EXPECT_FALSE(s.statusText(4, text));
    s.rate[4] = 44100;
    ASSERT_TRUE(rig.cycle(3000));
    EXPECT_EQ(s.streamCounters[4][2], 1);
    EXPECT_EQ(s.streamCounters[4][0], 0);
    ASSERT_TRUE(s.statusText(4, text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER OVERFLOW");
    s.rate[4] = 48000;
    ASSERT_TRUE(rig.cycle(4000));
    EXPECT_FALSE(s.statusText(4, text)) << text;
}

}  // namespace
}  // namespace brevant
