// "Dequantizer" (after the absent "Levels2" page), "Delossifier" and
// "Noise removal".
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Describes the Dequantizer, Delossifier and Noise removal pages as constexpr element arrays,
// collected in one table list that restoreTables() exposes. Each control row joins an id, a
// settings key, captions, a range where it has one, and a binding into s. The seven noise gate
// bands are not written out: a two-row template is expanded by loop() inside the last page.
// Several ids, such as 3030, 2782, 3960, 11 and 13, are repeated by the Repair overview through
// copyOf, so they must stay in step with it.
constexpr const char* kDq = "Dequantizer";
// Used for two processing blocks: the rows of the pre-ringing part bind to s.delossifier, those of
// the spectral hole filler to s.holeFiller.
constexpr const char* kDl = "Delossifier";
// Shared by the fixed gate rows and the band template, so the total level and the band levels
// carry the same group text.
constexpr const char* kNg = "Noise Gate";
// Kept apart from the noise gate text although both sets of controls sit on the Noise removal
// page; these rows bind to s.fmHiss.
constexpr const char* kFh = "FM Hiss";

// Input bits is a real value, not a whole number: with two decimals a signal can be described as
// 13.50 bit. The reduction rows print plain multipliers such as x 2.00 and have no shown() scale,
// while stepReduction and quality are fractions shown as percent. stepReduction ends at 0.99, so
// the slider tops out at 99% and never reaches the full 100% that its caption warns about
// approaching. Captions run from long to short; the text before the bar is the label and the text
// after it formats the value.
constexpr Element kDequantizer[] = {
    sub(10714, 1, "Levels2").notPresent(),
    sub(10764, 1, "Dequantizer").fromMode(1),
    hr(10765, "General"),
    toggle(3030, kDq, "Enabled", "DqEnable", caps("Dequantizer|%s"), AT(s.dequantizer.enabled)).main(),
    toggle(4045, kDq, "Hear", "DqHear", caps("Hear|%s"), AT(hear(s, HearSelection::kDequantizer)))
        .fromMode(1),
    real(3031, kDq, "Input bits", "DqBits", caps("Input|%5.2f bit"), range(1, 20, 100, 2),
         AT(s.dequantizer.inputBits)),
    hr(10766, "Reduction strength").fromMode(3),
    real(3034, kDq, "Maximum reduction", "DqMxRed", caps("Maximum reduction|x%5.2f"), range(0, 20, 100, 2),
         AT(s.dequantizer.maxReduction))
        .fromMode(3),
    real(3035, kDq, "Reduction start", "DqRdStar", caps("Reduction start|x%5.2f"), range(0, 20, 100, 2),
         AT(s.dequantizer.reductionStart))
        .fromMode(4),
    real(3033, kDq, "Reduction precision", "DqStepRd",
         caps("Step size reduction (higher = better hiss restoration; increases CPU load)|%3.f%%",
              "Hiss IMD restoration quality (very high CPU load near 100%%)|%3.f%%",
              "Hiss IMD restoration quality (greatly increases CPU load)|%3.f%%"),
         range(0, 0.99f, 1, 0).shown(100), AT(s.dequantizer.stepReduction))
        .fromMode(4),
    // -1 decimals: slider steps of ten displayed percent.
    real(3032, kDq, "Quality", "DqQual",
         caps("Quality / Precision (increases CPU load)|%3.0f%%", "Quality|%3.0f%%"),
         range(0, 1, 1, -1).shown(100), AT(s.dequantizer.quality))
        .fromMode(4),
    choice(3802, kDq, "Block sizes", "DqSizes", caps("Block sizes|%s", "Sizes|%s"), kBlockSizes, 20,
           AT(s.dequantizer.blockSizes))
        .fromMode(4),
};

