// SCA channels, the multiplex power limiter, Vezizoraze and composite
// clipping, and the AM transmitter: the end of the plug-in's and the console
// program's configuration pages.
#include "catalogue/configuration/config_pages_common.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Section of the SCA settings; it differs from the page title, which is "SCA" or "SCA (HAM)"
// depending on the flavour.
constexpr const char* kSide = "Side Channels";
// Section of the BS412 page, but also of the composite clipping and multipath stereo settings
// further down. A section is part of a setting's name and says nothing about the page it appears
// on.
constexpr const char* kBs = "BS412";
// Section of the Vezizoraze settings, which share a table with composite clipping settings filed
// under kBs.
constexpr const char* kCommon = "Common";
constexpr const char* kAm = "AM Transmitter";
// The flavours that solo() leaves out. The two masks must stay disjoint, because the SCA table
// defines the same numbers once under each of them.
constexpr uint16_t kNotSolo = kInConsole | kInPlugin;

// A display of the multiplex power limiter: its two bytes, numbers 300 and 9.0.
constexpr Element bs412(int32_t id, uint8_t first, uint8_t second, int16_t height) {
    // The same general display kind as the FM page's stage displays; the row constant in extra
    // marks it as belonging to the power limiter.
    Element e = display(Kind::kDisplayOne, id);
    e.extra = kBs412Row;
    // The calls below pass 0 and 1 for the peak level display, and 1 and 0 for the two power
    // displays. The two numbers are bytes of the element's display part, not a value the user can
    // set.
    e.display.option = first;
    e.display.maxMode = second;
    return e.height(height);
}

// Numbering starts at 1, so a value of zero matches no entry. The value is also one more than the
// array position: "Hilbert" is 4 but stands at index 3.
constexpr EnumOption kSidebandTypes[] = {
    {1, "Standard", "Standard", 0, 0},
    {2, "Optimal", "Probably Optimal", 0, 0},
    {3, "Steep Optimal", "Steep Optimal", 0, 0},
    {4, "Hilbert", "Extreme (pure Hilbert) - Bad!", 0, 0},
};
// The side on which the AM limiter may let peaks grow; setting 2172 binds the number to
// asymmetryDirection, so the order of meaning, 0 for top and 1 for bottom, must hold there too.
constexpr EnumOption kDirections[] = {{0, "Top", "Top", 0, 0}, {1, "Bottom", "Bottom", 0, 0}};

// The stand-alone program shows the SCA page from "Expert" up, the others only
// in "Extreme Tweaker".
#define SCA_ENTRY(e) inFlavours((e).fromMode(4), kNotSolo), solo((e).fromMode(3))

// Each SCA_ENTRY becomes two array elements with the same number, one per flavour group, so its
// argument is expanded twice and must be a single call; commas are fine inside its parentheses but
// not outside them. The macro adds fromMode() itself. The two frequencies stand outside it with
// fromMode(4) for all flavours: in Expert the stand-alone program shows the channel switches and
// volumes but not the frequencies. Volumes are held in percent, 0 to 20. The lowpass is 200 wide,
// twice a normal row, to match newColumn(2).
constexpr Element kSca[] = {
    inFlavours(sub(10247, 2, "SCA (HAM)").fromMode(4), kNotSolo),
    solo(sub(10247, 2, "SCA").fromMode(3)),
    SCA_ENTRY(newColumn(2)),
    inFlavours(hr(10074, "SCA (HAM Radio)", 2).fromMode(4), kNotSolo),
    solo(hr(10074, "SCA", 2).fromMode(3)),
    SCA_ENTRY(
        toggle(501, kSide, "Channel 1 Enabled", "FmSca1En", caps("SCA Channel 1 Enabled|%s"), CV(v.scaOn[0]))
            .main()),
    SCA_ENTRY(
        toggle(503, kSide, "Channel 2 Enabled", "FmSca2En", caps("SCA Channel 2 Enabled|%s"), CV(v.scaOn[1]))
            .main()),
    SCA_ENTRY(real(502, kSide, "Channel 1 Volume", "FmSca1Vo", caps("SCA Channel 1 Volume|%.2f%%"),
                   range(0, 20, 100, 2), CV(v.scaLevel[0]))
                  .notResettable()),
    SCA_ENTRY(real(504, kSide, "Channel 2 Volume", "FmSca2Vo", caps("SCA Channel 2 Volume|%.2f%%"),
                   range(0, 20, 100, 2), CV(v.scaLevel[1]))
                  .notResettable()),
    real(2797, kSide, "Channel 1 Frequency", "FmSca1Fr", caps("SCA Channel 1 Frequency|%.0f Hz"),
         range(0, 96000, 192000, 0), CV(v.scaHz[0]))
        .notResettable()
        .fromMode(4),
    real(2798, kSide, "Channel 2 Frequency", "FmSca2Fr", caps("SCA Channel 2 Frequency|%.0f Hz"),
         range(0, 96000, 192000, 0), CV(v.scaHz[1]))
        .notResettable()
        .fromMode(4),
    SCA_ENTRY(real(505, kSide, "Lowpass frequency", "FmScaLow", caps("SCA channels lowpass|%.0f Hz"),
                   range(0, 22050, 22050, 0), CV(v.scaLowpassHz))
                  .notResettable()
                  .width(200)),
};

