#include "engine/history/old_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/fft/fft.h"

namespace brevant {

// Reaches the flags that only the engine's own threads set.
struct OldSamplesTestAccess {
    static void setSuspended(OldSamples& h, bool on) { h.suspended_.store(on); }
    static void setWriterBusy(OldSamples& h, bool on) { h.writerBusy_.store(on); }
    static void setReaderBusy(OldSamples& h, int slot, bool on) { h.readerBusy_[slot].store(on); }
    static void setSwapFlag(OldSamples& h, bool on) { h.swapFlag_.store(on); }
    static TimedMutex& mutex(OldSamples& h) { return h.mutex_; }
    static bool ringPrepared(const OldSamples& h) { return h.prepared_.load() != nullptr; }
};

namespace {

using Access = OldSamplesTestAccess;

const StageContext kNoOwner{};

// The test signal: sample k is stored as 1 + k mod 32000 (never 0, so the
// cleared part of a ring is told apart), fed at twice that, as engine samples
// are, and stored with the writer's scale 0.5.
constexpr int32_t kRampPeriod = 32000;
int16_t rampValue(int64_t k) {
    return static_cast<int16_t>(1 + k % kRampPeriod);
}

void pushRamp(OldSamples& h, int64_t first, int32_t count) {
    std::vector<float> block(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) block[static_cast<size_t>(i)] = 2.0f * rampValue(first + i);
    h.storeSamples(block.data(), count, 0.5f);
}

std::vector<int16_t> copyBefore(OldSamples& h, int slot, int64_t end, int32_t count) {
    OldSamples::ReadScope scope(h, slot);
    std::vector<int16_t> out(static_cast<size_t>(count), -1);
    out.resize(static_cast<size_t>(scope.copyBefore(end, out.data(), count)));
    return out;
}

// Leading zeros (a part of the ring never written) are allowed; after them
// every sample must continue the ramp.
struct RampCheck {
    int zeros = 0;
    bool contiguous = false;
};
RampCheck checkRamp(const int16_t* s, int n) {
    RampCheck r;
    while (r.zeros < n && s[r.zeros] == 0) ++r.zeros;
    r.contiguous = true;
    for (int i = r.zeros + 1; i < n; ++i) {
        if (s[i] != s[i - 1] % kRampPeriod + 1) r.contiguous = false;
    }
    return r;
}

int64_t positiveMod(int64_t a, int64_t m) {
    return ((a % m) + m) % m;
}

// ---- construction ----------------------------------------------------------

TEST(OldSamplesConstruction, LengthIsNTimesFactorOverEight) {
    struct Case {
        int32_t n, factor, length;
    };
    const Case cases[] = {{192000, 1, 24000}, {192000, 4, 96000}, {19200, 1, 2400}, {48000, 1, 6000},
                          {19, 1, 2},         {7, 1, 1},          {0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " f=" << c.factor);
        OldSamples h(kNoOwner, c.n, c.factor);
        EXPECT_EQ(h.historyLength(), c.length);
        const std::vector<int16_t> all = copyBefore(h, 0, 0, c.length);
        ASSERT_EQ(static_cast<int32_t>(all.size()), c.length);
        EXPECT_EQ(checkRamp(all.data(), c.length).zeros, c.length) << "a new ring is cleared";
        EXPECT_EQ(h.mode(), 1);
    }
}

TEST(OldSamplesConstruction, SpectralBuffersExistOnlyWithFactorTwoOrMore) {
    for (int32_t factor : {1, 2, 4}) {
        SCOPED_TRACE(factor);
        OldSamples h(kNoOwner, 192000, factor);
        h.setMode(4);
        for (int i = 0; i < 2; ++i) {
            float* frame = h.spectralFrame(i);
            float* up = h.spectralUpsampled(i);
            if (factor < 2) {
                EXPECT_EQ(frame, nullptr);
                EXPECT_EQ(up, nullptr);
                continue;
            }
            ASSERT_NE(frame, nullptr);
            ASSERT_NE(up, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 64, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(up) % 64, 0u);
            for (int k = 0; k < kSpectralFrameFloats; ++k) ASSERT_EQ(frame[k], 0.0f);
            for (int k = 0; k < kSpectralUpsampledFloats; ++k) ASSERT_EQ(up[k], 0.0f);
        }
    }
}

// Both ramp pairs are constant-power fades: rising over 0..1, each the
// other's mirror, squares summing to one.
TEST(OldSamplesConstruction, RampsAreConstantPowerFades) {
    OldSamples h(kNoOwner, 19200, 1);
    struct Pair {
        const float* in;
        const float* out;
        int n;
    };
    const Pair pairs[] = {{h.frameRampRising(), h.frameRampFalling(), kFrameRampLength},
                          {h.crossFadeIn(), h.crossFadeOut(), kCrossFadeLength}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.n);
        EXPECT_NEAR(p.in[0], std::sin(0.25 * std::numbers::pi / p.n), 1e-6) << "half a step in";
        for (int i = 0; i < p.n; ++i) {
            EXPECT_NEAR(p.in[i] * p.in[i] + p.out[i] * p.out[i], 1.0, 1e-6);
            EXPECT_FLOAT_EQ(p.in[i], p.out[p.n - 1 - i]);
            if (i > 0) {
                EXPECT_GT(p.in[i], p.in[i - 1]);
            }
        }
    }
}

// ---- the writer's ring rules -------------------------------------------------

TEST(OldSamplesStore, StoredValueIsScaledClampedAndTruncated) {
    struct Case {
        float in, scale;
        int16_t stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{3.9f, 0.5f, 1},           {-3.9f, 0.5f, -1},         {1.0f, 0.5f, 0},
                          {-1.0f, 0.5f, 0},          {65534.0f, 0.5f, 32767},   {65536.0f, 0.5f, 32767},
                          {-65536.0f, 0.5f, -32768}, {-70000.0f, 0.5f, -32768}, {1e9f, 1.0f, 32767},
                          {inf, 0.5f, 32767},        {-inf, 0.5f, -32768},      {NAN, 0.5f, 0},
                          {100.0f, 1.0f, 100},       {-32768.9f, 1.0f, -32768}};
    OldSamples h(kNoOwner, 19200, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " x " << c.scale);
        const int32_t p = h.writePosition();
        EXPECT_EQ(h.storeSamples(&c.in, 1, c.scale), p + 1);
        OldSamples::ReadScope scope(h, 0);
        EXPECT_EQ(scope.sample(p), c.stored);
    }
}

