// The factory presets with data, applied from every menu group whose entry
// runs them: the values each preset states, the single curve points, the
// band slots beyond the band counts, the elements a preset leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "params/params.h"
#include "params/registry_ids.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"

namespace brevant::testing {
namespace {

// One stated value: a plain element (point -1) or a curve point; a settings
// text, or a number when `text` is null.
struct Fact {
    int32_t id;
    int32_t point;
    const char* text;
    float number;
};
constexpr Fact N(int32_t id, float v) {
    return {id, -1, nullptr, v};
}
constexpr Fact T(int32_t id, const char* t) {
    return {id, -1, t, 0.0f};
}
constexpr Fact P(int32_t id, int32_t j, float v) {
    return {id, j, nullptr, v};
}

// The (group, entry) pairs whose entry runs `function`.
std::vector<std::pair<int32_t, int32_t>> entriesRunning(const PresetMenu& menu, const char* function) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t g = 0; g < menu.groupCount(); ++g) {
        const int32_t n = static_cast<int32_t>(menu.group(g)->items.size());
        for (int32_t e = 0; e < n; ++e) {
            const char* f = presetFunctionOf(menu, g, presetCodeOf(menu, g, e));
            if (f != nullptr && std::string(f) == function) out.emplace_back(g, e);
        }
    }
    return out;
}

std::string textOf(PresetRig& rig, int32_t id, int32_t point) {
    Param* p = rig.list().find(id);
    if (p == nullptr) return "(no element)";
    const char* t = p->valueToText(point < 0 ? 0 : point);
    return t != nullptr ? t : "(null)";
}

void expectFact(PresetRig& rig, const Fact& f, const std::string& where) {
    const std::string t = textOf(rig, f.id, f.point);
    std::string name = where + " " + std::to_string(f.id);
    if (f.point >= 0) name.append("[").append(std::to_string(f.point)).append("]");
    if (f.text != nullptr)
        EXPECT_EQ(t, f.text) << name;
    else
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), f.number) << name << " = " << t;
}

struct PresetFacts {
    const char* function;
    size_t entries;  // menu entries that run it
    std::vector<Fact> facts;
};

