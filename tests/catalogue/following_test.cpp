// Settings that follow other parameters, through the window's commit steps
// (relayout, dependent-range pass, store): second display multipliers with
// their floors, the post amplifier's limit, the band-linking captions, the
// noise-gate band captions and floors, and the linked speeds of the old
// multiband compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "params/params.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

// Puts values into elements of a WholeList, or straight into its engine record, carries them
// through with commit, and compares what other elements and the engine hold afterwards. commit
// runs relayout, then the dependent-range pass, then the store, so the store comes last and a
// value that follows a stored one may need a second commit. Tests that loop over one list leave
// the values of earlier rows in place for later ones; the post amplifier test builds a new list
// for each row.
void commit(WholeList& w) {
    w.list->relayout(w.engine);
    // A failed assertion returns from this helper only: the store is skipped, but the calling test
    // runs on and reports its own mismatches too.
    ASSERT_TRUE(w.list->updateDependents(w.engine, false));
    w.list->storeToEngine(w.engine);
}

struct Setting {
    int32_t id;
    float value;
};

TEST(FollowingSettings, SecondDisplayMultipliersFollowTheirPartners) {
    // One row: the partner values to set, the element whose multiplier follows them, and the
    // multiplier expected after a single commit.
    struct Case {
        const char* name;
        std::vector<Setting> set;
        int32_t element;
        float multiplier;
    };
    // A partner used as a divisor has a floor, so 0 gives a large finite multiplier: 1891 at 0
    // counts as 0.01 and gives 1 / 0.01 = 100, while 0.5 gives 2. Products use the same t3:
    // element 925 with 1805 at 2 and 1891 at 0.5 gives 0.4 x 2 x 2 = 1.6.
    const Case cases[] = {
        {"t3 floored at 0.01", {{1891, 0}}, 1805, 100},
        {"t3 of 1882", {{1891, 0}}, 1882, 100},
        {"t3 of 0.5", {{1891, 0.5f}}, 1805, 2},
        {"attack 0: x10^6", {{913, 0}}, 3041, 1e6f},
        {"attack 0.3", {{917, 0.3f}}, 3045, 10000},
        {"release 0: 1800 / 0.0018", {{923, 0}}, 3081, 1e6f},
        {"release times x 0.4 x v(1805) x t3", {{1805, 2}, {1891, 0.5f}}, 925, 1.6f},
        {"hold times x v(1882) x t3", {{1882, 3}, {1891, 0}}, 933, 300},
        {"attack times x 0.25 x v(1804)", {{1804, 2}}, 913, 0.5f},
        {"post-AGC speed of 0", {{1265, 0}}, 3710, 1e6f},
        {"post-AGC inverse floored", {{1885, 0}}, 1533, 100},
        {"post-AGC release", {{1885, 0}}, 1264, 40},
        {"post-AGC release speed", {{1264, 0}}, 3716, 1e6f},
        {"fixed 2.825", {}, 1262, 2.825f},
        {"peak frequency", {{3920, 5000}}, 3922, 5000},
        {"t5", {{3184, 0.25f}}, 3188, 4},
        {"mb5 attack speed 0", {{3217, 0}}, 3227, 1e6f},
        {"mb5 release times", {{3188, 2}, {3184, 0}}, 3267, 80},
        {"singleband release", {{1888, 0}}, 824, 100},
        {"singleband speed 0", {{555, 0}}, 3022, 1e6f},
    };
    WholeList w(Flavour::kPlugin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Setting& s : c.set) {
            auto* f = w.get<PFloat>(s.id);
            ASSERT_NE(f, nullptr) << s.id;
            f->setValue(s.value);
        }
        commit(w);
        auto* e = w.get<PFloat>(c.element);
        ASSERT_NE(e, nullptr);
        // The tolerance is relative, since the expected multipliers run from 0.5 to 1e6: it is 10
        // at 1e6 but only 0.000005 at 0.5.
        EXPECT_NEAR(e->displayMultiplier2(), c.multiplier, std::fabs(c.multiplier) * 1e-5f);
    }
}

TEST(FollowingSettings, ThePostAmplifierLimitFollowsItsLevel) {
    // The limit switch is turned on in each row. A level of 1.5 makes commit turn it off again and
    // leaves the maximum at 10; a level up to and including 1.0 keeps it on and brings the maximum
    // down to 1.
    const struct {
        float level;
        bool limitAfter;
        float maximum;
    } cases[] = {{1.5f, false, 10}, {0.5f, true, 1}, {1.0f, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        WholeList w(Flavour::kPlugin);
        w.get<PBool>(540)->setValue(true);
        w.get<PFloat>(7)->setValue(c.level);
        commit(w);
        EXPECT_EQ(w.get<PBool>(540)->getValue(), c.limitAfter);
        EXPECT_EQ(w.get<PFloat>(7)->getMax(), c.maximum);
    }
}

TEST(FollowingSettings, BandLinkCaptionsNameTheLastBands) {
    // For n bands the last link reads max(1, n-1)->n and the one before it max(1, n-2)->max(1,
    // n-1), so 2 bands give 1->2 and 1->1. The closing row returns from 9 bands to 1, which shows
    // that the captions also follow a falling count.
    const struct {
        int64_t bands;
        const char* beforeLast;
        const char* last;
        const char* lastShort;
    } cases[] = {
        {1, "Link 1->1|%.0f%%", "Link 1->1|%.0f%%", "1->1|%.0f%%"},
        {2, "Link 1->1|%.0f%%", "Link 1->2|%.0f%%", "1->2|%.0f%%"},
        {3, "Link 1->2|%.0f%%", "Link 2->3|%.0f%%", "2->3|%.0f%%"},
        {5, "Link 3->4|%.0f%%", "Link 4->5|%.0f%%", "4->5|%.0f%%"},
        {9, "Link 7->8|%.0f%%", "Link 8->9|%.0f%%", "8->9|%.0f%%"},
        {1, "Link 1->1|%.0f%%", "Link 1->1|%.0f%%", "1->1|%.0f%%"},
    };
    WholeList w(Flavour::kPlugin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bands);
        w.get<PInt>(829)->setValue(c.bands);
        w.get<PInt>(3193)->setValue(c.bands);
        commit(w);
        // The store wrote the band count; the captions follow it at the next walk.
        commit(w);
        // In both id pairs the first element is the link before the last and the second is the
        // last one. Caption 1 is the short form without the word Link.
        for (const auto& [beforeLast, last] : {std::pair{3013, 3014}, std::pair{3205, 3206}}) {
            EXPECT_STREQ(w.list->find(beforeLast)->captions().text[0], c.beforeLast) << beforeLast;
            EXPECT_STREQ(w.list->find(last)->captions().text[0], c.last) << last;
            EXPECT_STREQ(w.list->find(last)->captions().text[1], c.lastShort) << last;
        }
    }
}