TEST(OldSamplesStore, WritePositionWrapsAtTheLengthAndCountsWraps) {
    OldSamples h(kNoOwner, 19200, 1);  // 2,400 samples
    int64_t k = 0;
    for (int32_t block : {100, 2300, 2399, 1, 1000, 900}) {  // 6,700 in all
        pushRamp(h, k, block);
        k += block;
    }
    EXPECT_EQ(h.writePosition(), 6700 - 2 * 2400);
    EXPECT_EQ(h.wrapCount(), 2);
    const std::vector<int16_t> all = copyBefore(h, 0, h.writePosition(), 2400);
    EXPECT_EQ(all.front(), rampValue(k - 2400));
    EXPECT_EQ(all.back(), rampValue(k - 1));
    const RampCheck r = checkRamp(all.data(), 2400);
    EXPECT_EQ(r.zeros, 0);
    EXPECT_TRUE(r.contiguous);
}

TEST(OldSamplesStore, SuspendedWriterStoresNothingButMarkersStillRecord) {
    OldSamples h(kNoOwner, 19200, 1);
    pushRamp(h, 0, 500);
    h.setMarker(1);
    Access::setSuspended(h, true);
    pushRamp(h, 500, 300);
    EXPECT_EQ(h.writePosition(), 500);
    h.setMarker(2);
    EXPECT_EQ(h.markerPosition(2), 500);
    Access::setSuspended(h, false);
    pushRamp(h, 800, 10);
    EXPECT_EQ(h.writePosition(), 510);
    const std::vector<int16_t> s = copyBefore(h, 0, 512, 14);  // positions 498 .. 511
    EXPECT_EQ(s[1], rampValue(499));
    EXPECT_EQ(s[2], rampValue(800)) << "the suspended block left no trace";
    EXPECT_EQ(s[11], rampValue(809));
    EXPECT_EQ(s[12], 0);
}

// With no reader attached the ring keeps its positions, wraps and markers
// as a read one does, and stores no sample; the first reader to attach
// reads silence before its attach and the samples from then on, as a ring
// read throughout holds them.  A history made unread has no page of its
// ring in memory until that attach, and all of it after.
TEST(OldSamplesReaders, UnreadRingMovesOnAndTheNextReaderSeesSilenceThenTheSamples) {
    struct Case {
        const char* name;
        int32_t unreadSamples;    // stored with no reader, after 700 read ones
        int32_t readSamples;      // stored after the attach
        bool madeUnread = false;  // the 700 unread too
    };
    const Case cases[] = {{"short spell", 300, 500},
                          {"past a wrap", 2600, 900},
                          {"reader fills the ring", 100, 2400},
                          {"made unread", 300, 500, true},
                          {"made unread, past a wrap", 2600, 2400, true}};
    constexpr size_t kRingBytes = 2400 * sizeof(int16_t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldSamples read(kNoOwner, 19200, 1), unread(kNoOwner, 19200, 1, c.madeUnread);  // 2,400 samples
        EXPECT_EQ(unread.readers(), c.madeUnread ? 0 : 1);
        EXPECT_EQ(unread.residentBytes(), c.madeUnread ? 0u : kRingBytes);
        int64_t k = 0;
        for (OldSamples* h : {&read, &unread}) pushRamp(*h, k, 700);
        k += 700;
        if (!c.madeUnread) unread.detachReader();
        EXPECT_EQ(unread.readers(), 0);
        for (OldSamples* h : {&read, &unread}) {
            pushRamp(*h, k, c.unreadSamples);
            h->setMarker(3);
        }
        k += c.unreadSamples;
        EXPECT_EQ(unread.writePosition(), read.writePosition());
        EXPECT_EQ(unread.wrapCount(), read.wrapCount());
        EXPECT_EQ(unread.markerPosition(3), read.markerPosition(3));
        if (c.madeUnread) {
            EXPECT_EQ(unread.residentBytes(), 0u) << "nothing written while unread";
        }
        unread.attachReader();
        EXPECT_EQ(unread.residentBytes(), kRingBytes) << "resident once attached";
        for (OldSamples* h : {&read, &unread}) pushRamp(*h, k, c.readSamples);
        k += c.readSamples;
        EXPECT_EQ(unread.writePosition(), read.writePosition());
        EXPECT_EQ(unread.wrapCount(), read.wrapCount());
        const std::vector<int16_t> got = copyBefore(unread, 0, unread.writePosition(), 2400);
        const std::vector<int16_t> want = copyBefore(read, 0, read.writePosition(), 2400);
        ASSERT_EQ(got.size(), 2400u);
        const size_t fresh = static_cast<size_t>(std::min(c.readSamples, 2400));
        for (size_t i = 0; i < got.size(); ++i) {
            if (i + fresh >= got.size())
                ASSERT_EQ(got[i], want[i]) << "stored after the attach, at " << i;
            else
                ASSERT_EQ(got[i], 0) << "from before the attach, at " << i;
        }
    }
}