#undef SCA_ENTRY

// Two pages in one table: the sub() at level 3 opens "Details" below the level 2 page, and the
// elements after it belong there. Settings such as 424 and 426 are shown by copyOf() and have
// their definition elsewhere, so their ranges and bindings can't be changed here. Display 10256 is
// the other way round: defined here 250 high and copied at 100 on the FM page. The headroom is
// held as a positive number and its minus sign is part of the caption, so 0.3 reads "-0.30 dB".
constexpr Element kBs412[] = {
    sub(10249, 2, "BS412"),
    hr(10115, "General"),
    toggle(422, kBs, "Enabled", "B412On", caps("BS412|%s"), AT(s.mpx.bs412Enabled)).main(),
    hr(10116, "Input signal strength"),
    copyOf(424),
    hr(10270, "MPX output peak levels"),
    bs412(10255, 0, 1, 200),
    newColumn(1),
    hr(10117, "Target level"),
    real(425, kBs, "Target maximum level (dB)", "B412Tar",
         caps("Target maximum level (60 s)|%+.2f dB", "Target|%+.2f dB"), range(-3, 7, 20, 2),
         AT(s.bs412.targetMaxLevelDb)),
    real(454, kBs, "Max MPX deviation", "B412Dev", caps("Max MPX deviation|%.1f kHz", "MPX dev|%.1f kHz"),
         range(37.5f, 75, 100, 1), AT(s.bs412.maxDeviationKhz)),
    hr(10271, "MPX output power"),
    bs412(10256, 1, 0, 250),
    sub(10250, 3, "Details"),
    newColumn(1),
    hr(10118, "Compressor"),
    copyOf(426),
    copyOf(450),
    copyOf(451),
    copyOf(452),
    hr(10272, "MPX output power"),
    bs412(10257, 1, 0, 250),
    newColumn(1),
    hr(10119, "Slow response limiter"),
    copyOf(430),
    copyOf(427),
    copyOf(428),
    copyOf(429),
    copyOf(3951).fromMode(3),
    hr(10120, "Headroom"),
    real(453, kBs, "Headroom", "B412Head", caps("Headroom|-%.2f dB"), range(0, 0.5f, 1, 2),
         AT(s.bs412.headroomDb)),
};

