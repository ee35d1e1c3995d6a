// "Declipper" with its sub-pages Input, Restoration, Detection, Veil and the
// three snapshot display pages.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Describes the declipper's settings, switches and waveform displays as constexpr arrays of
// Element, one array per page, and hands them out as a span of Table. A setting ties a section, a
// key, a host name, captions and a range to a member of s.declip through AT. Copies on the Input
// page and links between displays refer to other elements by numeric id alone, so an id has to
// change in all those places together. kDc is the section given with the keys on these pages.
constexpr const char* kDc = "Declipper";

// Step size reduction shares its captions with the dequantizer's.
constexpr Caps kStepReductionCaps =
    caps("Step size reduction (higher = better hiss restoration; increases CPU load)|%3.f%%",
         "Hiss IMD restoration quality (very high CPU load near 100%%)|%3.f%%",
         "Hiss IMD restoration quality (greatly increases CPU load)|%3.f%%");

// The Hear switch differs from the other controls here: it binds through hear(s,
// HearSelection::kDeclipper) and not to a member of s.declip, so it can't be treated as one more
// declipper field. The title and Hear set fromMode(1), while the Enabled switch and the level
// display set no mode of their own.
constexpr Element kDeclipper[] = {
    sub(10194, 1, "Declipper").fromMode(1),
    hr(10149, "General"),
    toggle(351, kDc, "Enabled", "DcEnable", caps("Declipper|%s"), AT(s.declip.enabled)).main(),
    toggle(4044, kDc, "Hear", "DcHear", caps("Hear|%s"), AT(hear(s, HearSelection::kDeclipper))).fromMode(1),
    display(Kind::kDisplayTwo, 10262, meter(HistoryArray::kDeclipperLevels, 0, 1, 0, 1, 1, 5)),
};

// Ranges hold stored values and shown() multiplies them for the caption. With shown(180) a tilt of
// -0.5 to 0.5 reads -90.0 to 90.0 deg, and the largest adjustment of 1 reads 180.0 deg, the whole
// distance between those ends. The MP3 margin is a linear factor shown two ways: 0.5 reads about
// -6.02 dB and 50%. The copies at the end repeat the left input and analysis displays that kBoth
// declares, 10395 and 10396, at a smaller size; without those two declarations the copies have no
// source.
constexpr Element kInput[] = {
    sub(10197, 2, "Input").fromMode(1),
    hr(10151, "Input Type").fromMode(1),
    toggle(356, kDc, "Analog input", "DcAnalog", caps("Input is analog or resampled|%s"),
           AT(s.declip.analogInput))
        .fromMode(1),
    hr(10152, "Input MP3").fromMode(1),
    toggle(1546, kDc, "MP3 input", "DcMp3", caps("Input can be compressed (MP3 etc.)|%s"),
           AT(s.declip.mp3Input))
        .fromMode(1),
    integer(353, kDc, "MP3 number of samples", "DcMp3Smp", caps("MP3 dirty area|%d samples"), 0, 100, 100,
            AT(s.declip.mp3DirtySamples))
        .width(50)
        .fromMode(2),
    decibel(352, kDc, "MP3 margin", "DcMp3Mar",
            caps("MP3 ignore samples near clipping if above|%+.2f dB (%.0f%%)"), range(0, 1, 1, 0).shown(100),
            AT(s.declip.mp3Margin))
        .width(50)
        .fromMode(2),
    hr(10150, "Input Tilt").fromMode(1),
    toggle(367, kDc, "Tilt level detection enabled", "DcTiltOn", caps("Tilt detection|%s"),
           AT(s.declip.tiltDetection))
        .main()
        .fromMode(1),
    toggle(363, kDc, "Only declip if tilt can be determined", "DcChkTil",
           caps("Stop declipping if tilt not detectable|%s", "No declipping if no tilt|%s"),
           AT(s.declip.stopIfNoTilt))
        .fromMode(2),
    // Tilts are fractions of a half turn, shown in degrees.
    real(366, kDc, "Tilt default level", "DcTilDef", caps("Default tilt|%.1f deg"),
         range(-0.5f, 0.5f, 2, 1).shown(180), AT(s.declip.tiltDefault))
        .fromMode(2),
    real(368, kDc, "Tilt minimum level", "DcTilMin", caps("Lowest tilt|%.1f deg"),
         range(-0.5f, 0.5f, 2, 1).shown(180), AT(s.declip.tiltMin))
        .fromMode(2),
    real(369, kDc, "Tilt maximum level", "DcTilMax", caps("Highest tilt|%.1f deg"),
         range(-0.5f, 0.5f, 2, 1).shown(180), AT(s.declip.tiltMax))
        .fromMode(2),
    real(375, kDc, "Tilt maximum adjustment per measurement", "DcTilMov",
         caps("Max tilt adjustment per measurement|%.1f deg"), range(0, 1, 1, 1).shown(180),
         AT(s.declip.tiltMaxStep))
        .fromMode(2),
    newColumn(),
    hr(10407, "Input and detilted"),
    copyOf(10395).width(100).height(275),
    copyOf(10396).width(100).height(275),
};

