// The "Multiband Compressor" page of the main multiband compressor and its
// "Quick overview" sub-page.
#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Declares the compressor's global controls as one constant table bound to fields of s.multiband3,
// and ends it with two blocks that repeat per band. kMain is read in order: newColumn closes one
// group of headings and starts the next, and a later sub opens the quick overview. kOverviewRow
// defines the gain display and monitor switch; kQuickRow copies them together with cells that the
// dynamics and sound tables define, so the numbers it uses must keep existing there. mb3MainTables
// exposes the finished table.
constexpr const char* kMb = "Multiband Compressor 3";

// One overview row per band: the gain display and the monitor switch.
constexpr Element kOverviewRow[] = {
    // The engine's history set has no records for these bands yet: the display shows its empty state.
    display(Kind::kDisplayTwo, 10464, meter(HistoryArray::kNone, 0, 1, 24, 0, 0, 19)).width(65),
    toggle(1535, kMb, "Monitor", "MbMonito", caps("Monitor|%s", "Mon|%s", "M|%s"),
           AT(s.multiband3.monitor[static_cast<size_t>(b)]))
        .main()
        .notStored()
        .width(35),
    newLine(),
};

// Gathers nine cells of one band on a line without defining a setting twice: each copy refers to
// its original by number, and the calls chained here change only how the copy is laid out. The
// display and monitor go to width 100 each, whereas in kOverviewRow they share a line as 65 + 35.
// The closing newLine is needed so that the next band starts on a line of its own.
constexpr Element kQuickRow[] = {
    copyOf(833).clickable(false).width(0).spacing(54),
    copyOf(3726),
    copyOf(913),
    copyOf(923),
    copyOf(893),
    copyOf(963),
    copyOf(863),
    copyOf(10464).width(100),
    copyOf(1535).width(100),
    newLine(),
};

