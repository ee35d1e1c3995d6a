// The preset data: the compiler's syntax errors, and every compiled table
// against the console, plug-in and stand-alone catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// A list's header counts in the compiler's order: assignments, booleans,
// numbers, texts, points, ids.
std::vector<int32_t> countsOf(const PresetData& d) {
    const PresetCounts& c = d.counts;
    return {c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids};
}

// Reads each named source file into `files`, checking its function name and
// that it parses without a fault.
void readSources(std::vector<PresetFile>& files, std::initializer_list<const char*> names) {
    for (const char* f : names) {
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
        EXPECT_EQ(files.back().function, f);
        EXPECT_EQ(joined(files.back().faults), "");
    }
}

// An order a description gives: `whole`: the ids follow each other without
// another between, else only in that order.
struct StatedOrder {
    const char* what;
    std::vector<int32_t> ids;
    bool whole;
};

// Where `order` (a list's ids in row order) breaks the stated orders.
template <size_t N>
std::string orderFaults(const std::vector<int32_t>& order, const StatedOrder (&orders)[N]) {
    std::string faults;
    for (const StatedOrder& o : orders) {
        std::vector<size_t> at;
        for (int32_t id : o.ids) {
            const auto it = std::find(order.begin(), order.end(), id);
            if (it == order.end()) {
                faults += std::string(o.what) + ": " + std::to_string(id) + " missing\n";
                break;
            }
            at.push_back(static_cast<size_t>(it - order.begin()));
        }
        for (size_t k = 1; k < at.size(); ++k)
            if (o.whole ? at[k] != at[k - 1] + 1 : at[k] <= at[k - 1])
                faults += std::string(o.what) + ": " + std::to_string(o.ids[k]) + " after " +
                          std::to_string(o.ids[k - 1]) + "\n";
    }
    return faults;
}

// The fill faults of `files` against a freshly reset list of the console.
std::string fillFaults(const std::vector<PresetFile>& files, const std::vector<FillFamily>& families,
                       const std::vector<CurveStep>& steps) {
    PresetRig rig;
    auto reset = [&](const std::string&) {
        rig.list().resetScope(10384, rig.target.registry(), kResetSecond, false);
    };
    return joined(validateFills(files, families, steps, rig.list(), reset));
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
        EXPECT_EQ(countsOf(*d),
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

// The presets made of the 3206- and 3256-slot lists against their members
// table: counts per kind, the switches set on and off, and the slot list
// itself: each (id, point) once, the curves whole, 2520 the last run.
TEST(PresetData, SlotListPresetsCountsAndSwitches) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
        int32_t on, off;
    } members[] = {
        {"preset_32_1", {3206, 287, 1526, 49, 1344, 1868}, 193, 94},
        {"preset_32_3", {3256, 308, 1555, 49, 1344, 1918}, 217, 91},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        int32_t on = 0, off = 0;
        std::set<std::pair<int32_t, int32_t>> seen;
        std::map<int32_t, int32_t> points;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
            for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k) {
                EXPECT_EQ(k, points[row.id]) << m.function << " " << row.id;
                ++points[row.id];
                EXPECT_TRUE(seen.insert({row.id, k}).second)
                    << m.function << " " << row.id << "[" << k << "]";
            }
            if (row.op != PresetOp::kIndexed) {
                EXPECT_TRUE(seen.insert({row.id, -1}).second) << m.function << " " << row.id;
            }
        }
        EXPECT_EQ(on, m.on) << m.function;
        EXPECT_EQ(off, m.off) << m.function;
        EXPECT_EQ(points, (std::map<int32_t, int32_t>{
                              {565, 256}, {1004, 256}, {1275, 256}, {1548, 256}, {1895, 256}, {2520, 64}}))
            << m.function;
        ASSERT_GT(d->count, 0);
        EXPECT_EQ(d->rows[d->count - 1].id, 2520) << m.function;
        EXPECT_EQ(d->rows[d->count - 1].last, 63) << m.function;
    }
}

// The 3256-slot list against the 3206-slot list: the same slots in the same
// order but for the added ones (each after or before its neighbour there)
// and the three that are absent.
TEST(PresetData, SlotList3256IsThe3206ListWithItsChanges) {
    const PresetData* base = builtinPresetLibrary().find("preset_32_1");
    const PresetData* changed = builtinPresetLibrary().find("preset_32_3");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(changed, nullptr);
    using Slot = std::pair<int32_t, int32_t>;  // id, point (-1 for a plain slot)
    auto slots = [](const PresetData& d) {
        std::vector<Slot> out;
        for (int32_t r = 0; r < d.count; ++r) {
            const PresetRow& row = d.rows[r];
            if (row.op != PresetOp::kIndexed) out.emplace_back(row.id, -1);
            for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
                out.emplace_back(row.id, k);
        }
        return out;
    };
    struct Insert {
        int32_t anchor;
        bool after;
        std::vector<int32_t> ids;
    };
    std::vector<Insert> inserts = {
        {351, true, {4044}},      {3030, true, {4045}},
        {2783, true, {4046}},     {3962, true, {4047}},
        {12, true, {4048}},       {319, true, {424, 426, 450, 451, 452, 430, 427, 428, 429, 3951}},
        {2177, true, {4049}},     {257, false, {4102}},
        {257, true, {4095}},      {1894, true, {4096}},
        {25, true, {4050, 4120}}, {4006, true, {4116}},
        {1261, true, {4051}},     {1263, true, {4020}},
        {225, false, {4100}},     {3915, false, {4103}},
        {828, true, {4053}},      {3182, true, {4054}},
        {3967, true, {4104}},     {408, true, {4118}},
        {1884, true, {4119}},     {245, true, {4055}},
        {550, true, {4056}},      {553, true, {4021}},
        {2845, true, {262}},
    };
    for (int32_t k = 0; k < 9; ++k) {
        inserts.push_back({3151 + k, false, {4022 + k}});  // the window of each band first
        inserts.push_back({3407 + k, true, {4032 + k}});   // each band's window after its ratio
    }
    const std::set<int32_t> absent = {3941, 3942, 3936};
    std::vector<Slot> expected;
    for (const Slot& s : slots(*base)) {
        for (const Insert& i : inserts)
            if (!i.after && s.second < 0 && i.anchor == s.first)
                for (int32_t id : i.ids) expected.emplace_back(id, -1);
        if (absent.count(s.first) == 0) expected.push_back(s);
        for (const Insert& i : inserts)
            if (i.after && s.second < 0 && i.anchor == s.first)
                for (int32_t id : i.ids) expected.emplace_back(id, -1);
    }
    EXPECT_EQ(slots(*changed), expected);
    // the added slots: 22 switches and 31 numbers
    std::set<int32_t> added;
    for (const Insert& i : inserts) added.insert(i.ids.begin(), i.ids.end());
    int switches = 0, numbers = 0;
    for (int32_t r = 0; r < changed->count; ++r) {
        if (added.count(changed->rows[r].id) == 0) continue;
        switches += changed->rows[r].op == PresetOp::kBool;
        numbers += changed->rows[r].op == PresetOp::kFloat;
    }
    EXPECT_EQ(added.size(), 53u);
    EXPECT_EQ(switches, 22);
    EXPECT_EQ(numbers, 31);
}

// The generic and web/DAB/HD lists that share one template: their counts
// per kind, every value stated, and their id lists against the fullest of
// them (0x22004), id by id with the setter of each.
using IdOrder = std::vector<std::pair<int32_t, PresetOp>>;

IdOrder idOrder(const PresetData& d) {
    IdOrder out;
    std::set<int32_t> seen;
    for (int32_t r = 0; r < d.count; ++r)
        if (seen.insert(d.rows[r].id).second) out.emplace_back(d.rows[r].id, d.rows[r].op);
    return out;
}

IdOrder without(const IdOrder& order, const std::set<int32_t>& ids) {
    IdOrder out;
    for (const auto& e : order)
        if (ids.count(e.first) == 0) out.push_back(e);
    return out;
}

std::set<int32_t> idRange(std::set<int32_t> s, int32_t first, int32_t last) {
    for (int32_t id = first; id <= last; ++id) s.insert(id);
    return s;
}

