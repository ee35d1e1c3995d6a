// Speeds, Levels, Behavior and Burst protection of the main multiband
// compressor: nine rows each, whatever the band count.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Builds constant tables that describe the settings controls for each band's dynamics; it neither
// processes audio nor changes a setting. Each row array describes one band through expressions in
// s and b, loop repeats the row for bands 0 to 8, kPages places the repeated rows under their
// headings, and mb3DynamicsTables hands out the result. Cells such as 833, 913 and 893 are defined
// once here, and copyOf reuses them by number, also in this compressor's main, shape and sound
// tables. Renumbering a cell therefore means changing those references too.
constexpr const char* kMb = "Multiband Compressor 3";

// Dereferences the slot without a test, so the pointer for band b must be set before a binding is
// evaluated. The cast turns a negative b into a huge index; the loops below ask for 0 to 8.
inline CompressorBandSettings& mb3Comp(StageSettings& s, int32_t b) {
    return *s.multiband3.compressorBandSettings[static_cast<size_t>(b)];
}
// Reaches the band's other record, kept in a parallel array under the same index. Cell 3647 uses
// it and then follows the record's own band pointer to detectorCap, so both pointers must be set.
inline Compressor2BandSettings& mb3Comp2(StageSettings& s, int32_t b) {
    return *s.multiband3.compressor2BandSettings[static_cast<size_t>(b)];
}

// AT keeps an expression that picks the field once a settings object s and a band b are supplied.
// Band labels are format strings, which is why the literal percent sign in the attack label is
// doubled. kKeyPattern goes with the %d in the label; 833 adds kHostPattern because its short name
// has a conversion too, where a 3 formats as Mb3Frq03.
constexpr Element kSpeedsRow[] = {
    real(833, kMb, "Center frequency band %d", "Mb3Frq%02d", caps("Frequency|%.0f Hz", "Freq|%.0f Hz"),
         range(0, 24000, 44100, 0).crv(-3), AT(s.multiband3.centreHz[static_cast<size_t>(b)]))
        .patterns(kKeyPattern | kHostPattern)
        .clickable(false)
        .width(0)
        .spacing(54),
    real(903, kMb, "Ratio band %d", "Mb3Rat", caps("Ratio|%.2f : 1", "Ratio|%.2f:1", "Rat|%.2f"),
         range(1, 1000, 10000, 1).crv(5), AT(mb3Band(s, b).ratio))
        .patterns(kKeyPattern),
    real(913, kMb, "Attack (time to drop 86%% in ms) band %d", "Mb3Dwn",
         caps("Attack Time|%.2f ms", "Attack|%.2f ms", "Att|%.2f"), range(0, 4000, 10000, 1).crv(3),
         AT(mb3Band(s, b).attack))
        .patterns(kKeyPattern),
    real(923, kMb, "Release (time to rise 10 dB in ms) band %d", "Si2Ups",
         caps("Release Time|%.2f ms", "Release|%.2f ms", "Rel|%.2f"),
         range(0.001f, 100000, 1000000, 0).crv(8), AT(mb3Band(s, b).release))
        .patterns(kKeyPattern),
    real(933, kMb, "Soft release start band %d", "Si2Brak",
         caps("Release hold time|%.2f ms", "Release hold|%.2f ms", "Hold|%.2f"),
         range(0, 1000, 10000, 1).crv(3), AT(mb3Comp(s, b).softReleaseStart))
        .patterns(kKeyPattern),
    MB3_DYNAMICS_ROW_END,
};

// ref(32768) makes 32768 the 0 dB point of threshold, gate and limit: at 20 dB per factor of ten,
// a threshold of 520 reads about -36 dB and 131072, four times the reference, about +12 dB. The
// band mix has no ref and is relative to 1, so 0.5 reads about -6 dB and, through shown(100), 50%.
constexpr Element kLevelsRow[] = {
    copyOf(833).clickable(false).width(0).spacing(54),
    decibel(893, kMb, "Threshold level band %d", "Mb3Thre",
            caps("Threshold level|%.2f dB (%.0f)", "Thres|%.2f"),
            range(520, 131072, 524288, -1).crv(5).ref(32768), AT(mb3Band(s, b).threshold))
        .patterns(kKeyPattern),
    real(943, kMb, "Knee band %d", "Si2Knee", caps("Knee|%.1f dB", "Knee|%.1f"), range(0, 32, 100, 1),
         AT(mb3Band(s, b).knee))
        .patterns(kKeyPattern),
    decibel(953, kMb, "Gate level band %d", "Mb3Gat",
            caps("Gate slowdown|%+4.1f dB (%.0f)", "Gate|%+4.1f dB (%.0f)", "Gate|%+4.1f"),
            range(0, 524288, 524288, -3).crv(5).ref(32768), AT(mb3Band(s, b).gateHigh))
        .patterns(kKeyPattern),
    decibel(963, kMb, "Limit level band %d", "Mb3Lim", caps("Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"),
            range(1024, 2097152, 33554432, -3).crv(5).ref(32768), AT(mb3Band(s, b).peakCeiling))
        .patterns(kKeyPattern),
    toggle(3647, kMb, "Limit before compress band %d", "M4LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"),
           AT(mb3Comp2(s, b).band->detectorCap))
        .patterns(kKeyPattern),
    real(2703, kMb, "Limiter Maximum Release (time to rise 10 dB in ms) band %d", "Mb3LimRl",
         caps("Limiter max release|%+.2f ms", "L. max release|%+.2f ms", "L.Rel|%+.2f ms"),
         range(0.001f, 500, 1000000, 0).crv(2), AT(mb3Comp(s, b).limiterMaximumRelease))
        .patterns(kKeyPattern),
    decibel(863, kMb, "Output Level band %d", "Mb3AmpO", caps("Band mix|%.2f dB (%.0f%%)", "Mix|%.2f"),
            range(0, 10, 100, 0).shown(100), AT(mb3Band(s, b).outputGain))
        .patterns(kKeyPattern),
    MB3_DYNAMICS_ROW_END,
};