// The spectral writer with no reader: no frame is transformed (the upsampled
// frames stay as they were) and nothing stored, while the positions and the
// frame fill move on.  After the attach the ring holds what a ring read
// throughout holds for every sample stored since (the first frame's
// cross-fade with the unread frame before it included) and silence before.
TEST(OldSamplesReaders, UnreadSpectralRingTransformsNothingAndTheNextReaderSeesWhatAReadOneHolds) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        int32_t readFirst, unread, readAfter;  // input samples in each spell
        int32_t block;                         // input samples per block
        bool madeUnread = false;               // readFirst unread too
    };
    const Case cases[] = {
        {"unread from the start", 0, 3000, 2000, 100},
        {"spell inside one frame", 700, 150, 2000, 64},
        {"many frames, past wraps", 700, 5000, 1500, 480},
        {"attach with one sample to a frame", 256, 223, 2000, 1},
        {"blocks across frames", 1000, 2345, 1999, 300},
        {"made unread", 0, 3000, 2000, 100, true},
        {"made unread, many frames", 700, 5000, 1500, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedStageContext ownerA, ownerB;
        OldSamples read(ownerA.context(), 19200, 4),
            unread(ownerB.context(), 19200, 4, c.madeUnread);  // 9,600 samples
        for (OldSamples* h : {&read, &unread}) {
            h->setMode(4);
            h->setRate(192000.0f);
            h->setDelay(0.001f);
        }
        const int32_t L = read.historyLength();
        ASSERT_EQ(L, 9600);
        // A sine and a slower one with a few samples beyond the 16-bit range.
        int64_t k = 0;
        int marker = 0;
        auto feed = [&](int32_t samples) {
            std::vector<float> x(static_cast<size_t>(c.block));
            for (int32_t done = 0; done < samples;) {
                const int32_t n = std::min(c.block, samples - done);
                for (int32_t i = 0; i < n; ++i, ++k) {
                    const double t = static_cast<double>(k) / 48000.0;
                    x[static_cast<size_t>(i)] = static_cast<float>(
                        12000.0 * std::sin(2 * std::numbers::pi * 997.0 * t) +
                        6000.0 * std::sin(2 * std::numbers::pi * 131.0 * t) + (k % 777 == 5 ? 40000.0 : 0.0));
                }
                marker = (marker + 1) % 8;
                for (OldSamples* h : {&read, &unread}) h->appendBlock(x.data(), n, marker);
                done += n;
            }
        };
        feed(c.readFirst);
        if (!c.madeUnread) unread.detachReader();
        std::vector<float> upsampled[2];
        for (int i = 0; i < 2; ++i)
            upsampled[i].assign(unread.spectralUpsampled(i), unread.spectralUpsampled(i) + 1056);
        const std::vector<int16_t> before = copyBefore(unread, 0, 0, L);
        feed(c.unread);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(std::equal(upsampled[i].begin(), upsampled[i].end(), unread.spectralUpsampled(i)))
                << "no transform while unread, buffer " << i;
        EXPECT_EQ(copyBefore(unread, 0, 0, L), before) << "nothing stored while unread";
        EXPECT_EQ(unread.writePosition(), read.writePosition());
        EXPECT_EQ(unread.wrapCount(), read.wrapCount());
        EXPECT_EQ(unread.markerPosition(marker), read.markerPosition(marker));
        const int64_t at = static_cast<int64_t>(unread.wrapCount()) * L + unread.writePosition();
        if (c.madeUnread) {
            EXPECT_EQ(unread.residentBytes(), 0u) << "nothing written while unread";
        }
        unread.attachReader();
        feed(c.readAfter);
        for (OldSamples* h : {&read, &unread}) h->setReadPosition(marker);
        EXPECT_EQ(unread.readPosition(), read.readPosition());
        EXPECT_EQ(unread.writePosition(), read.writePosition());
        EXPECT_EQ(unread.wrapCount(), read.wrapCount());
        const int64_t fresh = static_cast<int64_t>(unread.wrapCount()) * L + unread.writePosition() - at;
        ASSERT_GT(fresh, 896);
        ASSERT_LE(fresh, L);
        const std::vector<int16_t> got = copyBefore(unread, 0, unread.writePosition(), L);
        const std::vector<int16_t> want = copyBefore(read, 0, read.writePosition(), L);
        ASSERT_EQ(got.size(), static_cast<size_t>(L));
        for (size_t i = 0; i < got.size(); ++i) {
            if (static_cast<int64_t>(i) + fresh >= L)
                ASSERT_EQ(got[i], want[i]) << "stored after the attach, at " << i;
            else
                ASSERT_EQ(got[i], 0) << "from before the attach, at " << i;
        }
    }
}

// Only the attach that ends a spell without readers clears: a second
// reader finds the first one's samples, and detaching one of two leaves
// the ring stored.
TEST(OldSamplesReaders, FurtherReadersKeepTheSamples) {
    OldSamples h(kNoOwner, 19200, 1);
    h.attachReader();
    EXPECT_EQ(h.readers(), 2);
    pushRamp(h, 0, 600);
    h.detachReader();
    pushRamp(h, 600, 200);
    h.attachReader();
    const std::vector<int16_t> s = copyBefore(h, 0, h.writePosition(), 800);
    const RampCheck r = checkRamp(s.data(), 800);
    EXPECT_EQ(r.zeros, 0);
    EXPECT_TRUE(r.contiguous);
    h.detachReader();
    h.detachReader();
    h.detachReader();  // beyond the last: stays at none
    EXPECT_EQ(h.readers(), 0);
    pushRamp(h, 800, 10);
    EXPECT_EQ(h.writePosition(), 810);
    EXPECT_EQ(copyBefore(h, 0, 810, 10), std::vector<int16_t>(10, 0)) << "no reader: nothing stored";
}

// Readers come and go while the writer runs: after every attach the ring
// holds silence and then the samples stored since, in order.
TEST(OldSamplesReaders, AttachWhileTheWriterRunsGivesSilenceThenTheSamples) {
    OldSamples h(kNoOwner, 19200, 1);  // 2,400 samples
    constexpr int32_t kWriterBlock = 50;
    std::atomic<int64_t> granted{1 << 30}, pushed{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int64_t k = 0;
        while (!stop.load(std::memory_order_acquire)) {
            if (k / kWriterBlock >= granted.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            pushRamp(h, k, kWriterBlock);
            k += kWriterBlock;
            pushed.store(k / kWriterBlock, std::memory_order_release);
        }
    });
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        h.detachReader();
        const int64_t at = pushed.load(std::memory_order_acquire);
        while (pushed.load(std::memory_order_acquire) < at + 2) std::this_thread::yield();
        const int64_t before = pushed.load(std::memory_order_acquire);
        h.attachReader();  // the writer is storing meanwhile
        // Let the writer store a few blocks more and hold it there.
        const int64_t since = pushed.load(std::memory_order_acquire);
        granted.store(since + 4, std::memory_order_release);
        while (pushed.load(std::memory_order_acquire) < since + 4) std::this_thread::yield();
        const std::vector<int16_t> s = copyBefore(h, 0, h.writePosition(), 2400);
        const RampCheck r = checkRamp(s.data(), 2400);
        EXPECT_TRUE(r.contiguous) << "round " << round;
        // Silence but for the blocks the writer finished since just before
        // the attach (however long this thread was held up) and one more.
        const int64_t stored = pushed.load(std::memory_order_acquire) - before + 1;
        EXPECT_GE(r.zeros, std::max<int64_t>(0, 2400 - stored * kWriterBlock)) << "round " << round;
        checked += r.contiguous ? 1 : 0;
        granted.store(1 << 30, std::memory_order_release);
    }
    stop.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(checked, 40);
}

// A display aligns by markers: the sample at a marker's position is the
// first sample of the last block that carried that marker.
TEST(OldSamplesMarkers, EachMarkerPointsAtTheStartOfItsLatestBlock) {
    OldSamples h(kNoOwner, 19200, 1);
    // 3,382 in all: blocks 0 and 1 are overwritten, their markers re-used by 8 and 9.
    const int32_t sizes[] = {900, 800, 1, 299, 64, 512, 300, 128, 333, 45};
    int64_t k = 0;
    int64_t blockStart[8] = {};
    for (int b = 0; b < 10; ++b) {
        const int m = b % 8;
        h.setMarker(m);
        blockStart[m] = k;
        pushRamp(h, k, sizes[b]);
        k += sizes[b];
    }
    OldSamples::ReadScope scope(h, 0);
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(scope.sample(h.markerPosition(m)), rampValue(blockStart[m]));
    }
    h.setMarker(-1);
    h.setMarker(kHistoryMarkers);
    EXPECT_EQ(h.markerPosition(0), static_cast<int32_t>(blockStart[0] % 2400)) << "bad markers are ignored";
    EXPECT_EQ(h.markerPosition(kHistoryMarkers), 0);
    EXPECT_EQ(h.readerPosition(0), 0) << "nothing written past the markers";
}

