// The sound-card output hand-off: blocks go through the slot operations
// into a player whose device is a fake that plays on a clock the test
// drives.  What the fake plays is compared with the input converted in the
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/audio_player.h"
#include "core/soundcard_set.h"
#include "tests/core/fake_wave_device.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

// Blocks are planar: channel c starts c x kPlane floats into the buffer, however few frames a
// block carries.
constexpr int kPlane = SoundcardSet::kPlaneFrames;
using testing::FakeDevice;

// The clock handed to the rate tracker. Nothing in this file moves it forward during a run, so the
// tracker never sees a pause that would restart its histories.
int64_t gNow = 1000;
int64_t testClock() {
    return gNow;
}

// A block buffer of eight planes.
struct Block {
    std::vector<float> data = std::vector<float>(8 * static_cast<size_t>(kPlane), 0.0f);
    float* plane(int c) { return data.data() + static_cast<size_t>(c) * kPlane; }
};

// The player's conversion, computed here: clamped to 16 bits and truncated.
int16_t expected16(double v) {
    // The clamp has to come before the cast, since converting a value outside the 16-bit range is
    // undefined. 40000.0 gives 32767, -32768.7 gives -32768, and -0.99 truncates to 0 rather than
    // rounding to -1.
    v = std::clamp(v, -32768.0, 32767.0);
    return static_cast<int16_t>(std::trunc(v));
}

// Four blocks go through the slot operations, and the played samples must equal a list built
// alongside them. One comparison thus covers order, clamping, truncation and the split at the ring
// end.
TEST(AudioPlayerOutput, BlocksSplitAtTheRingEndPlayInOrderClampedAndTruncated) {
    // Raw values around full scale and the truncation edges.
    static constexpr double kValues[] = {100.9, -100.9, 40000.0, -40000.0, 32767.5,  -32768.7, 0.4,
                                         -0.4,  1234.5, -0.99,   32766.9,  -32767.9, 16000.2};
    auto set = std::make_unique<SoundcardSet>();
    FakeDevice device(400000);
    device.starts.reserve(64);
    device.lengths.reserve(64);
    AudioPlayer player;
    player.configure(&device, 1000, 0.0f);
    set->players[1] = &player;
    set->active[1] = 1;
    set->level[1] = 1.0f;
    // The right channel has a level of its own here, half the left one, so swapped channels or a
    // shared level would show in the samples.
    set->secondLevelOn[1] = 1;
    set->secondLevel[1] = 0.5f;
    // The ring length counts samples, two to a frame.
    const int ringFrames = player.ringLength() / 2;
    // Blocks of 20,000 frames: the third runs over the ring end.
    constexpr int kFrames = 20000;
    std::vector<int16_t> want;
    Block b;
    int k = 0;
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < kFrames; ++i, ++k) {
            // The factor has a period of 7 and the table one of 13, so the signal repeats only
            // after 91 frames. A block that is shifted or played twice therefore does not match by
            // accident.
            const double v = kValues[k % std::size(kValues)] * (1.0 + 1e-3 * (k % 7));
            b.plane(0)[i] = static_cast<float>(v);
            b.plane(1)[i] = static_cast<float>(-v);
            // The value is rounded to float first, as it is in the block. Values next to a whole
            // number could otherwise truncate differently here and in the player.
            want.push_back(expected16(static_cast<double>(static_cast<float>(v))));
            want.push_back(expected16(static_cast<double>(-static_cast<float>(v) * 0.5f)));
        }
        // The order for each block is the same throughout these tests: track the fill, push, wait
        // for space, submit. The device then plays as many frames as went in, so the queue does
        // not build up.
        set->trackOutputFill(1);
        // The last argument is a trim that applies only when it lies below the slot's level. With
        // 1e9 the levels set above decide.
        set->pushOutput(1, 2, b.data.data(), kFrames, 1e9f);
        set->waitOutputSpace(1);
        set->submitOutput(1);
        device.play(kFrames);
    }
    ASSERT_EQ(device.played.size(), want.size());
    EXPECT_EQ(device.played, want);
    EXPECT_EQ(device.missing, 0);
    EXPECT_EQ(player.droppedSamples.load(), 0);
    // The third block went out as two headers: the part up to the ring
    // end, then the rest from the start of the ring.
    ASSERT_GE(device.starts.size(), 4u);
    // The first header starts at the start of the ring, so its address serves as the base for the
    // others.
    const int16_t* ring = device.starts[0];
    // Two blocks of 20,000 stereo frames come before the third, which puts its start 80,000
    // samples into the ring.
    EXPECT_EQ(device.starts[2], ring + 2 * 2 * kFrames);
    EXPECT_EQ(device.lengths[2], 2 * (ringFrames - 2 * kFrames));
    EXPECT_EQ(device.starts[3], ring);
    // The two parts add up to one block: 2 x (ringFrames - 40,000) and 2 x (60,000 - ringFrames)
    // samples make 40,000.
    EXPECT_EQ(device.lengths[3], 2 * (3 * kFrames - ringFrames));
}

