// The factory presets with data, applied from every menu group whose entry
// runs them: the values each preset states, the single curve points, the
// band slots beyond the band counts, the elements a preset leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "params/params.h"
#include "params/registry_ids.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "presets/preset_setters.h"
#include "tests/presets/preset_rig.h"

namespace brevant::testing {
namespace {

// One stated value: a plain element (point -1) or a curve point; a settings
// text, or a number when `text` is null.
struct Fact {
    // The element's id, which textOf hands to the list's find. Ids appear as plain numbers
    // throughout these tests, so a changed id has to be followed in the tables by hand.
    int32_t id;
    // Zero or more picks one point of a curve, and -1 marks a plain element. expectFact puts the
    // point into its message only when it is not negative, so a curve fact at point 0 still reads
    // as [0].
    int32_t point;
    // When this is set the comparison is on the characters themselves. "RMS" therefore does not
    // match an element that shows "RMS (improved)".
    const char* text;
    // Compared for exact float equality, with no tolerance. It is ignored when `text` is set.
    float number;
};
// Plain number. Whole numbers in the tables, such as N(354, 30), are converted to float by the
// parameter, so the comparison runs on the float the element's text reads as.
constexpr Fact N(int32_t id, float v) {
    return {id, -1, nullptr, v};
}
// Plain text, used for choices and switches and for anything else whose shown text is itself the
// fact. The number stays 0 and is not looked at.
constexpr Fact T(int32_t id, const char* t) {
    return {id, -1, t, 0.0f};
}
// One curve point, held as a number. The index counts from 0, so P(1895, 255, 0) speaks about the
// last point of a curve with 256 points.
constexpr Fact P(int32_t id, int32_t j, float v) {
    return {id, j, nullptr, v};
}

// The (group, entry) pairs whose entry runs `function`.
std::vector<std::pair<int32_t, int32_t>> entriesRunning(const PresetMenu& menu, const char* function) {
    // Pairs come out in ascending group order and, within a group, in ascending entry order. Tests
    // that take entries[0] rely on this for a repeatable choice. An unknown function name gives an
    // empty vector, which is why callers check the size or use a flag before they trust a loop
    // over the result.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t g = 0; g < menu.groupCount(); ++g) {
        const int32_t n = static_cast<int32_t>(menu.group(g)->items.size());
        for (int32_t e = 0; e < n; ++e) {
            // The name is found in two steps: the entry gives a code, and the code within its
            // group gives the function. The same function can thus be reached from several groups.
            const char* f = presetFunctionOf(menu, g, presetCodeOf(menu, g, e));
            // The null test must come first, because building a std::string from a null pointer is
            // undefined. Going through std::string compares the names by content, not by address.
            if (f != nullptr && std::string(f) == function) out.emplace_back(g, e);
        }
    }
    return out;
}

// Gives the text an element shows, as a string the caller owns. Several tests keep such a text
// from before a preset is applied and compare it afterwards, so it must not depend on what the
// element shows later. A missing element and a null text become two different marker texts, which
// name the cause in a failed text comparison.
std::string textOf(PresetRig& rig, int32_t id, int32_t point) {
    Param* p = rig.list().find(id);
    if (p == nullptr) return "(no element)";
    // A plain element is read at index 0, so the -1 of a Fact must be turned into 0 before the
    // call.
    const char* t = p->valueToText(point < 0 ? 0 : point);
    return t != nullptr ? t : "(null)";
}

// Uses EXPECT, not ASSERT, so one wrong value does not hide the remaining facts of the same
// preset. The caller passes the preset and the group as `where`, because the same fact is checked
// once for each entry that runs the preset.
void expectFact(PresetRig& rig, const Fact& f, const std::string& where) {
    const std::string t = textOf(rig, f.id, f.point);
    // Builds the label of the failure message. For the point fact of 1895 at 86 it ends in
    // "1895[86]", for the plain element 352 in "352".
    std::string name = where + " " + std::to_string(f.id);
    if (f.point >= 0) name.append("[").append(std::to_string(f.point)).append("]");
    // A number is read back from the shown text with strtof and compared as a float. The literal
    // in the table and the text only have to round to the same float, so their spelling may
    // differ: "0.9250" and "0.925000012" both read as 0.925f. Neighbouring floats still fail,
    // which is what lets the table tell 0.2040803f from 0.2040804f.
    if (f.text != nullptr)
        EXPECT_EQ(t, f.text) << name;
    else
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), f.number) << name << " = " << t;
}

struct PresetFacts {
    // Looked up in the menu through entriesRunning, so it must match the menu's function name
    // character for character.
    const char* function;
    // Pins the count, so that a preset that drops out of a menu group is reported. Without it the
    // loop over the entries would run fewer times, or not at all, and still pass.
    size_t entries;  // menu entries that run it
    // These have to hold from each entry that runs the preset, whatever the group. A value that
    // depends on the group does not belong here: element 7 after preset_1_7 is 0.92 from the
    // generic group and 0.95 from the web group, so it is listed in the category test instead.
    std::vector<Fact> facts;
};

