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
        // The generic and web/DAB/HD lists of one template: 0x22002,
        // 0x22004, 0x22005, 0x21001, 0x20002.
        {"preset_34_2",
         2,
         {N(6, 9.999f),
          N(8, 1.1f),
          N(27, 43664.305f),
          N(352, 0.925f),
          N(13, 1),
          N(218, 2.8764298f),
          N(224, 0.3101309f),
          T(351, "0"),
          T(1546, "1"),
          T(2782, "1"),
          N(2178, 5),
          N(2204, 40),
          N(2208, 15000),
          T(2244, "Peak"),
          T(2252, "Peak"),
          N(258, 250),
          N(259, 1500),
          N(260, 3),
          N(29, 5.691e-06f),
          N(31, 0.000252059f),
          N(30, 2.096e-06f),
          N(32, 0.00026822f),
          T(2594, "Follow latency"),
          N(2731, 2),
          N(2729, 60),
          N(2751, 12000),
          N(2750, 1.5f),
          N(341, 0.79f),
          N(342, 0.11820202f),
          N(343, 0.14548895f),
          T(3709, "New"),
          T(1532, "Peak"),
          N(17, 80),
          N(18, 0.5f),
          N(228, 1.5f),
          N(2802, 3),
          T(226, "1"),
          T(543, "0"),
          N(829, 9),
          N(833, 29.976622f),
          N(841, 15000),
          N(903, 4.9998674f),
          N(911, 1.4978492f),
          N(913, 54.013187f),
          N(921, 10.013077f),
          N(923, 550.0437f),
          N(931, 350.00827f),
          N(830, 3.9830258f),
          N(831, 0.28f),
          N(1890, 3.1643343f),
          T(873, "RMS (improved)"),
          T(881, "RMS (improved)"),
          T(3848, "0"),
          N(3193, 7),
          N(3207, 79.74555f),
          N(3213, 7350.2153f),
          N(3407, 1000),
          N(3415, 1000),
          T(3357, "Peak"),
          T(3365, "Peak"),
          N(3186, 0.83f),
          T(3915, "0"),
          N(100, 25),
          N(99, 18000),
          T(243, "Yes"),
          T(379, "6"),
          T(549, "0"),
          T(564, "1"),
          N(279, 7.07f),
          T(349, "1"),
          T(2833, "0"),
          T(2835, "2048"),
          T(2839, "1"),
          T(420, "1"),
          T(212, "0"),
          T(1274, "0"),
          T(371, "3"),
          T(2344, "0.015699999"),
          T(2348, "0.004"),
          T(2352, "0.0018"),
          N(3936, 1),
          P(1895, 0, 40.612244f),
          P(1895, 110, 0.4081643f),
          P(1895, 111, 0),
          P(1895, 255, 0),
          P(1548, 0, -10.530613f),
          P(1548, 255, 0.1632646f),
          P(1275, 0, 0),
          P(1275, 255, 0),
          P(1004, 0, 0.5510201f),
          P(1004, 251, 0),
          P(1004, 253, 0),
          P(1004, 254, -0.3061227f),
          P(1004, 255, -9),
          P(565, 0, 1.8775517f),
          P(565, 88, 0),
          P(565, 105, -12),
          P(565, 255, -11.918367f),
          P(2520, 15, 0),
          P(2520, 16, 0.4962409f),
          P(2520, 34, 0.5413535f),
          P(2520, 35, 0)}},
        {"preset_34_4",
         2,
         {N(6, 12.583f),
          N(8, 1),
          N(443, 1),
          T(540, "1"),
          N(13, 0.08245867f),
          N(218, 1.0870092f),
          N(223, 5.6278496f),
          N(224, 4.9968596f),
          T(2868, "0"),
          T(351, "0"),
          T(3030, "0"),
          T(2782, "0"),
          T(313, "0"),
          N(254, 1),
          T(2594, "2048"),
          N(27, 34684.367f),
          N(29, 5.603e-06f),
          N(31, 0.000206716f),
          N(30, 1.573e-05f),
          N(32, 5.4e-08f),
          T(2728, "1"),
          N(2731, 5),
          N(2729, 74),
          T(2748, "0"),
          T(340, "1"),
          T(1547, "1"),
          T(2176, "0"),
          N(2178, 7),
          N(2204, 46.30255f),
          N(2205, 91.47525f),
          N(2210, 14054.44f),
          T(1003, "0"),
          T(227, "1"),
          N(228, 1.3f),
          T(2800, "1"),
          N(2802, 5),
          N(97, -0.028f),
          T(3915, "1"),
          T(3940, "After Multibands"),
          N(3950, 0.67f),
          T(3916, "1"),
          N(3920, 50),
          N(3918, 0.62f),
          T(3926, "1"),
          N(3930, 85),
          N(3928, 0.35f),
          N(829, 7),
          N(833, 40),
          N(839, 15000),
          N(840, 18000),
          N(841, 21000),
          N(830, 12.594242f),
          N(1890, 3.1870449f),
          N(831, 0.17f),
          N(1804, 0.69574344f),
          N(1805, 8.997144f),
          N(903, 1000),
          N(906, 443.2822f),
          N(907, 293.06128f),
          N(908, 47.448303f),
          N(909, 1000),
          N(913, 634.8842f),
          N(915, 1000),
          N(918, 290.6399f),
          N(923, 280.70148f),
          N(926, 91.00852f),
          T(873, "Peak"),
          T(874, "RMS (improved)"),
          T(881, "Peak"),
          T(3943, "0"),
          N(3193, 7),
          N(3186, 0.45f),
          N(3187, 8.153979f),
          N(3188, 10),
          N(3617, 2097152),
          N(3625, 2097152),
          T(3357, "RMS (improved)"),
          T(3363, "RMS (improved)"),
          T(3364, "Peak"),
          T(3365, "Peak"),
          N(100, 50),
          T(243, "No"),
          T(379, "2"),
          N(99, 18000),
          T(549, "1"),
          T(3699, "New"),
          N(553, 39.98654f),
          T(822, "RMS"),
          N(555, 78.50203f),
          N(554, 260.74927f),
          T(2835, "128"),
          N(1837, 2.7e-08f),
          N(3473, 5.23e-07f),
          N(3527, 5.23e-07f),
          N(1268, 250926.67f),
          N(3936, 1),
          T(3941, "0"),
          N(3942, 0),
          T(2346, "0.0077"),
          P(1548, 0, -12),
          P(1548, 10, -11.999999f),
          P(1548, 37, -11.918367f),
          P(1548, 57, -5.7142854f),
          P(1548, 85, 0),
          P(1548, 211, 3.9183679f),
          P(1548, 212, 0),
          P(1548, 213, 3.9183679f),
          P(1548, 255, 0.8163267f),
          P(565, 0, -11.918367f),
          P(565, 177, 0),
          P(565, 220, 2.7755103f),
          P(565, 211, 2.4489799f),
          P(565, 212, 0),
          P(565, 213, 2.530612f),
          P(565, 255, -0.4081635f),
          P(1275, 0, 5.2244897f),
          P(1275, 71, -6.8571424f),
          P(1275, 166, 0),
          P(1275, 211, 2.530612f),
          P(1275, 212, 0),
          P(1275, 213, 2.530612f),
          P(1275, 255, -12),
          P(1004, 0, 0.3673468f),
          P(1004, 8, 0.0612249f),
          P(1004, 116, 0),
          P(1004, 209, 0),
          P(1004, 255, 4.22449f),
          P(1895, 7, 0),
          P(1895, 29, -6.1904764f),
          P(1895, 63, -5.714285f),
          P(1895, 172, 9.659863f),
          P(1895, 173, 9.6598625f),
          P(1895, 183, 9.659864f),
          P(1895, 211, 10),
          P(1895, 212, 0),
          P(1895, 213, 10),
          P(1895, 255, 9.523809f),
          P(2520, 0, 0.5136187f),
          P(2520, 1, 0.7003891f),
          P(2520, 2, 0.7470818f),
          P(2520, 16, 0.4669261f),
          P(2520, 17, 0.233463f),
          P(2520, 18, 0),
          P(2520, 63, 0)}},
        {"preset_34_5",
         2,
         {N(13, 0.10364759f),
          N(218, 1.2533362f),
          N(224, 10),
          T(2782, "0"),
          T(3960, "1"),
          T(3961, "1"),
          N(3971, 1.41f),
          N(3972, 5),
          T(4000, "1"),
          N(3980, 600),
          N(6, 12.594f),
          N(27, 21874.213f),
          N(8, 1.17f),
          N(254, 1),
          N(4005, 1.9995837f),
          T(4006, "1"),
          T(2608, "1"),
          N(2609, 0.45f),
          N(2610, 0.2f),
          T(2611, "1"),
          T(276, "1"),
          T(337, "1"),
          T(431, "1"),
          T(2593, "1"),
          T(2594, "Follow latency"),
          N(29, 5.768e-06f),
          N(30, 5.767e-06f),
          N(31, 0.000342214f),
          N(32, 0.000342246f),
          N(2729, 70),
          N(2751, 4000),
          T(1547, "0"),
          T(340, "0"),
          T(2176, "1"),
          N(2178, 7),
          N(2179, 0.5f),
          N(2204, 40),
          N(2210, 15000),
          N(2211, 18000),
          N(2212, 21000),
          T(2244, "Peak"),
          T(2252, "Peak"),
          T(3709, "New"),
          T(1532, "RMS (improved)"),
          T(1274, "1"),
          T(226, "0"),
          T(2800, "0"),
          T(3940, "Before Multibands"),
          T(3916, "1"),
          T(3926, "1"),
          N(829, 7),
          N(830, 12.582217f),
          N(831, 0.11f),
          N(1804, 0.1f),
          N(1805, 0.1f),
          N(833, 40),
          N(841, 21000),
          T(873, "Peak"),
          T(881, "Peak"),
          N(910, 4.1372824f),
          N(911, 4.1372824f),
          T(1810, "1"),
          T(1816, "1"),
          T(33, "0"),
          T(3943, "0"),
          N(3193, 7),
          N(3185, 1.4125473f),
          N(3186, 0.7f),
          N(3207, 40),
          N(3215, 21000),
          T(3357, "RMS (improved)"),
          T(3365, "RMS (improved)"),
          N(3407, 1000),
          N(3415, 1000),
          T(3880, "1"),
          T(3953, "0"),
          T(3969, "After Multibands"),
          T(243, "Yes"),
          T(379, "4"),
          T(3699, "New"),
          T(822, "Peak"),
          N(553, 2.131486f),
          T(281, "0"),
          T(204, "1"),
          T(2833, "0"),
          T(2835, "128"),
          T(212, "1"),
          T(3941, "0"),
          T(2346, "0.0077"),
          P(1895, 0, 40.408165f),
          P(1895, 2, 40.612244f),
          P(1895, 7, 40.612244f),
          P(1895, 48, 3.6734676f),
          P(1895, 49, 0),
          P(1895, 255, 0),
          P(1548, 0, -8.244898f),
          P(1548, 30, -12),
          P(1548, 34, -12),
          P(1548, 52, -2.530612f),
          P(1548, 53, -8.734694f),
          P(1548, 120, 3.67347f),
          P(1548, 175, -3.979591f),
          P(1548, 232, 4),
          P(1548, 255, 3.020408f),
          P(1275, 0, -12),
          P(1275, 51, -12),
          P(1275, 61, -9.469388f),
          P(1275, 98, 0),
          P(1275, 143, -5.387755f),
          P(1275, 252, 1.306123f),
          P(1275, 255, 1.306123f),
          P(1004, 23, 0),
          P(1004, 24, 0.0612249f),
          P(1004, 60, 2.5102043f),
          P(1004, 104, 0.0612249f),
          P(1004, 248, -0.0612241f),
          P(1004, 252, -7.040816f),
          P(1004, 255, -9),
          P(565, 8, -7.346938f),
          P(565, 108, 1.22449f),
          P(565, 158, -3.102041f),
          P(565, 231, 1.387755f),
          P(565, 255, 1.387755f),
          P(2520, 0, 3.067669f),
          P(2520, 1, 3.1127822f),
          P(2520, 21, 3.1127822f),
          P(2520, 22, 3.067669f),
          P(2520, 31, 3.067669f),
          P(2520, 32, 3.0225563f),
          P(2520, 63, 3.0225563f)}},
        {"preset_33_1",
         2,
         {T(351, "1"),
          T(2782, "1"),
          T(11, "1"),
          T(2176, "1"),
          T(2455, "1"),
          T(25, "1"),
          T(2608, "1"),
          T(1260, "1"),
          T(225, "1"),
          T(2800, "1"),
          T(828, "1"),
          T(3182, "1"),
          T(549, "1"),
          T(2833, "1"),
          T(1547, "1"),
          T(1274, "1"),
          T(564, "1"),
          T(3030, "0"),
          T(313, "0"),
          T(1894, "0"),
          T(340, "0"),
          T(2728, "0"),
          T(2748, "0"),
          T(227, "0"),
          T(226, "0"),
          T(543, "0"),
          T(1003, "0"),
          T(33, "0"),
          T(98, "0"),
          T(244, "0"),
          T(281, "0"),
          T(204, "0"),
          T(349, "0"),
          T(212, "0"),
          T(2584, "0"),
          T(1808, "0"),
          T(1806, "0"),
          T(2244, "RMS (improved)"),
          T(2252, "RMS (improved)"),
          T(1532, "RMS (improved)"),
          T(873, "RMS (improved)"),
          T(881, "RMS (improved)"),
          T(3357, "RMS (improved)"),
          T(3365, "RMS (improved)"),
          T(822, "RMS (improved)"),
          T(3709, "New"),
          T(3181, "New"),
          T(3699, "New"),
          T(2594, "Follow latency"),
          T(371, "3"),
          T(3802, "All"),
          T(243, "Yes"),
          T(379, "6"),
          T(2835, "2048"),
          N(2178, 9),
          N(829, 9),
          N(3193, 9),
          N(254, 1),
          N(2204, 40),
          N(2208, 1000),
          N(2212, 16000),
          N(833, 40),
          N(834, 120),
          N(841, 16000),
          N(3207, 40),
          N(3215, 16000),
          N(830, 1.9952623f),
          N(3185, 1),
          N(831, 0.84139514f),
          N(3186, 1),
          T(2770, "1"),
          T(3195, "0"),
          N(903, 2),
          N(906, 2.5f),
          N(911, 4),
          N(913, 200),
          N(921, 5.1f),
          N(923, 80.625f),
          N(931, 25),
          N(3617, 2067323),
          N(3625, 2067323),
          N(29, 3.929e-06f),
          N(31, 0.000201182f),
          N(30, 2.096e-06f),
          N(32, 0.000536654f),
          N(1265, 4),
          N(1264, 50),
          N(555, 4),
          N(554, 250),
          N(3710, 12),
          N(3716, 12),
          N(3022, 12),
          N(3025, 12),
          N(2254, 4),
          N(2262, 0.5f),
          N(6, 5.0118723f),
          N(27, 21888.23f),
          N(8, 1),
          N(551, 0.5011872f),
          N(823, 0.8912509f),
          N(1268, 2067521),
          N(558, 2067521),
          N(13, 0.1f),
          N(218, 0.1f),
          N(224, 0.1f),
          T(389, "1"),
          T(404, "1"),
          T(436, "0"),
          T(439, "0"),
          N(2844, 1.9952623f),
          N(465, 5),
          N(466, 5),
          N(419, 2000000),
          T(2344, "0.015699999"),
          T(2346, "0.0062"),
          T(2352, "0.0018"),
          P(1548, 0, -12),
          P(1548, 46, -12),
          P(1548, 142, 0),
          P(1548, 153, 0),
          P(1548, 211, -0.9908372f),
          P(1548, 212, 0),
          P(1548, 213, -1.1480503f),
          P(1548, 255, -3),
          P(1275, 211, -0.9908372f),
          P(1275, 212, 0),
          P(1275, 213, -1.1480503f),
          P(565, 211, -0.9908372f),
          P(565, 212, 0),
          P(565, 213, -1.1480503f),
          P(1895, 0, 0),
          P(1895, 255, 0),
          P(1004, 0, 0),
          P(1004, 255, 0),
          P(2520, 0, 0),
          P(2520, 63, 0)}},
        {"preset_32_2",
         2,
         {T(351, "1"),
          T(356, "0"),
          T(3030, "1"),
          T(313, "0"),
          T(243, "Auto"),
          T(1532, "RMS"),
          T(873, "RMS (improved)"),
          T(881, "RMS (improved)"),
          T(2244, "Peak"),
          T(2252, "Peak"),
          T(3357, "Peak"),
          T(3365, "Peak"),
          T(822, "Peak"),
          T(3709, "New"),
          T(3181, "New"),
          T(3699, "New"),
          T(379, "2"),
          T(371, "3"),
          T(3802, "All"),
          T(2594, "Follow latency"),
          T(2835, "2048"),
          T(2344, "0.015699999"),
          T(2352, "0.0018"),
          N(6, 3.163f),
          N(27, 27534.713f),
          N(254, 1),
          N(8, 1.14f),
          N(830, 9.339642f),
          N(831, 0.51f),
          N(3185, 1),
          N(3186, 1),
          N(1263, 3),
          N(1267, 15),
          N(1262, 1.2345648f),
          N(1268, 32795.996f),
          N(552, 7659.3765f),
          N(553, 2.3846602f),
          N(918, 4),
          N(921, 4),
          N(923, 0.001f),
          N(931, 0.001f),
          N(933, 25),
          N(941, 25),
          N(3217, 0.6745657f),
          N(3218, 0.6921218f),
          N(3224, 0.6f),
          N(3225, 0.6f),
          N(3267, 0.001f),
          N(3277, 0.5f),
          N(3275, 1.875f),
          N(3285, 50),
          N(1265, 4),
          N(1264, 50),
          N(29, 1.489e-06f),
          N(31, 8.4774e-05f),
          N(30, 1.5783e-05f),
          N(32, 5.4e-08f),
          N(352, 0.925f),
          N(362, 2040),
          T(1808, "1"),
          T(1806, "1"),
          T(1810, "1"),
          T(1818, "1"),
          T(3131, "1"),
          T(3133, "1"),
          N(3171, 5),
          N(3179, 1.67f),
          N(2178, 9),
          N(2204, 39.931576f),
          N(2212, 15001.049f),
          N(829, 9),
          N(833, 40),
          N(841, 15000),
          N(3193, 7),
          N(3207, 40),
          N(3213, 15000),
          N(3214, 18000),
          N(3215, 21000),
          N(100, 30),
          N(99, 16000),
          P(1895, 0, 30),
          P(1895, 7, 30),
          P(1895, 8, 30.204084f),
          P(1895, 36, 30.204084f),
          P(1895, 37, 30),
          P(1895, 56, 30),
          P(1895, 57, 29.79592f),
          P(1895, 70, 29.79592f),
          P(1895, 71, 0),
          P(1895, 255, 0),
          P(1548, 0, -12),
          P(1548, 25, -12),
          P(1548, 77, 0),
          P(1548, 115, 5.4489794f),
          P(1548, 154, 2.204081f),
          P(1548, 193, 8.081633f),
          P(1548, 255, 2.6938777f),
          P(1275, 0, -10.938775f),
          P(1275, 70, -0.0816321f),
          P(1275, 77, 0),
          P(1275, 177, 0),
          P(1275, 254, -9.632654f),
          P(1275, 255, -12),
          P(1004, 0, -6.7959185f),
          P(1004, 52, 0),
          P(1004, 89, 0),
          P(1004, 95, 1.1632655f),
          P(1004, 126, 1.1632655f),
          P(1004, 127, 1.1020405f),
          P(1004, 172, 0.2448983f),
          P(1004, 198, 1.7142856f),
          P(1004, 226, 1.7755105f),
          P(1004, 239, 0),
          P(1004, 255, 0),
          P(565, 126, 0),
          P(565, 255, 0),
          P(2520, 0, 0),
          P(2520, 63, 0)}},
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
        {"preset_1_7", kCategoryGeneric, N(7, 0.92f)},
        {"preset_1_7", kCategoryGeneric, T(257, "0")},
        {"preset_1_7", kCategoryWeb, N(7, 0.95f)},
        {"preset_1_7", kCategoryWeb, T(257, "1")},
        {"preset_39_6", kCategoryGeneric, N(7, 0.92f)},
        {"preset_39_6", kCategoryWeb, N(7, 1)},
        {"preset_40_2", kCategoryGeneric, T(257, "0")},
        {"preset_40_2", kCategoryWeb, T(257, "1")},
        {"preset_40_2", kCategoryWeb, N(7, 0.95f)},
        {"preset_2_23", kCategoryGeneric, N(7, 0.92f)},
        {"preset_2_23", kCategoryWeb, N(7, 0.95f)},
        {"preset_1_7_fm", kCategoryFmEurope, T(111, "50")},
        {"preset_1_7_fm", kCategoryFmUs, T(111, "75")},
        {"preset_1_7_fm", kCategoryFmUs, T(109, "1")},
        {"preset_1_7_fm", kCategoryFmEurope, T(422, "0")},
        // The template-sharing generic/web lists: the web entries keep the
        // list's values, the generic ones take the soft fix-ups.
        {"preset_34_2", kCategoryWeb, N(7, 0.95f)},
        {"preset_34_2", kCategoryWeb, T(10, "1")},
        {"preset_34_2", kCategoryWeb, T(539, "1")},
        {"preset_34_2", kCategoryWeb, T(278, "1")},
        {"preset_34_2", kCategoryWeb, T(257, "1")},
        {"preset_34_2", kCategoryWeb, T(105, "0")},
        {"preset_34_2", kCategoryWeb, N(107, 0.6f)},
        {"preset_34_2", kCategoryGeneric, N(7, 0.92f)},
        {"preset_34_2", kCategoryGeneric, T(10, "0")},
        {"preset_34_2", kCategoryGeneric, T(539, "0")},
        {"preset_34_2", kCategoryGeneric, T(278, "0")},
        {"preset_34_2", kCategoryGeneric, T(257, "0")},
        {"preset_34_2", kCategoryGeneric, T(105, "1")},
        {"preset_34_2", kCategoryGeneric, N(107, 0.55f)},
        {"preset_34_4", kCategoryWeb, N(7, 0.95f)},
        {"preset_34_4", kCategoryWeb, N(107, 0.45f)},
        {"preset_34_4", kCategoryGeneric, N(7, 0.92f)},
        {"preset_34_4", kCategoryGeneric, T(10, "0")},
        {"preset_34_4", kCategoryGeneric, T(539, "0")},
        {"preset_34_4", kCategoryGeneric, T(105, "1")},
        {"preset_34_4", kCategoryGeneric, N(107, 0.55f)},
        {"preset_34_5", kCategoryWeb, N(7, 0.92f)},
        {"preset_34_5", kCategoryWeb, T(539, "1")},
        {"preset_34_5", kCategoryWeb, N(107, 0.6f)},
        {"preset_34_5", kCategoryGeneric, N(7, 0.92f)},
        {"preset_34_5", kCategoryGeneric, T(539, "0")},
        {"preset_34_5", kCategoryGeneric, T(105, "1")},
        {"preset_34_5", kCategoryGeneric, N(107, 0.64f)},
        {"preset_33_1", kCategoryWeb, N(7, 0.95f)},
        {"preset_33_1", kCategoryWeb, T(257, "1")},
        {"preset_33_1", kCategoryWeb, N(107, 1)},
        {"preset_33_1", kCategoryGeneric, N(7, 0.92f)},
        {"preset_33_1", kCategoryGeneric, T(539, "0")},
        {"preset_33_1", kCategoryGeneric, T(257, "0")},
        {"preset_33_1", kCategoryGeneric, T(105, "1")},
        {"preset_33_1", kCategoryGeneric, N(107, 0.7f)},
        {"preset_32_2", kCategoryWeb, N(7, 0.95f)},
        {"preset_32_2", kCategoryWeb, T(10, "1")},
        {"preset_32_2", kCategoryWeb, N(107, 1.5f)},
        {"preset_32_2", kCategoryGeneric, N(7, 0.92f)},
        {"preset_32_2", kCategoryGeneric, T(10, "0")},
        {"preset_32_2", kCategoryGeneric, T(278, "0")},
        {"preset_32_2", kCategoryGeneric, T(105, "1")},
        {"preset_32_2", kCategoryGeneric, N(107, 0.5f)},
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