TEST(OldSamplesRead, BeginReadHandsTheWrappedReadPositionToItsSlotOnly) {
    OldSamples h(kNoOwner, 19200, 1);
    struct Case {
        int64_t published;
        int32_t read;
    };
    const Case cases[] = {{0, 0},     {2399, 2399},      {2400, 0},
                          {-1, 2399}, {2 * 2400 + 5, 5}, {-3 * 2400 - 2, 2398}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        h.publishReadPosition(c.published);
        EXPECT_EQ(h.readPosition(), c.read);
        h.beginRead(4);
        EXPECT_EQ(h.readerPosition(4), c.read);
        EXPECT_EQ(h.readerPosition(3), 0);
    }
    h.beginRead(-1);
    h.beginRead(kHistoryReaderSlots);
    EXPECT_EQ(h.readerPosition(kHistoryReaderSlots - 1), 0);
    OldSamples::ReadScope bad(h, kHistoryReaderSlots);
    EXPECT_EQ(bad.length(), 0);
    EXPECT_EQ(bad.sample(3), 0);
}

// The ring keeps four samples to a word: stores of odd lengths at odd
// places and copies of every kind, the scaled ones with every kernel this
// processor runs, against a model of the ring the test keeps itself, on a
// length that is no multiple of four.
TEST(OldSamplesRead, CopiesAgreeWithAModelAtEveryOffsetLengthAndFactor) {
    constexpr int32_t kLength = 1001;
    OldSamples h(kNoOwner, 8 * kLength, 1);
    ASSERT_EQ(h.historyLength(), kLength);
    std::vector<int16_t> model(kLength, 0);
    int32_t at = 0;
    int64_t k = 0;
    for (const int32_t n : {3, 7, 1, 13, 250, 5, 998, 2, 1500, 6}) {
        std::vector<float> block(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i, ++k) {
            const auto v = static_cast<int16_t>((k * 7919) % 65536 - 32768);
            block[static_cast<size_t>(i)] = v;
            model[static_cast<size_t>(at)] = v;
            at = (at + 1) % kLength;
        }
        h.storeSamples(block.data(), n, 1.0f);
        ASSERT_EQ(h.writePosition(), at);
    }
    OldSamples::ReadScope scope(h, 5);
    ASSERT_EQ(scope.length(), kLength);
    int kernelCount = 0;
    const ring_copy::NamedKernel* kernels = ring_copy::scaledKernels(&kernelCount);
    ASSERT_GE(kernelCount, 1);
    EXPECT_STREQ(kernels[0].name, "plain");
    for (const int64_t end : {int64_t{0}, int64_t{1}, int64_t{4}, int64_t{503}, int64_t{kLength - 1},
                              int64_t{kLength + 2}, int64_t{-7}}) {
        for (const int32_t count : {1, 3, 4, 5, 8, 9, 17, 23, 40, 1000, kLength, kLength + 5}) {
            SCOPED_TRACE(::testing::Message() << "end " << end << " count " << count);
            const int32_t n = std::min(count, kLength);
            const auto expected = [&](int32_t i) {
                const int64_t p = ((end - n + i) % kLength + kLength) % kLength;
                return model[static_cast<size_t>(p)];
            };
            std::vector<int16_t> plain(static_cast<size_t>(count) + 1, 99);
            ASSERT_EQ(scope.copyBefore(end, plain.data(), count), n);
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(plain[static_cast<size_t>(i)], expected(i)) << i;
            EXPECT_EQ(plain[static_cast<size_t>(n)], 99);
            for (int k = -1; k < kernelCount; ++k) {
                // -1: the kernel the copies choose themselves.
                const ring_copy::ScaledKernel kernel = k < 0 ? nullptr : kernels[k].run;
                for (const int32_t factor : {1, 2, 3, 4, 8, 1 << 15, 1 << 16, -2, 0}) {
                    std::vector<int32_t> scaled(static_cast<size_t>(count) + 1, 99);
                    ASSERT_EQ(scope.copyScaledBefore(end, scaled.data(), count, factor, kernel), n);
                    for (int32_t i = 0; i < n; ++i)
                        ASSERT_EQ(scaled[static_cast<size_t>(i)], factor * expected(i))
                            << (k < 0 ? "chosen" : kernels[k].name) << " factor " << factor << " " << i;
                    EXPECT_EQ(scaled[static_cast<size_t>(n)], 99);
                }
            }
            EXPECT_EQ(scope.sample(end - 1), expected(n - 1));
        }
    }
}

// The kernels straight on words at every 8-byte alignment (a ring's own
// words start on a 64-byte boundary): each gives the plain kernel's values.
TEST(OldSamplesRead, KernelsAgreeWithThePlainOneOnWordsAtEveryAlignment) {
    std::vector<std::atomic<uint64_t>> words(96);
    uint64_t x = 0x9e3779b97f4a7c15u;
    for (std::atomic<uint64_t>& w : words) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        w.store(x);
    }
    int kernelCount = 0;
    const ring_copy::NamedKernel* kernels = ring_copy::scaledKernels(&kernelCount);
    for (int32_t base = 0; base < 4; ++base) {
        for (int32_t at = 0; at < 12; ++at) {
            for (const int32_t n : {0, 1, 7, 8, 9, 31, 32, 33, 40, 64, 71, 300}) {
                for (const int32_t factor : {1, 2, 1 << 15, 3}) {
                    std::vector<int32_t> expected(static_cast<size_t>(n) + 1, 99);
                    ring_copy::scaledPlain(words.data() + base, at, n, expected.data(), factor);
                    for (int k = 1; k < kernelCount; ++k) {
                        std::vector<int32_t> got(static_cast<size_t>(n) + 1, 99);
                        kernels[k].run(words.data() + base, at, n, got.data(), factor);
                        ASSERT_EQ(got, expected) << kernels[k].name << " base " << base << " at " << at
                                                 << " n " << n << " factor " << factor;
                    }
                }
            }
        }
    }
    // The plain kernel itself, against the samples' definition.
    std::vector<int32_t> plain(300);
    ring_copy::scaledPlain(words.data() + 1, 5, 300, plain.data(), 4);
    for (int32_t i = 0; i < 300; ++i) {
        const uint64_t w = words[static_cast<size_t>(1 + (5 + i) / 4)].load();
        ASSERT_EQ(plain[static_cast<size_t>(i)], 4 * static_cast<int16_t>(w >> (16 * ((5 + i) % 4)))) << i;
    }
}

