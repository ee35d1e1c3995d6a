// The preset data: the compiler's syntax errors, and every compiled table
// against the console, plug-in and stand-alone catalogues.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/basic_layout.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"
#include "tests/presets/preset_validator.h"

namespace brevant {

const PresetLibrary& fixturePresetLibrary();

namespace testing {
namespace {

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// A whole catalogue of one flavour over a detached engine.
struct FlavourList {
    explicit FlavourList(Flavour f)
        : configuration(f),
          bar(f),
          sections{&configuration, &processing, &bands, &bar},
          catalogue(sections),
          passes(sections, &layout),
          list(std::make_unique<ParamList>(engine, catalogue, &passes)) {}
    Engine engine;
    ConfigurationSection configuration;
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar;
    BasicLayout layout;
    CatalogueSections sections;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(PresetData, EveryTableFitsEveryCatalogue) {
    ASSERT_GT(fixturePresetLibrary().count, 0);
    for (Flavour f : {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone}) {
        FlavourList catalogue(f);
        for (const PresetLibrary* library : {&builtinPresetLibrary(), &fixturePresetLibrary()}) {
            for (int32_t i = 0; i < library->count; ++i)
                EXPECT_EQ(joined(validatePreset(library->presets[i], *catalogue.list)), "")
                    << library->presets[i].function;
        }
    }
}

// The program's tables against the member tables: the counts per kind and
// the ids the five generic-list presets share.
TEST(PresetData, CountsAndSharedIds) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
    } members[] = {
        {"preset_39_6", {3291, 325, 1571, 51, 1344, 1953}},
        {"preset_40_2", {3206, 287, 1526, 49, 1344, 1868}},
        {"preset_1_7", {3092, 261, 1439, 48, 1344, 1754}},
        {"preset_1_6", {2429, 159, 892, 34, 1344, 1091}},
        {"preset_2_23", {3194, 278, 1523, 49, 1344, 1856}},
        {"preset_1_7_fm", {3128, 275, 1459, 50, 1344, 1784 + 6}},
    };
    std::map<int32_t, int> idUse;
    std::map<std::pair<int32_t, int32_t>, int> pointUse;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        if (std::string(m.function) == "preset_1_7_fm") continue;
        std::set<int32_t> ids;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kConvertDetectionTypes || row.op == PresetOp::kFallbackClipLevel ||
                row.op == PresetOp::kCrossovers)
                continue;
            ids.insert(row.id);
            for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
                ++pointUse[{row.id, k}];
            if (row.op != PresetOp::kIndexed) ++pointUse[{row.id, -1}];
        }
        for (int32_t id : ids) ++idUse[id];
    }
    int allFiveIds = 0, allFivePairs = 0;
    for (const auto& [id, n] : idUse) allFiveIds += n == 5;
    for (const auto& [pair, n] : pointUse) allFivePairs += n == 5;
    EXPECT_EQ(idUse.size(), 1969u);
    EXPECT_EQ(allFiveIds, 1069);
    EXPECT_EQ(allFivePairs, 2407);
}

