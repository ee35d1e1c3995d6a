// Levels, Limiters and Sound of the main multiband compressor: nine rows
// each, mostly copies of settings other pages own.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

// Regroups per-band settings into three pages by copying cells defined in the dynamics table and
// adding new ones from the row_cells builders. A copy can carry its own fromMode, so one setting
// may appear at different modes on different pages.
constexpr const char* kMb = "Multiband Compressor 3";

using namespace row_cells;

// The page opens at mode 2, so the fromMode(1) marks hold nothing back there. 3726 is defined here
// and copied by the quick overview.
constexpr Element kLevelsRow[] = {
    copyOf(833).clickable(false).spacing(54),
    densityDrive<0>(kMb, {3726, "Mb4Dens"}).fromMode(1),
    copyOf(893).fromMode(1),
    copyOf(943).fromMode(2),
    copyOf(863).fromMode(1),
    MB3_ROW_END,
};

// Mode 2 shows three of these cells; 3597 joins in mode 3.
constexpr Element kLimitersRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(963),
    limitSpeed<0>(kMb, {3597, "M4LTIME"}).fromMode(3),
    copyOf(3647).fromMode(2),
    MB3_ROW_END,
};

// Nine cells show from mode 2, and 3161 joins in mode 4.
constexpr Element kSoundRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(883),
    copyOf(903),
    window<0>(kMb, {4022, "M4Win"}),
    copyOf(853).fromMode(2),
    copyOf(873).fromMode(2),
    peakMode<0>(kMb, {3151, "M4Peak"}).fromMode(2),
    bs1770<0>(kMb, {3131, "M4B1770"}).fromMode(2),
    lookahead<0>(kMb, {3171, "M4Ahead"}).fromMode(2),
    lowpass<0>(kMb, {3161, "M4LPFS"}).fromMode(4),
    MB3_ROW_END,
};

// The headers' column counts follow the operating mode (hooks of 10778, 10829, 10780).
constexpr Element kPages[] = {
    sub(10777, 2, "Levels").fromMode(2),   newColumn(6).spacing(54),
    hr(10778, "Levels", 6).spacing(54),    loop(kLevelsRow, 0, 8),
    sub(10828, 2, "Limiters").fromMode(2), newColumn(5).spacing(54),
    hr(10829, "Limiters", 5).spacing(54),  loop(kLimitersRow, 0, 8),
    sub(10779, 2, "Sound").fromMode(2),    newColumn(12).spacing(54),
    hr(10780, "Sound", 12).spacing(54),    loop(kSoundRow, 0, 8),
};

constexpr Table kTables[] = {
    table("Multiband Compressor levels, limiters, sound", kPages),
};

}  // namespace

// Points into static storage, so the caller frees nothing.
std::span<const Table> mb3SoundTables() {
    return kTables;
}

}  // namespace brevant::catalogue
