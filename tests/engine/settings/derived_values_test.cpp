// Values the stages take from the settings blocks rather than the raw fields:
// the held AGC target and drive, the multiband drive and band factors, the
// chain's output low-pass, and the curves published at construction.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "engine/settings/stage_settings.h"

namespace brevant {
namespace {

// NaN makes every ordered comparison false, so a clamp built from plain less-than tests could let
// it through. It appears in the tables as an input and not as an expected result, because
// EXPECT_EQ would fail on it: NaN is not equal to itself.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AgcMultibandSettings, TargetAndDriveAreHeldToTheirRanges) {
    struct Case {
        float value;
        float held;
    };
    // Target range 1000 .. 150000; nothing at or below zero reaches the stages.
    const Case targets[] = {{-5.0f, 1000.0f},       {0.0f, 1000.0f},        {kNan, 1000.0f},
                            {999.5f, 1000.0f},      {1000.0f, 1000.0f},     {35000.0f, 35000.0f},
                            {150000.0f, 150000.0f}, {150001.0f, 150000.0f}, {kInf, 150000.0f}};
    // Drive range 1 .. 40; one at or below zero (a host's normalised 0) is
    // none rather than silence.
    const Case drives[] = {{1.0f, 1.0f}, {2.5f, 2.5f},  {40.0f, 40.0f}, {41.0f, 40.0f},  {1e30f, 40.0f},
                           {0.0f, 1.0f}, {-3.0f, 1.0f}, {kNan, 1.0f},   {0.001f, 0.001f}};
    // One object serves every row, so the held values must be worked out from the current field on
    // each call. The comparison is exact: 35000 has to come back as 35000, while 999.5 is lifted
    // to 1000.
    AgcMultibandSettings agc;
    for (const Case& c : targets) {
        agc.target = c.value;
        EXPECT_EQ(agc.heldTarget(), c.held) << "target " << c.value;
    }
    // Low drives are not clamped to 1: 0.001 comes back unchanged, while 0, -3 and NaN give 1. At
    // the top, 41 and 1e30 both give 40.
    for (const Case& c : drives) {
        agc.drive = c.value;
        EXPECT_EQ(agc.heldDrive(), c.held) << "drive " << c.value;
    }
}

// The two records differ in the arguments given to init, and the tests rely on that difference
// when they set the same factors on both. googletest builds a new fixture for each test, so no
// factor carries over from one test to the next.
class Multiband3FactorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        compressor_->init(0, 1, 3, 0);
        enhancer_->init(1, 1, 1, 0);
    }
    std::unique_ptr<Multiband3Settings> compressor_ = std::make_unique<Multiband3Settings>();
    std::unique_ptr<Multiband3Settings> enhancer_ = std::make_unique<Multiband3Settings>();
};

TEST_F(Multiband3FactorsTest, DriveOutsideItsRangeActsAsTheNearestSoundValue) {
    struct Case {
        float drive;
        float effective;
    };
    // Range 1 .. 100; zero, negative and NaN drives are none.
    const Case cases[] = {{-2.0f, 1.0f}, {0.0f, 1.0f},     {kNan, 1.0f},     {1.0f, 1.0f},
                          {6.3f, 6.3f},  {100.0f, 100.0f}, {100.5f, 100.0f}, {kInf, 100.0f}};
    for (const Case& c : cases) {
        compressor_->drive = c.drive;
        EXPECT_EQ(compressor_->effectiveDrive(), c.effective) << "drive " << c.drive;
        // The bands hold their own copy of the drive, so setting the stage's field does not reach
        // them until this call. Left out, the bands would still hold the drive of an earlier row.
        // The copy takes the effective value: 100.5 arrives in each band as 100.
        compressor_->copyBandFactors();
        for (int b = 0; b < Multiband3Settings::kBands; ++b)
            EXPECT_EQ(compressor_->bandSettings[b]->drive, c.effective)
                << "drive " << c.drive << " band " << b;
    }
}

TEST_F(Multiband3FactorsTest, StageFactorsReachEveryBand) {
    // Both records get identical factors, so a difference in the bands afterwards comes from init
    // and not from the inputs.
    for (Multiband3Settings* m : {compressor_.get(), enhancer_.get()}) {
        m->drive = 4.0f;
        m->aggressiveness = 2.0f;
        m->attackMultiplier = 3.0f;
        m->releaseMultiplier = 5.0f;
        m->attackDivisor = 6.0f;
        m->softReleaseMultiplier = 1.5f;
        m->holdMultiplier = 2.0f;  // "Release Hold multiplier"
        m->globalMultiplier = 0.5f;
        m->copyBandFactors();
    }
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        for (const Multiband3Settings* m : {compressor_.get(), enhancer_.get()}) {
            // Both loops run the same assertions, so the trace adds the record and the band number
            // to a failure message.
            SCOPED_TRACE(testing::Message()
                         << (m == enhancer_.get() ? "enhancer" : "compressor") << " band " << b);
            const BandSettings& band = *m->bandSettings[b];
            EXPECT_EQ(band.drive, 4.0f);
            EXPECT_EQ(band.aggressiveness, 2.0f);
            EXPECT_EQ(band.attackMultiplier, 3.0f);
            EXPECT_EQ(band.releaseMultiplier, 5.0f);
            const CompressorBandSettings& comp = *m->compressorBandSettings[b];
            EXPECT_EQ(comp.attackDivisor, 6.0f);
            // The band does not receive the raw factor of 1.5. The expected 3.0 is
            // softReleaseMultiplier 1.5 times holdMultiplier 2.0.
            EXPECT_EQ(comp.softReleaseMultiplier, 3.0f);
        }
        // "Global multiplier" scales the enhancer's band strengths only.
        EXPECT_EQ(enhancer_->compressorBandSettings[b]->expansionAmount, 0.5f) << b;
        // This record was also given a globalMultiplier of 0.5, yet its band strength stays at
        // 1.0.
        EXPECT_EQ(compressor_->compressorBandSettings[b]->expansionAmount, 1.0f) << b;
    }
}