// The five generic and web lists whose every value is stated: their counts
// per kind, and which ids beyond the ones all five share each list holds.
TEST(PresetData, StatedListsCountsAndGenerations) {
    const struct {
        const char* function;
        int32_t entries, booleans, floats, texts, points;
    } members[] = {
        {"preset_8_6", 3092, 260, 1441, 47, 1344},  {"preset_8_7", 3256, 308, 1555, 49, 1344},
        {"preset_8_4", 3080, 257, 1432, 47, 1344},  {"preset_34_1", 3092, 260, 1441, 47, 1344},
        {"preset_34_3", 3171, 268, 1512, 47, 1344},
    };
    // Id ranges and the lists (in the order above) that hold them.
    const struct {
        std::vector<std::pair<int32_t, int32_t>> ranges;
        std::vector<bool> in;
    } generations[] = {
        {{{3811, 3812}, {3814, 3815}, {3818, 3820}, {3824, 3824}, {3828, 3833}},
         {true, true, false, true, true}},
        {{{2868, 2868}}, {false, true, true, false, true}},
        {{{14, 14}}, {false, false, true, false, false}},
        {{{3848, 3858},
          {3860, 3868},
          {3870, 3878},
          {3880, 3890},
          {3892, 3900},
          {3902, 3910},
          {3915, 3916},
          {3918, 3926},
          {3928, 3935}},
         {false, true, false, false, true}},
        {{{3936, 3936}}, {false, false, false, false, true}},
        {{{424, 424},   {426, 430},   {450, 452},   {3940, 3940}, {3943, 3943}, {3950, 3951},
          {3953, 3954}, {3956, 3962}, {3964, 3977}, {3980, 3980}, {3994, 3995}, {4000, 4000},
          {4005, 4006}, {4018, 4030}, {4032, 4040}, {4044, 4051}, {4053, 4056}, {4095, 4096},
          {4100, 4100}, {4102, 4104}, {4116, 4116}, {4118, 4120}},
         {false, true, false, false, false}},
    };
    std::vector<std::set<int32_t>> ids;
    std::map<std::pair<int32_t, int32_t>, int> entryUse;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
                  std::vector<int32_t>({m.entries, m.booleans, m.floats, m.texts, m.points,
                                        m.booleans + m.floats + m.texts + 6}))
            << m.function;
        ids.emplace_back();
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            ids.back().insert(row.id);
            if (row.op != PresetOp::kIndexed) ++entryUse[{row.id, -1}];
            for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
                ++entryUse[{row.id, k}];
        }
    }
    int shared = 0;
    for (const auto& [entry, n] : entryUse) shared += n == 5;
    EXPECT_EQ(shared, 3078);
    std::set<int32_t> inAll = ids[0];
    for (const auto& s : ids) {
        std::set<int32_t> both;
        for (int32_t id : s)
            if (inAll.count(id) != 0) both.insert(id);
        inAll = both;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        std::set<int32_t> expected, held;
        for (const auto& g : generations)
            for (const auto& [first, last] : g.ranges)
                for (int32_t id = first; g.in[i] && id <= last; ++id) expected.insert(id);
        for (int32_t id : ids[i])
            if (inAll.count(id) == 0) held.insert(id);
        EXPECT_EQ(held, expected) << members[i].function;
    }

    // 0x22001 holds the ids of 0x8006 in the same order.
    const PresetData* a = builtinPresetLibrary().find("preset_8_6");
    const PresetData* b = builtinPresetLibrary().find("preset_34_1");
    ASSERT_EQ(a->count, b->count);
    for (int32_t r = 0; r < a->count; ++r) {
        EXPECT_EQ(a->rows[r].id, b->rows[r].id) << r;
        EXPECT_EQ(a->rows[r].first, b->rows[r].first) << r;
    }
}

// The same five files as written: no line filled, and the values beyond
// their elements' ranges only where 0x22001 states them.
TEST(PresetData, StatedListsCarryNoFill) {
    std::set<int32_t> beyond = {2610};
    for (int32_t id = 3041; id <= 3049; ++id) beyond.insert(id);
    for (int32_t id = 3081; id <= 3089; ++id) beyond.insert(id);
    for (const char* f : {"preset_8_6", "preset_8_7", "preset_8_4", "preset_34_1", "preset_34_3"}) {
        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt");
        EXPECT_EQ(file.function, f);
        EXPECT_EQ(joined(file.faults), "");
        std::set<int32_t> marked;
        for (const PresetFileLine& l : file.lines) {
            EXPECT_EQ(l.rule, -1) << f << ":" << l.line;
            if (l.beyondRange) marked.insert(l.id);
        }
        EXPECT_EQ(marked, std::string(f) == "preset_34_1" ? beyond : std::set<int32_t>()) << f;
    }
}

