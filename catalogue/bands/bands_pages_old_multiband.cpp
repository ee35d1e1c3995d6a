// The "Old Multiband Compressor" sub-page and its "Bands" sub-page (ten
// bands, entries 1..10 of the ten-band compressor's per-band arrays).
#include <array>

#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Describes the page of the ten-band compressor: a general part, followed by one generated table
// per band. The general table ends by opening the "Bands" page and its columns, so the band tables
// must come directly after it. Each band's section keys are built at compile time by keyText() and
// held in OldKeys, while host names and captions stay patterns that are filled with the band
// number. Most values are bound to the multiband10 record; the two link switches reach into the
// engine instead.
constexpr const char* kOm = "Multiband Compressor";

// A byte of the engine's analysis set; unbound without a BandsEngine.
template <int Which>
constexpr Binding kLinkedSpeeds{[](ProcessingEngine& e, int32_t) -> FieldRef {
                                    // The pointer form of dynamic_cast yields null for another
                                    // engine type instead of throwing, so the same table can be
                                    // used with engines that lack these switches.
                                    auto* x = dynamic_cast<BandsEngine*>(&e);
                                    Relaxed<uint8_t>* v = x != nullptr ? x->linkedSpeeds(Which) : nullptr;
                                    // Covers both null cases, the wrong engine type and a null
                                    // result from linkedSpeeds(), with an empty FieldRef.
                                    return v != nullptr ? fieldRef(*v) : FieldRef{};
                                },
                                nullptr};

// The last three elements open the level 3 page and its six columns, which the band tables then
// fill; controls added after them would land on that page. Voice protection is a factor from 1 to
// 2.5, so it reads from +0.00 dB (100%) to +7.96 dB (250%).
constexpr Element kGeneral[] = {
    sub(10223, 2, "Old Multiband Compressor"),
    hr(10090, "General"),
    toggle(33, kOm, "Enabled", "MbEnable", caps("Old Multiband|%s"), AT(s.multiband10.enabled)).main(),
    toggle(34, kOm, "Difference", "MbDiff", caps("Difference|%s"), AT(s.multiband10.outputDifference))
        .fromMode(1),
    hr(10093, "Equalizer"),
    toggle(91, kOm, "Equalizer enabled", "MbEnEq", caps("Equalizer|%s"), AT(s.multiband10.useBandGains))
        .main(),
    toggle(92, kOm, "Equalize after multiband compression", "MbEnEqBf",
           caps("Equalize after multiband|%s", "Equalize after MB|%s", "Eq after MB|%s"),
           AT(s.multiband10.gainsScaleLevels)),
    toggle(90, kOm, "Clipping enabled", "MbEnClip", caps("Clip bands|%s"), AT(s.multiband10.clipEnable))
        .main(),
    hr(10094, "Type"),
    real(85, kOm, "Above Top Limiter", "MbComLim",
         caps("Limit <--> Compress|%4.2f", "Limit/Compr|%4.2f", "L/C|%4.2f"), range(0, 1, 1, 2),
         AT(s.multiband10.floorFactor)),
    hr(10091, "Settings"),
    toggle(290, kOm, "Flat frequency response enabled", "MbFlat",
           caps("Flat frequency response|%s", "Flat freq response|%s"), AT(s.multiband10.crossoverShape)),
    newColumn(),
    hr(10095, "Loud voices"),
    decibel(405, kOm, "Voice protection strength", "MbVoicPr", caps("Voice protection|%+.2f dB (%.0f%%)"),
            range(1, 2.5f, 5, 0).shown(100), AT(s.multiband10.voiceProtection)),
    integer(455, kOm, "Voice protection first band", "MbVoicB1",
            caps("Voice protection from|band %d", "Protect from|band %d", "From|band %d"), 1, 10, 10,
            AT(s.multiband10.floorBandFirst)),
    integer(456, kOm, "Voice protection last band", "MbVoicB2",
            caps("Voice protection upto|band %d", "Protect upto|band %d", "Upto|band %d"), 1, 10, 10,
            AT(s.multiband10.floorBandLast)),
    hr(10096, "Link bands"),
    real(406, kOm, "Band 1+2 locking strength", "MbLckB12", caps("Lock band 1+2|%4.2f", "Lock 1+2|%4.2f"),
         range(0, 1, 1, 2), AT(s.multiband10.lowBandLink)),
    hr(10097, "Artifact protection"),
    toggle(334, kOm, "Channel separation steepness protection enabled", "MbSteeOn",
           caps("Steepness protection|%s", "Protect|%s"), AT(s.multiband10.gainSmoothingOn)),
    real(331, kOm, "Channel separation steepness (maximum artifact strength)", "MbSteep",
         caps("Max steepness|%.2f%%", "Max steep|%.2f%%"), range(0, 2.5f, 10, 2),
         AT(s.multiband10.gainSmoothingStrength)),
    hr(10098, "Distortion cleanup"),
    toggle(87, kOm, "Postprocessing enabled", "MbPost",
           caps("Post filter (cleanup distortion)|%s", "Post filter|%s"),
           AT(s.multiband10.alwaysResynthesise)),
    newColumn(),
    hr(10099, "User interface behavior"),
    toggle(88, kOm, "Attack speeds linked", "MbLinkAt", caps("Link upspeeds|%s", "Link up|%s"),
           kLinkedSpeeds<0>),
    toggle(89, kOm, "Decay speeds linked", "MbLinkDc", caps("Link downspeeds|%s", "Link down|%s"),
           kLinkedSpeeds<1>),
    hr(10100, "Total level control (DEPRECATED)"),
    real(93, kOm, "Final limiter value", "MbFiMax", caps("Total soft limit|%4.2f", "Total lim|%4.2f"),
         range(0, 1, 1, 2), AT(s.multiband10.sumLimitFactor)),
    real(94, kOm, "Final limiter decay speed", "MbFiDow", caps("Total downspeed|%5.3f", "Ttl down spd|%5.3f"),
         range(0, 1, 1, 4).crv(10), AT(s.multiband10.finalLimiterDecay)),
    decibel(95, kOm, "Final limiter clipping", "MbFiClp",
            caps("Total clip level|%+.2f dB (%.0f%%)", "Ttl clip level|%+.2f dB"),
            range(0, 20, 50, 0).crv(5).shown(100), AT(s.multiband10.finalLimiterClip)),
    sub(10225, 3, "Bands"),
    newColumn(6),
    hr(10092, "Bands", 6),
};