TEST(PresetData, SharedTemplateCountsAndIds) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
    } members[] = {
        {"preset_34_2", {3171, 268, 1512, 47, 1344, 1833}},
        {"preset_34_4", {3176, 270, 1514, 48, 1344, 1838}},
        {"preset_34_5", {3206, 287, 1526, 49, 1344, 1868}},
        {"preset_33_1", {3092, 260, 1441, 47, 1344, 1754}},
        {"preset_32_2", {3092, 260, 1441, 47, 1344, 1754}},
    };
    std::map<std::string, IdOrder> order;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        order[m.function] = idOrder(*d);
        EXPECT_EQ(order[m.function].size(), static_cast<size_t>(m.counts.ids)) << m.function;
        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + m.function + ".txt");
        EXPECT_EQ(joined(file.faults), "") << m.function;
        EXPECT_EQ(file.lines.size(), static_cast<size_t>(m.counts.assignments)) << m.function;
        for (const PresetFileLine& line : file.lines)
            EXPECT_EQ(line.rule, -1) << m.function << " line " << line.line << " is filled";
    }
    const IdOrder& full = order["preset_34_4"];

    // 0x22002: five ids fewer, and the Vezo Ruva block after Multiband
    // Compressor 5 instead of right after the equalizer curve.
    const std::set<int32_t> onlyIn22004 = {3940, 3950, 3943, 3941, 3942};
    const std::set<int32_t> vezoRuva = idRange(idRange({3915, 3916}, 3918, 3926), 3928, 3935);
    ASSERT_EQ(vezoRuva.size(), 19u);
    std::set<int32_t> vezoAndFive = vezoRuva;
    vezoAndFive.insert(onlyIn22004.begin(), onlyIn22004.end());
    const IdOrder& a = order["preset_34_2"];
    EXPECT_EQ(without(a, vezoRuva), without(full, vezoAndFive));
    auto blockAfter = [](const IdOrder& o, int32_t id, size_t n) {
        IdOrder block;
        for (size_t i = 0; i < o.size(); ++i)
            if (o[i].first == id)
                for (size_t k = i + 1; k < o.size() && block.size() < n; ++k) block.push_back(o[k]);
        return block;
    };
    const IdOrder fullBlock = blockAfter(full, 1004, 21);  // with 3940 and 3950
    EXPECT_EQ(without(fullBlock, vezoRuva), IdOrder({{3940, PresetOp::kText}, {3950, PresetOp::kFloat}}));
    EXPECT_EQ(without(fullBlock, {3940, 3950}).size(), 19u);
    ASSERT_EQ(fullBlock.size(), 21u);
    EXPECT_EQ(std::vector<int32_t>({fullBlock[0].first, fullBlock[1].first, fullBlock[2].first}),
              std::vector<int32_t>({3915, 3940, 3950}));
    EXPECT_EQ(blockAfter(a, 3585, 19), without(fullBlock, {3940, 3950}));
    EXPECT_EQ(blockAfter(a, 3585, 20).back().first, 98);

    // 0x22005: 31 ids more, 262 left out, the same order.
    std::set<int32_t> onlyIn22005 = {3953, 3954, 3980, 3994, 3995, 4000, 4005, 4006, 4018, 4019};
    onlyIn22005 = idRange(idRange(onlyIn22005, 3956, 3962), 3964, 3977);
    ASSERT_EQ(onlyIn22005.size(), 31u);
    EXPECT_EQ(without(order["preset_34_5"], onlyIn22005), without(full, {262}));

    // 0x21001 and 0x20002: 84 ids fewer, the same order, the same ids.
    std::set<int32_t> leftOut = {2868, 3936, 3940, 3941, 3942, 3943, 3950};
    leftOut.insert(vezoRuva.begin(), vezoRuva.end());
    leftOut = idRange(idRange(idRange(leftOut, 3848, 3858), 3860, 3868), 3870, 3878);
    leftOut = idRange(idRange(idRange(leftOut, 3880, 3890), 3892, 3900), 3902, 3910);
    ASSERT_EQ(leftOut.size(), 84u);
    EXPECT_EQ(order["preset_33_1"], without(full, leftOut));
    EXPECT_EQ(order["preset_32_2"], order["preset_33_1"]);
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
        EXPECT_EQ(countsOf(*d), std::vector<int32_t>({m.entries, m.booleans, m.floats, m.texts, m.points,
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
        EXPECT_EQ(countsOf(*d), std::vector<int32_t>({m.entries, m.booleans, m.numbers, m.texts, m.points,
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

// The station sound lists 031-01, 030-01, 004-04, 004-03, 004-01 and 003-11:
// one assignment (id and point, -1 for a plain value) per entry.
struct Assignment {
    int32_t id, point;
    PresetOp op;
    float value;
    std::string text;
};

std::vector<Assignment> assignmentsOf(const char* function) {
    std::vector<Assignment> out;
    const PresetData* d = builtinPresetLibrary().find(function);
    for (int32_t r = 0; d != nullptr && r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        const std::string text = row.text != nullptr ? row.text : "";
        if (row.op != PresetOp::kIndexed) out.push_back({row.id, -1, row.op, row.value, text});
        for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
            out.push_back({row.id, k, row.op, row.value, text});
    }
    return out;
}

// The generic/web lists of the 3206-slot list against their members table:
// counts per kind, the switches each sets to on, and the same setters, ids
// and points in the same order as 0x28002's list of that slot list.
TEST(PresetData, LongSlotListsCountsSwitchesAndOrder) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
        int on;
    } members[] = {
        {"preset_176_2", {3206, 287, 1526, 49, 1344, 1868}, 173},
        {"preset_29_4", {3206, 287, 1526, 49, 1344, 1868}, 142},
        {"preset_41_1", {3206, 287, 1526, 49, 1344, 1868}, 184},
    };
    const std::vector<Assignment> model = assignmentsOf("preset_40_2");
    ASSERT_EQ(model.size(), 3206u);
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        const std::vector<Assignment> as = assignmentsOf(m.function);
        ASSERT_EQ(as.size(), model.size()) << m.function;
        int on = 0;
        for (size_t n = 0; n < as.size(); ++n) {
            EXPECT_TRUE(as[n].op == model[n].op && as[n].id == model[n].id && as[n].point == model[n].point)
                << m.function << " row " << n + 1 << ": " << as[n].id << " where the slot list has "
                << model[n].id;
            on += as[n].op == PresetOp::kBool && as[n].value != 0.0f;
        }
        EXPECT_EQ(on, m.on) << m.function;
    }
}

using Pair = std::pair<int32_t, int32_t>;

std::vector<Pair> pairsOf(const std::vector<Assignment>& list) {
    std::vector<Pair> out;
    for (const Assignment& a : list) out.emplace_back(a.id, a.point);
    return out;
}

// Those of `pairs` that `keep` accepts, in order.
template <class Keep>
std::vector<Pair> only(const std::vector<Pair>& pairs, Keep keep) {
    std::vector<Pair> out;
    for (const Pair& p : pairs)
        if (keep(p)) out.push_back(p);
    return out;
}

bool sameValue(const Assignment& a, const Assignment& b) {
    return a.op == b.op && a.value == b.value && a.text == b.text;
}

// Their counts against the member table, and the two forms: the long lists
// share their pairs in one order, the short ones another.
TEST(PresetData, StationSoundListsMembersAndForms) {
    const struct {
        const char* function;
        PresetCounts counts;  // assignments, switches, numbers, texts, points, distinct ids
    } members[] = {
        {"preset_31_1", {3080, 257, 1432, 47, 1344, 1742}},
        {"preset_30_1", {3294, 325, 1574, 51, 1344, 1956}},
        {"preset_4_4", {2263, 126, 760, 33, 1344, 925}},
        {"preset_4_3", {2287, 133, 776, 34, 1344, 949}},
        {"preset_4_1", {2300, 130, 792, 34, 1344, 962}},
        {"preset_3_11", {3080, 257, 1432, 47, 1344, 1742}},
    };
    std::map<int32_t, std::set<PresetOp>> kinds;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        for (const Assignment& a : assignmentsOf(m.function)) kinds[a.id].insert(a.op);
    }
    EXPECT_EQ(kinds.size(), 1959u);
    for (const auto& [id, k] : kinds) EXPECT_EQ(k.size(), 1u) << id;

    // 0x1F001 and 0x300B: the same pairs by the same setters, 1219 values apart.
    const auto a31 = assignmentsOf("preset_31_1");
    const auto a3 = assignmentsOf("preset_3_11");
    ASSERT_EQ(a31.size(), a3.size());
    std::map<int32_t, int> curveDiffs;
    std::set<int32_t> textDiffs;
    int numberDiffs = 0, switchDiffs = 0, all = 0;
    for (size_t i = 0; i < a31.size(); ++i) {
        ASSERT_EQ(Pair(a31[i].id, a31[i].point), Pair(a3[i].id, a3[i].point)) << i;
        ASSERT_EQ(a31[i].op, a3[i].op) << a31[i].id;
        if (sameValue(a31[i], a3[i])) continue;
        ++all;
        if (a31[i].op == PresetOp::kIndexed) ++curveDiffs[a31[i].id];
        if (a31[i].op == PresetOp::kIndexed && a31[i].id == 565) {
            EXPECT_EQ(a31[i].point, 212);
        }
        if (a31[i].op == PresetOp::kFloat) ++numberDiffs;
        if (a31[i].op == PresetOp::kBool) ++switchDiffs;
        if (a31[i].op == PresetOp::kText) textDiffs.insert(a31[i].id);
    }
    EXPECT_EQ(all, 1219);
    EXPECT_EQ(curveDiffs, (std::map<int32_t, int>{
                              {1548, 256}, {1004, 256}, {1275, 251}, {1895, 142}, {2520, 24}, {565, 1}}));
    EXPECT_EQ(numberDiffs, 260);
    EXPECT_EQ(switchDiffs, 25);
    EXPECT_EQ(textDiffs, (std::set<int32_t>{873, 243, 379, 2835}));

    // 0x4003: 24 multiplex settings, then 0x4004's pairs in its order.
    const auto a44 = assignmentsOf("preset_4_4");
    const auto a43 = assignmentsOf("preset_4_3");
    ASSERT_EQ(a43.size(), a44.size() + 24);
    const std::vector<int32_t> multiplex = {422,  424,  425,  454,  426,  450,  451,  452,
                                            430,  427,  428,  429,  453,  2151, 2160, 2161,
                                            2169, 2170, 2152, 2158, 2153, 2156, 2154, 2155};
    for (size_t i = 0; i < multiplex.size(); ++i) EXPECT_EQ(a43[i].id, multiplex[i]) << i;
    int shortDiffs = 0;
    for (size_t i = 0; i < a44.size(); ++i) {
        ASSERT_EQ(Pair(a43[i + 24].id, a43[i + 24].point), Pair(a44[i].id, a44[i].point)) << i;
        shortDiffs += !sameValue(a43[i + 24], a44[i]);
    }
    EXPECT_EQ(shortDiffs, 352);

    // 0x4001: 0x4004's pairs but 2769 and 2781, 2758 and 2770 each one place
    // earlier, and 39 more.
    const auto p44 = pairsOf(a44);
    const auto p41 = pairsOf(assignmentsOf("preset_4_1"));
    const std::set<Pair> in44(p44.begin(), p44.end()), in41(p41.begin(), p41.end());
    const auto from44 = only(p44, [](const Pair& p) { return p.first != 2769 && p.first != 2781; });
    const auto shared41 = only(p41, [&](const Pair& p) { return in44.count(p) != 0; });
    ASSERT_EQ(from44.size(), shared41.size());
    auto notMoved = [](const Pair& p) { return p.first != 2758 && p.first != 2770; };
    EXPECT_EQ(only(from44, notMoved), only(shared41, notMoved));
    for (int32_t moved : {2758, 2770}) {
        const auto at = [moved](const std::vector<Pair>& v) {
            return std::find(v.begin(), v.end(), Pair(moved, -1)) - v.begin();
        };
        EXPECT_EQ(at(shared41) + 1, at(from44)) << moved;
    }
    EXPECT_EQ(p41.size() - shared41.size(), 39u);

    // 0x1F001 holds every pair of 0x4001; its 780 others are its ids 2856 to 3802.
    const auto p31 = pairsOf(a31);
    std::set<int32_t> further, high;
    for (const Pair& p : p31) {
        if (in41.count(p) == 0) further.insert(p.first);
        if (p.first >= 2856 && p.first <= 3802) high.insert(p.first);
        EXPECT_TRUE(in41.count(p) != 0 || p.second == -1) << p.first;
    }
    for (const Pair& p : p41) EXPECT_EQ(std::count(p31.begin(), p31.end(), p), 1) << p.first;
    EXPECT_EQ(p31.size() - p41.size(), 780u);
    EXPECT_EQ(further, high);

    // 0x1E001: 0x1F001's pairs but 14 (4100 at its place), in their order but
    // for 3647 to 3655, each right after its band's limit level; 215 more.
    const auto p30 = pairsOf(assignmentsOf("preset_30_1"));
    const std::set<Pair> in31(p31.begin(), p31.end());
    std::vector<Pair> shared30;
    for (const Pair& p : p30) {
        if (p.first == 4100) shared30.emplace_back(14, -1);
        if (in31.count(p) != 0) shared30.push_back(p);
    }
    EXPECT_EQ(std::count(p30.begin(), p30.end(), Pair(14, -1)), 0);
    auto inPlace = [](const Pair& p) { return p.first < 3647 || p.first > 3655; };
    EXPECT_EQ(only(shared30, inPlace), only(p31, inPlace));
    EXPECT_EQ(shared30.size(), p31.size());
    EXPECT_EQ(p30.size() - (shared30.size() - 1), 215u);
    for (int32_t band = 0; band < 9; ++band) {
        const auto at = std::find(p30.begin(), p30.end(), Pair(3647 + band, -1));
        ASSERT_NE(at, p30.begin());
        EXPECT_EQ(*(at - 1), Pair(963 + band, -1)) << band;
    }
}

// The same six files as written: every line stated, and the values beyond
// their elements' ranges exactly where 0x1E001 and 0x4001 state them.
TEST(PresetData, StationSoundListsCarryNoFill) {
    std::set<std::pair<int32_t, std::string>> beyond30 = {{256, "99"}, {378, "99"},  {344, "99"},
                                                          {289, "99"}, {444, "0.5"}, {2458, "0.358"}};
    for (int32_t id = 2364; id <= 2372; ++id) beyond30.insert({id, "10"});
    for (int32_t id = 2460; id <= 2468; ++id) beyond30.insert({id, "0.3585"});
    ASSERT_EQ(beyond30.size(), 24u);
    const std::map<std::string, std::set<std::pair<int32_t, std::string>>> beyond = {
        {"preset_30_1", beyond30}, {"preset_4_1", {{1828, "0"}}}};
    for (const char* f :
         {"preset_31_1", "preset_30_1", "preset_4_4", "preset_4_3", "preset_4_1", "preset_3_11"}) {
        const std::string path = std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt";
        const PresetFile file = readPresetFile(path);
        EXPECT_EQ(file.function, f);
        EXPECT_EQ(joined(file.faults), "");
        std::set<std::pair<int32_t, std::string>> marked;
        for (const PresetFileLine& l : file.lines) {
            EXPECT_EQ(l.rule, -1) << f << ":" << l.line;
            if (l.beyondRange) marked.insert({l.id, l.value});
        }
        const auto it = beyond.find(f);
        const std::set<std::pair<int32_t, std::string>> none;
        EXPECT_EQ(marked, it != beyond.end() ? it->second : none) << f;
        std::ifstream in(path);
        std::string title, header;
        std::getline(in, title);
        std::getline(in, header);
        const std::string n = std::to_string(file.lines.size());
        EXPECT_EQ(header, "# " + n + " lines: " + n + " stated, 0 filled by the rules in presets/README.md.")
            << f;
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
        {"a repeat not marked",
         [](auto& rows, auto&, int32_t, int32_t, int32_t, int32_t) {
             for (PresetRow& row : rows) row.repeat = false;
         },
         "value set twice"},
        {"a marked repeat with another value",
         [](auto& rows, auto&, int32_t, int32_t, int32_t, int32_t) {
             for (PresetRow& row : rows)
                 if (row.repeat) row.value = 0.0f;
         },
         "repeated with another value"},
        {"a marked repeat of another text",
         [](auto& rows, auto& counts, int32_t, int32_t, int32_t t, int32_t) {
             rows.push_back(rows[t]);
             rows.back().text = "Peak";
             rows.back().repeat = true;
             ++counts.assignments;
             ++counts.texts;
         },
         "repeated with another value"},
        {"a marked repeat of the same text",
         [](auto& rows, auto& counts, int32_t, int32_t, int32_t t, int32_t) {
             rows.push_back(rows[t]);
             rows.back().repeat = true;
             ++counts.assignments;
             ++counts.texts;
         },
         nullptr},
        {"a marked first assignment",
         [](auto& rows, auto&, int32_t, int32_t f, int32_t, int32_t) { rows[f].repeat = true; },
         "a repeat of nothing set before"},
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
        {"integer as its decimal text",
         [](auto& rows, auto&, int32_t, int32_t, int32_t t, int32_t) {
             rows[t].id = 119;
             rows[t].text = "53344";
         },
         nullptr},
        {"integer text beyond its digits",
         [](auto& rows, auto&, int32_t, int32_t, int32_t t, int32_t) {
             rows[t].id = 119;
             rows[t].text = "65536";
         },
         "value outside the range"},
        {"integer text not decimal",
         [](auto& rows, auto&, int32_t, int32_t, int32_t t, int32_t) {
             rows[t].id = 119;
             rows[t].text = "D060";
         },
         "not a whole number text"},
        {"counts", [](auto&, auto& counts, int32_t, int32_t, int32_t, int32_t) { ++counts.booleans; },
         "counts differ"},
        {"post amplifier above 1, its limit off",
         [](auto& rows, auto& counts, int32_t, int32_t f, int32_t, int32_t) {
             rows.push_back({PresetOp::kBool, 540, 0, 0, 0.0f, nullptr, false});
             ++counts.assignments;
             ++counts.booleans;
             ++counts.ids;
             rows[f].value = 1.001f;
         },
         nullptr},
        {"post amplifier above 10, its limit off",
         [](auto& rows, auto& counts, int32_t, int32_t f, int32_t, int32_t) {
             rows.push_back({PresetOp::kBool, 540, 0, 0, 0.0f, nullptr, false});
             ++counts.assignments;
             ++counts.booleans;
             ++counts.ids;
             rows[f].value = 10.5f;
         },
         "value outside the range"},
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

// A repeated assignment keeps its place in the compiled table, marked, so the
// application makes the second write where the list makes it; the reader
// takes the word beside the other trailing words.
TEST(PresetData, ARepeatedAssignmentKeepsItsPlaceAndMark) {
    const PresetData* d = fixturePresetLibrary().find("preset_2_23");
    ASSERT_NE(d, nullptr);
    std::vector<std::pair<int32_t, bool>> rows351;
    for (int32_t r = 0; r < d->count; ++r)
        if (d->rows[r].id == 351) rows351.emplace_back(r, d->rows[r].repeat);
    EXPECT_EQ(rows351, (std::vector<std::pair<int32_t, bool>>{{1, false}, {3, true}}));
    EXPECT_EQ(d->rows[3].op, PresetOp::kBool);
    EXPECT_EQ(d->rows[3].value, 1.0f);
    EXPECT_FALSE(d->rows[3].beyondRange);

    const struct {
        const char* line;
        bool repeat, beyond;
        const char* fault;  // nullptr: read without one
    } cases[] = {
        {"3812 on repeat", true, false, nullptr},
        {"3812 on repeat fill:R5", true, false, nullptr},
        {"2751 300 beyond-range repeat", true, true, nullptr},
        {"2751 300 beyond-range", false, true, nullptr},
        {"3812 on", false, false, nullptr},
        {"3812 on again", false, false, "unknown word again"},
    };
    const std::string path = ::testing::TempDir() + "/repeat_words.txt";
    for (const auto& c : cases) {
        std::ofstream(path) << "preset preset_9_9\ncounts 1 1 0 0 0 1\n" << c.line << "\n";
        const PresetFile f = readPresetFile(path);
        ASSERT_EQ(f.lines.size(), 1u) << c.line;
        EXPECT_EQ(f.lines[0].repeat, c.repeat) << c.line;
        EXPECT_EQ(f.lines[0].beyondRange, c.beyond) << c.line;
        if (c.fault == nullptr) {
            EXPECT_EQ(joined(f.faults), "") << c.line;
        } else {
            EXPECT_NE(joined(f.faults).find(c.fault), std::string::npos) << c.line << "\n"
                                                                         << joined(f.faults);
        }
    }
    std::remove(path.c_str());
}

// The program's data files read with their fill tags: every filled value is
// what its rule gives.
TEST(PresetData, FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files,
                {"preset_1_6", "preset_1_7", "preset_1_7_fm", "preset_2_23", "preset_39_6", "preset_40_2",
                 "preset_4_1_fm", "preset_4_9_fm", "preset_4_10_fm", "preset_4_8_fm", "preset_2_21_fm",
                 "preset_2_19_fm", "preset_2_11_fm", "preset_3_5_fm", "preset_18_1_fm", "preset_3_1_fm",
                 "preset_8_5_fm", "preset_21_2_fm", "preset_3_10_fm", "preset_36_1_fm", "preset_2_1_fm",
                 "preset_2_13_fm", "preset_2_1", "preset_1_8_fm", "preset_2_4", "preset_2_3",
                 // sources of blocks copied into the lists above, without fills of their own
                 "preset_8_4", "preset_2_11", "preset_3_11"});
    readSources(files, {"preset_2_23_fm", "preset_17_1"});
    // the FM lists of 0x23001, US and Europe, and of 0x2016 with a donor of its blocks
    readSources(files, {"preset_35_1_fm75", "preset_35_1_fm50", "preset_2_22_fm", "preset_1_9_fm"});
    // 0x1009's list is only a source here (its own fills are checked with its
    // families elsewhere): every line 0x2016 copies from it is a stated one.
    for (const PresetFileLine& l : files[files.size() - 2].lines) {
        if (l.rule != 2 || l.donor != "preset_1_9_fm") continue;
        for (const PresetFileLine& d : files.back().lines)
            if (d.id == l.id && d.first == l.first) {
                EXPECT_EQ(d.rule, -1) << "the donor fills " << l.id;
            }
    }
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    // the FM list of 0xb0002 and the sources of its blocks (preset_1_9_fm, a
    // source only, is read above)
    readSources(files, {"preset_176_2_fm", "preset_25_4", "preset_34_3", "preset_38_1"});
    // the generic/web lists of the 3206-slot list (their sources are read above)
    readSources(files, {"preset_176_2", "preset_41_1", "preset_8_7", "preset_29_4", "preset_34_5"});
    // 0x18001's list is only a source of 0x1d004's noise gate: every line
    // copied from it is a stated one.
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_24_1.txt"));
    EXPECT_EQ(joined(files.back().faults), "");
    for (const PresetFileLine& l : files[files.size() - 3].lines) {
        if (l.rule != 2 || l.donor != "preset_24_1") continue;
        for (const PresetFileLine& d : files.back().lines)
            if (d.id == l.id && d.first == l.first) {
                EXPECT_EQ(d.rule, -1) << "the donor fills " << l.id;
            }
    }
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    // the FM list of 0x1c001 (its sources preset_1_7_fm and preset_2_4 are read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_28_1_fm.txt"));
    EXPECT_EQ(files.back().function, "preset_28_1_fm");
    EXPECT_EQ(joined(files.back().faults), "");
    // the FM list of 0x13001 and the one source of its blocks not read above
    readSources(files, {"preset_19_1_fm", "preset_30_1"});
    // the list of 0x7001 (the sources of its blocks, preset_1_7_fm and preset_3_5_fm, are read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_7_1.txt"));
    EXPECT_EQ(files.back().function, "preset_7_1");
    EXPECT_EQ(joined(files.back().faults), "");
    // the list of 0x1d003 (the source of its blocks, preset_1_7_fm, is read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_29_3.txt"));
    EXPECT_EQ(files.back().function, "preset_29_3");
    EXPECT_EQ(joined(files.back().faults), "");
    // and its sister list 0x1d001, most of it copied from it
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_29_1.txt"));
    EXPECT_EQ(files.back().function, "preset_29_1");
    EXPECT_EQ(joined(files.back().faults), "");
    // the list of 0x3009 (the source of its blocks, preset_1_7_fm, is read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_3_9.txt"));
    EXPECT_EQ(files.back().function, "preset_3_9");
    EXPECT_EQ(joined(files.back().faults), "");
    // the generic and web list of 0x20001 and its FM list, a source only:
    // every line copied from it is a stated one there
    readSources(files, {"preset_32_1", "preset_32_1_fm"});
    for (const PresetFileLine& l : files[files.size() - 2].lines) {
        if (l.rule != 2 || l.donor != "preset_32_1_fm") continue;
        for (const PresetFileLine& d : files.back().lines)
            if (d.id == l.id && d.first == l.first) {
                EXPECT_EQ(d.rule, -1) << "the donor fills " << l.id;
            }
    }
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    // the list of 0x20003 and the one source of its blocks not read above
    readSources(files, {"preset_32_3", "preset_8_7"});
    // the list of 0x2b001 (the sources of its blocks, preset_1_7_fm and preset_1_9_fm, are read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_43_1.txt"));
    EXPECT_EQ(files.back().function, "preset_43_1");
    EXPECT_EQ(joined(files.back().faults), "");
    // the web list of 0x19002 (the source of its blocks, preset_1_7_fm, is read above)
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_25_2.txt"));
    EXPECT_EQ(files.back().function, "preset_25_2");
    EXPECT_EQ(joined(files.back().faults), "");
    std::vector<FillFamily> families = {
        {"preset_1_6", 2921, 2949, 0.000430923f, 1.0f, {2925, 2936, 2947}},  // coupling rows of bands 5-7
        {"preset_2_23", 2882, 2946, 0.0f, 0.07442319f, {2891}},              // bands 1-7 among each other
        {"preset_39_6", 2882, 2946, 0.0f, 0.03074767f, {}},
        {"preset_1_7_fm", 2470, 2476, 0.55f, 0.85f, {}},  // bands 1-7 of the multiband families
        {"preset_1_7_fm", 2718, 2724, 0.0f, 1.0f, {2718}},
        {"preset_1_7_fm", 1856, 1864, 1.0f, 1.0001725f, {}},
        {"preset_1_7_fm", 2771, 2777, 0.55f, 1.0f, {}},
        {"preset_1_7_fm", 883, 889, 0.43f, 0.65f, {}},
        {"preset_1_7_fm", 2507, 2513, 0.0025f, 0.08f, {}},
        // the FM list of 0x4001: per-band families of its blocks, with the values stated beside them
        {"preset_4_1_fm", 35, 44, 4902.0f, 6812.0f, {}},
        {"preset_4_1_fm", 45, 54, 0.000009777f, 0.000074691f, {}},
        {"preset_4_1_fm", 55, 64, 0.000066267f, 0.004810817f, {}},
        {"preset_4_1_fm", 65, 74, 1.7173886f, 2.0671854f, {}},
        {"preset_4_1_fm", 75, 84, 1.237536f, 1.5673363f, {}},
        {"preset_4_1_fm", 218, 224, 0.32944515f, 1.3665146f, {}},
        {"preset_4_1_fm", 853, 861, 0.0f, 0.72f, {861}},
        {"preset_4_1_fm", 863, 871, 1.0f, 1.57f, {871}},
        {"preset_4_1_fm", 883, 891, 0.51f, 1.0f, {891}},
        {"preset_4_1_fm", 893, 901, 14945.388f, 25755.395f, {}},
        {"preset_4_1_fm", 903, 911, 2.2557888f, 15.733832f, {}},
        {"preset_4_1_fm", 913, 921, 32.377914f, 126.49999f, {}},
        {"preset_4_1_fm", 923, 931, 38.760773f, 555.4581f, {}},
        {"preset_4_1_fm", 933, 941, 2.0721865f, 129.53584f, {}},
        {"preset_4_1_fm", 943, 951, 4.7f, 19.0f, {}},
        {"preset_4_1_fm", 953, 961, 1303.8516f, 1305.2426f, {}},
        {"preset_4_1_fm", 963, 971, 200635.2f, 362175.47f, {}},
        {"preset_4_1_fm", 1820, 1828, 0.0f, 2.0f, {1828}},
        {"preset_4_1_fm", 1867, 1875, 0.4f, 2.3f, {}},
        {"preset_4_1_fm", 2215, 2222, 20.0f, 44.0f, {}},
        {"preset_4_1_fm", 2224, 2231, 21.0f, 55.0f, {2228}},
        {"preset_4_1_fm", 2254, 2262, 0.5f, 4.0f, {2260}},
        {"preset_4_1_fm", 2264, 2272, 0.8f, 0.88f, {}},
        {"preset_4_1_fm", 2354, 2362, 1.7f, 2.7f, {}},
        {"preset_4_1_fm", 2364, 2372, 0.15f, 0.9f, {}},
        {"preset_4_1_fm", 2374, 2382, 0.01f, 0.09f, {}},
        {"preset_4_1_fm", 2414, 2422, 0.1f, 0.5f, {}},
        {"preset_4_1_fm", 2444, 2452, 2.9f, 3.5f, {}},
        {"preset_4_1_fm", 2460, 2468, 1.0f, 1.01f, {}},
        {"preset_4_1_fm", 2470, 2478, 0.92f, 1.0f, {2477}},
        {"preset_4_1_fm", 2495, 2503, 0.32f, 2.0f, {}},
        {"preset_4_1_fm", 2661, 2669, 2.136003f, 40.0f, {2661}},
        {"preset_4_1_fm", 2671, 2679, 1.5678f, 4.64f, {2671, 2672, 2673, 2677, 2678, 2679}},
        {"preset_4_1_fm", 2681, 2689, 55.0f, 160.0f, {2683, 2684, 2685, 2686, 2687, 2688, 2689}},
        {"preset_4_1_fm", 2718, 2726, 0.23f, 0.79f, {}},
        // the FM list of 0x4009, but for its Ravodud bands copied from the start-up FM list
        {"preset_4_9_fm", 35, 44, 4902.0f, 6812.0f, {}},
        {"preset_4_9_fm", 45, 54, 0.000009777f, 0.000074691f, {}},
        {"preset_4_9_fm", 55, 64, 0.000066267f, 0.004810817f, {}},
        {"preset_4_9_fm", 65, 74, 1.7173886f, 2.0671854f, {}},
        {"preset_4_9_fm", 75, 84, 1.237536f, 1.5673363f, {}},
        {"preset_4_9_fm", 218, 224, 1.0870092f, 8.635927f, {}},
        {"preset_4_9_fm", 883, 891, 0.59f, 1.0f, {883, 884, 885, 889, 890, 891}},
        {"preset_4_9_fm", 893, 901, 2299.1045f, 17223.195f, {893, 894, 895, 899, 900}},
        {"preset_4_9_fm", 903, 911, 7.4941964f, 1000.0f, {903, 904, 909, 910, 911}},
        {"preset_4_9_fm", 913, 921, 0.000014956f, 180.36897f, {913, 914, 920}},
        {"preset_4_9_fm", 923, 931, 0.001f, 546.79926f, {927, 928, 930}},
        {"preset_4_9_fm", 943, 951, 0.0f, 15.1f, {943, 944, 945}},
        {"preset_4_9_fm", 953, 961, 0.52177197f, 512.0f, {}},
        {"preset_4_9_fm", 963, 971, 8192.0f, 111930.93f, {963, 964, 967, 968, 969, 970, 971}},
        {"preset_4_9_fm", 984, 991, 3.0f, 23.0f, {989, 990}},
        {"preset_4_9_fm", 993, 1000, 5.0f, 38.0f, {997, 999, 1000}},
        {"preset_4_9_fm", 1820, 1828, 1.1f, 2.559905f, {}},
        {"preset_4_9_fm", 1830, 1838, 0.0f, 20.848955f, {1837}},
        {"preset_4_9_fm", 1840, 1848, 1.0f, 1.5306005f, {1840, 1841, 1847, 1848}},
        {"preset_4_9_fm", 1856, 1864, 1.0f, 1.0001725f, {}},
        {"preset_4_9_fm", 1867, 1875, 0.0f, 4.0f, {}},
        {"preset_4_9_fm", 2460, 2468, 1.2f, 5.0f, {}},
        {"preset_4_9_fm", 2470, 2478, 0.55f, 4.0f, {2477}},
        {"preset_4_9_fm", 2495, 2503, 0.0f, 2.0f, {}},
        {"preset_4_9_fm", 2507, 2515, 0.005f, 0.06f, {}},
        {"preset_4_9_fm", 2661, 2669, 2.1232066f, 40.0f, {2661}},
        {"preset_4_9_fm", 2671, 2679, 0.1f, 1.5678f, {2671, 2672, 2673, 2677, 2678, 2679}},
        {"preset_4_9_fm", 2703, 2711, 0.001f, 70.0f, {2710, 2711}},
        {"preset_4_9_fm", 2718, 2726, 0.0f, 1.0f, {}},
        {"preset_4_9_fm", 2771, 2779, 0.64f, 0.86f, {2772, 2773, 2774, 2775, 2776, 2777, 2778}},
        {"preset_4_9_fm", 3171, 3179, 0.0f, 5.0f, {3171, 3172}},
        {"preset_4_9_fm", 3217, 3225, 0.6f, 1.8000001f, {3217, 3218}},
        {"preset_4_9_fm", 3267, 3275, 1.875f, 5.625f, {}},
        {"preset_4_9_fm", 3387, 3395, 1.0f, 1.26f, {3392, 3393}},
        {"preset_4_9_fm", 3597, 3605, 4.0f, 29.795595f, {3597, 3598, 3599, 3601, 3602, 3603, 3604}},
        {"preset_4_9_fm", 3677, 3685, 0.0f, 4060.0046f, {}},
        // follow speed falling from band 1 through band 3 to band 9
        {"preset_2_21_fm", 2435, 2435, 0.000005f, 0.000060473f, {2434, 2436}},
        {"preset_2_21_fm", 2437, 2441, 0.000001001f, 0.000005f, {2436, 2442}},
        // follow speed, RMS block size and right smoothing between their stated bands
        {"preset_2_19_fm", 2435, 2441, 0.000001001f, 0.000060473f, {2434, 2442}},
        {"preset_2_19_fm", 2622, 2628, 2.1381679f, 40.0f, {2621, 2629}},
        {"preset_2_19_fm", 2375, 2382, 0.096437395f, 0.17396016f, {2374, 2378}},
        // the coupling among bands 1-6, between its stated ends
        {"preset_2_11_fm", 2883, 2935, 4e-09f, 0.13097939f, {2882, 2886, 2891, 2931}},
        // 0x2017's FM list: per-band families between their ends, with the bands stated beside them
        {"preset_2_23_fm", 35, 44, 1190.0f, 7290.0f, {}},
        {"preset_2_23_fm", 65, 74, 2.0f, 3.0f, {}},
        {"preset_2_23_fm", 219, 224, 2.9532003f, 3.5012782f, {}},
        {"preset_2_23_fm", 853, 861, 0.0f, 0.66f, {861}},
        {"preset_2_23_fm", 863, 871, 0.68f, 1.09f, {871}},
        {"preset_2_23_fm", 883, 891, 0.22f, 1.0f, {891}},
        {"preset_2_23_fm", 893, 901, 5504.2944f, 10609.037f, {}},
        {"preset_2_23_fm", 903, 911, 3.0f, 5.60447f, {}},
        {"preset_2_23_fm", 913, 921, 4.0f, 63.12517f, {}},
        {"preset_2_23_fm", 923, 931, 250.0f, 5192.946f, {}},
        {"preset_2_23_fm", 933, 941, 0.0f, 25.516499f, {}},
        {"preset_2_23_fm", 943, 951, 0.0f, 10.0f, {}},
        {"preset_2_23_fm", 953, 961, 0.0f, 512.0f, {}},
        {"preset_2_23_fm", 963, 971, 17602.623f, 2097152.0f, {970, 971}},
        {"preset_2_23_fm", 984, 991, 5.0f, 33.0f, {}},
        {"preset_2_23_fm", 993, 1000, 12.0f, 41.0f, {}},
        {"preset_2_23_fm", 1867, 1875, 0.0f, 2.0f, {}},
        {"preset_2_23_fm", 2254, 2262, 0.5f, 4.0f, {2260}},
        {"preset_2_23_fm", 2264, 2272, 0.7236537f, 0.99071217f, {}},
        {"preset_2_23_fm", 2334, 2342, 0.26644966f, 0.26644975f, {}},
        {"preset_2_23_fm", 2374, 2382, 0.096437395f, 0.17396016f, {}},
        {"preset_2_23_fm", 2404, 2412, 0.8058568f, 0.811959f, {}},
        {"preset_2_23_fm", 2414, 2422, 0.26580834f, 0.26981166f, {}},
        {"preset_2_23_fm", 2424, 2432, 1.08f, 3.26f, {}},
        {"preset_2_23_fm", 2434, 2442, 0.000001001f, 0.000060473f, {}},
        {"preset_2_23_fm", 2444, 2452, 3.2f, 5.0f, {}},
        {"preset_2_23_fm", 2460, 2468, 1.0f, 4.25f, {}},
        {"preset_2_23_fm", 2470, 2478, 1.0f, 10.0f, {2477}},
        {"preset_2_23_fm", 2495, 2503, 0.0f, 2.0f, {}},
        {"preset_2_23_fm", 2507, 2515, 0.0025f, 0.08f, {}},
        {"preset_2_23_fm", 2621, 2629, 2.1381679f, 40.0f, {}},
        {"preset_2_23_fm", 2631, 2639, 0.5f, 4.0f, {}},
        {"preset_2_23_fm", 2641, 2649, 40.0f, 400.0f, {}},
        {"preset_2_23_fm", 2661, 2669, 2.1438682f, 40.0f, {2661}},
        {"preset_2_23_fm", 2703, 2711, 2.1789956f, 70.0f, {2710, 2711}},
        {"preset_2_23_fm", 2718, 2726, 0.0f, 0.61f, {}},
        {"preset_2_23_fm", 2759, 2767, 0.79f, 0.83f, {}},
        {"preset_2_23_fm", 2771, 2779, 0.75f, 1.0f, {}},
        {"preset_2_23_fm", 3041, 3049, 0.5f, 1.7015438f, {}},
        {"preset_2_23_fm", 3051, 3059, 1.0f, 451.89563f, {}},
        {"preset_2_23_fm", 3061, 3069, 0.1f, 0.7f, {}},
        {"preset_2_23_fm", 3081, 3089, 1.0f, 4.0312443f, {}},
        {"preset_2_23_fm", 3111, 3119, 0.025f, 1.0f, {}},
        {"preset_2_23_fm", 3121, 3129, 0.0f, 0.96f, {}},
        {"preset_2_23_fm", 3151, 3159, 1.0f, 50.0f, {}},
        {"preset_2_23_fm", 3171, 3179, 0.0f, 1.98f, {}},
        {"preset_2_23_fm", 3217, 3225, 4.0f, 4000.0f, {3217, 3218, 3219}},
        {"preset_2_23_fm", 3227, 3235, 3.213057f, 50.0f, {}},
        {"preset_2_23_fm", 3237, 3245, 1.0f, 484.22937f, {}},
        {"preset_2_23_fm", 3267, 3275, 0.001f, 2560.389f, {3267, 3268, 3269, 3270}},
        {"preset_2_23_fm", 3277, 3285, 1.6123189f, 50.0f, {}},
        {"preset_2_23_fm", 3317, 3325, 0.0f, 0.5f, {3317}},
        {"preset_2_23_fm", 3327, 3335, 8192.0f, 131072.0f, {3327, 3328, 3329}},
        {"preset_2_23_fm", 3337, 3345, 0.0f, 10.0f, {}},
        {"preset_2_23_fm", 3367, 3375, 1.0f, 50.0f, {3367}},
        {"preset_2_23_fm", 3387, 3395, 1.0f, 1.27f, {}},
        {"preset_2_23_fm", 3397, 3405, 0.0f, 1.0f, {}},
        {"preset_2_23_fm", 3407, 3415, 1.0f, 1000.0f, {3407, 3408, 3409}},
        {"preset_2_23_fm", 3427, 3435, 0.0f, 1.0f, {}},
        {"preset_2_23_fm", 3438, 3445, 30.0f, 64.0f, {}},
        {"preset_2_23_fm", 3447, 3454, 32.0f, 64.0f, {}},
        {"preset_2_23_fm", 3457, 3465, 0.73f, 0.85f, {}},
        {"preset_2_23_fm", 3597, 3605, 0.81886446f, 25.218979f, {}},
        {"preset_2_23_fm", 3607, 3615, 0.9489603f, 9.993974f, {}},
        {"preset_2_23_fm", 3617, 3625, 27558.137f, 2097152.0f, {3620, 3621, 3622, 3623, 3624, 3625}},
        {"preset_2_23_fm", 3657, 3665, 4.0f, 20.0f, {}},
        {"preset_2_23_fm", 3667, 3675, 0.0f, 0.6738719f, {}},
        {"preset_2_23_fm", 3677, 3685, 0.0f, 512.0f, {}},
        {"preset_2_23_fm", 3726, 3734, 0.9583634f, 1.0f, {}},
        {"preset_2_23_fm", 3736, 3744, 0.98728085f, 1.0f, {}},
        // 0x11001: per-band families and the coupling among bands 1-5 between their ends
        {"preset_17_1", 65, 74, 0.8018018f, 3.0f, {}},
        {"preset_17_1", 75, 84, 1.0f, 1.247191f, {}},
        {"preset_17_1", 893, 901, 805.37964f, 10110.996f, {}},
        {"preset_17_1", 903, 911, 1.9219956f, 23.110544f, {}},
        {"preset_17_1", 913, 921, 1.8257887f, 8.557944f, {}},
        {"preset_17_1", 923, 931, 8.5979595f, 30.209581f, {}},
        {"preset_17_1", 933, 941, 0.0f, 44.94925f, {}},
        {"preset_17_1", 943, 951, 0.0f, 10.0f, {}},
        {"preset_17_1", 2254, 2262, 0.5f, 4.0f, {2260}},
        {"preset_17_1", 2264, 2272, 0.8f, 0.88f, {}},
        {"preset_17_1", 2354, 2362, 1.7f, 2.7f, {}},
        {"preset_17_1", 2364, 2372, 0.15f, 0.9f, {}},
        {"preset_17_1", 2374, 2382, 0.01f, 0.09f, {}},
        {"preset_17_1", 2414, 2422, 0.1f, 0.5f, {}},
        {"preset_17_1", 2444, 2452, 2.9f, 3.5f, {}},
        {"preset_17_1", 2507, 2515, 0.0025f, 0.04f, {}},
        {"preset_17_1", 2882, 2924, 0.000196173f, 0.24291036f, {2882, 2891}},
        {"preset_17_1", 3217, 3225, 0.6f, 1.8000001f, {}},
        {"preset_17_1", 3267, 3275, 1.875f, 5.625f, {}},
        // follow speeds falling from band 1 to band 9
        {"preset_2_22_fm", 2435, 2441, 0.000001001f, 0.000060473f, {2434, 2442}},
        // band 1's coupling to bands 3-5, between its stated neighbours
        {"preset_28_1_fm", 2883, 2885, 0.000000008f, 0.014829301f, {2882, 2886}},
        // 0x29001's band 1 and band 2 coupling of the compressor that is off, between their stated ends
        {"preset_41_1", 3467, 3475, 0.000196173f, 0.08636742f, {3468, 3475}},
        {"preset_41_1", 3477, 3485, 0.002270494f, 0.4462958f, {3477, 3479, 3480, 3485}},
        // 0x20003: the couplings of rows 2-4 to bands 1-5 up to the second largest
        {"preset_32_3", 2891, 2915, 0.0f, 0.004186897f, {2915}},
    };
    // 0x20003's second matrix by the distance from its diagonal: next to it
    // between its stated ends, two bands away between the stated bounds
    auto distance = [](int32_t d) {
        std::vector<int32_t> ids;
        for (int32_t b = 0; b < 9; ++b)
            for (int32_t c = 0; c < 9; ++c)
                if (std::abs(b - c) == d) ids.push_back(3467 + 10 * b + c);
        return ids;
    };
    families.push_back({"preset_32_3", 3468, 3545, 0.01219865f, 0.07248865f, {3468, 3545}, distance(1)});
    families.push_back({"preset_32_3", 3469, 3535, 0.000493973f, 0.003371309f, {}, distance(2)});
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_1_7", 1548, q},      {"preset_1_7", 1275, 4 * q},  {"preset_1_7", 1004, 3 * q},
        {"preset_1_7", 565, 4 * q},   {"preset_39_6", 1548, 4 * q}, {"preset_39_6", 1275, 4 * q},
        {"preset_39_6", 1004, 0.05},  {"preset_39_6", 565, 4 * q},  {"preset_40_2", 1548, 0.05},
        {"preset_40_2", 1275, 0.05},  {"preset_40_2", 565, 4 * q},  {"preset_2_23", 1548, 4 * q},
        {"preset_2_23", 1275, 4 * q}, {"preset_2_23", 1004, q},     {"preset_2_23", 565, 4 * q},
    };
    // 0x23001's drawn curves: the phase delay on 10/49 ms, the AGC side chain
    // on 4/49 dB and the equaliser on 3/49 dB
    std::vector<CurveStep> allSteps = steps;
    for (const char* f : {"preset_35_1_fm75", "preset_35_1_fm50"})
        for (const CurveStep& c :
             {CurveStep{f, 1895, 10 * q}, CurveStep{f, 1548, 4 * q}, CurveStep{f, 1004, 3 * q}})
            allSteps.push_back(c);
    // 0xb0002's phase delay on 10/49 ms
    allSteps.push_back({"preset_176_2_fm", 1895, 10 * q});
    // 0x13001's equaliser on 3/49 dB and its side chain on 2/49 dB
    allSteps.push_back({"preset_19_1_fm", 1004, 3 * q});
    allSteps.push_back({"preset_19_1_fm", 565, 2 * q});
    // 0x2016's five drawn curves
    for (const CurveStep& c :
         {CurveStep{"preset_2_22_fm", 1895, 10 * q}, CurveStep{"preset_2_22_fm", 1548, 4 * q},
          CurveStep{"preset_2_22_fm", 1275, 4 * q}, CurveStep{"preset_2_22_fm", 1004, 3 * q},
          CurveStep{"preset_2_22_fm", 565, 4 * q}})
        allSteps.push_back(c);
    // 0x1c001's four drawn curves
    for (const CurveStep& c :
         {CurveStep{"preset_28_1_fm", 1548, 4 * q}, CurveStep{"preset_28_1_fm", 1275, 4 * q},
          CurveStep{"preset_28_1_fm", 1004, 3 * q}, CurveStep{"preset_28_1_fm", 565, 4 * q}})
        allSteps.push_back(c);
    PresetRig rig;
    ParamList& list = rig.list();
    // The category reset of the entries that run the function: the FM one
    // when an FM entry runs it, with the US pre-emphasis when only US entries do.
    auto categoriesRunning = [&](const std::string& function) {
        std::set<PresetCategory> out;
        for (int32_t g = 0; g < rig.menu.groupCount(); ++g) {
            const int32_t n = static_cast<int32_t>(rig.menu.group(g)->items.size());
            for (int32_t e = 0; e < n; ++e) {
                const char* f = presetFunctionOf(rig.menu, g, presetCodeOf(rig.menu, g, e));
                if (f != nullptr && function == f) out.insert(rig.menu.categoryOf(g));
            }
        }
        return out;
    };
    auto reset = [&](const std::string& function) {
        constexpr int32_t kAudioScope = 10384;
        list.resetScope(kAudioScope, rig.target.registry(), kResetSecond, false);
        const std::set<PresetCategory> by = categoriesRunning(function);
        const bool fm = by.count(kCategoryFmEurope) + by.count(kCategoryFmUs) > 0;
        list.find(109)->valueFromText(0, fm ? "1" : "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
        if (fm) {
            list.find(110)->valueFromText(0, "1");
            list.find(111)->valueFromText(0, by.count(kCategoryFmEurope) > 0 ? "50" : "75");
            list.find(3951)->resetTo(kResetSecond);
        }
    };
    EXPECT_EQ(joined(validateFills(files, families, allSteps, list, reset)), "");
}

std::set<int32_t> idRanges(const std::string& text) {
    std::set<int32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        char* end = nullptr;
        const long a = std::strtol(text.c_str() + i, &end, 10);
        long b = a;
        i = static_cast<size_t>(end - text.c_str());
        if (i < text.size() && text[i] == '-') {
            b = std::strtol(text.c_str() + i + 1, &end, 10);
            i = static_cast<size_t>(end - text.c_str());
        }
        for (long k = a; k <= b; ++k) out.insert(static_cast<int32_t>(k));
        while (i < text.size() && (text[i] == ',' || text[i] == ' ')) ++i;
    }
    return out;
}

// The FM lists that share 942 settings against their members table: the
// counts per kind, each curve's run of assignments (counted from 1), no plain
// id twice, and the 942 settings every one of them assigns.
TEST(PresetData, FmSharedSettingsListsCountsCurveRunsAndCommonIds) {
    using Run = std::pair<int32_t, int32_t>;
    const struct {
        const char* function;
        PresetCounts counts;    // distinct ids include the six curves
        std::vector<Run> runs;  // 1895, 1548, 1275, 1004, 565, 2520
    } members[] = {
        {"preset_35_1_fm75",
         {3208, 282, 1533, 49, 1344, 1864 + 6},
         {{343, 598}, {631, 886}, {959, 1214}, {1264, 1519}, {2782, 3037}, {3142, 3205}}},
        {"preset_35_1_fm50",
         {3208, 282, 1533, 49, 1344, 1864 + 6},
         {{343, 598}, {631, 886}, {959, 1214}, {1264, 1519}, {2782, 3037}, {3142, 3205}}},
        {"preset_2_22_fm",
         {3209, 281, 1535, 49, 1344, 1865 + 6},
         {{344, 599}, {632, 887}, {960, 1215}, {1265, 1520}, {2783, 3038}, {3141, 3204}}},
        {"preset_176_2_fm",
         {3249, 305, 1550, 50, 1344, 1905 + 6},
         {{365, 620}, {655, 910}, {983, 1238}, {1288, 1543}, {2824, 3079}, {3183, 3246}}},
        {"preset_28_1_fm",
         {2453, 166, 907, 36, 1344, 1109 + 6},
         {{344, 599}, {632, 887}, {941, 1196}, {1247, 1502}, {2046, 2301}, {2390, 2453}}},
        {"preset_19_1_fm",
         {2289, 133, 777, 35, 1344, 945 + 6},
         {{1604, 1859}, {353, 608}, {662, 917}, {940, 1195}, {1898, 2153}, {2226, 2289}}},
    };
    const struct {
        size_t count;
        const char* ids;
    } common[] = {
        {2, "109-110"},                                                        // FM Transmitter
        {21, "422, 424-430, 453-454, 2151-2156, 2158, 2160-2161, 2169-2170"},  // BS412
        {14, "281-289, 447-448, 450-452"},                                     // Singleband Compressor
        {56,
         "6-8, 10, 212-215, 262, 280, 292, 294, 311-312, 349, 389, 394-400, 404, 409-411, 419-420, 436-443, "
         "445-446, 449, 465-468, 539-540, 545-548, 826, 2518, 2584-2587"},  // Common
        {36, "351-377, 380-387, 1546"},                                     // Declipper
        {4, "2782-2785"},                                                   // Delossifier
        {10, "11-13, 218-224"},                                             // Noise Gate
        {7, "313-319"},                                                     // FM Hiss
        {232,
         "2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, 2244-2252, 2254-2262, 2264-2272, "
         "2274-2282, 2314-2322, 2324-2332, 2334-2342, 2344-2352, 2354-2362, 2364-2372, 2374-2382, "
         "2404-2412, 2414-2422, 2424-2432, 2434-2442, 2444-2452, 2517, 2621-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2758-2767"},  // Ravodud Urudezor 2
        {45,
         "25, 27, 29-32, 254-256, 270-271, 274, 276-277, 291, 330, 337-339, 350, 378, 431-433, 444, 1547, "
         "2593-2594, 2608-2611, 2728-2731, 2745, 2747-2754"},  // Pre Compressor
        {5, "340-344"},                                        // Pre Compressor Bass
        {35,
         "1260-1274, 1531-1533, 1808-1809, 1850-1851, 1854, 1877, 1885, 2456-2457, 2493, 2505, 2613-2616, "
         "2701, 2716"},               // Post Agc Compressor
        {18, "15-24, 225-231, 242"},  // Stereo
        {2, "97, 543"},               // Channel Delay
        {1, "1003"},                  // Equalizer
        {302,
         "828-831, 833-841, 853-861, 863-871, 873-881, 883-891, 893-901, 903-911, 913-921, 923-931, "
         "933-941, 943-951, 953-961, 963-971, 984-991, 993-1000, 1804-1805, 1810-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1856-1864, 1866-1875, 1879-1882, 1890-1891, 1893, 2460-2468, 2470-2478, "
         "2480, 2495-2503, 2507-2515, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2703-2711, 2718-2726, "
         "2770-2779"},                                                   // Multiband Compressor 3
        {79, "33-85, 87-95, 290, 320-329, 331, 334, 405-406, 455-456"},  // Multiband Compressor
        {8, "98-100, 243, 379, 407-408, 1884"},                          // Output Filter
        {10, "244-245, 247-253, 529"},                                   // Bass Boost
        {8, "257-261, 332-333, 2455"},                                   // Phase Rotator
        {1, "1894"},                                                     // Phase Equalizer
        {38,
         "549-564, 821-824, 1806-1807, 1852-1853, 1855, 1878, 1887-1888, 2458-2459, 2494, 2506, 2617-2620, "
         "2702, 2717"},           // Singleband Compressor 2
        {2, "278-279"},           // Lossy compression output optimization
        {6, "105-107, 204-206"},  // Final Limiter
    };
    std::set<int32_t> shared;
    for (const auto& c : common) {
        const std::set<int32_t> ids = idRanges(c.ids);
        EXPECT_EQ(ids.size(), c.count) << c.ids;
        shared.insert(ids.begin(), ids.end());
    }
    ASSERT_EQ(shared.size(), 942u);
    const int32_t curveIds[] = {1895, 1548, 1275, 1004, 565, 2520};
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        std::vector<Assignment> as = assignmentsOf(m.function);
        // a closing crossover call (0x13001's) is no assignment and comes last
        const auto call = std::find_if(as.begin(), as.end(),
                                       [](const Assignment& a) { return a.op == PresetOp::kCrossovers; });
        EXPECT_TRUE(call == as.end() || call + 1 == as.end()) << m.function;
        as.erase(call, as.end());
        EXPECT_EQ(static_cast<int32_t>(as.size()), m.counts.assignments) << m.function;
        std::map<int32_t, int> plain;
        std::map<int32_t, Run> runs;
        std::map<int32_t, std::vector<int32_t>> points;
        for (size_t n = 0; n < as.size(); ++n) {
            const int32_t at = static_cast<int32_t>(n) + 1;
            if (as[n].op != PresetOp::kIndexed) {
                ++plain[as[n].id];
                continue;
            }
            if (runs.count(as[n].id) == 0) runs[as[n].id] = {at, at};
            EXPECT_EQ(runs[as[n].id].second + (points[as[n].id].empty() ? 0 : 1), at)
                << m.function << ": curve " << as[n].id << " broken at " << at;
            runs[as[n].id].second = at;
            points[as[n].id].push_back(as[n].point);
        }
        for (const auto& [id, k] : plain) EXPECT_EQ(k, 1) << m.function << " " << id;
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(runs[curveIds[k]], m.runs[k]) << m.function << " curve " << curveIds[k];
            std::vector<int32_t> whole(curveIds[k] == 2520 ? 64 : 256);
            for (size_t j = 0; j < whole.size(); ++j) whole[j] = static_cast<int32_t>(j);
            EXPECT_EQ(points[curveIds[k]], whole) << m.function << " " << curveIds[k];
        }
        for (int32_t id : shared) EXPECT_EQ(plain.count(id), 1u) << m.function << " lacks " << id;
    }
}

// The Europe list of 0x23001 is the US list but for ten numbers and 222
// points of the equaliser curve: same kinds, ids and points in the same order.
TEST(PresetData, EuropeList23001DiffersFromTheUsListInTenNumbersAndTheEqualiser) {
    const PresetData* us = builtinPresetLibrary().find("preset_35_1_fm75");
    const PresetData* eu = builtinPresetLibrary().find("preset_35_1_fm50");
    ASSERT_NE(us, nullptr);
    ASSERT_NE(eu, nullptr);
    const std::vector<Assignment> a = assignmentsOf("preset_35_1_fm75");
    const std::vector<Assignment> b = assignmentsOf("preset_35_1_fm50");
    ASSERT_EQ(a.size(), b.size());
    std::set<int32_t> numbers, equalPoints;
    int differing = 0, equaliser = 0;
    for (size_t n = 0; n < a.size(); ++n) {
        ASSERT_EQ(a[n].op, b[n].op) << n;
        ASSERT_EQ(a[n].id, b[n].id) << n;
        ASSERT_EQ(a[n].point, b[n].point) << n;
        const bool same = a[n].value == b[n].value && a[n].text == b[n].text;
        if (a[n].id == 1004 && same) equalPoints.insert(a[n].point);
        if (same) continue;
        ++differing;
        EXPECT_TRUE(a[n].op == PresetOp::kFloat || a[n].id == 1004) << "row " << n << " id " << a[n].id;
        if (a[n].op == PresetOp::kFloat) numbers.insert(a[n].id);
        if (a[n].id == 1004) ++equaliser;
    }
    EXPECT_EQ(differing, 232);
    EXPECT_EQ(equaliser, 222);
    EXPECT_EQ(numbers, std::set<int32_t>({2160, 2517, 1805, 863, 1887, 823, 558, 553, 8, 419}));
    EXPECT_EQ(equalPoints,
              idRanges("38-41, 43-56, 79-81, 124, 135, 150, 161-163, 188, 229, 231, 233, 235, 243, 244"));
}

// The drawn curves of the FM lists that share 942 settings against their description:
// breakpoints exact, every other point within 1 ms (phase delay) or 1 dB of
// the line between its breakpoints, and the number of non-zero points.
TEST(PresetData, FmSharedSettingsCurvesFollowTheirBreakpoints) {
    using Breakpoints = std::vector<std::pair<int32_t, float>>;
    const Breakpoints delay23001 = {{0, 16.32653f}, {32, 14.693878f}, {47, 12.2449f}, {69, 0}, {255, 0}};
    const Breakpoints agc23001 = {
        {0, -1.7142863f},  {35, -0.0816321f}, {60, 4.6530614f},   {79, 3.9999995f},   {89, 1.3061228f},
        {96, -2.2857141f}, {110, -3.591837f}, {153, -0.8979592f}, {188, -3.0204077f}, {224, 2.2857141f},
        {226, 0.9795917f}, {231, 2.2857141f}, {255, -1.3061228f}};
    const float eq1 = 3.0f / 49.0f;  // one grid step of the equaliser curves
    const struct {
        const char* function;
        int32_t id;
        Breakpoints points;
        int nonZero;
    } curves[] = {
        {"preset_35_1_fm75", 1895, delay23001, 69},
        {"preset_35_1_fm75", 1548, agc23001, 255},
        {"preset_35_1_fm75", 1004, {}, 251},
        {"preset_35_1_fm50", 1895, delay23001, 69},
        {"preset_35_1_fm50", 1548, agc23001, 255},
        {"preset_35_1_fm50", 1004, {}, 251},
        {"preset_2_22_fm",
         1895,
         {{0, 19.387754f},
          {8, 16.938776f},
          {28, 16.32653f},
          {46, 12.448979f},
          {57, 11.836735f},
          {84, 4.6938763f},
          {107, 2.6530623f},
          {154, 0},
          {255, 0}},
         154},
        {"preset_2_22_fm",
         1548,
         {{0, -12},
          {25, -12},
          {39, -9.877552f},
          {87, 2.7755103f},
          {104, 5.3877554f},
          {154, 3.9183679f},
          {200, 7.346938f},
          {220, 7.265306f},
          {247, 5.142857f},
          {255, 0.0816332f}},
         255},
        {"preset_2_22_fm",
         1275,
         {{0, -3.4285712f},
          {62, -4.8979597f},
          {75, -3.346939f},
          {80, -0.8163271f},
          {99, 1.3061228f},
          {159, -0.9795914f},
          {192, 1.8775517f},
          {219, 1.7959185f},
          {252, -3.346939f},
          {254, -5.7142854f},
          {255, -12}},
         252},
        {"preset_2_22_fm", 1004, {}, 203},
        {"preset_2_22_fm", 565, {}, 206},
        // 0x13001: two small lifts of the equaliser (steps of 3/49 dB), a treble shelf in the side chain
        {"preset_19_1_fm",
         1004,
         {{0, 0},
          {88, 0},
          {89, eq1},
          {92, eq1},
          {93, 0.3061227f},
          {94, 0.1836734f},
          {124, 0.1836734f},
          {125, eq1},
          {126, 2 * eq1},
          {127, eq1},
          {128, 0},
          {185, 0},
          {186, eq1},
          {188, eq1},
          {191, 0.6734694f},
          {197, 1.1632655f},
          {203, 1.1632655f},
          {204, 1.0408162f},
          {205, 1.0408162f},
          {210, eq1},
          {217, eq1},
          {218, 0},
          {255, 0}},
         69},
        {"preset_19_1_fm",
         565,
         {{0, 0},
          {195, 0},
          {196, 0.081633f},
          {202, 0.979592f},
          {203, 0.979592f},
          {209, 2.040816f},
          {213, 3.020408f},
          {218, 4},
          {228, 5.061224f},
          {229, 5.061224f},
          {239, 5.469388f},
          {250, 5.469388f},
          {251, 5.55102f},
          {255, 5.55102f}},
         60},
    };
    for (const auto& c : curves) {
        std::vector<float> v;
        for (const Assignment& a : assignmentsOf(c.function))
            if (a.op == PresetOp::kIndexed && a.id == c.id) v.push_back(a.value);
        ASSERT_EQ(v.size(), 256u) << c.function << " " << c.id;
        EXPECT_EQ(std::count_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }), c.nonZero)
            << c.function << " " << c.id;
        for (size_t k = 0; k + 1 < c.points.size(); ++k) {
            const auto [a, va] = c.points[k];
            const auto [b, vb] = c.points[k + 1];
            EXPECT_EQ(v[static_cast<size_t>(a)], va) << c.function << " " << c.id << "[" << a << "]";
            EXPECT_EQ(v[static_cast<size_t>(b)], vb) << c.function << " " << c.id << "[" << b << "]";
            for (int32_t j = a + 1; j < b; ++j) {
                const double line = va + (vb - va) * (j - a) / static_cast<double>(b - a);
                EXPECT_LE(std::fabs(v[static_cast<size_t>(j)] - line), 1.0)
                    << c.function << " " << c.id << "[" << j << "]";
            }
        }
    }
}

// The five generic and web lists of family 2 read with their fill tags:
// every line of 0x2005 copied from 0x2006 equals 0x2006's.
TEST(PresetData, FamilyTwoFilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_19", "preset_2_11", "preset_2_7", "preset_2_6", "preset_2_5"});
    PresetRig rig;
    auto reset = [&](const std::string&) {
        constexpr int32_t kAudioScope = 10384;
        rig.list().resetScope(kAudioScope, rig.target.registry(), kResetSecond, false);
    };
    EXPECT_EQ(joined(validateFills(files, {}, {}, rig.list(), reset)), "");
}

