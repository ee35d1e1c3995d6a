// The head of the "Limiting & Clipping" page, its "Simple Clipper" sub-page
// and the head of the "Advanced Clipper" sub-page.  Many cells repeat
// settings of the configuration and processing sections as copies.
#include "catalogue/bands/bands_common.h"

namespace brevant::catalogue {
namespace {

// Section name of settings 10, 539, 8 and 349, whose values live in different places: 10 in the
// bass boost block, 539 and 349 in core switches, and 8 behind the section's own conversion.
constexpr const char* kCommon = "Common";
constexpr const char* kLossy = "Lossy compression output optimization";
constexpr const char* kFl = "Final Limiter";

// 278 and 279 are declared with the mode kNeverShown, which carries their key, range and core
// binding; the copyOf cells after them are what the page offers. Keep the declarations when
// rearranging the visible cells. In the captions of 279 the escape \xB5 ends at the letter s only
// because s is not a hexadecimal digit; a letter from a to f in that place would become part of
// the escape.
constexpr Element kLimiting[] = {
    sub(10234, 1, "Limiting & Clipping", "Limit & Clip"),
    hr(10126, "Final peak remover"),
    toggle(10, kCommon, "Hard limit output", "HaEnab", caps("Hard Limit output|%s", "Hard Limit|%s"),
           AT(s.bassBoost.hardLimitOutput))
        .main(),
    newColumn(),
    hr(10128, "Prepare for lossy compression (MP3/AAC/OGG/...)"),
    toggle(278, kLossy, "Enabled", "LoEnab",
           caps("Pre-emphasized clipping/limiting (MP3/AAC/OGG/...)|%s",
                "Pre-emphasized clipping (MP3/AAC/OGG/...)|%s", "Pre-emphasize|%s"),
           coreSwitch<BandsSwitch::kPreEmphasizedClipping>())
        .fromMode(kNeverShown),
    real(279, kLossy, "Spike Protation pre-emphasis time", "LoTime",
         caps("Pre-emphasis time|%.2f \xB5s", "Pre-emphasis|%.2f \xB5s"), range(0, 30, 100, 2),
         coreLevel<BandsLevel::kPreEmphasisTime>())
        .fromMode(kNeverShown),
    copyOf(278),
    copyOf(279),
    hr(10893, "Protect lossy FM stream to transmitter").fromMode(3),
    copyOf(3941).fromMode(3),
    copyOf(3942).fromMode(3),
};

// The settings here all bind to s.finalLimiter. The engine holds fractions while the captions show
// percent: 107 runs from 0.1 to 1.5 and reads 10% to 150%, and 205 runs from 1 to 3 and reads 100%
// to 300%.
constexpr Element kSimpleClipper[] = {
    sub(10235, 2, "Simple Clipper"),
    hr(10121, "General"),
    toggle(105, kFl, "Enabled", "FiLiEnab", caps("Simple clipper|%s"), AT(s.finalLimiter.enabled)).main(),
    toggle(106, kFl, "Difference", "FiLiDiff", caps("Difference|%s"), AT(s.finalLimiter.difference))
        .fromMode(1),
    hr(10123, "Amplification"),
    real(107, kFl, "Pre-amp", "FiLiAmp", caps("Adjust volume|%3.f%%"), range(0.1f, 1.5f, 25, 0).shown(100),
         AT(s.finalLimiter.preAmp)),
    newColumn(),
    hr(10122, "CPU usage"),
    toggle(206, kFl, "Reduced CPU processing", "FiLiLoCp", caps("Reduced CPU usage|%s"),
           AT(s.finalLimiter.reducedCpu)),
    hr(10124, "Pre Limiter"),
    toggle(204, kFl, "Pre-limiter enabled", "FiLiPrOn", caps("Pre-limiter enabled (avoids distortion)|%s"),
           AT(s.finalLimiter.preLimiterOn))
        .main(),
    real(205, kFl, "Pre-limiter relative volume", "FiLiPrAm", caps("Pre-limiter volume|%3.f%%"),
         range(1, 3, 10, 0).shown(100), AT(s.finalLimiter.preLimiterLevel)),
};

// 8 is created from the engine's extra loudness plus 1 and moved by the
// section (the engine holds the drive minus 1).
constexpr Element kAdvancedClipper[] = {
    sub(10236, 2, "Advanced Clipper", "Clipper", "Clipper"),
    hr(10125, "Volume boost"),
    toggle(539, kCommon, "Extra loudness - Enabled", "LdEnab", caps("Advanced Clipper|%s"),
           coreSwitch<BandsSwitch::kAdvancedClipper>())
        .main(),
    decibel(8, kCommon, "Extra loudness", "LdVal", caps("Clipper drive (Loudness)|%+.2f dB (%.2fx)"),
            range(0.25f, 4, 4, 2), Binding{}),
    copyOf(3936),
    pairDisplay(10034, 12, 0, 13),
    newColumn(),
    hr(10127, "Oversample limiters and clippers"),
    toggle(349, kCommon, "Oversample limiters", "OvEnab", caps("Oversampled limiting and clipping|%s"),
           coreSwitch<BandsSwitch::kOversampledLimiting>())
        .fromMode(kNeverShown),
    copyOf(349),
    hr(10518, "Composite clipping (FM)"),
    copyOf(2151),
    copyOf(2160).fromMode(2),
    copyOf(3822),
    copyOf(3823).width(50).fromMode(1),
    copyOf(3825).width(50).fromMode(1),
    copyOf(2161).fromMode(1),
    copyOf(2169).fromMode(2),
    copyOf(2170).fromMode(2),
    copyOf(2152).fromMode(3),
    copyOf(2158).fromMode(3),
    copyOf(2153).fromMode(2),
    copyOf(2156).fromMode(3),
    copyOf(2154).fromMode(2),
    copyOf(2155).fromMode(2),
    newColumn().fromMode(2),
    hr(11034, "\"Rules are there to be broken\" - Louder!").fromMode(2),
    copyOf(4014).fromMode(2),
    copyOf(4015).fromMode(2),
    copyOf(4017).fromMode(3),
    hr(11029, "Multipath Stereo Phase Difference Remover").fromMode(1),
    copyOf(4001),
    copyOf(4002).fromMode(1),
    copyOf(4003).fromMode(2),
    copyOf(4004).fromMode(2),
};

// In the Advanced Clipper table, setting 8 must stay ahead of the copy of 3936: when that copy is
// created, lowerPagesHook reads 8 from the list and writes drive minus 1 to the engine. Its range
// of 0.25 to 4 thus means an extra loudness of -0.75 to 3. Display 10034 names no history array,
// since lowerPagesCreate supplies its two records.
constexpr Table kTables[] = {
    table("Limiting & Clipping", kLimiting),
    table("Simple Clipper", kSimpleClipper),
    table("Advanced Clipper", kAdvancedClipper),
};

}  // namespace

// The span is a view of a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const Table> clipperTables() {
    return kTables;
}

}  // namespace brevant::catalogue
