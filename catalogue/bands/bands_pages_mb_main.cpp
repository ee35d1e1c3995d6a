// The main page of either multiband compressor and its "Quick overview"
// sub-page: "Multiband Compressor" of the main compressor, "Multiband 2" of
// the second.  Both are generated from one table of their ids, host names
// and record; the main compressor adds its compressor type and release hold
// multiplier, Multiband 2 its combination with the previous filter.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Holds what differs between the main pages of the two multiband compressors, so that one set of
// element templates can build both. A template parameter K selects an entry of kBlocks for ids and
// texts, while block<K>() selects the matching settings record; the two choices must agree. The
// element arrays are evaluated at compile time and joined into one table list per compressor, the
// main one with an extra table in the middle. The entries use designated initialisers, which must
// follow the field order below, and a field left out becomes zero or null without a compile error.
struct MainBlock {
    // Passed as the section of the controls, apart from the displayed name: block 1 is "Multiband
    // 2" on the page but "Multiband Compressor 5" here. Changing the title therefore need not
    // touch this string.
    const char* section;
    const char* name;  // the page, its table and the switch's caption
    // Spelled out instead of built from name, because it carries the "|%s" value slot and the
    // capitals differ: "Multiband compressor|%s" beside "Multiband Compressor".
    const char* enabledCaption;
    // Chooses which position of the hear selection the Hear switch is bound to. It must name the
    // same compressor as block<K>(), or the switch would act on the other one.
    HearSelection::Position hear;
    // Element ids differ between the two blocks, since both pages exist side by side. Density is a
    // factor shown in decibels as well: 2 reads as +6.02 dB (x2.00), and the lower bound 0.5 as
    // -6.02 dB.
    int32_t page, mainHeading, enabled, hearSwitch, quickHeading, density, aggressiveness;
    // Drive starts at factor 1, which is 0 dB, so its range only amplifies; 100 is +40 dB. Output
    // runs down to 0.02 and is also shown as a percentage: 0.5 reads as -6.02 dB (50%). For the
    // two time multipliers 1 is neutral.
    int32_t levelsHeading, drive, output, attackMultiplier, releaseMultiplier;
    // The reset is a button and so takes neither a section nor a host name nor a binding. Its
    // width of 55 and the hide switch's 45 add up to 100, so the two are sized as a pair.
    int32_t medianHeading, medianReset, hideMedian;
    // The last of these is not an element id but the code passed to followUp() when the band count
    // is declared: 1 for the main compressor and 3 for Multiband 2. The offered count runs from 1
    // to 9.
    int32_t bandsHeading, bandCount, bandCountFollowUp;
    // flatOld and flatness are two elements for one setting. The old one is disabled and has an
    // empty binding, while the new one is bound to the flatness field; their section keys differ
    // by the suffix "new". protectShapes is bound but disabled and not stored, and compatFlat is
    // marked deprecated.
    int32_t flatHeading, flatOld, flatTops, flatness, protectShapes, compatFlat;
    // Stop and level are amplitudes measured against 32768, so the upper bound 524288 is a ratio
    // of 16, or +24.1 dB. Speed is a plain factor from 1 to 20. The stop range also has a much
    // larger third limit than the level range, so the two are not interchangeable.
    int32_t gateHeading, gateSpeed, gateStop, gateLevel;
    // The two freedom values are each 50 wide and sit next to each other in the table, so keep
    // them adjacent. They and the coupling are fractions from 0 to 1 shown as percentages.
    int32_t couplingHeading, coupling, pullDown, firstFreedom, lastFreedom;
    // The links at the low end are named by fixed band numbers, those at the high end by their
    // distance from the last band N. With N = 5, linkN2N1 is the link from band 3 to band 4 and
    // linkN1N the one from 4 to 5.
    int32_t linkingHeading, nonLinear, link21, link32, linkN2N1, linkN1N;
    // layoutBands belongs to an element that is unbound, not stored, without a caption and never
    // shown; it only carries a number between layout passes. quickSub opens a level 2 page beneath
    // the level 1 page.
    int32_t layoutBands, overviewHeading, quickSub, quickSubHeading;
    // Used twice: the overview row defines both elements, and the quick row hands the same ids to
    // BANDS_ROW_END. The switch is bound to entry b of the monitor array, is not stored, and uses
    // the same host name for both compressors.
    int32_t gainDisplay, monitor;  // per band: the overview row's display and monitor switch
    // For Multiband 2 this is 3207, the id that the limiter and sound rows also copy as a literal.
    // A new label id has to be changed there as well.
    int32_t bandLabel;             // the quick row's band label copy
    // The order is the column order of the quick row. Six copies, the label and the row end match
    // the page's column count of 8. An initialiser with fewer than six ids still compiles and
    // leaves zeros, which would then be passed to copyOf().
    int32_t quickCopies[6];        // the quick row's copies of the band's settings
    // The host names are literals, not built from a common prefix, because the prefixes are
    // irregular. Within block 0 they start with Mb3, Mb4 or M4, so deriving them from the section
    // would change some of them.
    const char* enabledHost;
    const char* hearHost;
    const char* densityHost;
    const char* aggressivenessHost;
    const char* driveHost;
    const char* outputHost;
    const char* attackMultiplierHost;
    const char* releaseMultiplierHost;
    const char* hideMedianHost;
    const char* bandCountHost;
    // Given to both flatOld and flatness, so the two elements carry the same host name. A change
    // here affects both.
    const char* flatHost;
    const char* flatTopsHost;
    const char* protectShapesHost;
    // Block 0 uses "Mb4FlatBF" although its neighbours start with Mb3; block 1 keeps Mb5 here.
    const char* compatFlatHost;
    // The speed and stop names shorten the prefix to M4 and M5, while the gate level uses Mb4 and
    // Mb5. Copying the pattern of one to the other gives a different name.
    const char* gateSpeedHost;
    const char* gateStopHost;
    const char* gateLevelHost;
    const char* couplingHost;
    const char* pullDownHost;
    // The freedom names end in LoLo for the first band and LoHi for the last, so "Lo" alone does
    // not tell the two apart.
    const char* firstFreedomHost;
    const char* lastFreedomHost;
    // The switch is keyed as a band coupling setting but stands under the "Band linking" heading,
    // ahead of the four links.
    const char* nonLinearHost;
    // The digits count bands from zero, unlike the key and the caption: the link "2 -> 1" has the
    // host name ending "L1_0", and "3 -> 2" the one ending "L2_1".
    const char* link21Host;
    const char* link32Host;
    // The upper links spell out N instead of a zero-based number: "N-2 -> N-1" becomes "LN2N1" and
    // "N-1 -> N" becomes "LN1N".
    const char* linkN2N1Host;
    const char* linkN1NHost;
};

