// Split passes with the second half on another thread, as the grid runs
// job 41 on column 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "tests/dsp/clip/clip2ch_fixture.h"

namespace brevant {
namespace {

using testing::PairFixture;

// Column 0 on the caller, column 1 on a thread of its own (or on the caller
// when it has none); a throwing column counts as crashed, as the grid's
// crash guard records it.
class Columns final : public ClipColumns {
public:
    // kThread runs column 1 on a std::thread and kNoThread runs both columns in turn on the
    // caller. kThrowing starts the thread but throws before the command, so column 1's half stays
    // undone.
    enum Mode { kThread, kNoThread, kThrowing };
    Columns(Clip2Ch& pair, Mode mode) : pair_(pair), mode_(mode) {}
    void dispatch(int code, int columns, bool) override {
        ASSERT_EQ(code, Clip2Ch::kJob);
        ASSERT_EQ(columns, 2);
        // Cleared for each dispatch, so a crash in one pass is not reported for the next.
        crashed_ = false;
        if (mode_ == kNoThread) {
            pair_.runCommand(0);
            pair_.runCommand(1);
            return;
        }
        // The catch has to sit inside the thread, because an exception that leaves a thread's
        // function ends the program. crashed_ needs no atomic as long as crashed() is asked after
        // join(), which orders the thread's write before that read.
        std::thread t([this] {
            try {
                if (mode_ == kThrowing) throw std::runtime_error("column 1");
                pair_.runCommand(1);
            } catch (const std::exception&) {
                crashed_ = true;
            }
        });
        pair_.runCommand(0);
        t.join();
    }
    bool crashed(int column) const override { return column == 1 && crashed_; }

private:
    Clip2Ch& pair_;
    Mode mode_;
    bool crashed_ = false;
};

// A hot stereo pair: the composite well above the clamp.
void hotPair(PairFixture& f, int seed) {
    // The generator and both filters start anew on each call, so a block depends on its seed alone
    // and two runs can be compared bit for bit.
    uint32_t s = 77u + static_cast<uint32_t>(seed);
    float a = 0, b = 0;
    for (int i = 0; i < f.L; ++i) {
        s = s * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits with their sign, so n1 lies in [-1, 1). The one-pole
        // filter below has a gain of 1 / (1 - 0.97), about 33, at zero frequency, so steps of up
        // to 9000 can build up to slow swings beyond full scale.
        const float n1 = static_cast<float>(static_cast<int32_t>(s) >> 8) / 8388608.0f;
        s = s * 1664525u + 1013904223u;
        const float n2 = static_cast<float>(static_cast<int32_t>(s) >> 8) / 8388608.0f;
        a = 0.97f * a + n1 * 9000.0f;
        b = 0.97f * b + n2 * 9000.0f;
        f.block(0)[i] = a + 8000.0f * std::sin(0.05f * static_cast<float>(i));
        f.block(1)[i] = b - 6000.0f * std::sin(0.031f * static_cast<float>(i));
    }
}

void runAllPasses(PairFixture& f) {
    float* const* b = f.blocks;
    const float* lv = f.level.data();
    f.pair->clipHard4x(b, lv, lv, 32768.0f, false);
    f.pair->clipHard16x(b, lv);
    f.pair->clipShaped4x(b, lv, lv, 32768.0f, 32768.0f, false, 1, 0.0f, 1.0f, false);
    f.pair->clipShaped8x(false, b, lv, 16384.0f, 2, 0.5f, 1.0f, false, false);
    f.pair->clipShaped16x(b, lv, 8192.0f, 2, 1.0f, 6, true, false, 1.0f, false);
}

// Returns channel 0 and then channel 1 of each block in turn, 2 * L floats a block, so the results
// of two modes line up sample for sample.
std::vector<float> splitResult(Columns::Mode mode, int blocks) {
    PairFixture f(10, 48000.0f);
    Columns columns(*f.pair, mode);
    f.pair->multicore = 1;
    f.pair->columns = &columns;
    f.pair->passShare = 2;
    std::vector<float> out;
    // The rate switches every 50 blocks: 0 to 49 run at 48 kHz, 50 to 99 at 44.1 kHz, and so on. A
    // run of 200 blocks sees three switches, while runs of two or three blocks stay at 48 kHz.
    for (int k = 0; k < blocks; ++k) {
        hotPair(f, k);
        // The tables follow the rate now and then.
        f.pair->sampleRate = (k / 50) % 2 ? 44100.0f : 48000.0f;
        // Steps through 1.0, 1.1 and 1.2, so neighbouring blocks run with different scales.
        f.pair->rfLevelScale = 1.0f + 0.1f * static_cast<float>(k % 3);
        runAllPasses(f);
        out.insert(out.end(), f.block(0), f.block(0) + f.L);
        out.insert(out.end(), f.block(1), f.block(1) + f.L);
    }
    return out;
}

TEST(SplitThreads, TwoThreadsGiveTheCallersBits) {
    const std::vector<float> alone = splitResult(Columns::kNoThread, 3);
    const std::vector<float> two = splitResult(Columns::kThread, 3);
    ASSERT_EQ(alone.size(), two.size());
    // Compared as bytes, so a zero of the other sign or a difference in the last bit fails too.
    EXPECT_EQ(0, std::memcmp(alone.data(), two.data(), sizeof(float) * alone.size()));
}

// Column 1 throws at each dispatch, so equal bits mean that its half still gets worked out in full
// once the crash is reported.
TEST(SplitThreads, ACrashedColumnStillGivesAClippedBlock) {
    const std::vector<float> alone = splitResult(Columns::kNoThread, 2);
    const std::vector<float> crashed = splitResult(Columns::kThrowing, 2);
    ASSERT_EQ(alone.size(), crashed.size());
    EXPECT_EQ(0, std::memcmp(alone.data(), crashed.data(), sizeof(float) * alone.size()));
}

TEST(SplitThreads, TwoHundredBlocksWithTableRebuilds) {
    const std::vector<float> out = splitResult(Columns::kThread, 200);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// Series with the channels' lanes against the reference with a hand-over
// for every step: pre-passes, the high band clipped between passes, the
// correction signal; a hot pair, silence and full scale.
struct SeriesCase {
    // prePasses goes to highsGapCount, highBand to advancedBassProtection, and correction is the
    // last argument of runPasses.
    int prePasses;
    bool highBand;
    bool correction;
    int signal;  // 0 hot, 1 silence, 2 full scale
};

// Runs three blocks through runPasses with the two parts of a Clip as the pair's channels. For
// each block it returns both finished channels and then the correction signal, so a difference in
// any of them shows in the comparison.
std::vector<float> seriesVariant(Columns::Mode mode, bool lanes, const SeriesCase& v) {
    PairFixture f(10, 48000.0f);
    auto clip = std::make_unique<Clip>(&f.settings, Clip::kWorkerJob);
    for (int c = 0; c < 2; ++c) {
        Clip1Ch& p = clip->parts[c];
        p.attachBlock(c == 0 ? f.first.context() : f.second.context());
        p.setFftOrder(10);
        p.sampleRate = 48000.0f;
        p.clipLevels = f.level.data();
        std::fill(std::begin(p.spectralCeiling), std::end(p.spectralCeiling), 3e6f);
        // The caps differ between the channels, so using one channel's caps for the other would
        // change the result.
        std::fill(std::begin(p.highsCaps), std::end(p.highsCaps), c == 0 ? 0.15f : 0.25f);
        f.pair->parts[c] = &p;
    }
    Columns columns(*f.pair, mode);
    f.pair->multicore = 1;
    f.pair->channelLanes = lanes ? 1 : 0;
    f.pair->columns = &columns;
    f.pair->highsGapCount = v.prePasses;
    f.pair->highsGapThreshold = 4.0f;
    f.pair->advancedBassProtection = v.highBand ? 1 : 0;
    f.pair->highsDistortionStrictness = 4;
    std::vector<float> scratch(4104, 0.0f), out;
    for (int block = 0; block < 3; ++block) {
        hotPair(f, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < f.L; ++i) {
                if (v.signal == 1) f.block(c)[i] = 0.0f;
                // A square wave that changes sign every 7 samples, with the channels opposite to
                // each other: at i = 0 channel 0 gets -32768 and channel 1 gets 32767.
                if (v.signal == 2) f.block(c)[i] = (i / 7 + c) % 2 ? 32767.0f : -32768.0f;
            }
        for (int i = 0; i < 4 * f.L; ++i)
            f.mpx->correction[i] = 300.0f * std::sin(0.01f * static_cast<float>(i));
        for (int c = 0; c < 2; ++c) std::copy(f.block(c), f.block(c) + f.L, clip->parts[c].workBlocks[0]);
        // The return value is the index of the work block that holds the result, so the output has
        // to be read through k and not from a fixed block.
        const int k = f.pair->runPasses(scratch.data(), true, 0, 0, 6, 1, 0, 0.0f, 0.0f, true, false, true,
                                        v.correction);
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), clip->parts[c].workBlocks[k], clip->parts[c].workBlocks[k] + f.L);
        out.insert(out.end(), f.mpx->correction, f.mpx->correction + 4 * f.L);
    }
    // Three blocks with three high-band runs each. Without this count a case could pass although
    // the high band was never clipped.
    EXPECT_EQ(f.pair->highBandRuns, v.highBand ? 3 * 3 : 0);
    return out;
}

// A split pass series: the passes and channel 1's spectral step (command
// 96) on column 1, on a thread, on the caller and on a throwing column.
TEST(SplitThreads, PassSeriesOnTwoThreadsGivesTheCallersBits) {
    const SeriesCase plain{1, false, false, 0};
    const std::vector<float> alone = seriesVariant(Columns::kNoThread, true, plain);
    const std::vector<float> two = seriesVariant(Columns::kThread, true, plain);
    const std::vector<float> crashed = seriesVariant(Columns::kThrowing, true, plain);
    ASSERT_EQ(alone.size(), two.size());
    EXPECT_EQ(0, std::memcmp(alone.data(), two.data(), sizeof(float) * alone.size()));
    EXPECT_EQ(0, std::memcmp(alone.data(), crashed.data(), sizeof(float) * alone.size()));
}

TEST(SplitThreads, ChannelLanesGiveTheBitsOfAHandOverPerStep) {
    const SeriesCase cases[] = {{1, false, false, 0}, {0, false, false, 0}, {2, true, false, 0},
                                {1, true, true, 0},   {2, true, true, 1},   {1, true, true, 2}};
    // reference and lanes differ in channelLanes alone, lanes and alone only in where column 1
    // runs. The first comparison therefore tests the lanes, the second the threading.
    for (const SeriesCase& v : cases) {
        const std::vector<float> reference = seriesVariant(Columns::kThread, false, v);
        const std::vector<float> lanes = seriesVariant(Columns::kThread, true, v);
        const std::vector<float> alone = seriesVariant(Columns::kNoThread, true, v);
        ASSERT_EQ(reference.size(), lanes.size());
        EXPECT_EQ(0, std::memcmp(reference.data(), lanes.data(), sizeof(float) * lanes.size()))
            << v.prePasses << " " << v.highBand << " " << v.correction << " " << v.signal;
        EXPECT_EQ(0, std::memcmp(alone.data(), lanes.data(), sizeof(float) * lanes.size()))
            << v.prePasses << " " << v.highBand << " " << v.correction << " " << v.signal;
    }
}

}  // namespace
}  // namespace brevant
