// What the processing section of the catalogue needs of the engine core: the
// stage settings record, the core's own working values that this section's
// settings write, the display data of the chain's stages and the history
// set, and the AGC coefficient step of the store pass.
//
// An adapter over the processor core implements it (core_engine.h); the
// catalogue sections and the passes are given it, or find it as the
// RegistryCore they are handed.  Display getters return null while the
// object they name is not built: the display then shows its empty state.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/settings/stage_settings.h"
#include "params/display_sources.h"
#include "params/level_history.h"
#include "params/registry_services.h"
#include "platform/threads/relaxed.h"

namespace brevant {

// The history arrays of the engine's history set that this section's meters
// show, with the number of records of each.
enum class HistoryArray : uint8_t {
    kNone = 0,
    kDeclipperLevels,    // 2: left, right
    kNoiseGateBands,     // 14: two per band 1-7
    kHoleFillerMpeg,     // 2: the two MPEG detection values
    kRavodudBands,       // 18: records b and 9 + b for band b + 1
    kAgcLevelsA,         // 2 (10635)
    kAgcLevelsB,         // 2 (10641)
    kAgcBands,           // 6: two per AGC band
    kBassAgcLevels,      // 2
    kCompressorDigital,  // 2: the Compressor stage
    kCompressorAnalog,   // 2: the Compressor2 stage
    kStereoLevels,       // 3: stereo boost and the two image amplifiers
    kStereoExtra,        // 6
    kRurStereoLevels,    // 2
};

int32_t historyArraySize(HistoryArray a);

// The declipper wrapper's display snapshot: the new-data byte the displays
// take, the sample count and the float arrays of each channel.
struct DeclipSnapshot {
    std::atomic<uint8_t>* newData = nullptr;
    const std::atomic<int32_t>* sampleCount = nullptr;
    const float* input[2] = {};
    const float* output[2] = {};
    const float* clipMarks[2] = {};
    const float* analysis[2][3] = {};  // A, B, C in the order the snapshot stores them
};

class ProcessingEngine {
public:
    virtual StageSettings& stageSettings() = 0;

    // Working values of the core itself.
    virtual Relaxed<float>& relativeNonFmLoudness() = 0;  // "Relative loudness for non-FM"
    virtual Relaxed<float>& preAmplifier() = 0;           // "Pre amplifier"
    virtual Relaxed<float>& postAmplifier() = 0;          // "Post amplifier"
    virtual Relaxed<uint8_t>& afterDeclipper() = 0;  // PNR "After declipper": dehummer after the declipper
    virtual Relaxed<uint8_t>& phaseRotationEarly() = 0;  // "As early as possible" ("At start of processing")
    virtual Relaxed<uint8_t>& allPhaseEffects() = 0;     // "All Phase effects Enabled"
    virtual Relaxed<uint8_t>& stereoEnhancements() = 0;  // "Stereo" / "Enabled": all stereo processing
    // "Post amplifier - Limit at 0 dB": a byte of the AnalysisSet.
    virtual Relaxed<uint8_t>& postAmplifierLimit() = 0;
    // The engine byte of configuration setting 3952 "Force display deprecated settings".
    virtual uint8_t deprecatedShown() const = 0;
    // The input high-pass frequency the chain's bass harmonics step last
    // received (0: that high-pass does not run, or no chain).
    virtual float vezoRuvaHighpass() const { return 0.0f; }
    // Whether the chain's last block ran two output passes (false: no chain).
    virtual bool chainTwoOutputs() const { return false; }

    // Recomputes the coefficient the multiband AGC stages take from the
    // values just stored (the store pass calls it when the list asks).
    virtual void updateAgcCoefficient() = 0;
    // After every store pass (list mutex held): the curves displays draw
    // from the values just stored are recomputed here, by their writer.
    virtual void storeFinished() {}

    // Display data; null while not built.
    virtual LevelHistory* historyRecord(HistoryArray /*array*/, int32_t /*index*/) { return nullptr; }
    virtual const DeclipSnapshot* declipSnapshot() { return nullptr; }
    virtual SpectrumSource* holeFillerSpectrum() { return nullptr; }  // the spectral hole filler of worker 0
    virtual FmHissDisplaySource* fmHissDisplay() { return nullptr; }
    virtual PhaseRotatorDisplay* phaseRotatorDisplay() { return nullptr; }  // the AnalysisSet's rotator
    virtual DisplayChangeSource* stereoDisplay() { return nullptr; }        // the Stereo stage (azimuth)
    virtual BandDisplaySource* ravodudBandDisplay() { return nullptr; }     // Multiband3 of step ND

protected:
    ~ProcessingEngine() = default;
};

// `given` when there is one, else the registry's core when it is a ProcessingEngine.
inline ProcessingEngine* processingEngineOf(ProcessingEngine* given, RegistryCore& core) {
    return given != nullptr ? given : dynamic_cast<ProcessingEngine*>(&core);
}

}  // namespace brevant