// The table is a function-local static, built at the first call and returned by reference, so the
// nested vectors are constructed once. The order of facts inside a preset has no effect, since
// they are read after the whole preset has been applied. The order of the presets does decide
// which values each one is applied over.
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
        {"preset_8_6",
         2,
         {N(6, 10),
          N(13, 1),
          N(218, 2.8764298f),
          N(2178, 5),
          N(2784, 1.75f),
          N(27, 34685.95f),
          N(274, 27533.37f),
          N(31, 0.000268256f),
          N(1268, 2097152),
          N(2751, 11000),
          N(2802, 9),
          N(830, 31.640766f),
          N(3792, 582.3748f),
          N(3185, 9.1733f),
          N(3011, 0.75f),
          N(552, 21874.078f),
          N(3623, 52088.254f),
          T(2594, "Follow latency"),
          T(1532, "RMS"),
          T(3357, "RMS (improved)"),
          T(3362, "Peak"),
          T(3699, "Old"),
          T(243, "Yes"),
          T(379, "8"),
          T(2835, "16"),
          T(4103, "1"),
          T(3915, "0"),
          T(3953, "0"),
          P(1895, 0, 10.000001f),
          P(1895, 21, 10.510204f),
          P(1895, 255, 0),
          P(1548, 0, -4.979592f),
          P(1275, 128, 0),
          P(565, 88, 0),
          P(565, 105, -12),
          P(2520, 18, 4.2406015f),
          P(2520, 19, 4.0601506f),
          P(2520, 31, 0),
          P(2520, 63, 0)}},
        {"preset_8_7",
         2,
         {N(352, 0.95f),
          N(353, 10),
          N(27, 15493.854f),
          N(4005, 1000),
          N(274, 21862.32f),
          N(2751, 9500),
          N(18, 0.75f),
          N(3918, 1.19f),
          N(3950, 0.67f),
          N(3928, 1.13f),
          N(830, 31.640766f),
          N(3791, 182.79623f),
          N(3185, 8.412122f),
          N(3193, 5),
          N(3896, 2.8f),
          N(3965, 9000),
          N(3964, 11999.7f),
          N(823, 1.03f),
          N(553, 100.06948f),
          T(3940, "Before Multibands"),
          T(3969, "Between Multibands"),
          T(3951, "1"),
          T(4100, "1"),
          T(3926, "0"),
          T(3699, "New"),
          T(379, "2"),
          T(2835, "32"),
          T(3802, "All"),
          P(1895, 0, 30.408161f),
          P(1895, 52, 30),
          P(1548, 0, 0),
          P(1548, 255, 0),
          P(565, 128, 0),
          P(2520, 0, 4.2406015f)}},
        {"preset_8_4",
         2,
         {N(27, 34675.945f),
          N(274, 8698.002f),
          N(444, 0.12f),
          N(830, 8.945517f),
          N(829, 9),
          N(831, 0.19f),
          N(893, 8227.416f),
          N(863, 1.41f),
          N(3597, 9.999228f),
          N(3605, 2.5191867f),
          N(3193, 2),
          N(3327, 11620.359f),
          N(3607, 9.976212f),
          N(3617, 29167.145f),
          N(3619, 2097152),
          N(3428, 2.02f),
          N(2642, 150),
          T(14, "1"),
          T(330, "1"),
          T(3647, "1"),
          T(3648, "1"),
          T(3649, "0"),
          T(3655, "0"),
          T(873, "RMS (improved)"),
          T(3357, "RMS (improved)"),
          T(3358, "Peak"),
          T(379, "8"),
          T(2835, "32"),
          P(1895, 34, 7.1428585f),
          P(1895, 85, 0.1020402f),
          P(1895, 86, 0),
          P(1895, 255, 0),
          P(1004, 0, 3.0612245f),
          P(1004, 98, 0.3673468f),
          P(565, 88, 0)}},
        {"preset_34_1",
         2,
         {N(6, 19.963f),
          N(13, 0.10364759f),
          N(224, 10),
          N(2517, 0.5956042f),
          N(2178, 7),
          N(27, 92285.53f),
          N(2609, 0.5f),
          N(2610, -1),  // below the control's range
          N(830, 3.3494258f),
          N(1890, 1.0037017f),
          N(3041, 100),  // above the control's range
          N(3049, 100),
          N(3081, 100),
          N(3089, 100),
          N(3121, 0.04f),
          N(3185, 1.1889814f),
          N(3187, 2.4394095f),
          N(3193, 7),
          N(823, 1.04f),
          N(552, 31500.602f),
          N(3698, 3.9583132f),
          N(2586, 15),
          N(3830, 50),
          T(2176, "0"),
          T(3019, "1"),
          T(3181, "New"),
          T(3699, "New"),
          T(379, "4"),
          P(1548, 0, -8.244898f),
          P(1548, 30, -12),
          P(1275, 0, -12),
          P(1275, 51, -12),
          P(1275, 61, -9.469388f),
          P(565, 0, -11.755102f),
          P(565, 8, -7.346938f)}},
        {"preset_34_3",
         2,
         {N(352, 0.92499995f),
          N(359, 0.97499996f),
          N(362, 4090),
          N(364, 0.19999999f),
          N(13, 0.9976118f),
          N(6, 10.001f),
          N(258, 250.31395f),
          N(261, 0.95100045f),
          N(27, 43674.957f),
          N(17, 60.000004f),
          N(830, 7.9465094f),
          N(1890, 1.8815863f),
          N(3850, 2.5f),
          N(3187, 0.38248265f),
          N(3203, 0.15f),
          N(3918, 1.5f),
          N(3920, 50),
          N(3931, 96),
          N(247, 99.71203f),
          N(251, 0.7f),
          N(205, 1.7534554f),
          N(8, 1.19f),
          N(3936, 1),
          N(2836, 0.96f),
          T(3915, "0"),
          T(3916, "1"),
          T(3926, "1"),
          T(4103, "1"),
          T(371, "3"),
          T(873, "Peak"),
          T(3357, "Peak"),
          T(243, "No"),
          T(379, "4"),
          T(2835, "64"),
          P(1895, 0, 48.57143f),
          P(1895, 96, 0),
          P(1004, 0, 0),
          P(1004, 89, 0.5510201f),
          P(2520, 10, 1.4007783f),
          P(2520, 63, 0)}},
        // The station-sound lists of types 0x19004, 0x19005, 0x5001 and 0x26001.
        {"preset_25_4",
         4,
         {N(830, 14.126389f),
          N(831, 0.28f),
          N(27, 18418.908f),
          N(4005, 10.006331f),
          N(3185, 1.8417122f),
          N(3193, 6),
          N(2844, 1.39f),
          T(2860, "1"),
          N(2861, 15900),
          N(2160, 1.15f),
          N(454, 75),
          N(453, 0.15f),
          N(3823, 9),
          N(2161, 15),
          T(2156, "Optimal"),
          N(4015, 6),
          N(4017, 0.4f),
          T(422, "0"),
          T(3951, "1"),
          N(3936, 1),
          N(6, 3.164f),
          N(274, 6167.5938f),
          T(3915, "0"),
          T(244, "1"),
          N(963, 2097152),
          N(1837, 2.7e-08f),
          N(2434, 1e-05f),
          T(371, "3"),
          T(3940, "Between Multibands"),
          T(2176, "0"),
          N(2178, 7),
          N(2517, 0.61622494f),
          N(2204, 46.30255f),
          N(2212, 21000),
          T(2246, "Peak"),
          T(3181, "New"),
          T(3709, "New"),
          T(1532, "RMS (improved)"),
          N(829, 5),
          P(1895, 0, 0),
          P(1895, 255, 0),
          P(1548, 0, -12),
          P(1548, 38, -11.918367f),
          P(1548, 48, -12),
          P(1004, 58, 2.6326528f),
          P(565, 0, 1.8775517f),
          P(565, 212, 0),
          P(565, 255, -0.4081635f),
          P(2520, 0, 0.9473684f),
          P(2520, 11, 3.6992483f),
          P(2520, 63, 0)}},
        {"preset_25_5", 4, {N(830, 5.6256757f), N(831, 0.63f),
                            N(6, 3.164f),       N(27, 18418.908f),
                            N(3185, 1.412683f), N(3183, 1),
                            N(3186, 0.7f),      N(3407, 100),
                            N(3193, 6),         N(274, 4891.3647f),
                            T(3915, "1"),       T(244, "0"),
                            N(963, 2097152),    N(829, 5),
                            N(1837, 2.7e-08f),  N(352, 0.925f),
                            T(371, "3"),        T(3940, "Between Multibands"),
                            T(2176, "0"),       N(2178, 7),
                            P(1548, 0, -12),    P(1004, 58, 2.6326528f),
                            P(565, 212, 0),     P(2520, 11, 3.6992483f),
                            P(2520, 63, 0)}},
        {"preset_5_1",
         4,
         {N(6, 18.013f),
          N(27, 54954.906f),
          N(453, 0.15f),
          N(368, -0.25f),
          N(2161, 15),
          N(829, 6),
          N(30, 2.096e-06f),
          N(1268, 2097152),
          N(2434, 1e-05f),
          T(371, "3"),
          T(422, "0"),
          T(33, "0"),
          N(830, 5.0039444f),
          N(831, 0.2f),
          T(1532, "Peak"),
          T(2176, "1"),
          P(1548, 0, 0),
          P(1548, 2, -11.510204f),
          P(1548, 255, 1.7142853f),
          P(1004, 0, 0),
          P(1004, 255, 0),
          P(1895, 0, 0),
          P(1895, 255, 0),
          P(2520, 0, 0),
          P(2520, 5, 2.4360902f),
          P(2520, 63, 0)}},
        // The five generic and web lists of family 2.
        {"preset_2_19",
         2,
         {T(2868, "0"),
          N(352, 0.925f),
          N(354, 30),
          T(371, "3"),
          T(3802, "All"),
          N(13, 0.04765182f),
          N(6, 12.91f),
          N(2517, 0.4013322f),
          N(2178, 9),
          N(2344, 0.03f),
          N(2352, 0.0001f),
          N(2364, 10),
          N(2372, 10),
          N(2434, 6.0473e-05f),
          N(27, 43664),
          N(274, 40462.48f),
          N(32, 5.4e-08f),
          T(2594, "Follow latency"),
          N(2751, 300),
          T(3709, "New"),
          T(3181, "Old"),
          N(829, 6),
          N(3791, 2097152),
          T(2835, "64"),
          P(1895, 0, 8.163263f),
          P(1895, 2, 7.9591837f),
          P(1895, 52, 0.2040803f),
          P(1895, 255, 0),
          P(1548, 0, -12),
          P(1548, 77, 0),
          P(1548, 255, 0.0816332f),
          P(1275, 255, -12),
          P(1004, 71, 3.3673472f),
          P(565, 0, -3.4285712f),
          P(2520, 63, 0)}},
        {"preset_2_11",
         2,
         {N(6, 23.037f),
          N(27, 61688.754f),
          N(13, 0.036781214f),
          N(362, 4095),
          N(372, 0.91999996f),
          T(371, "3"),
          T(2594, "Follow latency"),
          T(1532, "Peak"),
          N(1268, 2097152),
          N(830, 6.30898f),
          N(829, 6),
          N(833, 44.730263f),
          N(838, 12001.019f),
          T(878, "RMS (improved)"),  // "RMS" converted by the closing call
          N(898, 10963.694f),        // 9330.804 x 1.175
          N(2661, 40),
          T(243, "Yes"),
          T(379, "4"),
          N(419, 100524),
          N(397, 20),
          P(1548, 0, -8.408163f),
          P(1548, 95, 0),
          P(1275, 0, -12),
          P(1895, 255, 0),
          P(2520, 0, 0)}},
        {"preset_2_7",
         2,
         {N(6, 21.361f),
          N(352, 0.925f),
          N(362, 4090),
          N(13, 0.10107365f),
          N(2517, 0.9025f),
          N(2178, 9),
          N(2344, 0.0157f),
          N(27, 50008.816f),
          N(830, 10.002509f),
          N(829, 6),
          N(900, 1),
          N(901, 1),
          N(2494, 8),
          T(243, "No"),
          T(379, "8"),
          T(1532, "Peak"),
          N(419, 85864),
          N(2507, 0.0025000002f),  // the closing call's, not the listed 0.05
          N(2510, 0.04f),
          P(1895, 47, 0),
          P(1895, 48, 7.619047f),
          P(1895, 49, 7.5510206f),
          P(1895, 50, 0)}},
        {"preset_2_6",
         2,
         {N(6, 26.65f),
          N(13, 0.08245867f),
          N(2517, 0.6399999f),
          N(2178, 7),
          N(2267, 0.89650166f),
          N(2211, 18000),
          N(2212, 21000),
          N(27, 51392.645f),
          N(29, 4.375e-06f),
          T(2594, "2048"),
          N(2731, 1.8f),
          N(2729, 74),
          N(830, 18.179089f),
          N(1804, 0.4640893f),
          N(829, 7),
          N(833, 45.72678f),
          N(839, 13907.144f),
          N(900, 1),
          N(901, 1),
          T(874, "RMS (improved)"),
          N(260, 0.85f),
          P(1004, 0, -0.0612241f),
          P(2520, 11, 3.6992483f),
          P(2520, 19, 3.1578948f),
          P(2520, 31, 0.1804512f),
          P(2520, 32, 0)}},
        {"preset_2_5",
         2,
         {N(2517, 0.61622494f), N(2267, 0.9216542f), N(2268, 0.8818343f), N(29, 4.425e-06f),
          T(2594, "Follow latency"), N(2731, 1.6f), N(2729, 85), N(830, 16.439682f), N(1804, 0.4954195f),
          N(833, 45.819046f), N(834, 86.37641f), N(839, 12149.699f), N(905, 995.01f), N(260, 0.71f),
          N(551, 0.5849052f), N(8, 1.14f), P(1548, 5, -11.591837f), P(1004, 98, 0), P(1004, 107, 0),
          P(2520, 19, 3.0225563f), P(2520, 31, 0.3157897f),
          // as in 0x2006
          N(6, 26.65f), N(2178, 7), N(829, 7), N(900, 1), T(874, "RMS (improved)"), P(2520, 11, 3.6992483f)}},
        {"preset_38_1",
         2,
         {N(27, 21767.898f),
          N(830, 9.9996195f),
          T(3709, "Old"),
          T(3181, "Old"),
          T(1532, "RMS"),
          T(2246, "RMS (improved)"),
          T(2252, "RMS (improved)"),
          N(352, 0.925f),
          N(29, 2.096e-06f),
          N(1268, 2097152),
          N(2434, 1e-05f),
          T(371, "3"),
          N(6, 3),
          N(829, 9),
          N(3193, 9),
          T(2176, "0"),
          N(2178, 2),
          P(1548, 0, -10.938775f),
          P(1548, 255, 0.4081635f),
          P(1275, 0, 0),
          P(1004, 128, 0),
          P(565, 255, 0),
          P(1895, 0, 0),
          P(2520, 63, 0)}},
    };
    return all;
}