// The four station-sound lists, every value stated: their counts per kind,
// each plain id once, the curves whole and in their order, no fill; and
// 0x19005 as 0x19004 without the FM, BS412 and composite clipper block
// that opens 0x19004.
TEST(PresetData, StationSoundListsCountsCurvesAndTheirFmBlock) {
    const struct {
        const char* function;
        int32_t entries, booleans, numbers, texts, points;
        std::vector<int32_t> curves;  // in the order the list sets them
    } members[] = {
        {"preset_25_4", 3294, 325, 1574, 51, 1344, {1895, 1548, 1275, 1004, 565, 2520}},
        {"preset_25_5", 3256, 308, 1555, 49, 1344, {1895, 1548, 1275, 1004, 565, 2520}},
        {"preset_5_1", 2287, 133, 776, 34, 1344, {1548, 1275, 1004, 1895, 565, 2520}},
        {"preset_38_1", 3176, 270, 1514, 48, 1344, {1895, 1548, 1275, 1004, 565, 2520}},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
                  std::vector<int32_t>({m.entries, m.booleans, m.numbers, m.texts, m.points,
                                        m.booleans + m.numbers + m.texts + 6}))
            << m.function;
        std::map<int32_t, int> plainUse;
        std::vector<int32_t> curves;
        std::map<int32_t, int32_t> nextPoint;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op != PresetOp::kIndexed) {
                ++plainUse[row.id];
                continue;
            }
            if (curves.empty() || curves.back() != row.id) curves.push_back(row.id);
            EXPECT_EQ(row.first, nextPoint[row.id]) << m.function << " " << row.id;
            nextPoint[row.id] = row.last + 1;
        }
        EXPECT_EQ(curves, m.curves) << m.function;
        for (int32_t id : m.curves)
            EXPECT_EQ(nextPoint[id], id == 2520 ? 64 : 256) << m.function << " " << id;
        for (const auto& [id, n] : plainUse) EXPECT_EQ(n, 1) << m.function << " " << id;

        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + m.function + ".txt");
        EXPECT_EQ(file.function, m.function);
        EXPECT_EQ(joined(file.faults), "");
        for (const PresetFileLine& l : file.lines) {
            EXPECT_EQ(l.rule, -1) << m.function << ":" << l.line;
            EXPECT_FALSE(l.beyondRange) << m.function << ":" << l.line;
        }
    }

    const PresetData* a = builtinPresetLibrary().find("preset_25_4");
    const PresetData* b = builtinPresetLibrary().find("preset_25_5");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int32_t lead = 38;
    const std::set<int32_t> leadIds = {3941, 3942, 109,  2860, 2861, 110,  111,  422,  425,  454,
                                       453,  434,  3847, 2164, 2590, 3813, 2151, 2160, 3822, 3823,
                                       3825, 2161, 2169, 2170, 2152, 2158, 2153, 2156, 2154, 2155,
                                       4014, 4015, 4017, 4001, 4002, 4003, 4004, 3936};
    ASSERT_EQ(a->count, b->count + lead);
    std::set<int32_t> held;
    int kinds[4] = {};
    for (int32_t r = 0; r < lead; ++r) {
        held.insert(a->rows[r].id);
        ++kinds[static_cast<int>(a->rows[r].op)];
    }
    EXPECT_EQ(held, leadIds);
    EXPECT_EQ(kinds[static_cast<int>(PresetOp::kBool)], 17);
    EXPECT_EQ(kinds[static_cast<int>(PresetOp::kFloat)], 19);
    EXPECT_EQ(kinds[static_cast<int>(PresetOp::kText)], 2);
    int otherValues = 0, otherPoints = 0;
    for (int32_t r = 0; r < b->count; ++r) {
        const PresetRow& x = a->rows[r + lead];
        const PresetRow& y = b->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
        ASSERT_EQ(x.last, y.last) << r;
        const bool other = x.op == PresetOp::kText ? std::string(x.text) != y.text : x.value != y.value;
        otherValues += other;
        otherPoints += other && x.op == PresetOp::kIndexed;
    }
    EXPECT_EQ(otherValues, 103);
    EXPECT_EQ(otherPoints, 0);
}

