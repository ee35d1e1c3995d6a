// The pages after Multiband 2: Zodudiro Vevad, Bandpass, Bass Boost, the
// singleband compressor and the limiting and clipping pages: their counts and
// order, sampled elements, and the values the pass derives or writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "catalogue/bands/bands_hooks.h"
#include "params/registry_ids.h"
#include "tests/catalogue/bands/bands_support.h"
#include "tests/catalogue/element_readers.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Checks the layout by a running offset: each page must start where the counts of the pages before
// it end. 10228 has to lie 29 elements after 10898 and 10229 46 after it, so an element added to
// one page shifts each later row, and the count of the page that grew is the one to raise.
TEST(BandsLowerPages, PagesFollowMultiband2WithTheirCounts) {
    BandsFixture f;
    // Sub-level, level, number of elements up to the next row's sub-level.
    struct Page {
        int32_t id, level, count;
    };
    const Page pages[] = {
        {10898, 1, 29}, {10228, 1, 17}, {10229, 1, 22}, {10442, 1, 78}, {10450, 2, 7},  {10233, 2, 20},
        {10234, 1, 12}, {10235, 2, 12}, {10236, 2, 35}, {10681, 3, 15}, {10237, 3, 13}, {10238, 3, 17},
        {10239, 3, 11}, {10241, 3, 36}, {10242, 3, 30}, {10243, 3, 16},
    };
    // Multiband 2's last page (Band coupling) has 129 elements.
    int32_t at = f.offsetOf(10801) + 129;
    for (const Page& page : pages) {
        EXPECT_EQ(f.offsetOf(page.id), at) << page.id;
        auto* sub = f.get<PSubLevel>(page.id);
        // Stops the test at a missing page, because the next line goes through the pointer. The
        // offset check above only records a failure and lets the loop go on.
        ASSERT_NE(sub, nullptr) << page.id;
        EXPECT_EQ(sub->getLevel(), page.level) << page.id;
        at += page.count;
    }
    // After the loop the offset has grown by 370, the sum of the counts. As offsets are relative
    // to the start of the section, adding the start gives a list position, and the last page must
    // close the settings exactly with no stray element behind it.
    EXPECT_EQ(f.start + at, f.list->settingsEnd());
    EXPECT_EQ(f.list->count() - f.start, 2907);
    EXPECT_EQ(f.list->at(f.list->settingsEnd() - 1)->getType(), kTypeCopy);
    EXPECT_EQ(f.list->at(f.list->settingsEnd() - 1)->getId(), 10521);
    // The copies of 4103 leave the map with the Vezo Ruva switch.
    EXPECT_EQ(f.offsetOf(4103), 3);
    // Copies are reached by list position here, because a lookup by id does not lead to them: 4103
    // is still found at offset 3 although its copies sit further down.
    EXPECT_EQ(f.list->at(f.start + f.offsetOf(10898) + 2)->getType(), kTypeCopy);
    // Places 278 four elements before 10893. The element halfway between them is the copy checked
    // next.
    EXPECT_EQ(f.offsetOf(278) + 2, f.offsetOf(10893) - 2);
    EXPECT_EQ(f.list->at(f.list->indexOf(278) + 2)->getType(), kTypeCopy);
}

