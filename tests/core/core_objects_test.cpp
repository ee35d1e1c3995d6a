// The sub-objects of a core on their own: histories, analysis rings and
// their alignment, device status functions, RDS records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/analysis_set.h"
#include "core/history_set.h"
#include "core/soundcard_set.h"
#include "dsp/mpx/rds_data.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// A tick of -1 with a write index of 0 is how a track without points looks.
TEST(HistorySet, FreshTracksShowNoPoints) {
    HistorySet h;
    for (int t : {0, 92, HistorySet::kTracks - 1}) {
        const HistoryTrack& track = h.track(t);
        EXPECT_EQ(track.tickSeconds.load(), -1.0f);
        EXPECT_EQ(track.writeIndex.load(), 0);
        for (int c = 0; c < HistoryTrack::kColumns; ++c)
            for (int i = 0; i < HistoryTrack::kPoints; i += 31) EXPECT_EQ(track.values[c][i].load(), 0.0f);
    }
    EXPECT_EQ(h.processingMultiplier.load(), -1.0f);
    EXPECT_EQ(h.rateMultiplier.load(), -1.0f);
    // Appending kPoints points fills the track exactly once, so the write index is back at the 0
    // of an empty track. The tick tells the two apart: 0.02 here, -1 on a fresh track.
    HistoryTrack& t = h.track(3);
    for (int i = 0; i < HistoryTrack::kPoints; ++i) t.append(float(i), 0, -1, 0.02f);
    EXPECT_EQ(t.writeIndex.load(), 0);  // wrapped from 2399 to 0
    EXPECT_EQ(t.values[0][2399].load(), 2399.0f);
    EXPECT_EQ(t.tickSeconds.load(), 0.02f);
}

// Without a reader every track is one scratch track; keepTracks gives each
// its own, empty, once.
TEST(HistorySet, ScratchTrackUntilTheTracksAreKept) {
    HistorySet h(false);
    EXPECT_FALSE(h.kept());
    EXPECT_EQ(&h.track(0), &h.track(HistorySet::kTracks - 1));
    h.track(5).append(1, 2, 3, 0.02f);
    // The point appended through track 5 shows on track 7, because both names lead to the one
    // scratch track.
    EXPECT_EQ(h.track(7).writeIndex.load(), 1);
    ASSERT_TRUE(h.keepTracks());
    EXPECT_TRUE(h.kept());
    EXPECT_NE(&h.track(0), &h.track(1));
    // The scratch track's point is not handed on: tracks 5 and 7 start with index 0 and tick -1
    // like the others.
    for (int t : {0, 5, 7, HistorySet::kTracks - 1}) {
        EXPECT_EQ(h.track(t).writeIndex.load(), 0) << t;
        EXPECT_EQ(h.track(t).tickSeconds.load(), -1.0f) << t;
    }
    // Keeps the address to show that a second keepTracks allocates nothing new; a pointer taken
    // from track() after the first call stays good.
    HistoryTrack* first = &h.track(3);
    h.track(3).append(4, 5, 6, 0.02f);
    ASSERT_TRUE(h.keepTracks());  // once: the points stay
    EXPECT_EQ(&h.track(3), first);
    EXPECT_EQ(h.track(3).values[0][0].load(), 4.0f);
    EXPECT_EQ(h.track(4).writeIndex.load(), 0);
}

class AnalysisSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        // Each context gets a work buffer of its own, so a ring's owner can be told by comparing
        // buffer pointers.
        for (auto& c : contexts_) c.fftWork = alloc_fft_work_buffer();
        set_ = std::make_unique<AnalysisSet>(contexts_, &settings_);
    }
    void TearDown() override {
        // The set goes first, since it was built on the contexts whose work buffers are freed
        // next.
        set_.reset();
        for (auto& c : contexts_) free_fft_work_buffer(c.fftWork);
    }
    StageContext contexts_[7];
    PhaseRotationSettings settings_;
    std::unique_ptr<AnalysisSet> set_;
};

