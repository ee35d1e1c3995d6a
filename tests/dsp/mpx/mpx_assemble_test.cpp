// The multiplex assembly: silence, mono, the subcarrier weighting of the
// stereo modes and the Hilbert single sideband.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/mpx/mpx.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/measure.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::kPi;
using testing::lockIn;

constexpr int kN = 16384;
constexpr double kRate = 192000.0;
constexpr double kBin = kRate / kN;

struct Assembly {
    // With `windows`, blocks overlapping by a quarter that carry the block window.
    explicit Assembly(float pilotLevel = 9.0f, float rdsLevel = 4.5f, bool rdsEncoder = false,
                      BlockWindows* windows = nullptr, SampleSetPool* pool = nullptr) {
        EXPECT_TRUE(init_fft());
        rds->setEnabled(rdsEncoder);
        mpx->pilotLevel = pilotLevel;
        mpx->rdsLevel = rdsLevel;
        planes.assign(2 * kStride, 0.0f);
        BlockDesc d(windows, pool);
        d.exponent = 14;
        d.length = kN;
        d.overlap = 0;
        d.rate = static_cast<float>(kRate);
        if (windows) d.set(14, kN, kN / 4, 0.5f, static_cast<float>(kRate), false);
        mpx->stereoOn = 1;
        mpx->rdsOn = 1;
        mpx->generateBlock(d, *rds, nullptr);
        mpx->generateBlock(d, *rds, nullptr);
    }
    void tone(int channel, double bin, double amplitude, double phase = 0.0) {
        for (int i = 0; i < kN; ++i)
            planes[static_cast<size_t>(channel * kStride + i)] +=
                static_cast<float>(amplitude * std::sin(2.0 * kPi * bin * i / kN + phase));
    }
    float* left() { return planes.data(); }
    void run(bool withRds = true) { mpx->assemble(planes.data(), kStride, kN / 4, 4, false, withRds); }
    double at(double bin) { return lockIn(planes.data(), kN, bin * kBin, kRate).amplitude; }

    static constexpr int kStride = 24576;
    std::unique_ptr<RdsData> rds = std::make_unique<RdsData>();
    std::unique_ptr<Mpx> mpx = std::make_unique<Mpx>();
    std::vector<float> planes;
};

TEST(MpxAssemble, SilenceGivesThePilotAndRdsExactly) {
    for (int mode = 1; mode <= 4; ++mode) {
        for (int filtered = 0; filtered < 2; ++filtered) {
            SCOPED_TRACE(mode * 10 + filtered);
            Assembly a;
            a.mpx->ssbType = mode;
            a.mpx->windowOption = a.mpx->rdsInUse = static_cast<uint8_t>(filtered);
            a.run();
            for (int i = 0; i < kN; ++i) ASSERT_EQ(a.left()[i], a.mpx->auxWhole[i]) << i;
        }
    }
}

// Also where the block window fades the composite addition in and out.
TEST(MpxAssemble, WithoutRdsLeavesOutOnlyTheRdsShare) {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows blockWindows(true, 4, false);
    for (BlockWindows* windows : {static_cast<BlockWindows*>(nullptr), &blockWindows}) {
        SCOPED_TRACE(windows != nullptr);
        Assembly withRds(9.0f, 4.5f, true, windows, pool), without(9.0f, 4.5f, true, windows, pool),
            pilotOnly(9.0f, 0.0f, true, windows, pool);
        for (Assembly* a : {&withRds, &without, &pilotOnly}) a->tone(0, 88, 10000.0);
        withRds.run();
        without.run(false);
        pilotOnly.run();
        double rdsShare = 0.0;
        for (int i = 0; i < kN; ++i) {
            ASSERT_NEAR(without.left()[i], pilotOnly.left()[i], 0.05) << i;
            rdsShare = testing::worse_of(rdsShare, std::abs(double(withRds.left()[i]) - without.left()[i]));
        }
        EXPECT_GT(rdsShare, 100.0);
    }
    SampleSetPool::destroy(pool);
}

TEST(MpxAssemble, MonoLeavesTheSubcarrierBandEmpty) {
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        Assembly a(0.0f, 0.0f);
        a.mpx->ssbType = mode;
        a.mpx->windowOption = a.mpx->rdsInUse = 1;
        for (int c = 0; c < 2; ++c) {
            a.tone(c, 88, 10000.0);   // 1,031 Hz
            a.tone(c, 1280, 5000.0);  // 15,000 Hz
        }
        a.run();
        EXPECT_NEAR(a.at(88), 20000.0, 0.5);
        double worst = 0.0;
        for (double bin = 23000.0 / kBin; bin < 53000.0 / kBin; bin += 7.0)
            worst = std::max(worst, a.at(std::floor(bin)));
        EXPECT_LT(testing::dB(worst / 20000.0), -100.0);
    }
}