TEST(BandsLowerPages, SampledElementsOfEachPage) {
    BandsFixture f;
    // The last three numbers of a row are a range, and zeros stand where the type has none, as for
    // switches, choices and curves. For 395 the middle number is the limit that engine values are
    // held to: 400.5 and 1e30 both end at 400, not at the third number, 1000. In the captions a
    // doubled percent sign prints one, and the hex escape in the row of 279 ends at the s only
    // because s is no hex digit.
    const Sample samples[] = {
        // Zodudiro Vevad
        {3953, kTypeBool, "Zodudiro Vevad", "Highs On", "ZvevOn", "Zodudiro Vevad|%s", 0, 0, 0},
        {3956, kTypeInt, "Zodudiro Vevad", "Highs - Shape width", "ZvevSW", "Band width|%d", 1, 1024, 4096},
        {4019, kTypeFloat, "Zodudiro Vevad", "Peak Distance Maximum", "ZvevPDX",
         "Peak Distance Maximum|%.0f Hz", 100, 5000, 96000},
        {4018, kTypeFloatDb, "Zodudiro Vevad", "Threshold (gate)", "ZvevNL",
         "Threshold (gate)|%+.2f dB (%.2f%%)", 0, 100, 1000},
        // Bandpass and Bass Boost
        {100, kTypeFloat, "Output Filter", "Highpass filter", "BpHigFrq", "Highpass frequency|%.0f Hz", 0,
         150, 3840000},
        {408, kTypeBool, "Output Filter", "Highpass post filter - avoid artifacts", "BpPost",
         "Reduce post filter artifacts|%s", 0, 0, 0},
        {1884, kTypeBool, "Output Filter", "Lowpass filter before processing", "BbLowPre",
         "Filter before processing (never below 16 kHz)|%s", 0, 0, 0},
        {2857, kTypeFloatDb, "Bass Boost", "Drive", "BbDrive",
         "Drive (higher -> lower output)|%.1f dB (%3.f%%)", 0, 16, 100},
        {251, kTypeFloat, "Bass Boost", "Clip level", "BbClp", "Maximum bass peak level|%3.f%%", 0, 2.5, 10},
        // Singleband Compressor
        {3699, kTypeEnum, "Singleband Compressor 2", "Compressor Type", "Sb12", "Compressor type|%s", 0, 0,
         0},
        {552, kTypeFloatDb, "Singleband Compressor 2", "Threshold level", "Si2Thre",
         "Threshold level|%.2f dB (%.0f)", 520, 131072, 524288},
        {555, kTypeFloat, "Singleband Compressor 2", "Attack (time to drop 86%% in ms)", "Si2Dwn",
         "Attack|%.2f ms", 0, 4000, 10000},
        {2619, kTypeFloat, "Singleband Compressor 2", "Peak bass detection", "Si2PkBS",
         "Bass detection|%.0f Hz", 40, 400, 400},
        {2620, kTypeInt, "Singleband Compressor 2", "Smoothing bass power", "Si2PkBP", "Smooth Bass power|%d",
         0, 5, 10},
        {565, kTypePeq, "Singleband Compressor 2", "PEQ", "Si2PEQ", "PEQ|", 0, 0, 0},
        {284, kTypeFloat, "Singleband Compressor", "Attack speed", "SiUpSp", "upspeed|%7.5f dB/sec/6 dB", 0,
         1, 1},
        {288, kTypeFloatDb, "Singleband Compressor", "AGC RMS style Target RMS level", "SiAgMaxV",
         "RMS style target level|%.2f dB (%.0f)", 0, 100000, 200000},
        // Limiting and clipping
        {10, kTypeBool, "Common", "Hard limit output", "HaEnab", "Hard Limit output|%s", 0, 0, 0},
        {279, kTypeFloat, "Lossy compression output optimization", "Spike Protation pre-emphasis time",
         "LoTime", "Pre-emphasis time|%.2f \xB5s", 0, 30, 100},
        {107, kTypeFloat, "Final Limiter", "Pre-amp", "FiLiAmp", "Adjust volume|%3.f%%", 0.1, 1.5, 25},
        {8, kTypeFloatDb, "Common", "Extra loudness", "LdVal", "Clipper drive (Loudness)|%+.2f dB (%.2fx)",
         0.25, 4, 4},
        {2835, kTypeEnum, "Common", "Extra loudness - Pre-limiter bands", "LdPreBnd", "Bands|%s", 0, 0, 0},
        {419, kTypeFloatDb, "Common", "Extra loudness - De-esser limit", "LdHiDees",
         "De-esser limit|%+.2f dB (%.0f)", 1, 200000, 262144},
        {214, kTypeFloat, "Common", "Bass protection - Clip level", "LdBsFilt",
         "Bass protection: Clip level|%.0f%%", 0, 200, 1000},
        {397, kTypeInt, "Common", "Extra loudness - Clipping strictness", "LdQual", "Strictness (CPU)|%d", 0,
         20, 50},
        {395, kTypeInt, "Common", "Extra loudness - New Bass Protection - Strict clipping frequency 1",
         "LdBsClF1", "Very low bass - Clipping from 0 Hz upto|%d Hz", 0, 400, 1000},
        {410, kTypeInt, "Common", "Extra loudness - Highs vs bass protection - strictness", "LdBsClSt",
         "Allowed highs distortion clipping strictness|%d", 0, 10, 10},
        {3830, kTypeFloat, "Common",
         "Extra loudness - Allow more distortion - Sparkling Highs Highs Brilliance", "LdDisBig",
         "Highs Brilliance|%.1f", 0, 100, 1000},
        {2520, kTypePeq, "Common", "PER", "ClPEQ", "PER|", 0, 0, 0},
        {2589, kTypeBool, "Common", "Extra loudness - Vezizoraze - CPU - faster smoothing", "LdTavrSF",
         "Sloppy smoothing (lower audio quality)|%s", 0, 0, 0},
    };
    for (const Sample& s : samples) expectScaledSample(f.find(s.id), s);
    EXPECT_STREQ(f.find(11034)->captions().text[0], "\"Rules are there to be broken\" - Louder!");
    EXPECT_STREQ(f.find(10243)->captions().text[2], "Tavrin FM");
    EXPECT_STREQ(f.find(10236)->captions().text[1], "Clipper");
}

