// The processing section as built: element count and page order, sampled
// elements of every page, per-band texts, copies, captions, mode widths,
// deprecated flags and display bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "tests/catalogue/catalogue_support.h"
#include "tests/catalogue/element_readers.h"

namespace brevant::testing {
namespace {

// Builds the element list through a Fixture and compares it with expected ids, positions, texts,
// widths and display sources. Every test makes its own Fixture, so nothing carries over from one
// test to the next. Within a test, changes made to the engine through f.s() reach the elements
// with f.load(), and changes made to elements reach the engine with f.store(); derived widths,
// multipliers and conditions are brought up to date by those passes. Whatever the elements read
// while they are built has to be set on the engine before it is moved into the Fixture.
TEST(ProcessingStructure, HasExactlyTheSectionsElements) {
    Fixture f;
    EXPECT_EQ(f.list->count(), 1152);
    EXPECT_EQ(static_cast<int32_t>(ProcessingSection::steps().size()), ProcessingSection::kElementCount);
    // -1 means that no pass has run to its end yet, so building the list does not count as one.
    // After that both kinds of pass must stop at the element count, which shows that their steps
    // and the list stay in line.
    EXPECT_EQ(f.passes.lastEndPosition(), -1);
    f.store();
    EXPECT_EQ(f.passes.lastEndPosition(), 1152);
    f.load();
    EXPECT_EQ(f.passes.lastEndPosition(), 1152);
}

// Page openers and markers at their offsets from the section start,
// counted from the page rows.
TEST(ProcessingStructure, PagesComeInPageOrder) {
    // The offsets also fix how many elements each page has: 10699 at 29 and 10194 at 47 leave 18
    // positions for the page between them. Adding or removing one element therefore shifts every
    // later row of the table.
    Fixture f;
    const struct {
        int32_t id;
        int32_t offset;
    } pages[] = {
        {3936, 0},     {10177, 1},    {10378, 27},   {10710, 28},   {10699, 29},   {10194, 47},
        {10197, 52},   {10199, 70},   {10200, 81},   {10201, 108},  {10202, 117},  {10204, 123},
        {10203, 129},  {10714, 140},  {10764, 141},  {10642, 152},  {10206, 183},  {10711, 217},
        {10712, 218},  {10707, 219},  {10555, 287},  {10570, 324},  {10598, 381},  {10571, 456},
        {10572, 549},  {10563, 606},  {10567, 666},  {10628, 732},  {10231, 807},  {10507, 826},
        {10212, 836},  {10213, 859},  {10214, 877},  {10215, 911},  {10479, 920},  {10633, 928},
        {10217, 948},  {10452, 959},  {10459, 1034}, {10218, 1042}, {10219, 1061}, {10221, 1068},
        {10222, 1079}, {10670, 1102}, {10220, 1141}, {10480, 1145}, {1004, 1151},
    };
    for (const auto& p : pages) EXPECT_EQ(f.offsetOf(p.id), p.offset) << p.id;
    // With 1152 elements the last position is 1151. Reading it from the list itself also shows
    // that the section starts at position 0, as the offset in the table is the same number.
    EXPECT_EQ(f.list->at(1151)->getId(), 1004);
}

TEST(ProcessingStructure, SampledElementsOfEveryPage) {
    Fixture f;
    // A row holds id, type, page, name, key and caption, then the lower limit, upper limit and
    // default. Element 341 ends in 0, 2, 1.2 and shows 1.20x when freshly built. Choices and
    // curves have no limits of their own and carry 0, 0 there. In a caption the bar separates the
    // label from the format of the value.
    const Sample samples[] = {
        {3936, kTypeFloatDb, "Common", "Relative loudness for non-FM", "LdValNor",
         "Relative non-FM loudness|%+.2f dB (%.2fx)", 0.25, 4, 1},
        {2869, kTypeBool, "PNR", "Differenec", "PnDiff", "Difference|%s", 0, 1, 0},
        {10702, kTypeBool, "PNR", "Collect Data", "PnCollec", "Collect Data|%s", 0, 1, 0},
        {2878, kTypeBool, "PNR", "External PNR data available", "PnExtern",
         "External Dehummer data available|%s", 0, 1, 0},
        {353, kTypeInt, "Declipper", "MP3 number of samples", "DcMp3Smp", "MP3 dirty area|%d samples", 0, 100,
         1},
        {375, kTypeFloat, "Declipper", "Tilt maximum adjustment per measurement", "DcTilMov",
         "Max tilt adjustment per measurement|%.1f deg", 0, 1, 0.027777778f},
        {362, kTypeFloat, "Declipper", "Not clipped if below (absolute)", "DcNotBel",
         "Sample not clipped if below|%.0f", 0, 32768, 2040},
        {371, kTypeEnum, "Declipper", "Declip if (type)", "DcIfType", "Declip if|%s", 0, 0, 3},
        {385, kTypeFloatDb, "Declipper", "Veil margin", "DcVeiMar",
         "Clipped if distance to veil is below|%+.2f dB (%.0f%%)", 0, 1, 0.9f},
        {3032, kTypeFloat, "Dequantizer", "Quality", "DqQual",
         "Quality / Precision (increases CPU load)|%3.0f%%", 0, 1, 0.8f},
        {3802, kTypeEnum, "Dequantizer", "Block sizes", "DqSizes", "Block sizes|%s", 0, 0, 2},
        {3977, kTypeBool, "Delossifier",
         "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter - Stronger",
         "DLPrHoTS", "Stronger flutter protection|%s", 0, 1, 0},
        {3980, kTypeFloat, "Delossifier", "Spectral hole filler - Minimum frequency", "DLHF",
         "No reconstruction below|%.0f Hz", 200, 2000, 600},
        {13, kTypeFloatDb, "Noise Gate", "Noise level", "NoisLevl", "Total noise level|%+.2f dB (%.2f%%)", 0,
         10, 1},
        {221, kTypeFloatDb, "Noise Gate", "Relative noise gate level - Band 4", "NoisLvl4",
         "Band {4} noise level|%+.2f dB (%.2f%%)", 0, 10, 1},
        {318, kTypeFloat, "FM Hiss", "FM delay", "FmHiHist", "History size (Response speed)|%.1f sec", 0, 10,
         2.5},
        {450, kTypeFloat, "Singleband Compressor", "BS412 Attack speed", "412Up",
         "BS412 Compressor upspeed|%7.5f dB/sec/6 dB", 0, 1, 2.2565e-05f},
        {7, kTypeFloatDb, "Common", "Post amplifier", "MainPosA", "Post amplifier|%+.2f dB (%.1f%%)", 0, 1,
         1},
        {540, kTypeBool, "Common", "Post amplifier - Limit at 0 dB", "MainPosL", "Don't allow above 0 dB|%s",
         0, 1, 1},
        {2178, kTypeInt, "Ravodud Urudezor 2", "Number of bands", "Mb3Bands", "Bands|%d", 1, 9, 9},
        {2769, kTypeBool, "Ravodud Urudezor 2", "Flat band tops - Protect weird shapes", "Mb3FlatP",
         "Protect|%s", 0, 1, 1},
        {2202, kTypeBool, "Ravodud Urudezor 2", "Monitor", "MbMonito", "Monitor|%s", 0, 1, 0},
        {2272, kTypeFloat, "Ravodud Urudezor 2", "Multiplier - band 9", "XpMult", "Effect strength|x%.2f",
         0.25, 4, 0.8f},
        {2422, kTypeFloat, "Ravodud Urudezor 2", "New method Subtract - band 9", "XpSmR", "Subtract|-%.2f", 0,
         4, 0.5},
        {2352, kTypeFloatInv, "Ravodud Urudezor 2", "Punch rise time - band 9", "XpRsLMul",
         "Rise Time|%.4f s (%.0fHz)", 0.0001f, 0.03f, 0.0018f},
        {2452, kTypeFloatDb, "Ravodud Urudezor 2", "Punch big spike removal - band 9", "XpRsLMul",
         "Reduce for jump above|%.1f dB (x%.1f)", 1, 10, 2.9f},
        {2208, kTypeFloat, "Ravodud Urudezor 2", "Center frequency band 5", "Mb3Frq05", "Frequency|%.0f Hz",
         0, 24000, 677},
        {2215, kTypeFloat, "Ravodud Urudezor 2", "Steepness left band 2", "Mb3Steep",
         "Slope from {1}|%.0f dB/oct", 3, 64, 32},
        {2231, kTypeFloat, "Ravodud Urudezor 2", "Steepness right band 8", "Mb3Steep",
         "Slope to {9}|%.0f dB/oct", 3, 64, 32},
        {2248, kTypeEnum, "Ravodud Urudezor 2", "Detection type band 5", "NDDete", "Detection type|%s", 0, 0,
         0},
        {2659, kTypeInt, "Ravodud Urudezor 2", "Smoothing bass power band 9", "NDPkBP",
         "Smooth Bass power|%d", 0, 5, 3},
        {4102, kTypeBool, "Phase Rotator", "All Phase effects Enabled", "PhEnable", "All phase effects|%s", 0,
         1, 1},
        {333, kTypeInt, "Phase Rotator", "Low latency look ahead samples", "MbIAhead",
         "Low Latency Look ahead (increases latency)|%d samples", 0, 100, 32},
        {1895, kTypePeq, "Phase Equalizer", "PEQ", "PhEqPeq", "PEQ|", 0, 0, 0},
        {27, kTypeFloatDb, "Pre Compressor", "Maximum volume - Band 1", "AgTarget",
         "AGC Target output level|%+4.2f dB (%6.f)", 1000, 150000, 35000},
        {30, kTypeFloat, "Pre Compressor", "Attack speed - Band 3", "AgUp_B03",
         "Band 3 upspeed|%7.5f dB/sec/6 dB", 0, 1, 2.096e-06f},
        {2594, kTypeEnum, "Pre Compressor", "AGC block size", "AgBLat", "Block size|%s", 0, 0, 16384},
        {1548, kTypePeq, "Pre Compressor", "PEQ", "AgPEQ", "PEQ|", 0, 0, 0},
        {2753, kTypeFloat, "Pre Compressor", "New style highs AGC - increase release speed", "AgSepHIR",
         "Boost release|%.1f", 1, 100, 10},
        {341, kTypeFloatDb, "Pre Compressor Bass", "Maximum relative volume", "AbRelMax",
         "Target output level|%+4.2f dB (%.2fx)", 0, 2, 1.2f},
        {1265, kTypeFloat, "Post Agc Compressor", "Attack (time to drop 86%% in ms)", "PACDwn",
         "Attack|%.2f ms", 0, 4000, 4},
        {3709, kTypeEnum, "Post Agc Compressor", "Compressor Type", "PA12", "Compressor type|%s", 0, 0, 2},
        {1268, kTypeFloatDb, "Post Agc Compressor", "Limit level", "PACLim", "Limit level|%+.2f dB", 0.1f,
         2097152, 2097152},
        {2616, kTypeInt, "Post Agc Compressor", "Smoothing bass power", "PACPkBP", "Smooth Bass power|%d", 0,
         5, 3},
        {1275, kTypePeq, "Post Agc Compressor", "PEQ", "PACPEQ", "PEQ|", 0, 0, 0},
        {14, kTypeBool, "Stereo", "Enabled", "StEnable", "Stereo enhancements|%s", 0, 1, 1},
        {17, kTypeFloat, "Stereo", "AZIMUTH limit", "StAzLim", "AZIMUTH limit|%.0f \xB5m", 0, 100, 60},
        {24, kTypeFloat, "Stereo", "Mono or stereo only", "StImStSt", "Mono or stereo only|%+3.f%%", -1, 1,
         0},
        {2828, kTypeFloat, "Stereo Delay", "Peak detection method 1 release speed", "StDlMETH",
         "Fadeout|%.7f", 0.0000001f, 0.001f, 0.00004f},
        {97, kTypeFloat, "Channel Delay", "Left Delay", "StAzChan", "Channel delay (left)|%.3f msec", -0.1f,
         0.1f, 0},
        {1004, kTypePeq, "Equalizer", "PEQ", "EqPeq", "PEQ|", 0, 0, 0},
    };
    for (const Sample& s : samples) expectSample(f.find(s.id), s);
    // The micro sign is the single byte 0xB5.
    EXPECT_NE(std::strchr(f.find(18)->captions().text[0], '\xB5'), nullptr);
    // Choices keep their table order and texts.
    auto* detection = f.get<PEnum>(1532);
    // This has to stop the test, because the lines below read the entries at index 1 and 2.
    ASSERT_EQ(detection->optionCount(), 3);
    // The position of a choice is not its value: the entry at index 1 carries the value 4. Code
    // that stores or compares a choice must go through the value.
    EXPECT_EQ(detection->optionValue(1), 4);
    // A choice has two texts, a short one for settings and a longer one for display. Changing the
    // short one would change what a settings text has to say to select it.
    EXPECT_STREQ(detection->optionSettingsText(2), "RMS");
    EXPECT_STREQ(detection->optionText(2), "RMS (compatibility mode)");
    EXPECT_STREQ(detection->valueToText(0), "RMS");
}

TEST(ProcessingStructure, RepeatedRowsFormatTheirTexts) {
    Fixture f;
    // Noise gate: level and display alternate for bands 1 to 7.
    const int32_t first = f.offsetOf(218);
    // The level of band n is at first + 2(n - 1) and its display directly behind it. Band 3 gives
    // first + 4 and first + 5, with the ids 220 and 10335.
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(f.list->at(first + 2 * (n - 1))->getId(), 217 + n);
        EXPECT_EQ(f.list->at(first + 2 * (n - 1) + 1)->getId(), 10332 + n);
    }
    // Nothing for a band 0 or a band 8: the heading before, a break after.
    EXPECT_EQ(f.list->at(first - 1)->getId(), 10084);
    // Seven pairs fill first to first + 13, so first + 14 is the first position behind them.
    EXPECT_EQ(f.list->at(first + 14)->getType(), kTypeBr);
    // 217 and 10332 are the ids the two formulas would give for n = 0, so a loop that started one
    // band too early would show up here.
    EXPECT_EQ(f.find(217), nullptr);
    EXPECT_EQ(f.find(10332), nullptr);
    // Steepness: no 2214, no 2232; one empty cell in the first and last row.
    EXPECT_EQ(f.find(2214), nullptr);
    // A left slope has the id 2213 + n and a right slope 2223 + n. The lowest band has no lower
    // neighbour and band 9 no upper one, which leaves out 2213 + 1 and 2223 + 9.
    EXPECT_EQ(f.find(2232), nullptr);
    // A full row is frequency, left slope, right slope. In row 1 the blank stands in the place of
    // the left slope, one behind the frequency; in row 9 it stands in the place of the right
    // slope, two behind.
    EXPECT_EQ(f.list->at(f.offsetOf(2204) + 1)->getType(), kTypeEmpty);
    EXPECT_EQ(f.list->at(f.offsetOf(2204) + 1)->getWidth(), 90);
    EXPECT_EQ(f.list->at(f.offsetOf(2212) + 2)->getType(), kTypeEmpty);
    // The number in braces is the neighbouring band, not the band of the element: the left slope
    // of band 2 names band 1, and the right slope of band 1 names band 2. Text 1 is a second
    // wording of the caption beside text 0.
    EXPECT_STREQ(f.find(2215)->captions().text[1], "From {1}|%.0f dB/oct");
    EXPECT_STREQ(f.find(2224)->captions().text[0], "Slope to {2}|%.0f dB/oct");
    EXPECT_STREQ(f.find(2212)->hostNames().name, "Mb3Frq09");
    // The AGC grid: group labels in the captions, row numbers in keys and host names.
    EXPECT_STREQ(f.find(29)->captions().text[1], "Up1+2|%5.7f dB/sec/6 dB");
    EXPECT_STREQ(f.find(32)->captions().text[1], "Down3|%7.5f dB/sec/6 dB");
    EXPECT_STREQ(f.find(31)->hostNames().name, "AgDn_B01");
    EXPECT_EQ(f.offsetOf(29) - f.offsetOf(254), 1 + 1 + 6 + 1);
    // Every band row of a common band page begins with a frequency copy that takes no room.
    const int32_t row = f.offsetOf(2264) - 1;
    // A copy answers getId() with the id of the element it stands for, so only the type tells the
    // two apart. Here the id is 2204, the frequency of band 1, although the copy sits on another
    // page.
    EXPECT_EQ(f.list->at(row)->getType(), kTypeCopy);
    EXPECT_EQ(f.list->at(row)->getId(), 2204);
    EXPECT_EQ(f.list->at(row)->getWidth(), 0);
    EXPECT_EQ(f.list->at(row)->getSpacing(), 54);
    EXPECT_FALSE(f.list->at(row)->isClickable());
}

TEST(ProcessingStructure, CopiesResolveToTheirElements) {
    Fixture f;
    int copies = 0;
    // The walk goes by position, because a lookup by id gives the element and would not reach its
    // copies.
    for (int32_t pos = 0; pos < f.list->count(); ++pos) {
        Param* p = f.list->at(pos);
        if (p->getType() != kTypeCopy) continue;
        ++copies;
        Param* target = f.find(p->getId());
        // Elements of the bands section (828, 98, ...) come later.
        if (target != nullptr) {
            // A copy of a copy would leave the lookup without a real element behind it. A null
            // target is allowed, as some copied elements are not part of this list.
            EXPECT_NE(target->getType(), kTypeCopy) << p->getId();
        }
    }
    // Without a lower bound the loop above would also pass on a list with no copies at all.
    EXPECT_GT(copies, 100);
    // Created before their elements, still found as the elements.
    EXPECT_EQ(f.find(2868)->getType(), kTypeBool);
    EXPECT_EQ(f.find(10395)->getType(), kTypeDcWave);
    // The id 2745 maps to the Power Bass setting, not its Power Highs copy.
    EXPECT_EQ(f.find(2745)->getType(), kTypeBool);
    // The setting comes first in the list, so this pins the order of the two Power pages as well
    // as the id lookup.
    EXPECT_LT(f.offsetOf(2745), f.offsetOf(2748));
    // Overview copies follow the list's unlocked byte; stereo overview copies are left alone.
    f.list->setConfigUnlocked(false);
    // The unlocked byte is only state of the list; a pass has to run before the copies take it
    // over as enabled or greyed.
    f.load();
    EXPECT_FALSE(f.list->at(f.offsetOf(10978) + 1)->isEnabled());
    EXPECT_TRUE(f.list->at(f.offsetOf(10267) + 1)->isEnabled());
    EXPECT_TRUE(f.list->at(f.offsetOf(10267) + 1)->isEnabled());
    f.list->setConfigUnlocked(true);
    f.load();
    // Unlocking has to undo the greying, so the pass must set the state both ways and not just
    // switch it off.
    EXPECT_TRUE(f.list->at(f.offsetOf(10978) + 1)->isEnabled());
}

TEST(ProcessingStructure, QuotedCaptionsFormatExactly) {
    Fixture f;
    EXPECT_EQ(valuePart(f.find(1262)), "12.54 dB (x4.24)");
    EXPECT_EQ(valuePart(f.find(1265)), "1.00 ms");
    EXPECT_EQ(valuePart(f.find(3710)), "37500.000 dB/s");
    // Decibels are 20 log10 of the value over a reference, here 32768. The default of 2097152 is
    // 64 times that, which gives +36.12 dB.
    EXPECT_EQ(valuePart(f.find(1268)), "+36.12 dB");
    EXPECT_EQ(valuePart(f.find(1264)), "20.00 ms");
    EXPECT_EQ(valuePart(f.find(3716)), "1800.000 dB");
    EXPECT_EQ(valuePart(f.find(1533)), "25.00 ms");
    // The mirror image of the limit level: 512 is 32768 / 64, hence the same figure with a minus
    // sign.
    EXPECT_EQ(valuePart(f.find(1266)), "-36.12 dB (512)");
    // The logarithm of 0 has no finite value, so a level of 0 is shown as -99.0 dB.
    EXPECT_EQ(valuePart(f.find(3722)), "-99.0 dB (0)");
    // Here the reference is 1, as the value is a plain factor: 20 log10(1.2) is 1.58.
    EXPECT_EQ(valuePart(f.find(341)), "+1.58 dB (1.20x)");
    EXPECT_EQ(valuePart(f.find(2817)), "-6 dB (50%)");
    EXPECT_EQ(valuePart(f.find(27), 1), "-7.92 dB");
    EXPECT_EQ(valuePart(f.find(274), 1), "-44.61 dB");
    EXPECT_EQ(valuePart(f.find(10703)), "");
    // A rise time shows with its frequency, 0.5 / t.
    f.get<PFloat>(2344)->setValue(0.03f);
    // 0.5 / 0.03 is 16.67, which the format without decimals rounds to 17.
    EXPECT_EQ(valuePart(f.find(2344)), "0.0300 s (17Hz)");
    // Aggressiveness 2 halves the release-side multipliers at the next pass.
    f.get<PFloat>(1885)->setValue(2.0f);
    // The multipliers are worked out during a pass, so a changed setting does not alter the texts
    // of other elements until the store has run.
    f.store();
    // The multiplier of 1264 is 0.4 over the aggressiveness. It falls from 0.4 to 0.2, so the same
    // setting reads 10.00 ms where it read 20.00 ms before.
    EXPECT_EQ(valuePart(f.find(1264)), "10.00 ms");
    EXPECT_EQ(valuePart(f.find(1533)), "12.50 ms");
    // An attack of 0 gives the maximum-speed multiplier 3000 / 0.003.
    f.get<PFloat>(1265)->setValue(0.0f);
    f.store();
    // The attack time is a divisor here, and its lower bound of 0.003 keeps a setting of 0 from
    // dividing by zero.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3710)->displayMultiplier2(), 1000000.0f);
    f.get<PFloat>(1264)->setValue(0.0f);
    f.store();
    // The release side has the same top speed: a release time of 0 gives 3716 the multiplier that
    // an attack of 0 gives 3710.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3716)->displayMultiplier2(), 1000000.0f);
    // The aggressiveness divides by no less than 0.01, also below its range.
    for (const float a : {0.05f, 0.001f}) {
        f.get<PFloat>(1885)->setValue(a);
        f.store();
        // An aggressiveness of 0.05 is used as it is and gives 1 / 0.05 = 20. One of 0.001 is
        // raised to 0.01 and gives 100 instead of 1000.
        EXPECT_FLOAT_EQ(f.get<PFloat>(1533)->displayMultiplier2(), 1.0f / std::max(a, 0.01f)) << a;
        // The same bound applies here: 0.4 / 0.05 is 8 and 0.4 / 0.01 is 40.
        EXPECT_FLOAT_EQ(f.get<PFloat>(1264)->displayMultiplier2(), 0.4f / std::max(a, 0.01f)) << a;
    }
}

// A curve element takes the display range, point count, flag and combine mode of its table.
TEST(ProcessingStructure, CurvesTakeTheirTablesParameters) {
    auto engine = std::make_unique<DetachedEngine>();
    // The table is filled before the Fixture takes the engine, because no pass runs in this test
    // and the element must have picked the numbers up while it was built. Four different values
    // make a mixed-up field visible.
    CurveTable& c = engine->stageSettings().equalizer.curve;
    c.firstParam = 12;
    c.secondParam = 5;
    c.flag = 1;
    c.marker = -1;
    Fixture f(std::move(engine));
    auto* peq = f.get<PPeq>(1004);
    // A failed lookup by type has to end the test here, before the pointer is used.
    ASSERT_NE(peq, nullptr);
    EXPECT_EQ(peq->displayRange(), 12);
    EXPECT_EQ(peq->pointCount(), 5);
    EXPECT_EQ(peq->sourceFlag(), 1);
    EXPECT_EQ(peq->marker(), -1);
}

TEST(ProcessingStructure, AttackShapeFollowsTheEngineFactorOnlyWhenAutomatic) {
    Fixture f;
    // Two different factors, neither of them 1, so that exchanged elements or a factor that was
    // not taken over would be noticed. The first load relies on the automatic being on from the
    // start.
    f.s().compressorB2.attackShapeFix = 3.5f;
    f.s().compressorB2.releaseShapeFix = 0.5f;
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(3711)->displayMultiplier2(), 3.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3717)->displayMultiplier2(), 0.5f);
    // With the automatic off, the attack multiplier goes back to 1 although the engine still holds
    // 3.5. The release factor does not depend on this switch and stays at 0.5.
    f.s().compressorB2.autoFixAttackShape = false;
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(3711)->displayMultiplier2(), 1.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3717)->displayMultiplier2(), 0.5f);
}

