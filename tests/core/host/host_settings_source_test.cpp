// The host settings record gathered from a core's working values.
#include "core/host/host_settings_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace brevant {
namespace {

// One value's way from a core into the gathered record. The lambdas in the table capture nothing,
// so a single table can change one core and then be checked against the records of two.
struct Row {
    // Only labels failures through SCOPED_TRACE. It points at a string literal, which lives as
    // long as the program, so copying a row copies no text.
    const char* what;
    // Runs on a core that has the earlier rows' values already. A row that writes something
    // another row also writes must therefore write the same value, as the low-latency delay row
    // does with phase rotation and all phase effects.
    std::function<void(ProcessorCore&)> set;
    // Must be false for the record of a fresh core, so it has to test for something other than the
    // default. Where parts are joined by &&, the check on the fresh core needs just one part to
    // differ from the default, while the check on the changed core needs them all.
    std::function<bool(const HostSettings&)> holds;
};

// Switches are moved away from their default: where a fresh core has one off, the row writes 1 or
// true and looks for the field; where a fresh core has it on, the row writes 0 or false and looks
// for the negated field. A new row needs a value that differs from the default in the same way.
std::vector<Row> rows() {
    using C = ProcessorCore;
    using H = HostSettings;
    // Floats are compared with == on purpose. 1.1f and 0.002f have no exact binary form, but the
    // same literal gives the same bits on both sides as long as the gather passes the value on
    // without arithmetic. A unit conversion on the way would make the row fail.
    return {
        {"237 bypass", [](C& c) { c.config.bypass = 1; }, [](const H& h) { return h.bypass; }},
        {"232 new track clean", [](C& c) { c.config.cleanBufferAtNewTrack = 1; },
         [](const H& h) { return h.newTrackClean; }},
        {"233 new track time", [](C& c) { c.config.newTrackGap = 2.5f; },
         [](const H& h) { return h.newTrackSeconds == 2.5f; }},
        {"1 refresh", [](C& c) { c.config.refreshSpeed = 0.25f; },
         [](const H& h) { return h.refreshSpeed == 0.25f; }},
        {"3914 refresh auto", [](C& c) { c.config.refreshAuto = 0; },
         [](const H& h) { return !h.refreshAuto; }},
        {"234 host latency", [](C& c) { c.config.externalDelay = 0.75f; },
         [](const H& h) { return h.hostLatencySeconds == 0.75f; }},
        {"9046 poll", [](C& c) { c.config.pollStsEnabled = 1; }, [](const H& h) { return h.pollEnabled; }},
        {"server placement",
         [](C& c) {
             // The placement is stored packed and read back by its parts, so the row covers the
             // unpacking as well as the slot. The three placement rows use the codes 3, -2 and 5;
             // a gather that read slot 62 here would deliver 5 and fail.
             c.affinity.entries[60] = AffinitySetting{3, -1}.packed();
         },
         [](const H& h) { return h.serverPlacement.code == 3; }},
        {"recombine placement",
         [](C& c) {
             // The one placement row that checks the mask too. A negative code next to a mask with
             // bits 4 and 5 set shows that the sign of the code survives packing and that neither
             // part spills into the other.
             c.affinity.entries[63] = AffinitySetting{-2, 0x30}.packed();
         },
         [](const H& h) { return h.collectPlacement.code == -2 && h.collectPlacement.mask == 0x30; }},
        {"input placement",
         [](C& c) {
             // Slot 62 feeds the host placement and slot 63 the collect placement, so the slots do
             // not follow the order of these rows.
             c.affinity.entries[62] = AffinitySetting{5, -1}.packed();
         },
         [](const H& h) { return h.hostPlacement.code == 5; }},
        {"263 latency", [](C& c) { c.config.blockExponent = 10; },
         [](const H& h) { return h.latencyExponent == 10; }},
        {"4057 quality", [](C& c) { c.config.quality = 0.5f; }, [](const H& h) { return h.quality == 0.5f; }},
        {"3826 ignore highs", [](C& c) { c.config.ignoreHighs = 1; },
         [](const H& h) { return h.ignoreHighs; }},
        {"3949 automatic", [](C& c) { c.config.ignoreHighsAuto = 0; },
         [](const H& h) { return !h.ignoreHighsAuto; }},
        {"3827 frequency", [](C& c) { c.config.ignoreAbove = 17000.0f; },
         [](const H& h) { return h.ignoreHighsHz == 17000.0f; }},
        {"416 multicore", [](C& c) { c.config.multicore = 0; }, [](const H& h) { return !h.multicore; }},
        {"4042 threads", [](C& c) { c.config.threads = 4; }, [](const H& h) { return h.threads == 4; }},
        {"523 routed selection",
         [](C& c) {
             // The selection reaches the record only while this switch is on; without it the
             // gather delivers 3 and the row fails. The value 2 is used because 3 could not be
             // told from the unrouted result.
             c.config.useSignalSelection = 1;
             c.config.signalSelection = 2;
         },
         [](const H& h) { return h.signalSelection == 2; }},
        {"7 post amplifier", [](C& c) { c.config.postAmplifier = 0.5f; },
         [](const H& h) { return h.postAmplifier == 0.5f; }},
        {"457 input tilt", [](C& c) { c.config.inputTilt = 1; }, [](const H& h) { return h.inputTilt; }},
        {"461 FM tilt", [](C& c) { c.config.fmTilt = 1; }, [](const H& h) { return h.fmTilt; }},
        {"2782 delossifier", [](C& c) { c.settings.delossifier.enabled = true; },
         [](const H& h) { return h.delossifier; }},
        {"pre-ringing killer", [](C& c) { c.settings.delossifier.preRingingKiller = false; },
         [](const H& h) { return !h.preRingingKiller; }},
        {"109 FM", [](C& c) { c.settings.mpx.fmEnabled = true; }, [](const H& h) { return h.fmOn; }},
        {"110 FM pre-emphasis", [](C& c) { c.settings.mpx.preEmphasize = true; },
         [](const H& h) { return h.fmPreemphasis; }},
        {"111 time", [](C& c) { c.config.preEmphasisTime = 1; },
         [](const H& h) { return h.fmPreemphasisTime == 1; }},
        {"112 pre-emphasised out", [](C& c) { c.settings.mpx.outputPreEmphasized = true; },
         [](const H& h) { return h.fmPreOut; }},
        {"113 stereo", [](C& c) { c.settings.mpx.stereoEncoder = true; },
         [](const H& h) { return h.stereoEncoder; }},
        {"114 RDS", [](C& c) { c.settings.mpx.rdsEncoder = true; }, [](const H& h) { return h.rdsEncoder; }},
        {"3955 polar", [](C& c) { c.settings.mpx.polarStereo = true; },
         [](const H& h) { return h.polarStereo; }},
        {"115 pilot", [](C& c) { c.settings.mpx.pilotLevel = 8.0f; },
         [](const H& h) { return h.pilotVolume == 8.0f; }},
        {"116 RDS volume", [](C& c) { c.settings.mpx.rdsLevel = 3.0f; },
         [](const H& h) { return h.rdsVolume == 3.0f; }},
        {"pilot off", [](C& c) { c.config.pilotOn = 0; }, [](const H& h) { return h.pilotOff; }},
        {"2151 composite", [](C& c) { c.settings.mpx.compositeClipping = true; },
         [](const H& h) { return h.compositeClipper; }},
        {"2160 composite drive", [](C& c) { c.settings.mpx.compositeLoudness = 1.1f; },
         [](const H& h) { return h.compositeDrive == 1.1f; }},
        {"FmOverdr", [](C& c) { c.config.fmCompositeOverdrive = 1.15f; },
         [](const H& h) { return h.compositeOverdrive == 1.15f; }},
        {"422 BS412", [](C& c) { c.settings.mpx.bs412Enabled = true; }, [](const H& h) { return h.bs412; }},
        {"3821 force composite", [](C& c) { c.config.forceComposite = 1; },
         [](const H& h) { return h.forceComposite; }},
        {"501 SCA 1", [](C& c) { c.config.scaEnabled[0] = 1; }, [](const H& h) { return h.sca1; }},
        {"503 SCA 2", [](C& c) { c.config.scaEnabled[1] = 1; }, [](const H& h) { return h.sca2; }},
        {"SCA levels",
         [](C& c) {
             // Two different levels tie each array element to its field: if element 1 went to the
             // first field, the check would compare 7 with 5. Equal levels would pass either way
             // round.
             c.config.scaVolume[0] = 5.0f;
             c.config.scaVolume[1] = 7.0f;
         },
         [](const H& h) { return h.sca1Level == 5.0f && h.sca2Level == 7.0f; }},
        {"SCA carriers",
         [](C& c) {
             c.config.scaFrequency[0] = 57000.0f;
             c.config.scaFrequency[1] = 76000.0f;
         },
         [](const H& h) { return h.sca1Carrier == 57000.0f && h.sca2Carrier == 76000.0f; }},
        {"2168 RF view", [](C& c) { c.config.viewRf = 1; }, [](const H& h) { return h.rfSpectrumView; }},
        {"425..428, 453 BS412 values",
         [](C& c) {
             // A reference, so the writes below change the core itself. With a copy the core would
             // keep its defaults and the check on the changed core would fail.
             BS412Settings& b = c.settings.bs412;
             b.targetMaxLevelDb = 1.5f;
             // The five numbers differ in size as well as in sign, so two exchanged sources or a
             // minus sign lost on the way breaks at least one comparison.
             b.allowedDynamicsDb = -2.0f;
             b.deEsserThresholdDb = 3.0f;
             b.deBasserThresholdDb = -4.0f;
             b.headroomDb = 0.4f;
         },
         [](const H& h) {
             return h.targetLevelDb == 1.5f && h.dynamicsDb == -2.0f && h.deEsserDb == 3.0f &&
                    h.deBasserDb == -4.0f && h.headroom == 0.4f;
         }},
        {"162 calibration", [](C& c) { c.config.fmCalibration = 1; },
         [](const H& h) { return h.fmCalibration; }},
        {"ScInSamp", [](C& c) { c.config.sampleRate = 48000; },
         [](const H& h) { return h.inputSampleRate == 48000; }},
        {"2787 AM", [](C& c) { c.settings.am.enabled = true; }, [](const H& h) { return h.amOn; }},
        {"2171 asymmetry", [](C& c) { c.settings.am.asymmetryOn = true; },
         [](const H& h) { return h.asymmetry; }},
        {"2790 asymmetry FM", [](C& c) { c.config.asymmetryAlsoFm = 1; },
         [](const H& h) { return h.asymmetryFm; }},
        {"2788 NRSC", [](C& c) { c.settings.am.preEmphasis = true; },
         [](const H& h) { return h.nrscPreemphasis; }},
        {"2789 AM pre out", [](C& c) { c.settings.am.preEmphasizedOutput = false; },
         [](const H& h) { return !h.amPreOut; }},
        {"4100 stereo section", [](C& c) { c.config.stereoEnabled = 0; },
         [](const H& h) { return !h.stereoSection; }},
        {"4103 bass/highs effects", [](C& c) { c.config.allBassHighs = 0; },
         [](const H& h) { return !h.allBassHighs; }},
        {"225 azimuth", [](C& c) { c.settings.stereo.azimuthEnabled = true; },
         [](const H& h) { return h.azimuth; }},
        {"226 image", [](C& c) { c.settings.stereo.imageEnabled = true; },
         [](const H& h) { return h.image; }},
        {"227 boost", [](C& c) { c.settings.stereo.boostEnabled = true; },
         [](const H& h) { return h.boost; }},
        {"image values",
         [](C& c) {
             // Bound by reference for the same reason as the BS412 values: the gather reads the
             // core, not this local name.
             StereoSettings& s = c.settings.stereo;
             s.phaseAmplifier = 1.5f;
             s.widthAmplifier = 0.5f;
             s.phaseShift = 0.25f;
             s.maxAngle = 0.75f;
             s.maxSeparation = 0.5f;
             s.monoStereo = -0.5f;
             s.centerBass = true;
             s.azimuthLimit = 40.0f;
         },
         [](const H& h) {
             // Some fields are named differently from their source: phaseShift arrives as
             // extraPhase, monoStereo as monoOrStereo and centerBass as centreBass. The values
             // written above show which belongs to which.
             return h.imagePhaseAmp == 1.5f && h.imageWidthAmp == 0.5f && h.extraPhase == 0.25f &&
                    h.phaseAmpMaxAngle == 0.75f && h.maxSeparation == 0.5f && h.monoOrStereo == -0.5f &&
                    h.centreBass && h.azimuthLimit == 40.0f;
         }},
        {"242 reverb", [](C& c) { c.settings.stereoBoost.reverbProtection = true; },
         [](const H& h) { return h.reverbProtection; }},
        {"543 fake stereo",
         [](C& c) {
             // The switch and its amount are tested together. The delay is handed over as it is
             // stored, 0.002 in and 0.002 out, with no conversion to frames.
             c.settings.channelDelay.enabled = true;
             c.settings.channelDelay.delay = 0.002f;
         },
         [](const H& h) { return h.fakeStereo && h.fakeStereoAmount == 0.002f; }},
        {"25 AGC", [](C& c) { c.settings.inputAgc.enabled = true; }, [](const H& h) { return h.agc; }},
        {"2728 power bass", [](C& c) { c.settings.inputAgc.powerBass = true; },
         [](const H& h) { return h.powerBass; }},
        {"2748 power highs", [](C& c) { c.settings.inputAgc.powerHighs = true; },
         [](const H& h) { return h.powerHighs; }},
        {"1260, 3709 post compressor",
         [](C& c) {
             // The band is reached through a pointer, so this row relies on a newly created core
             // already having one; the set would otherwise dereference null.
             c.settings.compressorB.band->enabled = 1;
             c.settings.compressorB.band->compressorType = 1;
         },
         [](const H& h) { return h.postCompressor && h.postCompressorType == 1; }},
        {"549, 3699 singleband 2",
         [](C& c) {
             // compressorA feeds the second singleband and compressorB the post compressor. The
             // types 2 and 1 tell them apart: with the two sources exchanged, both rows would fail
             // on the type.
             c.settings.compressorA.band->enabled = 1;
             c.settings.compressorA.band->compressorType = 2;
         },
         [](const H& h) { return h.singleband2 && h.singleband2Type == 2; }},
        {"281 singleband", [](C& c) { c.settings.singleband.enabled = true; },
         [](const H& h) { return h.singleband; }},
        {"33 multiband", [](C& c) { c.settings.multiband10.enabled = true; },
         [](const H& h) { return h.multiband; }},
        {"828 multiband 3", [](C& c) { c.settings.multiband3.enabled = 1; },
         [](const H& h) { return h.multiband3; }},
        {"3182 multiband 5", [](C& c) { c.settings.multiband5.enabled = 1; },
         [](const H& h) { return h.multiband5; }},
        {"257 phase rotation", [](C& c) { c.settings.phaseRotation.enabled = true; },
         [](const H& h) { return h.phaseRotation; }},
        {"2455 early", [](C& c) { c.config.atStartOfProcessing = 0; },
         [](const H& h) { return !h.phaseRotationEarly; }},
        {"4102 all phase", [](C& c) { c.config.allPhaseEffects = 0; },
         [](const H& h) { return !h.allPhaseEffects; }},
        // The low-latency rotator's look-ahead counts only with all phase effects on.
        {"low-latency delay",
         [](C& c) { c.settings.phaseRotation.enabled = true, c.config.allPhaseEffects = 0; },
         [](const H& h) { return h.phaseRotation && !h.lowLatencyDelayOn; }},
        {"1894 phase delay", [](C& c) { c.settings.phaseEqualizer.enabled = true; },
         [](const H& h) { return h.phaseDelay; }},
        {"98 bandpass", [](C& c) { c.config.bandpassFilter = 1; }, [](const H& h) { return h.outputFilter; }},
        {"1884 lowpass first", [](C& c) { c.config.filterBeforeProcessing = 0; },
         [](const H& h) { return !h.lowpassFirst; }},
        {"100 highpass", [](C& c) { c.settings.outputFilter.highpassHz = 60.0f; },
         [](const H& h) { return h.highpassHz == 60.0f; }},
        {"243 linearity", [](C& c) { c.settings.iirFilter.highpassLinearity = 2; },
         [](const H& h) { return h.highpassLinear == 2; }},
        {"407 post filter", [](C& c) { c.config.postFilterAvoidDc = 0; },
         [](const H& h) { return !h.highpassPost; }},
        {"349 oversampling", [](C& c) { c.config.oversampledLimiting = 1; },
         [](const H& h) { return h.limiterOversampling; }},
        {"539 extra loudness", [](C& c) { c.config.advancedClipper = 1; },
         [](const H& h) { return h.extraLoudness; }},
        {"8 loudness drive", [](C& c) { c.config.clipperValue = 0.5f; },
         [](const H& h) { return h.loudnessDrive == 0.5f; }},
        {"212 bass protection", [](C& c) { c.settings.bassProtection.enabled = true; },
         [](const H& h) { return h.bassProtection; }},
        {"278, 279 lossy",
         [](C& c) {
             // This switch is separate from settings.mpx.preEmphasize, which the FM pre-emphasis
             // row sets. It lands in lossyOutput, and its value in lossyPreemphasis.
             c.config.preEmphasize = 1;
             c.config.emphasisValue = 25.0f;
         },
         [](const H& h) { return h.lossyOutput && h.lossyPreemphasis == 25.0f; }},
        {"6 pre amplifier", [](C& c) { c.config.preAmplifier = 2.0f; },
         [](const H& h) { return h.preAmplifier == 2.0f; }},
        {"542 input gain", [](C& c) { c.config.inputGain = 0.5f; },
         [](const H& h) { return h.inputGain == 0.5f; }},
        {"2829 balance", [](C& c) { c.config.inputBalance = 1.25f; },
         [](const H& h) { return h.balance == 1.25f; }},
        {"2868 dehummer", [](C& c) { c.settings.noiseRemover.enabled = true; },
         [](const H& h) { return h.dehummer; }},
        {"2879 after declipper", [](C& c) { c.config.afterDeclipper = 1; },
         [](const H& h) { return h.dehummerAfterDeclipper; }},
        {"351 declipper", [](C& c) { c.settings.declip.enabled = true; },
         [](const H& h) { return h.declipper; }},
        {"3030 dequantizer", [](C& c) { c.settings.dequantizer.enabled = true; },
         [](const H& h) { return h.dequantizer; }},
        {"313 FM hiss", [](C& c) { c.settings.fmHiss.enabled = true; }, [](const H& h) { return h.fmHiss; }},
        {"11 noise gate", [](C& c) { c.settings.noiseGate.enabled = true; },
         [](const H& h) { return h.noiseGate; }},
        {"2800 stereo delay", [](C& c) { c.settings.stereoDelay.enabled = true; },
         [](const H& h) { return h.stereoDelay; }},
        {"2176 ravodud", [](C& c) { c.settings.ravodudUrudezor.enabled = 1; },
         [](const H& h) { return h.ravodudUrudezor; }},
        {"340 bass AGC", [](C& c) { c.settings.bassAgc.enabled = true; },
         [](const H& h) { return h.bassAgcOld; }},
        {"1003 equalizer", [](C& c) { c.settings.equalizer.enabled = true; },
         [](const H& h) { return h.equalizer; }},
        {"3936 non-FM loudness", [](C& c) { c.config.relativeNonFmLoudness = 0.5f; },
         [](const H& h) { return h.relativeNonFmLoudness == 0.5f; }},
        {"4001 multipath", [](C& c) { c.settings.multipathStereo.imageEnabled = true; },
         [](const H& h) { return h.chain.multipathStereo; }},
        {"408 artifacts", [](C& c) { c.config.reducePostFilterArtifacts = 0; },
         [](const H& h) { return !h.chain.highpassAvoidArtifacts; }},
        {"287 RMS style", [](C& c) { c.config.rmsStyle = 1; },
         [](const H& h) { return h.chain.singlebandRmsStyle; }},
        {"262 clipper DC", [](C& c) { c.config.removeDc = 1; },
         [](const H& h) { return h.chain.removeClipperDc; }},
        {"3943 combine", [](C& c) { c.settings.multiband5.combineWithPrevious = 1; },
         [](const H& h) { return h.chain.combineWithPrevious; }},
        {"3915 Vezo Ruva", [](C& c) { c.settings.trueBass.enabled = true; },
         [](const H& h) { return h.chain.bassEnhancement; }},
        {"Vezizoraze",
         [](C& c) {
             // From the multipath row to the end of the table the checks read h.chain, the nested
             // part of the record, instead of its top level.
             c.settings.mpx.vezizorazeEnabled = true;
             c.settings.mpx.vezizorazeAlways = true;
         },
         [](const H& h) { return h.chain.vezizoraze && h.chain.vezizorazeAlways; }},
        {"435 Vezizoraze level", [](C& c) { c.settings.mpx.vezizorazeLevel = 0.5f; },
         [](const H& h) { return h.chain.vezizorazeLevel == 0.5f; }},
        {"AM asymmetry values",
         [](C& c) {
             // The two asymmetry values go to the nested chain part, although the switch from the
             // same settings.am goes to the top level of the record.
             c.settings.am.asymmetryStrength = 1.5f;
             c.settings.am.asymmetryHeadroom = 0.8f;
         },
         [](const H& h) { return h.chain.asymmetryStrength == 1.5f && h.chain.asymmetryHeadroom == 0.8f; }},
    };
}

// Every row holds on a core with all rows applied and not on a fresh one,
// so every row names a value the gather really reads.  Rows touch distinct
// values and give them distinct values, so a swapped source shows.
TEST(HostSettingsSource, EachCoreValueReachesItsField) {
    CorePtr fresh = ProcessorCore::create();
    CorePtr changed = ProcessorCore::create();
    // Stops the test here on a null core, because the loop and the gathers below dereference both.
    ASSERT_TRUE(fresh && changed);
    const std::vector<Row> table = rows();
    // All rows are applied before the single gather, so the switches are on together. A gather
    // that left a value out while, say, bypass or AM is on would fail that value's row.
    for (const Row& row : table) row.set(*changed);
    // Both records start out equal. A field the gather does not write therefore ends up the same
    // in both, and its row must fail one of the two checks below, whatever the default is.
    HostSettings before, after;
    gatherHostSettings(*fresh, before);
    gatherHostSettings(*changed, after);
    for (const Row& row : table) {
        // Lives until the end of the loop body, so a failure of either check names its row.
        SCOPED_TRACE(row.what);
        // Expectations rather than assertions: one bad row is reported and the remaining rows are
        // still checked.
        EXPECT_FALSE(row.holds(before));
        EXPECT_TRUE(row.holds(after));
    }
}

// The gather fills in the caller's record instead of building a new one, so what a caller put in a
// field that has no source in the core has to survive the call.
TEST(HostSettingsSource, FieldsWithoutACoreValueKeepWhatTheRecordHolds) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    HostSettings h;
    // Two different marker values, so that neither a reset of the nested part nor a copy of one
    // field over the other goes unnoticed.
    h.chain.coreWord = 9;
    h.chain.deesserCoreByte = 4;
    gatherHostSettings(*core, h);
    EXPECT_EQ(h.chain.coreWord, 9);
    EXPECT_EQ(h.chain.deesserCoreByte, 4);
}

