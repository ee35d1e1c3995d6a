// The stand-alone program's device slots over fake wave, stream and driver
// devices on an injected clock: opening all, the change poll, channel
// counts, the same-card test, the watchdog's timeout poll, the rate feed
// and the start synchronisation of the two readers.
#include "hosts/standalone/standalone_slots.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "tests/core/devices/thread_cpu.h"
#include "tests/core/fake_stream_source.h"
#include "tests/core/fake_wave_source.h"
#include "tests/hosts/standalone/fake_asio_device.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

// Exercises the device slots without sound hardware: a rig joins fake wave, stream and driver
// devices, a hand-moved host clock, the set of slot settings and the slots under test. A test
// writes settings into the set, runs a cycle (poll for a change, then open), and compares the
// slots' state with what the fakes were asked to do. In the set, slots 0, 1 and 4 are outputs, 2
// is the main input and 3 a second input. The real steady clock serves only where a wait or a cost
// is measured.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Host time stands still until a test moves it, so open times can be compared exactly.
class TestClock : public HostClock {
public:
    int64_t nowMs() override { return ms; }
    int64_t ms = 100000;
};

constexpr int32_t kStream = 2;  // two wave devices, then the stream

// Allocations of the test's own thread (the devices' threads may allocate).
thread_local bool t_counted = false;
// The filter given to AllocationScope. The flag is thread-local, so it is true only in the thread
// that raised it, and only between raising and lowering.
bool countedThread() {
    return t_counted;
}

// Default state: each slot on device 0 and off the driver, with no output or second input enabled.
// The window sizes can be shortened so that a test need not make 131072 calls to fill one.
struct Rig {
    explicit Rig(uint32_t inputWindow = SoundcardHooks::kInputWindow,
                 uint32_t outputWindow = SoundcardHooks::kOutputWindow)
        : set(std::make_unique<SoundcardSet>()) {
        // Both fake sources are in place before the slots are built on the set, so that no open
        // can reach real devices.
        set->setDeviceSource(&waves);
        set->setStreamSource(&streams);
        slots = std::make_unique<StandaloneSlots>(*set, &asio, &clock, inputWindow, outputWindow);
        for (int j = 0; j < SoundcardSet::kSlots; ++j) {
            // A left channel of -1 keeps a slot on its wave or stream device; 0 or more puts it on
            // the driver once asioEnabled is set.
            set->device[j] = 0;
            set->channelPair[j][0] = -1;
            set->channelPair[j][1] = -1;
        }
    }
    ~Rig() {
        // The slots work on the set and both work on the fakes, so they go in this order while the
        // fakes are still alive.
        slots.reset();
        set.reset();
    }
    // One round as the program does it. The open runs whether or not the poll saw a change, so a
    // false result also covers an open with nothing to do.
    bool cycle() {
        const bool changed = slots->pollStatus();
        slots->openSoundcards();
        return changed;
    }
    void enableOutputs() {
        // The main input, slot 2, is not switched here or elsewhere: it opens without being
        // enabled.
        for (int j : {0, 1, 4}) set->enabled[j] = 1;
    }
    // The fakes stand before the set and the slots because members are destroyed in reverse order.
    testing::FakeSource waves;
    testing::FakeStreams streams;
    testing::FakeAsio asio;
    TestClock clock;
    std::unique_ptr<SoundcardSet> set;
    std::unique_ptr<StandaloneSlots> slots;
};

TEST(StandaloneSlots, OpenAllClosesFirstThenOpensEveryActiveSlot) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    rig.enableOutputs();
    s.enabled[3] = 1;
    // Starts false, so a driver whose close is never called fails the test as well as one closed
    // too early.
    bool allClosedAtDriverClose = false;
    rig.asio.onClose = [&] {
        allClosedAtDriverClose = true;
        for (int j = 0; j < SoundcardSet::kSlots; ++j) allClosedAtDriverClose &= !s.slotOpen(j);
    };
    rig.clock.ms = 123456;
    // The first poll after construction reports a change without any request; later tests rely on
    // this to get their devices opened.
    ASSERT_TRUE(rig.cycle());
    EXPECT_TRUE(allClosedAtDriverClose);
    for (int j = 0; j < SoundcardSet::kSlots; ++j) EXPECT_TRUE(s.active[j]) << j;
    // Slots 2 and 3 make the two inputs; slots 0, 1 and 4 make the three outputs.
    EXPECT_EQ(rig.waves.inputs.size(), 2u);
    EXPECT_EQ(rig.waves.outputs.size(), 3u);
    EXPECT_EQ(s.players[1].load()->noWait.load(), 1) << "slot 1 in low-latency mode";
    EXPECT_EQ(s.players[0].load()->noWait.load(), 0);
    EXPECT_EQ(rig.asio.loads, 0) << "no slot on the driver";
    EXPECT_EQ(s.freshOpen, 0);
    EXPECT_EQ(rig.slots->lastOpenMs(), 123456);
    // An open raises the start flags of both readers; each is lowered by that reader's first
    // synchronised read.
    EXPECT_TRUE(rig.slots->startFlag(0));
    EXPECT_TRUE(rig.slots->startFlag(1));
    EXPECT_FALSE(rig.cycle());
}

