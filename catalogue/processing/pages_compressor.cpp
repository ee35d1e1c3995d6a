// The post-AGC "Compressor" page and its "Side chain" sub-page.  Both designs
// are created; the mode rules enable the elements of the selected type.  The
// band-wide values live in the compressor's band record, the Digital design's
// own values in its Compressor record, the Analog design's in its
// Compressor2 record.
#include "catalogue/pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kPc = "Post Agc Compressor";

constexpr Element kCompressor[] = {
    sub(10452, 2, "Compressor"),
    hr(10454, "General"),
    toggle(1260, kPc, "Enabled", "PACEnab", caps("Compressor|%s"), AT(compressorValues(s).enabled)).main(),
    toggle(1261, kPc, "Difference", "PACDiff", caps("Difference|%s"),
           AT(compressorValues(s).differenceMonitor)),
    toggle(4051, kPc, "Hear", "PACHear", caps("Hear|%s"), AT(hear(s, HearSelection::kCompressorB))),
    choice(3709, kPc, "Compressor Type", "PA12", caps("Compressor type|%s", "Type|%s"), kCompressorType, 20,
           AT(compressorValues(s).compressorType))
        .deprecated(1),
    hr(10506, "Quick adjust"),
    real(1885, kPc, "Aggressiveness", "Si1Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(compressorValues(s).aggressiveness)),
    display(Kind::kDisplayTwo, 10456, meter(HistoryArray::kCompressorDigital, 0, 1, 24, 0, 0, 19)),
    display(Kind::kDisplayTwo, 10849, meter(HistoryArray::kCompressorAnalog, 0, 1, 24, 0, 0, 19)),
    newColumn(),
    hr(10455, "Levels"),
    // Minimum: sqrt(2) / 16 in single precision.
    decibel(1262, kPc, "Relative threshold level", "PACThre",
            caps("Threshold level relative to AGC|%.2f dB (x%.2f)",
                 "Relative threshold level|%.2f dB (x%.2f)", "Relative threshold|%.2f dB (x%.2f)"),
            range(0.088388346f, 6, 16, 2).crv(2), AT(compressorValues(s).threshold))
        .hooked(Hook::kCompressorScale),
    real(1267, kPc, "Knee", "PACKnee", caps("Knee|%.1f dB"), range(0, 32, 100, 1),
         AT(compressorValues(s).knee)),
    newColumn(),
    hr(10844, "Attack"),
    real(1265, kPc, "Attack (time to drop 86%% in ms)", "PACDwn", caps("Attack|%.2f ms"),
         range(0, 4000, 10000, 1).crv(3), AT(compressorValues(s).attack))
        .hooked(Hook::kCompressorScale),
    real(3710, kPc, "Max Attack Speed", "S3AThres", caps("Max Attack Speed|%.3f dB/s"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(s.compressorB2.maxAttackSpeed))
        .hooked(Hook::kCompressorScale),
    toggle(3786, kPc, "Auto Fix Attack Shape", "PACSlAuA",
           caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(s.compressorB2.autoFixAttackShape))
        .width(50),
    real(3711, kPc, "Attack Shape", "S3NSlowA", caps("Attack Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(s.compressorB2.attackShape))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .hooked(Hook::kCompressorScale),
    real(3712, kPc, "Attack Oil Temperature Effect", "S3ASlow",
         caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(s.compressorB2.attackOilTemperatureEffect)),
    real(3713, kPc, "Attack Oil Temperature Rise Speed", "S3ATSpd",
         caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(s.compressorB2.attackOilTemperatureRiseSpeed)),
    real(2456, kPc, "Attack Gamma", "PACAtGa", caps("Attack Flatness|%.2f", "Att Flat|%.2f", "A.Flat|%.2f"),
         range(0.5f, 5, 32, 2), AT(s.compressorB.attackGamma)),
    toggle(2733, kPc, "Attack compatibility mode", "PACAtCo",
           caps("7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"),
           AT(s.compressorB.attackCompatibility))
        .notPresent()
        .notStored(),
    hr(10845, "Limit"),
    // Sample magnitudes on the 16-bit scale, 32768 being 0 dB.
    decibel(1268, kPc, "Limit level", "PACLim", caps("Limit level|%+.2f dB", "Limit|%+.2f dB"),
            range(0.1f, 2097152, 33554432, -3).crv(5).ref(32768), AT(compressorValues(s).peakCeiling)),
    real(3714, kPc, "Limit speed", "S3LTIME", caps("Limit speed|%.2f ms"), range(0.1f, 50, 1000, 2).crv(2),
         AT(s.compressorB2.limitSpeed)),
    real(2505, kPc, "Limiter attack distortion", "Si1LimD",
         caps("Limiter distortion|%.1f%%", "Lim distort|%.1f%%"), range(0.002f, 0.2f, 1, 1).shown(100),
         AT(s.compressorB.limiterAttackDistortion))
        .width(50),
    real(2701, kPc, "Limiter Maximum Release (time to rise 10 dB in ms)", "PACLimRl",
         caps("Limiter max release|%+.2f ms", "L.max release|%+.2f ms", "L.Rel|%+.2f ms"),
         range(0.001f, 500, 1000000, 0).crv(2), AT(s.compressorB.limiterMaximumRelease))
        .width(50),
    toggle(3715, kPc, "Limit before compress", "S3LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"),
           AT(compressorValues(s).detectorCap)),
    newColumn(),
    hr(10846, "Release"),
    real(1264, kPc, "Release (time to rise 10 dB in ms)", "PACUps", caps("Release|%.2f ms"),
         range(0.001f, 100000, 1000000, 0).crv(8), AT(compressorValues(s).release))
        .hooked(Hook::kCompressorScale),
    real(3716, kPc, "Max Release Speed", "S3RThres", caps("Max Release Speed|%.3f dB"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(s.compressorB2.maxReleaseSpeed))
        .hooked(Hook::kCompressorScale),
    toggle(3787, kPc, "Auto Fix Release Shape", "PACSlAuR",
           caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(s.compressorB2.autoFixReleaseShape))
        .width(50),
    real(3717, kPc, "Release Shape", "S3NSlowR", caps("Release Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(s.compressorB2.releaseShape))
        .widthByMode(ModeRule::kMode4, 100, 50)
        .hooked(Hook::kCompressorScale),
    real(3718, kPc, "Release Oil Temperature Effect", "S3RSlow",
         caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(s.compressorB2.releaseOilTemperatureEffect)),
    real(3719, kPc, "Release Oil Temperature Rise Speed", "S3RTSpd",
         caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(s.compressorB2.releaseOilTemperatureRiseSpeed)),
    real(3720, kPc, "Exponential Release", "S3RNonL", caps("Exponential Release|%.0f %%"),
         range(0, 1, 1, 0).shown(100), AT(s.compressorB2.exponentialRelease)),
    real(1533, kPc, "Soft release start", "PACBrak",
         caps("Release hold time|%.2f ms", "Release hold|%.2f ms"), range(0, 1000, 10000, 1).crv(3),
         AT(s.compressorB.softReleaseStart))
        .hooked(Hook::kCompressorScale),
    real(2457, kPc, "Release Gamma", "PACRlGa", caps("Release Flatness|%.2f", "Rel Flat|%.2f", "R.Flat|%.2f"),
         range(0.5f, 10, 32, 2), AT(s.compressorB.releaseGamma)),
    real(2493, kPc, "Inertia", "PACUpTr", caps("Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"),
         range(0, 2, 32, 2), AT(s.compressorB.inertia)),
    real(2716, kPc, "Gass mode", "PACSpri",
         caps("Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.compressorB.gassMode)),
    hr(10847, "Release Gate"),
    real(3721, kPc, "Release Gate Speed", "Si2GSpd", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(s.compressorB2.releaseGateSpeed)),
    decibel(3722, kPc, "Release Gate Stop", "Si2GStp",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(s.compressorB2.releaseGateStop)),
    decibel(1266, kPc, "Gate level", "PACGat", caps("Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)"),
            range(0, 524288, 524288, -1).crv(5).ref(32768), AT(compressorValues(s).gateHigh)),
    newColumn(),
    hr(10848, "Detection"),
    choice(1532, kPc, "Detection type", "PACDete", caps("Detection type|%s", "Detection|%s"), kDetectionType,
           20, AT(compressorValues(s).mode)),
    real(3723, kPc, "Peak mode", "S3Peak", caps("Peak mode|%.1f"), range(1, 50, 128, 1),
         AT(s.compressorB2.peakMode)),
    toggle(1270, kPc, "ITU-BS.1770 Bass", "PACB1770",
           caps("ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"), AT(compressorValues(s).bs1770Bass)),
    toggle(1271, kPc, "ITU-BS.1770 Head", "PACB1770",
           caps("ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"), AT(compressorValues(s).bs1770Head)),
    real(1531, kPc, "Feedback", "PACFB", caps("Feedback|%.0f%%", "Feedback|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(compressorValues(s).feedbackMix)),
    real(1263, kPc, "Ratio", "PACRat", caps("Ratio|%.1f : 1", "Ratio|%.2f:1"),
         range(1, 1000, 10000, 1).crv(5), AT(compressorValues(s).ratio)),
    real(4020, kPc, "Window", "PACWin", caps("Window|%.1f dB"), range(0, 5, 20, 1),
         AT(s.compressorB2.window)),
    real(1269, kPc, "Channel separation", "PACChSe", caps("Channel separation|%.0f%%", "Separation|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(compressorValues(s).channelSeparation)),
    real(3724, kPc, "Lowpass Filter frequency", "S3LPFS", caps("Lowpass below|%.0f"),
         range(10, 24000, 65536, 2).crv(2), AT(s.compressorB2.lowpassFilterFrequency)),
    real(3725, kPc, "Lookahead (ms)", "S3Ahead", caps("Lookahead|%.1f ms"), range(0, 5, 100, 2),
         AT(s.compressorB2.lookahead)),
    real(1877, kPc, "Look-ahead time", "PACLook",
         caps("Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"), range(0, 4, 100, 1),
         AT(s.compressorB.lookAheadTime))
        .width(50),
    newColumn(),
    hr(10490, "Non-standard attack"),
    toggle(1808, kPc, "Fast Attack enabled", "PACFAOn", caps("Loud burst protection|%s"),
           AT(s.compressorB.fastAttackEnabled)),
    real(1809, kPc, "Fast Attack Ratio", "PACFARat",
         caps("Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"), range(1.25f, 4, 16, 2).crv(2),
         AT(s.compressorB.fastAttackRatio))
        .width(50),
    decibel(1854, kPc, "Loud burst minimum drop band 10", "PACFMin",
            caps("Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"),
            range(1, 16, 64, 2).crv(2), AT(s.compressorB.loudBurstMinimumDrop))
        .width(50),
    real(1850, kPc, "Fast Attack", "PACFAttF", caps("Fast Attack|x%.2f ms"), range(0, 1000, 10000, 2).crv(3),
         AT(s.compressorB.fastAttack))
        .width(50),
    real(1851, kPc, "Fast Release speedup", "PACFRelF", caps("Release speedup|x%.2f"),
         range(1, 500, 2000, 1).crv(8), AT(s.compressorB.fastReleaseSpeedup))
        .width(50),
    hr(10457, "Non-standard release"),
    real(1272, kPc, "Dynamic release speed", "PACDyRi", caps("Dynamic release|%.2f", "Dynamic release|%.2f"),
         range(0, 1, 1, 2), AT(s.compressorB.dynamicReleaseSpeed))
        .width(50),
    real(1273, kPc, "Dynamic release to 0 dB", "PACDyRi",
         caps("Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"), range(0, 1, 1, 2),
         AT(s.compressorB.dynamicReleaseTo0dB))
        .width(50),
    hr(10624, "Non-standard tweaks"),
    real(2613, kPc, "RMS block size", "PACRmsBS", caps("RMS block size|%.1f ms"), range(0.1f, 40, 1000, 1),
         AT(s.compressorB.rmsBlockSize)),
    real(2614, kPc, "Peak smoothing", "PACPkBV", caps("Peak smoothing|%.2f ms"), range(0.1f, 10, 100, 2),
         AT(s.compressorB.peakSmoothing)),
    real(2615, kPc, "Peak bass detection", "PACPkBS", caps("Bass detection|%.0f Hz", "Bass|%.0f Hz"),
         range(40, 400, 1, 0), AT(s.compressorB.peakBassDetection))
        .width(50),
    integer(2616, kPc, "Smoothing bass power", "PACPkBP",
            caps("Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"), 0, 5, 10,
            AT(s.compressorB.smoothingBassPower))
        .width(50),
    sub(10459, 3, "Side chain"),
    newColumn(3),
    hr(10458, "Side chain", 3),
    copyOf(1270),
    copyOf(1271),
    toggle(1274, kPc, "Peq On", "PACPeqOn", caps("PEQ Sidechain|%s", "PEQ|%s"),
           AT(compressorValues(s).peqOn)),
    cellBreak(),
    peq(1275, kPc, "PEQ", "PACPEQ", caps("PEQ|"), 0, 0,
        AT_CURVE(compressorValues(s).peqCurve, compressorValues(s).publishPeqCurve()))
        .width(300)
        .height(400),
};

constexpr Table kTables[] = {
    table("Compressor", kCompressor),
};

}  // namespace

std::span<const Table> compressorTables() {
    return kTables;
}

}  // namespace brevant::catalogue