// The chain's output low-pass (for the automatic "Ignore high frequencies"
// cut-off) and the SCA low-pass come from the core's settings.
TEST(HostSettingsSource, TheOutputLowpassAndTheScaLowpassAreTheCoresOwn) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    OutputFilterSettings& of = core->settings.outputFilter;
    // Three different cut-offs, so the gathered number alone tells which of them was chosen.
    of.lowpassHz = 12000.0f;
    of.fmLowpassHz = 15500.0f;
    of.amLowpassHz = 4500.0f;
    core->config.scaLowpass = 3000.0f;
    // The cases pin down the choice. With FM on, its cut-off wins, even over AM (last case:
    // 15500). AM gives 4500 with the band-pass switch on or off, but with that switch on,
    // composite clipping (fifth case) or selection 6 (seventh case) brings back 12000. With all
    // four switches off the result is 100000.
    struct Case {
        bool bandpass, fm, am, composite;
        int32_t selection;
        float expected;
    } cases[] = {{false, false, false, false, 3, 100000.0f}, {true, false, false, false, 3, 12000.0f},
                 {true, true, false, false, 3, 15500.0f},    {false, false, true, false, 3, 4500.0f},
                 {true, false, true, true, 5, 12000.0f},     {true, false, true, false, 5, 4500.0f},
                 {true, false, true, false, 6, 12000.0f},    {false, true, true, false, 3, 15500.0f}};
    // One core serves all cases. Each turn writes all four switches and the selection, so nothing
    // is left over from the case before; the cut-offs set above stay as they are.
    for (const Case& c : cases) {
        core->config.bandpassFilter = c.bandpass ? 1 : 0;
        core->settings.mpx.fmEnabled = c.fm;
        core->settings.am.enabled = c.am;
        core->settings.mpx.compositeClipping = c.composite;
        // Routing has to be on for the selections 5 and 6 to count. Without it the gather would
        // see 3 in every case, and the cases that differ only in their selection could not give
        // different results.
        core->config.useSignalSelection = 1;
        core->config.signalSelection = c.selection;
        // A new record for each case, so a cut-off left from the previous turn cannot pass for
        // this one's result.
        HostSettings h;
        gatherHostSettings(*core, h);
        // The message prints the switches as digits followed by the selection; the fifth case, for
        // example, shows as 1011 5.
        EXPECT_EQ(h.outputLowpassHz, c.expected)
            << c.bandpass << c.fm << c.am << c.composite << " " << c.selection;
        // The field scaDeviation carries config.scaLowpass. The same 3000 is expected in every
        // case, so neither the switches nor the selection may affect it.
        EXPECT_EQ(h.scaDeviation, 3000.0f);
    }
}

