// The sound-card slots over fake devices: the status poll and its
// quarter-second latency rule, restarts, the close against a mover's busy
// mark, status texts, device names and their codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/soundcard_set.h"
#include "platform/log/error_state.h"
#include "tests/core/fake_wave_source.h"

namespace brevant {
namespace {

using testing::FakeSource;

// Drives a sound-card set through its public arrays and checks what its poll, restart and close do
// with them. A test writes settings, then calls cycle, which polls for changes and restarts the
// devices at a time the test supplies, so the latency rule is checked to the millisecond without
// waiting. FakeSource stands behind the set: tests change its names, its open result or a device's
// state to provoke an outcome. Real threads and the steady clock come in only where a player must
// notice a lost device, where names are asked for in parallel, and where a close waits for a
// mover.
struct Rig {
    Rig() {
        set = std::make_unique<SoundcardSet>();
        set->setDeviceSource(&source);
    }
    // The set holds a plain pointer to source, so it is destroyed here while source is still
    // alive, whatever order the members are declared in.
    ~Rig() { set.reset(); }
    // Poll and restart at `t`; the poll's answer.
    bool cycle(int64_t t) {
        // The answer is taken before the restart, which settles the change; the restart is called
        // even when nothing was due.
        const bool due = set->pollStatus(t);
        set->restartDevices(t);
        return due;
    }
    FakeSource source;
    std::unique_ptr<SoundcardSet> set;
};

TEST(SoundcardSlots, PollSeesSettingChangesAtOnceAndLatencyAfterAQuarterSecond) {
    struct Case {
        const char* what;
        // Runs between a poll that found nothing and the poll under test.
        std::function<void(SoundcardSet&)> change;
        int64_t after;  // ms after the restart
        bool seen;
    };
    // Latency is the only setting that waits: with the restart at 10000, a poll at 10249 must not
    // report it and one at 10250 must. The other settings count after 1 ms, and the first row
    // shows that elapsed time alone is no change.
    const Case cases[] = {
        {"nothing", [](SoundcardSet&) {}, 1000, false},
        {"latency, 1 ms", [](SoundcardSet& s) { s.latency[4] = 0.5f; }, 1, false},
        {"latency, 249 ms", [](SoundcardSet& s) { s.latency[4] = 0.5f; }, 249, false},
        {"latency, 250 ms", [](SoundcardSet& s) { s.latency[4] = 0.5f; }, 250, true},
        {"rate", [](SoundcardSet& s) { s.rate[4] = 48000; }, 1, true},
        {"device", [](SoundcardSet& s) { s.device[4] = 0; }, 1, true},
        {"channel pair", [](SoundcardSet& s) { s.channelPair[4][1] = 3; }, 1, true},
        {"wave flag", [](SoundcardSet& s) { s.enabled[4] = 0; }, 1, true},
        {"allowed", [](SoundcardSet& s) { s.allowed[4] = 0; }, 1, true},
        {"other slot", [](SoundcardSet& s) { s.enabled[2] = 1; }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        SoundcardSet& s = *rig.set;
        s.enabled[4] = 1;
        s.channelPair[4][0] = -1;  // a wave slot
        // Pinned so that the "channel pair" row is a real change, from -1 to 3. The first entry
        // stays -1 there; later tests set only that one to get a wave slot.
        s.channelPair[4][1] = -1;
        s.latency[4] = 0.2f;
        ASSERT_TRUE(rig.cycle(10000));
        ASSERT_TRUE(s.slotOpen(4));
        // Proves that the restart settled everything, so a true answer below can come only from
        // this row's change.
        ASSERT_FALSE(s.pollStatus(10000));
        c.change(s);
        EXPECT_EQ(s.pollStatus(10000 + c.after), c.seen);
    }
}

TEST(SoundcardSlots, DriverChannelLatencyFollowsTheQuarterSecondRuleToo) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    s.enabled[2] = 1;  // slot 2 runs on driver channels 0 and 1 by default
    ASSERT_TRUE(rig.cycle(5000));
    EXPECT_TRUE(s.hasChannels[2]);
    EXPECT_FALSE(s.slotOpen(2)) << "driver-channel slots are never opened here";
    s.latency[2] = 0.3f;
    // 249 ms after the restart at 5000, then 250. The early poll must not start the wait again, or
    // the second one would miss the change.
    EXPECT_FALSE(s.pollStatus(5249));
    EXPECT_TRUE(s.pollStatus(5250));
    EXPECT_EQ(s.reportedLatency[2], 0.3f);
}

TEST(SoundcardSlots, DefaultsChangeEverySlotAndTheOpensAreFresh) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    ASSERT_TRUE(rig.cycle(1000));
    AudioPlayer* p = s.players[4];
    ASSERT_NE(p, nullptr);
    // A restart after a stall notes the hang-up; one after the defaults does not.
    p->setHangupCountdown(2);
    // A changed rate makes the poll due; the hang-up text itself comes from the countdown left on
    // the player.
    s.rate[4] = 48000;
    ASSERT_TRUE(rig.cycle(2000));
    char text[128];
    ASSERT_TRUE(s.statusText(4, text));
    EXPECT_STREQ(text, "Sound card restarted after HANGUP!\n");