// 0x2004's list against its members table: counts per kind, its switches
// on and off, no stereo-delay row, and an unclamped threshold.
TEST(PresetData, List2004CountsAndRows) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_4");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2261, 124, 760, 33, 1344, 923}));
    int on = 0, off = 0, beyond = 0;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_NE(row.op, PresetOp::kCrossovers) << "a closing call in row " << r;
        EXPECT_FALSE(row.id >= 2800 && row.id <= 2832) << "a stereo-delay row: " << row.id;
        if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
        if (row.beyondRange) {
            ++beyond;
            EXPECT_EQ(row.id, 901);
            EXPECT_EQ(row.value, 1.0f);
        }
    }
    EXPECT_EQ(on, 65);
    EXPECT_EQ(off, 59);
    EXPECT_EQ(beyond, 1);
}

// 0x2004 read with its fill tags: the old multiband block copied from its
// donor, the curve points between the stated ones on their steps.
TEST(PresetData, List2004FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_4", "preset_1_7_fm"});
    // The donor states every line copied from it; its own fills are checked
    // with its families elsewhere, here it is only a source.
    int copied = 0;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.rule != 2) continue;
        ++copied;
        EXPECT_EQ(l.donor, "preset_1_7_fm") << l.id;
        for (const PresetFileLine& d : files.back().lines) {
            if (d.id != l.id) continue;
            EXPECT_EQ(d.rule, -1) << "the donor fills " << l.id;
        }
    }
    EXPECT_EQ(copied, 69);
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {{"preset_2_4", 1548, 4 * q},
                                          {"preset_2_4", 1275, 4 * q},
                                          {"preset_2_4", 565, 4 * q},
                                          {"preset_2_4", 1004, 3 * q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// 0x2003's list against its members table: counts per kind, its switches
// on and off, the 28 stereo-delay rows 0x2004 lacks, an unclamped threshold.
TEST(PresetData, List2003CountsAndRows) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_3");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2289, 126, 786, 33, 1344, 951}));
    int on = 0, off = 0, beyond = 0;
    std::set<int32_t> stereoDelay;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_NE(row.op, PresetOp::kCrossovers) << "a closing call in row " << r;
        if (row.id >= 2800 && row.id <= 2832) stereoDelay.insert(row.id);
        if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
        if (row.beyondRange) {
            ++beyond;
            EXPECT_EQ(row.id, 901);
            EXPECT_EQ(row.value, 1.0f);
        }
    }
    EXPECT_EQ(on, 63);
    EXPECT_EQ(off, 63);
    EXPECT_EQ(beyond, 1);
    EXPECT_EQ(stereoDelay.size(), 28u);
    // Every id of 0x2004's list is in this one.
    const PresetData* four = builtinPresetLibrary().find("preset_2_4");
    ASSERT_NE(four, nullptr);
    std::set<int32_t> ids;
    for (int32_t r = 0; r < d->count; ++r) ids.insert(d->rows[r].id);
    for (int32_t r = 0; r < four->count; ++r) EXPECT_EQ(ids.count(four->rows[r].id), 1u) << four->rows[r].id;
}

// The FM station-sound lists of family 4 against their members table:
// counts per kind, each plain id once, the six curves whole and in the
// list's order, and the values kept beyond their ranges.
TEST(PresetData, FmFamilyFourListsCountsCurvesAndIds) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
        std::vector<int32_t> curves;
        int32_t on, off;  // -1 where the list's description gives no total
        int32_t highestId;
        std::set<int32_t> beyond;
    } members[] = {
        {"preset_4_1_fm",
         {2328, 139, 809, 36, 1344, 984 + 6},
         {1548, 1275, 1004, 1895, 565, 2520},
         73,
         66,
         2845,
         {1828}},
        {"preset_4_9_fm",
         {3250, 305, 1550, 51, 1344, 1906 + 6},
         {1895, 1548, 1275, 1004, 565, 2520},
         -1,
         -1,
         4019,
         {}},
        {"preset_4_10_fm",
         {3292, 324, 1573, 51, 1344, 1948 + 6},
         {1895, 1548, 1275, 1004, 565, 2520},
         -1,
         -1,
         4120,
         {}},
        {"preset_4_8_fm",
         {3211, 283, 1534, 50, 1344, 1867 + 6},
         {1895, 1548, 1275, 1004, 565, 2520},
         -1,
         -1,
         -1,
         {}},
        {"preset_2_23_fm",
         {3210, 283, 1534, 49, 1344, 1866 + 6},
         {1895, 1548, 1275, 1004, 565, 2520},
         -1,
         -1,
         -1,
         {2364, 2365, 2366, 2367, 2368, 2369, 2370, 2371, 2372, 2751}},
        {"preset_17_1",
         {3080, 257, 1432, 47, 1344, 1736 + 6},
         {1895, 1548, 1275, 1004, 565, 2520},
         -1,
         -1,
         -1,
         {}},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        std::map<int32_t, int> plain;
        std::vector<int32_t> curves;
        std::map<int32_t, std::vector<int32_t>> points;
        std::set<int32_t> beyond;
        int32_t on = 0, off = 0, highest = 0;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            EXPECT_NE(row.op, PresetOp::kCrossovers) << m.function << " row " << r;
            if (row.beyondRange) beyond.insert(row.id);
            if (row.op == PresetOp::kIndexed) {
                if (curves.empty() || curves.back() != row.id) curves.push_back(row.id);
                for (int32_t k = row.first; k <= row.last; ++k) points[row.id].push_back(k);
                continue;
            }
            ++plain[row.id];
            highest = std::max(highest, row.id);
            if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
        }
        for (const auto& [id, n] : plain) EXPECT_EQ(n, 1) << m.function << " " << id;
        EXPECT_EQ(curves, m.curves) << m.function;
        for (const auto& [id, ks] : points) {
            std::vector<int32_t> whole(id == 2520 ? 64 : 256);
            for (size_t k = 0; k < whole.size(); ++k) whole[k] = static_cast<int32_t>(k);
            EXPECT_EQ(ks, whole) << m.function << " " << id;
        }
        if (m.on >= 0) {
            EXPECT_EQ(on, m.on) << m.function;
            EXPECT_EQ(off, m.off) << m.function;
        }
        if (m.highestId >= 0) {
            EXPECT_EQ(highest, m.highestId) << m.function;
        }
        EXPECT_EQ(beyond, m.beyond) << m.function;
    }
}

// 0x2017's FM list against 0x4009's: its ids are those of 0x4009 but for
// the 40 it leaves out; its band coupling is not 0 in 29 places, all among
// bands 1-7, largest from band 2 to band 1, five at the smallest number.
TEST(PresetData, FmList2017IdsAndCoupling) {
    auto idsOf = [](const PresetData* d) {
        std::set<int32_t> ids;
        for (int32_t r = 0; r < d->count; ++r) ids.insert(d->rows[r].id);
        return ids;
    };
    const PresetData* d = builtinPresetLibrary().find("preset_2_23_fm");
    const PresetData* nine = builtinPresetLibrary().find("preset_4_9_fm");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(nine, nullptr);
    const std::set<int32_t> own = idsOf(d);
    std::set<int32_t> left;
    for (int32_t id : idsOf(nine))
        if (own.count(id) == 0) left.insert(id);
    for (int32_t id : own) EXPECT_EQ(idsOf(nine).count(id), 1u) << id;
    std::set<int32_t> expected = {3951, 3980, 4000, 4017, 263};
    for (auto [a, b] : {std::pair{3953, 3954},
                        {3956, 3959},
                        {3964, 3969},
                        {3994, 3995},
                        {4018, 4019},
                        {4001, 4004},
                        {4014, 4015},
                        {3960, 3962},
                        {3970, 3977},
                        {4005, 4006}})
        for (int32_t id = a; id <= b; ++id) expected.insert(id);
    EXPECT_EQ(expected.size(), 40u);
    EXPECT_EQ(left, expected);

    std::map<int32_t, float> v;
    for (int32_t r = 0; r < d->count; ++r)
        if (d->rows[r].op == PresetOp::kFloat) v[d->rows[r].id] = d->rows[r].value;
    int notZero = 0, smallest = 0;
    float largest = 0.0f;
    for (int32_t a = 1; a <= 9; ++a)
        for (int32_t b = 1; b <= 9; ++b) {
            const int32_t id = 2881 + 10 * (a - 1) + (b - 1);
            ASSERT_EQ(v.count(id), 1u) << id;
            if (a == b) {
                EXPECT_EQ(v[id], 1.0f) << id;
                continue;
            }
            if (a > 7 || b > 7) {
                EXPECT_EQ(v[id], 0.0f) << "band " << a << " to band " << b;
            }
            if (v[id] == 0.0f) continue;
            ++notZero;
            smallest += v[id] == 0.000000001f;
            EXPECT_GE(v[id], 0.000000001f) << id;
            largest = std::max(largest, v[id]);
        }
    EXPECT_EQ(notZero, 29);
    EXPECT_EQ(smallest, 5);
    EXPECT_EQ(largest, 0.03074767f);
    EXPECT_EQ(v[2891], largest);
}

// 0x2003 read with its fill tags: the old multiband block copied from its
// donor, the curve points between the stated ones on their steps.
TEST(PresetData, List2003FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_3", "preset_1_7_fm"});
    int copied = 0;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.rule != 2) continue;
        ++copied;
        EXPECT_EQ(l.donor, "preset_1_7_fm") << l.id;
    }
    EXPECT_EQ(copied, 69);
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {{"preset_2_3", 1548, 4 * q},
                                          {"preset_2_3", 1275, 4 * q},
                                          {"preset_2_3", 565, 4 * q},
                                          {"preset_2_3", 1004, 3 * q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// 0x2001's list against its members table: counts per kind, the three
// values kept below their ranges, the identity coupling matrix, and every
// id of 0x2003's list among its own.
TEST(PresetData, List2001CountsAndRows) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2423, 156, 889, 34, 1344, 1085}));
    std::set<int32_t> beyond;
    std::map<int32_t, float> values;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_NE(row.op, PresetOp::kCrossovers) << "a closing call in row " << r;
        if (row.beyondRange) beyond.insert(row.id);
        values[row.id] = row.value;
    }
    EXPECT_EQ(beyond, std::set<int32_t>({900, 901, 2751}));
    EXPECT_EQ(values[2751], 300.0f);
    EXPECT_EQ(values[900], 1.0f);
    EXPECT_EQ(values[901], 1.0f);
    for (int32_t a = 1; a <= 9; ++a) {
        for (int32_t b = 1; b <= 9; ++b) {
            const int32_t id = 2881 + 10 * (a - 1) + (b - 1);
            ASSERT_EQ(values.count(id), 1u) << id;
            EXPECT_EQ(values[id], a == b ? 1.0f : 0.0f) << "band " << a << " to band " << b;
        }
        EXPECT_EQ(values[2980 + a], 1.0f) << "automatic " << a;
        EXPECT_EQ(values[2990 + a], 1.0f) << "normalize " << a;
    }
    const PresetData* three = builtinPresetLibrary().find("preset_2_3");
    ASSERT_NE(three, nullptr);
    for (int32_t r = 0; r < three->count; ++r)
        EXPECT_EQ(values.count(three->rows[r].id), 1u) << three->rows[r].id;
}

// 0x2001 read with its fill tags: the old multiband bands copied from their
// donor, which states the two centre-frequency ends this list gives, and the
// curve points between the stated ones (the pre-compressor curve, whose
// stated points are off the grid, has none).
TEST(PresetData, List2001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_1", "preset_1_7_fm"});
    int copied = 0;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.rule != 2) continue;
        ++copied;
        EXPECT_EQ(l.donor, "preset_1_7_fm") << l.id;
        EXPECT_TRUE((l.id >= 35 && l.id <= 84) || (l.id >= 321 && l.id <= 328)) << l.id;
    }
    EXPECT_EQ(copied, 58);
    for (const PresetFileLine& d : files.back().lines) {
        if (d.id == 320) {
            EXPECT_EQ(d.value, "54.701233");
        } else if (d.id == 329) {
            EXPECT_EQ(d.value, "12921.783");
        }
    }
    for (PresetFileLine& d : files.back().lines) d.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_2_1", 1275, 4 * q}, {"preset_2_1", 565, 4 * q}, {"preset_2_1", 1004, 3 * q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// The three lists of 0x18001 against their members tables: the FM list is
// the web list behind 31 FM rows with 17 values changed, the generic list
// the web list with its 31 listed values changed; no closing calls.
TEST(PresetData, Lists18001CountsAndTheirDifferences) {
    const struct {
        const char* function;
        PresetCounts counts;
    } members[] = {
        {"preset_24_1", {2303, 131, 794, 34, 1344, 965}},
        {"preset_24_1_fm", {2334, 141, 813, 36, 1344, 996}},
        {"preset_24_1_generic", {2303, 131, 794, 34, 1344, 965}},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        for (int32_t r = 0; r < d->count; ++r)
            EXPECT_NE(d->rows[r].op, PresetOp::kCrossovers) << m.function << " row " << r;
    }
    const PresetData* web = builtinPresetLibrary().find("preset_24_1");
    const PresetData* fm = builtinPresetLibrary().find("preset_24_1_fm");
    const PresetData* generic = builtinPresetLibrary().find("preset_24_1_generic");
    ASSERT_TRUE(web != nullptr && fm != nullptr && generic != nullptr);
    const auto sameRow = [](const PresetRow& a, const PresetRow& b) {
        return a.op == b.op && a.id == b.id && a.first == b.first && a.last == b.last;
    };
    const auto sameValue = [](const PresetRow& a, const PresetRow& b) {
        const bool texts = a.text != nullptr || b.text != nullptr;
        return texts ? (a.text != nullptr && b.text != nullptr && std::string(a.text) == b.text)
                     : a.value == b.value;
    };
    const std::vector<int32_t> front = {109,  2860, 2861, 110,  111,  115,  116,  422,  424, 425,  454,
                                        426,  450,  451,  452,  430,  427,  428,  429,  453, 2151, 2160,
                                        2161, 2169, 2170, 2152, 2158, 2153, 2156, 2154, 2155};
    ASSERT_EQ(fm->count, web->count + 31);
    for (int32_t r = 0; r < 31; ++r) EXPECT_EQ(fm->rows[r].id, front[static_cast<size_t>(r)]) << r;
    std::vector<int32_t> changed;
    for (int32_t r = 0; r < web->count; ++r) {
        ASSERT_TRUE(sameRow(fm->rows[r + 31], web->rows[r])) << "web row " << r + 1;
        if (!sameValue(fm->rows[r + 31], web->rows[r])) changed.push_back(web->rows[r].id);
    }
    EXPECT_EQ(changed, std::vector<int32_t>({7, 1804, 897, 898, 899, 99, 257, 549, 553, 554, 551, 823, 558,
                                             821, 8, 349, 397}));
    ASSERT_EQ(generic->count, web->count);
    changed.clear();
    for (int32_t r = 0; r < web->count; ++r) {
        ASSERT_TRUE(sameRow(generic->rows[r], web->rows[r])) << "web row " << r + 1;
        if (!sameValue(generic->rows[r], web->rows[r])) changed.push_back(web->rows[r].id);
    }
    EXPECT_EQ(changed, std::vector<int32_t>({7,   351, 2176, 226,  16,  831, 1805, 895, 896, 897, 898,
                                             899, 549, 1887, 1888, 553, 555, 554,  824, 551, 823, 552,
                                             556, 558, 2506, 105,  107, 206, 204,  205, 539}));
}

// The 0x18001 lists read with their fill tags: the web list's three switched
// off blocks copied from their donors, its equalizer points between the
// stated ones on their grid, and the FM and generic lists' unchanged lines
// copied from the web list.
TEST(PresetData, Lists18001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_24_1", "preset_24_1_fm", "preset_24_1_generic", "preset_8_4", "preset_34_5",
                        "preset_2_11"});
    std::map<std::string, int> copied;
    for (const PresetFileLine& l : files[0].lines) {
        if (l.rule == 2) {
            ++copied[l.donor];
        } else if (l.rule == 7) {
            EXPECT_EQ(l.id, 1004);
        }
    }
    EXPECT_EQ(copied,
              (std::map<std::string, int>{{"preset_8_4", 28}, {"preset_34_5", 26}, {"preset_2_11", 69}}));
    for (size_t f = 1; f <= 2; ++f) {
        int fromWeb = 0;
        for (const PresetFileLine& l : files[f].lines) {
            if (l.rule < 0) continue;
            EXPECT_EQ(l.rule, 1) << files[f].function << " " << l.id;
            EXPECT_EQ(l.donor, "preset_24_1") << files[f].function << " " << l.id;
            ++fromWeb;
        }
        EXPECT_EQ(fromWeb, f == 1 ? 2286 : 2272) << files[f].function;
    }
    for (size_t f = 3; f < files.size(); ++f)
        for (PresetFileLine& d : files[f].lines) d.rule = -1;
    const std::vector<CurveStep> steps = {{"preset_24_1", 1004, 3.0 / 49.0}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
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

// The computed coupling rows' check, catching a changed entry and each input
// that moves one: band count, centre frequency, freedom, automatic switch.
TEST(PresetData, CouplingFillCheckCatchesEachFault) {
    const PresetFile base = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_3_9.txt");
    PresetRig rig;
    auto reset = [&](const std::string&) {
        rig.list().resetScope(10384, rig.target.registry(), kResetSecond, false);
    };
    const struct {
        int32_t id;
        const char* value;
        const char* fault;
    } cases[] = {
        {2882, "0.1891", "the automatic coupling gives 0.18907015, the line 0.1891"},
        {829, "5", "not in a row the stage computes"},
        {834, "110", "the automatic coupling gives"},
        {1881, "0.5", "the automatic coupling gives"},
        {2986, "off", "not in a row the stage computes"},
    };
    EXPECT_EQ(joined(validateFills({base}, {}, {}, rig.list(), reset)), "");
    for (const auto& c : cases) {
        PresetFile file = base;
        for (PresetFileLine& l : file.lines)
            if (l.id == c.id) l.value = c.value;
        const std::string faults = joined(validateFills({file}, {}, {}, rig.list(), reset));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << c.id << "\n" << faults;
    }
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
        {"unknown_word.txt", 4, "unknown word \"again\""},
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

// The five BS412 block lists of FM Europe: their counts, the closing call of
// three of them, their ids (the named ones, then per kind the lowest ids of
// the start-up FM list not yet taken) and their filled values.
TEST(PresetData, Bs412BlockListsCountsIdsAndFills) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the four curves
        bool fallback;        // ends with the derived fallback level
        std::vector<int32_t> texts;
    } members[] = {
        {"preset_1_5_fm", {292, 74, 213, 5, 0, 292}, true, {111, 161, 371, 243, 379}},
        {"preset_2_16_fm", {296, 75, 216, 5, 0, 296}, false, {111, 161, 371, 243, 379}},
        {"preset_2_17_fm", {292, 74, 213, 5, 0, 292}, true, {111, 161, 371, 243, 379}},
        {"preset_21_1_fm",
         {1574, 101, 433, 16, 1024, 554},
         false,
         {111, 161, 371, 243, 379, 1532, 873, 874, 875, 876, 877, 878, 879, 880, 881, 822}},
        {"preset_22_1_fm", {293, 75, 214, 4, 0, 293}, true, {111, 371, 243, 379}},
    };
    const std::vector<int32_t> head = {109, 110, 111, 115, 116, 159, 161, 422, 424, 425, 426,
                                       427, 428, 429, 430, 450, 451, 452, 453, 454, 6,   7};
    const std::vector<int32_t> curves = {1004, 1275, 1548, 565};
    const std::string dir = PRESET_SOURCE_DATA;
    const PresetFile donor = readPresetFile(dir + "/preset_1_7_fm.txt");
    auto kindOf = [](const PresetFileLine& l) {
        if (l.first >= 0) return 'p';
        if (l.value == "on" || l.value == "off") return 'b';
        return l.value[0] == '"' ? 't' : 'n';
    };
    std::vector<PresetFile> files = {donor};
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        int32_t calls = 0;
        for (int32_t r = 0; r < d->count; ++r) calls += d->rows[r].op == PresetOp::kFallbackClipLevel;
        EXPECT_EQ(calls, m.fallback ? 1 : 0) << m.function;
        if (m.fallback) {
            EXPECT_EQ(d->rows[d->count - 1].op, PresetOp::kFallbackClipLevel) << m.function;
        }

        files.push_back(readPresetFile(dir + "/" + m.function + ".txt"));
        const PresetFile& f = files.back();
        EXPECT_EQ(f.function, m.function);
        EXPECT_EQ(joined(f.faults), "");
        // The head in its order, 161 only where a text is given for it.
        std::vector<int32_t> expectedHead;
        for (int32_t id : head)
            if (id != 161 || std::count(m.texts.begin(), m.texts.end(), 161) > 0) expectedHead.push_back(id);
        std::vector<int32_t> gotHead;
        for (size_t i = 0; i < expectedHead.size() && i < f.lines.size(); ++i)
            gotHead.push_back(f.lines[i].id);
        EXPECT_EQ(gotHead, expectedHead) << m.function;
        // Per kind the ids beyond the named ones are the donor's lowest.
        std::set<int32_t> named(expectedHead.begin(), expectedHead.end());
        named.insert(m.texts.begin(), m.texts.end());
        std::map<char, std::set<int32_t>> mine, donors;
        std::set<int32_t> curveIds;
        for (const PresetFileLine& l : f.lines) {
            if (l.id == 0) continue;
            if (kindOf(l) == 'p') {
                curveIds.insert(l.id);
            } else {
                EXPECT_EQ(mine[kindOf(l)].insert(l.id).second, true) << m.function << " " << l.id;
            }
        }
        for (const PresetFileLine& l : donor.lines)
            if (l.id != 0 && kindOf(l) != 'p') donors[kindOf(l)].insert(l.id);
        for (int32_t id : named) {
            bool found = false;
            for (const auto& [k, ids] : mine) found |= ids.count(id) > 0;
            EXPECT_TRUE(found) << m.function << " lacks " << id;
        }
        for (char k : {'b', 'n', 't'}) {
            std::vector<int32_t> rest, lowest;
            for (int32_t id : mine[k])
                if (named.count(id) == 0) rest.push_back(id);
            for (int32_t id : donors[k])
                if (named.count(id) == 0 && !(m.fallback && id == 546) && lowest.size() < rest.size())
                    lowest.push_back(id);
            EXPECT_EQ(rest, lowest) << m.function << " kind " << k;
        }
        EXPECT_EQ(curveIds,
                  m.counts.points > 0 ? std::set<int32_t>(curves.begin(), curves.end()) : std::set<int32_t>())
            << m.function;
        // The stated lines are the head's stated values and the texts.
        std::set<int32_t> stated;
        for (const PresetFileLine& l : f.lines)
            if (l.id != 0 && l.rule < 0) stated.insert(l.id);
        std::set<int32_t> expectedStated = {109, 110, 7};
        expectedStated.insert(m.texts.begin(), m.texts.end());
        EXPECT_EQ(stated, expectedStated) << m.function;
        for (const PresetFileLine& l : f.lines) {
            if (l.rule >= 0) {
                EXPECT_TRUE(l.rule == 4 || (l.rule == 2 && l.donor == "preset_1_7_fm"))
                    << m.function << ":" << l.line;
            }
        }
    }
    PresetRig rig;
    auto reset = [&](const std::string&) {
        constexpr int32_t kAudioScope = 10384;
        rig.list().resetScope(kAudioScope, rig.target.registry(), kResetSecond, false);
        rig.list().find(109)->valueFromText(0, "1");
        rig.list().find(110)->valueFromText(0, "1");
        rig.list().find(111)->valueFromText(0, "50");
    };
    // The donor's own fills are checked with its families above.
    std::vector<std::string> faults;
    for (const std::string& fault : validateFills(files, {}, {}, rig.list(), reset))
        if (fault.rfind("preset_1_7_fm:", 0) != 0) faults.push_back(fault);
    EXPECT_EQ(joined(faults), "");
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

// The soft station-sound list of family 0x25 (0x25002): its counts per kind
// against the members table, each plain id once, the curves whole and in
// order, no closing call and no value beyond its range; the switched-off old
// multiband compressor's speeds, which the description leaves open, the only
// filled lines, copied from the microphone preset that states them.
TEST(PresetData, SoftStationListCountsCurvesAndItsOpenSpeeds) {
    const PresetData* d = builtinPresetLibrary().find("preset_37_2");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3206, 287, 1526, 49, 1344, 1868}));
    std::map<int32_t, int> plainUse;
    std::vector<int32_t> curves;
    std::map<int32_t, int32_t> nextPoint;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_NE(row.op, PresetOp::kCrossovers) << r;
        EXPECT_NE(row.op, PresetOp::kConvertDetectionTypes) << r;
        EXPECT_FALSE(row.beyondRange) << row.id;
        if (row.op != PresetOp::kIndexed) {
            ++plainUse[row.id];
            continue;
        }
        if (curves.empty() || curves.back() != row.id) curves.push_back(row.id);
        EXPECT_EQ(row.first, nextPoint[row.id]) << row.id;
        nextPoint[row.id] = row.last + 1;
    }
    EXPECT_EQ(curves, (std::vector<int32_t>{1895, 1548, 1275, 1004, 565, 2520}));
    for (int32_t id : curves) EXPECT_EQ(nextPoint[id], id == 2520 ? 64 : 256) << id;
    for (const auto& [id, n] : plainUse) EXPECT_EQ(n, 1) << id;

    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_37_2.txt");
    const PresetFile donor = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_1_6.txt");
    EXPECT_EQ(joined(file.faults), "");
    std::map<int32_t, std::string> stated;
    for (const PresetFileLine& l : donor.lines)
        if (l.rule == -1 && l.first < 0) stated[l.id] = l.value;
    std::set<int32_t> filled;
    for (const PresetFileLine& l : file.lines) {
        if (l.rule == -1) continue;
        EXPECT_EQ(l.rule, 2) << l.line;
        EXPECT_EQ(l.donor, "preset_1_6") << l.line;
        EXPECT_EQ(l.value, stated[l.id]) << l.line;
        filled.insert(l.id);
    }
    std::set<int32_t> speeds;
    for (int32_t id = 45; id <= 64; ++id) speeds.insert(id);
    EXPECT_EQ(filled, speeds);
}

// Its filled lines read with their tags: each equals its donor's line.
TEST(PresetData, SoftStationListFilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_1_6", "preset_37_2", "preset_37_3", "preset_37_1"});
    // The donor's own filled coupling rows, as its rules give them.
    const std::vector<FillFamily> families = {
        {"preset_1_6", 2921, 2949, 0.000430923f, 1.0f, {2925, 2936, 2947}}};
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
    };
    EXPECT_EQ(joined(validateFills(files, families, {}, list, reset)), "");
}

// The two sister lists of 0x25002 (0x25003 and 0x25001): the same rows with
// the same setters, their own values where they state one (99 and 279 lines,
// 270 of 0x25001's differing, 247 of them equaliser points), every other line
// copied from 0x25002 and tagged so; 351 rows differ in one of the two.
TEST(PresetData, SoftStationSisterListsAsTheSharedListWithTheirValues) {
    const PresetData* shared = builtinPresetLibrary().find("preset_37_2");
    ASSERT_NE(shared, nullptr);
    const struct {
        const char* function;
        int stated;
        std::map<int32_t, int> differing;  // by kind
        int differingPoints;
    } sisters[] = {
        {"preset_37_3",
         99,
         {{static_cast<int>(PresetOp::kBool), 3}, {static_cast<int>(PresetOp::kFloat), 96}},
         0},
        {"preset_37_1",
         279,
         {{static_cast<int>(PresetOp::kFloat), 23}, {static_cast<int>(PresetOp::kIndexed), 247}},
         247},
    };
    std::set<std::pair<int32_t, int32_t>> eitherDiffers;
    for (const auto& s : sisters) {
        const PresetData* d = builtinPresetLibrary().find(s.function);
        ASSERT_NE(d, nullptr) << s.function;
        EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3206, 287, 1526, 49, 1344, 1868})) << s.function;
        ASSERT_EQ(d->count, shared->count) << s.function;
        std::map<int32_t, int> differing;
        int points = 0;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& x = d->rows[r];
            const PresetRow& y = shared->rows[r];
            ASSERT_EQ(x.op, y.op) << s.function << " " << r;
            ASSERT_EQ(x.id, y.id) << s.function << " " << r;
            ASSERT_EQ(x.first, y.first) << s.function << " " << r;
            ASSERT_EQ(x.last, y.last) << s.function << " " << r;
            const bool other = x.op == PresetOp::kText ? std::string(x.text) != y.text : x.value != y.value;
            if (!other) continue;
            ++differing[static_cast<int>(x.op)];
            if (x.op == PresetOp::kIndexed) points += x.last - x.first + 1;
            eitherDiffers.insert({x.id, x.op == PresetOp::kIndexed ? x.first : -1});
        }
        EXPECT_EQ(differing, s.differing) << s.function;
        EXPECT_EQ(points, s.differingPoints) << s.function;

        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + s.function + ".txt");
        EXPECT_EQ(joined(file.faults), "");
        int stated = 0;
        for (const PresetFileLine& l : file.lines) {
            if (l.rule == -1) {
                ++stated;
                continue;
            }
            EXPECT_EQ(l.rule, 1) << s.function << ":" << l.line;
            EXPECT_EQ(l.donor, "preset_37_2") << s.function << ":" << l.line;
        }
        EXPECT_EQ(stated, s.stated) << s.function;
    }
    EXPECT_EQ(eitherDiffers.size(), 351u);
}

// The family-12 lists against their members table: counts per kind, each
// plain id once, the six curves whole and in order, the first and last row,
// the values kept outside their ranges, and both band coupling matrices in
// the shape their description gives (diagonal 1, bands 8 and 9 apart, the
// coupling among bands 1-7 positive and falling with the distance).
TEST(PresetData, FamilyTwelveListsCountsRowsAndMatrices) {
    const struct {
        const char* function;
        PresetCounts counts;
        int32_t firstId, lastId;
    } members[] = {
        {"preset_12_6", {3097, 264, 1442, 47, 1344, 1759}, 2868, 3812},
        {"preset_12_5", {3081, 258, 1432, 47, 1344, 1743}, 2868, 3812},
        {"preset_12_4_generic", {3080, 257, 1432, 47, 1344, 1742}, 2868, 2520},
        {"preset_12_4", {3080, 257, 1432, 47, 1344, 1742}, 2868, 2520},
    };
    std::set<int32_t> beyondIds = {2610};
    for (int32_t id = 3041; id <= 3049; ++id) beyondIds.insert(id);
    for (int32_t id = 3081; id <= 3089; ++id) beyondIds.insert(id);
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        ASSERT_GT(d->count, 0);
        EXPECT_EQ(d->rows[0].id, m.firstId) << m.function;
        EXPECT_EQ(d->rows[d->count - 1].id, m.lastId) << m.function;
        std::map<int32_t, int> plainUse;
        std::map<int32_t, float> value;
        std::vector<int32_t> curves;
        std::map<int32_t, int32_t> nextPoint;
        std::set<int32_t> beyond;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            EXPECT_NE(row.op, PresetOp::kCrossovers) << m.function << " " << r;
            if (row.beyondRange) beyond.insert(row.id);
            if (row.op != PresetOp::kIndexed) {
                ++plainUse[row.id];
                value[row.id] = row.value;
                continue;
            }
            if (curves.empty() || curves.back() != row.id) curves.push_back(row.id);
            EXPECT_EQ(row.first, nextPoint[row.id]) << m.function << " " << row.id;
            nextPoint[row.id] = row.last + 1;
        }
        EXPECT_EQ(curves, (std::vector<int32_t>{1895, 1548, 1275, 1004, 565, 2520})) << m.function;
        for (int32_t id : curves) EXPECT_EQ(nextPoint[id], id == 2520 ? 64 : 256) << m.function << " " << id;
        for (const auto& [id, n] : plainUse) EXPECT_EQ(n, 1) << m.function << " " << id;
        EXPECT_EQ(beyond, beyondIds) << m.function;
        const struct {
            int32_t base, automatic, normalize;
            float low, high;
        } matrices[] = {{2870, 2981, 2991, 4e-09f, 0.1451197f},
                        {3456, 3567, 3577, 0.000196173f, 0.42937538f}};
        for (const auto& x : matrices) {
            float lo = 1.0f, hi = 0.0f;
            for (int32_t i = 1; i <= 9; ++i) {
                EXPECT_EQ(value[x.automatic + i - 1], 1.0f) << m.function << " " << x.automatic + i - 1;
                EXPECT_EQ(value[x.normalize + i - 1], 1.0f) << m.function << " " << x.normalize + i - 1;
                for (int32_t j = 1; j <= 9; ++j) {
                    const int32_t id = x.base + 10 * i + j;
                    ASSERT_EQ(plainUse.count(id), 1u) << m.function << " " << id;
                    const float v = value[id];
                    if (i == j) {
                        EXPECT_EQ(v, 1.0f) << m.function << " " << id;
                    } else if (i > 7 || j > 7) {
                        EXPECT_EQ(v, 0.0f) << m.function << " " << id;
                    } else {
                        EXPECT_GT(v, 0.0f) << m.function << " " << id;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                        // The next band out on the same side couples less.
                        const int32_t further = j > i ? j + 1 : j - 1;
                        if (further >= 1 && further <= 7) {
                            EXPECT_LT(value[x.base + 10 * i + further], v) << m.function << " " << id;
                        }
                    }
                }
            }
            EXPECT_EQ(lo, x.low) << m.function << " " << x.base;
            EXPECT_EQ(hi, x.high) << m.function << " " << x.base;
        }
    }
}

