// The "Singleband Compressor" page with its "Side chain" and "Classic
// Singleband" sub-pages.  The band-wide values live in the band record that
// both compressor records point to, the Digital design's own values in the
// Compressor record, the Analog design's in the Compressor2 record.
#include "catalogue/bands/bands_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kSb2 = "Singleband Compressor 2";
constexpr const char* kSb = "Singleband Compressor";

// Band values reached through the Compressor-side record, and through the
// Compressor2-side record for limit-before-compress and the gate slowdown.
inline BandSettings& sbBand(StageSettings& s) {
    return *s.compressorA.band;
}
inline BandSettings& sbBand2(StageSettings& s) {
    return *s.compressorA2.band;
}

constexpr Element kMain[] = {
    sub(10442, 1, "Singleband Compressor"),
    hr(10444, "General"),
    toggle(549, kSb2, "Enabled", "Si2Enab", caps("Singleband compressor|%s"), AT(sbBand(s).enabled)).main(),
    toggle(550, kSb2, "Difference", "Si2Diff", caps("Difference|%s"), AT(sbBand(s).differenceMonitor)),
    toggle(4056, kSb2, "Hear", "Si2Hear", caps("Hear|%s"), AT(hear(s, HearSelection::kCompressorA))),
    choice(3699, kSb2, "Compressor Type", "Sb12", caps("Compressor type|%s", "Type|%s"), kCompressorType, 20,
           AT(sbBand(s).compressorType))
        .deprecated(1),
    hr(10503, "Quick adjust"),
    decibel(1887, kSb2, "Density", "Si2Dens", caps("Density|%+.2f dB (x%.2f)"),
            range(0.5f, 10, 1024, 2).crv(2.5f), AT(sbBand(s).density)),
    real(1888, kSb2, "Aggressiveness", "Si2Aggr", caps("Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"),
         range(0.1f, 10, 100, 2).crv(2), AT(sbBand(s).aggressiveness)),
    pairDisplay(10446, 24, 0, 19),
    pairDisplay(10763, 24, 0, 19),
    newColumn(),
    hr(10762, "Levels"),
    decibel(551, kSb2, "Singleband Drive", "Si2Amp",
            caps("Singleband Drive|%.2f dB (x%.2f)", "SB Drive|%.2f dB (x%.2f)"), range(0, 10, 100, 2).crv(2),
            AT(sbBand(s).drive)),
    decibel(823, kSb2, "Output Level", "Si2AmpO", caps("Output Level|%.2f dB (%.0f%%)"),
            range(0, 10, 100, 0).shown(100), AT(sbBand(s).outputGain)),
    decibel(552, kSb2, "Threshold level", "Si2Thre", caps("Threshold level|%.2f dB (%.0f)"),
            range(520, 131072, 524288, -1).crv(5).ref(32768), AT(sbBand(s).threshold)),
    real(557, kSb2, "Knee", "Si2Knee", caps("Knee|%.1f dB"), range(0, 32, 100, 1), AT(sbBand(s).knee)),
    newColumn(),
    hr(10769, "Attack"),
    real(555, kSb2, "Attack (time to drop 86%% in ms)", "Si2Dwn", caps("Attack|%.2f ms"),
         range(0, 4000, 10000, 1).crv(3), AT(sbBand(s).attack)),
    real(3022, kSb2, "Max Attack Speed", "S3AThres", caps("Max Attack Speed|%.3f dB/s"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(s.compressorA2.maxAttackSpeed)),
    toggle(3788, kSb2, "Auto Fix Attack Shape", "S3NSlAuA",
           caps("Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(s.compressorA2.autoFixAttackShape))
        .width(50),
    real(3020, kSb2, "Attack Shape", "S3NSlowA", caps("Attack Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(s.compressorA2.attackShape))
        .widthByMode(ModeRule::kMode4, 100, 50),
    real(3021, kSb2, "Attack Oil Temperature Effect", "S3ASlow",
         caps("Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(s.compressorA2.attackOilTemperatureEffect)),
    real(3037, kSb2, "Attack Oil Temperature Rise Speed", "S3ATSpd",
         caps("Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(s.compressorA2.attackOilTemperatureRiseSpeed)),
    real(2458, kSb2, "Attack Gamma", "Si2AtGa",
         caps("Attack Flatness|%.2f", "Att Flatness|%.2f", "A.Flat|%.2f"), range(0.5f, 5, 32, 2),
         AT(s.compressorA.attackGamma)),
    toggle(2734, kSb2, "Attack compatibility mode", "Si2AtCo",
           caps("7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"),
           AT(s.compressorA.attackCompatibility))
        .notPresent()
        .notStored(),
    hr(10833, "Limit"),
    decibel(558, kSb2, "Limit level", "Si2Lim",
            caps("Limit level|%+.2f dB (%.0f)", "Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"),
            range(0.1f, 2097152, 33554432, -3).crv(5).ref(32768), AT(sbBand(s).peakCeiling)),
    real(3698, kSb2, "Limit speed", "S3LTIME", caps("Limit speed|%.2f ms"), range(0.1f, 50, 1000, 2).crv(2),
         AT(s.compressorA2.limitSpeed)),
    real(2506, kSb2, "Limiter attack distortion", "Si2LimD",
         caps("Limiter distortion|%.1f%%", "Lim distort|%.1f%%"), range(0.002f, 0.2f, 1, 1).shown(100),
         AT(s.compressorA.limiterAttackDistortion))
        .width(50),
    real(2702, kSb2, "Limiter Maximum Release (time to rise 10 dB in ms)", "Si2LimRl",
         caps("Limiter max release|%+.2f ms", "L.max release|%+.2f ms", "L.Rel|%+.2f ms"),
         range(0.001f, 500, 1000000, 0).crv(2), AT(s.compressorA.limiterMaximumRelease))
        .width(50),
    toggle(3706, kSb2, "Limit before compress", "S3LBC",
           caps("Limit before compress|%s", "Before compress|%s", "Before|%s"), AT(sbBand2(s).detectorCap)),
    newColumn(),
    hr(10770, "Release"),
    real(554, kSb2, "Release (time to rise 10 dB in ms)", "Si2Ups",
         caps("Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms"),
         range(0.001f, 100000, 1000000, 0).crv(8), AT(sbBand(s).release)),
    real(3025, kSb2, "Max Release Speed", "S3RThres", caps("Max Release Speed|%.3f dB/s"),
         range(0.0001f, 50, 32768, 2).crv(5), AT(s.compressorA2.maxReleaseSpeed)),
    toggle(3789, kSb2, "Auto Fix Release Shape", "S3NSlAuR",
           caps("Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"), AT(s.compressorA2.autoFixReleaseShape))
        .width(50),
    real(3023, kSb2, "Release Shape", "S3NSlowR", caps("Release Shape|%4.1f", "Shape|%4.1f"),
         range(0.25f, 500, 16384, 0).crv(8), AT(s.compressorA2.releaseShape))
        .widthByMode(ModeRule::kMode4, 100, 50),
    real(3024, kSb2, "Release Oil Temperature Effect", "S3RSlow",
         caps("Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"),
         range(0, 1, 1, 1).shown(100), AT(s.compressorA2.releaseOilTemperatureEffect)),
    real(3038, kSb2, "Release Oil Temperature Rise Speed", "S3RTSpd",
         caps("Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"), range(0, 1, 1, 3).crv(30),
         AT(s.compressorA2.releaseOilTemperatureRiseSpeed)),
    real(3026, kSb2, "Exponential Release", "S3RNonL", caps("Exponential Release|%.0f %%"),
         range(0, 1, 1, 0).shown(100), AT(s.compressorA2.exponentialRelease)),
    real(824, kSb2, "Soft release start", "Si2Brak",
         caps("Release hold time|%.2f ms", "Release hold|%.2f ms"), range(0, 1000, 10000, 1).crv(3),
         AT(s.compressorA.softReleaseStart)),
    real(2459, kSb2, "Release Gamma", "Si2RlGa",
         caps("Release Flatness|%.2f", "Rel Flatness|%.2f", "R.Flat|%.2f"), range(0.5f, 10, 32, 2),
         AT(s.compressorA.releaseGamma)),
    real(2494, kSb2, "Inertia", "Si2UpTr", caps("Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"),
         range(0, 2, 32, 2), AT(s.compressorA.inertia)),
    real(2717, kSb2, "Gass mode", "Si2Spri",
         caps("Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"), range(0, 1, 1, 0).shown(100),
         AT(s.compressorA.gassMode)),
    hr(10839, "Release Gate"),
    real(3703, kSb2, "Release Gate Speed", "Si2GSpd", caps("Gate speed|x %.1f", "Speed|x %.1f"),
         range(1, 20, 100, 1), AT(s.compressorA2.releaseGateSpeed)),
    decibel(3704, kSb2, "Release Gate Stop", "Si2GStp",
            caps("Gate freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB (%.0f)", "Freeze|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(s.compressorA2.releaseGateStop)),
    decibel(556, kSb2, "Gate level", "Si2Gat",
            caps("Gate slowdown|%+.1f dB (%.0f)", "Gate|%+.1f dB (%.0f)", "Gate|%+.1f dB"),
            range(0, 524288, 33554432, -3).crv(5).ref(32768), AT(sbBand2(s).gateHigh)),
    newColumn(),
    hr(10771, "Detection"),
    choice(822, kSb2, "Detection type", "Si2Dete", caps("Detection type|%s", "Detection|%s"), kDetectionType,
           20, AT(sbBand(s).mode)),
    real(3028, kSb2, "Peak mode", "S3Peak", caps("Peak mode|%.1f"), range(1, 50, 128, 1),
         AT(s.compressorA2.peakMode)),
    toggle(560, kSb2, "ITU-BS.1770 Bass", "Si2B1770",
           caps("ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"), AT(sbBand(s).bs1770Bass)),
    toggle(561, kSb2, "ITU-BS.1770 Head", "Si2B1770",
           caps("ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"), AT(sbBand(s).bs1770Head)),
    real(821, kSb2, "Feedback", "Si2FB", caps("Feedback|%.0f%%", "Feedback|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(sbBand(s).feedbackMix)),
    real(553, kSb2, "Ratio", "Si2Rat", caps("Ratio|%.2f:1"), range(1, 1000, 10000, 1).crv(5),
         AT(sbBand(s).ratio)),
    real(4021, kSb2, "Window", "Si2Win", caps("Window|%.1f dB"), range(0, 5, 20, 1),
         AT(s.compressorA2.window)),
    real(559, kSb2, "Channel separation", "Si2ChSe", caps("Channel separation|%.0f%%", "Separation|%.0f%%"),
         range(0, 1, 1, 0).shown(100), AT(sbBand(s).channelSeparation)),
    real(3039, kSb2, "Lowpass Filter frequency", "S3LPFS", caps("Lowpass below|%.0f"),
         range(10, 24000, 65536, 2).crv(2), AT(s.compressorA2.lowpassFilterFrequency)),
    real(3040, kSb2, "Lookahead (ms)", "S3Ahead", caps("Lookahead|%.1f ms"), range(0, 5, 100, 2),
         AT(s.compressorA2.lookahead)),
    real(1878, kSb2, "Look-ahead time", "Si2Look",
         caps("Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"), range(0, 4, 100, 1),
         AT(s.compressorA.lookAheadTime)),
    newColumn(),
    hr(10489, "Non-standard attack"),
    toggle(1806, kSb2, "Fast Attack enabled", "Si2FAOn", caps("Loud burst protection|%s"),
           AT(s.compressorA.fastAttackEnabled)),
    real(1807, kSb2, "Fast Attack Ratio", "Si2FARat",
         caps("Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"), range(1.25f, 4, 16, 2).crv(2),
         AT(s.compressorA.fastAttackRatio))
        .width(50),
    decibel(1855, kSb2, "Loud burst minimum drop band 10", "Si2FMin",
            caps("Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"),
            range(1, 16, 64, 2).crv(2), AT(s.compressorA.loudBurstMinimumDrop))
        .width(50),
    real(1852, kSb2, "Fast Attack", "Si2FAttF", caps("Fast Attack|%.2f ms"), range(0, 1000, 10000, 2).crv(3),
         AT(s.compressorA.fastAttack))
        .width(50),
    real(1853, kSb2, "Fast Release speedup", "Si2FRelF", caps("Release speedup|x%.2f"),
         range(1, 500, 2000, 1).crv(8), AT(s.compressorA.fastReleaseSpeedup))
        .width(50),
    hr(10448, "Non-standard release"),
    real(562, kSb2, "Dynamic release speed", "Si2DyRi", caps("Dynamic release|%.2f", "Dynamic release|%.2f"),
         range(0, 1, 1, 2), AT(s.compressorA.dynamicReleaseSpeed))
        .width(50),
    real(563, kSb2, "Dynamic release to 0 dB", "Si2DyRi",
         caps("Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"), range(0, 1, 1, 2),
         AT(s.compressorA.dynamicReleaseTo0dB))
        .width(50),
    hr(10623, "Non-standard tweaks"),
    real(2617, kSb2, "RMS block size", "Si2RmsBS", caps("RMS block size|%.1f ms"), range(0.1f, 40, 1000, 1),
         AT(s.compressorA.rmsBlockSize)),
    real(2618, kSb2, "Peak smoothing", "Si2PkBV", caps("Peak smoothing|%.2f ms"), range(0.1f, 10, 100, 2),
         AT(s.compressorA.peakSmoothing)),
    // Host scale 400 keeps the host value of 40..400 Hz inside 0..1.
    real(2619, kSb2, "Peak bass detection", "Si2PkBS", caps("Bass detection|%.0f Hz", "Bass|%.0f Hz"),
         range(40, 400, 400, 0), AT(s.compressorA.peakBassDetection))
        .width(50),
    integer(2620, kSb2, "Smoothing bass power", "Si2PkBP",
            caps("Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"), 0, 5, 10,
            AT(s.compressorA.smoothingBassPower))
        .width(50),
};

constexpr Element kSideChain[] = {
    sub(10450, 2, "Side chain"),
    newColumn(3),
    hr(10449, "Side chain", 3),
    copyOf(560),
    copyOf(561),
    toggle(564, kSb2, "Peq On", "Si2PeqOn", caps("PEQ Sidechain|%s", "PEQ|%s"), AT(sbBand(s).peqOn)),
    peq(565, kSb2, "PEQ", "Si2PEQ", caps("PEQ|"), 0, 0,
        AT_CURVE(sbBand(s).peqCurve, sbBand(s).publishPeqCurve()))
        .width(300)
        .height(400),
};

constexpr Element kClassic[] = {
    sub(10233, 2, "Classic Singleband"),
    hr(10111, "General (DEPRECATED)"),
    toggle(281, kSb, "Enabled", "SiEnab", caps("Enabled (DEPRECATED!)|%s"), AT(s.singleband.enabled)).main(),
    toggle(282, kSb, "Difference", "SiDiff", caps("Difference|%s"), AT(s.singleband.difference)),
    hr(10112, "Style"),
    toggle(287, kSb, "AGC RMS style Enabled", "SiAgc", caps("RMS style|%s"),
           coreSwitch<BandsSwitch::kRmsStyle>()),
    hr(10280, "Amplification"),
    pairDisplay(10279, 12, 0, 11),
    newColumn(),
    hr(10113, "Normal style settings"),
    real(283, kSb, "Maximum volume", "SiMaxVol", caps("Maximum volume|%.2f"), range(0, 10, 20, 2),
         AT(s.singleband.maxVolume)),
    real(284, kSb, "Attack speed", "SiUpSp", caps("upspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, -1).crv(20).shown(381735), AT(s.singleband.upSpeed)),
    real(285, kSb, "Decay speed", "SiDownSp", caps("downspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, 1).crv(10).shown(37279.5625f), AT(s.singleband.downSpeed)),
    real(286, kSb, "Above Top Limiter", "SiCoLi", caps("Compress/Limit|%4.2f", "C/L|%4.2f"),
         range(0, 1, 1, 2), AT(s.singleband.compressLimit)),
    newColumn(),
    hr(10114, "AGC style settings"),
    decibel(288, kSb, "AGC RMS style Target RMS level", "SiAgMaxV",
            caps("RMS style target level|%.2f dB (%.0f)"), range(0, 100000, 200000, 0).crv(2).ref(87100),
            AT(s.finalAgc.target)),
    real(447, kSb, "AGC RMS style Attack speed", "SiAgUpSp", caps("RMS style upspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, -1).crv(20).shown(381735), AT(s.finalAgc.upSpeed)),
    real(448, kSb, "AGC RMS style Decay speed", "SiAgDnSp", caps("RMS style downspeed|%7.5f dB/sec/6 dB"),
         range(0, 1, 1, 1).crv(10).shown(37279.5625f), AT(s.finalAgc.downSpeed)),
    real(289, kSb, "AGC RMS style Remove remaining peaks above", "SiRmPA1",
         caps("RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"),
         range(1, 5, 10, 0).shown(100), AT(s.finalAgc.peakCeiling)),
};

constexpr Table kTables[] = {
    table("Singleband Compressor", kMain),
    table("Singleband Compressor Side chain", kSideChain),
    table("Classic Singleband", kClassic),
};

}  // namespace

std::span<const Table> singlebandTables() {
    return kTables;
}

}  // namespace brevant::catalogue
