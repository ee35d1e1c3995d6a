/*
 * Copies a core's working values into one HostSettings record: switches become bool, and most
 * numbers are copied as they stand. gatherHostSettings takes them from three places in the core,
 * its configuration, its stage settings blocks and its affinity table, and asks the chain for one
 * delay. A few values are derived from fields already written to the record, so the order of the
 * assignments matters near the end of the filter section. The record is not cleared first: a field
 * that gets no assignment keeps what the caller had in it.
 */
#include "core/host/host_settings_source.h"

#include <algorithm>
#include <cmath>

#include "dsp/path/phase_rotation_iir.h"
#include "dsp/restoration/delossifier.h"

namespace brevant {

namespace {

// Places of the affinity table the driver reads.
constexpr int kServerPlace = 60;
constexpr int kInputPlace = 62;
constexpr int kRecombinePlace = 63;

// The host signal selection when the core does not route by it: "Normal".
constexpr int32_t kNormalSelection = 3;

// The stage settings blocks are plain fields; the store pass writes them on
// this thread, so plain reads see its values.
template <class T>
bool on(const T& field) {
    // Any nonzero value counts as on, so a switch stored as a byte or integer reads true for 2 as
    // well as for 1.
    return field != 0;
}

}  // namespace

// With a fresh record the unassigned fields hold their declared defaults, such as
// chain.compositeGain at 1.0; with a reused one they hold the previous contents. A new field in
// HostSettings therefore needs a line here, or its setting never arrives through this function.
void gatherHostSettings(const ProcessorCore& core, HostSettings& out) {
    const CoreConfig& c = core.config;
    const StageSettings& s = core.settings;

    // block driver
    out.bypass = c.bypass != 0;
    out.pluginOutputLevel = c.pluginOutputLevel;
    out.newTrackClean = c.cleanBufferAtNewTrack != 0;
    out.newTrackSeconds = c.newTrackGap;
    out.refreshSpeed = c.refreshSpeed;
    out.refreshAuto = c.refreshAuto != 0;
    out.hostLatencySeconds = c.externalDelay;
    out.pollEnabled = c.pollStsEnabled != 0;
    // The places do not follow the order of the fields: recombining reads 63 and the host input
    // reads 62.
    out.serverPlacement = core.affinity.at(kServerPlace);
    out.collectPlacement = core.affinity.at(kRecombinePlace);
    out.hostPlacement = core.affinity.at(kInputPlace);

    // geometry and output
    out.latencyExponent = c.blockExponent;
    out.quality = c.quality;
    out.ignoreHighs = c.ignoreHighs != 0;
    out.ignoreHighsAuto = c.ignoreHighsAuto != 0;
    out.ignoreHighsHz = c.ignoreAbove;
    out.multicore = c.multicore != 0;
    out.threads = c.threads;
    // With routing off the stored selection is ignored: a stored 5 still gives 3. signalRouting
    // carries the switch itself, so a reader can tell a chosen 3 from this substitute.
    out.signalSelection = c.useSignalSelection != 0 ? c.signalSelection.load() : kNormalSelection;
    out.signalRouting = c.useSignalSelection != 0;
    out.postAmplifier = c.postAmplifier;
    out.inputTilt = c.inputTilt != 0;
    out.fmTilt = c.fmTilt != 0;
    out.delossifier = on(s.delossifier.enabled);
    out.preRingingKiller = on(s.delossifier.preRingingKiller);
    // Set whether or not the DeLossifier is on, so a reader has to test `delossifier` before
    // counting this delay.
    out.delossifierLookAhead = DeLossifier::delaySamples;
    // The phase equaliser's look-ahead as its last design left it.
    out.phaseEqualizerDelay = core.chain() != nullptr ? core.chain()->phaseEqualizerDelay() : 0;

    // FM
    out.fmOn = on(s.mpx.fmEnabled);
    out.fmPreemphasis = on(s.mpx.preEmphasize);
    // Copied with its sign: deriveRunFlags takes a value below 0 as no pre-emphasis time, even
    // when the pre-emphasis switch is on.
    out.fmPreemphasisTime = c.preEmphasisTime;
    out.fmPreOut = on(s.mpx.outputPreEmphasized);
    out.nonPhaseLinearDeemphasis = on(s.mpx.nonPhaseLinearDeemphasis);
    out.stereoEncoder = on(s.mpx.stereoEncoder);
    out.rdsEncoder = on(s.mpx.rdsEncoder);
    out.polarStereo = on(s.mpx.polarStereo);
    out.pilotVolume = s.mpx.pilotLevel;
    out.rdsVolume = s.mpx.rdsLevel;
    // The sense turns round here: the core stores pilot on, the record stores pilot off.
    // deriveRunFlags then counts the pilot as 0 in the deviation budget.
    out.pilotOff = c.pilotOn == 0;
    out.compositeClipper = on(s.mpx.compositeClipping);
    out.compositeDrive = s.mpx.compositeLoudness;
    out.compositeOverdrive = c.fmCompositeOverdrive;
    out.bs412 = on(s.mpx.bs412Enabled);
    out.forceComposite = c.forceComposite != 0;
    out.sca1 = c.scaEnabled[0] != 0;
    out.sca2 = c.scaEnabled[1] != 0;
    out.sca1Level = c.scaVolume[0];
    out.sca2Level = c.scaVolume[1];
    // "SCA channels lowpass": the input low-pass, which is the deviation too.
    out.scaDeviation = c.scaLowpass;
    out.rfSpectrumView = c.viewRf != 0;
    // These levels are copied unlimited. Target, dynamics and headroom pass through the BS412
    // helper functions when deriveRunFlags reads them.
    out.targetLevelDb = s.bs412.targetMaxLevelDb;
    out.dynamicsDb = s.bs412.allowedDynamicsDb;
    out.deEsserDb = s.bs412.deEsserThresholdDb;
    out.deBasserDb = s.bs412.deBasserThresholdDb;
    out.headroom = s.bs412.headroomDb;
    out.fmCalibration = c.fmCalibration != 0;
    out.sca1Carrier = c.scaFrequency[0];
    out.sca2Carrier = c.scaFrequency[1];
    out.inputSampleRate = c.sampleRate;

    // AM
    out.amOn = on(s.am.enabled);
    out.asymmetry = on(s.am.asymmetryOn);
    out.amMonoOutput = on(s.am.monoOutput);
    out.amStereoCquam = on(s.am.stereoCquam);
    out.asymmetryDirection = s.am.asymmetryDirection;
    // The output limiter's switch sits in the bass boost settings block, beside that stage's own
    // `enabled`, which is read separately further down.
    out.hardLimitOutput = on(s.bassBoost.hardLimitOutput);
    out.trueBassPlace = s.trueBass.placeInChain;
    out.asymmetryFm = c.asymmetryAlsoFm != 0;
    out.nrscPreemphasis = on(s.am.preEmphasis);
    out.amPreOut = on(s.am.preEmphasizedOutput);

    // stereo
    out.stereoSection = c.stereoEnabled != 0;
    out.azimuth = on(s.stereo.azimuthEnabled);
    out.image = on(s.stereo.imageEnabled);
    out.boost = on(s.stereo.boostEnabled);
    out.imagePhaseAmp = s.stereo.phaseAmplifier;
    out.imageWidthAmp = s.stereo.widthAmplifier;
    out.extraPhase = s.stereo.phaseShift;
    out.phaseAmpMaxAngle = s.stereo.maxAngle;
    out.maxSeparation = s.stereo.maxSeparation;
    out.monoOrStereo = s.stereo.monoStereo;
    out.centreBass = on(s.stereo.centerBass);
    out.azimuthLimit = s.stereo.azimuthLimit;
    out.reverbProtection = on(s.stereoBoost.reverbProtection);
    // Fake stereo comes from the channel delay block. It is not the stereo delay stage, which has
    // its own block and sets stereoDelay below.
    out.fakeStereo = on(s.channelDelay.enabled);
    out.fakeStereoAmount = s.channelDelay.delay;

    // dynamics and filters
    out.agc = on(s.inputAgc.enabled);
    out.powerBass = on(s.inputAgc.powerBass);
    out.powerHighs = on(s.inputAgc.powerHighs);
    // The band pointer may be null. In that case the switch and the type both keep what the record
    // held, so a reused record can still show the compressor as on. Note the pairing too:
    // compressorB fills the post-AGC compressor and compressorA the second single-band one.
    if (const BandSettings* b = s.compressorB.band) {
        out.postCompressor = on(b->enabled);
        out.postCompressorType = b->compressorType;
    }
    if (const BandSettings* b = s.compressorA.band) {
        out.singleband2 = on(b->enabled);
        out.singleband2Type = b->compressorType;
    }
    out.singleband = on(s.singleband.enabled);
    out.multiband = on(s.multiband10.enabled);
    out.multiband3 = on(s.multiband3.enabled);
    out.multiband5 = on(s.multiband5.enabled);
    out.phaseRotation = on(s.phaseRotation.enabled);
    out.phaseRotationEarly = c.atStartOfProcessing != 0;
    // Has to be set, like phaseRotation above, before lowLatencyDelayOn combines the two.
    out.allPhaseEffects = c.allPhaseEffects != 0;
    out.phaseDelay = on(s.phaseEqualizer.enabled);
    // The low-latency phase rotator's look-ahead (it runs on blocks of 2^10
    // samples and less).
    out.lowLatencyDelayOn = out.allPhaseEffects && out.phaseRotation;
    // The length is computed even while the rotator is off, and the block size is not tested here;
    // lowLatencyDelayOn only says that the rotator is switched on.
    out.lowLatencyDelay = ImpulseIIR::delayOf(s.phaseRotationIir.lookahead, s.phaseRotationIir.lookback);
    // Must precede the low-pass calculation, which reads this field back from the record together
    // with fmOn, amOn, signalSelection and compositeClipper. AM is passed as on only while FM is
    // off, the same precedence that deriveRunFlags gives amOnly.
    out.outputFilter = c.bandpassFilter != 0;
    // The chain's output low-pass, above which the automatic cut-off of
    // "Ignore high frequencies" lies.
    out.outputLowpassHz = outputLowpassFor(s.outputFilter, out.outputFilter, out.fmOn, out.amOn && !out.fmOn,
                                           hasTwoOutputs(out.signalSelection, out.compositeClipper))
                              .hz;
    out.lowpassFirst = c.filterBeforeProcessing != 0;
    // Copied even when the output filter is off; deriveRunFlags wants that filter on and a
    // frequency above 1 Hz before it marks the high-pass active.
    out.highpassHz = s.outputFilter.highpassHz;
    out.highpassLinear = s.iirFilter.highpassLinearity;
    out.highpassPost = c.postFilterAvoidDc != 0;
    out.limiterOversampling = c.oversampledLimiting != 0;
    out.extraLoudness = c.advancedClipper != 0;
    // The element's factor minus 1, the factor held to its range, 0.25 to 4:
    // at 0 the clipper's drive silenced the programme.
    out.loudnessDrive = std::clamp(c.clipperValue.load(), -0.75f, 3.0f);
    out.bassProtection = on(s.bassProtection.enabled);
    // Despite its name in the core, `preEmphasize` feeds the lossy output option, with
    // emphasisValue as its amount. The FM pre-emphasis switch is the field of the same name in the
    // mpx block, read above.
    out.lossyOutput = c.preEmphasize != 0;
    out.lossyPreemphasis = c.emphasisValue;
    out.preAmplifier = c.preAmplifier;
    out.inputGain = c.inputGain;
    out.balance = c.inputBalance;
    out.dehummer = on(s.noiseRemover.enabled);
    out.dehummerAfterDeclipper = c.afterDeclipper != 0;
    out.declipper = on(s.declip.enabled);
    out.dequantizer = on(s.dequantizer.enabled);
    out.fmHiss = on(s.fmHiss.enabled);
    out.noiseGate = on(s.noiseGate.enabled);
    out.stereoDelay = on(s.stereoDelay.enabled);
    out.ravodudUrudezor = on(s.ravodudUrudezor.enabled);
    out.bassAgcOld = on(s.bassAgc.enabled);
    out.equalizer = on(s.equalizer.enabled);
    out.bassBoost = on(s.bassBoost.enabled);
    out.allBassHighs = c.allBassHighs != 0;
    out.relativeNonFmLoudness = c.relativeNonFmLoudness;

    // chain options with a known home
    ChainOptions& o = out.chain;
    // This is the multipath block's own imageEnabled; the stereo image switch of the same name
    // went into `image`.
    o.multipathStereo = on(s.multipathStereo.imageEnabled);
    o.highpassAvoidArtifacts = c.reducePostFilterArtifacts != 0;
    o.singlebandRmsStyle = c.rmsStyle != 0;
    o.removeClipperDc = c.removeDc != 0;
    o.combineWithPrevious = on(s.multiband5.combineWithPrevious);
    o.bassEnhancement = on(s.trueBass.enabled);
    o.vezizoraze = on(s.mpx.vezizorazeEnabled);
    o.vezizorazeAlways = on(s.mpx.vezizorazeAlways);
    o.vezizorazeLevel = s.mpx.vezizorazeLevel;
    o.asymmetryStrength = s.am.asymmetryStrength;
    o.asymmetryHeadroom = s.am.asymmetryHeadroom;
    // "Extra FM pre/de-emphasis" and its time in microseconds (0-30, in hundredths).
    o.extraLoudnessOption = c.extraFmEmphasis != 0;
    // Read once, so that the finite test and the clamp judge the same value. The test is needed
    // because a NaN would pass through std::clamp; NaN and infinity become 0, while 2500 becomes
    // 1000.
    const float us = c.fmPreEmphasis;
    o.extraLoudnessUs = std::isfinite(us) ? std::clamp(us, 0.0f, 1000.0f) : 0.0f;
}

}  // namespace brevant
