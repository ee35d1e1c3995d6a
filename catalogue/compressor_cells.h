// The columns after the levels on a single-band compressor's page: Attack,
// Limit, Release, Release Gate, Detection and the non-standard attack,
// release and tweaks.  The bands section's singleband compressor and the
// processing section's post-AGC compressor have the same cells over their
// band, Compressor and Compressor2 records; they are generated for either
// from its ids, host names and the few captions, ranges and widths that
// differ.  Only the page table files include this header.
#pragma once

#include "catalogue/pages_common.h"

namespace brevant::catalogue::compressor_cells {

// One entry describes one compressor and is read only while kColumns<K> is built, so a wrong id or
// name here surfaces in the page table, not in the signal code. kBlocks fills the entries with
// designated initializers, which must follow the declaration order below. A member left out of an
// entry is not an error: an id silently becomes 0 and a host name null. A new member therefore has
// to be placed at the same point in both entries.
struct Block {
    // Goes into every setting row as its section, next to a setting name that is a literal in
    // kColumns. Both compressors thus have an "Attack Shape" or a "Window", and this string is
    // what tells them apart by name. The headings take no section.
    const char* section;
    // kNone for the singleband block and kCompressorScale for the post-AGC one. Seven rows pass it
    // on: attack, maximum attack speed, attack shape, release, maximum release speed, release
    // shape and soft release. Other times, such as the limit speed, the fast attack and both
    // look-aheads, are not hooked, so a new time row follows the multipliers only if it calls
    // hooked() itself.
    Hook scaleHook;  // on the times and speeds that the second display multipliers follow
    // Attack and Limit
    int32_t attackHeading, attack, maxAttackSpeed, autoAttackShape, attackShape, attackExceed;
    // These neighbours live in different records: the exceed rise in the Compressor2 record, gamma
    // and compatibility in the Compressor record. The compatibility switch is marked notPresent
    // and notStored but keeps its id, host name and binding.
    int32_t attackExceedRise, attackGamma, attackCompat;
    // The limit itself is the band record's peakCeiling, and limitBeforeCompress is that record's
    // detectorCap, reached through band2. The speed is in the Compressor2 record, the distortion
    // and maximum release in the Compressor record. The limit goes up to 2097152, which is 64
    // times 32768 or about +36.1 dB, so it can be set well above full scale.
    int32_t limitHeading, limit, limitSpeed, limiterDistortion, limiterRelease, limitBeforeCompress;
    // Release and Release Gate
    int32_t releaseHeading, release, maxReleaseSpeed, autoReleaseShape, releaseShape, releaseExceed;
    // Inertia and gass are plain Compressor values. Gass is kept as a fraction from 0 to 1 and
    // multiplied by 100 only for display, so a stored 0.25 reads 25%; code that uses the field
    // must not expect a percentage.
    int32_t releaseExceedRise, exponentialRelease, softRelease, releaseGamma, inertia, gass;
    // gateSpeed is a factor from 1 to 20, while gateStop and gateLevel are linear magnitudes with
    // 32768 as the reference. Stop is kept in the Compressor2 record and level in the band
    // record's gateHigh, so the two thresholds are independent values and nothing in the table
    // keeps one below the other.
    int32_t gateHeading, gateSpeed, gateStop, gateLevel;
    // Detection
    int32_t detectionHeading, detection, peakMode, bs1770Bass, bs1770Head, feedback, ratio, window;
    // lookahead and lookAheadTime are two settings, not two views of one. The first is a
    // Compressor2 value from 0 to 5 ms, shown from mode 2; the second is a Compressor value from 0
    // to 4 ms, shown from mode 3.
    int32_t separation, lowpass, lookahead, lookAheadTime;
    // The row calls width() with this for both blocks, so a block without a width of its own must
    // say kUnset. Leaving the member out would pass 0 instead.
    int16_t lookAheadTimeWidth;
    // Non-standard attack, release and tweaks
    int32_t fastHeading, fastAttackOn, fastAttackRatio, minimumDrop, fastAttack, releaseSpeedup;
    // The heading and both settings start at mode 4 together, so the heading does not stand alone
    // in a lower mode.
    int32_t dynamicHeading, dynamicRelease, dynamicReleaseTo0dB;
    int32_t tweaksHeading, rmsBlockSize, peakSmoothing, bassDetection, bassPower;
    // Host names that differ between the two (the others are shared).
    const char* attackHost;
    // This toggle is 50 wide and starts at mode 4. The shape row next to it switches between
    // widths 100 and 50 on the mode 4 rule, so the two share one full line, 50 + 50, when both are
    // shown. Change the mode of one and the other has to follow; the release pair works the same
    // way.
    const char* autoAttackShapeHost;
    const char* attackGammaHost;
    const char* attackCompatHost;
    const char* limitHost;
    // The value behind this name is a fraction from 0.002 to 0.2, displayed times 100 as 0.2% to
    // 20.0%.
    const char* limiterDistortionHost;
    const char* limiterReleaseHost;
    const char* releaseHost;
    const char* autoReleaseShapeHost;
    // The setting is named "Soft release start" but captioned "Release hold time". The name and
    // the caption are separate strings, so rewording what the user sees does not require touching
    // the setting name.
    const char* softReleaseHost;
    const char* releaseGammaHost;
    const char* inertiaHost;
    const char* gassHost;
    // Belongs to the row that writes gateHigh through band2. The other two gate rows have literal
    // host names, the same for both compressors.
    const char* gateLevelHost;
    const char* detectionHost;
    // Two toggles carry this one name, with ids 560 and 561 or 1270 and 1271 and a separate band
    // field each. A host name is therefore not unique even within a block, and an element has to
    // be identified by its id.
    const char* bs1770Host;  // both ITU-BS.1770 switches
    const char* feedbackHost;
    const char* ratioHost;
    const char* windowHost;
    const char* separationHost;
    const char* lookAheadTimeHost;
    const char* fastAttackOnHost;
    const char* fastAttackRatioHost;
    // The setting name of this row ends in "band 10" for both compressors; it is a fixed literal
    // and does not select a band.
    const char* minimumDropHost;
    const char* fastAttackHost;
    const char* releaseSpeedupHost;
    // As with the ITU switches, the ids separate the two rows: 562 and 563, or 1272 and 1273.
    const char* dynamicReleaseHost;  // both dynamic release settings
    const char* rmsBlockSizeHost;
    const char* peakSmoothingHost;
    const char* bassDetectionHost;
    // The row of this name is the table's one integer setting, from 0 to 5, so its captions use %d
    // where the real rows use %f formats.
    const char* bassPowerHost;
    // Captions and ranges that differ.
    Caps attackGammaCaps, limitCaps, releaseCaps, maxReleaseSpeedCaps, releaseShapeCaps, releaseGammaCaps;
    // Each caption is a label, a bar and a printf format, with shorter variants after the longest.
    // The gate formats take the decibels first and the linear magnitude second: 16384 is half of
    // 32768, so the singleband caption reads -6.0 dB (16384) and the post-AGC one -6.02 dB
    // (16384). A short variant may drop the second number, but the order of the two cannot change.
    Caps gateLevelCaps, ratioCaps, fastAttackCaps;
    // Both blocks allow 0 to 524288, which is 16 times 32768 or about +24.1 dB, with the same
    // curve and reference. They differ in the host scale, the third argument, and in the fourth.
    // At the top of the range the singleband host value is 524288 / 33554432 = 1/64, while the
    // post-AGC one is 524288 / 524288 = 1. Using one range for both would change what a given host
    // value means for one of them.
    Range gateLevelRange;
};

// K 0: the singleband compressor (records compressorA, compressorA2 and their
// band record), 1: the post-AGC compressor (compressorB, compressorB2).
// clang-format off
inline constexpr Block kBlocks[2] = {
    {.section = "Singleband Compressor 2", .scaleHook = Hook::kNone,
     .attackHeading = 10769, .attack = 555, .maxAttackSpeed = 3022, .autoAttackShape = 3788,
     .attackShape = 3020,
     .attackExceed = 3021, .attackExceedRise = 3037, .attackGamma = 2458, .attackCompat = 2734,
     .limitHeading = 10833, .limit = 558, .limitSpeed = 3698, .limiterDistortion = 2506,
     .limiterRelease = 2702,
     .limitBeforeCompress = 3706,
     .releaseHeading = 10770, .release = 554, .maxReleaseSpeed = 3025, .autoReleaseShape = 3789,
     .releaseShape = 3023, .releaseExceed = 3024, .releaseExceedRise = 3038, .exponentialRelease = 3026,
     .softRelease = 824, .releaseGamma = 2459, .inertia = 2494, .gass = 2717,
     .gateHeading = 10839, .gateSpeed = 3703, .gateStop = 3704, .gateLevel = 556,
     .detectionHeading = 10771, .detection = 822, .peakMode = 3028, .bs1770Bass = 560, .bs1770Head = 561,
     .feedback = 821, .ratio = 553, .window = 4021, .separation = 559, .lowpass = 3039, .lookahead = 3040,
     .lookAheadTime = 1878, .lookAheadTimeWidth = kUnset,
     .fastHeading = 10489, .fastAttackOn = 1806, .fastAttackRatio = 1807, .minimumDrop = 1855,
     .fastAttack = 1852, .releaseSpeedup = 1853,
     .dynamicHeading = 10448, .dynamicRelease = 562, .dynamicReleaseTo0dB = 563,
     .tweaksHeading = 10623, .rmsBlockSize = 2617, .peakSmoothing = 2618, .bassDetection = 2619,
     .bassPower = 2620,
     .attackHost = "Si2Dwn", .autoAttackShapeHost = "S3NSlAuA", .attackGammaHost = "Si2AtGa",
     .attackCompatHost = "Si2AtCo", .limitHost = "Si2Lim", .limiterDistortionHost = "Si2LimD",
     .limiterReleaseHost = "Si2LimRl", .releaseHost = "Si2Ups", .autoReleaseShapeHost = "S3NSlAuR",
     .softReleaseHost = "Si2Brak", .releaseGammaHost = "Si2RlGa", .inertiaHost = "Si2UpTr",
     .gassHost = "Si2Spri", .gateLevelHost = "Si2Gat", .detectionHost = "Si2Dete", .bs1770Host = "Si2B1770",
     .feedbackHost = "Si2FB", .ratioHost = "Si2Rat", .windowHost = "Si2Win", .separationHost = "Si2ChSe",
     .lookAheadTimeHost = "Si2Look",
     .fastAttackOnHost = "Si2FAOn", .fastAttackRatioHost = "Si2FARat", .minimumDropHost = "Si2FMin",
     .fastAttackHost = "Si2FAttF", .releaseSpeedupHost = "Si2FRelF", .dynamicReleaseHost = "Si2DyRi",
     .rmsBlockSizeHost = "Si2RmsBS", .peakSmoothingHost = "Si2PkBV", .bassDetectionHost = "Si2PkBS",
     .bassPowerHost = "Si2PkBP",
     .attackGammaCaps = caps("Attack Flatness|%.2f", "Att Flatness|%.2f", "A.Flat|%.2f"),
     .limitCaps = caps("Limit level|%+.2f dB (%.0f)", "Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"),
     .releaseCaps = caps("Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms"),
     .maxReleaseSpeedCaps = caps("Max Release Speed|%.3f dB/s"),
     .releaseShapeCaps = caps("Release Shape|%4.1f", "Shape|%4.1f"),
     .releaseGammaCaps = caps("Release Flatness|%.2f", "Rel Flatness|%.2f", "R.Flat|%.2f"),
     .gateLevelCaps = caps("Gate slowdown|%+.1f dB (%.0f)", "Gate|%+.1f dB (%.0f)", "Gate|%+.1f dB"),
     .ratioCaps = caps("Ratio|%.2f:1"),
     .fastAttackCaps = caps("Fast Attack|%.2f ms"),
     .gateLevelRange = range(0, 524288, 33554432, -3).crv(5).ref(32768)},
    {.section = "Post Agc Compressor", .scaleHook = Hook::kCompressorScale,
     .attackHeading = 10844, .attack = 1265, .maxAttackSpeed = 3710, .autoAttackShape = 3786,
     .attackShape = 3711,
     .attackExceed = 3712, .attackExceedRise = 3713, .attackGamma = 2456, .attackCompat = 2733,
     .limitHeading = 10845, .limit = 1268, .limitSpeed = 3714, .limiterDistortion = 2505,
     .limiterRelease = 2701,
     .limitBeforeCompress = 3715,
     .releaseHeading = 10846, .release = 1264, .maxReleaseSpeed = 3716, .autoReleaseShape = 3787,
     .releaseShape = 3717, .releaseExceed = 3718, .releaseExceedRise = 3719, .exponentialRelease = 3720,
     .softRelease = 1533, .releaseGamma = 2457, .inertia = 2493, .gass = 2716,
     .gateHeading = 10847, .gateSpeed = 3721, .gateStop = 3722, .gateLevel = 1266,
     .detectionHeading = 10848, .detection = 1532, .peakMode = 3723, .bs1770Bass = 1270, .bs1770Head = 1271,
     .feedback = 1531, .ratio = 1263, .window = 4020, .separation = 1269, .lowpass = 3724, .lookahead = 3725,
     .lookAheadTime = 1877, .lookAheadTimeWidth = 50,
     .fastHeading = 10490, .fastAttackOn = 1808, .fastAttackRatio = 1809, .minimumDrop = 1854,
     .fastAttack = 1850, .releaseSpeedup = 1851,
     .dynamicHeading = 10457, .dynamicRelease = 1272, .dynamicReleaseTo0dB = 1273,
     .tweaksHeading = 10624, .rmsBlockSize = 2613, .peakSmoothing = 2614, .bassDetection = 2615,
     .bassPower = 2616,
     .attackHost = "PACDwn", .autoAttackShapeHost = "PACSlAuA", .attackGammaHost = "PACAtGa",
     .attackCompatHost = "PACAtCo", .limitHost = "PACLim", .limiterDistortionHost = "Si1LimD",
     .limiterReleaseHost = "PACLimRl", .releaseHost = "PACUps", .autoReleaseShapeHost = "PACSlAuR",
     .softReleaseHost = "PACBrak", .releaseGammaHost = "PACRlGa", .inertiaHost = "PACUpTr",
     .gassHost = "PACSpri", .gateLevelHost = "PACGat", .detectionHost = "PACDete", .bs1770Host = "PACB1770",
     .feedbackHost = "PACFB", .ratioHost = "PACRat", .windowHost = "PACWin", .separationHost = "PACChSe",
     .lookAheadTimeHost = "PACLook",
     .fastAttackOnHost = "PACFAOn", .fastAttackRatioHost = "PACFARat", .minimumDropHost = "PACFMin",
     .fastAttackHost = "PACFAttF", .releaseSpeedupHost = "PACFRelF", .dynamicReleaseHost = "PACDyRi",
     .rmsBlockSizeHost = "PACRmsBS", .peakSmoothingHost = "PACPkBV", .bassDetectionHost = "PACPkBS",
     .bassPowerHost = "PACPkBP",
     .attackGammaCaps = caps("Attack Flatness|%.2f", "Att Flat|%.2f", "A.Flat|%.2f"),
     .limitCaps = caps("Limit level|%+.2f dB", "Limit|%+.2f dB"),
     .releaseCaps = caps("Release|%.2f ms"),
     .maxReleaseSpeedCaps = caps("Max Release Speed|%.3f dB"),
     .releaseShapeCaps = caps("Release Shape|%4.1f"),
     .releaseGammaCaps = caps("Release Flatness|%.2f", "Rel Flat|%.2f", "R.Flat|%.2f"),
     .gateLevelCaps = caps("Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)"),
     .ratioCaps = caps("Ratio|%.1f : 1", "Ratio|%.2f:1"),
     .fastAttackCaps = caps("Fast Attack|x%.2f ms"),
     .gateLevelRange = range(0, 524288, 524288, -1).crv(5).ref(32768)},
};
// clang-format on

// The ids and names of block K.
template <int K>
constexpr const Block& k = kBlocks[K];

// The Compressor record (the Digital design's own values), the Compressor2
// record (the Analog design's) and the band record both point to (the
// band-wide values).
template <int K>
CompressorBandSettings& record(StageSettings& s) {
    // Returns a reference into s, so writes reach the settings themselves and the result is valid
    // only as long as s is. Any K but 0 selects the post-AGC record here; it is the two-entry
    // kBlocks that limits K to 0 and 1.
    return K == 0 ? s.compressorA : s.compressorB;
}
// Speeds, shapes, exceed effects, gate speed and stop, peak mode, window, lowpass and lookahead
// are bound through here. Gamma, inertia, fast attack, dynamic release and the tweaks are bound
// through record. A row bound to the wrong one would edit the other design's value.
template <int K>
Compressor2BandSettings& record2(StageSettings& s) {
    return K == 0 ? s.compressorA2 : s.compressorB2;
}
template <int K>
BandSettings& band(StageSettings& s) {
    // The pointer is followed without a check, so it must be set before a row's accessor is used.
    // A band-wide value such as attack, release or ratio has one copy, and a change to it is seen
    // by whichever record points to it.
    return *record<K>(s).band;
}
// The singleband page reaches limit-before-compress and the gate slowdown
// through the Compressor2 record's pointer to the same band record.
template <int K>
BandSettings& band2(StageSettings& s) {
    // Only K 0 takes the other route; K 1 falls back to the Compressor record's pointer, so
    // compressorB2.band is not read here. For the singleband page, compressorA.band and
    // compressorA2.band must point to the same record. Otherwise limit-before-compress and the
    // gate level would be edited in one record and the limit and attack in another.
    return K == 0 ? *record2<K>(s).band : band<K>(s);
}

// Builds four columns: attack with limit, release with its gate, detection, then the non-standard
// settings. Row order matters, since a heading covers the rows after it up to the next heading or
// column. Each heading's fromMode equals the lowest one given among its rows: the gate rows start
// at 3, 2 and 2, so their heading starts at 2. Adding a row with a lower mode means lowering the
// heading, and perhaps the column, too. The first column break and the peak mode row set no
// fromMode and keep the builder's default.
template <int K>
constexpr Element kColumns[] = {
    newColumn(),
    hr(k<K>.attackHeading, "Attack").fromMode(1),
    real(k<K>.attack, k<K>.section, "Attack (time to drop 86%% in ms)", k<K>.attackHost,
         caps("Attack|%.2f ms"), range(0, 4000, 10000, 1).crv(3), AT(band<K>(s).attack))
        .hooked(k<K>.scaleHook)
        .fromMode(1),
    real(k<K>.maxAttackSpeed, k<K>.section, "Max Attack Speed", "S3AThres",
         caps("Max Attack Speed|%.3f dB/s"), range(0.0001f, 50, 32768, 2).crv(5),
         AT(record2<K>(s).maxAttackSpeed))
        .hooked(k<K>.scaleHook)
        .fromMode(2),
    toggle(k<K>.autoAttackShape, k<K>.section, "Auto Fix Attack Shape", k<K>.autoAttackShapeHost,
           caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(record2<K>(s).autoFixAttackShape))
        .width(50)
        .fromMode(4),
    real(k<K>.attackShape, k<K>.section, "Attack Shape", "S3NSlowA",
         caps("Attack Shape|%4.1f", "Shape|%4.1f"), range(0.25f, 500, 16384, 0).crv(8),
         AT(record2<K>(s).attackShape))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .hooked(k<K>.scaleHook)
        .fromMode(3),
    real(k<K>.attackExceed, k<K>.section, "Attack Oil Temperature Effect", "S3ASlow",
         caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(record2<K>(s).attackOilTemperatureEffect))
        .fromMode(3),
    real(k<K>.attackExceedRise, k<K>.section, "Attack Oil Temperature Rise Speed", "S3ATSpd",
         caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(record2<K>(s).attackOilTemperatureRiseSpeed))
        .fromMode(4),
    real(k<K>.attackGamma, k<K>.section, "Attack Gamma", k<K>.attackGammaHost, k<K>.attackGammaCaps,
         range(0.5f, 5, 32, 2), AT(record<K>(s).attackGamma))
        .fromMode(1),
    toggle(k<K>.attackCompat, k<K>.section, "Attack compatibility mode", k<K>.attackCompatHost,
           caps("7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"),
           AT(record<K>(s).attackCompatibility))
        .notPresent()
        .notStored()
        .fromMode(1),
    hr(k<K>.limitHeading, "Limit").fromMode(2),
    // Sample magnitudes on the 16-bit scale, 32768 being 0 dB.
    decibel(k<K>.limit, k<K>.section, "Limit level", k<K>.limitHost, k<K>.limitCaps,
            range(0.1f, 2097152, 33554432, -3).crv(5).ref(32768), AT(band<K>(s).peakCeiling))
        .fromMode(2),
    real(k<K>.limitSpeed, k<K>.section, "Limit speed", "S3LTIME", caps("Limit speed|%.2f ms"),
         range(0.1f, 50, 1000, 2).crv(2), AT(record2<K>(s).limitSpeed))
        .fromMode(3),
    real(k<K>.limiterDistortion, k<K>.section, "Limiter attack distortion", k<K>.limiterDistortionHost,
         caps("Limiter distortion|%.1f%%", "Lim distort|%.1f%%"), range(0.002f, 0.2f, 1, 1).shown(100),
         AT(record<K>(s).limiterAttackDistortion))
        .width(50)
        .fromMode(3),
    real(k<K>.limiterRelease, k<K>.section, "Limiter Maximum Release (time to rise 10 dB in ms)",
         k<K>.limiterReleaseHost,
         caps("Limiter max release|%+.2f ms", "L.max release|%+.2f ms", "L.Rel|%+.2f ms"),
         range(0.001f, 500, 1000000, 0).crv(2), AT(record<K>(s).limiterMaximumRelease))
        .width(50)
        .fromMode(3),
    toggle(k<K>.limitBeforeCompress, k<K>.section, "Limit before compress", "S3LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"), AT(band2<K>(s).detectorCap))
        .fromMode(2),
    newColumn().fromMode(1),
    hr(k<K>.releaseHeading, "Release").fromMode(1),
    real(k<K>.release, k<K>.section, "Release (time to rise 10 dB in ms)", k<K>.releaseHost, k<K>.releaseCaps,
         range(0.001f, 100000, 1000000, 0).crv(8), AT(band<K>(s).release))
        .hooked(k<K>.scaleHook)
        .fromMode(1),
    real(k<K>.maxReleaseSpeed, k<K>.section, "Max Release Speed", "S3RThres", k<K>.maxReleaseSpeedCaps,
         range(0.0001f, 50, 32768, 2).crv(5), AT(record2<K>(s).maxReleaseSpeed))
        .hooked(k<K>.scaleHook)
        .fromMode(2),
    toggle(k<K>.autoReleaseShape, k<K>.section, "Auto Fix Release Shape", k<K>.autoReleaseShapeHost,
           caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(record2<K>(s).autoFixReleaseShape))
        .width(50)
        .fromMode(4),
    real(k<K>.releaseShape, k<K>.section, "Release Shape", "S3NSlowR", k<K>.releaseShapeCaps,
         range(0.25f, 500, 16384, 0).crv(8), AT(record2<K>(s).releaseShape))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .hooked(k<K>.scaleHook)
        .fromMode(3),
    real(k<K>.releaseExceed, k<K>.section, "Release Oil Temperature Effect", "S3RSlow",
         caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(record2<K>(s).releaseOilTemperatureEffect))
        .fromMode(3),
    real(k<K>.releaseExceedRise, k<K>.section, "Release Oil Temperature Rise Speed", "S3RTSpd",
         caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(record2<K>(s).releaseOilTemperatureRiseSpeed))
        .fromMode(4),
    real(k<K>.exponentialRelease, k<K>.section, "Exponential Release", "S3RNonL",
         caps("Exponential Release|%.0f %%"), range(0, 1, 1, 0).shown(100),
         AT(record2<K>(s).exponentialRelease))
        .fromMode(2),
    real(k<K>.softRelease, k<K>.section, "Soft release start", k<K>.softReleaseHost,
         caps("Release hold time|%.2f ms", "Release hold|%.2f ms"), range(0, 1000, 10000, 1).crv(3),
         AT(record<K>(s).softReleaseStart))
        .hooked(k<K>.scaleHook)
        .fromMode(1),
    real(k<K>.releaseGamma, k<K>.section, "Release Gamma", k<K>.releaseGammaHost, k<K>.releaseGammaCaps,
         range(0.5f, 10, 32, 2), AT(record<K>(s).releaseGamma))
        .fromMode(1),
    real(k<K>.inertia, k<K>.section, "Inertia", k<K>.inertiaHost,
         caps("Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"), range(0, 2, 32, 2),
         AT(record<K>(s).inertia))
        .fromMode(1),
    real(k<K>.gass, k<K>.section, "Gass mode", k<K>.gassHost,
         caps("Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(record<K>(s).gassMode))
        .fromMode(1),
    hr(k<K>.gateHeading, "Release Gate").fromMode(2),
    real(k<K>.gateSpeed, k<K>.section, "Release Gate Speed", "Si2GSpd",
         caps("Gate speed|x %.1f", "Speed|x %.1f"), range(1, 20, 100, 1), AT(record2<K>(s).releaseGateSpeed))
        .fromMode(3),
    decibel(k<K>.gateStop, k<K>.section, "Release Gate Stop", "Si2GStp",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(record2<K>(s).releaseGateStop))
        .fromMode(2),
    decibel(k<K>.gateLevel, k<K>.section, "Gate level", k<K>.gateLevelHost, k<K>.gateLevelCaps,
            k<K>.gateLevelRange, AT(band2<K>(s).gateHigh))
        .fromMode(2),
    newColumn().fromMode(1),
    hr(k<K>.detectionHeading, "Detection").fromMode(1),
    choice(k<K>.detection, k<K>.section, "Detection type", k<K>.detectionHost,
           caps("Detection type|%s", "Detection|%s"), kDetectionType, 20, AT(band<K>(s).mode))
        .fromMode(3),
    real(k<K>.peakMode, k<K>.section, "Peak mode", "S3Peak", caps("Peak mode|%.1f"), range(1, 50, 128, 1),
         AT(record2<K>(s).peakMode)),
    toggle(k<K>.bs1770Bass, k<K>.section, "ITU-BS.1770 Bass", k<K>.bs1770Host,
           caps("ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"), AT(band<K>(s).bs1770Bass))
        .fromMode(2),
    toggle(k<K>.bs1770Head, k<K>.section, "ITU-BS.1770 Head", k<K>.bs1770Host,
           caps("ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"), AT(band<K>(s).bs1770Head))
        .fromMode(2),
    real(k<K>.feedback, k<K>.section, "Feedback", k<K>.feedbackHost,
         caps("Feedback|%.0f%%", "Feedback|%.0f%%"), range(0, 1, 1, 0).shown(100), AT(band<K>(s).feedbackMix))
        .fromMode(3),
    real(k<K>.ratio, k<K>.section, "Ratio", k<K>.ratioHost, k<K>.ratioCaps, range(1, 1000, 10000, 1).crv(5),
         AT(band<K>(s).ratio))
        .fromMode(1),
    real(k<K>.window, k<K>.section, "Window", k<K>.windowHost, caps("Window|%.1f dB"), range(0, 5, 20, 1),
         AT(record2<K>(s).window))
        .fromMode(1),
    real(k<K>.separation, k<K>.section, "Channel separation", k<K>.separationHost,
         caps("Channel separation|%.0f%%", "Separation|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(band<K>(s).channelSeparation))
        .fromMode(3),
    real(k<K>.lowpass, k<K>.section, "Lowpass Filter frequency", "S3LPFS", caps("Lowpass below|%.0f"),
         range(10, 24000, 65536, 2).crv(2), AT(record2<K>(s).lowpassFilterFrequency))
        .fromMode(2),
    real(k<K>.lookahead, k<K>.section, "Lookahead (ms)", "S3Ahead", caps("Lookahead|%.1f ms"),
         range(0, 5, 100, 2), AT(record2<K>(s).lookahead))
        .fromMode(2),
    real(k<K>.lookAheadTime, k<K>.section, "Look-ahead time", k<K>.lookAheadTimeHost,
         caps("Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"), range(0, 4, 100, 1),
         AT(record<K>(s).lookAheadTime))
        .width(k<K>.lookAheadTimeWidth)
        .fromMode(3),
    newColumn().fromMode(1),
    hr(k<K>.fastHeading, "Non-standard attack").fromMode(2),
    toggle(k<K>.fastAttackOn, k<K>.section, "Fast Attack enabled", k<K>.fastAttackOnHost,
           caps("Loud burst protection|%s"), AT(record<K>(s).fastAttackEnabled))
        .fromMode(2),
    real(k<K>.fastAttackRatio, k<K>.section, "Fast Attack Ratio", k<K>.fastAttackRatioHost,
         caps("Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"), range(1.25f, 4, 16, 2).crv(2),
         AT(record<K>(s).fastAttackRatio))
        .width(50)
        .fromMode(2),
    decibel(k<K>.minimumDrop, k<K>.section, "Loud burst minimum drop band 10", k<K>.minimumDropHost,
            caps("Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"),
            range(1, 16, 64, 2).crv(2), AT(record<K>(s).loudBurstMinimumDrop))
        .width(50)
        .fromMode(2),
    real(k<K>.fastAttack, k<K>.section, "Fast Attack", k<K>.fastAttackHost, k<K>.fastAttackCaps,
         range(0, 1000, 10000, 2).crv(3), AT(record<K>(s).fastAttack))
        .width(50)
        .fromMode(2),
    real(k<K>.releaseSpeedup, k<K>.section, "Fast Release speedup", k<K>.releaseSpeedupHost,
         caps("Release speedup|x%.2f"), range(1, 500, 2000, 1).crv(8), AT(record<K>(s).fastReleaseSpeedup))
        .width(50)
        .fromMode(2),
    hr(k<K>.dynamicHeading, "Non-standard release").fromMode(4),
    real(k<K>.dynamicRelease, k<K>.section, "Dynamic release speed", k<K>.dynamicReleaseHost,
         caps("Dynamic release|%.2f", "Dynamic release|%.2f"), range(0, 1, 1, 2),
         AT(record<K>(s).dynamicReleaseSpeed))
        .width(50)
        .fromMode(4),
    real(k<K>.dynamicReleaseTo0dB, k<K>.section, "Dynamic release to 0 dB", k<K>.dynamicReleaseHost,
         caps("Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"), range(0, 1, 1, 2),
         AT(record<K>(s).dynamicReleaseTo0dB))
        .width(50)
        .fromMode(4),
    hr(k<K>.tweaksHeading, "Non-standard tweaks").fromMode(4),
    real(k<K>.rmsBlockSize, k<K>.section, "RMS block size", k<K>.rmsBlockSizeHost,
         caps("RMS block size|%.1f ms"), range(0.1f, 40, 1000, 1), AT(record<K>(s).rmsBlockSize))
        .fromMode(4),
    real(k<K>.peakSmoothing, k<K>.section, "Peak smoothing", k<K>.peakSmoothingHost,
         caps("Peak smoothing|%.2f ms"), range(0.1f, 10, 100, 2), AT(record<K>(s).peakSmoothing))
        .fromMode(4),
    // Host scale 400 keeps the host value of 40..400 Hz inside 0..1.
    real(k<K>.bassDetection, k<K>.section, "Peak bass detection", k<K>.bassDetectionHost,
         caps("Bass detection|%.0f Hz", "Bass|%.0f Hz"), range(40, 400, 400, 0),
         AT(record<K>(s).peakBassDetection))
        .width(50)
        .fromMode(4),
    integer(k<K>.bassPower, k<K>.section, "Smoothing bass power", k<K>.bassPowerHost,
            caps("Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"), 0, 5, 10,
            AT(record<K>(s).smoothingBassPower))
        .width(50)
        .fromMode(4),
};

}  // namespace brevant::catalogue::compressor_cells
