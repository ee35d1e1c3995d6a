// The first FM transmitter page: the audio-and-FM scope marker, composite
// generator, lowpass, pre-emphasis, RF analyser switch, stereo, RDS, drive
// and the output displays.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

// The section argument of the settings below. Section and key together name a setting, so
// rewording this text renames the whole group of settings that use it.
constexpr const char* kTx = "FM Transmitter";
// Section of 3941 and 3942, the two FM pre-emphasis settings that belong to the lossy compression
// options. They sit at the head of this table but are never shown on the page.
constexpr const char* kLossy = "Lossy compression output optimization";

// \xB5 is the micro sign as a single Latin-1 byte. The escape ends at the "s" because that is no
// hex digit; a letter from a to f directly after it would be swallowed into the escape.
constexpr EnumOption kPreEmphasis[] = {{0, "50", "50 \xB5s", 0, 0}, {1, "75", "75 \xB5s", 0, 0}};
// Setting 161 uses this list with constant(2), an empty binding and notStored(), so it is pinned
// to "Always" and the other two options can't be reached from the page.
constexpr EnumOption kOversampling[] = {
    {0, "Never", "Never oversample (Non-compliant FM)", 0, 0},
    {1, "Follow main Quality setting", "Depending on main Quality setting (Non-compliant FM)", 0, 0},
    {2, "Always", "Always use oversampling", 0, 0},
};

// A bare display whose Kind is the general kDisplayOne; the variant in extra, such as kRfRow or
// kMpxRow, is what tells these displays apart. The element is returned by value, so height() and
// fromMode() can be chained on it.
constexpr Element stageDisplay(int32_t id, int32_t variant) {
    Element e = display(Kind::kDisplayOne, id);
    e.extra = variant;
    return e;
}