// The five generic and web lists of family 2: their counts per kind against
// the members table, their totals and distinct ids together, each plain id
// once, the curves whole and in order, their closing calls, the values
// marked beyond their ranges; and 0x2005 as 0x2006 with 327 values replaced.
TEST(PresetData, FamilyTwoListsCountsCallsAndTheirReplacedValues) {
    const struct {
        const char* function;
        int32_t entries, booleans, numbers, texts, points, ids;
        std::vector<int32_t> curves;  // in the order the list sets them
        std::vector<int32_t> calls;   // crossover flags, or -1 for the detection types
        std::set<int32_t> beyond;
    } members[] = {
        {"preset_2_19",
         3082,
         259,
         1432,
         47,
         1344,
         1744,
         {1895, 1548, 1275, 1004, 565, 2520},
         {},
         {2364, 2365, 2366, 2367, 2368, 2369, 2370, 2371, 2372, 2751, 3791}},
        {"preset_2_11",
         2019,
         119,
         541,
         15,
         1344,
         681,
         {1548, 1275, 1004, 1895, 565, 2520},
         {-1, kCrossoverTables | kCrossoverKeepFrequencies},
         {}},
        {"preset_2_7",
         2048,
         112,
         624,
         32,
         1280,
         773,
         {1548, 1275, 1004, 1895, 565},
         {kCrossoverTables | kCrossoverKeepFrequencies},
         {2494, 900, 901}},
        {"preset_2_6", 2230, 119, 734, 33, 1344, 892, {1548, 1275, 1004, 1895, 565, 2520}, {}, {900, 901}},
        {"preset_2_5", 2230, 119, 734, 33, 1344, 892, {1548, 1275, 1004, 1895, 565, 2520}, {}, {900, 901}},
    };
    int32_t booleans = 0, numbers = 0, texts = 0, points = 0;
    std::set<int32_t> allIds;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
                  std::vector<int32_t>({m.entries, m.booleans, m.numbers, m.texts, m.points, m.ids}))
            << m.function;
        booleans += c.booleans;
        numbers += c.numbers;
        texts += c.texts;
        points += c.points;
        std::map<int32_t, int> plainUse;
        std::vector<int32_t> curves, calls;
        std::map<int32_t, int32_t> nextPoint;
        std::set<int32_t> beyond;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kConvertDetectionTypes) {
                calls.push_back(-1);
                continue;
            }
            if (row.op == PresetOp::kCrossovers) {
                calls.push_back(row.first);
                continue;
            }
            EXPECT_TRUE(calls.empty()) << m.function << " row " << r << " after a call";
            allIds.insert(row.id);
            if (row.beyondRange) beyond.insert(row.id);
            if (row.op != PresetOp::kIndexed) {
                ++plainUse[row.id];
                continue;
            }
            if (curves.empty() || curves.back() != row.id) curves.push_back(row.id);
            EXPECT_EQ(row.first, nextPoint[row.id]) << m.function << " " << row.id;
            nextPoint[row.id] = row.last + 1;
        }
        EXPECT_EQ(curves, m.curves) << m.function;
        EXPECT_EQ(calls, m.calls) << m.function;
        EXPECT_EQ(beyond, m.beyond) << m.function;
        for (int32_t id : m.curves)
            EXPECT_EQ(nextPoint[id], id == 2520 ? 64 : 256) << m.function << " " << id;
        for (const auto& [id, n] : plainUse) EXPECT_EQ(n, 1) << m.function << " " << id;
    }
    EXPECT_EQ(std::vector<int32_t>({booleans, numbers, texts, points}),
              std::vector<int32_t>({728, 4065, 160, 6656}));
    EXPECT_EQ(allIds.size(), 1757u);

    // 0x2005: the rows of 0x2006, 94 numbers, one text and 232 points
    // replaced, no switch.
    const PresetData* six = builtinPresetLibrary().find("preset_2_6");
    const PresetData* five = builtinPresetLibrary().find("preset_2_5");
    ASSERT_NE(six, nullptr);
    ASSERT_NE(five, nullptr);
    ASSERT_EQ(five->count, six->count);
    std::map<int32_t, int> kinds, curvePoints;
    for (int32_t r = 0; r < six->count; ++r) {
        const PresetRow& x = five->rows[r];
        const PresetRow& y = six->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
        ASSERT_EQ(x.last, y.last) << r;
        const bool other = x.op == PresetOp::kText ? std::string(x.text) != y.text : x.value != y.value;
        if (!other) continue;
        ++kinds[static_cast<int>(x.op)];
        if (x.op == PresetOp::kIndexed) curvePoints[x.id] += x.last - x.first + 1;
    }
    EXPECT_EQ(kinds, (std::map<int32_t, int>{{static_cast<int>(PresetOp::kFloat), 94},
                                             {static_cast<int>(PresetOp::kText), 1},
                                             {static_cast<int>(PresetOp::kIndexed), 232}}));
    EXPECT_EQ(curvePoints, (std::map<int32_t, int>{{1548, 124}, {1004, 98}, {2520, 10}}));

    // As written: 0x2005's other lines copied from 0x2006 and tagged so, no
    // other fill in the five files.
    for (const auto& m : members) {
        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + m.function + ".txt");
        EXPECT_EQ(file.function, m.function);
        EXPECT_EQ(joined(file.faults), "");
        int copied = 0;
        for (const PresetFileLine& l : file.lines) {
            if (l.rule == -1) continue;
            EXPECT_EQ(std::string(m.function), "preset_2_5") << m.function << ":" << l.line;
            EXPECT_EQ(l.rule, 1) << m.function << ":" << l.line;
            EXPECT_EQ(l.donor, "preset_2_6") << m.function << ":" << l.line;
            ++copied;
        }
        EXPECT_EQ(copied, std::string(m.function) == "preset_2_5" ? 2230 - 327 : 0) << m.function;
    }
}

