// The host settings record filled from the console's engine after a store
// pass: elements set in the list reach their fields, the defaults give the
// record the audio run had before, and a settings file changes the output.
#include "catalogue/binding/host_settings_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosts/console/console_settings.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/signal_measure.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

using console::ConsoleSettings;

// One entry pairs a field's printed name with a reader that widens the field to double, so flags,
// counts and levels can all be compared by the same code. The readers are lambdas that capture
// nothing, which is what lets them convert to the plain function pointer held here.
struct Field {
    const char* name;
    double (*get)(const HostSettings&);
};

// Every scalar field of the record, by name.
#define BREVANT_FIELD(f)                                                   \
    {                                                                      \
#f, [](const HostSettings& h) { return static_cast<double>(h.f); } \
    }
// Same as above for members of the nested chain record. The adjacent string literals join, so
// BREVANT_CHAIN(fmWord) gets the name "chain.fmWord" and reads h.chain.fmWord. Tables further down
// must spell such names with the prefix.
#define BREVANT_CHAIN(f)                                                                  \
    {                                                                                     \
        "chain." #f, [](const HostSettings& h) { return static_cast<double>(h.chain.f); } \
    }
// The table behind both the defaults test, which walks all of it, and fieldOf, which searches it
// by name. A field added to the record is compared with its default only once it also has a line
// here.
const std::vector<Field>& fields() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and later calls cost nothing.
    static const std::vector<Field> all = {
        BREVANT_FIELD(bypass),
        BREVANT_FIELD(newTrackClean),
        BREVANT_FIELD(newTrackSeconds),
        BREVANT_FIELD(refreshSpeed),
        BREVANT_FIELD(refreshAuto),
        BREVANT_FIELD(hostLatencySeconds),
        BREVANT_FIELD(pollEnabled),
        BREVANT_FIELD(latencyExponent),
        BREVANT_FIELD(quality),
        BREVANT_FIELD(ignoreHighs),
        BREVANT_FIELD(ignoreHighsAuto),
        BREVANT_FIELD(ignoreHighsHz),
        BREVANT_FIELD(outputLowpassHz),
        BREVANT_FIELD(multicore),
        BREVANT_FIELD(threads),
        BREVANT_FIELD(signalSelection),
        BREVANT_FIELD(postAmplifier),
        BREVANT_FIELD(inputTilt),
        BREVANT_FIELD(fmTilt),
        BREVANT_FIELD(lowLatencyDelayOn),
        BREVANT_FIELD(lowLatencyDelay),
        BREVANT_FIELD(delossifier),
        BREVANT_FIELD(preRingingKiller),
        BREVANT_FIELD(delossifierLookAhead),
        BREVANT_FIELD(phaseEqualizerDelay),
        BREVANT_FIELD(fmOn),
        BREVANT_FIELD(fmPreemphasis),
        BREVANT_FIELD(fmPreemphasisTime),
        BREVANT_FIELD(fmPreOut),
        BREVANT_FIELD(nonPhaseLinearDeemphasis),
        BREVANT_FIELD(stereoEncoder),
        BREVANT_FIELD(rdsEncoder),
        BREVANT_FIELD(polarStereo),
        BREVANT_FIELD(pilotVolume),
        BREVANT_FIELD(rdsVolume),
        BREVANT_FIELD(pilotOff),
        BREVANT_FIELD(compositeClipper),
        BREVANT_FIELD(compositeDrive),
        BREVANT_FIELD(compositeOverdrive),
        BREVANT_FIELD(bs412),
        BREVANT_FIELD(forceComposite),
        BREVANT_FIELD(sca1),
        BREVANT_FIELD(sca2),
        BREVANT_FIELD(sca1Level),
        BREVANT_FIELD(sca2Level),
        BREVANT_FIELD(rfSpectrumView),
        BREVANT_FIELD(targetLevelDb),
        BREVANT_FIELD(dynamicsDb),
        BREVANT_FIELD(deEsserDb),
        BREVANT_FIELD(deBasserDb),
        BREVANT_FIELD(headroom),
        BREVANT_FIELD(fmCalibration),
        BREVANT_FIELD(sca1Carrier),
        BREVANT_FIELD(sca2Carrier),
        BREVANT_FIELD(scaDeviation),
        BREVANT_FIELD(inputSampleRate),
        BREVANT_FIELD(amOn),
        BREVANT_FIELD(asymmetry),
        BREVANT_FIELD(asymmetryFm),
        BREVANT_FIELD(nrscPreemphasis),
        BREVANT_FIELD(amPreOut),
        BREVANT_FIELD(stereoSection),
        BREVANT_FIELD(azimuth),
        BREVANT_FIELD(image),
        BREVANT_FIELD(boost),
        BREVANT_FIELD(imagePhaseAmp),
        BREVANT_FIELD(imageWidthAmp),
        BREVANT_FIELD(extraPhase),
        BREVANT_FIELD(phaseAmpMaxAngle),
        BREVANT_FIELD(maxSeparation),
        BREVANT_FIELD(monoOrStereo),
        BREVANT_FIELD(centreBass),
        BREVANT_FIELD(azimuthLimit),
        BREVANT_FIELD(reverbProtection),
        BREVANT_FIELD(fakeStereo),
        BREVANT_FIELD(fakeStereoAmount),
        BREVANT_FIELD(agc),
        BREVANT_FIELD(powerBass),
        BREVANT_FIELD(powerHighs),
        BREVANT_FIELD(postCompressor),
        BREVANT_FIELD(postCompressorType),
        BREVANT_FIELD(singleband2),
        BREVANT_FIELD(singleband2Type),
        BREVANT_FIELD(singleband),
        BREVANT_FIELD(multiband),
        BREVANT_FIELD(multiband3),
        BREVANT_FIELD(multiband5),
        BREVANT_FIELD(phaseRotation),
        BREVANT_FIELD(phaseRotationEarly),
        BREVANT_FIELD(allPhaseEffects),
        BREVANT_FIELD(phaseDelay),
        BREVANT_FIELD(outputFilter),
        BREVANT_FIELD(lowpassFirst),
        BREVANT_FIELD(highpassHz),
        BREVANT_FIELD(highpassLinear),
        BREVANT_FIELD(highpassPost),
        BREVANT_FIELD(limiterOversampling),
        BREVANT_FIELD(extraLoudness),
        BREVANT_FIELD(loudnessDrive),
        BREVANT_FIELD(bassProtection),
        BREVANT_FIELD(lossyOutput),
        BREVANT_FIELD(lossyPreemphasis),
        BREVANT_FIELD(preAmplifier),
        BREVANT_FIELD(inputGain),
        BREVANT_FIELD(balance),
        BREVANT_FIELD(dehummer),
        BREVANT_FIELD(dehummerAfterDeclipper),
        BREVANT_FIELD(declipper),
        BREVANT_FIELD(dequantizer),
        BREVANT_FIELD(fmHiss),
        BREVANT_FIELD(noiseGate),
        BREVANT_FIELD(stereoDelay),
        BREVANT_FIELD(ravodudUrudezor),
        BREVANT_FIELD(bassAgcOld),
        BREVANT_FIELD(equalizer),
        BREVANT_FIELD(relativeNonFmLoudness),
        BREVANT_CHAIN(multipathStereo),
        BREVANT_CHAIN(coreWord),
        BREVANT_CHAIN(highpassAvoidArtifacts),
        BREVANT_CHAIN(singlebandRmsStyle),
        BREVANT_CHAIN(removeClipperDc),
        BREVANT_CHAIN(amOutputOption),
        BREVANT_CHAIN(combineWithPrevious),
        BREVANT_CHAIN(multibandBassMaster),
        BREVANT_CHAIN(multibandBassOption),
        BREVANT_CHAIN(bassEnhancement),
        BREVANT_CHAIN(extraLoudnessOption),
        BREVANT_CHAIN(extraLoudnessCopied),
        BREVANT_CHAIN(extraLoudnessUs),
        BREVANT_CHAIN(amSecondOption),
        BREVANT_CHAIN(amThirdOption),
        BREVANT_CHAIN(deesserCoreByte),
        BREVANT_CHAIN(deesserOption),
        BREVANT_CHAIN(deesserAmOption),
        BREVANT_CHAIN(asymmetryOption),
        BREVANT_CHAIN(asymmetryStrength),
        BREVANT_CHAIN(asymmetryHeadroom),
        BREVANT_CHAIN(vezizoraze),
        BREVANT_CHAIN(vezizorazeAlways),
        BREVANT_CHAIN(vezizorazeLevel),
        BREVANT_CHAIN(compositeGain),
        BREVANT_CHAIN(fmWord),
    };
    return all;
}
#undef BREVANT_FIELD
#undef BREVANT_CHAIN