TEST(ProcessingStructure, OperatingModeChoosesWidths) {
    Fixture f;
    // Built with mode -1.
    EXPECT_EQ(f.find(3975)->getWidth(), 100);
    EXPECT_EQ(f.find(3974)->getWidth(), 50);
    EXPECT_EQ(f.find(2176)->getWidth(), 100);
    EXPECT_EQ(f.find(2177)->getWidth(), 50);
    EXPECT_EQ(f.find(4049)->getWidth(), 50);
    EXPECT_EQ(f.find(3711)->getWidth(), 100);
    EXPECT_EQ(f.find(10573)->columnValue(), 2);
    EXPECT_EQ(f.list->at(f.offsetOf(10573) - 1)->columnValue(), 2);
    // Changing the mode alters no width by itself; the next pass applies it. Mode 2 halves 2176
    // and 2177 and moves 10573 from column value 2 to 3, while 3975 keeps its 100.
    f.list->layoutState().lastOperatingMode = 2;
    f.load();
    EXPECT_EQ(f.find(3975)->getWidth(), 100);
    EXPECT_EQ(f.find(2176)->getWidth(), 50);
    EXPECT_EQ(f.find(2177)->getWidth(), 25);
    EXPECT_EQ(f.find(10573)->columnValue(), 3);
    f.list->layoutState().lastOperatingMode = 4;
    // This time a store applies the mode, so both kinds of pass have to carry the width rules.
    f.store();
    EXPECT_EQ(f.find(3975)->getWidth(), 50);
    EXPECT_EQ(f.find(3711)->getWidth(), 50);
    EXPECT_EQ(f.find(3717)->getWidth(), 50);
}