const std::vector<PresetFacts>& statedFacts() {
    static const std::vector<PresetFacts> all = {
        {"preset_1_7",
         2,
         {N(354, 30), N(357, 2), N(352, 0.925f), N(2517, 0.49990827f), N(27, 29354.4f), N(274, 26342.48f),
          N(2751, 300), T(371, "3"), T(3802, "All"), T(1532, "RMS"), T(3940, "Before Multibands"),
          T(2835, "16"),
          // seven bands in use, nine assigned
          N(2178, 7), N(2211, 18000), N(2212, 21000), N(829, 7), N(840, 18000), N(841, 21000), N(910, 1000),
          N(911, 1000), N(920, 1.4956e-05f), N(921, 8.1278e-05f), N(1837, 2.7e-08f), N(3193, 7),
          N(3214, 20000), N(3215, 22000), N(3684, 4060.0046f), N(3685, 3199.6797f),
          // two neighbouring floats in the phase curve, single zeros
          P(1895, 86, 0.2040803f), P(1895, 87, 0.2040804f), P(1895, 88, 0.2040803f), P(1548, 211, 7.4285717f),
          P(1548, 212, 0), P(1548, 213, 7.265306f), P(1275, 212, 0), P(1004, 211, 0.6122451f),
          P(1004, 212, 0), P(1004, 213, 0.6122451f), P(565, 212, 0), P(565, 227, 0), P(2520, 40, 0)}},
        {"preset_1_7_fm",
         2,
         {T(2860, "1"),
          N(2861, 15500),
          N(424, 0.31f),
          N(7, 1),
          N(6, 10),
          N(2161, 15),
          T(2156, "Steep Optimal"),
          N(13, 0.072215624f),
          N(2364, 0.20208298f),
          N(2751, 300),
          N(829, 7),
          N(910, 1000),
          N(920, 1.4956e-05f),
          N(930, 0.001f),
          N(2661, 40),
          N(3194, 0.50484765f),  // the list's 0.5048477, derived again by the load from 3196 = 0.54
          N(3684, 4060.0046f),
          N(3685, 3199.6797f),
          T(873, "Peak"),
          T(1532, "RMS"),
          T(2835, "16"),
          T(3940, "Before Multibands"),
          N(3918, 0.88f),
          P(1548, 212, 0),
          P(1275, 212, 0),
          P(1004, 212, 0),
          P(565, 0, -11.755102f),
          P(565, 212, 0),
          P(565, 227, 0),
          P(2520, 10, 0)}},
        {"preset_39_6",
         2,
         {N(2751, 300),
          N(2364, 10),
          N(2368, 10),
          N(2372, 10),
          N(2160, 1.06f),
          N(2161, 20),
          N(4015, 6),
          N(8, 1.19f),
          N(443, 0.02f),
          N(829, 7),
          N(840, 19500),
          N(841, 21750),
          N(910, 3),
          N(3193, 3),
          N(3215, 22875),
          T(3181, "New"),
          T(873, "RMS (improved)"),
          T(880, "Peak"),
          T(2835, "64"),
          T(379, "6"),
          T(243, "Auto"),
          P(565, 211, -0.8979592f),
          P(565, 212, 0),
          P(565, 213, -1.0612249f),
          P(1548, 212, 0),
          P(1275, 212, 0)}},
        {"preset_40_2",
         2,
         {N(354, 25),
          N(357, 4),
          N(358, 0.11f),
          N(8, 0.94f),
          N(443, 0.025f),
          N(829, 7),
          N(840, 18000),
          N(841, 21000),
          N(903, 4.0033383f),
          N(910, 1000),
          N(3217, 1.8000001f),
          N(3214, 20000),
          N(3215, 22000),
          N(3468, 0.061055545f),
          N(3477, 0.32854596f),
          T(243, "Yes"),
          T(379, "6"),
          T(873, "RMS (improved)"),
          P(1895, 86, 0.2040803f),
          P(1895, 87, 0.2040804f),
          P(565, 10, -11.999999f),
          P(565, 42, -11.918368f),
          P(565, 46, -11.918366f),
          P(565, 212, 0),
          P(565, 227, 0)}},
        {"preset_1_6",
         1,
         {N(354, 25),
          N(357, 4),
          N(358, 0.11f),
          N(2517, 1),
          N(2178, 9),
          N(2179, 0.2f),
          N(829, 4),
          N(833, 159.88188f),
          N(841, 22714.287f),
          N(903, 1000),
          N(907, 3),
          N(8, 1),
          N(443, 0.05f),
          N(7, 1),
          N(6, 5),
          T(1532, "RMS"),
          T(2594, "Follow latency"),
          T(371, "3"),
          T(109, "0"),
          T(2787, "0"),
          T(263, "4096")}},
        {"preset_2_23",
         2,
         {N(13, 0.13252243f),
          N(6, 11),
          N(355, 0.89f),
          N(357, 2),
          N(8, 0.99f),
          N(443, 0.085f),
          N(829, 7),
          N(840, 19500),
          N(841, 21750),
          N(910, 3),
          N(3193, 3),
          N(3207, 58.401726f),
          N(2891, 0.07442319f),
          N(3477, 5.2819e-05f),
          N(3468, 8.958e-06f),
          T(3181, "New"),
          T(873, "Peak"),
          T(243, "Yes"),
          T(379, "6"),
          P(1895, 0, 22.65306f),
          P(1895, 184, 0),
          P(1895, 255, 0),
          P(1275, 95, 0),
          P(1004, 56, 5.4489794f),
          P(1004, 57, 5.4489794f)}},
    };
    return all;
}

TEST(PresetFacts, StatedValuesFromEveryEntry) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    for (const PresetFacts& p : statedFacts()) {
        const auto entries = entriesRunning(rig.menu, p.function);
        EXPECT_EQ(entries.size(), p.entries) << p.function;
        for (const auto& [g, e] : entries) {
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            const std::string where = std::string(p.function) + " from " + rig.menu.group(g)->name;
            for (const Fact& f : p.facts) expectFact(rig, f, where);
        }
    }
}

// What the category steps leave after the function: the post amplifier
// and phase rotator by list, the FM emphasis by group.
TEST(PresetFacts, CategoryStepsAfterTheFunction) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    struct Case {
        const char* function;
        PresetCategory category;
        Fact fact;
    };
    const Case cases[] = {
        {"preset_1_7", kCategoryGeneric, N(7, 0.92f)},     {"preset_1_7", kCategoryGeneric, T(257, "0")},
        {"preset_1_7", kCategoryWeb, N(7, 0.95f)},         {"preset_1_7", kCategoryWeb, T(257, "1")},
        {"preset_39_6", kCategoryGeneric, N(7, 0.92f)},    {"preset_39_6", kCategoryWeb, N(7, 1)},
        {"preset_40_2", kCategoryGeneric, T(257, "0")},    {"preset_40_2", kCategoryWeb, T(257, "1")},
        {"preset_40_2", kCategoryWeb, N(7, 0.95f)},        {"preset_2_23", kCategoryGeneric, N(7, 0.92f)},
        {"preset_2_23", kCategoryWeb, N(7, 0.95f)},        {"preset_1_7_fm", kCategoryFmEurope, T(111, "50")},
        {"preset_1_7_fm", kCategoryFmUs, T(111, "75")},    {"preset_1_7_fm", kCategoryFmUs, T(109, "1")},
        {"preset_1_7_fm", kCategoryFmEurope, T(422, "0")},
    };
    for (const Case& c : cases) {
        bool applied = false;
        for (const auto& [g, e] : entriesRunning(rig.menu, c.function)) {
            if (rig.menu.categoryOf(g) != c.category) continue;
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            expectFact(rig, c.fact, std::string(c.function) + " from " + rig.menu.group(g)->name);
            applied = true;
        }
        EXPECT_TRUE(applied) << c.function;
    }
}