// Array order is layout order: the two newColumn() calls split the page into three columns. Widths
// are percentages of a row, so the lowpass switch (40) and its frequency (60) share one line.
// Pilot and RDS volumes are held directly in percent, while the overdrive is a factor: 1 to 1.2 is
// shown as 100% to 120% through shown(100).
constexpr Element kFm[] = {
    marker(10380, "---AUDIO/FM START---"),
    sub(10245, 1, "FM Transmitter"),
    toggle(3941, kLossy, "Enabled FM", "LoEnabFM",
           caps("Extra FM pre/de-emphasis (bad!)|%s", "Extra FM pre/de-emph|%s"), CV(v.extraFmEmphasis))
        .fromMode(kNeverShown),
    real(3942, kLossy, "Spike Protation pre-emphasis time FM", "LoTimeFM",
         caps("Pre-emphasis time|%.2f \xB5s", "Pre-emphasis|%.2f \xB5s"), range(0, 30, 100, 2),
         CV(v.extraFmEmphasisTime))
        .fromMode(kNeverShown),
    hr(10056, "General"),
    toggle(109, kTx, "Enabled", "FmEnab", caps("Enabled|%s"), CV(v.fmTransmitter)).main(),
    toggle(2860, kTx, "FM lowpass enabled", "FmLowPEn", caps("Lowpass|%s"), CV(v.fmLowpass))
        .width(40)
        .fromMode(2),
    real(2861, kTx, "FM lowpass frequency", "FmLowP", caps("Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"),
         range(0, 16400, 3840000, 0), CV(v.fmLowpassHz))
        .width(60)
        .fromMode(2),
    hr(10070, "Pre-emp"),
    toggle(110, kTx, "Pre-emphasize", "FmPreOn", caps("Pre-emphasis|%s"), CV(v.preEmphasize)),
    choice(111, kTx, "Pre-emphasis time", "FmPreTm", caps("Pre-emphasis time|%s"), kPreEmphasis, 1,
           CV(v.preEmphasisTime)),
    toggle(112, kTx, "Output is pre-emphasized", "FmPreOut",
           caps("Pre-emphasize output|%s", "Pre-emph output|%s"), CV(v.outputPreEmphasized)),
    toggle(3944, kTx, "Non-phase linear de-emphasis", "FmDeNPL",
           caps("Non-phase linear deemphasis|%s", "Non-phase linear|%s"), CV(v.nonPhaseLinear))
        .fromMode(3),
    hr(10522, "RF spectrum analyzer").fromMode(2),
    // Shown through its copy on the composite clipping page.
    toggle(2168, kTx, "View RF output", "VwRf", caps("Calculate RF spectrum (CPU!)|%s"), CV(v.viewRf))
        .main()
        .disabled()
        .fromMode(2),
    stageDisplay(10521, kRfRow).height(100).fromMode(2),
    newColumn(),
    hr(10071, "Stereo"),
    toggle(113, kTx, "Stereo encoder enabled", "FmEncSte", caps("Encode Stereo|%s"), CV(v.stereoEncoder)),
    real(115, kTx, "Pilot signal volume", "FmPilVol", caps("Pilot volume|%.2f%%"), range(0, 18, 100, 2),
         CV(v.pilotVolume)),
    toggle(3955, kTx, "Polar stereo", "FmEncStP",
           caps("Polar stereo (Eastern Europe, 64-73 MHz)|%s", "Polar stereo (Eastern Europe)|%s",
                "Polar stereo|%s"),
           CV(v.polarStereo)),
    hr(10073, "RDS"),
    toggle(114, kTx, "RDS encoder enabled", "FmEncRds", caps("Encode RDS|%s"), CV(v.rdsEncoder)),
    solo(copyAt(3837)),
    real(116, kTx, "RDS signal volume", "FmRdsVol", caps("RDS volume|%.2f%%"), range(0, 9, 100, 2),
         CV(v.rdsVolume)),
    toggle(3912, kTx, "RDS encoder quadrature mode", "FmEncRQm", caps("Quadrature|%s"), CV(v.rdsPhase90))
        .fromMode(3),
    hr(10075, "Drive"),
    real(159, kTx, "FM overdrive volume", "FmOverdr", caps("FM composite limiter overdrive|%.0f%%"),
         range(1, 1.2f, 10, 0).shown(100), CV(v.fmOverdrive)),
    [] {
        // Built in a lambda that is called on the spot, because display.mode is set as a field;
        // the result is still a compile-time element of the array.
        Element e = display(Kind::kDisplayOne, 10391);
        e.display.mode = 13;
        return e;
    }(),
    choice(161, kTx, "MPX Oversampling mode", "FmMpxOv",
           caps("MPX Oversampling mode|%s", "MPX Oversampling|%s"), kOversampling, 10, Binding{})
        .constant(2)
        .notStored()
        .fromMode(kNeverShown),
    newColumn(),
    hr(10264, "Output signal"),
    toggle(3821, kTx, "Calculate FM signal even if no FM high samplerate output is generated", "FmAlways",
           caps("Force generate Composite even if no output|%s", "Force generate Composite|%s",
                "Force Composite|%s"),
           CV(v.forceComposite))
        .fromMode(4),
    stageDisplay(10251, kMpxRow).height(100),
    [] {
        // A small relative of the tilt displays on the output page. The chained calls come first,
        // then the fields that have no call in the chain are set by hand.
        Element e = tiltWave(10321, kTx, "Tilt correction - waveform display", "ScFmTilt", -1)
                        .height(150)
                        .notStored();
        e.fixedValue = 0.1f;
        e.extra = 0;
        e.display.channel = 1;  // single trace
        // Clears the width the helper may have given, so that no explicit width is left on the
        // element.
        e.layout.width = kUnset;
        return e;
    }(),
    stageDisplay(10260, kRdsRow),
    copyAt(10256).height(100),
};

// kFm can't be named outside this file, so a further table is reached only once it is listed here,
// below its own definition.
constexpr Table kTables[] = {
    table("FM Transmitter", kFm),
};

}  // namespace

// The span points at an array with static storage, so callers may keep it without owning or
// freeing anything.
std::span<const Table> fmTables() {
    return kTables;
}

}  // namespace brevant::catalogue