// The template-sharing generic/web lists: each row's value, as the entry
// leaves it, survives a second application unchanged.
TEST(PresetFacts, TemplateListsTwiceAsOnce) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    for (const char* function : {"preset_34_2", "preset_34_4", "preset_34_5", "preset_33_1", "preset_32_2"}) {
        const PresetData* d = builtinPresetLibrary().find(function);
        ASSERT_NE(d, nullptr) << function;
        for (const auto& [g, e] : entriesRunning(rig.menu, function)) {
            auto snapshot = [&] {
                std::vector<std::string> texts;
                for (int32_t r = 0; r < d->count; ++r) {
                    const PresetRow& row = d->rows[r];
                    if (row.op != PresetOp::kIndexed) texts.push_back(textOf(rig, row.id, -1));
                    for (int32_t k = row.first; row.op == PresetOp::kIndexed && k <= row.last; ++k)
                        texts.push_back(textOf(rig, row.id, k));
                }
                return texts;
            };
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            const std::vector<std::string> once = snapshot();
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            EXPECT_EQ(snapshot(), once) << function << " from " << rig.menu.group(g)->name;
        }
    }
}

// Where each list begins and ends, and the assignment each curve's run
// starts at (0 where the description gives none).
TEST(PresetFacts, TemplateListsFirstLastAndCurveRuns) {
    const struct {
        const char* function;
        int32_t firstId;
        float firstValue;
        int32_t curveStart[5];  // 1895, 1548, 1275, 1004, 565, counted from 1
    } cases[] = {
        {"preset_34_2", 2868, 0.0f, {312, 600, 928, 1233, 2750}},
        {"preset_34_4", 2868, 0.0f, {0, 0, 0, 0, 0}},
        {"preset_34_5", 2868, 0.0f, {325, 615, 943, 1248, 2784}},
        {"preset_33_1", 351, 1.0f, {311, 599, 927, 1232, 2672}},
        {"preset_32_2", 351, 1.0f, {311, 599, 927, 1232, 2672}},
    };
    const int32_t curves[5] = {1895, 1548, 1275, 1004, 565};
    for (const auto& c : cases) {
        const PresetData* d = builtinPresetLibrary().find(c.function);
        ASSERT_NE(d, nullptr) << c.function;
        ASSERT_GT(d->count, 64) << c.function;
        EXPECT_EQ(d->rows[0].op, PresetOp::kBool) << c.function;
        EXPECT_EQ(d->rows[0].id, c.firstId) << c.function;
        EXPECT_EQ(d->rows[0].value, c.firstValue) << c.function;
        // One row per assignment: the last 64 are 2520's points 0 to 63.
        EXPECT_EQ(d->count, d->counts.assignments) << c.function;
        for (int32_t k = 0; k < 64; ++k) {
            const PresetRow& row = d->rows[d->count - 64 + k];
            EXPECT_EQ(row.op, PresetOp::kIndexed) << c.function;
            EXPECT_EQ(row.id, 2520) << c.function;
            EXPECT_EQ(row.first, k) << c.function;
            EXPECT_EQ(row.last, k) << c.function;
        }
        for (int i = 0; i < 5; ++i) {
            if (c.curveStart[i] == 0) continue;
            const PresetRow& row = d->rows[c.curveStart[i] - 1];
            EXPECT_EQ(row.id, curves[i]) << c.function << " " << curves[i];
            EXPECT_EQ(row.first, 0) << c.function << " " << curves[i];
            EXPECT_NE(d->rows[c.curveStart[i] - 2].id, curves[i]) << c.function << " " << curves[i];
        }
    }
}

