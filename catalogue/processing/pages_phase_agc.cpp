// "Phase rotation" with "Phase Delay", and the "AGC" page with "General".
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Defines the phase rotation, phase delay and AGC pages as constexpr element arrays and returns
// them as one span. Controls reach their values in three ways: members of s for the settings,
// functions of e for the overall phase switch and the early-rotation switch, and hear() for the
// Hear switches. Keys such as "Enabled" and "Hear" repeat from block to block, so the section
// constants are what keeps them apart. Changing one of these strings changes the identity of every
// setting declared with it, even though no caption does.
constexpr const char* kPr = "Phase Rotator";
// Section for the phase delay page. Its title and captions say Phase Delay, so a search for the
// visible name won't lead to this string.
constexpr const char* kPe = "Phase Equalizer";
// Section for both the AGC page and its General sub-page. It reads "Pre Compressor" while the
// captions say AGC; the two are independent, and a caption can be reworded without touching the
// section.
constexpr const char* kAg = "Pre Compressor";

// The two frequencies are stored in Hz with a host scale of 44100, so the upper limit of 5000 Hz
// is a host value of about 0.113. Smoothness covers a narrow range, 0.9 to 1, and reads 90.0 to
// 100.0%; its one decimal stands for a stored step of 0.001. The low latency settings belong to
// s.phaseRotationIir, a different member from the s.phaseRotation that the other rotation settings
// use, so the two groups don't share values.
constexpr Element kPhaseRotation[] = {
    sub(10231, 1, "Phase rotation").fromMode(1),
    hr(11042, "General").fromMode(kNeverShown),
    // A switch of the core: the rotator and the phase delay run only while
    // it and their own switch are on.
    toggle(4102, kPr, "All Phase effects Enabled", "PhEnable", caps("All phase effects|%s"),
           AT(e.allPhaseEffects()))
        .main()
        .fromMode(kNeverShown),
    hr(10108, "General"),
    toggle(257, kPr, "Enabled", "PrEnable", caps("Phase Rotation|%s"), AT(s.phaseRotation.enabled)).main(),
    toggle(4095, kPr, "Hear", "PrHear", caps("Hear|%s"), AT(hear(s, HearSelection::kPhaseRotator)))
        .fromMode(1),
    toggle(2455, kPr, "As early as possible", "PrEarly", caps("At start of processing|%s", "At start|%s"),
           AT(e.phaseRotationEarly()))
        .deprecated(0)
        .fromMode(2),
    newColumn().fromMode(2),
    hr(10109, "Behavior").fromMode(2),
    real(258, kPr, "Start frequency", "PrFrq", caps("Start frequency|%4.f Hz"), range(0, 5000, 44100, 0),
         AT(s.phaseRotation.startHz))
        .fromMode(2),
    real(259, kPr, "Start speed", "PrSpd", caps("Initial speed|%4.f Hz"), range(0, 5000, 44100, 0),
         AT(s.phaseRotation.onsetHz))
        .fromMode(2),
    real(260, kPr, "Number of rotations", "PrRot", caps("Rotations|%.2f"), range(0, 8, 20, 2),
         AT(s.phaseRotation.amount))
        .fromMode(2),
    real(261, kPr, "Smoothness", "PrSmoot", caps("Smooth|%5.1f%%"), range(0.9f, 1, 1, 1).shown(100),
         AT(s.phaseRotation.smoothing))
        .fromMode(2),
    hr(10266, "Effect"),
    display(Kind::kPhaseRotator, 10253),
    newColumn().fromMode(3),
    hr(10110, "Low latency").fromMode(3),
    integer(332, kPr, "Low latency look back samples", "MbIBack", caps("Low Latency Look back|%d samples"), 0,
            400, 1000, AT(s.phaseRotationIir.lookback))
        .fromMode(3),
    integer(333, kPr, "Low latency look ahead samples", "MbIAhead",
            caps("Low Latency Look ahead (increases latency)|%d samples",
                 "Low Latency Look ahead (adds latency)|%d samples", "Low Latency Look ahead|%d samples"),
            0, 100, 1000, AT(s.phaseRotationIir.lookahead))
        .fromMode(3),
};

