// The bands section as built: element counts and page order, the end
// sequence, sampled elements of each page and their quoted captions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/catalogue/bands/bands_support.h"
#include "tests/catalogue/element_readers.h"

namespace brevant::testing {
namespace {

// Page sizes in list order. Where a constant is a sum, its terms are single pages: 75 + 102 + 84 +
// 84 are the distances between the pages that PagesComeInPageOrder finds at 10493, 10487, 10636
// and 10492. One more element on a page shifts every later offset by one, and some tests repeat a
// size as a literal (speeds + 75 + 102), so the constant and those literals have to change
// together.
constexpr int32_t kVezoRuvaCount = 39;
// 73 elements of the main page plus 93 of the Quick overview. The order test uses the same split
// when it expects 10907 at kVezoRuvaCount + 73 = 112.
constexpr int32_t kMultibandMainCount = 166;  // with its Quick overview
constexpr int32_t kDynamicsCount = 75 + 102 + 84 + 84;
constexpr int32_t kShapeCount = 93 + 102 + 66;
// Levels, limiters and sound, in that order. Band pages consist mainly of nine equal rows: the
// sound rows are 13 elements long, so 9 * 13 = 117 of its 120 elements belong to rows and three do
// not. The same sum works for 66 (rows of 7) and 129 (rows of 14).
constexpr int32_t kSoundCount = 75 + 66 + 120;
constexpr int32_t kCouplingCount = 60 + 66 + 129;
constexpr int32_t kDetectionCount = 84 + 75;
constexpr int32_t kOldMultibandCount = 32 + 73;
// The second compressor's attack, release, release gate, levels, limiter, sound, band, balance and
// coupling pages have the sizes of the first one's, but its main page has 72 elements where the
// first has 73. An element added to a grid of both compressors must therefore be counted in two
// places.
constexpr int32_t kMultiband2MainCount = 72 + 93;
constexpr int32_t kMultiband2DynamicsCount = 93 + 102 + 66 + 75;
constexpr int32_t kMultiband2RestCount = 66 + 120 + 60 + 66 + 129;
constexpr int32_t kZodudiroVevadCount = 29;
constexpr int32_t kBandpassCount = 17;
constexpr int32_t kBassBoostCount = 22;
constexpr int32_t kSinglebandCount = 78;
constexpr int32_t kSideChainCount = 7;
constexpr int32_t kClassicCount = 20;
constexpr int32_t kLimitingCount = 12 + 12;
constexpr int32_t kAdvancedClipperCount = 35;
constexpr int32_t kClipperPagesCount = 15 + 13 + 17 + 11 + 36 + 30 + 16;
constexpr int32_t kPagesCount =
    kVezoRuvaCount + kMultibandMainCount + kDynamicsCount + kShapeCount + kSoundCount + kCouplingCount +
    kDetectionCount + kOldMultibandCount + kMultiband2MainCount + kMultiband2DynamicsCount +
    kMultiband2RestCount + kZodudiroVevadCount + kBandpassCount + kBassBoostCount + kSinglebandCount +
    kSideChainCount + kClassicCount + kLimitingCount + kAdvancedClipperCount + kClipperPagesCount;
// The pages add up to 2903 and the end markers make it 2907. The literal total is a compile-time
// cross-check: a changed count stops the build here until the total is changed as well, which
// keeps a miscounted page from being balanced by accident elsewhere in the sum.
static_assert(kPagesCount + BandsSection::kEndMarkerCount == 2907);

// The section has one build step per element, so the step count, the list's growth and the page
// counts must agree. Positions depend on the processing section coming first, which is why start
// is compared with that section's element count before anything else.
TEST(BandsStructure, SectionFollowsTheProcessingSection) {
    BandsFixture f;
    EXPECT_EQ(f.start, ProcessingSection::kElementCount);
    EXPECT_EQ(static_cast<int32_t>(BandsSection::steps().size()),
              kPagesCount + BandsSection::kEndMarkerCount);
    EXPECT_EQ(f.list->count(), f.start + kPagesCount + BandsSection::kEndMarkerCount);
    f.store();
    // Store and load both walk the whole list. Each must end exactly at the list's count; a pass
    // that handled one element too many or too few would pair the elements after that point with
    // the wrong settings.
    EXPECT_EQ(f.passes.lastEndPosition(), f.list->count());
    f.load();
    EXPECT_EQ(f.passes.lastEndPosition(), f.list->count());
}

TEST(BandsStructure, EndSequenceMarksSettingsEndThenFourMarkers) {
    BandsFixture f;
    // settingsEnd() is the position of the first marker, one past the last page element. The
    // markers must follow without gaps, so marker i is expected at end + i both by position and
    // through the id lookup.
    const int32_t end = f.list->settingsEnd();
    EXPECT_EQ(end, f.start + kPagesCount);
    const int32_t ids[] = {10713, 10379, 10381, 10383};
    const char* texts[] = {"---PROCESSING END---", "---AUDIO END---", "---AUDIO/FM END---",
                           "---ALLSETTINGS END---"};
    for (int i = 0; i < 4; ++i) {
        Param* p = f.list->at(end + i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getId(), ids[i]);
        EXPECT_EQ(p->getType(), kTypeBegin);
        EXPECT_STREQ(p->captions().text[0], texts[i]);
        EXPECT_EQ(f.list->indexOf(ids[i]), end + i);
    }
    // -1 means that no band count has been written into the link captions yet. The next load then
    // sees a difference from the real band count and fills in the numbers;
    // LinkCaptionsFollowTheBandCountAfterTheLanguageLoad shows that effect.
    EXPECT_EQ(f.list->layoutState().linkCaptionBands[0], -1);
    EXPECT_EQ(f.list->layoutState().linkCaptionBands[1], -1);
}

// Headings of the processing and bands pages open collapsible groups, as the
// configuration and bottom bar headings do.
TEST(BandsStructure, HeadingsOpenCollapsibleGroups) {
    BandsFixture f;
    struct Case {
        int32_t id;
        int32_t columns;
    };
    // A sample from both sections, pairing a heading with the number of columns it spans. The
    // sweep after it checks the collapsible state of all headings but not their columns, so an
    // unusual column count needs an entry here.
    const Case cases[] = {{10556, 1}, {10600, 1}, {10573, 2}, {10564, 5}, {10462, 1},
                          {10908, 8}, {10682, 1}, {10130, 1}, {10606, 2}, {11004, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* hr = dynamic_cast<PHr*>(f.find(c.id));
        ASSERT_NE(hr, nullptr);
        EXPECT_TRUE(hr->isCollapsible());
        EXPECT_EQ(hr->columnCount(), c.columns);
    }
    int32_t headings = 0;
    for (int32_t i = 0; i < f.list->count(); ++i) {
        auto* hr = dynamic_cast<PHr*>(f.list->at(i));
        if (hr == nullptr) continue;
        ++headings;
        EXPECT_TRUE(hr->isCollapsible()) << "heading " << hr->getId();
    }
    // Guards the sweep itself: if the cast to PHr stopped matching, the loop would skip every
    // element and pass without having checked one.
    EXPECT_GT(headings, 200);
}

TEST(BandsStructure, PagesComeInPageOrder) {
    BandsFixture f;
    // Offsets count from the section's first element, not from the start of the list, so a change
    // in the processing section leaves this test alone. Each page start is built from the previous
    // one, and the first failing line therefore points at the page just before it.
    EXPECT_EQ(f.offsetOf(10880), 0);
    auto* page = f.list->at(f.start);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getType(), kTypeSubLevel);
    EXPECT_EQ(f.offsetOf(10882), 12);
    EXPECT_EQ(f.offsetOf(10890), 24);
    EXPECT_EQ(f.offsetOf(10884), 26);
    EXPECT_EQ(f.offsetOf(10891), 38);
    EXPECT_EQ(f.offsetOf(10461), kVezoRuvaCount);
    EXPECT_EQ(f.offsetOf(10907), kVezoRuvaCount + 73);
    EXPECT_EQ(f.list->at(f.start + kVezoRuvaCount + 73)->getType(), kTypeSubLevel);
    // First position after both parts of the multiband page: 39 + 166 = 205. The later anchors
    // (attack, levels, bands, detection, old, mb2) are chained in the same way from the group
    // counts.
    const int32_t speeds = kVezoRuvaCount + kMultibandMainCount;
    EXPECT_EQ(f.offsetOf(10493), speeds);
    EXPECT_EQ(f.offsetOf(10487), speeds + 75);
    EXPECT_EQ(f.offsetOf(10636), speeds + 75 + 102);
    EXPECT_EQ(f.offsetOf(10492), speeds + 75 + 102 + 84);
    const int32_t attack = speeds + kDynamicsCount;
    EXPECT_EQ(f.offsetOf(10773), attack);
    EXPECT_EQ(f.offsetOf(10775), attack + 93);
    EXPECT_EQ(f.offsetOf(10841), attack + 93 + 102);
    const int32_t levels = attack + kShapeCount;
    EXPECT_EQ(f.offsetOf(10777), levels);
    EXPECT_EQ(f.offsetOf(10828), levels + 75);
    EXPECT_EQ(f.offsetOf(10779), levels + 75 + 66);
    const int32_t bands = levels + kSoundCount;
    EXPECT_EQ(f.offsetOf(10474), bands);
    EXPECT_EQ(f.offsetOf(10875), bands + 60);
    EXPECT_EQ(f.offsetOf(10704), bands + 60 + 66);
    const int32_t detection = bands + kCouplingCount;
    EXPECT_EQ(f.offsetOf(10484), detection);
    EXPECT_EQ(f.offsetOf(10626), detection + 84);
    EXPECT_EQ(f.offsetOf(10625), detection + 86);
    const int32_t old = detection + kDetectionCount;
    EXPECT_EQ(f.offsetOf(10223), old);
    EXPECT_EQ(f.offsetOf(10225), old + 32);
    EXPECT_EQ(f.offsetOf(320), old + 35);
    EXPECT_EQ(f.offsetOf(10033), old + kOldMultibandCount - 1);
    const int32_t mb2 = old + kOldMultibandCount;
    EXPECT_EQ(f.offsetOf(10781), mb2);
    EXPECT_EQ(f.offsetOf(10904), mb2 + 72);
    const int32_t mb2Attack = mb2 + kMultiband2MainCount;
    EXPECT_EQ(f.offsetOf(10789), mb2Attack);
    EXPECT_EQ(f.offsetOf(10791), mb2Attack + 93);
    EXPECT_EQ(f.offsetOf(10843), mb2Attack + 93 + 102);
    EXPECT_EQ(f.offsetOf(10793), mb2Attack + 93 + 102 + 66);
    const int32_t mb2Limiters = mb2Attack + kMultiband2DynamicsCount;
    EXPECT_EQ(f.offsetOf(10831), mb2Limiters);
    EXPECT_EQ(f.offsetOf(10795), mb2Limiters + 66);
    EXPECT_EQ(f.offsetOf(10797), mb2Limiters + 66 + 120);
    EXPECT_EQ(f.offsetOf(10877), mb2Limiters + 66 + 120 + 60);
    EXPECT_EQ(f.offsetOf(10801), mb2Limiters + 66 + 120 + 60 + 66);
}

TEST(BandsStructure, Multiband2LimitersSoundBandsBalanceCoupling) {
    // The callback fills the engine before the elements take their values from it, so a freshly
    // built fixture already shows these numbers. Indices are zero-based: couplingMatrix[8][3] is
    // row 9, column 4, and bandSettings[2] is band 3, whose mode appears in 3359 = 3357 + 2.
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband5;
        m.matrixChanged = 1;
        m.couplingMatrix[8][3] = 0.625f;
        m.bandSettings[2]->mode = 4;
    });
    // Taking over the computed matrix also clears the flag in the engine. If it stayed set, the
    // next pass would load the matrix again and overwrite what the user had entered meanwhile.
    EXPECT_EQ(f.s().multiband5.matrixChanged, 0);
    // Slopes lie between neighbouring bands. Band 1 has no lower neighbour and band 9 no upper
    // one, so the left ids run from 3438 and the right ids end at 3454, and the ids just outside,
    // 3437 and 3455, stay unused.
    EXPECT_EQ(f.find(3437), nullptr);
    EXPECT_EQ(f.find(3455), nullptr);
    for (int32_t base : {3617, 3607, 3687, 3397, 3407, 4032, 3347, 3357, 3367, 3377, 3427, 3417, 3457, 3882,
                         3892, 3902, 3567, 3577})
        for (int32_t b = 0; b < 9; ++b) {
            ASSERT_NE(f.find(base + b), nullptr) << base + b;
            EXPECT_STREQ(f.find(base + b)->sectionName(), "Multiband Compressor 5") << base + b;
        }
    EXPECT_STREQ(f.find(3625)->keyName(), "Limit level band 9");
    EXPECT_STREQ(f.find(3695)->hostNames().name, "M5LBC");
    EXPECT_EQ(f.get<PEnum>(3359)->selectedValue(), 4);
    EXPECT_STREQ(f.find(3438)->initialCaptions().text[0], "Slope from {1}|%.0f dB/oct");
    EXPECT_STREQ(f.find(3454)->initialCaptions().text[1], "To {9}|%.0f dB/oct");
    EXPECT_EQ(f.find(10800)->getType(), kTypeMbBands);
    EXPECT_EQ(f.find(10800)->getWidth(), 400);
    EXPECT_STREQ(f.find(3881)->keyName(), "Spectral Balance Compensation  - Start from 100%");
    // The first element after the heading starts row 1, and rows are 7 long. Slot 1 of row 1 holds
    // the switch 3880, slot 1 of row 2 (1 + 7 = 8) holds 3881, and from row 3 (1 + 14 = 15) an
    // empty cell takes the place so that the columns after it stay aligned.
    const int32_t sbc = f.list->indexOf(10878) + 1;
    EXPECT_EQ(f.list->at(sbc + 1)->getId(), 3880);
    EXPECT_EQ(f.list->at(sbc + 8)->getId(), 3881);
    EXPECT_EQ(f.list->at(sbc + 15)->getType(), kTypeEmpty);
    // Row 9, column 4 of the matrix.
    EXPECT_STREQ(f.find(3550)->keyName(), "Band 9 coupling to band 4");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3550)->getValue(), 0.625f);
    EXPECT_STREQ(f.find(3555)->hostNames().name, "Mb5Coup");
    // Matrix ids advance by ten per row but a row has only nine columns: row r, column c is 3466 +
    // 10 (r - 1) + c, so row 9, column 4 is 3550. The one id left over between two rows, 3476 to
    // 3546, must not belong to any element.
    for (int32_t id = 3476; id <= 3546; id += 10) EXPECT_EQ(f.find(id), nullptr) << id;
    EXPECT_EQ(f.find(10832)->columnValue(), 3);
    EXPECT_EQ(f.find(10796)->columnValue(), 5);
    EXPECT_EQ(f.find(10878)->columnValue(), 2);
    EXPECT_EQ(f.find(10802)->columnValue(), 11);
    // The column of a heading depends on the operating mode in the layout state and is only
    // recomputed by a load. Changing the mode without the load would leave the old values, 3, 5, 2
    // and 11, in place.
    f.list->layoutState().lastOperatingMode = 4;
    f.load();
    EXPECT_EQ(f.find(10832)->columnValue(), 5);
    EXPECT_EQ(f.find(10796)->columnValue(), 11);
    EXPECT_EQ(f.find(10878)->columnValue(), 5);
    EXPECT_EQ(f.find(10802)->columnValue(), 12);
}