    // Set again so that a missing hang-up text below is due to setDefaults and not to an idle
    // countdown.
    p->setHangupCountdown(2);
    s.setDefaults();
    EXPECT_FALSE(s.slotOpen(4));
    // The defaults closed slot 4, so it has to be set up as a wave slot again before it can open.
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    ASSERT_TRUE(s.pollStatus(2001)) << "within a quarter second of the restart";
    // One poll has to bring the reported values of all slots into line, not just those of the slot
    // in use.
    for (int j = 0; j < SoundcardSet::kSlots; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(s.reportedRate[j], 44100);
        EXPECT_EQ(s.reportedDevice[j], s.device[j].load());
    }
    s.restartDevices(2001);
    EXPECT_TRUE(s.slotOpen(4));
    EXPECT_FALSE(s.statusText(4, text)) << text;
    EXPECT_EQ(s.freshOpen, 0);
}

// Slot 4's rate-matched planes take no memory until its device opens:
// not with the set, nor for another slot's device.  Its open makes all of
// them resident before a block can play on it.
TEST(SoundcardSlots, RateMatchedPlanesBecomeResidentWithSlotFoursOpen) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = sizeof(float) * ResamplerBank::kChannels * SoundcardSet::kPlaneFrames;
    EXPECT_EQ(s.rateMatchingPages(), 0u);
    // Another slot's device is opened first, to show that an open as such does not touch the
    // planes.
    s.enabled[0] = 1;
    s.channelPair[0][0] = -1;
    ASSERT_TRUE(rig.cycle(1000));
    ASSERT_TRUE(s.slotOpen(0));
    EXPECT_EQ(s.rateMatchingPages(), 0u) << "slot 0's open";
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    ASSERT_TRUE(rig.cycle(2000));
    ASSERT_TRUE(s.slotOpen(4));
    // Rounds up to whole pages: with 4096-byte pages, 10000 bytes would give (10000 + 4095) / 4096
    // = 3.
    EXPECT_EQ(s.rateMatchingPages(), (bytes + page - 1) / page);
}

TEST(SoundcardSlots, BlockBytesFollowTheMainInputRate) {
    // From 48000 up the size grows with the rate: 96000 is twice 48000 and gives 2 * 128 = 256.
    // Below that it stays at 128, where plain scaling would give about 85 for 32000.
    const std::pair<int, int> cases[] = {{32000, 128}, {48000, 128}, {96000, 256}, {192000, 512}};
    for (const auto& [rate, bytes] : cases) {
        Rig rig;
        rig.set->rate[2] = rate;
        ASSERT_TRUE(rig.cycle(1000));
        EXPECT_EQ(rig.set->blockBytes, bytes) << rate;
    }
}