TEST(PresetFacts, StatedValuesFromEveryEntry) {
    // One rig serves the whole table, so each preset is applied over the values its predecessor
    // left. A fact that held only on a fresh list would fail here.
    PresetRig rig;
    // The menu is given the same library that other tests query directly through
    // builtinPresetLibrary(), so the rows they inspect are the ones the menu applies.
    rig.menu.library = &builtinPresetLibrary();
    for (const PresetFacts& p : statedFacts()) {
        const auto entries = entriesRunning(rig.menu, p.function);
        // A wrong count is recorded but does not stop the test; the entries that were found are
        // still applied and checked.
        EXPECT_EQ(entries.size(), p.entries) << p.function;
        for (const auto& [g, e] : entries) {
            // The facts are read directly after each application, before the next entry overwrites
            // the list.
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            // The group's name goes into the message because the entries of one preset differ in
            // nothing else that the reader could see.
            const std::string where = std::string(p.function) + " from " + rig.menu.group(g)->name;
            for (const Fact& f : p.facts) expectFact(rig, f, where);
        }
    }
}

// What the category steps leave after the function: the post amplifier
// and phase rotator by list, the FM emphasis by group.
TEST(PresetFacts, CategoryStepsAfterTheFunction) {
    // The same presets are entered from different groups here, and only values that the group can
    // change are checked. One example is preset_39_6, where element 7 ends at 0.92 from the
    // generic group and at 1 from the web group, although the function that runs is the same.
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    struct Case {
        const char* function;
        // Belongs to the menu group, not to the entry: the loop below asks categoryOf for the
        // group index.
        PresetCategory category;
        // A single fact per case, so a preset with several facts is applied again for each of
        // them. That costs time but keeps the cases independent of their order.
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
        {"preset_1_7_fm", kCategoryFmEurope, T(422, "0")}, {"preset_8_6", kCategoryGeneric, N(7, 0.92f)},
        {"preset_8_6", kCategoryWeb, N(7, 0.95f)},         {"preset_8_6", kCategoryGeneric, N(107, 0.8f)},
        {"preset_8_6", kCategoryGeneric, T(539, "0")},     {"preset_8_6", kCategoryGeneric, T(278, "0")},
        {"preset_8_6", kCategoryGeneric, T(257, "0")},     {"preset_8_6", kCategoryGeneric, T(105, "1")},
        {"preset_8_6", kCategoryWeb, T(539, "1")},         {"preset_8_6", kCategoryWeb, N(107, 1)},
        {"preset_8_7", kCategoryGeneric, N(107, 0.8f)},    {"preset_8_7", kCategoryGeneric, T(10, "0")},
        {"preset_8_7", kCategoryWeb, T(10, "1")},          {"preset_8_4", kCategoryGeneric, N(107, 0.7f)},
        {"preset_34_1", kCategoryGeneric, N(107, 0.55f)},  {"preset_34_1", kCategoryWeb, N(7, 0.95f)},
        {"preset_34_1", kCategoryWeb, N(107, 0.6f)},       {"preset_34_3", kCategoryGeneric, N(107, 0.55f)},
        {"preset_34_3", kCategoryWeb, N(7, 0.95f)},
    };
    for (const Case& c : cases) {
        // Records whether at least one entry matched both the function and the category. Each
        // non-matching entry is skipped, so without this flag a case whose category has no entry
        // would pass with nothing checked.
        bool applied = false;
        for (const auto& [g, e] : entriesRunning(rig.menu, c.function)) {
            // Skips before applying, so entries of other categories do not touch the list between
            // two cases.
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
    // The ASSERT inside needs a function that returns void, and it leaves only the lambda. If a
    // preset has no entry, the failure is recorded and the test body carries on with the list as
    // it was.
    auto apply = [&](const char* function) {
        const auto entries = entriesRunning(rig.menu, function);
        ASSERT_FALSE(entries.empty()) << function;
        applyMenuPreset(rig.menu, rig.list(), rig.target, entries[0].first, entries[0].second);
    };
    apply("preset_1_6");
    // Checks the option's value, not its text. Across these three expectations "Peak" is 0, "RMS"
    // is 1 and "RMS (improved)" is 4. A match on the beginning of the text would confuse the last
    // two, and the stored value would differ although both names start alike.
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
    // For each preset, the ids whose value after the application has to come from the reset.
    const struct {
        const char* function;
        std::vector<int32_t> ids;
    } cases[] = {
        {"preset_1_7", {900, 901, 3811, 3849, 3850, 3880, 3885, 3943, 4032, 3928, 3935}},
        {"preset_1_7_fm", {900, 901, 3848, 3850, 3880, 3890, 3943, 3928}},
    };
    for (const auto& c : cases) {
        // The expected texts are produced by running the reset itself with the second reset kind,
        // not written down as constants. If a default changes, the expectation follows it, and the
        // test keeps checking the relation between the preset and the reset.
        list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        std::vector<std::string> reset;
        // Taken before any value is changed. The order is reset, read, change, store, apply and
        // compare; reading later would record the changed values as the expectation.
        for (int32_t id : c.ids) reset.push_back(textOf(rig, id, -1));
        for (int32_t id : c.ids) list.find(id)->valueFromText(0, "1");  // other values, stored
        // The changed texts are stored to the target's registry as well, so that the preset does
        // not start from a registry that still holds the reset's values.
        list.storeToEngine(rig.target.registry());
        const auto entries = entriesRunning(rig.menu, c.function);
        ASSERT_FALSE(entries.empty());
        applyMenuPreset(rig.menu, list, rig.target, entries[0].first, entries[0].second);
        // Text against text works for numbers, switches and choices alike here, because both sides
        // were shown by the same element and so have the same format.
        for (size_t k = 0; k < c.ids.size(); ++k)
            EXPECT_EQ(textOf(rig, c.ids[k], -1), reset[k]) << c.function << " " << c.ids[k];
    }
    // The FM lowpass lies outside the reset and outside 0x28002's list.
    list.find(2860)->valueFromText(0, "1");
    // 12345 is a value no fact in the table states for this element; there it is 15500 or 15900.
    // Finding it again afterwards therefore means it was left alone, not that some list happened
    // to write the same number.
    list.find(2861)->valueFromText(0, "12345");
    list.storeToEngine(rig.target.registry());
    // The two values are set once, ahead of the loop, and checked after each entry. They must
    // outlive the applications from both groups one after the other.
    for (const auto& [g, e] : entriesRunning(rig.menu, "preset_40_2")) {
        applyMenuPreset(rig.menu, list, rig.target, g, e);
        EXPECT_EQ(textOf(rig, 2860, -1), "1");
        EXPECT_EQ(std::strtof(textOf(rig, 2861, -1).c_str(), nullptr), 12345.0f);
    }
}

// Elements a list leaves out, set to another value first: after the list
// they hold the reset's value again.
TEST(PresetFacts, ElementsALeftOutListResets) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    ParamList& list = rig.list();
    // Here each case changes a single element, so a failure points at one preset and one id. The
    // test above changes whole groups of ids at once.
    const struct {
        const char* function;
        int32_t id;
        // Has to differ from what the reset gives, or the comparison at the end would hold even if
        // nothing had been reset. The ASSERT_NE below checks this for each case, for instance that
        // 3950 does not already show "0.5" after the reset.
        const char* other;
    } cases[] = {
        {"preset_8_6", 4103, "0"},    {"preset_8_6", 3915, "1"},
        {"preset_8_6", 3953, "1"},    {"preset_8_6", 4100, "0"},
        {"preset_8_6", 2868, "1"},    {"preset_8_6", 3880, "1"},
        {"preset_8_4", 3811, "1"},    {"preset_8_4", 3812, "1"},
        {"preset_8_4", 3815, "1"},    {"preset_8_4", 3833, "0"},
        {"preset_8_4", 4100, "0"},    {"preset_34_1", 3915, "1"},
        {"preset_34_1", 3848, "1"},   {"preset_34_3", 4103, "0"},
        {"preset_34_3", 3950, "0.5"}, {"preset_34_3", 3940, "Between Multibands"},
        {"preset_34_3", 3953, "1"},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset, so the change made by the case before it cannot be
        // mistaken for the reset's value.
        list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        const std::string reset = textOf(rig, c.id, -1);
        list.find(c.id)->valueFromText(0, c.other);
        // A table entry that no longer differs from the default stops the test here. Choose
        // another text for that case when a default changes.
        ASSERT_NE(textOf(rig, c.id, -1), reset) << c.function << " " << c.id;
        list.storeToEngine(rig.target.registry());
        for (const auto& [g, e] : entriesRunning(rig.menu, c.function)) {
            applyMenuPreset(rig.menu, list, rig.target, g, e);
            EXPECT_EQ(textOf(rig, c.id, -1), reset) << c.function << " " << c.id;
        }
    }
}

// The relative loudness for non-FM outputs lies outside the reset: only
// 0x22003 states it, the other lists leave the value they find.
TEST(PresetFacts, NonFmLoudnessOnlyFromItsList) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    ParamList& list = rig.list();
    // Applies a preset from each of its groups, not just the first, so a group that wrote the
    // value on its own would show up too.
    auto apply = [&](const char* function) {
        for (const auto& [g, e] : entriesRunning(rig.menu, function))
            applyMenuPreset(rig.menu, list, rig.target, g, e);
    };
    // Reads the element afresh at each call, so the expectations below see the state after the
    // latest application.
    auto loudness = [&] { return std::strtof(textOf(rig, 3936, -1).c_str(), nullptr); };
    // 2.5 can be represented exactly as a float and differs from the 1 that preset_34_3 sets. It
    // is written once, and the four presets of the loop, with two entries each, must all leave it
    // in place.
    list.find(3936)->valueFromText(0, "2.5");
    list.storeToEngine(rig.target.registry());
    for (const char* f : {"preset_8_6", "preset_8_7", "preset_8_4", "preset_34_1"}) {
        apply(f);
        EXPECT_EQ(loudness(), 2.5f) << f;
    }
    // First the one list that states the value replaces 2.5 by 1. Then preset_8_6 runs again and
    // must leave this 1, which shows that it keeps whatever it finds and does not bring an earlier
    // value back.
    apply("preset_34_3");
    EXPECT_EQ(loudness(), 1.0f);
    apply("preset_8_6");
    EXPECT_EQ(loudness(), 1.0f);
}