// The phase equaliser's look-ahead comes from the chain's last design, so
// the latency values count what the output carries.
TEST(HostSettingsSource, PhaseEqualizerDelayIsTheChainsLookAhead) {
    class LookAheadChain : public CoreChain {
    public:
        void prepareWorker(WorkerBlock&) override {}
        void runInputChain(WorkerBlock&) override {}
        ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
        // Differs from both the 32 the record starts with and the 0 expected without a chain, so
        // the number can only have come from this override.
        int phaseEqualizerDelay() const override { return 437; }
    };
    CoreOptions options;
    // The core gets a factory, not a finished chain, and receives the chain it makes through a
    // unique_ptr. The environment argument is ignored because this chain needs nothing from it.
    options.chain = [](const ChainEnvironment&) { return std::make_unique<LookAheadChain>(); };
    CorePtr core = ProcessorCore::create(options);
    ASSERT_TRUE(core);
    HostSettings h;
    // A starting value the gather has to overwrite; if it left the field alone, 32 would remain.
    h.phaseEqualizerDelay = 32;
    gatherHostSettings(*core, h);
    EXPECT_EQ(h.phaseEqualizerDelay, 437);
    // A core created without a chain factory. The same record is used again on purpose: it still
    // holds 437, so the gather must write 0 and not merely skip the field when there is no chain
    // to ask.
    CorePtr bare = ProcessorCore::create();
    ASSERT_TRUE(bare);
    gatherHostSettings(*bare, h);
    EXPECT_EQ(h.phaseEqualizerDelay, 0);
}

