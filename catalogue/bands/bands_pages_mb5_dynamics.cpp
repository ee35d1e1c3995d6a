// Attack, Release, Release Gate and Levels of the second multiband
// compressor: nine rows each, whatever the band count.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

// Describes the second compressor's per-band controls in four row arrays, which loop repeats for
// bands 0 to 8 and kPages sets under headings. Cells whose layout is shared with the main
// compressor come from row_cells with template argument 1; the others are written out and bound
// through mb5Band or s.multiband5. The group name passed to each new cell matters, since labels
// such as "Knee band %d" are the same in both compressors.
constexpr const char* kMb = "Multiband Compressor 5";

using namespace row_cells;

// 3207 is defined in this row, and the other rows copy it as their first cell. The page has three
// cells in mode 2, five in mode 3 and seven in mode 4.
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
        .patterns(kKeyPattern)
        .fromMode(1),
    maxAttackSpeed<1>(kMb, {3227, "M4AThres"}).fromMode(2),
    autoAttackShape<1>(kMb, {3766, "M5NSlAuA"}).fromMode(4),
    attackShape<1>(kMb, {3237, "M4NSlowA"}).fromMode(3),
    attackExceed<1>(kMb, {3247, "M4ASlow"}).fromMode(3),
    attackExceedRise<1>(kMb, {3257, "M4ATSpd"}).fromMode(4),
    MB5_ROW_END,
};

// The release range starts at 0.001 ms, not at 0 as the attack range does.
constexpr Element kReleaseRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    real(3267, kMb, "Release (time to rise 10 dB in ms) band %d", "M5Ups",
         caps("Release Time|%.2f ms", "Release|%.2f ms", "Rel|%.2f"),
         range(0.001f, 100000, 1000000, 0).crv(8), AT(mb5Band(s, b).release))
        .patterns(kKeyPattern)
        .fromMode(1),
    maxReleaseSpeed<1>(kMb, {3277, "M5RThres"}).fromMode(2),
    autoReleaseShape<1>(kMb, {3776, "M5NSlAuR"}).fromMode(4),
    releaseShape<1>(kMb, {3287, "M5NSlowR"}).fromMode(3),
    releaseExceed<1>(kMb, {3297, "M5RSlow"}).fromMode(3),
    releaseExceedRise<1>(kMb, {3307, "M5RTSpd"}).fromMode(4),
    exponentialRelease<1>(kMb, {3317, "M5RNonL"}).fromMode(2),
    MB5_ROW_END,
};

// 3667 and 3677 have no fromMode of their own, so they show as soon as the page opens at mode 2;
// 3657 waits for mode 3. With 32768 as 0 dB, the slowdown's 524288 is 16 times the reference,
// about +24 dB.
constexpr Element kGateRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    gateSpeed<1>(kMb, {3657, "M4GSpd"}).fromMode(3),
    gateFreeze<1>(kMb, {3667, "M4GStp"}),
    decibel(3677, kMb, "Release Gate Slowdown band %d", "M4GSlw",
            caps("Gate slowdown|%+.1f dB (%.0f)", "Slowdown|%+.1f dB (%.0f)", "Slowdown|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(mb5Band(s, b).gateHigh))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

// Threshold is measured against 32768, but the band mix against 1: a mix of 10 reads +20 dB and
// 1000%.
constexpr Element kLevelsRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    densityDrive<1>(kMb, {3736, "Mb5Dens"}).fromMode(1),
    decibel(3327, kMb, "Threshold level band %d", "Mb5Thre",
            caps("Threshold level|%.2f dB (%.0f)", "Thres|%.2f"),
            range(520, 131072, 524288, -1).crv(5).ref(32768), AT(mb5Band(s, b).threshold))
        .patterns(kKeyPattern)
        .fromMode(1),
    real(3337, kMb, "Knee band %d", "Si2Knee", caps("Knee|%.1f dB", "Knee|%.1f"), range(0, 32, 100, 1),
         AT(mb5Band(s, b).knee))
        .patterns(kKeyPattern)
        .fromMode(2),
    decibel(3387, kMb, "Output Level band %d", "Mb5AmpO", caps("Band mix|%.2f dB (%.0f%%)", "Mix|%.2f"),
            range(0, 10, 100, 0).shown(100), AT(mb5Band(s, b).outputGain))
        .patterns(kKeyPattern)
        .fromMode(1),
    MB5_ROW_END,
};

// The headers' column counts follow the operating mode (hooks of 10790, 10792, 10842, 10794).
constexpr Element kPages[] = {
    sub(10789, 2, "Attack").fromMode(2),
    newColumn(7).spacing(54),
    hr(10790, "Attack", 7).spacing(54),
    loop(kAttackRow, 0, 8),
    sub(10791, 2, "Release").fromMode(2),
    newColumn(8).spacing(54),
    hr(10792, "Release", 8).spacing(54),
    loop(kReleaseRow, 0, 8),
    sub(10843, 2, "Release Gate", "Gate").fromMode(2),
    newColumn(5).spacing(54),
    hr(10842, "Release Gate", 5).spacing(54),
    loop(kGateRow, 0, 8),
    sub(10793, 2, "Levels").fromMode(2),
    newColumn(6).spacing(54),
    hr(10794, "Levels", 6).spacing(54),
    loop(kLevelsRow, 0, 8),
};

// The title names all four pages, so adjust it when a page is added or removed.
constexpr Table kTables[] = {
    table("Multiband 2 attack, release, gate, levels", kPages),
};

}  // namespace

// The view stays valid for the whole run, since the array behind it is static.
std::span<const Table> mb5DynamicsTables() {
    return kTables;
}

}  // namespace brevant::catalogue
