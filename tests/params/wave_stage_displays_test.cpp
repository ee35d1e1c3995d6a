// Waveform, level-trace and stage displays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "params/stage_displays.h"
#include "params/wave_displays.h"

namespace brevant {
namespace {

const StageContext kNoOwner{};

// Builds the wave with host names and display texts that SettingAndHostValue contrasts with a wave
// lacking both. The source may be null: zooming, text and host values are tested without a ring.
PWave mainWave(TextArea& area, OldSamples* source, float timeScale = 0.0125f) {
    return PWave(&area, 2612, source, nullptr, nullptr, false, timeScale, 1, 0, makeHostNames("MainWave"),
                 "Display", "Main waveform displays");
}

// Zooming lands on a ladder of halvings from 6.4 down to 0.0015625, with 10 above it as the top.
// From 10 a factor of 0.5 gives 5, which is taken to 6.4 and not to 3.2; the next 0.5 gives
// exactly 3.2. A refused zoom, past either end or with NaN, returns false, and at the top the
// scale is checked to stay as it was.
TEST(PWave, ZoomSteps) {
    TextArea area;
    PWave w = mainWave(area, nullptr, 10.0f);
    EXPECT_TRUE(w.zoom(0.5f));
    EXPECT_FLOAT_EQ(w.getTimeScale(), 6.4f);
    EXPECT_TRUE(w.zoomPending());
    EXPECT_TRUE(w.zoom(0.5f));
    EXPECT_FLOAT_EQ(w.getTimeScale(), 3.2f);
    PWave top = mainWave(area, nullptr, 10.0f);
    EXPECT_FALSE(top.zoom(2.0f));
    EXPECT_FLOAT_EQ(top.getTimeScale(), 10.0f);
    PWave low = mainWave(area, nullptr, 0.0015625f);
    EXPECT_FALSE(low.zoom(0.5f));
    EXPECT_FALSE(low.zoom(std::nanf("")));
    top.resetTo(kResetDefault);  // a reset halves the time scale
    EXPECT_FLOAT_EQ(top.getTimeScale(), 6.4f);
}

// The linked wave is built with 0.1 but reports its master's 0.2, and zooming it writes the
// result, 0.2 x 0.5 = 0.1, into the master. The pending zoom is therefore noted on the master
// alone, while a redraw request is raised on both. Taking the linked wave's request leaves the
// master's in place, so each must be taken separately.
TEST(PWave, LinkedWavesFollowTheirMaster) {
    TextArea area;
    PWave master(&area, 10301, nullptr, nullptr, nullptr, false, 0.2f, 0, 0, HostNames{}, "", "");
    PWave linked(&area, 10302, nullptr, nullptr, &master, false, 0.1f, 0, 0, HostNames{}, "", "");
    EXPECT_FLOAT_EQ(linked.getTimeScale(), 0.2f);
    EXPECT_TRUE(linked.takeRedrawRequest());
    EXPECT_TRUE(master.takeRedrawRequest());
    EXPECT_TRUE(linked.zoom(0.5f));
    EXPECT_FLOAT_EQ(master.ownTimeScale(), 0.1f);
    EXPECT_FLOAT_EQ(linked.getTimeScale(), 0.1f);
    EXPECT_TRUE(linked.takeRedrawRequest());
    EXPECT_TRUE(master.takeRedrawRequest());
    EXPECT_FALSE(linked.zoomPending());
    EXPECT_TRUE(master.zoomPending());
}

TEST(PWave, SettingAndHostValue) {
    TextArea area;
    PWave w = mainWave(area, nullptr);
    EXPECT_TRUE(w.getStored());
    EXPECT_TRUE(w.isHostParameter());
    EXPECT_STREQ(w.valueToText(0), "0.012500");
    // One wave runs through the rows in order, so each starts from the scale the row before it
    // left. Numbers outside the range are held to its ends, 0.00125 and 10, while "nan" brings
    // back the 0.0125 the wave was built with.
    const struct {
        const char* text;
        float scale;
    } cases[] = {{"20", 10.0f}, {"0.0001", 0.00125f}, {"0.5", 0.5f}, {"", 0.5f}, {"nan", 0.0125f}};
    for (const auto& c : cases) {
        w.valueFromText(0, c.text);
        EXPECT_FLOAT_EQ(w.ownTimeScale(), c.scale) << c.text;
    }
    // Setting the value from text marks no observer slot as having a changed value.
    for (int s = 0; s < kObserverSlots; ++s) EXPECT_FALSE(w.valueChangedPending(s));
    // The host's 0 .. 1 range stands for 0 .. 1024, far beyond the largest scale: 0.5 asks for
    // 512, is held to 10, and reads back as 10 / 1024. A host that writes a value must therefore
    // expect a different one on reading.
    w.setNormalized(0, 0.5f);
    EXPECT_FLOAT_EQ(w.ownTimeScale(), 10.0f);
    EXPECT_FLOAT_EQ(w.getNormalized(0), 10.0f / 1024.0f);
    PWave unkeyed(&area, 10303, nullptr, nullptr, nullptr, false, 0.025f, 0, 0, HostNames{}, "", "");
    EXPECT_FALSE(unkeyed.getStored());
    EXPECT_FALSE(unkeyed.isHostParameter());
    EXPECT_EQ(unkeyed.valueToText(0), nullptr);
    EXPECT_EQ(unkeyed.getNormalized(0), -1.0f);
}

TEST(PWave, NewDataPerObserver) {
    TextArea area;
    OldSamples history(kNoOwner, 192000, 1);  // 24,000 samples
    history.setRate(48000.0f);
    PWave w = mainWave(area, &history, 0.0125f);
    EXPECT_TRUE(w.pollChanged(0));  // the first poll sees the time scale
    EXPECT_FALSE(w.pollChanged(0));
    std::vector<float> block(2000, 1000.0f);
    history.storeSamples(block.data(), 2000, 1.0f);
    history.publishReadPosition(2000);
    // The slot reads from the position taken here, so this follows publishReadPosition; the poll
    // below then finds the 2000 samples.
    history.beginRead(0);
    EXPECT_TRUE(w.pollChanged(0));  // 2000 samples > 0.0125 x 48000
    // The flag describes the slot's latest poll: it is set after the poll that found samples and
    // clear after the one that found none.
    EXPECT_TRUE(w.newData(0));
    EXPECT_FALSE(w.pollChanged(0));
    EXPECT_FALSE(w.newData(0));
    EXPECT_TRUE(w.pollChanged(1));  // slot 1's first poll
    EXPECT_EQ(w.samplesPerStep(), 600);
}

TEST(PWave, EnoughDataGrowsTheRing) {
    TextArea area;
    OldSamples history(kNoOwner, 19200, 1);  // 2,400 samples
    history.setRate(48000.0f);
    PWave w = mainWave(area, &history);
    // A request beyond the 2,400 samples is refused, but it also asks for a longer ring. The check
    // below accepts either stage of that growth: a length still pending, or a next ring already at
    // least 4000 long.
    EXPECT_FALSE(w.hasEnoughData(0, 0.0f, 4000));
    EXPECT_EQ(history.pendingLength() > 0 || history.nextLength() >= 4000, true);
    // Nothing has been stored yet, so the answer depends on the ring's length and not on how much
    // has been written.
    EXPECT_TRUE(w.hasEnoughData(0, 0.0f, 1000));
    EXPECT_FALSE(w.hasEnoughData(19, 0.0f, 10));
}

TEST(PWave, TraceBuffers) {
    TextArea area;
    PMpx mpx(&area, 10251, nullptr, 62000, 1);
    EXPECT_EQ(mpx.getType(), kTypeMpx);
    EXPECT_EQ(mpx.samplesPerStep(), 8192);
    EXPECT_TRUE(mpx.isDual());
    EXPECT_TRUE(mpx.traceMode());
    EXPECT_FALSE(mpx.isHostParameter());
    // The slot's buffers are sized and used while its observer lock is held, and the lock is given
    // back before the other slots are checked. Slot 4 has no buffer because sizing slot 3 creates
    // none for it; slot 19 is out of range and can be neither read nor locked.
    ASSERT_TRUE(mpx.lockObserver(3));
    mpx.resizeTraceBuffers(3, 64);
    ASSERT_NE(mpx.getTraceBuffer(3), nullptr);
    ASSERT_NE(mpx.getSecondTraceBuffer(3), nullptr);
    mpx.getTraceBuffer(3)[10] = 7;
    mpx.resizeTraceBuffers(3, 64);  // same size, no clear asked: kept
    EXPECT_EQ(mpx.getTraceBuffer(3)[10], 7);
    mpx.resizeTraceBuffers(3, 32);  // smaller: recorded and cleared
    EXPECT_EQ(mpx.traceSize(3), 32);
    EXPECT_EQ(mpx.getTraceBuffer(3)[10], 0);
    mpx.unlockObserver(3);
    EXPECT_EQ(mpx.getTraceBuffer(4), nullptr);
    EXPECT_EQ(mpx.getTraceBuffer(19), nullptr);
    EXPECT_FALSE(mpx.lockObserver(19));
}

// The lead and its follower share one change byte, which the lead's poll clears. The follower,
// polled next in the same slot, still returns true with the byte already 0, so it learns of the
// change through its link to the lead. Slot 3 polls the lead too late and sees nothing, unlike the
// displays that keep each change for every slot.
TEST(PDcWave, FirstPollerTakesTheByteFollowersSeeIt) {
    TextArea area;
    std::atomic<uint8_t> change{0};
    std::atomic<int32_t> points{900};
    float trace[4] = {};
    PDcWave lead(&area, 10400, &change, &points, trace, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 0, 1,
                 0);
    PDcWave follower(&area, 10401, &change, &points, trace, nullptr, nullptr, nullptr, nullptr, &lead, 2, 0,
                     0, 1);
    // The shared count of 900 is held to 512. Only the count is read here, which is why a trace of
    // four values is enough.
    EXPECT_EQ(lead.pointCount(), 512);
    change = 1;
    EXPECT_TRUE(lead.pollChanged(2));
    EXPECT_EQ(change.load(), 0);
    EXPECT_TRUE(follower.pollChanged(2));
    EXPECT_FALSE(lead.pollChanged(3));
    EXPECT_TRUE(lead.traceMode());
    EXPECT_EQ(follower.drawMode2(), 1);
    EXPECT_NE(lead.drawingBuffer(2, 1, 128), nullptr);
    EXPECT_EQ(lead.drawingBuffer(2, 3, 128), nullptr);
}

// The flag is cleared by the call that reports it, so a second caller gets false until a test sets
// it again. Whether other slots still hear of the change then depends on the element under test.
struct FakeChange : DisplayChangeSource {
    bool changed = false;
    bool takeDisplayChanged() override {
        const bool c = changed;
        changed = false;
        return c;
    }
};

struct FakeRotator : PhaseRotatorDisplay {
    bool changed = false;
    bool refreshAndTakeDisplayChanged() override {
        const bool c = changed;
        changed = false;
        return c;
    }
};

// The source gives up its flag at the first poll, in slot 0, yet slot 2 still gets true
// afterwards. The element must therefore remember the change for each slot, and a slot's second
// poll returns false. A display without a source, such as the azimuth one, can be polled and
// reports no change.
TEST(StageDisplays, EveryReaderSeesEveryChangeOnce) {
    TextArea area;
    FakeRotator rotator;
    PPhaseRotator p(&area, 10700, &rotator);
    EXPECT_EQ(p.getHeight(), 200);
    rotator.changed = true;
    EXPECT_TRUE(p.pollChanged(0));
    EXPECT_TRUE(p.pollChanged(2));
    EXPECT_FALSE(p.pollChanged(0));
    EXPECT_FALSE(p.pollChanged(2));
    struct FakeHiss : FmHissDisplaySource {
        bool changed = false;
        bool takeDisplayChanged() override { return std::exchange(changed, false); }
        int32_t transformLength() const override { return 0; }
        float displayValue(int32_t) const override { return 0.0f; }
        float percentage() const override { return 0.0f; }
    } hiss;
    PFmHiss f(&area, 10701, &hiss);
    hiss.changed = true;
    EXPECT_TRUE(f.pollChanged(5));
    EXPECT_TRUE(f.pollChanged(6));
    EXPECT_FALSE(f.pollChanged(6));
    PAzimuth az(&area, 10702, nullptr);
    EXPECT_FALSE(az.pollChanged(0));
    EXPECT_EQ(az.getHeight(), 250);
}

// Here the change is not kept for later slots: slot 0 uses it up and slot 1 gets false, although
// it has never polled before.
TEST(StageDisplays, PreclipOnlyTheFirstPoller) {
    TextArea area;
    FakeChange source;
    PPreclip p(&area, 10703, &source);
    source.changed = true;
    EXPECT_TRUE(p.pollChanged(0));
    EXPECT_FALSE(p.pollChanged(1));
}

// The band index is not checked, so count must not exceed the 12 highlights; the test's largest
// value is exactly 12.
struct FakeBands : BandDisplaySource {
    int refreshes = 0;
    bool changed = false;
    uint8_t highlights[12] = {};
    int32_t count = 5;
    void refreshBandDisplay(int, int64_t, int64_t) override { ++refreshes; }
    bool takeDisplayChanged() override {
        const bool c = changed;
        changed = false;
        return c;
    }
    int32_t bandCount() const override { return count; }
    uint8_t bandHighlight(int32_t band) const override { return highlights[band]; }
};

// The source's changed flag stays false throughout, so the true results come from comparing
// highlights with the element's own copy. That comparison happens in slot 0's poll, and slot 1
// still hears of it. Raising the band count while the highlights stay the same is not a change.
TEST(StageDisplays, BandHighlightsCountAsChanges) {
    TextArea area;
    FakeBands bands;
    PMbBands m(&area, 10704, &bands, 0, 0);
    EXPECT_FALSE(m.pollChanged(0));
    bands.highlights[3] = 1;
    EXPECT_TRUE(m.pollChanged(0));
    EXPECT_TRUE(m.pollChanged(1));
    EXPECT_FALSE(m.pollChanged(0));
    EXPECT_EQ(m.highlight(3), 1);
    bands.count = 12;  // more bands than the element keeps
    EXPECT_FALSE(m.pollChanged(0));
    EXPECT_EQ(bands.refreshes, 5);  // one refresh per poll
}

struct FakeBs412 : Bs412DisplaySource {
    bool bytes[2] = {};
    bool takeDisplayChanged(uint8_t selector) override {
        const bool c = bytes[selector & 1];
        bytes[selector & 1] = false;
        return c;
    }
};

// The element listens to selector 1, so a change in byte 0 does not wake it.
TEST(StageDisplays, Bs412BySelector) {
    TextArea area;
    FakeBs412 stage;
    PBs412 b(&area, 10705, &stage, 0, 1, 300, 9.0f);
    stage.bytes[0] = true;
    EXPECT_FALSE(b.pollChanged(0));
    stage.bytes[1] = true;
    EXPECT_TRUE(b.pollChanged(0));
}

// The PS text has a one-shot change flag and the other two texts never report a change, so a poll
// can be woken only by that flag or by the stamp.
struct FakeRds : RdsDisplaySource {
    bool ps = false;
    int32_t stamp = 0;
    void getPsText(char* out, int32_t, int32_t* length, bool* changed) override {
        std::strcpy(out, "BREVANT ");
        *length = 8;
        *changed = ps;
        ps = false;
    }
    void getRadioText(char* out, int32_t, int32_t* length, bool* changed) override {
        out[0] = '\0';
        *length = 0;
        *changed = false;
    }
    void getClockTimeText(char* out, int32_t, int32_t* length, bool* changed) override {
        out[0] = '\0';
        *length = 0;
        *changed = false;
    }
    int32_t getRefreshStamp() override { return stamp; }
};

TEST(StageDisplays, RdsTextsAndStamp) {
    TextArea area;
    FakeRds rds;
    PRds r(&area, 10706, &rds, 2);
    EXPECT_EQ(r.getHeight(), 50);
    EXPECT_EQ(PRds(&area, 10707, &rds, 1).getHeight(), 25);
    EXPECT_TRUE(r.pollChanged(0));  // the first stamp differs from -1
    EXPECT_TRUE(r.pollChanged(1));
    EXPECT_FALSE(r.pollChanged(0));
    rds.stamp = 5;
    EXPECT_TRUE(r.pollChanged(0));
    EXPECT_TRUE(r.pollChanged(2));
    // Slot 3 has not polled before, so this poll also brings it up to stamp 5. The combined case
    // below then starts with nothing outstanding.
    rds.ps = true;
    EXPECT_TRUE(r.pollChanged(3));
    // A new stamp with a new text is stored too: no second wake-up for it.
    rds.stamp = 6;
    rds.ps = true;
    EXPECT_TRUE(r.pollChanged(3));
    EXPECT_FALSE(r.pollChanged(3));
}

struct FakeRf : RfDisplaySource {
    int32_t counter = 0;
    int clears = 0;
    int32_t changeCounter() const override { return counter; }
    void clearHolds() override { ++clears; }
};

// The first poll in slot 0 uses up the change for slot 1 as well. A reset clears the holds and
// must make the next poll true in whichever slot it comes, although the counter has not moved. The
// lowest counters matter because a mark of "counter minus one" would overflow at INT32_MIN, and a
// fixed mark of INT32_MIN would equal a real counter.
TEST(StageDisplays, RfResetForcesTheNextPoll) {
    // Also where the frame counter has wrapped to the bottom of its range.
    for (const int32_t counter : {0, INT32_MIN, INT32_MIN + 1}) {
        TextArea area;
        FakeRf rf;
        rf.counter = counter;
        PRf p(&area, 10708, &rf);
        EXPECT_TRUE(p.pollChanged(0));
        EXPECT_FALSE(p.pollChanged(1));
        p.resetTo(kResetDefault);
        EXPECT_EQ(rf.clears, 1);
        EXPECT_TRUE(p.pollChanged(2));
    }
}

struct FakeSpectrum : SpectrumSource {
    int32_t counter = 0;
    float frames[2][kFrames][4] = {};
    int32_t frameCounter() const override { return counter; }
    const float* frame(int32_t channel, int32_t index) const override {
        return channel == 0 || channel == 1 ? frames[channel][index] : nullptr;
    }
};

// Age 0 is the frame just before the counter. With the counter at 10, age 2 is index 10 - 1 - 2 =
// 7, and age 20 gives -11, which wraps to 512 - 11 = 501. An unknown channel has no frame: the
// read fails and sets the length to 0.
TEST(StageDisplays, SpectrumFramesByAge) {
    TextArea area;
    FakeSpectrum s;
    PSpectrum p(&area, 10709, &s, 0);
    EXPECT_FALSE(p.pollChanged(0));
    s.counter = 10;
    EXPECT_TRUE(p.pollChanged(0));
    EXPECT_FALSE(p.pollChanged(0));
    EXPECT_TRUE(p.pollChanged(1));
    s.frames[1][7][3] = 7.5f;
    s.frames[0][512 - 11][0] = 3.25f;
    float frame[4] = {};
    int32_t length = 0;
    ASSERT_TRUE(p.readFrame(0, 1, 2, frame, 4, &length));
    EXPECT_EQ(frame[3], 7.5f);
    EXPECT_EQ(length, 512);
    ASSERT_TRUE(p.readFrame(0, 0, 20, frame, 4, &length));
    EXPECT_EQ(frame[0], 3.25f);
    EXPECT_FALSE(p.readFrame(0, 5, 0, frame, 4, &length));
    EXPECT_EQ(length, 0);
}

struct LevelSpectrum : FakeSpectrum {
    float levels[kFrames] = {};
    float level(int32_t index) const override { return levels[index]; }
};

TEST(StageDisplays, SpectrumRecentPeakReadsAtMostTheRing) {
    TextArea area;
    LevelSpectrum s;
    s.levels[9] = 3.0f;    // the newest frame before counter 10
    s.levels[0] = 7.0f;    // 10 back
    s.levels[10] = 50.0f;  // 512 back: only in a read of the whole ring
    s.levels[5] = NAN;
    s.counter = 10;
    PSpectrum p(&area, 10709, &s, 0);
    // Fixes slot 3's counter at 10, from which its peaks are counted back. A length of 10 covers
    // indices 9 down to 0, skipping the NAN at 5; 511 wraps round and stops at 11, just short of
    // the 50 at index 10; 512 and anything longer take it in once.
    p.pollChanged(3);
    const struct {
        int observer;
        int32_t length;
        float peak;
    } cases[] = {
        {3, 1, 3.0f},           {3, 10, 7.0f},          {3, 511, 7.0f}, {3, 512, 50.0f},
        {3, 2147483647, 50.0f}, {3, 0, 0.0f},           {3, -1, 0.0f},  {-1, 10, 0.0f},
        {19, 10, 0.0f},         {2147483647, 10, 0.0f}, {4, 512, 50.0f}};  // slot 4 never polled: counter 0,
                                                                           // the same ring
    for (const auto& c : cases)
        EXPECT_EQ(p.recentPeak(c.observer, c.length), c.peak) << c.observer << " " << c.length;
}

}  // namespace
}  // namespace brevant