// Strengths here start at 1, not 0: maxReduction 1 to 3 reads 100% to 300%, and the hole filler
// threshold 1 to 10 reads 100% to 1000%. A bound written in percent would therefore be a hundred
// times too large. The minimum frequency has no such scale and is held in Hz. Row 3974 is half
// width and appears from mode 4, but its neighbour 3975 already appears from mode 3; that is why
// 3975 takes its width by mode, to share the line when 3974 is there and fill it otherwise.
constexpr Element kDelossifier[] = {
    sub(10642, 1, "Delossifier").fromMode(1),
    hr(10643, "Main"),
    toggle(2782, kDl, "Enabled", "DLPrEnab", caps("Delossifier|%s"), AT(s.delossifier.enabled)).main(),
    hr(10896, "Pre-ringing killer (big latency!)"),
    toggle(3960, kDl, "Pre-ringing killer enabled", "DLPrEnab", caps("Pre-ringing killer|%s"),
           AT(s.delossifier.preRingingKiller))
        .main(),
    toggle(2783, kDl, "Difference", "DLPrDiff", caps("Difference|%s"), AT(s.delossifier.difference))
        .width(50)
        .fromMode(1),
    toggle(4046, kDl, "Hear", "DLPrHear", caps("Hear|%s"), AT(hear(s, HearSelection::kDelossifier)))
        .width(50)
        .fromMode(1),
    real(2784, kDl, "Maximum relative volume reduction", "DLPrEff",
         caps("Maximum relative volume reduction|%.0f%%", "Max rel volume reduction|%.0f%%",
              "Max. rel. vol. reduction|%.0f%%"),
         range(1, 3, 10, 0).shown(100), AT(s.delossifier.maxReduction))
        .fromMode(2),
    toggle(2785, kDl, "Left channel only (testing)", "DLPrTEST", caps("Left channel only (testing)|%s"),
           AT(s.delossifier.leftChannelOnly))
        .fromMode(3),
    newColumn(),
    hr(10897, "Spectral hole filler"),
    toggle(3961, kDl, "Spectral hole filler - Enabled", "DLPrHole", caps("Spectral Hole Filler|%s"),
           AT(s.holeFiller.enabled))
        .main(),
    toggle(3962, kDl, "Spectral hole filler - Difference", "DLPrHoDf", caps("Difference|%s"),
           AT(s.holeFiller.difference))
        .width(50)
        .fromMode(1),
    toggle(4047, kDl, "Spectral hole filler - Hear", "DLPrHoHe", caps("Hear|%s"),
           AT(hear(s, HearSelection::kHoleFiller)))
        .width(50)
        .fromMode(1),
    real(3971, kDl, "Spectral hole filler - strength", "DLPrHoVo", caps("Strength|%.0f%%"),
         range(1, 2, 10, 0).shown(100), AT(s.holeFiller.strength))
        .fromMode(2),
    real(3972, kDl, "Spectral hole filler - threshold", "DLPrHoTh", caps("Threshold|%.0f%%"),
         range(1, 10, 100, 0).shown(100), AT(s.holeFiller.threshold))
        .fromMode(2),
    toggle(4000, kDl, "Spectral hole filler - Detect MPEG", "DLPrDMP3", caps("Detect MPEG|%s"),
           AT(s.holeFiller.detectMpeg))
        .width(50)
        .fromMode(2),
    display(Kind::kDisplayTwo, 11027, meter(HistoryArray::kHoleFillerMpeg, 0, 1, 0, 0, 1, 6, "MPEG"))
        .width(50)
        .fromMode(2),
    real(3980, kDl, "Spectral hole filler - Minimum frequency", "DLHF",
         caps("No reconstruction below|%.0f Hz"), range(200, 2000, 48000, 1),
         AT(s.holeFiller.generationAbove))
        .fromMode(2),
    toggle(3974, kDl, "Spectral hole filler - Reconstruct top part if likely", "DLPrHoTN",
           caps("Do not reconstruct top part|%s"), AT(s.holeFiller.reconstructTopIfLikely))
        .width(50)
        .fromMode(4),
    toggle(3975, kDl, "Spectral hole filler - Reconstruct top part if likely - Slow rise", "DLPrHoTS",
           caps("Slow rise|%s"), AT(s.holeFiller.slowRise))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .fromMode(3),
    toggle(3976, kDl,
           "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter",
           "DLPrHoTF", caps("Avoid highs flutter|%s"), AT(s.holeFiller.avoidFlutter))
        .width(50)
        .fromMode(3),
    toggle(
        3977, kDl,
        "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter - Stronger",
        "DLPrHoTS", caps("Stronger flutter protection|%s"), AT(s.holeFiller.strongerFlutterProtection))
        .width(50)
        .fromMode(3),
    toggle(3973, kDl, "Spectral hole filler - Reconstruct top part", "DLPrHoTp",
           caps("Reconstruct top part|%s"), AT(s.holeFiller.reconstructTopPart))
        .fromMode(4),
    newColumn().fromMode(1),
    hr(10911, "Input spectrum"),
    spectrum(10909, 0).height(355),
    toggle(3970, kDl, "Spectral hole filler - Show histograms", "DLPrHist", caps("Show histograms|%s"),
           AT(s.holeFiller.showHistograms))
        .fromMode(3),
    newColumn(),
    hr(10912, "Output spectrum"),
    spectrum(10910, 1).height(355),
};