// ---- growth ----------------------------------------------------------------------

TEST(OldSamplesGrowth, LongerRingKeepsTheSamplesAndTakesOverAtBeginRead) {
    OldSamples h(kNoOwner, 19200, 1);
    pushRamp(h, 0, 3000);
    const int32_t p = h.writePosition();  // 600
    const std::vector<int16_t> before = copyBefore(h, 0, p, 2400);

    EXPECT_FALSE(h.adoptLongerRing()) << "nothing asked for";
    ASSERT_TRUE(h.requestLength(5000));
    EXPECT_EQ(h.pendingLength(), 5000);
    EXPECT_EQ(h.historyLength(), 2400);

    ASSERT_TRUE(h.adoptLongerRing());
    EXPECT_TRUE(h.swapPending());
    EXPECT_EQ(h.pendingLength(), 0);
    EXPECT_EQ(h.nextLength(), 5008);
    EXPECT_EQ(h.historyLength(), 2400) << "the old length stays until beginRead";
    EXPECT_EQ(copyBefore(h, 0, p, 2400), before);

    pushRamp(h, 3000, 2400);
    EXPECT_EQ(h.writePosition(), p) << "still wraps at the old length";
    EXPECT_FALSE(h.requestLength(5008)) << "the adopted ring is long enough";

    h.beginRead(0);
    EXPECT_FALSE(h.swapPending());
    EXPECT_EQ(h.historyLength(), 5008);
    pushRamp(h, 5400, 5000);
    EXPECT_EQ(h.writePosition(), (p + 5000) % 5008);
    const std::vector<int16_t> all = copyBefore(h, 0, h.writePosition(), 5008);
    EXPECT_EQ(all.back(), rampValue(10399));
    EXPECT_TRUE(checkRamp(all.data(), 5008).contiguous);
}

// A reader completing a swap clears the swap flag before it lets go of the
// previous ring; in between the writer must not adopt a further ring.
TEST(OldSamplesGrowth, NoFurtherRingIsAdoptedWhileThePreviousOneIsHeld) {
    OldSamples h(kNoOwner, 19200, 1);
    pushRamp(h, 0, 3000);
    ASSERT_TRUE(h.requestLength(5000));
    ASSERT_TRUE(h.adoptLongerRing());
    ASSERT_TRUE(h.requestLength(9000));
    Access::setSwapFlag(h, false);
    EXPECT_FALSE(h.adoptLongerRing());
    EXPECT_EQ(h.nextLength(), 5008);
    Access::setSwapFlag(h, true);
    h.beginRead(0);
    EXPECT_EQ(h.historyLength(), 5008);
    ASSERT_TRUE(h.adoptLongerRing());
    h.beginRead(0);
    EXPECT_EQ(h.historyLength(), 9008);
}

// A ring prepared and not yet adopted serves requests up to its capacity.
TEST(OldSamplesGrowth, PreparedRingServesRequestsUpToItsCapacity) {
    OldSamples h(kNoOwner, 19200, 1);
    ASSERT_TRUE(h.requestLength(5000));  // a ring of 5,008
    EXPECT_FALSE(h.requestLength(5004));
    EXPECT_EQ(h.pendingLength(), 5000);
    EXPECT_TRUE(h.requestLength(5009));
    ASSERT_TRUE(h.adoptLongerRing());
    EXPECT_EQ(h.nextLength(), 5024);
}

TEST(OldSamplesGrowth, RequestedLengthsRoundUpPastAMultipleOfSixteen) {
    struct Case {
        std::vector<int32_t> requests;
        std::vector<bool> accepted;
        int32_t length;
    };
    const Case cases[] = {
        {{2400}, {false}, 2400},
        {{100}, {false}, 2400},
        {{0, -5}, {false, false}, 2400},
        {{2401}, {true}, 2416},
        {{4992}, {true}, 5008},
        {{3000, 6000}, {true, true}, 6016},
        {{6000, 3000}, {true, false}, 6016},
        {{1 << 30}, {true}, kHistoryMaxLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first request " << c.requests[0]);
        OldSamples h(kNoOwner, 19200, 1);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(h.requestLength(c.requests[i]), c.accepted[i]);
        }
        h.adoptLongerRing();
        h.beginRead(0);
        EXPECT_EQ(h.historyLength(), c.length);
        EXPECT_FALSE(h.adoptLongerRing()) << "one request, one replacement";
    }
}

// While a reader takes a ring (busy flag) or still reads the previous ring
// (its flag on that ring), the swap waits; beginRead still moves the slot.
TEST(OldSamplesGrowth, BusyReaderOrHeldPreviousRingDefersTheSwap) {
    for (const bool holdScope : {false, true}) {
        SCOPED_TRACE(holdScope ? "scope on the previous ring" : "busy flag");
        OldSamples h(kNoOwner, 19200, 1);
        pushRamp(h, 0, 1000);
        std::unique_ptr<OldSamples::ReadScope> held;
        if (holdScope) {
            held = std::make_unique<OldSamples::ReadScope>(h, 7);
        } else {
            Access::setReaderBusy(h, 7, true);
        }
        ASSERT_TRUE(h.requestLength(4000));
        ASSERT_TRUE(h.adoptLongerRing());
        pushRamp(h, 1000, 200);
        h.publishReadPosition(h.writePosition());

        h.beginRead(1);
        EXPECT_TRUE(h.swapPending());
        EXPECT_EQ(h.historyLength(), 2400);
        EXPECT_EQ(h.readerPosition(1), 1200);
        if (held) {
            EXPECT_EQ(held->sample(999), rampValue(999)) << "the previous ring is still readable";
            EXPECT_EQ(held->sample(1000), 0) << "and no longer written";
            held.reset();
        } else {
            Access::setReaderBusy(h, 7, false);
        }
        h.beginRead(1);
        EXPECT_FALSE(h.swapPending());
        EXPECT_EQ(h.historyLength(), 4016);
    }
}

TEST(OldSamplesGrowth, MutexTimeOutLeavesThePreviousRingForTheNextBeginRead) {
    OldSamples h(kNoOwner, 19200, 1);
    ASSERT_TRUE(h.requestLength(3000));
    ASSERT_TRUE(h.adoptLongerRing());
    h.publishReadPosition(17);
    TimedMutex& mutex = Access::mutex(h);
    mutex.lock();
    const auto t0 = std::chrono::steady_clock::now();
    h.beginRead(5);
    const auto waited = std::chrono::steady_clock::now() - t0;
    mutex.unlock();
    EXPECT_GE(waited, std::chrono::milliseconds(990));
    EXPECT_TRUE(h.swapPending());
    EXPECT_EQ(h.readerPosition(5), 17);
    h.beginRead(5);
    EXPECT_EQ(h.historyLength(), 3008);
}

