// The channels of one compressor worked by two threads at once, as a
// multiband stage does, against the same block run on one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/dynamics/compressor.h"
#include "platform/fft/fft.h"
#include "platform/threads/thread.h"
#include "tests/dsp/dynamics/compressor_test_util.h"

namespace brevant {
namespace {

using testing::CompressorRecords;
using testing::Noise;
using testing::StageBench;

TEST(CompressorThreads, ChannelsOnTwoThreadsGiveTheBytesOfOne) {
    ASSERT_TRUE(init_fft());
    for (bool fast : {false, true}) {
        CompressorRecords r;
        r.band.threshold = 3000.0f;
        r.band.ratio = 4.0f;
        r.band.bs1770Head = 1;  // the detector transforms each channel
        r.comp.fastAttackEnabled = fast;
        r.comp.lookAheadTime = 1.0f;
        // Both objects read the same settings record but keep their own state, so a mismatch
        // points to how the work was split.
        auto single = std::make_unique<Compressor>(&r.comp);
        auto split = std::make_unique<Compressor>(&r.comp);
        StageBench one(12, 2048, 48000.0f, 2), two(12, 2048, 48000.0f, 2);
        // One transform work area per channel for the split object.
        OwnedStageContext columns[2] = {OwnedStageContext(false), OwnedStageContext(false)};
        StageContext set[8];
        for (int c = 0; c < 2; ++c) set[c] = columns[c].context();
        split->attachTransformSet(set);
        Noise noise;
        std::vector<float> a(size_t(kPlaneStride) * 2), b;
        for (int block = 0; block < 12; ++block) {
            // The noise lies in [-1, 1), so with the threshold at 3000 blocks 0, 3, 6 and 9 stay
            // under it (peaks up to 500 and 1000), while the others reach far over it (9000 and
            // 18000). State carried from block to block thus passes from quiet to loud and back.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i)
                    a[size_t(kPlaneStride) * c + i] = (block % 3 ? 9000.0f : 500.0f) * (c + 1) * noise();
            // Copied before runBlock, which works on the planes in place; afterwards `a` already
            // holds the processed signal.
            b = a;
            bool toggle = false;
            testing::runBlock(*single, one, a.data(), 2, toggle);

            reset_ss(two.pool());
            ASSERT_TRUE(split->detectPeaks(two.context(), two.desc(), b.data(), 2));
            split->attachTransformSet(set);
            // The extra thread takes channel 1 here but channel 0 in the gain step below, so both
            // channels change threads between the two steps.
            std::thread t1([&] { split->detectChannel(1); });
            split->detectChannel(0);
            // linkChannelLevels takes no channel and serves the pair, so both detections must have
            // ended before it runs.
            t1.join();
            split->linkChannelLevels();
            std::thread t2([&] { split->computeBandGain(0, false); });
            split->computeBandGain(1, false);
            t2.join();
            split->releaseLevelBuffers();
            // This compares bit patterns, not values: even 0.0 against -0.0 would fail.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << block;
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(single->histogramCount[c].load(), split->histogramCount[c].load());
            for (int k = 0; k < Compressor::kHistogramBins; ++k)
                EXPECT_EQ(single->histogram[c][k].load(), split->histogram[c][k].load()) << c << " " << k;
        }
    }
}

// Chunk-mode band compressors side by side as a multiband stage runs them,
// its two channels on two threads at once with 24 KB stacks: each thread's
// lane groups keep their scratch in storage of their own (none of it on the
// stack), and every compressor gives the bytes, meters and states of its own
// gain on one thread.
TEST(CompressorThreads, ChunkChannelsSideBySideOnTwoSmallStacks) {
    ASSERT_TRUE(init_fft());
    // Nine leaves one over for groups of 2, 4 or 8, so a grouping of such a width also has to
    // handle a group that is not full.
    constexpr int kBands = 9;
    // The compressors keep pointers into these records, and comp.band points into its own record.
    // Holding them by unique_ptr keeps the addresses fixed while the vector grows, and declaring
    // them first lets them outlive the compressors.
    std::vector<std::unique_ptr<CompressorRecords>> records;
    std::vector<std::unique_ptr<Compressor>> lanes, own;
    for (int k = 0; k < kBands; ++k) {
        auto r = std::make_unique<CompressorRecords>();
        r->comp.chunkMode = 1;
        // The settings differ by band, so a value taken from a neighbouring lane would show:
        // trackerSpeed runs from 0.002 to 0.018, transientSpan from 0.004 to 0.036, and bands 0, 3
        // and 6 get the lower transientLimit.
        r->comp.trackerSpeed = 0.002f * float(k + 1);
        r->comp.transientGain = 2.0f;
        r->comp.transientSpan = 0.004f * float(k + 1);
        r->comp.transientLimit = k % 3 == 0 ? 2.0f : 10.0f;
        r->comp.expansionOffset = 0.5f;
        lanes.push_back(std::make_unique<Compressor>(&r->comp));
        own.push_back(std::make_unique<Compressor>(&r->comp));
        records.push_back(std::move(r));
    }
    StageBench bench(12, 2048, 48000.0f, 2), other(12, 2048, 48000.0f, 2);
    Noise noise;
    std::vector<std::vector<float>> pa(size_t(kBands), std::vector<float>(size_t(kPlaneStride) * 2));
    for (int block = 0; block < 6; ++block) {
        reset_ss(bench.pool());
        reset_ss(other.pool());
        for (auto& p : pa)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i)
                    p[size_t(kPlaneStride) * c + i] = (block % 3 ? 9000.0f : 500.0f) * (c + 1) * noise();
        auto pb = pa;
        for (int k = 0; k < kBands; ++k) {
            ASSERT_TRUE(
                lanes[size_t(k)]->detectPeaks(bench.context(), bench.desc(), pa[size_t(k)].data(), 2));
            ASSERT_TRUE(own[size_t(k)]->detectPeaks(other.context(), other.desc(), pb[size_t(k)].data(), 2));
            for (int c = 0; c < 2; ++c) {
                lanes[size_t(k)]->detectChannel(c);
                own[size_t(k)]->detectChannel(c);
            }
            // Done once per compressor before either thread starts, because both threads then work
            // on the same nine compressors.
            lanes[size_t(k)]->prepareChunkTables();
        }
        // The stacks hold 24576 bytes and one array of 4096 floats takes 16384, so two such arrays
        // on a stack would already overflow it.
        Thread threads[2];
        for (int c = 0; c < 2; ++c)
            ASSERT_TRUE(threads[c].start(
                "chunk lanes",
                [&, c] {
                    Compressor* items[kBands];
                    int channels[kBands];
                    // A thread passes its own channel for all nine bands, so the two threads share
                    // compressors but not a channel of one. `c` is captured by value because the
                    // loop moves on while the thread runs.
                    for (int k = 0; k < kBands; ++k) items[k] = lanes[size_t(k)].get(), channels[k] = c;
                    Compressor::computeChunkGainsSideBySide(items, channels, kBands);
                },
                ThreadPriority::Normal, 24 * 1024));
        for (Thread& t : threads) t.join();
        for (int k = 0; k < kBands; ++k) {
            Compressor& x = *lanes[size_t(k)];
            Compressor& y = *own[size_t(k)];
            for (int c = 0; c < 2; ++c) {
                y.computeChunkGain(c);
                ASSERT_EQ(std::memcmp(x.gainArray(c), y.gainArray(c), sizeof(float) * 4096), 0)
                    << "band " << k << " channel " << c << " block " << block;
                ASSERT_EQ(x.displayGain[c].load(), y.displayGain[c].load());
                ASSERT_EQ(x.displayGainFirst[c].load(), y.displayGainFirst[c].load());
                ASSERT_EQ(x.chunkExpansion[c].load(), y.chunkExpansion[c].load());
            }
            // The level buffers go back after the comparisons and before reset_ss starts the next
            // block.
            x.releaseLevelBuffers();
            y.releaseLevelBuffers();
        }
    }
}

}  // namespace
}  // namespace brevant