// The pre-ringing killer's delay reaches the latency terms from the stage.
TEST(HostSettingsSource, DelossifierLookAheadIsTheStageDelay) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    HostSettings h;
    // Starts with a wrong value, so the expected delay cannot come from the record itself.
    h.delossifierLookAhead = 64;
    gatherHostSettings(*core, h);
    // Expected although the test never turns the delossifier on: the field carries the stage's
    // delay, and whether the stage is in use is told by the separate delossifier switch.
    EXPECT_EQ(h.delossifierLookAhead, 2880);
}

// Without routing by the selection the host gets the processed signal,
// whatever the selection value holds.
TEST(HostSettingsSource, UnroutedSelectionIsTheProcessedSignal) {
    CorePtr core = ProcessorCore::create();
    ASSERT_TRUE(core);
    // 3 is left out, since with it the routed and the unrouted result would be the same.
    for (int32_t selection : {0, 1, 2, 5}) {
        // Has to be cleared in each turn, because the second half of the previous turn left it on.
        core->config.useSignalSelection = 0;
        core->config.signalSelection = selection;
        HostSettings h;
        gatherHostSettings(*core, h);
        EXPECT_EQ(h.signalSelection, 3) << selection;
        core->config.useSignalSelection = 1;
        // Gathers into the record that already holds 3, so the routed selection must replace it.
        // For selection 0 the field goes from 3 to 0, which shows that 0 is passed on as a
        // selection of its own and not treated as unset.
        gatherHostSettings(*core, h);
        EXPECT_EQ(h.signalSelection, selection);
    }
}

}  // namespace
}  // namespace brevant