TEST(ProcessingStructure, DeprecatedSettingsHideUnlessShown) {
    for (bool shownFlag : {false, true}) {
        auto engine = std::make_unique<DetachedEngine>();
        // The flag is read while the elements are built, so it has to be set before the engine is
        // handed over; no pass runs in this loop.
        engine->setDeprecatedShown(shownFlag);
        Fixture f(std::move(engine));
        for (int32_t id : {3951, 2455, 2593, 2594, 3709})
            EXPECT_EQ(f.find(id)->hidesWhenInactive(), !shownFlag) << id;
        EXPECT_EQ(f.find(10610)->hidesWhenInactive(), !shownFlag);
        // Both headings start with condition 1 whether or not deprecated settings are shown.
        // Hiding and the heading condition are separate things.
        EXPECT_EQ(f.find(10610)->headingCondition(), 1);
        EXPECT_EQ(f.find(10217)->headingCondition(), 1);
    }
    Fixture f;
    // An element has two defaults that may differ: 2455 is on by its first and off by its second.
    EXPECT_TRUE(f.get<PBool>(3951)->getSecondDefault());
    EXPECT_FALSE(f.get<PBool>(2455)->getSecondDefault());
    EXPECT_TRUE(f.get<PBool>(2455)->getDefault());
    EXPECT_FALSE(f.get<PBool>(2593)->getSecondDefault());
    EXPECT_EQ(f.get<PEnum>(3709)->getSecondDefault(), 1);
    // The element was built with 2, so ending at 1 shows that the reset took the second default
    // and not the first.
    f.find(3709)->resetTo(kResetSecond);
    EXPECT_EQ(f.get<PEnum>(3709)->selectedValue(), 1);
    // In the passes the heading conditions follow their settings (the AGC on:
    // its settings are greyed while it is off).
    f.s().inputAgc.enabled = true;
    f.load();
    // These two values are set on the elements only and differ from what the engine holds. The
    // first load judges the headings by them and then replaces them, so the conditions drop to 0
    // with the second load.
    f.get<PBool>(340)->setValue(true);
    f.get<PBool>(2593)->setValue(false);
    f.s().inputAgc.blockSize = 512;
    f.load();  // the headings come first and see the elements before their values load
    EXPECT_EQ(f.find(10217)->headingCondition(), 1);
    EXPECT_EQ(f.find(10610)->headingCondition(), 1);
    f.load();
    EXPECT_EQ(f.find(10217)->headingCondition(), 0);
    EXPECT_EQ(f.find(10610)->headingCondition(), 0);
    // 10217: the old bass AGC on and active.
    f.s().bassAgc.enabled = true;
    for (const bool active : {true, false}) {
        f.s().inputAgc.enabled = active;
        f.load();
        // The second load is needed because the headings are visited before the settings they
        // depend on.
        f.load();
        // The bass AGC stays enabled in both rounds. With the input AGC off its setting is greyed,
        // and a greyed setting does not count for the heading.
        EXPECT_EQ(f.find(10217)->headingCondition(), active ? 1 : 0) << active;
    }
    // 10610: 2593 active and off, or the largest AGC block size chosen.
    f.s().inputAgc.enabled = true;
    struct Case {
        bool improved;
        int32_t block;
        uint8_t condition;
    };
    // Either reason is enough: improved release with block size 512 gives 0, and changing just one
    // of the two, to 16384 or to off, gives 1.
    for (const Case c : {Case{true, 512, 0}, Case{true, 16384, 1}, Case{false, 512, 1}}) {
        f.s().inputAgc.improvedRelease = c.improved;
        f.s().inputAgc.blockSize = c.block;
        f.load();
        f.load();
        EXPECT_EQ(f.find(10610)->headingCondition(), c.condition) << c.improved << " " << c.block;
    }
}

