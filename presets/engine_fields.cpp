#include "presets/engine_fields.h"

#include <string>
#include <unordered_map>

#include "catalogue/bands/bands_section.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/section_steps.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

using catalogue::FieldRef;
using catalogue::FieldType;

struct Binding {
    const catalogue::Element* element;
    int32_t band;
};
using BindingMap = std::unordered_map<int32_t, Binding>;

constexpr int32_t kExtraLoudnessId = 8;

void addSteps(BindingMap& map, const std::vector<ProcessingSection::Step>& steps) {
    for (const auto& s : steps)
        if (s.element != nullptr && s.element->bind.locate != nullptr && s.kind != catalogue::Kind::kCopy)
            map.emplace(s.id, Binding{s.element, s.band});
}

BindingMap buildMap(Flavour flavour) {
    BindingMap map;
    for (const auto& s : ConfigurationSection::steps(flavour))
        if (s.element != nullptr && s.element->bind.locate != nullptr && s.kind != catalogue::Kind::kCopy)
            map.emplace(s.id, Binding{s.element, s.band});
    addSteps(map, ProcessingSection::steps());
    addSteps(map, BandsSection::steps());
    return map;
}

const BindingMap& mapFor(Flavour flavour) {
    static const BindingMap console = buildMap(Flavour::kConsole);
    static const BindingMap plugin = buildMap(Flavour::kPlugin);
    static const BindingMap standalone = buildMap(Flavour::kStandalone);
    switch (flavour) {
        case Flavour::kPlugin:
            return plugin;
        case Flavour::kStandalone:
            return standalone;
        default:
            return console;
    }
}

bool found(const FieldRef& f, int32_t id) {
    (void)id;
    assertLog(f.type != FieldType::kNone, "preset fix-up: element without an engine field");
    return f.type != FieldType::kNone;
}

}  // namespace

FieldRef EngineFields::locate(int32_t id) const {
    // The extra loudness has no plain binding: its engine field is the
    // core's level, which holds the clipper drive minus 1.
    if (id == kExtraLoudnessId) {
        auto* bands = dynamic_cast<BandsEngine*>(&engine_);
        Relaxed<float>* level = bands != nullptr ? bands->coreLevel(BandsLevel::kExtraLoudness) : nullptr;
        return level != nullptr ? FieldRef{FieldType::kCoreFloat, level} : FieldRef{};
    }
    const BindingMap& map = mapFor(flavour_);
    const auto it = map.find(id);
    if (it == map.end()) return {};
    return it->second.element->bind.locate(engine_, it->second.band);
}

bool EngineFields::setSwitch(int32_t id, bool on) {
    const FieldRef f = locate(id);
    if (!found(f, id)) return false;
    catalogue::writeSwitch(f, on);
    return true;
}

bool EngineFields::setFloat(int32_t id, float v) {
    const FieldRef f = locate(id);
    if (!found(f, id) || !catalogue::isFloatField(f)) return false;
    catalogue::writeFloat(f, v);
    return true;
}

bool EngineFields::setInt(int32_t id, int32_t v) {
    const FieldRef f = locate(id);
    if (!found(f, id) || f.type != FieldType::kInt32) return false;
    catalogue::writeInt(f, v);
    return true;
}

bool EngineFields::getSwitch(int32_t id) const {
    return catalogue::readSwitch(locate(id));
}
float EngineFields::getFloat(int32_t id) const {
    return catalogue::readFloat(locate(id));
}
int32_t EngineFields::getInt(int32_t id) const {
    return catalogue::readInt(locate(id));
}

}  // namespace brevant
