// The "Vezo Ruva" page: the bass/highs switch, the stage's switch, place in
// chain and output filter, then each of its two bands.
#include "catalogue/bands/bands_common.h"

namespace brevant::catalogue {

namespace {

// Second argument of this page's toggle, decibel, real and choice calls, the place where the
// shared row cells pass their section name. Both bands pass the same text, so the number at the
// end of a key is what tells "Volume 1" from "Volume 2".
constexpr const char* kVr = "Vezo Ruva";

// The engine byte outside the stage settings.
constexpr Binding kAllBassHighs{[](ProcessingEngine& e, int32_t) -> FieldRef {
                                    // The pointer form of dynamic_cast yields null when the engine
                                    // is of another type, where the reference form would throw.
                                    auto* x = dynamic_cast<BandsEngine*>(&e);
                                    // An engine that is not a BandsEngine has no such byte, so the
                                    // binding answers with an empty FieldRef and touches nothing.
                                    return x != nullptr ? fieldRef(x->allBassHighsEffects()) : FieldRef{};
                                },
                                nullptr};

// What differs between the two band columns; ranges, modes and the remaining captions are written
// once in kBand. A new per-band control needs an entry at the same index in key and host for both
// bands.
struct BandTexts {
    // firstId is the band's enable switch, and the other controls take the offsets 1 to 9 from it.
    // Band 1 thus covers 3916 to 3925 and band 2 covers 3926 to 3935, so an offset of 10 in band 1
    // would collide with band 2's switch.
    int32_t heading, controls, display, firstId;
    const char* caption[3];
    // Indexed by position in the column, not by id offset. The two part ways after the third
    // entry: key[3] belongs to firstId + 4 (3920 in band 1), key[4] to + 6, key[5] to + 5 and
    // key[6] to + 3; from key[7] on they agree again.
    const char* key[10];
    // Parallel to key: the same index names the same control.
    const char* host[10];
};

// Indexed by the template argument of kBand, which also picks the engine's trueBass.band record,
// so row 0 must stay band 1.
constexpr BandTexts kBandTexts[2] = {
    {10882,
     10883,
     10890,
     3916,
     {"Band 1 Enabled|%s", "Band 1|%s", "1|%s"},
     {"Enabled 1", "Difference 1", "Volume 1", "Peak frequency 1", "Look at frequencies upto 1",
      "Upper slope per octave 1", "Downward drop steepness 1", "Pre-ringing filter level 1",
      "Voice start freq 1", "Allow voice rumble 1"},
     {"VruvOn", "VruvDiff", "VruvVol", "VruvLPF", "VruvLPPF", "VruvLPDP", "VruvDStp", "VruvPCL", "VruvVSF",
      "VruvLVM"}},
    {10884,
     10885,
     10891,
     3926,
     {"Band 2 Enabled|%s", "Band 2|%s", "2|%s"},
     {"Enabled 2", "Difference 2", "Volume 2", "Peak frequency 2", "Look at frequencies upto 2",
      "Upper slope per octave 2", "Downward drop steepness 2", "Pre-ringing filter level 2",
      "Voice start freq 2", "Allow voice rumble 2"},
     {"Biy2On", "Biy2Diff", "Biy2Vol", "Biy2LPF", "Biy2LPPF", "Biy2LPDP", "Biy2DStp", "Biy2PCL", "VruvVSF",
      "VruvLVM"}},
};

// One band's column; ids are the band's first id plus the offsets of band 1.
template <int B>
constexpr Element kBand[] = {
    newColumn(),
    hr(kBandTexts[B].heading, B == 0 ? "Band 1" : "Band 2"),
    toggle(kBandTexts[B].firstId, kVr, kBandTexts[B].key[0], kBandTexts[B].host[0],
           caps(kBandTexts[B].caption[0], kBandTexts[B].caption[1], kBandTexts[B].caption[2]),
           AT(s.trueBass.band[B].enabled))
        .main(),
    toggle(kBandTexts[B].firstId + 1, kVr, kBandTexts[B].key[1], kBandTexts[B].host[1], caps("Difference|%s"),
           AT(s.trueBass.band[B].difference))
        .notStored()
        .fromMode(1),
    decibel(kBandTexts[B].firstId + 2, kVr, kBandTexts[B].key[2], kBandTexts[B].host[2],
            caps("Level|%+.2f dB (%.0f%%)"), range(0, 8, 32, 0).shown(100), AT(s.trueBass.band[B].level))
        .fromMode(1),
    hr(kBandTexts[B].controls, "Controls").fromMode(2),
    real(kBandTexts[B].firstId + 4, kVr, kBandTexts[B].key[3], kBandTexts[B].host[3],
         caps("Peak frequency|%.0f Hz"), range(0, 200, 24000, 0), AT(s.trueBass.band[B].peakHz))
        .fromMode(2),
    real(kBandTexts[B].firstId + 6, kVr, kBandTexts[B].key[4], kBandTexts[B].host[4],
         caps("Look at frequencies upto|%.1f Hz"), range(1, 20, 128, 1), AT(s.trueBass.band[B].lookAtFactor))
        .fromMode(3),
    real(kBandTexts[B].firstId + 5, kVr, kBandTexts[B].key[5], kBandTexts[B].host[5],
         caps("Upper slope|%.1f dB/oct"), range(12, 128, 256, 1), AT(s.trueBass.band[B].upperSlopeDb))
        .fromMode(3),
    real(kBandTexts[B].firstId + 3, kVr, kBandTexts[B].key[6], kBandTexts[B].host[6],
         caps("Drop steepness (relative to 300%%/oct)|%.0f%%", "Drop steepness|%.0f%%"),
         range(0, 10, 100, 0).shown(100), AT(s.trueBass.band[B].dropSteepness))
        .width(50)
        .fromMode(4),
    real(kBandTexts[B].firstId + 7, kVr, kBandTexts[B].key[7], kBandTexts[B].host[7],
         caps("Pre-ringing filter level|%.0f%%", "Pre-ringing|%.0f%%"), range(0, 1, 8, 0).shown(100),
         AT(s.trueBass.band[B].preRingingLevel))
        .width(50)
        .fromMode(4),
    real(kBandTexts[B].firstId + 8, kVr, kBandTexts[B].key[8], kBandTexts[B].host[8],
         caps("Assume voices are above|%.0f Hz", "Voices are above|%.0f Hz", "Voices above|%.0f Hz"),
         range(0, 300, 24000, 0), AT(s.trueBass.band[B].voicesAboveHz))
        .width(50)
        .fromMode(4),
    real(kBandTexts[B].firstId + 9, kVr, kBandTexts[B].key[9], kBandTexts[B].host[9],
         caps("Allowed voice rumble|x%.1f", "Voices rumble|x%.1f"), range(0, 10, 128, 1),
         AT(s.trueBass.band[B].voiceRumble))
        .width(50)
        .fromMode(4),
    // Its records: the stage tracks (the display binding).
    display(Kind::kDisplayTwo, kBandTexts[B].display, meter(HistoryArray::kNone, 0, 1, 0, 1, 1, 12)),
};

// The relayout refers to these elements by number: 10880 is the block governed by switch 4103,
// 3915 needs 4103 on, 3940 follows 3915, and 3950 has a rule of its own. Changing an id here means
// changing it there. The 4103 switch is never shown on this page but still has to be in the list
// for those rules to read it.
constexpr Element kStage[] = {
    sub(10880, 1, "Vezo Ruva").fromMode(1),
    newColumn(),
    hr(11043, "Bass & Highs").fromMode(kNeverShown),
    toggle(4103, kVr, "All bass/highs effects Enabled", "BHEnable", caps("All bass/highs effects|%s"),
           kAllBassHighs)
        .main()
        .fromMode(kNeverShown),
    hr(10881, "Vezo Ruva"),
    toggle(3915, kVr, "Enabled", "VruvOn12", caps("Vezo Ruva|%s"), AT(s.trueBass.enabled)).main(),
    toggle(4052, kVr, "Hear", "VruvHear", caps("Hear|%s"), AT(hear(s, HearSelection::kTrueBass)))
        .notStored()
        .fromMode(1),
    hr(10886, "Place in chain").fromMode(2),
    choice(3940, kVr, "Before Multibands", "VruvBefM", caps("Before multibands|%s"), kChainPlaceOptions, 16,
           AT(s.trueBass.placeInChain))
        .fromMode(2),
    hr(10895, "Filter output").fromMode(2),
    real(3950, kVr, "Non-phase linear relative highpass filter frequency", "VruvHPF",
         caps("Relative highpass filter frequency|%.0f%%", "Relative HPF frequency|%.0f%%",
              "Rel HPF freq|%.0f%%"),
         range(0, 1, 10, 0).shown(100), AT(s.trueBass.relativeHpf))
        .fromMode(3),
};

// The stage's table comes first because its sub element opens the block; the two band tables only
// start new columns within it.
constexpr Table kTables[] = {
    table("Vezo Ruva", kStage),
    table("Vezo Ruva band 1", kBand<0>),
    table("Vezo Ruva band 2", kBand<1>),
};

}  // namespace

// The span points at an array with static storage, so callers may keep it for the life of the
// program.
std::span<const Table> vezoRuvaTables() {
    return kTables;
}

}  // namespace brevant::catalogue