TEST(OutputLowpass, BandpassAndTransmitterLowpasses) {
    // The rows share this object and change just its two low-pass switches. Both are assigned in
    // every row, so no row depends on the one before it. The cut-offs stay at their defaults.
    OutputFilterSettings of;  // 20 kHz band-pass, 15.5 kHz FM, 4.5 kHz AM
    struct Case {
        const char* name;
        bool bandpassOn, fmOn, amOnly, twoOutputs, fmLowpassOn, amLowpassOn;
        float hz;
        bool active;
    };
    // With one output the transmitter's low-pass replaces the band-pass: FM gives 15500 even with
    // the 20000 band-pass on. With two outputs the higher cut-off wins, so 15500 against 20000
    // gives 20000. A missing band-pass counts as 100000, which is why FM with two outputs and no
    // band-pass gives 100000 and still reports active, unlike the "none" row.
    const Case cases[] = {
        {"none", false, false, false, false, true, true, 100000.0f, false},
        {"band-pass", true, false, false, false, true, true, 20000.0f, true},
        {"FM", false, true, false, false, true, true, 15500.0f, true},
        {"FM over the band-pass", true, true, false, false, true, true, 15500.0f, true},
        {"FM, two outputs: the higher", true, true, false, true, true, true, 20000.0f, true},
        {"FM, two outputs, no band-pass", false, true, false, true, true, true, 100000.0f, true},
        {"FM low-pass off", true, true, false, false, false, true, 20000.0f, true},
        {"AM", false, false, true, false, true, true, 4500.0f, true},
        {"AM, two outputs: the higher", true, false, true, true, true, true, 20000.0f, true},
        {"AM low-pass off", false, false, true, false, true, false, 100000.0f, false},
    };
    for (const Case& c : cases) {
        of.fmLowpassOn = c.fmLowpassOn;
        of.amLowpassOn = c.amLowpassOn;
        const OutputLowpass lp = outputLowpassFor(of, c.bandpassOn, c.fmOn, c.amOnly, c.twoOutputs);
        EXPECT_EQ(lp.hz, c.hz) << c.name;
        EXPECT_EQ(lp.active, c.active) << c.name;
    }
    // The two calls with 5 show the second argument deciding the result. For 6 it is true even
    // without that argument, and for 3 it is false even with it.
    EXPECT_TRUE(hasTwoOutputs(4, true));
    EXPECT_TRUE(hasTwoOutputs(5, true));
    EXPECT_FALSE(hasTwoOutputs(5, false));
    EXPECT_TRUE(hasTwoOutputs(6, false));
    EXPECT_FALSE(hasTwoOutputs(3, true));
}

// Comparing field by field lets a failure name the field that differs. A field added to CurveTable
// needs its own line here, or a publish that drops it goes unnoticed.
void expectPublished(const CurveTable& published, const CurveTable& curve, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(published.values, curve.values);
    EXPECT_EQ(published.firstParam, curve.firstParam);
    EXPECT_EQ(published.secondParam, curve.secondParam);
    EXPECT_EQ(published.changeCounter, curve.changeCounter);
    EXPECT_EQ(published.flag, curve.flag);
    EXPECT_EQ(published.valueCount, curve.valueCount);
    EXPECT_EQ(published.gainDb, curve.gainDb);
    EXPECT_EQ(published.marker, curve.marker);
}

// The audio path reads only the published curves: right after construction
// they are the defaults, not empty tables.
TEST(StageSettingsCurves, EveryCurveIsPublishedWithItsDefaults) {
    auto owner = std::make_unique<StageSettings>();
    StageSettings& s = *owner;
    // The side chain is reached through a pointer while the three emphases are members, so the
    // table stores pointers to cover both.
    const struct {
        const char* name;
        const CurveSettings* c;
    } emphases[] = {{"emphasis1", &s.emphasis1},
                    {"emphasis2", &s.emphasis2},
                    {"emphasis3", &s.emphasis3},
                    {"side chain", s.inputAgc.sideChain}};
    for (const auto& e : emphases) {
        expectPublished(e.c->publishedCurve.load(), e.c->curve, e.name);
        // Two all-zero tables would also compare equal, so the fixed counter of 1 shows that the
        // defaults really are in the published table. The checks for 60 and 256 further down do
        // the same for their curves.
        EXPECT_EQ(e.c->publishedCurve.load().changeCounter, 1) << e.name;
    }
    expectPublished(s.equalizer.publishedCurve.load(), s.equalizer.curve, "equalizer");
    expectPublished(s.phaseEqualizer.publishedDelayCurve.load(), s.phaseEqualizer.delayCurve,
                    "phase equalizer");
    EXPECT_EQ(s.phaseEqualizer.publishedDelayCurve.load().firstParam, 60);
    expectPublished(s.bandA.publishedPeqCurve.load(), s.bandA.peqCurve, "bandA");
    expectPublished(s.bandB.publishedPeqCurve.load(), s.bandB.peqCurve, "bandB");
    EXPECT_EQ(s.bandB.publishedPeqCurve.load().valueCount, 256);
    // This walks every entry of bandSettings in the three multiband records, since each band
    // publishes a curve of its own.
    for (const Multiband3Settings* m : {&s.multiband3, &s.multiband5, &s.ravodudUrudezor})
        for (const BandSettings* b : m->bandSettings)
            expectPublished(b->publishedPeqCurve.load(), b->peqCurve, "multiband band");
}

}  // namespace
}  // namespace brevant
