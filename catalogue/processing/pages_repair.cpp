// "Repair" overview with the two opening markers, and the "Dehummer" page.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Builds the Repair overview and the Dehummer page as constexpr element arrays and hands them out
// as one span of tables. Rows that own a control bind it through AT to a field of s or an accessor
// of e; the overview mostly repeats such rows by id with copyOf. Copies 2868, 10702 and 10703
// point into the Dehummer array, 3030, 2782 and 11 into the restore pages, so renumbering a
// control there means changing its copy here.
constexpr const char* kPnr = "PNR";

// The output wave 10987 passes 10985, the id of the input wave above it, so those two numbers must
// change together. Spectrum arguments 0 and 1 stand under "Input spectrum" and "Output spectrum"
// on the Delossifier page, so this half-width pair shows input first, then output.
constexpr Element kRepairOverview[] = {
    // Still shown on the last page of the configuration section.
    decibel(3936, "Common", "Relative loudness for non-FM", "LdValNor",
            caps("Relative non-FM loudness|%+.2f dB (%.2fx)", "Rel. non-FM loudness|%+.2f dB (%.2fx)",
                 "Rel. non-FM|%+.2f dB (%.2fx)"),
            range(0.25f, 4, 4, 2), AT(e.relativeNonFmLoudness())),
    sub(10177, 0, "Repair"),
    hr(10978, "Dehummer noise and hum removal"),
    copyOf(2868).unlocked(),
    copyOf(10702).unlocked(),
    copyOf(10703).unlocked(),
    newColumn(),
    hr(10979, "Declipper"),
    copyOf(351).unlocked(),
    dcWave(10985, 0, Trace::kInput, Trace::kNone, Trace::kNone, -1, 0, 0, 1).width(50).height(400),
    dcWave(10987, 0, Trace::kOutput, Trace::kNone, Trace::kNone, 10985, 0, 0, 1).width(50).height(400),
    newColumn(),
    hr(10980, "Dequantizer"),
    copyOf(3030).unlocked(),
    copyOf(3031).unlocked(),
    newColumn(),
    hr(10981, "Delossifier (MP3/MPEG2 repair)"),
    copyOf(2782).unlocked(),
    copyOf(3960).width(50).unlocked(),
    copyOf(3961).width(50).unlocked(),
    spectrum(10983, 0).width(50).height(355),
    spectrum(10984, 1).width(50).height(355),
    newColumn(),
    hr(10982, "Noise gate"),
    copyOf(11).unlocked(),
    copyOf(13).unlocked(),
    newColumn(),
    marker(10378, "---AUDIO START---"),
    marker(10710, "---REPAIR START---"),
};

// Factors are kept as plain ratios and scaled for display: meanFactor 0.5 with shown(100) reads
// 50%, and its upper bound 2 reads 200%. The two trims stop at 0.5 each, so together they cover at
// most the whole data set. Collect Data is marked notStored, so the saved settings do not carry
// it. Row 2878 has an empty Binding and relies on constant(0) for its value.
constexpr Element kDehummer[] = {
    sub(10699, 1, "Dehummer").fromMode(1),
    hr(10700, "General"),
    toggle(2868, kPnr, "Enabled", "PnEnable", caps("Dehummer|%s"), AT(s.noiseRemover.enabled)).main(),
    // The key keeps its historical spelling: settings files hold it.
    toggle(2869, kPnr, "Differenec", "PnDiff", caps("Difference|%s"), AT(s.noiseRemover.difference))
        .fromMode(1),
    toggle(4043, kPnr, "Hear", "PnHear", caps("Hear|%s"), AT(hear(s, HearSelection::kNoiseRemover)))
        .fromMode(1),
    toggle(2879, kPnr, "After declipper", "PnAftDc",
           caps("After Declipper (Declip first)|%s", "After Declipper|%s"), AT(e.afterDeclipper()))
        .fromMode(3),
    decibel(2870, kPnr, "Minimum Multiplier", "PnMiMul", caps("Minimum Multiplier|%+.2f dB (%.0f%%)"),
            range(0, 2, 10, 0).shown(100), AT(s.noiseRemover.percentileFactor))
        .fromMode(3),
    decibel(2871, kPnr, "AVG Multiplier", "PnAvMul", caps("AVG Multiplier|%+.2f dB (%.0f%%)"),
            range(0, 2, 10, 0).shown(100), AT(s.noiseRemover.meanFactor))
        .fromMode(2),
    real(2873, kPnr, "Sigma", "PnSiMul", caps("Sigma (variance multiplier)|%+.2f", "Sigma|%+.2f"),
         range(0, 5, 10, 2), AT(s.noiseRemover.sigmaFactor))
        .fromMode(2),
    real(2874, kPnr, "Sigma Steepness", "PnSiStp", caps("Sigma Steepness|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.noiseRemover.sigmaSteepness))
        .fromMode(3),
    newColumn(),
    hr(10701, "ANALYSIS STEP"),
    real(2877, kPnr, "Minimum Median Position", "PnAnMMP", caps("Minimum Median Position|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.noiseRemover.percentile))
        .fromMode(3),
    real(2875, kPnr, "Ignore lowest values", "PnAnILV", caps("Ignore lowest|%.0f%%"),
         range(0, 0.5f, 1, 0).shown(100), AT(s.noiseRemover.lowTrim))
        .fromMode(3),
    real(2876, kPnr, "Ignore highest values", "PnAnIHV", caps("Ignore highest|%.0f%%"),
         range(0, 0.5f, 1, 0).shown(100), AT(s.noiseRemover.highTrim))
        .fromMode(3),
    toggle(10702, kPnr, "Collect Data", "PnCollect", caps("Collect Data|%s"), AT(s.noiseRemover.collect))
        .main()
        .notStored(),
    button(10703, caps("RESET ANALYSIS DATA|", "RESET ANALYSIS|", "RESET|")),
    toggle(2878, kPnr, "External PNR data available", "PnExtern", caps("External Dehummer data available|%s"),
           Binding{})
        .constant(0)
        .notResettable()
        .fromMode(kNeverShown),
};

constexpr Table kTables[] = {
    table("Repair", kRepairOverview),
    table("Dehummer", kDehummer),
};

}  // namespace

std::span<const Table> repairTables() {
    // The array has static storage, so the span stays valid after the return; its length comes
    // from the array type and grows with each added row.
    return kTables;
}

}  // namespace brevant::catalogue