// Each check of the validator, shown catching one fault put into a sound
// table.
TEST(PresetData, ValidatorCatchesEachFault) {
    const PresetData* base = fixturePresetLibrary().find("preset_2_23");
    ASSERT_NE(base, nullptr);
    FlavourList catalogue(Flavour::kConsole);
    auto rowOf = [&](int32_t id) {
        for (int32_t r = 0; r < base->count; ++r)
            if (base->rows[r].id == id) return r;
        return -1;
    };
    struct Case {
        const char* name;
        void (*inject)(std::vector<PresetRow>&, PresetCounts&, int32_t boolRow, int32_t floatRow,
                       int32_t textRow, int32_t curveRow);
        const char* fault;
    };
    const Case cases[] = {
        {"unknown id", [](auto& rows, auto&, int32_t b, int32_t, int32_t, int32_t) { rows[b].id = 987654; },
         "no such element"},
        {"a page's id", [](auto& rows, auto&, int32_t b, int32_t, int32_t, int32_t) { rows[b].id = 10463; },
         "a switch value for another kind"},
        {"switch for a number",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) { rows[f].op = PresetOp::kBool; },
         "a switch value for another kind"},
        {"not an option text",
         [](auto& rows, auto&, int32_t, int32_t, int32_t t, int32_t) { rows[t].text = "RMS (compat)"; },
         "not a settings text of the choice"},
        {"out of range",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) { rows[f].value = 7.0f; },
         "value outside the range"},
        {"beyond range, marked",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) {
             rows[f].value = 7.0f;
             rows[f].beyondRange = true;
         },
         nullptr},
        {"set twice",
         [](auto& rows, auto&, int32_t b, int32_t, int32_t, int32_t) { rows.push_back(rows[b]); },
         "value set twice"},
        {"curve gap", [](auto& rows, auto&, int32_t, int32_t, int32_t, int32_t c) { rows[c].first = 1; },
         "rising order"},
        {"curve beyond",
         [](auto& rows, auto&, int32_t, int32_t, int32_t, int32_t c) { rows[c + 2].last = 256; },
         "point beyond the curve"},
        {"curve incomplete",
         [](auto& rows, auto&, int32_t, int32_t, int32_t, int32_t c) { rows[c + 2].last = 200; },
         "curve not complete"},
        {"no round trip",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) { rows[f].value = 1e-12f; },
         "does not survive"},
        {"int not whole",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) {
             rows[f].id = 829;
             rows[f].value = 2.5f;
         },
         "a whole number expected"},
        {"counts", [](auto&, auto& counts, int32_t, int32_t, int32_t, int32_t) { ++counts.booleans; },
         "counts differ"},
    };
    for (const Case& c : cases) {
        std::vector<PresetRow> rows(base->rows, base->rows + base->count);
        PresetCounts counts = base->counts;
        c.inject(rows, counts, rowOf(351), rowOf(7), rowOf(1532), rowOf(1548));
        PresetData data{base->function, rows.data(), static_cast<int32_t>(rows.size()), counts};
        const std::string faults = joined(validatePreset(data, *catalogue.list));
        if (c.fault == nullptr) {
            EXPECT_EQ(faults, "") << c.name;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.name << "\n" << faults;
        }
    }
}