// A mono component through the weighting: gain by stereo mode and frequency.
TEST(MpxAssemble, SubcarrierWeightsByStereoMode) {
    struct Case {
        int mode;
        double bin;
        double gain;
    };
    const Case cases[] = {
        {1, 2560, 2.0},  // 30,000 Hz, 8 kHz below the carrier: lower sideband doubled
        {1, 3926, 0.0},  // 46,008 Hz: upper sideband removed
        {1, 853, 1.0},   // 9,996 Hz: below the band
        {1, 5120, 1.0},  // 60,000 Hz: above the band
        {1, 1705, 1.0},  // 19,980 Hz; the band's first bin, 19,992 Hz, is doubled
        {1, 1706, 2.0},
        {1, 4778, 0.0},  // 55,992 Hz: the band's last bin, removed; 56,004 Hz passes
        {1, 4779, 1.0},
        {3, 2432, 1.0},  // 28,500 Hz .. 47,508 Hz flat in mode 3
        {3, 3243, 1.0},
        {3, 4054, 1.0},
        // Other modes: slopes from 25,333 Hz to 37,500 Hz and 38,500 Hz to
        // 50,667 Hz, 2 - x^1.5 and y^1.5.
        {2, 2560, 1.7624},  // x = 0.3836
        {2, 3926, 0.2370},  // y = 0.3829
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100000 + c.bin);
        Assembly a(0.0f, 0.0f);
        a.mpx->ssbType = c.mode;
        a.mpx->windowOption = a.mpx->rdsInUse = 1;
        a.tone(0, c.bin, 1000.0);
        a.tone(1, c.bin, 1000.0);
        a.run();
        EXPECT_NEAR(a.at(c.bin), 2000.0 * c.gain, 1.5);
    }
}

// A left-only tone comes back from the subcarrier by coherent demodulation
// with the stereo carrier as L - R, in phase with the tone, in the plain
// multiplex and in every single-sideband mode (the right channel does not
// swap with the left).
TEST(MpxAssemble, SubcarrierCarriesLeftMinusRight) {
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        Assembly a(0.0f, 0.0f);
        a.mpx->ssbType = std::max(mode, 1);
        a.mpx->windowOption = a.mpx->rdsInUse = mode > 0 ? 1 : 0;
        a.tone(0, 256, 1000.0);  // 3,000 Hz on the left only
        a.run();
        std::vector<float> side(kN);
        for (int i = 0; i < kN; ++i) side[static_cast<size_t>(i)] = 2.0f * a.left()[i] * a.mpx->subWhole[i];
        // The middle half of the block: 128 whole periods, clear of the
        // transform's ends.
        const testing::Tone t = lockIn(side.data() + kN / 4, kN / 2, 3000.0, kRate, kN / 4);
        EXPECT_NEAR(t.amplitude, 1000.0, 2.0);
        EXPECT_NEAR(testing::angleDiff(t.phaseDeg, 0.0), 0.0, 0.1);
    }
}

// One stage switched between the stereo modes weights by the mode of each block.
TEST(MpxAssemble, ModeChangeOnOneStageTakesEffectAtTheNextBlock) {
    Assembly a(0.0f, 0.0f);
    a.mpx->windowOption = a.mpx->rdsInUse = 1;
    for (const int mode : {1, 3, 1, 2}) {
        SCOPED_TRACE(mode);
        a.mpx->ssbType = mode;
        a.planes.assign(2 * Assembly::kStride, 0.0f);
        a.tone(0, 2560, 1000.0);  // 30,000 Hz, mono
        a.tone(1, 2560, 1000.0);
        a.run();
        EXPECT_NEAR(a.at(2560), 2000.0 * (mode == 1 ? 2.0 : mode == 3 ? 1.0 : 1.7624), 1.5);
    }
}

// The two halves assembled apart give the whole block's multiplex, apart
// from the split tables' crossfaded ends.
TEST(MpxAssemble, HalvesGiveTheWholeBlocksMultiplexAwayFromTheEnds) {
    Assembly whole, halves;
    for (Assembly* a : {&whole, &halves}) {
        a->tone(0, 256, 8000.0);
        a->tone(1, 88, 5000.0);
    }
    whole.run();
    const int fade = 128;  // the crossfade at this block size
    for (int segment = 1; segment <= 2; ++segment) {
        SCOPED_TRACE(segment);
        halves.mpx->assembleSegment(segment, halves.left(), halves.left() + Assembly::kStride, kN / 4, 4,
                                    false);
        const int from = segment == 1 ? fade : kN / 2, to = segment == 1 ? kN / 2 : kN - fade;
        for (int i = from; i < to; ++i) ASSERT_EQ(halves.left()[i], whole.left()[i]) << i;
    }
}

