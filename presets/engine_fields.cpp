/*
 * Turns an element id into the engine field behind it, then reads or writes that field. One id
 * table per flavour is built from the steps of the configuration, processing and bands sections
 * and not changed afterwards; locate looks the id up there and asks the element's binding for the
 * field. The setters share write, which puts a pull from the core before a configuration value's
 * change and a push after it.
 */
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
    // Pointed to, not owned: the tables last until the program ends, so the element must too.
    const catalogue::Element* element;
    int32_t band;
    bool configuration;  // a configuration value: the core may hold it (pull / push)
};
using BindingMap = std::unordered_map<int32_t, Binding>;

constexpr int32_t kExtraLoudnessId = 8;

void addSteps(BindingMap& map, const std::vector<ProcessingSection::Step>& steps) {
    // Copies and steps without a binding get no entry. emplace keeps the first entry of a repeated
    // id, so a later step with that id changes nothing.
    for (const auto& s : steps)
        if (s.element != nullptr && s.element->bind.locate != nullptr && s.kind != catalogue::Kind::kCopy)
            map.emplace(s.id, Binding{s.element, s.band, false});
}

BindingMap buildMap(Flavour flavour) {
    BindingMap map;
    for (const auto& s : ConfigurationSection::steps(flavour))
        if (s.element != nullptr && s.element->bind.locate != nullptr && s.kind != catalogue::Kind::kCopy)
            map.emplace(s.id, Binding{s.element, s.band, true});
    // Configuration steps are entered first, so an id that another section repeats keeps its
    // configuration mark, and with it the pull and push in write.
    addSteps(map, ProcessingSection::steps());
    addSteps(map, BandsSection::steps());
    return map;
}

const BindingMap& mapFor(Flavour flavour) {
    // All three tables are built on the first call, whichever flavour asks; static initialisation
    // runs once even when several threads arrive together.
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

template <class Write>
bool EngineFields::write(int32_t id, Write&& w) {
    const BindingMap& map = mapFor(flavour_);
    const auto it = map.find(id);
    auto* configuration =
        it != map.end() && it->second.configuration ? dynamic_cast<ConfigurationEngine*>(&engine_) : nullptr;
    // A configuration value the core keeps goes through the value record.
    if (configuration != nullptr) configuration->pullConfiguration();
    const FieldRef f = locate(id);
    const bool done = found(f, id) && w(f);
    // The push follows a refused write as well.
    if (configuration != nullptr) configuration->pushConfiguration();
    return done;
}

bool EngineFields::setSwitch(int32_t id, bool on) {
    return write(id, [&](FieldRef f) {
        catalogue::writeSwitch(f, on);
        return true;
    });
}

bool EngineFields::setFloat(int32_t id, float v) {
    return write(id, [&](FieldRef f) {
        // A field of another type is refused with false; only a missing field is recorded in the
        // assertion log.
        if (!catalogue::isFloatField(f)) return false;
        catalogue::writeFloat(f, v);
        return true;
    });
}

bool EngineFields::setInt(int32_t id, int32_t v) {
    return write(id, [&](FieldRef f) {
        if (f.type != FieldType::kInt32) return false;
        catalogue::writeInt(f, v);
        return true;
    });
}

bool EngineFields::getSwitch(int32_t id) const {
    // The getters do not pull first, so a configuration value is read as the engine's field holds
    // it at that moment.
    return catalogue::readSwitch(locate(id));
}
float EngineFields::getFloat(int32_t id) const {
    return catalogue::readFloat(locate(id));
}
int32_t EngineFields::getInt(int32_t id) const {
    return catalogue::readInt(locate(id));
}

}  // namespace brevant
