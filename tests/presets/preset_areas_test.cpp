// The preset files area by area: each area is a run of rows of one
// catalogue section at fixed positions, with its counts per kind.  The
// tables are written from the presets' descriptions, not from the files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/presets/preset_rig.h"
#include "tests/presets/preset_validator.h"

namespace brevant::testing {
namespace {

// One entry of the tables below, filled by position inside braces: section, first, last, the four
// counts, then optionally foreign. Seven of the members are plain ints, so two swapped numbers
// still compile and show up only when the test runs.
struct Area {
    // Compared as a whole string with the section name of each row's parameter, so spelling, case
    // and spacing must match the catalogue exactly. "Multiband Compressor" and "Multiband
    // Compressor 3" are therefore two different sections, although one name begins with the other.
    const char* section;
    // Both ends belong to the run, so it holds last - first + 1 rows. A run of one row has equal
    // ends, as in {"PNR", 39, 39, ...}.
    int first, last;  // positions, counted from 1
    // Together these four must add up to the length of the run, because the test puts each row
    // into exactly one kind. For example, Common at 3062-3206 has 145 rows: 26 + 54 + 1 + 64.
    // Checking that sum by hand is a quick way to catch a slip when editing an entry.
    int booleans, numbers, texts, points;
    // These rows are also included in the four counts above, not added to them: BS412 at 119-128
    // has ten rows, 1 boolean and 9 numbers, and 3 of those ten belong elsewhere. The default of 0
    // lets an entry leave the value out, which then demands that the run be pure.
    int foreign = 0;  // rows of another section inside the run
};

// The expected layout of one whole preset file. Its areas must cover the file from the first row
// to the last, so a table cannot describe just the interesting part of a preset.
struct PresetAreas {
    // Bare file name; the test puts the data directory in front of it and also uses it to label
    // failures.
    const char* file;
    // Listed in file order, since the test derives the start it expects for each area from the end
    // of the one before. The same section may appear several times, even twice in a row: the first
    // table splits its closing Common rows into 3147-3227 for settings and 3228-3291 for the 64
    // points.
    std::vector<Area> areas;
};

// The names from here to kSb2 are shorthands for long section names that the tables repeat. They
// take part in the comparison with the catalogue, so editing one changes what every entry using it
// expects.
const char* const kLossy = "Lossy compression output optimization";
const char* const kMb3 = "Multiband Compressor 3";
const char* const kMb5 = "Multiband Compressor 5";
const char* const kRavodud = "Ravodud Urudezor 2";
const char* const kPostAgc = "Post Agc Compressor";
// A separate section from plain "Singleband Compressor", which has entries of its own, usually
// right after this one.
const char* const kSb2 = "Singleband Compressor 2";

// Returns the expectations for all presets. Positions are absolute within a file, so a row added
// to or removed from a preset moves both ends of every later area in its table. One more boolean
// in the PNR run of preset_40_2.txt, for instance, would turn 1, 1, 1 into 1, 2, 2 and push
// Declipper from 2-37 to 3-38, and so on down to the final Common run.
const std::vector<PresetAreas>& presetAreas() {
    // Built on the first call and kept until the program ends, which is what allows a reference to
    // be returned. The entries store only pointers to their names; these stay valid because they
    // point to string literals.
    static const std::vector<PresetAreas> all = {
        {"preset_39_6.txt",
         {{kLossy, 1, 2, 1, 1, 0, 0},
          {"FM Transmitter", 3, 7, 3, 1, 1, 0},
          {"BS412", 8, 11, 1, 3, 0, 0},
          {"Common", 12, 16, 2, 3, 0, 0},
          {"BS412", 17, 37, 10, 10, 1, 0},
          {"Common", 38, 38, 0, 1, 0, 0},
          {"PNR", 39, 39, 1, 0, 0, 0},
          {"Declipper", 40, 73, 11, 22, 1, 0},
          {"Dequantizer", 74, 81, 2, 5, 1, 0},
          {"Delossifier", 82, 100, 15, 4, 0, 0},
          {"Noise Gate", 101, 111, 3, 8, 0, 0},
          {"FM Hiss", 112, 118, 2, 5, 0, 0},
          {"BS412", 119, 128, 1, 9, 0, 0, 3},
          {"Common", 129, 131, 1, 2, 0, 0},
          {kRavodud, 132, 364, 13, 202, 18, 0},
          {"Phase Rotator", 365, 374, 4, 6, 0, 0},
          {"Phase Equalizer", 375, 634, 2, 2, 0, 256},
          {"Pre Compressor", 635, 940, 15, 34, 1, 256},
          {"Pre Compressor Bass", 941, 945, 1, 4, 0, 0},
          {kPostAgc, 946, 1257, 10, 44, 2, 256},
          {"Stereo", 1258, 1276, 8, 11, 0, 0},
          {"Stereo Delay", 1277, 1304, 2, 26, 0, 0},
          {"Channel Delay", 1305, 1306, 1, 1, 0, 0},
          {"Equalizer", 1307, 1563, 1, 0, 0, 256},
          {"Vezo Ruva", 1564, 1585, 4, 17, 1, 0},
          {kMb3, 1586, 2216, 72, 549, 10, 0},
          {"Multiband Compressor", 2217, 2295, 10, 69, 0, 0},
          {kMb5, 2296, 2772, 64, 404, 9, 0},
          {"Zodudiro Vevad", 2773, 2789, 8, 8, 1, 0},
          {"Output Filter", 2790, 2799, 6, 2, 2, 0},
          {"Bass Boost", 2800, 2811, 5, 7, 0, 0},
          {kSb2, 2812, 3126, 10, 47, 2, 256},
          {"Singleband Compressor", 3127, 3137, 3, 8, 0, 0},
          {"Common", 3138, 3138, 1, 0, 0, 0},
          {kLossy, 3139, 3140, 1, 1, 0, 0},
          {"Final Limiter", 3141, 3146, 4, 2, 0, 0},
          {"Common", 3147, 3227, 27, 53, 1, 0},
          {"Common", 3228, 3291, 0, 0, 0, 64}}},
        {"preset_40_2.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 61, 13, 4, 0, 0},
          {"Noise Gate", 62, 71, 2, 8, 0, 0},
          {"FM Hiss", 72, 78, 2, 5, 0, 0},
          {"Common", 79, 81, 1, 2, 0, 0},
          {kRavodud, 82, 313, 12, 202, 18, 0},
          {"Phase Rotator", 314, 321, 2, 6, 0, 0},
          {"Phase Equalizer", 322, 580, 1, 2, 0, 256},
          {"Pre Compressor", 581, 883, 14, 32, 1, 256},
          {"Pre Compressor Bass", 884, 888, 1, 4, 0, 0},
          {kPostAgc, 889, 1198, 9, 43, 2, 256},
          {"Stereo", 1199, 1216, 7, 11, 0, 0},
          {"Stereo Delay", 1217, 1244, 2, 26, 0, 0},
          {"Channel Delay", 1245, 1246, 1, 1, 0, 0},
          {"Equalizer", 1247, 1503, 1, 0, 0, 256},
          {"Vezo Ruva", 1504, 1524, 3, 17, 1, 0},
          {kMb3, 1525, 2145, 71, 540, 10, 0},
          {"Multiband Compressor", 2146, 2224, 10, 69, 0, 0},
          {kMb5, 2225, 2691, 63, 395, 9, 0},
          {"Zodudiro Vevad", 2692, 2707, 7, 8, 1, 0},
          {"Output Filter", 2708, 2715, 4, 2, 2, 0},
          {"Bass Boost", 2716, 2726, 4, 7, 0, 0},
          {kSb2, 2727, 3039, 9, 46, 2, 256},
          {"Singleband Compressor", 3040, 3050, 3, 8, 0, 0},
          {"Common", 3051, 3051, 1, 0, 0, 0},
          {kLossy, 3052, 3055, 2, 2, 0, 0},
          {"Final Limiter", 3056, 3061, 4, 2, 0, 0},
          {"Common", 3062, 3206, 26, 54, 1, 64}}},
        {"preset_1_7.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 48, 3, 1, 0, 0},
          {"Noise Gate", 49, 58, 2, 8, 0, 0},
          {"FM Hiss", 59, 65, 2, 5, 0, 0},
          {"Common", 66, 68, 1, 2, 0, 0},
          {kRavodud, 69, 300, 12, 202, 18, 0},
          {"Phase Rotator", 301, 308, 2, 6, 0, 0},
          {"Phase Equalizer", 309, 567, 1, 2, 0, 256},
          {"Pre Compressor", 568, 868, 13, 31, 1, 256},
          {"Pre Compressor Bass", 869, 873, 1, 4, 0, 0},
          {kPostAgc, 874, 1183, 9, 43, 2, 256},
          {"Stereo", 1184, 1202, 8, 11, 0, 0},
          {"Stereo Delay", 1203, 1230, 2, 26, 0, 0},
          {"Channel Delay", 1231, 1232, 1, 1, 0, 0},
          {"Equalizer", 1233, 1489, 1, 0, 0, 256},
          {kMb3, 1490, 2078, 68, 511, 10, 0},
          {"Multiband Compressor", 2079, 2157, 10, 69, 0, 0},
          {kMb5, 2158, 2593, 59, 368, 9, 0},
          {"Output Filter", 2594, 2601, 4, 2, 2, 0},
          {"Bass Boost", 2602, 2612, 4, 7, 0, 0},
          {kSb2, 2613, 2925, 9, 46, 2, 256},
          {"Singleband Compressor", 2926, 2936, 3, 8, 0, 0},
          {"Common", 2937, 2937, 1, 0, 0, 0},
          {kLossy, 2938, 2939, 1, 1, 0, 0},
          {"Final Limiter", 2940, 2945, 4, 2, 0, 0},
          {"Common", 2946, 3014, 24, 44, 1, 0},
          {"Common", 3015, 3078, 0, 0, 0, 64},
          {kMb5, 3079, 3079, 1, 0, 0, 0},
          {"Vezo Ruva", 3080, 3092, 3, 9, 1, 0}}},
        {"preset_1_6.txt",
         {{"PNR", 1, 10, 3, 7, 0, 0},
          {"Declipper", 11, 46, 10, 25, 1, 0},
          {"Delossifier", 47, 50, 3, 1, 0, 0},
          {"Noise Gate", 51, 60, 2, 8, 0, 0},
          {"FM Hiss", 61, 67, 2, 5, 0, 0},
          {"Common", 68, 70, 1, 2, 0, 0},
          {kRavodud, 71, 302, 12, 202, 18, 0},
          {"Phase Rotator", 303, 310, 2, 6, 0, 0},
          {"Phase Equalizer", 311, 569, 1, 2, 0, 256},
          {"Pre Compressor", 570, 870, 13, 31, 1, 256},
          {"Pre Compressor Bass", 871, 875, 1, 4, 0, 0},
          {kPostAgc, 876, 1166, 6, 28, 1, 256},
          {"Stereo", 1167, 1185, 8, 11, 0, 0},
          {"Stereo Delay", 1186, 1213, 2, 26, 0, 0},
          {"Channel Delay", 1214, 1215, 1, 1, 0, 0},
          {"Equalizer", 1216, 1472, 1, 0, 0, 256},
          {kMb3, 1473, 1879, 32, 366, 9, 0},
          {"Multiband Compressor", 1880, 1958, 10, 69, 0, 0},
          {"Output Filter", 1959, 1966, 4, 2, 2, 0},
          {"Bass Boost", 1967, 1977, 4, 7, 0, 0},
          {kSb2, 1978, 2271, 6, 31, 1, 256},
          {"Singleband Compressor", 2272, 2282, 3, 8, 0, 0},
          {"Common", 2283, 2283, 1, 0, 0, 0},
          {kLossy, 2284, 2285, 1, 1, 0, 0},
          {"Final Limiter", 2286, 2291, 4, 2, 0, 0},
          {"Common", 2292, 2429, 26, 47, 1, 64}}},
        {"preset_2_23.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 49, 4, 1, 0, 0},
          {"Noise Gate", 50, 59, 2, 8, 0, 0},
          {"FM Hiss", 60, 66, 2, 5, 0, 0},
          {"Common", 67, 69, 1, 2, 0, 0},
          {kRavodud, 70, 301, 12, 202, 18, 0},
          {"Phase Rotator", 302, 309, 2, 6, 0, 0},
          {"Phase Equalizer", 310, 568, 1, 2, 0, 256},
          {"Pre Compressor", 569, 871, 14, 32, 1, 256},
          {"Pre Compressor Bass", 872, 876, 1, 4, 0, 0},
          {kPostAgc, 877, 1186, 9, 43, 2, 256},
          {"Stereo", 1187, 1204, 7, 11, 0, 0},
          {"Stereo Delay", 1205, 1232, 2, 26, 0, 0},
          {"Channel Delay", 1233, 1234, 1, 1, 0, 0},
          {"Equalizer", 1235, 1491, 1, 0, 0, 256},
          {"Vezo Ruva", 1492, 1512, 3, 17, 1, 0},
          {kMb3, 1513, 2133, 71, 540, 10, 0},
          {"Multiband Compressor", 2134, 2212, 10, 69, 0, 0},
          {kMb5, 2213, 2679, 63, 395, 9, 0},
          {"Zodudiro Vevad", 2680, 2695, 7, 8, 1, 0},
          {"Output Filter", 2696, 2703, 4, 2, 2, 0},
          {"Bass Boost", 2704, 2714, 4, 7, 0, 0},
          {kSb2, 2715, 3027, 9, 46, 2, 256},
          {"Singleband Compressor", 3028, 3038, 3, 8, 0, 0},
          {"Common", 3039, 3039, 1, 0, 0, 0},
          {kLossy, 3040, 3043, 2, 2, 0, 0},
          {"Final Limiter", 3044, 3049, 4, 2, 0, 0},
          {"Common", 3050, 3194, 26, 54, 1, 64}}},
        // The FM lists' start-up preset; the settings of Singleband
        // Compressor inside the BS412 run follow its first five.
        {"preset_1_7_fm.txt",
         {{"FM Transmitter", 1, 5, 3, 1, 1, 0},
          {"BS412", 6, 10, 1, 4, 0, 0},
          {"Singleband Compressor", 11, 13, 0, 3, 0, 0},
          {"BS412", 14, 29, 6, 9, 1, 0},
          {"PNR", 30, 30, 1, 0, 0, 0},
          {"Declipper", 31, 66, 10, 25, 1, 0},
          {"Dequantizer", 67, 73, 1, 5, 1, 0},
          {"Delossifier", 74, 77, 3, 1, 0, 0},
          {"Noise Gate", 78, 87, 2, 8, 0, 0},
          {"FM Hiss", 88, 94, 2, 5, 0, 0},
          {"Common", 95, 97, 1, 2, 0, 0},
          {kRavodud, 98, 329, 12, 202, 18, 0},
          {"Phase Rotator", 330, 337, 2, 6, 0, 0},
          {"Phase Equalizer", 338, 596, 1, 2, 0, 256},
          {"Pre Compressor", 597, 897, 13, 31, 1, 256},
          {"Pre Compressor Bass", 898, 902, 1, 4, 0, 0},
          {kPostAgc, 903, 1212, 9, 43, 2, 256},
          {"Stereo", 1213, 1231, 8, 11, 0, 0},
          {"Stereo Delay", 1232, 1259, 2, 26, 0, 0},
          {"Channel Delay", 1260, 1261, 1, 1, 0, 0},
          {"Equalizer", 1262, 1518, 1, 0, 0, 256},
          {kMb3, 1519, 2108, 69, 511, 10, 0},
          {"Multiband Compressor", 2109, 2187, 10, 69, 0, 0},
          {kMb5, 2188, 2624, 60, 368, 9, 0},
          {"Output Filter", 2625, 2632, 4, 2, 2, 0},
          {"Bass Boost", 2633, 2643, 4, 7, 0, 0},
          {kSb2, 2644, 2956, 9, 46, 2, 256},
          {"Singleband Compressor", 2957, 2967, 3, 8, 0, 0},
          {"Common", 2968, 2968, 1, 0, 0, 0},
          {kLossy, 2969, 2970, 1, 1, 0, 0},
          {"Final Limiter", 2971, 2976, 4, 2, 0, 0},
          {"Common", 2977, 3115, 27, 47, 1, 64},
          {"Vezo Ruva", 3116, 3128, 3, 9, 1, 0}}},
        // The generic/web lists of one template, each line of their
        // descriptions labelled with its section.
        {"preset_34_2.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 48, 3, 1, 0, 0},
          {"Noise Gate", 49, 58, 2, 8, 0, 0},
          {"FM Hiss", 59, 65, 2, 5, 0, 0},
          {"Common", 66, 68, 1, 2, 0, 0},
          {kRavodud, 69, 300, 12, 202, 18, 0},
          {"Phase Rotator", 301, 308, 2, 6, 0, 0},
          {"Phase Equalizer", 309, 567, 1, 2, 0, 256},
          {"Pre Compressor", 568, 868, 13, 31, 1, 256},
          {"Pre Compressor Bass", 869, 873, 1, 4, 0, 0},
          {kPostAgc, 874, 1183, 9, 43, 2, 256},
          {"Stereo", 1184, 1201, 7, 11, 0, 0},
          {"Stereo Delay", 1202, 1229, 2, 26, 0, 0},
          {"Channel Delay", 1230, 1231, 1, 1, 0, 0},
          {"Equalizer", 1232, 1488, 1, 0, 0, 256},
          {kMb3, 1489, 2109, 71, 540, 10, 0},
          {"Multiband Compressor", 2110, 2188, 10, 69, 0, 0},
          {kMb5, 2189, 2654, 62, 395, 9, 0},
          {"Vezo Ruva", 2655, 2673, 3, 16, 0, 0},
          {"Output Filter", 2674, 2681, 4, 2, 2, 0},
          {"Bass Boost", 2682, 2692, 4, 7, 0, 0},
          {kSb2, 2693, 3005, 9, 46, 2, 256},
          {"Singleband Compressor", 3006, 3016, 3, 8, 0, 0},
          {"Common", 3017, 3017, 1, 0, 0, 0},
          {kLossy, 3018, 3019, 1, 1, 0, 0},
          {"Final Limiter", 3020, 3025, 4, 2, 0, 0},
          {"Common", 3026, 3171, 27, 54, 1, 64}}},
        {"preset_34_4.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 48, 3, 1, 0, 0},
          {"Noise Gate", 49, 58, 2, 8, 0, 0},
          {"FM Hiss", 59, 65, 2, 5, 0, 0},
          {"Common", 66, 68, 1, 2, 0, 0},
          {kRavodud, 69, 300, 12, 202, 18, 0},
          {"Phase Rotator", 301, 308, 2, 6, 0, 0},
          {"Phase Equalizer", 309, 567, 1, 2, 0, 256},
          {"Pre Compressor", 568, 868, 13, 31, 1, 256},
          {"Pre Compressor Bass", 869, 873, 1, 4, 0, 0},
          {kPostAgc, 874, 1183, 9, 43, 2, 256},
          {"Stereo", 1184, 1201, 7, 11, 0, 0},
          {"Stereo Delay", 1202, 1229, 2, 26, 0, 0},
          {"Channel Delay", 1230, 1231, 1, 1, 0, 0},
          {"Equalizer", 1232, 1488, 1, 0, 0, 256},
          {"Vezo Ruva", 1489, 1509, 3, 17, 1, 0},
          {kMb3, 1510, 2130, 71, 540, 10, 0},
          {"Multiband Compressor", 2131, 2209, 10, 69, 0, 0},
          {kMb5, 2210, 2676, 63, 395, 9, 0},
          {"Output Filter", 2677, 2684, 4, 2, 2, 0},
          {"Bass Boost", 2685, 2695, 4, 7, 0, 0},
          {kSb2, 2696, 3008, 9, 46, 2, 256},
          {"Singleband Compressor", 3009, 3019, 3, 8, 0, 0},
          {"Common", 3020, 3020, 1, 0, 0, 0},
          {kLossy, 3021, 3024, 2, 2, 0, 0},
          {"Final Limiter", 3025, 3030, 4, 2, 0, 0},
          {"Common", 3031, 3176, 27, 54, 1, 64}}},
        {"preset_34_5.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 61, 13, 4, 0, 0},
          {"Noise Gate", 62, 71, 2, 8, 0, 0},
          {"FM Hiss", 72, 78, 2, 5, 0, 0},
          {"Common", 79, 81, 1, 2, 0, 0},
          {kRavodud, 82, 313, 12, 202, 18, 0},
          {"Phase Rotator", 314, 321, 2, 6, 0, 0},
          {"Phase Equalizer", 322, 580, 1, 2, 0, 256},
          {"Pre Compressor", 581, 883, 14, 32, 1, 256},
          {"Pre Compressor Bass", 884, 888, 1, 4, 0, 0},
          {kPostAgc, 889, 1198, 9, 43, 2, 256},
          {"Stereo", 1199, 1216, 7, 11, 0, 0},
          {"Stereo Delay", 1217, 1244, 2, 26, 0, 0},
          {"Channel Delay", 1245, 1246, 1, 1, 0, 0},
          {"Equalizer", 1247, 1503, 1, 0, 0, 256},
          {"Vezo Ruva", 1504, 1524, 3, 17, 1, 0},
          {kMb3, 1525, 2145, 71, 540, 10, 0},
          {"Multiband Compressor", 2146, 2224, 10, 69, 0, 0},
          {kMb5, 2225, 2691, 63, 395, 9, 0},
          {"Zodudiro Vevad", 2692, 2707, 7, 8, 1, 0},
          {"Output Filter", 2708, 2715, 4, 2, 2, 0},
          {"Bass Boost", 2716, 2726, 4, 7, 0, 0},
          {kSb2, 2727, 3039, 9, 46, 2, 256},
          {"Singleband Compressor", 3040, 3050, 3, 8, 0, 0},
          {"Common", 3051, 3051, 1, 0, 0, 0},
          {kLossy, 3052, 3055, 2, 2, 0, 0},
          {"Final Limiter", 3056, 3061, 4, 2, 0, 0},
          {"Common", 3062, 3206, 26, 54, 1, 64}}},
        {"preset_33_1.txt",
         {{"Declipper", 1, 36, 10, 25, 1, 0},
          {"Dequantizer", 37, 43, 1, 5, 1, 0},
          {"Delossifier", 44, 47, 3, 1, 0, 0},
          {"Noise Gate", 48, 57, 2, 8, 0, 0},
          {"FM Hiss", 58, 64, 2, 5, 0, 0},
          {"Common", 65, 67, 1, 2, 0, 0},
          {kRavodud, 68, 299, 12, 202, 18, 0},
          {"Phase Rotator", 300, 307, 2, 6, 0, 0},
          {"Phase Equalizer", 308, 566, 1, 2, 0, 256},
          {"Pre Compressor", 567, 867, 13, 31, 1, 256},
          {"Pre Compressor Bass", 868, 872, 1, 4, 0, 0},
          {kPostAgc, 873, 1182, 9, 43, 2, 256},
          {"Stereo", 1183, 1200, 7, 11, 0, 0},
          {"Stereo Delay", 1201, 1228, 2, 26, 0, 0},
          {"Channel Delay", 1229, 1230, 1, 1, 0, 0},
          {"Equalizer", 1231, 1487, 1, 0, 0, 256},
          {kMb3, 1488, 2079, 69, 513, 10, 0},
          {"Multiband Compressor", 2080, 2158, 10, 69, 0, 0},
          {kMb5, 2159, 2595, 60, 368, 9, 0},
          {"Output Filter", 2596, 2603, 4, 2, 2, 0},
          {"Bass Boost", 2604, 2614, 4, 7, 0, 0},
          {kSb2, 2615, 2927, 9, 46, 2, 256},
          {"Singleband Compressor", 2928, 2938, 3, 8, 0, 0},
          {"Common", 2939, 2939, 1, 0, 0, 0},
          {kLossy, 2940, 2941, 1, 1, 0, 0},
          {"Final Limiter", 2942, 2947, 4, 2, 0, 0},
          {"Common", 2948, 3092, 27, 53, 1, 64}}},
        {"preset_32_2.txt",
         {{"Declipper", 1, 36, 10, 25, 1, 0},
          {"Dequantizer", 37, 43, 1, 5, 1, 0},
          {"Delossifier", 44, 47, 3, 1, 0, 0},
          {"Noise Gate", 48, 57, 2, 8, 0, 0},
          {"FM Hiss", 58, 64, 2, 5, 0, 0},
          {"Common", 65, 67, 1, 2, 0, 0},
          {kRavodud, 68, 299, 12, 202, 18, 0},
          {"Phase Rotator", 300, 307, 2, 6, 0, 0},
          {"Phase Equalizer", 308, 566, 1, 2, 0, 256},
          {"Pre Compressor", 567, 867, 13, 31, 1, 256},
          {"Pre Compressor Bass", 868, 872, 1, 4, 0, 0},
          {kPostAgc, 873, 1182, 9, 43, 2, 256},
          {"Stereo", 1183, 1200, 7, 11, 0, 0},
          {"Stereo Delay", 1201, 1228, 2, 26, 0, 0},
          {"Channel Delay", 1229, 1230, 1, 1, 0, 0},
          {"Equalizer", 1231, 1487, 1, 0, 0, 256},
          {kMb3, 1488, 2079, 69, 513, 10, 0},
          {"Multiband Compressor", 2080, 2158, 10, 69, 0, 0},
          {kMb5, 2159, 2595, 60, 368, 9, 0},
          {"Output Filter", 2596, 2603, 4, 2, 2, 0},
          {"Bass Boost", 2604, 2614, 4, 7, 0, 0},
          {kSb2, 2615, 2927, 9, 46, 2, 256},
          {"Singleband Compressor", 2928, 2938, 3, 8, 0, 0},
          {"Common", 2939, 2939, 1, 0, 0, 0},
          {kLossy, 2940, 2941, 1, 1, 0, 0},
          {"Final Limiter", 2942, 2947, 4, 2, 0, 0},
          {"Common", 2948, 3092, 27, 53, 1, 64}}},
        {"preset_37_2.txt",
         {{"PNR", 1, 1, 1, 0, 0, 0},
          {"Declipper", 2, 37, 10, 25, 1, 0},
          {"Dequantizer", 38, 44, 1, 5, 1, 0},
          {"Delossifier", 45, 61, 13, 4, 0, 0},
          {"Noise Gate", 62, 71, 2, 8, 0, 0},
          {"FM Hiss", 72, 78, 2, 5, 0, 0},
          {"Common", 79, 81, 1, 2, 0, 0},
          {kRavodud, 82, 313, 12, 202, 18, 0},
          {"Phase Rotator", 314, 321, 2, 6, 0, 0},
          {"Phase Equalizer", 322, 580, 1, 2, 0, 256},
          {"Pre Compressor", 581, 883, 14, 32, 1, 256},
          {"Pre Compressor Bass", 884, 888, 1, 4, 0, 0},
          {kPostAgc, 889, 1198, 9, 43, 2, 256},
          {"Stereo", 1199, 1216, 7, 11, 0, 0},
          {"Stereo Delay", 1217, 1244, 2, 26, 0, 0},
          {"Channel Delay", 1245, 1246, 1, 1, 0, 0},
          {"Equalizer", 1247, 1503, 1, 0, 0, 256},
          {"Vezo Ruva", 1504, 1524, 3, 17, 1, 0},
          {kMb3, 1525, 2145, 71, 540, 10, 0},
          {"Multiband Compressor", 2146, 2224, 10, 69, 0, 0},
          {kMb5, 2225, 2691, 63, 395, 9, 0},
          {"Zodudiro Vevad", 2692, 2707, 7, 8, 1, 0},
          {"Output Filter", 2708, 2715, 4, 2, 2, 0},
          {"Bass Boost", 2716, 2726, 4, 7, 0, 0},
          {kSb2, 2727, 3039, 9, 46, 2, 256},
          {"Singleband Compressor", 3040, 3050, 3, 8, 0, 0},
          {"Common", 3051, 3051, 1, 0, 0, 0},
          {kLossy, 3052, 3055, 2, 2, 0, 0},
          {"Final Limiter", 3056, 3061, 4, 2, 0, 0},
          {"Common", 3062, 3206, 26, 54, 1, 64}}},
    };
    return all;
}