// The compiled fixture data through the application on a real core.
TEST(PresetData, CompiledDataAppliesThroughTheMenu) {
    PresetRig rig;
    rig.menu.library = &fixturePresetLibrary();
    applyMenuPreset(rig.menu, rig.list(), rig.target, 1, 0);  // web 0x2017
    ASSERT_EQ(rig.menu.item(1, 0)->typeId, 0x2017);
    EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 4);  // "RMS" converted by the call
    EXPECT_FLOAT_EQ(rig.get<PFloat>(7)->getValue(), 0.95f);
    EXPECT_FLOAT_EQ(rig.get<PFloat>(443)->getValue(), 0.0157f);
    Param* curve = rig.list().find(1548);
    EXPECT_FLOAT_EQ(std::strtof(curve->valueToText(25), nullptr), -12.0f);
    EXPECT_FLOAT_EQ(std::strtof(curve->valueToText(27), nullptr), 0.5f);
    EXPECT_FLOAT_EQ(std::strtof(curve->valueToText(28), nullptr), 0.0f);

    const int32_t bs412 = 53;  // 0x1005 in the European group
    ASSERT_EQ(rig.menu.item(2, bs412)->typeId, 0x1005);
    applyMenuPreset(rig.menu, rig.list(), rig.target, 2, bs412);
    EXPECT_FLOAT_EQ(rig.get<PFloat>(546)->getValue(), 0.8f);
}

// The program's data files read with their fill tags: every filled value is
// what its rule gives.
TEST(PresetData, FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    for (const char* f :
         {"preset_1_6", "preset_1_7", "preset_1_7_fm", "preset_2_23", "preset_39_6", "preset_40_2"}) {
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
        EXPECT_EQ(files.back().function, f);
        EXPECT_EQ(joined(files.back().faults), "");
    }
    const std::vector<FillFamily> families = {
        {"preset_1_6", 2921, 2949, 0.000430923f, 1.0f, {2925, 2936, 2947}},  // coupling rows of bands 5-7
        {"preset_2_23", 2882, 2946, 0.0f, 0.07442319f, {2891}},              // bands 1-7 among each other
        {"preset_39_6", 2882, 2946, 0.0f, 0.03074767f, {}},
        {"preset_1_7_fm", 2470, 2476, 0.55f, 0.85f, {}},  // bands 1-7 of the multiband families
        {"preset_1_7_fm", 2718, 2724, 0.0f, 1.0f, {2718}},
        {"preset_1_7_fm", 1856, 1864, 1.0f, 1.0001725f, {}},
        {"preset_1_7_fm", 2771, 2777, 0.55f, 1.0f, {}},
        {"preset_1_7_fm", 883, 889, 0.43f, 0.65f, {}},
        {"preset_1_7_fm", 2507, 2513, 0.0025f, 0.08f, {}},
    };
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_1_7", 1548, q},      {"preset_1_7", 1275, 4 * q},  {"preset_1_7", 1004, 3 * q},
        {"preset_1_7", 565, 4 * q},   {"preset_39_6", 1548, 4 * q}, {"preset_39_6", 1275, 4 * q},
        {"preset_39_6", 1004, 0.05},  {"preset_39_6", 565, 4 * q},  {"preset_40_2", 1548, 0.05},
        {"preset_40_2", 1275, 0.05},  {"preset_40_2", 565, 4 * q},  {"preset_2_23", 1548, 4 * q},
        {"preset_2_23", 1275, 4 * q}, {"preset_2_23", 1004, q},     {"preset_2_23", 565, 4 * q},
    };
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string& function) {
        constexpr int32_t kAudioScope = 10384;
        list.resetScope(kAudioScope, rig.target.registry(), kResetSecond, false);
        const bool fm = function.size() > 3 && function.compare(function.size() - 3, 3, "_fm") == 0;
        list.find(109)->valueFromText(0, fm ? "1" : "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
        if (fm) {
            list.find(110)->valueFromText(0, "1");
            list.find(111)->valueFromText(0, "50");
            list.find(3951)->resetTo(kResetSecond);
        }
    };
    EXPECT_EQ(joined(validateFills(files, families, steps, list, reset)), "");
}

// The five generic and web lists of family 2 read with their fill tags:
// every line of 0x2005 copied from 0x2006 equals 0x2006's.
TEST(PresetData, FamilyTwoFilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    for (const char* f : {"preset_2_19", "preset_2_11", "preset_2_7", "preset_2_6", "preset_2_5"}) {
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
        EXPECT_EQ(files.back().function, f);
        EXPECT_EQ(joined(files.back().faults), "");
    }
    PresetRig rig;
    auto reset = [&](const std::string&) {
        constexpr int32_t kAudioScope = 10384;
        rig.list().resetScope(kAudioScope, rig.target.registry(), kResetSecond, false);
    };
    EXPECT_EQ(joined(validateFills(files, {}, {}, rig.list(), reset)), "");
}