// The curve uses AT_CURVE, which names a publishDelayCurve() call along with the curve itself; a
// plain AT would name the storage alone and leave that step out. Lookahead runs to 2, or 200%,
// while its slope is a fraction up to 1. The slow FIR switch is a testing aid: notStored() keeps
// it out of the settings file and fromMode(4) keeps it off the page in lower modes.
constexpr Element kPhaseDelay[] = {
    sub(10507, 2, "Phase Delay").fromMode(2),
    newColumn(3),
    hr(10508, "Phase Delay Equalizer", 3),
    toggle(1894, kPe, "Enabled", "PhEqOn", caps("Phase Delay|%s"), AT(s.phaseEqualizer.enabled)).main(),
    toggle(4096, kPe, "Hear", "PdHear", caps("Hear|%s"), AT(hear(s, HearSelection::kPhaseEqualizer)))
        .fromMode(1),
    real(3016, kPe, "Lookahead", "PhLookA",
         caps("Lookahead (better quality, more latency)|%.0f%%", "Lookahead (Quality, Latency)|%.0f%%"),
         range(0, 2, 10, 0).shown(100), AT(s.phaseEqualizer.lookaheadAmount))
        .fromMode(2),
    real(3018, kPe, "Lookahead Slope", "PhLookA", caps("Lookahead Slope|%.0f%%"),
         range(0, 1, 10, 0).shown(100), AT(s.phaseEqualizer.fadeFraction))
        .width(50)
        .fromMode(2),
    toggle(3017, kPe, "Slow FIR (testing)", "PhSlow", caps("Slow FIR (testing)|%s"),
           AT(s.phaseEqualizer.directConvolution))
        .notStored()
        .width(50)
        .fromMode(4),
    cellBreak(),
    peq(1895, kPe, "PEQ", "PhEqPeq", caps("PEQ|"), 1, 0,
        AT_CURVE(s.phaseEqualizer.delayCurve, s.phaseEqualizer.publishDelayCurve()))
        .width(300)
        .height(400),
};

// Difference has an empty Binding, and constant(0), disabled() and notStored() go with that: there
// is no field that could hold or save a value. Drive starts at 1, so it can raise the level, up to
// 40 or about +32 dB, but not lower it. On the scale with 87100 as 0 dB, the target's limits of
// 1000 and 150000 come to about -38.8 and +4.7 dB. The mix and max controls share a line as 60 +
// 40. The three band meters take the index pairs 0-1, 2-3 and 4-5 of kAgcBands.
constexpr Element kAgc[] = {
    sub(10212, 1, "AGC").fromMode(1),
    hr(10134, "Main"),
    toggle(25, kAg, "Enabled", "AgEnable", caps("AGC|%s"), AT(s.inputAgc.enabled)).main(),
    toggle(26, kAg, "Difference", "AgDiff", caps("Difference|%s"), Binding{})
        .constant(0)
        .disabled()
        .notStored()
        .fromMode(1),
    toggle(4050, kAg, "Hear", "AgHear", caps("Hear|%s"), AT(hear(s, HearSelection::kInputAgc))).fromMode(1),
    decibel(4120, kAg, "Drive", "AgDrive", caps("Drive|%+.2f dB (%.1f%%)"), range(1, 40, 100, 1).shown(100),
            AT(s.inputAgc.drive)),
    // Levels on the AGC's amplitude scale, 87100 being 0 dB.
    decibel(27, kAg, "Maximum volume - Band 1", "AgTarget",
            caps("AGC Target output level|%+4.2f dB (%6.f)", "AGC Target|%+4.2f dB", "Target|%+4.2f dB"),
            range(1000, 150000, 327680, -1).crv(2).ref(87100), AT(s.inputAgc.target)),
    real(4005, kAg, "Ratio", "AgRat", caps("Ratio|%.2f : 1"), range(1, 1000, 10000, 1).crv(5),
         AT(s.inputAgc.ratio))
        .fromMode(1),
    toggle(4006, kAg, "Ratio DB style", "AgRatDb", caps("DB style|%s"), AT(s.inputAgc.ratioDbStyle))
        .fromMode(1),
    real(4116, kAg, "Window", "AgWin", caps("Window|%.1f dB"), range(0, 5, 20, 1), AT(s.inputAgc.windowDb))
        .fromMode(1),
    newColumn(),
    hr(10613, "Matrix").fromMode(3),
    toggle(2608, kAg, "Matrix mode", "AgMatrix", caps("Matrix mode (L+R / L-R)|%s"), AT(s.inputAgc.matrix))
        .fromMode(3),
    real(2609, kAg, "Matrix mode stereo reduction", "AgMatSte", caps("Reduce stereo|%.0f%%"),
         range(0, 1, 1, -1).shown(100), AT(s.inputAgc.matrixReduce))
        .fromMode(3),
    real(2610, kAg, "Matrix mode L+R to L-R channel mix", "AgMatStM", caps("L+R to L-R channel mix|%.0f%%"),
         range(0, 1, 1, -1).shown(100), AT(s.inputAgc.matrixMix))
        .width(60)
        .fromMode(3),
    toggle(2611, kAg, "Matrix mode channel max instead of channel mix", "AgMatSMx",
           caps("Max instead of Mix|%s", "Max not Mix|%s", "Max|%s"), AT(s.inputAgc.matrixMax))
        .width(40)
        .fromMode(3),
    newColumn().fromMode(3),
    hr(10058, "Current levels"),
    display(Kind::kDisplayTwo, 10635, meter(HistoryArray::kAgcLevelsA, 0, 1, 0, 0, 0, 9)),
    display(Kind::kDisplayTwo, 10641, meter(HistoryArray::kAgcLevelsB, 0, 1, 0, 0, 0, 9)),
    display(Kind::kDisplayTwo, 10035, meter(HistoryArray::kAgcBands, 0, 1, 36, 0, 0, 9)),
    display(Kind::kDisplayTwo, 10036, meter(HistoryArray::kAgcBands, 2, 3, 36, 0, 0, 9)),
    display(Kind::kDisplayTwo, 10037, meter(HistoryArray::kAgcBands, 4, 5, 36, 0, 0, 9)),
};