// On a wave input the sample rate decides the block size; on a running driver the driver's own
// block does, up to 2048.
TEST(StandaloneSlots, GranularityFollowsTheMainInput) {
    struct Case {
        int32_t rate;
        bool asio;
        // Whether the fake driver gets going. If it does not, its block is ignored: 64 offered at
        // 48000 Hz still gives 256.
        bool runs;
        int32_t block;
        int32_t want;
    };
    // By rate, 44100 gives 128, 96000 gives 256 and 192000 gives 512. By driver, a block of 64 is
    // taken as it is and 4096 comes out as 2048.
    const Case cases[] = {{44100, false, true, 64, 128},   {96000, false, true, 64, 256},
                          {192000, false, true, 64, 512},  {48000, true, true, 64, 64},
                          {48000, true, true, 4096, 2048}, {48000, true, false, 64, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.asio ? " driver" : " wave"));
        Rig rig;
        rig.set->asioEnabled = 1;
        rig.set->rate[2] = c.rate;
        // The left channel decides where the slot goes; asioEnabled is on in the wave cases too
        // and changes nothing there.
        rig.set->channelPair[2][0] = c.asio ? 0 : -1;
        rig.set->channelPair[2][1] = c.asio ? 1 : -1;
        rig.asio.runs = c.runs;
        rig.asio.block = c.block;
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(rig.slots->granularity(), c.want);
    }
}

// Each case makes one change on a settled rig: the next poll must report it, or ignore it where
// the table says so, and the poll after the reopen must be quiet.
TEST(StandaloneSlots, EachChangeIsSeenOnce) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        bool seen;
    };
    // A stall count of 11 is enough to count as stalled. Slot 1 is the exception that asks for no
    // reopen. A changed text matters only on the slot that holds a stream, here slot 1.
    const Case cases[] = {
        {"nothing", [](Rig&) {}, false},
        {"restart request", [](Rig& r) { r.set->forceRestart = 1; }, true},
        {"driver reset", [](Rig& r) { r.asio.reset = true; }, true},
        {"driver stall", [](Rig& r) { r.asio.stalled = true; }, true},
        {"slot 2 stall", [](Rig& r) { r.set->recorders[2].load()->setStallCount(11); }, true},
        {"slot 3 stall", [](Rig& r) { r.set->recorders[3].load()->setStallCount(11); }, true},
        {"slot 4 stall", [](Rig& r) { r.set->players[4].load()->stalls = 11; }, true},
        {"slot 0 stall", [](Rig& r) { r.set->players[0].load()->stalls = 11; }, true},
        {"slot 1 stall", [](Rig& r) { r.set->players[1].load()->stalls = 11; }, false},
        {"stream text", [](Rig& r) { r.set->slotTexts[1][0] = 'x'; }, true},
        {"wave slot's text", [](Rig& r) { r.set->slotTexts[0][3] = 'x'; }, false},
        {"rate", [](Rig& r) { r.set->rate[3] = 48000; }, true},
        {"latency, stale", [](Rig& r) { r.set->latency[0] = 0.5f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.enableOutputs();
        rig.set->enabled[3] = 1;
        rig.set->device[1] = kStream;
        rig.set->asioEnabled = 1;
        rig.set->channelPair[2][0] = -1;
        ASSERT_TRUE(rig.cycle());
        // The rig must be quiet before the change, otherwise a true result below could come from
        // the opening itself.
        ASSERT_FALSE(rig.cycle());
        rig.clock.ms += 1000;
        // In the other cases no slot uses the driver, so it would not be running and could not
        // stall. Moving slot 3 is a change of its own and needs its own cycle first.
        if (std::strcmp(c.what, "driver stall") == 0) {
            // The driver runs with slot 3 on its channels.
            rig.set->channelPair[3][0] = 0;
            ASSERT_TRUE(rig.cycle());
            rig.clock.ms += 1000;
        }
        c.change(rig);
        // Polled apart from the open, so that the result belongs to this one change.
        EXPECT_EQ(rig.slots->pollStatus(), c.seen);
        rig.slots->openSoundcards();
        // The test takes the fake's conditions back itself; left standing, they would be a new
        // reason to reopen at the next poll.
        rig.asio.reset = false;
        rig.asio.stalled = false;
        EXPECT_FALSE(rig.slots->pollStatus()) << "seen once";
    }
}

// The enabled flag of slot 1 stays set throughout. Only allowed and active follow the main input,
// so the output returns by itself when the input is a wave device again.
TEST(StandaloneSlots, TheLowLatencyOutputIsOffWhileTheMainInputIsTheStream) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    s.enabled[1] = 1;
    ASSERT_TRUE(rig.cycle());
    EXPECT_TRUE(s.active[1]);
    // Device 2 is the number after the two wave devices, which stands for the stream.
    s.device[2] = kStream;
    ASSERT_TRUE(rig.cycle());
    EXPECT_TRUE(rig.slots->isVlcSlot(2));
    EXPECT_FALSE(s.allowed[1]);
    EXPECT_FALSE(s.active[1]);
    s.device[2] = 1;
    ASSERT_TRUE(rig.cycle());
    EXPECT_TRUE(s.allowed[1]);
    EXPECT_TRUE(s.active[1]);
}

