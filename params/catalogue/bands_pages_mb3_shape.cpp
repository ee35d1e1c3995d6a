// Attack, Release and Release Gate of the main multiband compressor: nine
// rows each, from the bands' Compressor2 records.
#include "params/catalogue/bands_section.h"
#include "params/catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Group label handed to the settings defined here. Texts such as "Max Attack Speed band %d" also
// occur under "Multiband Compressor 5", so this string is part of what tells the two entries
// apart.
constexpr const char* kMb = "Multiband Compressor 3";

// Returns a reference, so an AT expression built on it reaches the stage's own record and not a
// copy. The caller supplies b from 0 to 8 and a stage whose band records already exist.
inline Compressor2BandSettings& mb3Comp2(StageSettings& s, int32_t b) {
    return *s.multiband3.compressor2BandSettings[static_cast<size_t>(b)];
}

// A macro because it stands for three comma-separated initialisers, which a single function call
// could not add to a braced list.
#define MB3_ROW_END copyOf(10464).width(100), copyOf(1535).width(100), newLine()

// One row, repeated by loop() in kPages for b = 0 to 8. Each id written here is the first of nine:
// Max Attack Speed takes 3041 to 3049 and Attack Shape starts at 3051, so a new cell needs nine
// free ids in a row. The caps alternatives run from the longest wording to the shortest. The
// temperature effect is stored as 0 to 1 and displayed times 100, so 0.25 reads as 25.0 %.
constexpr Element kAttackRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(913),
    real(3041, kMb, "Max Attack Speed band %d", "M4AThres", caps("Max Attack Speed|%.3f dB/s"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(mb3Comp2(s, b).maxAttackSpeed))
        .patterns(kKeyPattern),
    toggle(3746, kMb, "Auto Fix Attack Shape band %d", "M4NSlAuA",
           caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(mb3Comp2(s, b).autoFixAttackShape))
        .patterns(kKeyPattern),
    real(3051, kMb, "Attack Shape band %d", "M4NSlowA", caps("Attack Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(mb3Comp2(s, b).attackShape))
        .patterns(kKeyPattern),
    real(3061, kMb, "Attack Oil Temperature Effect band %d", "M4ASlow",
         caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(mb3Comp2(s, b).attackOilTemperatureEffect))
        .patterns(kKeyPattern),
    real(3071, kMb, "Attack Oil Temperature Rise Speed band %d", "M4ATSpd",
         caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(mb3Comp2(s, b).attackOilTemperatureRiseSpeed))
        .patterns(kKeyPattern),
    MB3_ROW_END,
};

// Follows the attack row cell by cell against the release fields of the same record, then adds
// Exponential Release, a fraction displayed as a percentage (0.5 reads as 50 %). The shape toggle
// starts at 3756, just past the attack toggle's run of 3746 to 3754.
constexpr Element kReleaseRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(923),
    real(3081, kMb, "Max Release Speed band %d", "M4RThres", caps("Max Release Speed|%.3f dB"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(mb3Comp2(s, b).maxReleaseSpeed))
        .patterns(kKeyPattern),
    toggle(3756, kMb, "Auto Fix Release Shape band %d", "M4NSlAuR",
           caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(mb3Comp2(s, b).autoFixReleaseShape))
        .patterns(kKeyPattern),
    real(3091, kMb, "Release Shape band %d", "M4NSlowR", caps("Release Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(mb3Comp2(s, b).releaseShape))
        .patterns(kKeyPattern),
    real(3101, kMb, "Release Oil Temperature Effect band %d", "M4RSlow",
         caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(mb3Comp2(s, b).releaseOilTemperatureEffect))
        .patterns(kKeyPattern),
    real(3111, kMb, "Release Oil Temperature Rise Speed band %d", "M4RTSpd",
         caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(mb3Comp2(s, b).releaseOilTemperatureRiseSpeed))
        .patterns(kKeyPattern),
    real(3121, kMb, "Exponential Release band %d", "M4RNonL", caps("Exponential Release|%.0f %%"),
         range(0, 1, 1, 0).shown(100), AT(mb3Comp2(s, b).exponentialRelease))
        .patterns(kKeyPattern),
    MB3_ROW_END,
};

// The gate stop is stored as a linear level and captioned in dB against 32768; its upper limit of
// 524288 is 16 times that reference. The longer captions take two numbers, the dB figure and then
// the plain level, while the shortest takes the dB figure alone, so the order of the format fields
// matters.
constexpr Element kGateRow[] = {
    copyOf(833).clickable(false).spacing(54),
    real(3627, kMb, "Release Gate Speed band %d", "M4GSpd", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(mb3Comp2(s, b).releaseGateSpeed))
        .patterns(kKeyPattern),
    decibel(3637, kMb, "Release Gate Stop band %d", "M4GStp",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(mb3Comp2(s, b).releaseGateStop))
        .patterns(kKeyPattern),
    copyOf(953),
    MB3_ROW_END,
};

#undef MB3_ROW_END

// The headers' widths follow the operating mode (see the hooks of 10774, 10776, 10840).
constexpr Element kPages[] = {
    sub(10773, 2, "Attack"),
    newColumn(7).spacing(54),
    hr(10774, "Attack", 7).spacing(54),
    loop(kAttackRow, 0, 8),
    sub(10775, 2, "Release"),
    newColumn(8).spacing(54),
    hr(10776, "Release", 8).spacing(54),
    loop(kReleaseRow, 0, 8),
    sub(10841, 2, "Release Gate", "Gate"),
    newColumn(5).spacing(54),
    hr(10840, "Release Gate", 5).spacing(54),
    loop(kGateRow, 0, 8),
};

constexpr Table kTables[] = {
    table("Multiband Compressor attack and release", kPages),
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run, and its
// length follows the initialiser. This is the one name the file makes visible outside.
std::span<const Table> mb3ShapeTables() {
    return kTables;
}

}  // namespace brevant::catalogue
