// The band rows of the Bands page and the Spectral Balance and Band coupling
// pages of a multiband compressor, generated for either block from its ids
// and host names.  Rows whose cells
// or ids do not follow the plain band stride are written per row (templates
// over the row index R, 0-based).  Only the page table files include this
// header.
#pragma once

#include <array>

#include "catalogue/pages_common.h"

namespace brevant::catalogue::coupling_pages {

struct Block {
    const char* section;
    int32_t label;    // the row's band label copy: label + R
    int32_t monitor;  // the row's monitor switch copy: monitor + R
    int32_t balanceSub, balanceHeading, balanceOn, balanceSmooth, threshold, slope, power;
    int32_t couplingSub, couplingHeading, matrix, automatic, normalize;
    int32_t steepLeft, steepRight, flatTop;
    const char* steepHost;
    const char* flatTopHost;
    const char* couplingHost;
    const char* automaticHost;
    const char* normalizeHost;
    const char* balanceName;
    const char* couplingName;
};

// K 0: the main multiband compressor, 1: Multiband 2.
// clang-format off
inline constexpr Block kBlocks[2] = {
    {.section = "Multiband Compressor 3", .label = 833, .monitor = 1535,
     .balanceSub = 10875, .balanceHeading = 10876, .balanceOn = 3848, .balanceSmooth = 3849, .threshold = 3850,
     .slope = 3860, .power = 3870,
     .couplingSub = 10704, .couplingHeading = 10705, .matrix = 2881, .automatic = 2981, .normalize = 2991,
     .steepLeft = 983, .steepRight = 993, .flatTop = 2771, .steepHost = "Mb3Steep", .flatTopHost = "Mb3FlatV",
     .couplingHost = "Mb3Coup", .automaticHost = "Mb3CoupA", .normalizeHost = "Mb3CoupN",
     .balanceName = "Multiband Compressor spectral balance", .couplingName = "Multiband Compressor band coupling"},
    {.section = "Multiband Compressor 5", .label = 3207, .monitor = 10816,
     .balanceSub = 10877, .balanceHeading = 10878, .balanceOn = 3880, .balanceSmooth = 3881, .threshold = 3882,
     .slope = 3892, .power = 3902,
     .couplingSub = 10801, .couplingHeading = 10802, .matrix = 3467, .automatic = 3567, .normalize = 3577,
     .steepLeft = 3437, .steepRight = 3447, .flatTop = 3457, .steepHost = "Mb5Steep", .flatTopHost = "Mb5FlatV",
     .couplingHost = "Mb5Coup", .automaticHost = "Mb5CoupA", .normalizeHost = "Mb5CoupN",
     .balanceName = "Multiband 2 spectral balance", .couplingName = "Multiband 2 band coupling"},
};
// clang-format on

template <int K>
Multiband3Settings& block(StageSettings& s) {
    return K == 0 ? s.multiband3 : s.multiband5;
}

// A row of the Bands page: the band's left slope from band 2, its right
// slope up to band 8 (empty cells elsewhere) and its flat-top value.
template <int K>
constexpr Element kBandsRow[] = {
    copyOf(kBlocks[K].label).clickable(true).width(120).fromMode(2),
    real(kBlocks[K].steepLeft, kBlocks[K].section, "Steepness left band %d", kBlocks[K].steepHost,
         caps("Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"), range(3, 64, 256, 0),
         AT(block<K>(s).steepLeft[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 0)
        .only(1, 8)
        .width(90)
        .fromMode(2),
    real(kBlocks[K].steepRight, kBlocks[K].section, "Steepness right band %d", kBlocks[K].steepHost,
         caps("Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"), range(3, 64, 256, 0),
         AT(block<K>(s).steepRight[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 2)
        .only(0, 7)
        .width(90)
        .fromMode(2),
    real(kBlocks[K].flatTop, kBlocks[K].section, "Flat band tops value band %d", kBlocks[K].flatTopHost,
         caps("Flat tops|%.0f%%"), range(0.5f, 1, 1, 0).shown(100),
         AT(block<K>(s).flatTopValue[static_cast<size_t>(b)]))
        .patterns(kKeyPattern)
        .fromMode(2),
    copyOf(kBlocks[K].monitor).width(100).fromMode(2),
    newLine().fromMode(2),
};

// The second cell: the compensation switches in rows 1 and 2, else empty.
template <int K, int R>
constexpr Element balanceSwitch() {
    constexpr const Block& k = kBlocks[K];
    if constexpr (R == 0)
        return toggle(k.balanceOn, k.section, "Spectral Balance Compensation on", "Mb5SBCOn",
                      caps("Spectral Balance Compensation|%s", "Spectral Balance|%s", "SBC|%s"),
                      AT(block<K>(s).levelLinkOn));
    else if constexpr (R == 1)
        return toggle(k.balanceSmooth, k.section, "Spectral Balance Compensation  - Start from 100%",
                      "Mb5SBCSm", caps("Smooth slope from 100%%|%s", "Smooth slope|%s"),
                      AT(block<K>(s).levelLinkCurved));
    else
        return empty();
}

template <int K, int R>
constexpr Element kBalanceRow[] = {
    copyOf(kBlocks[K].label + R).clickable(false).width(0).spacing(54),
    balanceSwitch<K, R>(),
    real(kBlocks[K].threshold + R, kBlocks[K].section, "Band %d SBC threshold", "Mb5SBCTh",
         caps("Threshold|%.1f%%", "|Thres%.1f%%"), range(1, 4, 10, -1).shown(100),
         AT(block<K>(s).levelLinkWidth[R]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(2),
    real(kBlocks[K].slope + R, kBlocks[K].section, "Band %d SBC slope", "Mb5SBCSl",
         caps("Slope|%.1f", "|Slop%.1f"), range(0, 4, 10, 1), AT(block<K>(s).levelLinkAmount[R]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(3),
    real(kBlocks[K].power + R, kBlocks[K].section, "Band %d SBC power", "Mb5SBCPw",
         caps("Power|%.1f", "|Pow%.1f"), range(0, 4, 10, 1), AT(block<K>(s).levelLinkExponent[R]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(3),
    copyOf(kBlocks[K].monitor + R).width(100),
    newLine(),
};

template <int K>
constexpr Element kBalanceHead[] = {
    sub(kBlocks[K].balanceSub, 2, "Spectral Balance").fromMode(2),
    newColumn(5).spacing(54),
    hr(kBlocks[K].balanceHeading, "Spectral Balance Compensation", 5).spacing(54),
};

// Row R of the coupling matrix, column C (0-based).
template <int K, int R, int C>
constexpr Element couplingCell(const char* key) {
    return real(kBlocks[K].matrix + 10 * R + C, kBlocks[K].section, key, kBlocks[K].couplingHost,
                caps("Coupl|%.1f%%", "|%.1f%%", "|%.0f"), range(0, 1, 10, 1).shown(100),
                AT(block<K>(s).couplingMatrix[R][C]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(3);
}

template <int K, int R>
constexpr Element kCouplingRow[] = {
    copyOf(kBlocks[K].label + R).clickable(false).width(0).spacing(54).fromMode(3),
    couplingCell<K, R, 0>("Band %d coupling to band 1"),
    couplingCell<K, R, 1>("Band %d coupling to band 2"),
    couplingCell<K, R, 2>("Band %d coupling to band 3"),
    couplingCell<K, R, 3>("Band %d coupling to band 4"),
    couplingCell<K, R, 4>("Band %d coupling to band 5"),
    couplingCell<K, R, 5>("Band %d coupling to band 6"),
    couplingCell<K, R, 6>("Band %d coupling to band 7"),
    couplingCell<K, R, 7>("Band %d coupling to band 8"),
    couplingCell<K, R, 8>("Band %d coupling to band 9"),
    toggle(kBlocks[K].automatic + R, kBlocks[K].section, "Band %d coupling automatic",
           kBlocks[K].automaticHost, caps("Auto|%s", "Au|%s", "A|%s"), AT(block<K>(s).couplingAuto[R]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(3),
    toggle(kBlocks[K].normalize + R, kBlocks[K].section, "Band %d coupling normalize",
           kBlocks[K].normalizeHost, caps("Norm|%s", "No|%s", "N|%s"), AT(block<K>(s).couplingNormalize[R]))
        .patterns(kKeyPattern, R + 1)
        .fromMode(4),
    copyOf(kBlocks[K].monitor + R).width(100).fromMode(3),
    newLine().fromMode(3),
};

// The heading's hook clears the matrix-rewritten flag before the rows.
template <int K>
constexpr Element kCouplingHead[] = {
    sub(kBlocks[K].couplingSub, 2, "Band coupling").fromMode(4),
    newColumn(12).spacing(54).fromMode(3),
    hr(kBlocks[K].couplingHeading, "Band coupling matrix", 12).spacing(54).fromMode(3),
};

template <int K, int... R>
constexpr std::array<Table, 2 + 2 * sizeof...(R)> tablesOf(std::integer_sequence<int, R...>) {
    return {table(kBlocks[K].balanceName, kBalanceHead<K>), table("", kBalanceRow<K, R>)...,
            table(kBlocks[K].couplingName, kCouplingHead<K>), table("", kCouplingRow<K, R>)...};
}

// The two pages of block K, as the section's tables.
template <int K>
inline constexpr auto kTables = tablesOf<K>(std::make_integer_sequence<int, 9>{});

// `first`, then the tables of `rest`.
template <size_t N>
constexpr std::array<Table, N + 1> withFirst(Table first, const std::array<Table, N>& rest) {
    std::array<Table, N + 1> out{};
    out[0] = first;
    for (size_t i = 0; i < N; ++i) out[i + 1] = rest[i];
    return out;
}

}  // namespace brevant::catalogue::coupling_pages
