// The markers that close the repair scope and open the processing scope, and
// the "Processing" page: BS.412 tuning, pre and post amplifier, and an
// overview of copies of the processing blocks' main settings.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Marks the change from repair to processing and defines one page in two parts. The first part
// declares settings with kNeverShown, so they have keys, ranges and bindings but no visible place
// of their own. The second part fills the columns with copyOf entries that name settings by id,
// three of them from this array and the others from other pages. A copy gives just the id and its
// own layout changes, so captions, range and binding are edited at the source.
constexpr const char* kBs = "BS412";
// Section of the attack, decay and remaining-peaks settings, although they bind to s.bs412 like
// the ones under kBs. Their keys start with BS412 to tell them apart within this section. Moving
// them to kBs would change the section and key pair that identifies them.
constexpr const char* kSc = "Singleband Compressor";

// The markers stay ahead of sub(), so that the page lies inside the processing scope. Attack speed
// is stored as a fraction and multiplied for display: 0.00001 reads 3.81735. The amplifiers are
// linear factors reached through e, not s: 1 reads +0.00 dB or 100.0%, and 10 reads +20.00 dB or
// 1000.0%. Setting 540 carries a hook besides its binding, and its copy alone among the three
// level copies sets fromMode(2).
constexpr Element kProcessing[] = {
    marker(10711, "---REPAIR END---"),
    marker(10712, "---PROCESSING START---"),
    sub(10707, 0, "Processing"),
    real(424, kBs, "Input amplification", "B412Amp", caps("Input amplification|%.2f", "Input amp|%.2f"),
         range(0, 2, 10, 2), AT(s.bs412.inputAmplification))
        .fromMode(kNeverShown),
    real(426, kBs, "Allowed dynamics (dB)", "B412Dyn", caps("Dynamics|%+.2f dB"), range(-5, 5, 20, 2),
         AT(s.bs412.allowedDynamicsDb))
        .fromMode(kNeverShown),
    // Speeds shown in dB per second per 6 dB at the base rate.
    real(450, kSc, "BS412 Attack speed", "412Up", caps("BS412 Compressor upspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, -1).crv(20).shown(381735), AT(s.bs412.attackSpeed))
        .fromMode(kNeverShown),
    real(451, kSc, "BS412 Decay speed", "412Down", caps("BS412 Compressor downspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, 1).crv(10).shown(37279.5625f), AT(s.bs412.decaySpeed))
        .fromMode(kNeverShown),
    real(452, kSc, "BS412 Remove remaining peaks above", "412RPA",
         caps("BS412 Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"),
         range(1, 5, 10, 0).shown(100), AT(s.bs412.removePeaksAbove))
        .fromMode(kNeverShown),
    real(430, kBs, "Volume dropping shape (power)", "B412Dow", caps("Volume drop speed|^%.2f"),
         range(1, 5, 10, 2), AT(s.bs412.dropShape))
        .fromMode(kNeverShown),
    real(427, kBs, "De-esser threshold (dB)", "B412DeE", caps("De-esser threshold|%+.2f dB"),
         range(-5, 5, 20, 2), AT(s.bs412.deEsserThresholdDb))
        .fromMode(kNeverShown),
    real(428, kBs, "De-basser threshold (dB)", "B412DeB", caps("De-basser threshold|%+.2f dB"),
         range(-5, 5, 20, 2), AT(s.bs412.deBasserThresholdDb))
        .fromMode(kNeverShown),
    real(429, kBs, "De-basser pumping vs. bass reduction", "B412DeBP",
         caps("De-basser pumping vs. bass reduction|%.2f", "Bass/Pump|%.2f"), range(0, 1, 1, 2),
         AT(s.bs412.deBasserPumping))
        .fromMode(kNeverShown),
    toggle(3951, kBs, "De-basser compatibility mode (no ITU.1770)", "B412CoBs",
           caps("De-basser non-ITU.1770 compatibility mode (bad)|%s", "De-basser compatibility mode (bad)|%s",
                "De-basser comp.|%s"),
           AT(s.bs412.deBasserCompat))
        .deprecated(1)
        .fromMode(kNeverShown),
    decibel(6, "Common", "Pre amplifier", "MainPreA", caps("Pre amplifier|%+.2f dB (%.1f%%)"),
            range(0, 40, 100, 1).shown(100), AT(e.preAmplifier()))
        .fromMode(kNeverShown),
    decibel(7, "Common", "Post amplifier", "MainPosA", caps("Post amplifier|%+.2f dB (%.1f%%)"),
            range(0, 10, 100, 1).shown(100), AT(e.postAmplifier()))
        .fromMode(kNeverShown),
    toggle(540, "Common", "Post amplifier - Limit at 0 dB", "MainPosL",
           caps("Don't allow above 0 dB|%s", "Not above 0 dB|%s", "Max 0 dB|%s"), AT(e.postAmplifierLimit()))
        .hooked(Hook::kPostAmpLimit)
        .fromMode(kNeverShown),
    newColumn(2),
    hr(10081, "Levels", 2),
    copyOf(6).width(200).unlocked(),
    copyOf(7).width(200).unlocked(),
    copyOf(540).width(200).unlocked().fromMode(2),
    newColumn(),
    hr(10988, "Ravodud Urudezor"),
    copyOf(2176).width(100).unlocked(),
    hr(10989, "Phase Rotator"),
    copyOf(257).unlocked(),
    hr(10990, "AGC"),
    copyOf(25).unlocked(),
    copyOf(27).unlocked(),
    copyOf(10634).unlocked(),
    copyOf(2748).unlocked(),
    newColumn(),
    hr(10991, "AZIMUTH"),
    copyOf(225).unlocked(),
    hr(10992, "Stereo Boost"),
    copyOf(227).unlocked(),
    copyOf(228).unlocked(),
    hr(10994, "RUR Stereo"),
    copyOf(2800).unlocked(),
    newColumn(),
    hr(10996, "Equalizer"),
    copyOf(1003).unlocked(),
    hr(10997, "Multiband compressor 1"),
    copyOf(828).unlocked(),
    copyOf(1890).unlocked(),
    copyOf(1891).unlocked(),
    hr(10998, "Multiband compressor 2"),
    copyOf(3182).unlocked(),
    copyOf(3183).unlocked(),
    copyOf(3184).unlocked(),
    newColumn(),
    hr(10995, "Vezo Ruva"),
    copyOf(3915).unlocked(),
    copyOf(3916).unlocked(),
    copyOf(3926).unlocked(),
    hr(10999, "Zodudiro Vevad"),
    copyOf(3953).unlocked(),
    hr(11000, "Bandpass filter"),
    copyOf(98).unlocked(),
    copyOf(100).width(50).unlocked(),
    copyOf(99).width(50).unlocked(),
    newColumn(),
    hr(11001, "Bass Boost"),
    copyOf(244).unlocked(),
    copyOf(2857).unlocked(),
    copyOf(529).unlocked(),
    hr(11002, "Singleband compressor"),
    copyOf(549).unlocked(),
    copyOf(1887).unlocked(),
    copyOf(1888).unlocked(),
};

// A list with a single page, kept as an array so that the accessor can return the same span type
// as those of the other page groups.
constexpr Table kTables[] = {
    table("Processing", kProcessing),
};

}  // namespace

// Makes the page available outside the unnamed namespace; the markers travel with it as the first
// two elements of its array.
std::span<const Table> overviewTables() {
    // The view points at static data, so callers may keep it.
    return kTables;
}

}  // namespace brevant::catalogue