// A choice has two texts, a caption for display and a shorter one for the settings. Both are
// checked, since changing the wording of the caption must not change what valueToText gives: the
// same choice shows "8 bands" and yields "8".
TEST(BandsLowerPages, ChoicesShowTheirTextsAndStoreTheirSettingsTexts) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        // The working value is not the band count but an exponent one too high: 4 shows 2^3 = 8
        // bands, and 12 further down shows 2^11 = 2048.
        e.stageSettings().clip.preLimiterBands = 4;
        e.stageSettings().iirFilter.highpassOrder = 6;
        e.stageSettings().iirFilter.highpassLinearity = 1;
    });
    auto* bands = f.get<PEnum>(2835);
    EXPECT_EQ(valuePart(bands), "8 bands");
    EXPECT_STREQ(bands->valueToText(0), "8");
    // A change made directly in the engine reaches the elements with load(), while a value set on
    // an element reaches the engine with store(). The tests below rely on these two directions,
    // and a change without its pass stays on its own side.
    f.s().clip.preLimiterBands = 12;
    f.load();
    EXPECT_EQ(valuePart(bands), "2048 bands");
    EXPECT_EQ(valuePart(f.find(379)), "6");
    EXPECT_STREQ(f.find(379)->valueToText(0), "6");
    EXPECT_EQ(valuePart(f.find(243)), "Always phase linear - causes artifacts at lower latency values");
    EXPECT_STREQ(f.find(243)->valueToText(0), "Yes");
}

// Each level is the threshold times 409.6, but never under 0.1: a threshold of 1 gives 409.6, 100
// gives 40960, and 0 would give 0 and is raised to 0.1. The floor and the fallback for a threshold
// that is not a number must hold both when the list is built and in later passes.
TEST(BandsLowerPages, GateLevelsFollowTheThresholdAndKeepTheFloor) {
    struct Case {
        float threshold, level;
    };
    // A threshold that is not a number builds the levels from 1, the gate block's own threshold.
    for (const Case c : {Case{1, 409.6f}, Case{0, 0.1f}, Case{100, 40960},
                         Case{std::numeric_limits<float>::quiet_NaN(), 409.6f}}) {
        BandsFixture f(
            false, [&](BandsTestEngine& e) { e.stageSettings().highsGateLevels.totalLevel = c.threshold; });
        // Bands 1 to 7 are compared; index 0 is left out of the check.
        for (size_t i = 1; i < 8; ++i) EXPECT_FLOAT_EQ(f.s().highsGate.bandLevel[i], c.level) << c.threshold;
    }
    BandsFixture f(false);
    auto* t = f.get<PFloatDb>(4018);
    t->setValue(100);
    // The decibel figure is relative to 100 percent: 100 is 0 dB, and 1 at the end of the test is
    // 20 * log10(0.01) = -40 dB.
    EXPECT_EQ(valuePart(t), "+0.00 dB (100.00%)");
    f.store();
    EXPECT_FLOAT_EQ(f.s().highsGate.bandLevel[3], 40960);
    // A threshold that is not a number: the default (1) drives the levels, the floor holds.
    f.s().highsGateLevels.totalLevel = std::numeric_limits<float>::quiet_NaN();
    // Two structures have a bandLevel field. The one in highsGateLevels is an input for a single
    // band, the one in highsGate is the derived result. An infinite input must not reach the
    // result: band 5 drops to the floor while band 2 keeps 1 * 409.6.
    f.s().highsGateLevels.bandLevel[5] = std::numeric_limits<float>::infinity();
    f.load();
    EXPECT_FLOAT_EQ(f.s().highsGate.bandLevel[2], 409.6f);
    EXPECT_FLOAT_EQ(f.s().highsGate.bandLevel[5], 0.1f);
    t->setValue(1);
    EXPECT_EQ(valuePart(t), "-40.00 dB (1.00%)");
}

