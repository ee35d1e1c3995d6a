// The observer side of the waveform displays: placement, copies, the
// observer lock and the slot and length checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "params/meter_displays.h"
#include "params/wave_displays.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

const StageContext kNoOwner{};
constexpr int kSlot = 3;
constexpr int32_t kTrace = 480;  // 0.01 s at 48 kHz

float tone(int64_t i) {
    return 500.0f * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / 48.0));
}
// What the ring gives back for tone sample i: the stored value doubled.
int32_t toneRead(int64_t i) {
    return 2 * static_cast<int32_t>(tone(i));
}

// A 24,000-sample ring at 48 kHz holding a 1 kHz tone of amplitude 1000
// (stored halved: 500) with spikes of 3000 (1500 stored) at given places.
struct ToneRing {
    OldSamples ring{kNoOwner, 192000, 1};
    int32_t written = 0;
    explicit ToneRing(float rate = 48000.0f) { ring.setRate(rate); }
    void write(int32_t count, std::initializer_list<int32_t> spikes = {}) {
        std::vector<float> v(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            v[static_cast<size_t>(i)] =
                500.0f * static_cast<float>(std::sin(2.0 * M_PI * (written + i) / 48.0));
        for (int32_t s : spikes) v[static_cast<size_t>(s - written)] = 1500.0f;
        ring.storeSamples(v.data(), count, 1.0f);
        written += count;
        ring.publishReadPosition(written);
        ring.beginRead(kSlot);
    }
};

PWave wave(TextArea& area, OldSamples* source, PWave* link = nullptr, OldSamples* second = nullptr) {
    return PWave(&area, 2612, source, second, link, second != nullptr, 0.001f, 0, 0, HostNames{}, "", "");
}

TEST(PWaveRead, TriggerPlacesTheLargestNewSampleInTheMiddle) {
    TextArea area;
    ToneRing t;
    t.write(10000, {9000, 9500});
    PWave w = wave(area, &t.ring);
    std::vector<int32_t> trace(kTrace);
    bool triggered = false;
    // The first search covers 736 .. 1215 samples back: the spike at 9000.
    float offset = w.updateReadOffset(kSlot, 0.0f, kTrace, &triggered);
    EXPECT_TRUE(triggered);
    EXPECT_FLOAT_EQ(offset, (10000 - 9240) / 48000.0f);
    ASSERT_EQ(w.readSamples(kSlot, trace.data(), nullptr, kTrace, nullptr), kTrace);
    EXPECT_EQ(trace[kTrace / 2], 3000);
    EXPECT_EQ(trace[kTrace / 2 + 12], toneRead(9012));
    // Nothing new: the placement stays.
    EXPECT_FLOAT_EQ(w.updateReadOffset(kSlot, 0.0f, kTrace), offset);
    // 480 new samples bring the second spike into the search.
    t.write(480);
    offset = w.updateReadOffset(kSlot, 0.0f, kTrace);
    EXPECT_FLOAT_EQ(offset, (10480 - 9740) / 48000.0f);
    w.readSamples(kSlot, trace.data(), nullptr, kTrace, nullptr);
    EXPECT_EQ(trace[kTrace / 2], 3000);
    // A linked wave takes its master's offset and shows the same trace.
    PWave linked = wave(area, &t.ring, &w);
    std::vector<int32_t> same(kTrace);
    EXPECT_FLOAT_EQ(linked.updateReadOffset(kSlot, 0.0f, kTrace), offset);
    linked.readSamples(kSlot, same.data(), nullptr, kTrace, nullptr);
    EXPECT_EQ(same, trace);
    // Another slot keeps its own placement (none yet).
    EXPECT_FLOAT_EQ(w.getObserverOffset(4), 0.0f);
}

TEST(PWaveRead, RingWithoutRateOrLongTraceIsNotTriggered) {
    TextArea area;
    for (const float rate : {0.0f, -1.0f, NAN}) {
        ToneRing t(rate);
        t.write(10000, {9000});
        PWave w = wave(area, &t.ring);
        bool triggered = true;
        EXPECT_EQ(w.updateReadOffset(kSlot, 0.5f, kTrace, &triggered), 0.0f) << rate;
        EXPECT_FALSE(triggered);
        // The newest samples: the tone up to the read position.
        std::vector<int32_t> trace(48);
        ASSERT_EQ(w.readSamples(kSlot, trace.data(), nullptr, 48, nullptr), 48);
        for (int i = 0; i < 48; ++i) EXPECT_EQ(trace[static_cast<size_t>(i)], toneRead(9952 + i)) << i;
    }
    // A trace of more than 0.1 s ends the look-back before the read position.
    ToneRing t;
    t.write(10000, {9000});
    PWave w = wave(area, &t.ring);
    bool triggered = true;
    EXPECT_EQ(w.updateReadOffset(kSlot, 0.0f, 4801, &triggered), 0.0f);
    EXPECT_FALSE(triggered);
}

TEST(PWaveRead, SecondTraceHoldsOneMarkerPerRatio) {
    TextArea area;
    ToneRing main;
    main.write(4000);
    OldSamples marks(kNoOwner, 19200, 1);
    marks.setRate(24000.0f);
    std::vector<float> m(2000, 0.0f);
    m[1999] = 100.0f;  // the newest marker: stored 100, read 200
    marks.storeSamples(m.data(), 2000, 1.0f);
    marks.publishReadPosition(2000);
    marks.beginRead(kSlot);
    PWave w = wave(area, &main.ring, nullptr, &marks);
    w.updateReadOffset(kSlot, 0.0f, 4801);
    std::vector<int32_t> a(64), b(64, 7);
    int32_t shift = -1;
    ASSERT_EQ(w.readSamples(kSlot, a.data(), b.data(), 64, &shift), 64);
    EXPECT_EQ(shift, 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], i == 62 ? 200 : 0) << i;
}

