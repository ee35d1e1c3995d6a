// Limiters, Sound, Bands, Spectral Balance and Band coupling of the second
// multiband compressor (the last two generated with the main compressor's in
// bands_coupling_pages.h).
#include "catalogue/bands/bands_coupling_pages.h"
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"

namespace brevant::catalogue {
namespace {

// Describes the limiter, sound and band pages of Multiband 2 as constant tables of elements, which
// callers receive through one accessor. Each page in kPages opens with a heading and a column
// count, then loops over a row table whose bindings read the band index b. The coupling tables
// come from a shared template instantiated with 1 and are placed behind the local table. This
// string is the section passed to the controls, so it is part of their identity and differs from
// the page title.
constexpr const char* kMb = "Multiband Compressor 5";

using namespace row_cells;

constexpr Element kLimitersRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    decibel(3617, kMb, "Limit level band %d", "Mb5Lim", caps("Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"),
            range(1024, 2097152, 33554432, -3).crv(5).ref(32768), AT(mb5Band(s, b).peakCeiling))
        .patterns(kKeyPattern),
    limitSpeed<1>(kMb, {3607, "M5LTIME"}).fromMode(3),
    toggle(3687, kMb, "Limit before compress band %d", "M5LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"), AT(mb5Band(s, b).detectorCap))
        .patterns(kKeyPattern)
        .fromMode(2),
    MB5_ROW_END,
};

// Ten elements plus the row end match the page's column count of 11, so adding a control here
// means raising both counts there. Fractions are scaled by shown(100): a stored 0.25 reads as 25%.
constexpr Element kSoundRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    real(3397, kMb, "Feedback band %d", "Mb5FB", caps("Feedback|%.0f%%", "FB|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(mb5Band(s, b).feedbackMix))
        .patterns(kKeyPattern),
    real(3407, kMb, "Ratio band %d", "Mb5Rat", caps("Ratio|%.2f : 1", "Ratio|%.2f:1", "Rat|%.2f"),
         range(1, 1000, 10000, 1).crv(5), AT(mb5Band(s, b).ratio))
        .patterns(kKeyPattern),
    window<1>(kMb, {4032, "Mb5Win"}),
    real(3347, kMb, "Channel separation band %d", "Mb5ChSe",
         caps("Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(mb5Band(s, b).channelSeparation))
        .patterns(kKeyPattern)
        .fromMode(2),
    choice(3357, kMb, "Detection type band %d", "Mb5Dete",
           caps("Detection type|%s", "Detection|%s", "Det|%s"), kDetectionType, 20, AT(mb5Band(s, b).mode))
        .patterns(kKeyPattern)
        .fromMode(2),
    peakMode<1>(kMb, {3367, "M4Peak"}).fromMode(2),
    bs1770<1>(kMb, {3377, "M4B1770"}).fromMode(2),
    lookahead<1>(kMb, {3427, "M4Ahead"}).fromMode(2),
    lowpass<1>(kMb, {3417, "M4LPFS"}).fromMode(4),
    MB5_ROW_END,
};

// Header column counts follow the operating mode (hooks of 10832, 10796, 10878, 10802).
constexpr Element kPages[] = {
    sub(10831, 2, "Limiters").fromMode(2),
    newColumn(5).spacing(54),
    hr(10832, "Limiters", 5).spacing(54),
    loop(kLimitersRow, 0, 8),
    sub(10795, 2, "Sound").fromMode(2),
    newColumn(11).spacing(54),
    hr(10796, "Sound", 11).spacing(54),
    loop(kSoundRow, 0, 8),
    sub(10797, 2, "Bands").fromMode(1),
    newColumn(5).fromMode(2),
    hr(10798, "Bands", 5).fromMode(2),
    loop(coupling_pages::kBandsRow<1>, 0, 8),
    newColumn(3).fromMode(1),
    hr(10799, "Graph", 4).fromMode(1),
    // Created by the section with the compressor's band display.
    display(Kind::kMbBands, 10800).width(400).height(450).fromMode(1),
};

// Binds the local table and the generated ones into one constant sequence, with the local table
// first.
constexpr auto kTables = coupling_pages::withFirst(table("Multiband 2 limiters, sound, bands", kPages),
                                                   coupling_pages::kTables<1>);

}  // namespace

// The span views constant static storage, so it stays valid and the caller owns nothing.
std::span<const Table> mb5RestTables() {
    return kTables;
}

}  // namespace brevant::catalogue
