// Attack, Release and Release Gate of the main multiband compressor: nine
// rows each, from the bands' Compressor2 records (cells shared with
// Multiband 2 in bands_row_cells.h).
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

// Combines copied cells with cells made by the row_cells builders into three per-band pages that
// appear from operating mode 2. The template argument 0 selects the main compressor, and each
// builder receives the group name, number and short name that set its cell apart from the second
// compressor's.
constexpr const char* kMb = "Multiband Compressor 3";

using namespace row_cells;

// Cells join as the mode rises: mode 2 shows the frequency, 913 and 3041, mode 3 adds 3051 and
// 3061, and mode 4 adds 3746 and 3071, which makes the seven that kPages reserves.
constexpr Element kAttackRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(913).fromMode(1),
    maxAttackSpeed<0>(kMb, {3041, "M4AThres"}).fromMode(2),
    autoAttackShape<0>(kMb, {3746, "M4NSlAuA"}).fromMode(4),
    attackShape<0>(kMb, {3051, "M4NSlowA"}).fromMode(3),
    attackExceed<0>(kMb, {3061, "M4ASlow"}).fromMode(3),
    attackExceedRise<0>(kMb, {3071, "M4ATSpd"}).fromMode(4),
    MB3_ROW_END,
};

// Four cells show in mode 2, six in mode 3 and all eight in mode 4.
constexpr Element kReleaseRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(923).fromMode(1),
    maxReleaseSpeed<0>(kMb, {3081, "M4RThres"}).fromMode(2),
    autoReleaseShape<0>(kMb, {3756, "M4NSlAuR"}).fromMode(4),
    releaseShape<0>(kMb, {3091, "M4NSlowR"}).fromMode(3),
    releaseExceed<0>(kMb, {3101, "M4RSlow"}).fromMode(3),
    releaseExceedRise<0>(kMb, {3111, "M4RTSpd"}).fromMode(4),
    exponentialRelease<0>(kMb, {3121, "M4RNonL"}).fromMode(2),
    MB3_ROW_END,
};

constexpr Element kGateRow[] = {
    copyOf(833).clickable(false).spacing(54),
    gateSpeed<0>(kMb, {3627, "M4GSpd"}).fromMode(3),
    gateFreeze<0>(kMb, {3637, "M4GStp"}).fromMode(2),
    copyOf(953).fromMode(2),
    MB3_ROW_END,
};

// The headers' widths follow the operating mode (see the hooks of 10774, 10776, 10840).
constexpr Element kPages[] = {
    sub(10773, 2, "Attack").fromMode(2),
    newColumn(7).spacing(54),
    hr(10774, "Attack", 7).spacing(54),
    loop(kAttackRow, 0, 8),
    sub(10775, 2, "Release").fromMode(2),
    newColumn(8).spacing(54),
    hr(10776, "Release", 8).spacing(54),
    loop(kReleaseRow, 0, 8),
    sub(10841, 2, "Release Gate", "Gate").fromMode(2),
    newColumn(5).spacing(54),
    hr(10840, "Release Gate", 5).spacing(54),
    loop(kGateRow, 0, 8),
};

constexpr Table kTables[] = {
    table("Multiband Compressor attack and release", kPages),
};

}  // namespace

// Returns a view of static data, valid for the whole run.
std::span<const Table> mb3ShapeTables() {
    return kTables;
}

}  // namespace brevant::catalogue
