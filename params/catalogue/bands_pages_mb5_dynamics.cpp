// Attack, Release, Release Gate and Levels of the second multiband
// compressor: nine rows each, whatever the band count.
#include "params/catalogue/bands_section.h"
#include "params/catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Keeps these settings apart from the main multiband compressor's, which use many of the same name
// patterns.
constexpr const char* kMb = "Multiband Compressor 5";

// Each band of this compressor is described by two records under the same index. This one holds
// the basic values such as attack, release, threshold, knee and output gain.
inline BandSettings& mb5Band(StageSettings& s, int32_t b) {
    return *s.multiband5.bandSettings[static_cast<size_t>(b)];
}
// The companion record, with the speed limits, shapes, temperature values, gate and drive scale.
// Both accessors return references, so edits reach the stage itself, and both expect b from 0 to 8
// with the records already in place.
inline Compressor2BandSettings& mb5Comp2(StageSettings& s, int32_t b) {
    return *s.multiband5.compressor2BandSettings[static_cast<size_t>(b)];
}

// The tail cells have ids of their own, 10806 and 10816, each again the start of a run of nine, so
// band 3 (b = 2) ends with 10808 and 10818.
#define MB5_ROW_END copyOf(10806).width(100), copyOf(10816).width(100), newLine()

// The center frequency 3207 is defined here, and the other rows of this compressor copy it as
// their first cell. It comes from the stage's centreHz array and not from a band record, and it is
// the cell here that also numbers its short key, giving two digits through %02d. In the attack
// time's name the percent sign is doubled because the name itself is a format for the band number:
// for b = 0 it becomes "Attack (time to drop 86% in ms) band 1". Short keys such as "M4AThres"
// also appear on the main compressor's rows, so they do not identify a setting by themselves.
constexpr Element kAttackRow[] = {
    real(3207, kMb, "Center frequency band %d", "Mb5Frq%02d", caps("Frequency|%.0f Hz", "Freq|%.0f Hz"),
         range(0, 24000, 44100, 0).crv(-3), AT(s.multiband5.centreHz[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kHostPattern)
        .clickable(false)
        .width(0)
        .spacing(54),
    real(3217, kMb, "Attack (time to drop 86%% in ms) band %d", "Si2Dwn",
         caps("Attack Time|%.2f ms", "Attack|%.2f ms", "Att|%.2f"), range(0, 4000, 10000, 1).crv(3),
         AT(mb5Band(s, b).attack))
        .patterns(kKeyPattern),
    real(3227, kMb, "Max Attack Speed band %d", "M4AThres", caps("Max Attack Speed|%.3f dB/s"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(mb5Comp2(s, b).maxAttackSpeed))
        .patterns(kKeyPattern),
    toggle(3766, kMb, "Auto Fix Attack Shape band %d", "M5NSlAuA",
           caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(mb5Comp2(s, b).autoFixAttackShape))
        .patterns(kKeyPattern),
    real(3237, kMb, "Attack Shape band %d", "M4NSlowA", caps("Attack Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(mb5Comp2(s, b).attackShape))
        .patterns(kKeyPattern),
    real(3247, kMb, "Attack Oil Temperature Effect band %d", "M4ASlow",
         caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(mb5Comp2(s, b).attackOilTemperatureEffect))
        .patterns(kKeyPattern),
    real(3257, kMb, "Attack Oil Temperature Rise Speed band %d", "M4ATSpd",
         caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(mb5Comp2(s, b).attackOilTemperatureRiseSpeed))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

// The release time comes from the basic band record, the remaining release values from the
// Compressor2 record; mixing up the two accessors would address a different structure. Release
// time starts at 0.001, not 0, while attack time may be 0. The toggle ids 3776 to 3784 follow the
// attack toggle's 3766 to 3774.
constexpr Element kReleaseRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    real(3267, kMb, "Release (time to rise 10 dB in ms) band %d", "M5Ups",
         caps("Release Time|%.2f ms", "Release|%.2f ms", "Rel|%.2f"), range(0.001f, 100000, 1000000, 0).crv(8),
         AT(mb5Band(s, b).release))
        .patterns(kKeyPattern),
    real(3277, kMb, "Max Release Speed band %d", "M5RThres", caps("Max Release Speed|%.3f dB"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(mb5Comp2(s, b).maxReleaseSpeed))
        .patterns(kKeyPattern),
    toggle(3776, kMb, "Auto Fix Release Shape band %d", "M5NSlAuR",
           caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(mb5Comp2(s, b).autoFixReleaseShape))
        .patterns(kKeyPattern),
    real(3287, kMb, "Release Shape band %d", "M5NSlowR", caps("Release Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(mb5Comp2(s, b).releaseShape))
        .patterns(kKeyPattern),
    real(3297, kMb, "Release Oil Temperature Effect band %d", "M5RSlow",
         caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(mb5Comp2(s, b).releaseOilTemperatureEffect))
        .patterns(kKeyPattern),
    real(3307, kMb, "Release Oil Temperature Rise Speed band %d", "M5RTSpd",
         caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(mb5Comp2(s, b).releaseOilTemperatureRiseSpeed))
        .patterns(kKeyPattern),
    real(3317, kMb, "Exponential Release band %d", "M5RNonL", caps("Exponential Release|%.0f %%"),
         range(0, 1, 1, 0).shown(100), AT(mb5Comp2(s, b).exponentialRelease))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

// Speed and freeze level belong to the Compressor2 record, but the slowdown level is the basic
// record's gateHigh field. Both levels share one scale: linear values from 0 to 524288, captioned
// in dB against 32768, so a stored 32768 reads as +0.0 dB (32768).
constexpr Element kGateRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    real(3657, kMb, "Release Gate Speed band %d", "M4GSpd", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(mb5Comp2(s, b).releaseGateSpeed))
        .patterns(kKeyPattern),
    decibel(3667, kMb, "Release Gate Stop band %d", "M4GStp",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(mb5Comp2(s, b).releaseGateStop))
        .patterns(kKeyPattern),
    decibel(3677, kMb, "Release Gate Slowdown band %d", "M4GSlw",
            caps("Gate slowdown|%+.1f dB (%.0f)", "Slowdown|%+.1f dB (%.0f)", "Slowdown|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(mb5Band(s, b).gateHigh))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

// The cells differ in what their dB figure is relative to. Density drive and output level are
// plain factors, where 1 is 0 dB, while the threshold is a level measured against 32768 and may
// reach 131072, four times that reference. The output level's second figure is the factor times
// 100, so 1 is captioned as 0.00 dB (100%).
constexpr Element kLevelsRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    decibel(3736, kMb, "Density drive band %d", "Mb5Dens", caps("Density|%+.2f dB (x%.2f)", "Density|%+.2f dB"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(mb5Comp2(s, b).driveScale))
        .patterns(kKeyPattern),
    decibel(3327, kMb, "Threshold level band %d", "Mb5Thre", caps("Threshold level|%.2f dB (%.0f)", "Thres|%.2f"),
            range(520, 131072, 524288, -1).crv(5).ref(32768), AT(mb5Band(s, b).threshold))
        .patterns(kKeyPattern),
    real(3337, kMb, "Knee band %d", "Si2Knee", caps("Knee|%.1f dB", "Knee|%.1f"), range(0, 32, 100, 1),
         AT(mb5Band(s, b).knee))
        .patterns(kKeyPattern),
    decibel(3387, kMb, "Output Level band %d", "Mb5AmpO", caps("Band mix|%.2f dB (%.0f%%)", "Mix|%.2f"),
            range(0, 10, 100, 0).shown(100), AT(mb5Band(s, b).outputGain))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

#undef MB5_ROW_END

// The headers' column counts follow the operating mode (hooks of 10790, 10792, 10842, 10794).
constexpr Element kPages[] = {
    sub(10789, 2, "Attack"),
    newColumn(7).spacing(54),
    hr(10790, "Attack", 7).spacing(54),
    loop(kAttackRow, 0, 8),
    sub(10791, 2, "Release"),
    newColumn(8).spacing(54),
    hr(10792, "Release", 8).spacing(54),
    loop(kReleaseRow, 0, 8),
    sub(10843, 2, "Release Gate", "Gate"),
    newColumn(5).spacing(54),
    hr(10842, "Release Gate", 5).spacing(54),
    loop(kGateRow, 0, 8),
    sub(10793, 2, "Levels"),
    newColumn(6).spacing(54),
    hr(10794, "Levels", 6).spacing(54),
    loop(kLevelsRow, 0, 8),
};

// A single table is enough because each of the four rows follows the plain stride of one id per
// band and can be repeated by loop().
constexpr Table kTables[] = {
    table("Multiband 2 attack, release, gate, levels", kPages),
};

}  // namespace

// The array has static storage, so the span remains valid after the call; everything else here is
// local to the file.
std::span<const Table> mb5DynamicsTables() {
    return kTables;
}

}  // namespace brevant::catalogue
