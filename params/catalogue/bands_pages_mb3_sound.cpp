// Levels, Limiters and Sound of the main multiband compressor: nine rows
// each, mostly copies of settings other pages own.
#include "params/catalogue/bands_section.h"
#include "params/catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kMb = "Multiband Compressor 3";

// The unnamed namespace keeps this apart from the function of the same name behind the attack and
// release pages. A change to how the band record is reached has to be made in both places.
inline Compressor2BandSettings& mb3Comp2(StageSettings& s, int32_t b) {
    return *s.multiband3.compressor2BandSettings[static_cast<size_t>(b)];
}

#define MB3_ROW_END copyOf(10464).width(100), copyOf(1535).width(100), newLine()

// The drive is stored as a plain factor from 0.5 to 10, where 1 means 0 dB; the long caption shows
// the dB figure first and the factor second. The copyOf cells refer to their settings by id, so
// renumbering an original means changing it here too.
constexpr Element kLevelsRow[] = {
    copyOf(833).clickable(false).spacing(54),
    // The density drive is the Compressor2 record's drive scale.
    decibel(3726, kMb, "Density drive band %d", "Mb4Dens", caps("Density|%+.2f dB (x%.2f)", "Density|%+.2f dB"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(mb3Comp2(s, b).driveScale))
        .patterns(kKeyPattern),
    copyOf(893),
    copyOf(943),
    copyOf(863),
    MB3_ROW_END,
};

// Limit speed is the one setting defined in this row. Its ids run from 3597 to 3605, and the
// second compressor's limit speed begins at 3607.
constexpr Element kLimitersRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(963),
    real(3597, kMb, "Limit speed band %d", "M4LTIME", caps("Limit speed|%.2f ms"), range(0.1f, 50, 1000, 2).crv(2),
         AT(mb3Comp2(s, b).limitSpeed))
        .patterns(kKeyPattern),
    copyOf(3647),
    MB3_ROW_END,
};

// Most cells defined here read the Compressor2 record directly, but the ITU-BS.1770 switch sits
// one step further, behind the record's band pointer. That pointer must be set before the switch
// is evaluated.
constexpr Element kSoundRow[] = {
    copyOf(833).clickable(false).spacing(54),
    copyOf(883),
    copyOf(903),
    real(4022, kMb, "Window band %d", "M4Win", caps("Window|%.1f dB"), range(0, 5, 20, 1), AT(mb3Comp2(s, b).window))
        .patterns(kKeyPattern),
    copyOf(853),
    copyOf(873),
    real(3151, kMb, "Peak mode band %d", "M4Peak", caps("Peak mode|%.1f"), range(1, 50, 128, 1),
         AT(mb3Comp2(s, b).peakMode))
        .patterns(kKeyPattern),
    toggle(3131, kMb, "ITU-BS.1770 band %d", "M4B1770", caps("ITU-BS.1770|%s", "ITU1770|%s"),
           AT(mb3Comp2(s, b).band->bs1770))
        .patterns(kKeyPattern),
    real(3171, kMb, "Lookahead (ms) band %d", "M4Ahead", caps("Lookahead|%.1f ms"), range(0, 5, 100, 2),
         AT(mb3Comp2(s, b).lookahead))
        .patterns(kKeyPattern),
    real(3161, kMb, "Lowpass Filter frequency band %d", "M4LPFS", caps("Lowpass below|%.0f"),
         range(10, 24000, 65536, 2).crv(2), AT(mb3Comp2(s, b).lowpassFilterFrequency))
        .patterns(kKeyPattern),
    MB3_ROW_END,
};

#undef MB3_ROW_END

// The headers' column counts follow the operating mode (hooks of 10778, 10829, 10780).
constexpr Element kPages[] = {
    sub(10777, 2, "Levels"),
    newColumn(6).spacing(54),
    hr(10778, "Levels", 6).spacing(54),
    loop(kLevelsRow, 0, 8),
    sub(10828, 2, "Limiters"),
    newColumn(5).spacing(54),
    hr(10829, "Limiters", 5).spacing(54),
    loop(kLimitersRow, 0, 8),
    sub(10779, 2, "Sound"),
    newColumn(12).spacing(54),
    hr(10780, "Sound", 12).spacing(54),
    loop(kSoundRow, 0, 8),
};

constexpr Table kTables[] = {
    table("Multiband Compressor levels, limiters, sound", kPages),
};

}  // namespace

// Hands out a view of static data; the caller owns nothing and may keep the span.
std::span<const Table> mb3SoundTables() {
    return kTables;
}

}  // namespace brevant::catalogue
