// "Ravodud Urudezor" and its seven band pages.  Every band table has nine
// rows whatever the band count; the layout pass makes the rows beyond the
// count inactive.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Builds the main page and the band pages from row templates that loop() repeats for b = 0 to 8.
// Within a row, b picks the band in the bindings, and patterns() puts the band number into keys
// and, where asked, into host names and captions. Frequency, display and monitor are declared once
// and repeated on the band pages as copies by id. The nine-band limit is spread over the band
// count range, the loops, the only() limits and the ids, so these have to change together.
constexpr const char* kRu = "Ravodud Urudezor 2";

// One overview line per band, with the meter at width 65 and the monitor switch at 35 filling the
// column. The monitor array is indexed up to 8 whatever the band count is, so it needs nine
// entries. These are the source elements of kDisplayCopy and kMonitorCopy.
constexpr Element kOverviewBand[] = {
    display(Kind::kDisplayTwo, 10865, strided(meter(HistoryArray::kRavodudBands, 0, 9, 0, 0, 1, 20), 1, 1))
        .width(65)
        .enabled(),
    toggle(2194, kRu, "Monitor", "MbMonito", caps("Monitor|%s", "Mon|%s", "M|%s"),
           AT(s.ravodudUrudezor.monitor[static_cast<size_t>(b)]))
        .main()
        .notStored()
        .width(35)
        .enabled(),
};

