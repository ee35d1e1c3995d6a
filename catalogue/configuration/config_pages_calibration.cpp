// The FM transmitter calibration page and, in the stand-alone program, the
// low-latency monitoring output and the input/output self test.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

constexpr const char* kTx = "FM Transmitter";
// The section keeps general keys apart: "Latency (samples)" belongs to 4105 under this section and
// to 263 under "Common" on the CPU page. Keys such as "Enabled" and "Volume" are just as general
// and rely on it too.
constexpr const char* kLq = "Low latency output";
// Of the three settings in this section only the folder text 4216 lacks the notStored mark; the
// two switches that start the test carry it.
constexpr const char* kSelf = "I/O self test";

// The code is the power of two of the block length: 7 gives 128 samples and 8 gives 256. It goes
// into lqExponent as it is, so a new entry for 512 samples would need code 9.
constexpr EnumOption kLowLatency[] = {{7, "128", "128 samples", 0, 0}, {8, "256", "256 samples", 0, 0}};
// One entry with code -1, so that the device choice has a list at compile time, when the output
// devices of the machine cannot be known.
constexpr EnumOption kNoDevice[] = {{-1, "", "", 0, 0}};

// A calibration test switch: never stored; its value comes from the engine's
// test mode and selection when it is created.
constexpr Element testSwitch(int32_t id, Caps c) {
    // The id tells which point and which test a switch stands for. For point n the volume test is
    // 8999 + n and the phase test 9018 + n: point 11 (19000 Hz) has 9010 and 9029, point 19 (57000
    // Hz) has 9018 and 9037. The two blocks touch, as 9018 is the last volume test and 9019 the
    // phase test of point 1, so neither can grow without renumbering. 9038 to 9040 are the tests
    // that belong to no point.
    Element e = toggle(id, kTx, "", "", c, Binding{}).notStored();
    // The empty Binding gives the switch no configuration field, unlike the self test switches,
    // which are not stored either but do have one through CV. This tag is what marks the row as a
    // calibration test, so a switch built with toggle alone would lack the link to the test mode.
    e.extra = kCalibrationTest;
    return e;
}