// No level is set here, so the test sees the defaults of a new set. On slot 0 the inputs 10000 and
// -20000 become 7079.46 and -14158.9, played as 7079 and -14158. With the trim of 0.25 slot 4
// plays 2500 and -5000.
TEST(SoundcardOutput, EachOutputSlotPlaysAtItsOwnFactoryLevelOrTheTrimBelowIt) {
    struct Case {
        int slot;
        double level;  // the gain played: the slot's level, or the trim below it
        float trim;
    };
    // -3 dB on the FM output, -6 dB on the low-latency one, 0 dB on the normal one.
    static constexpr Case kCases[] = {
        {0, 0.70794576, 1e9f}, {1, 0.5, 1e9f}, {4, 1.0, 1e9f}, {4, 0.25, 0.25f}};
    constexpr int kFrames = 1000;
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.slot << " " << c.trim);
        auto set = std::make_unique<SoundcardSet>();
        FakeDevice device(2 * kFrames);
        AudioPlayer player;
        player.configure(&device, 1000, 0.0f);
        set->players[c.slot] = &player;
        set->active[c.slot] = 1;
        Block b;
        // Opposite signs and different sizes on the two channels make an exchange visible.
        std::fill(b.plane(0), b.plane(0) + kFrames, 10000.0f);
        std::fill(b.plane(1), b.plane(1) + kFrames, -20000.0f);
        set->pushOutput(c.slot, 2, b.data.data(), kFrames, c.trim);
        set->waitOutputSpace(c.slot);
        set->submitOutput(c.slot);
        device.play(kFrames);
        ASSERT_EQ(device.played.size(), 2u * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(device.played[2 * static_cast<size_t>(i)], expected16(10000.0 * c.level)) << i;
            ASSERT_EQ(device.played[2 * static_cast<size_t>(i) + 1], expected16(-20000.0 * c.level)) << i;
        }
    }
}