// The values 0 to 3 serve as indexes into the counts, stated and names arrays of the test. A new
// kind, or a different order, has to be carried through to those three arrays, their size of 4 and
// the loop that compares them.
enum Kind { kBoolean, kNumber, kText, kPoint };

// Sorts a row by how it is written in the file, without asking the catalogue what type the
// parameter has. A setting whose notation changes, say from on to 1, therefore moves from the
// boolean count to the number count even if its meaning stays the same.
Kind kindOf(const PresetFileLine& line) {
    // Must come before the tests of the value: a row with an index is a curve point whatever its
    // value looks like, and would otherwise be counted by its value, for example as a number.
    // Index 0 is a point too, hence >= and not >.
    if (line.first >= 0) return kPoint;
    // Only these two exact lower-case spellings count. A quoted "on" begins with a quotation mark,
    // so it does not match here and goes on to be a text.
    if (line.value == "on" || line.value == "off") return kBoolean;
    // The opening quotation mark alone decides; the closing one is not looked at. The check for
    // empty comes first, so an unquoted empty value is not indexed and ends up as a number.
    if (!line.value.empty() && line.value[0] == '"') return kText;
    // The remainder: nothing is parsed, so whatever is neither a point, on/off nor quoted lands in
    // this count.
    return kNumber;
}

