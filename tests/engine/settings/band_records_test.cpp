/*
 * Pins the values that curve, band, multiband and clip settings hold after init(), reset() and
 * setDefaults(). Most tests first write odd values, call one of these, then check which fields
 * came back and which were kept. The multiband tests share a fixture that builds three blocks from
 * different init() arguments, and they read the per-band records through the pointers each block
 * holds. Comparisons are exact float matches, so a default that is recomputed with another
 * rounding can fail even when it looks the same in print.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/settings/band_settings.h"
#include "engine/settings/clip_settings.h"
#include "engine/settings/curve_table.h"
#include "engine/settings/multiband3_settings.h"

namespace brevant {
namespace {

// The tables below list nine values, so a smaller kBands stops them compiling, while a larger one
// would leave zeros in the extra entries.
constexpr int kBands = Multiband3Settings::kBands;
using Table = std::array<float, kBands>;

// The fields are made dirty before init(), so a call that skipped values or changeCounter would
// show. setCount64() then moves two fields together, valueCount from 256 to 64 and firstParam from
// 9 to 12, and must leave secondParam at -1.
TEST(CurveTable, InitAndCount64) {
    CurveTable c;
    c.values.fill(3.0f);
    c.changeCounter = 17;
    c.init();
    for (float v : c.values) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(c.firstParam, 9);
    EXPECT_EQ(c.secondParam, -1);
    EXPECT_EQ(c.changeCounter, 0);
    EXPECT_EQ(c.flag, 0);
    EXPECT_EQ(c.valueCount, 256);
    EXPECT_EQ(c.gainDb, 0.0f);
    EXPECT_EQ(c.marker, -2);
    c.setCount64();
    EXPECT_EQ(c.valueCount, 64);
    EXPECT_EQ(c.firstParam, 12);
    EXPECT_EQ(c.secondParam, -1);
}

// clearValues() works on the first valueCount entries but has to bound that count by the table
// itself. The counter goes up once per call, even when no entry is touched.
TEST(CurveTable, ClearingStaysInsideTheTable) {
    CurveTable c;
    c.init();
    c.values.fill(2.0f);
    c.valueCount = 64;
    c.clearValues();
    // With a count of 64 the last cleared index is 63; entry 64 must keep its 2.0.
    EXPECT_EQ(c.values[63], 0.0f);
    EXPECT_EQ(c.values[64], 2.0f);
    EXPECT_EQ(c.changeCounter, 1);
    c.valueCount = 100000;  // a stored count beyond the table
    c.clearValues();
    // Entry 255 still held 2.0 after the first clear, so a zero here shows that the oversized
    // count reached the end of the table.
    EXPECT_EQ(c.values[255], 0.0f);
    c.values.fill(2.0f);
    c.valueCount = -5;
    c.clearValues();
    // A negative count clears nothing, yet the call is still counted: three clears since init()
    // give 3.
    EXPECT_EQ(c.values[0], 2.0f);
    EXPECT_EQ(c.changeCounter, 3);
}

TEST(BandSettings, Reset) {
    BandSettings b;
    b.enabled = b.differenceMonitor = 1;
    b.peqCurve.values.fill(6.0f);
    b.peqCurve.changeCounter = 40;
    b.bs1770Head = b.peqOn = 1;
    b.spareValue = 5.0f;
    b.reset();
    EXPECT_EQ(b.enabled, 0);
    EXPECT_EQ(b.differenceMonitor, 0);
    EXPECT_EQ(b.compressorType, 2);
    for (float g :
         {b.drive, b.aggressiveness, b.attackMultiplier, b.releaseMultiplier, b.outputGain, b.outputTrim})
        EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(b.threshold, 8192.0f);
    EXPECT_EQ(b.knee, 0.5f);
    EXPECT_EQ(b.attack, 30.0f);
    EXPECT_EQ(b.release, 75.0f);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.feedbackMix, 0.0f);
    EXPECT_EQ(b.ratio, 1000.0f);
    EXPECT_EQ(b.highRatio, 1.0f);
    EXPECT_EQ(b.spareValue, 5.0f);  // left alone
    EXPECT_EQ(b.channelSeparation, 1.0f);
    EXPECT_EQ(b.bs1770 + b.bs1770Head + b.bs1770Bass + b.peqOn, 0);
    EXPECT_EQ(b.peakCeiling, 8192.0f);
    EXPECT_EQ(b.gateHigh, 512.0f);
    EXPECT_EQ(b.detectorCap, 1);
    EXPECT_EQ(b.peqCurve.firstParam, 12);
    EXPECT_EQ(b.peqCurve.secondParam, -1);
    EXPECT_EQ(b.peqCurve.marker, -1);
    // The counter must restart instead of growing from 40 to 41. The 1 matches a counter set to
    // zero followed by one counted clear.
    EXPECT_EQ(b.peqCurve.changeCounter, 1);
    // firstParam is 12 here as after setCount64(), but the count stays at 256, so the two fields
    // can't be derived from each other.
    EXPECT_EQ(b.peqCurve.valueCount, 256);
    for (float v : b.peqCurve.values) EXPECT_EQ(v, 0.0f);
}

// GoogleTest builds a new fixture object for each test, so the writes some tests make to these
// blocks don't reach the others.
class Multiband3Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument comes back as storedKind and the third as kindFlags. The first is
        // not the mode field itself: 0 leads to mode 2 and 1 leads to mode 1.
        first_->init(0, 1, 3, 0);
        second_->init(0, 2, 3, 1);
        enhancer_->init(1, 1, 1, 0);
    }
    std::unique_ptr<Multiband3Settings> first_ = std::make_unique<Multiband3Settings>();
    std::unique_ptr<Multiband3Settings> second_ = std::make_unique<Multiband3Settings>();
    std::unique_ptr<Multiband3Settings> enhancer_ = std::make_unique<Multiband3Settings>();
};

TEST_F(Multiband3Test, RecordsAndLinks) {
    for (const Multiband3Settings* m : {first_.get(), second_.get(), enhancer_.get()}) {
        EXPECT_EQ(m->built, 1);
        for (int b = 0; b < kBands; ++b) {
            // ASSERT ends the test on a null pointer, before the lines below dereference it.
            ASSERT_NE(m->bandSettings[b], nullptr);
            ASSERT_NE(m->compressorBandSettings[b], nullptr);
            // The compressor record points at the block's own band record rather than a copy, so a
            // write through band is also seen through bandSettings.
            EXPECT_EQ(m->compressorBandSettings[b]->band, m->bandSettings[b]);
            if (b > 0) {
                EXPECT_NE(m->bandSettings[b], m->bandSettings[b - 1]);
            }
            // Bit value 2 decides whether the second set of compressor records exists: 3 & 2 is
            // non-zero for first_, while 1 & 2 is 0 for enhancer_, whose pointers must stay null.
            if (m->kindFlags & 2) {
                ASSERT_NE(m->compressor2BandSettings[b], nullptr);
                EXPECT_EQ(m->compressor2BandSettings[b]->band, m->bandSettings[b]);
            } else {
                EXPECT_EQ(m->compressor2BandSettings[b], nullptr);
            }
        }
    }
    EXPECT_EQ(enhancer_->kindFlags, 1);
    EXPECT_EQ(first_->kindFlags, 3);
}

TEST_F(Multiband3Test, BlockValues) {
    EXPECT_EQ(first_->mode, 2);
    EXPECT_EQ(second_->mode, 2);
    EXPECT_EQ(enhancer_->mode, 1);
    EXPECT_EQ(first_->storedKind, 1);
    EXPECT_EQ(second_->storedKind, 2);
    EXPECT_EQ(first_->bandCount, 5);
    EXPECT_EQ(second_->bandCount, 7);
    EXPECT_EQ(enhancer_->bandCount, 9);
    // bandCount doesn't shorten the tables: with 5 bands all nine centres are still filled in. The
    // extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(first_->centreHz, (Table{60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000}));
    EXPECT_EQ(second_->centreHz, (Table{40, 130, 330, 860, 2240, 5800, 15000, 20000, 22000}));
    EXPECT_EQ(enhancer_->centreHz, (Table{26, 59, 131, 296, 677, 1575, 3471, 7388, 14765}));

    EXPECT_EQ(first_->flatness, 0.54f);
    EXPECT_EQ(enhancer_->flatness, 0.44f);
    EXPECT_EQ(first_->coupling, 0.4f);
    EXPECT_EQ(enhancer_->coupling, 0.2f);
    EXPECT_EQ(second_->firstFreedom, 0.71f);
    EXPECT_EQ(enhancer_->lastFreedom, 0.61f);
    EXPECT_EQ(enhancer_->globalMultiplier, 1.0f);
    for (const Multiband3Settings* m : {first_.get(), second_.get(), enhancer_.get()}) {
        EXPECT_EQ(m->drive, 1.0f);
        EXPECT_EQ(m->aggressiveness, 1.0f);
        EXPECT_EQ(m->holdMultiplier, 1.0f);
        EXPECT_EQ(m->attackDivisor, 1.0f);
        EXPECT_EQ(m->softReleaseMultiplier, 1.0f);
        EXPECT_EQ(m->steepLeft[4], 32.0f);
        EXPECT_EQ(m->steepRight[8], 32.0f);
        EXPECT_EQ(m->flatTopValue[2], 0.75f);
        EXPECT_EQ(m->protectShapes, 1);
        EXPECT_EQ(m->wideGateSpeed, 4.0f);
        EXPECT_EQ(m->wideGateStop, 0.0f);
        EXPECT_EQ(m->wideGateLevel, 512.0f);
        EXPECT_EQ(m->levelLinkCurved, 1);
        EXPECT_EQ(m->levelLinkWidth[0], 2.5f);
        EXPECT_EQ(m->levelLinkAmount[5], 3.0f);
        EXPECT_EQ(m->levelLinkExponent[8], 2.0f);
        EXPECT_EQ(m->matrixChanged, 1);
        for (int r = 0; r < kBands; ++r) {
            EXPECT_EQ(m->couplingAuto[r], 1);
            EXPECT_EQ(m->couplingNormalize[r], 1);
            // The starting matrix is the identity: [2][2] is 1 and [2][5] is 0.
            for (int c = 0; c < kBands; ++c) EXPECT_EQ(m->couplingMatrix[r][c], r == c ? 1.0f : 0.0f);
        }
    }
}

// Records are checked up to kBands, not bandCount, so those above the 5 or 7 counted bands need
// their defaults too.
TEST_F(Multiband3Test, BandRecordsByLayout) {
    for (int b = 0; b < kBands; ++b) {
        const BandSettings& f = *first_->bandSettings[b];
        EXPECT_EQ(f.threshold, 8192.0f);  // mode-0 block
        EXPECT_EQ(f.knee, 1.0f);
        EXPECT_EQ(f.attack, 4.0f);
        EXPECT_EQ(f.release, 250.0f);
        EXPECT_EQ(f.mode, 0);
        EXPECT_EQ(f.feedbackMix, 1.0f);
        EXPECT_EQ(f.ratio, 3.0f);
        EXPECT_EQ(f.channelSeparation, 0.0f);
        EXPECT_EQ(f.peakCeiling, 2097152.0f);
        EXPECT_EQ(f.peqCurve.firstParam, 12);
        EXPECT_EQ(f.peqCurve.marker, -1);
        EXPECT_EQ(f.peqCurve.changeCounter, 1);

        const BandSettings& e = *enhancer_->bandSettings[b];
        EXPECT_EQ(e.threshold, 16384.0f);  // mode-1 block
        // These hold right after init(). The case with kind -1 and flag 1 in
        // KindDecidesTheBandValues expects mode 1 and separation 0.5 after setDefaults() on
        // first_, so the expectations can't be swapped between the two tests.
        EXPECT_EQ(e.mode, 0);
        EXPECT_EQ(e.feedbackMix, 0.0f);
        EXPECT_EQ(e.channelSeparation, 0.0f);
        EXPECT_EQ(e.release, 250.0f);
    }
    // The lowest two bands are three and two times slower than the rest, and each release is 3.125
    // times its attack, as in 5.625 / 1.8. The values must still match these literals: 0.6f * 3.0f
    // in float lands one step above 1.8f and would fail.
    const Table attack = {1.8f, 1.2f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f};
    const Table release = {5.625f, 3.75f, 1.875f, 1.875f, 1.875f, 1.875f, 1.875f, 1.875f, 1.875f};
    for (int b = 0; b < kBands; ++b) {
        const BandSettings& s = *second_->bandSettings[b];
        EXPECT_EQ(s.attack, attack[b]) << b;
        EXPECT_EQ(s.release, release[b]) << b;
        EXPECT_EQ(s.feedbackMix, 1.0f);
        EXPECT_EQ(s.ratio, 1000.0f);
        EXPECT_EQ(s.channelSeparation, 1.0f);
    }
}

TEST_F(Multiband3Test, CompressorRecords) {
    for (int b = 0; b < kBands; ++b) {
        const CompressorBandSettings& c = *first_->compressorBandSettings[b];
        EXPECT_EQ(c.enabled, 1);
        EXPECT_EQ(c.kind, 2);
        EXPECT_EQ(c.modeFlag, 0);
        EXPECT_EQ(c.lookAheadTime, 0.0f);
        EXPECT_EQ(c.softReleaseStart, 25.0f);
        EXPECT_EQ(c.transientAmount, 1.0f);
        EXPECT_EQ(c.holdFactor, 2.0f);
        EXPECT_EQ(c.expansionOffset, 0.0f);
        const Compressor2BandSettings& c2 = *first_->compressor2BandSettings[b];
        EXPECT_EQ(c2.maxReleaseSpeed, 50.0f);
        EXPECT_EQ(c2.lowpassFilterFrequency, 200.0f);
        EXPECT_EQ(c2.releaseShapeFix, 1.0f);
    }
    // Nine-band enhancer: per-band timing and transient values.
    const Table lookAhead = {4.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.2f, 0.9f, 0.7f, 0.5f};
    const Table amount = {0.88f, 0.88f, 0.88f, 0.88f, 0.88f, 0.86f, 0.84f, 0.82f, 0.80f};
    const Table span = {0.0157f, 0.0078f, 0.0062f, 0.0044f, 0.004f, 0.0032f, 0.0028f, 0.0024f, 0.0018f};
    const Table hold = {2.5f, 2.6f, 2.7f, 2.5f, 2.4f, 2.3f, 2.1f, 1.9f, 1.7f};
    const Table preRise = {0.15f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.85f, 0.9f};
    const Table chunkRelease = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f};
    const Table ratioOffset = {0.15f, 0.15f, 0.13f, 0.1f, 0.1f, 0.1f, 0.13f, 0.33f, 0.5f};
    const Table limit = {3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.3f, 2.9f};
    // The streamed index names the failing band, since one loop checks nine different rows of
    // values.
    for (int b = 0; b < kBands; ++b) {
        const CompressorBandSettings& c = *enhancer_->compressorBandSettings[b];
        EXPECT_EQ(c.kind, -1);
        EXPECT_EQ(c.modeFlag, 1);
        EXPECT_EQ(c.lookAheadTime, lookAhead[b]) << b;
        EXPECT_EQ(c.expansionOffset, 0.2f) << b;
        EXPECT_EQ(c.transientAmount, amount[b]) << b;
        EXPECT_EQ(c.transientOffset, 0.0f) << b;
        EXPECT_EQ(c.transientSpan, span[b]) << b;
        EXPECT_EQ(c.holdFactor, hold[b]) << b;
        EXPECT_EQ(c.preRiseSpeed, preRise[b]) << b;
        EXPECT_EQ(c.chunkReleaseSpeed, chunkRelease[b]) << b;
        EXPECT_EQ(c.levelRatioWeight, 0.4f) << b;
        EXPECT_EQ(c.levelRatioOffset, ratioOffset[b]) << b;
        EXPECT_EQ(c.transientLimit, limit[b]) << b;
        EXPECT_EQ(c.expansionAmount, 1.0f) << b;
    }
}

// The restored values belong to the block's own layout, so bandCount returns to 5 rather than to
// kBands. The call must also follow the pointers and reset the band record and both compressor
// records.
TEST_F(Multiband3Test, SetDefaultsRestoresStoredValues) {
    first_->bandCount = 3;
    first_->enabled = 1;
    first_->differenceListening = 1;
    first_->combineWithPrevious = 1;
    first_->monitor[3] = 1;
    first_->couplingMatrix[2][5] = 0.7f;
    first_->bandSettings[4]->ratio = 12.0f;
    first_->compressorBandSettings[4]->softReleaseStart = 99.0f;
    first_->compressor2BandSettings[4]->limitSpeed = 9.0f;
    first_->setDefaults();
    EXPECT_EQ(first_->bandCount, 5);
    EXPECT_EQ(first_->enabled, 0);
    EXPECT_EQ(first_->differenceListening, 0);
    EXPECT_EQ(first_->combineWithPrevious, 0);
    EXPECT_EQ(first_->monitor[3], 0);
    EXPECT_EQ(first_->couplingMatrix[2][5], 0.0f);
    EXPECT_EQ(first_->bandSettings[4]->ratio, 3.0f);
    EXPECT_EQ(first_->compressorBandSettings[4]->softReleaseStart, 25.0f);
    EXPECT_EQ(first_->compressor2BandSettings[4]->limitSpeed, 4.0f);
}

TEST_F(Multiband3Test, SetDefaultsRestoresTheEnhancerBandRecords) {
    // Flags 1: Compressor-side records only.
    CompressorBandSettings& comp = *enhancer_->compressorBandSettings[2];
    comp.softReleaseStart = 99.0f;
    comp.lookAheadTime = 9.0f;
    comp.band->ratio = 12.0f;
    comp.band->release = 1.0f;
    // comp is a reference held across this call, so setDefaults() has to refill the existing
    // records in place; replacing them would leave it dangling.
    enhancer_->setDefaults();
    EXPECT_EQ(comp.softReleaseStart, 25.0f);
    // 2.5 is the third entry of the enhancer's look-ahead table, so the per-band values come back,
    // not one shared default.
    EXPECT_EQ(comp.lookAheadTime, 2.5f);
    EXPECT_EQ(comp.band->ratio, 3.0f);
    EXPECT_EQ(comp.band->release, 250.0f);
}

// kind and modeFlag act as inputs to setDefaults(), which picks the band values from them. For
// kind 1, raising the flag changes channelSeparation from 0 to 0.5 and look-ahead from 0 to 1,
// with the other checked values unchanged.
TEST_F(Multiband3Test, KindDecidesTheBandValues) {
    struct Case {
        int32_t kind;
        uint8_t modeFlag;
        float threshold, release, ratio, peakCeiling, feedbackMix, channelSeparation;
        int32_t mode;
    };
    // Rows are filled by position, so they must follow the member order of Case, with mode last.
    // The kind 2 row repeats what init() gives first_.
    const Case cases[] = {
        {3, 0, 16384.0f, 250.0f, 1.0f, 24525.0f, 1.0f, 0.0f, 0},
        {1, 0, 1.5f, 50.0f, 3.0f, 2097152.0f, 0.0f, 0.0f, 1},
        {1, 1, 1.5f, 50.0f, 3.0f, 2097152.0f, 0.0f, 0.5f, 1},
        {2, 0, 8192.0f, 250.0f, 3.0f, 2097152.0f, 1.0f, 0.0f, 0},
        {0, 0, 16384.0f, 250.0f, 6.0f, 2097152.0f, 1.0f, 0.0f, 0},
        {-1, 1, 16384.0f, 250.0f, 3.0f, 2097152.0f, 0.0f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        // The same record serves all cases; both inputs are written each time, so no case depends
        // on the one before.
        CompressorBandSettings& comp = *first_->compressorBandSettings[0];
        comp.kind = c.kind;
        comp.modeFlag = c.modeFlag;
        first_->setDefaults();
        const BandSettings& b = *comp.band;
        // The cast prints the uint8_t flag as a number instead of a character.
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flag " << int(c.modeFlag));
        EXPECT_EQ(b.threshold, c.threshold);
        EXPECT_EQ(b.knee, 1.0f);
        EXPECT_EQ(b.attack, 4.0f);
        EXPECT_EQ(b.release, c.release);
        EXPECT_EQ(b.ratio, c.ratio);
        EXPECT_EQ(b.peakCeiling, c.peakCeiling);
        EXPECT_EQ(b.feedbackMix, c.feedbackMix);
        EXPECT_EQ(b.channelSeparation, c.channelSeparation);
        EXPECT_EQ(b.mode, c.mode);
        EXPECT_EQ(comp.lookAheadTime, c.modeFlag ? 1.0f : 0.0f);
    }
}

// Fields fall into three groups: restored on both calls, restored only when the argument is true,
// and kept either way, like the curve values.
TEST(ClipSettings, SetDefaultsKeepsConfigurationUnlessAsked) {
    auto clip = std::make_unique<ClipSettings>();
    clip->init();
    clip->clipDemodulatedAt = 2.0f;
    clip->compositeClippingStrictness = 4;
    clip->compositeAlsoLows = true;
    clip->clippingStrictness = 11;
    clip->imdThreshold = 9.0f;
    clip->perCurve.values[10] = -3.0f;

    clip->setDefaults(false);
    EXPECT_EQ(clip->clippingStrictness, 6);
    EXPECT_EQ(clip->imdThreshold, 3.5f);
    EXPECT_EQ(clip->compositeClippingStrictness, 4);
    EXPECT_TRUE(clip->compositeAlsoLows);
    EXPECT_EQ(clip->perCurve.values[10], -3.0f);

    // This call starts from what the first one left, so strictness going from 4 to 15 is due to
    // the argument alone.
    clip->setDefaults(true);
    EXPECT_EQ(clip->compositeClippingStrictness, 15);
    EXPECT_FALSE(clip->compositeAlsoLows);
    EXPECT_EQ(clip->clipDemodulatedAt, 2.0f);  // leading composite values are never restored
    EXPECT_EQ(clip->perCurve.values[10], -3.0f);
}

}  // namespace
}  // namespace brevant