// The element shows a factor, the engine holds the part above 1. An extra loudness of 0.5 is shown
// as 1.50x, which is 20 * log10(1.5) = 3.52 dB, and storing takes the 1 off again. Both directions
// have to change together, or the loudness would drift with each pass.
TEST(BandsLowerPages, ClipperDriveIsTheExtraLoudnessPlusOne) {
    struct Case {
        float extra;
        const char* shown;
    };
    for (const Case c :
         {Case{0, "+0.00 dB (1.00x)"}, Case{3, "+12.04 dB (4.00x)"}, Case{0.5f, "+3.52 dB (1.50x)"}}) {
        BandsFixture f(false, [&](BandsTestEngine& e) { e.extraLoudness = c.extra; });
        auto* drive = f.get<PFloatDb>(8);
        EXPECT_FLOAT_EQ(drive->getDefault(), c.extra + 1);
        EXPECT_EQ(valuePart(drive), c.shown);
        // The pass writes d - 1 back.
        EXPECT_FLOAT_EQ(f.engine->extraLoudness.load(), c.extra);
    }
    BandsFixture f(false,
                   [](BandsTestEngine& e) { e.extraLoudness = std::numeric_limits<float>::quiet_NaN(); });
    auto* drive = f.get<PFloatDb>(8);
    EXPECT_FLOAT_EQ(drive->getValue(), 1.0f);
    // Building the list already repairs the engine: the value that is not a number becomes a drive
    // of 1, and 1 - 1 = 0 is written back.
    EXPECT_FLOAT_EQ(f.engine->extraLoudness.load(), 0.0f);
    drive->setValue(2.5f);
    f.store();
    EXPECT_FLOAT_EQ(f.engine->extraLoudness.load(), 1.5f);
    // -0.75 + 1 = 0.25 is the lowest drive in the sampled range of 8, so this is the smallest
    // extra loudness that comes through unchanged.
    f.engine->extraLoudness = -0.75f;
    f.load();
    EXPECT_FLOAT_EQ(drive->getValue(), 0.25f);
    // A drive that is not a number is stored as its default.
    drive->setValue(std::numeric_limits<float>::quiet_NaN());
    f.store();
    // The store corrects the element as well as the engine, so the list does not go on showing a
    // value the engine never got.
    EXPECT_FLOAT_EQ(drive->getValue(), drive->getDefault());
    EXPECT_FLOAT_EQ(f.engine->extraLoudness.load(), drive->getDefault() - 1.0f);
}

// Whole-number settings over float working values: not finite gives the
// default, out of range is limited, then the value is truncated.
TEST(BandsLowerPages, WholeNumberSettingsFromFloatValuesAreCheckedThenTruncated) {
    // Three different outcomes at build: 99.9 is truncated to 99, the value that is not a number
    // falls back to 0, and 1e12 is held to the maximum of 10.
    BandsFixture f(false, [](BandsTestEngine& e) {
        e.stageSettings().clip.strictClippingFreq1 = 99.9f;
        e.stageSettings().clip.strictClippingFreq2 = std::numeric_limits<float>::quiet_NaN();
        e.stageSettings().clip.smoothMidFrequencies = 1e12f;
    });
    auto* f1 = f.get<PInt>(395);
    auto* f2 = f.get<PInt>(396);
    auto* smooth = f.get<PInt>(398);
    EXPECT_EQ(f1->getValue(), 99);
    // The default is taken from the engine value at build, so 99 is what the cases below fall back
    // to when the engine holds no finite number.
    EXPECT_EQ(f1->getDefault(), 99);
    EXPECT_EQ(f2->getValue(), 0);
    EXPECT_EQ(smooth->getValue(), 10);
    struct Case {
        float engine;
        int64_t shown;
    };
    // The order of the checks shows in the results. Minus infinity gives the default 99 and not
    // the minimum 0, so the test for a finite number comes before the limits. The limits have to
    // come before the conversion, because turning 1e30 into an integer is undefined in C++;
    // limited first, it becomes 400.
    for (const Case c : {Case{250.7f, 250}, Case{-3.5f, 0}, Case{400.5f, 400}, Case{1e30f, 400},
                         Case{-std::numeric_limits<float>::infinity(), 99},
                         Case{std::numeric_limits<float>::quiet_NaN(), 99}}) {
        f.s().clip.strictClippingFreq1 = c.engine;
        f.load();
        EXPECT_EQ(f1->getValue(), c.shown) << c.engine;
    }
    f1->setValue(123);
    smooth->setValue(7);
    f.store();
    EXPECT_FLOAT_EQ(f.s().clip.strictClippingFreq1, 123.0f);
    EXPECT_FLOAT_EQ(f.s().clip.smoothMidFrequencies, 7.0f);
    // 99.9 lies within 0 to 400, so it is only truncated and the fallback of 5 is not used.
    EXPECT_EQ(catalogue::wholeSetting(99.9f, 0, 400, 5), 99);
}

