// The channels of one compressor worked by two threads at once, as a
// multiband stage does, against the same block run on one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/dynamics/compressor.h"
#include "platform/fft/fft.h"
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
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i)
                    a[size_t(kPlaneStride) * c + i] = (block % 3 ? 9000.0f : 500.0f) * (c + 1) * noise();
            b = a;
            bool toggle = false;
            testing::runBlock(*single, one, a.data(), 2, toggle);

            reset_ss(two.pool());
            ASSERT_TRUE(split->detectPeaks(two.context(), two.desc(), b.data(), 2));
            split->attachTransformSet(set);
            std::thread t1([&] { split->detectChannel(1); });
            split->detectChannel(0);
            t1.join();
            split->linkChannelLevels();
            std::thread t2([&] { split->computeBandGain(0, false); });
            split->computeBandGain(1, false);
            t2.join();
            split->releaseLevelBuffers();
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << block;
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(single->histogramCount[c].load(), split->histogramCount[c].load());
            for (int k = 0; k < Compressor::kHistogramBins; ++k)
                EXPECT_EQ(single->histogram[c][k].load(), split->histogram[c][k].load()) << c << " " << k;
        }
    }
}

}  // namespace
}  // namespace brevant