// A shorter request that comes while the writer copies the samples into the
// longer ring it has taken (no ring prepared, the old one still current) is
// already served by that ring: it makes no second, shorter ring, so the
// history does not shrink back and the longer stretch of signal stays.
TEST(OldSamplesGrowth, ShorterRequestDuringTheCopyIntoALongerRingIsServedByIt) {
    constexpr int32_t kOld = 1 << 22, kAsked = 1 << 23, kShorter = kOld + 100;
    int windows = 0;
    for (int round = 0; round < 20 && windows == 0; ++round) {
        OldSamples h(kNoOwner, 8 * kOld, 1);
        ASSERT_EQ(h.historyLength(), kOld);
        ASSERT_TRUE(h.requestLength(kAsked));
        // The writer's copy of four million samples takes far longer than this
        // thread needs to see the ring taken.
        std::thread writer([&] { h.adoptLongerRing(); });
        while (Access::ringPrepared(h)) {
        }
        const bool inCopy = !h.swapPending();
        const bool accepted = h.requestLength(kShorter);
        writer.join();
        if (!inCopy) continue;
        ++windows;
        EXPECT_FALSE(accepted) << "the ring being adopted is long enough";
        h.beginRead(0);
        ASSERT_EQ(h.historyLength(), kAsked + 16);
        h.adoptLongerRing();
        h.beginRead(0);
        EXPECT_EQ(h.historyLength(), kAsked + 16) << "the ring only grows";
        pushRamp(h, 0, kAsked + 16);
        const std::vector<int16_t> all = copyBefore(h, 0, h.writePosition(), kAsked);
        ASSERT_EQ(static_cast<int32_t>(all.size()), kAsked);
        const RampCheck r = checkRamp(all.data(), kAsked);
        EXPECT_EQ(r.zeros, 0);
        EXPECT_TRUE(r.contiguous);
        EXPECT_EQ(all.back(), rampValue(kAsked + 15));
    }
    EXPECT_GT(windows, 0) << "the request never came during the copy";
}

// A writer that never clears its busy flag delays the swap by about a second,
// not forever; afterwards it writes the longer ring only.
TEST(OldSamplesGrowth, WriterStuckBusyDelaysTheSwapBoundedly) {
    OldSamples h(kNoOwner, 19200, 1);
    ASSERT_TRUE(h.requestLength(3000));
    ASSERT_TRUE(h.adoptLongerRing());
    Access::setWriterBusy(h, true);
    const auto t0 = std::chrono::steady_clock::now();
    h.beginRead(0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    Access::setWriterBusy(h, false);
    // 1,000 sleeps of 1 ms: on a loaded machine each lasts a few ms more.
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::milliseconds(20000));
    EXPECT_FALSE(h.swapPending());
    EXPECT_FALSE(h.writingSuspended());
    pushRamp(h, 0, 3008 + 8);
    EXPECT_EQ(h.writePosition(), 8);
}

// ---- a writer thread against reader threads ---------------------------------------

constexpr int32_t kBlock = 32;
constexpr int32_t kCopy = 256;

// The writer as the collect thread drives a history: a block, its marker, the
// alignment (adopting a longer ring when one was asked for) and the read
// position taken from the marker.  A block the history drops while a swap
// suspends writing is pushed again, so that the stored signal stays one
// unbroken ramp.
void runWriter(OldSamples& h, std::atomic<int64_t>& pushed, const std::atomic<bool>& stop) {
    int64_t k = 0;
    for (int b = 0; !stop.load(std::memory_order_acquire) && k < (int64_t{1} << 27); ++b) {
        const int32_t p = h.writePosition();
        pushRamp(h, k, kBlock);
        if (h.writePosition() == p) continue;
        k += kBlock;
        h.setMarker(b % 8);
        h.adoptLongerRing();
        h.publishReadPosition(h.markerPosition(b % 8));
        pushed.store(k, std::memory_order_release);
        if (b % 4 == 0) std::this_thread::yield();
    }
}

struct ReaderTally {
    int verified = 0;
    int lapped = 0;
    int failures = 0;
};

// One read as a display does it.  A read during which the writer may have
// lapped the copied samples proves nothing and is only counted.
void readOnce(OldSamples& h, int slot, const std::atomic<int64_t>& pushed, int32_t minLength,
              bool zerosAllowed, ReaderTally& tally, bool scaled = false) {
    const int64_t before = pushed.load(std::memory_order_acquire);
    h.beginRead(slot);
    const int32_t position = h.readerPosition(slot);
    int16_t copy[kCopy];
    int32_t length = 0;
    {
        OldSamples::ReadScope scope(h, slot);
        length = scope.length();
        if (scaled) {
            // The scaled copy's vector kernels beside the writer: factor 1
            // gives the samples back.
            int32_t wide[kCopy];
            if (scope.copyScaledBefore(position, wide, kCopy, 1) != kCopy) ++tally.failures;
            for (int32_t i = 0; i < kCopy; ++i) copy[i] = static_cast<int16_t>(wide[i]);
        } else if (scope.copyBefore(position, copy, kCopy) != kCopy) {
            ++tally.failures;
        }
    }
    for (int m = 0; m < 8; ++m) {
        const int32_t marker = h.markerPosition(m);
        if (marker < 0 || marker >= h.historyLength()) ++tally.failures;
    }
    const int64_t after = pushed.load(std::memory_order_acquire);
    if (after - before > minLength - kCopy - 2 * kBlock) {
        ++tally.lapped;
        return;
    }
    const RampCheck r = checkRamp(copy, kCopy);
    // Just after a growth the samples before a low position lie in the part
    // of the longer ring not yet written.
    if (zerosAllowed && r.zeros == kCopy) return;
    const bool zerosOk = zerosAllowed || r.zeros == 0;
    // The newest sample read is the one before the published position, which
    // was published no earlier than `before` and no later than one block after `after`.
    const int64_t age = positiveMod(after + kBlock - copy[kCopy - 1], kRampPeriod);
    const bool recent = age <= after - before + kBlock;
    if (!r.contiguous || !zerosOk || !recent || length < minLength) {
        ++tally.failures;
        ADD_FAILURE() << "slot " << slot << ": zeros " << r.zeros << " contiguous " << r.contiguous << " age "
                      << age << " window " << after - before << " position " << position << " length "
                      << length;
        return;
    }
    ++tally.verified;
}

void waitForSamples(const std::atomic<int64_t>& pushed, int64_t count) {
    while (pushed.load(std::memory_order_acquire) < count) std::this_thread::yield();
}

