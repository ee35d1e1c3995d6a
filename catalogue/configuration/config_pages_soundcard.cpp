// The stand-alone program's "Sound cards" sub-page: overview, sample rate,
// ASIO, the main input and the second (SCA) input.
#include "catalogue/configuration/config_pages_common.h"

namespace brevant::catalogue {
namespace {

// Group name of the main input's elements, which sit on several pages: the sample rate 500 and the
// display choice 526 belong to it as well as the device, gain and tilt. Element names such as
// "Device ID" or "ASIO Override channel 1" occur under more than one group, so an element is told
// apart by group and name together.
constexpr const char* kIn = "Soundcard - Input";
// Group of the second input. Its elements reuse names of the main input, "Gain" and "Tilt
// correction - RC" among them, so their short keys have to differ: "ScInGain" belongs to 542 and
// "ScInGai2" to 3996.
constexpr const char* kIn2 = "Soundcard - Input 2";
// Holds what concerns the driver as a whole: 522, 9053, 2757 and 2756. A channel override goes
// under the group of the input or output it serves, as 516 does with kIn, even though it is
// defined on the ASIO page.
constexpr const char* kAsio = "ASIO";

// Values are channel numbers from 0 while the labels count from 1, and -1 means that no ASIO
// channel is used. The first 16 labels also name a stereo pair: value 5 is channel 6, its pair is
// 5 / 2 + 1 = 3, and an odd value is the right side, hence "3 R". From value 16 on the label gives
// the channel alone. Number, text and label of a row have to be changed together.
constexpr EnumOption kAsioIn[] = {
    {-1, "-1", "No ASIO", 0, 0},
    {0, "0", "Input channel 1    (1 L)", 0, 0},
    {1, "1", "Input channel 2    (1 R)", 0, 0},
    {2, "2", "Input channel 3    (2 L)", 0, 0},
    {3, "3", "Input channel 4    (2 R)", 0, 0},
    {4, "4", "Input channel 5    (3 L)", 0, 0},
    {5, "5", "Input channel 6    (3 R)", 0, 0},
    {6, "6", "Input channel 7    (4 L)", 0, 0},
    {7, "7", "Input channel 8    (4 R)", 0, 0},
    {8, "8", "Input channel 9    (5 L)", 0, 0},
    {9, "9", "Input channel 10   (5 R)", 0, 0},
    {10, "10", "Input channel 11   (6 L)", 0, 0},
    {11, "11", "Input channel 12   (6 R)", 0, 0},
    {12, "12", "Input channel 13   (7 L)", 0, 0},
    {13, "13", "Input channel 14   (7 R)", 0, 0},
    {14, "14", "Input channel 15   (8 L)", 0, 0},
    {15, "15", "Input channel 16   (8 R)", 0, 0},
    {16, "16", "Input channel 17", 0, 0},
    {17, "17", "Input channel 18", 0, 0},
    {18, "18", "Input channel 19", 0, 0},
    {19, "19", "Input channel 20", 0, 0},
    {20, "20", "Input channel 21", 0, 0},
    {21, "21", "Input channel 22", 0, 0},
    {22, "22", "Input channel 23", 0, 0},
    {23, "23", "Input channel 24", 0, 0},
    {24, "24", "Input channel 25", 0, 0},
    {25, "25", "Input channel 26", 0, 0},
    {26, "26", "Input channel 27", 0, 0},
    {27, "27", "Input channel 28", 0, 0},
    {28, "28", "Input channel 29", 0, 0},
    {29, "29", "Input channel 30", 0, 0},
    {30, "30", "Input channel 31", 0, 0},
    {31, "31", "Input channel 32", 0, 0},
};
// Numbered like kAsioIn, so value 31 is output channel 32 here and input channel 32 there. The
// labels are what differs; a change of the channel range has to be made in both tables to keep the
// input and output choices alike.
constexpr EnumOption kAsioOut[] = {
    {-1, "-1", "No ASIO", 0, 0},
    {0, "0", "Output channel 1    (1 L)", 0, 0},
    {1, "1", "Output channel 2    (1 R)", 0, 0},
    {2, "2", "Output channel 3    (2 L)", 0, 0},
    {3, "3", "Output channel 4    (2 R)", 0, 0},
    {4, "4", "Output channel 5    (3 L)", 0, 0},
    {5, "5", "Output channel 6    (3 R)", 0, 0},
    {6, "6", "Output channel 7    (4 L)", 0, 0},
    {7, "7", "Output channel 8    (4 R)", 0, 0},
    {8, "8", "Output channel 9    (5 L)", 0, 0},
    {9, "9", "Output channel 10   (5 R)", 0, 0},
    {10, "10", "Output channel 11   (6 L)", 0, 0},
    {11, "11", "Output channel 12   (6 R)", 0, 0},
    {12, "12", "Output channel 13   (7 L)", 0, 0},
    {13, "13", "Output channel 14   (7 R)", 0, 0},
    {14, "14", "Output channel 15   (8 L)", 0, 0},
    {15, "15", "Output channel 16   (8 R)", 0, 0},
    {16, "16", "Output channel 17", 0, 0},
    {17, "17", "Output channel 18", 0, 0},
    {18, "18", "Output channel 19", 0, 0},
    {19, "19", "Output channel 20", 0, 0},
    {20, "20", "Output channel 21", 0, 0},
    {21, "21", "Output channel 22", 0, 0},
    {22, "22", "Output channel 23", 0, 0},
    {23, "23", "Output channel 24", 0, 0},
    {24, "24", "Output channel 25", 0, 0},
    {25, "25", "Output channel 26", 0, 0},
    {26, "26", "Output channel 27", 0, 0},
    {27, "27", "Output channel 28", 0, 0},
    {28, "28", "Output channel 29", 0, 0},
    {29, "29", "Output channel 30", 0, 0},
    {30, "30", "Output channel 31", 0, 0},
    {31, "31", "Output channel 32", 0, 0},
};
// The text beside each number repeats the label's wording, unlike the channel and rate tables,
// where it is the number in digits. A new wording therefore touches two strings in the row, and
// they need not be changed for the same reason.
constexpr EnumOption kDisplaySync[] = {{0, "Input", "Input", 0, 0},
                                       {1, "Normal output", "Normal output", 0, 0},
                                       {2, "FM output", "FM output", 0, 0},
                                       {3, "Monitoring output", "Monitoring output", 0, 0}};
// The values are the rates in hertz, not positions in the table, so a rate can be inserted
// anywhere without renumbering the others. The text holds the same number in digits, and only the
// label is scaled: 44100 reads 44.1 kHz.
constexpr EnumOption kSampleRate[] = {
    {32000, "32000", "32 kHz", 0, 0},      {44100, "44100", "44.1 kHz", 0, 0},
    {48000, "48000", "48 kHz", 0, 0},      {88200, "88200", "88.2 kHz", 0, 0},
    {96000, "96000", "96 kHz", 0, 0},      {128000, "128000", "128 kHz", 0, 0},
    {176400, "176400", "176.4 kHz", 0, 0}, {192000, "192000", "192 kHz", 0, 0},
};
// A three-way choice, transferred as the choice it is.
constexpr EnumOption kSyncToOutput[] = {{0, "0", "Auto", 0, 0}, {2, "2", "Off", 0, 0}, {1, "1", "On", 0, 0}};
// Replaced by the registry's device tables at creation when they are filled.
constexpr EnumOption kDefaultDevice[] = {{-1, "", "", 0, 0}};

// Names one cell of asioChannels. The first index is 0 for the main input, 1 for input 2, 2 for
// the normal output, 3 for the FM output and 4 for the low-latency output; the second is 0 for
// left and 1 for right. Two elements with the same pair would share one setting. The macro is
// undefined right after the table, so the short name does not reach later code.
#define SLOT(n, c) CV(v.asioChannels[n][c])

// The order of the entries is the layout: sub opens a page, hr a headed group and newColumn the
// next column, so moving a line moves the control. An element is defined once and repeated
// elsewhere with copyAt and its id; 516 is defined under ASIO and shown again under Input with
// width 50. The ids are also the keys of the rows in configuration_layout.cpp, for the element
// itself and for conditions that read it, so a renumbered element has to be followed there in both
// roles.
constexpr Element kSoundCards[] = {
    sub(10185, 1, "Sound cards"),
    hr(10286, "Inputs"),
    copyAt(10281),
    copyAt(10282),
    hr(10299, "Display synchronization"),
    choice(526, kIn, "Synchronize display with", "ScSync", caps("Synchronize with|%s"), kDisplaySync, 10,
           CV(v.displaySync))
        .notResettable(),
    hr(10440, "Restart sound cards"),
    button(10439, caps("Restart|")),
    newColumn(),
    hr(10287, "Outputs"),
    copyAt(10283),
    copyAt(10284),
    copyAt(10285),
    sub(10186, 2, "Sample rate"),
    hr(10164, "General"),
    choice(500, kIn, "Sample rate", "ScInSamp", caps("Sample rate|%s"), kSampleRate, 384000,
           CV(v.sampleRate)),
    sub(10187, 2, "ASIO"),
    hr(10052, "ASIO"),
    toggle(522, kAsio, "ASIO Enabled", "ScAsioEn", caps("ASIO|%s"), CV(v.asioEnabled)),
    [] {
        // Built in a lambda called on the spot, because extra is assigned after the builder calls
        // and an initializer list has no place for a statement. The table is constexpr, so the
        // lambda runs at compile time and may hold constant expressions only.
        Element e = choice(9053, kAsio, "Sound card", "ScAsioDv", caps("ASIO Device ID|%s"), kDefaultDevice,
                           64, CV(v.asioDriver))
                        .width(70)
                        .notResettable();
        // This device choice gets the free-text kind, while the two input device choices get
        // kInputDeviceChoice. They start from the same one-row table, so this field is what sets
        // their kinds apart.
        e.extra = kFreeTextChoice;
        return e;
    }(),
    integer(2757, kAsio, "Driver hangup workaround", "DRVHANG", caps("Legacy Win7 driver|hangup fix %d"), 0,
            9, 32, CV(v.driverHangup))
        .width(30),
    button(10438, caps("Open ASIO Control Panel|")).width(50),
    toggle(2756, kAsio, "Redundant buffer protection", "ScRedund", caps("Reduce buffer clicking|%s"),
           CV(v.redundantBuffers))
        .width(50),
    hr(10601, "Input"),
    choice(516, kIn, "ASIO Override channel 1", "ScInAs1", caps("ASIO input Left  |%s", "ASIO in L|%s"),
           kAsioIn, 1024, SLOT(0, 0))
        .notResettable(),
    choice(517, kIn, "ASIO Override channel 2", "ScInAs2", caps("ASIO input Right|%s", "ASIO in R|%s"),
           kAsioIn, 1024, SLOT(0, 1))
        .notResettable(),
    hr(10602, "SCA / Input 2"),
    choice(519, kIn2, "ASIO Override channel 1", "ScI2As1", caps("ASIO input 2 Left  |%s", "ASIO in L|%s"),
           kAsioIn, 1024, SLOT(1, 0))
        .notResettable(),
    choice(520, kIn2, "ASIO Override channel 2", "ScI2As2", caps("ASIO input 2 Right|%s", "ASIO in R|%s"),
           kAsioIn, 1024, SLOT(1, 1))
        .notResettable(),
    newColumn(),
    hr(10603, "Normal Output"),
    choice(511, "Soundcard - Normal output", "ASIO Override channel 1", "ScNoAs1",
           caps("ASIO output Left  |%s", "ASIO out L|%s"), kAsioOut, 1024, SLOT(2, 0))
        .notResettable(),
    choice(512, "Soundcard - Normal output", "ASIO Override channel 2", "ScNoAs2",
           caps("ASIO output Right|%s", "ASIO out R|%s"), kAsioOut, 1024, SLOT(2, 1))
        .notResettable(),
    hr(10604, "FM Output"),
    choice(506, "Direct soundcard access", "ASIO Override channel 1", "ScFmAs1",
           caps("ASIO output Left/1  |%s", "ASIO out L/1|%s"), kAsioOut, 1024, SLOT(3, 0))
        .notResettable(),
    choice(507, "Direct soundcard access", "ASIO Override channel 2", "ScFmAs2",
           caps("ASIO output Right/2|%s", "ASIO out R/2|%s"), kAsioOut, 1024, SLOT(3, 1))
        .notResettable(),
    hr(10605, "Low Latency Monitoring Output"),
    choice(513, "Low latency output", "ASIO Override channel 1", "ScLqAs1",
           caps("ASIO output Left  |%s", "ASIO out L|%s"), kAsioOut, 1024, SLOT(4, 0))
        .notResettable(),
    choice(514, "Low latency output", "ASIO Override channel 2", "ScLqAs2",
           caps("ASIO output Right|%s", "ASIO out R|%s"), kAsioOut, 1024, SLOT(4, 1))
        .notResettable(),
    newColumn(),
    sub(10188, 2, "Input"),
    hr(10053, "Input"),
    [] {
        // The main input's device. Group, key and target separate it from 9052, which has the same
        // element name. Its layout row has no condition, so in the stand-alone program it stays
        // active, whereas 9052 needs input 2 switched on.
        Element e = choice(9051, kIn, "Device ID", "ScInDevi", caps("Input Device ID|%s"), kDefaultDevice, 64,
                           CV(v.inputDevice))
                        .notResettable();
        // The same kind as 9052 and a different one from 9053. A device choice copied from the
        // ASIO page has to have this line changed as well as its id and target.
        e.extra = kInputDeviceChoice;
        return e;
    }(),
    text(2714, kIn, "Stream URI", "ScInURI", caps("Stream URL|%s"), 127).notResettable(),
    real(515, kIn, "Buffer size", "ScInBuff", caps("Input Buffer size|%.3f sec"), range(0, 5, 10, 3),
         CV(v.inputBuffer))
        .fromMode(4),
    bufferDisplay(10281, "Buffer usage", 2),
    copyAt(516, 50),
    copyAt(517, 50),
    hr(10441, "Low input level correction"),
    decibel(542, kIn, "Gain", "ScInGain", caps("Input gain|%+.2f dB (%.1f%%)"),
            range(1, 40, 100, 0).shown(100), CV(v.inputGain))
        .width(60),
    decibel(2829, kIn, "Balance", "ScInGaiB", caps("Balance|%+.2f dB (%.1f%%)"),
            range(0.71f, 1.41f, 100, 1).shown(100), CV(v.inputBalance))
        .width(40),
    hr(10166, "Synchronize with different output sound card (not ASIO)"),
    choice(533, kIn, "Synchronize to output enabled", "ScFmFoOn",
           caps("Synchronize to output|%s", "Sync output|%s"), kSyncToOutput, 64, CV(v.syncToOutput))
        .width(50),
    real(534, kIn, "Synchronize to output - Relative adjustment", "ScFmFoSp", caps("Relative adjust|%.2f %%"),
         range(0, 1, 1, 2).shown(100), CV(v.relativeAdjust))
        .notResettable()
        .width(50)
        .fromMode(2),
    resampleStatus(10406).width(50),
    integer(537, kIn, "Synchronize to output - Quality", "ScFmFoQu", caps("Resampling quality|%d"), 4, 32,
            256, CV(v.resampleQuality))
        .width(50)
        .fromMode(3),
    newColumn(),
    hr(10168, "Input tilt").fromMode(1),
    toggle(457, kIn, "Tilt correction - Enabled", "ScInTiEn", caps("Correction enabled|%s"),
           CV(v.tiltEnabled[0]))
        .fromMode(1),
    tilt(458, kIn, "Tilt correction - RC", "ScInRc", caps("RC|%s"), false, CV(v.tiltRc[0]))
        .notResettable()
        .widthByMode(ModeRule::kMode4, 100, 50)
        .fromMode(1),
    toggle(2864, kIn, "Tilt correction - Use RC value for RC2", "ScInRcCp", caps("RC 2 same as RC|%s"),
           CV(v.tiltRc2Same))
        .width(50)
        .fromMode(4),
    tilt(459, kIn, "Tilt correction - RC 2", "ScInRc2", caps("RC 2|(%s)   %s"), true, CV(v.tiltRc2))
        .notResettable()
        .width(50)
        .fromMode(4),
    real(460, kIn, "Tilt correction - Fade speed", "ScInFade", caps("Fade speed|%.0f%%"),
         range(0, 1, 10, 0).shown(100), CV(v.tiltFade))
        .notResettable()
        .width(50)
        .fromMode(4),
    hr(10169, "Input & detilted input"),
    tiltWave(10389, kIn, "Tilt correction - waveform display", "ScInTilt", -1).notStored(),
    tiltWave(10390, kIn, "", "", 10389),
    sub(10189, 2, "SCA Input"),
    hr(10054, "SCA"),
    toggle(518, kIn2, "Enabled", "ScI2Enab", caps("Input 2|%s"), CV(v.input2Enabled)),
    [] {
        // Input 2's counterpart of 9051, with its own id, key and target. The layout makes it
        // active while 518 is on, so 518 stands before it on the page: elements are worked through
        // in list order, and this one then follows a change of 518 within the same pass.
        Element e = choice(9052, kIn2, "Device ID", "ScI2Devi", caps("Input 2 Device ID|%s"), kDefaultDevice,
                           64, CV(v.input2Device))
                        .notResettable();
        // The table keeps the returned value, so the kind has to be set on e before the return.
        e.extra = kInputDeviceChoice;
        return e;
    }(),
    bufferDisplay(10282, "Buffer usage|%s", 3),
    copyAt(519),
    copyAt(520),
    toggle(521, kIn2, "Separate thread", "ScI2Thrd", caps("Input 2 Separate thread|%s"), CV(v.input2Thread))
        .notResettable(),
    newColumn(),
    hr(10638, "Non-SCA / RDS / Backup"),
    toggle(3837, kIn2, "Use SCA Input as external RDS input", "ScI2ERDS",
           caps("Use SCA Input as external RDS input|%s", "External RDS input|%s", "External RDS|%s"),
           CV(v.externalRds)),
    toggle(2746, kIn2, "Add to normal Input", "ScI2Add1",
           caps("No SCA, add this sound card input to normal Input|%s",
                "Add this sound card input to normal Input|%s"),
           CV(v.addToInput)),
    toggle(3946, kIn2, "Add to normal Input - Backup", "ScI2AdBK",
           caps("Use as Backup Input|%s", "Backup Input|%s"), CV(v.backupInput)),
    decibel(3947, kIn2, "Add to normal Input - Backup - Threshold level", "ScI2AdBL",
            caps("Threshold level|%+.2f dB (%.1f%%)"), range(0, 1, 1, 1).shown(100), CV(v.backupLevel))
        .notResettable(),
    real(3948, kIn2, "Add to normal Input - Backup - Threshold time", "ScI2AdBT",
         caps("Minimum silence|%.1f sec", "Silence|%.1f sec"), range(0, 120, 600, 1), CV(v.backupTime))
        .notResettable(),
    hr(11011, "Low input level correction"),
    decibel(3996, kIn2, "Gain", "ScInGai2", caps("Input gain 2|%+.2f dB (%.1f%%)"),
            range(1, 40, 100, 0).shown(100), CV(v.input2Gain)),
    newColumn(),
    hr(11012, "Input 2 tilt").fromMode(1),
    toggle(3997, kIn2, "Tilt correction - Enabled", "ScI2TiEn", caps("Correction enabled|%s"),
           CV(v.tiltEnabled[1]))
        .fromMode(1),
    tilt(3998, kIn2, "Tilt correction - RC", "ScI2Rc", caps("RC|%s"), false, CV(v.tiltRc[1]))
        .notResettable()
        .fromMode(1),
    hr(11013, "Input & detilted input"),
    tiltWave(11014, kIn2, "Tilt correction - waveform display", "ScI2Tilt", -1).notStored(),
    tiltWave(11015, kIn2, "", "", 11014),
};

#undef SLOT

// The flavour test is made once, on the whole run.
constexpr Element kSoundCardRun[] = {solo(loop(kSoundCards, 0, 0))};

// The name here labels a run of one entry that wraps the entire sub-page. A second table can be
// added without touching soundCardTables, because the span takes its length from the array.
constexpr Table kTables[] = {
    table("Sound cards", kSoundCardRun),
};

}  // namespace

// The span refers to kTables, which has static storage: a caller may keep it for the life of the
// program, owns nothing and has nothing to release.
std::span<const Table> soundCardTables() {
    return kTables;
}

}  // namespace brevant::catalogue
