// The "CPU & Latency" sub-page: latency, quality, workers, the core
// affinities of every engine thread and the thread time displays.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

using namespace affinityPlace;

// Codes 0 to 15 are the core number itself. 1022 and 1023 lie far above them so that more cores
// can be added without a clash. With 1023 the mask row that follows the list applies instead of a
// single core. The choices built on this list use host scale 1024, which stays above the largest
// code.
constexpr EnumOption kCores[] = {
    {1022, "Any", "Any", 0, 0},  {0, "0", "Core 0", 0, 0},    {1, "1", "Core 1", 0, 0},
    {2, "2", "Core 2", 0, 0},    {3, "3", "Core 3", 0, 0},    {4, "4", "Core 4", 0, 0},
    {5, "5", "Core 5", 0, 0},    {6, "6", "Core 6", 0, 0},    {7, "7", "Core 7", 0, 0},
    {8, "8", "Core 8", 0, 0},    {9, "9", "Core 9", 0, 0},    {10, "10", "Core 10", 0, 0},
    {11, "11", "Core 11", 0, 0}, {12, "12", "Core 12", 0, 0}, {13, "13", "Core 13", 0, 0},
    {14, "14", "Core 14", 0, 0}, {15, "15", "Core 15", 0, 0}, {1023, "Use mask", "Use mask", 0, 0},
};
// A choice of kCores that offers the CPUs the process may run on.
constexpr Element processCpus(Element e) {
    // The list names 16 cores whatever the machine has; this tag asks for the ones open to the
    // process. It takes over extra, so an element passed in must not already use that field.
    e.extra = kCpuChoice;
    return e;
}
// The code is the power of two of the block length and goes into blockExponent unchanged: 9 gives
// 512 samples, 12 gives 4096.
constexpr EnumOption kLatency[] = {
    {9, "512", "512 samples", 0, 0},
    {10, "1024", "1024 samples", 0, 0},
    {11, "2048", "2048 samples", 0, 0},
    {12, "4096", "4096 samples", 0, 0},
};
constexpr EnumOption kPriority[] = {
    {0, "0", "Normal", 0, 0}, {1, "1", "High", 0, 0}, {2, "2", "Realtime", 0, 0}};

// For rows whose key and caption both contain a %d for the thread number.
constexpr uint16_t kNumbered = kKeyPattern | kCaptionPattern;

// These captions are formatted twice. The first pass puts in the thread number and turns the
// doubled percent sign into a single one, so "Main %d|%%s" with 3 becomes "Main 3|%s"; the second
// puts in the value. A plain %s would already be used up in the first pass.
constexpr Caps kMainCaps =
    caps("Processing main core thread %d|%%s", "Main thread %d core|%%s", "Main %d|%%s");
constexpr Caps kSecondCaps = caps("Processing 2nd thread %d|%%s", "2nd thread %d core|%%s", "2nd %d|%%s");

// A processing thread's core list and mask; `numbered` when the keys take
// the thread's number (the first thread's do not).
constexpr Element coreList(int32_t id, const char* key, const char* host, Caps c, bool numbered, Binding b) {
    // The caption is a pattern in both cases, since each caption variant holds a %d; only the key
    // differs. The braces give both arms of the conditional the type uint16_t.
    return processCpus(choice(id, kBc, key, host, c, kCores, 1024, b))
        .patterns(numbered ? kNumbered : uint16_t{kCaptionPattern})
        .width(50)
        .fromMode(3);
}
// The mask belongs to the list with the same index: affinityCode and affinityMask are both
// addressed through workerMain(b), workerSecond(b) or lowLatency(b). The b comes from the CV macro
// and is the band, so one binding serves all passes of a loop.
constexpr Element coreMask(int32_t id, const char* key, const char* host, bool numbered, Binding b) {
    const Element e = hexMask(id, key, host, b);
    // Only the key may be a pattern here. The caption "Mask|%llX" has no thread number, and a
    // first formatting pass would use up the %llX meant for the value. e is const, so patterns
    // cannot change it and its result has to be used.
    return (numbered ? e.patterns(kKeyPattern) : e).width(50).fromMode(3);
}