// A choice text selects the option of exactly that settings text: "RMS" is
// the compatibility option, "RMS (improved)" the other.
TEST(PresetFacts, DetectionTypesByTheirExactText) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    auto apply = [&](const char* function) {
        const auto entries = entriesRunning(rig.menu, function);
        ASSERT_FALSE(entries.empty()) << function;
        applyMenuPreset(rig.menu, rig.list(), rig.target, entries[0].first, entries[0].second);
    };
    apply("preset_1_6");
    EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 1);
    apply("preset_39_6");
    EXPECT_EQ(rig.get<PEnum>(873)->selectedValue(), 4);
    EXPECT_EQ(rig.get<PEnum>(880)->selectedValue(), 0);
}

// Elements a preset leaves out: inside the reset's range they hold the
// reset's values whatever they held before; outside it their earlier ones.
TEST(PresetFacts, ElementsLeftOutKeepTheResetOrTheirEarlierValues) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    ParamList& list = rig.list();
    const struct {
        const char* function;
        std::vector<int32_t> ids;
    } cases[] = {
        {"preset_1_7", {900, 901, 3811, 3849, 3850, 3880, 3885, 3943, 4032, 3928, 3935}},
        {"preset_1_7_fm", {900, 901, 3848, 3850, 3880, 3890, 3943, 3928}},
    };
    for (const auto& c : cases) {
        list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        std::vector<std::string> reset;
        for (int32_t id : c.ids) reset.push_back(textOf(rig, id, -1));
        for (int32_t id : c.ids) list.find(id)->valueFromText(0, "1");  // other values, stored
        list.storeToEngine(rig.target.registry());
        const auto entries = entriesRunning(rig.menu, c.function);
        ASSERT_FALSE(entries.empty());
        applyMenuPreset(rig.menu, list, rig.target, entries[0].first, entries[0].second);
        for (size_t k = 0; k < c.ids.size(); ++k)
            EXPECT_EQ(textOf(rig, c.ids[k], -1), reset[k]) << c.function << " " << c.ids[k];
    }
    // The FM lowpass lies outside the reset and outside 0x28002's list.
    list.find(2860)->valueFromText(0, "1");
    list.find(2861)->valueFromText(0, "12345");
    list.storeToEngine(rig.target.registry());
    for (const auto& [g, e] : entriesRunning(rig.menu, "preset_40_2")) {
        applyMenuPreset(rig.menu, list, rig.target, g, e);
        EXPECT_EQ(textOf(rig, 2860, -1), "1");
        EXPECT_EQ(std::strtof(textOf(rig, 2861, -1).c_str(), nullptr), 12345.0f);
    }
}

// After 0x1006 every point of all six curves is 0, also after a preset
// with shaped curves.
TEST(PresetFacts, FlatCurvesAfterTheMicrophonePreset) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    const auto shaped = entriesRunning(rig.menu, "preset_1_7");
    const auto flat = entriesRunning(rig.menu, "preset_1_6");
    ASSERT_FALSE(shaped.empty());
    ASSERT_EQ(flat.size(), 1u);
    applyMenuPreset(rig.menu, rig.list(), rig.target, shaped[0].first, shaped[0].second);
    ASSERT_NE(std::strtof(textOf(rig, 1895, 0).c_str(), nullptr), 0.0f);
    applyMenuPreset(rig.menu, rig.list(), rig.target, flat[0].first, flat[0].second);
    for (int32_t id : {1895, 1548, 1275, 1004, 565, 2520}) {
        Param* p = rig.list().find(id);
        ASSERT_NE(p, nullptr);
        int nonzero = 0;
        for (int j = 0; j < p->storedValueCount(); ++j)
            nonzero += std::strtof(p->valueToText(j), nullptr) != 0.0f;
        EXPECT_EQ(nonzero, 0) << id;
        EXPECT_EQ(p->storedValueCount(), id == 2520 ? 64 : 256);
    }
}

}  // namespace
}  // namespace brevant::testing
