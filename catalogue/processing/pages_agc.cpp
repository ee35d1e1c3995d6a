// AGC sub-pages "Bands", "Band links", "Side chain", "Power Bass" and
// "Bass AGC (Old)".
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Group text of the settings in the first four tables.
constexpr const char* kAg = "Pre Compressor";
// The old bass AGC has a group of its own because key texts repeat: 256 and 344 share "Remove
// remaining peaks above (relative to maximum volume)", and only the group tells them apart.
constexpr const char* kAb = "Pre Compressor Bass";

// Speeds shown in dB per second per 6 dB at the base rate.
constexpr Range kAttackSpeed = range(0, 1, 1, -1).crv(20).shown(381735);
// The engine's value is 0..1 and the factor only scales what is displayed: 0.001 reads as about
// 37.28. Like the other two ranges here, it serves both the band grid and the old bass AGC page,
// so a change moves both.
constexpr Range kDecaySpeed = range(0, 1, 1, 1).crv(10).shown(37279.5625f);
// Stored as a ratio of 1..5 and displayed as 100..500 %. With host scale 10 the host sees
// 0.1..0.5.
constexpr Range kPeaksAbove = range(1, 5, 10, 0).shown(100);

// One speed setting of the band grid: host name and key take the grid row,
// the captions the band group's label ("1+2" in row 1, "3" in row 3).
constexpr Element gridSpeed(int32_t id, const char* key, const char* host, Caps c, Range r, Binding b,
                            int16_t row, const char* label) {
    // Only key and host name are number patterns; the caption takes the label, since "1+2" is no
    // number. Row 3 with label "3" gives the key "Attack speed - Band 3", the host name "AgUp_B03"
    // and the caption "Band 3 upspeed|%7.5f dB/sec/6 dB". The doubled %% in the caption survives
    // this first formatting and leaves a single % for the value. The row is not the array index:
    // row 3 binds speed entry 2.
    return real(id, kAg, key, host, c, r, b).patterns(kKeyPattern | kHostPattern, row, 0).captionText(label);
}