TEST(BandsStructure, Multiband2DynamicsPages) {
    // Bands 1 and 2 get contrasting values, so one build covers both sides of each rule: zero
    // against normal attack, a tiny against a long release, and shape fix off against on. Band 1
    // also has its gate below its gate stop.
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband5;
        m.bandCount = 1;
        m.aggressiveness = 0.1f;
        m.releaseMultiplier = 1;
        m.attackMultiplier = 2;
        m.bandSettings[0]->attack = 0;
        m.bandSettings[1]->attack = 30;
        m.bandSettings[0]->release = 0.001f;
        m.bandSettings[1]->release = 250;
        m.compressor2BandSettings[1]->autoFixAttackShape = true;
        m.compressor2BandSettings[1]->attackShapeFix = 2.5f;
        m.compressor2BandSettings[0]->autoFixAttackShape = false;
        m.bandSettings[0]->gateHigh = 100;
        m.compressor2BandSettings[0]->releaseGateStop = 5000;
    });
    for (int32_t base : {3207, 3217, 3227, 3766, 3237, 3247, 3257, 3267, 3277, 3776, 3287,
                         3297, 3307, 3317, 3657, 3667, 3677, 3736, 3327, 3337, 3387})
        for (int32_t b = 0; b < 9; ++b) {
            ASSERT_NE(f.find(base + b), nullptr) << base + b;
            EXPECT_STREQ(f.find(base + b)->sectionName(), "Multiband Compressor 5") << base + b;
        }
    EXPECT_STREQ(f.find(3207)->hostNames().name, "Mb5Frq01");
    EXPECT_STREQ(f.find(3215)->hostNames().name, "Mb5Frq09");
    EXPECT_STREQ(f.find(3219)->keyName(), "Attack (time to drop 86% in ms) band 3");
    EXPECT_STREQ(f.find(3685)->keyName(), "Release Gate Slowdown band 9");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3677)->hostScale(), 33554432);
    // Attack speed is shown as 3000 / attack, limited to 1000000. Band 2 gives 3000 / 30 = 100,
    // while band 1's attack of 0 would have no finite result and shows the limit.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3227)->displayMultiplier2(), 1000000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3228)->displayMultiplier2(), 100);
    // Release speed is shown as 1800 / release with the same limit. Band 1 gives 1800 / 0.001 =
    // 1800000 and is cut to 1000000; band 2 gives 1800 / 250 = 7.2.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3277)->displayMultiplier2(), 1000000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3278)->displayMultiplier2(), 7.2f);
    // The time factors include the compressor's own multipliers. Release is 0.4 / aggressiveness =
    // 0.4 / 0.1 = 4 at a release multiplier of 1. Attack is 0.25 * 2 = 0.5 and does not depend on
    // aggressiveness.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3267)->displayMultiplier2(), 4);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3217)->displayMultiplier2(), 0.5f);
    // The shape factor is the band's attackShapeFix only while its automatic fix is on, as in band
    // 2 with 2.5. Band 1 has it off and stays at a neutral 1.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3237)->displayMultiplier2(), 1);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3238)->displayMultiplier2(), 2.5f);
    // The slowdown level may not lie below the gate stop, so the shown value is raised from 100 to
    // 5000. The default keeps the engine's 100, which leaves the element differing from its
    // default.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3677)->getValue(), 5000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3677)->getDefault(), 100);
    EXPECT_EQ(f.find(10790)->columnValue(), 2);
    EXPECT_EQ(f.find(10792)->columnValue(), 2);
    EXPECT_EQ(f.find(10842)->columnValue(), 4);
    EXPECT_EQ(f.find(10794)->columnValue(), 5);
    f.list->layoutState().lastOperatingMode = 1;
    f.load();
    EXPECT_EQ(f.find(10790)->columnValue(), 3);
    EXPECT_EQ(f.find(10792)->columnValue(), 3);
    EXPECT_EQ(f.find(10794)->columnValue(), 5);
    f.list->layoutState().lastOperatingMode = 3;
    f.load();
    EXPECT_EQ(f.find(10790)->columnValue(), 6);
    EXPECT_EQ(f.find(10792)->columnValue(), 7);
    EXPECT_EQ(f.find(10842)->columnValue(), 5);
    EXPECT_EQ(f.find(10794)->columnValue(), 6);
    // The centre frequency's own element is the first one after the attack heading for this
    // compressor. Other pages show it through copies, and a lookup by id must still lead here.
    EXPECT_EQ(f.list->indexOf(3207), f.list->indexOf(10790) + 1);
}