// What the lists' values become on their way in: the setters' nine-decimal
// texts, an integer given through the float setter, choices by their exact
// text, a flat curve, an element none of the lists holds.
TEST(PresetFacts, ValueListEdgeCases) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    ParamList& list = rig.list();
    auto apply = [&](const char* function) {
        const auto entries = entriesRunning(rig.menu, function);
        ASSERT_FALSE(entries.empty()) << function;
        applyMenuPreset(rig.menu, list, rig.target, entries[0].first, entries[0].second);
    };
    // The two rows for 352 hold neighbouring floats: 0.925f prints as 0.925000012 with nine
    // decimals, and the next float below it as 0.924999952. Nine decimals are thus enough to keep
    // them apart. For small numbers the same format leaves few digits, as in 0.000001966 with
    // four.
    const struct {
        const char* function;
        int32_t id;
        const char* text;  // what the setter passes
        // Null means that only the number is compared. A text is given where the format matters:
        // 829 receives "7.000000000" through the float setter and has to show "7".
        const char* held;  // what the element then shows
    } texts[] = {
        {"preset_8_6", 352, "0.925000012", nullptr}, {"preset_34_3", 352, "0.924999952", nullptr},
        {"preset_8_6", 29, "0.000001966", nullptr},  {"preset_8_6", 1268, "2097152.000000000", nullptr},
        {"preset_8_6", 829, "7.000000000", "7"},     {"preset_8_4", 829, "9.000000000", "9"},
    };
    for (const auto& c : texts) {
        const PresetData* d = builtinPresetLibrary().find(c.function);
        ASSERT_NE(d, nullptr) << c.function;
        const PresetRow* row = nullptr;
        // Runs to the end without stopping at the first match, so if an id occurs more than once
        // the last row is used. Rows are applied in order, and the last one decides what the
        // element holds.
        for (int32_t r = 0; r < d->count; ++r)
            if (d->rows[r].id == c.id) row = &d->rows[r];
        ASSERT_NE(row, nullptr) << c.function << " " << c.id;
        char b[64];
        // Repeats the nine-decimal format the table expects. The buffer is large enough for any
        // finite float: the largest has 39 digits before the point, which makes 50 characters with
        // sign, point and decimals.
        std::snprintf(b, sizeof b, "%.9f", static_cast<double>(row->value));
        EXPECT_STREQ(b, c.text) << c.function << " " << c.id;
        apply(c.function);
        // For a null `held` the expected number is read from the printed text, not from the row's
        // float. What the element receives is that text, so digits lost in printing are lost on
        // both sides.
        if (c.held != nullptr)
            EXPECT_EQ(textOf(rig, c.id, -1), c.held) << c.function << " " << c.id;
        else
            EXPECT_EQ(std::strtof(textOf(rig, c.id, -1).c_str(), nullptr), std::strtof(c.text, nullptr))
                << c.function << " " << c.id;
    }

    apply("preset_8_6");
    // The range stops at 3361 because the next id, 3362, is set to "Peak" by the same preset. The
    // value 4 is the option "RMS (improved)".
    for (int32_t id = 3357; id <= 3361; ++id) EXPECT_EQ(rig.get<PEnum>(id)->selectedValue(), 4) << id;
    EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 1);

    // Gives curve 1275 a shape first; its point 0 is -12 after this preset. The ASSERT that
    // follows confirms it, because zeros found after preset_8_6 say something only if the curve
    // was not flat before.
    apply("preset_34_1");
    ASSERT_NE(std::strtof(textOf(rig, 1275, 0).c_str(), nullptr), 0.0f);
    apply("preset_8_6");
    Param* curve = list.find(1275);
    // Fixes the length before the loop, so the 256 points read below are the whole curve and none
    // lies beyond its end.
    ASSERT_EQ(curve->storedValueCount(), 256);
    for (int j = 0; j < 256; ++j) EXPECT_EQ(std::strtof(curve->valueToText(j), nullptr), 0.0f) << j;

    // preset_8_6 has just left this element at "1", so it is set to "0" and stored before the next
    // preset. The "1" read at the end is then a result of applying preset_8_4 and not a leftover.
    list.find(4103)->valueFromText(0, "0");
    list.storeToEngine(rig.target.registry());
    apply("preset_8_4");
    EXPECT_EQ(textOf(rig, 4103, -1), "1");
}