// Two decibel conventions meet on this page. The gate uses reference 87100, so a stored 8710 reads
// -20 dB. The jump threshold, jump slope and voice allowance use reference 0 and store the amount
// above 1: a threshold of 0 reads 0 dB, 1 reads about 6.02 dB because 1 + 1 = 2, and the voice
// limit of 0.3 reads about 2.28 dB. Copying a range from one kind to the other without its ref()
// would change what the stored number means.
constexpr Element kGeneral[] = {
    sub(10213, 2, "General").fromMode(1),
    hr(10059, "Gate"),
    toggle(330, kAg, "Gating based on volume before Pre Amp", "AgGateBf",
           caps("Gating based on volume before Pre Amp|%s", "Gating Before Pre Amp|%s"),
           AT(s.inputAgc.gateBeforePreAmp)),
    decibel(274, kAg, "Gating level", "AgGate", caps("Gating level|%+5.2f dB (%7.f)", "Gate|%5.2f dB"),
            range(0, 1000000, 1000000, -2).crv(2).ref(87100), AT(s.inputAgc.gate)),
    hr(10060, "Spikes").fromMode(1),
    // Reference 0: the dB value is that of 1 + value.
    decibel(432, kAg, "Level jump protection threshold", "AgJmpTr",
            caps("Sudden volume jump protection: Threshold|%5.2f dB (%4.2f)", "Jump threshold|%5.2f dB"),
            range(0, 5, 10, 2).ref(0), AT(s.inputAgc.jumpThreshold))
        .fromMode(1),
    decibel(433, kAg, "Level jump protection threshold width", "AgJmpSt",
            caps("Sudden volume jump protection: Slope size|%5.2f dB (%4.2f)", "Jump slope|%5.2f dB"),
            range(0, 2.5f, 10, 2).ref(0), AT(s.inputAgc.jumpSlope))
        .fromMode(1),
    hr(10135, "Behavior"),
    decibel(444, kAg, "Allow louder female voices", "AgLoudVo",
            caps("Allow louder female voices|%4.2f dB (%4.2f)", "Loud voices|%4.2f dB"),
            range(0, 0.3f, 1, 2).ref(0), AT(s.inputAgc.louderVoices)),
    newColumn(),
    hr(10136, "ITU-BS.1770").fromMode(2),
    toggle(276, kAg, "Use ITU-BS.1770 Head", "Ag1770Hd",
           caps("ITU-BS.1770 Head correction|%s", "ITU1770 Head|%s"), AT(s.inputAgc.bs1770Head))
        .fromMode(2),
    toggle(337, kAg, "Use ITU-BS.1770 Bass", "Ag1770Bs",
           caps("ITU-BS.1770 Bass correction|%s", "ITU1770 Bass|%s"), AT(s.inputAgc.bs1770Bass))
        .fromMode(2),
    hr(10137, "BS412").fromMode(2),
    toggle(431, kAg, "Prepare for BS412", "AgBS412",
           caps("Prepare for BS412 if BS412 limiter enabled|%s", "Prepare for BS412|%s"),
           AT(s.inputAgc.bs412Prepare))
        .fromMode(2),
    hr(10138, "Misc").fromMode(3),
    real(350, kAg, "Startup input level", "AgStart", caps("Startup input level|%+3.f%%", "Start lvl|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.inputAgc.startupLevel))
        .fromMode(3),
    // Host scale 10 keeps the host value of 0..10 inside 0..1.
    real(338, kAg, "Minimum attack speed near top", "AgUpPush",
         caps("Up push strength near minimum reduction|x%3.1f", "Up push|x%3.1f"), range(0, 10, 10, 1),
         AT(s.inputAgc.upPush))
        .fromMode(3),
};

// The order pairs each level 1 page with the level 2 page below it: Phase Delay follows Phase
// rotation, and General follows AGC. Since "General" doesn't name its parent, moving it would
// place it under a different page.
constexpr Table kTables[] = {
    table("Phase rotation", kPhaseRotation),
    table("Phase Delay", kPhaseDelay),
    table("AGC", kAgc),
    table("General", kGeneral),
};

}  // namespace

// Single access point for both page groups, the phase pages first and then the AGC pages, in the
// order of kTables.
std::span<const Table> phaseAgcTables() {
    // Converts the array to a span without copying; the length follows from the number of entries
    // in kTables.
    return kTables;
}

}  // namespace brevant::catalogue