// The family-12 lists read with their fill tags: each copied line equals
// its donor's, which states it (a copy by rule 1 comes from a list it is
// stated equal to, either way along the family); a value listed only as
// differing from its source that no donor states lies halfway between the source's value and the
// end of its range farther from it; numbers and switches the description leaves open hold the
// reset's value; the equaliser's open points lie on its grid.
TEST(PresetData, FamilyTwelveFilledValuesFollowTheirRules) {
    const char* const lists[] = {"preset_12_6", "preset_12_5", "preset_12_4_generic", "preset_12_4"};
    const char* const donors[] = {"preset_1_6",    "preset_1_7_fm",   "preset_34_1",   "preset_1_7",
                                  "preset_1_8_fm", "preset_1_9_fm",   "preset_2_19",   "preset_2_23",
                                  "preset_2_4",    "preset_30_1",     "preset_34_2",   "preset_3_10_fm",
                                  "preset_3_11",   "preset_3_2",      "preset_4_1",    "preset_2_1",
                                  "preset_2_3",    "preset_176_2_fm", "preset_8_5_fm", "preset_29_1"};
    // The lists each one is stated equal to outside its listed differences:
    // a copy comes from one of them, whichever of the two states the value.
    const std::map<std::string, std::set<std::string>> equalTo = {
        {"preset_12_6", {"preset_12_5"}},
        {"preset_12_5", {"preset_12_6", "preset_12_4_generic"}},
        {"preset_12_4_generic", {"preset_12_5", "preset_12_4"}},
        {"preset_12_4", {"preset_12_4_generic"}},
    };
    // Ids listed as differing from the source without a value of their own
    // that no donor states.
    const struct {
        const char* function;
        const char* source;
        const char* ids;
    } halfway[] = {
        {"preset_12_5", "preset_12_6", "3317-3323"},
        {"preset_12_4_generic", "preset_12_5", "3723"},
    };
    std::vector<PresetFile> files;
    for (const char* f : lists)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    for (const char* f : donors)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    std::map<std::string, std::map<std::pair<int32_t, int32_t>, int32_t>> ruleOf;
    for (const PresetFile& f : files) {
        EXPECT_EQ(joined(f.faults), "") << f.function;
        for (const PresetFileLine& l : f.lines) ruleOf[f.function][{l.id, l.first}] = l.rule;
    }
    const size_t listCount = sizeof lists / sizeof lists[0];
    for (size_t k = 0; k < listCount; ++k) {
        for (const PresetFileLine& l : files[k].lines) {
            if (l.rule == -1) continue;
            EXPECT_TRUE(l.rule == 1 || l.rule == 2 || l.rule == 4 || l.rule == 5 || l.rule == 7)
                << files[k].function << ":" << l.line;
            if (l.rule == 7) {
                EXPECT_EQ(l.id, 1004) << files[k].function << ":" << l.line;
            }
            if (l.rule == 1) {
                EXPECT_EQ(equalTo.at(files[k].function).count(l.donor), 1u)
                    << files[k].function << ":" << l.line << " " << l.donor;
            }
            if (l.rule != 2) continue;
            const auto donor = ruleOf.find(l.donor);
            ASSERT_NE(donor, ruleOf.end()) << files[k].function << ":" << l.line << " " << l.donor;
            const auto it = donor->second.find({l.id, l.first});
            ASSERT_NE(it, donor->second.end()) << files[k].function << ":" << l.line;
            EXPECT_EQ(it->second, -1) << "the donor fills " << l.id << " of " << files[k].function;
        }
    }
    // The donors are sources here; their own fills are checked elsewhere.
    for (size_t k = listCount; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    PresetRig rig;
    for (const auto& h : halfway) {
        const std::set<int32_t> ids = idRanges(h.ids);
        const PresetData* source = builtinPresetLibrary().find(h.source);
        ASSERT_NE(source, nullptr) << h.source;
        std::map<int32_t, float> sourceValue;
        for (int32_t r = 0; r < source->count; ++r)
            if (source->rows[r].op == PresetOp::kFloat)
                sourceValue[source->rows[r].id] = source->rows[r].value;
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const PresetFile& f) { return f.function == h.function; });
        ASSERT_NE(file, files.end()) << h.function;
        std::set<int32_t> seen;
        for (PresetFileLine& l : file->lines) {
            if (ids.count(l.id) == 0) continue;
            seen.insert(l.id);
            EXPECT_EQ(l.rule, 1) << h.function << ":" << l.line;
            EXPECT_EQ(l.donor, h.source) << h.function << ":" << l.line;
            auto* p = dynamic_cast<PFloat*>(rig.list().find(l.id));
            ASSERT_NE(p, nullptr) << l.id;
            ASSERT_EQ(sourceValue.count(l.id), 1u) << h.source << " " << l.id;
            const float v = sourceValue[l.id];
            const float far = v - p->getMin() > p->getMax() - v ? p->getMin() : p->getMax();
            const float expected = static_cast<float>((static_cast<double>(v) + far) / 2.0);
            EXPECT_EQ(std::strtof(l.value.c_str(), nullptr), expected) << h.function << ":" << l.line;
            l.rule = -1;  // checked here, not as a copy
        }
        EXPECT_EQ(seen, ids) << h.function;
    }
    const std::vector<CurveStep> steps = {{"preset_12_6", 1004, 1.0 / 49.0},
                                          {"preset_12_5", 1004, 1.0 / 49.0},
                                          {"preset_12_4_generic", 1004, 1.0 / 49.0}};
    auto reset = [&](const std::string&) {
        rig.list().resetScope(10384, rig.target.registry(), kResetSecond, false);
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, rig.list(), reset)), "");
}

// The sisters of the family-12 base: each is its source's list less some
// rows, in the same order, and differs from it exactly at the listed plain
// ids and equaliser points.
TEST(PresetData, FamilyTwelveSistersAreTheirSourceWithTheListedDifferences) {
    const struct {
        const char* function;
        const char* source;
        const char* dropped;
        const char* differs;
        const char* points;  // of curve 1004
    } cases[] = {
        {"preset_12_5", "preset_12_6", "434-435, 2164, 2588-2590, 2869-2871, 2873-2879",
         "6, 8, 27, 29, 31, 107, 214, 253, 292, 312, 342-343, 411, 419, 468, 551-558, 560, 564, 821, 823, "
         "830-831, 863-869, 893-899, 903-909, 923-924, 943-949, 963-969, 984-989, 993-997, 1260, 1262-1265, "
         "1268, 1804-1805, 1885, 1887-1888, 2458-2466, 2494, 2717-2724, 2771-2777, 2857, 3026, 3038, 3183, "
         "3185-3188, 3203-3206, 3217-3225, 3267-3275, 3307-3315, 3317-3323, 3327-3333, 3337-3345, 3347-3355, "
         "3387-3393, 3407-3415, 3439, 3447, 3457-3463, 3597, 3600, 3607-3608, 3617-3623, 3698, 3715, 3720, "
         "3723, 3726-3732, 3736-3742",
         "38-39, 41-254"},
        {"preset_12_4_generic", "preset_12_5", "3812",
         "6, 8, 27, 29, 31, 107, 214, 251, 253, 312, 411, 419, 468, 552-553, 557-558, 823, 830-831, 863-869, "
         "893-899, 903-905, 943-949, 963-969, 984, 993, 1268, 1805, 2717-2724, 2771-2777, 2857, 3026, 3038, "
         "3185-3187, 3195, 3217-3225, 3267-3275, 3307-3315, 3337-3345, 3347-3355, 3389-3393, 3407-3415, "
         "3457-3463, 3597, 3607-3608, 3617-3623, 3687-3693, 3709, 3723",
         "120-254"},
    };
    for (const auto& c : cases) {
        const std::set<int32_t> dropped = idRanges(c.dropped), differs = idRanges(c.differs),
                                points = idRanges(c.points);
        const std::vector<Assignment> list = assignmentsOf(c.function), source = assignmentsOf(c.source);
        ASSERT_FALSE(list.empty()) << c.function;
        const std::vector<Pair> kept =
            only(pairsOf(source), [&](const Pair& p) { return dropped.count(p.first) == 0; });
        EXPECT_EQ(pairsOf(list), kept) << c.function;
        EXPECT_EQ(kept.size(), source.size() - dropped.size()) << c.source;
        std::map<Pair, const Assignment*> from;
        for (const Assignment& a : source) from[{a.id, a.point}] = &a;
        std::set<int32_t> plainDiffer, pointDiffer;
        for (const Assignment& a : list) {
            const auto it = from.find({a.id, a.point});
            ASSERT_NE(it, from.end()) << c.function << " " << a.id << "[" << a.point << "]";
            if (sameValue(a, *it->second)) continue;
            if (a.point < 0) {
                plainDiffer.insert(a.id);
            } else {
                EXPECT_EQ(a.id, 1004) << c.function << " " << a.point;
                pointDiffer.insert(a.point);
            }
        }
        EXPECT_EQ(plainDiffer, differs) << c.function;
        EXPECT_EQ(pointDiffer, points) << c.function;
    }
}

// The web list of 0xc004 makes the generic list's assignments in its order
// and differs from it exactly at the values the generic list is said to
// change, stated or left open: a value the web list states anywhere else is
// the generic list's too, also where the generic list only fills it.
TEST(PresetData, WebFilterListIsTheGenericListWithItsListedDifferences) {
    const std::set<int32_t> listed = idRanges(
        "8, 31, 107, 251, 342-343, 553, 831, 923-924, 984, 987, 993, 3020, 3183, 3185-3186, "
        "3267-3273, 3337-3343, 3390-3393, 3457-3458, 3460-3462");
    const std::vector<Assignment> web = assignmentsOf("preset_12_4"),
                                  generic = assignmentsOf("preset_12_4_generic");
    ASSERT_FALSE(web.empty());
    ASSERT_EQ(pairsOf(web), pairsOf(generic));
    std::set<int32_t> differ;
    for (size_t k = 0; k < web.size(); ++k) {
        const Assignment &a = web[k], &b = generic[k];
        if (sameValue(a, b)) continue;
        EXPECT_LT(a.point, 0) << a.id << "[" << a.point << "]";
        differ.insert(a.id);
    }
    EXPECT_EQ(differ, listed);
}

// The generic 0xc004 list against its two sisters: the values that differ,
// counted per section (curve points one each). Against 0xc006 the equaliser
// curve and "Multiband Compressor 3" are left out: their open values decide
// those counts.
TEST(PresetData, GenericFilterListDiffersFromItsSistersPerSection) {
    const struct {
        const char* sister;
        std::set<std::string> open;
        std::map<std::string, int> differing;
    } cases[] = {
        {"preset_12_5",
         {},
         {{"Equalizer", 135},
          {"Multiband Compressor 5", 86},
          {"Multiband Compressor 3", 51},
          {"Singleband Compressor 2", 8},
          {"Common", 7},
          {"Pre Compressor", 3},
          {"Post Agc Compressor", 3},
          {"Bass Boost", 3},
          {"Final Limiter", 1}}},
        {"preset_12_6",
         {"Equalizer", "Multiband Compressor 3"},
         {{"Multiband Compressor 5", 84},
          {"Singleband Compressor 2", 19},
          {"Post Agc Compressor", 11},
          {"Common", 4},
          {"Pre Compressor", 3},
          {"Pre Compressor Bass", 2},
          {"Bass Boost", 1},
          {"Final Limiter", 1}}},
    };
    PresetRig rig;
    const std::vector<Assignment> generic = assignmentsOf("preset_12_4_generic");
    ASSERT_FALSE(generic.empty());
    for (const auto& c : cases) {
        std::map<Pair, const Assignment*> from;
        const std::vector<Assignment> sister = assignmentsOf(c.sister);
        for (const Assignment& a : sister) from[{a.id, a.point}] = &a;
        std::map<std::string, int> differing;
        for (const Assignment& a : generic) {
            const auto it = from.find({a.id, a.point});
            ASSERT_NE(it, from.end()) << c.sister << " " << a.id << "[" << a.point << "]";
            if (sameValue(a, *it->second)) continue;
            const auto* p = rig.list().find(a.id);
            ASSERT_NE(p, nullptr) << a.id;
            if (c.open.count(p->sectionName()) == 0) ++differing[p->sectionName()];
        }
        EXPECT_EQ(differing, c.differing) << c.sister;
    }
}

// Each curve of the family-12 and 0xa006 lists reaches its minimum and
// maximum at the points its description names, and nowhere else.
TEST(PresetData, CurvesReachTheirBoundsWhereStated) {
    struct Bound {
        float value;
        std::vector<std::pair<int32_t, int32_t>> runs;
    };
    const struct {
        const char* function;
        int32_t id;
        Bound low, high;
    } curves[] = {
        {"preset_12_6", 1895, {0, {{0, 255}}}, {0, {{0, 255}}}},
        {"preset_12_6", 1548, {-12, {{30, 34}}}, {4, {{232, 244}}}},
        {"preset_12_6", 1275, {-12, {{0, 51}}}, {1.306123f, {{252, 255}}}},
        {"preset_12_6", 1004, {-9, {{255, 255}}}, {2.265306f, {{75, 109}}}},
        {"preset_12_6", 565, {-11.918367f, {{2, 4}}}, {1.387755f, {{231, 233}, {253, 255}}}},
        {"preset_12_6", 2520, {3.0225563f, {{32, 63}}}, {3.1127822f, {{1, 21}}}},
        {"preset_12_5", 1895, {0, {{0, 255}}}, {0, {{0, 255}}}},
        {"preset_12_5", 1548, {-12, {{30, 34}}}, {4, {{232, 244}}}},
        {"preset_12_5", 1275, {-12, {{0, 51}}}, {1.306123f, {{252, 255}}}},
        {"preset_12_5", 1004, {-9, {{255, 255}}}, {1.8367349f, {{80, 90}}}},
        {"preset_12_5", 565, {-11.918367f, {{2, 4}}}, {1.387755f, {{231, 233}, {253, 255}}}},
        {"preset_12_5", 2520, {3.0225563f, {{32, 63}}}, {3.1127822f, {{1, 21}}}},
        {"preset_12_4_generic", 1895, {0, {{0, 255}}}, {0, {{0, 255}}}},
        {"preset_12_4_generic", 1548, {-12, {{30, 34}}}, {4, {{232, 244}}}},
        {"preset_12_4_generic", 1275, {-12, {{0, 51}}}, {1.306123f, {{252, 255}}}},
        {"preset_12_4_generic", 1004, {-9, {{255, 255}}}, {1.8367349f, {{80, 90}}}},
        {"preset_12_4_generic", 565, {-11.918367f, {{2, 4}}}, {1.387755f, {{231, 233}, {253, 255}}}},
        {"preset_12_4_generic", 2520, {3.0225563f, {{32, 63}}}, {3.1127822f, {{1, 21}}}},
        {"preset_10_6", 1895, {0, {{111, 255}}}, {47.55102f, {{0, 1}}}},
        {"preset_10_6", 1275, {-12, {{204, 210}}}, {1.5510206f, {{27, 51}}}},
        {"preset_10_6", 1004, {-0.1836734f, {{82, 88}}}, {2.938776f, {{68, 69}}}},
        {"preset_10_6", 565, {-7.4285717f, {{2, 7}, {37, 47}}}, {2.1224494f, {{102, 123}}}},
        {"preset_9_1", 1548, {-12, {{30, 34}}}, {4, {{232, 244}}}},
        {"preset_9_1", 1275, {-12, {{0, 51}}}, {1.306123f, {{252, 255}}}},
        {"preset_9_1", 1004, {-0.122449f, {{164, 170}}}, {8.510204f, {{26, 38}}}},
        {"preset_9_1", 1895, {0, {{0, 255}}}, {0, {{0, 255}}}},
        {"preset_9_1", 565, {-11.918367f, {{2, 4}}}, {1.387755f, {{231, 233}, {253, 255}}}},
        {"preset_13_1", 1548, {-8.244898f, {{255, 255}}}, {0.1632646f, {{111, 114}, {121, 130}, {148, 148}}}},
        {"preset_13_1", 1275, {-12.000001f, {{19, 20}}}, {-0.32653f, {{139, 145}}}},
        {"preset_13_1", 1004, {0, {{0, 21}, {67, 255}}}, {5.5102034f, {{62, 66}}}},
        {"preset_13_1", 1895, {0, {{0, 255}}}, {0, {{0, 255}}}},
        {"preset_13_1", 565, {-11.67347f, {{255, 255}}}, {0, {{0, 4}, {79, 151}}}},
    };
    for (const auto& c : curves) {
        const PresetData* d = builtinPresetLibrary().find(c.function);
        ASSERT_NE(d, nullptr) << c.function;
        std::map<int32_t, float> points;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op != PresetOp::kIndexed || row.id != c.id) continue;
            for (int32_t k = row.first; k <= row.last; ++k) points[k] = row.value;
        }
        ASSERT_FALSE(points.empty()) << c.function << " " << c.id;
        for (const Bound* b : {&c.low, &c.high}) {
            std::set<int32_t> at;
            for (const auto& [lo, hi] : b->runs)
                for (int32_t k = lo; k <= hi; ++k) at.insert(k);
            for (const auto& [k, v] : points) {
                const bool beyond = b == &c.low ? v < b->value : v > b->value;
                EXPECT_FALSE(beyond) << c.function << " " << c.id << "[" << k << "] = " << v;
                EXPECT_EQ(v == b->value, at.count(k) == 1)
                    << c.function << " " << c.id << "[" << k << "] = " << v;
            }
        }
    }
}

// 0xa006's list: its counts, each section's assignments, parameters, lowest
// and highest id and list positions as its coverage table gives them, and
// its ids derived from 0xc006's (less 17, with 96 of its own), the curves
// whole and every value inside its range.
TEST(PresetData, ListA006SectionsAndTheIdsItSharesWith0xc006) {
    const PresetData* d = builtinPresetLibrary().find("preset_10_6");
    const PresetData* base = builtinPresetLibrary().find("preset_12_6");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3176, 270, 1514, 48, 1344, 1838}));
    struct Section {
        const char* name;
        int assignments, parameters, lowest, highest;
        std::vector<std::pair<int, int>> positions;
    };
    const Section sections[] = {
        {"PNR", 1, 1, 2868, 2868, {{1, 1}}},
        {"Declipper", 36, 36, 351, 1546, {{2, 37}}},
        {"Dequantizer", 7, 7, 3030, 3802, {{38, 44}}},
        {"Delossifier", 4, 4, 2782, 2785, {{45, 48}}},
        {"Noise Gate", 10, 10, 11, 224, {{49, 58}}},
        {"FM Hiss", 7, 7, 313, 319, {{59, 65}}},
        {"Common", 150, 87, 6, 3936, {{66, 68}, {3020, 3020}, {3031, 3176}}},
        {"Ravodud Urudezor 2", 232, 232, 2176, 2767, {{69, 300}}},
        {"Phase Rotator", 8, 8, 257, 2455, {{301, 308}}},
        {"Phase Equalizer", 259, 4, 1894, 3018, {{309, 567}}},
        {"Pre Compressor", 301, 46, 25, 2754, {{568, 868}}},
        {"Pre Compressor Bass", 5, 5, 340, 344, {{869, 873}}},
        {"Post Agc Compressor", 310, 55, 1260, 3787, {{874, 1183}}},
        {"Stereo", 18, 18, 15, 242, {{1184, 1201}}},
        {"Stereo Delay", 28, 28, 2800, 2832, {{1202, 1229}}},
        {"Channel Delay", 2, 2, 97, 543, {{1230, 1231}}},
        {"Equalizer", 257, 2, 1003, 1004, {{1232, 1488}}},
        {"Vezo Ruva", 21, 21, 3915, 3950, {{1489, 1509}}},
        {"Multiband Compressor 3", 621, 621, 828, 3878, {{1510, 2130}}},
        {"Multiband Compressor", 79, 79, 33, 456, {{2131, 2209}}},
        {"Multiband Compressor 5", 467, 467, 3182, 3943, {{2210, 2676}}},
        {"Output Filter", 8, 8, 98, 1884, {{2677, 2684}}},
        {"Bass Boost", 11, 11, 244, 2857, {{2685, 2695}}},
        {"Singleband Compressor 2", 313, 58, 549, 3789, {{2696, 3008}}},
        {"Singleband Compressor", 11, 11, 281, 448, {{3009, 3019}}},
        {"Lossy compression output optimization", 4, 4, 278, 3942, {{3021, 3024}}},
        {"Final Limiter", 6, 6, 105, 206, {{3025, 3030}}},
    };
    PresetRig rig;
    std::map<std::string, std::vector<int32_t>> positionsOf;
    std::map<std::string, std::set<int32_t>> idsOf;
    std::set<int32_t> ids, baseIds;
    int32_t position = 1;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_FALSE(row.beyondRange) << row.id;
        EXPECT_NE(row.op, PresetOp::kCrossovers) << r;
        const Param* p = rig.list().find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        const int32_t n = row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        for (int32_t k = 0; k < n; ++k) positionsOf[p->sectionName()].push_back(position + k);
        position += n;
        idsOf[p->sectionName()].insert(row.id);
        ids.insert(row.id);
    }
    EXPECT_EQ(d->rows[d->count - 1].id, 2520);
    EXPECT_EQ(d->rows[d->count - 1].last, 63);
    for (const Section& s : sections) {
        const std::vector<int32_t>& at = positionsOf[s.name];
        EXPECT_EQ(static_cast<int>(at.size()), s.assignments) << s.name;
        EXPECT_EQ(static_cast<int>(idsOf[s.name].size()), s.parameters) << s.name;
        ASSERT_FALSE(idsOf[s.name].empty()) << s.name;
        EXPECT_EQ(*idsOf[s.name].begin(), s.lowest) << s.name;
        EXPECT_EQ(*idsOf[s.name].rbegin(), s.highest) << s.name;
        std::vector<int32_t> want;
        for (const auto& [a, b] : s.positions)
            for (int32_t k = a; k <= b; ++k) want.push_back(k);
        EXPECT_EQ(at, want) << s.name;
    }
    EXPECT_EQ(positionsOf.size(), std::size(sections));
    for (int32_t r = 0; r < base->count; ++r) baseIds.insert(base->rows[r].id);
    std::set<int32_t> left, own;
    std::set_difference(baseIds.begin(), baseIds.end(), ids.begin(), ids.end(),
                        std::inserter(left, left.end()));
    std::set_difference(ids.begin(), ids.end(), baseIds.begin(), baseIds.end(),
                        std::inserter(own, own.end()));
    // the ten settings after the PNR switch, the six Vezizoraze settings, the stereo switch
    EXPECT_EQ(left, (std::set<int32_t>{14, 434, 435, 2164, 2588, 2589, 2590, 2869, 2870, 2871, 2873, 2874,
                                       2875, 2876, 2877, 2878, 2879}));
    EXPECT_EQ(own.size(), 96u);
    std::map<std::string, int> ownPer;
    for (int32_t id : own) ++ownPer[rig.list().find(id)->sectionName()];
    EXPECT_EQ(ownPer, (std::map<std::string, int>{{"Vezo Ruva", 21},
                                                  {"Multiband Compressor 3", 30},
                                                  {"Multiband Compressor 5", 30},
                                                  {"Lossy compression output optimization", 2},
                                                  {"Common", 13}}));
}

// Its filled lines read with their tags: copies equal their donors' stated
// lines, open numbers and switches the reset's, open curve points on the grid.
TEST(PresetData, ListA006FilledValuesFollowTheirRules) {
    const char* const names[] = {"preset_10_6", "preset_1_6", "preset_1_7_fm", "preset_4_3",
                                 "preset_5_1",  "preset_8_7", "preset_25_2",   "preset_34_5"};
    std::vector<PresetFile> files;
    for (const char* f : names)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    std::map<std::string, std::map<std::pair<int32_t, int32_t>, int32_t>> ruleOf;
    for (const PresetFile& f : files) {
        EXPECT_EQ(joined(f.faults), "") << f.function;
        for (const PresetFileLine& l : f.lines) ruleOf[f.function][{l.id, l.first}] = l.rule;
    }
    for (const PresetFileLine& l : files.front().lines) {
        if (l.rule == -1) continue;
        EXPECT_TRUE(l.rule == 2 || l.rule == 4 || l.rule == 5 || l.rule == 7) << l.line;
        if (l.rule != 2) continue;
        ASSERT_EQ(ruleOf.count(l.donor), 1u) << l.line << " " << l.donor;
        const std::pair<int32_t, int32_t> key(l.id, l.first);
        EXPECT_EQ(ruleOf[l.donor][key], -1) << "the donor fills " << l.id;
    }
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {{"preset_10_6", 1895, q},
                                          {"preset_10_6", 1275, q},
                                          {"preset_10_6", 1004, q},
                                          {"preset_10_6", 565, q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// 0x9001's list: its counts, each section's assignments, parameters, lowest
// and highest id as its coverage table gives them, "Common" reached three
// times, the "Multiband Compressor 3" rows in their stated order, its ids
// those of 0xc006 and of 0xa006 but for its own "Difference" switch (and, for
// 0xa006, the stereo switch), and the closing crossover call.
TEST(PresetData, List9001SectionsAndTheIdsItSharesWithTheOthers) {
    const PresetData* d = builtinPresetLibrary().find("preset_9_1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({1817, 100, 423, 14, 1280, 542}));
    struct Section {
        const char* name;
        int assignments, parameters, lowest, highest;
    };
    const Section sections[] = {
        {"Common", 51, 51, 6, 826},
        {"Declipper", 36, 36, 351, 1546},
        {"Noise Gate", 10, 10, 11, 224},
        {"FM Hiss", 7, 7, 313, 319},
        {"Pre Compressor", 283, 28, 25, 1548},
        {"Pre Compressor Bass", 5, 5, 340, 344},
        {"Post Agc Compressor", 281, 26, 1260, 1885},
        {"Stereo", 19, 19, 14, 242},
        {"Channel Delay", 2, 2, 97, 543},
        {"Equalizer", 257, 2, 1003, 1004},
        {"Multiband Compressor 3", 202, 202, 828, 2480},
        {"Multiband Compressor", 79, 79, 33, 456},
        {"Output Filter", 8, 8, 98, 1884},
        {"Phase Equalizer", 257, 2, 1894, 1895},
        {"Bass Boost", 10, 10, 244, 529},
        {"Phase Rotator", 7, 7, 257, 333},
        {"Singleband Compressor 2", 284, 29, 549, 1888},
        {"Singleband Compressor", 11, 11, 281, 448},
        {"Lossy compression output optimization", 2, 2, 278, 279},
        {"Final Limiter", 6, 6, 105, 206},
    };
    PresetRig rig;
    std::map<std::string, int> assignmentsOf;
    std::map<std::string, std::set<int32_t>> idsOf;
    std::vector<std::string> reached;  // sections in the order the list reaches them
    std::vector<int32_t> plain, mb3;
    std::set<int32_t> ids;
    for (int32_t r = 0; r + 1 < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_FALSE(row.beyondRange) << row.id;
        ASSERT_NE(row.op, PresetOp::kCrossovers) << r;
        const Param* p = rig.list().find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        assignmentsOf[p->sectionName()] += row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        if (reached.empty() || reached.back() != p->sectionName()) reached.push_back(p->sectionName());
        idsOf[p->sectionName()].insert(row.id);
        ids.insert(row.id);
        if (row.op != PresetOp::kIndexed) plain.push_back(row.id);
        if (std::string(p->sectionName()) == "Multiband Compressor 3") mb3.push_back(row.id);
    }
    const PresetRow& last = d->rows[d->count - 1];
    EXPECT_EQ(last.op, PresetOp::kCrossovers);
    EXPECT_EQ(last.first, kCrossoverTables | kCrossoverKeepFrequencies);
    for (const Section& s : sections) {
        EXPECT_EQ(assignmentsOf[s.name], s.assignments) << s.name;
        EXPECT_EQ(static_cast<int>(idsOf[s.name].size()), s.parameters) << s.name;
        ASSERT_FALSE(idsOf[s.name].empty()) << s.name;
        EXPECT_EQ(*idsOf[s.name].begin(), s.lowest) << s.name;
        EXPECT_EQ(*idsOf[s.name].rbegin(), s.highest) << s.name;
    }
    EXPECT_EQ(assignmentsOf.size(), std::size(sections));
    // "Common" first with 6, 7 and 540, again with 10 after "Singleband
    // Compressor", and for the last 47 rows from 539 on.
    ASSERT_EQ(reached.size(), std::size(sections) + 2);
    for (size_t k = 0; k + 4 < reached.size(); ++k) EXPECT_EQ(reached[k], sections[k].name) << k;
    EXPECT_EQ(reached[reached.size() - 4], "Common");
    EXPECT_EQ(std::vector<int32_t>(plain.begin(), plain.begin() + 3), (std::vector<int32_t>{6, 7, 540}));
    const auto ten = std::find(plain.begin(), plain.end(), 10);
    ASSERT_NE(ten, plain.end());
    EXPECT_EQ(rig.list().find(*(ten - 1))->sectionName(), std::string("Singleband Compressor"));
    EXPECT_EQ(plain[plain.size() - 47], 539);
    for (size_t k = plain.size() - 47; k < plain.size(); ++k)
        EXPECT_EQ(rig.list().find(plain[k])->sectionName(), std::string("Common")) << plain[k];
    // The principal settings in the order of the list.
    const std::vector<int32_t> principal = {6,   7,  354, 13,  218, 219, 220,  221, 222, 223, 224, 27,   254,
                                            29,  31, 30,  32,  274, 341, 1268, 228, 829, 830, 831, 1804, 1805,
                                            100, 99, 529, 251, 258, 260, 823,  552, 553, 558, 279, 107,  8};
    std::vector<int32_t> listed;
    for (int32_t id : plain)
        if (std::find(principal.begin(), principal.end(), id) != principal.end()) listed.push_back(id);
    EXPECT_EQ(listed, principal);
    // "Multiband Compressor 3": 15 general rows, then per band centre, ratio,
    // attack, release and soft release start; threshold, knee, gate, limit and
    // output level; the five fast-attack rows; the steepness rows right 1,
    // left 2, ..., left 9; channel separation, detection type, feedback and
    // look-ahead time.
    ASSERT_EQ(mb3.size(), 202u);
    std::vector<int32_t> order;
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t base : {833, 903, 913, 923, 933}) order.push_back(base + b);
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t base : {893, 943, 953, 963, 863}) order.push_back(base + b);
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t base : {1810, 1820, 1830, 1840, 1856}) order.push_back(base + b);
    for (int32_t b = 1; b <= 8; ++b) {
        order.push_back(992 + b);  // Steepness right band b
        order.push_back(983 + b);  // Steepness left band b + 1
    }
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t base : {853, 873, 883, 1867}) order.push_back(base + b);
    EXPECT_EQ(std::vector<int32_t>(mb3.begin() + 15, mb3.end()), order);
    for (auto it = mb3.begin(); it != mb3.begin() + 15; ++it) {
        const std::string key = rig.list().find(*it)->keyName();
        EXPECT_FALSE(key.back() >= '0' && key.back() <= '9') << *it << " " << key;  // not a band row
    }
    for (const auto& [other, extra] :
         {std::pair<const char*, std::set<int32_t>>{"preset_12_6", {26}}, {"preset_10_6", {14, 26}}}) {
        const PresetData* o = builtinPresetLibrary().find(other);
        ASSERT_NE(o, nullptr) << other;
        std::set<int32_t> theirs, own;
        for (int32_t r = 0; r < o->count; ++r) theirs.insert(o->rows[r].id);
        std::set_difference(ids.begin(), ids.end(), theirs.begin(), theirs.end(),
                            std::inserter(own, own.end()));
        EXPECT_EQ(own, extra) << other;
    }
}

// Its filled lines read with their tags: curve points copied from 0xc006
// where the description makes them equal, blocks equal to their donors'
// stated lines, open numbers and switches the reset's, other open curve
// points on the grid.
TEST(PresetData, List9001FilledValuesFollowTheirRules) {
    const char* const names[] = {"preset_9_1",  "preset_12_6",   "preset_1_6",   "preset_1_7_fm",
                                 "preset_2_11", "preset_2_5_fm", "preset_8_5_fm"};
    std::vector<PresetFile> files;
    for (const char* f : names)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    for (const PresetFile& f : files) EXPECT_EQ(joined(f.faults), "") << f.function;
    std::map<int32_t, std::set<int32_t>> copied;  // curve points copied from 0xc006
    for (const PresetFileLine& l : files.front().lines) {
        if (l.rule == -1) continue;
        EXPECT_TRUE(l.rule == 1 || l.rule == 2 || l.rule == 4 || l.rule == 5 || l.rule == 7) << l.line;
        if (l.rule == 1) {
            EXPECT_EQ(l.donor, "preset_12_6") << l.line;
            copied[l.id].insert(l.first);
        }
        if (l.rule == 7) {
            EXPECT_TRUE(l.id == 1004 || l.id == 565) << l.line;
        }
    }
    // 1548 and 1275 are 0xc006's; 565 shares points 0-7, 95-105, 108-147 and
    // 214-255 with it and differs everywhere else.
    std::map<int32_t, std::map<int32_t, float>> own, base;
    for (const PresetFileLine& l : files[0].lines)
        if (l.first >= 0) own[l.id][l.first] = std::strtof(l.value.c_str(), nullptr);
    for (const PresetFileLine& l : files[1].lines)
        if (l.first >= 0) base[l.id][l.first] = std::strtof(l.value.c_str(), nullptr);
    for (int32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(own[1548][k], base[1548][k]) << k;
        EXPECT_EQ(own[1275][k], base[1275][k]) << k;
        const bool shared = k <= 7 || (k >= 95 && k <= 105) || (k >= 108 && k <= 147) || k >= 214;
        EXPECT_EQ(own[565][k] == base[565][k], shared) << k;
    }
    EXPECT_TRUE(copied.count(1548) == 1 && copied.count(1275) == 1 && copied.count(565) == 1);
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {{"preset_9_1", 1004, q}, {"preset_9_1", 565, q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// 0xd001's list: its counts, each section's assignments, parameters, lowest
// and highest id as its coverage table gives them, "Common" reached three
// times, its ids those of 0x9001 less 26 with 231 more (all of its "Ravodud
// Urudezor 2" rows, the band gammas, inertia and limiter attack distortion of
// "Multiband Compressor 3", four each of the two single compressors and the
// rotator's "As early as possible"), 0x9001's rows in 0x9001's order, the
// curves right after their switches and the closing crossover call.
TEST(PresetData, List13001SectionsAndTheIdsItSharesWith0x9001) {
    const PresetData* d = builtinPresetLibrary().find("preset_13_1");
    const PresetData* base = builtinPresetLibrary().find("preset_9_1");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2047, 111, 624, 32, 1280, 772}));
    struct Section {
        const char* name;
        int assignments, parameters, lowest, highest;
    };
    const Section sections[] = {
        {"Common", 51, 51, 6, 826},
        {"Declipper", 36, 36, 351, 1546},
        {"Noise Gate", 10, 10, 11, 224},
        {"FM Hiss", 7, 7, 313, 319},
        {"Ravodud Urudezor 2", 186, 186, 2176, 2517},
        {"Pre Compressor", 282, 27, 25, 1548},
        {"Pre Compressor Bass", 5, 5, 340, 344},
        {"Post Agc Compressor", 285, 30, 1260, 2505},
        {"Stereo", 19, 19, 14, 242},
        {"Channel Delay", 2, 2, 97, 543},
        {"Equalizer", 257, 2, 1003, 1004},
        {"Multiband Compressor 3", 238, 238, 828, 2515},
        {"Multiband Compressor", 79, 79, 33, 456},
        {"Output Filter", 8, 8, 98, 1884},
        {"Phase Equalizer", 257, 2, 1894, 1895},
        {"Bass Boost", 10, 10, 244, 529},
        {"Phase Rotator", 8, 8, 257, 2455},
        {"Singleband Compressor 2", 288, 33, 549, 2506},
        {"Singleband Compressor", 11, 11, 281, 448},
        {"Lossy compression output optimization", 2, 2, 278, 279},
        {"Final Limiter", 6, 6, 105, 206},
    };
    PresetRig rig;
    std::map<std::string, int> assignmentsOf;
    std::map<std::string, std::set<int32_t>> idsOf;
    std::vector<std::string> reached;
    std::vector<int32_t> plain, order;
    std::set<int32_t> ids;
    for (int32_t r = 0; r + 1 < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        EXPECT_FALSE(row.beyondRange) << row.id;
        ASSERT_NE(row.op, PresetOp::kCrossovers) << r;
        const Param* p = rig.list().find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        assignmentsOf[p->sectionName()] += row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        if (reached.empty() || reached.back() != p->sectionName()) reached.push_back(p->sectionName());
        idsOf[p->sectionName()].insert(row.id);
        if (ids.insert(row.id).second) order.push_back(row.id);
        if (row.op != PresetOp::kIndexed) plain.push_back(row.id);
    }
    const PresetRow& last = d->rows[d->count - 1];
    EXPECT_EQ(last.op, PresetOp::kCrossovers);
    EXPECT_EQ(last.first, kCrossoverTables | kCrossoverKeepFrequencies);
    for (const Section& s : sections) {
        EXPECT_EQ(assignmentsOf[s.name], s.assignments) << s.name;
        EXPECT_EQ(static_cast<int>(idsOf[s.name].size()), s.parameters) << s.name;
        ASSERT_FALSE(idsOf[s.name].empty()) << s.name;
        EXPECT_EQ(*idsOf[s.name].begin(), s.lowest) << s.name;
        EXPECT_EQ(*idsOf[s.name].rbegin(), s.highest) << s.name;
    }
    EXPECT_EQ(assignmentsOf.size(), std::size(sections));
    ASSERT_EQ(reached.size(), std::size(sections) + 2);
    for (size_t k = 0; k + 4 < reached.size(); ++k) EXPECT_EQ(reached[k], sections[k].name) << k;
    EXPECT_EQ(reached[reached.size() - 4], "Common");
    EXPECT_EQ(std::vector<int32_t>(plain.begin(), plain.begin() + 3), (std::vector<int32_t>{6, 7, 540}));
    const auto ten = std::find(plain.begin(), plain.end(), 10);
    ASSERT_NE(ten, plain.end());
    EXPECT_EQ(rig.list().find(*(ten - 1))->sectionName(), std::string("Singleband Compressor"));
    for (size_t k = plain.size() - 47; k < plain.size(); ++k)
        EXPECT_EQ(rig.list().find(plain[k])->sectionName(), std::string("Common")) << plain[k];
    for (const auto& [curve, toggle] :
         {std::pair<int32_t, int32_t>{1548, 1547}, {1275, 1274}, {1004, 1003}, {1895, 1894}, {565, 564}}) {
        const auto at = std::find(order.begin(), order.end(), curve);
        ASSERT_NE(at, order.end()) << curve;
        EXPECT_EQ(*(at - 1), toggle) << curve;
    }
    // 0x9001's ids but 26, in 0x9001's order.
    std::vector<int32_t> shared, theirs;
    std::set<int32_t> baseIds;
    for (int32_t r = 0; r < base->count; ++r) {
        const int32_t id = base->rows[r].id;
        if (base->rows[r].op == PresetOp::kCrossovers || !baseIds.insert(id).second) continue;
        if (id != 26) theirs.push_back(id);
    }
    for (int32_t id : order)
        if (baseIds.count(id)) shared.push_back(id);
    EXPECT_EQ(shared, theirs);
    std::map<std::string, int> added;
    std::set<int32_t> mb3Added;
    for (int32_t id : order) {
        if (baseIds.count(id)) continue;
        const Param* p = rig.list().find(id);
        added[p->sectionName()] += 1;
        if (std::string(p->sectionName()) == "Multiband Compressor 3") mb3Added.insert(id);
    }
    EXPECT_EQ(added, (std::map<std::string, int>{{"Ravodud Urudezor 2", 186},
                                                 {"Multiband Compressor 3", 36},
                                                 {"Post Agc Compressor", 4},
                                                 {"Singleband Compressor 2", 4},
                                                 {"Phase Rotator", 1}}));
    std::set<int32_t> bandRows;
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t base0 : {2460, 2470, 2495, 2507}) bandRows.insert(base0 + b);
    EXPECT_EQ(mb3Added, bandRows);  // attack and release gamma, inertia, limiter attack distortion
    EXPECT_EQ(ids.count(26), 0u);
    EXPECT_EQ(ids.count(2455), 1u);
}