// Stored and shown numbers differ by the shown() factor: quality is stored as 1 to 40 and reads
// 0.1 to 4.0, step reduction stops at 0.98 and so reads at most 98%, and a distortion of 0.01 to
// 0.25 reads 1 to 25%. The restored peak can't be set below 1, which is 0 dB or 100%; its top
// value of 10 is +20 dB or 1000%. The column break has the same fromMode(2) as the peak settings
// it introduces, so they appear together. Display 10405 has -1 as its link and stands alone.
constexpr Element kRestoration[] = {
    sub(10199, 2, "Restoration").fromMode(1),
    hr(10155, "CPU usage").fromMode(1),
    real(354, kDc, "Quality", "DcQual",
         caps("Quality / Precision (increases CPU load)|%3.1f", "Quality|%3.1f"),
         range(1, 40, 100, 1).shown(0.1f), AT(s.declip.quality))
        .fromMode(1),
    real(355, kDc, "Reduction precision", "DcStepRd", kStepReductionCaps, range(0, 0.98f, 1, 0).shown(100),
         AT(s.declip.stepReduction))
        .fromMode(1),
    real(358, kDc, "Maximum expected distortion level", "DcMaxDis",
         caps("Max. input distortion (increases CPU load)|%5.2f%%", "Max distortion|%5.2f%%"),
         range(0.01f, 0.25f, 1, 2).shown(100), AT(s.declip.maxDistortion))
        .fromMode(1),
    newColumn().fromMode(2),
    hr(10153, "Peak restoration").fromMode(2),
    toggle(365, kDc, "Do not allow restored peaks to be lower than clipped signal", "DcForHi",
           caps("Force restored samples to be higher than original|%s", "Force higher|%s"),
           AT(s.declip.forceHigher))
        .fromMode(2),
    decibel(357, kDc, "Maximum restored peak", "DcMaxPk",
            caps("Maximum restored peak level|%.1f dB (%3.f%%)", "Max peak|%.1f dB (%3.f%%)"),
            range(1, 10, 25, 0).shown(100), AT(s.declip.maxRestoredPeak))
        .fromMode(2),
    hr(10154, "Output"),
    dcWave(10405, 0, Trace::kOutput, Trace::kNone, Trace::kNone, -1, 0, 0, 1).width(100).height(300),
};