TEST(OldSamplesConcurrent, ReadersSeeARecentContiguousStretchOfTheSignal) {
    OldSamples h(kNoOwner, 19200, 1);
    std::atomic<int64_t> pushed{0};
    std::atomic<bool> stop{false};
    std::thread writer(runWriter, std::ref(h), std::ref(pushed), std::cref(stop));
    ReaderTally tallies[2];
    auto reader = [&](int slot, ReaderTally& tally) {
        waitForSamples(pushed, kCopy + kBlock);
        // Until the writer has gone round the ring a few times: bounded by
        // time, not by reads, since a loaded machine can starve the writer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tally.failures == 0 &&
               (tally.verified < 300 || pushed.load(std::memory_order_acquire) < 4 * 2400) &&
               std::chrono::steady_clock::now() < deadline) {
            readOnce(h, slot, pushed, 2400, false, tally, slot == 7);
        }
    };
    std::thread r1(reader, 2, std::ref(tallies[0]));
    std::thread r2(reader, 7, std::ref(tallies[1]));
    r1.join();
    r2.join();
    stop.store(true, std::memory_order_release);
    writer.join();
    for (const ReaderTally& t : tallies) {
        EXPECT_EQ(t.failures, 0);
        EXPECT_GE(t.verified, 300) << "lapped " << t.lapped;
    }
    EXPECT_GE(h.wrapCount(), 3) << "the writer went round the ring while being read";
}

// A reader asks for a longer history while the writer keeps writing and
// another reader keeps reading; every read stays a contiguous recent stretch
// (the never-written part of the longer ring reads as zeros), and the longer
// length takes over.
TEST(OldSamplesConcurrent, GrowthWhileReading) {
    OldSamples h(kNoOwner, 19200, 1);
    std::atomic<int64_t> pushed{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> grown{false};
    std::thread writer(runWriter, std::ref(h), std::ref(pushed), std::cref(stop));
    ReaderTally asking, other;
    int wrapsAfterGrowth = 0;
    std::thread r1([&] {
        waitForSamples(pushed, 3 * 2400);
        for (int i = 0; i < 50; ++i) readOnce(h, 3, pushed, 2400, false, asking);
        EXPECT_TRUE(h.requestLength(6000));
        for (int i = 0; i < 100000 && h.historyLength() < 6016 && asking.failures == 0; ++i) {
            readOnce(h, 3, pushed, 2400, true, asking);
        }
        grown.store(true);
        const int32_t wrapsAtGrowth = h.wrapCount();
        const int64_t pushedAtGrowth = pushed.load();
        waitForSamples(pushed, pushedAtGrowth + 2 * 6016);
        wrapsAfterGrowth = h.wrapCount() - wrapsAtGrowth;
        for (int i = 0; i < 20000 && asking.verified < 300 && asking.failures == 0; ++i) {
            readOnce(h, 3, pushed, 2400, false, asking);
        }
    });
    std::thread r2([&] {
        waitForSamples(pushed, 3 * 2400);
        for (int i = 0; i < 200000 && other.failures == 0 && (!grown.load() || other.verified < 300); ++i) {
            readOnce(h, 11, pushed, 2400, true, other);
        }
    });
    r1.join();
    r2.join();
    stop.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(h.historyLength(), 6016);
    EXPECT_FALSE(h.swapPending());
    EXPECT_GE(wrapsAfterGrowth, 1) << "the writer wrapped at the longer length";
    for (const ReaderTally* t : {&asking, &other}) {
        EXPECT_EQ(t->failures, 0);
        EXPECT_GE(t->verified, 300) << "lapped " << t->lapped;
    }
}

// ---- block writer and read positions -----------------------------------------

TEST(OldSamplesBlockWriter, PlainBlocksAreHalvedAndMarked) {
    OldSamples h(kNoOwner, 19200, 1);  // 2,400 samples
    std::vector<float> block(100, 1000.0f);
    EXPECT_EQ(h.appendBlock(block.data(), 100, 3), 100);
    EXPECT_EQ(h.markerPosition(3), 100);
    OldSamples::ReadScope scope(h, 0);
    EXPECT_EQ(scope.sample(0), 500);
    EXPECT_EQ(scope.sample(99), 500);
    EXPECT_EQ(scope.sample(100), 0);
}

TEST(OldSamplesBlockWriter, SpectralModeStores896For224AndKeepsTheSine) {
    ASSERT_TRUE(init_fft());
    OwnedStageContext owner;
    OldSamples h(owner, 192000, 4);  // 96,000 samples
    h.setMode(4);
    // A 1 kHz sine at 48 kHz; the history holds it at 192 kHz.
    constexpr double kRate = 48000.0, kFreq = 1000.0, kAmp = 16000.0;
    std::vector<float> x(256 + 224 * 9);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(kAmp * std::sin(2 * std::numbers::pi * kFreq * i / kRate));
    EXPECT_EQ(h.appendBlock(x.data(), 255, 0), 0) << "nothing before a whole frame";
    EXPECT_EQ(h.appendBlock(x.data() + 255, 1, 1), 896);
    int32_t pos = 896;
    for (int f = 0; f < 9; ++f) {
        pos = h.appendBlock(x.data() + 256 + 224 * f, 224, 2);
        EXPECT_EQ(pos, 896 * (f + 2));
    }
    // Away from the first frame, the stored signal is the sine at four times
    // the rate: its dominant period is 192 samples.  Check the zero-lag
    // correlation with a 192 kHz sine of the same frequency (phase fitted).
    OldSamples::ReadScope scope(h, 0);
    double ss = 0, sc = 0, energy = 0;
    const int first = 896 * 3, last = 896 * 9;
    for (int k = first; k < last; ++k) {
        const double v = scope.sample(k);
        ss += v * std::sin(2 * std::numbers::pi * kFreq * k / (4 * kRate));
        sc += v * std::cos(2 * std::numbers::pi * kFreq * k / (4 * kRate));
        energy += v * v;
    }
    const double n = last - first;
    const double fitted = 2 * (ss * ss + sc * sc) / n;  // energy of the fitted sine
    EXPECT_GT(fitted / energy, 0.99) << "the stored stretch is a clean sine";
    EXPECT_GT(std::sqrt(2 * energy / n), 100.0);
}

// A spectral history fed at 48 kHz holds the same sine at 192 kHz, at an
// eighth of its amplitude: a least-squares fit of that sine (amplitude,
// phase, offset) leaves less than -60 dB, from 100 Hz to 15 kHz.
TEST(OldSamplesBlockWriter, SpectralModeHoldsTheSineAtFourTimesTheRateAndAnEighthOfItsAmplitude) {
    ASSERT_TRUE(init_fft());
    OwnedStageContext owner;
    constexpr double kRate = 48000.0, kAmp = 16384.0;  // -6 dBFS
    for (const double hz : {100.0, 1000.0, 5000.0, 10000.0, 15000.0}) {
        SCOPED_TRACE(hz);
        OldSamples h(owner, 192000, 4);
        h.setMode(4);
        std::vector<float> x(24000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(kAmp *
                                      std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
        int32_t end = 0;
        for (size_t i = 0; i < x.size(); i += 1000) end = h.appendBlock(x.data() + i, 1000, 2);
        ASSERT_GT(end, 80000);
        // The last 64,000 stored samples, away from the first frame.
        constexpr int kCount = 64000;
        OldSamples::ReadScope scope(h, 0);
        std::vector<double> v(kCount);
        for (int k = 0; k < kCount; ++k) v[static_cast<size_t>(k)] = scope.sample(end - kCount + k);
        // Normal equations of v ~ a sin + b cos + c at hz / 192 kHz.
        double m[3][4] = {};
        for (int k = 0; k < kCount; ++k) {
            const double w = 2 * std::numbers::pi * hz * k / (4 * kRate);
            const double basis[3] = {std::sin(w), std::cos(w), 1.0};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
                m[r][3] += basis[r] * v[static_cast<size_t>(k)];
            }
        }
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < 3; ++r) {
                if (r == p) continue;
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
            }
        const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
        double residual = 0;
        for (int k = 0; k < kCount; ++k) {
            const double w = 2 * std::numbers::pi * hz * k / (4 * kRate);
            const double e = v[static_cast<size_t>(k)] - (a * std::sin(w) + b * std::cos(w) + c);
            residual += e * e;
        }
        const double amplitude = std::hypot(a, b);
        const double errorDb = 10 * std::log10(residual / kCount / (amplitude * amplitude / 2));
        EXPECT_LT(errorDb, -60.0);
        EXPECT_NEAR(amplitude, kAmp / 8, 0.01 * kAmp / 8);
    }
}

TEST(OldSamplesBlockWriter, ReadPositionIsTheMarkerLessTheDelay) {
    OldSamples h(kNoOwner, 19200, 1);  // 2,400 samples
    std::vector<float> block(1000, 2.0f);
    h.appendBlock(block.data(), 1000, 5);
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 1000);
    h.setRate(1000.0f);
    h.setDelay(0.25f);  // 250 samples
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 750);
    h.setDelay(2.0f);  // 2,000 samples before 1,000: wraps to the end
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 2400 - 1000);
    h.setDelay(0.2506f);  // 250.6 samples round to 251
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 749);
    h.setDelay(std::numeric_limits<float>::quiet_NaN());
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 1000);
    h.setDelay(1e7f);  // ten billion samples: a huge delay counts as none too
    h.setReadPosition(5);
    EXPECT_EQ(h.readPosition(), 1000);
}

