// Limiters, Sound, Bands, Spectral Balance and Band coupling of the second
// multiband compressor.  Rows whose cells or ids do not follow the plain band
// stride are written per row (templates over the row index R, 0-based).
#include "params/catalogue/bands_section.h"
#include "params/catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kMb = "Multiband Compressor 5";

// Repeats the accessor used by the attack, release, gate and levels pages; each copy is local to
// its file, so they have to be kept in step.
inline BandSettings& mb5Band(StageSettings& s, int32_t b) {
    return *s.multiband5.bandSettings[static_cast<size_t>(b)];
}
inline Compressor2BandSettings& mb5Comp2(StageSettings& s, int32_t b) {
    return *s.multiband5.compressor2BandSettings[static_cast<size_t>(b)];
}

// Used by the two looped rows below and then undefined. The Bands row and the templated rows write
// their own ending, because they carry just the 10816 copy.
#define MB5_ROW_END copyOf(10806).width(100), copyOf(10816).width(100), newLine()

// The limit level is the band record's peakCeiling and the "before compress" switch is its
// detectorCap, so searching the stage for the caption wording will not find them. The level runs
// from 1024 to 2097152, that is from 1/32 to 64 times the 32768 reference.
constexpr Element kLimitersRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    decibel(3617, kMb, "Limit level band %d", "Mb5Lim", caps("Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"),
            range(1024, 2097152, 33554432, -3).crv(5).ref(32768), AT(mb5Band(s, b).peakCeiling))
        .patterns(kKeyPattern),
    real(3607, kMb, "Limit speed band %d", "M5LTIME", caps("Limit speed|%.2f ms"), range(0.1f, 50, 1000, 2).crv(2),
         AT(mb5Comp2(s, b).limitSpeed))
        .patterns(kKeyPattern),
    toggle(3687, kMb, "Limit before compress band %d", "M5LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"), AT(mb5Band(s, b).detectorCap))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