// Bands n = 1..7: the relative level, the derived gate level, the band display.
constexpr Element kNoiseGateBand[] = {
    decibel(217, kNg, "Relative noise gate level - Band %d", "NoisLvl%d",
            caps("Band {%d} noise level|%%+.2f dB (%%.2f%%%%)"), range(0, 10, 100, 2).crv(4).ref(100),
            AT(s.noiseGateLevels.bandLevel[static_cast<size_t>(b)]))
        .patterns(kTextPatterns, 0, 0)
        .width(50)
        .hooked(Hook::kNoiseGateLevel)
        .fromMode(1),
    display(Kind::kDisplayTwo, 10332,
            strided(meter(HistoryArray::kNoiseGateBands, -2, -1, 18, 0, 0, 6), 2, 2))
        .width(50)
        .hooked(Hook::kNoiseGateDisplay)
        .fromMode(1),
};

// Band texts are formatted twice, first with the band number and then with the level, hence the
// doubled percent signs: for band 3 the first pass turns "Band {%d} noise level|%%+.2f dB
// (%%.2f%%%%)" into "Band {3} noise level|%+.2f dB (%.2f%%)". The band meters start from -2 and -1
// with strides of 2, which gives the pair 0 and 1 for band 1 and 12 and 13 for band 7. The FM hiss
// percentages are held as percent, without shown(100): a medianPosition of 50 means 50%, where the
// Dehummer's percentile would hold 0.5.
constexpr Element kNoiseRemoval[] = {
    sub(10206, 1, "Noise removal").fromMode(1),
    hr(10082, "Noise gate"),
    toggle(11, kNg, "Enabled", "NoisEnab", caps("Noise gate|%s"), AT(s.noiseGate.enabled)).main(),
    toggle(12, kNg, "Difference", "NoisDiff", caps("Difference|%s"), AT(s.noiseGate.outputDifference))
        .fromMode(1),
    toggle(4048, kNg, "Hear", "NoisHear", caps("Hear|%s"), AT(hear(s, HearSelection::kNoiseGate)))
        .fromMode(1),
    hr(10083, "Total noise level"),
    decibel(13, kNg, "Noise level", "NoisLevl", caps("Total noise level|%+.2f dB (%.2f%%)"),
            range(0, 10, 100, 2).crv(4).ref(100), AT(s.noiseGateLevels.totalLevel)),
    newColumn().fromMode(1),
    hr(10084, "Noise gate level per band").fromMode(1),
    loop(kNoiseGateBand, 1, 7),
    newColumn(),
    hr(10085, "FM Hiss (removes FM hiss from INPUT signal!)").fromMode(3),
    toggle(313, kFh, "Enabled", "FmHiEnab", caps("FM Stereo hiss removal|%s", "FM Hiss|%s"),
           AT(s.fmHiss.enabled))
        .main()
        .fromMode(3),
    toggle(314, kFh, "Difference", "FmHiDiff", caps("Difference|%s"), AT(s.fmHiss.difference)).fromMode(3),
    display(Kind::kFmHiss, 10322).fromMode(3),
    hr(10086, "Settings").fromMode(3),
    real(315, kFh, "FM median pos", "FmHiMed",
         caps("FM median pos: Ordered histogram position that determines noise level|%.0f%%",
              "Median pos|%.0f%%"),
         range(0, 100, 1000, 0), AT(s.fmHiss.medianPosition))
        .fromMode(3),
    real(316, kFh, "FM measure max multiplier", "FmHiMMul",
         caps("Multiply median at most with|%.2fx", "Median multiplier|%.2fx"), range(0, 5, 10, 2),
         AT(s.fmHiss.medianMultiplier))
        .fromMode(3),
    real(317, kFh, "FM reduce", "FmHiRed",
         caps("Reduction strength of estimated FM hiss level|%.0f%%", "Reduction strength|%.0f%%"),
         range(0, 300, 1000, 0), AT(s.fmHiss.reduction))
        .fromMode(3),
    real(318, kFh, "FM delay", "FmHiHist", caps("History size (Response speed)|%.1f sec", "History|%.1f sec"),
         range(0, 10, 60, 1), AT(s.fmHiss.historySeconds))
        .fromMode(3),
    real(319, kFh, "FM delay median", "FmHiHiMe",
         caps("Rough/smooth: Median position in ordered history histogram|%.0f%%", "History median|%.0f%%"),
         range(0, 100, 100, 0), AT(s.fmHiss.historyMedian))
        .fromMode(3),
};

// The band template is left out of this list on purpose: it is no page of its own and reaches the
// catalogue through the loop() row of the Noise removal page.
constexpr Table kTables[] = {
    table("Dequantizer", kDequantizer),
    table("Delossifier", kDelossifier),
    table("Noise removal", kNoiseRemoval),
};

}  // namespace

std::span<const Table> restoreTables() {
    // The name kTables recurs in the other page sources of this namespace; the unnamed namespace
    // keeps each one local, so this returns the three restore pages. The span refers to the
    // constant array and copies no rows.
    return kTables;
}

}  // namespace brevant::catalogue