// A device slower than the feed (its clock drifting): the player drops what
// it has no room for, and never writes over samples the device still holds.
// The device keeps a copy of each header as it was handed over and compares
// it when the header has been played.
class CheckingDevice : public WaveOutDevice {
public:
    bool write(WaveHeader& h) override {
        // The samples are copied at hand-over, while the header keeps pointing into the player's
        // memory. A later difference between the two means that memory was written while the
        // device held it. The size in bytes is halved to get 16-bit samples.
        queued_.push_back({&h, std::vector<int16_t>(h.data, h.data + h.bytes / 2)});
        return true;
    }
    void unprepare(WaveHeader&) override {}
    void play(double samples) {
        // Playing time is credited in samples, and a header finishes only when the credit covers
        // all of it. The remainder stays for the next call, so a speed such as 0.99 holds on
        // average.
        owed_ += samples;
        while (!queued_.empty() && owed_ >= static_cast<double>(queued_.front().copy.size())) {
            Held& f = queued_.front();
            owed_ -= static_cast<double>(f.copy.size());
            // The comparison must come before the done flag is set. Once the flag is up the player
            // may reuse the memory, and a difference would no longer mean anything.
            if (!std::equal(f.copy.begin(), f.copy.end(), f.header->data)) ++overwritten;
            ++played;
            f.header->done.store(1, std::memory_order_release);
            queued_.pop_front();
        }
        // Time spent with an empty queue is not saved up. Otherwise the device would later finish
        // new headers at once and run faster than its set speed.
        if (queued_.empty()) owed_ = 0.0;
    }
    int overwritten = 0, played = 0;

private:
    struct Held {
        WaveHeader* header;
        std::vector<int16_t> copy;
    };
    std::deque<Held> queued_;
    double owed_ = 0.0;
};

// At speed 0.99 each block brings 8,192 samples and the device takes 8,110.08, a surplus of about
// 82. Over 3,000 blocks that is some 245,000 samples, well beyond the 96,000 that one second of
// stereo holds, so the player has to drop.
TEST(AudioPlayerOutput, ADeviceSlowerThanTheFeedPlaysNoLaterAudioInPlaceOfEarlier) {
    for (const auto& [speed, latency] : {std::pair{0.99, 1.0f}, std::pair{0.9, 0.2f}, std::pair{0.5, 3.0f}}) {
        constexpr int kFrames = 4096, kBlocks = 3000;
        CheckingDevice device;
        AudioPlayer player;
        player.noWait = 1;
        player.configure(&device, 48000, latency);
        std::vector<float> left(kFrames), right(kFrames);
        for (int b = 0, k = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kFrames; ++i, ++k) {
                // Left and right together number the frame: left counts to 29,999 and right counts
                // the rounds, up to 409 here. No two frames carry the same pair, so later audio
                // written over earlier audio always differs from the copy.
                left[static_cast<size_t>(i)] = static_cast<float>(k % 30000);
                right[static_cast<size_t>(i)] = static_cast<float>(k / 30000);
            }
            player.writeBlock(left.data(), right.data(), kFrames, 1.0f, 1.0f);
            // The device counts samples, hence the factor 2 on the frames.
            device.play(2.0 * kFrames * speed);
        }
        // Without this check a device that finished hardly any header would pass the overwrite
        // check with nothing compared.
        EXPECT_GT(device.played, 10) << speed << " " << latency;
        EXPECT_EQ(device.overwritten, 0) << speed << " " << latency;
        EXPECT_GT(player.droppedSamples.load(), 0) << speed << " " << latency;
    }
}

// Every forced submission into a short queue counts an underrun; on air
// that runs for months.  From any count the next one stays positive, so a
// partial block the collect thread offers waits for the next forced one.
TEST(AudioPlayerOutput, TheUnderrunCountStaysPositiveAtTheTopOfItsRange) {
    // The starts include the highest int and the value just below it, where one more underrun
    // reaches the top and where it must stay there.
    constexpr int kTop = std::numeric_limits<int>::max();
    for (const int start : {0, 5, kTop - 1, kTop}) {
        FakeDevice device;
        AudioPlayer player;
        player.configure(&device, 48000, 0.0f);  // threshold 128 frames, queue limit 512 samples
        ASSERT_EQ(player.threshold(), 256);
        std::vector<float> left(128, 1000.0f), right(128, -1000.0f);
        player.setUnderruns(start);
        // 128 stereo frames are 256 samples, exactly one threshold, so this block goes out as a
        // header and counts one underrun.
        player.writeBlock(left.data(), right.data(), 128, 1.0f, 1.0f);
        ASSERT_EQ(device.queuedHeaders(), 1) << start;
        EXPECT_EQ(player.underruns(), start == kTop ? kTop : start + 1) << start;
        // Half a threshold, then the collect thread's unforced offer.
        player.writeBlock(left.data(), right.data(), 64, 1.0f, 1.0f);
        player.waitForSpace(false);
        player.submitBuffer();
        EXPECT_EQ(device.queuedHeaders(), 1) << start;
        // The 64 frames are still waiting as 128 samples. If the unforced offer had taken them, a
        // second header would be queued and nothing would be left pending.
        EXPECT_EQ(player.pendingSamples(), 128) << start;
    }
}