// K 0: the main multiband compressor, 1: Multiband 2.
// clang-format off
constexpr MainBlock kBlocks[2] = {
    {.section = "Multiband Compressor 3", .name = "Multiband Compressor",
     .enabledCaption = "Multiband compressor|%s", .hear = HearSelection::kMultiband3,
     .page = 10461, .mainHeading = 10462, .enabled = 828, .hearSwitch = 4053, .quickHeading = 10502,
     .density = 1890, .aggressiveness = 1891,
     .levelsHeading = 10495, .drive = 830, .output = 831, .attackMultiplier = 1804, .releaseMultiplier = 1805,
     .medianHeading = 10498, .medianReset = 10499, .hideMedian = 1893,
     .bandsHeading = 10497, .bandCount = 829, .bandCountFollowUp = 1,
     .flatHeading = 10496, .flatOld = 1866, .flatTops = 2770, .flatness = 2480, .protectShapes = 2781,
     .compatFlat = 3811,
     .gateHeading = 10850, .gateSpeed = 3790, .gateStop = 3791, .gateLevel = 3792,
     .couplingHeading = 10494, .coupling = 1879, .pullDown = 3015, .firstFreedom = 1880, .lastFreedom = 1881,
     .linkingHeading = 10724, .nonLinear = 3019, .link21 = 3011, .link32 = 3012, .linkN2N1 = 3013,
     .linkN1N = 3014,
     .layoutBands = 10483, .overviewHeading = 10500, .quickSub = 10907, .quickSubHeading = 10908,
     .gainDisplay = 10464, .monitor = 1535, .bandLabel = 833, .quickCopies = {3726, 913, 923, 893, 963, 863},
     .enabledHost = "Mb3Enab", .hearHost = "Mb3Hear", .densityHost = "Mb3Dens",
     .aggressivenessHost = "Mb3Aggr",
     .driveHost = "Mb3Drive", .outputHost = "Mb3Amp", .attackMultiplierHost = "Mb3AttM",
     .releaseMultiplierHost = "Mb3RelM", .hideMedianHost = "Mb3HiMed", .bandCountHost = "Mb3Bands",
     .flatHost = "Mb3Flat", .flatTopsHost = "Mb3FlatTp", .protectShapesHost = "Mb3FlatPr",
     .compatFlatHost = "Mb4FlatBF", .gateSpeedHost = "M4GSpdW", .gateStopHost = "M4GStpW",
     .gateLevelHost = "Mb4GatW", .couplingHost = "Mb3Coup", .pullDownHost = "Mb3CoDo",
     .firstFreedomHost = "Mb3LoLo", .lastFreedomHost = "Mb3LoHi", .nonLinearHost = "Mb3NonLi",
     .link21Host = "Mb3L1_0", .link32Host = "Mb3L2_1", .linkN2N1Host = "Mb3LN2N1", .linkN1NHost = "Mb3LN1N"},
    {.section = "Multiband Compressor 5", .name = "Multiband 2", .enabledCaption = "Multiband 2|%s",
     .hear = HearSelection::kMultiband5,
     .page = 10781, .mainHeading = 10782, .enabled = 3182, .hearSwitch = 4054, .quickHeading = 10783,
     .density = 3183, .aggressiveness = 3184,
     .levelsHeading = 10784, .drive = 3185, .output = 3186, .attackMultiplier = 3187,
     .releaseMultiplier = 3188,
     .medianHeading = 3189, .medianReset = 3190, .hideMedian = 3191,
     .bandsHeading = 3192, .bandCount = 3193, .bandCountFollowUp = 3,
     .flatHeading = 10785, .flatOld = 3194, .flatTops = 3195, .flatness = 3196, .protectShapes = 3197,
     .compatFlat = 3812,
     .gateHeading = 10851, .gateSpeed = 3793, .gateStop = 3794, .gateLevel = 3795,
     .couplingHeading = 10786, .coupling = 3198, .pullDown = 3199, .firstFreedom = 3200, .lastFreedom = 3201,
     .linkingHeading = 10787, .nonLinear = 3202, .link21 = 3203, .link32 = 3204, .linkN2N1 = 3205,
     .linkN1N = 3206,
     .layoutBands = 10805, .overviewHeading = 10788, .quickSub = 10904, .quickSubHeading = 10905,
     .gainDisplay = 10806, .monitor = 10816, .bandLabel = 3207,
     .quickCopies = {3736, 3217, 3267, 3327, 3617, 3387},
     .enabledHost = "Mb5Enab", .hearHost = "Mb5Hear", .densityHost = "Mb5Dens",
     .aggressivenessHost = "Mb5Aggr",
     .driveHost = "Mb5Drive", .outputHost = "Mb5Amp", .attackMultiplierHost = "Mb5AttM",
     .releaseMultiplierHost = "Mb5RelM", .hideMedianHost = "Mb5HiMed", .bandCountHost = "Mb5Bands",
     .flatHost = "Mb5Flat", .flatTopsHost = "Mb5FlatTp", .protectShapesHost = "Mb5FlatPr",
     .compatFlatHost = "Mb5FlatBF", .gateSpeedHost = "M5GSpdW", .gateStopHost = "M5GStpW",
     .gateLevelHost = "Mb5GatW", .couplingHost = "Mb5Coup", .pullDownHost = "Mb5CoDo",
     .firstFreedomHost = "Mb5LoLo", .lastFreedomHost = "Mb5LoHi", .nonLinearHost = "Mb5NonLi",
     .link21Host = "Mb5L1_0", .link32Host = "Mb5L2_1", .linkN2N1Host = "Mb5LN2N1", .linkN1NHost = "Mb5LN1N"},
};
// clang-format on

