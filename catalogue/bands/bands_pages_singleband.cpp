// The "Singleband Compressor" page with its "Side chain" and "Classic
// Singleband" sub-pages.  The band-wide values live in the band record that
// both compressor records point to, the Digital design's own values in the
// Compressor record, the Analog design's in the Compressor2 record.  The
// columns after the levels are generated with the post-AGC compressor's
// (compressor_cells.h).
#include "catalogue/bands/bands_common.h"
#include "catalogue/compressor_cells.h"

namespace brevant::catalogue {
namespace {

// Describes the singleband compressor's page and its two sub-pages as constant tables joined in
// display order. The main and side chain controls are bound to the band record through sbBand(),
// and the classic page to the older singleband and finalAgc records and an engine switch. The
// generated compressor columns sit between the main table and the side chain, continuing the main
// page. Two section strings keep the newer and the classic settings apart, since both have keys
// such as "Enabled" and "Difference".
constexpr const char* kSb2 = "Singleband Compressor 2";
// Used by the classic controls only. Merging it with the string above would make their "Enabled"
// and "Difference" keys coincide with those of the main page.
constexpr const char* kSb = "Singleband Compressor";

// Band values reached through the Compressor-side record.
inline BandSettings& sbBand(StageSettings& s) {
    // Follows the pointer without a check, so compressorA.band must be set before a binding that
    // uses it is evaluated. The reference is to the shared band record, so a write is seen by both
    // compressor designs.
    return *s.compressorA.band;
}

// Threshold is an amplitude against 32768: the lower bound 520 is -36.0 dB and 131072, a ratio of
// 4, is +12.0 dB. The table ends inside the "Levels" column, and the generated columns come next,
// so their place depends on this ending.
constexpr Element kMain[] = {
    sub(10442, 1, "Singleband Compressor").fromMode(1),
    hr(10444, "General"),
    toggle(549, kSb2, "Enabled", "Si2Enab", caps("Singleband compressor|%s"), AT(sbBand(s).enabled)).main(),
    toggle(550, kSb2, "Difference", "Si2Diff", caps("Difference|%s"), AT(sbBand(s).differenceMonitor))
        .fromMode(1),
    toggle(4056, kSb2, "Hear", "Si2Hear", caps("Hear|%s"), AT(hear(s, HearSelection::kCompressorA)))
        .fromMode(1),
    choice(3699, kSb2, "Compressor Type", "Sb12", caps("Compressor type|%s", "Type|%s"), kCompressorType, 20,
           AT(sbBand(s).compressorType))
        .deprecated(1)
        .fromMode(2),
    hr(10503, "Quick adjust"),
    decibel(1887, kSb2, "Density", "Si2Dens", caps("Density|%+.2f dB (x%.2f)"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(sbBand(s).density)),
    real(1888, kSb2, "Aggressiveness", "Si2Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(sbBand(s).aggressiveness)),
    pairDisplay(10446, 24, 0, 19),
    pairDisplay(10763, 24, 0, 19),
    newColumn(),
    hr(10762, "Levels"),
    decibel(551, kSb2, "Singleband Drive", "Si2Amp",
            caps("Singleband Drive|%.2f dB (x%.2f)", "SB Drive|%.2f dB (x%.2f)"), range(0, 10, 100, 2).crv(2),
            AT(sbBand(s).drive))
        .fromMode(2),
    decibel(823, kSb2, "Output Level", "Si2AmpO", caps("Output Level|%.2f dB (%.0f%%)"),
            range(0, 10, 100, 0).shown(100), AT(sbBand(s).outputGain))
        .fromMode(2),
    decibel(552, kSb2, "Threshold level", "Si2Thre", caps("Threshold level|%.2f dB (%.0f)"),
            range(520, 131072, 524288, -1).crv(5).ref(32768), AT(sbBand(s).threshold))
        .fromMode(1),
    real(557, kSb2, "Knee", "Si2Knee", caps("Knee|%.1f dB"), range(0, 32, 100, 1), AT(sbBand(s).knee))
        .fromMode(2),
};

// The two copies and the PEQ switch match the column count of 3, with the curve editor after them.
// The curve is bound with AT_CURVE, which pairs it with publishPeqCurve(); a plain AT binding
// would leave that call out.
constexpr Element kSideChain[] = {
    sub(10450, 2, "Side chain").fromMode(2),
    newColumn(3),
    hr(10449, "Side chain", 3),
    copyOf(560),
    copyOf(561),
    toggle(564, kSb2, "Peq On", "Si2PeqOn", caps("PEQ Sidechain|%s", "PEQ|%s"), AT(sbBand(s).peqOn)),
    peq(565, kSb2, "PEQ", "Si2PEQ", caps("PEQ|"), 0, 0,
        AT_CURVE(sbBand(s).peqCurve, sbBand(s).publishPeqCurve()))
        .width(300)
        .height(400),
};

// The two styles use different records: the normal settings live in singleband, the RMS style ones
// in finalAgc. Speeds are stored as small fractions and scaled for display, so an upspeed of
// 0.00001 times 381735 reads as 3.81735, and a downspeed of 0.0001 times 37279.5625 as 3.72796.
// The RMS target uses its own reference, so 87100 reads as 0.00 dB, unlike the 32768 of the main
// page's threshold.
constexpr Element kClassic[] = {
    sub(10233, 2, "Classic Singleband").fromMode(1),
    hr(10111, "General (DEPRECATED)"),
    toggle(281, kSb, "Enabled", "SiEnab", caps("Enabled (DEPRECATED!)|%s"), AT(s.singleband.enabled)).main(),
    toggle(282, kSb, "Difference", "SiDiff", caps("Difference|%s"), AT(s.singleband.difference)).fromMode(1),
    hr(10112, "Style"),
    toggle(287, kSb, "AGC RMS style Enabled", "SiAgc", caps("RMS style|%s"),
           coreSwitch<BandsSwitch::kRmsStyle>()),
    hr(10280, "Amplification"),
    pairDisplay(10279, 12, 0, 11),
    newColumn(),
    hr(10113, "Normal style settings"),
    real(283, kSb, "Maximum volume", "SiMaxVol", caps("Maximum volume|%.2f"), range(0, 10, 20, 2),
         AT(s.singleband.maxVolume)),
    real(284, kSb, "Attack speed", "SiUpSp", caps("upspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, -1).crv(20).shown(381735), AT(s.singleband.upSpeed)),
    real(285, kSb, "Decay speed", "SiDownSp", caps("downspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, 1).crv(10).shown(37279.5625f), AT(s.singleband.downSpeed)),
    real(286, kSb, "Above Top Limiter", "SiCoLi", caps("Compress/Limit|%4.2f", "C/L|%4.2f"),
         range(0, 1, 1, 2), AT(s.singleband.compressLimit)),
    newColumn(),
    hr(10114, "AGC style settings"),
    decibel(288, kSb, "AGC RMS style Target RMS level", "SiAgMaxV",
            caps("RMS style target level|%.2f dB (%.0f)"), range(0, 100000, 200000, 0).crv(2).ref(87100),
            AT(s.finalAgc.target)),
    real(447, kSb, "AGC RMS style Attack speed", "SiAgUpSp", caps("RMS style upspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, -1).crv(20).shown(381735), AT(s.finalAgc.upSpeed)),
    real(448, kSb, "AGC RMS style Decay speed", "SiAgDnSp", caps("RMS style downspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, 1).crv(10).shown(37279.5625f), AT(s.finalAgc.downSpeed)),
    real(289, kSb, "AGC RMS style Remove remaining peaks above", "SiRmPA1",
         caps("RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"),
         range(1, 5, 10, 0).shown(100), AT(s.finalAgc.peakCeiling)),
};

// The generated columns are unnamed and must follow kMain directly, because the side chain table
// opens a new sub-page and would otherwise take them in.
constexpr Table kTables[] = {
    table("Singleband Compressor", kMain),
    table("", compressor_cells::kColumns<0>),
    table("Singleband Compressor Side chain", kSideChain),
    table("Classic Singleband", kClassic),
};

}  // namespace

// Returns a view of constant static storage that stays valid for the whole run.
std::span<const Table> singlebandTables() {
    return kTables;
}

}  // namespace brevant::catalogue