// One setting of the delay line together with the lag expected of it. The channel index is checked
// against the number of channels in the block, so 2 is out of range for a stereo block.
struct DelayCase {
    const char* name;
    bool on, invert;
    int length, channel, channels;
    int delay;  // samples the channel lags, -1: unchanged
};

// The slot has no player here: the delay line works in place on the block, and the test reads the
// result back from the same planes.
TEST(SoundcardOutput, SlotZeroDelayLineDelaysAndInvertsOneChannelAcrossBlocks) {
    static constexpr DelayCase kCases[] = {
        {"length 0 inverted: one sample, inverted", true, true, 0, 1, 2, 1},
        {"length 0 plain: nothing", true, false, 0, 1, 2, -1},
        {"length 37 plain", true, false, 37, 1, 2, 37},
        {"length 199 inverted, left", true, true, 199, 0, 2, 199},
        {"length 200: too long", true, false, 200, 1, 2, -1},
        {"channel beyond the block", true, false, 5, 2, 2, -1},
        {"switch off", false, true, 5, 1, 2, -1},
    };
    for (const DelayCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_unique<SoundcardSet>();
        set->slot0Delay = c.on;
        set->invert = c.invert;
        set->delayLength = c.length;
        set->delayedChannel = c.channel;
        // With 150 frames to a block, a lag of 199 reaches back across more than one block, so the
        // samples have to be kept between calls. Each round uses a new Block, which leaves the set
        // as the only place they can come from.
        constexpr int kFrames = 150;
        for (int block = 0; block < 3; ++block) {
            Block b;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kFrames; ++i)
                    b.plane(ch)[i] = static_cast<float>(1 + block * kFrames + i);
            set->pushOutput(0, c.channels, b.data.data(), kFrames, 1.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kFrames; ++i) {
                    // The ramp runs on over the blocks and starts at 1, so the zeros before the
                    // delayed signal cannot be taken for its first sample. With a lag of 37,
                    // sample 36 is 0, sample 37 is 1, and sample 150, the first of the second
                    // block, is 114.
                    const int t = block * kFrames + i;
                    float want = static_cast<float>(1 + t);
                    if (ch == c.channel && c.delay >= 0)
                        want = t < c.delay ? 0.0f
                                           : static_cast<float>(1 + t - c.delay) * (c.invert ? -1.0f : 1.0f);
                    ASSERT_EQ(b.plane(ch)[i], want) << "channel " << ch << " sample " << t;
                }
        }
    }
}

// The last two fields are the results: whether slot 4 counts as sharing slot 0's device, and
// whether its output is rate-matched after one push.
struct MatchCase {
    const char* name;
    int mode;
    bool active0, active4;
    int device0, device4;
    bool asio0, asio4;
    float latency4;
    bool noResampling;
    int frames;
    bool same, matched;
};

