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
        const PresetCounts& c = d->counts;
        EXPECT_EQ(std::vector<int32_t>({c.assignments, c.booleans, c.numbers, c.texts, c.points, c.ids}),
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
