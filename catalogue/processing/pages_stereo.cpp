// The "Stereo" section (overview, AZIMUTH, Stereo Boost, Stereo Image, RUR
// Stereo, Fake Stereo) and the "Equalizer" page, the section's last.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Lays out the Stereo overview, its five detail pages and the Equalizer as constexpr element
// arrays, gathered in one list behind stereoTables(). The overview repeats the main switches and
// displays of four detail pages through copyOf, so the detail page stays the single place where a
// control's key, range and binding are set. The overview comes first in the list, which means its
// copies name ids that are defined in later tables. Controls bind to several records of s, and a
// page title does not tell which one: Stereo Boost, for example, mostly edits the ten-band record.
constexpr const char* kSt = "Stereo";
// Used by the RUR Stereo rows, which bind to s.stereoDelay. The Fake Stereo page is about another
// record, s.channelDelay, and passes its own literal.
constexpr const char* kSd = "Stereo Delay";

// Toggles 14 and 4100 carry the same key, StEnable. Row 14 has an empty Binding and a constant 1,
// and its notStored keeps that fixed value from being saved under the key in place of the real
// state behind 4100. The copies below follow the order of the detail pages, each switch ahead of
// its displays. They are added without the unlocked() that the Repair overview uses.
constexpr Element kOverview[] = {
    sub(10218, 1, "Stereo").fromMode(1),
    // A second "Enabled" of the section that only shows: 4100 is the switch.
    toggle(14, kSt, "Enabled", "StEnable", caps("Stereo enhancements|%s"), Binding{})
        .main()
        .constant(1)
        .notStored()
        .fromMode(kNeverShown),
    hr(11041, "Stereo").fromMode(kNeverShown),
    toggle(4100, kSt, "Enabled", "StEnable", caps("Stereo enhancements|%s"), AT(e.stereoEnhancements()))
        .main()
        .fromMode(kNeverShown),
    hr(10267, "AZIMUTH"),
    copyOf(225),
    copyOf(10254),
    newColumn(),
    hr(10268, "Stereo Boost"),
    copyOf(227),
    copyOf(10273),
    hr(10269, "Stereo Image"),
    copyOf(226),
    copyOf(10274),
    copyOf(10275),
    hr(10679, "RUR Stereo"),
    copyOf(2800),
    copyOf(10673),
    copyOf(10674),
};

// The escape \xB5 works here because the next letter, m, is not a hexadecimal digit. A hex escape
// takes in all hex digits that follow, so a unit starting with a digit or a letter from a to f
// would need the string literal to be split after the escape. The limit is a distance in
// micrometres and the speed is in micrometres per second, both held in the unit shown, so a limit
// of 25 reads 25.
constexpr Element kAzimuth[] = {
    sub(10219, 2, "AZIMUTH"),
    hr(10145, "AZIMUTH"),
    toggle(225, kSt, "Stereo AZIMUTH Enabled", "StAzimEn", caps("Azimuth correction enabled|%s"),
           AT(s.stereo.azimuthEnabled))
        .main(),
    toggle(4099, kSt, "Hear", "StAzHear", caps("Hear|%s"), AT(hear(s, HearSelection::kStereoImage)))
        .notStored()
        .fromMode(1),
    // \xB5: the micro sign of the 8-bit character set.
    real(17, kSt, "AZIMUTH limit", "StAzLim", caps("AZIMUTH limit|%.0f \xB5m"), range(0, 100, 1000, 0),
         AT(s.stereo.azimuthLimit))
        .fromMode(2),
    real(18, kSt, "AZIMUTH change speed", "StAzSpd", caps("AZIMUTH change speed|%.2f \xB5m/s"),
         range(0, 2, 10, 2), AT(s.stereo.azimuthSpeed))
        .fromMode(2),
    display(Kind::kAzimuth, 10254),
};