// gassMode is held as a fraction and shown as a percentage, so 0.35 reads 35%. Entry 2735 keeps
// its number and binding although it is marked notPresent and notStored.
constexpr Element kBehaviorRow[] = {
    copyOf(833).clickable(false).width(0).spacing(54),
    real(2460, kMb, "Attack Gamma band %d", "MbAtGa",
         caps("Attack Flatness|%.2f", "Att Flat|%.2f", "A.Flat|%.2f"), range(0.5f, 5, 32, 2),
         AT(mb3Comp(s, b).attackGamma))
        .patterns(kKeyPattern)
        .fromMode(1),
    real(2470, kMb, "Release Gamma band %d", "MbRlGa",
         caps("Release Flatness|%.2f", "Rel Flat|%.2f", "R.Flat|%.2f"), range(0.5f, 10, 32, 2),
         AT(mb3Comp(s, b).releaseGamma))
        .patterns(kKeyPattern)
        .fromMode(1),
    real(2495, kMb, "Inertia band %d", "Si2UpTr",
         caps("Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"), range(0, 2, 32, 2),
         AT(mb3Comp(s, b).inertia))
        .patterns(kKeyPattern)
        .fromMode(1),
    real(2718, kMb, "Gass mode band %d", "MB3Spri",
         caps("Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(mb3Comp(s, b).gassMode))
        .patterns(kKeyPattern)
        .fromMode(1),
    toggle(2735, kMb, "Attack compatibility mode band %d", "MB3AtCo",
           caps("7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"),
           AT(mb3Comp(s, b).attackCompatibility))
        .patterns(kKeyPattern)
        .notPresent()
        .notStored()
        .fromMode(1),
    MB3_DYNAMICS_ROW_END,
};

// The minimum drop is a plain ratio without a ref, so its range of 1 to 16 spans 0 to about 24 dB.
// The burst ratio starts at 1.1, just above the 1 that would mean no level difference.
constexpr Element kBurstRow[] = {
    copyOf(833).clickable(false).spacing(54),
    toggle(1810, kMb, "Fast Attack enabled band %d", "Mb3FAOn", caps("Loud burst protection|%s"),
           AT(mb3Comp(s, b).fastAttackEnabled))
        .patterns(kKeyPattern),
    real(1820, kMb, "Fast Attack Ratio band %d", "Mb3FARat",
         caps("Loud burst level difference|%.2f : 1", "Level difference|%.2f:1"),
         range(1.1f, 8, 16, 2).crv(1.5f), AT(mb3Comp(s, b).fastAttackRatio))
        .patterns(kKeyPattern),
    real(1830, kMb, "Fast Attack band %d", "Mb3FAttF", caps("Fast Attack|%.2f ms"),
         range(0, 1000, 10000, 2).crv(3), AT(mb3Comp(s, b).fastAttack))
        .patterns(kKeyPattern)
        .fromMode(4),
    real(1840, kMb, "Fast Release speedup band %d", "Mb3FRelF", caps("Release speedup|x%.2f"),
         range(1, 500, 2000, 1).crv(8), AT(mb3Comp(s, b).fastReleaseSpeedup))
        .patterns(kKeyPattern)
        .fromMode(4),
    decibel(1856, kMb, "Loud burst minimum drop band %d", "Mb3FMin",
            caps("Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB"),
            range(1, 16, 64, 2).crv(2), AT(mb3Comp(s, b).loudBurstMinimumDrop))
        .patterns(kKeyPattern)
        .fromMode(3),
    MB3_DYNAMICS_ROW_END,
};

// The count and spacing given to newColumn are repeated in the heading after it, so change both
// together. Burst protection opens at mode 2, one later than the other three; inside it the
// minimum drop waits for mode 3, and the attack time and release speedup for mode 4.
constexpr Element kPages[] = {
    sub(10493, 2, "Speeds").fromMode(1),           newColumn(6).spacing(128),
    hr(10463, "Speeds", 6).spacing(128),           loop(kSpeedsRow, 0, 8),
    sub(10487, 2, "Levels").fromMode(1),           newColumn(8).spacing(128),
    hr(10488, "Levels", 8).spacing(128),           loop(kLevelsRow, 0, 8),
    sub(10636, 2, "Behavior").fromMode(1),         newColumn(5).spacing(128),
    hr(10637, "Behavior", 5).spacing(128),         loop(kBehaviorRow, 0, 8),
    sub(10492, 2, "Burst protection").fromMode(2), newColumn(6).spacing(128),
    hr(10491, "Burst protection", 6).spacing(128), loop(kBurstRow, 0, 8),
};

// Rows and pages have to be defined above this point, since a constexpr initializer can use only
// names already declared.
constexpr Table kTables[] = {
    table("Multiband Compressor dynamics", kPages),
};

}  // namespace

// The span owns nothing and stays valid for the whole run, because kTables has static storage.
std::span<const Table> mb3DynamicsTables() {
    // The length comes from the array type, so a table added to kTables is included without a
    // change here.
    return kTables;
}

}  // namespace brevant::catalogue