// After 0x1006 every point of all six curves is 0, also after a preset
// with shaped curves.
TEST(PresetFacts, FlatCurvesAfterTheMicrophonePreset) {
    PresetRig rig;
    rig.menu.library = &builtinPresetLibrary();
    const auto shaped = entriesRunning(rig.menu, "preset_1_7");
    const auto flat = entriesRunning(rig.menu, "preset_1_6");
    ASSERT_FALSE(shaped.empty());
    // Exactly one entry runs this preset, so applying flat[0] covers it completely.
    ASSERT_EQ(flat.size(), 1u);
    applyMenuPreset(rig.menu, rig.list(), rig.target, shaped[0].first, shaped[0].second);
    // Confirms that the first preset left a shaped curve; its point 0 is 22.65306 or a similar
    // nonzero level in other presets, and any nonzero value will do here.
    ASSERT_NE(std::strtof(textOf(rig, 1895, 0).c_str(), nullptr), 0.0f);
    applyMenuPreset(rig.menu, rig.list(), rig.target, flat[0].first, flat[0].second);
    for (int32_t id : {1895, 1548, 1275, 1004, 565, 2520}) {
        Param* p = rig.list().find(id);
        ASSERT_NE(p, nullptr);
        // Counts the nonzero points, so a curve that is not flat gives one message with the number
        // of wrong points and not up to 256 separate ones. Each comparison adds 0 or 1.
        int nonzero = 0;
        for (int j = 0; j < p->storedValueCount(); ++j)
            nonzero += std::strtof(p->valueToText(j), nullptr) != 0.0f;
        EXPECT_EQ(nonzero, 0) << id;
        // Also guards the count above: a curve that reported no points would have no nonzero ones
        // and would pass as flat. 2520 has 64 points, the other five have 256.
        EXPECT_EQ(p->storedValueCount(), id == 2520 ? 64 : 256);
    }
}

// The station-sound lists of types 0x19004, 0x19005, 0x5001 and 0x26001:
// the setters' texts, texts and choices as given, every row arriving (of
// stages that are off too), the FM block only 0x19004 sets, and a second
// application changing nothing.
class StationSoundFacts : public ::testing::Test {
protected:
    // The rig is a member and so is fully constructed before this body runs. GoogleTest creates a
    // new fixture object for each test, so no values pass from one test to the next.
    StationSoundFacts() { rig.menu.library = &builtinPresetLibrary(); }
    // Applies the preset from the first group of the wanted category and then stops. If there is
    // none, it adds a failure and returns normally, so the caller's checks still run, on values
    // the preset did not set.
    void apply(const char* function, PresetCategory category) {
        for (const auto& [g, e] : entriesRunning(rig.menu, function)) {
            if (rig.menu.categoryOf(g) != category) continue;
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            return;
        }
        ADD_FAILURE() << function << " has no entry in category " << category;
    }
    // Finds the row that sets an element or a curve point. A negative point matches plain rows
    // only, otherwise an indexed row whose range includes the point. One indexed row covers first
    // to last, both included, so a row from 10 to 20 is found for point 20 but not for 21. Null
    // means the list does not set it, which some tests use as their proof that an id is left out.
    static const PresetRow* rowOf(const char* function, int32_t id, int32_t point) {
        const PresetData* d = builtinPresetLibrary().find(function);
        if (d == nullptr) return nullptr;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            const bool curve = row.op == PresetOp::kIndexed;
            if (row.id == id && (point < 0 ? !curve : curve && row.first <= point && point <= row.last))
                return &row;
        }
        return nullptr;
    }
    // Every text the list holds, curve points included.
    std::vector<std::string> state() {
        // The texts are in list order and, within an element, in point order. Two snapshots of the
        // same list can therefore be compared as whole vectors.
        std::vector<std::string> out;
        ParamList& list = rig.list();
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            if (p == nullptr) continue;
            // At least one text is taken from each element, even if it reports no stored values,
            // so that it is not missing from the snapshot.
            for (int32_t j = 0; j < std::max(1, p->storedValueCount()); ++j) {
                const char* t = p->valueToText(j);
                out.push_back(t != nullptr ? t : "(null)");
            }
        }
        return out;
    }
    PresetRig rig;
};

TEST_F(StationSoundFacts, TheSettersTextsAndWhatTheElementsHold) {
    const struct {
        const char* function;
        // A point of -1 selects a plain row, as in a Fact. It goes to both rowOf and textOf, so
        // the row and the shown value refer to the same place.
        int32_t id, point;
        const char* text;  // what the setter passes
        const char* held;  // what the element then shows; null: the number of `text`
    } cases[] = {
        {"preset_25_4", 453, -1, "0.150000006", nullptr},
        {"preset_25_4", 963, -1, "2097152.000000000", nullptr},
        {"preset_25_4", 1837, -1, "0.000000027", nullptr},
        {"preset_25_4", 2434, -1, "0.000010000", nullptr},
        {"preset_25_4", 3823, -1, "9.000000000", "9"},
        {"preset_25_5", 6, -1, "3.164000034", nullptr},
        {"preset_25_5", 829, -1, "5.000000000", "5"},
        {"preset_25_5", 1004, 58, "2.632652760", nullptr},
        {"preset_5_1", 368, -1, "-0.250000000", nullptr},
        {"preset_5_1", 30, -1, "0.000002096", nullptr},
        {"preset_5_1", 2161, -1, "15.000000000", "15"},
        {"preset_5_1", 829, -1, "6.000000000", "6"},
        {"preset_38_1", 27, -1, "21767.898437500", nullptr},
        {"preset_38_1", 352, -1, "0.925000012", nullptr},
        {"preset_38_1", 1548, 0, "-10.938775063", nullptr},
        {"preset_38_1", 1548, 255, "0.408163488", nullptr},
    };
    for (const auto& c : cases) {
        // The row is checked before anything is applied. A failure in the printed text points at
        // the list's data, and one in the later comparison at the way the value travels into the
        // element.
        const PresetRow* row = rowOf(c.function, c.id, c.point);
        ASSERT_NE(row, nullptr) << c.function << " " << c.id;
        char b[64];
        std::snprintf(b, sizeof b, "%.9f", static_cast<double>(row->value));
        EXPECT_STREQ(b, c.text) << c.function << " " << c.id;
        // The generic group is enough here, because the rows belong to the preset's list, which is
        // the same from each group.
        apply(c.function, kCategoryGeneric);
        const std::string t = textOf(rig, c.id, c.point);
        if (c.held != nullptr)
            EXPECT_EQ(t, c.held) << c.function << " " << c.id;
        else
            EXPECT_EQ(std::strtof(t.c_str(), nullptr), std::strtof(c.text, nullptr))
                << c.function << " " << c.id;
    }
}

