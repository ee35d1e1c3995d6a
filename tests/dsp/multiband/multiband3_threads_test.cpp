// Multiband3's channel passes on the grid, and the band display beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/multiband/multiband3.h"
#include "engine/framework/worker_grid.h"
#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

// Routes grid jobs to one stage. `stage` must be set before the grid gets a job, since runGridJob
// reads jobBase through it without a null check.
struct Jobs : GridJobs {
    Multiband3* stage = nullptr;
    // Codes are matched as offsets from the stage's own jobBase, and the column number is passed
    // on as the channel index. A code that matches neither job returns false and touches nothing.
    bool runGridJob(int code, int, int column) override {
        if (code == stage->jobBase + Multiband3::kSplitJob) {
            stage->processChannel(column);
            return true;
        }
        if (code == stage->jobBase + Multiband3::kGainJob) {
            stage->runBandCompressors(column);
            return true;
        }
        return false;
    }
};

// One context per channel, for up to 8 channels, the widest case tested here. Each owner sits on
// the heap, so it keeps its address when the vector grows.
struct Columns {
    Columns() {
        for (int c = 0; c < 8; ++c) {
            owned.push_back(std::make_unique<OwnedStageContext>());
            set[c] = owned.back()->context();
        }
    }
    std::vector<std::unique_ptr<OwnedStageContext>> owned;
    StageContext set[8];
};

// Planar layout: channel c starts at c * frames. The seed 5 + c differs per channel, so a result
// written to the wrong channel would show in a comparison.
std::vector<float> noise(int frames, int channels, double amplitude) {
    std::vector<float> x(size_t(frames) * channels);
    for (int c = 0; c < channels; ++c)
        testing::fill_noise(x.data() + size_t(c) * frames, frames, amplitude, 5u + c);
    return x;
}

// Factory bands that compress: the grid gives every channel the bytes one
// thread gives it, in both modes.
TEST(Multiband3Grid, GridAndOneThreadGiveTheSameBytes) {
    ASSERT_TRUE(init_fft());
    const int frames = 8 * 4096;
    for (int mode : {1, 2})
        for (int channels : {1, 2, 8}) {
            const auto in = noise(frames, channels, 12000.0);
            std::vector<float> outputs[2];
            // Pass 0 runs with the threaded argument false, pass 1 with true. Settings, stage,
            // grid and contexts are rebuilt for each pass, so no state carries over from one to
            // the other.
            for (int threaded = 0; threaded < 2; ++threaded) {
                auto s = std::make_unique<Multiband3Settings>();
                s->init(0, 1, 3, 0);
                s->mode = mode;
                auto stage = std::make_unique<Multiband3>(false, s.get(), 30);
                Jobs jobs;
                jobs.stage = stage.get();
                WorkerGrid grid(1, jobs);
                grid.startRow(0);
                Columns columns;
                StageBench bench(12, 2048, 44100.0f, channels);
                uint8_t toggle = 0;
                outputs[threaded].resize(in.size());
                bench.run(in.data(), outputs[threaded].data(), frames,
                          [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                              stage->process(columns.set, &grid, 0, threaded == 1, toggle, desc, planes, ch,
                                             nullptr, nullptr);
                          });
                grid.stop();
            }
            // Equal bytes alone would also come from a stage that does nothing, so some sample
            // must differ from the input by more than 100, against noise of amplitude 12000.
            double changed = 0.0;
            for (size_t i = 0; i < in.size(); ++i)
                changed = testing::worse_of(changed, std::fabs(double(outputs[0][i]) - in[i]));
            EXPECT_GT(changed, 100.0) << "the bands compress";
            EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[1].data(), in.size() * sizeof(float)))
                << "mode " << mode << ", " << channels << " channels";
        }
}

// Centres move every block while the display copies the curves in a loop:
// neutral bands still give the input back, and every copy it gets sums to
// the split gain.
TEST(Multiband3Grid, DisplayReadsWhileCurvesChange) {
    ASSERT_TRUE(init_fft());
    const int frames = 16 * 2048;
    const int channels = 2;
    const auto in = noise(frames, channels, 3000.0);
    auto s = std::make_unique<Multiband3Settings>();
    s->init(0, 1, 3, 0);
    s->coupling = 0.0f;
    s->flatness = 0.0f;
    // A ratio of 1 and a ceiling far above the noise amplitude of 3000 leave the bands nothing to
    // reduce.
    for (int b = 0; b < 9; ++b) {
        s->bandSettings[b]->ratio = 1.0f;
        s->bandSettings[b]->peakCeiling = 2000000.0f;
    }
    auto stage = std::make_unique<Multiband3>(false, s.get(), 30);
    Jobs jobs;
    jobs.stage = stage.get();
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    Columns columns;
    std::atomic<bool> done{false};
    std::atomic<int> copies{0}, bad{0};
    std::thread display([&] {
        auto copy = std::make_unique<Multiband3DisplayCurves>();
        while (!done.load()) {
            // A refused or empty copy is simply tried again and counts neither as a copy nor as
            // bad.
            if (!stage->updateBandCurves(*copy) || copy->length == 0) continue;
            copies.fetch_add(1);
            for (int p = 0; p < copy->points; ++p) {
                double sum = 0.0;
                for (int b = 0; b < copy->bandCount; ++b) sum += copy->response[b][p];
                // The tolerance is relative: with a split gain of 2, a sum of 2.00001 is off by
                // 5e-6 and passes, while 2.00004 is off by 2e-5 and counts as bad.
                if (std::fabs(sum / copy->splitGain - 1.0) > 1e-5) bad.fetch_add(1);
            }
        }
    });
    StageBench bench(12, 2048, 44100.0f, channels);
    uint8_t toggle = 0;
    std::vector<float> out(in.size());
    int block = 0;
    bench.run(in.data(), out.data(), frames, [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
        // Both centres differ from the previous callback's, even at the wrap: band 2 steps from
        // 400 to 700 and drops back to 400, band 3 from 2000 to 2400 and back to 2000.
        s->centreHz[2] = 400.0f + 50.0f * float(block % 7);
        s->centreHz[3] = 2000.0f + 100.0f * float(block % 5);
        ++block;
        stage->process(columns.set, &grid, 0, true, toggle, desc, planes, ch, nullptr, nullptr);
    });
    // The flag must be set before the join, or the display loop would never end. The stage
    // outlives the thread that reads it.
    done.store(true);
    display.join();
    grid.stop();
    // Every callback moved the centres, so at most one may go by without a new design.
    EXPECT_GE(stage->designs(), block - 1);
    EXPECT_EQ(bad.load(), 0);
    double e = 0.0, r = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = 2048; i < frames - 4096; ++i) {
            const double d = out[size_t(c) * frames + i] - in[size_t(c) * frames + i];
            e += d * d;
            r += double(in[size_t(c) * frames + i]) * in[size_t(c) * frames + i];
        }
    // -80 dB means error energy below 1e-8 of the signal's, or an RMS ratio of 1e-4. The floor of
    // 1e-300 keeps the logarithm finite when the output matches exactly.
    EXPECT_LT(10.0 * std::log10(std::max(e, 1e-300) / r), -80.0);
}

}  // namespace
}  // namespace brevant
