// The "Multiband 2" page of the second multiband compressor and its "Quick
// overview" sub-page.
#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Declares the second compressor's global controls, bound to s.multiband5, followed by a per-band
// overview and a quick overview sub-page. Its layout runs parallel to the main compressor's table
// but uses its own numbers and fields, so a change meant for both has to be made in both. The
// group name here says "Multiband Compressor 5" while the captions say "Multiband 2"; the two
// serve different purposes and need not match. kQuickRow depends on numbers defined in this
// compressor's dynamics table as well as on kOverviewRow.
constexpr const char* kMb = "Multiband Compressor 5";

// The monitor's label is the same for all nine bands: it has no %d and therefore no patterns call,
// and only the index in the binding tells the bands apart. It is marked notStored, unlike the band
// settings on the other pages. Widths 65 and 35 add up to one full line.
constexpr Element kOverviewRow[] = {
    // The engine's history set has no records for these bands yet: the display shows its empty state.
    display(Kind::kDisplayTwo, 10806, meter(HistoryArray::kNone, 0, 1, 24, 0, 0, 19)).width(65),
    toggle(10816, kMb, "Monitor", "MbMonito", caps("Monitor|%s", "Mon|%s", "M|%s"),
           AT(s.multiband5.monitor[static_cast<size_t>(b)]))
        .main()
        .notStored()
        .width(35),
    newLine(),
};

// Each number must belong to this compressor. Copying 913 in place of 3217, for instance, would
// show and edit the main compressor's attack under this heading. The copies of 10806 and 10816
// take width 100 in place of the widths set in kOverviewRow, and newLine separates one band from
// the next.
constexpr Element kQuickRow[] = {
    copyOf(3207).clickable(false).width(0).spacing(54),
    copyOf(3736),
    copyOf(3217),
    copyOf(3267),
    copyOf(3327),
    copyOf(3617),
    copyOf(3387),
    copyOf(10806).width(100),
    copyOf(10816).width(100),
    newLine(),
};