TEST_F(StationSoundFacts, CategoryStepsAfterTheList) {
    // One fact for one preset in one category, as in the earlier category test, but with the
    // fixture's apply, which itself reports a missing category.
    struct Case {
        const char* function;
        PresetCategory category;
        Fact fact;
    };
    // The list's post amplifier 0.912 replaced, the FM chain by group, the
    // US adaptation of 8 and 443 for 0x5001 alone.
    const Case cases[] = {
        {"preset_25_4", kCategoryGeneric, N(7, 0.92f)},
        {"preset_25_4", kCategoryGeneric, T(10, "0")},
        {"preset_25_4", kCategoryGeneric, T(539, "0")},
        {"preset_25_4", kCategoryGeneric, T(278, "0")},
        {"preset_25_4", kCategoryGeneric, T(257, "0")},
        {"preset_25_4", kCategoryGeneric, T(105, "1")},
        {"preset_25_4", kCategoryGeneric, N(107, 0.5f)},
        {"preset_25_4", kCategoryGeneric, T(109, "0")},
        {"preset_25_4", kCategoryGeneric, N(8, 1.06f)},
        {"preset_25_4", kCategoryWeb, N(7, 0.92f)},
        {"preset_25_4", kCategoryWeb, T(109, "0")},
        {"preset_25_4", kCategoryWeb, T(10, "1")},
        {"preset_25_4", kCategoryWeb, N(107, 0.9971428f)},
        {"preset_25_4", kCategoryFmEurope, N(7, 1)},
        {"preset_25_4", kCategoryFmEurope, N(424, 0.36f)},
        {"preset_25_4", kCategoryFmEurope, T(109, "1")},
        {"preset_25_4", kCategoryFmEurope, T(110, "1")},
        {"preset_25_4", kCategoryFmEurope, T(111, "50")},
        {"preset_25_4", kCategoryFmEurope, N(8, 1.06f)},
        {"preset_25_4", kCategoryFmEurope, N(443, 0.05f)},
        {"preset_25_4", kCategoryFmUs, T(111, "75")},
        {"preset_25_4", kCategoryFmUs, N(8, 1.06f)},  // no adaptation for this type
        {"preset_25_4", kCategoryFmUs, N(443, 0.05f)},
        {"preset_25_5", kCategoryGeneric, N(7, 0.92f)},
        {"preset_25_5", kCategoryGeneric, N(107, 0.5f)},
        {"preset_25_5", kCategoryWeb, N(7, 0.92f)},
        {"preset_25_5", kCategoryFmEurope, N(7, 1)},
        {"preset_25_5", kCategoryFmUs, N(7, 1)},
        {"preset_5_1", kCategoryGeneric, N(7, 0.92f)},
        {"preset_5_1", kCategoryGeneric, N(107, 0.7f)},
        {"preset_5_1", kCategoryWeb, N(7, 0.95f)},
        {"preset_5_1", kCategoryFmEurope, N(7, 1)},
        {"preset_5_1", kCategoryFmEurope, N(424, 0.75f)},
        {"preset_5_1", kCategoryFmEurope, N(8, 1.35f)},
        {"preset_5_1", kCategoryFmUs, N(7, 1)},
        {"preset_5_1", kCategoryFmUs, N(424, 0.75f)},
        {"preset_5_1", kCategoryFmUs, N(8, 1.35f * 0.86956525f)},
        {"preset_5_1", kCategoryFmUs, N(443, 0.05f * 1.5f)},
        {"preset_38_1", kCategoryGeneric, N(7, 0.92f)},
        {"preset_38_1", kCategoryGeneric, N(107, 0.55f)},
        {"preset_38_1", kCategoryWeb, N(7, 0.95f)},
    };
    // The US products are written as float expressions. For preset_5_1, element 8 goes from 1.35
    // to 1.35 x 0.86956525, about 1.1739, and 443 from 0.05 to 0.05 x 1.5 = 0.075. preset_25_4
    // keeps 1.06 and 0.05 in the same US group, so both sides of the rule are covered.
    for (const Case& c : cases) {
        apply(c.function, c.category);
        expectFact(rig, c.fact, std::string(c.function) + " in category " + std::to_string(c.category));
    }
}

TEST_F(StationSoundFacts, TextsAndChoicesAsGiven) {
    const struct {
        const char* function;
        int32_t id;
        const char* text;  // passed unchanged
        // Needed because an element that holds a number may show it in its own format. For
        // "0.0018" only the number counts, while "Between Multibands" must come back letter for
        // letter.
        bool choice;       // the element then shows this text; else the number it reads
    } cases[] = {
        {"preset_25_4", 371, "3", true},
        {"preset_25_4", 2344, "0.015699999", false},
        {"preset_25_4", 3940, "Between Multibands", true},
        {"preset_5_1", 2352, "0.0018", false},
        {"preset_38_1", 2348, "0.004", false},
        {"preset_38_1", 3709, "Old", true},
        {"preset_38_1", 3181, "Old", true},
    };
    for (const auto& c : cases) {
        const PresetRow* row = rowOf(c.function, c.id, -1);
        ASSERT_NE(row, nullptr) << c.function << " " << c.id;
        // The kind of row is asserted before its text is read, since `text` carries the value only
        // for rows of this kind.
        ASSERT_EQ(row->op, PresetOp::kText) << c.function << " " << c.id;
        EXPECT_STREQ(row->text, c.text) << c.function << " " << c.id;
        apply(c.function, kCategoryWeb);
        const std::string t = textOf(rig, c.id, -1);
        if (c.choice)
            EXPECT_EQ(t, c.text) << c.function << " " << c.id;
        else
            EXPECT_EQ(std::strtof(t.c_str(), nullptr), std::strtof(c.text, nullptr))
                << c.function << " " << c.id;
    }
    // "RMS" is the compatibility option, "RMS (improved)" the other.
    apply("preset_38_1", kCategoryGeneric);
    // Both spellings are checked after one application: 1532 gets "RMS", which is value 1, and the
    // seven ids from 2246 to 2252 get "RMS (improved)", which is value 4.
    EXPECT_EQ(rig.get<PEnum>(1532)->selectedValue(), 1);
    for (int32_t id = 2246; id <= 2252; ++id) EXPECT_EQ(rig.get<PEnum>(id)->selectedValue(), 4) << id;
}

// Every row of each list holds after it, of stages that are off as well
// (0x19004's Ravodud Urudezor block under 2176 off), apart from the ids
// the category steps write; another list applied first.
TEST_F(StationSoundFacts, EveryRowArrives) {
    // These ids are written after the list by the category steps, so their rows no longer hold at
    // the end. Element 7 is an example: the list of preset_25_4 gives 0.912, and the generic group
    // leaves 0.92. A new category step that writes another id needs an entry here.
    const std::vector<int32_t> stepped = {7, 10, 105, 107, 109, 257, 278, 539};
    for (const char* f : {"preset_25_4", "preset_25_5", "preset_5_1", "preset_38_1"}) {
        // The list applied first has to be a different one, or a row that was not applied could go
        // unnoticed because its value was already there. preset_5_1 is preceded by preset_38_1,
        // the others by preset_5_1.
        apply(std::string(f) == "preset_5_1" ? "preset_38_1" : "preset_5_1", kCategoryGeneric);
        apply(f, kCategoryGeneric);
        const PresetData* d = builtinPresetLibrary().find(f);
        ASSERT_NE(d, nullptr) << f;
        int checked = 0;
        for (int32_t r = 0; r < d->count; ++r) {
            const PresetRow& row = d->rows[r];
            if (std::find(stepped.begin(), stepped.end(), row.id) != stepped.end()) continue;
            const std::string where =
                std::string(f) + " row " + std::to_string(r) + " (" + std::to_string(row.id) + ")";
            switch (row.op) {
                case PresetOp::kBool:
                    // A switch shows "1" or "0", while its row stores a float, so anything other
                    // than 0 counts as on.
                    EXPECT_EQ(textOf(rig, row.id, -1), row.value != 0.0f ? "1" : "0") << where;
                    break;
                case PresetOp::kFloat:
                    // Compared with the row's float directly. The value must therefore survive
                    // being printed with nine decimals and read back: 2.7e-08 becomes 0.000000027
                    // and reads as the same float. A row with more digits than that format keeps
                    // would fail here.
                    EXPECT_EQ(std::strtof(textOf(rig, row.id, -1).c_str(), nullptr), row.value) << where;
                    break;
                case PresetOp::kText:
                    // get gives null for an element that is not a choice, and this decides how a
                    // text row is compared: letter for letter for a choice, as a number otherwise.
                    if (rig.get<PEnum>(row.id) != nullptr)
                        EXPECT_EQ(textOf(rig, row.id, -1), row.text) << where;
                    else
                        EXPECT_EQ(std::strtof(textOf(rig, row.id, -1).c_str(), nullptr),
                                  std::strtof(row.text, nullptr))
                            << where;
                    break;
                case PresetOp::kIndexed:
                    // Both ends belong to the range, so a row with first equal to last still
                    // checks its one point.
                    for (int32_t k = row.first; k <= row.last; ++k)
                        EXPECT_EQ(std::strtof(textOf(rig, row.id, k).c_str(), nullptr), row.value) << where;
                    break;
                default:
                    // These four lists are expected to consist of value rows alone. A row that
                    // calls a function has no value to compare, so meeting one is a failure and
                    // not a skip.
                    ADD_FAILURE() << where << ": a call row";
            }
            ++checked;
        }
        // Makes sure the loop compared a real amount of data. A list that came back empty, or
        // whose rows were nearly all skipped, would otherwise pass.
        EXPECT_GT(checked, 2000) << f;
    }
}

// 0x19005 sets none of the 38 entries that open 0x19004: from the FM
// Europe list they keep what 0x19004 left, the pre-emphasis time "50".
TEST_F(StationSoundFacts, TheFmBlockOfTheFirstListStaysThroughTheSecond) {
    const std::vector<int32_t> block = {3941, 3942, 109,  2860, 2861, 110,  111,  422,  425,  454,
                                        453,  434,  3847, 2164, 2590, 3813, 2151, 2160, 3822, 3823,
                                        3825, 2161, 2169, 2170, 2152, 2158, 2153, 2156, 2154, 2155,
                                        4014, 4015, 4017, 4001, 4002, 4003, 4004, 3936};
    // The FM Europe group is used for both presets, so the category steps are the same and only
    // the lists differ.
    apply("preset_25_4", kCategoryFmEurope);
    std::vector<std::string> first;
    // Recorded between the two applications; the comparison below needs the state that the first
    // preset left.
    for (int32_t id : block) first.push_back(textOf(rig, id, -1));
    apply("preset_25_5", kCategoryFmEurope);
    for (size_t k = 0; k < block.size(); ++k) {
        // Two separate conditions: the second list has no plain row for the id, and the element is
        // unchanged after the complete application. The first alone would not notice a category
        // step that overwrites the value, and the second alone would not notice a row that sets
        // the same value again.
        EXPECT_EQ(rowOf("preset_25_5", block[k], -1), nullptr) << block[k];
        EXPECT_EQ(textOf(rig, block[k], -1), first[k]) << block[k];
    }
    // Ties the comparison to real values. If the first preset had set nothing, both snapshots
    // could still agree, but these two would not show "50" and "1".
    EXPECT_EQ(textOf(rig, 111, -1), "50");
    EXPECT_EQ(textOf(rig, 2151, -1), "1");
}