TEST_F(AnalysisSetTest, RingsHaveTheirLengthsModesAndOwners) {
    struct Expect {
        int slot;
        int32_t length;
        int32_t mode;
        int context;
    };
    for (const Expect& e :
         {Expect{0, 24000, 1, 4}, Expect{5, 24000, 1, 4}, Expect{6, 2400, 1, 4}, Expect{9, 2400, 1, 4},
          Expect{10, 96000, 4, 4}, Expect{15, 24000, 1, 4}, Expect{16, 96000, 4, 4}, Expect{17, 2400, 1, 4},
          Expect{18, 2400, 1, 4}, Expect{19, 6000, 1, 4}, Expect{20, 96000, 4, 5}, Expect{21, 24000, 1, 5},
          Expect{22, 96000, 4, 5}, Expect{23, 24000, 1, 5}}) {
        const OldSamples& r = set_->ring(e.slot);
        EXPECT_EQ(r.historyLength(), e.length) << e.slot;
        EXPECT_EQ(r.mode(), e.mode) << e.slot;
        EXPECT_EQ(r.owner().fftWork, contexts_[e.context].fftWork) << e.slot;
    }
    // Ring 10 runs in mode 4 and has spectral frames; ring 11 beside it has none.
    EXPECT_NE(set_->ring(10).spectralFrame(0), nullptr);
    EXPECT_EQ(set_->ring(11).spectralFrame(0), nullptr);
    EXPECT_EQ(set_->windowOpen.load(), 0);
    for (const auto& p : set_->positions) EXPECT_EQ(p.load(), -1000);
}

TEST_F(AnalysisSetTest, AlignmentSetsEveryReadPositionFromTheMarker) {
    std::vector<float> block(1000, 100.0f);
    for (int slot = 0; slot < AnalysisSet::kRings; ++slot) {
        OldSamples& r = set_->ring(slot);
        // At 1000 samples/s a delay in milliseconds equals its length in samples, which keeps the
        // expected positions easy to read.
        r.setRate(1000.0f);
        if (r.mode() == 1) r.appendBlock(block.data(), 1000, 3);
    }
    set_->ring(7).setDelay(0.1f);  // keeps its own delay
    set_->alignDisplays(0.25f, 0.5f, 3);
    // Marker 3 at write position 1000; delay d seconds at 1000 samples/s:
    // the input rings 0-5 take the first delay, the activity ring 19 the
    // second, ring 7 its own, the others none.
    for (int slot = 0; slot < AnalysisSet::kRings; ++slot) {
        const OldSamples& r = set_->ring(slot);
        if (r.mode() != 1) continue;
        const float d = slot <= 5 ? 0.25f : slot == 19 ? 0.5f : slot == 7 ? 0.1f : 0.0f;
        EXPECT_EQ(r.displayDelay(), d) << slot;
        // With the marker at 1000, ring 0 reads from 1000 - 250 = 750, ring 19 from 500 and ring 7
        // from 900.
        EXPECT_EQ(r.readPosition(), 1000 - std::lround(1000.0f * d)) << slot;
    }
    // Below zero wraps to the end of the ring (6 is 2400 samples long).
    set_->ring(6).setDelay(1.5f);
    // A delay of 1.5 s reaches 1500 samples back from the marker at 1000: -500, which becomes 1900
    // in a ring of 2400.
    set_->alignDisplays(0.25f, 0.5f, 3);
    EXPECT_EQ(set_->ring(6).readPosition(), 1000 - 1500 + 2400);
}

TEST(DeviceStatus, StallAndHangDetection) {
    WaveDeviceState d;
    d.open = 1;
    EXPECT_FALSE(pollDeviceStall(d));  // never had a pending buffer
    d.pending = 2;
    // Not a stall, but the poll has to remember the pending buffers: the next call sees the same
    // open device with none pending as the first call did, and must answer differently.
    EXPECT_FALSE(pollDeviceStall(d));
    d.pending = 0;
    EXPECT_TRUE(pollDeviceStall(d));  // was busy, now nothing pending
    WaveDeviceState h;
    h.open = 1;
    h.pending = 1;
    h.hangs = 10;  // hung only beyond 10
    EXPECT_FALSE(pollDeviceStall(h));
    EXPECT_NE(h.state.load(), 2);
    h.hangs = 11;
    EXPECT_TRUE(pollDeviceStall(h));
    EXPECT_EQ(h.state.load(), 2);
    WaveDeviceState closed;
    // Both stall conditions are met here, seen before with nothing pending and more than 10 hangs,
    // yet a device that is not open never counts as stalled.
    closed.seen = 1;
    closed.hangs = 50;
    EXPECT_FALSE(pollDeviceStall(closed));
}

TEST(DeviceStatus, MessagesAreCopiedCutAndZeroFilled) {
    StreamSlotState slot;
    char out[128];
    std::memset(out, 'x', sizeof out);
    // An empty message returns false and writes nothing, so a caller must not read the buffer
    // after a false result.
    EXPECT_FALSE(streamMessage(slot, out));
    EXPECT_EQ(out[0], 'x');  // untouched
    // 300 characters do not fit the 128-byte buffer: 127 are kept and the last byte is the
    // terminator.
    std::memset(slot.message, 'a', 300);
    EXPECT_TRUE(streamMessage(slot, out));
    EXPECT_EQ(std::strlen(out), 127u);
    WaveDeviceState d;
    std::strcpy(d.message, "no device");
    EXPECT_TRUE(deviceMessage(d, out));
    EXPECT_STREQ(out, "no device");
    // The text has 9 characters, so bytes 9 to 127 must be zero; without the fill, the earlier run
    // of 'a' would still stand behind the terminator.
    for (size_t i = 9; i < sizeof out; ++i) ASSERT_EQ(out[i], 0);
}