TEST(BandsStructure, Multiband2MainPage) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband5;
        m.aggressiveness = 0.005f;
        m.flatness = 0.5f;
        m.wideGateStop = 1000;
        m.wideGateLevel = 500;
        m.bandCount = 3;
        m.enabled = 0;
    });
    // The multiplier is 1 / aggressiveness, limited to 100: 1 / 0.005 would be 200.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3188)->displayMultiplier2(), 100);
    // The shown percentage follows (flatness / 0.76) squared. For 0.5 that is 0.65789 squared =
    // 0.432825, and for the 0.38 set further down it is 0.5 squared = 0.25. The element is a
    // disabled read-out of the engine's flatness, yet it still counts as stored.
    EXPECT_NEAR(f.get<PFloat>(3194)->getValue(), 0.432825f, 1e-5f);
    EXPECT_FALSE(f.find(3194)->isEnabled());
    EXPECT_TRUE(f.find(3194)->getStored());
    EXPECT_STREQ(f.find(3194)->keyName(), "Flat frequency response");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3795)->getValue(), 1000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3795)->getDefault(), 500);
    // Right after the build the caption still shows the N template, and the remembered band count
    // is -1. The load below replaces N by 3, which gives 1->2 for 3205 and 2->3 for 3206.
    EXPECT_STREQ(f.find(3205)->captions().text[0], "Link N-2->N-1|%.0f%%");
    EXPECT_EQ(f.list->layoutState().linkCaptionBands[1], -1);
    f.s().multiband5.flatness = 0.38f;  // a load shows the engine's flatness of now
    f.load();
    EXPECT_NEAR(f.get<PFloat>(3194)->getValue(), 0.25f, 1e-6f);
    EXPECT_FALSE(f.find(3194)->isEnabled());
    EXPECT_STREQ(f.find(3205)->captions().text[0], "Link 1->2|%.0f%%");
    EXPECT_STREQ(f.find(3206)->captions().text[0], "Link 2->3|%.0f%%");
    EXPECT_STREQ(f.find(3206)->captions().text[1], "2->3|%.0f%%");
    for (int32_t id = 10806; id <= 10814; ++id) EXPECT_EQ(f.find(id)->getType(), kTypeDisplayTwo) << id;
    for (int32_t id = 10816; id <= 10824; ++id) {
        EXPECT_FALSE(f.find(id)->getStored()) << id;
        EXPECT_STREQ(f.find(id)->hostNames().name, "MbMonito");
    }
    EXPECT_FALSE(f.find(3197)->getStored());
    EXPECT_FALSE(f.find(10805)->getStored());
    EXPECT_EQ(f.find(3189)->getType(), kTypeHr);
    EXPECT_EQ(f.find(3190)->getType(), kTypeButton);
    EXPECT_STREQ(f.find(3943)->captions().text[0], "Combine bands with Multiband 1|%s");
    EXPECT_STREQ(f.find(3182)->sectionName(), "Multiband Compressor 5");
    EXPECT_STREQ(f.find(4054)->hostNames().name, "Mb5Hear");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3794)->hostScale(), 33554432);
    // Quick overview rows are 10 elements long, so the ninth row starts 80 after the first. Each
    // copy there shows the band 9 member of its grid, which is the grid's first id plus 8: 3207
    // becomes 3215 and 10816 becomes 10824.
    const int32_t quick = f.list->indexOf(10905) + 1;
    const int32_t shown[] = {3207, 3736, 3217, 3267, 3327, 3617, 3387, 10806, 10816};
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(f.list->at(quick + 10 * 8 + i)->getId(), shown[i] + 8) << i;
        EXPECT_EQ(f.list->at(quick + 10 * 8 + i)->getType(), kTypeCopy) << i;
    }
    // The meters' own elements sit directly after heading 10788. If a copy in the overview
    // registered under the same id, this lookup would land on the overview page instead.
    EXPECT_EQ(f.list->indexOf(10806), f.list->indexOf(10788) + 1);
}