// Cells alternate between the two band records: feedback, ratio, channel separation, detection
// type and the ITU-BS.1770 switch use the basic one, while window, peak mode, lookahead and
// lowpass use the Compressor2 one. Unlike on the main compressor's page, the ITU-BS.1770 switch is
// read straight from the basic record.
constexpr Element kSoundRow[] = {
    copyOf(3207).clickable(false).spacing(54),
    real(3397, kMb, "Feedback band %d", "Mb5FB", caps("Feedback|%.0f%%", "FB|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(mb5Band(s, b).feedbackMix))
        .patterns(kKeyPattern),
    real(3407, kMb, "Ratio band %d", "Mb5Rat", caps("Ratio|%.2f : 1", "Ratio|%.2f:1", "Rat|%.2f"),
         range(1, 1000, 10000, 1).crv(5), AT(mb5Band(s, b).ratio))
        .patterns(kKeyPattern),
    real(4032, kMb, "Window band %d", "Mb5Win", caps("Window|%.1f dB"), range(0, 5, 20, 1), AT(mb5Comp2(s, b).window))
        .patterns(kKeyPattern),
    real(3347, kMb, "Channel separation band %d", "Mb5ChSe",
         caps("Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(mb5Band(s, b).channelSeparation))
        .patterns(kKeyPattern),
    choice(3357, kMb, "Detection type band %d", "Mb5Dete", caps("Detection type|%s", "Detection|%s", "Det|%s"),
           kDetectionType, 20, AT(mb5Band(s, b).mode))
        .patterns(kKeyPattern),
    real(3367, kMb, "Peak mode band %d", "M4Peak", caps("Peak mode|%.1f"), range(1, 50, 128, 1),
         AT(mb5Comp2(s, b).peakMode))
        .patterns(kKeyPattern),
    toggle(3377, kMb, "ITU-BS.1770 band %d", "M4B1770", caps("ITU-BS.1770|%s", "ITU1770|%s"), AT(mb5Band(s, b).bs1770))
        .patterns(kKeyPattern),
    real(3427, kMb, "Lookahead (ms) band %d", "M4Ahead", caps("Lookahead|%.1f ms"), range(0, 5, 100, 2),
         AT(mb5Comp2(s, b).lookahead))
        .patterns(kKeyPattern),
    real(3417, kMb, "Lowpass Filter frequency band %d", "M4LPFS", caps("Lowpass below|%.0f"),
         range(10, 24000, 65536, 2).crv(2), AT(mb5Comp2(s, b).lowpassFilterFrequency))
        .patterns(kKeyPattern),
    MB5_ROW_END,
};

#undef MB5_ROW_END

// This copy of the center frequency is made clickable, unlike those in the other rows. The slope
// captions name the neighbouring band, so the number is offset by 0 on the left and 2 on the
// right: for b = 3 the key says band 4, with captions "Slope from {3}" and "Slope to {5}". Their
// value format is written %%.0f because inserting the band number uses up one round of formatting
// and must leave %.0f behind. The first band has no left neighbour and the last no right one,
// hence the two only() ranges.
constexpr Element kBandsRow[] = {
    copyOf(3207).clickable(true).width(120),
    real(3437, kMb, "Steepness left band %d", "Mb5Steep", caps("Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"),
         range(3, 64, 256, 0), AT(s.multiband5.steepLeft[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 0)
        .only(1, 8)
        .width(90),
    real(3447, kMb, "Steepness right band %d", "Mb5Steep", caps("Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"),
         range(3, 64, 256, 0), AT(s.multiband5.steepRight[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 2)
        .only(0, 7)
        .width(90),
    real(3457, kMb, "Flat band tops value band %d", "Mb5FlatV", caps("Flat tops|%.0f%%"), range(0.5f, 1, 1, 0).shown(100),
         AT(s.multiband5.flatTopValue[static_cast<size_t>(b)]))
        .patterns(kKeyPattern),
    copyOf(10816).width(100),
    newLine(),
};

// Header column counts follow the operating mode (hooks of 10832, 10796, 10878, 10802).
constexpr Element kPages[] = {
    sub(10831, 2, "Limiters"),
    newColumn(5).spacing(54),
    hr(10832, "Limiters", 5).spacing(54),
    loop(kLimitersRow, 0, 8),
    sub(10795, 2, "Sound"),
    newColumn(11).spacing(54),
    hr(10796, "Sound", 11).spacing(54),
    loop(kSoundRow, 0, 8),
    sub(10797, 2, "Bands"),
    newColumn(5),
    hr(10798, "Bands", 5),
    loop(kBandsRow, 0, 8),
    newColumn(3),
    hr(10799, "Graph", 4),
    // Created by the section with the compressor's band display.
    display(Kind::kMbBands, 10800).width(400).height(450),
};

// Fills the second column of the balance rows. The two switches apply to the whole compressor, so
// they occupy rows 0 and 1, and the later rows get an empty cell that keeps threshold, slope and
// power in their columns.
template <int R>
constexpr Element balanceSwitch() {
    // Since R is a template argument, the choice is made at compile time. The second switch's name
    // has a single percent sign because no band number is formatted into it, whereas its captions
    // are formats and need the sign doubled.
    if constexpr (R == 0)
        return toggle(3880, kMb, "Spectral Balance Compensation on", "Mb5SBCOn",
                      caps("Spectral Balance Compensation|%s", "Spectral Balance|%s", "SBC|%s"),
                      AT(s.multiband5.levelLinkOn));
    else if constexpr (R == 1)
        return toggle(3881, kMb, "Spectral Balance Compensation  - Start from 100%", "Mb5SBCSm",
                      caps("Smooth slope from 100%%|%s", "Smooth slope|%s"), AT(s.multiband5.levelLinkCurved));
    else
        return empty();
}

// No loop() adds the band here, so R has to be added to each id by hand, including the copied
// ones, and R + 1 is passed as the visible band number. For R = 4 the cells are 3886, 3896 and
// 3906, named "Band 5 ...", and they use element 4 of the arrays. Threshold, slope and power are
// stored as levelLinkWidth, levelLinkAmount and levelLinkExponent.
template <int R>
constexpr Element kBalanceRow[] = {
    copyOf(3207 + R).clickable(false).width(0).spacing(54),
    balanceSwitch<R>(),
    real(3882 + R, kMb, "Band %d SBC threshold", "Mb5SBCTh", caps("Threshold|%.1f%%", "|Thres%.1f%%"),
         range(1, 4, 10, -1).shown(100), AT(s.multiband5.levelLinkWidth[R]))
        .patterns(kKeyPattern, R + 1),
    real(3892 + R, kMb, "Band %d SBC slope", "Mb5SBCSl", caps("Slope|%.1f", "|Slop%.1f"), range(0, 4, 10, 1),
         AT(s.multiband5.levelLinkAmount[R]))
        .patterns(kKeyPattern, R + 1),
    real(3902 + R, kMb, "Band %d SBC power", "Mb5SBCPw", caps("Power|%.1f", "|Pow%.1f"), range(0, 4, 10, 1),
         AT(s.multiband5.levelLinkExponent[R]))
        .patterns(kKeyPattern, R + 1),
    copyOf(10816 + R).width(100),
    newLine(),
};

// Kept apart from the rows because it must appear once, while the row template is instantiated for
// each band.
constexpr Element kBalanceHead[] = {
    sub(10877, 2, "Spectral Balance"),
    newColumn(5).spacing(54),
    hr(10878, "Spectral Balance Compensation", 5).spacing(54),
};

// R is the band whose row is shown and C the band it is coupled to, both counted from 0. The key
// arrives as a complete literal with the column's band number already in it; only the row's number
// is filled in.
template <int R, int C>
constexpr Element couplingCell(const char* key) {
    // Ids advance by 10 per row and 1 per column: R = 2, C = 4 gives 3467 + 20 + 4 = 3491, "Band 3
    // coupling to band 5", stored in couplingMatrix[2][4]. With nine columns the last id of each
    // block of ten stays free. The final cell is 3555, below the 3567 where the automatic switches
    // start.
    return real(3467 + 10 * R + C, kMb, key, "Mb5Coup", caps("Coupl|%.1f%%", "|%.1f%%", "|%.0f"),
                range(0, 1, 10, 1).shown(100), AT(s.multiband5.couplingMatrix[R][C]))
        .patterns(kKeyPattern, R + 1);
}

// The template index of each cell must agree with the band number in its text, which is always one
// higher. The two switches at the end are stored per row, not per cell, and their ids therefore
// advance by 1 per band.
template <int R>
constexpr Element kCouplingRow[] = {
    copyOf(3207 + R).clickable(false).width(0).spacing(54),
    couplingCell<R, 0>("Band %d coupling to band 1"),
    couplingCell<R, 1>("Band %d coupling to band 2"),
    couplingCell<R, 2>("Band %d coupling to band 3"),
    couplingCell<R, 3>("Band %d coupling to band 4"),
    couplingCell<R, 4>("Band %d coupling to band 5"),
    couplingCell<R, 5>("Band %d coupling to band 6"),
    couplingCell<R, 6>("Band %d coupling to band 7"),
    couplingCell<R, 7>("Band %d coupling to band 8"),
    couplingCell<R, 8>("Band %d coupling to band 9"),
    toggle(3567 + R, kMb, "Band %d coupling automatic", "Mb5CoupA", caps("Auto|%s", "Au|%s", "A|%s"),
           AT(s.multiband5.couplingAuto[R]))
        .patterns(kKeyPattern, R + 1),
    toggle(3577 + R, kMb, "Band %d coupling normalize", "Mb5CoupN", caps("Norm|%s", "No|%s", "N|%s"),
           AT(s.multiband5.couplingNormalize[R]))
        .patterns(kKeyPattern, R + 1),
    copyOf(10816 + R).width(100),
    newLine(),
};

// The heading's hook clears the matrix-rewritten flag before the rows.
constexpr Element kCouplingHead[] = {
    sub(10801, 2, "Band coupling"),
    newColumn(12).spacing(54),
    hr(10802, "Band coupling matrix", 12).spacing(54),
};

// Order matters: a heading table stands directly before its nine rows. Each row is a separate
// instantiation with a constant index, so the rows are listed one by one, and another band would
// need an entry in both groups.
constexpr Table kTables[] = {
    table("Multiband 2 limiters, sound, bands", kPages),
    table("Multiband 2 spectral balance", kBalanceHead),
    table("", kBalanceRow<0>),
    table("", kBalanceRow<1>),
    table("", kBalanceRow<2>),
    table("", kBalanceRow<3>),
    table("", kBalanceRow<4>),
    table("", kBalanceRow<5>),
    table("", kBalanceRow<6>),
    table("", kBalanceRow<7>),
    table("", kBalanceRow<8>),
    table("Multiband 2 band coupling", kCouplingHead),
    table("", kCouplingRow<0>),
    table("", kCouplingRow<1>),
    table("", kCouplingRow<2>),
    table("", kCouplingRow<3>),
    table("", kCouplingRow<4>),
    table("", kCouplingRow<5>),
    table("", kCouplingRow<6>),
    table("", kCouplingRow<7>),
    table("", kCouplingRow<8>),
};

}  // namespace

// Returns a view of the static array, whose length follows the list above.
std::span<const Table> mb5RestTables() {
    return kTables;
}

}  // namespace brevant::catalogue