// "<prefix><n>" as a constant string, n from -1 to 99.
struct KeyText {
    // Zero-filled, so the character after the last digit is already the terminator. The longest
    // prefix used here has 30 characters and the number adds at most two, which fits in 64.
    std::array<char, 64> text{};
};
// Examples: n = -1 appends "-1", n = 0 appends "0" and n = 10 appends "10". The results initialise
// constexpr members, so a prefix that overran the array would stop the build.
constexpr KeyText keyText(const char* prefix, int n) {
    KeyText k;
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) k.text[i] = prefix[i];
    // The sign is written first and n made positive, because -1 % 10 is -1 in C++ and would give
    // the character before '0'.
    if (n < 0) {
        k.text[i++] = '-';
        n = -n;
    }
    // The tens digit is written only when there is one, so 8 becomes "8" and not "08". From 100
    // on, n / 10 would no longer be a single digit.
    if (n >= 10) k.text[i++] = static_cast<char>('0' + n / 10);
    // The index is not advanced after the units digit; the rest of the array stays zero and ends
    // the string.
    k.text[i] = static_cast<char>('0' + n % 10);
    return k;
}

// Keys carry b - 2 (band 1 is "Band -1"), host names and captions b.
template <int B>
struct OldKeys {
    // Static members give the texts static storage, which the element tables need because they
    // keep plain pointers to them. The offset makes band 1 "Band -1", band 2 "Band 0" and band 10
    // "Band 8"; changing it would change the keys of the settings.
    static constexpr KeyText frequency = keyText("Center frequency - Band ", B - 2);
    static constexpr KeyText equalizer = keyText("Equalizer position - Band ", B - 2);
    static constexpr KeyText maximum = keyText("Maximum volume - Band ", B - 2);
    // Attack here is the "upspeed" of the caption and is bound to releaseRate; decay below is the
    // "downspeed" and is bound to attackMix. Go by the binding, not the key, when tracing a value.
    static constexpr KeyText attack = keyText("Attack speed - Band ", B - 2);
    static constexpr KeyText decay = keyText("Decay speed - Band ", B - 2);
    static constexpr KeyText clip = keyText("Relative clip position - Band ", B - 2);
};