// Rows stand in page order, a low point followed by a high one. Points 1 to 10 double from 20 Hz
// to 10240 Hz; points 11 to 19 run from 19000 Hz to 57000 Hz. Point n has volume id 162 + n, phase
// id 181 + n, keys FmCaVn and FmCaPn and index n in calLevel and calPhase; index 0 is not used
// here. Point 12, for example, is 23000 Hz with ids 174 and 193. Ids, keys, indexes and frequency
// texts are written out by hand, so they have to be changed together.
constexpr Element kCalibration[] = {
    inFlavours(sub(10248, 3, "Calibration"), kInStandalone),
    inFlavours(sub(10248, 2, "Calibration"), kInPlugin),
    newColumn(6),
    hr(10132, "General"),
    toggle(162, kTx, "FM Transmitter Calibration Enabled", "FmCaEnab", caps("Enabled|%s"), CV(v.calEnabled))
        .main(),
    cellBreak(),
    hr(10133, "Per frequency", 6),
    // points 1, 11, 2, 12, ... 10
    decibel(163, kTx, "FM Transmitter Calibration - Volume 20 Hz", "FmCaV1",
            caps("Volume {20} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[1]))
        .notResettable()
        .width(100),
    testSwitch(9000, caps("Vol test|%s", "Vol|%s")).width(50),
    real(182, kTx, "FM Transmitter Calibration - Phase shift 20 Hz", "FmCaP1", caps("Phase {20} Hz|%.2f deg"),
         range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[1]))
        .notResettable()
        .width(100),
    testSwitch(9019, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(173, kTx, "FM Transmitter Calibration - Volume 19000 Hz", "FmCaV11",
            caps("Volume {19000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[11]))
        .notResettable()
        .width(100),
    testSwitch(9010, caps("Vol test|%s", "Vol|%s")).width(50),
    real(192, kTx, "FM Transmitter Calibration - Phase shift 19000 Hz", "FmCaP11",
         caps("Phase {19000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[11]))
        .notResettable()
        .width(100),
    testSwitch(9029, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(164, kTx, "FM Transmitter Calibration - Volume 40 Hz", "FmCaV2",
            caps("Volume {40} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[2]))
        .notResettable()
        .width(100),
    testSwitch(9001, caps("Vol test|%s", "Vol|%s")).width(50),
    real(183, kTx, "FM Transmitter Calibration - Phase shift 40 Hz", "FmCaP2", caps("Phase {40} Hz|%.2f deg"),
         range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[2]))
        .notResettable()
        .width(100),
    testSwitch(9020, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(174, kTx, "FM Transmitter Calibration - Volume 23000 Hz", "FmCaV12",
            caps("Volume {23000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[12]))
        .notResettable()
        .width(100),
    testSwitch(9011, caps("Vol test|%s", "Vol|%s")).width(50),
    real(193, kTx, "FM Transmitter Calibration - Phase shift 23000 Hz", "FmCaP12",
         caps("Phase {23000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[12]))
        .notResettable()
        .width(100),
    testSwitch(9030, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(165, kTx, "FM Transmitter Calibration - Volume 80 Hz", "FmCaV3",
            caps("Volume {80} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[3]))
        .notResettable()
        .width(100),
    testSwitch(9002, caps("Vol test|%s", "Vol|%s")).width(50),
    real(184, kTx, "FM Transmitter Calibration - Phase shift 80 Hz", "FmCaP3", caps("Phase {80} Hz|%.2f deg"),
         range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[3]))
        .notResettable()
        .width(100),
    testSwitch(9021, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(175, kTx, "FM Transmitter Calibration - Volume 28000 Hz", "FmCaV13",
            caps("Volume {28000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[13]))
        .notResettable()
        .width(100),
    testSwitch(9012, caps("Vol test|%s", "Vol|%s")).width(50),
    real(194, kTx, "FM Transmitter Calibration - Phase shift 28000 Hz", "FmCaP13",
         caps("Phase {28000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[13]))
        .notResettable()
        .width(100),
    testSwitch(9031, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(166, kTx, "FM Transmitter Calibration - Volume 160 Hz", "FmCaV4",
            caps("Volume {160} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[4]))
        .notResettable()
        .width(100),
    testSwitch(9003, caps("Vol test|%s", "Vol|%s")).width(50),
    real(185, kTx, "FM Transmitter Calibration - Phase shift 160 Hz", "FmCaP4",
         caps("Phase {160} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[4]))
        .notResettable()
        .width(100),
    testSwitch(9022, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(176, kTx, "FM Transmitter Calibration - Volume 33000 Hz", "FmCaV14",
            caps("Volume {33000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[14]))
        .notResettable()
        .width(100),
    testSwitch(9013, caps("Vol test|%s", "Vol|%s")).width(50),
    real(195, kTx, "FM Transmitter Calibration - Phase shift 33000 Hz", "FmCaP14",
         caps("Phase {33000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[14]))
        .notResettable()
        .width(100),
    testSwitch(9032, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(167, kTx, "FM Transmitter Calibration - Volume 320 Hz", "FmCaV5",
            caps("Volume {320} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[5]))
        .notResettable()
        .width(100),
    testSwitch(9004, caps("Vol test|%s", "Vol|%s")).width(50),
    real(186, kTx, "FM Transmitter Calibration - Phase shift 320 Hz", "FmCaP5",
         caps("Phase {320} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[5]))
        .notResettable()
        .width(100),
    testSwitch(9023, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(177, kTx, "FM Transmitter Calibration - Volume 38000 Hz", "FmCaV15",
            caps("Volume {38000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[15]))
        .notResettable()
        .width(100),
    testSwitch(9014, caps("Vol test|%s", "Vol|%s")).width(50),
    real(196, kTx, "FM Transmitter Calibration - Phase shift 38000 Hz", "FmCaP15",
         caps("Phase {38000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[15]))
        .notResettable()
        .width(100),
    testSwitch(9033, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(168, kTx, "FM Transmitter Calibration - Volume 640 Hz", "FmCaV6",
            caps("Volume {640} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[6]))
        .notResettable()
        .width(100),
    testSwitch(9005, caps("Vol test|%s", "Vol|%s")).width(50),
    real(187, kTx, "FM Transmitter Calibration - Phase shift 640 Hz", "FmCaP6",
         caps("Phase {640} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[6]))
        .notResettable()
        .width(100),
    testSwitch(9024, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(178, kTx, "FM Transmitter Calibration - Volume 43000 Hz", "FmCaV16",
            caps("Volume {43000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[16]))
        .notResettable()
        .width(100),
    testSwitch(9015, caps("Vol test|%s", "Vol|%s")).width(50),
    real(197, kTx, "FM Transmitter Calibration - Phase shift 43000 Hz", "FmCaP16",
         caps("Phase {43000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[16]))
        .notResettable()
        .width(100),
    testSwitch(9034, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(169, kTx, "FM Transmitter Calibration - Volume 1280 Hz", "FmCaV7",
            caps("Volume {1280} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[7]))
        .notResettable()
        .width(100),
    testSwitch(9006, caps("Vol test|%s", "Vol|%s")).width(50),
    real(188, kTx, "FM Transmitter Calibration - Phase shift 1280 Hz", "FmCaP7",
         caps("Phase {1280} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[7]))
        .notResettable()
        .width(100),
    testSwitch(9025, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(179, kTx, "FM Transmitter Calibration - Volume 48000 Hz", "FmCaV17",
            caps("Volume {48000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[17]))
        .notResettable()
        .width(100),
    testSwitch(9016, caps("Vol test|%s", "Vol|%s")).width(50),
    real(198, kTx, "FM Transmitter Calibration - Phase shift 48000 Hz", "FmCaP17",
         caps("Phase {48000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[17]))
        .notResettable()
        .width(100),
    testSwitch(9035, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(170, kTx, "FM Transmitter Calibration - Volume 2560 Hz", "FmCaV8",
            caps("Volume {2560} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[8]))
        .notResettable()
        .width(100),
    testSwitch(9007, caps("Vol test|%s", "Vol|%s")).width(50),
    real(189, kTx, "FM Transmitter Calibration - Phase shift 2560 Hz", "FmCaP8",
         caps("Phase {2560} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[8]))
        .notResettable()
        .width(100),
    testSwitch(9026, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(180, kTx, "FM Transmitter Calibration - Volume 53000 Hz", "FmCaV18",
            caps("Volume {53000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[18]))
        .notResettable()
        .width(100),
    testSwitch(9017, caps("Vol test|%s", "Vol|%s")).width(50),
    real(199, kTx, "FM Transmitter Calibration - Phase shift 53000 Hz", "FmCaP18",
         caps("Phase {53000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[18]))
        .notResettable()
        .width(100),
    testSwitch(9036, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(171, kTx, "FM Transmitter Calibration - Volume 5120 Hz", "FmCaV9",
            caps("Volume {5120} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[9]))
        .notResettable()
        .width(100),
    testSwitch(9008, caps("Vol test|%s", "Vol|%s")).width(50),
    real(190, kTx, "FM Transmitter Calibration - Phase shift 5120 Hz", "FmCaP9",
         caps("Phase {5120} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[9]))
        .notResettable()
        .width(100),
    testSwitch(9027, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(181, kTx, "FM Transmitter Calibration - Volume 57000 Hz", "FmCaV19",
            caps("Volume {57000} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[19]))
        .notResettable()
        .width(100),
    testSwitch(9018, caps("Vol test|%s", "Vol|%s")).width(50),
    real(200, kTx, "FM Transmitter Calibration - Phase shift 57000 Hz", "FmCaP19",
         caps("Phase {57000} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[19]))
        .notResettable()
        .width(100),
    testSwitch(9037, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    decibel(172, kTx, "FM Transmitter Calibration - Volume 10240 Hz", "FmCaV10",
            caps("Volume {10240} Hz|%.2f dB (%.2f%%)"), range(0, 2, 10, 2).shown(100), CV(v.calLevel[10]))
        .notResettable()
        .width(100),
    testSwitch(9009, caps("Vol test|%s", "Vol|%s")).width(50),
    real(191, kTx, "FM Transmitter Calibration - Phase shift 10240 Hz", "FmCaP10",
         caps("Phase {10240} Hz|%.2f deg"), range(-0.25f, 0.25f, 2, 2).shown(180), CV(v.calPhase[10]))
        .notResettable()
        .width(100),
    testSwitch(9028, caps("Phase test|%s", "Phase|%s", "Ph|%s")).width(50),
    testSwitch(9038, caps("Test right silence|%s", "Right silence|%s", "R. silence|%s")).width(100),
    testSwitch(9039, caps("Test SSB lower|%s", "Low SSB|%s")).width(100),
    testSwitch(9040, caps("Test SSB higher|%s", "High SSB|%s")).width(100),
};

// Two sub-pages in one list: the output settings up to the copies of 513 and 514, then the self
// test from 11070 on. The volume factor ends at 1, so this output can only be lowered: 1 reads as
// 0 dB (100%) and 0.5 as about -6.02 dB (50%), whereas a calibration level may go up to 2. The
// self test switches have engine fields but are notStored. The folder is built by text, which
// gives no binding and takes 256 as its greatest length.
constexpr Element kLowLatencyOutput[] = {
    sub(10192, 2, "LQ Low Latency"),
    hr(10057, "Latency"),
    toggle(156, kLq, "Enabled", "ScLqEnab", caps("Low Latency output|%s"), CV(v.lqEnabled)).main(),
    [] {
        // An array initialiser holds expressions only, so the element is built in a lambda that is
        // called on the spot; extra can then be set after the builder has run. Such a lambda may
        // run in constant evaluation, which keeps the whole array constexpr. It captures nothing,
        // since the names it uses are constants at namespace scope.
        Element e =
            choice(9050, kLq, "Device ID", "ScLqDevi", caps("Device ID|%s"), kNoDevice, 64, CV(v.lqDevice))
                .notResettable();
        // Tells this choice apart from one with a fixed list: kNoDevice holds just the -1 entry,
        // so without the tag the row would look like an ordinary choice with a single option. The
        // CPU page marks its core lists in the same way with kCpuChoice.
        e.extra = kOutputDeviceChoice;
        return e;
    }(),
    decibel(157, kLq, "Volume", "ScLqVol", caps("Volume|%+.2f dB (%.1f%%)"), range(0, 1, 10, 1).shown(100),
            CV(v.lqVolume))
        .notResettable(),
    choice(4105, kLq, "Latency (samples)", "VAVILate", caps("Latency|%s"), kLowLatency, 20, CV(v.lqExponent)),
    real(158, kLq, "Buffer size", "ScLqBuff", caps("Buffer size|%.3f sec"), range(0, 5, 100, 3),
         CV(v.lqBuffer))
        .notResettable(),
    bufferDisplay(10285, "Buffer usage", 1),
    [] {
        Element e = display(Kind::kDisplayOne, 10437);
        // The long and the short text take the same values in the same order: one integer for the
        // granularity, then three floating-point numbers for processing, buffer and their sum, for
        // example 0.005 + 0.010 = 0.015. A change to one text has to be made in the other and in
        // the code that supplies the values, or the formats no longer match their arguments.
        // Nothing stands before the bar, so the row has no label of its own.
        e.captions = caps("|ASIO granularity %d smp. Latency: %.3f proc + %.3f buff = %.3f sec",
                          "|Gran %d smp. %.3f prc+%.3f buf=%.3f s");
        // Names the row that supplies the four values of the captions above. display takes only a
        // kind and an id, so the tag has to be added afterwards.
        e.extra = kAsioLatencyRow;
        return e;
    }(),
    copyAt(513),
    copyAt(514),
    sub(11070, 2, "Self test"),
    hr(11071, "I/O Self test"),
    toggle(11072, kSelf, "Run self test - output", "ScTEST_O", caps("Send self test audio|%s"),
           CV(v.selfTestOutput))
        .main()
        .notStored(),
    toggle(11073, kSelf, "Run self test - input", "ScTEST_I", caps("Check self test audio|%s"),
           CV(v.selfTestInput))
        .main()
        .notStored(),
    text(4216, kSelf, "Run self test - Directory", "ScTestDr", caps("Output folder|%s"), 256).notResettable(),
};

// Each list is wrapped in a loop of a single pass, band 0, so that one inFlavours call covers all
// its rows and they need no flavour of their own. Calibration is left out of the console flavour,
// and the low-latency and self test rows appear in the stand-alone program alone. The two
// "Calibration" headings share id 10248 and narrow this further: size 3 is for the stand-alone
// program and size 2 for the plug-in, so a flavour gets one of them and not both.
constexpr Element kRun[] = {
    inFlavours(loop(kCalibration, 0, 0), kNotConsole),
    inFlavours(loop(kLowLatencyOutput, 0, 0), kInStandalone),
};

// One table whose rows are the two loops of kRun, so calibration comes before the low-latency
// output. A further block of rows belongs in kRun, where it gets its flavours, and needs no change
// here.
constexpr Table kTables[] = {
    table("Calibration, low latency, self test", kRun),
};

}  // namespace

// The span refers to the static kTables and owns nothing, so it stays valid for the whole run and
// callers have nothing to free. The tables themselves have internal linkage; this function is the
// way to reach them from other source files.
std::span<const Table> calibrationTables() {
    return kTables;
}

}  // namespace brevant::catalogue