// 0x26001 sets no FM transmitter, BS412, composite clipper or multipath id:
// after 0x19004 they hold what the category's reset and fix-ups give.
TEST_F(StationSoundFacts, TheLastListLeavesTheFmChainToTheReset) {
    const std::vector<int32_t> ids = {109, 110, 111, 422, 434, 2151, 4001};
    for (PresetCategory category : {kCategoryGeneric, kCategoryWeb}) {
        apply("preset_25_4", category);
        // Runs the reset by itself on the state after preset_25_4, to obtain the texts that the
        // other ids have to show once preset_38_1 has been applied.
        rig.list().resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        std::vector<std::string> expected;
        // 109 is the exception: in the generic and web groups the category step switches it to "0"
        // after the reset, so its expected text is fixed here and not read from the list.
        for (int32_t id : ids) expected.push_back(id == 109 ? "0" : textOf(rig, id, -1));
        apply("preset_38_1", category);
        for (size_t k = 0; k < ids.size(); ++k) {
            EXPECT_EQ(rowOf("preset_38_1", ids[k], -1), nullptr) << ids[k];
            EXPECT_EQ(textOf(rig, ids[k], -1), expected[k]) << category << " " << ids[k];
        }
    }
}

TEST_F(StationSoundFacts, ASecondApplicationChangesNothing) {
    for (const char* f : {"preset_25_4", "preset_25_5", "preset_5_1", "preset_38_1"}) {
        for (const auto& [g, e] : entriesRunning(rig.menu, f)) {
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            // Taken after the first application, not before it, so it already contains everything
            // the preset and its category steps changed. The second run must then leave all texts
            // alone, curve points included. A step that multiplies an existing value, such as the
            // US factors, would show here if it built on its own earlier result.
            const std::vector<std::string> once = state();
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            EXPECT_EQ(state(), once) << f << " from " << rig.menu.group(g)->name;
        }
    }
}

// The five generic and web lists of family 2 (types 0x2013, 0x200b, 0x2007,
// 0x2006 and 0x2005): the setters' texts, choices by their settings text,
// every row arriving, the elements they leave out, and a list applied to
// values it already holds marking nothing.
class FamilyTwoListFacts : public ::testing::Test {
protected:
    // Set in the constructor so that each test starts with a usable menu; the rig is new for each
    // test.
    FamilyTwoListFacts() { rig.menu.library = &builtinPresetLibrary(); }
    void apply(const char* function, PresetCategory category) {
        for (const auto& [g, e] : entriesRunning(rig.menu, function)) {
            if (rig.menu.categoryOf(g) != category) continue;
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            return;
        }
        ADD_FAILURE() << function << " has no entry in category " << category;
    }
    // Returns a reference in all cases. For an unknown name it records a failure and hands back a
    // static default object, so callers need no null check of their own and the reference stays
    // valid after the return.
    static const PresetData& data(const char* function) {
        static const PresetData none;
        const PresetData* d = builtinPresetLibrary().find(function);
        EXPECT_NE(d, nullptr) << function;
        return d != nullptr ? *d : none;
    }
    // Finds the first row for the id that is not a curve row. An id that a list sets only as a
    // curve gives null, so this cannot be used to look for single points.
    static const PresetRow* rowOf(const char* function, int32_t id) {
        const PresetData& d = data(function);
        for (int32_t r = 0; r < d.count; ++r)
            if (d.rows[r].id == id && d.rows[r].op != PresetOp::kIndexed) return &d.rows[r];
        return nullptr;
    }
    // The list's entries alone, through the setters, without its calls.
    void runEntries(const char* function) {
        // Unlike applyMenuPreset, this runs neither the reset nor the category steps. What changes
        // in the list then comes from the rows alone, which the test for unchanged values needs.
        const PresetData& d = data(function);
        // The setters take the menu and an id but no list, so they are called from inside
        // withList.
        rig.withList([&] {
            for (int32_t r = 0; r < d.count; ++r) {
                const PresetRow& row = d.rows[r];
                switch (row.op) {
                    case PresetOp::kFloat:
                        presetSetFloat(rig.menu, row.id, row.value);
                        break;
                    case PresetOp::kBool:
                        // The setter takes an integer switch, so the row's float is reduced to 1
                        // or 0, by the same rule that EveryRowArrives uses for its expected text.
                        presetSetBool(rig.menu, row.id, row.value != 0.0f ? 1 : 0);
                        break;
                    case PresetOp::kText:
                        presetSetText(rig.menu, row.id, row.text);
                        break;
                    case PresetOp::kIndexed:
                        // Each point is set by a call of its own, from first to last inclusive.
                        for (int32_t k = row.first; k <= row.last; ++k)
                            presetSetIndexed(rig.menu, row.id, static_cast<uint32_t>(k), row.value);
                        break;
                    // Rows that call a function, such as the conversion of the detection types or
                    // the crossover step, are passed over. The elements they would change keep
                    // what the value rows gave them.
                    default:
                        break;
                }
            }
        });
    }
    PresetRig rig;
    // The lists that the loops over the whole family go through. A new list of this family is
    // picked up by those tests when it is added here.
    static constexpr const char* kLists[] = {"preset_2_19", "preset_2_11", "preset_2_7", "preset_2_6",
                                             "preset_2_5"};
};

TEST_F(FamilyTwoListFacts, TheSettersTextsAndWhatTheElementsHold) {
    const struct {
        const char* function;
        int32_t id;
        const char* text;  // what the setter passes
        const char* held;  // what the element then shows; null: the number of `text`
    } cases[] = {
        {"preset_2_19", 352, "0.925000012", nullptr}, {"preset_2_19", 368, "-0.250000000", nullptr},
        {"preset_2_19", 32, "0.000000054", nullptr},  {"preset_2_19", 2178, "9.000000000", "9"},
        {"preset_2_19", 829, "6.000000000", "6"},     {"preset_2_19", 3791, "2097152.000000000", nullptr},
        {"preset_2_11", 829, "6.000000000", "6"},     {"preset_2_11", 397, "20.000000000", "20"},
        {"preset_2_7", 332, "128.000000000", "128"},  {"preset_2_7", 2494, "8.000000000", nullptr},
        {"preset_2_6", 829, "7.000000000", "7"},      {"preset_2_6", 900, "1.000000000", nullptr},
        {"preset_2_5", 829, "7.000000000", "7"},      {"preset_2_5", 29, "0.000004425", nullptr},
    };
    for (const auto& c : cases) {
        // Checks the row's data, the printed text and the held value one after another, as for the
        // station lists, but for plain rows only.
        const PresetRow* row = rowOf(c.function, c.id);
        ASSERT_NE(row, nullptr) << c.function << " " << c.id;
        // The printed text is built from the row's float, which makes sense only for rows that go
        // through the float setter.
        ASSERT_EQ(row->op, PresetOp::kFloat) << c.function << " " << c.id;
        char b[64];
        std::snprintf(b, sizeof b, "%.9f", static_cast<double>(row->value));
        EXPECT_STREQ(b, c.text) << c.function << " " << c.id;
        apply(c.function, kCategoryWeb);
        const std::string t = textOf(rig, c.id, -1);
        if (c.held != nullptr)
            EXPECT_EQ(t, c.held) << c.function << " " << c.id;
        else
            EXPECT_EQ(std::strtof(t.c_str(), nullptr), std::strtof(c.text, nullptr))
                << c.function << " " << c.id;
    }
}