// In spectral mode the samples still waiting in the frame count four times.
TEST(OldSamplesBlockWriter, SpectralReadPositionCountsTheWaitingSamplesFourTimes) {
    ASSERT_TRUE(init_fft());
    OwnedStageContext owner;
    OldSamples h(owner, 192000, 4);
    h.setMode(4);
    std::vector<float> x(300, 100.0f);
    EXPECT_EQ(h.appendBlock(x.data(), 300, 6), 896);  // one frame; 32 + 44 wait
    h.setReadPosition(6);
    EXPECT_EQ(h.readPosition(), 896 + 4 * 76);
    h.setRate(192000.0f);
    h.setDelay(0.001f);  // 192 samples
    h.setReadPosition(6);
    EXPECT_EQ(h.readPosition(), 896 + 4 * 76 - 192);
}

// The top bin of the 256-point frame is cleared with those above it: a sine
// on bin 127 leaves only what the frame ramps spread below it.
TEST(OldSamplesBlockWriter, SpectralModeDropsTheTopFrameBin) {
    ASSERT_TRUE(init_fft());
    OwnedStageContext owner;
    OldSamples h(owner, 192000, 4);
    h.setMode(4);
    constexpr double kAmp = 16000.0;
    std::vector<float> x(256 + 224 * 12);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] =
            static_cast<float>(kAmp * std::sin(2 * std::numbers::pi * 127.0 * static_cast<double>(i) / 256));
    const int32_t end = h.appendBlock(x.data(), static_cast<int32_t>(x.size()), 0);
    OldSamples::ReadScope scope(h, 0);
    double energy = 0;
    const int count = 896 * 8;
    for (int k = end - count; k < end; ++k) energy += static_cast<double>(scope.sample(k)) * scope.sample(k);
    const double rms = std::sqrt(energy / count), kept = kAmp / 8 / std::sqrt(2.0);
    EXPECT_LT(rms, 0.3 * kept);  // -20 dB of leakage; kept, the bin would give 0 dB
}

// ---- single values -------------------------------------------------------------

// One value at a time stores what the block writer stores for the same
// values, in plain and in spectral mode, and moves no marker.
TEST(OldSamplesSingleValues, PushesStoreWhatTheBlockWriterStores) {
    ASSERT_TRUE(init_fft());
    OwnedStageContext owner;
    for (const int mode : {1, 4}) {
        SCOPED_TRACE(mode);
        OldSamples blocks(owner, 192000, 4), single(owner, 192000, 4);
        blocks.setMode(mode);
        single.setMode(mode);
        std::vector<float> x(256 + 224 * 5);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(40000.0 * std::sin(0.05 * static_cast<double>(i)));
        x[300] = NAN;
        blocks.appendBlock(x.data(), static_cast<int32_t>(x.size()), 0);
        for (const float v : x) {
            if (mode == 1)
                single.push(v);
            else
                single.pushResampled(v);
        }
        EXPECT_EQ(single.markerPosition(0), 0);
        ASSERT_EQ(single.writePosition(), blocks.writePosition());
        ASSERT_GT(single.writePosition(), 0);
        OldSamples::ReadScope a(blocks, 0), b(single, 0);
        for (int32_t k = 0; k < single.writePosition(); ++k) ASSERT_EQ(a.sample(k), b.sample(k)) << k;
        single.setAllMarkers();
        for (int m = 0; m < 17; ++m) EXPECT_EQ(single.markerPosition(m), single.writePosition());
    }
    // A plain push halves, clips and truncates.
    OldSamples h(kNoOwner, 19200, 1);
    for (const float v : {3.9f, 70000.0f, -70000.0f, INFINITY, NAN}) h.push(v);
    h.pushResampled(-3.9f);
    OldSamples::ReadScope scope(h, 0);
    const int16_t want[] = {1, 32767, -32768, 32767, 0, -1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(scope.sample(k), want[k]) << k;
}

}  // namespace
}  // namespace brevant