// The elements a template list leaves out: inside the reset's range they
// hold the reset's values whatever they held before, outside it their own.
TEST(PresetFacts, TemplateListsLeaveOutTheirGaps) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    ParamList& list = rig.list();
    auto otherText = [&](int32_t id) {
        const std::string now = textOf(rig, id, -1);
        for (const char* t : {"1", "0", "After Multibands", "Before Multibands", "0.5"}) {
            list.find(id)->valueFromText(0, t);
            if (textOf(rig, id, -1) != now) return textOf(rig, id, -1);
        }
        return std::string("(unchanged)");
    };
    auto applyFirst = [&](const char* function) {
        const auto entries = entriesRunning(rig.menu, function);
        ASSERT_FALSE(entries.empty()) << function;
        applyMenuPreset(rig.menu, list, rig.target, entries[0].first, entries[0].second);
    };
    const struct {
        const char* function;
        std::vector<int32_t> reset;  // inside the audio scope
        std::vector<int32_t> kept;   // outside it
    } cases[] = {
        {"preset_34_2", {3940, 3943, 3950}, {3941, 3942}},
        {"preset_34_5", {262}, {}},
        {"preset_33_1",
         {2868, 3848, 3849, 3858, 3870, 3878, 3880, 3910, 3915, 3916, 3935},
         {3936, 3941, 3942}},
        {"preset_32_2",
         {2868, 3848, 3849, 3858, 3870, 3878, 3880, 3910, 3915, 3916, 3935},
         {3936, 3941, 3942}},
    };
    for (const auto& c : cases) {
        list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        std::vector<std::string> reset, kept;
        for (int32_t id : c.reset) reset.push_back(textOf(rig, id, -1));
        for (int32_t id : c.reset) EXPECT_NE(otherText(id), "(unchanged)") << c.function << " " << id;
        for (int32_t id : c.kept) kept.push_back(otherText(id));
        list.storeToEngine(rig.target.registry());
        applyFirst(c.function);
        for (size_t k = 0; k < c.reset.size(); ++k)
            EXPECT_EQ(textOf(rig, c.reset[k], -1), reset[k]) << c.function << " " << c.reset[k];
        for (size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(textOf(rig, c.kept[k], -1), kept[k]) << c.function << " " << c.kept[k];
    }
    // 0x22004 turns the lossy-output pre-emphasis off; 0x22002, which leaves
    // it out, keeps it so.
    list.find(3941)->valueFromText(0, "1");
    list.find(3942)->valueFromText(0, "1");
    list.storeToEngine(rig.target.registry());
    applyFirst("preset_34_4");
    EXPECT_EQ(textOf(rig, 3941, -1), "0");
    EXPECT_EQ(std::strtof(textOf(rig, 3942, -1).c_str(), nullptr), 0.0f);
    applyFirst("preset_34_2");
    EXPECT_EQ(textOf(rig, 3941, -1), "0");
    EXPECT_EQ(std::strtof(textOf(rig, 3942, -1).c_str(), nullptr), 0.0f);
}

