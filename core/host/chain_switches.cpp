#include "core/host/chain_switches.h"

#include <algorithm>
#include <cmath>

#include "core/core_values.h"
#include "dsp/mpx/mpx.h"
#include "dsp/multiband/multiband3.h"

namespace brevant {

namespace {

uint8_t b(bool v) {
    return v ? 1 : 0;
}

}  // namespace

ObjectSet rateDemand(const HostSettings& s, float hostRate, bool slot0Wanted) {
    // The composite clip runs at an output rate of 120,000 Hz and more: the
    // host's, or the multiplex's, which an output to slot 0 or the forced
    // composite raise above it.  The loudness passes switch the extra
    // loudness on alone.
    const bool highRate = hostRate < 0.0f || hostRate >= kMultiplexRate || slot0Wanted || s.forceComposite;
    return s.fmOn && s.stereoEncoder && s.compositeClipper && highRate ? kPassClipPairBit : ObjectSet{};
}

ObjectSet stageDemand(const HostSettings& s, const StageSettings& st, float hostRate, bool slot0Wanted) {
    using O = ChainObject;
    ObjectSet d;
    const auto need = [&d](bool on, O o) { d |= on ? objectBit(o) : ObjectSet{}; };
    need(s.dehummer, O::NoiseClip);
    need(s.declipper, O::Declip);
    need(s.dequantizer, O::Dequantizer);
    need(s.ravodudUrudezor, O::RavodudUrudezor);
    need(s.multiband3, O::Multiband3);
    need(s.multiband5, O::Multiband5);
    // The incoming copy's stages (ProcessingChain's icnOn) before their
    // rate, block size and mode conditions.
    need(s.multiband || s.multiband3 || s.multiband5 || s.bassProtection || s.bassBoost || s.agc,
         O::IncomingClip);
    need(s.allBassHighs && st.absoluteHighs.enabled, O::AbsoluteHighs);
    need(s.allBassHighs && st.absoluteHighs.enabled, O::HighsGate);  // run by the absolute highs
    need(s.allPhaseEffects && s.phaseDelay, O::PhaseEqualizer);
    need(s.noiseGate, O::NoiseGate);
    need(s.multiband, O::Multiband10);
    // The post-AGC Compressor2 and the singleband compressors, by type.
    need(s.agc && s.postCompressor && s.postCompressorType == 2, O::CompressorB2);
    need(s.singleband2 && s.singleband2Type == 1, O::CompressorA);
    need(s.singleband2 && s.singleband2Type == 2, O::CompressorA2);
    // The rotations, early, late (its step reads the early one's object)
    // or IIR, and the IIR high-pass whatever its linear choice.
    need(s.allPhaseEffects && s.phaseRotation, O::PhaseRotation);
    need(s.allPhaseEffects && s.phaseRotation, O::PhaseRotationIir);
    need(s.outputFilter && s.highpassHz > 1.0f, O::IirHighpass);
    d |= s.delossifier && st.holeFiller.enabled ? kHoleFillersBit : 0;
    d |= s.bs412 ? kBs412HistoryBit : 0;  // the limiter's step writes it
    // Mode 1 runs the Compressor band set, mode 2 the Compressor2 set.
    d |= s.multiband3 && st.multiband3.mode == 1 ? kMultiband3FirstKindBit : 0;
    d |= s.multiband5 && st.multiband5.mode == 1 ? kMultiband5FirstKindBit : 0;
    // Their Compressor2 bands up to the band count, whatever the mode.
    d |= multibandBandBits(kMultiband3BandsFirst, s.multiband3 ? Multiband3::bandsOf(st.multiband3) : 0);
    d |= multibandBandBits(kMultiband5BandsFirst, s.multiband5 ? Multiband3::bandsOf(st.multiband5) : 0);
    // The output passes' clip, and the workers' clips of the final
    // clipper's plain pass (run only without the extra loudness).  The
    // loudness passes switch the extra loudness on (applying the gain) or
    // off (measuring): their host asks for the clips they need itself.
    d |= st.finalLimiter.enabled && !s.extraLoudness ? kWorkerClipsBit : 0;
    d |= s.extraLoudness ? kPassClipBit : 0;
    // Its parts for the AM stereo pair and the alternate output, also while
    // the extra loudness is off (the loudness passes switch it on alone) and
    // whatever the composite clipper (its switch settles later).
    const bool amStereo = s.amOn && !s.fmOn && s.amStereoCquam && !s.amMonoOutput;
    d |= amStereo || hasTwoOutputs(s.signalSelection, true) ? kPassClipPartsBit : 0;
    return d | rateDemand(s, hostRate, slot0Wanted);
}

float updateChainSwitches(const HostSettings& s, const RunFlags& f, const AppliedSettings& a,
                          const ChainSwitchInputs& in, ChainSettings& c) {
    const ChainOptions& opt = s.chain;
    const bool A = s.fmOn;
    const bool fmPre = s.fmPreemphasis && s.fmPreemphasisTime >= 0;  // P-bar
    const bool C = f.compositeClipRequested;
    const int E = a.latencyExponent;
    const int D = a.rateMultiplier;

    // Per-worker area from the analysis descriptor.
    for (int w = 0; w < ChainSettings::kWorkers; ++w) {
        c.icnDisabled[w] = 0;
        c.blockExponent[w] = E;
        c.blockHop[w] = a.analysisHop;
        c.blockLength[w] = a.analysisLength;
        c.blockOverlap[w] = a.analysisOverlap;
        c.blockOverlap2[w] = a.analysisOverlap;
    }
    c.reducedOutputRate = a.reducedOutputRate;
    c.multipathStereoOn = b(opt.multipathStereo);
    // Without routing by the selection the host takes the block as the chain
    // leaves it: pre-emphasised when the output is meant to be.
    const bool emphasisedSelection =
        a.out.mpxToOutputDevice || (A && fmPre) || (f.amOnly && s.nrscPreemphasis);
    c.outputSelection = s.signalRouting && emphasisedSelection ? s.signalSelection : 1;

    // Step switches.
    c.lossyOutputOn = b(s.lossyOutput && s.lossyPreemphasis > 0.0f);
    c.multicoreAllowed = b(a.multicore);
    c.gainBypass = b(in.gainBypass);
    c.coreWord = opt.coreWord;
    c.noiseReductionOn = b(s.dehummer);
    c.noiseReductionLate = b(s.dehummerAfterDeclipper);
    c.declipOn = b(s.declipper);
    const bool iirVariants = (f.highpassActive && !f.highpassLinear) || (f.phaseRotationActive && E <= 10);
    c.equalGeometry = b(iirVariants && a.analysisLength == a.frameworkBlockLength);
    c.declip2On = b(s.dequantizer);
    c.delossifierOn = b(s.delossifier && E > 11);
    c.delossifierShortOn = b(s.delossifier && E > 10);
    c.outputFilterIirOn = 1;
    c.highpassIirOn = b(f.highpassActive && !f.highpassLinear);
    c.phaseRotatorIirOn = b(f.phaseRotationActive && E <= 10);
    c.fmHissOn = b(s.fmHiss);
    c.noiseGateOn = b(s.noiseGate);
    c.preAmplifierGain = heldPreAmplifier(f.preAmplifier);
    c.phaseRotatorEarlyOn = b(f.phaseRotationActive && f.phaseRotationEarly && E > 10);
    c.lowpassBeforeProcessing = b(f.lowpassFirst);
    c.stereoFirstOn = b(f.stereoPath);
    c.stereoImageActive = b(f.imageAltersSignal);
    c.stereoSecondOn = b(f.boostPath);
    c.stereoBoostOn = b(f.boostProtection);
    c.stereoDelayOn = b(s.stereoSection && s.stereoDelay);
    c.channelDelayOn = b(s.stereoSection && f.fakeStereoActive);
    c.ravodudUrudezorOn = b(s.ravodudUrudezor);
    c.agcOn = b(f.agcActive);
    c.agcPowerBandsOn = b(f.separateAgc);
    c.phaseEqualizerOn = b(s.allPhaseEffects && s.phaseDelay);
    c.bassAgcOn = b(s.bassAgcOld);
    c.postAgcCompressorOn = b(f.postCompressorMode1);
    c.postAgcCompressor2On = b(f.postCompressorMode2);
    c.equalizerOn = b(s.equalizer);
    const bool* be = opt.bassEnhancementOptions;
    c.bassEnhancementParts[0] = b(opt.bassEnhancement && be[0] && be[1]);
    c.bassEnhancementParts[1] = b(opt.bassEnhancement && be[0] && be[2]);
    c.bassEnhancementParts[2] = b(opt.bassEnhancement && be[3]);
    c.bassEnhancementWords[0] = opt.bassEnhancementWords[0];
    c.bassEnhancementWords[1] = opt.bassEnhancementWords[1];
    c.multiband2On = b(f.multibandActive);
    c.bassHighsEffectsOn = b(s.allBassHighs);
    c.bassBoostOn = b(s.allBassHighs && s.bassBoost);
    c.multiband3On = b(f.multiband3Active);
    c.multiband5On = b(f.multiband5Active);
    c.combineMultibands = b(f.multiband3Active && f.multiband5Active && opt.combineWithPrevious);
    c.multibandBassSwitch = b(opt.multibandBassMaster && opt.multibandBassOption);
    c.postFilterHighpassOn = b(f.highpassActive);
    c.postFilterOn = b(f.highpassPost);
    c.postFilterLinear = b(f.highpassLinear);
    c.postFilterReduceArtifacts = b(opt.highpassAvoidArtifacts);
    c.bassProtectionOn = b(f.bassProtection);
    c.bs412On = b(f.bs412Active);
    c.bs412PreemphasisFlag = b((A || f.lossyOptimisation) && f.preemphasisActive);
    c.singlebandOn = b(f.singlebandOnly);
    c.singlebandRmsMode = b(opt.singlebandRmsStyle);
    c.removeClipperDc = b(opt.removeClipperDc);
    c.singleband2On = b(f.singleband2Mode1);
    c.singleband2SecondKind = b(f.singleband2Mode2);
    c.amPreemphasisOutput = b(f.amOnly && opt.amOutputOption);
    c.clipperDriveOffset = f.loudnessDrive;
    c.relativeNonFmLoudness = s.relativeNonFmLoudness;
    c.phaseRotatorLateOn = b(f.phaseRotationActive && !f.phaseRotationEarly && E > 10);
    c.phaseRotatorPreemphasis = b((A || f.amOnly || f.lossyOptimisation) && f.preemphasisActive);
    c.lossyPreemphasisOn = b(f.lossyOptimisation);
    c.lossyPreemphasisUs = s.lossyPreemphasis;
    c.extraLoudnessOn =
        b(opt.extraLoudnessOption && (f.extraLoudness || s.hardLimitOutput || opt.extraLoudnessCopied) &&
          !f.stereoOn && !f.rdsOn);
    c.extraLoudnessUs = opt.extraLoudnessUs;
    c.fmPreemphasisOn = b(A && fmPre);
    c.nonPhaseLinearDeemphasis = b(s.nonPhaseLinearDeemphasis);
    c.amPreemphasisOn = b(f.amOnly && s.nrscPreemphasis);
    c.preemphasisActive = b(c.fmPreemphasisOn || c.amPreemphasisOn || c.lossyPreemphasisOn);
    c.amPreemphasisSecond = b(f.amOnly && opt.amSecondOption);
    c.amPreemphasisThird = b(f.amOnly && opt.amSecondOption && !opt.amThirdOption);
    c.deesserOn = b(f.extraLoudness);
    c.advancedClipperOn = b(f.extraLoudness);
    c.deesserCoreByte = opt.deesserCoreByte;
    c.deesserOutputFilter = b(f.outputFilterActive);
    c.deesserOption = b(opt.deesserOption || (f.amOnly && opt.deesserAmOption));
    c.windowShown = b(in.windowShown);
    c.finalClipperFlag = b(in.windowShown);
    c.bandpassOn = b(s.outputFilter);

    // AM-path gains X, Z, Y.  Q: no asymmetry; V: the asymmetry option.
    const bool Q = !f.asymmetryActive, V = opt.asymmetryOption;
    // The headroom reduction's size held to 1, its range's top: far past it
    // (-3.4e38) every sample of the chain's end became infinite.
    const float W = opt.asymmetryStrength, U = std::clamp(opt.asymmetryHeadroom, -1.0f, 1.0f);
    float X, Z, Y;
    if (Q || V || C) {
        X = 1.0f;
        if (Q || !V || C) {
            Z = 1.0f;
            Y = Q || C ? 1.0f : U;
        } else {
            Z = std::max(1.0f, W);
            Y = U;
        }
    } else {
        Z = 1.0f;
        Y = U;
        X = std::max(1.0f, W);
    }
    c.amPathGains[0] = X;
    c.amPathGains[1] = Z;
    c.amPathGains[2] = Y;
    // The asymmetry's headroom reduction at the chain's end (1 without it).
    c.finalGain = Y;

    // Composite RMS level of pilot and RDS.
    const float p = s.pilotOff ? 0.0f : Mpx::pilotLevelOf(s.pilotVolume), r = Mpx::rdsLevelOf(s.rdsVolume);
    c.subcarrierHeadroom = std::sqrt(p * p + r * r) * 0.01f;

    // Composite clipping switches.
    if (A) {
        c.vezizorazeOn = b(opt.vezizoraze && f.extraLoudness && (C || opt.vezizorazeAlways));
        c.compositePreemphasis = b(fmPre || f.lossyOptimisation);
    } else {
        c.vezizorazeOn = 0;
        c.compositePreemphasis = b(f.lossyOptimisation);
    }
    // The first output pass clips at full quality on a pre-emphasised signal;
    // the mask's composite level is the assumed one without a multiplex output.
    c.vezizorazeFirstPass = c.compositePreemphasis;
    c.compositeClipLevel = a.out.noMpxOutput ? opt.vezizorazeLevel : 1.0f;

    // Main gains.
    const float g = a.mainChannelGain, o = s.compositeOverdrive;
    float gain;
    if (C)
        gain = 1.0f;
    else if (A && (f.stereoOn || f.rdsOn))
        gain = (a.out.compositeOverdrive4x ? o : 1.0f) * g;
    else
        gain = opt.compositeGain;
    c.mainGain = gain;
    // Subcarrier levels of 100 % or more leave no main channel: no inverse.
    c.mainGainInverse = g > 0.0f ? 1.0f / g : 0.0f;
    c.oversampledClipping = b(D > 1 || A || f.limiterOversampling);
    c.compositeClipActive = b(C);
    c.compositeOverdrive4x = b(a.out.compositeOverdrive4x);
    c.compositeOverdrive = o;

    // Pre-emphasis paths.
    const bool transmitter =
        (A && fmPre && !f.mpxEncoding) || (f.amOnly && s.nrscPreemphasis && !f.amPreemphasisOut);
    c.preemphasisRoute = b(transmitter || f.lossyOptimisation);
    c.transmitterPreemphasis = b(transmitter);
    c.fmWord = opt.fmWord;

    // Oversampled output and the tail.
    if (D > 1)
        c.oversampledOutput = 1;
    else if (!A || a.out.compositeOverdrive4x)
        c.oversampledOutput = b(f.limiterOversampling);
    else
        c.oversampledOutput = 1;
    c.multiplexActive = b(D > 1 || A);
    c.subcarrierShare = 1.0f - g;
    c.fmOn = b(A);
    c.amOnly = b(f.amOnly);

    // Output limiters, AM stereo and the bass harmonics' place.
    c.hardLimitOn = b(s.hardLimitOutput);
    c.limiterFlag = b(f.limiterOversampling);
    c.limiterFineStep = 0;
    const bool asymmetric = f.asymmetryActive && !C;
    const float peak = std::max(1.0f, opt.asymmetryStrength);
    c.positivePeakFactor = asymmetric && s.asymmetryDirection == 0 ? peak : 1.0f;
    c.negativePeakFactor = asymmetric && s.asymmetryDirection != 0 ? peak : 1.0f;
    c.amMonoOutput = b(f.amOnly && s.amMonoOutput);
    c.amStereoClip = b(f.amOnly && s.amStereoCquam && !s.amMonoOutput);
    c.amStereoOn = b(f.amOnly && s.amStereoCquam);
    c.trueBassPlace = std::clamp(s.trueBassPlace, 0, 2);
    return 1.0f - g;
}

}  // namespace brevant