TEST(ProcessingStructure, ConstructionWritesTheNoiseGateLevels) {
    Fixture f;
    // The level is total level times band level times 40.96, and both settings start at 1. No pass
    // is called here, so building the elements has already written to the engine. Bands count from
    // 1.
    for (int n = 1; n <= 7; ++n) EXPECT_FLOAT_EQ(f.s().noiseGate.bandLevel[static_cast<size_t>(n)], 40.96f);
    EXPECT_STREQ(f.get<PDisplayTwo>(10333)->captionText(), "0 Hz");
    // The limit at 0 dB caps the post amplifier's range.
    EXPECT_FLOAT_EQ(f.get<PFloat>(7)->getMax(), 1.0f);
}

TEST(ProcessingStructure, DisplaysBindToEngineDataOrShowEmpty) {
    {
        Fixture f;  // no chain, no history: empty displays
        auto* wave = f.get<PDcWave>(10985);
        EXPECT_EQ(wave->pointCount(), 0);
        EXPECT_FALSE(wave->pollChanged(0));
        EXPECT_EQ(wave->data(0), nullptr);
        EXPECT_FALSE(f.get<PSpectrum>(10983)->pollChanged(0));
        // The channel belongs to the element and is known without any engine data: 0 for 10983 and
        // 1 for 10984.
        EXPECT_EQ(f.get<PSpectrum>(10983)->getChannel(), 0);
        EXPECT_EQ(f.get<PSpectrum>(10984)->getChannel(), 1);
    }
    auto engine = std::make_unique<DisplayEngine>();
    // Moving the pointer into the Fixture hands over ownership but leaves the object where it is,
    // so this reference stays usable as long as the Fixture lives.
    DisplayEngine& d = *engine;
    // The snapshot keeps only pointers to these locals. They are declared before the Fixture and
    // so are destroyed after it.
    std::atomic<uint8_t> newData{0};
    std::atomic<int32_t> count{400};
    float arrays[12][8] = {};
    d.withSnapshot = true;
    d.snapshot.newData = &newData;
    d.snapshot.sampleCount = &count;
    // Each channel takes six arrays in the order input, output, clip marks and three analysis
    // curves. Channel 1 starts at 6, so its output is array 7 and its first analysis curve array
    // 9.
    for (int c = 0; c < 2; ++c) {
        d.snapshot.input[c] = arrays[6 * c];
        d.snapshot.output[c] = arrays[6 * c + 1];
        d.snapshot.clipMarks[c] = arrays[6 * c + 2];
        for (int k = 0; k < 3; ++k) d.snapshot.analysis[c][k] = arrays[6 * c + 3 + k];
    }
    Fixture f(std::move(engine));
    auto* input = f.get<PDcWave>(10392);
    auto* analysis = f.get<PDcWave>(10393);
    auto* right = f.get<PDcWave>(10399);
    // The curves are told apart by address. Curve 0 of the display is the output and curve 1 the
    // input, the reverse of the order in which the snapshot was filled.
    EXPECT_EQ(input->data(0), arrays[1]);
    EXPECT_EQ(input->data(1), arrays[0]);
    EXPECT_EQ(input->data(2), arrays[2]);
    EXPECT_EQ(analysis->data(1), arrays[3]);
    // Curve numbers are not array numbers: curves 1, 3 and 4 of this display are the three
    // analysis arrays in turn.
    EXPECT_EQ(analysis->data(3), arrays[4]);
    EXPECT_EQ(analysis->data(4), arrays[5]);
    EXPECT_EQ(right->data(0), arrays[7]);
    EXPECT_EQ(right->data(1), arrays[9]);
    EXPECT_EQ(input->pointCount(), 400);
    // One unlinked display takes a new snapshot; its linked displays report it.
    newData = 1;
    // The three polls depend on their order. The first takes the snapshot, the linked display then
    // reports the same one, and 10395 reports nothing.
    EXPECT_TRUE(input->pollChanged(3));
    EXPECT_TRUE(analysis->pollChanged(3));
    EXPECT_FALSE(f.get<PDcWave>(10395)->pollChanged(3));
    // Meters read their own history records.
    auto* band2 = f.get<PDisplayTwo>(10334);
    // Band 2 starts at record 2 * 2 - 2 = 2, so an entry there must make its meter report a
    // change.
    d.records[static_cast<size_t>(HistoryArray::kNoiseGateBands)][2].push(0.5f, 0.5f, 0.5f);
    d.records[static_cast<size_t>(HistoryArray::kNoiseGateBands)][2].current = 0.5f;
    EXPECT_TRUE(band2->pollChanged(0, 1.0f));
    // Single meters read their own record.
    auto& stereo = d.records[static_cast<size_t>(HistoryArray::kStereoLevels)];
    // Comparing addresses shows which record the meter is bound to, which equal values could not.
    EXPECT_EQ(f.get<PDisplayOne>(10273)->source(), &stereo[0]);
    EXPECT_EQ(f.get<PDisplayOne>(10274)->source(), &stereo[1]);
    // Band n of the noise gate reads records 2n - 2 and 2n - 1.
    auto& gate = d.records[static_cast<size_t>(HistoryArray::kNoiseGateBands)];
    // Fourteen records are two for each of the seven bands. Every record gets a value of its own,
    // from 0.01 to 0.14, so a meter that reads a wrong one gives a wrong number.
    for (int r = 0; r < 14; ++r) {
        gate[r].entryDuration = -1.0f;  // the newest entry
        const float v = 0.01f * static_cast<float>(r + 1);
        gate[r].push(v, v, v);
    }
    for (int n : {1, 4, 7}) {
        auto* meter = f.get<PDisplayTwo>(10332 + n);
        meter->pollChanged(1, 1.0f);
        float out[8];
        meter->readRawValues(1, out, nullptr);
        // For band 4 the records are 6 and 7, filled with 0.07 and 0.08, and these must arrive in
        // slots 2 and 3.
        EXPECT_FLOAT_EQ(out[2], 0.01f * static_cast<float>(2 * n - 1)) << n;
        EXPECT_FLOAT_EQ(out[3], 0.01f * static_cast<float>(2 * n)) << n;
    }
}

}  // namespace
}  // namespace brevant::testing
