// Detection and Non-standard tweaks of the main multiband compressor.
#include "catalogue/bands/bands_row_cells.h"
#include "catalogue/bands/bands_section.h"
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

// Second argument of each bound control in both row templates; it is independent of the table
// title.
constexpr const char* kMb = "Multiband Compressor 3";

// Resolves one band's settings for the AT(...) bindings below, which supply s and b. The band
// index must be within the container and its pointer must be set, since both are used directly; a
// negative b would turn into a huge index. Some cells go one pointer further through band, which
// must be set as well.
inline CompressorBandSettings& mb3Comp(StageSettings& s, int32_t b) {
    return *s.multiband3.compressorBandSettings[static_cast<size_t>(b)];
}

constexpr Element kDetectionRow[] = {
    copyOf(833).clickable(false).spacing(54).fromMode(3),
    real(853, kMb, "Channel separation band %d", "Mb3ChSe",
         caps("Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(mb3Comp(s, b).band->channelSeparation))
        .patterns(kKeyPattern)
        .fromMode(3),
    choice(873, kMb, "Detection type band %d", "Mb3Dete", caps("Detection type|%s", "Detection|%s", "Det|%s"),
           kDetectionType, 20, AT(mb3Comp(s, b).band->mode))
        .patterns(kKeyPattern)
        .fromMode(3),
    real(883, kMb, "Feedback band %d", "Mb3FB", caps("Feedback|%.0f%%", "FB|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(mb3Comp(s, b).band->feedbackMix))
        .patterns(kKeyPattern)
        .fromMode(3),
    real(1867, kMb, "Look-ahead time band %d", "Mb3Look",
         caps("Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"), range(0, 4, 100, 1),
         AT(mb3Comp(s, b).lookAheadTime))
        .patterns(kKeyPattern)
        .fromMode(3),
    real(2507, kMb, "Limiter attack distortion band %d", "Mb3LimD",
         caps("Limiter distortion|%.1f%%", "Lim distort|%.1f%%"), range(0.002f, 0.2f, 1, 1).shown(100),
         AT(mb3Comp(s, b).limiterAttackDistortion))
        .patterns(kKeyPattern)
        .fromMode(3),
    copyOf(10464).width(100).fromMode(3),
    copyOf(1535).width(100).fromMode(3),
    newLine().fromMode(3),
};

// Same frame as the detection row: copied cells at both ends with the band's own controls between
// them.
constexpr Element kTweaksRow[] = {
    copyOf(833).clickable(false).spacing(54).fromMode(3),
    real(2661, kMb, "RMS block size band %d", "MB3RmsBS", caps("RMS block size|%.1f ms"),
         range(0.1f, 40, 1000, 1), AT(mb3Comp(s, b).rmsBlockSize))
        .patterns(kKeyPattern)
        .fromMode(4),
    real(2671, kMb, "Peak smoothing band %d", "MB3PkBV", caps("Peak smoothing|%.2f ms"),
         range(0.1f, 10, 100, 2), AT(mb3Comp(s, b).peakSmoothing))
        .patterns(kKeyPattern)
        .fromMode(4),
    // Host scale 400 keeps the host value of 40..400 Hz inside 0..1.
    real(2681, kMb, "Peak bass detection band %d", "MB3PkBS", caps("Bass detection|%.0f Hz", "Bass|%.0f Hz"),
         range(40, 400, 400, 0), AT(mb3Comp(s, b).peakBassDetection))
        .patterns(kKeyPattern)
        .fromMode(4),
    integer(2691, kMb, "Smoothing bass power band %d", "MB3PkBP",
            caps("Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"), 0, 5, 10,
            AT(mb3Comp(s, b).smoothingBassPower))
        .patterns(kKeyPattern)
        .fromMode(4),
    copyOf(10464).width(100).fromMode(3),
    copyOf(1535).width(100).fromMode(3),
    newLine().fromMode(3),
};

// Each heading block must precede its loop. The counts in newColumn() and hr() are one less than
// the cells before newLine(): 7 for eight cells, 6 for seven. Adjust both when adding a cell, and
// keep the spacing of 54 equal to that of the row's first cell.
constexpr Element kPages[] = {
    sub(10484, 2, "Detection").fromMode(3),
    newColumn(7).spacing(54).fromMode(3),
    hr(10485, "Level detection", 7).spacing(54).fromMode(3),
    loop(kDetectionRow, 0, 8),
    sub(10626, 2, "Non-standard tweaks").fromMode(4),
    newColumn(6).spacing(54).fromMode(3),
    hr(10625, "Non-standard tweaks", 6).spacing(54).fromMode(3),
    loop(kTweaksRow, 0, 8),
};

// One entry covers both subpages, since they share kPages.
constexpr Table kTables[] = {
    table("Multiband Compressor detection and tweaks", kPages),
};

}  // namespace

// The returned span views static data, so it remains valid after the call.
std::span<const Table> mb3DetectionTables() {
    return kTables;
}

}  // namespace brevant::catalogue
