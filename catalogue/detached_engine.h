// An engine without a processing chain: the stage settings record and the
// core's own working values with their construction values, displays without
// data.  Used by the developer tools, the benchmarks and the tests until
// (and besides) the processor core.
#pragma once

#include <atomic>
#include <memory>

#include "catalogue/processing_engine.h"
#include "params/registry_services.h"

namespace brevant {

class DetachedEngine : public RegistryCore, public ProcessingEngine {
public:
    DetachedEngine() : settings_(std::make_unique<StageSettings>()) {}
    virtual ~DetachedEngine() = default;

    StageSettings& stageSettings() override { return *settings_; }
    Relaxed<float>& relativeNonFmLoudness() override { return relativeNonFmLoudness_; }
    Relaxed<float>& preAmplifier() override { return preAmplifier_; }
    Relaxed<float>& postAmplifier() override { return postAmplifier_; }
    Relaxed<uint8_t>& afterDeclipper() override { return afterDeclipper_; }
    Relaxed<uint8_t>& phaseRotationEarly() override { return phaseRotationEarly_; }
    Relaxed<uint8_t>& allPhaseEffects() override { return allPhaseEffects_; }
    Relaxed<uint8_t>& stereoEnhancements() override { return stereoEnhancements_; }
    Relaxed<uint8_t>& postAmplifierLimit() override { return postAmplifierLimit_; }
    uint8_t deprecatedShown() const override { return deprecatedShown_; }
    float vezoRuvaHighpass() const override { return vezoRuvaHighpass_.load(); }
    bool chainTwoOutputs() const override { return chainTwoOutputs_.load(); }
    void updateAgcCoefficient() override { agcCoefficientUpdates.fetch_add(1); }

    void setDeprecatedShown(bool on) { deprecatedShown_ = on ? 1 : 0; }
    // What a chain would report; no chain runs here.
    void setVezoRuvaHighpass(float hz) { vezoRuvaHighpass_.store(hz); }
    void setChainTwoOutputs(bool on) { chainTwoOutputs_.store(on); }
    // The CPUs a registry built next sees as the process's (0: the real ones).
    uint64_t processCpus() const override {
        return processCpus_ != 0 ? processCpus_ : RegistryCore::processCpus();
    }
    void setProcessCpus(uint64_t cpus) { processCpus_ = cpus; }
    std::atomic<int> agcCoefficientUpdates{0};

private:
    std::unique_ptr<StageSettings> settings_;
    // Construction values of the core (its reset and its processing switches).
    Relaxed<float> relativeNonFmLoudness_{1.0f};
    Relaxed<float> preAmplifier_{1.0f};
    Relaxed<float> postAmplifier_{1.0f};
    Relaxed<uint8_t> afterDeclipper_{0};
    Relaxed<uint8_t> phaseRotationEarly_{1};
    Relaxed<uint8_t> allPhaseEffects_{1};
    Relaxed<uint8_t> stereoEnhancements_{1};
    Relaxed<uint8_t> postAmplifierLimit_{1};
    uint8_t deprecatedShown_ = 0;
    std::atomic<float> vezoRuvaHighpass_{0.0f};
    std::atomic<bool> chainTwoOutputs_{false};
    uint64_t processCpus_ = 0;
};

}  // namespace brevant