// Its filled lines read with their tags: blocks equal to their donors'
// stated lines, open numbers and switches the reset's, open curve points on
// the grid, with 1548 above zero only from point 111 to 157 and 1004 raised
// over points 22 to 66.
TEST(PresetData, List13001FilledValuesFollowTheirRules) {
    const char* const names[] = {"preset_13_1",   "preset_1_6", "preset_1_7",
                                 "preset_1_7_fm", "preset_2_3", "preset_21_2_fm"};
    std::vector<PresetFile> files;
    for (const char* f : names)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    for (const PresetFile& f : files) EXPECT_EQ(joined(f.faults), "") << f.function;
    std::map<int32_t, std::map<int32_t, float>> curve;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.first >= 0) curve[l.id][l.first] = std::strtof(l.value.c_str(), nullptr);
        if (l.rule == -1) continue;
        EXPECT_TRUE(l.rule == 2 || l.rule == 4 || l.rule == 5 || l.rule == 7) << l.line;
        if (l.rule == 7) {
            EXPECT_TRUE(l.id == 1548 || l.id == 1275 || l.id == 1004 || l.id == 565) << l.line;
        }
    }
    for (int32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(curve[1548][k] > 0, k >= 111 && k <= 157) << k;
        EXPECT_LT(curve[1275][k], 0) << k;
        EXPECT_EQ(curve[1004][k] > 0, k >= 22 && k <= 66) << k;
        EXPECT_LE(curve[565][k], 0) << k;
        EXPECT_EQ(curve[1895][k], 0) << k;
    }
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {{"preset_13_1", 1548, q},
                                          {"preset_13_1", 1275, q},
                                          {"preset_13_1", 1004, q},
                                          {"preset_13_1", 565, q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// The web list of type 0x2009: its counts, the walk of its sections with
// each step's assignments, a BS412 block of the configuration and processing
// "BS412" settings with the compressor's BS412 speeds first, then 0xd001's
// ids and curve points in 0xd001's order, Multiband Compressor 3's unused
// thresholds above their range, and the closing crossover call.
TEST(PresetData, WebList2009WalksItsSectionsAndThenTheIdsOf0xd001) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_9");
    const PresetData* base = builtinPresetLibrary().find("preset_13_1");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2071, 118, 640, 33, 1280, 796}));
    const std::pair<const char*, int> walk[] = {
        {"BS412", 5},
        {"Singleband Compressor", 3},
        {"BS412", 16},
        {"Common", 3},
        {"Declipper", 36},
        {"Noise Gate", 10},
        {"FM Hiss", 7},
        {"Ravodud Urudezor 2", 186},
        {"Pre Compressor", 282},
        {"Pre Compressor Bass", 5},
        {"Post Agc Compressor", 285},
        {"Stereo", 19},
        {"Channel Delay", 2},
        {"Equalizer", 257},
        {"Multiband Compressor 3", 238},
        {"Multiband Compressor", 79},
        {"Output Filter", 8},
        {"Phase Equalizer", 257},
        {"Bass Boost", 10},
        {"Phase Rotator", 8},
        {"Singleband Compressor 2", 288},
        {"Singleband Compressor", 11},
        {"Common", 1},
        {"Lossy compression output optimization", 2},
        {"Final Limiter", 6},
        {"Common", 47},
    };
    PresetRig rig;
    std::vector<std::pair<std::string, int>> reached;
    std::vector<std::pair<int32_t, int32_t>> points;  // (id, point) in list order, -1 for a plain row
    for (int32_t r = 0; r + 1 < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        ASSERT_NE(row.op, PresetOp::kCrossovers) << r;
        EXPECT_EQ(row.beyondRange, row.id == 900 || row.id == 901) << row.id;
        const Param* p = rig.list().find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        if (reached.empty() || reached.back().first != p->sectionName())
            reached.emplace_back(p->sectionName(), 0);
        if (row.op == PresetOp::kIndexed) {
            for (int32_t k = row.first; k <= row.last; ++k) points.emplace_back(row.id, k);
            reached.back().second += row.last - row.first + 1;
        } else {
            points.emplace_back(row.id, -1);
            reached.back().second += 1;
        }
    }
    const PresetRow& last = d->rows[d->count - 1];
    EXPECT_EQ(last.op, PresetOp::kCrossovers);
    EXPECT_EQ(last.first, kCrossoverTables | kCrossoverKeepFrequencies);
    ASSERT_EQ(reached.size(), std::size(walk));
    for (size_t k = 0; k < reached.size(); ++k) {
        EXPECT_EQ(reached[k].first, walk[k].first) << k;
        EXPECT_EQ(reached[k].second, walk[k].second) << k;
    }
    ASSERT_EQ(points.size(), 2071u);
    std::set<int32_t> head;
    for (size_t k = 0; k < 24; ++k) head.insert(points[k].first);
    std::set<int32_t> bs412 = {422, 424, 425, 426, 454,  450,  451,  452,  427,
                               428, 429, 430, 453, 2158, 2160, 2161, 2169, 2170};
    for (int32_t id = 2151; id <= 2156; ++id) bs412.insert(id);
    EXPECT_EQ(head, bs412);
    std::vector<std::pair<int32_t, int32_t>> theirs;
    for (int32_t r = 0; r < base->count; ++r) {
        const PresetRow& row = base->rows[r];
        if (row.op == PresetOp::kCrossovers) continue;
        if (row.op != PresetOp::kIndexed) theirs.emplace_back(row.id, -1);
        for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
            theirs.emplace_back(row.id, k);
    }
    const std::vector<std::pair<int32_t, int32_t>> ours(points.begin() + 24, points.end());
    EXPECT_EQ(ours, theirs);
}

// Its filled lines read with their tags: the old single-band compressor, FM
// hiss, bass AGC, old multiband and final limiter blocks as the lists that
// state them alike, open numbers the reset's, open curve points on the 1/49
// grid inside the runs the curves' descriptions bound.
TEST(PresetData, WebList2009FilledValuesFollowTheirRules) {
    const char* const names[] = {"preset_2_9", "preset_1_6", "preset_1_7_fm"};
    std::vector<PresetFile> files;
    for (const char* f : names)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    for (const PresetFile& f : files) EXPECT_EQ(joined(f.faults), "") << f.function;
    std::map<int32_t, std::map<int32_t, float>> curve;
    std::map<int, int> rules;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.first >= 0) curve[l.id][l.first] = std::strtof(l.value.c_str(), nullptr);
        if (l.rule == -1) continue;
        rules[l.rule] += 1;
        EXPECT_TRUE(l.rule == 2 || l.rule == 4 || l.rule == 7) << l.line;
        if (l.rule == 7) {
            EXPECT_TRUE(l.id == 1548 || l.id == 1275 || l.id == 1004 || l.id == 565) << l.line;
        }
        if (l.rule == 4) {
            EXPECT_LT(l.first, 0) << l.line;
        }
    }
    EXPECT_EQ(rules, (std::map<int, int>{{2, 86}, {4, 31}, {7, 797}}));
    struct Run {
        int32_t curve, from, to;
        float low, high;
    };
    const Run runs[] = {
        {1548, 73, 89, -12.0f, -10.938775f},
        {1275, 37, 63, -12.0f, -11.755102f},
        {565, 0, 23, -11.755102f, -11.67347f},
        {565, 24, 66, -12.0f, -11.346939f},
        {1004, 48, 64, 5.265306f, 5.693877f},
        {1004, 106, 220, 0.0f, 0.0f},
        {1895, 0, 255, 0.0f, 0.0f},
    };
    for (const Run& r : runs)
        for (int32_t k = r.from; k <= r.to; ++k) {
            EXPECT_GE(curve[r.curve][k], r.low) << r.curve << " " << k;
            EXPECT_LE(curve[r.curve][k], r.high) << r.curve << " " << k;
        }
    for (int32_t k = 0; k < 24; ++k)
        EXPECT_TRUE(curve[565][k] == -11.755102f || curve[565][k] == -11.67347f) << k;
    for (const auto& [id, pts] : curve)
        for (const auto& [k, v] : pts) {
            EXPECT_GE(v, -12.0f) << id << " " << k;
            EXPECT_LE(v, 5.693877f) << id << " " << k;
        }
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_2_9", 1548, q}, {"preset_2_9", 1275, q}, {"preset_2_9", 1004, q}, {"preset_2_9", 565, q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// The list of type 0x23001 (generic and web/DAB/HD): its counts, its 29 runs
// of sections with each run's assignments, no id above 3942, none of the
// BS412 settings or their speeds, 14, 2769 and 2781 left out while 3936,
// 3941 and 3942 are in, and the rows it shares with the FM US list of its
// type in that list's order.
TEST(PresetData, List23001RunsOfSectionsAndTheIdsItSharesWithItsFmList) {
    const PresetData* d = builtinPresetLibrary().find("preset_35_1");
    const PresetData* fm = builtinPresetLibrary().find("preset_35_1_fm75");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3174, 269, 1513, 48, 1344, 1836}));
    const std::pair<const char*, int> runs[] = {
        {"PNR", 1},
        {"Declipper", 36},
        {"Dequantizer", 7},
        {"Delossifier", 4},
        {"Noise Gate", 10},
        {"FM Hiss", 7},
        {"Common", 3},
        {"Ravodud Urudezor 2", 232},
        {"Phase Rotator", 8},
        {"Phase Equalizer", 259},
        {"Pre Compressor", 301},
        {"Pre Compressor Bass", 5},
        {"Post Agc Compressor", 310},
        {"Stereo", 18},
        {"Stereo Delay", 28},
        {"Channel Delay", 2},
        {"Equalizer", 257},
        {"Vezo Ruva", 20},
        {"Multiband Compressor 3", 621},
        {"Multiband Compressor", 79},
        {"Multiband Compressor 5", 466},
        {"Output Filter", 8},
        {"Bass Boost", 11},
        {"Singleband Compressor 2", 313},
        {"Singleband Compressor", 11},
        {"Common", 1},
        {"Lossy compression output optimization", 4},
        {"Final Limiter", 6},
        {"Common", 146},
    };
    PresetRig rig;
    std::vector<std::pair<std::string, int>> reached;
    std::vector<int32_t> order;
    std::set<int32_t> ids;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        ASSERT_NE(row.op, PresetOp::kCrossovers) << r;
        EXPECT_FALSE(row.beyondRange) << row.id;
        EXPECT_LE(row.id, 3942);
        const Param* p = rig.list().find(row.id);
        ASSERT_NE(p, nullptr) << row.id;
        if (reached.empty() || reached.back().first != p->sectionName())
            reached.emplace_back(p->sectionName(), 0);
        reached.back().second += row.op == PresetOp::kIndexed ? row.last - row.first + 1 : 1;
        if (ids.insert(row.id).second) order.push_back(row.id);
    }
    ASSERT_EQ(reached.size(), std::size(runs));
    for (size_t k = 0; k < reached.size(); ++k) {
        EXPECT_EQ(reached[k].first, runs[k].first) << k;
        EXPECT_EQ(reached[k].second, runs[k].second) << k;
    }
    std::set<int32_t> outside = {14,  2769, 2781, 424, 426, 450, 451,  452,  427,  428,  429,
                                 430, 3951, 422,  425, 453, 454, 2158, 2160, 2161, 2169, 2170};
    for (int32_t id = 2151; id <= 2156; ++id) outside.insert(id);
    for (int32_t id : outside) EXPECT_EQ(ids.count(id), 0u) << id;
    for (int32_t id : {3936, 3941, 3942, 2868, 3802, 2520}) EXPECT_EQ(ids.count(id), 1u) << id;
    std::vector<int32_t> theirs;
    std::set<int32_t> seen;
    for (int32_t r = 0; r < fm->count; ++r)
        if (ids.count(fm->rows[r].id) && seen.insert(fm->rows[r].id).second) theirs.push_back(fm->rows[r].id);
    EXPECT_EQ(order, theirs);
}

// Its filled lines read with their tags: blocks as the lists that state them
// alike, open numbers the reset's, the drawn curves on the 1/49 grid moving
// monotonically between their anchors (the phase delay never rising), the AGC
// curve not above 0 before point 36, the flat curves 0 throughout.
TEST(PresetData, List23001FilledValuesFollowTheirRules) {
    const char* const names[] = {"preset_35_1", "preset_35_1_fm75", "preset_3_5_fm", "preset_4_3"};
    std::vector<PresetFile> files;
    for (const char* f : names)
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
    for (const PresetFile& f : files) EXPECT_EQ(joined(f.faults), "") << f.function;
    std::map<int32_t, std::map<int32_t, float>> curve;
    std::map<int32_t, std::set<int32_t>> anchors;
    std::map<int, int> rules;
    for (const PresetFileLine& l : files.front().lines) {
        if (l.first >= 0) {
            curve[l.id][l.first] = std::strtof(l.value.c_str(), nullptr);
            if (l.rule == -1) anchors[l.id].insert(l.first);
        }
        if (l.rule == -1) continue;
        rules[l.rule] += 1;
        EXPECT_TRUE(l.rule == 2 || l.rule == 4 || l.rule == 7 || l.rule == 8) << l.line;
        if (l.rule == 7) {
            EXPECT_TRUE(l.id == 1548 || l.id == 1004 || l.id == 1895) << l.line;
        }
    }
    EXPECT_EQ(rules, (std::map<int, int>{{2, 75}, {4, 984}, {7, 433}, {8, 64}}));
    for (int32_t id : {1548, 1004, 1895}) {
        const std::vector<int32_t> a(anchors[id].begin(), anchors[id].end());
        ASSERT_GE(a.size(), 2u) << id;
        for (size_t k = 0; k + 1 < a.size(); ++k) {
            const bool up = curve[id][a[k + 1]] >= curve[id][a[k]];
            for (int32_t j = a[k]; j < a[k + 1]; ++j) {
                if (up) {
                    EXPECT_LE(curve[id][j], curve[id][j + 1]) << id << " " << j;
                } else {
                    EXPECT_GE(curve[id][j], curve[id][j + 1]) << id << " " << j;
                }
            }
        }
    }
    for (int32_t k = 0; k < 255; ++k) EXPECT_GE(curve[1895][k], curve[1895][k + 1]) << k;
    for (int32_t k = 0; k < 36; ++k) EXPECT_LE(curve[1548][k], 0) << k;
    for (int32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(curve[1275][k], 0) << k;
        EXPECT_EQ(curve[565][k], 0) << k;
    }
    for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(curve[2520][k], 0) << k;
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_35_1", 1548, q}, {"preset_35_1", 1004, q}, {"preset_35_1", 1895, q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// The 0x7001 list: its counts per kind with the numbers split by element
// class, the switches it sets on and off, its four curves of 256 points, the
// 22 ids it holds beyond the 3206-slot list (the rows of 0x28002), and the
// closing crossover call; its equaliser falls to a zero floor and rises to 9,
// its other three curves are flat.
TEST(PresetData, List7001KindsSwitchesOwnIdsAndCurves) {
    const PresetData* d = builtinPresetLibrary().find("preset_7_1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({1573, 100, 434, 15, 1024, 553}));
    PresetRig rig;
    int on = 0, off = 0, plain = 0, db = 0, whole = 0, choices = 0;
    std::map<int32_t, std::map<int32_t, float>> curves;
    std::set<int32_t> ids;
    for (int32_t r = 0; r + 1 < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        ASSERT_NE(row.op, PresetOp::kCrossovers) << r;
        EXPECT_FALSE(row.beyondRange) << row.id;
        ASSERT_NE(rig.list().find(row.id), nullptr) << row.id;
        ids.insert(row.id);
        switch (row.op) {
            case PresetOp::kBool:
                ++(row.value != 0.0f ? on : off);
                break;
            case PresetOp::kFloat:
                if (rig.get<PFloatDb>(row.id) != nullptr)
                    ++db;
                else if (rig.get<PFloat>(row.id) != nullptr)
                    ++plain;
                else if (rig.get<PInt>(row.id) != nullptr)
                    ++whole;
                break;
            case PresetOp::kText:
                choices += rig.get<PEnum>(row.id) != nullptr;
                break;
            case PresetOp::kIndexed:
                for (int32_t k = row.first; k <= row.last; ++k) {
                    EXPECT_EQ(curves[row.id].count(k), 0u) << row.id << "[" << k << "]";
                    curves[row.id][k] = row.value;
                }
                break;
            default:
                ADD_FAILURE() << "row " << r;
        }
    }
    const PresetRow& last = d->rows[d->count - 1];
    EXPECT_EQ(last.op, PresetOp::kCrossovers);
    EXPECT_EQ(last.first, kCrossoverTables | kCrossoverKeepFrequencies);
    EXPECT_EQ(std::vector<int>({on, off, plain, db, whole, choices}),
              std::vector<int>({46, 54, 315, 106, 13, 15}));
    ASSERT_EQ(curves.size(), 4u);
    for (int32_t id : {1548, 1275, 1004, 565}) {
        ASSERT_EQ(curves[id].size(), 256u) << id;
        EXPECT_EQ(curves[id].rbegin()->first, 255) << id;
    }
    for (int32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(curves[1548][k], 0.0f) << k;
        EXPECT_EQ(curves[1275][k], 0.0f) << k;
        EXPECT_EQ(curves[565][k], 0.0f) << k;
        const float v = curves[1004][k];
        EXPECT_EQ(v == 0.0f, k >= 76 && k <= 210) << k;
        EXPECT_GT(v, k >= 76 && k <= 210 ? -1.0f : 0.0f) << k;
        EXPECT_LT(v, k == 255 ? 9.5f : 9.0f) << k;
        if (k >= 1 && k <= 75) {
            EXPECT_LE(v, curves[1004][k - 1]) << "rises at " << k;
        }
        if (k >= 212) {
            EXPECT_GT(v, curves[1004][k - 1]) << "does not rise at " << k;
        }
    }
    EXPECT_EQ(curves[1004][255], 9.0f);
    const PresetData* base = builtinPresetLibrary().find("preset_40_2");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->counts.assignments, 3206);
    std::set<int32_t> longList, own;
    for (int32_t r = 0; r < base->count; ++r) longList.insert(base->rows[r].id);
    std::set_difference(ids.begin(), ids.end(), longList.begin(), longList.end(),
                        std::inserter(own, own.end()));
    EXPECT_EQ(own, (std::set<int32_t>{109, 110, 111, 115, 116, 159, 422, 424, 425, 454, 426,
                                      430, 427, 428, 429, 453, 450, 451, 452, 26,  14,  262}));
}

// Its filled lines: the "BS412" and "FM Hiss" blocks from 0x1007's FM list
// and "Singleband Compressor 2" from 0x3005's, the open numbers of the other
// blocks at the reset, and the equaliser's open points on the straight line
// between the stated points around them (at the middle of the points that
// share their whole-Hz frequency, and equal to a stated point of that
// frequency), without a grid step.
TEST(PresetData, List7001FilledValuesFollowTheirRules) {
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_7_1.txt");
    EXPECT_EQ(joined(file.faults), "");
    const std::map<std::string, std::string> donorOf = {{"BS412", "preset_1_7_fm"},
                                                        {"FM Hiss", "preset_1_7_fm"},
                                                        {"Singleband Compressor 2", "preset_3_5_fm"}};
    PresetRig rig;
    std::map<int32_t, const PresetFileLine*> eq;
    for (const PresetFileLine& l : file.lines) {
        if (l.id == 1004 && l.first >= 0) eq[l.first] = &l;
        if (l.rule == -1) continue;
        const Param* p = rig.list().find(l.id);
        ASSERT_NE(p, nullptr) << l.line;
        const auto donor = donorOf.find(p->sectionName());
        if (l.rule == 2) {
            ASSERT_NE(donor, donorOf.end()) << l.line << " " << p->sectionName();
            EXPECT_EQ(l.donor, donor->second) << l.line;
        } else if (l.rule == 4) {
            EXPECT_EQ(donor, donorOf.end()) << l.line;
            EXPECT_EQ(l.first, -1) << l.line;
        } else {
            EXPECT_EQ(l.rule, 7) << l.line;
            EXPECT_EQ(l.id, 1004) << l.line;
        }
    }
    ASSERT_EQ(eq.size(), 256u);
    auto hz = [](int32_t k) { return std::lround(10.0 * std::pow(2400.0, k / 256.0)); };
    for (int32_t k = 0; k < 256; ++k) {
        if (eq[k]->rule != 7) continue;
        int32_t g0 = k, g1 = k;
        while (g0 > 0 && hz(g0 - 1) == hz(k)) --g0;
        while (g1 < 255 && hz(g1 + 1) == hz(k)) ++g1;
        const float v = std::strtof(eq[k]->value.c_str(), nullptr);
        bool same = false;
        for (int32_t j = g0; j <= g1; ++j) {
            if (eq[j]->rule == -1) {
                EXPECT_EQ(v, std::strtof(eq[j]->value.c_str(), nullptr)) << k;
                same = true;
            }
        }
        if (same) continue;
        int32_t lo = g0, hi = g1;
        while (eq[lo]->rule != -1) --lo;
        while (eq[hi]->rule != -1) ++hi;
        const double a = std::strtod(eq[lo]->value.c_str(), nullptr);
        const double b = std::strtod(eq[hi]->value.c_str(), nullptr);
        const double want = a + (b - a) * ((g0 + g1) / 2.0 - lo) / (hi - lo);
        EXPECT_NEAR(v, want, 1e-6) << k;
    }
    // The donors state every line they give (their own fills are checked with their lists).
    std::set<std::pair<std::string, int32_t>> copied;
    for (const PresetFileLine& l : file.lines)
        if (l.rule == 2) copied.insert({l.donor, l.id});
    std::vector<PresetFile> files = {file};
    for (const char* f : {"preset_1_7_fm", "preset_3_5_fm"}) {
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + f + ".txt"));
        for (PresetFileLine& l : files.back().lines) {
            if (copied.count({f, l.id}) > 0) {
                EXPECT_EQ(l.rule, -1) << f << " fills " << l.id;
            }
            l.rule = -1;
        }
    }
    auto reset = [&](const std::string&) {
        rig.list().resetScope(10384, rig.target.registry(), kResetSecond, false);
    };
    EXPECT_EQ(joined(validateFills(files, {}, {}, rig.list(), reset)), "");
}

// The FM station list of family 0x27 (0x27005): the shared 0x25 rows in
// their order between its own 39 head rows (FM transmitter, BS412, its
// compressor's speeds, composite clipper, multipath) and three closing
// Vezizoraze rows; every value stated, only the punch smoothing above its
// slider's top marked beyond its range.
TEST(PresetData, FmStationListIsTheSharedListWithItsHeadAndTail) {
    const PresetData* d = builtinPresetLibrary().find("preset_39_5");
    const PresetData* shared = builtinPresetLibrary().find("preset_37_2");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3248, 304, 1550, 50, 1344, 1910}));
    std::vector<int32_t> head = {2860, 2861, 110,  422,  424,  425,  454,  426,  450,  451,  452,  430,
                                 427,  428,  429,  3951, 453,  2151, 2160, 3822, 3823, 3825, 2161, 2169,
                                 2170, 2152, 2158, 2153, 2156, 2154, 2155, 4014, 4015, 4017};
    for (int32_t id = 4001; id <= 4004; ++id) head.push_back(id);
    head.push_back(262);
    const std::vector<int32_t> tail = {434, 3847, 2164};
    ASSERT_EQ(d->count, static_cast<int32_t>(head.size() + tail.size()) + shared->count);
    for (size_t r = 0; r < head.size(); ++r) EXPECT_EQ(d->rows[r].id, head[r]) << r;
    for (size_t r = 0; r < tail.size(); ++r)
        EXPECT_EQ(d->rows[d->count - 3 + static_cast<int32_t>(r)].id, tail[r]) << r;
    const int32_t offset = static_cast<int32_t>(head.size());
    for (int32_t r = 0; r < shared->count; ++r) {
        const PresetRow& x = d->rows[r + offset];
        const PresetRow& y = shared->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
        ASSERT_EQ(x.last, y.last) << r;
    }
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_39_5.txt");
    EXPECT_EQ(joined(file.faults), "");
    std::set<int32_t> beyond;
    for (const PresetFileLine& l : file.lines) {
        EXPECT_EQ(l.rule, -1) << l.line;
        if (l.beyondRange) beyond.insert(l.id);
    }
    std::set<int32_t> smoothing;
    for (int32_t id = 2364; id <= 2372; ++id) smoothing.insert(id);
    EXPECT_EQ(beyond, smoothing);
}

// The FM station list 0x27001: every row of 0x27005 (some moved) and 47
// more; its open blocks, the switched-off old multiband compressor's speeds
// and the loud-burst values, copied from the lowest type id that states each
// block, and only those lines filled.
TEST(PresetData, FmStationList27001HoldsTheOtherListsRowsAndItsOpenBlocks) {
    const PresetData* d = builtinPresetLibrary().find("preset_39_1");
    const PresetData* other = builtinPresetLibrary().find("preset_39_5");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3295, 325, 1575, 51, 1344, 1957}));
    std::set<int32_t> added = {109,  111,  159,  2590, 3813, 4020, 4021, 4050, 4051, 4053, 4054, 4055,
                               4056, 4095, 4096, 4100, 4102, 4103, 4104, 4116, 4118, 4119, 4120};
    for (int32_t id = 4022; id <= 4030; ++id) added.insert(id);
    for (int32_t id = 4032; id <= 4040; ++id) added.insert(id);
    for (int32_t id = 4044; id <= 4049; ++id) added.insert(id);
    ASSERT_EQ(added.size(), 47u);
    const auto idsOf = [](const PresetData& p) {
        std::set<int32_t> ids;
        for (int32_t r = 0; r < p.count; ++r) ids.insert(p.rows[r].id);
        return ids;
    };
    std::set<int32_t> expected = idsOf(*other);
    expected.insert(added.begin(), added.end());
    EXPECT_EQ(idsOf(*d), expected);

    std::vector<PresetFile> files;
    readSources(files, {"preset_39_1", "preset_1_6", "preset_2_1"});
    std::map<int32_t, std::string> donorOf;
    for (int32_t id = 45; id <= 64; ++id) donorOf[id] = "preset_1_6";
    for (int32_t base : {1820, 1830, 1840, 1856})
        for (int32_t id = base; id < base + 9; ++id) donorOf[id] = "preset_2_1";
    std::map<int32_t, std::string> filled;
    for (const PresetFileLine& l : files[0].lines) {
        EXPECT_FALSE(l.beyondRange) << l.line;
        if (l.rule == -1) continue;
        EXPECT_EQ(l.rule, 2) << l.line;
        filled[l.id] = l.donor;
    }
    EXPECT_EQ(filled, donorOf);
    // The donors state the blocks themselves.
    for (size_t f = 1; f < files.size(); ++f)
        for (const PresetFileLine& l : files[f].lines) {
            if (donorOf.count(l.id) != 0 && donorOf[l.id] == files[f].function) {
                EXPECT_EQ(l.rule, -1) << l.line;
            }
        }
    for (size_t f = 1; f < files.size(); ++f)
        for (PresetFileLine& l : files[f].lines) l.rule = -1;
    EXPECT_EQ(fillFaults(files, {}, {}), "");
}

// The FM lists of the start-up list's set (0x5003, 0x1008, 0x1009, 0x28001, 0x20001) against their members
// table: counts per kind, plain settings, and distinct ids (the plain settings and six curves).
struct FmStartUpSetMember {
    const char* function;
    PresetCounts counts;
    int32_t plain;
};
const FmStartUpSetMember kFmStartUpSet[] = {
    {"preset_1_8_fm", {3130, 275, 1461, 50, 1344, 1792}, 1786},
    {"preset_1_9_fm", {3208, 282, 1533, 49, 1344, 1870}, 1864},
    {"preset_32_1_fm", {3206, 278, 1537, 47, 1344, 1868}, 1862},
    {"preset_40_1_fm", {3249, 304, 1551, 50, 1344, 1911}, 1905},
    {"preset_5_3_fm", {2328, 139, 809, 36, 1344, 990}, 984},
};

TEST(PresetData, FmStartUpSetCountsPerKind) {
    PresetRig rig;
    for (const FmStartUpSetMember& m : kFmStartUpSet) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        EXPECT_EQ(c.booleans + c.numbers + c.texts, m.plain) << m.function;
        EXPECT_EQ(c.ids, m.plain + 6) << m.function;
        std::set<int32_t> plain;
        for (int32_t r = 0; r < d->count; ++r) {
            if (d->rows[r].op != PresetOp::kIndexed) {
                EXPECT_TRUE(plain.insert(d->rows[r].id).second) << d->rows[r].id;
            }
        }
        EXPECT_EQ(static_cast<int32_t>(plain.size()), m.plain) << m.function;
        // A row marked as beyond its range lies outside it.
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (!row.beyondRange) continue;
            auto* f = dynamic_cast<PFloat*>(rig.list().find(row.id));
            ASSERT_NE(f, nullptr) << m.function << " " << row.id;
            EXPECT_TRUE(row.value < f->getMin() || row.value > f->getMax()) << m.function << " " << row.id;
        }
    }
}

// Their filled lines: copies equal the start-up FM list's lines, the rest
// hold what their rule gives; a filled curve point lies within 0.2 of the
// straight line between the stated points on either side of it, where the
// exact single points off that line do not count.
TEST(PresetData, FmStartUpSetFilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_1_7_fm.txt"));
    for (const FmStartUpSetMember& m : kFmStartUpSet) {
        files.push_back(readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + m.function + ".txt"));
        EXPECT_EQ(files.back().function, m.function);
        EXPECT_EQ(joined(files.back().faults), "");
    }
    for (PresetFileLine& l : files.front().lines) l.rule = -1;
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "1");
        list.find(110)->valueFromText(0, "1");
        list.find(111)->valueFromText(0, "50");
        list.find(3951)->resetTo(kResetSecond);
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
    };
    const std::vector<FillFamily> families = {
        {"preset_1_9_fm", 853, 859, 0.0f, 1.0f, {}},               // channel separation, bands 1-7
        {"preset_1_9_fm", 939, 941, 25.0f, 25.516499f, {}},        // soft release start, bands 7-9
        {"preset_1_9_fm", 984, 1000, 6.0f, 36.0f, {}},             // both steepness families
        {"preset_1_9_fm", 2470, 2475, 7.04f, 10.0f, {}},           // release gamma, bands 1-6
        {"preset_1_9_fm", 2718, 2724, 0.0f, 1.0f, {}},             // gass mode, bands 1-7
        {"preset_32_1_fm", 853, 859, 0.0f, 1.0f, {}},              // channel separation, bands 1-7
        {"preset_32_1_fm", 984, 1000, 26.0f, 32.0f, {}},           // both steepness families
        {"preset_5_3_fm", 853, 859, 0.19f, 0.8f, {}},              // channel separation, bands 1-7
        {"preset_5_3_fm", 933, 939, 0.17731278f, 11.924927f, {}},  // soft release start, bands 1-7
        {"preset_5_3_fm", 1856, 1864, 1.15f, 4.0f, {}},            // loud burst minimum drop
        {"preset_5_3_fm", 2471, 2475, 1.0f, 10.0f, {}},            // release gamma, bands 2-6
    };
    EXPECT_EQ(joined(validateFills(files, families, {}, list, reset)), "");

    const struct {
        const char* function;
        int32_t id;
        std::vector<int32_t> singles;
    } offTheLine[] = {{"preset_1_8_fm", 565, {212, 227}}};
    for (size_t f = 1; f < files.size(); ++f) {
        std::map<int32_t, std::map<int32_t, const PresetFileLine*>> curves;
        for (const PresetFileLine& l : files[f].lines)
            if (l.first >= 0) curves[l.id][l.first] = &l;
        int filled = 0;
        for (const auto& [id, points] : curves) {
            std::set<int32_t> singles;
            for (const auto& o : offTheLine)
                if (files[f].function == o.function && o.id == id)
                    singles.insert(o.singles.begin(), o.singles.end());
            auto stated = [&](int32_t p) { return points.at(p)->rule == -1 && singles.count(p) == 0; };
            const int32_t n = static_cast<int32_t>(points.size());
            for (int32_t p = 0; p < n; ++p) {
                if (points.at(p)->rule != 7) continue;
                ++filled;
                int32_t a = p, b = p;
                while (a > 0 && !stated(a)) --a;
                while (b < n - 1 && !stated(b)) ++b;
                ASSERT_TRUE(stated(a) && stated(b)) << files[f].function << " " << id << "[" << p << "]";
                const double va = std::strtod(points.at(a)->value.c_str(), nullptr);
                const double vb = std::strtod(points.at(b)->value.c_str(), nullptr);
                const double line = va + (vb - va) * (p - a) / (b - a);
                EXPECT_LE(std::fabs(std::strtod(points.at(p)->value.c_str(), nullptr) - line), 0.2)
                    << files[f].function << " " << id << "[" << p << "]";
            }
        }
        EXPECT_GT(filled, 0) << files[f].function;
    }
}

