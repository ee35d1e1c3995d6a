// Defaults and resets of the core's working values and stage settings.
#include "core/processor_core.h"
#include "core/stage_settings_reset.h"

namespace brevant {

void ProcessorCore::reset_defaults(bool withDevices) {
    resetDefaults(settings, withDevices);

    CoreConfig& c = config;
    c.filterBeforeProcessing = 1;
    c.atStartOfProcessing = 1;
    c.postFilterAvoidDc = 1;
    c.reducePostFilterArtifacts = 1;
    c.bypass = 0;
    c.bandpassFilter = 0;
    c.outputFilterSwitch = 0;
    c.afterDeclipper = 0;
    c.outputPathSwitch = 0;
    c.preEmphasize = 0;
    c.emphasisValue = 15.0f;
    c.extraFmEmphasis = 0;
    c.fmPreEmphasis = 0.0f;
    c.rmsStyle = 0;
    c.stateFlag = 0;
    c.preAmplifier = 1.0f;
    c.postAmplifier = 1.0f;
    c.outputLevel = 1.0f;
    c.advancedClipper = 0;
    c.clipperValue = 0.0f;
    c.relativeNonFmLoudness = 1.0f;
    c.scaFrequency[0] = 67000.0f;
    c.scaFrequency[1] = 92000.0f;
    c.preLowpassSwitch = 0;
    c.removeDc = 0;
    c.afterRemoveDc = 0;
    c.oversampledLimiting = 0;
    soundcards.slot0Delay = 0;

    if (withDevices) {
        c.fmCalibration = 0;
        c.inputTilt = 0;
        c.afterInputTilt = 0;
        c.fmTilt = 0;
        c.scaEnabled[0] = 0;
        c.scaEnabled[1] = 0;
        c.scaDeviceByte = 0;
        soundcards.resetLevels();
        c.scaVolume[0] = 10.0f;
        c.scaVolume[1] = 10.0f;
        c.scaLowpass = 7000.0f;
        // Output latencies too short to play are raised.
        if (soundcards.latency[0] < 0.05f) soundcards.latency[0] = 1.0f;
        if (soundcards.latency[1] < 0.03f) soundcards.latency[1] = 0.08f;
    }

    c.fmCompositeOverdrive = 1.0f;
    c.pollStsEnabled = 0;
}

void ProcessorCore::resetAll(bool withDevices) {
    config.blockExponent = 12;
    // The multiplex stage runs on the workers, the metering stage and the
    // RF analyser on framework B's collect thread: each is reset there,
    // before its next block.  Without a chain nothing runs the multiplex
    // stage.
    if (chain_)
        mpxReset_.post();
    else if (mpx)
        mpx->reset();
    if (coreFeeds_) coreFeeds_->requestStageResets();
    reset_defaults(withDevices);
}

}  // namespace brevant