// A choice text selects the option of that settings text, never the one at
// that position: "64" is option value 7.
TEST_F(FamilyTwoListFacts, ChoicesByTheirSettingsText) {
    const struct {
        const char* function;
        int32_t id;
        // Is neither the position in the list of options nor, in general, the number in the text.
        // "64" has value 7 and "Follow latency" has 16384, while "2048" of the same element 2594
        // has 2048.
        int32_t value;  // the option value selected
    } cases[] = {
        {"preset_2_19", 2835, 7},   {"preset_2_19", 2594, 16384}, {"preset_2_19", 3709, 2},
        {"preset_2_19", 3181, 1},   {"preset_2_19", 371, 3},      {"preset_2_19", 243, 1},
        {"preset_2_11", 878, 4},  // "RMS" (value 1), then the closing call
        {"preset_2_11", 1532, 0},   {"preset_2_11", 379, 4},      {"preset_2_7", 379, 8},
        {"preset_2_6", 2594, 2048}, {"preset_2_6", 874, 4},       {"preset_2_5", 2594, 16384},
    };
    for (const auto& c : cases) {
        apply(c.function, kCategoryGeneric);
        // Gives null if the element is not a choice, so the check must come before the value is
        // read.
        PEnum* e = rig.get<PEnum>(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->selectedValue(), c.value) << c.function << " " << c.id;
    }
}

// Every row holds after its list, of stages that are off as well, apart
// from the ids the category steps write and those the closing calls replace;
// another list applied first.
TEST_F(FamilyTwoListFacts, EveryRowArrives) {
    // The last two ids are changed by the closing calls. For 878 the list says "RMS" and the
    // conversion makes it "RMS (improved)"; 898 is multiplied, from 9330.804 to 10963.694 in
    // preset_2_11.
    std::vector<int32_t> stepped = {7, 10, 105, 107, 257, 278, 539, 878, 898};
    // The side-chain switch of the bass AGC is a constant 0, and the old flat
    // response shows what the engine derives from the stored flatness.
    stepped.insert(stepped.end(), {2732, 1866});
    // The list of preset_2_7 shows why these nine are left out: it gives 0.05 for 2507, and 0.0025
    // is there at the end.
    for (int32_t id = 2507; id <= 2515; ++id) stepped.push_back(id);  // limiter attack distortions
    for (int32_t id = 2661; id <= 2669; ++id) stepped.push_back(id);  // RMS block sizes
    for (const char* f : kLists) {
        // Chosen so that a list never runs after itself: preset_2_19 follows preset_2_7, and the
        // other four follow preset_2_19. Values that differ between the two must then really have
        // been written.
        apply(std::string(f) == "preset_2_19" ? "preset_2_7" : "preset_2_19", kCategoryGeneric);
        apply(f, kCategoryGeneric);
        const PresetData& d = data(f);
        int checked = 0;
        for (int32_t r = 0; r < d.count; ++r) {
            const PresetRow& row = d.rows[r];
            // Unlike the station lists, these contain call rows. The two known kinds are skipped
            // here; any other kind reaches the default branch below and is reported.
            if (row.op == PresetOp::kConvertDetectionTypes || row.op == PresetOp::kCrossovers) continue;
            if (std::find(stepped.begin(), stepped.end(), row.id) != stepped.end()) continue;
            const std::string where =
                std::string(f) + " row " + std::to_string(r) + " (" + std::to_string(row.id) + ")";
            switch (row.op) {
                case PresetOp::kBool:
                    EXPECT_EQ(textOf(rig, row.id, -1), row.value != 0.0f ? "1" : "0") << where;
                    break;
                case PresetOp::kFloat:
                    EXPECT_EQ(std::strtof(textOf(rig, row.id, -1).c_str(), nullptr), row.value) << where;
                    break;
                case PresetOp::kText:
                    if (rig.get<PEnum>(row.id) != nullptr)
                        EXPECT_EQ(textOf(rig, row.id, -1), row.text) << where;
                    else
                        EXPECT_EQ(std::strtof(textOf(rig, row.id, -1).c_str(), nullptr),
                                  std::strtof(row.text, nullptr))
                            << where;
                    break;
                case PresetOp::kIndexed:
                    for (int32_t k = row.first; k <= row.last; ++k)
                        EXPECT_EQ(std::strtof(textOf(rig, row.id, k).c_str(), nullptr), row.value) << where;
                    break;
                default:
                    ADD_FAILURE() << where << ": a call row";
            }
            ++checked;
        }
        // The bound is lower than for the station lists, but its purpose is the same: a loop that
        // skipped nearly everything must not pass.
        EXPECT_GT(checked, 1900) << f;
    }
}

// The entries applied to a list that already holds their values mark no
// element changed.
TEST_F(FamilyTwoListFacts, AppliedTwiceTheEntriesMarkNothing) {
    for (const char* f : kLists) {
        apply(f, kCategoryWeb);
        // The first run of the rows undoes what the closing calls and the category steps replaced.
        // After preset_2_11, for example, 878 stands at "RMS (improved)" and this run sets it back
        // to "RMS". Without it, the second run would change such elements and mark them for a good
        // reason.
        runEntries(f);
        ParamList& list = rig.list();
        // Polls each element once, so that changes still pending from the application and the
        // first run are used up. Marks found after the second run can then only stem from that
        // run.
        for (int32_t i = 0; i < list.count(); ++i)
            if (Param* p = list.at(i); p != nullptr) p->pollChanged(0);
        runEntries(f);
        const PresetData& d = data(f);
        // Counts rows, not elements: a curve that is set by several rows is reported once for each
        // of them. Each failure names the id, and the final comparison gives the total for the
        // list.
        int marked = 0;
        for (int32_t r = 0; r < d.count; ++r) {
            Param* p = list.find(d.rows[r].id);
            if (p != nullptr && p->valueChangedPending(0)) {
                ++marked;
                ADD_FAILURE() << f << " marks " << d.rows[r].id;
            }
        }
        EXPECT_EQ(marked, 0) << f;
    }
}

// Elements a list leaves out: the audio ones hold the reset's value after
// it whatever they held before; the curve 2520, which 0x2007 does not set,
// the value it had when the list started.
TEST_F(FamilyTwoListFacts, ElementsLeftOutKeepTheirResetValues) {
    ParamList& list = rig.list();
    const struct {
        int32_t id;
        const char* a;
        const char* b;  // two values; the one the reset does not give is set first
    } outside[] = {{3709, "Old", "New"}, {3181, "Old", "New"}, {3030, "0", "1"}, {2782, "0", "1"}};
    // preset_2_19 is not among them because it states 3709 and 3181 itself, so for that list these
    // elements are not left out.
    for (const char* f : {"preset_2_11", "preset_2_7", "preset_2_6", "preset_2_5"}) {
        for (const auto& o : outside) {
            // Checks the assumption of the test. If a list later gets a row for one of these ids,
            // it stops here with the id and does not fail further down on a value.
            ASSERT_EQ(rowOf(f, o.id), nullptr) << f << " " << o.id;
            list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
            const std::string reset = textOf(rig, o.id, -1);
            // Picks the text that differs from the default. If the reset gives "Old", "New" is
            // set, and the other way round, so the table stays right even when a default changes.
            list.find(o.id)->valueFromText(0, reset == o.a ? o.b : o.a);
            ASSERT_NE(textOf(rig, o.id, -1), reset) << o.id;
            // Stored as well, so the changed value is in the registry before the preset is applied
            // and not just in the list.
            list.storeToEngine(rig.target.registry());
            for (PresetCategory category : {kCategoryGeneric, kCategoryWeb}) {
                apply(f, category);
                EXPECT_EQ(textOf(rig, o.id, -1), reset) << f << " " << o.id;
            }
        }
    }

    for (PresetCategory category : {kCategoryGeneric, kCategoryWeb}) {
        // preset_2_6 sets the curve, with 3.6992483 at point 11. The ASSERT on that point makes
        // sure there is a shape that the later steps could keep or clear.
        apply("preset_2_6", category);
        std::vector<float> before;
        for (int j = 0; j < 64; ++j) before.push_back(std::strtof(textOf(rig, 2520, j).c_str(), nullptr));
        ASSERT_EQ(before[11], 3.6992483f);
        // Records what the reset makes of the curve after preset_2_6. The test does not state
        // whether the reset clears it or leaves it: the expected 64 points are whatever is found
        // here.
        list.resetScope(kScopeAllAudio, rig.target.registry(), kResetSecond, false);
        std::vector<float> atStart;
        for (int j = 0; j < 64; ++j) atStart.push_back(std::strtof(textOf(rig, 2520, j).c_str(), nullptr));
        // Applied again because the reset above may have changed the curve. preset_2_7 then starts
        // from the same state in which the expected points were measured.
        apply("preset_2_6", category);
        apply("preset_2_7", category);
        // Compares all 64 points and not just the shaped ones, so a list that touched a single
        // point would be noticed.
        for (int j = 0; j < 64; ++j)
            EXPECT_EQ(std::strtof(textOf(rig, 2520, j).c_str(), nullptr), atStart[static_cast<size_t>(j)])
                << category << " point " << j;
    }
}

}  // namespace
}  // namespace brevant::testing