// The FM lists of family 2 against their members table: counts per kind,
// the switches on and off, the values kept beyond their sliders, the last
// row (a closing crossover call or a setting) and settings never written,
// which keep what the steps before the list gave them.
TEST(PresetData, FamilyTwoFmListsCountsAndRows) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the curves
        int on, off;
        std::set<int32_t> beyond;
        int32_t lastId;  // 0: the crossover call closes the list
        std::vector<int32_t> unset;
        std::vector<int32_t> head;  // the first rows, in the order the settings are created
    } members[] = {
        {"preset_2_21_fm",
         {3209, 281, 1535, 49, 1344, 1871},
         136,
         145,
         {2364},
         3813,
         {14, 111, 435, 2588, 2589, 3941, 3942},
         {109, 2860, 2861, 110, 159, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        {"preset_2_19_fm",
         {3116, 272, 1452, 48, 1344, 1778},
         150,
         122,
         {2364, 2365, 2366, 2367, 2368, 2369, 2370, 2371, 2372, 3791},
         2590,
         {111, 159, 3813, 3822, 3823, 3825, 3848, 3880, 3915, 3936, 3941, 3942},
         {109, 2860, 2861, 110, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        {"preset_2_11_fm",
         {3208, 282, 1533, 49, 1344, 1870},
         141,
         141,
         {},
         2164,
         {111, 159, 2590, 3813},
         {109, 2860, 2861, 110, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        // the twins: the thresholds of bands 8 and 9 (1) below their sliders, in 0x2008 also
        // two inertias above theirs; neither writes the difference switch 26, curve 2520 or
        // the RMS block sizes the crossover call resets
        {"preset_2_9_fm",
         {2077, 121, 643, 33, 1280, 802},
         64,
         57,
         {900, 901},
         0,
         {26, 111, 2520, 2661, 2669, 2860, 2861},
         {109, 110, 115, 116, 159, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        {"preset_2_8_fm",
         {2077, 121, 643, 33, 1280, 802},
         67,
         54,
         {900, 901, 2494, 2497},
         0,
         {26, 111, 2520, 2661, 2669, 2860, 2861},
         {109, 110, 115, 116, 159, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        {"preset_2_1_fm",
         {2458, 169, 910, 35, 1344, 1120},
         93,
         76,
         {900, 901},
         2590,
         {111, 115, 116, 2157, 2159, 2872, 2878, 3030, 3182, 3813, 3822, 3915, 3936, 3941, 3942},
         {109, 2860, 2861, 110, 159, 422, 424, 425, 454, 426, 450, 451, 452, 430, 427, 428, 429, 453, 2151}},
        {"preset_2_13_fm",
         {1577, 101, 438, 14, 1024, 557},
         47,
         54,
         {},
         0,
         {109,  111,  1894, 1895, 2151, 2176, 2455, 2520, 2590, 2782, 2800,
          2857, 2860, 2861, 2868, 3030, 3182, 3915, 3936, 3941, 3942},
         {110, 115, 116, 159, 422, 424, 425, 454, 426, 450, 451,
          452, 430, 427, 428, 429, 453, 6,   7,   540, 351}},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        int on = 0, off = 0, crossovers = 0;
        std::set<int32_t> beyond, ids;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kCrossovers) {
                ++crossovers;
                EXPECT_EQ(r, d->count - 1) << m.function << ": the crossover call before the end";
                continue;
            }
            ids.insert(row.id);
            if (row.op == PresetOp::kBool) {
                (row.value != 0.0f ? on : off) += 1;
            }
            if (row.beyondRange) beyond.insert(row.id);
        }
        EXPECT_EQ(on, m.on) << m.function;
        EXPECT_EQ(off, m.off) << m.function;
        EXPECT_EQ(beyond, m.beyond) << m.function;
        EXPECT_EQ(crossovers, m.lastId == 0 ? 1 : 0) << m.function;
        if (m.lastId != 0) {
            EXPECT_EQ(d->rows[d->count - 1].id, m.lastId) << m.function;
        }
        for (int32_t id : m.unset) EXPECT_EQ(ids.count(id), 0u) << m.function << " writes " << id;
        ASSERT_GE(d->count, static_cast<int32_t>(m.head.size())) << m.function;
        for (size_t r = 0; r < m.head.size(); ++r)
            EXPECT_EQ(d->rows[r].id, m.head[r]) << m.function << " row " << r;
    }
}

// The FM twins 0x2009 and 0x2008: the same (id, point) pairs in the same
// order, the same closing call; curves 1548, 1275 and 1895 alike, 224 points
// of 1004 apart; per group of the shared table the number of values that
// differ (the groups of Multiband Compressor 3 and Singleband Compressor 2
// leave open which of their values differ, and are not counted).
TEST(PresetData, FmTwins2009And2008SetTheSamePairsInTheSameOrder) {
    struct Assignment {
        int32_t id, point;
        PresetOp op;
        float value;
        std::string text;
    };
    auto expand = [](const PresetData& d) {
        std::vector<Assignment> out;
        for (int32_t r = 0; r < d.count; ++r) {
            const PresetRow& row = d.rows[r];
            if (row.op == PresetOp::kCrossovers) continue;
            const std::string text = row.text != nullptr ? row.text : "";
            if (row.op != PresetOp::kIndexed) {
                out.push_back({row.id, -1, row.op, row.value, text});
                continue;
            }
            for (int32_t k = row.first; k <= row.last; ++k)
                out.push_back({row.id, k, row.op, row.value, text});
        }
        return out;
    };
    const PresetData* nine = builtinPresetLibrary().find("preset_2_9_fm");
    const PresetData* eight = builtinPresetLibrary().find("preset_2_8_fm");
    ASSERT_NE(nine, nullptr);
    ASSERT_NE(eight, nullptr);
    ASSERT_EQ(nine->rows[nine->count - 1].op, PresetOp::kCrossovers);
    ASSERT_EQ(eight->rows[eight->count - 1].op, PresetOp::kCrossovers);
    EXPECT_EQ(nine->rows[nine->count - 1].first, eight->rows[eight->count - 1].first);
    const std::vector<Assignment> a = expand(*nine), b = expand(*eight);
    ASSERT_EQ(a.size(), 2077u);
    ASSERT_EQ(b.size(), a.size());
    std::map<int32_t, int> curveDiffers;
    std::vector<bool> differs(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].id, b[k].id) << "assignment " << k + 1;
        ASSERT_EQ(a[k].point, b[k].point) << "assignment " << k + 1;
        ASSERT_EQ(a[k].op, b[k].op) << "assignment " << k + 1;
        differs[k] = a[k].value != b[k].value || a[k].text != b[k].text;
        if (a[k].point >= 0 && differs[k]) ++curveDiffers[a[k].id];
    }
    EXPECT_EQ(curveDiffers.count(1548), 0u);
    EXPECT_EQ(curveDiffers.count(1275), 0u);
    EXPECT_EQ(curveDiffers.count(1895), 0u);
    EXPECT_EQ(curveDiffers[1004], 224);
    const struct {
        int first, last;  // positions of the group, from 1
        int differing;
    } groups[] = {{1, 5, 0},       {6, 29, 1},      {30, 32, 2},      {33, 68, 2},     {69, 78, 8},
                  {79, 85, 1},     {86, 271, 8},    {272, 553, 2},    {554, 558, 0},   {559, 843, 1},
                  {844, 862, 5},   {863, 864, 0},   {865, 1121, 224}, {1360, 1438, 0}, {1439, 1446, 3},
                  {1447, 1703, 0}, {1704, 1713, 7}, {1714, 1721, 4},  {2010, 2020, 0}, {2021, 2021, 0},
                  {2022, 2023, 0}, {2024, 2029, 1}, {2030, 2077, 27}};
    for (const auto& g : groups) {
        int n = 0;
        for (int k = g.first; k <= g.last; ++k) n += differs[static_cast<size_t>(k - 1)] ? 1 : 0;
        EXPECT_EQ(n, g.differing) << "group at " << g.first << "-" << g.last;
    }
}

// The FM station-sound tables of types 0x3005, 0x12001, 0x15002, 0x3001,
// 0x300a, 0x8005 and 0x24001: counts per kind, every id and curve point set
// once, and the closing calls after the last assignment.
TEST(PresetData, FmStationSoundTablesCountsAndClosingCalls) {
    constexpr int16_t kKeepMb3 = kCrossoverTables | kCrossoverKeepFrequencies;
    const struct {
        const char* function;
        PresetCounts counts;
        std::vector<PresetOp> calls;
    } members[] = {
        {"preset_3_5_fm", {1554, 97, 419, 14, 1024, 534}, {PresetOp::kCrossovers}},
        {"preset_18_1_fm",
         {2051, 128, 561, 18, 1344, 713},
         {PresetOp::kConvertDetectionTypes, PresetOp::kCrossovers}},
        {"preset_3_1_fm", {2288, 133, 776, 35, 1344, 950}, {}},
        {"preset_8_5_fm", {3128, 272, 1463, 49, 1344, 1790}, {}},
        {"preset_21_2_fm", {2523, 192, 920, 67, 1344, 1185}, {}},
        {"preset_3_10_fm", {3116, 270, 1453, 49, 1344, 1778}, {}},
        {"preset_36_1_fm", {3207, 280, 1535, 48, 1344, 1869}, {}},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        int32_t kinds[4] = {};
        std::set<int32_t> ids;
        std::set<std::pair<int32_t, int32_t>> set;
        std::vector<PresetOp> calls;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kConvertDetectionTypes || row.op == PresetOp::kCrossovers) {
                calls.push_back(row.op);
                if (row.op == PresetOp::kCrossovers) {
                    EXPECT_EQ(row.first, kKeepMb3) << m.function;
                }
                continue;
            }
            EXPECT_TRUE(calls.empty()) << m.function << ": row " << r << " after a closing call";
            ids.insert(row.id);
            if (row.op == PresetOp::kIndexed) {
                for (int32_t k = row.first; k <= row.last; ++k) {
                    EXPECT_TRUE(set.insert({row.id, k}).second)
                        << m.function << " " << row.id << "[" << k << "]";
                    ++kinds[3];
                }
                continue;
            }
            EXPECT_TRUE(set.insert({row.id, -1}).second) << m.function << " " << row.id << " twice";
            ++kinds[row.op == PresetOp::kBool ? 0 : row.op == PresetOp::kText ? 2 : 1];
        }
        EXPECT_EQ(
            std::vector<int32_t>(kinds, kinds + 4),
            std::vector<int32_t>({m.counts.booleans, m.counts.numbers, m.counts.texts, m.counts.points}))
            << m.function;
        EXPECT_EQ(static_cast<int32_t>(ids.size()), m.counts.ids) << m.function;
        EXPECT_EQ(calls, m.calls) << m.function;
    }
}

// 0x2007's FM list: the FM transmitter and BS412 head (the BS412 compressor's
// three rows in rows 12 to 14), then the generic list's rows in its order,
// the last row switching 2518 on before the closing crossover call; 63 rows
// switch on, 58 off; three values beyond their ranges; every copied line
// comes from the generic list, which states it.
TEST(PresetData, FmList2007IsTheGenericListBehindItsFmHead) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_7_fm");
    const PresetData* generic = builtinPresetLibrary().find("preset_2_7");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2078, 121, 643, 34, 1280, 803}));
    const std::set<int32_t> transmitter = {109, 110, 111, 115, 116, 159};
    const std::set<int32_t> bs412 = {422, 424,  425,  426,  427,  428,  429,  430,  450,  451,  452,  453,
                                     454, 2151, 2152, 2153, 2154, 2155, 2156, 2158, 2160, 2161, 2169, 2170};
    std::set<int32_t> head;
    for (int32_t r = 0; r < 6; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head, transmitter);
    head.clear();
    for (int32_t r = 6; r < 30; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head, bs412);
    EXPECT_EQ(d->rows[11].id, 450);
    EXPECT_EQ(d->rows[12].id, 451);
    EXPECT_EQ(d->rows[13].id, 452);
    ASSERT_EQ(d->count, generic->count + 30);
    for (int32_t r = 0; r < generic->count; ++r) {
        const PresetRow& x = d->rows[r + 30];
        const PresetRow& y = generic->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
        ASSERT_EQ(x.last, y.last) << r;
    }
    EXPECT_EQ(d->rows[d->count - 1].op, PresetOp::kCrossovers);
    EXPECT_EQ(d->rows[d->count - 2].id, 2518);
    EXPECT_EQ(d->rows[d->count - 2].value, 1.0f);
    int on = 0, off = 0;
    std::set<int32_t> beyond;
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& row = d->rows[r];
        if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
        if (row.beyondRange) beyond.insert(row.id);
    }
    EXPECT_EQ(on, 63);
    EXPECT_EQ(off, 58);
    EXPECT_EQ(beyond, std::set<int32_t>({900, 901, 2494}));

    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_2_7_fm.txt");
    const PresetFile donor = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_2_7.txt");
    EXPECT_EQ(joined(file.faults), "");
    std::map<std::pair<int32_t, int32_t>, const PresetFileLine*> source;
    for (const PresetFileLine& l : donor.lines) source[{l.id, l.first}] = &l;
    std::map<int32_t, int> perRule;
    for (const PresetFileLine& l : file.lines) {
        if (l.rule < 0) continue;
        ++perRule[l.rule];
        if (l.rule != 2) continue;
        EXPECT_EQ(l.donor, "preset_2_7") << l.line;
        const auto it = source.find({l.id, l.first});
        ASSERT_NE(it, source.end()) << l.line;
        EXPECT_EQ(it->second->rule, -1) << "the donor fills " << l.id;
    }
    // The phase equaliser and Singleband Compressor 2 curves agree with the
    // generic list's; the other three curves are drawn between their points.
    EXPECT_EQ(perRule, (std::map<int32_t, int>{{2, 562}, {7, 605}}));
}

// 0x2007's FM list read with its fill tags after the FM reset: every copied
// line equals the generic list's, the three drawn curves keep their steps.
TEST(PresetData, FmList2007FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_7_fm", "preset_2_7"});
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_2_7_fm", 1548, 4 * q}, {"preset_2_7_fm", 1275, 4 * q}, {"preset_2_7_fm", 1004, 3 * q}};
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string& function) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        const bool fm = function == "preset_2_7_fm";
        list.find(109)->valueFromText(0, fm ? "1" : "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
        if (fm) {
            list.find(110)->valueFromText(0, "1");
            list.find(111)->valueFromText(0, "50");
            list.find(3951)->resetTo(kResetSecond);
        }
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, list, reset)), "");
}

// The FM twins 0x2009 and 0x2008 read with their fill tags: each one's copies
// equal the other's stated lines, the three shared curves of 0x2008 equal
// 0x2009's points, the bounded families stay within their bounds and reach
// both, the rest hold the reset's values.
TEST(PresetData, FmTwins2009And2008FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_9_fm", "preset_2_8_fm"});
    // left smoothing rising from band 1 to band 9, the fast-attack ratio and release
    // speedup between their bounds, 0x2008's limits of its six bands
    const std::vector<FillFamily> families = {
        {"preset_2_9_fm", 2365, 2371, 0.15f, 0.8995246f, {2364, 2372}},
        {"preset_2_9_fm", 1820, 1828, 1.1f, 2.559905f, {}},
        {"preset_2_9_fm", 1840, 1848, 1.0f, 1.8613198f, {}},
        {"preset_2_8_fm", 2365, 2371, 0.15f, 0.8995246f, {2364, 2372}},
        {"preset_2_8_fm", 1820, 1828, 1.1f, 2.559905f, {}},
        {"preset_2_8_fm", 1840, 1848, 1.0f, 1.8613198f, {}},
        {"preset_2_8_fm", 963, 968, 76347.72f, 241023.02f, {}},
    };
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "1");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
        list.find(110)->valueFromText(0, "1");
        list.find(111)->valueFromText(0, "50");
        list.find(3951)->resetTo(kResetSecond);
    };
    EXPECT_EQ(joined(validateFills(files, families, {}, list, reset)), "");
    // Every copy's source, also outside the twins, states the line as the copy has it.
    std::map<std::string, std::map<std::pair<int32_t, int32_t>, PresetFileLine>> sources;
    int copies = 0;
    for (const PresetFile& f : files) {
        for (const PresetFileLine& l : f.lines) {
            if (l.rule != 1 && l.rule != 2) continue;
            ++copies;
            auto& source = sources[l.donor];
            if (source.empty()) {
                const PresetFile donor =
                    readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + l.donor + ".txt");
                ASSERT_EQ(donor.function, l.donor) << f.function << " line " << l.line;
                for (const PresetFileLine& d : donor.lines) source[{d.id, d.first}] = d;
            }
            const auto it = source.find({l.id, l.first});
            ASSERT_NE(it, source.end()) << f.function << " line " << l.line << ": " << l.donor;
            EXPECT_EQ(it->second.value, l.value) << f.function << " line " << l.line << ": " << l.donor;
            if (l.rule == 2) {
                EXPECT_EQ(it->second.rule, -1) << f.function << " line " << l.line << ": " << l.donor;
            }
        }
    }
    EXPECT_GT(copies, 0);
}

// 0x2005's FM list: the FM transmitter and BS412 head (the BS412 compressor's
// three rows in rows 13 to 15), then the generic list's rows in its order, the
// last one point 63 of the 64-point curve; no closing call; the two unused
// multiband thresholds beyond their range; its open lines and all five drawn
// curves it does not state point by point copied from the generic list.
TEST(PresetData, FmList2005IsTheGenericListBehindItsFmHead) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_5_fm");
    const PresetData* generic = builtinPresetLibrary().find("preset_2_5");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2261, 128, 753, 36, 1344, 923}));
    const std::set<int32_t> transmitter = {109, 110, 111, 115, 116, 159, 161};
    const std::set<int32_t> bs412 = {422, 424,  425,  426,  427,  428,  429,  430,  450,  451,  452,  453,
                                     454, 2151, 2152, 2153, 2154, 2155, 2156, 2158, 2160, 2161, 2169, 2170};
    std::set<int32_t> head;
    for (int32_t r = 0; r < 7; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head, transmitter);
    head.clear();
    for (int32_t r = 7; r < 31; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head, bs412);
    EXPECT_EQ(d->rows[12].id, 450);
    EXPECT_EQ(d->rows[13].id, 451);
    EXPECT_EQ(d->rows[14].id, 452);
    ASSERT_EQ(d->count, generic->count + 31);
    for (int32_t r = 0; r < generic->count; ++r) {
        const PresetRow& x = d->rows[r + 31];
        const PresetRow& y = generic->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
        ASSERT_EQ(x.last, y.last) << r;
    }
    EXPECT_EQ(d->rows[d->count - 1].id, 2520);
    EXPECT_EQ(d->rows[d->count - 1].first, 63);
    std::set<int32_t> beyond;
    for (int32_t r = 0; r < d->count; ++r) {
        EXPECT_NE(d->rows[r].op, PresetOp::kCrossovers) << r;
        if (d->rows[r].beyondRange) beyond.insert(d->rows[r].id);
    }
    EXPECT_EQ(beyond, std::set<int32_t>({900, 901}));

    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_2_5_fm.txt");
    EXPECT_EQ(joined(file.faults), "");
    std::map<int32_t, int> perRule;
    std::set<int32_t> curves;
    for (const PresetFileLine& l : file.lines) {
        if (l.rule < 0) continue;
        ++perRule[l.rule];
        EXPECT_EQ(l.donor, "preset_2_5") << l.line;
        if (l.first >= 0) curves.insert(l.id);
    }
    EXPECT_EQ(perRule, (std::map<int32_t, int>{{2, 1190}}));
    EXPECT_EQ(curves, std::set<int32_t>({565, 1004, 1275, 1548, 2520}));
}

// 0x2005's FM list and its donors read with their fill tags: every copied
// line equals the generic list's, whose own copies equal 0x2006's.
TEST(PresetData, FmList2005FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_5_fm", "preset_2_5", "preset_2_6"});
    EXPECT_EQ(fillFaults(files, {}, {}), "");
}

// 0x2004's two FM lists: the FM transmitter and BS412 head (the BS412
// compressor's three rows in rows 9 to 11), then the generic list's rows, one
// switch of the closing "Common" run after 449 so that 449 is row 2204; the
// FM US list is the FM Europe list with rows 3, 67 and 2204 changed.
TEST(PresetData, FmLists2004AreTheGenericListBehindTheirFmHead) {
    const PresetData* europe = builtinPresetLibrary().find("preset_2_4_fm50");
    const PresetData* us = builtinPresetLibrary().find("preset_2_4_fm75");
    const PresetData* generic = builtinPresetLibrary().find("preset_2_4");
    ASSERT_NE(europe, nullptr);
    ASSERT_NE(us, nullptr);
    ASSERT_NE(generic, nullptr);
    const std::set<int32_t> bs412 = {422, 424,  425,  426,  427,  428,  429,  430,  450,  451,  452,  453,
                                     454, 2151, 2152, 2153, 2154, 2155, 2156, 2158, 2160, 2161, 2169, 2170};
    const struct {
        const PresetData* d;
        int on, off;
    } lists[] = {{europe, 68, 65}, {us, 69, 64}};
    for (const auto& x : lists) {
        const PresetData* d = x.d;
        EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2288, 133, 776, 35, 1344, 950}));
        EXPECT_EQ(d->rows[0].id, 109);
        EXPECT_EQ(d->rows[1].id, 110);
        EXPECT_EQ(d->rows[2].id, 111);
        std::set<int32_t> head;
        for (int32_t r = 3; r < 27; ++r) head.insert(d->rows[r].id);
        EXPECT_EQ(head, bs412);
        EXPECT_EQ(d->rows[8].id, 450);
        EXPECT_EQ(d->rows[10].id, 452);
        EXPECT_EQ(d->rows[2203].id, 449);
        ASSERT_EQ(d->count, generic->count + 27);
        std::vector<int32_t> rest, order;
        for (int32_t r = 27; r < d->count; ++r) rest.push_back(d->rows[r].id * 1000 + d->rows[r].first);
        for (int32_t r = 0; r < generic->count; ++r)
            order.push_back(generic->rows[r].id * 1000 + generic->rows[r].first);
        EXPECT_NE(rest, order);
        std::sort(rest.begin(), rest.end());
        std::sort(order.begin(), order.end());
        EXPECT_EQ(rest, order);
        int on = 0, off = 0;
        std::set<int32_t> beyond;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            EXPECT_NE(row.op, PresetOp::kCrossovers) << r;
            if (row.op == PresetOp::kBool) (row.value != 0.0f ? on : off) += 1;
            if (row.beyondRange) beyond.insert(row.id);
        }
        EXPECT_EQ(on, x.on);
        EXPECT_EQ(off, x.off);
        EXPECT_EQ(beyond, std::set<int32_t>({901}));
    }
    std::vector<int32_t> changed;
    for (int32_t r = 0; r < europe->count; ++r) {
        const PresetRow& a = europe->rows[r];
        const PresetRow& b = us->rows[r];
        ASSERT_EQ(a.id, b.id) << r;
        ASSERT_EQ(a.op, b.op) << r;
        ASSERT_EQ(a.first, b.first) << r;
        const bool same = a.op == PresetOp::kText ? std::string(a.text) == b.text : a.value == b.value;
        if (!same) changed.push_back(r + 1);
    }
    EXPECT_EQ(changed, std::vector<int32_t>({3, 67, 2204}));
}

// 0x2004's FM lists read with their fill tags: the open lines and the phase
// curve copied from the generic list, the 64-point curve from the lowest list
// that states one with its points and extremes, the other four drawn between
// their points on their steps.
TEST(PresetData, FmLists2004FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_4_fm50", "preset_2_4_fm75", "preset_2_4", "preset_31_1"});
    for (size_t k = 0; k < 2; ++k) {
        std::map<std::string, int> donors;
        for (const PresetFileLine& l : files[k].lines)
            if (l.rule == 2) ++donors[l.donor];
        EXPECT_EQ(donors, (std::map<std::string, int>{{"preset_2_4", 473}, {"preset_31_1", 21}}));
    }
    // The donors are sources only here; their own fills are checked elsewhere.
    for (size_t k = 2; k < files.size(); ++k)
        for (PresetFileLine& d : files[k].lines) d.rule = -1;
    const double q = 1.0 / 49.0;
    std::vector<CurveStep> steps;
    for (const char* f : {"preset_2_4_fm50", "preset_2_4_fm75"})
        for (const CurveStep& s : {CurveStep{f, 1548, 4 * q}, CurveStep{f, 1275, 4 * q},
                                   CurveStep{f, 565, 4 * q}, CurveStep{f, 1004, 3 * q}})
            steps.push_back(s);
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string& function) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "1");
        list.find(110)->valueFromText(0, "1");
        list.find(111)->valueFromText(0, function == "preset_2_4_fm75" ? "75" : "50");
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, list, reset)), "");
}

// 0x2003's FM list: the FM transmitter and BS412 head (the BS412 compressor's
// three rows in rows 10 to 12), the generic list's rows in its order, then
// six closing "Common" rows after the 64-point curve; one threshold beyond
// its range; the post-AGC side-chain curve copied from the lowest list that
// states it with every given point.
TEST(PresetData, FmList2003IsTheGenericListBetweenItsFmHeadAndSixClosingRows) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_3_fm");
    const PresetData* generic = builtinPresetLibrary().find("preset_2_3");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2323, 138, 806, 35, 1344, 985}));
    std::set<int32_t> head;
    for (int32_t r = 0; r < 4; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head, std::set<int32_t>({109, 110, 111, 159}));
    head.clear();
    for (int32_t r = 4; r < 28; ++r) head.insert(d->rows[r].id);
    EXPECT_EQ(head,
              std::set<int32_t>({422, 424,  425,  426,  427,  428,  429,  430,  450,  451,  452,  453,
                                 454, 2151, 2152, 2153, 2154, 2155, 2156, 2158, 2160, 2161, 2169, 2170}));
    EXPECT_EQ(d->rows[9].id, 450);
    EXPECT_EQ(d->rows[11].id, 452);
    ASSERT_EQ(d->count, generic->count + 28 + 6);
    for (int32_t r = 0; r < generic->count; ++r) {
        const PresetRow& x = d->rows[r + 28];
        const PresetRow& y = generic->rows[r];
        ASSERT_EQ(x.op, y.op) << r;
        ASSERT_EQ(x.id, y.id) << r;
        ASSERT_EQ(x.first, y.first) << r;
    }
    const int32_t tail[] = {434, 435, 2164, 2589, 2588, 2590};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(d->rows[d->count - 6 + k].id, tail[k]) << k;
    std::set<int32_t> beyond;
    for (int32_t r = 0; r < d->count; ++r) {
        EXPECT_NE(d->rows[r].op, PresetOp::kCrossovers) << r;
        if (d->rows[r].beyondRange) beyond.insert(d->rows[r].id);
    }
    EXPECT_EQ(beyond, std::set<int32_t>({901}));
}

// 0x2003's FM list read with its fill tags: copies equal their sources, the
// four drawn curves keep their steps.
TEST(PresetData, FmList2003FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_3_fm", "preset_2_3", "preset_4_1"});
    std::map<std::string, int> donors;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule == 2) ++donors[l.donor];
    EXPECT_EQ(donors, (std::map<std::string, int>{{"preset_2_3", 538}, {"preset_4_1", 219}}));
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& d : files[k].lines) d.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_2_3_fm", 1548, 4 * q}, {"preset_2_3_fm", 565, 4 * q}, {"preset_2_3_fm", 1004, 3 * q}};
    EXPECT_EQ(fillFaults(files, {}, steps), "");
}

// 0x2002's FM list: its FM transmitter head in the order its table gives,
// the BS412 block with the BS412 compressor's three rows in rows 11 to 13,
// the phase stages right after Ravodud Urudezor 2, each curve in one run
// where its section places it, the AGC's Power Bass and Power Highs rows
// after its curve, six closing rows after the 64-point curve; 94 switches on
// and 75 off; the two unused thresholds beyond their range; no row for the
// pre-emphasis time, pilot, RDS volume or oversampling.
TEST(PresetData, FmList2002RowsInTheirRunsAndCounts) {
    const PresetData* d = builtinPresetLibrary().find("preset_2_2_fm");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2458, 169, 910, 35, 1344, 1120}));
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_2_2_fm.txt");
    ASSERT_EQ(joined(file.faults), "");
    ASSERT_EQ(file.lines.size(), 2458u);
    auto at = [&](int32_t row) -> const PresetFileLine& { return file.lines[static_cast<size_t>(row - 1)]; };
    const int32_t head[] = {109, 2860, 2861, 110, 159};
    for (int32_t r = 1; r <= 5; ++r) EXPECT_EQ(at(r).id, head[r - 1]) << r;
    EXPECT_EQ(at(6).id, 422);
    for (int32_t r = 11; r <= 13; ++r) EXPECT_EQ(at(r).id, 450 + r - 11) << r;
    EXPECT_EQ(at(29).id, 2155);
    // Each curve in one run, the compressors' right after their side-chain
    // switches, the equaliser's after its switch, the 64-point curve after the
    // controlled-distortion rows.
    const struct {
        int32_t id, firstRow, points, before;
    } curves[] = {{1895, 343, 256, -1},    {1548, 631, 256, 1547}, {1275, 940, 256, 1274},
                  {1004, 1246, 256, 1003}, {565, 2045, 256, 564},  {2520, 2389, 64, 2587}};
    for (const auto& cv : curves) {
        if (cv.before > 0) {
            EXPECT_EQ(at(cv.firstRow - 1).id, cv.before) << cv.id;
        }
        for (int32_t k = 0; k < cv.points; ++k) {
            ASSERT_EQ(at(cv.firstRow + k).id, cv.id) << cv.id << " " << k;
            ASSERT_EQ(at(cv.firstRow + k).first, k) << cv.id;
        }
    }
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(at(2385 + k).id, 2584 + k) << k;
    std::set<int32_t> power;
    for (int32_t r = 887; r <= 899; ++r) power.insert(at(r).id);
    EXPECT_EQ(power, std::set<int32_t>(
                         {2728, 2729, 2730, 2731, 2745, 2747, 2748, 2749, 2750, 2751, 2752, 2753, 2754}));
    const int32_t tail[] = {434, 435, 2164, 2588, 2589, 2590};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(at(2453 + k).id, tail[k]) << k;
    EXPECT_EQ(at(2458).value, "2");
    int on = 0, off = 0;
    std::set<int32_t> beyond, ids;
    for (const PresetFileLine& l : file.lines) {
        if (l.value == "on") ++on;
        if (l.value == "off") ++off;
        if (l.beyondRange) beyond.insert(l.id);
        ids.insert(l.id);
    }
    EXPECT_EQ(on, 94);
    EXPECT_EQ(off, 75);
    EXPECT_EQ(beyond, std::set<int32_t>({900, 901}));
    for (int32_t id : {111, 115, 116, 161}) EXPECT_EQ(ids.count(id), 0u) << id;
    for (int32_t r = 0; r < d->count; ++r) EXPECT_NE(d->rows[r].op, PresetOp::kCrossovers) << r;
}

// 0x2002's FM list read with its fill tags after the FM reset: the rows
// every list shares copied from 0x2007's, the blocks copied from the lowest
// lists that state them with its values, reset values elsewhere, the drawn
// curves on their steps.
TEST(PresetData, FmList2002FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_2_2_fm", "preset_2_7_fm", "preset_1_7_fm", "preset_1_8_fm", "preset_3_11"});
    std::map<std::string, int> perTag;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule >= 0) ++perTag["R" + std::to_string(l.rule) + " " + l.donor];
    EXPECT_EQ(perTag, (std::map<std::string, int>{{"R1 preset_2_7_fm", 81},
                                                  {"R2 preset_1_7_fm", 33},
                                                  {"R2 preset_1_8_fm", 73},
                                                  {"R2 preset_3_11", 205},
                                                  {"R4 ", 295},
                                                  {"R7 ", 746}}));
    // The donors are sources only here; their own fills are checked elsewhere.
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_2_2_fm", 1548, 4 * q}, {"preset_2_2_fm", 565, 4 * q}, {"preset_2_2_fm", 1004, 3 * q}};
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "1");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
        list.find(110)->valueFromText(0, "1");
        list.find(111)->valueFromText(0, "50");
        list.find(3951)->resetTo(kResetSecond);
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, list, reset)), "");
}

// 0x2c001's web list: the same ids in the same 33 runs as 0x8007's list,
// whose row order it takes; its first row switches the dehummer off, its last
// sets point 63 of the 64-point curve; 145 switches on and 163 off; no FM
// transmitter row; the highs frequency beyond its range.
TEST(PresetData, WebList2c001RowsInTheirRunsAndCounts) {
    const PresetData* d = builtinPresetLibrary().find("preset_44_1");
    const PresetData* shape = builtinPresetLibrary().find("preset_8_7");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3256, 308, 1555, 49, 1344, 1918}));
    ASSERT_EQ(d->count, shape->count);
    for (int32_t r = 0; r < d->count; ++r) {
        ASSERT_EQ(d->rows[r].op, shape->rows[r].op) << r;
        ASSERT_EQ(d->rows[r].id, shape->rows[r].id) << r;
        ASSERT_EQ(d->rows[r].first, shape->rows[r].first) << r;
    }
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_44_1.txt");
    ASSERT_EQ(joined(file.faults), "");
    ASSERT_EQ(file.lines.size(), 3256u);
    EXPECT_EQ(file.lines.front().id, 2868);
    EXPECT_EQ(file.lines.front().value, "off");
    EXPECT_EQ(file.lines.back().id, 2520);
    EXPECT_EQ(file.lines.back().first, 63);
    const struct {
        int32_t id, firstRow, points, before;
    } curves[] = {{1895, 344, 256, -1},    {1548, 637, 256, 1547}, {1275, 967, 256, 1274},
                  {1004, 1273, 256, 1003}, {565, 2836, 256, 564},  {2520, 3193, 64, 2587}};
    for (const auto& cv : curves) {
        if (cv.before > 0) {
            EXPECT_EQ(file.lines[static_cast<size_t>(cv.firstRow - 2)].id, cv.before) << cv.id;
        }
        for (int32_t k = 0; k < cv.points; ++k) {
            const PresetFileLine& l = file.lines[static_cast<size_t>(cv.firstRow + k - 1)];
            ASSERT_EQ(l.id, cv.id) << cv.id << " " << k;
            ASSERT_EQ(l.first, k) << cv.id;
        }
    }
    int on = 0, off = 0;
    std::set<int32_t> beyond, ids;
    for (const PresetFileLine& l : file.lines) {
        if (l.value == "on") ++on;
        if (l.value == "off") ++off;
        if (l.beyondRange) beyond.insert(l.id);
        ids.insert(l.id);
    }
    EXPECT_EQ(on, 145);
    EXPECT_EQ(off, 163);
    EXPECT_EQ(beyond, std::set<int32_t>({2751}));
    PresetRig rig;
    for (int32_t id : ids) EXPECT_STRNE(rig.list().find(id)->sectionName(), "FM Transmitter") << id;
}

// 0x2c001's web list read with its fill tags after the reset: the rows every
// list shares copied from 0x2007's, two blocks from the lowest list stating
// them with its values, reset values elsewhere, four curves drawn on their
// steps (the AGC's side chain on 2/49, where its given points lie).
TEST(PresetData, WebList2c001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_44_1", "preset_2_7_fm", "preset_1_7_fm"});
    std::map<std::string, int> perTag;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule >= 0) ++perTag["R" + std::to_string(l.rule) + " " + l.donor];
    EXPECT_EQ(perTag, (std::map<std::string, int>{
                          {"R1 preset_2_7_fm", 78}, {"R2 preset_1_7_fm", 4}, {"R4 ", 929}, {"R7 ", 612}}));
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_44_1", 1548, 2 * q}, {"preset_44_1", 1275, 4 * q}, {"preset_44_1", 565, 4 * q}};
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, list, reset)), "");
}