TEST(SoundcardSlots, AStalledRecorderOrPlayerMarksAChange) {
    // Slot 2 stalls through its recorder's count, slot 4 through a player whose device is gone.
    for (int slot : {2, 4}) {
        SCOPED_TRACE(slot);
        Rig rig;
        SoundcardSet& s = *rig.set;
        s.enabled[slot] = 1;
        s.channelPair[slot][0] = -1;
        ASSERT_TRUE(rig.cycle(1000));
        ASSERT_TRUE(s.slotOpen(slot));
        // Four seconds after the restart nothing is due, so the poll at 5001 answers to the stall
        // alone.
        ASSERT_FALSE(s.pollStatus(5000));
        if (slot == 2)
            s.recorders[2].load()->setStallCount(11);
        else
            rig.source.outputs.back()->gone = true;
        if (slot == 4) {
            // The player's thread sees the device gone at its next wait.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            // The deadline ends the loop if the player never notices, so the poll check below
            // fails instead of the test hanging.
            while (!s.players[4].load()->deviceGone() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(s.pollStatus(5001));
        s.restartDevices(5001);
        // The first open counts as one restart, the recovery as the second.
        EXPECT_EQ(s.restarts, 2);
    }
}

TEST(SoundcardSlots, StatusTextsComeInOrderCutAndZeroFilled) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    char text[128];
    // Filled with a visible byte so that both an untouched buffer and a missing zero fill would
    // show.
    std::memset(text, 'x', sizeof text);
    EXPECT_FALSE(s.statusText(4, text));
    EXPECT_EQ(text[0], 'x') << "untouched without a text";

    s.underflowRestart[4] = 1;
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    ASSERT_TRUE(rig.cycle(1000));
    ASSERT_TRUE(s.statusText(4, text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER UNDERFLOW");
    // Checks through the last of the 128 bytes; any 'x' left from the fill means the tail was not
    // cleared.
    for (size_t i = std::strlen(text); i < sizeof text; ++i) ASSERT_EQ(text[i], 0) << i;

    s.overflowRestart[4] = 1;
    // With both flags set the overflow text wins.
    s.underflowRestart[4] = 1;
    s.rate[4] = 48000;
    ASSERT_TRUE(rig.cycle(2000));
    ASSERT_TRUE(s.statusText(4, text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER OVERFLOW");

    // The device's own text comes first.
    rig.source.outputResult = -EBUSY;
    s.rate[4] = 44100;
    ASSERT_TRUE(rig.cycle(3000));
    // A failed open may leave one of the two set, but never both.
    EXPECT_FALSE(s.slotOpen(4) && s.active[4]);
    ASSERT_TRUE(s.statusText(4, text));
    // rfind from position 0 is a prefix test; the device name is looked for separately because its
    // position is not fixed here.
    EXPECT_EQ(std::string(text).rfind("Cannot open output: SOUND CARD IS IN USE!", 0), 0u) << text;
    EXPECT_NE(std::string(text).find("Device: default"), std::string::npos) << text;
    for (size_t i = std::strlen(text); i < sizeof text; ++i) ASSERT_EQ(text[i], 0) << i;

    // A slot whose stream flags cleared at the restart has no text left.
    rig.source.outputResult = 0;
    s.rate[4] = 32000;
    ASSERT_TRUE(rig.cycle(4000));
    EXPECT_FALSE(s.statusText(4, text)) << text;
}

TEST(SoundcardSlots, NamesCountsAndCodes) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    EXPECT_EQ(s.sound_card_count(0), 2);
    EXPECT_EQ(s.sound_card_count(1), 2);
    // Only 0 (inputs) and 1 (outputs) are directions; for another value the count is -1 and the
    // name empty.
    EXPECT_EQ(s.sound_card_count(2), -1);
    EXPECT_EQ(s.sound_card_name(2, 0), "");
    EXPECT_EQ(s.sound_card_name(1, -1), "default");
    EXPECT_EQ(s.sound_card_name(1, 0), "Speakers (High Definition)");
    // With two devices, 2 and -2 lie just outside the valid indexes and -1 stands for the default.
    // A bad output index gives a text, a bad input index an empty name.
    EXPECT_EQ(s.sound_card_name(1, 2), SoundcardSet::kInvalidDeviceText);
    EXPECT_EQ(s.sound_card_name(1, -2), SoundcardSet::kInvalidDeviceText);
    EXPECT_EQ(s.sound_card_name(0, 2), "");
    EXPECT_EQ(s.sound_card_name(0, -2), "");

    // Four characters are packed with the first in the top byte: 'H' 0x48, 'i' 0x69, 'g' 0x67, 'h'
    // 0x68. They come from inside the parentheses when the name has them.
    EXPECT_EQ(SoundcardSet::packNameCode("Speakers (High Definition)"), 0x48696768);  // "High"
    EXPECT_EQ(SoundcardSet::packNameCode("jack"), 0x6A61636B);
    // A short name leaves the low bytes zero: 'M' 0x4D and 'i' 0x69 fill only the upper half.
    EXPECT_EQ(SoundcardSet::packNameCode("Mi"), 0x4D690000);
    EXPECT_EQ(SoundcardSet::packNameCode("default"), SoundcardSet::kAnyDevice);

    // A long name with control and high bytes: cut at 31, bytes kept.
    std::string hostile(300, 'a');
    hostile[3] = '\x01';
    hostile[5] = '\xfe';
    rig.source.names[1][1] = hostile;
    const std::string name = s.sound_card_name(1, 1);
    EXPECT_EQ(name, hostile.substr(0, 31));

    // The open slot's code, and the closed slot's.
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    s.device[4] = 0;
    s.device[2] = 0;
    s.enabled[2] = 1;
    s.channelPair[2][0] = -1;
    ASSERT_TRUE(rig.cycle(1000));
    EXPECT_EQ(s.nameCode[4], 0x48696768);
    EXPECT_EQ(s.nameCode[2], 0x55534220);  // "USB "
    s.closeSlot(4);
    EXPECT_EQ(s.nameCode[4], -2);
}

TEST(SoundcardSlots, NamesAskedFromSeveralThreadsAreTheirOwn) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Two threads ask for each of the two names, so a result buffer shared between calls would
    // hand some of them the other name.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const int device = t % 2;
            const std::string want = rig.source.names[1][static_cast<size_t>(device)];
            for (int i = 0; i < 2000; ++i)
                if (s.wave_output_name(device) != want) ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// A mover holds slot 4's mark for 1.5 s while it writes to the player: the
// close does not stop the device under it; the next close does.
TEST(SoundcardSlots, CloseLeavesAMarkedSlotUnstoppedUntilTheNextClose) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    s.enabled[4] = 1;
    s.channelPair[4][0] = -1;
    ASSERT_TRUE(rig.cycle(1000));
    AudioPlayer* p = s.players[4];
    ASSERT_TRUE(p != nullptr && p->isOpen());

    std::atomic<bool> holding{false};
    std::thread mover([&] {
        ASSERT_TRUE(s.enterSlot(4));
        holding = true;
        std::vector<float> block(256, 0.25f);
        // Longer than the close is willing to wait, so the close has to give up while the mark is
        // still held.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until) {
            p->writeBlock(block.data(), block.data(), 256, 1.0f, 1.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        s.leaveSlot(4);
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Cleared so that the message and the count of 1 below can come only from this close.
    reset_error_state();
    const auto t0 = std::chrono::steady_clock::now();
    s.closeSlot(4);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Above 0.9 s the close did wait for the mark; below 1.45 s it gave up before the mover let go
    // at 1.5 s.
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 1.45);
    // The slot is closed to new movers at once, while the stop still owed to the device is
    // remembered here.
    EXPECT_TRUE(s.stopPending[4]);
    EXPECT_FALSE(s.slotOpen(4));
    EXPECT_FALSE(s.enterSlot(4)) << "no new mover on a closed slot";
    EXPECT_EQ(last_message(), SoundcardSet::kCloseStuckMessage);
    EXPECT_EQ(error_state().errorCount.load(), 1);
    // After the join nobody holds the mark, yet the device must still be running: leaving the slot
    // does not carry out the owed stop.
    mover.join();
    EXPECT_TRUE(p->isOpen()) << "stopped under its mover";

    // The slot already counts as closed, but this call must still act on the pending stop.
    s.closeSlot(4);
    EXPECT_FALSE(p->isOpen());
    EXPECT_FALSE(s.stopPending[4]);
    // And the slot opens again.
    s.rate[4] = 48000;
    ASSERT_TRUE(rig.cycle(3000));
    // The same player object is opened again, so the pointer taken at the start is still the
    // slot's player.
    EXPECT_TRUE(p->isOpen());
    EXPECT_TRUE(s.enterSlot(4));
    s.leaveSlot(4);
}

}  // namespace
}  // namespace brevant
