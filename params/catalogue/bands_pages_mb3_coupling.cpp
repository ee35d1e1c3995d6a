// Bands, Spectral Balance and Band coupling of the main multiband compressor.
// Rows whose cells or ids do not follow the plain band stride are written
// per row (templates over the row index R, 0-based).
#include "params/catalogue/bands_section.h"
#include "params/catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kMb = "Multiband Compressor 3";

constexpr Element kBandsRow[] = {
    copyOf(833).clickable(true).width(120),
    real(983, kMb, "Steepness left band %d", "Mb3Steep", caps("Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"),
         range(3, 64, 256, 0), AT(s.multiband3.steepLeft[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 0)
        .only(1, 8)
        .width(90),
    real(993, kMb, "Steepness right band %d", "Mb3Steep", caps("Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"),
         range(3, 64, 256, 0), AT(s.multiband3.steepRight[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 2)
        .only(0, 7)
        .width(90),
    real(2771, kMb, "Flat band tops value band %d", "Mb3FlatV", caps("Flat tops|%.0f%%"), range(0.5f, 1, 1, 0).shown(100),
         AT(s.multiband3.flatTopValue[static_cast<size_t>(b)]))
        .patterns(kKeyPattern),
    copyOf(1535).width(100),
    newLine(),
};

constexpr Element kBandsPage[] = {
    sub(10474, 2, "Bands"),
    newColumn(5),
    hr(10475, "Bands", 5),
    loop(kBandsRow, 0, 8),
    newColumn(3),
    hr(10476, "Graph", 4),
    // Created by the section with the compressor's band display.
    display(Kind::kMbBands, 10477).width(400).height(450),
};

// The second cell: the compensation switches in rows 1 and 2, else empty.
template <int R>
constexpr Element balanceSwitch() {
    if constexpr (R == 0)
        return toggle(3848, kMb, "Spectral Balance Compensation on", "Mb5SBCOn",
                      caps("Spectral Balance Compensation|%s", "Spectral Balance|%s", "SBC|%s"),
                      AT(s.multiband3.levelLinkOn));
    else if constexpr (R == 1)
        return toggle(3849, kMb, "Spectral Balance Compensation  - Start from 100%", "Mb5SBCSm",
                      caps("Smooth slope from 100%%|%s", "Smooth slope|%s"), AT(s.multiband3.levelLinkCurved));
    else
        return empty();
}

template <int R>
constexpr Element kBalanceRow[] = {
    copyOf(833 + R).clickable(false).width(0).spacing(54),
    balanceSwitch<R>(),
    real(3850 + R, kMb, "Band %d SBC threshold", "Mb5SBCTh", caps("Threshold|%.1f%%", "|Thres%.1f%%"),
         range(1, 4, 10, -1).shown(100), AT(s.multiband3.levelLinkWidth[R]))
        .patterns(kKeyPattern, R + 1),
    real(3860 + R, kMb, "Band %d SBC slope", "Mb5SBCSl", caps("Slope|%.1f", "|Slop%.1f"), range(0, 4, 10, 1),
         AT(s.multiband3.levelLinkAmount[R]))
        .patterns(kKeyPattern, R + 1),
    real(3870 + R, kMb, "Band %d SBC power", "Mb5SBCPw", caps("Power|%.1f", "|Pow%.1f"), range(0, 4, 10, 1),
         AT(s.multiband3.levelLinkExponent[R]))
        .patterns(kKeyPattern, R + 1),
    copyOf(1535 + R).width(100),
    newLine(),
};

constexpr Element kBalanceHead[] = {
    sub(10875, 2, "Spectral Balance"),
    newColumn(5).spacing(54),
    hr(10876, "Spectral Balance Compensation", 5).spacing(54),
};

// Row R of the coupling matrix, column C (0-based).
template <int R, int C>
constexpr Element couplingCell(const char* key) {
    return real(2881 + 10 * R + C, kMb, key, "Mb3Coup", caps("Coupl|%.1f%%", "|%.1f%%", "|%.0f"),
                range(0, 1, 10, 1).shown(100), AT(s.multiband3.couplingMatrix[R][C]))
        .patterns(kKeyPattern, R + 1);
}

template <int R>
constexpr Element kCouplingRow[] = {
    copyOf(833 + R).clickable(false).width(0).spacing(54),
    couplingCell<R, 0>("Band %d coupling to band 1"),
    couplingCell<R, 1>("Band %d coupling to band 2"),
    couplingCell<R, 2>("Band %d coupling to band 3"),
    couplingCell<R, 3>("Band %d coupling to band 4"),
    couplingCell<R, 4>("Band %d coupling to band 5"),
    couplingCell<R, 5>("Band %d coupling to band 6"),
    couplingCell<R, 6>("Band %d coupling to band 7"),
    couplingCell<R, 7>("Band %d coupling to band 8"),
    couplingCell<R, 8>("Band %d coupling to band 9"),
    toggle(2981 + R, kMb, "Band %d coupling automatic", "Mb3CoupA", caps("Auto|%s", "Au|%s", "A|%s"),
           AT(s.multiband3.couplingAuto[R]))
        .patterns(kKeyPattern, R + 1),
    toggle(2991 + R, kMb, "Band %d coupling normalize", "Mb3CoupN", caps("Norm|%s", "No|%s", "N|%s"),
           AT(s.multiband3.couplingNormalize[R]))
        .patterns(kKeyPattern, R + 1),
    copyOf(1535 + R).width(100),
    newLine(),
};

// The heading's hook clears the matrix-rewritten flag before the rows.
constexpr Element kCouplingHead[] = {
    sub(10704, 2, "Band coupling"),
    newColumn(12).spacing(54),
    hr(10705, "Band coupling matrix", 12).spacing(54),
};

constexpr Table kTables[] = {
    table("Multiband Compressor bands", kBandsPage),
    table("Multiband Compressor spectral balance", kBalanceHead),
    table("", kBalanceRow<0>),
    table("", kBalanceRow<1>),
    table("", kBalanceRow<2>),
    table("", kBalanceRow<3>),
    table("", kBalanceRow<4>),
    table("", kBalanceRow<5>),
    table("", kBalanceRow<6>),
    table("", kBalanceRow<7>),
    table("", kBalanceRow<8>),
    table("Multiband Compressor band coupling", kCouplingHead),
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

std::span<const Table> mb3CouplingTables() {
    return kTables;
}

}  // namespace brevant::catalogue