TEST(BandsStructure, OldMultibandPages) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        // The ten bands use indices 1 to 10 of the eleven-element arrays: clipRatio[1] feeds id
        // 65, clipRatio[2] id 66 and clipRatio[3] id 67. An index counted from 0 would move every
        // value to the neighbouring band.
        Multiband2Settings<11>& m = e.stageSettings().multiband10;
        m.enabled = true;  // the page's settings greyed otherwise
        m.clipRatio[1] = -1;
        m.clipRatio[2] = 19.995f;
        m.clipRatio[3] = 19.99f;
        // Hiding deprecated settings must not remove their elements. The list keeps its length and
        // its ids whatever the setting says, which is what the lookups below rely on.
        e.setDeprecatedShown(false);
    });
    for (int32_t id = 35; id <= 84; ++id) EXPECT_NE(f.find(id), nullptr) << id;
    for (int32_t id = 320; id <= 329; ++id) EXPECT_NE(f.find(id), nullptr) << id;
    for (int32_t id = 10024; id <= 10033; ++id) EXPECT_EQ(f.find(id)->getType(), kTypeDisplayTwo) << id;
    // Three numberings meet in this grid. Key names count from -1 to 8, while host names and
    // captions count from 1 to 10. Id 320 is therefore "Band -1" as a key but { 1} in the caption,
    // and 329 has the host name MbFrqB10.
    EXPECT_STREQ(f.find(320)->keyName(), "Center frequency - Band -1");
    EXPECT_STREQ(f.find(321)->keyName(), "Center frequency - Band 0");
    EXPECT_STREQ(f.find(84)->keyName(), "Equalizer position - Band 8");
    EXPECT_STREQ(f.find(74)->keyName(), "Relative clip position - Band 8");
    // The third band of each column: the columns start at 320, 75, 35, 45, 55 and 65, so each id
    // here is a start plus 2.
    const int32_t band3[] = {322, 77, 37, 47, 57, 67};
    const char* hosts3[] = {"MbFrqB03", "MbEquB03", "MbMaxB03", "MbUp_B03", "MbDowB03", "MbClpB03"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(f.find(band3[i])->hostNames().name, hosts3[i]);
    EXPECT_STREQ(f.find(329)->hostNames().name, "MbFrqB10");
    EXPECT_STREQ(f.find(320)->initialCaptions().text[0], "Band { 1} frequency|%.0f Hz");
    EXPECT_STREQ(f.find(320)->initialCaptions().text[1], "Frq 1|%.0f Hz");
    EXPECT_STREQ(f.find(74)->initialCaptions().text[0], "Band {10} clip|%+.2f dB (%.0f%%)");
    EXPECT_STREQ(f.find(84)->initialCaptions().text[0], "Band {10} equalizer|%+4.2f dB (x%4.2f)");
    EXPECT_EQ(f.find(84)->getType(), kTypeFloatDb);
    EXPECT_EQ(f.find(320)->getWidth(), 82);
    EXPECT_EQ(f.find(45)->getWidth(), 104);
    // Clip rule.
    EXPECT_FLOAT_EQ(f.get<PFloat>(65)->getValue(), 20);
    EXPECT_FLOAT_EQ(f.get<PFloat>(65)->getDefault(), -1);
    EXPECT_FALSE(f.find(65)->isActive());
    EXPECT_FALSE(f.find(66)->isActive());
    EXPECT_FLOAT_EQ(f.get<PFloat>(66)->getValue(), 19.995f);
    EXPECT_TRUE(f.find(67)->isActive());
    // General column.
    EXPECT_STREQ(f.find(33)->sectionName(), "Multiband Compressor");
    EXPECT_STREQ(f.find(88)->keyName(), "Attack speeds linked");
    EXPECT_TRUE(f.find(88)->getStored());
    EXPECT_EQ(f.get<PInt>(456)->getMax(), 10);
    EXPECT_FLOAT_EQ(f.get<PFloat>(94)->getDefault(), 0.0007f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(405)->getMax(), 2.5f);
}

TEST(BandsStructure, DetectionAndTweaksPages) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband3;
        m.bandSettings[0]->mode = 4;
        m.bandSettings[1]->mode = 1;
    });
    for (int32_t base : {853, 873, 883, 1867, 2507, 2661, 2671, 2681, 2691})
        for (int32_t b = 0; b < 9; ++b) ASSERT_NE(f.find(base + b), nullptr) << base + b;
    auto* d1 = f.get<PEnum>(873);
    auto* d2 = f.get<PEnum>(874);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->selectedValue(), 4);
    // The text for value 0 differs between the two bands: band 1, set to mode 4, calls it
    // improved, and band 2, set to mode 1, shows plain RMS. Text and selected value are checked
    // side by side because a change to the option list can break one without the other.
    EXPECT_STREQ(d1->valueToText(0), "RMS (improved)");
    EXPECT_EQ(d2->selectedValue(), 1);
    EXPECT_STREQ(d2->valueToText(0), "RMS");
    EXPECT_STREQ(d1->optionText(2), "RMS (compatibility mode)");
    EXPECT_STREQ(f.find(881)->keyName(), "Detection type band 9");
    EXPECT_STREQ(f.find(891)->hostNames().name, "Mb3FB");
    EXPECT_STREQ(f.find(2515)->captions().text[1], "Lim distort|%.1f%%");
    EXPECT_EQ(f.find(2699)->getType(), kTypeInt);
    EXPECT_EQ(f.get<PInt>(2699)->getMax(), 5);
    EXPECT_STREQ(f.find(2689)->keyName(), "Peak bass detection band 9");
    EXPECT_FLOAT_EQ(f.get<PFloat>(2661)->getMax(), 40);
    EXPECT_FLOAT_EQ(f.get<PFloat>(2507)->getMin(), 0.002f);
}

// Every host parameter of the section has host values in [0, 1] at its min and max.
TEST(BandsStructure, HostValuesAtTheRangeEndsLieInUnitInterval) {
    BandsFixture f;
    int32_t checked = 0;
    for (int32_t i = f.start; i < f.list->count(); ++i) {
        Param* p = f.list->at(i);
        if (auto* x = dynamic_cast<PFloat*>(p); x != nullptr && x->isHostParameter()) {
            // Mirrors the mapping to host values: value / scale, moved up by 0.5 when the range
            // reaches below zero. A range of -5 to 5 with scale 10 gives 0 and 1. A scale smaller
            // than the range's width would push one end out of the unit interval.
            const float offset = x->getMin() < 0 ? 0.5f : 0.0f;
            for (float v : {x->getMin(), x->getMax()}) {
                const float h = v / x->hostScale() + offset;
                EXPECT_GE(h, 0.0f) << x->getId();
                EXPECT_LE(h, 1.0f) << x->getId();
            }
            ++checked;
        } else if (auto* n = dynamic_cast<PInt*>(p); n != nullptr && n->isHostParameter()) {
            // Integers have no offset, so a host parameter of this type may not have a negative
            // minimum, and its maximum may not exceed the scale.
            for (int64_t v : {n->getMin(), n->getMax()}) {
                EXPECT_GE(v, 0) << n->getId();
                EXPECT_LE(v, n->hostScale()) << n->getId();
            }
            ++checked;
        }
    }
    // Without this, a section in which no element matched either cast would pass unnoticed.
    EXPECT_GT(checked, 0);
    // 3830 is on the last page but one.
    EXPECT_TRUE(f.get<PFloat>(3830)->isHostParameter());
    EXPECT_FLOAT_EQ(f.get<PFloat>(2681)->hostScale(), 400);
    EXPECT_FLOAT_EQ(f.get<PFloat>(2619)->hostScale(), 400);
    EXPECT_EQ(f.get<PInt>(395)->hostScale(), 1000);
}