TEST(SoundcardSet, ConstructionLeavesEverySlotClosed) {
    SoundcardSet s;
    for (int slot = 0; slot < SoundcardSet::kSlots; ++slot) {
        EXPECT_FALSE(s.slotOpen(slot));
        EXPECT_EQ(s.nameCode[slot].load(), -2);
        EXPECT_EQ(s.players[slot], nullptr);
        EXPECT_EQ(s.rate[slot].load(), 44100);
        EXPECT_EQ(s.reportedDevice[slot].load(), -3);
        EXPECT_EQ(s.openMarks[slot][0].load(), 1);
    }
    EXPECT_EQ(s.channelPair[2][1].load(), 1);
    EXPECT_EQ(s.channelPair[0][0].load(), -1);
    EXPECT_EQ(s.device[0].load(), -2);
    EXPECT_EQ(s.blockBytes.load(), 32);
    EXPECT_EQ(s.forceRestart.load(), 1);
    EXPECT_EQ(s.resampler.count.load(), 6);
    EXPECT_EQ(s.resampler.warmUp.load(), 1);
    EXPECT_FLOAT_EQ(s.resampler.baseGain.load(), 0.005f);
    // The activity objects exist from construction on, while the players stay null until someone
    // sets them.
    for (const auto& a : s.activity) ASSERT_NE(a, nullptr);
}

TEST(RdsData, TextsAreStoredUnlessNoStore) {
    RdsData rds;
    EXPECT_EQ(rds.getPs(), "");
    rds.setPs("ABC", false, false);
    // Both flags are true in this call, so the test shows that the text is dropped but not which
    // of the two flags does it.
    rds.setPs("XYZ", true, true);
    EXPECT_EQ(rds.getPs(), "ABC");
    // A radio text of 9000 characters is cut to 8191, not refused.
    std::string longText(9000, 'r');
    rds.setRadioText(longText.c_str(), false, false);
    EXPECT_EQ(rds.getRadioText(), std::string(8191, 'r'));
    EXPECT_EQ(rds.pi.load(), 0xFFFF);
    EXPECT_EQ(rds.diStereo.load(), 1);
}

}  // namespace
}  // namespace brevant

#include "core/chain/final_clipper.h"

namespace brevant {
namespace {

TEST(FinalClipper, StartsPreparedForItsLookahead) {
    FinalClipperSettings settings;
    FinalClipper fc(&settings);
    EXPECT_EQ(fc.settings, &settings);
    EXPECT_EQ(fc.core.lookahead, 2048);
    EXPECT_EQ(fc.core.interval, 512);
    EXPECT_EQ(fc.core.lookaheadCount, 2048);
    // The delay line is half the look-ahead long, 2048 / 2 = 1024, and the mask is that length
    // less one, which wraps an index only while the length is a power of two.
    EXPECT_EQ(fc.core.delayLength, 1024);
    EXPECT_EQ(fc.core.delayMask, 1023);
    EXPECT_EQ(fc.core.intervalCounter, -1);
    EXPECT_FLOAT_EQ(fc.core.invInterval, 1.0f / 512);
    EXPECT_EQ(fc.minGainA[1], 1.0f);
    EXPECT_EQ(fc.peakA[0], 0.0f);
    // A second prepare with the same look-ahead keeps the state.
    fc.core.delay[5] = 3.0f;
    // Values set by hand as traces: a reset that prepared again would put them back to 0 and -1.
    fc.core.intervalCounter = 7;
    fc.reset();
    EXPECT_EQ(fc.core.delay[5], 3.0f);
    EXPECT_EQ(fc.core.intervalCounter, 7);
    // A changed look-ahead makes reset prepare anew: the delay line shrinks to 1024 / 2 = 512, its
    // contents are cleared and the interval counter returns to -1.
    fc.core.lookahead = 1024;
    fc.reset();
    EXPECT_EQ(fc.core.delayLength, 512);
    EXPECT_EQ(fc.core.delay[5], 0.0f);
    EXPECT_EQ(fc.core.intervalCounter, -1);
}

}  // namespace
}  // namespace brevant