// Each half assembled alone weights the subcarrier band as the whole block
// does: a mono tone 8 kHz below the carrier doubled, one 8 kHz above removed.
TEST(MpxAssemble, EachHalfWeightsTheSubcarrierBandAlone) {
    for (int segment = 1; segment <= 2; ++segment) {
        for (const auto& [bin, gain] : {std::pair{2560, 2.0}, std::pair{3926, 0.0}}) {
            SCOPED_TRACE(segment * 10000 + bin);
            Assembly a(0.0f, 0.0f);
            a.mpx->ssbType = 1;
            a.mpx->windowOption = a.mpx->rdsInUse = 1;
            a.tone(0, bin, 1000.0);
            a.tone(1, bin, 1000.0);
            a.mpx->assembleSegment(segment, a.left(), a.left() + Assembly::kStride, kN / 4, 4, false);
            const int start = segment == 2 ? kN / 2 : 0;
            const double level = lockIn(a.left() + start, kN / 2, bin * kBin, kRate, start).amplitude;
            EXPECT_NEAR(level, 2000.0 * gain, 1.5);
        }
    }
}

// A worker's stage that takes the core's block assembles the core's
// multiplex, with and without the RDS share, and starts without a
// correction signal (the clipper's first pass adds it onto the composite).
TEST(MpxAssemble, BeginBlockCarriesTheSourcesSignal) {
    Assembly core(9.0f, 4.5f, true);
    auto worker = std::make_unique<Mpx>();
    worker->stereoOn = worker->rdsOn = 1;
    worker->compositeUsed = 1;
    std::fill(worker->correction, worker->correction + kN, 1000.0f);  // a clipper's, from the last block
    BlockDesc d;
    d.exponent = 14;
    d.length = kN;
    d.overlap = 0;
    d.rate = static_cast<float>(kRate);
    worker->beginBlock(d, *core.mpx);
    EXPECT_EQ(worker->compositeUsed.load(), 0);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(worker->correction[i], 0.0f) << i;
    for (int i = 0; i < kN; ++i) ASSERT_EQ(worker->subPrevious[i], core.mpx->subPrevious[i]) << i;
    for (const bool withRds : {true, false}) {
        SCOPED_TRACE(withRds);
        core.planes.assign(2 * Assembly::kStride, 0.0f);
        core.tone(0, 256, 8000.0);
        core.tone(1, 88, 5000.0);
        std::vector<float> planes = core.planes;
        core.run(withRds);
        worker->assemble(planes.data(), Assembly::kStride, kN / 4, 4, false, withRds);
        for (int i = 0; i < kN; ++i) ASSERT_EQ(planes[static_cast<size_t>(i)], core.left()[i]) << i;
    }
}

TEST(MpxAssemble, HilbertModeSendsTheLowerSidebandOnly) {
    // A sine and a cosine: both parts of each bin go through the transform.
    for (const double phase : {0.0, kPi / 2.0, 1.0}) {
        SCOPED_TRACE(phase);
        Assembly a(0.0f, 0.0f);
        a.mpx->ssbType = 4;
        a.mpx->windowOption = a.mpx->rdsInUse = 1;
        const double carrier = 3243;  // bin-centred carrier, so the block holds whole periods
        for (int i = 0; i < kN; ++i) {
            a.mpx->subWhole[i] = static_cast<float>(std::sin(2.0 * kPi * carrier * i / kN));
            a.mpx->quadWhole[i] = static_cast<float>(std::cos(2.0 * kPi * carrier * i / kN));
        }
        a.tone(0, 256, 1000.0, phase);  // left only, 3,000 Hz
        a.run();
        EXPECT_NEAR(a.at(256), 1000.0, 0.1);
        EXPECT_NEAR(a.at(carrier - 256), 1000.0, 0.1);
        EXPECT_LT(a.at(carrier + 256), 1.0);  // 60 dB down: float transform noise
    }
}

// The clipper flag adds the correction output on the stereo carrier's
// cosine (twice the pilot's phase plus a quarter turn) on the plain
// multiplex; the weighted and Hilbert multiplexes carry none.
TEST(MpxAssemble, ClipperFlagAddsTheCorrectionOnTheCarriersCosine) {
    for (int filtered = 0; filtered < 2; ++filtered) {
        SCOPED_TRACE(filtered);
        Assembly a;
        a.mpx->windowOption = a.mpx->rdsInUse = static_cast<uint8_t>(filtered);
        for (int i = 0; i < kN; ++i) a.mpx->correctionOutput[i] = 1000.0f;
        a.mpx->assemble(a.planes.data(), Assembly::kStride, kN / 4, 4, true, true);
        std::vector<float> added(kN);
        for (int i = 0; i < kN; ++i) added[i] = a.left()[i] - a.mpx->auxWhole[i];
        const testing::Tone c = lockIn(added.data(), kN, 38000.0, kRate);
        if (filtered) {
            EXPECT_LT(c.amplitude, 1e-3);
            continue;
        }
        const testing::Tone pilot = lockIn(a.mpx->auxWhole, kN, 19000.0, kRate);
        EXPECT_NEAR(c.amplitude, 1000.0, 0.5);
        EXPECT_NEAR(testing::angleDiff(c.phaseDeg, 2.0 * pilot.phaseDeg + 90.0), 0.0, 0.1);
        EXPECT_EQ(a.mpx->compositeUsed.load(), 1);
    }
}

}  // namespace
}  // namespace brevant