// 0x2a001's web list: its ids derived by the reach rule of its form, one run
// per group in the list's section order (the BS412 compressor's three rows
// between the BS412 rows), each group's count and lowest and highest id as
// the reach table gives them; the same ids in the same order as 0x2c001's
// list, which has that shape; 192 switches on and 116 off, none beyond range.
TEST(PresetData, WebList2a001IdsByTheReachRuleInTheirRuns) {
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_42_1.txt");
    ASSERT_EQ(joined(file.faults), "");
    ASSERT_EQ(file.lines.size(), 3256u);
    {
        std::ifstream in(std::string(PRESET_SOURCE_DATA) + "/preset_42_1.txt");
        std::string first;
        std::getline(in, first);
        EXPECT_NE(first.find("reach rule"), std::string::npos) << first;
    }
    const struct {
        int32_t group, count, lowest, highest;
    } groups[] = {{4, 1, 2868, 2868},   {5, 37, 351, 4044},   {6, 8, 3030, 4045},    {7, 19, 2782, 4047},
                  {8, 11, 11, 4048},    {9, 7, 313, 319},     {10, 2, 424, 426},     {11, 3, 450, 452},
                  {12, 5, 427, 3951},   {13, 3, 6, 540},      {14, 233, 2176, 4049}, {15, 10, 257, 4102},
                  {16, 5, 1894, 4096},  {17, 51, 25, 4120},   {18, 5, 340, 344},     {19, 57, 1260, 4051},
                  {20, 19, 15, 4100},   {21, 28, 2800, 2832}, {22, 2, 97, 543},      {23, 2, 1003, 1004},
                  {24, 22, 3915, 4103}, {25, 631, 828, 4053}, {26, 79, 33, 456},     {27, 477, 3182, 4054},
                  {28, 17, 3953, 4104}, {29, 10, 98, 4119},   {30, 12, 244, 4055},   {31, 60, 549, 4056},
                  {32, 11, 281, 448},   {33, 1, 10, 10},      {34, 2, 278, 279},     {35, 6, 105, 206},
                  {36, 82, 8, 3833}};
    PresetRig rig;
    std::vector<std::vector<int32_t>> runs;
    std::string section;
    std::set<int32_t> seen;
    int on = 0, off = 0;
    for (const PresetFileLine& l : file.lines) {
        if (l.value == "on") ++on;
        if (l.value == "off") ++off;
        EXPECT_FALSE(l.beyondRange) << l.id;
        if (!seen.insert(l.id).second) continue;
        const Param* p = rig.list().find(l.id);
        ASSERT_NE(p, nullptr) << l.id;
        EXPECT_STRNE(p->sectionName(), "FM Transmitter") << l.id;
        if (runs.empty() || section != p->sectionName()) runs.emplace_back();
        section = p->sectionName();
        runs.back().push_back(l.id);
    }
    EXPECT_EQ(seen.size(), 1918u);
    EXPECT_EQ(on, 192);
    EXPECT_EQ(off, 116);
    for (int32_t id : {14, 2769, 2781, 3936, 3941, 3942, 422, 2151, 109, 2787, 263})
        EXPECT_EQ(seen.count(id), 0u) << id;
    ASSERT_EQ(runs.size(), std::size(groups));
    for (size_t g = 0; g < runs.size(); ++g) {
        EXPECT_EQ(static_cast<int32_t>(runs[g].size()), groups[g].count) << groups[g].group;
        EXPECT_EQ(*std::min_element(runs[g].begin(), runs[g].end()), groups[g].lowest) << groups[g].group;
        EXPECT_EQ(*std::max_element(runs[g].begin(), runs[g].end()), groups[g].highest) << groups[g].group;
    }
    const PresetData* d = builtinPresetLibrary().find("preset_42_1");
    const PresetData* shape = builtinPresetLibrary().find("preset_44_1");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3256, 308, 1555, 49, 1344, 1918}));
    ASSERT_EQ(d->count, shape->count);
    for (int32_t r = 0; r < d->count; ++r) {
        ASSERT_EQ(d->rows[r].op, shape->rows[r].op) << r;
        ASSERT_EQ(d->rows[r].id, shape->rows[r].id) << r;
        ASSERT_EQ(d->rows[r].first, shape->rows[r].first) << r;
    }
}

// 0x2a001's web list read with its fill tags after the reset: blocks copied
// from the lowest lists stating them with its values, reset values elsewhere,
// five curves drawn on the 1/49 grid between their stated points.
TEST(PresetData, WebList2a001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_42_1", "preset_1_6", "preset_1_7_fm", "preset_4_9_fm", "preset_8_7",
                        "preset_25_4", "preset_39_1"});
    std::map<std::string, int> perTag;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule >= 0) ++perTag["R" + std::to_string(l.rule) + " " + l.donor];
    EXPECT_EQ(perTag, (std::map<std::string, int>{{"R2 preset_1_6", 3},
                                                  {"R2 preset_1_7_fm", 110},
                                                  {"R2 preset_4_9_fm", 6},
                                                  {"R2 preset_8_7", 4},
                                                  {"R2 preset_25_4", 5},
                                                  {"R2 preset_39_1", 8},
                                                  {"R4 ", 1094},
                                                  {"R7 ", 760}}));
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    std::vector<CurveStep> steps;
    for (int32_t id : {1895, 1548, 1275, 1004, 565}) steps.push_back({"preset_42_1", id, q});
    PresetRig rig;
    ParamList& list = rig.list();
    auto reset = [&](const std::string&) {
        list.resetScope(10384, rig.target.registry(), kResetSecond, false);
        list.find(109)->valueFromText(0, "0");
        list.find(2787)->valueFromText(0, "0");
        list.find(263)->valueFromText(0, "4096");
    };
    EXPECT_EQ(joined(validateFills(files, {}, steps, list, reset)), "");
}

// 0xf001's list: its counts, one run per section in the list's order with
// that run's length, 55 switches on and 71 off, no id above 2785; its ids are
// 0x2004's and the two "Protect weird shapes" switches, in the order of
// 0x3002's list, which sets the same 925 ids.
TEST(PresetData, ListF001RunsIdsAndOrder) {
    const PresetData* d = builtinPresetLibrary().find("preset_15_1");
    const PresetData* fewer = builtinPresetLibrary().find("preset_2_4");
    const PresetData* same = builtinPresetLibrary().find("preset_3_2");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(fewer, nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2263, 126, 760, 33, 1344, 925}));
    const struct {
        const char* section;
        int32_t assignments;
    } runs[] = {{"Common", 3},
                {"Declipper", 36},
                {"Delossifier", 4},
                {"Noise Gate", 10},
                {"FM Hiss", 7},
                {"Ravodud Urudezor 2", 233},
                {"Pre Compressor", 301},
                {"Pre Compressor Bass", 5},
                {"Post Agc Compressor", 291},
                {"Stereo", 19},
                {"Channel Delay", 2},
                {"Equalizer", 257},
                {"Multiband Compressor 3", 303},
                {"Multiband Compressor", 79},
                {"Output Filter", 8},
                {"Bass Boost", 10},
                {"Phase Rotator", 8},
                {"Phase Equalizer", 257},
                {"Singleband Compressor 2", 294},
                {"Singleband Compressor", 11},
                {"Common", 1},
                {"Lossy compression output optimization", 2},
                {"Final Limiter", 6},
                {"Common", 116}};
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_15_1.txt");
    ASSERT_EQ(joined(file.faults), "");
    PresetRig rig;
    std::vector<std::pair<std::string, int32_t>> seenRuns;
    int on = 0, off = 0;
    for (const PresetFileLine& l : file.lines) {
        if (l.value == "on") ++on;
        if (l.value == "off") ++off;
        EXPECT_LE(l.id, 2785);
        const Param* p = rig.list().find(l.id);
        ASSERT_NE(p, nullptr) << l.id;
        if (seenRuns.empty() || seenRuns.back().first != p->sectionName())
            seenRuns.emplace_back(p->sectionName(), 0);
        ++seenRuns.back().second;
    }
    EXPECT_EQ(on, 55);
    EXPECT_EQ(off, 71);
    ASSERT_EQ(seenRuns.size(), std::size(runs));
    for (size_t r = 0; r < seenRuns.size(); ++r) {
        EXPECT_EQ(seenRuns[r].first, runs[r].section) << r;
        EXPECT_EQ(seenRuns[r].second, runs[r].assignments) << r;
    }
    auto idsOf = [](const PresetData& p) {
        std::set<int32_t> ids;
        for (int32_t r = 0; r < p.count; ++r) ids.insert(p.rows[r].id);
        return ids;
    };
    std::set<int32_t> expected = idsOf(*fewer);
    EXPECT_EQ(expected.count(2769) + expected.count(2781), 0u);
    expected.insert({2769, 2781});
    EXPECT_EQ(idsOf(*d), expected);
    ASSERT_EQ(d->count, same->count);
    for (int32_t r = 0; r < d->count; ++r) {
        ASSERT_EQ(d->rows[r].op, same->rows[r].op) << r;
        ASSERT_EQ(d->rows[r].id, same->rows[r].id) << r;
        ASSERT_EQ(d->rows[r].first, same->rows[r].first) << r;
    }
}

// 0xf001's list read with its fill tags after the reset: blocks copied from
// the lowest lists stating them with its values, reset values elsewhere, three
// curves drawn on the 1/49 grid between their stated points.
TEST(PresetData, ListF001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_15_1", "preset_1_6", "preset_1_7_fm", "preset_1_9_fm", "preset_2_11",
                        "preset_3_11", "preset_3_5_fm"});
    std::map<std::string, int> perTag;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule >= 0) ++perTag["R" + std::to_string(l.rule) + " " + l.donor];
    EXPECT_EQ(perTag, (std::map<std::string, int>{{"R2 preset_1_6", 13},
                                                  {"R2 preset_1_7_fm", 9},
                                                  {"R2 preset_1_9_fm", 67},
                                                  {"R2 preset_2_11", 31},
                                                  {"R2 preset_3_11", 20},
                                                  {"R2 preset_3_5_fm", 8},
                                                  {"R4 ", 96},
                                                  {"R7 ", 692}}));
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    EXPECT_EQ(
        fillFaults(files, {}, {{"preset_15_1", 1548, q}, {"preset_15_1", 1275, q}, {"preset_15_1", 1004, q}}),
        "");
}

// 0x1a001's list: its counts, the same setters, ids and points in the same
// order as the web list of 0xc004, no id above 3802, every switch and text
// stated and all but 1127 of its numbers.
TEST(PresetData, WebList1a001MakesTheAssignmentsOfTheWebList0xc004) {
    const PresetData* d = builtinPresetLibrary().find("preset_26_1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3080, 257, 1432, 47, 1344, 1742}));
    const std::vector<Assignment> list = assignmentsOf("preset_26_1"), model = assignmentsOf("preset_12_4");
    ASSERT_EQ(list.size(), 3080u);
    ASSERT_EQ(list.size(), model.size());
    for (size_t n = 0; n < list.size(); ++n) {
        ASSERT_TRUE(list[n].op == model[n].op && list[n].id == model[n].id && list[n].point == model[n].point)
            << "row " << n + 1 << ": " << list[n].id << " where 0xc004 has " << model[n].id;
        EXPECT_LE(list[n].id, 3802);
    }
    const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/preset_26_1.txt");
    ASSERT_EQ(joined(file.faults), "");
    int statedNumbers = 0;
    for (const PresetFileLine& l : file.lines) {
        const bool sw = l.value == "on" || l.value == "off", text = !l.value.empty() && l.value[0] == '"';
        if (sw || text) {
            EXPECT_EQ(l.rule, -1) << l.id;
        } else if (l.first < 0 && l.rule < 0) {
            ++statedNumbers;
        }
    }
    EXPECT_EQ(statedNumbers, 1432 - 1127);
}

// 0x1a001's list read with its fill tags after the reset: blocks copied from
// the lowest lists stating them with its values, reset values elsewhere, four
// curves drawn on the 1/49 grid between their stated points and bounds.
TEST(PresetData, WebList1a001FilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    readSources(files, {"preset_26_1", "preset_1_6", "preset_1_7_fm", "preset_1_8_fm", "preset_34_5",
                        "preset_3_11", "preset_4_3"});
    std::map<std::string, int> perTag;
    for (const PresetFileLine& l : files[0].lines)
        if (l.rule >= 0) ++perTag["R" + std::to_string(l.rule) + " " + l.donor];
    EXPECT_EQ(perTag, (std::map<std::string, int>{{"R2 preset_1_6", 5},
                                                  {"R2 preset_1_7_fm", 87},
                                                  {"R2 preset_1_8_fm", 1},
                                                  {"R2 preset_34_5", 26},
                                                  {"R2 preset_3_11", 277},
                                                  {"R2 preset_4_3", 170},
                                                  {"R4 ", 561},
                                                  {"R7 ", 803}}));
    for (size_t k = 1; k < files.size(); ++k)
        for (PresetFileLine& l : files[k].lines) l.rule = -1;
    const double q = 1.0 / 49.0;
    EXPECT_EQ(fillFaults(files, {},
                         {{"preset_26_1", 1548, q},
                          {"preset_26_1", 1275, q},
                          {"preset_26_1", 1004, q},
                          {"preset_26_1", 565, q}}),
              "");
}

// The seven FM and web lists of types 0x2007 to 0x2002 and 0x2c001: their
// counts per kind; 781 ids set by all seven (776 single parameters and five
// whole curves; the 64-point curve by six); 437 rows the same in all seven
// (229 numbers, 121 curve points, 71 switches, 16 texts) and 57 more the same
// in the six FM lists only.
TEST(PresetData, SevenListsShareTheirCommonIdsAndRows) {
    const struct {
        const char* function;
        PresetCounts counts;
    } members[] = {
        {"preset_2_7_fm", {2078, 121, 643, 34, 1280, 803}},
        {"preset_2_5_fm", {2261, 128, 753, 36, 1344, 923}},
        {"preset_2_4_fm75", {2288, 133, 776, 35, 1344, 950}},
        {"preset_2_4_fm50", {2288, 133, 776, 35, 1344, 950}},
        {"preset_2_3_fm", {2323, 138, 806, 35, 1344, 985}},
        {"preset_2_2_fm", {2458, 169, 910, 35, 1344, 1120}},
        {"preset_44_1", {3256, 308, 1555, 49, 1344, 1918}},
    };
    using Key = std::pair<int32_t, int32_t>;  // id, curve point (-1 for a plain value)
    struct Value {
        PresetOp op;
        std::string v;
        bool operator==(const Value& o) const { return op == o.op && v == o.v; }
    };
    std::vector<std::map<Key, Value>> lists;
    std::map<int32_t, int> idUse;
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        std::map<Key, Value> rows;
        std::set<int32_t> ids;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kCrossovers) continue;
            ids.insert(row.id);
            char bits[16];
            uint32_t u;
            std::memcpy(&u, &row.value, sizeof u);
            std::snprintf(bits, sizeof bits, "%08x", u);
            const std::string v = row.op == PresetOp::kText ? std::string(row.text) : std::string(bits);
            if (row.op == PresetOp::kIndexed)
                for (int32_t k = row.first; k <= row.last; ++k) rows[{row.id, k}] = {row.op, v};
            else
                rows[{row.id, -1}] = {row.op, v};
        }
        for (int32_t id : ids) ++idUse[id];
        lists.push_back(std::move(rows));
    }
    std::set<int32_t> curvesInAll;
    int single = 0;
    for (const auto& [id, n] : idUse) {
        if (n != 7) continue;
        if (lists[0].count({id, 0}))
            curvesInAll.insert(id);
        else
            ++single;
    }
    EXPECT_EQ(single, 776);
    EXPECT_EQ(curvesInAll, std::set<int32_t>({565, 1004, 1275, 1548, 1895}));
    EXPECT_EQ(idUse[2520], 6);
    auto sameIn = [&](const Key& k, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const auto it = lists[i].find(k);
            if (it == lists[i].end() || !(it->second == lists[0].at(k))) return false;
        }
        return true;
    };
    std::map<PresetOp, int> inAll;
    std::set<int32_t> fmSwitches, fmNumbers;
    std::set<int32_t> fmPoints;
    for (const auto& [k, v] : lists[0]) {
        if (sameIn(k, 7)) {
            ++inAll[v.op];
        } else if (sameIn(k, 6)) {
            if (v.op == PresetOp::kIndexed) {
                EXPECT_EQ(k.first, 1895);
                fmPoints.insert(k.second);
            } else {
                (v.op == PresetOp::kBool ? fmSwitches : fmNumbers).insert(k.first);
            }
        }
    }
    EXPECT_EQ(inAll, (std::map<PresetOp, int>{{PresetOp::kFloat, 229},
                                              {PresetOp::kIndexed, 121},
                                              {PresetOp::kBool, 71},
                                              {PresetOp::kText, 16}}));
    EXPECT_EQ(fmSwitches, std::set<int32_t>({11,   14,   105,  109,  110,  225,  226,  252,  278,
                                             351,  420,  422,  436,  437,  438,  439,  1003, 1260,
                                             1274, 1547, 1893, 2151, 2152, 2153, 2158, 2169, 2176}));
    EXPECT_EQ(fmNumbers, std::set<int32_t>({7, 205, 397, 410, 425, 444, 453, 454, 901, 1266, 2155, 2160}));
    std::set<int32_t> points;
    for (int32_t k = 117; k <= 134; ++k) points.insert(k);
    EXPECT_EQ(fmPoints, points);
}

// 0xb0002's FM table: counts per kind, each id once, each curve one run at
// its rows (counted from 1); the phase delay non-zero exactly over its bump
// and its hump, its highest value only at 53-56, every filled point within
// 1 ms of the line between its breakpoints and the bump within 0.41 ms; the
// controlled-distortion curve its 18 points; the other four curves flat.
TEST(PresetData, FmList176_2CountsCurveRunsAndDrawnCurves) {
    const PresetData* d = builtinPresetLibrary().find("preset_176_2_fm");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3249, 305, 1550, 50, 1344, 1905 + 6}));
    const std::vector<Assignment> as = assignmentsOf("preset_176_2_fm");
    ASSERT_EQ(as.size(), 3249u);
    std::map<int32_t, int> plain;
    std::map<int32_t, std::pair<int32_t, int32_t>> runs;
    std::map<int32_t, std::vector<float>> curves;
    for (size_t n = 0; n < as.size(); ++n) {
        const int32_t at = static_cast<int32_t>(n) + 1;
        if (as[n].op != PresetOp::kIndexed) {
            ++plain[as[n].id];
            continue;
        }
        std::vector<float>& points = curves[as[n].id];
        if (points.empty()) runs[as[n].id] = {at, at};
        EXPECT_EQ(runs[as[n].id].second + (points.empty() ? 0 : 1), at)
            << "curve " << as[n].id << " at " << at;
        EXPECT_EQ(as[n].point, static_cast<int32_t>(points.size())) << "curve " << as[n].id << " at " << at;
        runs[as[n].id].second = at;
        points.push_back(as[n].value);
    }
    for (const auto& [id, k] : plain) EXPECT_EQ(k, 1) << id;
    EXPECT_EQ(plain.size(), 1905u);
    const std::map<int32_t, std::pair<int32_t, int32_t>> rows = {
        {1895, {365, 620}},   {1548, {655, 910}},  {1275, {983, 1238}},
        {1004, {1288, 1543}}, {565, {2824, 3079}}, {2520, {3183, 3246}},
    };
    EXPECT_EQ(runs, rows);
    // the assignments right before each run: its switch, and between the
    // phase equaliser's switch and its run the two look-ahead values
    const std::map<int32_t, std::vector<int32_t>> before = {
        {1895, {1894, 3016, 3018}},       {1548, {1547}}, {1275, {1274}}, {1004, {1003}}, {565, {564}},
        {2520, {2584, 2585, 2586, 2587}},
    };
    for (const auto& [id, ids] : before) {
        const size_t at = static_cast<size_t>(rows.at(id).first - 1);
        ASSERT_GE(at, ids.size()) << id;
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_EQ(as[at - ids.size() + k].id, ids[k]) << "before curve " << id;
    }
    for (int32_t id : {1548, 1275, 1004, 565}) EXPECT_EQ(curves[id], std::vector<float>(256, 0.0f)) << id;

    const std::vector<float>& delay = curves[1895];
    ASSERT_EQ(delay.size(), 256u);
    const std::vector<std::pair<int32_t, float>> breakpoints = {
        {0, 0},           {32, 0},          {33, 9.591837f},  {34, 15.918367f}, {36, 24.081635f},
        {39, 25.306124f}, {44, 30.816328f}, {47, 36.938774f}, {48, 37.14286f},  {49, 40.612244f},
        {53, 41.22449f},  {62, 40.612244f}, {64, 38.163265f}, {66, 33.061222f}, {67, 22.244896f},
        {71, 12.857143f}, {82, 5.306121f},  {86, 0},          {255, 0},
    };
    for (size_t b = 0; b + 1 < breakpoints.size(); ++b) {
        const auto [p0, v0] = breakpoints[b];
        const auto [p1, v1] = breakpoints[b + 1];
        EXPECT_EQ(delay[static_cast<size_t>(p0)], v0) << p0;
        for (int32_t p = p0 + 1; p < p1; ++p) {
            const double line = v0 + (v1 - v0) * (p - p0) / static_cast<double>(p1 - p0);
            EXPECT_LE(std::fabs(delay[static_cast<size_t>(p)] - line), 1.0) << p;
        }
    }
    for (int32_t p = 0; p < 256; ++p) {
        const float v = delay[static_cast<size_t>(p)];
        const bool bump = p >= 21 && p <= 28, hump = p >= 33 && p <= 85;
        EXPECT_EQ(v != 0.0f, bump || hump) << p;
        if (bump) {
            EXPECT_LE(v, 0.41f) << p;
        }
        EXPECT_EQ(v == 41.22449f, p >= 53 && p <= 56) << p;
        EXPECT_LE(v, 41.22449f) << p;
    }
    // about 41 ms from 44 Hz to 66 Hz (points 49-62)
    for (int32_t p = 49; p <= 62; ++p) EXPECT_NEAR(delay[static_cast<size_t>(p)], 41.0, 0.5) << p;

    std::vector<float> distortion(64, 0.0f);
    const struct {
        int32_t first, last;
        float value;
    } bumpPoints[] = {
        {9, 9, 0.9338522f},   {10, 10, 1.1673152f}, {11, 11, 2.1011674f}, {12, 13, 5.7898836f},
        {14, 14, 5.976654f},  {15, 19, 6.0700393f}, {20, 20, 5.883269f},  {21, 21, 5.743191f},
        {22, 22, 5.603113f},  {23, 23, 4.996109f},  {24, 24, 3.4552531f}, {25, 25, 2.3346305f},
        {26, 26, 1.1206226f},
    };
    for (const auto& b : bumpPoints)
        for (int32_t p = b.first; p <= b.last; ++p) distortion[static_cast<size_t>(p)] = b.value;
    EXPECT_EQ(curves[2520], distortion);
}

// Family-3 lists: counts per kind, and the ids and
// switches on and off as their descriptions list them.
TEST(PresetData, FamilyThreeShortListsCountsIdsAndSwitches) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
        const char* ids;      // the scalar ids
        const char* on;
        const char* off;
    } members[] = {
        {"preset_3_2",
         {2263, 126, 760, 33, 1344, 925},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2731, 2745, 2747-2754, 2758-2767, 2769-2779, 2781-2785",
         "10-11, 14, 25, 87, 90-91, 98, 213, 227, 252-253, 257, 278, 290, 334, 337, 339, "
         "349, 351, 363, 365, 367, 376-377, 381, 404, 407, 420, 431, 436-440, 539-540, "
         "548-549, 560, 564, 828, 1003, 1260, 1270, 1274, 1546-1547, 1884, 1893, 2176, "
         "2314-2322, 2455, 2518, 2584, 2593, 2728, 2769, 2781",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 204, 206, 212, 225-226, 231, 242, 244-245, "
         "262, 276, 281-282, 287, 313-314, 330, 340, 356, 370, 389, 408, 543, 550, 561, "
         "1261, 1271, 1806, 1808, 1810-1818, 1894, 2177, 2608, 2611, 2745, 2748, 2758, "
         "2770, 2782-2783, 2785"},
        {"preset_3_4",
         {2230, 119, 734, 33, 1344, 892},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2732, 2745",
         "10-11, 14, 25, 87, 90-91, 98, 213, 252-253, 257, 278, 290, 334, 337, 339, 349, "
         "351, 363, 365, 367, 376-377, 381, 404, 420, 431, 436-440, 539-540, 548-549, 564, "
         "828, 1003, 1260, 1270, 1274, 1546-1547, 1884, 1893, 2176, 2314-2322, 2455, 2518, "
         "2593, 2728, 2732",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 204, 206, 212, 225-227, 231, 242, 244-245, "
         "262, 276, 281-282, 287, 313-314, 330, 340, 356, 370, 389, 407-408, 543, 550, "
         "560-561, 1261, 1271, 1806, 1808, 1810-1818, 1894, 2177, 2584, 2608, 2611, 2745"},
        {"preset_3_3",
         {2230, 119, 734, 33, 1344, 892},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2732, 2745",
         "10-11, 14, 25, 87, 90-91, 98, 213, 225, 227, 242, 244, 253, 257, 278, 290, 330, "
         "334, 337, 339, 349, 351, 363, 367, 376-377, 381, 404, 407-408, 420, 431, "
         "436-439, 539-540, 548-549, 560, 564, 828, 1003, 1260, 1270, 1274, 1546-1547, "
         "1884, 1893, 2176, 2314-2322, 2455, 2593, 2728, 2732",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 204, 206, 212, 226, 231, 245, 252, 262, "
         "276, 281-282, 287, 313-314, 340, 356, 365, 370, 389, 440, 543, 550, 561, 1261, "
         "1271, 1806, 1808, 1810-1818, 1894, 2177, 2518, 2584, 2608, 2611, 2745"},
        {"preset_3_10",
         {3080, 257, 1432, 47, 1344, 1742},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2731, 2745, 2747-2754, 2758-2767, 2770-2779, 2782-2785, 2800-2817, "
         "2820-2826, 2828, 2831-2836, 2838-2840, 2842-2845, 2856-2858, 2868, 2880-2889, "
         "2891-2899, 2901-2909, 2911-2919, 2921-2929, 2931-2939, 2941-2949, 2951-2959, "
         "2961-2969, 2981-2989, 2991-2999, 3001-3002, 3011-3016, 3018-3026, 3028, "
         "3030-3049, 3051-3059, 3061-3069, 3071-3079, 3081-3089, 3091-3099, 3101-3109, "
         "3111-3119, 3121-3129, 3131-3139, 3151-3159, 3161-3169, 3171-3179, 3181-3188, "
         "3191, 3193-3196, 3198-3215, 3217-3225, 3227-3235, 3237-3245, 3247-3255, "
         "3257-3265, 3267-3275, 3277-3285, 3287-3295, 3297-3305, 3307-3315, 3317-3325, "
         "3327-3335, 3337-3345, 3347-3355, 3357-3365, 3367-3375, 3377-3385, 3387-3395, "
         "3397-3405, 3407-3415, 3417-3425, 3427-3435, 3438-3445, 3447-3454, 3457-3465, "
         "3467-3475, 3477-3485, 3487-3495, 3497-3505, 3507-3515, 3517-3525, 3527-3535, "
         "3537-3545, 3547-3555, 3567-3575, 3577-3585, 3597-3605, 3607-3615, 3617-3625, "
         "3627-3635, 3637-3645, 3647-3655, 3657-3665, 3667-3675, 3677-3685, 3687-3695, "
         "3698-3699, 3703-3704, 3706, 3709-3734, 3736-3744, 3746-3754, 3756-3764, "
         "3766-3774, 3776-3784, 3786-3795, 3802",
         "10-11, 14, 25, 87, 90-91, 98, 225, 227, 252, 276, 278, 290, 334, 337, 349, 351, "
         "363, 367, 376-377, 381, 389, 404, 420, 431, 438-439, 539-540, 548-549, 564, 828, "
         "1003, 1271, 1274, 1546-1547, 1884, 1893-1894, 2314-2322, 2593, 2748, 2770, 2782, "
         "2800, 2833, 2880, 2981-2989, 2991-2999, 3002, 3015, 3036, 3182, 3191, 3195, "
         "3202, 3567-3575, 3577-3585, 3687-3692, 3746-3754, 3756-3764, 3766-3774, "
         "3776-3784, 3786-3789",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 204, 206, 212-213, 226, 231, 242, 244-245, "
         "253, 257, 262, 281-282, 287, 313-314, 330, 339-340, 356, 365, 370, 407-408, "
         "436-437, 440, 543, 550, 560-561, 1260-1261, 1270, 1806, 1808, 1810-1818, "
         "2176-2177, 2455, 2518, 2584, 2608, 2611, 2728, 2745, 2758, 2783, 2785, 2801, "
         "2834, 2839-2840, 2858, 2868, 3019, 3030, 3131-3139, 3199, 3377-3385, 3647-3655, "
         "3693-3695, 3706, 3715"},
        {"preset_3_1",
         {2261, 124, 760, 33, 1344, 923},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2731, 2745, 2747-2754, 2758-2767, 2770-2779, 2782-2785",
         "10-11, 14, 25, 87, 90-91, 98, 204, 213, 227, 252-253, 257, 278, 290, 334, 339, "
         "349, 351, 363, 365, 367, 376-377, 381, 407-408, 420, 431, 436-439, 539-540, "
         "548-549, 564, 828, 1003, 1260, 1270, 1274, 1546-1547, 1808, 1884, 1893, 2176, "
         "2314-2322, 2518, 2593, 2728, 2748, 2770",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 206, 212, 225-226, 231, 242, 244-245, 262, "
         "276, 281-282, 287, 313-314, 330, 337, 340, 356, 370, 389, 404, 440, 543, 550, "
         "560-561, 1261, 1271, 1806, 1810-1818, 1894, 2177, 2455, 2584, 2608, 2611, 2745, "
         "2758, 2782-2783, 2785"},
        {"preset_3_6",
         {2303, 131, 794, 34, 1344, 965},
         "6-8, 10-25, 27, 29-85, 87-95, 97-100, 105-107, 204-206, 212-215, 218-231, "
         "242-245, 247-262, 270-271, 274, 276-292, 294, 311-334, 337-344, 349-387, 389, "
         "394-400, 404-411, 419-420, 431-433, 436-449, 455-456, 465-468, 529, 539-540, "
         "543, 545-564, 821-824, 826, 828-831, 833-841, 853-861, 863-871, 873-881, "
         "883-891, 893-901, 903-911, 913-921, 923-931, 933-941, 943-951, 953-961, 963-971, "
         "984-991, 993-1000, 1003, 1260-1274, 1531-1533, 1546-1547, 1804-1818, 1820-1828, "
         "1830-1838, 1840-1848, 1850-1864, 1866-1875, 1877-1882, 1884-1885, 1887-1888, "
         "1890-1891, 1893-1894, 2176-2182, 2204-2212, 2215-2222, 2224-2231, 2234-2242, "
         "2244-2252, 2254-2262, 2264-2272, 2274-2282, 2314-2322, 2324-2332, 2334-2342, "
         "2344-2352, 2354-2362, 2364-2372, 2374-2382, 2404-2412, 2414-2422, 2424-2432, "
         "2434-2442, 2444-2452, 2455-2468, 2470-2478, 2480, 2493-2503, 2505-2515, "
         "2517-2518, 2584-2587, 2593-2594, 2608-2611, 2613-2629, 2631-2639, 2641-2649, "
         "2651-2659, 2661-2669, 2671-2679, 2681-2689, 2691-2699, 2701-2711, 2716-2726, "
         "2728-2731, 2745, 2747-2754, 2758-2767, 2770-2779, 2782-2785, 2800-2817, "
         "2820-2826, 2828, 2831-2836, 2838-2840, 2842-2845, 2856-2858",
         "10-11, 14, 25, 87, 90-91, 98, 227, 252-253, 257, 290, 334, 339, 349, 351, 363, "
         "367, 376-377, 381, 389, 404, 407-408, 420, 431, 438-439, 539-540, 543, 548-549, "
         "560, 564, 828, 1003, 1260, 1270, 1274, 1546-1547, 1808, 1884, 1893, 2176, "
         "2314-2322, 2455, 2593, 2611, 2728, 2748, 2770, 2782, 2800, 2833",
         "12, 15-16, 33-34, 88-89, 92, 105-106, 204, 206, 212-213, 225-226, 231, 242, "
         "244-245, 262, 276, 278, 281-282, 287, 313-314, 330, 337, 340, 356, 365, 370, "
         "436-437, 440, 550, 561, 1261, 1271, 1806, 1810-1818, 1894, 2177, 2518, 2584, "
         "2608, 2745, 2758, 2783, 2785, 2801, 2834, 2839-2840, 2858"},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        std::set<int32_t> ids, on, off;
        std::map<int32_t, int32_t> points;
        for (const Assignment& a : assignmentsOf(m.function)) {
            if (a.op == PresetOp::kIndexed) {
                ++points[a.id];
                continue;
            }
            EXPECT_TRUE(ids.insert(a.id).second) << m.function << " sets " << a.id << " twice";
            if (a.op == PresetOp::kBool) (a.value != 0.0f ? on : off).insert(a.id);
        }
        EXPECT_EQ(ids, idRanges(m.ids)) << m.function;
        EXPECT_EQ(on, idRanges(m.on)) << m.function;
        EXPECT_EQ(off, idRanges(m.off)) << m.function;
        EXPECT_EQ(points, (std::map<int32_t, int32_t>{
                              {1548, 256}, {1275, 256}, {1004, 256}, {1895, 256}, {565, 256}, {2520, 64}}))
            << m.function;
    }
}

// The lists of 0x1d003 and its sister: their counts per kind, the curves,
// 3812 set twice (the second time as the very last row, marked as a repeat),
// and the orders their sections are described in.
TEST(PresetData, Lists1d003CountsOrdersAndTheClosingRepeat) {
    const struct {
        const char* function;
        PresetCounts counts;  // distinct ids include the six curves
        bool closingRepeat;
    } members[] = {
        {"preset_29_3", {3207, 288, 1526, 49, 1344, 1868}, true},
        {"preset_29_1", {3206, 287, 1526, 49, 1344, 1868}, false},
    };
    // Orders the descriptions give; `whole`: the ids follow each other without another between.
    const StatedOrder orders[] = {
        {"declipper",
         {351, 356, 1546, 353, 352, 367, 363, 366, 368, 369, 375, 354, 355, 358, 365, 357, 386, 387,
          359, 360, 376,  361, 377, 362, 364, 381, 380, 373, 374, 371, 372, 370, 382, 383, 384, 385},
         true},
        {"dequantizer", {3030, 3031, 3034, 3035, 3033, 3032, 3802}, true},
        {"delossifier",
         {2782, 2783, 2784, 2785, 3961, 3962, 3971, 3972, 4000, 3980, 3974, 3975, 3976, 3977, 3973, 3970},
         false},
        {"delossifier head", {2782, 3960, 2783}, true},
        {"noise gate", {11, 12, 13, 218, 219, 220, 221, 222, 223, 224}, true},
        {"fm hiss and levels", {313, 314, 315, 316, 317, 318, 319, 6, 7, 540}, true},
        {"stereo", {225, 17, 18, 227, 242, 231, 228, 229, 230, 226, 15, 16, 23, 19, 22, 21, 20, 24}, true},
        {"stereo delay",
         {2800, 2801, 2803, 2802, 2804, 2805, 2806, 2813, 2814, 2815, 2816, 2817, 2826, 2828, 2831,
          2832, 2822, 2823, 2824, 2821, 2825, 2808, 2809, 2812, 2810, 2811, 2807, 2820, 543,  97},
         true},
        {"AGC speeds, curve, power bass and highs",
         {29, 31, 256, 30, 32, 378, 1547, 1548, 2728, 2754},
         false},
        {"vezo ruva head", {3915, 3940, 3950}, true},
        {"old multiband head",
         {33, 34, 91, 92, 90, 85, 290, 405, 455, 456, 406, 334, 331, 87, 88, 89, 93, 94, 95},
         true},
        {"multiband compressor 5 head",
         {3182, 3943, 3183, 3184, 3185, 3186, 3187, 3188, 3191, 3193, 3194, 3195, 3196,
          3812, 3793, 3794, 3795, 3198, 3199, 3200, 3201, 3202, 3203, 3204, 3205, 3206},
         true},
        {"singleband compressor, lossy output, final limiter",
         {281, 282, 287, 283,  284,  285, 286, 288, 447, 448, 289,
          10,  278, 279, 3941, 3942, 105, 106, 107, 206, 204, 205},
         true},
        {"clipper",
         {539, 8,    3936, 349,  2833, 2834, 2840, 2835, 2836, 2856, 2838, 2842, 2843, 2839, 441,  442, 2845,
          212, 213,  214,  215,  419,  468,  3036, 3814, 3818, 3824, 436,  437,  438,  439,  3815, 397, 389,
          404, 280,  3820, 420,  2858, 3001, 3002, 545,  546,  826,  547,  440,  2880, 409,  395,  396, 311,
          294, 3828, 394,  398,  399,  2844, 449,  400,  410,  443,  3819, 465,  466,  467,  445,  446, 312,
          292, 411,  548,  2518, 3832, 3833, 3831, 3829, 3830, 2584, 2585, 2586, 2587, 2520},
         true},
    };
    for (const auto& m : members) {
        const PresetData* d = builtinPresetLibrary().find(m.function);
        ASSERT_NE(d, nullptr) << m.function;
        EXPECT_EQ(countsOf(*d),
                  std::vector<int32_t>({m.counts.assignments, m.counts.booleans, m.counts.numbers,
                                        m.counts.texts, m.counts.points, m.counts.ids}))
            << m.function;
        std::map<int32_t, int> uses;
        std::map<int32_t, int32_t> points;
        std::vector<int32_t> order;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (row.op == PresetOp::kIndexed) {
                if (points[row.id] == 0) order.push_back(row.id);
                points[row.id] += row.last - row.first + 1;
                continue;
            }
            if (uses[row.id]++ == 0) order.push_back(row.id);
            EXPECT_EQ(row.repeat, uses[row.id] > 1) << m.function << " " << row.id;
        }
        EXPECT_EQ(points, (std::map<int32_t, int32_t>{
                              {1548, 256}, {1275, 256}, {1004, 256}, {1895, 256}, {565, 256}, {2520, 64}}))
            << m.function;
        std::set<int32_t> twice;
        for (const auto& [id, n] : uses)
            if (n > 1) twice.insert(id);
        EXPECT_EQ(twice, m.closingRepeat ? std::set<int32_t>{3812} : std::set<int32_t>{}) << m.function;
        const PresetRow& last = d->rows[d->count - 1];
        if (m.closingRepeat) {
            EXPECT_EQ(last.id, 3812) << m.function;
            EXPECT_EQ(last.op, PresetOp::kBool) << m.function;
            EXPECT_EQ(last.value, 1.0f) << m.function;
        }
        EXPECT_EQ(order.front(), 2868) << m.function;
        EXPECT_EQ(orderFaults(order, orders), "") << m.function;
        // the single-band compressor's values run as its description lists them
        const std::vector<int32_t> sb2 = {
            1887, 1888, 551,  823,  552,  557,  555,  3022, 3020, 3021, 3037, 2458, 558,  3698, 2506, 2702,
            554,  3025, 3023, 3024, 3038, 3026, 824,  2459, 2494, 2717, 3703, 3704, 556,  3028, 821,  553,
            559,  3039, 3040, 1878, 1807, 1855, 1852, 1853, 562,  563,  2617, 2618, 2619, 2620};
        std::vector<int32_t> sb2Order;
        for (int32_t id : order)
            if (std::find(sb2.begin(), sb2.end(), id) != sb2.end()) sb2Order.push_back(id);
        EXPECT_EQ(sb2Order, sb2) << m.function;
    }
    // the sister list runs as 0x1d003 does, row by row, without the closing repeat
    const PresetData* a = builtinPresetLibrary().find("preset_29_3");
    const PresetData* b = builtinPresetLibrary().find("preset_29_1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->count + 1, a->count);
    for (int32_t r = 0; r < b->count; ++r) {
        const PresetRow& x = a->rows[r];
        const PresetRow& y = b->rows[r];
        EXPECT_EQ(std::vector<int32_t>({static_cast<int32_t>(x.op), x.id, x.first, x.last}),
                  std::vector<int32_t>({static_cast<int32_t>(y.op), y.id, y.first, y.last}))
            << "row " << r;
    }
}

