// Levels, Limiters and Sound of the main multiband compressor: nine rows
// each, mostly copies of settings other pages own.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kMb = "Multiband Compressor 3";

using namespace row_cells;

constexpr Element kLevelsRow[] = {
    copyOf(833).clickable(false).spacing(54),
    densityDrive<0>(kMb, {3726, "Mb4Dens"}),
    copyOf(893),
    copyOf(943),
    copyOf(863),
    MB3_ROW_END,
};

constexpr Element kLimitersRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(963),
    limitSpeed<0>(kMb, {3597, "M4LTIME"}),
    copyOf(3647),
    MB3_ROW_END,
};

constexpr Element kSoundRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(883),
    copyOf(903),
    window<0>(kMb, {4022, "M4Win"}),
    copyOf(853),
    copyOf(873),
    peakMode<0>(kMb, {3151, "M4Peak"}),
    bs1770<0>(kMb, {3131, "M4B1770"}),
    lookahead<0>(kMb, {3171, "M4Ahead"}),
    lowpass<0>(kMb, {3161, "M4LPFS"}),
    MB3_ROW_END,
};

// The headers' column counts follow the operating mode (hooks of 10778, 10829, 10780).
constexpr Element kPages[] = {
    sub(10777, 2, "Levels"),
    newColumn(6).spacing(54),
    hr(10778, "Levels", 6).spacing(54),
    loop(kLevelsRow, 0, 8),
    sub(10828, 2, "Limiters"),
    newColumn(5).spacing(54),
    hr(10829, "Limiters", 5).spacing(54),
    loop(kLimitersRow, 0, 8),
    sub(10779, 2, "Sound"),
    newColumn(12).spacing(54),
    hr(10780, "Sound", 12).spacing(54),
    loop(kSoundRow, 0, 8),
};

constexpr Table kTables[] = {
    table("Multiband Compressor levels, limiters, sound", kPages),
};

}  // namespace

std::span<const Table> mb3SoundTables() {
    return kTables;
}

}  // namespace brevant::catalogue