// Worker 1: keys without a number.
constexpr Element kFirstWorker[] = {
    coreList(4058, "Affinity Processing main - list", "GlobEN1", kMainCaps, false,
             CV(v.affinityCode[static_cast<size_t>(workerMain(b))])),
    coreMask(4066, "Affinity Processing main", "GlobAN1", false,
             CV(v.affinityMask[static_cast<size_t>(workerMain(b))])),
    coreList(4074, "Affinity Processing secondary - list", "GlobEN2", kSecondCaps, false,
             CV(v.affinityCode[static_cast<size_t>(workerSecond(b))])),
    coreMask(4082, "Affinity Processing secondary", "GlobAN2", false,
             CV(v.affinityMask[static_cast<size_t>(workerSecond(b))])),
};
// Workers 2 to 7 (band k = 1..6; ids and keys take k).
constexpr Element kWorker[] = {
    coreList(4058, "Affinity Processing main - list %d", "GlobEN1", kMainCaps, true,
             CV(v.affinityCode[static_cast<size_t>(workerMain(b))])),
    coreMask(4066, "Affinity Processing main %d", "GlobAN1", true,
             CV(v.affinityMask[static_cast<size_t>(workerMain(b))])),
    coreList(4074, "Affinity Processing secondary - list %d", "GlobEN2", kSecondCaps, true,
             CV(v.affinityCode[static_cast<size_t>(workerSecond(b))])),
    coreMask(4082, "Affinity Processing secondary %d", "GlobAN2", true,
             CV(v.affinityMask[static_cast<size_t>(workerSecond(b))])),
};
// An array of one, because loop repeats an array. Bands 0 to 6 give seven displays, one for each
// of the up to seven threads that setting 4042 allows.
constexpr Element kThreadTime[] = {threadTime(11046)};

// The stand-alone program's low-latency path (band k = 0..1).
constexpr Element kLowLatencyWorker[] = {
    coreList(4107, "Affinity Processing VAVI - list %d", "GloLEN1", kMainCaps, true,
             CV(v.affinityCode[static_cast<size_t>(lowLatency(b))])),
    coreMask(4111, "Affinity Low Latency Processing VAVI %d", "GloLAN1", true,
             CV(v.affinityMask[static_cast<size_t>(lowLatency(b))])),
    threadTime(11055),
};
// Band 0 of the low-latency path, with the same ids as kLowLatencyWorker. Only the list key drops
// its number; the mask key keeps the %d, unlike that of worker 1 in kFirstWorker. kLowLatency
// takes these rows by index and starts its loop at band 1, since starting at 0 would show the
// first thread twice.
constexpr Element kLowLatencyFirst[] = {
    coreList(4107, "Affinity Processing VAVI - list", "GloLEN1", kMainCaps, false,
             CV(v.affinityCode[static_cast<size_t>(lowLatency(b))])),
    coreMask(4111, "Affinity Low Latency Processing VAVI %d", "GloLAN1", true,
             CV(v.affinityMask[static_cast<size_t>(lowLatency(b))])),
    threadTime(11055),
};

