// The level-3 pages of the Advanced Clipper: Pre-limiter, Bass, Highs, CPU,
// Distortion protection, Sound and Vezizoraze FM.  Every setting is in
// section "Common" and is a value of the clipper block unless noted.
#include "catalogue/bands/bands_common.h"

namespace brevant::catalogue {
namespace {

// Section name shared by the settings declared on these pages, although the engine fields behind
// them lie in several blocks. Besides s.clip there are s.bassProtection for 212 to 215,
// s.agcDeesser for 419, s.smartDeesser for 468 and s.mpx for 435. Setting 262 goes through a core
// switch, and 2588 and 2589 have an empty binding. The section name therefore tells nothing about
// where a value is kept; the binding of each row does.
constexpr const char* kC = "Common";

// Value v is 2^(v - 1) bands.
constexpr EnumOption kPreLimiterBandOptions[] = {
    {4, "8", "8 bands", 0, 0},      {5, "16", "16 bands", 0, 0},      {6, "32", "32 bands", 0, 0},
    {7, "64", "64 bands", 0, 0},    {8, "128", "128 bands", 0, 0},    {9, "256", "256 bands", 0, 0},
    {10, "512", "512 bands", 0, 0}, {11, "1024", "1024 bands", 0, 0}, {12, "2048", "2048 bands", 0, 0},
};

// Heading 10681 is created before its switch 2833, so lowerPagesHook starts its hide condition at
// 1 and takes it from 2833 in later phases. The band choice stores the exponent code and not the
// count: option 9 means 2^8 = 256 bands, so the field must not be used as a number of bands.
// Levels 2836 and 2856 are fractions from 0.25 to 1.28 that read as 25% to 128%. Display 10696
// carries no data source here; lowerPagesCreate gives it the engine's preclip display, or null
// when the engine is not a BandsEngine.
constexpr Element kPreLimiter[] = {
    sub(10681, 3, "Pre-limiter").fromMode(4),
    hr(10682, "Pre-Limiter and phase-optimizer").fromMode(2),
    toggle(2833, kC, "Extra loudness - Pre-limiter enabled", "LdPreOn", caps("Enable Pre-Limiter|%s"),
           AT(s.clip.preLimiterEnabled))
        .main()
        .fromMode(2),
    toggle(2834, kC, "Extra loudness - Pre-limiter Difference", "LdPreDIF", caps("Difference|%s"),
           AT(s.clip.preLimiterDifference))
        .width(50)
        .fromMode(1),
    toggle(2840, kC, "Extra loudness - Pre-limiter Monitor Output", "LdPreHea", caps("Monitor Output|%s"),
           AT(s.clip.preLimiterMonitor))
        .width(50)
        .fromMode(1),
    choice(2835, kC, "Extra loudness - Pre-limiter bands", "LdPreBnd", caps("Bands|%s"),
           kPreLimiterBandOptions, 32, AT(s.clip.preLimiterBands))
        .fromMode(3),
    decibel(2836, kC, "Extra loudness - Pre-limiter level clipping", "LdPreLvC",
            caps("Reference clipping level (0 dB to match clipper level)|%+.2f dB (%.0f%%)",
                 "Reference clipping level|%+.2f dB (%.0f%%)"),
            range(0.25f, 1.28f, 10, 0).shown(100), AT(s.clip.preLimiterLevel))
        .fromMode(3),
    decibel(2856, kC, "Extra loudness - Pre-limiter level clipping threshold", "LdPreLvT",
            caps("Never limit bands below (relative)|%+.2f dB (%.0f%%)"),
            range(0.25f, 1.28f, 10, 0).shown(100), AT(s.clip.preLimiterThreshold))
        .fromMode(3),
    real(2838, kC, "Extra loudness - Pre-limiter smothering", "LdPreSmo",
         caps("Smothering (0 for normal, 1 for top half only)|%4.2f", "Smothering|%4.2f"), range(0, 1, 10, 2),
         AT(s.clip.preLimiterSmothering))
        .fromMode(3),
    real(2842, kC, "Extra loudness - Pre-limiter tones only", "LdPreTon",
         caps("Tones only (0 for any sound)|%.0f", "Tones only|%.0f"), range(0, 1, 10, 0).shown(100),
         AT(s.clip.preLimiterTonesOnly))
        .width(50)
        .fromMode(3),
    real(2843, kC, "Extra loudness - Pre-limiter tones only threshold", "LdPreToT",
         caps("Tones threshold (100 for any sound)|%.0f", "Tones threshold|%.0f"),
         range(0, 0.5f, 10, 0).shown(100), AT(s.clip.preLimiterTonesThreshold))
        .width(50)
        .fromMode(3),
    toggle(2839, kC, "Extra loudness - Pre-limiter after ABDP", "LdPreAB", caps("After ABDP|%s"),
           AT(s.clip.preLimiterAfterAbdp))
        .fromMode(3),
    newColumn().fromMode(2),
    hr(10697, "Pre-Limiter effect").fromMode(2),
    display(Kind::kPreclip, 10696).height(400).fromMode(2),
};

// Two scales meet in this table. Setting 2845 is a fraction from 0 to 4 that reads as 0% to 400%,
// while 214 and 215 have no display factor, so their engine fields hold percent directly: a clip
// level of 150 is stored as 150, not 1.5. The old bass protection, 212 to 215, is marked
// deprecated row by row. Its heading 10130 carries no such mark, and lowerPagesHook sets its hide
// condition from switch 212 instead. A new row under that heading needs its own mark, because the
// heading's condition is set on the heading alone.
constexpr Element kBass[] = {
    sub(10237, 3, "Bass").fromMode(1),
    hr(10063, "Bass shape").fromMode(1),
    real(441, kC, "Extra loudness - Bass shape - Strength", "LdBsShSt", caps("Bass shape: Strength|%.2f"),
         range(0, 1, 10, 2), AT(s.clip.bassShapeStrength))
        .fromMode(1),
    real(442, kC, "Extra loudness - Bass shape - Maximum harmonics frequency", "LdBsShFr",
         caps("Bass shape: Max harmonic frequency|%.0f Hz"), range(0, 500, 1000, 0),
         AT(s.clip.bassShapeMaxHarmonic))
        .fromMode(1),
    real(2845, kC, "Extra loudness - Bass shape - Badness", "LdBsShBa",
         caps("Bass shape: Badness (may cause knocking sound)|%.0f %%", "Bass shape: Badness|%.0f %%"),
         range(0, 4, 100, 0).shown(100), AT(s.clip.bassShapeBadness))
        .fromMode(1),
    copyOf(10129).fromMode(2),
    toggle(262, kC, "Extra loudness - Forcibly remove DC component caused by Loudness", "LdBsDc",
           caps("Forcibly remove DC caused by Advanced Clipper (reduces quality)|%s",
                "Forcibly remove DC caused by Adv. Clipper|%s", "Remove DC|%s"),
           coreSwitch<BandsSwitch::kRemoveClipperDc>())
        .fromMode(2),
    newColumn().fromMode(2),
    hr(10130, "Bass protection (Deprecated)").fromMode(2),
    toggle(212, kC, "Bass protection - Enabled", "LdBsPrEn", caps("Bass protection|%s"),
           AT(s.bassProtection.enabled))
        .main()
        .deprecated()
        .fromMode(2),
    toggle(213, kC, "Bass protection - Two steps", "LdBsPr2S", caps("Bass protection: 2 steps|%s"),
           AT(s.bassProtection.twoSteps))
        .deprecated()
        .fromMode(4),
    real(214, kC, "Bass protection - Clip level", "LdBsFilt", caps("Bass protection: Clip level|%.0f%%"),
         range(0, 200, 1000, 0), AT(s.bassProtection.clipLevel))
        .deprecated()
        .fromMode(2),
    real(215, kC, "Bass protection - Deep bass boost", "LdBsShap",
         caps("Bass protection: Deep bass boost|%.0f%%"), range(0, 100, 1000, 0),
         AT(s.bassProtection.deepBassBoost))
        .deprecated()
        .fromMode(2),
};

// Drawing numbers of the de-esser display 10277. For a display of kind kDisplayOne,
// lowerPagesCreate passes on only option, maxMode and mode; it gives a fixed scale of 0 and no
// caption or colour from the record. Setting one of those other fields here would therefore change
// nothing on that path. Members that are not assigned keep the defaults of DisplayParams. The
// function is constexpr because its result becomes part of the constexpr table below, so whatever
// is added to it must also be computable at compile time.
constexpr DisplayParams deesserRecord() {
    DisplayParams d;
    d.first = 0;
    d.option = 0;
    d.maxMode = 1;
    d.mode = 15;
    return d;
}

// The two de-esser settings belong to different engine blocks: limit 419 to s.agcDeesser and slope
// 468 to s.smartDeesser. The limit is kept as a plain number from 1 to 200000 with a reference of
// 87000, and its caption shows it without percent, while the slope is a fraction from 0 to 1 that
// reads as 0% to 100%. Threshold 3824 starts at 1, so it reads 100% to 1000%. The deprecated
// switches 436 to 439 are still bound to their own fields in s.clip; dropping the rows would leave
// those fields without a setting in this table.
constexpr Element kHighs[] = {
    sub(10238, 3, "Highs").fromMode(2),
    hr(10064, "Highs de-esser").fromMode(3),
    decibel(419, kC, "Extra loudness - De-esser limit", "LdHiDees", caps("De-esser limit|%+.2f dB (%.0f)"),
            range(1, 200000, 262144, -2).ref(87000), AT(s.agcDeesser.limit))
        .fromMode(3),
    real(468, kC, "Extra loudness - De-esser slope", "LdHiDeSl", caps("De-esser slope|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.smartDeesser.slope))
        .fromMode(3),
    display(Kind::kDisplayOne, 10277, deesserRecord()),
    hr(10767, "Small filter (latency 1024)"),
    toggle(3036, kC, "Extra loudness - Small Filter 1024", "LdSmallF",
           caps("Extra filtering at latency 1024|%s", "Extra filtering|%s"), AT(s.clip.smallFilter1024)),
    newColumn(),
    hr(10131, "Highs hole punch protection"),
    integer(3814, kC, "Extra loudness - New highs gap protection", "LdGapNw",
            caps("Jorv's highs gap protection|%d", "Jorv's protection|%d"), 0, 5, 10,
            AT(s.clip.newHighsGapProtection)),
    real(3818, kC, "Extra loudness - New highs gap protection - Bass priority", "LdGapBP",
         caps("Bass priority|%.0f%%"), range(0, 1, 1, 0).shown(100), AT(s.clip.highsGapBassPriority)),
    real(3824, kC, "Extra loudness - New highs gap protection - Highs vs. Bass Threshold", "LdGapBP",
         caps("Highs/Bass Threshold|%.0f%%"), range(1, 10, 100, 0).shown(100), AT(s.clip.highsGapThreshold)),
    toggle(436, kC, "Extra loudness - Highs gap protection: Always", "LdGapAlw",
           caps("Highs gap protection: Always|%s", "Gap protection Always|%s"), AT(s.clip.highsGapAlways))
        .deprecated(),
    toggle(437, kC, "Extra loudness - Highs gap protection: Always HQ", "LdGapAHq",
           caps("Highs gap protection: Always HQ|%s", "Gap protection Always HQ|%s"),
           AT(s.clip.highsGapAlwaysHq))
        .deprecated(),
    toggle(438, kC, "Extra loudness - Highs gap protection: Preemphasized", "LdGapPre",
           caps("Highs gap protection: Preemphasized|%s", "Gap protection Preemphasized|%s"),
           AT(s.clip.highsGapPreemphasized))
        .deprecated(1),
    toggle(439, kC, "Extra loudness - Highs gap protection: Preemphasized HQ", "LdGapPHq",
           caps("Highs gap protection: Preemphasized HQ|%s", "Gap protection Preemphasized HQ|%s"),
           AT(s.clip.highsGapPreemphasizedHq))
        .deprecated(1),
    toggle(3815, kC, "Extra loudness - Smoothe highs early", "LdGapSE",
           caps("Smoothe highs early (potentially more distortion)|%s", "Smoothe highs early|%s"),
           AT(s.clip.smoothHighsEarly)),
};

// This page has five settings of its own, 397, 389, 404, 280 and 3820, each bound to s.clip; the
// other cells are copies that also stand on the Advanced Clipper page. A copy takes its width and
// mode from the row it is written in: 3823, 3825 and 2161 have fromMode(1) on that page and no
// mode limit here, so changing one place does not change the other. Strictness 397 and medium
// steps 3820 both run from 0 to 20, and 280 is a fraction from 0 to 1 that reads as 0% to 100%.
constexpr Element kCpu[] = {
    sub(10239, 3, "CPU").fromMode(1),
    hr(10065, "CPU"),
    integer(397, kC, "Extra loudness - Clipping strictness", "LdQual",
            caps("Strictness (CPU)|%d", "Strictness|%d"), 0, 20, 50, AT(s.clip.clippingStrictness)),
    copyOf(3822),
    copyOf(3823).width(50),
    copyOf(3825).width(50),
    copyOf(2161),
    toggle(389, kC, "Extra loudness - Take some shortcuts (CPU)", "LdOverLq",
           caps("Take some shortcuts (CPU, reduces quality)|%s", "Shortcuts|%s"), AT(s.clip.takeShortcuts)),
    toggle(404, kC, "Extra loudness - Take oversampling shortcuts", "LdOverLq",
           caps("Take oversampling shortcuts|%s"), AT(s.clip.takeOversamplingShortcuts)),
    real(280, kC, "Extra loudness - Reflection strength", "LdRefl", caps("Stronger clipping|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.clip.reflectionStrength)),
    integer(3820, kC, "Extra loudness - Medium filtering steps", "LdMQual",
            caps("Medium stop (CPU)|%d", "Medium|%d"), 0, 20, 50, AT(s.clip.mediumFilteringSteps)),
};

// 395, 396 and 398 are whole numbers over float working values (the section
// converts them).
constexpr Element kDistortion[] = {
    sub(10241, 3, "Distortion protection").fromMode(2),
    newColumn(),
    hr(10067, "Protect"),
    toggle(420, kC, "Extra loudness - Advanced Bass Protection", "LdBsEnab",
           caps("Advanced Bass Distortion Protection|%s"), AT(s.clip.advancedBassProtection))
        .main(),
    toggle(2858, kC, "Extra loudness - Bass protection Difference", "LdProDIF", caps("Difference|%s"),
           AT(s.clip.bassProtectionDifference))
        .fromMode(1),
    decibel(3001, kC, "Extra loudness - New Bass Protection - Sloppy follow-up", "LdBsSlop",
            caps("Sloppy (louder, more open, more distortion)|%+.2f dB (%.0f%%)",
                 "Sloppy (louder)|%+.2f dB (%.0f%%)", "Sloppy|%+.2f dB (%.0f%%)"),
            range(1, 2, 10, 0).shown(100), AT(s.clip.sloppyFollowUp)),
    toggle(3002, kC, "Extra loudness - Detect and reduce voice vibrations", "LdVoice",
           caps("Reduce IMD voice vibrations|%s", "Reduce vibrations|%s", "Fix vibrations|%s"),
           AT(s.clip.reduceVoiceVibrations)),
    hr(10721, "Delay (punchy bass)"),
    real(545, kC, "Extra loudness - New Bass Protection - Delay clipping", "LdBsDely",
         caps("Delay clipping|%.3f sec", "Delay|%.3f s"), range(0, 0.2f, 1, 3), AT(s.clip.delayClipping)),
    decibel(546, kC, "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level",
            "LdBsDeMx",
            caps("Clipping level during delay|%+.2f dB (%.0f%%)", "Delay clip level|%+.2f dB (%.0f%%)"),
            range(0, 2, 10, 0).shown(100), AT(s.clip.delayClippingLevel)),
    real(826, kC, "Extra loudness - New Bass Protection - Delay clipping - Relative sensitivity", "LdBsDeSt",
         caps("Relative sensitivity|%.0f%%", "Rel. Sensitivity|%.0f%%", "Rel. Sens.|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.clip.delayClippingSensitivity)),
    real(547, kC, "Extra loudness - New Bass Protection - Delay clipping - Response speed", "LdBsDeRs",
         caps("Response speed|%.1f Hz", "Response spd|%.1f Hz"), range(1, 25, 100, 1),
         AT(s.clip.delayClippingSpeed)),
    newColumn(),
    hr(10720, "Bass"),
    toggle(440, kC, "Extra loudness - Reduce asymmetric bass", "LdAsymBs", caps("Reduce asymmetric bass|%s"),
           AT(s.clip.reduceAsymmetricBass)),
    toggle(2880, kC, "Extra loudness - New Bass Protection - Smooth Slope", "LdBsSlop",
           caps("Smooth slope|%s"), AT(s.clip.smoothSlope))
        .deprecated()
        .fromMode(4),
    integer(409, kC, "Extra loudness - Bass protection - Bass clipping strictness", "LdBsClSt",
            caps("Bass clipping strictness|%d"), 0, 10, 20, AT(s.clip.bassClippingStrictness)),
    integer(395, kC, "Extra loudness - New Bass Protection - Strict clipping frequency 1", "LdBsClF1",
            caps("Very low bass - Clipping from 0 Hz upto|%d Hz", "Bass clip from 0 upto|%d Hz"), 0, 400,
            1000, AT(s.clip.strictClippingFreq1)),
    integer(396, kC, "Extra loudness - New Bass Protection - Strict clipping frequency 2", "LdBsClF2",
            caps("Very low bass - Drop to no clipping at|%d Hz", "No clipping above|%d Hz"), 0, 400, 1000,
            AT(s.clip.strictClippingFreq2)),
    decibel(
        311, kC,
        "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above",
        "LdBsClSt", caps("Always clip deep bass below|%+.2f dB (%.0f%%)"), range(0, 1, 2, 0).shown(100),
        AT(s.clip.deepBassCeiling)),
    decibel(294, kC, "Extra loudness - New Bass Protection - Clip very deep bass at", "LdBsClDy",
            caps("Dynamically reduce deep bass to|%+.2f dB (%.0f%%)"), range(0, 1, 1, 0).shown(100),
            AT(s.clip.deepBassLevel)),
    pairDisplay(10276, 0, 0, 14),
    newColumn(),
    hr(10722, "Mids IMD protection"),
    decibel(3828, kC, "Extra loudness - Mids clipping level", "LdMdClip",
            caps("Mids clipping|%+.2f dB (%.1f%%)"), range(0.5f, 2, 10, 0).shown(100),
            AT(s.clip.midsClippingLevel)),
    real(394, kC, "Extra loudness - Non constant sound vibrations - Sensitivity (new)", "LdSensMi",
         caps("Reduce bass for mids|%.2fx"), range(0, 5, 20, 2), AT(s.clip.reduceBassForMids)),
    integer(
        398, kC, "Bass protection - Smoothe mid frequencies", "LdSmooW",
        caps("Constant tone distortion protection: Smoothe mid frequencies|%d", "Smoothe mid frequencies|%d"),
        0, 10, 20, AT(s.clip.smoothMidFrequencies)),
    real(399, kC, "Bass protection - Smoothe peak detection steepness", "LdSmooSt",
         caps("Constant tone distortion protection: Peak detection steepness|%.2f%%",
              "Peak detection steepness|%.2f%%"),
         range(0, 5, 10, 2), AT(s.clip.peakDetectionSteepness)),
    newColumn(),
    hr(10723, "Highs protection"),
    decibel(2844, kC, "Extra loudness - Highs clipping level", "LdHiClip",
            caps("Highs clipping|%+.2f dB (%.1f%%)"), range(0.5f, 2, 10, 0).shown(100),
            AT(s.clip.highsClippingLevel)),
    real(449, kC, "Extra loudness - Non constant sound vibrations - Relative highs sensitivity (new)",
         "LdSensHi", caps("Reduce bass for highs|%.2fx"), range(0, 5, 20, 2), AT(s.clip.reduceBassForHighs)),
    real(400, kC, "Bass protection - Allowed highs distortion", "LdHiDiAl",
         caps("Allowed highs distortion|%.2f%%"), range(0, 0.25f, 5, 2).shown(100),
         AT(s.clip.allowedHighsDistortion)),
    integer(410, kC, "Extra loudness - Highs vs bass protection - strictness", "LdBsClSt",
            caps("Allowed highs distortion clipping strictness|%d"), 0, 10, 10,
            AT(s.clip.highsDistortionStrictness)),
    decibel(443, kC, "Extra loudness - Highs priority", "LdHiPrio", caps("Highs priority|%.2f dB (%.1f%%)"),
            range(0, 1, 1, 1).ref(0).shown(100), AT(s.clip.highsPriority)),
    toggle(3819, kC, "Extra loudness - Upsampled highs clipping", "LdBsHClp",
           caps("Upsampled highs clipping (useless)|%s", "Upsampled clipping|%s", "Upsampled|%s"),
           AT(s.clip.upsampledHighsClipping))
        .deprecated()
        .fromMode(4),
};

// The order of 2585, 2587 and 2520 matters. At 2587 lowerPagesHook reads base level 2585 from the
// list and writes the resulting gain to s.clip.perCurve, which is the record 2520 is bound to; at
// 2520 it gives the same gain to the curve element. If 2585 came later, the gain would be worked
// out from the fallback 0 at creation, or from the value of the pass before. A base of 1, shown as
// 100%, gives about 6.02 dB. Switches 548 and 2518 are declared under the artistic effects and
// repeated as copies under Sparkling Highs, so both places refer to one setting.
constexpr Element kSound[] = {
    sub(10242, 3, "Sound").fromMode(3),
    hr(10068, "Open sound"),
    real(465, kC, "Extra loudness - Airy highs multiplier - short", "LdAirSho", caps("Airy Highs short|%.2f"),
         range(0, 5, 10, 2), AT(s.clip.airyHighsShort)),
    real(466, kC, "Extra loudness - Airy highs multiplier - long", "LdAirLon", caps("Airy Highs long|%.2f"),
         range(0, 5, 10, 2), AT(s.clip.airyHighsLong)),
    real(467, kC, "Extra loudness - Airy highs detection - tone sensitivity", "LdAirSen",
         caps("Airy Highs tone sensitivity|%.2f"), range(0, 5, 10, 2), AT(s.clip.airyHighsToneSensitivity)),
    real(445, kC, "Extra loudness - Time spread - Short", "LdTimeSh", caps("Time spread Short|%.0f%%"),
         range(0, 0.5f, 1, 0).shown(100), AT(s.clip.timeSpreadShort)),
    real(446, kC, "Extra loudness - Time spread - Medium", "LdTimeMi", caps("Time spread Medium|%.0f%%"),
         range(0, 0.5f, 1, 0).shown(100), AT(s.clip.timeSpreadMedium)),
    newColumn(),
    hr(10066, "Artistic effects"),
    real(312, kC, "Extra loudness - Dirty Bass", "LdDisBs", caps("Dirty Bass|%.0f%%"),
         range(0, 5, 10, 0).shown(100), AT(s.clip.dirtyBass)),
    real(292, kC, "Extra loudness - Allow more distortion", "LdDisMi", caps("Dirty Mids|%.0f%%"),
         range(0, 2.5f, 5, 0).shown(100), AT(s.clip.dirtyMids)),
    real(411, kC, "Extra loudness - Allow more distortion - highs", "LdDisHi", caps("Dirty Highs|%.0f%%"),
         range(0, 1, 5, 0).shown(100), AT(s.clip.dirtyHighs)),
    toggle(548, kC, "Extra loudness - Allow more distortion - tone protection", "LdDisPr",
           caps("Protect tones|%s"), AT(s.clip.protectTones)),
    toggle(2518, kC, "Extra loudness - Allow more distortion - only for loud highs", "LdDisHi",
           caps("Only for loud highs|%s"), AT(s.clip.onlyForLoudHighs)),
    newColumn(),
    hr(10857, "Sparkling Highs"),
    toggle(3832, kC, "Extra loudness - Allow more distortion - Sparkling Highs", "LdDisSpr",
           caps("Sparkling Highs|%s"), AT(s.clip.sparklingHighs)),
    real(3833, kC, "Extra loudness - Allow more distortion - Sparkling Highs Multiplier", "LdDisSpM",
         caps("Strength|%.0f%%"), range(0, 2, 10, 0).shown(100), AT(s.clip.sparklingStrength)),
    real(3831, kC, "Extra loudness - Allow more distortion - Sparkling Highs Soft Focus", "LdDisSmS",
         caps("Soft focus|%.2f"), range(0, 1, 10, 2), AT(s.clip.sparklingHighsSoftFocus)),
    real(3829, kC, "Extra loudness - Allow more distortion - Sparkling Highs tone punch vs purity",
         "LdDisPur", caps("Punch (distorts tones)|%.2f"), range(0, 4, 50, 2), AT(s.clip.sparklingHighsPunch)),
    real(3830, kC, "Extra loudness - Allow more distortion - Sparkling Highs Highs Brilliance", "LdDisBig",
         caps("Highs Brilliance|%.1f"), range(0, 100, 1000, 1), AT(s.clip.sparklingHighsBrilliance)),
    copyOf(548),
    copyOf(2518),
    newColumn(2),
    hr(10606, "Controlled Distortion", 2),
    toggle(2584, kC, "Extra loudness - Controlled Distortion Enabled", "LdDisCo", caps("Enable|%s"),
           AT(s.clip.controlledDistortion))
        .main(),
    decibel(2585, kC, "Extra loudness - Controlled Distortion - Base", "LdDisCB",
            caps("Base level|%+.2f dB (%.0f%%)"), range(0, 2, 10, 0).ref(0).shown(100),
            AT(s.clip.controlledDistortionBase)),
    real(2586, kC, "Extra loudness - Controlled Distortion - IMD sensitivity", "LdDisCS",
         caps("IMD sensitivity|%.1f"), range(0, 30, 100, 1), AT(s.clip.imdSensitivity)),
    real(2587, kC, "Extra loudness - Controlled Distortion - IMD threshold", "LdDisCT",
         caps("IMD threshold|%.2f"), range(1, 5, 10, 2), AT(s.clip.imdThreshold)),
    // No stage reads the curve through a hand-over yet: no publish step.
    peq(2520, kC, "PER", "ClPEQ", caps("PER|"), 1, 0, AT(s.clip.perCurve)).width(200).height(350),
};

// Most cells repeat settings declared elsewhere, so ranges and bindings are to be changed there
// and only width, height and mode here. The three settings declared in this table are marked
// notStored and have the mode kNeverShown. Of these, 435 is bound to s.mpx.vezizorazeLevel, a
// fraction from 0 to 1 that reads as 0% to 100%. 2588 and 2589 have an empty binding and the
// constant 0, so no engine field stands behind them and switching them has nothing to write to.
// The analyzer copy 10521 gets its own size, 200 by 400, for this page.
constexpr Element kVezizoraze[] = {
    sub(10243, 3, "Vezizoraze FM", "Vezizoraze", "Tavrin FM"),
    hr(10069, "Vezizoraze (same as under FM Transmitter)"),
    copyOf(434),
    copyOf(3847),
    copyOf(2164).fromMode(2),
    hr(10607, "Vezizoraze CPU usage"),
    copyOf(2590),
    copyOf(3813),
    real(435, kC, "Extra loudness - Vezizoraze output level (if no MPX output)", "LdTavrLv",
         caps("Vezizoraze output level (if no MPX output)|%.1f%%"), range(0, 1, 1, 1).shown(100),
         AT(s.mpx.vezizorazeLevel))
        .notStored()
        .fromMode(kNeverShown),
    toggle(2588, kC, "Extra loudness - Vezizoraze - CPU - skip smoothing", "LdTavrSm",
           caps("Skip smoothing (less strict)|%s"), Binding{})
        .constant(0)
        .notStored()
        .fromMode(kNeverShown),
    toggle(2589, kC, "Extra loudness - Vezizoraze - CPU - faster smoothing", "LdTavrSF",
           caps("Sloppy smoothing (lower audio quality)|%s"), Binding{})
        .constant(0)
        .notStored()
        .fromMode(kNeverShown),
    newColumn(2),
    hr(11004, "RF spectrum analyzer", 2),
    copyOf(2168).fromMode(2),
    cellBreak().fromMode(2),
    copyOf(10521).width(200).height(400).fromMode(2),
};

// In the Distortion protection table, 395, 396 and 398 are integers over float fields, converted
// by lowerPagesInitial and lowerPagesMove through wholeSetting. For 395, with limits 0 and 400, an
// engine value of 119.7 shows as 119 and 450 shows as 400; a store writes the whole number back,
// so the fraction is lost. Display 10276 gets its pair of clipper bass records in
// lowerPagesCreate. The hooks find settings by id and not by their place in this array, but within
// a table the order of rows can matter, as it does for the curve in the Sound table.
constexpr Table kTables[] = {
    table("Advanced Clipper Pre-limiter", kPreLimiter),
    table("Advanced Clipper Bass", kBass),
    table("Advanced Clipper Highs", kHighs),
    table("Advanced Clipper CPU", kCpu),
    table("Advanced Clipper Distortion protection", kDistortion),
    table("Advanced Clipper Sound", kSound),
    table("Advanced Clipper Vezizoraze FM", kVezizoraze),
};

}  // namespace

// Hands out a view and not a copy: the span holds a pointer and a length. The array has static
// storage, so the view stays valid for the whole run, and its elements are const, so a caller that
// needs a changed row has to work on its own Element, as lowerPagesInitial does with its scratch.
std::span<const Table> clipperSubTables() {
    // The length comes from the array's type, so a table added to kTables is included without a
    // count to keep in step. The name is local to this file's unnamed namespace and does not clash
    // with the kTables behind clipperTables.
    return kTables;
}

}  // namespace brevant::catalogue