// The list of 0x2b001: its counts per kind, its rows slot by slot those of
// the 3256-slot list of 0x20003, and the orders its sections are described in
// (the "Hear" switches and the BS412 block in their places).
TEST(PresetData, List2b001CountsOrdersAndTheSlotListRows) {
    const PresetData* d = builtinPresetLibrary().find("preset_43_1");
    const PresetData* slots = builtinPresetLibrary().find("preset_32_3");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3256, 308, 1555, 49, 1344, 1918}));
    ASSERT_EQ(d->count, slots->count);
    for (int32_t r = 0; r < d->count; ++r) {
        const PresetRow& x = slots->rows[r];
        const PresetRow& y = d->rows[r];
        EXPECT_EQ(std::vector<int32_t>({static_cast<int32_t>(x.op), x.id, x.first, x.last}),
                  std::vector<int32_t>({static_cast<int32_t>(y.op), y.id, y.first, y.last}))
            << "row " << r;
    }
    std::vector<int32_t> order;
    std::set<int32_t> seen;
    for (int32_t r = 0; r < d->count; ++r)
        if (seen.insert(d->rows[r].id).second) order.push_back(d->rows[r].id);
    // `whole`: the ids follow each other without another between
    const StatedOrder orders[] = {
        {"first", {2868, 351, 4044}, true},
        {"declipper",
         {351, 4044, 356, 1546, 353, 352, 367, 363, 366, 368, 369, 375, 354, 355, 358, 365, 357, 386, 387,
          359, 360,  376, 361,  377, 362, 364, 381, 380, 373, 374, 371, 372, 370, 382, 383, 384, 385},
         true},
        {"dequantizer", {3030, 4045, 3031, 3034, 3035, 3033, 3032, 3802}, true},
        {"delossifier",
         {2782, 3960, 2783, 4046, 2784, 2785, 3961, 3962, 4047, 3971, 3972, 4000, 3980, 3974, 3975, 3976,
          3977, 3973, 3970},
         true},
        {"noise gate", {11, 12, 4048, 13, 218, 219, 220, 221, 222, 223, 224}, true},
        {"fm hiss, bs412 and levels",
         {313, 314, 315, 316, 317, 318, 319, 424, 426, 450, 451, 452, 430, 427, 428, 429, 3951, 6, 7, 540},
         true},
        {"phase rotator", {4102, 257, 4095}, true},
        {"phase rotator values", {257, 2455, 258, 259, 260, 261, 332, 333}, false},
        {"phase equalizer", {1894, 4096, 3016, 3018, 1895}, true},
    };
    EXPECT_EQ(order.front(), 2868);
    EXPECT_EQ(orderFaults(order, orders), "");
}

// The web list of 0x19002: its counts per kind, each id once, the two
// multiband compressors' runs holding every stored setting of the ranges
// its description names (the element families kept out of the settings
// file assigned nowhere), the sections it leaves out, and the orders its
// sections are described in.
TEST(PresetData, List19002CountsIdsAndOrders) {
    const PresetData* d = builtinPresetLibrary().find("preset_25_2");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({3107, 265, 1451, 47, 1344, 1769}));
    std::set<int32_t> ids, beyond;
    std::vector<int32_t> order;
    std::map<int32_t, int32_t> points;
    for (const Assignment& a : assignmentsOf("preset_25_2")) {
        if (a.op == PresetOp::kIndexed) {
            if (points[a.id]++ == 0) order.push_back(a.id);
            continue;
        }
        EXPECT_TRUE(ids.insert(a.id).second) << a.id << " set twice";
        order.push_back(a.id);
    }
    for (int32_t r = 0; r < d->count; ++r)
        if (d->rows[r].beyondRange) beyond.insert(d->rows[r].id);
    EXPECT_EQ(beyond, (std::set<int32_t>{901}));
    EXPECT_EQ(points, (std::map<int32_t, int32_t>{
                          {1548, 256}, {1275, 256}, {1004, 256}, {1895, 256}, {565, 256}, {2520, 64}}));
    PresetRig rig;
    const struct {
        const char* section;
        const char* ranges;
        size_t count;
        std::set<int32_t> notStored;
    } runs[] = {
        {"Multiband Compressor 3", "828-1000, 1804-1893, 2460-2779, 2881-2999, 3011-3181, 3597-3811", 592,
         idRanges("2735-2743")},
        {"Multiband Compressor 5",
         "3182-3465, 3467-3585, 3607-3625, 3657-3695, 3736-3744, 3766-3784, 3793-3795, 3812",
         437,
         {3197}},
    };
    for (const auto& run : runs) {
        std::set<int32_t> stored, unstored, assigned;
        for (int32_t id : idRanges(run.ranges)) {
            const Param* p = rig.list().find(id);
            if (p == nullptr || std::strcmp(p->sectionName(), run.section) != 0) continue;
            (p->getStored() ? stored : unstored).insert(id);
        }
        for (int32_t id : ids)
            if (std::strcmp(rig.list().find(id)->sectionName(), run.section) == 0) assigned.insert(id);
        EXPECT_EQ(assigned, stored) << run.section;
        EXPECT_EQ(assigned.size(), run.count) << run.section;
        EXPECT_EQ(unstored, run.notStored) << run.section;
    }
    // what it leaves out: spectral balance compensation of both compressors, the
    // second one's combining switch, the "Hear" and window settings, BS412, Vezo
    // Ruva, Zodudiro Vevad, most of the delossifier and the FM lossy output
    for (int32_t id : idRanges("424, 426-430, 450-452, 3951, 2734, 3848-3878, 3880-3910, 3943, 4021-4056, "
                               "3915-3916, 3918-3926, 3928-3935, 3940, 3950, 4103, 3953-3954, 3956-3959, "
                               "3964-3969, 3994-3995, 4018-4019, 4104, 3960-3962, 3970-3977, 3980, 4000, "
                               "4095-4096, 4100, 4102, 3936, 3941-3942, 435, 2588-2589"))
        EXPECT_EQ(ids.count(id), 0u) << id;
    // Orders the description gives; `whole`: the ids follow each other without another between.
    std::vector<int32_t> mb3Coupling, mb5Coupling;
    for (int32_t b = 0; b < 9; ++b) {
        for (int32_t c = 0; c < 9; ++c) mb3Coupling.push_back(2881 + 10 * b + c);
        mb3Coupling.push_back(2981 + b);
        mb3Coupling.push_back(2991 + b);
        for (int32_t c = 0; c < 9; ++c) mb5Coupling.push_back(3467 + 10 * b + c);
        mb5Coupling.push_back(3567 + b);
        mb5Coupling.push_back(3577 + b);
    }
    mb5Coupling.push_back(98);  // the output filter follows
    const StatedOrder orders[] = {
        {"dehummer, 2878 last",
         {2868, 2869, 2879, 2870, 2871, 2873, 2874, 2877, 2875, 2876, 2878, 351},
         true},
        {"declipper",
         {351, 356, 1546, 353, 352, 367, 363, 366, 368, 369, 375, 354, 355, 358, 365, 357, 386, 387,
          359, 360, 376,  361, 377, 362, 364, 381, 380, 373, 374, 371, 372, 370, 382, 383, 384, 385},
         true},
        {"dequantizer and delossifier",
         {3030, 3031, 3034, 3035, 3033, 3032, 3802, 2782, 2783, 2784, 2785},
         true},
        {"noise gate, fm hiss and levels",
         {11, 12, 13, 218, 219, 220, 221, 222, 223, 224, 313, 314, 315, 316, 317, 318, 319, 6, 7, 540},
         true},
        {"multiband compressor 3 coupling", mb3Coupling, true},
        {"old multiband head",
         {33, 34, 91, 92, 90, 85, 290, 405, 455, 456, 406, 334, 331,
          87, 88, 89, 93, 94, 95, 320, 75,  35,  45,  55,  65,  321},
         true},
        {"multiband compressor 5 head",
         {3182, 3183, 3184, 3185, 3186, 3187, 3188, 3191, 3193, 3194, 3195, 3196, 3812,
          3793, 3794, 3795, 3198, 3199, 3200, 3201, 3202, 3203, 3204, 3205, 3206},
         true},
        {"multiband compressor 5 coupling, last", mb5Coupling, true},
        {"singleband compressor, lossy output, final limiter",
         {564, 565, 281, 282, 287, 283, 284, 285, 286, 288, 447, 448,
          289, 10,  278, 279, 105, 106, 107, 206, 204, 205, 539},
         true},
        {"clipper",
         {539,  8,    349,  2833, 2834, 2840, 2835, 2836, 2856, 2838, 2842, 2843, 2839, 441,  442,
          2845, 262,  212,  213,  214,  215,  419,  468,  3036, 3814, 3818, 3824, 436,  437,  438,
          439,  3815, 397,  389,  404,  280,  3820, 420,  2858, 3001, 3002, 545,  546,  826,  547,
          440,  2880, 409,  395,  396,  311,  294,  3828, 394,  398,  399,  2844, 449,  400,  410,
          443,  3819, 465,  466,  467,  445,  446,  312,  292,  411,  548,  2518, 3832, 3833, 3831,
          3829, 3830, 2584, 2585, 2586, 2587, 2520, 434,  2164, 2590, 3813},
         true},
    };
    EXPECT_EQ(orderFaults(order, orders), "");
    EXPECT_EQ(order.front(), 2868);
    EXPECT_EQ(order.back(), 3813);
}

// The list of 0x3009: its counts per kind, the switches on and off and the
// texts as its description gives them, the elements it leaves out, and the
// orders its sections are described in.
TEST(PresetData, List3009CountsSwitchesAndOrders) {
    const PresetData* d = builtinPresetLibrary().find("preset_3_9");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(countsOf(*d), std::vector<int32_t>({2429, 159, 892, 34, 1344, 1091}));
    std::set<int32_t> ids, on, off, texts, beyond;
    std::vector<int32_t> order;
    std::map<int32_t, int32_t> points;
    for (const Assignment& a : assignmentsOf("preset_3_9")) {
        if (a.op == PresetOp::kIndexed) {
            if (points[a.id]++ == 0) order.push_back(a.id);
            continue;
        }
        EXPECT_TRUE(ids.insert(a.id).second) << a.id << " set twice";
        order.push_back(a.id);
        if (a.op == PresetOp::kBool) (a.value != 0.0f ? on : off).insert(a.id);
        if (a.op == PresetOp::kText) texts.insert(a.id);
    }
    for (int32_t r = 0; r < d->count; ++r)
        if (d->rows[r].beyondRange) beyond.insert(d->rows[r].id);
    EXPECT_EQ(on, idRanges("10-11, 14, 25, 87, 90-91, 98, 105, 213, 244, 252, 257, 278, 290, 334, 337, 339, "
                           "349, 363, 367, 376-377, 381, 404, 407-408, 420, 431, 438-440, 539-540, 548-549, "
                           "564, 828, 1003, 1260, 1270, 1274, 1546, 1808, 1884, 1893, 2314-2322, 2455, "
                           "2589, 2593, 2611, 2728, 2748, 2770, 2782, 2800, 2833, 2839, 2880, 2981-2989, "
                           "2991-2999, 3002"));
    EXPECT_EQ(off, idRanges("12, 15-16, 33-34, 88-89, 92, 106, 204, 206, 212, 225-227, 231, 242, 245, 253, "
                            "262, 276, 281-282, 287, 313-314, 330, 340, 351, 356, 365, 370, 389, 434, "
                            "436-437, 543, 550, 560-561, 1261, 1271, 1547, 1806, 1810-1818, 1894, "
                            "2176-2177, 2518, 2584, 2588, 2608, 2745, 2758, 2783, 2785, 2801, 2834, 2840, "
                            "2858, 2868-2869, 2879, 3015, 3019"));
    EXPECT_EQ(texts, idRanges("243, 371, 379, 822, 873-881, 1532, 2244-2252, 2344-2352, 2594, 2835"));
    EXPECT_EQ(beyond, (std::set<int32_t>{900, 901}));
    EXPECT_EQ(points, (std::map<int32_t, int32_t>{
                          {1548, 256}, {1275, 256}, {1004, 256}, {1895, 256}, {565, 256}, {2520, 64}}));
    // the sections it has no values for, and the settings of its sections it does not assign
    for (int32_t id : idRanges("2194-2202, 2769, 2878, 3020-3026, 3028, 3030-3035, 3036-3040, 3041-3129, "
                               "3151-3179, 3181-3465, 3467-3585, 3597-3605, 3607-3625, 3627-3645, "
                               "3647-3655, 3657-3695, 3698-3699, 3703-3704, 3706, 3709-3725, 3726-3734, "
                               "3736-3744, 3766-3784, 3786-3795, 3802, 3811-3815, 3818-3820, 3824, "
                               "3828-3833, 3848-3878, 3880-3910, 3915-3926, 3928-3936, 3940-3943, 3950-3951, "
                               "3953-3954, 3956-3962, 3964-3977, 3980, 3994-3995, 4000, 4005-4006, "
                               "4018-4019, 4043-4056, 4100, 4103-4104, 424, 426-430, 450-452"))
        EXPECT_EQ(ids.count(id), 0u) << id;
    // Orders the description gives; `whole`: the ids follow each other without another between.
    const StatedOrder orders[] = {
        {"dehummer", {2868, 2869, 2879, 2870, 2871, 2873, 2874, 2877, 2875, 2876}, true},
        {"declipper",
         {351, 356, 1546, 353, 352, 367, 363, 366, 368, 369, 375, 354, 355, 358, 365, 357, 386, 387,
          359, 360, 376,  361, 377, 362, 364, 381, 380, 373, 374, 371, 372, 370, 382, 383, 384, 385},
         true},
        {"delossifier", {2782, 2783, 2784, 2785}, true},
        {"noise gate", {11, 12, 13, 218, 219, 220, 221, 222, 223, 224}, true},
        {"levels", {6, 7, 540}, true},
        {"phase rotator", {257, 2455, 258, 259, 260, 261, 332, 333}, true},
        {"phase equalizer", {1894, 3016, 3018, 1895}, true},
        {"AGC speeds, curve, power bass and highs",
         {29, 31, 256, 30, 32, 378, 1547, 1548, 2728, 2754},
         false},
        {"bass AGC", {340, 341, 342, 343, 344}, true},
        {"stereo",
         {14, 225, 17, 18, 227, 242, 231, 228, 229, 230, 226, 15, 16, 23, 19, 22, 21, 20, 24},
         true},
        {"stereo delay",
         {2800, 2801, 2803, 2802, 2804, 2805, 2806, 2813, 2814, 2815, 2816, 2817, 2826, 2828, 2831,
          2832, 2822, 2823, 2824, 2821, 2825, 2808, 2809, 2812, 2810, 2811, 2807, 2820, 543,  97},
         true},
        {"old multiband head",
         {33, 34, 91, 92, 90, 85, 290, 405, 455, 456, 406, 334, 331,
          87, 88, 89, 93, 94, 95, 320, 75,  35,  45,  55,  65,  321},
         true},
        {"singleband compressor 2",
         {549,  550,  1887, 1888, 553, 555,  554,  824,  2458, 2459, 2494, 2717, 551,
          823,  552,  557,  556,  558, 2702, 559,  822,  821,  1878, 2506, 1806, 1807,
          1855, 1852, 1853, 562,  563, 2617, 2618, 2619, 2620, 560,  561,  564,  565},
         true},
        {"singleband compressor, lossy output, final limiter",
         {281, 282, 287, 283, 284, 285, 286, 288, 447, 448, 289, 10, 278, 279, 105, 106, 107, 206, 204, 205},
         true},
        {"clipper",
         {539,  8,   349,  2833, 2834, 2840, 2835, 2836, 2856, 2838, 2842, 2843, 2839, 441,  442,
          2845, 262, 212,  213,  214,  215,  419,  468,  436,  437,  438,  439,  397,  389,  404,
          280,  420, 2858, 3001, 3002, 545,  546,  826,  547,  440,  2880, 409,  395,  396,  311,
          294,  394, 398,  399,  2844, 449,  400,  410,  443,  465,  466,  467,  445,  446,  312,
          292,  411, 548,  2518, 2584, 2585, 2586, 2587, 2520, 434,  435,  2164, 2588, 2589, 2590},
         true},
    };
    EXPECT_EQ(orderFaults(order, orders), "");
    EXPECT_EQ(order.front(), 2868);
    EXPECT_EQ(order.back(), 2590);
}

// Lists whose descriptions have the automatic coupling rows hold what the
// stage computes: every entry of a row it computes (automatic switch on, band
// within the band count) is either stated and agrees with the computation
// from the list's own values, or filled by it (R8); where a description names
// the largest entry off the diagonal, that entry is the largest.
TEST(PresetData, AutomaticCouplingRowsHoldTheComputedCoupling) {
    const struct {
        const char* function;
        bool second;  // Multiband Compressor 5's matrix as well
        size_t computed, filled;
        int32_t largest;  // 0: none named
    } lists[] = {
        {"preset_29_3", false, 0, 0, 0},     {"preset_29_1", false, 36, 0, 0},
        {"preset_3_9", false, 54, 53, 2926}, {"preset_43_1", false, 54, 53, 2926},
        {"preset_35_1", true, 99, 64, 0},    {"preset_25_2", false, 72, 0, 0},
    };
    for (const auto& c : lists) {
        const PresetFile f = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + c.function + ".txt");
        ASSERT_EQ(joined(f.faults), "") << c.function;
        std::map<int32_t, double> rows = automaticCoupling(f, kMultiband3Coupling);
        if (c.second) rows.merge(automaticCoupling(f, kMultiband5Coupling));
        EXPECT_EQ(rows.size(), c.computed) << c.function;
        size_t filled = 0;
        for (const PresetFileLine& l : f.lines) {
            const auto it = rows.find(l.id);
            if (it == rows.end() || l.repeat) continue;
            if (l.rule >= 2) {
                EXPECT_EQ(l.rule, 8) << c.function << ":" << l.line;
                ++filled;
            }
            const double v = std::strtod(l.value.c_str(), nullptr);
            EXPECT_NEAR(v, it->second, 1e-6 * it->second + 1e-9)
                << c.function << ":" << l.line << " " << l.id;
        }
        EXPECT_EQ(filled, c.filled) << c.function;
        if (c.largest == 0) continue;
        int32_t top = 0;
        for (const auto& [id, v] : rows) {
            const int32_t row = (id - 2881) / 10, column = (id - 2881) % 10;
            if (row != column && (top == 0 || v > rows[top])) top = id;
        }
        EXPECT_EQ(top, c.largest) << c.function;
    }
}

// The same lists' fills: R4/R5 at the reset, R1/R2 copies of stated
// source lines, filled curve points on their steps and equal where they share
// a whole-Hz frequency, 0x3004's two compressor curves as 0x3002's, 0x3003's
// band families within their bounds and reaching both, and what the other
// family-3 descriptions state about these lists.
TEST(PresetData, FamilyThreeShortListsFilledValuesFollowTheirRules) {
    std::vector<PresetFile> files;
    // the family's lists come first, then the sources of their blocks
    readSources(files,
                {"preset_3_2",     "preset_3_4",    "preset_3_3",    "preset_3_10",   "preset_3_1",
                 "preset_3_6",     "preset_1_6",    "preset_1_7",    "preset_1_7_fm", "preset_2_1",
                 "preset_2_3",     "preset_2_5_fm", "preset_2_6",    "preset_2_9_fm", "preset_1_8_fm",
                 "preset_3_10_fm", "preset_3_1_fm", "preset_1_9_fm", "preset_2_4",    "preset_21_2_fm"});
    // Every line copied from a source is stated there; the sources' own
    // fills are checked elsewhere.
    const size_t lists = 6;
    for (size_t s = lists; s < files.size(); ++s) {
        std::map<std::pair<int32_t, int32_t>, int32_t> rule;
        for (const PresetFileLine& d : files[s].lines) rule[{d.id, d.first}] = d.rule;
        for (size_t f = 0; f < lists; ++f)
            for (const PresetFileLine& l : files[f].lines)
                if (l.rule == 2 && l.donor == files[s].function) {
                    EXPECT_EQ(rule[std::make_pair(l.id, l.first)], -1)
                        << files[s].function << " fills " << l.id;
                }
        for (PresetFileLine& d : files[s].lines) d.rule = -1;
    }
    // Statements of the other family-3 descriptions: ranges over the lists,
    // the values each other list takes, and the values only one list has.
    const struct {
        int32_t first, last;
        float low, high;
    } ranges[] = {{251, 251, 0.6f, 1.5f},
                  {229, 229, 1.0f, 1.5f},
                  {821, 821, 0.2f, 1.0f},
                  {558, 558, 9463.285f, 73409.48f},
                  {893, 893, 2537.6504f, 42959.723f},
                  {963, 963, 17168.02f, 124512.55f},
                  {409, 409, 2.0f, 6.0f},
                  {2703, 2703, 15.102995f, 70.00001f},
                  {557, 557, 0.0f, 0.0f},
                  {1272, 1272, 1.0f, 1.0f},
                  {1273, 1273, 0.0f, 0.0f},
                  {824, 824, 0.0f, 0.0f},
                  {292, 292, 0.0f, 0.0f},
                  {893, 898, 5025.0024f, INFINITY},
                  {963, 969, 25825.06f, INFINITY},
                  {2729, 2729, -INFINITY, 170.0f},
                  {830, 830, 3.3494208f, INFINITY},
                  {555, 555, -INFINITY, 153.74452f},
                  {8, 8, -INFINITY, 1.6f},
                  {529, 529, -INFINITY, 1.0f},
                  {256, 256, 5.0f, 5.0f},
                  {378, 378, 5.0f, 5.0f}};
    const std::map<int32_t, std::set<float>> oneOf = {{1866, {0.0f, 0.10820638f}},
                                                      {2480, {0.0f, 0.25f}},
                                                      {2609, {0.5f, 1.0f}},
                                                      {1885, {1.0f, 1.9459909f}},
                                                      {2506, {0.01f, 0.03f}}};
    // 0x3003's thresholds and limits of bands 1 to 7, band 1 stated
    const std::vector<FillFamily> families = {{"preset_3_3", 894, 899, 86915.96f, 130522.97f, {893}},
                                              {"preset_3_3", 964, 969, 259048.88f, 708266.8f, {963}},
                                              {"preset_3_1", 894, 898, 1732.9755f, 5025.0024f, {893}},
                                              {"preset_3_1", 964, 969, 8192.0f, 25825.06f, {963}}};
    // The largest number each list's own description gives it; a fill above
    // it is its reset value brought down to it.
    const std::map<std::string, float> largest = {{"preset_3_1", 250926.67f}, {"preset_3_6", 250926.67f}};
    // The list each statement describes: it binds the others, not that one.
    const std::map<std::pair<int32_t, int32_t>, std::string> about = {
        {{251, 251}, "preset_3_3"},   {{229, 229}, "preset_3_3"},   {{821, 821}, "preset_3_3"},
        {{558, 558}, "preset_3_3"},   {{893, 893}, "preset_3_3"},   {{963, 963}, "preset_3_3"},
        {{409, 409}, "preset_3_3"},   {{557, 557}, "preset_3_3"},   {{1272, 1272}, "preset_3_3"},
        {{1273, 1273}, "preset_3_3"}, {{256, 256}, "preset_3_10"},  {{378, 378}, "preset_3_10"},
        {{292, 292}, "preset_3_1"},   {{893, 898}, "preset_3_1"},   {{963, 969}, "preset_3_1"},
        {{2729, 2729}, "preset_3_1"}, {{830, 830}, "preset_3_1"},   {{555, 555}, "preset_3_1"},
        {{1866, 1866}, "preset_3_1"}, {{2480, 2480}, "preset_3_1"}, {{2703, 2703}, "preset_3_6"},
        {{824, 824}, "preset_3_6"},   {{8, 8}, "preset_3_6"},       {{529, 529}, "preset_3_6"},
        {{2609, 2609}, "preset_3_6"}, {{1885, 1885}, "preset_3_6"}, {{2506, 2506}, "preset_3_6"}};
    const auto binds = [&](size_t f, int32_t first, int32_t last) {
        const auto own = about.find({first, last});
        return own == about.end() || own->second != files[f].function;
    };
    for (size_t f = 0; f < lists; ++f) {
        std::map<int32_t, float> value;
        for (const PresetFileLine& l : files[f].lines)
            if (l.first < 0 && l.value != "on" && l.value != "off" && l.value[0] != '"')
                value[l.id] = std::strtof(l.value.c_str(), nullptr);
        for (const auto& r : ranges)
            for (int32_t id = r.first; id <= r.last; ++id) {
                if (!binds(f, r.first, r.last)) continue;
                ASSERT_EQ(value.count(id), 1u) << files[f].function << " " << id;
                EXPECT_TRUE(value[id] >= r.low && value[id] <= r.high) << files[f].function << " " << id;
            }
        for (const auto& [id, allowed] : oneOf)
            if (binds(f, id, id)) {
                EXPECT_EQ(allowed.count(value[id]), 1u) << files[f].function << " " << id;
            }
        const auto top = largest.find(files[f].function);
        if (top != largest.end())
            for (const PresetFileLine& l : files[f].lines)
                if (l.value != "on" && l.value != "off" && l.value[0] != '"') {
                    EXPECT_LE(std::strtof(l.value.c_str(), nullptr), top->second)
                        << files[f].function << " " << l.id << " " << l.value;
                }
        // A rule-3 value here is its reset value brought into those bounds.
        for (PresetFileLine& l : files[f].lines)
            if (l.rule == 3) {
                bool inFamily = false;
                for (const FillFamily& fam : families)
                    inFamily |= files[f].function == fam.function && l.id >= fam.first && l.id <= fam.last;
                if (inFamily) continue;
                bool bound = oneOf.count(l.id) != 0;
                for (const auto& r : ranges) bound |= l.id >= r.first && l.id <= r.last && r.low < r.high;
                bound |= top != largest.end() && value[l.id] == top->second;
                EXPECT_TRUE(bound) << files[f].function << " " << l.id;
                l.rule = -1;
            }
    }
    EXPECT_EQ(files[0].lines.size(), 2263u);
    // 0x3004's compressor curves are 0x3002's point for point.
    std::map<std::pair<int32_t, int32_t>, std::string> two;
    for (const PresetFileLine& l : files[0].lines)
        if (l.first >= 0) two[{l.id, l.first}] = l.value;
    for (const PresetFileLine& l : files[1].lines) {
        if (l.id != 1548 && l.id != 1275) continue;
        EXPECT_EQ(l.value, two[std::make_pair(l.id, l.first)]) << l.id << "[" << l.first << "]";
        // its samples are its own statements, the rest copies
        if (l.first % 16 == 0 || l.first == 255) {
            EXPECT_EQ(l.rule, -1) << l.id << "[" << l.first << "]";
        } else if (l.rule != -1) {
            EXPECT_EQ(l.rule, 1) << l.id << "[" << l.first << "]";
            EXPECT_EQ(l.donor, "preset_3_2");
        }
    }
    // Points that share a whole-Hz frequency are equal.
    for (size_t f = 0; f < lists; ++f) {
        std::map<std::pair<int32_t, long>, std::set<std::string>> byHz;
        for (const PresetFileLine& l : files[f].lines) {
            if (l.first < 0) continue;
            const double n = l.id == 2520 ? 64.0 : 256.0;
            byHz[{l.id, std::lround(std::floor(10.0 * std::pow(2400.0, l.first / n) + 0.5))}].insert(l.value);
        }
        for (const auto& [key, values] : byHz)
            EXPECT_EQ(values.size(), 1u)
                << files[f].function << " " << key.first << " at " << key.second << " Hz";
    }
    const double q = 1.0 / 49.0;
    const std::vector<CurveStep> steps = {
        {"preset_3_2", 1548, 4 * q},  {"preset_3_2", 1275, 4 * q},  {"preset_3_2", 1004, 3 * q},
        {"preset_3_4", 1004, 3 * q},  {"preset_3_4", 565, 4 * q},   {"preset_3_3", 1548, 4 * q},
        {"preset_3_3", 1275, 4 * q},  {"preset_3_3", 1004, 3 * q},  {"preset_3_3", 565, 4 * q},
        {"preset_3_10", 1548, 4 * q}, {"preset_3_10", 1004, 3 * q}, {"preset_3_10", 565, 4 * q}};
    std::vector<CurveStep> allSteps = steps;
    for (const CurveStep& c : std::vector<CurveStep>{{"preset_3_1", 1548, 4 * q},
                                                     {"preset_3_1", 1275, 4 * q},
                                                     {"preset_3_1", 1004, 3 * q},
                                                     {"preset_3_1", 565, 4 * q},
                                                     {"preset_3_6", 1275, 4 * q},
                                                     {"preset_3_6", 1004, 3 * q},
                                                     {"preset_3_6", 565, 4 * q}})
        allSteps.push_back(c);
    // The shapes the descriptions draw: runs of points within bounds, and each
    // curve's extremes at exactly the points they name.
    std::map<std::pair<std::string, int32_t>, std::vector<float>> curves;
    for (size_t f = 0; f < lists; ++f)
        for (const PresetFileLine& l : files[f].lines)
            if (l.first >= 0) {
                std::vector<float>& c = curves[{files[f].function, l.id}];
                c.resize(std::max(c.size(), static_cast<size_t>(l.first) + 1));
                c[static_cast<size_t>(l.first)] = std::strtof(l.value.c_str(), nullptr);
            }
    const struct {
        const char* function;
        int32_t curve, first, last;
        float low, high;
    } drawn[] = {
        {"preset_3_1", 1548, 2, 23, -11.918367f, -11.183673f},
        {"preset_3_1", 1548, 228, 240, 6.8571424f, 7.020408f},
        {"preset_3_1", 1004, 51, 71, 4.408163f, 5.9387755f},
        {"preset_3_1", 1004, 77, 87, 0.1836734f, 0.4285717f},
        {"preset_3_1", 1004, 89, 93, 0.6122451f, 0.7959185f},
        {"preset_3_1", 565, 23, 23, 0.0f, INFINITY},  // through 0 between points 23 and 24
        {"preset_3_1", 565, 24, 24, -INFINITY, 0.0f},
        {"preset_3_6", 1548, 109, 126, 5.265306f, 5.4489794f},
        {"preset_3_6", 1548, 253, 255, -INFINITY, 0.0f},
        {"preset_3_6", 1004, 0, 255, 0.0f, INFINITY},
        {"preset_3_6", 565, 0, 95, -12.0f, -11.67347f},
        {"preset_3_6", 565, 102, 147, -0.0816321f, 0.0816332f},
    };
    for (const auto& d : drawn) {
        const std::vector<float>& c = curves[{d.function, d.curve}];
        ASSERT_GT(c.size(), static_cast<size_t>(d.last)) << d.function << " " << d.curve;
        for (int32_t p = d.first; p <= d.last; ++p) {
            const float v = c[static_cast<size_t>(p)];
            EXPECT_TRUE(v >= d.low && v <= d.high) << d.function << " " << d.curve << "[" << p << "] = " << v;
        }
    }
    const struct {
        const char* function;
        int32_t curve;
        bool highest;
        float value;
        const char* points;
    } extremes[] = {
        {"preset_3_1", 1548, true, 7.265306f, "111-114, 116-118"},
        {"preset_3_1", 1548, false, -12.0f, "0-1"},
        {"preset_3_1", 1275, true, 2.7755103f, "0-1"},
        {"preset_3_1", 1275, false, -12.0f, "255"},
        {"preset_3_1", 1004, true, 5.9387755f, "60"},
        {"preset_3_1", 1004, false, -9.0f, "0-50"},
        {"preset_3_1", 565, true, 3.591837f, "188"},
        {"preset_3_1", 565, false, -6.204081f, "70-73"},
        {"preset_3_1", 2520, true, 3.6992483f, "11-15"},
        {"preset_3_1", 2520, false, 0.0f, "32-63"},
        {"preset_3_6", 1548, true, 7.3469386f, "209-212"},
        {"preset_3_6", 1548, false, -12.0f, "0-25"},
        {"preset_3_6", 1275, true, 2.7755103f, "0-1"},
        {"preset_3_6", 1275, false, -12.0f, "255"},
        {"preset_3_6", 1004, true, 7.469388f, "64-65"},
        {"preset_3_6", 565, true, 0.0816332f, "105"},
        {"preset_3_6", 565, false, -12.0f, "2-9, 13-14, 255"},
    };
    for (const auto& e : extremes) {
        const std::vector<float>& c = curves[{e.function, e.curve}];
        std::set<int32_t> at;
        for (size_t p = 0; p < c.size(); ++p) {
            EXPECT_TRUE(e.highest ? c[p] <= e.value : c[p] >= e.value)
                << e.function << " " << e.curve << "[" << p << "]";
            if (c[p] == e.value) at.insert(static_cast<int32_t>(p));
        }
        EXPECT_EQ(at, idRanges(e.points)) << e.function << " " << e.curve;
    }
    EXPECT_EQ(fillFaults(files, families, allSteps), "");
}

}  // namespace
}  // namespace testing
}  // namespace brevant