// Every integer element of the template lists gets a whole number and
// holds exactly that number after the entry.
TEST(PresetFacts, TemplateListsWholeIntegers) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    // Integer elements as the descriptions count them; 0x22005 gives no count.
    const std::pair<const char*, int> functions[] = {{"preset_34_2", 37},
                                                     {"preset_34_4", 37},
                                                     {"preset_34_5", -1},
                                                     {"preset_33_1", 37},
                                                     {"preset_32_2", 37}};
    for (const auto& [function, stated] : functions) {
        const PresetData* d = builtinPresetLibrary().find(function);
        ASSERT_NE(d, nullptr) << function;
        for (const auto& [g, e] : entriesRunning(rig.menu, function)) {
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            int integers = 0;
            for (int32_t r = 0; r < d->count; ++r) {
                const PresetRow& row = d->rows[r];
                const PInt* p = rig.get<PInt>(row.id);
                if (row.op != PresetOp::kFloat || p == nullptr) continue;
                ++integers;
                EXPECT_EQ(row.value, std::trunc(row.value)) << function << " " << row.id;
                EXPECT_EQ(static_cast<float>(p->getValue()), row.value) << function << " " << row.id;
            }
            if (stated >= 0) {
                EXPECT_EQ(integers, stated) << function;
            }
        }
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