// The ids and names of block K.
template <int K>
constexpr const MainBlock& k = kBlocks[K];

// Gives the bindings of one template access to either compressor's record. It returns a reference
// into s, so a write through a binding lands in the stage settings and not in a copy.
template <int K>
Multiband3Settings& block(StageSettings& s) {
    // Both records are returned as the same type, which is what lets one binding expression serve
    // both pages. A value of K other than 0 selects multiband5, but kBlocks has entries only for 0
    // and 1.
    return K == 0 ? s.multiband3 : s.multiband5;
}

// One overview row per band: the gain display and the monitor switch.
template <int K>
constexpr Element kOverviewRow[] = {
    // Its records: the stage tracks (the display binding).
    display(Kind::kDisplayTwo, k<K>.gainDisplay, meter(HistoryArray::kNone, 0, 1, 24, 0, 0, 19)).width(65),
    toggle(k<K>.monitor, k<K>.section, "Monitor", "MbMonito", caps("Monitor|%s", "Mon|%s", "M|%s"),
           AT(block<K>(s).monitor[static_cast<size_t>(b)]))
        .main()
        .notStored()
        .width(35),
    newLine(),
};

// The row holds copies, so ranges and bindings are changed at the elements that own the ids. For
// Multiband 2 the fifth copy, 3617, is the limit level declared in its limiter row.
template <int K>
constexpr Element kQuickRow[] = {
    copyOf(k<K>.bandLabel).clickable(false).width(0).spacing(54),
    copyOf(k<K>.quickCopies[0]),
    copyOf(k<K>.quickCopies[1]),
    copyOf(k<K>.quickCopies[2]),
    copyOf(k<K>.quickCopies[3]),
    copyOf(k<K>.quickCopies[4]),
    copyOf(k<K>.quickCopies[5]),
    BANDS_ROW_END(k<K>.gainDisplay, k<K>.monitor),
};