TEST(BandsLowerPages, SinglebandMultipliersAndGateFloor) {
    BandsFixture f(false, [](BandsTestEngine& e) {
        StageSettings& s = e.stageSettings();
        s.bandA.aggressiveness = 0.1f;
        s.bandA.attack = 0;
        s.bandA.release = 250;
        s.bandA.gateHigh = 100;
        s.compressorA2.releaseGateStop = 400;
        s.compressorA2.autoFixAttackShape = true;
        s.compressorA2.attackShapeFix = 2.5f;
        s.compressorA2.autoFixReleaseShape = false;
        s.compressorA2.releaseShapeFix = 3.5f;
    });
    // Both multipliers are divided by the aggressiveness: 0.4 / 0.1 = 4 for 554 and 1 / 0.1 = 10
    // for 824. With 2 set on 1888 they become 0.2 and 0.5, and at the lower limit of 0.01 they
    // reach 40 and 100.
    EXPECT_FLOAT_EQ(f.get<PFloat>(554)->displayMultiplier2(), 4.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(824)->displayMultiplier2(), 10.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(555)->displayMultiplier2(), 0.25f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3022)->displayMultiplier2(), 1000000.0f);
    // 1800 divided by the release of 250 gives 7.2.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3025)->displayMultiplier2(), 7.2f);
    // The automatic attack shape is on, so its factor of 2.5 is shown. The release shape is off,
    // so 3023 shows a neutral 1 and ignores the stored 3.5 until 3789 is switched on.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3020)->displayMultiplier2(), 2.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3023)->displayMultiplier2(), 1.0f);
    auto* gate = f.get<PFloat>(556);
    // The gate's high level may not lie below the point where the release gate stops: 100 is
    // raised to 400. Only the value is raised, and the default keeps the 100 the engine started
    // with.
    EXPECT_FLOAT_EQ(gate->getValue(), 400);
    EXPECT_FLOAT_EQ(gate->getDefault(), 100);
    f.get<PFloat>(1888)->setValue(2);
    f.store();
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(554)->displayMultiplier2(), 0.2f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(824)->displayMultiplier2(), 0.5f);
    f.s().bandA.aggressiveness = 0.005f;  // below its range: divides by 0.01
    f.load();
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(824)->displayMultiplier2(), 100.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(554)->displayMultiplier2(), 40.0f);
    f.get<PFloat>(1888)->setValue(2);
    f.store();
    // In the passes the attack time's second multiplier follows the attack, not the release.
    f.get<PFloat>(555)->setValue(1.5f);
    f.store();
    f.load();
    // 3000 / 1.5 = 2000. The release is still 250, so the multiplier of 3025 has to stay at 7.2.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3022)->displayMultiplier2(), 2000.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3025)->displayMultiplier2(), 7.2f);
    // A release of 0 divides by 0.0018; automatic release shape shows the engine's release factor.
    f.get<PFloat>(554)->setValue(0.0f);
    f.get<PBool>(3789)->setValue(true);
    f.store();
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(3025)->displayMultiplier2(), 1000000.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3023)->displayMultiplier2(), 3.5f);
    EXPECT_EQ(f.find(3020)->getWidth(), 100);
    EXPECT_EQ(f.find(2620)->getWidth(), 50);
    EXPECT_FALSE(f.find(2734)->isPresent());
    EXPECT_FALSE(f.find(2734)->getStored());
}

// The curve's gain is 20 * log10(1 + base): a base of 1 doubles the level, which is 6.02 dB, and 2
// gives 9.54 dB. For -1 the logarithm of 0 has no finite value, and the expected gain is 0.
TEST(BandsLowerPages, ControlledDistortionCurveTakesTheBaseGain) {
    struct Case {
        float base, gainDb;
    };
    for (const Case c : {Case{0, 0}, Case{1, 6.0206f}, Case{2, 9.5424f}, Case{-1, 0}}) {
        // Declared ahead of the fixture because the setup callback fills it in while the fixture
        // is being built. It holds the counter from before the list's passes touch the curve.
        int32_t before = 0;
        BandsFixture f(false, [&](BandsTestEngine& e) {
            e.stageSettings().clip.controlledDistortionBase = c.base;
            before = e.stageSettings().clip.perCurve.changeCounter;
        });
        auto* curve = f.get<PPeq>(2520);
        EXPECT_NEAR(f.s().clip.perCurve.gainDb, c.gainDb, 1e-3) << c.base;
        EXPECT_NEAR(curve->gainDb(), c.gainDb, 1e-3) << c.base;
        // The base gain belongs to the current curve only; the default curve must stay at 0 dB.
        EXPECT_FLOAT_EQ(curve->defaultCurve().gainDb, 0.0f);
        // The counter rises by one when the gain really changes. With a gain of 0 nothing changes,
        // and the counter must stand still.
        EXPECT_EQ(f.s().clip.perCurve.changeCounter - before, c.gainDb != 0 ? 1 : 0) << c.base;
        EXPECT_EQ(curve->getWidth(), 200);
    }
}

