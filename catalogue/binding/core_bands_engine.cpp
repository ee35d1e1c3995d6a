#include "catalogue/binding/core_bands_engine.h"

namespace brevant {

Relaxed<uint8_t>& CoreBandsEngine::allBassHighsEffects() {
    return core().config.allBassHighs;
}

// The analysis set's switches 1 and 2 (0 is the post amplifier limit).
Relaxed<uint8_t>* CoreBandsEngine::linkedSpeeds(int32_t which) {
    if (which < 0 || which > 1 || core().analysis == nullptr) return nullptr;
    return &core().analysis->switches[1 + which];
}

Relaxed<uint8_t>* CoreBandsEngine::coreSwitch(BandsSwitch which) {
    CoreConfig& c = core().config;
    switch (which) {
        case BandsSwitch::kPreEmphasizedClipping:
            return &c.preEmphasize;
        case BandsSwitch::kAdvancedClipper:
            return &c.advancedClipper;
        case BandsSwitch::kOversampledLimiting:
            return &c.oversampledLimiting;
        case BandsSwitch::kLowpassBeforeProcessing:
            return &c.filterBeforeProcessing;
        case BandsSwitch::kBandpassFilter:
            return &c.bandpassFilter;
        case BandsSwitch::kPostFilter:
            return &c.postFilterAvoidDc;
        case BandsSwitch::kPostFilterArtifacts:
            return &c.reducePostFilterArtifacts;
        case BandsSwitch::kRmsStyle:
            return &c.rmsStyle;
        case BandsSwitch::kRemoveClipperDc:
            return &c.removeDc;
    }
    return nullptr;
}

Relaxed<float>* CoreBandsEngine::coreLevel(BandsLevel which) {
    CoreConfig& c = core().config;
    switch (which) {
        case BandsLevel::kPreEmphasisTime:
            return &c.emphasisValue;
        case BandsLevel::kExtraLoudness:
            return &c.clipperValue;
    }
    return nullptr;
}

}  // namespace brevant