// Entry order is the layout. Three setting cells come first in a row, and the empty() entries hold
// those places where a row has no settings, so that the displays stay in line; dropping one would
// shift the rest of its row. The key of 378 counts peak ceilings, so its "band 2" belongs to the
// row of band 3. The cellBreak shares the minimum mode of the settings around it. 2593 and 2594
// are also listed by id in the layout pass rules, so a new id has to be entered there too.
constexpr Element kBands[] = {
    sub(10214, 2, "Bands").fromMode(1),
    newColumn(5),
    hr(10139, "Bands"),
    integer(254, kAg, "Number of AGC bands", "AgBands", caps("Bands|%d"), 1, 3, 10, AT(s.inputAgc.bands)),
    newLine(0),
    hr(10140, "Bands", 5),
    // Row 0: no settings, the two level displays.
    empty(),
    empty(),
    empty(),
    copyOf(10641).width(50),
    copyOf(10635).width(50),
    newLine(0),
    // Row 1: bands 1+2 (speed entry 1, first peak ceiling).
    gridSpeed(29, "Attack speed - Band %d", "AgUp_B%02d",
              caps("Band %s upspeed|%%7.5f dB/sec/6 dB", "Up%s|%%5.7f dB/sec/6 dB"), kAttackSpeed,
              AT(s.inputAgc.upSpeed[1]), 1, "1+2"),
    gridSpeed(31, "Decay speed - Band %d", "AgDn_B%02d",
              caps("Band %s downspeed|%%7.5f dB/sec/6 dB", "Down%s|%%7.5f dB/sec/6 dB"), kDecaySpeed,
              AT(s.inputAgc.downSpeed[1]), 1, "1+2"),
    real(256, kAg, "Remove remaining peaks above (relative to maximum volume)", "AgRmPA1",
         caps("Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"), kPeaksAbove,
         AT(s.inputAgc.peakCeiling1)),
    copyOf(10035),
    newLine(0),
    // Row 2: the band 2 display only.
    empty(),
    empty(),
    empty(),
    copyOf(10036),
    newLine(0),
    // Row 3: band 3 (speed entry 2, second peak ceiling).
    gridSpeed(30, "Attack speed - Band %d", "AgUp_B%02d",
              caps("Band %s upspeed|%%7.5f dB/sec/6 dB", "Up%s|%%5.7f dB/sec/6 dB"), kAttackSpeed,
              AT(s.inputAgc.upSpeed[2]), 3, "3"),
    gridSpeed(32, "Decay speed - Band %d", "AgDn_B%02d",
              caps("Band %s downspeed|%%7.5f dB/sec/6 dB", "Down%s|%%7.5f dB/sec/6 dB"), kDecaySpeed,
              AT(s.inputAgc.downSpeed[2]), 3, "3"),
    real(378, kAg, "Remove remaining peaks above (relative to maximum volume) - band 2", "AgRmPA2",
         caps("Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"), kPeaksAbove,
         AT(s.inputAgc.peakCeiling2)),
    copyOf(10037),
    newLine(0),
    empty(),
    empty(),
    empty(),
    hr(10610, "Compatibility & behavior").hooked(Hook::kImprovedHeading),
    toggle(2593, kAg, "Improved Release", "AgImpRel", caps("Improved Release|%s"),
           AT(s.inputAgc.improvedRelease))
        .deprecated(0)
        .fromMode(2),
    cellBreak().fromMode(2),
    // Host scale 16384: every block size has a host value inside 0..1.
    choice(2594, kAg, "AGC block size", "AgBLat", caps("Block size|%s"), kAgcBlockSize, 16384,
           AT(s.inputAgc.blockSize))
        .deprecated()
        .fromMode(2),
};

