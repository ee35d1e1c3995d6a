// The per-band cells that both multiband compressors share (Attack,
// Release, Release Gate, Levels, Limiters and Sound rows): keys, captions and
// ranges over the band's records are the same; the block gives the section,
// the ids and the host names.  With them the band records of either block and
// the cells that end every band row.  Only the page table files include this
// header.
#pragma once

#include "catalogue/pages_common.h"

// The last cells of a band row: the copies of the band's gain display and of
// its monitor switch, and the line break; for the main compressor's pages and
// for Multiband 2's.  The main compressor's Speeds, Levels, Behavior and Burst
// protection rows give the monitor copy no width of its own.
#define BANDS_ROW_END(display, monitor) copyOf(display).width(100), copyOf(monitor).width(100), newLine()
#define MB3_ROW_END BANDS_ROW_END(10464, 1535)
#define MB5_ROW_END BANDS_ROW_END(10806, 10816)
#define MB3_DYNAMICS_ROW_END copyOf(10464).width(100), copyOf(1535).width(0).spacing(74), newLine()

namespace brevant::catalogue {

// Band record b of the main compressor (Multiband Compressor 3) and of Multiband 2.
inline BandSettings& mb3Band(StageSettings& s, int32_t b) {
    return *s.multiband3.bandSettings[static_cast<size_t>(b)];
}
inline BandSettings& mb5Band(StageSettings& s, int32_t b) {
    return *s.multiband5.bandSettings[static_cast<size_t>(b)];
}

}  // namespace brevant::catalogue

