// reset_defaults and resetAll: representative values from every sub-object,
// after construction, after changes, and after each kind of reset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core_environment.h"
#include "core/processor_core.h"

namespace brevant {
namespace {

// One engine value: its factory value, the value a test writes, and how the
// two resets treat it.
struct Row {
    // Appended to a failed comparison, which is the only way to tell which row of the shared table
    // went wrong.
    const char* name;
    // Reads through double so that switches, integers and floats share one comparison. The core is
    // passed in, so a row holds no reference to a particular core and one table serves any number
    // of them.
    std::function<double(ProcessorCore&)> get;
    // Must write something other than the factory value. Otherwise a row that a reset restores
    // would pass even if the reset did nothing, and a row that is left alone would fail.
    std::function<void(ProcessorCore&)> change;
    double factory;
    // False is a claim too, not a gap: checkResets then requires the changed value to survive. In
    // the table, whatever resetAll(false) restores, resetAll(true) restores as well.
    bool resetWithoutDevices;  // restored by resetAll(false)
    // With both flags false the value outlasts either reset, as the sample rate does.
    bool resetWithDevices;     // restored by resetAll(true)
};

// Widening is exact for the float, int32 and byte values used here, so a factory value written as
// a float literal, such as 0.15f, matches a float field bit for bit.
template <class T>
double num(T v) {
    return static_cast<double>(v);
}

// A working value of the configuration that reset_defaults sets: always, or
// only with the devices.
template <class T>
Row working(const char* name, Relaxed<T> CoreConfig::*value, T changed, double factory, bool devicesOnly) {
    // The lambdas capture the member pointer and the changed value by copy, so the row stays valid
    // after this call returns. devicesOnly becomes the pair of reset flags: "FM tilt correction"
    // passes true and gets false/true, so its 1 survives resetAll(false) and returns to 0 with
    // resetAll(true).
    return {name,
            [value](ProcessorCore& c) { return num((c.config.*value).load()); },
            [value, changed](ProcessorCore& c) { c.config.*value = changed; },
            factory,
            !devicesOnly,
            true};
}

// Builds the expectations that the factory test and both reset tests share. Where a row takes its
// factory value from a fresh StageSettings, it follows a change of that default; a written number
// pins the default instead, and has to be edited along with it.
std::vector<Row> table() {
    using C = ProcessorCore;
    using K = CoreConfig;
    // Typed constants rather than plain 1 and 0: working deduces T both from the member and from
    // the changed value, and an int literal would contradict a uint8_t member and not compile.
    const uint8_t on = 1, off = 0;
    // checkResets applies all changes to one core before it resets, so a new row should use a
    // value that no other row writes. One row per settings block is not enough: within bs412 the
    // allowed dynamics return with either reset, the deviation only with devices, and the
    // multiplex rate with neither.
    std::vector<Row> rows = {
        // reset_defaults' switches and values
        working("at start of processing", &K::atStartOfProcessing, off, 1, false),
        working("post filter to avoid DC", &K::postFilterAvoidDc, off, 1, false),
        working("reduce post filter artifacts", &K::reducePostFilterArtifacts, off, 1, false),
        working("bandpass filter", &K::bandpassFilter, on, 0, false),
        working("output filter switch", &K::outputFilterSwitch, on, 0, false),
        working("after declipper", &K::afterDeclipper, on, 0, false),
        working("output path switch", &K::outputPathSwitch, on, 0, false),
        working("pre-emphasize", &K::preEmphasize, on, 0, false),
        working("emphasis value", &K::emphasisValue, 50.0f, 15, false),
        working("extra FM emphasis", &K::extraFmEmphasis, on, 0, false),
        working("FM pre-emphasis", &K::fmPreEmphasis, 75.0f, 0, false),
        working("RMS style", &K::rmsStyle, on, 0, false),
        working("state flag", &K::stateFlag, on, 0, false),
        working("post amplifier", &K::postAmplifier, 2.0f, 1, false),
        working("output level", &K::outputLevel, 0.5f, 1, false),
        working("advanced clipper", &K::advancedClipper, on, 0, false),
        working("clipper value", &K::clipperValue, 3.0f, 0, false),
        working("pre low-pass switch", &K::preLowpassSwitch, on, 0, false),
        working("remove DC", &K::removeDc, on, 0, false),
        working("after remove DC", &K::afterRemoveDc, on, 0, false),
        working("oversampled limiting", &K::oversampledLimiting, on, 0, false),
        working("poll STS", &K::pollStsEnabled, on, 0, false),
        working("after input tilt", &K::afterInputTilt, on, 0, true),
        working("FM tilt correction", &K::fmTilt, on, 0, true),
        working("SCA device byte", &K::scaDeviceByte, on, 0, true),
        {"SCA channel 1 frequency", [](C& c) { return num(c.config.scaFrequency[0].load()); },
         [](C& c) { c.config.scaFrequency[0] = 1; }, 67000, true, true},
        {"SCA channel 2 enabled", [](C& c) { return num(c.config.scaEnabled[1].load()); },
         [](C& c) { c.config.scaEnabled[1] = 1; }, 0, false, true},
        {"SCA volume 2", [](C& c) { return num(c.config.scaVolume[1].load()); },
         [](C& c) { c.config.scaVolume[1] = 3; }, 10, false, true},
        // stage settings blocks restored completely, the stereo blocks' derived switch kept
        {"first stereo width", [](C& c) { return num(c.settings.stereo.widthAmplifier); },
         [](C& c) { c.settings.stereo.widthAmplifier = 3; }, 1.0, true, true},
        {"second stereo phase amplifier", [](C& c) { return num(c.settings.stereo2.phaseAmplifier); },
         [](C& c) { c.settings.stereo2.phaseAmplifier = 3; }, 1.0, true, true},
        {"second stereo derived image switch", [](C& c) { return num(c.settings.stereo2.imageActive); },
         [](C& c) { c.settings.stereo2.imageActive = 0; }, 1, false, false},
        {"noise gate decay", [](C& c) { return num(c.settings.noiseGate.finalLimiterDecay); },
         [](C& c) { c.settings.noiseGate.finalLimiterDecay = 0.5f; },
         StageSettings().noiseGate.finalLimiterDecay, true, true},
        {"highs gate floor", [](C& c) { return num(c.settings.highsGate.floorFactor); },
         [](C& c) { c.settings.highsGate.floorFactor = 9; }, StageSettings().highsGate.floorFactor, true,
         true},
        // working values
        {"sample rate", [](C& c) { return num(c.config.sampleRate.load()); },
         [](C& c) { c.config.sampleRate = 48000; }, 44100, false, false},
        {"block exponent", [](C& c) { return num(c.config.blockExponent.load()); },
         [](C& c) { c.config.blockExponent = 9; }, 12, true, true},
        {"pre amplifier", [](C& c) { return num(c.config.preAmplifier.load()); },
         [](C& c) { c.config.preAmplifier = 3; }, 1.0, true, true},
        {"relative non-FM loudness", [](C& c) { return num(c.config.relativeNonFmLoudness.load()); },
         [](C& c) { c.config.relativeNonFmLoudness = 0.5f; }, 1.0, true, true},
        {"bypass", [](C& c) { return num(c.config.bypass.load()); }, [](C& c) { c.config.bypass = 1; }, 0,
         true, true},
        {"filter before processing", [](C& c) { return num(c.config.filterBeforeProcessing.load()); },
         [](C& c) { c.config.filterBeforeProcessing = 0; }, 1, true, true},
        {"SCA channel 2 frequency", [](C& c) { return num(c.config.scaFrequency[1].load()); },
         [](C& c) { c.config.scaFrequency[1] = 1; }, 92000, true, true},
        {"FM composite overdrive", [](C& c) { return num(c.config.fmCompositeOverdrive.load()); },
         [](C& c) { c.config.fmCompositeOverdrive = 2; }, 1.0, true, true},
        {"SCA channel 1 enabled", [](C& c) { return num(c.config.scaEnabled[0].load()); },
         [](C& c) { c.config.scaEnabled[0] = 1; }, 0, false, true},
        {"SCA volume 1", [](C& c) { return num(c.config.scaVolume[0].load()); },
         [](C& c) { c.config.scaVolume[0] = 3; }, 10, false, true},
        {"SCA low-pass", [](C& c) { return num(c.config.scaLowpass.load()); },
         [](C& c) { c.config.scaLowpass = 3; }, 7000, false, true},
        {"FM calibration", [](C& c) { return num(c.config.fmCalibration.load()); },
         [](C& c) { c.config.fmCalibration = 1; }, 0, false, true},
        {"input tilt correction", [](C& c) { return num(c.config.inputTilt.load()); },
         [](C& c) { c.config.inputTilt = 1; }, 0, false, true},
        {"web remote port", [](C& c) { return num(c.config.webRemotePort.load()); },
         [](C& c) { c.config.webRemotePort = 81; }, 8080, false, false},
        {"affinity entry 63 code", [](C& c) { return num(c.affinity.at(63).code); },
         [](C& c) {
             // An entry is stored packed, so the change packs a whole setting instead of assigning
             // a code. The getter goes back through at(63), whose code must then differ from 1022.
             c.affinity.entries[63] = AffinitySetting{5, 0}.packed();
         },
         1022, false, false},
        {"table 1 entry 255", [](C& c) { return num(c.config.table1[255]); },
         [](C& c) { c.config.table1[255] = 0; }, 1024, false, false},
        // device set
        {"slot 0 level", [](C& c) { return num(c.soundcards.level[0].load()); },
         [](C& c) { c.soundcards.level[0] = 0; }, 0.70794576f, false, true},
        {"slot 4 second level", [](C& c) { return num(c.soundcards.secondLevel[2].load()); },
         [](C& c) { c.soundcards.secondLevel[2] = 0; }, 1.0, false, true},
        {"high fill mark", [](C& c) { return num(c.soundcards.highMarks[4].load()); },
         [](C& c) { c.soundcards.highMarks[4] = 0; }, 2.0, false, true},
        {"delayed channel", [](C& c) { return num(c.soundcards.delayedChannel.load()); },
         [](C& c) { c.soundcards.delayedChannel = 0; }, 1, false, true},
        {"slot 0 delay", [](C& c) { return num(c.soundcards.slot0Delay.load()); },
         [](C& c) { c.soundcards.slot0Delay = 1; }, 0, true, true},
        {"slot 2 device", [](C& c) { return num(c.soundcards.device[2].load()); },
         [](C& c) { c.soundcards.device[2] = 3; }, -1, false, false},
        {"device set's bank count", [](C& c) { return num(c.soundcards.resampler.count.load()); },
         [](C& c) { c.soundcards.resampler.count = 1; }, 6, false, false},
        {"core bank count", [](C& c) { return num(c.resampler.count.load()); },
         [](C& c) { c.resampler.count = 1; }, 16, false, false},
        {"core bank best deviation", [](C& c) { return num(c.resampler.bestDeviation.load()); },
         [](C& c) { c.resampler.bestDeviation = 0; }, 2.0, false, false},
        // histories, analysis, RDS
        {"history track 184 tick", [](C& c) { return num(c.history.track(184).tickSeconds.load()); },
         [](C& c) { c.history.track(184).append(1, 2, 3, 0.5f); }, -1.0, false, false},
        {"analysis switch 3", [](C& c) { return num(c.analysis->switches[3].load()); },
         [](C& c) { c.analysis->switches[3] = 0; }, 1, false, false},
        {"analysis position 0", [](C& c) { return num(c.analysis->positions[0].load()); },
         [](C& c) { c.analysis->positions[0] = 0; }, -1000, false, false},
        {"RDS PI", [](C& c) { return num(c.rds->pi.load()); }, [](C& c) { c.rds->pi = 0x1234; }, 0xFFFF,
         false, false},
        // stage settings: restored completely, in parameter values, left alone
        {"phase rotation start", [](C& c) { return num(c.settings.phaseRotation.startHz); },
         [](C& c) { c.settings.phaseRotation.startHz = 1; }, 700, true, true},
        {"declipper quality", [](C& c) { return num(c.settings.declip.quality); },
         [](C& c) { c.settings.declip.quality = 1; }, 25, true, true},
        {"multipath full phase below", [](C& c) { return num(c.settings.multipathStereo.fullPhaseBelow); },
         [](C& c) { c.settings.multipathStereo.fullPhaseBelow = 1; }, 3500, true, true},
        {"input AGC drive", [](C& c) { return num(c.settings.inputAgc.drive); },
         [](C& c) { c.settings.inputAgc.drive = 5; }, 1.0, true, true},
        {"second multiband bands", [](C& c) { return num(c.settings.multiband5.bandCount); },
         [](C& c) { c.settings.multiband5.bandCount = 2; }, 7, true, true},
        {"enhancer bands", [](C& c) { return num(c.settings.ravodudUrudezor.bandCount); },
         [](C& c) { c.settings.ravodudUrudezor.bandCount = 2; }, 9, true, true},
        {"compressor B band threshold", [](C& c) { return num(c.settings.bandB.threshold); },
         [](C& c) { c.settings.bandB.threshold = 1; }, StageSettings().bandB.threshold, true, true},
        {"true bass low level", [](C& c) { return num(c.settings.trueBass.band[0].level); },
         [](C& c) { c.settings.trueBass.band[0].level = 9; }, 1.25, true, true},
        {"clipper strictness", [](C& c) { return num(c.settings.clip.clippingStrictness); },
         [](C& c) { c.settings.clip.clippingStrictness = 1; }, 6, true, true},
        {"composite strictness (configuration)",
         [](C& c) { return num(c.settings.clip.compositeClippingStrictness); },
         [](C& c) { c.settings.clip.compositeClippingStrictness = 1; }, 15, false, true},
        {"equalizer on", [](C& c) { return num(c.settings.equalizer.enabled); },
         [](C& c) { c.settings.equalizer.enabled = true; }, 0, true, true},
        {"phase equalizer on", [](C& c) { return num(c.settings.phaseEqualizer.enabled); },
         [](C& c) { c.settings.phaseEqualizer.enabled = true; }, 0, true, true},
        {"phase equalizer lookahead", [](C& c) { return num(c.settings.phaseEqualizer.lookaheadAmount); },
         [](C& c) { c.settings.phaseEqualizer.lookaheadAmount = 2; }, 1, true, true},
        {"phase equalizer fade", [](C& c) { return num(c.settings.phaseEqualizer.fadeFraction); },
         [](C& c) { c.settings.phaseEqualizer.fadeFraction = 0.25f; }, 0.5, true, true},
        {"BS412 allowed dynamics", [](C& c) { return num(c.settings.bs412.allowedDynamicsDb); },
         [](C& c) { c.settings.bs412.allowedDynamicsDb = 1; }, 2.75, true, true},
        {"BS412 deviation (configuration)", [](C& c) { return num(c.settings.bs412.maxDeviationKhz); },
         [](C& c) { c.settings.bs412.maxDeviationKhz = 60; }, 75, false, true},
        {"BS412 headroom (configuration)", [](C& c) { return num(c.settings.bs412.headroomDb); },
         [](C& c) { c.settings.bs412.headroomDb = 0.4f; }, 0.15f, false, true},
        {"BS412 target (configuration)", [](C& c) { return num(c.settings.bs412.targetMaxLevelDb); },
         [](C& c) { c.settings.bs412.targetMaxLevelDb = -2; }, 0, false, true},
        {"BS412 multiplex rate (derived)", [](C& c) { return num(c.settings.bs412.mpxRate); },
         [](C& c) { c.settings.bs412.mpxRate = 192000; }, StageSettings().bs412.mpxRate, false, false},
        {"delossifier reduction", [](C& c) { return num(c.settings.delossifier.maxReduction); },
         [](C& c) { c.settings.delossifier.maxReduction = 9; }, 1.5, false, false},
        {"stereo delay", [](C& c) { return num(c.settings.stereoDelay.delayMs); },
         [](C& c) { c.settings.stereoDelay.delayMs = 1; }, 10, false, false},
    };
    return rows;
}

// Checks the table's factory column on an untouched core. The reset tests rely on that column, so
// if a row fails here as well as there, look at the construction value or the table before the
// reset code.
TEST(CoreDefaults, FactoryValuesAfterConstruction) {
    CorePtr core = ProcessorCore::create();
    // EXPECT_FLOAT_EQ narrows both sides to float and allows a few units in the last place, so a
    // factory value written as a double literal can stand for a float field.
    for (const Row& r : table()) EXPECT_FLOAT_EQ(r.get(*core), r.factory) << r.name;
    EXPECT_STREQ(core->config.allowList, "127.0.0.1/32");
    // The table looks at the code of place 63 only; this loop covers the remaining places and the
    // masks.
    for (int i = 0; i < CpuAffinityTable::kPlaces; ++i) {
        EXPECT_EQ(core->affinity.at(i).code, kAnyCpu);
        EXPECT_EQ(core->affinity.at(i).mask, -1);
    }
    // EXPECT_STREQ compares the characters, not the addresses, so each slot may hold its own copy
    // of the command.
    EXPECT_STREQ(core->soundcards.slotTexts[0], SoundcardSet::kDefaultStreamCommand);
    EXPECT_STREQ(core->soundcards.slotTexts[4], SoundcardSet::kDefaultStreamCommand);
    // The two checks above compare with the constant itself and would follow any edit of it. The
    // fixed length makes an accidental change of the text show up.
    EXPECT_EQ(std::strlen(SoundcardSet::kDefaultStreamCommand), 120u);
    // A terminator in first place means an empty text: the default command belongs to slots 0 and
    // 4, not to this one.
    EXPECT_EQ(core->soundcards.slotTexts[2][0], '\0');
    EXPECT_EQ(core->rds->getPs(), kDefaultPsScript);
    EXPECT_EQ(core->rds->getRadioText(), kDefaultRadioTextScript);
    EXPECT_EQ(core->uecpLink->port.load(), 4001);
    EXPECT_FLOAT_EQ(core->config.clockBands.highHz[0], 59500.0f);
    EXPECT_FLOAT_EQ(core->config.clockBands.lowHz[1], 2275.0f);
    // Samples points 0, 97, 194 and so on instead of the whole track. Zero is exact in float, so
    // the comparison needs no tolerance.
    for (int i = 0; i < HistoryTrack::kPoints; i += 97)
        EXPECT_EQ(core->history.track(0).values[2][i].load(), 0.0f);
}

// Changes every row's value, resets once, then judges each row by the flag for this kind of reset.
// One run thus shows both that the reset reaches what it should and that it stops there.
void checkResets(bool withDevices) {
    CorePtr core = ProcessorCore::create();
    const auto rows = table();
    // All changes come before the single reset. Resetting after each change would hide a reset
    // that restores one value and disturbs another.
    for (const Row& r : rows) r.change(*core);
    core->resetAll(withDevices);
    for (const Row& r : rows) {
        // For example "SCA volume 1" is changed from 10 to 3 and has the flags false/true: after
        // resetAll(false) it must still differ from 10, after resetAll(true) it must be 10 again.
        const bool restored = withDevices ? r.resetWithDevices : r.resetWithoutDevices;
        if (restored)
            EXPECT_FLOAT_EQ(r.get(*core), r.factory) << r.name;
        else
            EXPECT_NE(r.get(*core), r.factory) << r.name << " should be left alone";
    }
}

// Device values such as the slot 0 level, changed to 0, must stay changed here. The slot 0 delay
// is the exception in the device set: it returns to 0 even without devices.
TEST(CoreDefaults, ResetAllWithoutDevices) {
    checkResets(false);
}

// Even the wider reset has limits: the web remote port stays at 81, the sample rate at 48000 and
// the slot 2 device at 3.
TEST(CoreDefaults, ResetAllWithDevices) {
    checkResets(true);
}

// Separates the two resets: resetAll(true) lifts latencies that are too short, while
// resetAll(false) and reset_defaults(true) leave them as they are.
TEST(CoreDefaults, ShortOutputLatenciesAreRaisedWithDevicesOnly) {
    CorePtr core = ProcessorCore::create();
    // Both start below the values expected after the reset with devices: entry 0 goes from 0.04 to
    // 1.0, entry 1 from 0.02 to 0.08. The entries have different targets, so they are checked
    // separately.
    core->soundcards.latency[0] = 0.04f;
    core->soundcards.latency[1] = 0.02f;
    core->resetAll(false);
    EXPECT_FLOAT_EQ(core->soundcards.latency[0], 0.04f);
    core->resetAll(true);
    EXPECT_FLOAT_EQ(core->soundcards.latency[0], 1.0f);
    EXPECT_FLOAT_EQ(core->soundcards.latency[1], 0.08f);
    // The reset above has already raised both entries, so short values have to be written again
    // before the next call can show that it leaves them alone.
    core->soundcards.latency[0] = 0.05f;
    core->soundcards.latency[1] = 0.03f;
    // Called directly and with devices, reset_defaults keeps 0.05 and 0.03. The raising is
    // therefore a step of resetAll and must not move into reset_defaults.
    core->reset_defaults(true);
    EXPECT_FLOAT_EQ(core->soundcards.latency[0], 0.05f);
    EXPECT_FLOAT_EQ(core->soundcards.latency[1], 0.03f);
}

// A reset puts a curve's values back but must not put its change counter back: the counter moves
// on by one from where it stood. A reader that remembers the last counter it saw can then tell
// that the curve is a new one.
TEST(CoreDefaults, ClearedCurvesAdvanceTheirCounters) {
    CorePtr core = ProcessorCore::create();
    // A reference into the core, used before and after the reset, so the checks see the same
    // object that was changed.
    StageSettings& s = core->settings;
    s.equalizer.curve.values[10] = 3.0f;
    // Without publishing, the 3.0 would exist only in the working curve, and the later check that
    // the published value is 0 would prove nothing.
    s.equalizer.publishCurve();
    // Taken after publishCurve, so anything publishing does to the counter is already included and
    // the difference measured later belongs to the reset alone.
    const int32_t eq = s.equalizer.curve.changeCounter;
    // This curve is not edited first: its counter has to advance even though its values were never
    // changed by the test.
    const int32_t side = s.inputAgc.sideChain->curve.changeCounter;
    CurveSettings* const emphases[] = {&s.emphasis1, &s.emphasis2, &s.emphasis3};
    int32_t emphasis[3];
    for (int k = 0; k < 3; ++k) {
        emphases[k]->curve.values[7] = 5.0f;
        emphases[k]->publishCurve();
        emphasis[k] = emphases[k]->curve.changeCounter;
    }
    // The bands keep their curve and its published copy under names of their own, hence a separate
    // loop. They are not edited either.
    BandSettings* const bands[] = {&s.bandA, &s.bandB};
    int32_t band[2];
    for (int k = 0; k < 2; ++k) band[k] = bands[k]->peqCurve.changeCounter;
    // Remembers the address, because the reset has to refill the side chain's settings in place
    // rather than swap in another object.
    const CurveSettings* sideChain = s.inputAgc.sideChain;
    // Read from a fresh StageSettings instead of assuming 0. The float is copied out before the
    // temporary is destroyed.
    const float emphasisFactory = StageSettings().emphasis1.curve.values[7];
    core->resetAll(false);
    // Exactly one step: a reset that counted the same curve twice would fail here just as one that
    // did not count it.
    EXPECT_EQ(s.equalizer.curve.changeCounter, eq + 1);
    EXPECT_EQ(s.equalizer.publishedCurve.load().values[10], 0.0f);
    EXPECT_EQ(s.inputAgc.sideChain, sideChain);  // stages keep their pointers
    EXPECT_EQ(s.inputAgc.sideChain->curve.changeCounter, side + 1);
    // What the stages read carries the advanced counter too.
    EXPECT_EQ(s.inputAgc.sideChain->publishedCurve.load().changeCounter, side + 1);
    EXPECT_EQ(s.equalizer.publishedCurve.load().changeCounter, eq + 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(emphases[k]->curve.changeCounter, emphasis[k] + 1) << k;
        EXPECT_EQ(emphases[k]->publishedCurve.load().changeCounter, emphasis[k] + 1) << k;
        // The published copy must have lost the 5.0 written above; restoring the working curve
        // alone would not be enough.
        EXPECT_EQ(emphases[k]->publishedCurve.load().values[7], emphasisFactory) << k;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(bands[k]->peqCurve.changeCounter, band[k] + 1) << k;
        EXPECT_EQ(bands[k]->publishedPeqCurve.load().changeCounter, band[k] + 1) << k;
    }
    // A pointer copied over from another StageSettings would name that object's band. After the
    // reset it must still name this core's own bandB.
    EXPECT_EQ(s.compressorB.band, &s.bandB);
    // Reads through the band pointer, so it checks both that the pointer is still usable after the
    // reset and that the threshold behind it has its factory value.
    EXPECT_EQ(s.multiband3.bandSettings[0]->threshold, StageSettings().multiband3.bandSettings[0]->threshold);
}

// The start values differ from core to core, so they cannot have a row with a fixed factory value.
// Only the bounds are checked, both inclusive, on the values of one core.
TEST(CoreDefaults, RandomStartValuesLieInTheirRanges) {
    CorePtr core = ProcessorCore::create();
    EXPECT_GE(core->config.randomStart[0], 30.0f);
    EXPECT_LE(core->config.randomStart[0], 93.0f);
    EXPECT_GE(core->config.randomStart[1], 60.0f);
    EXPECT_LE(core->config.randomStart[1], 315.0f);
}

}  // namespace
}  // namespace brevant