// The controls of this page write to three records: the switch to s.stereo, the reverb protection
// to s.stereoBoost, and strength, maximum, multiplier and the never-reduce option to the width
// fields of s.multiband10. Code that loads or resets the ten-band record therefore changes what
// this page shows. The meter reads entry 0 of kStereoLevels; entries 1 and 2 belong to the Stereo
// Image page, so the indexes of the two pages must be kept apart.
constexpr Element kBoost[] = {
    sub(10221, 2, "Stereo Boost", "St Boost"),
    hr(10147, "Stereo Boost"),
    toggle(227, kSt, "Stereo Boost Enabled", "StBoosEn", caps("Stereo Boost|%s"), AT(s.stereo.boostEnabled))
        .main(),
    toggle(242, kSt, "Stereo Boost Excessive Reverb Protection Enabled", "StBoRevb",
           caps("Protect against excessive reverb|%s"), AT(s.stereoBoost.reverbProtection))
        .fromMode(1),
    // The width stage of the ten-band record does the boosting.
    toggle(231, kSt, "Stereo Boost - Never reduce below original level", "StBoAbov",
           caps("Never reduce below original level|%s"), AT(s.multiband10.widthNeverNarrower))
        .fromMode(2),
    real(228, kSt, "Stereo Boost strength", "StBoStr", caps("Strength|%.2f"), range(0, 20, 100, 2),
         AT(s.multiband10.widthDetectorScale)),
    real(229, kSt, "Stereo Boost maximum amplification", "StBoMxIn",
         caps("Maximum amplification|%.2fx", "Max ampl.|%.2fx"), range(0, 10, 100, 2),
         AT(s.multiband10.widthMaxRatio)),
    real(230, kSt, "Stereo Boost multiplier", "StBoMxIn",
         caps("Stereo multiplier|%.2fx", "Stereo mult|%.2fx"), range(0, 1, 10, 2),
         AT(s.multiband10.widthFactor)),
    meterOne(10273, HistoryArray::kStereoLevels, 0, 7),
    meterOne(10650, HistoryArray::kStereoExtra, 0, 7).disabled(),
    meterOne(10651, HistoryArray::kStereoExtra, 1, 7).disabled(),
};

