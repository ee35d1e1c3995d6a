// The post-AGC "Compressor" page and its "Side chain" sub-page.  Both designs
// are created; the mode rules enable the elements of the selected type.  The
// band-wide values live in the compressor's band record, the Digital design's
// own values in its Compressor record, the Analog design's in its
// Compressor2 record.  The columns after the levels are generated with the
// singleband compressor's (compressor_cells.h).
#include "catalogue/compressor_cells.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kPc = "Post Agc Compressor";

constexpr Element kCompressor[] = {
    sub(10452, 2, "Compressor").fromMode(2),
    hr(10454, "General"),
    toggle(1260, kPc, "Enabled", "PACEnab", caps("Compressor|%s"), AT(compressorValues(s).enabled)).main(),
    toggle(1261, kPc, "Difference", "PACDiff", caps("Difference|%s"),
           AT(compressorValues(s).differenceMonitor))
        .fromMode(1),
    toggle(4051, kPc, "Hear", "PACHear", caps("Hear|%s"), AT(hear(s, HearSelection::kCompressorB)))
        .fromMode(1),
    choice(3709, kPc, "Compressor Type", "PA12", caps("Compressor type|%s", "Type|%s"), kCompressorType, 20,
           AT(compressorValues(s).compressorType))
        .deprecated(1)
        .fromMode(2),
    hr(10506, "Quick adjust"),
    real(1885, kPc, "Aggressiveness", "Si1Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(compressorValues(s).aggressiveness)),
    display(Kind::kDisplayTwo, 10456, meter(HistoryArray::kCompressorDigital, 0, 1, 24, 0, 0, 19)),
    display(Kind::kDisplayTwo, 10849, meter(HistoryArray::kCompressorAnalog, 0, 1, 24, 0, 0, 19)),
    newColumn(),
    hr(10455, "Levels").fromMode(1),
    // Minimum: sqrt(2) / 16 in single precision.
    decibel(1262, kPc, "Relative threshold level", "PACThre",
            caps("Threshold level relative to AGC|%.2f dB (x%.2f)",
                 "Relative threshold level|%.2f dB (x%.2f)", "Relative threshold|%.2f dB (x%.2f)"),
            range(0.088388346f, 6, 16, 2).crv(2), AT(compressorValues(s).threshold))
        .hooked(Hook::kCompressorScale)
        .fromMode(1),
    real(1267, kPc, "Knee", "PACKnee", caps("Knee|%.1f dB"), range(0, 32, 100, 1),
         AT(compressorValues(s).knee))
        .fromMode(2),
};

constexpr Element kSideChain[] = {
    sub(10459, 3, "Side chain").fromMode(2),
    newColumn(3),
    hr(10458, "Side chain", 3),
    copyOf(1270),
    copyOf(1271),
    toggle(1274, kPc, "Peq On", "PACPeqOn", caps("PEQ Sidechain|%s", "PEQ|%s"),
           AT(compressorValues(s).peqOn)),
    cellBreak(),
    peq(1275, kPc, "PEQ", "PACPEQ", caps("PEQ|"), 0, 0,
        AT_CURVE(compressorValues(s).peqCurve, compressorValues(s).publishPeqCurve()))
        .width(300)
        .height(400),
};

constexpr Table kTables[] = {
    table("Compressor", kCompressor),
    table("", compressor_cells::kColumns<1>),
    table("", kSideChain),
};

}  // namespace

std::span<const Table> compressorTables() {
    return kTables;
}

}  // namespace brevant::catalogue