TEST(BandsStructure, BandsBalanceAndCouplingPages) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband3;
        m.matrixChanged = 1;
        // Row 3, column 7 in the one-based numbering of the ids, so the value must turn up in 2880
        // + 20 + 7 = 2907.
        m.couplingMatrix[2][6] = 0.375f;
    });
    EXPECT_EQ(f.s().multiband3.matrixChanged, 0);
    // As there is no band below 1 or above 9, the left slopes start at 984 and the right slopes
    // end at 1000. The ids on either side are left free rather than given to a dummy element.
    EXPECT_EQ(f.find(983), nullptr);
    EXPECT_EQ(f.find(1001), nullptr);
    // Each matrix row uses nine of its ten ids. These are the eight unused ones between the rows;
    // 2969, checked next, is the last real cell.
    for (int32_t id = 2890; id <= 2960; id += 10) EXPECT_EQ(f.find(id), nullptr) << id;
    EXPECT_NE(f.find(2969), nullptr);
    // Templates keep the braces; the untranslated current captions drop them.
    EXPECT_STREQ(f.find(984)->initialCaptions().text[0], "Slope from {1}|%.0f dB/oct");
    EXPECT_STREQ(f.find(984)->initialCaptions().text[1], "From {1}|%.0f dB/oct");
    EXPECT_STREQ(f.find(993)->initialCaptions().text[0], "Slope to {2}|%.0f dB/oct");
    EXPECT_STREQ(f.find(1000)->initialCaptions().text[1], "To {9}|%.0f dB/oct");
    EXPECT_STREQ(f.find(984)->captions().text[0], "Slope from 1|%.0f dB/oct");
    EXPECT_STREQ(f.find(1000)->captions().text[1], "To 9|%.0f dB/oct");
    EXPECT_STREQ(f.find(984)->keyName(), "Steepness left band 2");
    EXPECT_STREQ(f.find(1000)->hostNames().name, "Mb3Steep");
    // Rows of 6 with the left slope in slot 1 and the right slope in slot 2. Row 1 lacks the left
    // slope and row 9 the right one, and an empty cell fills the gap. Its width of 90 matches the
    // slope columns, so the row's later cells stay in line.
    const int32_t row1 = f.list->indexOf(10475) + 1;
    EXPECT_EQ(f.list->at(row1 + 1)->getType(), kTypeEmpty);
    EXPECT_EQ(f.list->at(row1 + 1)->getWidth(), 90);
    EXPECT_EQ(f.list->at(row1 + 2)->getId(), 993);
    EXPECT_EQ(f.list->at(row1)->getWidth(), 120);
    const int32_t row9 = row1 + 6 * 8;
    EXPECT_EQ(f.list->at(row9 + 1)->getId(), 991);
    EXPECT_EQ(f.list->at(row9 + 2)->getType(), kTypeEmpty);
    EXPECT_EQ(f.list->at(row9 + 3)->getId(), 2779);
    EXPECT_EQ(f.find(10477)->getType(), kTypeMbBands);
    EXPECT_EQ(f.find(10477)->getWidth(), 400);
    EXPECT_EQ(f.find(10475)->columnValue(), 5);
    // Spectral balance: the switches in rows 1 and 2 only.
    const int32_t sbc = f.list->indexOf(10876) + 1;
    EXPECT_EQ(f.list->at(sbc + 1)->getId(), 3848);
    EXPECT_EQ(f.list->at(sbc + 7 + 1)->getId(), 3849);
    EXPECT_EQ(f.list->at(sbc + 14 + 1)->getType(), kTypeEmpty);
    EXPECT_STREQ(f.find(3849)->keyName(), "Spectral Balance Compensation  - Start from 100%");
    EXPECT_STREQ(f.find(3849)->captions().text[0], "Smooth slope from 100%%|%s");
    EXPECT_STREQ(f.find(3858)->keyName(), "Band 9 SBC threshold");
    EXPECT_STREQ(f.find(3858)->captions().text[1], "|Thres%.1f%%");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3850)->getMax(), 4);
    EXPECT_EQ(f.find(10876)->columnValue(), 2);
    EXPECT_EQ(f.find(10705)->columnValue(), 11);
    // Coupling matrix: row r, column c at 2880 + 10 (r - 1) + c.
    EXPECT_STREQ(f.find(2907)->keyName(), "Band 3 coupling to band 7");
    EXPECT_FLOAT_EQ(f.get<PFloat>(2907)->getValue(), 0.375f);
    EXPECT_STREQ(f.find(2969)->keyName(), "Band 9 coupling to band 9");
    EXPECT_STREQ(f.find(2989)->keyName(), "Band 9 coupling automatic");
    EXPECT_STREQ(f.find(2991)->keyName(), "Band 1 coupling normalize");
    EXPECT_STREQ(f.find(2881)->hostNames().name, "Mb3Coup");
    // Rows of 14, so the ninth starts 112 after the first. It opens with band 9's centre
    // frequency, 833 + 8 = 841, and has band 9's Monitor switch, 1535 + 8 = 1543, in slot 12.
    const int32_t cpl = f.list->indexOf(10705) + 1;
    EXPECT_EQ(f.list->at(cpl + 14 * 8)->getId(), 841);
    EXPECT_EQ(f.list->at(cpl + 14 * 8 + 12)->getId(), 1543);
    f.list->layoutState().lastOperatingMode = 4;
    f.load();
    EXPECT_EQ(f.find(10705)->columnValue(), 12);
    EXPECT_EQ(f.find(10876)->columnValue(), 5);
    f.list->layoutState().lastOperatingMode = 2;
    f.load();
    EXPECT_EQ(f.find(10876)->columnValue(), 3);
}

TEST(BandsStructure, ClearFlagWritesNothingWhenClear) {
    BandsFixture f(true, [](BandsTestEngine& e) { e.stageSettings().multiband3.matrixChanged = 0; });
    EXPECT_EQ(f.s().multiband3.matrixChanged, 0);
}

TEST(BandsStructure, LevelsLimitersAndSoundPages) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband3;
        // Only two bands are in use, yet nine elements per grid are expected below. The band count
        // decides what is active, not what exists, because positions and ids have to stay fixed.
        m.bandCount = 2;
        m.bandSettings[4]->bs1770 = 1;
    });
    const int32_t first[] = {3726, 3597, 4022, 3151, 3131, 3171, 3161};
    for (int32_t base : first)
        for (int32_t b = 0; b < 9; ++b) {
            Param* p = f.find(base + b);
            ASSERT_NE(p, nullptr) << base + b;
            EXPECT_NE(p->getType(), kTypeCopy);
            // All nine bands of these grids share one host name, unlike the centre frequencies,
            // which carry the band number in theirs.
            EXPECT_STREQ(p->hostNames().name, f.find(base)->hostNames().name) << base + b;
        }
    EXPECT_STREQ(f.find(3734)->keyName(), "Density drive band 9");
    EXPECT_STREQ(f.find(3726)->hostNames().name, "Mb4Dens");
    EXPECT_EQ(f.find(3726)->getType(), kTypeFloatDb);
    EXPECT_STREQ(f.find(3726)->captions().text[1], "Density|%+.2f dB");
    EXPECT_STREQ(f.find(3139)->keyName(), "ITU-BS.1770 band 9");
    EXPECT_STREQ(f.find(3179)->keyName(), "Lookahead (ms) band 9");
    EXPECT_STREQ(f.find(3161)->captions().text[0], "Lowpass below|%.0f");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3161)->getMin(), 10);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3161)->hostScale(), 65536);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3151)->getMax(), 50);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3597)->getMin(), 0.1f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(4022)->getMax(), 5);
    // Defaults are taken from the engine at build time, band by band: only index 4 was switched
    // on, so 3131 + 4 = 3135 defaults to true and its neighbour to false.
    EXPECT_TRUE(f.get<PBool>(3135)->getDefault());
    EXPECT_FALSE(f.get<PBool>(3134)->getDefault());
    // Rows of copies before the settings they show exist.
    const int32_t sound = f.list->indexOf(10780) + 1;
    const int32_t ids[] = {833, 883, 903, 4022, 853, 873, 3151, 3131, 3171, 3161, 10464, 1535};
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(f.list->at(sound + 13 * 8 + i)->getId(), ids[i] + 8) << i;
    EXPECT_EQ(f.list->at(sound + 1)->getType(), kTypeCopy);
    EXPECT_EQ(f.list->at(sound + 3)->getType(), kTypeFloat);
    EXPECT_EQ(f.list->at(sound + 12)->getType(), kTypeBr);
    EXPECT_EQ(f.find(10778)->columnValue(), 5);
    EXPECT_EQ(f.find(10829)->columnValue(), 3);
    EXPECT_EQ(f.find(10780)->columnValue(), 5);
    f.list->layoutState().lastOperatingMode = 4;
    f.load();
    EXPECT_EQ(f.find(10778)->columnValue(), 6);
    EXPECT_EQ(f.find(10829)->columnValue(), 5);
    EXPECT_EQ(f.find(10780)->columnValue(), 11);
    // The element just before a heading carries the same column value and has to be updated in the
    // same load; otherwise the two would disagree after a mode change.
    EXPECT_EQ(f.list->at(f.list->indexOf(10780) - 1)->columnValue(), 11);
    f.list->layoutState().lastOperatingMode = 2;
    f.load();
    EXPECT_EQ(f.find(10829)->columnValue(), 4);
    EXPECT_EQ(f.find(10780)->columnValue(), 10);
}