// The main compressor's deprecated compressor type; Multiband 2's
// combination of its bands with the main compressor's filter.
template <int K>
constexpr Element typeOrCombine() {
    // The choice is made at compile time, and both branches return an Element, so the call can
    // stand inside the constant array. The ids are literals because each element exists for one
    // compressor only. The combine switch is never shown but still declares its id, key, host name
    // and binding; removing it would drop those too.
    if constexpr (K == 0)
        return choice(3181, k<K>.section, "Compressor Type", "Mb34", caps("Compressor type|%s", "Type|%s"),
                      kCompressorType, 20, AT(s.multiband3.mode))
            .deprecated(1)
            .fromMode(2);
    else
        return toggle(3943, k<K>.section, "Combine with previous filter", "Mb5Comb",
                      caps("Combine bands with Multiband 1|%s"), AT(s.multiband5.combineWithPrevious))
            .fromMode(kNeverShown);
}

// The page up to the release multiplier ...
template <int K>
constexpr Element kMainHead[] = {
    sub(k<K>.page, 1, k<K>.name).fromMode(1),
    hr(k<K>.mainHeading, "Main"),
    toggle(k<K>.enabled, k<K>.section, "Enabled", k<K>.enabledHost, caps(k<K>.enabledCaption),
           AT(block<K>(s).enabled))
        .main(),
    toggle(k<K>.hearSwitch, k<K>.section, "Hear", k<K>.hearHost, caps("Hear|%s"), AT(hear(s, k<K>.hear)))
        .fromMode(1),
    typeOrCombine<K>(),
    hr(k<K>.quickHeading, "Quick adjust"),
    decibel(k<K>.density, k<K>.section, "Density", k<K>.densityHost, caps("Density|%+.2f dB (x%.2f)"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(block<K>(s).density)),
    real(k<K>.aggressiveness, k<K>.section, "Aggressiveness", k<K>.aggressivenessHost,
         caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"), range(0.1f, 10, 100, 2).crv(2),
         AT(block<K>(s).aggressiveness)),
    newColumn().fromMode(2),
    hr(k<K>.levelsHeading, "Main levels").fromMode(1),
    decibel(k<K>.drive, k<K>.section, "Drive", k<K>.driveHost, caps("Drive|%+.2f dB (x%.2f)"),
            range(1, 100, 1024, 2).crv(2.5f), AT(block<K>(s).drive))
        .fromMode(2),
    decibel(k<K>.output, k<K>.section, "Output level", k<K>.outputHost,
            caps("Output level|%+.2f dB (%.0f%%)"), range(0.02f, 1, 32, 0).shown(100),
            AT(block<K>(s).outputGain))
        .fromMode(2),
    real(k<K>.attackMultiplier, k<K>.section, "Attack multiplier", k<K>.attackMultiplierHost,
         caps("Attack Times multiplier|x%.2f", "Attack Times|x%.2f", "Att Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(block<K>(s).attackMultiplier))
        .fromMode(1),
    real(k<K>.releaseMultiplier, k<K>.section, "Release multiplier", k<K>.releaseMultiplierHost,
         caps("Release Times multiplier|x%.2f", "Release Times|x%.2f", "Rel Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(block<K>(s).releaseMultiplier))
        .fromMode(1),
};

// ... the main compressor's release hold multiplier ...
constexpr Element kHoldMultiplier[] = {
    real(1882, k<0>.section, "Release Hold multiplier", "Mb3ReHM",
         caps("Release hold Times multiplier|x%.2f", "Rel Hold Times|x%.2f", "Hold Times|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(s.multiband3.holdMultiplier))
        .fromMode(1),
};

// ... and the rest of the page with the quick overview.
template <int K>
constexpr Element kMainRest[] = {
    hr(k<K>.medianHeading, "Median display").fromMode(2),
    button(k<K>.medianReset, caps("Reset median calculation|", "Reset calculation|", "Reset|"))
        .width(55)
        .fromMode(2),
    toggle(k<K>.hideMedian, k<K>.section, "Hide median", k<K>.hideMedianHost,
           caps("Hide median display|%s", "Hide|%s"), AT(block<K>(s).hideMedian))
        .width(45)
        .fromMode(2),
    newColumn().fromMode(1),
    hr(k<K>.bandsHeading, "Bands").fromMode(2),
    integer(k<K>.bandCount, k<K>.section, "Number of bands", k<K>.bandCountHost, caps("Bands|%d"), 1, 9, 32,
            AT(block<K>(s).bandCount))
        .followUp(k<K>.bandCountFollowUp)
        .fromMode(2),
    hr(k<K>.flatHeading, "Flat frequency response").fromMode(2),
    // Its initial value is derived from the field of the "new" element below at creation.
    real(k<K>.flatOld, k<K>.section, "Flat frequency response", k<K>.flatHost,
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), Binding{})
        .disabled()
        .fromMode(2),
    toggle(k<K>.flatTops, k<K>.section, "Flat band tops", k<K>.flatTopsHost,
           caps("Flat band tops|%s", "Flat tops|%s"), AT(block<K>(s).flatTops))
        .fromMode(2),
    real(k<K>.flatness, k<K>.section, "Flat frequency response new", k<K>.flatHost,
         caps("Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(block<K>(s).flatness))
        .fromMode(2),
    toggle(k<K>.protectShapes, k<K>.section, "Flat band tops - Protect weird shapes", k<K>.protectShapesHost,
           caps("Protect|%s", "Prot|%s"), AT(block<K>(s).protectShapes))
        .disabled()
        .notStored()
        .fromMode(2),
    toggle(k<K>.compatFlat, k<K>.section, "Flat Frequency Response compatibility mode (bad)",
           k<K>.compatFlatHost,
           caps("Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"),
           AT(block<K>(s).compatFlatResponse))
        .deprecated()
        .fromMode(4),
    hr(k<K>.gateHeading, "Wideband Gate").fromMode(2),
    real(k<K>.gateSpeed, k<K>.section, "Release Gate Speed", k<K>.gateSpeedHost,
         caps("Gate speed|x %.1f", "Speed|x %.1f"), range(1, 20, 100, 1), AT(block<K>(s).wideGateSpeed))
        .fromMode(3),
    decibel(k<K>.gateStop, k<K>.section, "Release Gate Stop", k<K>.gateStopHost,
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(block<K>(s).wideGateStop))
        .fromMode(2),
    decibel(k<K>.gateLevel, k<K>.section, "Gate level", k<K>.gateLevelHost,
            caps("Gate slowdown|%+4.1f dB (%.0f)", "Gate|%+4.1f dB (%.0f)", "Gate|%+4.1f"),
            range(0, 524288, 524288, -3).crv(5).ref(32768), AT(block<K>(s).wideGateLevel))
        .fromMode(2),
    newColumn().fromMode(2),
    hr(k<K>.couplingHeading, "Band coupling").fromMode(2),
    real(k<K>.coupling, k<K>.section, "Band coupling", k<K>.couplingHost,
         caps("Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(block<K>(s).coupling))
        .fromMode(2),
    toggle(k<K>.pullDown, k<K>.section, "Band coupling - only pull down", k<K>.pullDownHost,
           caps("Only pull down|%s", "Only down|%s"), AT(block<K>(s).onlyPullDown))
        .fromMode(2),
    real(k<K>.firstFreedom, k<K>.section, "Band coupling - First band freedom", k<K>.firstFreedomHost,
         caps("Low Freedom|%.0f%%", "Lo Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(block<K>(s).firstFreedom))
        .width(50)
        .fromMode(2),
    real(k<K>.lastFreedom, k<K>.section, "Band coupling - Last band freedom", k<K>.lastFreedomHost,
         caps("High Freedom|%.0f%%", "Hi Free|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(block<K>(s).lastFreedom))
        .width(50)
        .fromMode(2),
    hr(k<K>.linkingHeading, "Band linking").fromMode(2),
    toggle(k<K>.nonLinear, k<K>.section, "Band coupling - Non-linear", k<K>.nonLinearHost,
           caps("Non-linear|%s"), AT(block<K>(s).nonLinear))
        .fromMode(3),
    real(k<K>.link21, k<K>.section, "Band coupling - 2 -> 1", k<K>.link21Host,
         caps("Link 2->1|%.0f%%", "2->1|%.0f%%"), range(0, 1, 1, 0).shown(100), AT(block<K>(s).link21))
        .fromMode(2),
    real(k<K>.link32, k<K>.section, "Band coupling - 3 -> 2", k<K>.link32Host,
         caps("Link 3->2|%.0f%%", "3->2|%.0f%%"), range(0, 1, 1, 0).shown(100), AT(block<K>(s).link32))
        .fromMode(2),
    real(k<K>.linkN2N1, k<K>.section, "Band coupling - N-2 -> N-1", k<K>.linkN2N1Host,
         caps("Link N-2->N-1|%.0f%%", "N-2->N-1|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(block<K>(s).linkN2N1))
        .fromMode(2),
    real(k<K>.linkN1N, k<K>.section, "Band coupling - N-1 -> N", k<K>.linkN1NHost,
         caps("Link N-1->N|%.0f%%", "N-1->N|%.0f%%"), range(0, 1, 1, 0).shown(100), AT(block<K>(s).linkN1N))
        .fromMode(2),
    newColumn().fromMode(2),
    // The band count the pages are laid out for (the layout passes keep it).
    integer(k<K>.layoutBands, k<K>.section, "", "", caps(""), 0, 0, 0, Binding{})
        .notStored()
        .fromMode(kNeverShown),
    hr(k<K>.overviewHeading, "Overview"),
    loop(kOverviewRow<K>, 0, 8),
    sub(k<K>.quickSub, 2, "Quick overview").fromMode(1),
    newColumn(8).spacing(54),
    hr(k<K>.quickSubHeading, "Quick overview", 8).spacing(54).fromMode(1),
    loop(kQuickRow<K>, 0, 8),
};

// The order is the page order. The first table opens the page and ends with the release
// multiplier, the hold multiplier continues that column, and the rest begins with the median
// display. The unnamed tables open no level 1 page of their own, so they depend on the table
// before them.
constexpr Table kMb3Tables[] = {
    table(k<0>.name, kMainHead<0>),
    table("", kHoldMultiplier),
    table("", kMainRest<0>),
};
// There is no hold multiplier here, so the median display follows the release multiplier directly.
constexpr Table kMb5Tables[] = {
    table(k<1>.name, kMainHead<1>),
    table("", kMainRest<1>),
};

}  // namespace

// Returns a view of constant static storage; the three tables are to be read in sequence.
std::span<const Table> mb3MainTables() {
    return kMb3Tables;
}

// Returns a view of constant static storage holding two tables, one fewer than the main
// compressor's list.
std::span<const Table> mb5MainTables() {
    return kMb5Tables;
}

}  // namespace brevant::catalogue
