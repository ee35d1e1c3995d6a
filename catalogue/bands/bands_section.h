// The bands section of the catalogue: the bass, highs, multiband, singleband
// and limiting pages, then the settings-end mark, the four end markers of the
// settings scopes and the untranslated captions.  Built from page tables like
// the processing section and walked by the transfer passes in its slot.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/element.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"

namespace brevant {

// Working bytes and floats of the core that bands settings write.
enum class BandsSwitch : uint8_t {
    kPreEmphasizedClipping,    // 278
    kAdvancedClipper,          // 539
    kOversampledLimiting,      // 349
    kLowpassBeforeProcessing,  // 1884
    kBandpassFilter,           // 98
    kPostFilter,               // 407
    kPostFilterArtifacts,      // 408
    kRmsStyle,                 // 287
    kRemoveClipperDc,          // 262
};
enum class BandsLevel : uint8_t {
    kPreEmphasisTime,  // 279, microseconds
    kExtraLoudness,    // 8 minus 1
};
// History records of the bands displays, two per pair (left, right) unless noted.
enum class BandsHistory : uint8_t {
    kBassBoost,          // 10261
    kSinglebandDigital,  // 10446: the singleband Compressor stage
    kSinglebandAnalog,   // 10763: the singleband Compressor2 stage
    kClassicSingleband,  // 10279
    kAdvancedClipper,    // 10034
    kClipperBass,        // 10276
    kClipperDeesser,     // 10277: one record
};

// What the bands section needs of the engine beyond ProcessingEngine; an
// engine without it leaves these elements unbound.
class BandsEngine {
public:
    virtual Relaxed<uint8_t>* coreSwitch(BandsSwitch /*which*/) { return nullptr; }
    virtual Relaxed<float>* coreLevel(BandsLevel /*which*/) { return nullptr; }
    virtual LevelHistory* bandsHistory(BandsHistory /*which*/, int32_t /*index*/) { return nullptr; }
    // The chain's own Zodudiro Vevad stage (input spectrum channel 0, output 1).
    virtual SpectrumSource* absoluteHighsSpectrum() { return nullptr; }
    // The first channel part of worker 0's clipper.
    virtual DisplayChangeSource* preclipDisplay() { return nullptr; }

    // "All bass/highs effects Enabled": a working value of the core itself.
    virtual Relaxed<uint8_t>& allBassHighsEffects() = 0;
    // The band display of multiband compressor `block` (0 main, 1 second); null while not built.
    virtual BandDisplaySource* multibandBandDisplay(int32_t /*block*/) { return nullptr; }
    // "Attack speeds linked" (0) and "Decay speeds linked" (1): bytes of the analysis set.
    virtual Relaxed<uint8_t>* linkedSpeeds(int32_t /*which*/) { return nullptr; }

protected:
    ~BandsEngine() = default;
};

class BandsSection : public CatalogueSection {
public:
    using Step = ProcessingSection::Step;
    static constexpr int32_t kEndMarkerCount = 4;

    explicit BandsSection(ProcessingEngine* engine = nullptr) : engine_(engine) {}

    void create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    // The layout rules of the bands pages; the coupling rows, gate levels
    // and curve gain they derive go to the stage settings record.
    void relayout(ParamList& list, RegistryCore& core) override;
    // Level-reached flags by the descriptors' minimum modes; the burst
    // protection columns widen with the mode.
    void modePass(ParamList& list, RegistryCore& core, int32_t mode) override;

    // Page elements, then the four end markers (the last kEndMarkerCount steps).
    static const std::vector<Step>& steps();
    static std::span<const catalogue::Table> tables();

private:
    ProcessingEngine* engine_;
};

namespace catalogue {

std::span<const Table> vezoRuvaTables();      // Vezo Ruva
std::span<const Table> mb3MainTables();       // Multiband Compressor, Quick overview
std::span<const Table> mb3DynamicsTables();   // Speeds, Levels, Behavior, Burst protection
std::span<const Table> mb3ShapeTables();      // Attack, Release, Release Gate
std::span<const Table> mb3SoundTables();      // Levels, Limiters, Sound
std::span<const Table> mb3CouplingTables();   // Bands, Spectral Balance, Band coupling
std::span<const Table> mb3DetectionTables();  // Detection, Non-standard tweaks
std::span<const Table> oldMultibandTables();  // Old Multiband Compressor and its Bands
std::span<const Table> mb5MainTables();       // Multiband 2, Quick overview
std::span<const Table> mb5DynamicsTables();   // Multiband 2 Attack, Release, Release Gate, Levels
std::span<const Table>
mb5RestTables();                       // Multiband 2 Limiters, Sound, Bands, Spectral Balance, Band coupling
std::span<const Table> highsTables();  // Zodudiro Vevad, Bandpass, Bass Boost
std::span<const Table> singlebandTables();  // Singleband Compressor, Side chain, Classic Singleband
std::span<const Table> clipperTables();     // Limiting & Clipping, Simple and Advanced Clipper
std::span<const Table> clipperSubTables();  // the Advanced Clipper's level-3 pages
std::span<const Table> bandsEndTables();    // the end markers

}  // namespace catalogue
}  // namespace brevant