// The key is left out of the mask because keyText() has already completed it with a different
// number.
constexpr uint16_t kHostAndCaption = kHostPattern | kCaptionPattern;

// For B = 3, "MbFrqB%02d" becomes "MbFrqB03", and the doubled "%%.0f" in the caption comes out as
// "%.0f", ready for the value. The ids are a base plus B, and the blocks adjoin: soft limit uses
// 35 to 44 and upspeed starts at 45. An eleventh band would therefore collide with existing ids. B
// also indexes the record's arrays directly, without subtracting one.
template <int B>
constexpr Element kOldBand[] = {
    real(319 + B, kOm, OldKeys<B>::frequency.text.data(), "MbFrqB%02d",
         caps("Band {%2d} frequency|%%.0f Hz", "Frq%2d|%%.0f Hz"), range(0, 24000, 44100, 0).crv(-3),
         AT(s.multiband10.bandCentreHz[B]))
        .patterns(kHostAndCaption, B, B)
        .width(82),
    decibel(74 + B, kOm, OldKeys<B>::equalizer.text.data(), "MbEquB%02d",
            caps("Band {%2d} equalizer|%%+4.2f dB (x%%4.2f)", "Eq{%2d}|%%+4.2f dB"),
            range(0.0001f, 10, 25, 2).crv(4), AT(s.multiband10.bandGain[B]))
        .patterns(kHostAndCaption, B, B)
        .width(84),
    real(34 + B, kOm, OldKeys<B>::maximum.text.data(), "MbMaxB%02d",
         caps("Band {%2d} soft limit|%%5.0f", "Lim{%2d}|%%5.0f"), range(1, 10000, 32768, 0),
         AT(s.multiband10.bandLevel[B]))
        .patterns(kHostAndCaption, B, B)
        .width(84),
    real(44 + B, kOm, OldKeys<B>::attack.text.data(), "MbUp_B%02d",
         caps("Band {%2d} upspeed|%%8.6f", "Up{%2d}|%%8.6f"), range(0, 1, 1, 4).crv(20),
         AT(s.multiband10.releaseRate[B]))
        .patterns(kHostAndCaption, B, B)
        .width(104),
    real(54 + B, kOm, OldKeys<B>::decay.text.data(), "MbDowB%02d",
         caps("Band {%2d} downspeed|%%7.5f", "Dn{%2d}|%%7.5f"), range(0, 1, 1, 4).crv(10),
         AT(s.multiband10.attackMix[B]))
        .patterns(kHostAndCaption, B, B)
        .width(104),
    decibel(64 + B, kOm, OldKeys<B>::clip.text.data(), "MbClpB%02d",
            caps("Band {%2d} clip|%%+.2f dB (%%.0f%%%%)", "Clp{%2d}|%%+.2f dB"),
            range(0.0001f, 20, 50, 0).crv(5).shown(100), AT(s.multiband10.clipRatio[B]))
        .patterns(kHostAndCaption, B, B)
        .width(82),
    // Its records: the stage tracks (the display binding).
    display(Kind::kDisplayTwo, 10023 + B, meter(HistoryArray::kNone, 0, 1, 18, 0, 0, 11)).width(60),
};

// kGeneral has to stay first because it opens the page the bands are laid out on, and the bands
// follow in display order.
constexpr Table kTables[] = {
    table("Old Multiband Compressor", kGeneral),
    table("", kOldBand<1>),
    table("", kOldBand<2>),
    table("", kOldBand<3>),
    table("", kOldBand<4>),
    table("", kOldBand<5>),
    table("", kOldBand<6>),
    table("", kOldBand<7>),
    table("", kOldBand<8>),
    table("", kOldBand<9>),
    table("", kOldBand<10>),
};

}  // namespace

// Returns a view of constant static storage, so the caller neither copies nor frees the tables.
std::span<const Table> oldMultibandTables() {
    return kTables;
}

}  // namespace brevant::catalogue