// The minimum mode is given once, on the page entry. The four band ratios start at 0.01, displayed
// as 1 %, and so cannot reach zero, while channel separation may go down to 0. Host values are the
// ratio divided by the scale: the ceiling of 10 for highs, with scale 100, arrives as 0.1 and is
// displayed as 1000 %.
constexpr Element kBandLinks[] = {
    sub(10215, 2, "Band links").fromMode(2),
    hr(10061, "Stereo"),
    real(277, kAg, "Channel separation", "AgChSep", caps("Channel separation|%+3.f%%", "Separation|%3.f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.inputAgc.channelSeparation)),
    // A switch over a number the AGC keeps: not 0 is on.
    toggle(339, kAg, "Remove remaining peaks in mono", "AgRmPMo",
           caps("Combine remove remaining peaks channels|%s", "Remove peaks mono|%s"),
           AT(s.inputAgc.peaksInMono)),
    hr(10062, "Band links"),
    real(255, kAg, "Relative expected volume of highs", "AgRelHi",
         caps("Raise band 2 output level above band 1 if its volume drops below|%3.f%%", "Raise 2|%3.f%%"),
         range(0.01f, 1, 1, 0).shown(100), AT(s.inputAgc.highsTarget)),
    real(270, kAg, "Relative maximum volume of highs", "AgRelMHi",
         caps("But never raise band 2 more than this above band 1|%4.f%%", "Max raise 2|%4.f%%"),
         range(0.01f, 10, 100, 0).shown(100), AT(s.inputAgc.highsCeiling)),
    real(291, kAg, "Lock bass to band 2 strength", "AgBasLcS",
         caps("Keep band 1 at band 2 level if it stays less than this above band 2|%3.f%%",
              "Lock 2 to 1 below|%3.f%%"),
         range(0.01f, 5, 10, 0).shown(100), AT(s.inputAgc.bassLock)),
    real(271, kAg, "Relative maximum volume of very highs", "AgReVHi",
         caps("Reduce band 3 further if its volume gets above|%3.f%%", "Reduce 3 above|%3.f%%"),
         range(0.01f, 1, 1, 0).shown(100), AT(s.inputAgc.veryHighsTarget)),
};

// The curve uses AT_CURVE because a change to the record also has to be published to the audio
// path; plain AT carries no publish call, which is enough for the on switch. Both bindings go
// through the sideChain pointer, so it must be set before they are evaluated. 276 and 337 are
// copies of elements defined in another table, and have to follow if those ids change.
constexpr Element kSideChain[] = {
    sub(10479, 2, "Side chain").fromMode(2),
    newColumn(3),
    hr(10486, "Side chain", 3),
    toggle(1547, kAg, "Peq On", "AgPeqOn", caps("PEQ Sidechain|%s", "PEQ|%s"),
           AT(s.inputAgc.sideChain->curveOn)),
    copyOf(276).fromMode(2),
    copyOf(337).fromMode(2),
    cellBreak(),
    peq(1548, kAg, "PEQ", "AgPEQ", caps("PEQ|"), 0, 0,
        AT_CURVE(s.inputAgc.sideChain->curve, s.inputAgc.sideChain->publishCurve()))
        .width(300)
        .height(400),
};

// Bass and highs fill one column each, with the main switches open to every mode, the offsets and
// limits from mode 1 and the filter settings from mode 3. Difference exists once, as 2745: the
// second column holds a copy, so both columns work on the same separateDifference field. The
// maximum extras are stored as factors, where 1 means 0 dB and 8 is the top. 2732 has an empty
// binding: it keeps its id and host name, but stays at the constant 0, disabled and not stored.
constexpr Element kPowerBass[] = {
    sub(10633, 2, "Power Bass"),
    newColumn(),
    hr(10634, "Power Bass"),
    toggle(2728, kAg, "New style bass AGC", "AgSepBOn", caps("Power Bass|%s", "Bass|%s"),
           AT(s.inputAgc.powerBass))
        .main(),
    toggle(2745, kAg, "New style bass AGC - Difference", "AgSepBDf", caps("Difference|%s", "Diff|%s"),
           AT(s.inputAgc.separateDifference))
        .fromMode(1),
    decibel(2747, kAg, "New style bass AGC - extra bass offset", "AgSepOff",
            caps("Ignore lowest|%.1f dB (%.0f%%)", "Ignore|%.1f dB"), range(0, 1, 10, 0).shown(100).ref(0),
            AT(s.inputAgc.bassOffset))
        .fromMode(1),
    decibel(2731, kAg, "New style bass AGC - maximum extra bass", "AgSepBXL",
            caps("Maximum extra bass|%.1f dB (x%.1f)", "Maximum bass|%.1f dB"), range(1, 8, 100, 1),
            AT(s.inputAgc.maxExtraBass))
        .fromMode(1),
    real(2729, kAg, "New style bass AGC - bass frequency", "AgSepBFr", caps("Bass frequency|%.0f Hz"),
         range(20, 200, 1000, 0), AT(s.inputAgc.bassFrequency))
        .fromMode(3),
    real(2730, kAg, "New style bass AGC - bass slope", "AgSepBFS",
         caps("Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"), range(3, 24, 100, 1),
         AT(s.inputAgc.bassSlope))
        .fromMode(3),
    real(2754, kAg, "New style bass AGC - increase release speed", "AgSepBIR", caps("Boost release|%.1f"),
         range(1, 100, 100, 1).crv(3), AT(s.inputAgc.bassRelease))
        .fromMode(3),
    toggle(2732, kAg, "New style bass AGC - Ignore side chain", "AgSepBAg",
           caps("Ignore side chain|%s", "No side chain|%s"), Binding{})
        .constant(0)
        .disabled()
        .notStored()
        .fromMode(3),
    newColumn(),
    hr(10640, "Power Highs"),
    toggle(2748, kAg, "New style highs AGC", "AHSepHOn", caps("Power Highs|%s", "Highs|%s"),
           AT(s.inputAgc.powerHighs))
        .main(),
    copyOf(2745).fromMode(1),
    decibel(2749, kAg, "New style highs AGC - extra highs offset", "AHSepOff",
            caps("Ignore lowest|%.1f dB (%.0f%%)", "Ignore|%.1f dB"), range(0, 3, 10, 0).shown(100).ref(0),
            AT(s.inputAgc.highsOffset))
        .fromMode(1),
    decibel(2750, kAg, "New style highs AGC - maximum extra highs", "AHSepHXL",
            caps("Maximum extra highs|%.1f dB (x%.1f)", "Maximum highs|%.1f dB"), range(1, 8, 100, 1),
            AT(s.inputAgc.maxExtraHighs))
        .fromMode(1),
    // Host scale 20000: the host value of 1..20 kHz stays inside 0..1.
    real(2751, kAg, "New style highs AGC - highs frequency", "AHSepHFr", caps("Highs frequency|%.0f Hz"),
         range(1000, 20000, 20000, 0), AT(s.inputAgc.highsFrequency))
        .fromMode(3),
    real(2752, kAg, "New style highs AGC - highs slope", "AHSepHFS",
         caps("Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"), range(3, 24, 100, 1),
         AT(s.inputAgc.highsSlope))
        .fromMode(3),
    real(2753, kAg, "New style highs AGC - increase release speed", "AgSepHIR", caps("Boost release|%.1f"),
         range(1, 100, 100, 1).crv(3), AT(s.inputAgc.highsRelease))
        .fromMode(3),
};

// Its values are in s.bassAgc, apart from the inputAgc settings of the other pages. The layout
// pass ties page 10217 to switch 340: with deprecated settings hidden, the page still appears
// while 340 is on and active, so a bass AGC in use can be reached and turned off. Both ids are
// written out in that rule and must be changed together with it.
constexpr Element kBassAgc[] = {
    sub(10217, 2, "Bass AGC (Old)").hooked(Hook::kBassAgcPage).fromMode(2),
    hr(10141, "General"),
    toggle(340, kAb, "Enabled", "AbEnab", caps("Bass AGC (old)|%s"), AT(s.bassAgc.enabled)).main(),
    hr(10142, "Target level"),
    decibel(341, kAb, "Maximum relative volume", "AbRelMax",
            caps("Target output level|%+4.2f dB (%.2fx)", "Target|%+4.2f dB"), range(0, 2, 10, 2),
            AT(s.bassAgc.relativeTarget)),
    display(Kind::kDisplayTwo, 10278, meter(HistoryArray::kBassAgcLevels, 0, 1, 36, 0, 0, 9)),
    newColumn(),
    hr(10143, "Compression"),
    real(342, kAb, "Attack speed", "AbUp", caps("Upspeed|%7.5f"), kAttackSpeed, AT(s.bassAgc.upSpeed)),
    real(343, kAb, "Decay speed", "AbDn", caps("Downspeed|%7.5f"), kDecaySpeed, AT(s.bassAgc.downSpeed)),
    real(344, kAb, "Remove remaining peaks above (relative to maximum volume)", "AbRmPA",
         caps("Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"), kPeaksAbove,
         AT(s.bassAgc.peakCeiling)),
};

// A new page needs an entry here to reach the caller. The names match the titles in the tables'
// sub() entries, so rename both together.
constexpr Table kTables[] = {
    table("Bands", kBands),          table("Band links", kBandLinks),   table("Side chain", kSideChain),
    table("Power Bass", kPowerBass), table("Bass AGC (Old)", kBassAgc),
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and the
// caller frees nothing. Its length comes from the array, and an added table needs no count to be
// adjusted.
std::span<const Table> agcTables() {
    return kTables;
}

}  // namespace brevant::catalogue