// Two entries differ from the main compressor's page: 3943, which combines the bands with those of
// Multiband 1, and the band count's followUp(3), where the main one has followUp(1). The
// multipliers run from 0.1 to 10, which leaves equal room for a tenfold cut or increase around the
// neutral 1. Coupling, links and freedoms are fractions shown as percentages, so 0.25 reads 25%.
// Density 3183 shares the short name Mb5Dens with the per-band cell 3736, so look entries up by
// number. 3194 has no field behind it; 3196 holds the flatness.
constexpr Element kMain[] = {
    sub(10781, 1, "Multiband 2"),
    hr(10782, "Main"),
    toggle(3182, kMb, "Enabled", "Mb5Enab", caps("Multiband 2|%s"), AT(s.multiband5.enabled)).main(),
    toggle(4054, kMb, "Hear", "Mb5Hear", caps("Hear|%s"), AT(hear(s, HearSelection::kMultiband5))),
    toggle(3943, kMb, "Combine with previous filter", "Mb5Comb", caps("Combine bands with Multiband 1|%s"),
           AT(s.multiband5.combineWithPrevious)),
    hr(10783, "Quick adjust"),
    decibel(3183, kMb, "Density", "Mb5Dens", caps("Density|%+.2f dB (x%.2f)"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(s.multiband5.density)),
    real(3184, kMb, "Aggressiveness", "Mb5Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband5.aggressiveness)),
    newColumn(),
    hr(10784, "Main levels"),
    decibel(3185, kMb, "Drive", "Mb5Drive", caps("Drive|%+.2f dB (x%.2f)"), range(1, 100, 1024, 2).crv(2.5f),
            AT(s.multiband5.drive)),
    decibel(3186, kMb, "Output level", "Mb5Amp", caps("Output level|%+.2f dB (%.0f%%)"),
            range(0.02f, 1, 32, 0).shown(100), AT(s.multiband5.outputGain)),
    real(3187, kMb, "Attack multiplier", "Mb5AttM",
         caps("Attack Times multiplier|x%.2f", "Attack Times|x%.2f", "Att Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband5.attackMultiplier)),
    real(3188, kMb, "Release multiplier", "Mb5RelM",
         caps("Release Times multiplier|x%.2f", "Release Times|x%.2f", "Rel Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband5.releaseMultiplier)),
    hr(3189, "Median display"),
    button(3190, caps("Reset median calculation|", "Reset calculation|", "Reset|")).width(55),
    toggle(3191, kMb, "Hide median", "Mb5HiMed", caps("Hide median display|%s", "Hide|%s"),
           AT(s.multiband5.hideMedian))
        .width(45),
    newColumn(),
    hr(3192, "Bands"),
    integer(3193, kMb, "Number of bands", "Mb5Bands", caps("Bands|%d"), 1, 9, 32, AT(s.multiband5.bandCount))
        .followUp(3),
    hr(10785, "Flat frequency response"),
    // Its initial value is derived from the field of 3196 at creation.
    real(3194, kMb, "Flat frequency response", "Mb5Flat",
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), Binding{})
        .disabled(),
    toggle(3195, kMb, "Flat band tops", "Mb5FlatTp", caps("Flat band tops|%s", "Flat tops|%s"),
           AT(s.multiband5.flatTops)),
    real(3196, kMb, "Flat frequency response new", "Mb5Flat",
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband5.flatness)),
    toggle(3197, kMb, "Flat band tops - Protect weird shapes", "Mb5FlatPr", caps("Protect|%s", "Prot|%s"),
           AT(s.multiband5.protectShapes))
        .disabled()
        .notStored(),
    toggle(3812, kMb, "Flat Frequency Response compatibility mode (bad)", "Mb5FlatBF",
           caps("Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"),
           AT(s.multiband5.compatFlatResponse))
        .deprecated(),
    hr(10851, "Wideband Gate"),
    real(3793, kMb, "Release Gate Speed", "M5GSpdW", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(s.multiband5.wideGateSpeed)),
    decibel(3794, kMb, "Release Gate Stop", "M5GStpW",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(s.multiband5.wideGateStop)),
    decibel(3795, kMb, "Gate level", "Mb5GatW",
            caps("Gate slowdown|%+4.1f dB (%.0f)", "Gate|%+4.1f dB (%.0f)", "Gate|%+4.1f"),
            range(0, 524288, 524288, -3).crv(5).ref(32768), AT(s.multiband5.wideGateLevel)),
    newColumn(),
    hr(10786, "Band coupling"),
    real(3198, kMb, "Band coupling", "Mb5Coup",
         caps("Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband5.coupling)),
    toggle(3199, kMb, "Band coupling - only pull down", "Mb5CoDo", caps("Only pull down|%s", "Only down|%s"),
           AT(s.multiband5.onlyPullDown)),
    real(3200, kMb, "Band coupling - First band freedom", "Mb5LoLo",
         caps("Low Freedom|%.0f%%", "Lo Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband5.firstFreedom))
        .width(50),
    real(3201, kMb, "Band coupling - Last band freedom", "Mb5LoHi",
         caps("High Freedom|%.0f%%", "Hi Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.multiband5.lastFreedom))
        .width(50),
    hr(10787, "Band linking"),
    toggle(3202, kMb, "Band coupling - Non-linear", "Mb5NonLi", caps("Non-linear|%s"),
           AT(s.multiband5.nonLinear)),
    real(3203, kMb, "Band coupling - 2 -> 1", "Mb5L1_0", caps("Link 2->1|%.0f%%", "2->1|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband5.link21)),
    real(3204, kMb, "Band coupling - 3 -> 2", "Mb5L2_1", caps("Link 3->2|%.0f%%", "3->2|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband5.link32)),
    real(3205, kMb, "Band coupling - N-2 -> N-1", "Mb5LN2N1", caps("Link N-2->N-1|%.0f%%", "N-2->N-1|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband5.linkN2N1)),
    real(3206, kMb, "Band coupling - N-1 -> N", "Mb5LN1N", caps("Link N-1->N|%.0f%%", "N-1->N|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(s.multiband5.linkN1N)),
    newColumn(),
    // The band count the pages are laid out for (the layout passes keep it).
    integer(10805, kMb, "", "", caps(""), 0, 0, 0, Binding{}).notStored(),
    hr(10788, "Overview"),
    loop(kOverviewRow, 0, 8),
    sub(10904, 2, "Quick overview"),
    newColumn(8).spacing(54),
    hr(10905, "Quick overview", 8).spacing(54),
    loop(kQuickRow, 0, 8),
};

// Both the main page and the quick overview live in kMain, so they are delivered together and in
// that order.
constexpr Table kTables[] = {
    table("Multiband 2", kMain),
};

}  // namespace

// The result can be kept for as long as the program runs, because it refers to static constant
// data. It gives no access to setting values by itself: a binding still needs a settings object,
// and for the looped rows a band index.
std::span<const Table> mb5MainTables() {
    // The array converts to a span that carries its length, so no separate count has to be kept in
    // step.
    return kTables;
}

}  // namespace brevant::catalogue
