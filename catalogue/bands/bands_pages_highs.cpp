// The "Zodudiro Vevad", "Bandpass" and "Bass Boost" pages.
#include "catalogue/bands/bands_common.h"

namespace brevant::catalogue {
namespace {

// Passed as the second argument of each bound control on its page. These strings are separate from
// the page titles given to sub() and table(), so renaming a title leaves them unchanged.
constexpr const char* kZv = "Zodudiro Vevad";
// Differs from the title of the page that uses it, which is "Bandpass".
constexpr const char* kOf = "Output Filter";
constexpr const char* kBb = "Bass Boost";

// The first field is the value and 0 means Auto, so the setting is not a yes/no flag: "No" is 2,
// and a plain nonzero test would treat it like "Yes".
constexpr EnumOption kPhaseLinearityOptions[] = {
    {0, "Auto", "Automatic selection - phase linear if it does not cause artifacts", 0, 0},
    {1, "Yes", "Always phase linear - causes artifacts at lower latency values", 0, 0},
    {2, "No", "Never phase linear", 0, 0},
};

// The first field holds the filter order itself, not the row index. Order 4 sits at index 1, so
// indexing this array by the stored order would pick the wrong row. The choice matters when the
// highpass is not phase linear, which depends on the phase linearity setting beside it.
constexpr EnumOption kFilterOrderOptions[] = {
    {2, "2", "2", 0, 0},
    {4, "4", "4", 0, 0},
    {6, "6", "6", 0, 0},
    {8, "8", "8", 0, 0},
};

// Element order is layout order: newColumn() starts the next column and hr() heads what follows.
// fromMode(n) reveals an element from display mode n upward, and kNeverShown keeps it off the page
// while its entry stays in the table. Strength and band distance are stored as fractions and
// shown(100) turns them into percent, so 0.5 reads "50%". The gate threshold instead runs from 0
// to 100 with ref(100), so 100 reads "+0.00 dB (100.00%)" and 0 has no finite decibel value. It
// lives in highsGateLevels, not in absoluteHighs like most settings here.
constexpr Element kZodudiroVevad[] = {
    sub(10898, 1, "Zodudiro Vevad").fromMode(1),
    hr(11044, "Bass & Highs").fromMode(kNeverShown),
    copyOf(4103).fromMode(kNeverShown),
    newColumn(),
    hr(10899, "Zodudiro Vevad"),
    toggle(3953, kZv, "Highs On", "ZvevOn", caps("Zodudiro Vevad|%s"), AT(s.absoluteHighs.enabled)).main(),
    toggle(3967, kZv, "Difference", "ZvevDiff", caps("Difference|%s"), AT(s.absoluteHighs.difference))
        .width(50)
        .fromMode(1),
    toggle(4104, kZv, "Hear", "ZvevHear", caps("Hear|%s"), AT(hear(s, HearSelection::kAbsoluteHighs)))
        .width(50)
        .fromMode(1),
    toggle(3995, kZv, "Highpass filter follows Delossifier", "ZvevHpMp",
           caps("Follow Delossifier (off if no MPEG)|%s", "Follow Delossifier|%s"),
           AT(s.absoluteHighs.followDelossifier))
        .fromMode(2),
    choice(3969, kZv, "Before Multibands", "ZvevBefM", caps("Before multibands|%s"), kChainPlaceOptions, 16,
           AT(s.absoluteHighs.position))
        .fromMode(2),
    toggle(3994, kZv, "Auto detect highpass filter", "ZvevHpAu", caps("Auto detect highpass|%s"),
           AT(s.absoluteHighs.autoDetectHighpass))
        .width(50)
        .fromMode(kNeverShown),
    real(3966, kZv, "Effect strength", "ZvevVol", caps("Effect strength|%.0f%%", "Strength|%.0f%%"),
         range(0, 1, 10, 0).shown(100), AT(s.absoluteHighs.strength))
        .fromMode(2),
    integer(3956, kZv, "Highs - Shape width", "ZvevSW", caps("Band width|%d"), 1, 1024, 4096,
            AT(s.absoluteHighs.bandWidth))
        .widthByMode(ModeRule::kMode3Up, 100, 50)
        .fromMode(2),
    real(3957, kZv, "Highs - Band distance", "ZvevSD", caps("Band distance|%.0f%%"),
         range(0, 1, 10, 0).shown(100), AT(s.absoluteHighs.bandDistance))
        .widthByMode(ModeRule::kMode3Up, 100, 50)
        .fromMode(3),
    real(3965, kZv, "Maximum working above", "ZvevEF", caps("Maximum generation above|%.0f Hz"),
         range(200, 20000, 48000, 0), AT(s.absoluteHighs.generationAbove))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .fromMode(2),
    real(3964, kZv, "Slope up to", "ZvevSF", caps("Slope up to|%.0f Hz"), range(200, 20000, 48000, 0),
         AT(s.absoluteHighs.slopeUpTo))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .fromMode(2),
    real(3968, kZv, "Peak Distance Multiplier", "ZvevPDM", caps("Peak Distance Multiplier|%.1f x"),
         range(1, 4, 10, 1), AT(s.absoluteHighs.peakDistanceMultiplier))
        .widthByMode(ModeRule::kMode4, 35, 50)
        .fromMode(3),
    real(4019, kZv, "Peak Distance Maximum", "ZvevPDX", caps("Peak Distance Maximum|%.0f Hz"),
         range(100, 5000, 96000, 0), AT(s.absoluteHighs.peakDistanceMaximum))
        .widthByMode(ModeRule::kMode4, 35, 50)
        .fromMode(3),
    toggle(3958, kZv, "Highs - Block during collection of shape", "ZvevBLOC", caps("Block on startup|%s"),
           AT(s.absoluteHighs.blockDuringShape))
        .widthByMode(ModeRule::kMode3Up, 100, 30),
    toggle(3959, kZv, "Highs - Oversampled", "ZvevX4", caps("4x oversampling|%s"),
           AT(s.absoluteHighs.oversample4x))
        .width(35)
        .fromMode(4),
    toggle(3954, kZv, "Highs - 1 Band (7.85 BETA008)", "Zvev008", caps("1 band (off = 160)|%s"),
           AT(s.absoluteHighs.singleBand))
        .width(35)
        .fromMode(4),
    newColumn(),
    hr(10902, "Input spectrum"),
    spectrum(10900, 0).height(355),
    newColumn(),
    hr(10903, "Output spectrum"),
    spectrum(10901, 1).height(355),
    hr(11035, "Gating"),
    decibel(4018, kZv, "Threshold (gate)", "ZvevNL", caps("Threshold (gate)|%+.2f dB (%.2f%%)"),
            range(0, 100, 1000, 2).crv(2).ref(100), AT(s.highsGateLevels.totalLevel)),
};

// Controls bind in two ways: AT(...) names a place in the settings, while coreSwitch<...>()
// handles the on/off states that are identified by a BandsSwitch value. Linearity and order live
// in iirFilter, the frequencies and difference toggles in outputFilter. The third range argument
// is the host scale, shared by both frequencies: the highpass limit of 150 Hz becomes 150 /
// 3840000 = 0.0000390625 for the host, and the lowpass limit of 24000 Hz becomes 0.00625. Changing
// a scale shifts the host value of an unchanged setting. Caption variants run from long to short
// and must keep the same format conversions.
constexpr Element kBandpass[] = {
    sub(10228, 1, "Bandpass").fromMode(1),
    hr(10101, "General"),
    toggle(98, kOf, "Enabled", "BpEnable", caps("Bandpass filter|%s"),
           coreSwitch<BandsSwitch::kBandpassFilter>())
        .main(),
    toggle(4098, kOf, "Hear", "BpHear", caps("Hear|%s"), AT(hear(s, HearSelection::kOutputFilter)))
        .notStored()
        .fromMode(1),
    newColumn(),
    hr(10102, "Highpass"),
    real(100, kOf, "Highpass filter", "BpHigFrq", caps("Highpass frequency|%.0f Hz", "Highpass|%.0f Hz"),
         range(0, 150, 3840000, 0), AT(s.outputFilter.highpassHz)),
    choice(243, kOf, "Highpass filter linearity", "BpPlMode",
           caps("Phase linear highpass filter|%s", "HPF phase linear|%s"), kPhaseLinearityOptions, 5,
           AT(s.iirFilter.highpassLinearity))
        .fromMode(1),
    choice(379, kOf, "Non-phase-linear highpass filter order", "BpPlOrd",
           caps("Highpass filter order (non-phase linear)|%s", "Highpass order (non-phase linear)|%s",
                "HPF order (non-phase linear)|%s"),
           kFilterOrderOptions, 20, AT(s.iirFilter.highpassOrder))
        .fromMode(2),
    toggle(407, kOf, "Highpass post filter", "BpPost", caps("Post filter to avoid DC offset|%s"),
           coreSwitch<BandsSwitch::kPostFilter>())
        .fromMode(3),
    toggle(408, kOf, "Highpass post filter - avoid artifacts", "BpPost",
           caps("Reduce post filter artifacts|%s"), coreSwitch<BandsSwitch::kPostFilterArtifacts>())
        .fromMode(3),
    toggle(4118, kOf, "Difference (HPF)", "HpfDiff", caps("Difference|%s"),
           AT(s.outputFilter.highpassDifference))
        .fromMode(1),
    newColumn(),
    hr(10103, "Lowpass"),
    real(99, kOf, "Lowpass filter", "BpLowFrq", caps("Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"),
         range(0, 24000, 3840000, 0), AT(s.outputFilter.lowpassHz)),
    toggle(1884, kOf, "Lowpass filter before processing", "BbLowPre",
           caps("Filter before processing (never below 16 kHz)|%s", "Filter before processing|%s",
                "Before processing|%s"),
           coreSwitch<BandsSwitch::kLowpassBeforeProcessing>())
        .fromMode(3),
    toggle(4119, kOf, "Difference (LPF)", "LpfDiff", caps("Difference|%s"),
           AT(s.outputFilter.lowpassDifference))
        .fromMode(1),
};

// The four frequencies form two pairs, one for the boosted input band and one for the harmonics.
// In each pair the first value ends the full-effect region and the second is where the effect
// reaches zero: with 60 and 150 Hz, boost is full up to 60 Hz and gone at 150 Hz. Strength is a
// factor from 0 to 3, shown as 0 to 300% and passed to the host as 0 to 0.3. Clip level goes up to
// 2.5, or 250%, and the "relative" toggle decides whether that percentage refers to the detected
// peak level. Decibel captions take two numbers, decibels first and then percent.
constexpr Element kBassBoost[] = {
    sub(10229, 1, "Bass Boost").fromMode(1),
    hr(11045, "Bass & Highs").fromMode(kNeverShown),
    copyOf(4103).fromMode(kNeverShown),
    hr(10104, "General"),
    toggle(244, kBb, "Enabled", "BbEnable", caps("Bass Boost|%s"), AT(s.bassBoost.enabled)).main(),
    toggle(245, kBb, "Difference", "BbDiff", caps("Difference|%s"), AT(s.bassBoost.difference)).fromMode(1),
    toggle(4055, kBb, "Hear", "BbHear", caps("Hear|%s"), AT(hear(s, HearSelection::kBassBoost))).fromMode(1),
    hr(10105, "Strength"),
    decibel(2857, kBb, "Drive", "BbDrive",
            caps("Drive (higher -> lower output)|%.1f dB (%3.f%%)", "Drive|%.1f dB (%3.f%%)"),
            range(0, 16, 100, 0).shown(100), AT(s.bassBoost.drive)),
    real(529, kBb, "Strength", "BbStren", caps("Strength|%3.f%%"), range(0, 3, 10, 0).shown(100),
         AT(s.bassBoost.strength)),
    hr(10263, "Bass amplification"),
    pairDisplay(10261, 0, 1, 12),
    newColumn().fromMode(1),
    hr(10106, "Frequencies").fromMode(1),
    real(247, kBb, "Start lowpass frequency of input filter", "BbFrq1",
         caps("Maximum boost from 0 upto|%4.f Hz"), range(0, 1000, 44100, 0), AT(s.bassBoost.bandRampHz))
        .fromMode(1),
    real(248, kBb, "End lowpass frequency of input filter", "BbFrq2",
         caps("Then dropping to no boost at|%4.f Hz"), range(0, 1000, 44100, 0),
         AT(s.bassBoost.bandLowpassHz))
        .fromMode(1),
    real(249, kBb, "Start lowpass frequency of output filter", "BbHFrq1",
         caps("Allow harmonics from 0 upto|%4.f Hz"), range(0, 1000, 44100, 0),
         AT(s.bassBoost.harmonicsRampHz))
        .fromMode(1),
    real(250, kBb, "End lowpass frequency of output filter", "BbHFrq2",
         caps("Then drop to no harmonics at|%4.f Hz"), range(0, 1000, 44100, 0),
         AT(s.bassBoost.harmonicsLowpassHz))
        .fromMode(1),
    hr(10107, "Behavior").fromMode(2),
    toggle(252, kBb, "Clip level is relative to estimated maximum level", "BbClpRel",
           caps("Relative to automatically detected peak level|%s", "Relative|%s"), AT(s.bassBoost.relative))
        .fromMode(2),
    real(251, kBb, "Clip level", "BbClp", caps("Maximum bass peak level|%3.f%%"),
         range(0, 2.5f, 10, 0).shown(100), AT(s.bassBoost.clipLevel))
        .fromMode(2),
    toggle(253, kBb, "Preserve louder peaks", "BbPreLou",
           caps("Preserve louder peaks if needed to preserve bass volume|%s", "Preserve louder|%s"),
           AT(s.bassBoost.preserveLouder))
        .fromMode(2),
};

// The page arrays have internal linkage, so this list is their only way out: a new page array has
// no effect until it gets an entry here. The arrays must be declared above this point because the
// entries refer to them in a constant expression.
constexpr Table kTables[] = {
    table("Zodudiro Vevad", kZodudiroVevad),
    table("Bandpass", kBandpass),
    table("Bass Boost", kBassBoost),
};

}  // namespace

// Returns a view, not a copy. The array behind it has static storage duration, so the span stays
// valid for the whole run and callers have nothing to free. Its length comes from the array, so
// adding a page needs no change here.
std::span<const Table> highsTables() {
    return kTables;
}

}  // namespace brevant::catalogue