namespace brevant::catalogue::row_cells {

// K 0: the main multiband compressor, 1: Multiband 2.
template <int K>
Compressor2BandSettings& comp2(StageSettings& s, int32_t b) {
    Multiband3Settings& m = K == 0 ? s.multiband3 : s.multiband5;
    return *m.compressor2BandSettings[static_cast<size_t>(b)];
}

template <int K>
BandSettings& band(StageSettings& s, int32_t b) {
    return *comp2<K>(s, b).band;
}

// One cell: the id of band 1 and the host name.
struct Cell {
    int32_t id;
    const char* host;
};

template <int K>
constexpr Element maxAttackSpeed(const char* section, Cell c) {
    return real(c.id, section, "Max Attack Speed band %d", c.host, caps("Max Attack Speed|%.3f dB/s"),
                range(0.0001f, 50, 32768, 2).crv(5), AT(comp2<K>(s, b).maxAttackSpeed))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element autoAttackShape(const char* section, Cell c) {
    return toggle(c.id, section, "Auto Fix Attack Shape band %d", c.host,
                  caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"),
                  AT(comp2<K>(s, b).autoFixAttackShape))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element attackShape(const char* section, Cell c) {
    return real(c.id, section, "Attack Shape band %d", c.host, caps("Attack Shape|%4.1f", "Shape|%4.1f"),
                range(0.25f, 500, 16384, 0).crv(8), AT(comp2<K>(s, b).attackShape))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element attackExceed(const char* section, Cell c) {
    return real(c.id, section, "Attack Oil Temperature Effect band %d", c.host,
                caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
                range(0, 1, 1, 1).shown(100), AT(comp2<K>(s, b).attackOilTemperatureEffect))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element attackExceedRise(const char* section, Cell c) {
    return real(c.id, section, "Attack Oil Temperature Rise Speed band %d", c.host,
                caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"),
                range(0, 1, 1, 3).crv(30), AT(comp2<K>(s, b).attackOilTemperatureRiseSpeed))
        .patterns(kKeyPattern);
}

template <int K>
constexpr Element maxReleaseSpeed(const char* section, Cell c) {
    return real(c.id, section, "Max Release Speed band %d", c.host, caps("Max Release Speed|%.3f dB"),
                range(0.0001f, 50, 32768, 2).crv(5), AT(comp2<K>(s, b).maxReleaseSpeed))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element autoReleaseShape(const char* section, Cell c) {
    return toggle(c.id, section, "Auto Fix Release Shape band %d", c.host,
                  caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"),
                  AT(comp2<K>(s, b).autoFixReleaseShape))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element releaseShape(const char* section, Cell c) {
    return real(c.id, section, "Release Shape band %d", c.host, caps("Release Shape|%4.1f", "Shape|%4.1f"),
                range(0.25f, 500, 16384, 0).crv(8), AT(comp2<K>(s, b).releaseShape))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element releaseExceed(const char* section, Cell c) {
    return real(c.id, section, "Release Oil Temperature Effect band %d", c.host,
                caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
                range(0, 1, 1, 1).shown(100), AT(comp2<K>(s, b).releaseOilTemperatureEffect))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element releaseExceedRise(const char* section, Cell c) {
    return real(c.id, section, "Release Oil Temperature Rise Speed band %d", c.host,
                caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"),
                range(0, 1, 1, 3).crv(30), AT(comp2<K>(s, b).releaseOilTemperatureRiseSpeed))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element exponentialRelease(const char* section, Cell c) {
    return real(c.id, section, "Exponential Release band %d", c.host, caps("Exponential Release|%.0f %%"),
                range(0, 1, 1, 0).shown(100), AT(comp2<K>(s, b).exponentialRelease))
        .patterns(kKeyPattern);
}

template <int K>
constexpr Element gateSpeed(const char* section, Cell c) {
    return real(c.id, section, "Release Gate Speed band %d", c.host,
                caps("Gate speed|x %.1f", "Speed|x %.1f"), range(1, 20, 100, 1),
                AT(comp2<K>(s, b).releaseGateSpeed))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element gateFreeze(const char* section, Cell c) {
    return decibel(c.id, section, "Release Gate Stop band %d", c.host,
                   caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
                   range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(comp2<K>(s, b).releaseGateStop))
        .patterns(kKeyPattern);
}

// The density drive is the Compressor2 record's drive scale.
template <int K>
constexpr Element densityDrive(const char* section, Cell c) {
    return decibel(c.id, section, "Density drive band %d", c.host,
                   caps("Density|%+.2f dB (x%.2f)", "Density|%+.2f dB"), range(0.5f, 10, 1024, 2).crv(2.5f),
                   AT(comp2<K>(s, b).driveScale))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element limitSpeed(const char* section, Cell c) {
    return real(c.id, section, "Limit speed band %d", c.host, caps("Limit speed|%.2f ms"),
                range(0.1f, 50, 1000, 2).crv(2), AT(comp2<K>(s, b).limitSpeed))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element window(const char* section, Cell c) {
    return real(c.id, section, "Window band %d", c.host, caps("Window|%.1f dB"), range(0, 5, 20, 1),
                AT(comp2<K>(s, b).window))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element peakMode(const char* section, Cell c) {
    return real(c.id, section, "Peak mode band %d", c.host, caps("Peak mode|%.1f"), range(1, 50, 128, 1),
                AT(comp2<K>(s, b).peakMode))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element bs1770(const char* section, Cell c) {
    return toggle(c.id, section, "ITU-BS.1770 band %d", c.host, caps("ITU-BS.1770|%s", "ITU1770|%s"),
                  AT(band<K>(s, b).bs1770))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element lookahead(const char* section, Cell c) {
    return real(c.id, section, "Lookahead (ms) band %d", c.host, caps("Lookahead|%.1f ms"),
                range(0, 5, 100, 2), AT(comp2<K>(s, b).lookahead))
        .patterns(kKeyPattern);
}
template <int K>
constexpr Element lowpass(const char* section, Cell c) {
    return real(c.id, section, "Lowpass Filter frequency band %d", c.host, caps("Lowpass below|%.0f"),
                range(10, 24000, 65536, 2).crv(2), AT(comp2<K>(s, b).lowpassFilterFrequency))
        .patterns(kKeyPattern);
}

}  // namespace brevant::catalogue::row_cells