// The first settings are defined with kNeverShown and appear on the page through the copyOf()
// lines after the heading, where a copy can take its own mode: 3847 shows from mode 3, while 434
// shows in all modes. Change range, key or binding in the definition, and place or visibility in
// the copy. 2168 and 10521 come from the FM page; the analyser is enlarged here to 200 wide and
// 400 high. Neighbours of width 50 with the same mode, such as 2169 and 2170, form one row.
// Factors are held around 1: a clip level of 1.5 is shown as 150%.
constexpr Element kClipping[] = {
    sub(10425, 2, "Vezizoraze", "Tavrin"),
    toggle(434, kCommon, "Extra loudness - Vezizoraze enabled", "LdTavrin",
           caps("ITU-R SM.1268 (Vezizoraze, improves reception)|%s", "ITU-R SM.1268 (Vezizoraze)|%s",
                "Vezizoraze|%s"),
           AT(s.mpx.vezizorazeEnabled))
        .main()
        .fromMode(kNeverShown),
    toggle(3847, kCommon, "Extra loudness - Vezizoraze enabled even if not using composite clipping",
           "LdTavrFo",
           caps("Force Vezizoraze even if not using Composite Clipping (bad for audio)|%s",
                "Force Vezizoraze even if not using Composite Clipping|%s",
                "Force Vezizoraze non-Composite Clipping|%s"),
           AT(s.mpx.vezizorazeAlways))
        .deprecated()
        .fromMode(kNeverShown),
    decibel(2164, kCommon, "Extra loudness - Vezizoraze - Allow some overshoots", "TavrLoos",
            caps("Allow small overshoots (improves audio)|%.2f dB", "Allow small overshoots|%.2f dB"),
            range(1, 2, 10, 2), AT(s.clip.vezizorazeOvershoot))
        .fromMode(kNeverShown),
    integer(2590, kCommon, "Extra loudness - Vezizoraze - CPU - audio quality", "LdTavrAQ",
            caps("Strictness (CPU)|%d"), 0, 3, 10, AT(s.clip.vezizorazeStrictness))
        .fromMode(kNeverShown),
    real(3813, kCommon, "Extra loudness - Vezizoraze - CPU - use area", "LdTavrUA",
         caps("Use area (CPU)|%.0f%%"), range(0.5f, 1, 10, 0).shown(100), AT(s.clip.vezizorazeUseArea))
        .fromMode(kNeverShown),
    hr(10426, "Vezizoraze (requires Advanced Clipper)"),
    copyOf(434),
    copyOf(3847).fromMode(3),
    copyOf(435),
    copyOf(2164).fromMode(2),
    hr(10608, "Vezizoraze CPU usage"),
    copyOf(2590),
    copyOf(3813),
    newColumn(2),
    hr(10523, "RF spectrum analyzer", 2),
    copyOf(2168).fromMode(2),
    cellBreak().fromMode(2),
    copyAt(10521, 200).height(400).fromMode(2),
    sub(10519, 2, "Composite Clipping", "Clipping"),
    hr(10517, "Composite clipping (requires Advanced Clipper)"),
    toggle(2151, kBs, "Use composite clipping", "COMPOS", caps("COMPOSITE CLIPPER|%s"),
           AT(s.mpx.compositeClipping))
        .main(),
    decibel(2160, kBs, "Compposite clipping - Extra loudness", "LdValCom",
            caps("Extra Composite clipper drive (Extra Composite Loudness)|%+.2f dB (%.2fx)"),
            range(1, 1.2f, 2, 2), AT(s.mpx.compositeLoudness))
        .fromMode(2),
    toggle(3822, kBs, "Extra loudness - Jorv's CPU load trick", "LdMQJorv",
           caps("Jorv's clipper efficiency modification|%s", "Jorv's efficiency mod|%s"),
           AT(s.clip.efficiencyMode))
        .deprecated(),
    integer(3823, kBs, "Composite clipping - Extra loudness - Jorv's clipping strictness", "LdQualCo",
            caps("Composite clipping Strictness (Jorv) (CPU)|%d", "Composite Strictness (Jorv)|%d"), 0, 10,
            50, AT(s.clip.efficiencyStrictness))
        .width(50)
        .fromMode(1),
    integer(3825, kBs, "Composite clipping - Extra loudness - Jorv's clipping Upsample quality", "LdQualUp",
            caps("True Peak precision (Jorv) (CPU)|%d", "True Peak (Jorv)|%d"), 1, 12, 50,
            AT(s.clip.truePeakPrecision))
        .width(50)
        .fromMode(1),
    integer(2161, kBs, "Composite clipping - Extra loudness - Clipping strictness", "LdQualCo",
            caps("Composite clipping Strictness (CPU)|%d", "Composite Strictness|%d"), 0, 20, 50,
            AT(s.clip.compositeClippingStrictness))
        .deprecated()
        .fromMode(1),
    toggle(2169, kBs, "Composite clipper - Clip demodulated peaks", "COMPLimP",
           caps("Clip demodulated peaks|%s", "Clip demod peaks|%s"), AT(s.clip.clipDemodulatedPeaks))
        .width(50)
        .fromMode(2),
    decibel(2170, kBs, "Compposite clipping - Clip demodulated peaks at", "COMPLimV",
            caps("Clip demodulated at|%+.2f dB (%.0f%%)", "Clip demod at|%+.2f dB (%.0f%%)",
                 "Clip at|%+.2f dB (%.0f%%)"),
            range(1, 1.5f, 2, 0).shown(100), AT(s.clip.clipDemodulatedAt))
        .width(50)
        .fromMode(2),
    toggle(2152, kBs, "Composite clipping - Not for low frequencies", "COMPOST",
           caps("Also composite clip low frequencies (CPU!)|%s", "Also low freqs (CPU!)|%s"),
           AT(s.clip.compositeAlsoLows))
        .width(50)
        .fromMode(3),
    toggle(
        2158, kBs, "Composite clipping - Use oversampling during pre-clipping", "COMPMpPO",
        caps("Oversampled pre-clipping (CPU!)|%s", "Oversampled pre-clip (CPU!)|%s", "HQ Pre-clip (CPU!)|%s"),
        AT(s.clip.oversampledPreClipping))
        .width(50)
        .fromMode(3),
    toggle(2153, kBs, "Composite clipping - Single Side Band mode", "COMPOSSB",
           caps("Single Side Band (SSB)|%s", "SSB|%s"), AT(s.mpx.singleSideband))
        .width(50)
        .fromMode(2),
    choice(2156, kBs, "Composite clipper - Single sideband type", "COMPSSBT", caps("Type|%s"), kSidebandTypes,
           16, AT(s.mpx.singleSidebandType))
        .width(50)
        .fromMode(3),
    toggle(2154, kBs, "Composite clipping - Multipath clipper", "COMPMpOn", caps("Multipath clipper|%s"),
           AT(s.mpx.multipathClipper))
        .width(50)
        .fromMode(2),
    real(2155, kBs, "Multipath clipper - level", "COMPMp", caps("Level|%.0f%%"), range(1, 2, 5, 0).shown(100),
         AT(s.mpx.multipathLevel))
        .width(50)
        .fromMode(2),
    newColumn(1).fromMode(2),
    hr(11033, "\"Rules are there to be broken\" - Louder!").fromMode(2),
    toggle(4014, kBs, "Composite clipping - Allow L-R asymmetry", "COMPQ",
           caps("Allow L-R spectrum asymmetry if louder (may deteriorate reception)|%s",
                "Allow L-R asymmetry if louder|%s", "Allow L-R asymmetry|%s"),
           AT(s.clip.allowLrAsymmetry))
        .fromMode(2),
    integer(4015, kBs, "Composite clipping - Allow L-R asymmetry - Extra steps", "COMPQSt",
            caps("Extra steps (more CPU)|%d"), 0, 6, 50, AT(s.clip.asymmetryExtraSteps))
        .fromMode(2),
    real(4017, kBs, "Composite clipping - Allow L-R asymmetry - Maximum level", "COMPQLvl",
         caps("Maximum asymmetry|%.0f%%"), range(0, 1, 2, 0).shown(100), AT(s.clip.maximumAsymmetry))
        .fromMode(3),
    hr(11028, "Multipath Stereo Phase Difference Remover").fromMode(1),
    toggle(4001, kBs, "Multipath Stereo Enabled", "MPImagEn", caps("Multipath Stereo enabled|%s"),
           AT(s.multipathStereo.imageEnabled))
        .main(),
    toggle(4002, kBs, "Multipath Stereo Difference", "MPImDiff",
           caps("Multipath Stereo Difference|%s", "Difference|%s"), AT(s.multipathStereo.imageDifference))
        .fromMode(1),
    real(4003, kBs, "Normal phase difference below", "MpImagF1",
         caps("Normal phase difference below|%.0f Hz", "Normal phase diff below|%.0f Hz",
              "Normal below|%.0f Hz"),
         range(0, 24000, 3840000, 0), AT(s.multipathStereo.fullPhaseBelow))
        .fromMode(2),
    real(4004, kBs, "No phase difference above", "MpImagF1", caps("No phase difference above|%.0f Hz"),
         range(0, 24000, 3840000, 0), AT(s.multipathStereo.noPhaseAbove))
        .fromMode(2),
};