// Angles are held as fractions of a half turn and scaled by shown(180): phaseShift -1 to 1 reads
// -180 to +180 deg, so 0.5 reads +90 deg, while maxAngle covers 0 to 180 deg only. The phase and
// width amplifiers are ratios where 1 reads 100% and the upper bound 8 reads 800%. monoStereo is
// signed, with 0 in the middle between -100% and +100%. cellBreak() rows divide the controls into
// groups, so each amplifier stays together with the meters that follow it.
constexpr Element kImage[] = {
    sub(10222, 2, "Stereo Image", "St Image").fromMode(3),
    newColumn(2),
    hr(10148, "Stereo Image", 2),
    toggle(226, kSt, "Stereo Image Enabled", "StImagEn", caps("Stereo Image enabled|%s"),
           AT(s.stereo.imageEnabled))
        .main(),
    toggle(15, kSt, "Stereo Image Difference", "StImDiff", caps("Stereo Image Difference|%s"),
           AT(s.stereo.imageDifference))
        .fromMode(1),
    cellBreak(),
    toggle(16, kSt, "Center bass", "StImCBas", caps("Center bass|%s"), AT(s.stereo.centerBass)),
    real(23, kSt, "Extra phase shift", "StImPhas", caps("Phase shift|%+4.f deg"),
         range(-1, 1, 2, 0).shown(180), AT(s.stereo.phaseShift)),
    cellBreak(),
    real(19, kSt, "Image phase amplifier", "StImPhas", caps("Image phase amplifier|%4.f%%", "Phase|%4.f%%"),
         range(0, 8, 25, 0).shown(100), AT(s.stereo.phaseAmplifier)),
    meterOne(10274, HistoryArray::kStereoLevels, 1, 8),
    meterOne(10652, HistoryArray::kStereoExtra, 2, 8).disabled(),
    meterOne(10653, HistoryArray::kStereoExtra, 3, 8).disabled(),
    cellBreak(),
    real(22, kSt, "Image width amplifier", "StImWidt", caps("Image width amplifier|%4.f%%", "Width|%4.f%%"),
         range(0, 8, 25, 0).shown(100), AT(s.stereo.widthAmplifier)),
    meterOne(10275, HistoryArray::kStereoLevels, 2, 8),
    meterOne(10654, HistoryArray::kStereoExtra, 4, 8).disabled(),
    meterOne(10655, HistoryArray::kStereoExtra, 5, 8).disabled(),
    cellBreak(),
    real(21, kSt, "Image phase amplifier maximum separation strength (new)", "StImMxPh",
         caps("Image phase amplifier maximum separation strength|%4.f%%", "Max separ|%4.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.stereo.maxSeparation)),
    real(20, kSt, "Image phase amplifier maximum angle (new)", "StImLim",
         caps("Image phase amplifier maximum angle|%+4.f deg", "Max angle|%4.f deg"),
         range(0, 1, 1, 0).shown(180), AT(s.stereo.maxAngle)),
    cellBreak(),
    real(24, kSt, "Mono or stereo only", "StImStSt", caps("Mono or stereo only|%+3.f%%"),
         range(-1, 1, 2, 0).shown(100), AT(s.stereo.monoStereo)),
};

// Rows that share a line have widths that add up to 100: 60 and 40 for the two stop conditions,
// 35, 35 and 30 for the lowpass; changing one means adjusting its partners. The highpass ends at
// 1000 Hz and the lowpass starts at 2500 Hz, so the two bands cannot cross, but the ranges do not
// keep a "from" value below its "to" value. Speeds reach down to 0.0000001, which needs the seven
// decimals of %.7f; with six it would print as zero. Lower bounds above zero, such as 0.01 for
// limitBelow, keep those values from becoming zero.
constexpr Element kRurStereo[] = {
    sub(10670, 2, "RUR Stereo", "RUR"),
    hr(10671, "RUR Stereo"),
    toggle(2800, kSd, "Enabled", "StDlOn", caps("RUR Stereo|%s"), AT(s.stereoDelay.enabled)).main(),
    toggle(2801, kSd, "Difference", "StDlDiff", caps("Difference|%s"), AT(s.stereoDelay.difference))
        .fromMode(1),
    toggle(4101, kSd, "Hear", "StDlHear", caps("Hear|%s"), AT(hear(s, HearSelection::kStereoDelay)))
        .notStored()
        .fromMode(1),
    real(2803, kSd, "Boost", "StDlLvl", caps("L-R Level Boost|%.0f %%", "Level|%.0f %%"),
         range(0, 3, 10, 0).shown(100), AT(s.stereoDelay.boost))
        .fromMode(1),
    real(2802, kSd, "Delay", "StDlChan", caps("L-R Delay|%.1f msec", "Delay|%.1f msec"),
         range(0, 20, 1000, 1), AT(s.stereoDelay.delayMs))
        .fromMode(2),
    real(2804, kSd, "Limit below", "StDlMax", caps("Limit below|%.0f %%", "Limit|%.0f %%"),
         range(0.01f, 1, 10, 0).shown(100), AT(s.stereoDelay.limitBelow))
        .fromMode(2),
    real(2805, kSd, "Do nothing if wider than", "StDlMaxZ",
         caps("Stop all action if input is wider than|%.0f %%", "Stop if input wider than|%.0f %%",
              "Stop above|%.0f %%"),
         range(0.01f, 2, 10, 0).shown(100), AT(s.stereoDelay.widerThan))
        .width(60)
        .fromMode(2),
    real(2806, kSd, "Do nothing if smaller than", "StDlMinZ",
         caps("Or smaller than|%.0f %%", "Stop below|%.0f %%"), range(0, 0.1f, 1, 0).shown(100),
         AT(s.stereoDelay.smallerThan))
        .width(40)
        .fromMode(2),
    hr(10672, "Input, Extra Stereo & Limiter"),
    meterOne(10673, HistoryArray::kRurStereoLevels, 0, 7),
    meterOne(10674, HistoryArray::kRurStereoLevels, 1, 7),
    newColumn().fromMode(2),
    hr(10676, "Bandpass").fromMode(2),
    real(2813, kSd, "Highpass start frequency", "StDlHipS", caps("Highpass from|%.0f Hz"),
         range(0, 1000, 192000, 0), AT(s.stereoDelay.hpFrom))
        .width(50)
        .fromMode(2),
    real(2814, kSd, "Highpass stop frequency", "StDlHipE", caps("Highpass to|%.0f Hz"),
         range(0, 1000, 192000, 0), AT(s.stereoDelay.hpTo))
        .width(50)
        .fromMode(2),
    real(2815, kSd, "Lowpass start frequency", "StDlLopS", caps("Lowpass from|%.0f Hz"),
         range(2500, 24000, 192000, 0), AT(s.stereoDelay.lpFrom))
        .width(35)
        .fromMode(2),
    real(2816, kSd, "Lowpass stop frequency", "StDlLopE", caps("Lowpass to|%.0f Hz"),
         range(2500, 24000, 192000, 0), AT(s.stereoDelay.lpTo))
        .width(35)
        .fromMode(2),
    decibel(2817, kSd, "Lowpass end level", "StDlLopL",
            caps("End level|%.0f dB (%.0f%%)", "End level|%.0f dB"), range(0, 1, 1, 0).shown(100),
            AT(s.stereoDelay.lpEndLevel))
        .width(30)
        .fromMode(2),
    hr(10678, "Punch detection").fromMode(2),
    real(2826, kSd, "Peak detection volume effect strength", "StDlPVES", caps("Volume effect|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.stereoDelay.volumeEffect))
        .fromMode(2),
    real(2828, kSd, "Peak detection method 1 release speed", "StDlMETH", caps("Fadeout|%.7f"),
         range(0.0000001f, 0.001f, 1, 7).crv(4), AT(s.stereoDelay.punchRelease))
        .fromMode(4),
    real(2831, kSd, "Peak detection contrast L+R", "StDlPDCM", caps("L+R Contrast|%.0f%%"),
         range(1, 1.5f, 10, 0).shown(100), AT(s.stereoDelay.contrastMid))
        .width(50)
        .fromMode(4),
    real(2832, kSd, "Peak detection contrast L-R", "StDlPDCS", caps("L-R Contrast|%.0f%%"),
         range(1, 5, 10, 0).shown(100), AT(s.stereoDelay.contrastSide))
        .width(50)
        .fromMode(4),
    real(2822, kSd, "Peak detection attack speed", "StDlPDAS", caps("Attack|%.5f"),
         range(0.0001f, 1, 1, 3).crv(3), AT(s.stereoDelay.detectAttack))
        .width(50)
        .fromMode(4),
    real(2823, kSd, "Peak detection release speed", "StDlPDRS", caps("Release|%.6f"),
         range(0.000001f, 0.01f, 1, 5).crv(4), AT(s.stereoDelay.detectRelease))
        .width(50)
        .fromMode(4),
    real(2824, kSd, "Peak detection relative release speed for volume", "StDlPDR2",
         caps("Relative volume release|%.1f%%", "Rel. vol. release|%.1f%%"),
         range(0.1f, 0.9f, 1, 1).shown(100), AT(s.stereoDelay.volumeRelease))
        .fromMode(4),
    real(2821, kSd, "Peak detection drop speed", "StDlPDFS",
         caps("Speedup drop speed|%.5f", "Speedup drop|%.5f"), range(0.00001f, 0.1f, 1, 5).crv(2),
         AT(s.stereoDelay.dropSpeed))
        .width(50)
        .fromMode(4),
    real(2825, kSd, "Peak detection response speedup multiplier", "StDlPDSM",
         caps("Relative speedup|x%.1f", "Speedup|x%.1f"), range(0, 10, 100, 1), AT(s.stereoDelay.speedup))
        .width(50)
        .fromMode(4),
    newColumn().fromMode(4),
    hr(10675, "Response speeds").fromMode(4),
    real(2808, kSd, "Peak follow attack speed", "StDlPFAS",
         caps("Peak follow attack|%.7f", "Peak attack|%.7f"), range(0.0001f, 1, 1, 4).crv(4),
         AT(s.stereoDelay.followAttack))
        .fromMode(4),
    real(2809, kSd, "Peak follow release speed", "StDlPFRS",
         caps("Peak follow release|%.7f", "Peak release|%.7f"), range(0.0000001f, 0.001f, 1, 7).crv(4),
         AT(s.stereoDelay.followRelease))
        .fromMode(4),
    real(2812, kSd, "Secundary measurement speedup", "StDl2nd",
         caps("Secondary tightness speedup|x%.1f", "Secondary|x%.1f"), range(1, 50, 1024, 1),
         AT(s.stereoDelay.secondarySpeedup))
        .fromMode(4),
    real(2810, kSd, "Attenuation attack speed", "StDlAtAS",
         caps("Attenuation attack|%.7f", "Att. attack|%.7f"), range(0.0001f, 1, 1, 4).crv(4),
         AT(s.stereoDelay.attenAttack))
        .fromMode(4),
    real(2811, kSd, "Attenuation release speed", "StDlAtRS",
         caps("Attenuation release|%.7f", "Att. release|%.7f"), range(0.000001f, 0.01f, 1, 7).crv(4),
         AT(s.stereoDelay.attenRelease))
        .fromMode(4),
    real(2807, kSd, "Switch off if too much stereo speed", "StDlSOIT", caps("Switch off speed|%.7f"),
         range(0.0000001f, 0.001f, 1, 7).crv(4), AT(s.stereoDelay.switchOffSpeed))
        .fromMode(4),
    real(2820, kSd, "Lookahead time", "StDlLook", caps("Lookahead time|%.1f ms", "Lookahead|%.1f ms"),
         range(0, 4, 100, 1), AT(s.stereoDelay.lookaheadMs))
        .fromMode(4),
};

constexpr Element kFakeStereo[] = {
    sub(10220, 2, "Fake Stereo", "Fake").fromMode(4),
    hr(10146, "Fake Stereo").fromMode(4),
    toggle(543, "Channel Delay", "Fake Stereo Enabled", "StAzFake", caps("Fake Stereo enabled|%s"),
           AT(s.channelDelay.enabled))
        .main()
        .fromMode(4),
    real(97, "Channel Delay", "Left Delay", "StAzChan", caps("Channel delay (left)|%.3f msec"),
         range(-0.1f, 0.1f, 10, 3), AT(s.channelDelay.delay))
        .fromMode(4),
};

// The heading uses level 1, like the Stereo heading, where the five pages between them use 2, so
// the Equalizer stands beside Stereo and not below it. The curve is bound with AT_CURVE, which
// takes publishCurve() along with the curve itself; a plain AT would bind the data without that
// publishing step. The caption "PEQ|" has nothing after the bar because a curve has no single
// value to print.
constexpr Element kEqualizer[] = {
    sub(10480, 1, "Equalizer"),
    newColumn(3),
    hr(10481, "Equalizer", 3),
    toggle(1003, "Equalizer", "Enabled", "EqOn", caps("Equalizer|%s"), AT(s.equalizer.enabled)).main(),
    toggle(4097, "Equalizer", "Hear", "EqHear", caps("Hear|%s"), AT(hear(s, HearSelection::kEqualizer)))
        .notStored()
        .fromMode(1),
    cellBreak(),
    peq(1004, "Equalizer", "PEQ", "EqPeq", caps("PEQ|"), 0, 0,
        AT_CURVE(s.equalizer.curve, s.equalizer.publishCurve()))
        .width(300)
        .height(400),
};

// The order follows the headings: a level 1 page, its five level 2 pages, then the next level 1
// page. Moving the Equalizer up would put the remaining level 2 pages after the wrong heading.
constexpr Table kTables[] = {
    table("Stereo", kOverview),     table("AZIMUTH", kAzimuth),      table("Stereo Boost", kBoost),
    table("Stereo Image", kImage),  table("RUR Stereo", kRurStereo), table("Fake Stereo", kFakeStereo),
    table("Equalizer", kEqualizer),
};

}  // namespace

std::span<const Table> stereoTables() {
    // Callers get a read-only view of seven tables whose storage lasts for the whole program, so
    // they may keep the span and need not free anything.
    return kTables;
}

}  // namespace brevant::catalogue
