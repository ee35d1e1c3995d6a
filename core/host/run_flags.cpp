/*
 * Condenses the host settings and the current run state into the flags, deviation targets and
 * input gains of a run. deriveRunFlags works from top to bottom, and later flags read earlier ones
 * out of the same RunFlags, so its lines cannot be reordered freely. FM takes precedence over AM
 * throughout. The result is true when a multiplex output is available or the plain FM path
 * applies.
 */
#include "core/host/run_flags.h"

#include <algorithm>
#include <cmath>

#include "core/core_values.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/mpx/mpx.h"

namespace brevant {

namespace {

// dB to factor in the engine's 6 dB-per-doubling convention.
float factorOf(float db) {
    // 6 dB gives 2, 0 dB gives 1 and -6 dB gives 0.5.
    return std::exp2(db / 6.0f);
}

// Deviation of the main channel at full scale, and per percent of a subcarrier.
constexpr float kDeviationFullScale = 5869.854f;
constexpr float kDeviationPerPercent = 231.70474f;

}  // namespace

// `in` describes the state before this call, such as whether FM was already on and whether the
// composite clipper is active. Clipping requested here therefore affects the drive and the
// deviation only once a caller passes it back as active.
bool deriveRunFlags(const HostSettings& s, const RunFlagInputs& in, RunFlags& f) {
    const bool A = s.fmOn;
    const bool preTime = s.fmPreemphasisTime >= 0;
    f.forceCompositeActive = s.forceComposite;
    f.mpxOutputAvailable = in.slot0Wanted || s.forceComposite;
    f.deviceOutputActive = in.deviceOutputSupported && in.devicesEnabled;
    f.amOnly = s.amOn && !A;
    // Needs amOnly from the line above: the option applies only with both FM and AM off and an
    // amount above 0.
    f.lossyOptimisation = s.lossyOutput && !A && !f.amOnly && s.lossyPreemphasis > 0.0f;
    f.asymmetryActive = (s.amOn || (A && s.asymmetryFm)) && s.asymmetry;
    const float d = in.compositeClipActive ? s.compositeDrive : 1.0f;
    // The setting is a factor minus 1, so 1 is added before multiplying and taken off afterwards:
    // 0.5 with a composite drive of 2 gives 2 * 1.5 - 1 = 2.
    f.loudnessDrive = d * (s.loudnessDrive + 1.0f) - 1.0f;
    f.stereoStagesActive = s.azimuth || s.image;
    // The tolerances around the neutral values keep tiny departures from counting as a change, so
    // a width of 1.005 alone leaves this false.
    f.imageAltersSignal =
        s.image && (s.imagePhaseAmp <= 0.991f || s.imagePhaseAmp >= 1.009f || s.phaseAmpMaxAngle < 0.999f ||
                    s.maxSeparation < 0.999f || s.centreBass || s.imageWidthAmp < 0.99f ||
                    s.imageWidthAmp > 1.01f || s.monoOrStereo <= -0.01f || s.monoOrStereo >= 0.01f);
    f.boostPath = f.stereoStagesActive && s.image && s.boost &&
                  (s.extraPhase <= -0.01f || s.extraPhase >= 0.01f || f.imageAltersSignal);
    // The boost path replaces the plain stereo path unless azimuth is also on with a limit above
    // 0; then both are set.
    f.stereoPath = f.stereoStagesActive && (!f.boostPath || (s.boost && s.azimuth && s.azimuthLimit > 0.0f));
    f.agcActive = s.agc;
    f.separateAgc = s.agc && (s.powerBass || s.powerHighs);
    f.postCompressorMode1 = s.agc && s.postCompressor && s.postCompressorType == 1;
    f.postCompressorMode2 = s.agc && s.postCompressor && s.postCompressorType == 2;
    f.multiband3Active = s.multiband3;
    f.multibandActive = s.multiband && !s.multiband3;
    f.multiband5Active = s.multiband5;
    f.boostProtection =
        s.stereoSection && s.boost && (s.multiband3 || !s.multiband || f.boostPath || s.reverbProtection);
    f.preemphasisActive =
        (A && s.fmPreemphasis && preTime) || (f.amOnly && s.nrscPreemphasis) || f.lossyOptimisation;
    f.phaseRotationActive = s.allPhaseEffects && s.phaseRotation;
    f.phaseRotationEarly = s.phaseRotationEarly;
    f.singlebandOnly = s.singleband && !s.singleband2;
    f.singleband2Mode1 = s.singleband2 && s.singleband2Type == 1;
    f.singleband2Mode2 = s.singleband2 && s.singleband2Type == 2;
    f.fakeStereoActive = s.fakeStereo && std::fabs(s.fakeStereoAmount) > 0.00005f;
    f.outputFilterActive = s.outputFilter;
    f.lowpassFirst = s.outputFilter && s.lowpassFirst;
    f.highpassActive = s.outputFilter && s.highpassHz > 1.0f;
    f.stereoOn = s.stereoEncoder;
    f.pilotAltMode = s.polarStereo;
    // Polar stereo leaves no RDS, but only while the stereo encoder runs. This must come before
    // mpxEncoding, which RDS alone can switch on.
    f.rdsOn = s.rdsEncoder && !(s.stereoEncoder && s.polarStereo);
    f.mpxEncoding = s.fmPreOut || s.stereoEncoder || f.rdsOn;
    f.amPreemphasisOut = s.amPreOut;
    // At least 120,000 Hz here, above it for the RF view.
    f.compositeCapable = A && s.stereoEncoder && (f.mpxEncoding || !s.fmPreemphasis || !preTime) &&
                         s.extraLoudness && in.outputRate >= 120000.0f && in.fmOnBefore;
    f.compositeClipRequested = s.compositeClipper && f.compositeCapable;
    // 0 chooses by block size, linear from 2^11 samples up; 1 forces linear and any other value
    // forces it off.
    f.highpassLinear = s.highpassLinear != 0 ? s.highpassLinear == 1 : in.latencyExponent > 10;
    f.highpassPost = s.highpassPost && in.latencyExponent > 10;
    f.limiterOversampling = s.limiterOversampling;
    f.preAmplifier = s.preAmplifier;
    f.bs412Active = A && s.bs412;
    f.extraLoudness = s.extraLoudness;
    f.bassProtection = s.extraLoudness && s.bassProtection;
    f.rfSpectrum = s.rfSpectrumView && A && s.stereoEncoder &&
                   (!s.fmPreemphasis || !preTime || f.mpxEncoding) &&
                   (in.outputRate > 120000.0f || s.forceComposite);
    f.fmPlainPath = A && ((s.fmPreemphasis && preTime && !f.mpxEncoding) || (!s.stereoEncoder && !f.rdsOn));
    f.sca1Active = f.mpxOutputAvailable && s.sca1;
    f.sca2Active = f.mpxOutputAvailable && s.sca2;

    // Deviation targets.
    // A target far above its range (-3 to 7 dB) is held at 120 dB, which
    // limits nothing: beyond about 330 dB the squared deviation below
    // became infinite and every target and the reference with it.  Below
    // its range it is held at -3 dB, and the allowed dynamics at -5 to 5 dB:
    // far below them the targets fell to nothing.
    const float t = factorOf(BS412::targetLevelOf(s.targetLevelDb));
    const float a = factorOf(BS412::dynamicsOf(s.dynamicsDb));
    const float e = factorOf(s.deEsserDb), b = factorOf(s.deBasserDb);
    float p = s.pilotOff ? 0.0f : Mpx::pilotLevelOf(s.pilotVolume);
    const float r = Mpx::rdsLevelOf(s.rdsVolume);
    f.deviationTarget = kDeviationFullScale * t;
    float U = f.deviationTarget;
    if (A && (s.stereoEncoder || f.rdsOn)) {
        // Subcarriers are taken off as squares, since their deviations add as power. With t = 1, a
        // pilot of 9 and RDS of 4.5 percent, 5869.9 squared less 2085.3 squared and 1042.7 squared
        // leaves a root of about 5387 for the main channel.
        U = f.deviationTarget * f.deviationTarget;
        if (f.rdsOn) U -= (kDeviationPerPercent * r) * (kDeviationPerPercent * r);
        p *= kDeviationPerPercent;
        // The floor at 0 keeps the root real when the subcarriers exceed the target.
        U = s.stereoEncoder ? std::sqrt(std::max(0.0f, U - p * p)) : std::sqrt(std::max(0.0f, U));
        if (!in.compositeClipActive && in.mainChannelGain > 0.0f) U /= in.mainChannelGain;
    }
    // A headroom of 1.9 gives sqrt(0.81) = 0.9, which scales all four levels below.
    const float h = std::sqrt(std::max(0.0f, 1.0f - 0.1f * BS412::headroomOf(s.headroom)));
    f.mainDeviation = U * h;
    f.dynamicsDeviation = U * h * a;
    f.deEsserLevel = e * (1.0f / a) * h;
    f.deBasserLevel = (1.0f / a) * b * h;

    // Input gains.
    if (in.gainBypass) {
        f.inputGain.fill(1.0f);
    } else {
        // Balance only ever raises one side, by at most a factor of 2: 1.5 gives channel 1 a gain
        // of 1.5 * g, while 0.25 is held at 0.5 and gives channel 0 a gain of 2 * g.
        const float g = heldInputGain(s.inputGain), k = s.balance;
        f.inputGain.fill(g);
        if (k > 1.0f) {
            f.inputGain[1] = g * std::min(2.0f, k);
        } else if (k < 1.0f) {
            f.inputGain[0] = g / std::max(0.5f, k);
        }
    }
    return f.mpxOutputAvailable ? true : f.fmPlainPath;
}

}  // namespace brevant