// A threshold of width 120 and its toggle of width 80 add up to 200 and fill one line of the two
// columns. The first threshold has no toggle, so newLine() keeps the next one from moving up
// beside it. The margins are fractions shown as percentages, but the two ignorePercent settings
// have no shown() factor: they are stored as percentages already, so 0.25 means 0.25%, not 25%.
// The peak and texture increase limits may exceed 1, up to 3 (300%) and 2 (200%).
constexpr Element kDetection[] = {
    sub(10200, 2, "Detection").fromMode(2),
    newColumn(2),
    hr(10156, "Clipping detection", 2),
    real(386, kDc, "Do not reconstruct if reconstructed signal resembles original - threshold", "DcIncStr",
         caps("Stop declipping if peaks did not increase above|%3.f%%", "Peaks must increase above|%3.f%%"),
         range(0, 3, 32, 0).shown(100), AT(s.declip.peakIncreaseMin)),
    real(387, kDc, "Do not reconstruct if reconstructed signal resembles original - texture threshold",
         "DcIncTxt",
         caps("Stop declipping if texture did not increase above|%3.f%%",
              "Texture must increase above|%3.f%%"),
         range(0, 2, 32, 0).shown(100), AT(s.declip.textureIncreaseMin)),
    newLine(),
    real(359, kDc, "Definitely clipped if below (relative)", "DcMarDef",
         caps("Sample definitely clipped if above|%3.f%%", "Definitely clipped|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.declip.definitelyClipped))
        .width(120),
    newLine(),
    real(360, kDc, "Probably clipped if below (relative)", "DcMarLik",
         caps("Sample probably clipped if above|%3.f%%", "Probably clipped above|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.declip.likelyClipped))
        .width(120),
    toggle(376, kDc, "Dynamically increase probably clipped level", "DcDynLik",
           caps("Dynamically increase probably clipped level|%s"), AT(s.declip.dynamicLikely))
        .width(80),
    newLine(),
    real(361, kDc, "Maybe clipped if below (relative)", "DcMarMay",
         caps("Sample possibly clipped if above|%3.f%%", "Possibly clipped above|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.declip.possiblyClipped))
        .width(120),
    toggle(377, kDc, "Dynamically increase maybe clipped level", "DcDynMay",
           caps("Dynamically increase possibly clipped level|%s"), AT(s.declip.dynamicPossibly))
        .width(80),
    newLine(),
    // An absolute level on the 16-bit sample scale.
    real(362, kDc, "Not clipped if below (absolute)", "DcNotBel",
         caps("Sample not clipped if below|%.0f", "Never clipped below|%.0f"), range(0, 32768, 32768, 0),
         AT(s.declip.neverClippedBelow)),
    real(364, kDc, "Clipping straight line margin", "DcStrMar",
         caps("Maximum deviation from straight line|%3.f%%", "Straight line|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.declip.straightLineMargin)),
    newLine(),
    toggle(381, kDc, "Clipped if below short term margin Enabled", "DcShoMOn",
           caps("Sample not clipped if surrounding higher peaks|%s", "No higher peaks|%s"),
           AT(s.declip.noHigherPeaks)),
    real(380, kDc, "Clipped if below short term margin", "DcShoMar",
         caps("Maximum surrounding higher peaks size|%3.f%%", "Higher peaks margin|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.declip.higherPeaksSize)),
    newLine(),
    real(373, kDc, "Amount of peak samples to remove - long term", "DcLMIgnL",
         caps("Peak level measurement: Long term: Ignore loudest|%4.2f%%", "Ignore loudest (long)|%4.2f%%"),
         range(0, 1, 1, 2), AT(s.declip.ignorePercentLong)),
    real(374, kDc, "Amount of peak samples to remove - short term", "DcLMIgnS",
         caps("Peak level measurement: Short term: Ignore loudest|%4.2f%%", "Ignore loudest (short)|%4.2f%%"),
         range(0, 1, 1, 2), AT(s.declip.ignorePercentShort)),
    newLine(),
    choice(371, kDc, "Declip if (type)", "DcIfType", caps("Declip if|%s"), kDeclipCondition, 10,
           AT(s.declip.declipIfType)),
    decibel(372, kDc, "Declip if type 4 long term margin", "DcIfMar",
            caps("Long term vs short term margin|%+.2f dB (%.0f%%)"), range(0, 1, 1, 0).shown(100),
            AT(s.declip.longShortMargin)),
    newLine(),
    toggle(370, kDc, "Only declip if clipping histogram spike is symmetrical", "DcChkSym",
           caps("Only detect clipping if noise above and below line is symmetrical|%s",
                "Only detect symmetrical histogram clipping|%s"),
           AT(s.declip.symmetricOnly)),
};

// The speeds and the time are stored in the units they are shown in, without a shown() factor.
// Dividing by the host scale of 64 keeps the host value inside 0..1: 20 dB/ms becomes 0.3125 and
// 10 ms becomes 0.15625. The margin is a linear fraction instead, where 1 reads 0 dB and 0.1 reads
// -20 dB or 10%. Display 10404 shows the three analysis traces of channel 0 and is linked to no
// other display.
constexpr Element kVeil[] = {
    sub(10201, 2, "Veil").fromMode(2),
    hr(10157, "Veil"),
    real(382, kDc, "Veil normal down speed (dB/ms)", "DcVeiNDw", caps("Veil base elasticity|%.2f (dB/ms)"),
         range(0, 20, 64, 2), AT(s.declip.veilBaseElasticity)),
    real(383, kDc, "Veil after spike down speed (dB/ms)", "DcVeiSDw",
         caps("Veil spike elasticity|%.2f (dB/ms)"), range(0, 20, 64, 2), AT(s.declip.veilSpikeElasticity)),
    real(384, kDc, "Veil speed drop time reduction time after spike (ms)", "DcVeiS2N",
         caps("Veil spike to normal time|%.2f ms"), range(0, 10, 64, 2), AT(s.declip.veilSpikeToNormal)),
    decibel(385, kDc, "Veil margin", "DcVeiMar",
            caps("Clipped if distance to veil is below|%+.2f dB (%.0f%%)"), range(0, 1, 1, 0).shown(100),
            AT(s.declip.veilMargin)),
    newColumn(),
    hr(10163, "Display (Left)"),
    dcWave(10404, 0, Trace::kAnalysisA, Trace::kAnalysisB, Trace::kAnalysisC, -1, 1, 0, 0)
        .width(100)
        .height(450),
};

// Each group: input display, analysis display and output display, the last
// two linked to the first.
constexpr Element kLeftHorizontal[] = {
    sub(10202, 2, "Display (L, hor)"),
    newColumn(9),
    hr(10159, "Display (Left)", 9),
    dcWave(10392, 0, Trace::kInput, Trace::kNone, Trace::kNone, -1, 0, 0, 1).width(300).height(1200),
    dcWave(10393, 0, Trace::kAnalysisA, Trace::kAnalysisB, Trace::kAnalysisC, 10392, 1, 0, 1)
        .width(300)
        .height(1200),
    dcWave(10394, 0, Trace::kOutput, Trace::kNone, Trace::kNone, 10392, 0, 0, 1).width(300).height(1200),
};

// Right-channel counterpart of kLeftHorizontal. The second argument of dcWave is 1 for this
// channel, and the link target is 10398, this page's own input display. Three displays of width
// 300 stand side by side across the nine columns, 3 * 300 = 900. Ids, channel and link targets
// have to be changed as a set: with a link of 10392 a display here would be tied to the left
// page's input display.
constexpr Element kRightHorizontal[] = {
    sub(10204, 3, "Display (R, hor)"),
    newColumn(9),
    hr(10161, "Display (Right)", 9),
    dcWave(10398, 1, Trace::kInput, Trace::kNone, Trace::kNone, -1, 0, 0, 1).width(300).height(1200),
    dcWave(10399, 1, Trace::kAnalysisA, Trace::kAnalysisB, Trace::kAnalysisC, 10398, 1, 0, 1)
        .width(300)
        .height(1200),
    dcWave(10400, 1, Trace::kOutput, Trace::kNone, Trace::kNone, 10398, 0, 0, 1).width(300).height(1200),
};

// Both channels, all linked to 10395.
constexpr Element kBoth[] = {
    sub(10203, 3, "Display (L+R)"),
    newColumn(9),
    hr(10160, "Display (Left)", 9),
    dcWave(10395, 0, Trace::kInput, Trace::kNone, Trace::kNone, -1, 0, 0, 0).width(900).height(648),
    dcWave(10396, 0, Trace::kAnalysisA, Trace::kAnalysisB, Trace::kAnalysisC, 10395, 1, 0, 0)
        .width(900)
        .height(648),
    dcWave(10397, 0, Trace::kOutput, Trace::kNone, Trace::kNone, 10395, 0, 0, 1).width(900).height(1200),
    newColumn(9),
    hr(10162, "Display (Right)", 9),
    dcWave(10401, 1, Trace::kInput, Trace::kNone, Trace::kNone, 10395, 0, 0, 0).width(900).height(648),
    dcWave(10402, 1, Trace::kAnalysisA, Trace::kAnalysisB, Trace::kAnalysisC, 10395, 1, 0, 0)
        .width(900)
        .height(648),
    dcWave(10403, 1, Trace::kOutput, Trace::kNone, Trace::kNone, 10395, 0, 0, 1).width(900).height(1200),
};

// Page order matters, because sub() gives a level but names no parent. The level 2 pages follow
// the level 1 Declipper page, and the two level 3 display pages come right after the level 2 page
// "Display (L, hor)". Each title repeats the caption of the sub() that opens its array. A page
// that isn't listed here can't be reached through declipperTables().
constexpr Table kTables[] = {
    table("Declipper", kDeclipper),
    table("Input", kInput),
    table("Restoration", kRestoration),
    table("Detection", kDetection),
    table("Veil", kVeil),
    table("Display (L, hor)", kLeftHorizontal),
    table("Display (R, hor)", kRightHorizontal),
    table("Display (L+R)", kBoth),
};

}  // namespace

// The way to these pages from outside, since the unnamed namespace hides kTables and the element
// arrays. That same hiding lets other files use the name kTables for their own lists without a
// clash.
std::span<const Table> declipperTables() {
    // The span takes its length from the array type, so a new entry in kTables needs no count to
    // be updated here. Nothing is copied: kTables has static storage duration, which keeps the
    // returned view valid after the call.
    return kTables;
}

}  // namespace brevant::catalogue