// widthByMode gives the width below mode 2 and then the one from mode 2 on. Enabled, Difference
// and Hear go from 100, 50 and 50, which take two lines, to 50, 25 and 25 on one line. The band
// count runs from 1 to 9, matching the loops over 0 to 8, and with its host scale of 32 it becomes
// 0.03125 to 0.28125.
constexpr Element kMain[] = {
    sub(10555, 1, "Ravodud Urudezor", "Rav. Urudezor", "Dynamics").fromMode(1),
    hr(10556, "Main"),
    toggle(2176, kRu, "Enabled", "Mb3Enab", caps("Ravodud Urudezor|%s"), AT(s.ravodudUrudezor.enabled))
        .main()
        .widthByMode(ModeRule::kMode2Up, 100, 50),
    toggle(2177, kRu, "Difference", "NDDiff", caps("Difference|%s"),
           AT(s.ravodudUrudezor.differenceListening))
        .widthByMode(ModeRule::kMode2Up, 50, 25)
        .fromMode(1),
    toggle(4049, kRu, "Hear", "NDHear", caps("Hear|%s"), AT(hear(s, HearSelection::kRavodudUrudezor)))
        .widthByMode(ModeRule::kMode2Up, 50, 25)
        .fromMode(1),
    real(2517, kRu, "Global multiplier", "XpMultTt", caps("Effect strength|x%.2f", "Strength|x%.2f"),
         range(0, 4, 10, 2).crv(2), AT(s.ravodudUrudezor.globalMultiplier))
        .fromMode(1),
    hr(10557, "Bands").fromMode(2),
    integer(2178, kRu, "Number of bands", "Mb3Bands", caps("Bands|%d"), 1, 9, 32,
            AT(s.ravodudUrudezor.bandCount))
        .followUp(2)
        .fromMode(2),
    hr(10558, "Band coupling").fromMode(2),
    real(2179, kRu, "Band coupling", "Mb3Coup",
         caps("Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.ravodudUrudezor.coupling))
        .fromMode(2),
    real(2180, kRu, "Band coupling - First band freedom", "Mb3LoLo",
         caps("Low Freedom|%.0f%%", "Lo Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.ravodudUrudezor.firstFreedom))
        .width(50)
        .fromMode(2),
    real(2181, kRu, "Band coupling - Last band freedom", "Mb3LoHi",
         caps("High Freedom|%.0f%%", "Hi Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.ravodudUrudezor.lastFreedom))
        .width(50)
        .fromMode(2),
    hr(10559, "Flat frequency response").fromMode(2),
    toggle(2758, kRu, "Flat band tops", "NDFlatTp", caps("Flat band tops|%s", "Flat tops|%s"),
           AT(s.ravodudUrudezor.flatTops))
        .width(50)
        .fromMode(2),
    real(2182, kRu, "Flat frequency response", "Mb3Flat",
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.ravodudUrudezor.flatness))
        .width(50)
        .fromMode(2),
    // Still a host parameter that presets set, but never in a settings file.
    toggle(2769, kRu, "Flat band tops - Protect weird shapes", "Mb3FlatPr", caps("Protect|%s", "Prot|%s"),
           AT(s.ravodudUrudezor.protectShapes))
        .disabled()
        .notStored()
        .fromMode(2),
    // Hidden mirror of the band count, kept by the mode rules.
    integer(10569, kRu, "", "", caps(""), 0, 0, 0, Binding{})
        .fixed(0)
        .notStored()
        .hooked(Hook::kBandCountMirror)
        .fromMode(kNeverShown),
    newColumn(),
    hr(10600, "Overview"),
    loop(kOverviewBand, 0, 8),
};

// The common band row: an invisible copy of the band's frequency, the page's
// settings, the band's display and monitor switch, a cell break.
constexpr Element kFrequencyCopy = copyOf(2204).clickable(false).width(0).spacing(54);
// Refers to the display declared in kOverviewBand. Together with kMonitorCopy it takes 65 + 35 =
// 100, so the pair counts as one column in the headings.
constexpr Element kDisplayCopy = copyOf(10865).width(65).enabled();
// Copy of the monitor switch from kOverviewBand, so a band can be monitored from the page where it
// is being adjusted.
constexpr Element kMonitorCopy = copyOf(2194).notStored().width(35).enabled();
// The two last tables use full-width cells (their headings count 5 and 6 columns).
constexpr Element kDisplayCopyWide = copyOf(10865).width(100).enabled();
// At width 100 this no longer shares a column with the display, which is why the wide pages count
// one column more for the pair.
constexpr Element kMonitorCopyWide = copyOf(2194).notStored().width(100).enabled();
// Ends the band's line, so that the next pass of the loop starts with its frequency copy on a new
// one.
constexpr Element kRowEnd = cellBreak().enabled();

// Ids of successive settings are ten apart, 2264 and 2274, which leaves room for the nine bands of
// each. Dynamics Detection appears from mode 2 on, so the row has two visible columns below that
// mode and three from it.
constexpr Element kStrengthRow[] = {
    kFrequencyCopy,
    real(2264, kRu, "Multiplier - band %d", "XpMult", caps("Effect strength|x%.2f", "Strength|x%.2f"),
         range(0.25f, 4, 100, 2).crv(2), AT(rurBand(s, b).transientAmount))
        .patterns(kKeyPattern),
    real(2274, kRu, "Dynamics Detection - band %d", "XpDetct", caps("Dynamics Detection|%.2f"),
         range(-0.25f, 0.25f, 2, 2), AT(rurBand(s, b).expansionOffset))
        .patterns(kKeyPattern)
        .fromMode(2),
    kDisplayCopy,
    kMonitorCopy,
    kRowEnd,
};

// columnByMode follows the row: 2 columns below mode 2, for strength and the display pair, and 3
// once Dynamics Detection appears. The spacing of 54 equals that of kFrequencyCopy.
constexpr Element kStrength[] = {
    sub(10570, 2, "Strength").fromMode(1),
    newColumn(3).spacing(54).columnByMode(ModeRule::kMode2Up, 2, 3),
    hr(10573, "Strength", 3).spacing(54).columnByMode(ModeRule::kMode2Up, 2, 3),
    loop(kStrengthRow, 0, 8),
};

// Follow speed needs its six decimals, as the lowest value of 0.000001 would read as zero with
// fewer. Subtract is stored as a positive number and the minus sign is part of the caption: a
// stored 1.5 reads -1.50.
constexpr Element kBoostRow[] = {
    kFrequencyCopy,
    real(2434, kRu, "Follow speed - band %d", "XpFoll", caps("Follow speed|%.6f"),
         range(0.000001f, 0.0001f, 1, 6).crv(3), AT(rurBand(s, b).trackerSpeed))
        .patterns(kKeyPattern),
    real(2404, kRu, "New method Multiply - band %d", "XpSmR", caps("Multiply|x%.2f"),
         range(0.25f, 4, 10, 2).crv(1.25f), AT(rurBand(s, b).levelRatioWeight))
        .patterns(kKeyPattern),
    real(2414, kRu, "New method Subtract - band %d", "XpSmR", caps("Subtract|-%.2f"),
         range(0, 4, 10, 2).crv(2), AT(rurBand(s, b).levelRatioOffset))
        .patterns(kKeyPattern),
    real(2424, kRu, "New method Max - band %d", "XpSmR", caps("Maximum boost|%.0f%%"),
         range(0, 4, 10, 0).shown(100), AT(rurBand(s, b).maxBoost))
        .patterns(kKeyPattern),
    kDisplayCopy,
    kMonitorCopy,
    kRowEnd,
};

// Five columns: the four settings of kBoostRow plus one for the display and monitor pair. A
// setting added to the row has to raise both counts.
constexpr Element kBoost[] = {
    sub(10598, 2, "Initial boost").fromMode(2),
    newColumn(5).spacing(54).fromMode(2),
    hr(10599, "Initial detection - Boosts sounds above average level", 5).spacing(54).fromMode(2),
    loop(kBoostRow, 0, 8),
};

// As in kBoostRow, the minus sign of Subtract is caption text before a positive stored value.
// Spike removal is a linear ratio shown both ways: 1 reads 0.0 dB (x1.0), and 10 reads 20.0 dB
// (x10.0).
constexpr Element kPunchRow[] = {
    kFrequencyCopy,
    toggle(2314, kRu, "Use Punch detection - band %d", "Si2Diff", caps("Filter Punch|%s", "Punch|%s"),
           AT(rurBand(s, b).transientWeighting))
        .patterns(kKeyPattern),
    real(2324, kRu, "Punch Multiplier - band %d", "XpRsLMul", caps("Multiply|x%.2f"), range(0.5f, 2, 10, 2),
         AT(rurBand(s, b).transientGain))
        .patterns(kKeyPattern),
    real(2334, kRu, "Punch Subtract - band %d", "XpRsLMul", caps("Subtract|-%.2f"), range(0, 2, 10, 2).crv(2),
         AT(rurBand(s, b).transientOffset))
        .patterns(kKeyPattern),
    inverse(2344, kRu, "Punch rise time - band %d", "XpRsLMul", caps("Rise Time|%.4f s (%.0fHz)"),
            range(0.0001f, 0.03f, 1, 4).ref(0.5f), AT(rurBand(s, b).transientSpan))
        .patterns(kKeyPattern),
    real(2354, kRu, "Punch spread time multiplier - band %d", "XpRsLMul", caps("Spread Time|x%.1f s"),
         range(1, 5, 10, 1), AT(rurBand(s, b).holdFactor))
        .patterns(kKeyPattern),
    decibel(2444, kRu, "Punch big spike removal - band %d", "XpRsLMul",
            caps("Reduce for jump above|%.1f dB (x%.1f)", "Reduce above|%.1f dB (x%.1f)"),
            range(1, 10, 100, 1), AT(rurBand(s, b).transientLimit))
        .patterns(kKeyPattern),
    kDisplayCopy,
    kMonitorCopy,
    kRowEnd,
};

// Seven columns: six punch settings and the shared display and monitor column.
constexpr Element kPunch[] = {
    sub(10571, 2, "Punch filter").fromMode(2),
    newColumn(7).spacing(54).fromMode(2),
    hr(10574, "Punch filter - Removes non-punch boosts from Initial boost", 7).spacing(54).fromMode(2),
    loop(kPunchRow, 0, 8),
};

// Both speeds are stored directly in dB/ms, so the captions need no shown() factor. The fadeout
// range lies lower than the rise range, 0.01 to 1 against 0.05 to 4.
constexpr Element kSmoothingRow[] = {
    kFrequencyCopy,
    real(2364, kRu, "Smooth time Left (dB/ms) - band %d", "XpSmL", caps("Rise speed|x%.2f dB/ms"),
         range(0.05f, 4, 10, 2).crv(1.25f), AT(rurBand(s, b).preRiseSpeed))
        .patterns(kKeyPattern),
    real(2374, kRu, "Smooth time Right (dB/ms) - band %d", "XpSmR", caps("Fadeout speed|x%.2f dB/ms"),
         range(0.01f, 1, 10, 2).crv(1.5f), AT(rurBand(s, b).chunkReleaseSpeed))
        .patterns(kKeyPattern),
    kDisplayCopy,
    kMonitorCopy,
    kRowEnd,
};

// Three columns: rise, fadeout and the display pair.
constexpr Element kSmoothing[] = {
    sub(10572, 2, "Smoothing").fromMode(2),
    newColumn(3).spacing(54).fromMode(2),
    hr(10575, "Filter smoothing", 3).spacing(54).fromMode(2),
    loop(kSmoothingRow, 0, 8),
};

// Band 1 has no left and band 9 no right steepness: an empty cell keeps the
// place.  The left caption names the band below, the right one the band above.
constexpr Element kBandsRow[] = {
    real(2204, kRu, "Center frequency band %d", "Mb3Frq%02d", caps("Frequency|%.0f Hz", "Freq|%.0f Hz"),
         range(0, 24000, 44100, 0).crv(-3), AT(s.ravodudUrudezor.centreHz[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kHostPattern)
        .width(120)
        .fromMode(2),
    real(2214, kRu, "Steepness left band %d", "Mb3Steep",
         caps("Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"), range(3, 64, 256, 0),
         AT(s.ravodudUrudezor.steepLeft[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 0)
        .only(1, 8)
        .width(90)
        .fromMode(2),
    real(2224, kRu, "Steepness right band %d", "Mb3Steep",
         caps("Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"), range(3, 64, 256, 0),
         AT(s.ravodudUrudezor.steepRight[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kCaptionPattern, 1, 2)
        .only(0, 7)
        .width(90)
        .fromMode(2),
    real(2759, kRu, "Flat band tops value band %d", "NDFlatV", caps("Flat tops|%.0f%%"),
         range(0.5f, 1, 1, 0).shown(100), AT(s.ravodudUrudezor.flatTopValue[static_cast<size_t>(b)]))
        .patterns(kKeyPattern)
        .fromMode(2),
    copyOf(2194).width(100).fromMode(2),
    cellBreak().fromMode(2),
};

// The heading's five columns match the row widths: 120 + 90 + 90 = 300 for the frequency and the
// slopes, then the flat top value and the monitor. In the row, b = 4 is band 5, and the caption
// offsets 0 and 2 give "from {4}" and "to {6}". The doubled percent signs in those captions
// survive the band number's formatting as %.0f, ready for the value.
constexpr Element kBands[] = {
    sub(10563, 2, "Bands").fromMode(1),
    newColumn(5).fromMode(2),
    hr(10564, "Bands", 5).fromMode(2),
    loop(kBandsRow, 0, 8),
    newColumn(3).fromMode(1),
    hr(10565, "Graph", 4).fromMode(1),
    display(Kind::kMbBands, 10566).width(400).height(450).fromMode(1),
};

// Separation and detection type bind through rurBandValues, while look-ahead uses rurBand like the
// earlier pages. The shared cells are constexpr, so calling fromMode(3) on them yields a changed
// element and leaves the constants as they are for other rows.
constexpr Element kDetectionRow[] = {
    kFrequencyCopy.fromMode(3),
    real(2234, kRu, "Channel separation band %d", "NDChSe",
         caps("Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(rurBandValues(s, b).channelSeparation))
        .patterns(kKeyPattern)
        .fromMode(3),
    choice(2244, kRu, "Detection type band %d", "NDDete", caps("Detection type|%s", "Detection|%s", "Det|%s"),
           kDetectionType, 20, AT(rurBandValues(s, b).mode))
        .patterns(kKeyPattern)
        .fromMode(3),
    real(2254, kRu, "Look-ahead time band %d", "NDLook",
         caps("Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"), range(0, 4, 100, 1),
         AT(rurBand(s, b).lookAheadTime))
        .patterns(kKeyPattern)
        .fromMode(3),
    kDisplayCopyWide.fromMode(3),
    kMonitorCopyWide.fromMode(3),
    kRowEnd.fromMode(3),
};

// Five columns here: three settings, then the display and the monitor with a full column each.
constexpr Element kDetection[] = {
    sub(10567, 2, "Detection").fromMode(3),
    newColumn(5).spacing(54).fromMode(3),
    hr(10568, "Level detection", 5).spacing(54).fromMode(3),
    loop(kDetectionRow, 0, 8),
};

// The four settings wait for mode 4, while the copies around them use mode 3. RMS block size and
// base smoothing are stored in milliseconds, as shown, with host scales of 1000 and 100: the
// limits of 40 ms and 10 ms become 0.04 and 0.1.
constexpr Element kTweaksRow[] = {
    kFrequencyCopy.fromMode(3),
    real(2621, kRu, "RMS block size band %d", "NDRmsBS", caps("RMS block size|%.1f ms"),
         range(0.1f, 40, 1000, 1), AT(rurBand(s, b).rmsBlockSize))
        .patterns(kKeyPattern)
        .fromMode(4),
    real(2631, kRu, "Peak smoothing ms band %d", "NDPkBV", caps("Base smoothing|%.2f ms"),
         range(0.1f, 10, 100, 2), AT(rurBand(s, b).peakSmoothing))
        .patterns(kKeyPattern)
        .fromMode(4),
    // Host scale 400 keeps the host value of 40..400 Hz inside 0..1.
    real(2641, kRu, "Peak bass detection band %d", "NDPkBS", caps("Bass detection|%.0f Hz", "Bass|%.0f Hz"),
         range(40, 400, 400, 0), AT(rurBand(s, b).peakBassDetection))
        .patterns(kKeyPattern)
        .fromMode(4),
    integer(2651, kRu, "Smoothing bass power band %d", "NDPkBP",
            caps("Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"), 0, 5, 10,
            AT(rurBand(s, b).smoothingBassPower))
        .patterns(kKeyPattern)
        .fromMode(4),
    kDisplayCopyWide.fromMode(3),
    kMonitorCopyWide.fromMode(3),
    kRowEnd.fromMode(3),
};

// Six columns: the four settings of kTweaksRow and the two full-width copies.
constexpr Element kTweaks[] = {
    sub(10628, 2, "Non-standard tweaks").fromMode(4),
    newColumn(6).spacing(54).fromMode(3),
    hr(10627, "Non-standard tweaks", 6).spacing(54).fromMode(3),
    loop(kTweaksRow, 0, 8),
};

// The main page comes first because it is the level 1 page; the others are level 2 and follow it.
// It also declares the displays and monitor switches that the later pages copy.
constexpr Table kTables[] = {
    table("Ravodud Urudezor", kMain), table("Strength", kStrength),          table("Initial boost", kBoost),
    table("Punch filter", kPunch),    table("Smoothing", kSmoothing),        table("Bands", kBands),
    table("Detection", kDetection),   table("Non-standard tweaks", kTweaks),
};

}  // namespace

// Returns the main page and the band pages together, so the copies and the elements they name by
// id reach the caller in one list.
std::span<const Table> ravodudTables() {
    // A view of static data; rows beyond the current band count are still in it, since the arrays
    // are fixed at compile time.
    return kTables;
}

}  // namespace brevant::catalogue