// Each rule check, shown catching one fault put into a sound pair of files.
TEST(PresetData, FillChecksCatchEachFault) {
    const std::string dir = PRESET_SOURCE_DATA;
    const PresetFile base = readPresetFile(dir + "/preset_2_23.txt");
    const PresetFile donor = readPresetFile(dir + "/preset_39_6.txt");
    PresetRig rig;
    auto reset = [&](const std::string&) {
        rig.list().resetScope(10384, rig.target.registry(), kResetSecond, false);
    };
    auto lineOf = [&](int32_t rule, int32_t id) {
        for (size_t i = 0; i < base.lines.size(); ++i)
            if (base.lines[i].rule == rule && (id == 0 || base.lines[i].id == id)) return i;
        return base.lines.size();
    };
    const struct {
        int32_t rule, id;
        const char* value;
        const char* fault;
    } cases[] = {
        {4, 0, "12345", "the reset gives"},
        {3, 0, "0.5", "outside its family's bounds"},
        {1, 0, "7", "the source preset_39_6 has"},
        {7, 1548, "0.01", "not on the curve's step"},
    };
    const std::vector<FillFamily> families = {{"preset_2_23", 2882, 2946, 0.0f, 0.07442319f, {2891}},
                                              {"preset_39_6", 2882, 2946, 0.0f, 0.03074767f, {}}};
    const std::vector<CurveStep> steps = {{"preset_2_23", 1548, 4.0 / 49.0}};
    for (const auto& c : cases) {
        PresetFile file = base;
        const size_t at = lineOf(c.rule, c.id);
        ASSERT_LT(at, file.lines.size()) << c.fault;
        std::string& v = file.lines[at].value;
        v = c.value;
        const std::string faults = joined(validateFills({file, donor}, families, steps, rig.list(), reset));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << c.fault << "\n" << faults;
    }
    EXPECT_EQ(joined(validateFills({base, donor}, families, steps, rig.list(), reset)), "");
}

struct CompilerRun {
    int code;
    std::string output;
};

CompilerRun compile(const std::string& file) {
    const std::string command =
        std::string(PRESET_COMPILER) + " " + ::testing::TempDir() + "/preset_out.cpp " + file + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    CompilerRun r{-1, ""};
    if (p == nullptr) return r;
    char b[512];
    while (std::fgets(b, sizeof b, p) != nullptr) r.output += b;
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(PresetData, SyntaxErrorsNameFileAndLine) {
    const std::string dir = PRESET_BAD_DATA;
    const struct {
        const char* file;
        int line;
        const char* text;
    } cases[] = {
        {"unknown_value.txt", 4, "bad value \"maybe\""},
        {"no_counts.txt", 2, "expected \"counts\""},
        {"bad_points.txt", 4, "bad point range"},
        {"open_text.txt", 3, "text without its closing quote"},
        {"unknown_call.txt", 3, "unknown call"},
        {"hex_value.txt", 3, "bad value \"0x1e3\""},  // C++ would read 0x1e3f as 7743
    };
    for (const auto& c : cases) {
        const CompilerRun r = compile(dir + "/" + c.file);
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_NE(r.output.find(dir + "/" + c.file + ":" + std::to_string(c.line) + ": " + c.text),
                  std::string::npos)
            << r.output;
    }
    const CompilerRun good = compile(std::string(PRESET_DATA) + "/preset_2_23.txt");
    EXPECT_EQ(good.code, 0) << good.output;
}

TEST(PresetData, AFailedWriteOfTheTablesFails) {
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/preset_small.txt", out = dir + "/preset_unwritten.cpp";
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("preset preset_9_9\ncounts 1 0 1 0 0 1\n351 0.5\n", f);
    std::fclose(f);
    std::remove(out.c_str());
    // No byte may be written: the tables, a few hundred bytes, stay in the
    // stream's buffer until it is closed.
    const std::string command =
        "trap '' XFSZ; ulimit -f 0; exec " + std::string(PRESET_COMPILER) + " " + out + " " + in + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const CompilerRun good = compile(in);
    EXPECT_EQ(good.code, 0) << good.output;
}

}  // namespace
}  // namespace testing
}  // namespace brevant