TEST(BandsStructure, AttackReleaseAndGatePages) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        Multiband3Settings& m = e.stageSettings().multiband3;
        m.bandCount = 1;
        m.bandSettings[0]->attack = 0;
        m.bandSettings[1]->attack = 3;
        m.bandSettings[0]->release = 0.001f;
        m.bandSettings[1]->release = 1000;
        m.compressor2BandSettings[0]->autoFixAttackShape = false;
        // The 7 is a decoy: with the automatic fix off it must not show up, so 3051 is expected at
        // 1. In band 2 the fix is on and its 3.5 does appear, in 3052.
        m.compressor2BandSettings[0]->attackShapeFix = 7;
        m.compressor2BandSettings[1]->autoFixAttackShape = true;
        m.compressor2BandSettings[1]->attackShapeFix = 3.5f;
        m.compressor2BandSettings[2]->autoFixReleaseShape = true;
        m.compressor2BandSettings[2]->releaseShapeFix = 2.5f;
        // Two orders of the same pair. Band 1 has its gate below the stop (100 against 4000) and
        // is raised to 4000; band 2 has it above (9000 against 4000) and keeps 9000. The raise is
        // a lower limit, not an assignment.
        m.bandSettings[0]->gateHigh = 100;
        m.compressor2BandSettings[0]->releaseGateStop = 4000;
        m.bandSettings[1]->gateHigh = 9000;
        m.compressor2BandSettings[1]->releaseGateStop = 4000;
    });
    for (int32_t base : {3041, 3746, 3051, 3061, 3071, 3081, 3756, 3091, 3101, 3111, 3121, 3627, 3637})
        for (int32_t b = 0; b < 9; ++b) ASSERT_NE(f.find(base + b), nullptr) << base + b;
    EXPECT_STREQ(f.find(3049)->keyName(), "Max Attack Speed band 9");
    EXPECT_STREQ(f.find(3645)->hostNames().name, "M4GStp");
    EXPECT_EQ(f.find(3637)->getType(), kTypeFloatDb);
    EXPECT_STREQ(f.find(3121)->captions().text[0], "Exponential Release|%.0f %%");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3071)->getMax(), 1);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3041)->hostScale(), 32768);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3041)->displayMultiplier2(), 1000000);
    // 3000 / 3 = 1000 for the attack and, two lines down, 1800 / 1000 = 1.8 for the release. Band
    // 1 shows the limit of 1000000 in both.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3042)->displayMultiplier2(), 1000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3081)->displayMultiplier2(), 1000000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3082)->displayMultiplier2(), 1.8f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3051)->displayMultiplier2(), 1);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3052)->displayMultiplier2(), 3.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3093)->displayMultiplier2(), 2.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3091)->displayMultiplier2(), 1);
    // Gate slowdown raised to the band's freeze, its default kept.
    EXPECT_FLOAT_EQ(f.get<PFloat>(953)->getValue(), 4000);
    EXPECT_FLOAT_EQ(f.get<PFloat>(953)->getDefault(), 100);
    EXPECT_FLOAT_EQ(f.get<PFloat>(954)->getValue(), 9000);
    // Headers at layout variant -1, then at 4.
    EXPECT_EQ(f.find(10774)->columnValue(), 2);
    EXPECT_EQ(f.find(10776)->columnValue(), 2);
    EXPECT_EQ(f.find(10840)->columnValue(), 4);
    EXPECT_EQ(f.list->at(f.list->indexOf(10774) - 1)->columnValue(), 2);
    EXPECT_EQ(f.list->at(f.list->indexOf(10840) - 1)->columnValue(), 4);
    f.list->layoutState().lastOperatingMode = 4;
    f.load();
    EXPECT_EQ(f.find(10774)->columnValue(), 8);
    EXPECT_EQ(f.find(10776)->columnValue(), 9);
    EXPECT_EQ(f.find(10840)->columnValue(), 5);
    EXPECT_EQ(f.list->at(f.list->indexOf(10776) - 1)->columnValue(), 9);
    // Copies of related settings; the id map keeps the originals.
    const int32_t row = f.list->indexOf(10774) + 1;
    EXPECT_EQ(f.list->at(row + 1)->getType(), kTypeCopy);
    EXPECT_EQ(f.list->at(row + 1)->getId(), 913);
    EXPECT_EQ(f.find(913)->getType(), kTypeFloat);
    const int32_t gateRow = f.list->indexOf(10840) + 1;
    EXPECT_EQ(f.list->at(gateRow + 3)->getId(), 953);
    EXPECT_EQ(f.list->at(gateRow + 3)->getType(), kTypeCopy);
}

TEST(BandsStructure, DynamicsPagesHaveNineRowsWithBandTexts) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        // One band and a disabled compressor: the grids must still be complete, with all nine rows
        // and with original elements rather than copies under each id.
        e.stageSettings().multiband3.bandCount = 1;
        e.stageSettings().multiband3.enabled = 0;
    });
    for (int32_t base : {833, 903,  913,  923,  933,  893,  943,  953,  963,  3647, 2703,
                         863, 2460, 2470, 2495, 2718, 2735, 1810, 1820, 1830, 1840, 1856})
        for (int32_t b = 0; b < 9; ++b) {
            Param* p = f.find(base + b);
            ASSERT_NE(p, nullptr) << base + b;
            EXPECT_STREQ(p->sectionName(), "Multiband Compressor 3") << base + b;
            EXPECT_NE(p->getType(), kTypeCopy) << base + b;
        }
    EXPECT_STREQ(f.find(833)->hostNames().name, "Mb3Frq01");
    EXPECT_STREQ(f.find(841)->hostNames().name, "Mb3Frq09");
    EXPECT_STREQ(f.find(841)->keyName(), "Center frequency band 9");
    for (int32_t b = 0; b < 9; ++b) EXPECT_STREQ(f.find(903 + b)->hostNames().name, "Mb3Rat");
    EXPECT_STREQ(f.find(915)->keyName(), "Attack (time to drop 86% in ms) band 3");
    EXPECT_STREQ(f.find(915)->captions().text[0], "Attack Time|%.2f ms");
    EXPECT_STREQ(f.find(1864)->keyName(), "Loud burst minimum drop band 9");
    EXPECT_EQ(f.find(1864)->getType(), kTypeFloatDb);
    EXPECT_STREQ(f.find(2711)->keyName(), "Limiter Maximum Release (time to rise 10 dB in ms) band 9");
    EXPECT_STREQ(f.find(3655)->hostNames().name, "M4LBC");
    EXPECT_FLOAT_EQ(f.get<PFloat>(893)->getMin(), 520);
    EXPECT_FLOAT_EQ(f.get<PFloat>(893)->hostScale(), 524288);
    EXPECT_FLOAT_EQ(f.get<PFloat>(963)->getMax(), 2097152);
    EXPECT_FLOAT_EQ(f.get<PFloat>(1820)->getMin(), 1.1f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(1840)->getMax(), 500);
    EXPECT_FLOAT_EQ(f.get<PFloat>(923)->getMin(), 0.001f);
    // The default is read from the engine's setting of the same band, so index 2 belongs to 925,
    // the third release time.
    EXPECT_FLOAT_EQ(f.get<PFloat>(925)->getDefault(), f.s().multiband3.bandSettings[2]->release);
    // Centre defaults come from the band count's table: one band at 40 Hz,
    // the bands above it 1000 Hz apart.
    ASSERT_EQ(f.get<PInt>(829)->getValue(), 1);
    EXPECT_FLOAT_EQ(f.get<PFloat>(835)->getDefault(), 2040.0f);
    for (int32_t b = 0; b < 9; ++b) {
        EXPECT_FALSE(f.find(2735 + b)->isPresent());
        EXPECT_FALSE(f.find(2735 + b)->getStored());
    }
    // Copies of the centre frequency: the id map keeps the Speeds page's element.
    EXPECT_EQ(f.list->indexOf(833), f.list->indexOf(10463) + 1);
    // This page has rows of 11, so its ninth row begins 88 after the first.
    const int32_t levels = f.list->indexOf(10488) + 1;
    EXPECT_EQ(f.list->at(levels)->getType(), kTypeCopy);
    EXPECT_EQ(f.list->at(levels)->getId(), 833);
    EXPECT_EQ(f.list->at(levels + 11 * 8)->getId(), 841);
}

