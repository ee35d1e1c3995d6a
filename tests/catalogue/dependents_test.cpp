// The dependent-range pass over the whole list: an element of an ordered set
// that changed is limited by its neighbours' current values, the neighbours
// keep theirs, and only a limited element gets its third flags raised.  The
// settings loader hands the ordered values to the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/dependent_rules.h"
#include "catalogue/section_walk.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

constexpr int kPassObserver = 18;

struct Setting {
    int32_t id;
    float value;
};

struct OrderCase {
    const char* name;
    std::vector<std::pair<int32_t, int64_t>> counts;  // band counts
    std::vector<Setting> neighbours;                  // set as if seen by an earlier pass
                                                      // (the changed element's value before)
    Setting changed;
    float expected;
};

float valueOf(const WholeList& w, int32_t id) {
    return w.get<PFloat>(id)->getValue();
}

// The value as an earlier pass saw it: no change for the next pass.
void setSeen(WholeList& w, int32_t id, float v) {
    auto* f = w.get<PFloat>(id);
    ASSERT_NE(f, nullptr) << id;
    f->setValue(v);
    f->pollChanged(kPassObserver);
}

TEST(DependentRanges, AChangedElementIsLimitedByItsNeighboursWhichKeepTheirValues) {
    const OrderCase cases[] = {
        // Multiband Compressor 3 with 5 bands.
        {"835 below 834",
         {{829, 5}},
         {{833, 100}, {834, 200}, {835, 300}, {836, 400}, {837, 500}},
         {835, 150},
         200},
        {"836 above 837",
         {{829, 5}},
         {{833, 100}, {834, 200}, {835, 300}, {836, 400}, {837, 500}},
         {836, 900},
         500},
        {"837 is the last band", {{829, 5}}, {{836, 400}, {837, 500}, {838, 600}}, {837, 5000}, 5000},
        {"833 has no lower limit", {{829, 5}}, {{833, 100}, {834, 200}}, {833, 10}, 10},
        {"834 between crossed neighbours", {{829, 5}}, {{833, 700}, {835, 300}}, {834, 500}, 300},
        {"band count 12 counts as 9", {{829, 12}}, {{840, 700}, {841, 800}}, {840, 900}, 800},
        // Multiband Compressor 5 with 4 bands, Ravodud Urudezor 2 with 3.
        {"3209 below 3208", {{3193, 4}}, {{3208, 300}, {3209, 400}, {3210, 500}}, {3209, 5}, 300},
        {"3210 is the last of 4", {{3193, 4}}, {{3209, 400}, {3210, 500}, {3211, 600}}, {3210, 9000}, 9000},
        {"2205 below 2204", {{2178, 3}}, {{2204, 100}, {2205, 200}, {2206, 300}}, {2205, 10}, 100},
        {"2205 above 2206", {{2178, 3}}, {{2204, 100}, {2205, 200}, {2206, 300}}, {2205, 400}, 300},
        {"2206 is the last of 3", {{2178, 3}}, {{2205, 200}, {2206, 300}, {2207, 400}}, {2206, 99999}, 99999},
        // The old multiband: all ten, whatever the band counts.
        {"329 below 328", {{829, 1}}, {{328, 50}, {329, 60}}, {329, 1}, 50},
        {"320 above 321", {{829, 1}}, {{320, 100}, {321, 200}}, {320, 99999}, 200},
        {"325 above 326", {{829, 1}}, {{324, 100}, {325, 200}, {326, 300}}, {325, 400}, 300},
        // The bass filter's corners.
        {"247 below 248 - 50", {}, {{248, 500}}, {247, 1000}, 450},
        {"247 not below 0", {}, {{248, 30}}, {247, 1000}, 0},
        {"248 above 247 + 50", {}, {{247, 100}, {249, 1000}}, {248, 120}, 150},
        {"248 up to 249", {}, {{247, 100}, {249, 130}}, {248, 120}, 130},
        {"249 below 250 - 50", {}, {{248, 100}, {250, 200}}, {249, 300}, 150},
        {"250 above 249 + 50", {}, {{249, 100}}, {250, 120}, 150},
        // The stereo delay's width limits and filter corners.
        {"2804 below two thirds of 2805", {}, {{2805, 60}}, {2804, 50}, 40},
        {"2805 above 1.5 x 2804", {}, {{2804, 40}}, {2805, 50}, 60},
        {"2813 up to 2814", {}, {{2814, 100}}, {2813, 300}, 100},
        {"2814 from 2813", {}, {{2813, 300}}, {2814, 150}, 300},
        {"2815 up to 2816", {}, {{2816, 5000}}, {2815, 9000}, 5000},
        {"2816 from 2815", {}, {{2815, 9000}}, {2816, 4000}, 9000},
        {"2816 within its limit", {}, {{2815, 3000}}, {2816, 5000}, 5000},
    };
    WholeList w(Flavour::kPlugin);
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [id, n] : c.counts) w.get<PInt>(id)->setValue(n);
        ASSERT_TRUE(w.list->updateDependents(w.engine, false));  // whatever changed before is seen
        for (const Setting& s : c.neighbours) setSeen(w, s.id, s.value);
        w.get<PFloat>(c.changed.id)->setValue(c.changed.value);
        for (const Setting& s : c.neighbours) w.list->find(s.id)->pollRangeChanged(0);
        w.list->find(c.changed.id)->pollRangeChanged(0);
        ASSERT_TRUE(w.list->updateDependents(w.engine, false));
        EXPECT_FLOAT_EQ(valueOf(w, c.changed.id), c.expected);
        for (const Setting& s : c.neighbours) {
            if (s.id == c.changed.id) continue;
            EXPECT_EQ(valueOf(w, s.id), s.value) << s.id;
            EXPECT_FALSE(w.list->find(s.id)->rangeChangedPending(0)) << s.id;
        }
        EXPECT_EQ(w.list->find(c.changed.id)->rangeChangedPending(0), c.expected != c.changed.value);
        // The limit's own change is seen by the pass: a second one leaves it.
        EXPECT_FALSE(w.list->find(c.changed.id)->valueChangedPending(kPassObserver));
    }
}