// Mode 0 matches only when slot 0 is active and the devices differ, and a short buffer prevents it
// only while slot 4 is active. Mode 1 matches even on the same device, but not for an empty block
// or with resampling switched off. Mode 2 does not match. Equal device numbers count as different
// devices when just one of the slots is on the driver.
TEST(SoundcardOutput, SlotFourRateMatchingFollowsTheModeAndTheDevices) {
    constexpr int A = SoundcardSet::kAnyDevice;
    static constexpr MatchCase kCases[] = {
        {"automatic, other device", 0, true, true, 1, 2, false, false, 1.0f, false, 64, false, true},
        {"automatic, slot 0 inactive", 0, false, true, 1, 2, false, false, 1.0f, false, 64, false, false},
        {"automatic, same device", 0, true, true, 3, 3, false, false, 1.0f, false, 64, true, false},
        {"automatic, any-device code on slot 4", 0, true, true, 1, A, false, false, 1.0f, false, 64, true,
         false},
        {"automatic, any-device code on slot 0", 0, true, true, A, 2, false, false, 1.0f, false, 64, true,
         false},
        {"automatic, short slot-4 buffer", 0, true, true, 1, 2, false, false, 0.2f, false, 64, false, false},
        {"automatic, short buffer, slot 4 inactive", 0, true, false, 1, 2, false, false, 0.2f, false, 64,
         false, true},
        {"automatic, both on the driver", 0, true, true, 1, 2, true, true, 1.0f, false, 64, true, false},
        {"automatic, slot 4 alone on the driver", 0, true, true, 1, 1, false, true, 1.0f, false, 64, false,
         true},
        {"automatic, slot 0 alone on the driver", 0, true, true, 1, 1, true, false, 1.0f, false, 64, false,
         true},
        {"always, same device", 1, true, true, 3, 3, false, false, 1.0f, false, 64, true, true},
        {"always, no resampling", 1, true, true, 1, 2, false, false, 1.0f, true, 64, false, false},
        {"always, empty block", 1, true, true, 1, 2, false, false, 1.0f, false, 0, false, false},
        {"never", 2, true, true, 1, 2, false, false, 1.0f, false, 64, false, false},
    };
    gNow = 1000;
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_unique<SoundcardSet>();
        set->resampler.clock = testClock;
        set->resampler.mode = c.mode;
        set->active[0] = c.active0;
        set->active[4] = c.active4;
        set->device[0] = c.device0;
        set->device[4] = c.device4;
        set->onDriver[0] = c.asio0;
        set->onDriver[4] = c.asio4;
        set->latency[4] = c.latency4;
        set->noResampling = c.noResampling;
        // The flag starts at the opposite of the expected result, so a push that leaves it alone
        // fails in every row.
        set->resampler.active = !c.matched;
        EXPECT_EQ(set->sameOutputDevice(4), c.same);
        Block b;
        set->pushOutput(4, 2, b.data.data(), c.frames, 1.0f);
        EXPECT_EQ(set->resampler.active.load() != 0, c.matched);
    }
}

// A slot-4 player at 48 kHz with 1 s of buffer fed 480-frame blocks while
// its device plays the same amount per block.
struct Slot4Rig {
    static constexpr int kRate = 48000;
    static constexpr int kFrames = 480;
    std::unique_ptr<SoundcardSet> set = std::make_unique<SoundcardSet>();
    FakeDevice device;
    AudioPlayer player;
    Block block;
    double phase = 0.0;

    // The same latency goes to the set and to the player, so the fill tracking and the queue work
    // with one buffer length.
    explicit Slot4Rig(float latency = 1.0f) {
        set->resampler.clock = testClock;
        set->deviceRate = kRate;
        set->latency[4] = latency;
        set->prepareRateMatching();
        set->active[4] = 1;
        set->level[2] = 1.0f;
        player.configure(&device, kRate, latency);
        set->players[4] = &player;
    }
    // One collected block; the device plays `played` frames.
    void step(int played) {
        // The phase carries over from block to block, so the tone has no jump at the block edges.
        for (int i = 0; i < kFrames; ++i) {
            block.plane(0)[i] = static_cast<float>(10000.0 * std::sin(phase));
            block.plane(1)[i] = block.plane(0)[i];
            phase += 0.05;
        }
        set->trackOutputFill(4);
        set->pushOutput(4, 2, block.data.data(), kFrames, 1.0f);
        set->waitOutputSpace(4);
        set->submitOutput(4);
        // The caller decides how much is played: 480 frames keep pace with the feed, 0 stands for
        // a device that has stopped.
        device.play(played);
    }
};