TEST(BandsLowerPages, ControlledDistortionGainFollowsTheBaseInEveryPass) {
    BandsFixture f(false);
    f.get<PFloat>(2585)->setValue(1);
    f.store();
    // The engine curve takes the gain before the curve's step, the element after it.
    EXPECT_NEAR(f.get<PPeq>(2520)->gainDb(), 6.0206f, 1e-3);
    // A second store with the base unchanged must give the same gain again: it is worked out from
    // the base each time and not added to the previous gain.
    f.store();
    EXPECT_NEAR(f.s().clip.perCurve.gainDb, 6.0206f, 1e-3);
    f.s().clip.controlledDistortionBase = 2;
    f.load();
    EXPECT_NEAR(f.get<PPeq>(2520)->gainDb(), 9.5424f, 1e-3);
}

// 88 and 89 gang the ten attack (45..54) and decay (55..64) speeds.
TEST(BandsLowerPages, LinkedSpeedsFollowTheChangedBand) {
    // The old compressor on: its switches are greyed otherwise.
    BandsFixture f(false, [](BandsTestEngine& e) { e.stageSettings().multiband10.enabled = true; });
    // The gang acts on speeds marked as changed, so the marks left by building or by an earlier
    // step are used up first. Otherwise an old mark on a higher id could win over the speed the
    // test sets next.
    const auto clear = [&] {
        for (int32_t id = 45; id <= 64; ++id) f.find(id)->pollChanged(18);
        f.find(88)->pollChanged(18);
        f.find(89)->pollChanged(18);
    };
    clear();
    f.get<PFloat>(47)->setValue(0.25f);
    f.store();
    // The engine runs with what the list shows (the rows were stored before the gang).
    for (int32_t id = 45; id <= 54; ++id) {
        EXPECT_FLOAT_EQ(f.get<PFloat>(id)->getValue(), 0.25f) << id;
        // Engine index 0 belongs to none of these rows: 45 maps to 1 and 54 to 10. The decay
        // speeds do the same in the other array, with 55 at 1 and 64 at 10.
        EXPECT_FLOAT_EQ(f.s().multiband10.releaseRate[static_cast<size_t>(id - 44)], 0.25f) << id;
    }
    EXPECT_NE(f.get<PFloat>(55)->getValue(), 0.25f);
    EXPECT_NE(f.s().multiband10.attackMix[1], 0.25f);
    // The decay gang over 55..64 into the attack mix; of two changed speeds the higher id wins.
    clear();
    f.get<PFloat>(57)->setValue(0.375f);
    f.get<PFloat>(62)->setValue(0.0625f);
    f.store();
    for (int32_t id = 55; id <= 64; ++id) {
        EXPECT_FLOAT_EQ(f.get<PFloat>(id)->getValue(), 0.0625f) << id;
        EXPECT_FLOAT_EQ(f.s().multiband10.attackMix[static_cast<size_t>(id - 54)], 0.0625f) << id;
    }
    EXPECT_FLOAT_EQ(f.get<PFloat>(45)->getValue(), 0.25f);
    // A change of the switch in the same step leaves the speeds alone.
    clear();
    f.get<PFloat>(58)->setValue(0.125f);
    // The switch ends as it began, yet the step counts as a change of the switch. What matters is
    // that it was touched, not its final value.
    f.get<PBool>(89)->setValue(false);
    f.get<PBool>(89)->setValue(true);
    f.store();
    EXPECT_FLOAT_EQ(f.get<PFloat>(58)->getValue(), 0.125f);
    EXPECT_NE(f.get<PFloat>(57)->getValue(), 0.125f);
    // Switched off: no gang.
    clear();
    f.engine->linkedAttack = 0;
    f.load();
    // The load can mark elements as changed too, so the marks are used up again before the single
    // speed is set.
    clear();
    f.get<PFloat>(50)->setValue(0.5f);
    f.store();
    EXPECT_FLOAT_EQ(f.get<PFloat>(50)->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(49)->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(f.s().multiband10.releaseRate[6], 0.5f);
    EXPECT_FLOAT_EQ(f.s().multiband10.releaseRate[5], 0.25f);
}

// A loaded file's speeds are the file's, whatever the gang switch was
// before: the load's own store pass does not gang them.
TEST(BandsLowerPages, ALoadKeepsTheFilesLinkedSpeeds) {
    TempDir dir("brevant-gang");
    const std::string file = dir.path() + "/gang.bvp";
    BandsFixture f(false);
    // With the gang off, 46 and 49 can take different speeds. The switch is turned on only
    // afterwards, in a step of its own, so the file holds a switch that is on together with speeds
    // that differ.
    f.engine->linkedAttack = 0;
    f.load();
    f.get<PFloat>(46)->setValue(0.3f);
    f.get<PFloat>(49)->setValue(0.7f);
    f.store();
    f.get<PBool>(88)->setValue(true);
    f.store();
    ASSERT_TRUE(f.list->saveSettings(file, kScopeSettingsPart, false, *f.engine));
    float saved[10] = {};
    for (int32_t id = 45; id <= 54; ++id) {
        saved[id - 45] = f.get<PFloat>(id)->getValue();
        // Overwrites all ten speeds so that the load has to bring the saved ones back. If the
        // load's store pass ganged them, one changed speed would spread to all ten and the saved
        // 0.3 and 0.7 could not both survive.
        f.get<PFloat>(id)->setValue(0.125f);
    }
    EXPECT_FLOAT_EQ(saved[1], 0.3f);
    EXPECT_FLOAT_EQ(saved[4], 0.7f);
    EXPECT_NE(saved[0], 0.7f);
    f.store();
    ASSERT_TRUE(f.list->loadSettings(false, file, kScopeSettingsPart, *f.engine));
    for (int32_t id = 45; id <= 54; ++id) {
        const float want = saved[id - 45];
        EXPECT_FLOAT_EQ(f.get<PFloat>(id)->getValue(), want) << id;
        EXPECT_FLOAT_EQ(f.s().multiband10.releaseRate[static_cast<size_t>(id - 44)], want) << id;
    }
}

TEST(BandsLowerPages, DeprecatedElementsHideUnlessShown) {
    for (bool shown : {false, true}) {
        BandsFixture f(false, [&](BandsTestEngine& e) { e.setDeprecatedShown(shown); });
        for (int32_t id : {10233, 10681, 10130}) {
            EXPECT_EQ(f.find(id)->hidesWhenInactive(), !shown) << id;
            // Building sets only whether an element may hide. The condition itself is not yet met
            // at this point, whichever way the deprecated elements are set; a later load evaluates
            // it.
            EXPECT_FALSE(f.find(id)->isHiddenByCondition()) << id;
        }
        for (int32_t id : {212, 213, 214, 215, 436, 437, 438, 439, 2880, 3819, 3699})
            EXPECT_EQ(f.find(id)->hidesWhenInactive(), !shown) << id;
        EXPECT_TRUE(f.get<PBool>(438)->getSecondDefault());
        EXPECT_FALSE(f.get<PBool>(436)->getSecondDefault());
        EXPECT_EQ(f.get<PEnum>(3699)->getSecondDefault(), 1);
    }
    // The later passes take the condition from the page's switch.
    BandsFixture f(false);
    f.load();
    EXPECT_TRUE(f.find(10681)->isHiddenByCondition());
    f.s().clip.preLimiterEnabled = true;
    f.engine->coreSwitchValue(BandsSwitch::kAdvancedClipper) = 1;  // 2833 greyed otherwise
    // The sub-level comes before its switch: the second load sees the switch on.
    f.load();
    f.load();
    EXPECT_FALSE(f.find(10681)->isHiddenByCondition());
}

TEST(BandsLowerPages, UnstoredSettingsAndCoreValues) {
    BandsFixture f(false, [](BandsTestEngine& e) {
        e.coreSwitchValue(BandsSwitch::kRmsStyle) = 1;
        e.preEmphasisTime = 17.5f;
        // A whole number serves as a switch here: 2 reads as on and 0 as off. Storing an element
        // that is on writes 1.
        e.stageSettings().absoluteHighs.followDelossifier = 2;
        e.stageSettings().absoluteHighs.autoDetectHighpass = 0;
    });
    for (int32_t id : {4098, 435, 2588, 2589}) EXPECT_FALSE(f.find(id)->getStored()) << id;
    EXPECT_TRUE(f.find(4055)->getStored());
    EXPECT_TRUE(f.get<PBool>(287)->getValue());
    EXPECT_FLOAT_EQ(f.get<PFloat>(279)->getValue(), 17.5f);
    EXPECT_TRUE(f.get<PBool>(3995)->getValue());
    EXPECT_FALSE(f.get<PBool>(3994)->getValue());
    f.get<PBool>(2588)->setValue(true);
    // Without a store the engine never saw the true set above, so the load puts the engine's false
    // back into the element.
    f.load();
    EXPECT_FALSE(f.get<PBool>(2588)->getValue());
    f.get<PBool>(98)->setValue(true);
    f.get<PBool>(3994)->setValue(true);
    f.store();
    EXPECT_EQ(f.engine->coreSwitchValue(BandsSwitch::kBandpassFilter).load(), 1);
    EXPECT_EQ(f.s().absoluteHighs.autoDetectHighpass, 1);
}

TEST(BandsLowerPages, WidthsFollowTheOperatingMode) {
    BandsFixture f(false);
    struct Case {
        int32_t id, atBuild, mode3, mode4;
    };
    const Case cases[] = {{3956, 100, 50, 50},  {3957, 100, 50, 50}, {3965, 100, 100, 50},
                          {3964, 100, 100, 50}, {3968, 35, 35, 50},  {4019, 35, 35, 50},
                          {3958, 100, 30, 30},  {3020, 100, 100, 50}};
    for (const Case& c : cases) {
        Param* p = f.find(c.id);
        // The width at build is compared first, because applying a layout below changes the same
        // element.
        EXPECT_EQ(p->getWidth(), c.atBuild) << c.id;
        const auto& steps = BandsSection::steps();
        for (const auto& step : steps) {
            // A copy's step carries the id of the element it repeats, so it is skipped and the
            // layout comes from the element's own step.
            if (step.id != c.id || step.kind == catalogue::Kind::kCopy) continue;
            catalogue::applyLayout(p, *step.element, *f.list, 3);
            EXPECT_EQ(p->getWidth(), c.mode3) << c.id;
            catalogue::applyLayout(p, *step.element, *f.list, 4);
            EXPECT_EQ(p->getWidth(), c.mode4) << c.id;
        }
    }
    EXPECT_EQ(f.find(10900)->getHeight(), 355);
    EXPECT_EQ(f.find(10696)->getHeight(), 400);
}

TEST(BandsLowerPages, DisplaysTakeTheEnginesSources) {
    BandsFixture f(false);
    auto* deesser = f.get<PDisplayOne>(10277);
    ASSERT_NE(deesser, nullptr);
    // Compares addresses: the display must read the engine's own history and not a copy that would
    // stop following it.
    EXPECT_EQ(deesser->source(), &f.engine->histories[static_cast<size_t>(BandsHistory::kClipperDeesser)][0]);
    EXPECT_EQ(f.find(10034)->getType(), kTypeDisplayTwo);
    // A two-value meter reads record 0 first and record 1 second.
    auto& clipper = f.engine->histories[static_cast<size_t>(BandsHistory::kAdvancedClipper)];
    for (size_t r = 0; r < 2; ++r) {
        clipper[r].entryDuration = -1.0f;  // the newest entry
        // The two records get different values, 0.25 and 0.5, so that a meter reading them in the
        // wrong order would fail.
        const float v = 0.25f * static_cast<float>(r + 1);
        clipper[r].push(v, v, v);
    }
    auto* pair = f.get<PDisplayTwo>(10034);
    pair->pollChanged(1, 1.0f);
    float values[8];
    pair->readRawValues(1, values, nullptr);
    EXPECT_FLOAT_EQ(values[2], 0.25f);
    EXPECT_FLOAT_EQ(values[3], 0.5f);
    EXPECT_EQ(f.find(10696)->getType(), kTypePreclip);
    auto* in = f.get<PSpectrum>(10900);
    auto* out = f.get<PSpectrum>(10901);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->getChannel(), 0);
    EXPECT_EQ(out->getChannel(), 1);
}