TEST(FollowingSettings, NoiseGateBandCaptionsRoundTheirFrequencies) {
    // Halves round up: 1000.5 is exact in a float and must read 1001, where printf with %.0f would
    // round to the even 1000.
    const struct {
        float hz;
        const char* caption;
    } cases[] = {{99.6f, "100 Hz"}, {99.4f, "99 Hz"}, {1000.5f, "1001 Hz"}, {40.0f, "40 Hz"}};
    WholeList w(Flavour::kPlugin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        // Band b gets b times the row's frequency, so a caption taken from a band other than the
        // first would show a different number.
        for (size_t b = 1; b <= 7; ++b)
            w.engine.stageSettings().noiseGate.bandCentreHz[b] = c.hz * static_cast<float>(b);
        commit(w);
        auto* first = w.get<PDisplayTwo>(10333);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->captionText(), c.caption);
    }
}

// max(0.1, 327.68 x E(13) x E(217 + i) / 8) in the engine record.
TEST(FollowingSettings, NoiseGateFloorsFollowTheStoredLevels) {
    const float totals[] = {0.37f, 1.0f, 0.0f, 7.5f};
    // Index 0 belongs to element 218 and to band 1 of the engine record, whose arrays are used
    // from 1.
    const float levels[7] = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
    WholeList w(Flavour::kPlugin);
    for (float total : totals) {
        SCOPED_TRACE(total);
        w.get<PFloat>(13)->setValue(total);
        // The band elements hold level times total, so the total counts twice in the floor: a
        // total of 7.5 and a level of 2 give 327.68 x 7.5 x 15 / 8 = 4608. A total of 0 leaves the
        // lower bound of 0.1 in all seven bands.
        for (int i = 1; i <= 7; ++i) w.get<PFloat>(217 + i)->setValue(levels[i - 1] * total);
        commit(w);
        const StageSettings& s = w.engine.stageSettings();
        for (size_t i = 1; i <= 7; ++i) {
            const double e13 = s.noiseGateLevels.totalLevel;
            const double e = s.noiseGateLevels.bandLevel[i];
            EXPECT_FLOAT_EQ(static_cast<float>(e), levels[i - 1] * total) << i;
            const double want = std::max(0.1, 327.68 * e13 * e / 8.0);
            EXPECT_NEAR(s.noiseGate.bandLevel[i], want, 1e-6 * std::max(1.0, want)) << i;
        }
    }
}

// With "Link upspeeds" on, the speed of the highest band that changed is
// given to all ten, in the list and in the engine.
TEST(FollowingSettings, TheLastLinkedSpeedWins) {
    WholeList w(Flavour::kPlugin);
    w.get<PBool>(33)->setValue(true);  // the old multiband compressor
    w.get<PBool>(88)->setValue(true);
    commit(w);
    // Linking needs the switch both on and active, so the test stops here if the commit has not
    // made it so.
    ASSERT_TRUE(w.get<PBool>(88)->isOnAndActive());
    // Elements 45 to 54 stand for bands 1 to 10, so bands 3 and 5 change within one commit and the
    // 0.4 of band 5 must win.
    w.get<PFloat>(47)->setValue(0.2f);
    w.get<PFloat>(49)->setValue(0.4f);
    commit(w);
    for (int32_t id = 45; id < 55; ++id) EXPECT_FLOAT_EQ(w.get<PFloat>(id)->getValue(), 0.4f) << id;
    for (size_t b = 1; b <= 10; ++b)
        EXPECT_FLOAT_EQ(w.engine.stageSettings().multiband10.releaseRate[b], 0.4f) << b;
    // With the switch off a change stays its own.
    w.get<PBool>(88)->setValue(false);
    // Unlinking is committed on its own, so the next change is made with the link already off.
    commit(w);
    w.get<PFloat>(46)->setValue(0.7f);
    commit(w);
    EXPECT_FLOAT_EQ(w.get<PFloat>(46)->getValue(), 0.7f);
    EXPECT_FLOAT_EQ(w.get<PFloat>(45)->getValue(), 0.4f);
}

}  // namespace
}  // namespace brevant::testing