// The band count's limits of 1 and 9 match the loops over bands 0 to 8, so a higher limit needs
// longer loops and per-band storage to match. Drive and output level are stored as plain factors:
// at 20 dB per factor of ten, a drive of 1 is 0 dB and 100 is +40 dB, while the lowest output,
// 0.02, is about -34 dB. 1866 is disabled and has an empty Binding, so flatness is edited through
// 2480. Both carry the short name Mb3Flat, so a short name does not identify an entry; use the
// number.
constexpr Element kMain[] = {
    sub(10461, 1, "Multiband Compressor"),
    hr(10462, "Main"),
    toggle(828, kMb, "Enabled", "Mb3Enab", caps("Multiband compressor|%s"), AT(s.multiband3.enabled)).main(),
    toggle(4053, kMb, "Hear", "Mb3Hear", caps("Hear|%s"), AT(hear(s, HearSelection::kMultiband3))),
    choice(3181, kMb, "Compressor Type", "Mb34", caps("Compressor type|%s", "Type|%s"), kCompressorType, 20,
           AT(s.multiband3.mode))
        .deprecated(1),
    hr(10502, "Quick adjust"),
    decibel(1890, kMb, "Density", "Mb3Dens", caps("Density|%+.2f dB (x%.2f)"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(s.multiband3.density)),
    real(1891, kMb, "Aggressiveness", "Mb3Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband3.aggressiveness)),
    newColumn(),
    hr(10495, "Main levels"),
    decibel(830, kMb, "Drive", "Mb3Drive", caps("Drive|%+.2f dB (x%.2f)"), range(1, 100, 1024, 2).crv(2.5f),
            AT(s.multiband3.drive)),
    decibel(831, kMb, "Output level", "Mb3Amp", caps("Output level|%+.2f dB (%.0f%%)"),
            range(0.02f, 1, 32, 0).shown(100), AT(s.multiband3.outputGain)),
    real(1804, kMb, "Attack multiplier", "Mb3AttM",
         caps("Attack Times multiplier|x%.2f", "Attack Times|x%.2f", "Att Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband3.attackMultiplier)),
    real(1805, kMb, "Release multiplier", "Mb3RelM",
         caps("Release Times multiplier|x%.2f", "Release Times|x%.2f", "Rel Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband3.releaseMultiplier)),
    real(1882, kMb, "Release Hold multiplier", "Mb3ReHM",
         caps("Release hold Times multiplier|x%.2f", "Rel Hold Times|x%.2f", "Hold Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband3.holdMultiplier)),
    hr(10498, "Median display"),
    button(10499, caps("Reset median calculation|", "Reset calculation|", "Reset|")).width(55),
    toggle(1893, kMb, "Hide median", "Mb3HiMed", caps("Hide median display|%s", "Hide|%s"),
           AT(s.multiband3.hideMedian))
        .width(45),
    newColumn(),
    hr(10497, "Bands"),
    integer(829, kMb, "Number of bands", "Mb3Bands", caps("Bands|%d"), 1, 9, 32, AT(s.multiband3.bandCount))
        .followUp(1),
    hr(10496, "Flat frequency response"),
    // Its initial value is derived from the field of 2480 at creation.
    real(1866, kMb, "Flat frequency response", "Mb3Flat",
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), Binding{})
        .disabled(),
    toggle(2770, kMb, "Flat band tops", "Mb3FlatTp", caps("Flat band tops|%s", "Flat tops|%s"),
           AT(s.multiband3.flatTops)),
    real(2480, kMb, "Flat frequency response new", "Mb3Flat",
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband3.flatness)),
    toggle(2781, kMb, "Flat band tops - Protect weird shapes", "Mb3FlatPr", caps("Protect|%s", "Prot|%s"),
           AT(s.multiband3.protectShapes))
        .disabled()
        .notStored(),
    toggle(3811, kMb, "Flat Frequency Response compatibility mode (bad)", "Mb4FlatBF",
           caps("Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"),
           AT(s.multiband3.compatFlatResponse))
        .deprecated(),
    hr(10850, "Wideband Gate"),
    real(3790, kMb, "Release Gate Speed", "M4GSpdW", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(s.multiband3.wideGateSpeed)),
    decibel(3791, kMb, "Release Gate Stop", "M4GStpW",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(s.multiband3.wideGateStop)),
    decibel(3792, kMb, "Gate level", "Mb4GatW",
            caps("Gate slowdown|%+4.1f dB (%.0f)", "Gate|%+4.1f dB (%.0f)", "Gate|%+4.1f"),
            range(0, 524288, 524288, -3).crv(5).ref(32768), AT(s.multiband3.wideGateLevel)),
    newColumn(),
    hr(10494, "Band coupling"),
    real(1879, kMb, "Band coupling", "Mb3Coup",
         caps("Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband3.coupling)),
    toggle(3015, kMb, "Band coupling - only pull down", "Mb3CoDo", caps("Only pull down|%s", "Only down|%s"),
           AT(s.multiband3.onlyPullDown)),
    real(1880, kMb, "Band coupling - First band freedom", "Mb3LoLo",
         caps("Low Freedom|%.0f%%", "Lo Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband3.firstFreedom))
        .width(50),
    real(1881, kMb, "Band coupling - Last band freedom", "Mb3LoHi",
         caps("High Freedom|%.0f%%", "Hi Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband3.lastFreedom))
        .width(50),
    hr(10724, "Band linking"),
    toggle(3019, kMb, "Band coupling - Non-linear", "Mb3NonLi", caps("Non-linear|%s"),
           AT(s.multiband3.nonLinear)),
    real(3011, kMb, "Band coupling - 2 -> 1", "Mb3L1_0", caps("Link 2->1|%.0f%%", "2->1|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband3.link21)),
    real(3012, kMb, "Band coupling - 3 -> 2", "Mb3L2_1", caps("Link 3->2|%.0f%%", "3->2|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband3.link32)),
    real(3013, kMb, "Band coupling - N-2 -> N-1", "Mb3LN2N1", caps("Link N-2->N-1|%.0f%%", "N-2->N-1|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband3.linkN2N1)),
    real(3014, kMb, "Band coupling - N-1 -> N", "Mb3LN1N", caps("Link N-1->N|%.0f%%", "N-1->N|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband3.linkN1N)),
    newColumn(),
    // The band count the page is laid out for (the layout passes keep it).
    integer(10483, kMb, "", "", caps(""), 0, 0, 0, Binding{}).notStored(),
    hr(10500, "Overview"),
    loop(kOverviewRow, 0, 8),
    sub(10907, 2, "Quick overview"),
    newColumn(8).spacing(54),
    hr(10908, "Quick overview", 8).spacing(54),
    loop(kQuickRow, 0, 8),
};

// One table is enough for both pages, because the sub entries inside kMain divide it: 10461 opens
// the main page at level 1 and 10907 the quick overview at level 2.
constexpr Table kTables[] = {
    table("Multiband Compressor", kMain),
};

}  // namespace

// Callers receive a read-only view and have nothing to free. The bindings take s as an input, so
// the table itself holds no setting values and need not be rebuilt when a setting changes.
std::span<const Table> mb3MainTables() {
    // The unnamed namespace keeps this kTables local to its source file, so the same name in the
    // sibling files does not clash.
    return kTables;
}

}  // namespace brevant::catalogue