// Checks how channel pairs become the driver's channel counts and lists: inputs and outputs are
// kept apart, each in slot order.
TEST(StandaloneSlots, DriverChannelsAreCountedAndRegisteredInputsFirst) {
    struct Case {
        const char* what;
        // Left and right channel for slots 0 to 4. A left of -1 takes the slot off the driver
        // whatever the right says; a right of -1 makes it mono.
        int32_t pairs[5][2];
        // -1 means that the driver was not asked for channels at all, which differs from being
        // asked for 0.
        int inputs, outputs;
        std::vector<int32_t> inputList, outputList;
    };
    // In the second case slots 0, 1 and 4 bring two channels each, so 6 outputs listed as 4, 5, 2,
    // 3, 0, 1, and slot 2 brings 2 inputs. In the third, slots 2 and 3 are mono and give inputs 0
    // and 3, and slot 4 gives the single output 1.
    const Case cases[] = {
        {"every left channel -1", {{-1, 0}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}, -1, -1, {}, {}},
        {"three stereo outputs",
         {{4, 5}, {2, 3}, {0, 1}, {-1, -1}, {0, 1}},
         2,
         6,
         {0, 1},
         {4, 5, 2, 3, 0, 1}},
        {"right channels -1", {{-1, -1}, {-1, -1}, {0, -1}, {3, -1}, {1, -1}}, 2, 1, {0, 3}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.enableOutputs();
        rig.set->enabled[3] = 1;
        rig.set->asioEnabled = 1;
        rig.set->asioDriver = 1;
        for (int j = 0; j < SoundcardSet::kSlots; ++j) {
            rig.set->channelPair[j][0] = c.pairs[j][0];
            rig.set->channelPair[j][1] = c.pairs[j][1];
        }
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(rig.asio.loads, c.inputs < 0 ? 0 : 1);
        EXPECT_EQ(rig.asio.inputs, c.inputs);
        EXPECT_EQ(rig.asio.outputs, c.outputs);
        EXPECT_EQ(rig.asio.inputList, c.inputList);
        EXPECT_EQ(rig.asio.outputList, c.outputList);
        // With no slot on the driver it is not even loaded, and the five slots open on their wave
        // devices.
        if (c.inputs < 0) {
            for (int j = 0; j < SoundcardSet::kSlots; ++j) EXPECT_TRUE(rig.set->active[j]) << j;
        } else {
            EXPECT_EQ(rig.asio.loadedDriver, 1);
            for (int j = 0; j < SoundcardSet::kSlots; ++j) EXPECT_FALSE(rig.set->closing[j]) << j;
        }
    }
}

// Follows samples from the collected planes to the driver: held back until both readers have
// started, then scaled, clipped, interleaved and written to the slot's row and channels.
TEST(StandaloneSlots, DriverOutputsPlayTheCollectedBlocks) {
    Rig rig;
    rig.enableOutputs();
    SoundcardSet& set = *rig.set;
    set.asioEnabled = 1;
    set.asioDriver = 0;
    const int32_t pairs[5][2] = {{2, -1}, {4, 5}, {0, 1}, {-1, -1}, {0, 1}};
    for (int j = 0; j < SoundcardSet::kSlots; ++j) {
        set.channelPair[j][0] = pairs[j][0];
        set.channelPair[j][1] = pairs[j][1];
    }
    ASSERT_TRUE(rig.cycle());
    for (int j : {0, 1, 4}) EXPECT_TRUE(set.active[j]) << j;
    // Written only once the normal and the low-latency readers started.
    std::vector<float> planes(2 * SoundcardSet::kPlaneFrames, 0.0f);
    const float left[] = {100.0f, -40000.0f, 40000.0f, std::nanf("")};
    const float right[] = {1.0f, 2.0f, -3.0f, 4.0f};
    for (int i = 0; i < 4; ++i) {
        planes[static_cast<size_t>(i)] = left[i];
        planes[SoundcardSet::kPlaneFrames + static_cast<size_t>(i)] = right[i];
    }
    // No reader has run since the open, so this block must be dropped.
    set.pushOutput(4, 2, planes.data(), 4, 1e9f);
    EXPECT_TRUE(rig.asio.written.empty());
    float in[8];
    // The normal reader (0) comes first; the low-latency reader (1) would otherwise wait for it.
    // The buffer holds 4 frames of 2 channels.
    rig.slots->transferSoundcardBlock(2, 4, 0, in);
    rig.slots->transferSoundcardBlock(2, 4, 1, in);
    struct Case {
        int slot;
        float level, trim;
        // The expected writes in order; the number of frames pushed is worked out from their
        // count.
        std::vector<std::tuple<int, int32_t, float>> written;  // row, channel, value
    };
    // Scaling comes before clipping: with a gain of 0.5, -40000 becomes -20000. Clipped first to
    // -32768, it would come out as -16384.
    const Case cases[] = {
        // Left then right per frame; clipped to 16 bits; NaN plays 0.
        {4,
         1.0f,
         1e9f,
         {{0, 0, 100.0f},
          {0, 1, 1.0f},
          {0, 0, -32768.0f},
          {0, 1, 2.0f},
          {0, 0, 32767.0f},
          {0, 1, -3.0f},
          {0, 0, 0.0f},
          {0, 1, 4.0f}}},
        // A gain above 1 counts as 1; the trim caps it.
        {1, 2.0f, 0.5f, {{1, 4, 50.0f}, {1, 5, 0.5f}, {1, 4, -20000.0f}, {1, 5, 1.0f}}},
        // A mono pair: the left channel only.
        {0, 4.0f, 1e9f, {{2, 2, 100.0f}, {2, 2, -32768.0f}}},
    };
    for (const Case& c : cases) {
        rig.asio.written.clear();
        // Levels and driver rows are numbered by output, not by slot: slot 4 has row 2.
        const int row = c.slot == 0 ? 0 : c.slot == 1 ? 1 : 2;
        set.level[row] = c.level;
        // The second level is switched off so that the row's level and the trim alone make the
        // gain.
        set.secondLevelOn[row] = 0;
        // Slot 0 is mono and has one write per frame, the others two: 8 writes on slot 4 are 4
        // frames, 4 on slot 1 and 2 on slot 0 are 2 frames each.
        set.pushOutput(c.slot, 2, planes.data(), static_cast<int>(c.written.size()) / (c.slot == 0 ? 1 : 2),
                       c.trim);
        // Fatal because the loop below indexes the written list by the expected one.
        ASSERT_EQ(rig.asio.written.size(), c.written.size()) << c.slot;
        for (size_t i = 0; i < c.written.size(); ++i) {
            EXPECT_EQ(rig.asio.written[i].row, std::get<0>(c.written[i])) << c.slot << " " << i;
            EXPECT_EQ(rig.asio.written[i].channel, std::get<1>(c.written[i])) << c.slot << " " << i;
            EXPECT_FLOAT_EQ(rig.asio.written[i].value, std::get<2>(c.written[i])) << c.slot << " " << i;
        }
    }
    // Nothing while a change waits for the reopen.
    rig.asio.written.clear();
    set.changed = 1;
    set.pushOutput(4, 2, planes.data(), 4, 1e9f);
    EXPECT_TRUE(rig.asio.written.empty());
}

// Two outputs count as one card when they share a device or the driver, or when one of them is the
// default device, which may be any card.
TEST(StandaloneSlots, SameCard) {
    struct Case {
        const char* what;
        int32_t device0, device4;
        bool asio0, asio4;
        bool same;
    };
    // Output names: "Speakers (High Definition)", "jack", "default" (-1).
    const Case cases[] = {
        {"same device", 0, 0, false, false, true},         {"other cards", 0, 1, false, false, false},
        {"default and a card", -1, 1, false, false, true}, {"both on the driver", 0, 0, true, true, true},
        {"driver and wave", 0, 0, true, false, false},     {"wave and driver", 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        SoundcardSet& s = *rig.set;
        rig.set->asioEnabled = 1;
        s.enabled[0] = 1;
        s.enabled[4] = 1;
        s.device[0] = c.device0;
        s.device[4] = c.device4;
        s.channelPair[0][0] = c.asio0 ? 0 : -1;
        // Channel 2 against channel 0 on slot 0: different channels of the driver are still the
        // same card.
        s.channelPair[4][0] = c.asio4 ? 2 : -1;
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(rig.slots->same_sound_card(0, 4), c.same);
        // The answer must not depend on the order of the two slots.
        EXPECT_EQ(rig.slots->same_sound_card(4, 0), c.same);
    }
    Rig rig;
    rig.set->enabled[0] = 1;
    ASSERT_TRUE(rig.cycle());
    EXPECT_FALSE(rig.slots->same_sound_card(0, 4)) << "slot 4 is not active";
}

// Silence is added up in milliseconds over the calls, and a timeout needs more than 40,000 of
// them. A stream is exempt however long it is silent.
TEST(StandaloneSlots, TheWatchdogTimesOutSilentSlotsButNeverStreams) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> setup;
        bool delivers;  // slot 2 delivered something
        int32_t ms;
        bool timeout;
        bool delivered;
        int32_t driverMs;  // the driver's record after the calls (-1: none)
    };
    // The calls for 40,001 ms are 20,000 and 20,001, so the limit is passed only by the sum. For
    // the driver, 10,000 and 10,001 make 20,001; counted once per slot they would make 40,002 and
    // time out.
    const Case cases[] = {
        {"40,000 ms", [](Rig&) {}, false, 40000, false, false, -1},
        {"40,001 ms", [](Rig&) {}, false, 40001, true, false, -1},
        {"delivered", [](Rig&) {}, true, 40001, true, true, -1},
        {"stream", [](Rig& r) { r.set->device[2] = kStream; }, false, 100000, false, false, -1},
        {"two slots on the driver",
         [](Rig& r) {
             r.set->asioEnabled = 1;
             r.set->enabled[4] = 1;
             r.set->channelPair[2][0] = 0;
             r.set->channelPair[4][0] = 0;
         },
         false, 20001, false, false, 20001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.setup(rig);
        ASSERT_TRUE(rig.cycle());
        // A nonzero value here marks the slot as having delivered. It does not stop the timeout,
        // it is only reported beside it.
        if (c.delivers) rig.set->activity[2]->stalls = 1;
        // Both start true, so the calls must write false themselves to pass.
        bool timeout = true, all = true;
        // In two calls: the driver's record counts once per call, whatever
        // the number of its slots.
        rig.slots->pollSoundcardTimeout(c.ms / 2, timeout, all);
        EXPECT_FALSE(timeout);
        rig.slots->pollSoundcardTimeout(c.ms - c.ms / 2, timeout, all);
        EXPECT_EQ(timeout, c.timeout);
        EXPECT_EQ(all, c.delivered);
        if (c.driverMs >= 0) {
            // The field called blocks holds the silent milliseconds added so far.
            EXPECT_EQ(rig.asio.status.blocks, c.driverMs);
        }
        if (c.timeout) {
            // The timeout clears the records, so the next count starts from zero instead of timing
            // out again at once.
            EXPECT_EQ(rig.set->activity[2]->blocks, 0) << "records reset";
            EXPECT_EQ(rig.asio.status.blocks, 0);
        }
    }
}

TEST(StandaloneSlots, LongWindowsFillBeforeTheyGiveAMean) {
    Rig rig;
    rig.set->enabled[4] = 1;
    // A slot without a device gives the neutral ratio 1, not the -1 of a window still filling.
    EXPECT_EQ(rig.slots->long_window_mean(4), 1.0) << "no device object";
    ASSERT_TRUE(rig.cycle());
    // Calls needed to fill each window: an output's and the longer one of the main input.
    for (const auto& [slot, calls] : {std::pair{4, 16384}, std::pair{2, 131072}}) {
        SCOPED_TRACE(slot);
        int minusOnes = 0;
        double last = 0;
        for (int i = 0; i < calls; ++i)
            if ((last = rig.slots->long_window_mean(slot)) == -1.0) ++minusOnes;
        // Each call adds one entry, and the one that fills the window already returns a mean:
        // 16383 times -1 for slot 4, then a ratio.
        EXPECT_EQ(minusOnes, calls - 1);
        EXPECT_GT(last, 0.0);
    }
}

// Mode and second mode are 0 for Auto, 1 for On and 2 for Off. A stream input goes by the second
// mode alone: with mode Off and FM On it resamples. Auto resamples only for a different card and a
// long enough output buffer.
TEST(StandaloneSlots, TheRateFeedResamplesOnlyWhenTheModeAsks) {
    struct Case {
        const char* what;
        int32_t mode, fmMode;
        int32_t device0;  // 0 the main input's card ("Line In (USB Audio)" / "Speakers ...")
        float latency0;
        bool streamInput;
        int frames;
        bool active;
    };
    const Case cases[] = {
        {"Auto, other card", 0, 2, 0, 1.0f, false, 256, true},
        {"Auto, same card", 0, 2, -1, 1.0f, false, 256, false},
        {"Auto, short buffer", 0, 2, 0, 0.2f, false, 256, false},
        {"On", 1, 2, -1, 0.2f, false, 256, true},
        {"Off", 2, 2, 0, 1.0f, false, 256, false},
        {"empty block", 1, 2, 0, 1.0f, false, 0, false},
        {"stream, FM On", 2, 1, -1, 0.2f, true, 256, true},
        {"stream, FM Auto, same card", 2, 0, -1, 0.2f, true, 256, false},
        {"stream, FM Off", 2, 2, 0, 0.2f, true, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        SoundcardSet& s = *rig.set;
        s.enabled[0] = 1;
        s.device[0] = c.device0;
        s.latency[0] = c.latency0;
        // Without this the main input stays on wave device 0 and the first mode applies.
        if (c.streamInput) s.device[2] = kStream;
        ResamplerBank& bank = rig.slots->rates();
        bank.mode = c.mode;
        bank.secondMode = c.fmMode;
        // The normal output's own rate matching is no part of the rule.
        s.resampler.mode = 1;
        s.resampler.secondMode = 1;
        ASSERT_TRUE(rig.cycle());
        int produced = 0;
        {
            // Only the feed itself is counted: the flag goes up just before the call and down
            // before the expectations, which may allocate.
            testing::AllocationScope counted(countedThread);
            t_counted = true;
            produced = rig.slots->feed_rate_statistics(48000.0f, c.frames);
            t_counted = false;
            EXPECT_EQ(counted.count(), 0);
        }
        EXPECT_EQ(bank.active != 0, c.active);
        if (!c.active) {
            // When nothing is resampled the frame count comes back unchanged, for the empty block
            // too.
            EXPECT_EQ(produced, c.frames);
        } else {
            // The converters' kernel fills first: a few frames fewer.
            EXPECT_GE(produced, c.frames - 16);
            EXPECT_LE(produced, c.frames + 2);
            // The output must fit the slots' fixed buffer, whatever the ratio.
            EXPECT_LE(produced, StandaloneSlots::kResampledFrames);
        }
    }
}

// A main input on the driver whose clock runs 200 ppm fast, then 200 ppm
// slow against the engine's (the driver's measured ratio; the input window
// shortened): the tracker is handed 1 until the window is full, then the
// clock within 10 ppm, which its converters take within their limit (no
// output: the clock is the only ratio); every block is given the same
// count, within the buffer, allocating nothing.
TEST(StandaloneSlots, TheTrackerFollowsAnInput200PpmFastThenSlow) {
    constexpr uint32_t kWindow = 1024;
    // Four windows for each clock, 4096 calls: two to settle and two to judge.
    constexpr int kFrames = 256, kCalls = 4 * static_cast<int>(kWindow);
    // Only the input window is shortened; the output window keeps its normal size and is not used
    // here.
    Rig rig(kWindow);
    SoundcardSet& s = *rig.set;
    ResamplerBank& bank = rig.slots->rates();
    bank.reset();
    bank.mode = 1;
    s.asioEnabled = 1;
    s.asioDriver = 0;
    // The main input must be on the driver, because the fake's ratio stands for that clock.
    s.channelPair[2][0] = 0;
    s.channelPair[2][1] = 1;
    s.rate[2] = 48000;
    ASSERT_TRUE(rig.cycle());
    ASSERT_TRUE(rig.asio.running());
    const double clocks[] = {1.0002, 0.9998};
    for (const double clock : clocks) {
        SCOPED_TRACE(clock);
        // Changed while running, without a reopen, so in the second round the window still holds
        // values of the first clock.
        rig.asio.ratio = clock;
        // The fewest starts at 256, so the equality checked below also fails if the blocks come
        // out longer than 256 frames.
        int fewest = kFrames, most = 0, handedOne = 0, handedClock = 0;
        testing::AllocationScope counted(countedThread);
        t_counted = true;
        for (int i = 0; i < kCalls; ++i) {
            const int produced = rig.slots->feed_rate_statistics(48000.0f, kFrames);
            const double handed = bank.ratios[2];
            // Calls 0 to 1022 hand on 1 and call 1023 fills the window, which gives the 1023
            // expected below.
            if (clock == clocks[0] && handed == 1.0 && i < static_cast<int>(kWindow)) ++handedOne;
            // From the second window on the ring holds this clock only.
            if (i < 2 * static_cast<int>(kWindow)) continue;
            // Index 2 is the ratio handed to the tracker and 3 the one its converters run at. The
            // tolerance of 10 ppm is a twentieth of the 200 ppm to be followed.
            if (std::fabs(handed - clock) <= 10e-6 && std::fabs(bank.ratios[3] - clock) <= 10e-6)
                ++handedClock;
            fewest = std::min(fewest, produced);
            most = std::max(most, produced);
        }
        t_counted = false;
        EXPECT_EQ(counted.count(), 0);
        // The first window: 1 until it is full (the second phase's is full
        // from the start, its mean passing 1 on the way).
        if (clock == clocks[0]) {
            EXPECT_EQ(handedOne, static_cast<int>(kWindow) - 1);
        }
        // Each of the 2048 judged calls must be within the tolerance, not just their mean.
        EXPECT_EQ(handedClock, kCalls - 2 * static_cast<int>(kWindow));
        std::printf("clock %.6f: handed %.7f, converters at %.7f, %d..%d frames a block\n", clock,
                    static_cast<double>(bank.ratios[2]), static_cast<double>(bank.ratios[3]), fewest, most);
        EXPECT_EQ(fewest, most);
        EXPECT_GT(fewest, 0);
        EXPECT_LE(most, StandaloneSlots::kResampledFrames);
    }
}

// The low-latency reader starts with the normal reader, 200 ms later at
// the latest, and never waits across a close.
TEST(StandaloneSlots, TheLowLatencyReaderWaitsForTheFirstNormalRead) {
    Rig rig;
    // Reads are skipped (the recorder counts as stalled): only the waits count.
    auto open = [&rig] {
        // A forced restart raises both start flags again, so that each part of the test begins
        // with readers that have not yet met.
        rig.set->forceRestart = 1;
        ASSERT_TRUE(rig.cycle());
        // Set after the cycle, since a reopen does away with a stalled count.
        rig.set->recorders[2].load()->setStallCount(11);
        rig.set->changed = 0;
    };
    open();
    std::vector<float> block(512, -1.0f);
    auto t0 = Clock::now();
    rig.slots->transferSoundcardBlock(2, 1, 1, block.data());
    const double alone = msSince(t0);
    // A little under the 200 ms wait, to allow for coarse timers.
    EXPECT_GE(alone, 190.0);
    EXPECT_TRUE(rig.slots->startFlag(1)) << "timed out: still waiting for the first normal read";

    // Reader 0 first: reader 1 takes the event at once.
    open();
    rig.slots->transferSoundcardBlock(2, 0, 0, block.data());  // no frames: nothing read
    EXPECT_TRUE(rig.slots->startFlag(0)) << "an empty request is no read";
    // The normal reader has ended before the other one starts, so its signal must be kept for a
    // reader that comes later.
    std::thread normal([&] { rig.slots->transferSoundcardBlock(2, 1, 0, block.data()); });
    normal.join();
    EXPECT_FALSE(rig.slots->startFlag(0));
    t0 = Clock::now();
    rig.slots->transferSoundcardBlock(2, 1, 1, block.data());
    // Well below 200 ms, so a wait that ran into its time limit cannot pass for one that found the
    // event.
    EXPECT_LT(msSince(t0), 150.0);
    // Unlike after the time-out above, the two have met, and later reads of this reader need not
    // wait.
    EXPECT_FALSE(rig.slots->startFlag(1));

    // Waiting when the slots close: the close does not wait 200 ms.
    open();
    rig.set->forceRestart = 1;
    // The change has been seen but the slots are still open, so the reader below starts its wait
    // on slots about to close. This fatal check stands before the thread: returning with an
    // unjoined thread would end the process.
    ASSERT_TRUE(rig.slots->pollStatus());
    std::thread low([&] { rig.slots->transferSoundcardBlock(2, 1, 1, block.data()); });
    // Gives the reader time to enter its wait, which then has about 170 ms to go. A close that sat
    // it out would exceed the 100 ms allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t0 = Clock::now();
    rig.slots->openSoundcards();
    const double closeMs = msSince(t0);
    low.join();
    EXPECT_LT(closeMs, 100.0);
}

// Streams are never timed out (a stream may pause): one that never
// delivers is reopened by the stall rule, read as the playback thread reads.
TEST(StandaloneSlots, AStreamThatNeverDeliversIsReopened) {
    Rig rig;
    rig.streams.inputState = 7;  // the decoder failed
    rig.set->device[2] = kStream;
    ASSERT_TRUE(rig.cycle());
    ASSERT_EQ(rig.streams.inputs.size(), 1u);
    bool timeout = true, all = true;
    // 25 times the limit that a wave slot gets, and still no timeout.
    rig.slots->pollSoundcardTimeout(1000000, timeout, all);
    EXPECT_FALSE(timeout);
    std::vector<float> block(512);
    // One failed read is not enough for a reopen; the poll after it stays quiet and the second
    // read tips it.
    rig.slots->transferSoundcardBlock(2, 256, 0, block.data());
    EXPECT_FALSE(rig.slots->pollStatus());
    rig.slots->transferSoundcardBlock(2, 256, 0, block.data());
    EXPECT_TRUE(rig.cycle());
    // The second input shows that the stream was really opened again and not just marked.
    EXPECT_EQ(rig.streams.inputs.size(), 2u);
    char text[128];
    ASSERT_TRUE(rig.set->statusText(2, text));
    EXPECT_STREQ(text, "Stream restarted after ERROR!\n");
}

// The count includes the two dot entries and, for the descriptor folder, the one opened for
// reading it. Both are the same before and after, so only differences between two counts mean
// something. A folder that cannot be opened gives 0.
size_t entries(const char* folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

// The playback thread polls before every block: a few microseconds; and
// reopening all slots again and again leaves no thread, descriptor or
// memory behind.
TEST(StandaloneSlots, PollIsCheapAndReopensLeaveNothingBehind) {
    Rig rig;
    rig.enableOutputs();
    // With this, all five slots are open, so the poll has the most to look at.
    rig.set->enabled[3] = 1;
    ASSERT_TRUE(rig.cycle());
    constexpr int kPolls = 10000;
    const auto t0 = Clock::now();
    int changes = 0;
    for (int i = 0; i < kPolls; ++i) changes += rig.slots->pollStatus() ? 1 : 0;
    // Milliseconds to microseconds, then the mean of one poll.
    const double us = 1000.0 * msSince(t0) / kPolls;
    EXPECT_EQ(changes, 0);
    std::printf("poll: %.3f us\n", us);
    EXPECT_LT(us, 5.0);

    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            rig.set->forceRestart = 1;
            ASSERT_TRUE(rig.cycle());
            // The fake source keeps what it handed out: only the set's stay.
            rig.waves.inputs.clear();
            // Dropped in each round, or the fake's own lists would grow and look like a leak.
            rig.waves.outputs.clear();
        }
    };
    // A warm-up: one-time allocations and caches are made here, before the baseline is taken.
    cycles(10);
    const size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    const long rss = testing::residentKb();
    cycles(100);
    const auto t1 = Clock::now();
    // One more reopen timed by itself, with closing the five old devices included.
    rig.set->forceRestart = 1;
    ASSERT_TRUE(rig.cycle());
    std::printf("open of five slots: %.2f ms; resident %+ld kB after 100 reopens\n", msSince(t1),
                testing::residentKb() - rss);
    EXPECT_LT(msSince(t1), 1000.0);
    // Equal, not close: a thread that outlives the close of its device would show up here.
    EXPECT_EQ(entries("/proc/self/task"), threads);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's quarantine holds freed memory.)
    EXPECT_LT(testing::residentKb() - rss, 1024);
#endif
}

TEST(StandaloneSlots, ListsAndCounts) {
    Rig rig;
    StandaloneSlots& slots = *rig.slots;
    // Two wave devices and the stream, which is listed last for inputs and outputs alike.
    EXPECT_EQ(slots.input_device_count(), 3);
    EXPECT_EQ(slots.output_device_count(), 3);
    EXPECT_EQ(slots.sound_card_count(2), 2);
    EXPECT_EQ(slots.sound_card_count(3), -1);
    EXPECT_EQ(slots.input_device_name(2), "Stream (via VLC)");
    EXPECT_EQ(slots.output_device_name(2), "Stream (via VLC)");
    // Past the end of its list an output gives an error text and an input gives an empty name; the
    // status texts build on this difference.
    EXPECT_EQ(slots.output_device_name(3), "ERROR: INVALID DEVICEID");
    EXPECT_EQ(slots.input_device_name(3), "");
    // A set without fakes and slots without a driver, for the counts before anything is connected.
    SoundcardSet plain;
    StandaloneSlots none(plain);
    EXPECT_EQ(none.sound_card_count(2), 0) << "no driver list yet";
}

// Values no list holds: nothing opens outside its list, each text names
// the slot's device.
TEST(StandaloneSlots, HostileSettingsOpenNothingOutsideTheLists) {
    Rig rig;
    SoundcardSet& s = *rig.set;
    rig.enableOutputs();
    s.enabled[3] = 1;
    rig.set->asioEnabled = 1;
    for (int j = 0; j < SoundcardSet::kSlots; ++j) {
        s.device[j] = 2147483647;
        s.rate[j] = 2147483647;
        s.latency[j] = 2147483647.0f;
        // Slot 3 alone goes to the driver, with a channel number far above what it has; the others
        // stay on waves with an impossible device number.
        s.channelPair[j][0] = j == 3 ? 2147483647 : -1;
        s.channelPair[j][1] = 2147483647;
    }
    // Fills the text up to its last character with bytes that are no printable text, to show that
    // the status is still built properly.
    std::memset(s.slotTexts[2], 1, SoundcardSet::kTextChars - 1);
    ASSERT_TRUE(rig.cycle());
    EXPECT_TRUE(rig.waves.inputs.empty());
    EXPECT_TRUE(rig.waves.outputs.empty());
    EXPECT_TRUE(rig.streams.inputs.empty());
    // Slot 3 is left out here because it is on the driver, which is checked at the end.
    for (int j : {0, 1, 2, 4}) {
        SCOPED_TRACE(j);
        EXPECT_FALSE(s.active[j]);
        char text[128];
        ASSERT_TRUE(s.statusText(j, text));
        // Outputs have a name for a number outside their list; the input
        // list has none, so its text names the slot and the number.
        const char* named =
            j == 2 ? "Device: input 2147483647 (not listed)" : "Device: ERROR: INVALID DEVICEID";
        EXPECT_NE(std::strstr(text, named), nullptr) << text;
        // Found at position 0, so the text must begin with these words.
        EXPECT_EQ(std::string(text).rfind("Cannot open ", 0), 0u) << text;
    }
    // Both channels of slot 3 are 0 or more and count as inputs, so 2 are asked for although the
    // driver has neither.
    EXPECT_EQ(rig.asio.inputs, 2) << "the driver refuses channels it lacks";
    EXPECT_EQ(rig.asio.outputs, 0);
    // An absurd rate falls into the highest step, the same 512 that 192000 Hz gives.
    EXPECT_EQ(rig.slots->granularity(), 512);
}

}  // namespace
}  // namespace brevant