TEST(PWaveRead, LockTimeOutLeavesThePictureAlone) {
    TextArea area;
    ToneRing t;
    t.write(10000, {9000});
    PWave w = wave(area, &t.ring);
    std::vector<int32_t> trace(kTrace, 7);
    PWave::Picture p;
    p.first = trace.data();
    p.length = kTrace;
    std::atomic<bool> locked{false}, read{false};
    std::thread holder([&] {
        ASSERT_TRUE(w.lockObserver(kSlot));
        locked = true;
        while (!read.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w.unlockObserver(kSlot);
    });
    while (!locked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(w.readPicture(kSlot, 0.0f, p));  // 500 ms, then no new data
    read = true;
    for (int32_t v : trace) ASSERT_EQ(v, 7);
    holder.join();
    // Free again: the picture is read, and the slot's lock was released.
    EXPECT_TRUE(w.readPicture(kSlot, 0.0f, p));
    EXPECT_EQ(trace[kTrace / 2], 3000);
    EXPECT_TRUE(w.lockObserver(kSlot));
    w.unlockObserver(kSlot);
}

TEST(PWaveRead, OutsideSlotsAndLengthsReadNothing) {
    TextArea area;
    ToneRing t;
    t.write(10000, {9000});
    PWave w = wave(area, &t.ring);
    std::vector<int32_t> trace(64, 7);
    PWave::Picture p;
    p.first = trace.data();
    p.length = 64;
    for (int slot : {-1, 19, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(w.hasEnoughData(slot, 0.0f, 64)) << slot;
        EXPECT_EQ(w.updateReadOffset(slot, 0.0f, 64), 0.0f);
        EXPECT_EQ(w.readSamples(slot, trace.data(), trace.data(), 64, nullptr), 0);
        EXPECT_FALSE(w.lockObserver(slot));
        w.unlockObserver(slot);
        EXPECT_FALSE(w.readPicture(slot, 0.0f, p));
        EXPECT_EQ(w.advanceCount(slot), 0);
    }
    for (int32_t length : {-1, 0, INT_MAX, PWave::kMaxTraceSamples + 1}) {
        EXPECT_FALSE(w.hasEnoughData(kSlot, 0.0f, length)) << length;
        EXPECT_EQ(t.ring.pendingLength(), 0) << length;  // nothing asked for
        EXPECT_EQ(w.readSamples(kSlot, trace.data(), trace.data(), length, nullptr), 0);
        w.updateReadOffset(kSlot, 0.0f, length);
    }
    for (int32_t v : trace) ASSERT_EQ(v, 7);
    // A length beyond the ring reads the ring's length.
    std::vector<int32_t> all(30000, 7);
    EXPECT_EQ(w.readSamples(kSlot, all.data(), nullptr, 30000, nullptr), 24000);
    EXPECT_EQ(all[24000], 7);
}

TEST(PWaveRead, ReadsAllocateNothing) {
    TextArea area;
    ToneRing t;
    t.write(10000, {9000});
    PWave w = wave(area, &t.ring);
    std::vector<int32_t> trace(8192), marks(8192);
    PWave::Picture p;
    p.first = trace.data();
    p.second = marks.data();
    p.length = 8192;
    auto a = std::make_unique<LevelHistory>(), b = std::make_unique<LevelHistory>();
    PDisplayTwo meter(&area, 10301, -30.0f, a.get(), b.get(), 0, 1, 4, "IN ", 4);
    PDisplayOne one(&area, 10665, 16.0f, a.get(), 0, 1, 1, nullptr, -1, 0, makeLabelSet("|"));
    a->push(NAN, 0.5f, 0.5f);       // a report too
    w.readPicture(kSlot, 0.0f, p);  // the first read may ask for a longer ring
    brevant::testing::AllocationScope scope;
    for (int i = 0; i < 4; ++i) {
        t.ring.beginRead(kSlot);
        w.updateReadOffset(kSlot, 0.0f, kTrace);
        w.readSamples(kSlot, trace.data(), marks.data(), 8192, nullptr);
        w.readPicture(kSlot, 0.0f, p);
        meter.pollChanged(kSlot, 0.1f);
        float v[8];
        meter.readValues(kSlot, v, nullptr);
        one.pollChanged(kSlot, 0.1f);
        one.readValues(kSlot, v[0], v[1], v[2], v[3]);
    }
    EXPECT_EQ(scope.count(), 0);
}

TEST(PDcWaveWindow, CentredOnThePeakWhereTheWindowFits) {
    std::vector<float> level(512, 0.0f);
    const struct {
        int32_t peakAt, bumpAt, length, points, start;
    } cases[] = {
        {300, -1, 512, 100, 250},   // centred on the peak
        {10, 200, 512, 100, 150},   // the peak is too near the start: the largest where it fits
        {505, 460, 512, 100, 410},  // too near the end likewise
        {300, -1, 512, 512, 0},     // the whole array
        {300, -1, 100, 512, 0},     // the window does not fit: the middle is the array's
        {300, -1, 512, 0, 0},      {300, -1, 0, 100, 0},
    };
    for (const auto& c : cases) {
        std::fill(level.begin(), level.end(), 0.0f);
        level[static_cast<size_t>(c.peakAt)] = 5.0f;
        if (c.bumpAt >= 0) level[static_cast<size_t>(c.bumpAt)] = 1.0f;
        level[static_cast<size_t>(c.peakAt + 1 < 512 ? c.peakAt + 1 : 0)] = NAN;  // never a peak
        EXPECT_EQ(PDcWave::windowStart(level.data(), c.length, c.points), c.start)
            << c.peakAt << " " << c.points;
    }
}

TEST(PDcWaveWindow, AtMost512PointsOfTwoOrFourArrays) {
    TextArea area;
    std::vector<float> data[4];
    for (int k = 0; k < 4; ++k) {
        data[k].resize(512);
        for (int i = 0; i < 512; ++i) data[k][static_cast<size_t>(i)] = static_cast<float>(1000 * k + i);
    }
    data[0][400] = 1e6f;
    std::atomic<uint8_t> changed{0};
    std::atomic<int32_t> count{100};
    std::vector<float> out[4];
    for (auto& o : out) o.assign(600, -7.0f);
    float* const to[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (const uint8_t mode : {0, 1}) {
        for (auto& o : out) std::fill(o.begin(), o.end(), -7.0f);
        PDcWave dc(&area, 10172, &changed, &count, data[0].data(), data[1].data(), data[2].data(),
                   data[3].data(), nullptr, nullptr, mode, 0, 0, 0);
        ASSERT_EQ(dc.readWindow(to), 100);
        EXPECT_EQ(out[1][0], 1350.0f);  // start 350: the peak at 400 in the middle
        EXPECT_EQ(out[0][50], 1e6f);
        EXPECT_EQ(out[3][0], mode ? 3350.0f : -7.0f) << int(mode);
        EXPECT_EQ(out[0][100], -7.0f);
    }
    count = 100000;
    PDcWave dc(&area, 10172, &changed, &count, data[0].data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
               0, 0, 0);
    EXPECT_EQ(dc.readWindow(to), 512);
    EXPECT_EQ(out[0][511], 511.0f);
    EXPECT_EQ(out[1][0], 0.0f);  // no second array: zeros
    count = -5;
    EXPECT_EQ(dc.readWindow(to), 0);
}

// The writer stores while the window's slot and three web slots read and
// ask for longer rings: every value read is one the writer stored, and the
// retired rings are freed only when no reader holds them (the sanitizers).
TEST(PWaveRead, ReadersBesideTheWriterWhileTheRingGrows) {
    TextArea area;
    OldSamples ring(kNoOwner, 19200, 1);  // 2,400 samples to start
    ring.setRate(48000.0f);
    PWave w = wave(area, &ring);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<float> block(256);
        int64_t n = 0;
        while (!stop.load()) {
            for (float& v : block) v = static_cast<float>(n++ % 1000);  // stored 0 .. 999
            ring.adoptLongerRing();
            const int32_t at = ring.storeSamples(block.data(), 256, 1.0f);
            ring.publishReadPosition(at);
        }
    });
    std::atomic<int> bad{0}, pictures{0};
    std::vector<std::thread> readers;
    for (const int slot : {2, 3, 5, 7}) {
        readers.emplace_back([&, slot] {
            std::vector<int32_t> trace(4096);
            PWave::Picture p;
            p.first = trace.data();
            // At least 300 pictures, and on until the longer ring is in force.
            for (int i = 0; i < 300 || (ring.historyLength() <= 2400 && i < 1000000); ++i) {
                ring.beginRead(slot);
                p.length = 256 + (i * 13 + slot * 100) % 3800;  // beyond the first ring: it grows
                if (w.readPicture(slot, 0.0f, p)) {
                    pictures.fetch_add(1);
                    for (int32_t k = 0; k < p.count; ++k)
                        if (trace[static_cast<size_t>(k)] < 0 || trace[static_cast<size_t>(k)] > 1998 ||
                            trace[static_cast<size_t>(k)] % 2 != 0)
                            bad.fetch_add(1);
                }
            }
        });
    }
    for (auto& r : readers) r.join();
    stop = true;
    writer.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(pictures.load(), 0);
    EXPECT_GT(ring.historyLength(), 2400);
}

}  // namespace
}  // namespace brevant