// A value that did not change since the pass last looked is left crossed;
// one limited early in list order limits the later ones in the same pass.
TEST(DependentRanges, OnlyChangedElementsAreLimitedInListOrder) {
    WholeList w(Flavour::kPlugin);
    w.get<PInt>(829)->setValue(4);
    ASSERT_TRUE(w.list->updateDependents(w.engine, false));
    setSeen(w, 833, 900);
    setSeen(w, 834, 100);
    ASSERT_TRUE(w.list->updateDependents(w.engine, false));
    EXPECT_EQ(valueOf(w, 833), 900.0f);
    EXPECT_EQ(valueOf(w, 834), 100.0f);
    // 833 changed down to 500 above 834 at 100 and 835 changed to 50: 833
    // becomes 100, then 835 is raised to 834's 100.
    setSeen(w, 836, 8000);
    w.get<PFloat>(833)->setValue(500);
    w.get<PFloat>(835)->setValue(50);
    ASSERT_TRUE(w.list->updateDependents(w.engine, false));
    EXPECT_EQ(valueOf(w, 833), 100.0f);
    EXPECT_EQ(valueOf(w, 834), 100.0f);
    EXPECT_EQ(valueOf(w, 835), 100.0f);
}

// Every element of the ordered sets is where the pass walks.
TEST(DependentRanges, TheOrderedSetsAreInTheirSections) {
    for (Flavour fl : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        WholeList w(fl);
        for (int section = 0; section < 4; ++section)
            EXPECT_TRUE(SectionWalk::missingIds(*w.list, section, dependentRules(section)).empty())
                << static_cast<int>(fl) << " " << section;
        EXPECT_EQ(dependentRules(1).size(), 15u);
        EXPECT_EQ(dependentRules(2).size(), 32u);
    }
}

// A file that crosses crossovers and filter corners: the list orders them
// and the engine takes the ordered values, not the file's.
TEST(DependentRanges, ALoadedFileReachesTheEngineOrdered) {
    const std::string path = ::testing::TempDir() + "dependents_crossed.bvp";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Multiband Compressor 3]\r\nNumber of bands=5\r\nCenter frequency band 1=500\r\n"
               "Center frequency band 2=150\r\n"
               "[Stereo Delay]\r\nHighpass start frequency=300\r\nHighpass stop frequency=100\r\n";
    }
    WholeList w(Flavour::kConsole);
    ASSERT_TRUE(w.list->loadSettings(false, path, kScopeAllSettings, w.engine));
    std::remove(path.c_str());
    EXPECT_EQ(valueOf(w, 833), 150.0f);
    EXPECT_EQ(valueOf(w, 834), 150.0f);
    EXPECT_EQ(valueOf(w, 2813), 100.0f);
    EXPECT_EQ(valueOf(w, 2814), 100.0f);
    const StageSettings& s = w.engine.stageSettings();
    EXPECT_EQ(s.multiband3.centreHz[0], 150.0f);
    EXPECT_EQ(s.multiband3.centreHz[1], 150.0f);
    EXPECT_EQ(s.stereoDelay.hpFrom, 100.0f);
    EXPECT_EQ(s.stereoDelay.hpTo, 100.0f);
}

}  // namespace
}  // namespace brevant::testing
