// Direct writes into the engine field of an element, found by id through
// the catalogue's bindings (processing, bands and configuration sections).
// Writes are relaxed atomic stores, as the store pass makes them; a
// configuration value reaches the core through the engine's value record.
#pragma once

#include <cstdint>

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/element.h"
#include "catalogue/processing_engine.h"

namespace brevant {

class EngineFields {
public:
    EngineFields(ProcessingEngine& engine, Flavour flavour) : engine_(engine), flavour_(flavour) {}

    catalogue::FieldRef locate(int32_t id) const;
    // False (and recorded in the assertion log) when the id has no field.
    bool setSwitch(int32_t id, bool on);
    bool setFloat(int32_t id, float v);
    bool setInt(int32_t id, int32_t v);

    bool getSwitch(int32_t id) const;
    float getFloat(int32_t id) const;
    int32_t getInt(int32_t id) const;

private:
    template <class Write>
    bool write(int32_t id, Write&& w);

    ProcessingEngine& engine_;
    Flavour flavour_;
};

}  // namespace brevant