TEST(BandsStructure, SpeedsShowTheTimeFactors) {
    BandsFixture f;
    auto* attack = f.get<PFloat>(1804);
    auto* release = f.get<PFloat>(1805);
    auto* hold = f.get<PFloat>(1882);
    auto* aggressive = f.get<PFloat>(1891);
    // With all four factors at 1 the multipliers show the bare constants, 0.25 for attack, 0.4 for
    // release and 1.0 for hold. The store followed by a load is needed because the multipliers are
    // derived from the engine's settings during the load, not from the elements directly.
    attack->setValue(1);
    release->setValue(1);
    hold->setValue(1);
    aggressive->setValue(1);
    f.store();
    f.load();
    for (int32_t b = 0; b < 9; ++b) {
        EXPECT_FLOAT_EQ(f.get<PFloat>(913 + b)->displayMultiplier2(), 0.25f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(923 + b)->displayMultiplier2(), 0.4f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(933 + b)->displayMultiplier2(), 1.0f);
    }
    // Written straight into the engine, with no store before the load, since a store would put the
    // element's 1 back. Hold becomes 1 / 0.1 = 10 and release 0.4 / 0.1 = 4.
    f.s().multiband3.aggressiveness = 0.1f;
    f.load();
    EXPECT_FLOAT_EQ(f.get<PFloat>(933)->displayMultiplier2(), 10.0f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(923)->displayMultiplier2(), 4.0f);
}

TEST(BandsStructure, SampledElementsOfTheVezoRuvaPage) {
    BandsFixture f;
    constexpr const char* kVr = "Vezo Ruva";
    const Sample samples[] = {
        {4103, kTypeBool, kVr, "All bass/highs effects Enabled", "BHEnable", "All bass/highs effects|%s", 0,
         1, 1},
        {3915, kTypeBool, kVr, "Enabled", "VruvOn12", "Vezo Ruva|%s", 0, 1, 0},
        {4052, kTypeBool, kVr, "Hear", "VruvHear", "Hear|%s", 0, 1, 0},
        {3940, kTypeEnum, kVr, "Before Multibands", "VruvBefM", "Before multibands|%s", 0, 0, 0},
        {3950, kTypeFloat, kVr, "Non-phase linear relative highpass filter frequency", "VruvHPF",
         "Relative highpass filter frequency|%.0f%%", 0, 1, 0.67f},
        {3916, kTypeBool, kVr, "Enabled 1", "VruvOn", "Band 1 Enabled|%s", 0, 1, 1},
        {3918, kTypeFloatDb, kVr, "Volume 1", "VruvVol", "Level|%+.2f dB (%.0f%%)", 0, 8, 1.25f},
        {3922, kTypeFloat, kVr, "Look at frequencies upto 1", "VruvLPPF", "Look at frequencies upto|%.1f Hz",
         1, 20, 6},
        {3919, kTypeFloat, kVr, "Downward drop steepness 1", "VruvDStp",
         "Drop steepness (relative to 300%%/oct)|%.0f%%", 0, 10, 1.5f},
        {3926, kTypeBool, kVr, "Enabled 2", "Biy2On", "Band 2 Enabled|%s", 0, 1, 1},
        {3930, kTypeFloat, kVr, "Peak frequency 2", "Biy2LPF", "Peak frequency|%.0f Hz", 0, 200, 85},
        {3931, kTypeFloat, kVr, "Upper slope per octave 2", "Biy2LPDP", "Upper slope|%.1f dB/oct", 12, 128,
         96},
        {3933, kTypeFloat, kVr, "Pre-ringing filter level 2", "Biy2PCL", "Pre-ringing filter level|%.0f%%", 0,
         1, 0.3f},
        {3934, kTypeFloat, kVr, "Voice start freq 2", "VruvVSF", "Assume voices are above|%.0f Hz", 0, 300,
         160},
        {3935, kTypeFloat, kVr, "Allow voice rumble 2", "VruvLVM", "Allowed voice rumble|x%.1f", 0, 10, 1},
    };
    for (const Sample& s : samples) expectSample(f.find(s.id), s);
    auto* place = f.get<PEnum>(3940);
    ASSERT_EQ(place->optionCount(), 3);
    EXPECT_STREQ(place->optionSettingsText(1), "Between Multibands");
    EXPECT_STREQ(place->optionText(2), "After Multibands");
    EXPECT_FLOAT_EQ(f.get<PFloat>(3918)->hostScale(), 32);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3920)->hostScale(), 24000);
    EXPECT_EQ(f.find(3919)->getWidth(), 50);
    EXPECT_EQ(f.find(3935)->getWidth(), 50);
    EXPECT_TRUE(f.get<PBool>(3916)->isMainSwitch());
    EXPECT_TRUE(f.get<PBool>(4103)->isMainSwitch());
    EXPECT_FALSE(f.get<PBool>(3917)->isMainSwitch());
    for (int32_t id : {3917, 3927, 4052}) EXPECT_FALSE(f.find(id)->getStored()) << id;
    for (int32_t id : {4103, 3915, 3940}) EXPECT_TRUE(f.find(id)->getStored()) << id;
    EXPECT_EQ(f.find(10890)->getType(), kTypeDisplayTwo);
    EXPECT_EQ(f.find(10891)->getType(), kTypeDisplayTwo);
}

TEST(BandsStructure, SampledElementsOfTheMultibandCompressorPage) {
    BandsFixture f;
    struct Row {
        int32_t id;
        int32_t type;
        const char* key;
        const char* host;
        const char* caption;
    };
    const Row rows[] = {
        {828, kTypeBool, "Enabled", "Mb3Enab", "Multiband compressor|%s"},
        {3181, kTypeEnum, "Compressor Type", "Mb34", "Compressor type|%s"},
        {1890, kTypeFloatDb, "Density", "Mb3Dens", "Density|%+.2f dB (x%.2f)"},
        {831, kTypeFloatDb, "Output level", "Mb3Amp", "Output level|%+.2f dB (%.0f%%)"},
        {1882, kTypeFloat, "Release Hold multiplier", "Mb3ReHM", "Release hold Times multiplier|x%.2f"},
        {829, kTypeInt, "Number of bands", "Mb3Bands", "Bands|%d"},
        {1866, kTypeFloat, "Flat frequency response", "Mb3Flat", "Flat frequency response|%.0f%%"},
        {2480, kTypeFloat, "Flat frequency response new", "Mb3Flat", "Flat frequency response|%.0f%%"},
        {3791, kTypeFloatDb, "Release Gate Stop", "M4GStpW", "Gate freeze|%+.1f dB (%.0f)"},
        {3792, kTypeFloatDb, "Gate level", "Mb4GatW", "Gate slowdown|%+4.1f dB (%.0f)"},
        {1881, kTypeFloat, "Band coupling - Last band freedom", "Mb3LoHi", "High Freedom|%.0f%%"},
        {3014, kTypeFloat, "Band coupling - N-1 -> N", "Mb3LN1N", "Link N-1->N|%.0f%%"},
        {1543, kTypeBool, "Monitor", "MbMonito", "Monitor|%s"},
    };
    for (const Row& r : rows) {
        Param* p = f.find(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->getType(), r.type) << r.id;
        EXPECT_STREQ(p->sectionName(), "Multiband Compressor 3") << r.id;
        EXPECT_STREQ(p->keyName(), r.key) << r.id;
        EXPECT_STREQ(p->hostNames().name, r.host) << r.id;
        EXPECT_STREQ(p->captions().text[0], r.caption) << r.id;
    }
    EXPECT_FLOAT_EQ(f.get<PFloat>(1890)->getMin(), 0.5f);
    EXPECT_FLOAT_EQ(f.get<PFloat>(1890)->getMax(), 10);
    // A band-count slider change asks for its follow-up: 1 for this compressor, 3 for the five-band one.
    EXPECT_EQ(f.find(829)->getSliderFollowUp(), 1);
    EXPECT_EQ(f.find(3193)->getSliderFollowUp(), 3);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3791)->getMax(), 524288);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3791)->hostScale(), 33554432);
    EXPECT_FLOAT_EQ(f.get<PFloat>(3792)->hostScale(), 524288);
    EXPECT_EQ(f.get<PInt>(829)->getMin(), 1);
    EXPECT_EQ(f.get<PInt>(829)->getMax(), 9);
    // The defaults are whatever the engine held when the list was built, so the test compares with
    // the engine rather than with numbers of its own.
    EXPECT_FLOAT_EQ(f.get<PFloat>(2480)->getDefault(), f.s().multiband3.flatness);
    EXPECT_FLOAT_EQ(f.get<PFloat>(1891)->getDefault(), f.s().multiband3.aggressiveness);
    EXPECT_EQ(f.get<PInt>(829)->getDefault(), f.s().multiband3.bandCount);
    // 1866 only displays a value derived from the flatness that 2480 edits, so it is disabled. An
    // editable read-out would compete with 2480 over the same setting.
    EXPECT_FALSE(f.find(1866)->isEnabled());
    EXPECT_FALSE(f.find(2781)->isEnabled());
    EXPECT_FALSE(f.find(2781)->getStored());
    for (int32_t id = 1535; id <= 1543; ++id) {
        EXPECT_FALSE(f.find(id)->getStored()) << id;
        EXPECT_EQ(f.find(id)->getWidth(), 35) << id;
        // Meter and Monitor of a band have the same offset in their two id ranges, hence 10464 +
        // id - 1535. Their widths, 65 and 35, add up to 100.
        EXPECT_EQ(f.find(10464 + id - 1535)->getWidth(), 65) << id;
    }
    EXPECT_TRUE(f.find(4053)->getStored());
    EXPECT_EQ(f.find(10499)->getWidth(), 55);
    EXPECT_EQ(f.find(10483)->getType(), kTypeInt);
    EXPECT_FALSE(f.find(10483)->getStored());
    // Quick overview rows: nine copies per band, whatever the band count.
    const int32_t quick = f.list->indexOf(10908) + 1;
    for (int32_t b = 0; b < 9; ++b) {
        // Nine copies and a line break make 10 elements per row, so band 9's row starts 80 after
        // the first. The ids in shown are those of band 1 and grow by one per band.
        const int32_t row = quick + 10 * b;
        const int32_t shown[] = {833, 3726, 913, 923, 893, 963, 863, 10464, 1535};
        for (int32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(f.list->at(row + i)->getType(), kTypeCopy) << b << " " << i;
            EXPECT_EQ(f.list->at(row + i)->getId(), shown[i] + b) << b << " " << i;
        }
        EXPECT_EQ(f.list->at(row)->getWidth(), 0);
        EXPECT_EQ(f.list->at(row + 7)->getWidth(), 100);
        EXPECT_EQ(f.list->at(row + 9)->getType(), kTypeBr);
    }
    // A copy never takes the id of the element it shows.
    EXPECT_EQ(f.find(10464)->getType(), kTypeDisplayTwo);
    EXPECT_EQ(f.find(1535)->getType(), kTypeBool);
}