// A level 1 page, beside the FM transmitter rather than below it. Most elements start at mode 1,
// so the page is empty of settings in Simple mode. The bindings go to the engine settings through
// AT(), except 2790, which extends the asymmetry to FM and is a CV() value. Strength 1 to 2 is
// shown as 100% to 200%. The headroom is a volume factor from 0.5 to 1, where 1 means no
// reduction; as an amplitude, 0.5 is about -6.0 dB (50%). The DC offset is a copy of 262, which is
// defined elsewhere.
constexpr Element kAmPage[] = {
    sub(10525, 1, "AM Transmitter"),
    hr(10524, "AM Transmitter").fromMode(1),
    toggle(2787, kAm, "AM Enabled", "AmOn", caps("AM Transmitter|%s"), AT(s.am.enabled)).main().fromMode(1),
    toggle(2862, kAm, "AM lowpass enabled", "AmLowPEn", caps("Lowpass|%s"), AT(s.outputFilter.amLowpassOn))
        .width(40)
        .fromMode(1),
    real(2863, kAm, "AM lowpass frequency", "AmLowP", caps("Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"),
         range(0, 15000, 3840000, 0), AT(s.outputFilter.amLowpassHz))
        .width(60)
        .fromMode(1),
    hr(10645, "AM Pre-emphasis").fromMode(1),
    toggle(2788, kAm, "AM modified 75us Pre-emphasis", "AmPreemp",
           caps("NRSC Modified 75 \xB5s AM Standard Preemphasis (US)|%s",
                "NRSC 75 \xB5s AM Standard Preemphasis (US)|%s", "NRSC AM Preemphasis (US)|%s"),
           AT(s.am.preEmphasis))
        .fromMode(1),
    toggle(2789, kAm, "Pre-emphasized AM output", "AmPreOut", caps("Pre-emphasize output|%s"),
           AT(s.am.preEmphasizedOutput))
        .fromMode(1),
    hr(10662, "AM Stereo").fromMode(1),
    toggle(2791, kAm, "AM mono output", "AmStereo", caps("AM Downmix to mono|%s", "AM Mono|%s"),
           AT(s.am.monoOutput))
        .fromMode(1),
    toggle(2792, kAm, "AM Stereo C-QUAM", "AmStereo",
           caps("AM Stereo (C-QUAM) clipping/limiting|%s", "AM Stereo (C-QUAM)|%s", "AM Stereo|%s"),
           AT(s.am.stereoCquam))
        .fromMode(1),
    newColumn(1).fromMode(2),
    hr(10644, "AM asymmetry").fromMode(1),
    toggle(2171, kAm, "Asymmetry Enabled", "AmAsymOn",
           caps("AM asymmetric limiting and clipping|%s", "AM asymmetric lim/clip|%s", "AM asymmetric|%s"),
           AT(s.am.asymmetryOn))
        .fromMode(1),
    choice(2172, kAm, "Asymmetry Direction", "AmAsymDr",
           caps("Allow bigger peaks to|%s", "Bigger peaks to|%s", "To|%s"), kDirections, 2,
           AT(s.am.asymmetryDirection))
        .fromMode(1),
    real(2173, kAm, "Asymmetry Strength", "AmAsymSt", caps("Asymmetry Strength|%.0f %%"),
         range(1, 2, 3, 0).shown(100), AT(s.am.asymmetryStrength))
        .fromMode(2),
    decibel(2786, kAm, "Volume reduction for asymmetry headroom", "AmAsymHd",
            caps("Volume reduction for asymmetry headroom|%+.1f dB (%.0f%%)",
                 "Asymmetry headroom|%+.1f dB (%.0f%%)"),
            range(0.5f, 1, 1, 0).shown(100), AT(s.am.asymmetryHeadroom))
        .deprecated()
        .fromMode(2),
    toggle(2790, kAm, "Asymmetry also for FM", "AmAsymFM",
           caps("Use asymmetry settings also for FM (Experimental)|%s",
                "Use asymmetry settings for FM (Experimental)|%s", "Also for FM (Experimental)|%s"),
           CV(v.asymmetryAlsoFm))
        .fromMode(3),
    hr(10129, "DC offset").fromMode(2),
    copyOf(262).fromMode(2),
};

// The order keeps the page levels in step: SCA, BS412 and the clipping pages open at level 2, and
// the AM transmitter goes back to level 1. Putting the AM table earlier would place the level 2
// pages after it below AM instead of below FM.
constexpr Table kTables[] = {
    table("SCA", kSca),
    table("BS412", kBs412),
    table("Vezizoraze and composite clipping", kClipping),
    table("AM Transmitter", kAmPage),
};

}  // namespace

// The array converts to the span with its length, so a table added above is passed on without a
// change here.
std::span<const Table> mpxTables() {
    return kTables;
}

}  // namespace brevant::catalogue