// Every setting of these pages starts from its engine working value, but for
// the few the pass derives (8, 395, 396, 398) or raises (556).
TEST(BandsLowerPages, DefaultsAreTheEnginesWorkingValues) {
    BandsFixture f(false);
    const int32_t first = f.list->indexOf(10898);
    int32_t compared = 0;
    for (const auto& step : BandsSection::steps()) {
        // Steps with no engine field have nothing to compare with, and copies would repeat an id
        // already covered.
        if (step.element->bind.locate == nullptr || step.kind == catalogue::Kind::kCopy) continue;
        Param* p = f.find(step.id);
        if (p == nullptr || f.list->indexOf(step.id) < first) continue;
        const catalogue::FieldRef field = catalogue::locate(step, *f.engine);
        if (auto* x = dynamic_cast<PFloat*>(p)) {
            EXPECT_FLOAT_EQ(x->getDefault(), catalogue::readFloat(field)) << step.id;
        } else if (auto* b = dynamic_cast<PBool*>(p)) {
            EXPECT_EQ(b->getDefault(), catalogue::readSwitch(field)) << step.id;
        } else if (auto* e = dynamic_cast<PEnum*>(p)) {
            EXPECT_EQ(e->getDefault(), catalogue::readInt(field)) << step.id;
        } else if (auto* n = dynamic_cast<PInt*>(p); n != nullptr && !catalogue::isFloatField(field)) {
            EXPECT_EQ(n->getDefault(), catalogue::readInt(field)) << step.id;
        } else {
            continue;
        }
        ++compared;
    }
    // Guards against a test that passes without comparing anything, for instance if the filters
    // above came to skip nearly every step.
    EXPECT_GE(compared, 190);
}

}  // namespace
}  // namespace brevant::testing
