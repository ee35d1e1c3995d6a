// Run flags: the settings condensed into the switches that the settings
// application, the chain switches and the statistics read, the eight input
// gains and the multiplex deviation targets.  Recomputed from scratch at
// every apply, before the sound-card poll.
#pragma once

#include <array>

#include "core/host/host_settings.h"

namespace brevant {

// Core values the flags depend on besides the settings.
struct RunFlagInputs {
    bool slot0Wanted = false;  // sound-card slot 0 is wanted
    bool devicesEnabled = true;
    bool deviceOutputSupported = true;
    float outputRate = 0.0f;           // of the previous apply
    int latencyExponent = 12;          // of the previous apply
    float mainChannelGain = 1.0f;      // of the previous apply
    bool fmOnBefore = false;           // FM on at the previous apply
    bool compositeClipActive = false;  // the latched clip request
    bool gainBypass = false;
};

struct RunFlags {
    bool forceCompositeActive = false;
    bool mpxOutputAvailable = false;
    bool deviceOutputActive = false;
    bool amOnly = false;
    bool lossyOptimisation = false;
    bool asymmetryActive = false;
    float loudnessDrive = 0.0f;
    bool stereoStagesActive = false;
    bool imageAltersSignal = false;
    bool boostPath = false;
    bool stereoPath = false;
    bool agcActive = false;
    bool separateAgc = false;
    bool postCompressorMode1 = false, postCompressorMode2 = false;
    bool multiband3Active = false;
    bool multibandActive = false;
    bool multiband5Active = false;
    bool boostProtection = false;
    bool preemphasisActive = false;
    bool phaseRotationActive = false;
    bool phaseRotationEarly = false;
    bool singlebandOnly = false;
    bool singleband2Mode1 = false, singleband2Mode2 = false;
    bool fakeStereoActive = false;
    bool outputFilterActive = false;
    bool lowpassFirst = false;
    bool highpassActive = false;
    bool stereoOn = false;
    bool pilotAltMode = false;
    bool rdsOn = false;
    bool mpxEncoding = false;
    bool amPreemphasisOut = false;
    bool compositeCapable = false;
    bool compositeClipRequested = false;
    bool highpassLinear = false;
    bool highpassPost = false;
    bool limiterOversampling = false;
    float preAmplifier = 1.0f;
    bool bs412Active = false;
    bool extraLoudness = false;
    bool bassProtection = false;
    bool rfSpectrum = false;
    bool fmPlainPath = false;
    bool sca1Active = false, sca2Active = false;

    float deviationTarget = 0.0f;
    float mainDeviation = 0.0f;
    float dynamicsDeviation = 0.0f;
    float deEsserLevel = 0.0f;
    float deBasserLevel = 0.0f;

    std::array<float, 8> inputGain{1, 1, 1, 1, 1, 1, 1, 1};
};

// Fills `out`; returns mpxOutputAvailable, else fmPlainPath.
bool deriveRunFlags(const HostSettings& s, const RunFlagInputs& in, RunFlags& out);

}  // namespace brevant