// Worker 1 is listed by index because its keys differ; the loop over bands 1 to 6 adds workers 2
// to 7, which matches the upper limit of 4042. Raising that limit means extending both loops, and
// the worker ids lie 8 apart (4058, 4066, 4074, 4082), which leaves room for bands 0 to 7. Latency
// and quality use section "Common" and not kBc. Quality runs from 0.2 to 1 and is shown times 100,
// so it cannot go below 20%.
constexpr Element kCpu[] = {
    sub(10181, 1, "CPU & Latency", "CPU"),
    hr(10077, "CPU and latency"),
    toggle(416, kBc, "Allow multicore processing (new)", "GlobMCor", caps("Multicore processing|%s"),
           CV(v.multicore))
        .fromMode(3),
    inFlavours(choice(335, kBc, "Processing CPU priority", "GlobPrio", caps("Process priority|%s"), kPriority,
                      10, CV(v.priority)),
               kInStandalone)
        .fromMode(1),
    choice(263, "Common", "Latency (samples)", "GlobLate", caps("Latency|%s"), kLatency, 20,
           CV(v.blockExponent)),
    real(4057, "Common", "CPU usage - Quality (new style)", "GlobQual",
         caps("Quality (CPU load)|%3.f%%", "Quality|%.f%%"), range(0.2f, 1, 2, 0).shown(100), CV(v.quality)),
    real(1, kBc, "CPU usage - Screen refresh speed", "GlobRefr",
         caps("Display refresh speed (CPU load)|%3.f%%", "Display refresh|%3.f%%"),
         range(0, 1, 1, 0).shown(100), CV(v.refresh))
        .widthByMode(ModeRule::kMode4, 100, 70)
        .fromMode(1),
    toggle(3914, kBc, "CPU usage - Screen refresh speed - Automatically adjust", "GlobRefA", caps("Auto|%s"),
           CV(v.refreshAuto))
        .width(30)
        .fromMode(4),
    toggle(3826, kBc, "Ignore high frequencies", "Glob38K",
           caps("Ignore high frequencies|%s", "Ignore high freqs|%s", "Ignore highs|%s"), CV(v.ignoreHighs))
        .width(100),
    toggle(3949, kBc, "Ignore high frequencies automatic frequency", "Glob38KA",
           caps("Automatic frequency|%s", "Auto frequency|%s", "Auto freq|%s"), CV(v.ignoreHighsAuto))
        .widthByMode(ModeRule::kMode3Up, 100, 26)
        .fromMode(3),
    integer(3827, kBc, "Ignore high frequencies above", "Glob38KF", caps("Frequency|%d Hz", "Freq|%d Hz"),
            16000, 24000, 192000, CV(v.ignoreAboveHz))
        .width(34)
        .fromMode(3),
    integer(4042, kBc, "CPU threads", "GlobTHRD", caps("Threads|%d"), 1, 7, 1024, CV(v.workers)).fromMode(2),
    newColumn(),
    hr(11037, "I/O - CPU core affinities").fromMode(3),
    processCpus(choice(4092, kBc, "Affinity Input - list", "GlobAInp", caps("Input|%s"), kCores, 1024,
                       CV(v.affinityCode[kInput])))
        .width(50)
        .fromMode(3),
    hexMask(4091, "Affinity Input", "GlobAInp", CV(v.affinityMask[kInput])).width(50).fromMode(3),
    processCpus(choice(4094, kBc, "Affinity Recombine - list", "GlobACol",
                       caps("Recombine audio|%s", "Recombine|%s", "Recomb|%s"), kCores, 1024,
                       CV(v.affinityCode[kRecombine])))
        .width(50)
        .fromMode(3),
    hexMask(4093, "Affinity Recombine", "GlobACol", CV(v.affinityMask[kRecombine])).width(50).fromMode(3),
    hr(11038, "GUI - CPU core affinities").fromMode(3),
    processCpus(choice(3009, kBc, "Affinity GUI - list", "GlobAGui", caps("GUI|%s"), kCores, 1024,
                       CV(v.affinityCode[kGui])))
        .width(50)
        .fromMode(3),
    hexMask(2854, "Affinity GUI", "GlobAGui", CV(v.affinityMask[kGui])).width(50).fromMode(3),
    processCpus(choice(3010, kBc, "Affinity Server - list", "GlobASer", caps("Server|%s"), kCores, 1024,
                       CV(v.affinityCode[kServer])))
        .width(50)
        .fromMode(3),
    hexMask(2855, "Affinity Server", "GlobASer", CV(v.affinityMask[kServer])).width(50).fromMode(3),
    newColumn(2).fromMode(3),
    hr(10695, "Processing - CPU core affinities", 2).fromMode(3),
    kFirstWorker[0],
    kFirstWorker[1],
    kFirstWorker[2],
    kFirstWorker[3],
    loop(kWorker, 1, 6),
    newColumn().fromMode(3),
    hr(10663, "Percentage of time in processing"),
    loop(kThreadTime, 0, 6),
    threadTime(10665).fromMode(kNeverShown),
    hr(10664, "Percentage of time in GUI display"),
    threadTime(10667),
};

// Stand-alone: in place of the "Plug-in" sub-page.
constexpr Element kLowLatency[] = {
    inFlavours(newColumn(), kInStandalone),
    inFlavours(hr(11059, "VAVI number of threads").fromMode(3), kInStandalone),
    inFlavours(integer(4115, kBc, "CPU threads VAVI", "GlobTHRD", caps("VAVI Threads|%d", "Threads|%d"), 1, 2,
                       1024, CV(v.lowLatencyWorkers))
                   .fromMode(4),
               kInStandalone),
    inFlavours(hr(11054, "VAVI CPU core affinities"), kInStandalone),
    inFlavours(kLowLatencyFirst[0], kInStandalone),
    inFlavours(kLowLatencyFirst[1], kInStandalone),
    inFlavours(kLowLatencyFirst[2], kInStandalone),
    inFlavours(loop(kLowLatencyWorker, 1, 1), kInStandalone),
};

// The rows of the second table each carry the stand-alone flavour themselves, so in other flavours
// it contributes nothing to the page. A row added to kLowLatency needs its own inFlavours.
constexpr Table kTables[] = {
    table("CPU & Latency", kCpu),
    table("Low latency", kLowLatency),
};

}  // namespace

// Returns a view of static data, the main CPU table first and the low-latency rows after it.
std::span<const Table> cpuPageTables() {
    return kTables;
}

}  // namespace brevant::catalogue
