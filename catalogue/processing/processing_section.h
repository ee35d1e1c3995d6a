// The processing section of the catalogue: the repair and processing pages,
// 1152 elements, created and walked from the page tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/element.h"
#include "catalogue/transfer_passes.h"

namespace brevant {

class ProcessingSection : public CatalogueSection {
public:
    static constexpr int32_t kElementCount = 1152;

    // One position of the section: its descriptor, the band of a repeated
    // row (0 outside rows), the kind actually created and the id.
    struct Step {
        const catalogue::Element* element;
        int32_t band;
        catalogue::Kind kind;
        int32_t id;
        int32_t table;  // index into tables()
    };

    // The section works on `engine`, or, when null, on the RegistryCore it is
    // handed if that is a ProcessingEngine.
    explicit ProcessingSection(ProcessingEngine* engine = nullptr) : engine_(engine) {}

    // Creation: reads the engine's current values as defaults, writes the few
    // derived engine values the pages define.  Without an engine nothing is
    // created (reported).
    void create(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void load(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    void store(ParamList& list, RegistryCore& core, int32_t& position, int32_t& mode) override;
    // The layout rules of the repair and processing blocks, and the noise
    // gate thresholds they derive (written to the stage settings record the
    // store pass writes).
    void relayout(ParamList& list, RegistryCore& core) override;
    // Level-reached flags by the descriptors' minimum modes.
    void modePass(ParamList& list, RegistryCore& core, int32_t mode) override;

    // The flattened creation order (built once, shared by every list).
    static const std::vector<Step>& steps();
    static std::span<const catalogue::Table> tables();

private:
    ProcessingEngine* engine_;
};

namespace catalogue {

// Page tables, in catalogue order, one group per source file.
std::span<const Table> repairTables();      // overview, markers, dehummer
std::span<const Table> declipperTables();   // declipper and its sub-pages
std::span<const Table> restoreTables();     // dequantizer, delossifier, noise removal
std::span<const Table> overviewTables();    // repair end, processing overview
std::span<const Table> ravodudTables();     // Ravodud Urudezor and its band pages
std::span<const Table> phaseAgcTables();    // phase rotation, AGC and General
std::span<const Table> agcTables();         // AGC bands, band links, side chain, power bass, bass AGC
std::span<const Table> compressorTables();  // compressor
std::span<const Table> stereoTables();      // stereo pages and equaliser

}  // namespace catalogue
}  // namespace brevant