// Walks each preset once, area by area, and compares what it tallies with the table. The EXPECT
// checks report a difference and carry on, so one run can show several wrong areas. The ASSERT
// checks guard what the following lines depend on and leave the whole test, which means that later
// presets are not examined after such a failure.
TEST(PresetAreas, RunsOfSectionsAndTheirCountsPerKind) {
    // One rig serves all presets; it is used here only to look up parameters by id.
    PresetRig rig;
    for (const PresetAreas& preset : presetAreas()) {
        const PresetFile file = readPresetFile(std::string(PRESET_SOURCE_DATA) + "/" + preset.file);
        // Positions and counts mean little if the reader had complaints about the file, so the
        // test stops here instead of reporting a string of follow-on differences.
        ASSERT_TRUE(file.faults.empty()) << preset.file;
        // Starts again at 1 for each preset, so the first area of a table has to begin at the
        // first row.
        int expectedFirst = 1;
        for (const Area& area : preset.areas) {
            // Label for every message about this area, such as "preset_39_6.txt BS412 119-128",
            // which leads straight to the table entry.
            const std::string where = std::string(preset.file) + " " + area.section + " " +
                                      std::to_string(area.first) + "-" + std::to_string(area.last);
            // The areas follow each other without a gap.
            EXPECT_EQ(area.first, expectedFirst) << where;
            // Continues from the end the table states, not from the start expected before. A
            // single wrong start is thus reported once and does not make all later areas fail as
            // well. After an area 3-7 the next one is expected at 8.
            expectedFirst = area.last + 1;
            // Fatal because the loop below reads rows up to area.last, and an end beyond the file
            // would index past the vector. The cast keeps the comparison between two signed
            // values.
            ASSERT_LE(area.last, static_cast<int>(file.lines.size())) << where;
            // Indexed by Kind and set to zero afresh for each area, as is foreign.
            int counts[4] = {};
            int foreign = 0;
            // Collects the id and actual section of each row that does not belong, so that a wrong
            // foreign count names the rows behind it.
            std::string strangers;
            for (int pos = area.first; pos <= area.last; ++pos) {
                // The tables count from 1 and the vector from 0: position 1 is lines[0].
                const PresetFileLine& line = file.lines[static_cast<size_t>(pos - 1)];
                // Done before the section is looked at, so foreign rows enter the counts per kind
                // as well.
                ++counts[kindOf(line)];
                const Param* p = rig.list().find(line.id);
                // Every row, curve points included, must carry an id the catalogue knows. The
                // check is fatal because p is dereferenced next.
                ASSERT_NE(p, nullptr) << where << ": " << line.id;
                // Going through std::string compares the characters; two C strings compared with
                // != would compare addresses.
                if (std::string(p->sectionName()) != area.section) {
                    ++foreign;
                    strangers.append(" ")
                        .append(std::to_string(line.id))
                        .append(" (")
                        .append(p->sectionName())
                        .append(")");
                }
            }
            // An exact match, not an upper limit: if the three strangers stated for BS412 at
            // 119-128 became two, this would fail as well.
            EXPECT_EQ(foreign, area.foreign) << where << ":" << strangers;
            // Listed in the order of Kind, as are the names below, so that index k means the same
            // in all three arrays.
            const int stated[4] = {area.booleans, area.numbers, area.texts, area.points};
            const char* names[4] = {"booleans", "numbers", "texts", "curve points"};
            for (int k = 0; k < 4; ++k) EXPECT_EQ(counts[k], stated[k]) << where << " " << names[k];
        }
        // After the last area expectedFirst is one past the final row covered, so this demands
        // that the table reach the end of the file: 3291 rows for preset_39_6.txt. Rows appended
        // to a preset without a table entry are noticed only here, since the loop over the areas
        // never visits them.
        EXPECT_EQ(expectedFirst - 1, static_cast<int>(file.lines.size())) << preset.file;
    }
}

}  // namespace
}  // namespace brevant::testing