// Sets the engine values that the main page derives its read-outs from. freeze goes to
// wideGateStop and slowdown to wideGateLevel; both are floats in neighbouring positions, so a
// swapped pair in a call would compile and test the opposite case.
void withMb3(BandsTestEngine& e, float flatness, float aggressiveness, float freeze, float slowdown,
             int32_t bands) {
    Multiband3Settings& m = e.stageSettings().multiband3;
    m.flatness = flatness;
    m.aggressiveness = aggressiveness;
    m.wideGateStop = freeze;
    m.wideGateLevel = slowdown;
    m.bandCount = bands;
}

TEST(BandsStructure, DerivedFlatResponseMultipliersAndGateFloor) {
    {
        // Flatness 0.38 gives (0.38 / 0.76) squared = 0.25. Aggressiveness 0.005 would give 1 /
        // 0.005 = 200 and is limited to 100 for release and hold, while attack ignores it. The
        // gate level of 500 is raised to the freeze at 1000, its default staying at 500.
        BandsFixture f(true, [](BandsTestEngine& e) { withMb3(e, 0.38f, 0.005f, 1000, 500, 9); });
        EXPECT_FLOAT_EQ(f.get<PFloat>(1866)->getValue(), 0.25f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1805)->displayMultiplier2(), 100);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1882)->displayMultiplier2(), 100);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1804)->displayMultiplier2(), 1);
        EXPECT_FLOAT_EQ(f.get<PFloat>(3792)->getValue(), 1000);
        EXPECT_FLOAT_EQ(f.get<PFloat>(3792)->getDefault(), 500);
    }
    {
        // The other side of each rule. (0.05 / 0.76) squared is about 0.0043 and is lifted to the
        // lower limit of 0.01, 1 / 2 = 0.5 needs no limit, and a freeze of 300 below the level of
        // 500 changes nothing.
        BandsFixture f(true, [](BandsTestEngine& e) { withMb3(e, 0.05f, 2.0f, 300, 500, 9); });
        EXPECT_FLOAT_EQ(f.get<PFloat>(1866)->getValue(), 0.01f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1805)->displayMultiplier2(), 0.5f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1882)->displayMultiplier2(), 0.5f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(3792)->getValue(), 500);
    }
    {
        // (0.9 / 0.76) squared is about 1.40 and is cut to 1.
        BandsFixture f(true, [](BandsTestEngine& e) { withMb3(e, 0.9f, 1, 0, 0, 9); });
        EXPECT_FLOAT_EQ(f.get<PFloat>(1866)->getValue(), 1.0f);
    }
    {
        // Zero is exempt from the lower limit of 0.01: a flatness that is off must read 0 and not
        // 1%.
        BandsFixture f(true, [](BandsTestEngine& e) { withMb3(e, 0, 1, 0, 0, 9); });
        EXPECT_FLOAT_EQ(f.get<PFloat>(1866)->getValue(), 0.0f);
        EXPECT_FLOAT_EQ(f.get<PFloat>(1866)->getDefault(), 0.0f);
    }
}

TEST(BandsStructure, LinkCaptionsFollowTheBandCountAfterTheLanguageLoad) {
    BandsFixture f(true, [](BandsTestEngine& e) { withMb3(e, 0, 1, 0, 0, 2); });
    // The language load at the end of the pass restored the templates.
    EXPECT_STREQ(f.find(3013)->captions().text[0], "Link N-2->N-1|%.0f%%");
    EXPECT_STREQ(f.find(3014)->captions().text[0], "Link N-1->N|%.0f%%");
    EXPECT_EQ(f.list->layoutState().linkCaptionBands[0], -1);
    // This load fills in the numbers for two bands. N-2->N-1 would be 0->1, but band numbers do
    // not go below 1, so it reads 1->1, while N-1->N is 1->2. The initial captions keep the
    // template, which later loads need for other band counts.
    f.load();
    EXPECT_STREQ(f.find(3013)->captions().text[0], "Link 1->1|%.0f%%");
    EXPECT_STREQ(f.find(3014)->captions().text[0], "Link 1->2|%.0f%%");
    EXPECT_STREQ(f.find(3014)->captions().text[1], "1->2|%.0f%%");
    EXPECT_STREQ(f.find(3014)->initialCaptions().text[0], "Link N-1->N|%.0f%%");
    f.s().multiband3.bandCount = 9;
    f.load();
    EXPECT_STREQ(f.find(3013)->captions().text[0], "Link 7->8|%.0f%%");
    EXPECT_STREQ(f.find(3014)->captions().text[0], "Link 8->9|%.0f%%");
    EXPECT_STREQ(f.find(3013)->captions().text[1], "7->8|%.0f%%");
    // The smallest count: both captions would contain a band 0 or below, and each end is lifted to
    // 1 on its own.
    f.s().multiband3.bandCount = 1;
    f.load();
    EXPECT_STREQ(f.find(3013)->captions().text[0], "Link 1->1|%.0f%%");
    EXPECT_STREQ(f.find(3014)->captions().text[0], "Link 1->1|%.0f%%");
}

TEST(BandsStructure, AnalysisRangeShowsHertzOfThePeakFrequency) {
    BandsFixture f(true, [](BandsTestEngine& e) {
        // The setting is a factor of the peak frequency, but the element displays the product in
        // hertz: 50 * 2 = 100 and 40 * 3 = 120. The two bands use different peaks and factors, so
        // a mix-up between them would show.
        e.stageSettings().trueBass.band[0].peakHz = 50;
        e.stageSettings().trueBass.band[0].lookAtFactor = 2;
        e.stageSettings().trueBass.band[1].peakHz = 40;
        e.stageSettings().trueBass.band[1].lookAtFactor = 3;
    });
    EXPECT_EQ(valuePart(f.find(3922)), "100.0 Hz");
    EXPECT_EQ(valuePart(f.find(3932)), "120.0 Hz");
    // Only the peak changes; the factor stays 2, so the text must become 80 * 2 = 160 Hz. This
    // shows that the load refreshes the display even though the element's own value is the same as
    // before.
    f.s().trueBass.band[0].peakHz = 80;
    f.load();
    EXPECT_EQ(valuePart(f.find(3922)), "160.0 Hz");
}

}  // namespace
}  // namespace brevant::testing