// Linear search by exact name, including any "chain." prefix.
double fieldOf(const HostSettings& h, const std::string& name) {
    for (const Field& f : fields())
        if (name == f.name) return f.get(h);
    // A misspelt name marks the test as failed without ending it. The NaN returned next also fails
    // any EXPECT_NEAR made with it, because no comparison with NaN holds.
    ADD_FAILURE() << "no field " << name;
    return NAN;
}

// A core with its settings, made afresh for each object. The order of the members matters: the
// settings are built from *core, so core has to be initialized first, and it is destroyed last.
struct Console {
    CorePtr core = ProcessorCore::create();
    std::unique_ptr<ConsoleSettings> settings = std::make_unique<ConsoleSettings>(*core);

    // Starts from a new default record on each call, so a value seen in the result comes either
    // from the engine or from the record's own start value, never from an earlier fill.
    HostSettings fill() {
        HostSettings h;
        fillHostSettings(settings->engine(), h);
        return h;
    }
};

// Writes the text byte for byte, so the "\r\n" line ends in the callers' strings are handed on as
// given, and returns the path so that the call can be nested in a load.
std::string writeText(const TempDir& dir, const char* name, const std::string& text) {
    const std::string path = dir / name;
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// A file with no values: every setting at its reset value.
TEST(HostSettingsFill, DefaultsAreTheRecordsDefaultsWhereTheCoreAgrees) {
    TempDir dir{"fill"};
    Console c;
    ASSERT_TRUE(c.settings->loadSettingsFile(writeText(dir, "empty.bvp", "[Brevant Configuration]\r\n")));
    const HostSettings filled = c.fill();
    // Expected values start from a default-constructed record instead of a written list. Changing
    // a start value in the record therefore moves the expectation too, except for the fields
    // overridden below.
    const HostSettings record;
    // Where the reset values of the core and the catalogue differ from the
    // record's own start values, the reset values win.
    const std::vector<std::pair<std::string, double>> resetValues = {
        {"refreshAuto", 1},          {"ignoreHighsAuto", 1},
        {"ignoreHighsHz", 19000},    {"preRingingKiller", 1},
        {"dynamicsDb", 2.75},        {"deEsserDb", 1},
        {"deBasserDb", 1},           {"headroom", 0.15},
        {"azimuthLimit", 60},        {"postCompressorType", 1},
        {"singleband2Type", 1},      {"lowpassFirst", 1},
        {"highpassHz", 20},          {"highpassPost", 1},
        {"lossyPreemphasis", 15},    {"chain.highpassAvoidArtifacts", 1},
        {"outputLowpassHz", 100000},  // no band-pass and no transmitter: no output low-pass
        {"lowLatencyDelay", 32},      // the low-latency phase rotator's look-ahead
    };
    // Compares each listed field, so a fill that disturbs an unrelated field is caught as well.
    for (const Field& f : fields()) {
        SCOPED_TRACE(f.name);
        double expected = f.get(record);
        // An override takes effect only if its name equals a name in fields() exactly; an entry
        // that matches nothing changes no expectation.
        for (const auto& [name, value] : resetValues)
            if (name == f.name) expected = value;
        // The std::string makes this a comparison of contents; two bare char pointers would be
        // compared by address.
        if (f.name == std::string("delossifierLookAhead")) expected = 2880;  // the stage's delay
        // The tolerance absorbs float storage: 0.15 held as a float is off by about 6e-9 once
        // widened to double.
        EXPECT_NEAR(f.get(filled), expected, 1e-6);
    }
}

// One case: the element to set, the text to give it, and the field that must then hold the
// expected number.
struct Row {
    int32_t id;
    const char* text;  // as a settings file holds it
    // Spelt as in fields(), since it is looked up through fieldOf.
    const char* field;
    // The value in the record's own terms, which need not be the number in the text: "1024" for
    // latencyExponent gives 10, as 2 to the power 10 is 1024, and "75" for fmPreemphasisTime gives
    // 1.
    double expected;
};

// One element set in the list, a store pass, the fill: the field changes to
// the element's value.
TEST(HostSettingsFill, ElementsReachTheirFieldsThroughTheStorePass) {
    // Each expected value must differ from what the field holds after an empty file is loaded.
    // That is why switches that are on by default, such as refreshAuto, are tested with "0".
    const Row rows[] = {
        {237, "1", "bypass", 1},
        {263, "1024", "latencyExponent", 10},
        {4057, "0.5", "quality", 0.5},
        {3914, "0", "refreshAuto", 0},
        {3826, "1", "ignoreHighs", 1},
        {3827, "17000", "ignoreHighsHz", 17000},
        {416, "0", "multicore", 0},
        {4042, "4", "threads", 4},
        {333, "77", "lowLatencyDelay", 77},
        {3944, "1", "nonPhaseLinearDeemphasis", 1},
        {542, "0.5", "inputGain", 0.5},
        {2829, "1.25", "balance", 1.25},
        {6, "2", "preAmplifier", 2},
        {7, "0.5", "postAmplifier", 0.5},
        {3936, "0.5", "relativeNonFmLoudness", 0.5},
        {262, "1", "chain.removeClipperDc", 1},
        {435, "0.5", "chain.vezizorazeLevel", 0.5},
        {109, "1", "fmOn", 1},
        {110, "1", "fmPreemphasis", 1},
        {111, "75", "fmPreemphasisTime", 1},
        {112, "1", "fmPreOut", 1},
        {113, "1", "stereoEncoder", 1},
        {114, "1", "rdsEncoder", 1},
        {3955, "1", "polarStereo", 1},
        {115, "8", "pilotVolume", 8},
        {116, "3", "rdsVolume", 3},
        {2151, "1", "compositeClipper", 1},
        {422, "1", "bs412", 1},
        {3821, "1", "forceComposite", 1},
        {501, "1", "sca1", 1},
        {425, "1.5", "targetLevelDb", 1.5},
        {2787, "1", "amOn", 1},
        {2788, "1", "nrscPreemphasis", 1},
        {4100, "0", "stereoSection", 0},
        {226, "1", "image", 1},
        {19, "1.5", "imagePhaseAmp", 1.5},
        {25, "1", "agc", 1},
        {351, "1", "declipper", 1},
        {2782, "1", "delossifier", 1},
        {1894, "1", "phaseDelay", 1},
        {98, "1", "outputFilter", 1},
        {539, "1", "extraLoudness", 1},
        {278, "1", "lossyOutput", 1},
        {279, "20", "lossyPreemphasis", 20},
        {3942, "17.4", "chain.extraLoudnessUs", 17.4},  // hundredths of a microsecond count
        {1003, "1", "equalizer", 1},
        {828, "1", "multiband3", 1},
    };
    TempDir dir{"fill"};
    const std::string empty = writeText(dir, "empty.bvp", "[Brevant Configuration]\r\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.id) + " " + row.field);
        // A new console for each row, so that an element set by one row cannot influence the next.
        Console c;
        ASSERT_TRUE(c.settings->loadSettingsFile(empty));
        const double before = fieldOf(c.fill(), row.field);
        // Without this check a row whose field already held the expected value would pass even if
        // the element never reached it.
        EXPECT_NE(before, row.expected);
        Param* p = c.settings->list().find(row.id);
        // Guards the dereference below. A missing id ends the whole test here, so the rows after
        // it are not run.
        ASSERT_NE(p, nullptr);
        p->valueFromText(0, row.text);
        // The fill is handed the engine and not the list, so the new value has to be stored there
        // before fill() is called again.
        c.settings->list().storeToEngine(c.settings->engine());
        // Wide enough for float rounding: near 17.4 neighbouring floats are about 2e-6 apart.
        EXPECT_NEAR(fieldOf(c.fill(), row.field), row.expected, 1e-5);
    }
}

// The lossy output's switch and FM pre-emphasis share a core byte; each
// element reaches only its own field.
TEST(HostSettingsFill, LossyOutputAndFmPreemphasisStayApart) {
    TempDir dir{"fill"};
    Console c;
    // The two switches are given opposite values, so if one leaked into the other, one of the two
    // checks below would fail.
    ASSERT_TRUE(c.settings->loadSettingsFile(writeText(
        dir, "lossy.bvp",
        "[Lossy compression output optimization]\r\nEnabled=1\r\n[FM Transmitter]\r\nPre-emphasize=0\r\n")));
    HostSettings h = c.fill();
    EXPECT_TRUE(h.lossyOutput);
    EXPECT_FALSE(h.fmPreemphasis);
    // A later store pass keeps them apart too.
    c.settings->list().storeToEngine(c.settings->engine());
    h = c.fill();
    EXPECT_TRUE(h.lossyOutput);
    EXPECT_FALSE(h.fmPreemphasis);
    // Loaded into the same console with both values reversed, so the pre-emphasis has to change
    // from off to on over the state left by the first file.
    ASSERT_TRUE(c.settings->loadSettingsFile(writeText(
        dir, "fm.bvp",
        "[Lossy compression output optimization]\r\nEnabled=0\r\n[FM Transmitter]\r\nPre-emphasize=1\r\n")));
    h = c.fill();
    EXPECT_TRUE(h.fmPreemphasis);
}

// Fixture for the test that runs the whole program on files. It has its own suite name because
// GoogleTest does not allow TEST and TEST_F to be mixed in one suite.
struct ProgramFill : ::testing::Test {
    TempDir dir{"quendra-fill"};
};

// A settings file's input gain halves the output of the otherwise
// transparent default chain.
TEST_F(ProgramFill, InputGainFromTheSettingsFileReachesTheOutput) {
    // One second at the 44100 Hz used in the sine formulas.
    const int frames = 44100;
    std::vector<int16_t> in(2 * frames);
    for (int i = 0; i < frames; ++i) {
        // Samples are interleaved, two per frame. The channels differ in frequency, level and
        // sign, so swapped or mixed channels would show, and the peaks of 8000 and 6000 stay far
        // below the 16-bit limit of 32767.
        in[2 * i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
        in[2 * i + 1] =
            static_cast<int16_t>(std::lround(-6000.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    }
    writeFile(dir / "in.wav", makeWav(in));
    // The two settings files differ only in the Gain line, so a difference between the two outputs
    // comes from that setting.
    const std::string gain = writeText(dir, "gain.bvp", "[Brevant Configuration]\r\nGain=0.5\r\n");
    const std::string plain = writeText(dir, "plain.bvp", "[Brevant Configuration]\r\n");
    const RunResult g = runQuendra({"-q", "-s", gain, dir / "in.wav", dir / "gain.wav"}, dir.path());
    // On a failed run the program's captured error text is printed with the failure.
    ASSERT_EQ(g.exitCode, 0) << g.err;
    const RunResult p = runQuendra({"-q", "-s", plain, dir / "in.wav", dir / "plain.wav"}, dir.path());
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const auto halved = audioOf(readFile(dir / "gain.wav"));
    const auto same = audioOf(readFile(dir / "plain.wav"));
    // The loop below indexes both arrays by the input's size, so the lengths have to agree first.
    ASSERT_EQ(halved.size(), in.size());
    // Bit-exact equality shows that the chain adds nothing of its own at these settings, which is
    // what makes a plain comparison with half the input valid below.
    ASSERT_EQ(same, in);
    int worst = 0;
    // Doubling the output avoids fractions, and the arithmetic is done in int, so it cannot
    // overflow 16 bits. An input of 7999 has the half 3999.5; an output of 4000 doubles to 8000,
    // an error of 1.
    for (size_t i = 0; i < in.size(); ++i) worst = testing::worse_of(worst, std::abs(2 * halved[i] - in[i]));
    // An error of 2 after doubling means an output sample one step away from the exact half, which
    // leaves room for rounding but not for a wrong gain.
    EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace brevant::testing