TEST(SoundcardOutput, FillTrackingAsksForARestartOnlyAfterTenSecondsAndTheLatencyBeyondAMark) {
    struct Case {
        const char* name;
        float lowMark, highMark;
        bool restart, underflow;
    };
    static constexpr Case kCases[] = {
        {"default marks", 0.0f, 2.0f, false, false},
        {"low mark above the fill", 0.9f, 2.0f, true, true},
        {"high mark below the fill", 0.0f, 0.1f, true, false},
        {"high mark 1.9995 is off", 0.0f, 1.9995f, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Slot4Rig rig;
        rig.set->fillWatch[4] = 1;
        // Slot 4 reads its low mark from entry 1 but its high mark from entry 4. The underflow
        // expected for the raised low mark depends on this index.
        rig.set->lowMarks[1] = c.lowMark;
        rig.set->highMarks[4] = c.highMark;
        // Time beyond a mark advances by 128 frames per call, whatever the block size. Ten seconds
        // plus the latency of 1 s therefore take about 11 / 0.002667 = 4,125 calls, although the
        // blocks have 480 frames.
        const float perCall = 128.0f / Slot4Rig::kRate;
        const int needed = static_cast<int>(std::ceil((10.0f + 1.0f) / perCall));
        // The restart comes `needed` calls after the last one within the marks.
        int lastWithin = 0, calls = 0;
        for (; calls < needed + 2000 && !rig.set->restartRequest; ++calls) {
            // Playing nothing on the first call leaves one block queued. Feed and playback are
            // equal from then on, so the device does not run dry.
            rig.step(calls == 0 ? 0 : Slot4Rig::kFrames);
            // The restart itself sets both times back to zero. Without the check of the request,
            // that last call would be taken for one within the marks.
            if (rig.set->underTime[4] == 0.0f && rig.set->overTime[4] == 0.0f && !rig.set->restartRequest)
                lastWithin = calls;
        }
        EXPECT_EQ(rig.device.missing, 0);
        EXPECT_EQ(rig.set->restartRequest.load() != 0, c.restart);
        if (!c.restart) continue;
        // The loop counts once more after the call that asked for the restart, so that call has
        // the index calls - 1. One call either way allows for the rounding of the summed times.
        EXPECT_GE(calls - 1 - lastWithin, needed - 1);
        EXPECT_LE(calls - 1 - lastWithin, needed + 1);
        EXPECT_EQ(rig.set->underflowRestart[4].load() != 0, c.underflow);
        EXPECT_EQ(rig.set->overflowRestart[4].load() != 0, !c.underflow);
        EXPECT_EQ(rig.set->underTime[4].load(), 0.0f);
        EXPECT_EQ(rig.set->overTime[4].load(), 0.0f);
        EXPECT_GT(rig.set->fillScore[4].load(), 1.0f);
    }
}

TEST(SoundcardOutput, AStalledDeviceCostsTheCollectThreadNoWaitAndItsDropsAreCountedAndRestarted) {
    Slot4Rig rig(0.1f);
    rig.set->fillWatch[4] = 1;
    // A steady phase first: nothing may be dropped while the device keeps up, so the drops counted
    // below come from the stall.
    for (int i = 0; i < 100; ++i) rig.step(Slot4Rig::kFrames);
    ASSERT_EQ(rig.player.droppedSamples.load(), 0);
    // The device stops taking buffers.
    const auto start = std::chrono::steady_clock::now();
    constexpr int kStalled = 4400;  // 11.7 s of blocks
    // The request is due after 10 s plus the latency of 0.1 s, about 3,790 calls at 128 frames
    // each. 4,400 leaves room for it, and the loop ends as soon as it comes.
    for (int i = 0; i < kStalled && !rig.set->restartRequest; ++i) rig.step(0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A wait for the device would cost 100 ms per block.
    EXPECT_LT(ms, 50.0 * 100);
    // Everything beyond the queue limit is dropped, counted in samples.
    EXPECT_GT(rig.player.droppedSamples.load(), 0);
    // The count is a multiple of 960 samples, so blocks are dropped whole and the two channels
    // stay in step.
    EXPECT_EQ(rig.player.droppedSamples.load() % (2 * Slot4Rig::kFrames), 0);
    // The queue may pass its limit by no more than one threshold, however long the stall lasts.
    EXPECT_LE(rig.player.queuedSamples(), rig.player.queueLimit() + rig.player.threshold());
    EXPECT_GT(rig.player.stalls.load(), 0);
    EXPECT_TRUE(rig.set->restartRequest);
    EXPECT_TRUE(rig.set->overflowRestart[4]);
}

TEST(SoundcardOutput, RefusedHeadersGoBackToThePoolAndPlayedOnesAreTakenBack) {
    Slot4Rig rig(0.02f);
    rig.device.refuse = true;
    for (int i = 0; i < 500; ++i) rig.step(Slot4Rig::kFrames);
    // After 500 refused blocks every header is free again. If a refusal kept its header, the pool
    // would shrink with each one.
    EXPECT_EQ(rig.player.headers().freeCount(), rig.player.headers().capacity());
    EXPECT_EQ(rig.player.headers().queued(), 0);
    rig.device.refuse = false;
    for (int i = 0; i < 500; ++i) rig.step(Slot4Rig::kFrames);
    EXPECT_GT(rig.device.unprepared, 0);
    // No header is lost or counted twice: each is either free or queued, and the queued ones are
    // exactly those the device holds.
    EXPECT_EQ(rig.player.headers().freeCount() + rig.player.headers().queued(),
              rig.player.headers().capacity());
    EXPECT_EQ(rig.player.headers().queued(), rig.device.queuedHeaders());
}

TEST(SoundcardOutput, NoAllocationPerBlockAfterWarmUp) {
    Slot4Rig rig;
    // Slot 0 must be active and on another device for the automatic mode to match slot 4, which
    // brings the converter into the measured path.
    rig.set->active[0] = 1;
    rig.set->device[0] = 1;
    rig.set->device[4] = 2;  // another device: slot 4 is rate-matched
    rig.set->slot0Delay = 1;
    rig.set->delayLength = 20;
    rig.set->fillWatch[4] = 1;
    FakeDevice device0;
    AudioPlayer player0;
    player0.configure(&device0, Slot4Rig::kRate, 1.0f);
    rig.set->players[0] = &player0;
    auto cycle = [&] {
        for (int slot : {0, 4}) rig.set->trackOutputFill(slot);
        // The delay line changes the shared block in place. That does no harm to slot 4, since the
        // step below fills the block anew before pushing it.
        rig.set->pushOutput(0, 2, rig.block.data.data(), Slot4Rig::kFrames, 1.0f);
        rig.step(Slot4Rig::kFrames);
        rig.set->waitOutputSpace(0);
        rig.set->submitOutput(0);
        device0.play(Slot4Rig::kFrames);
    };
    // These cycles give buffers that grow on first use the time to reach their size before
    // counting starts.
    for (int i = 0; i < 200; ++i) cycle();
    // Without the converter running, the count below would pass without having covered it.
    ASSERT_TRUE(rig.set->resampler.active);
    testing::AllocationScope allocations;
    for (int i = 0; i < 2000; ++i) cycle();
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(rig.device.missing, 0);
}

// A longest block (24,576 frames) converted to slightly more frames (the
// slot-4 device runs 0.1 % fast), then short blocks: the device plays one
// unbroken sine, each input frame once.
TEST(SoundcardOutput, SlotFourRateMatchingOfALongestBlockDropsNoFrames) {
    constexpr int kRate = 48000;
    auto set = std::make_unique<SoundcardSet>();
    FakeDevice device(200000);
    AudioPlayer player;
    player.configure(&device, kRate, 0.0f);
    set->resampler.clock = testClock;
    // Mode 1 matches without an active slot 0, which this test does not set up.
    set->resampler.mode = 1;
    set->resampler.limit = 0.0f;  // the fill term stays at 1: only the clock ratio acts
    // The ratio of the two clocks is 1 / 0.999 = 1.001001, just above the limit of 1.001 that the
    // step below uses. The longest block of 24,576 frames thus becomes about 24,601, more than a
    // block holds.
    set->timing[0] = 0.999f;
    set->timing[4] = 1.0f;
    set->deviceRate = kRate;
    set->active[4] = 1;
    set->level[2] = 1.0f;
    set->players[4] = &player;
    const double step = 1.0 / 1.001;  // the clock ratio clamped to its limit
    constexpr double kAmplitude = 10000.0, kPhaseStep = 0.01;
    gNow = 1000;
    Block b;
    int64_t fed = 0;
    for (const int frames : {AudioPlayer::kBlockFrames, 480, 480, 480}) {
        for (int i = 0; i < frames; ++i) {
            // The phase comes from the running frame number, so the sine continues over blocks of
            // different lengths without a jump or a growing rounding error.
            const auto v =
                static_cast<float>(kAmplitude * std::sin(kPhaseStep * static_cast<double>(fed + i)));
            b.plane(0)[i] = v;
            b.plane(1)[i] = v;
        }
        fed += frames;
        set->pushOutput(4, 2, b.data.data(), frames, 1.0f);
        set->waitOutputSpace(4);
        set->submitOutput(4);
        // 30,000 frames are more than even the longest block becomes, so the queue has room again
        // before the next one.
        device.play(30000);
    }
    EXPECT_EQ(player.droppedSamples.load(), 0);
    const auto played = static_cast<int64_t>(device.played.size() / 2);
    // Outputs of `fed` inputs at this step, less the converter's start (its
    // half-width, a few samples).
    const double expected = static_cast<double>(fed) / step;
    // 26,016 frames go in and about 26,042 are expected. Cutting the long block at 24,576 frames
    // would lose some 25, twice what the margin of 12 allows.
    EXPECT_GT(static_cast<double>(played), expected - 12.0);
    EXPECT_LE(static_cast<double>(played), expected + 1.0);
    // One sine throughout: no step larger than its slope allows.
    const double slope = kAmplitude * kPhaseStep * step;
    int64_t worst = 0;
    double largest = 0.0;
    for (int64_t i = 1; i < played; ++i) {
        const double d = std::fabs(static_cast<double>(device.played[static_cast<size_t>(2 * i)]) -
                                   device.played[static_cast<size_t>(2 * i - 2)]);
        if (d > largest) {
            largest = d;
            worst = i;
        }
    }
    EXPECT_LT(largest, 1.1 * slope + 2.0) << "at played frame " << worst;
}

// The second half is the control: with the flag cleared, the same calls on the same player do
// queue samples, so the zeros before come from the pending restart and not from the setup.
TEST(SoundcardOutput, NothingIsPlayedWhileARestartIsPending) {
    Slot4Rig rig;
    rig.set->restartPending = 1;
    for (int i = 0; i < 300; ++i) rig.step(0);
    EXPECT_EQ(rig.player.pendingSamples(), 0);
    EXPECT_EQ(rig.player.queuedSamples(), 0);
    rig.set->restartPending = 0;
    for (int i = 0; i < 300; ++i) rig.step(0);
    EXPECT_GT(rig.player.queuedSamples(), 0);
}

}  // namespace
}  // namespace brevant
