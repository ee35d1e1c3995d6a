#include "hosts/console/console_settings.h"

#include "params/registry_ids.h"
#include "presets/preset_application.h"

namespace brevant::console {

namespace {
constexpr int kResetKindPreset = 4;
}

ConsoleSettings::ConsoleSettings(ProcessorCore& core)
    : engine_(core),
      configuration_(Flavour::kConsole, &engine_),
      processing_(&engine_),
      bands_(&engine_),
      layout_(&engine_),
      sections_{&configuration_, &processing_, &bands_, nullptr},
      catalogue_(sections_),
      passes_(sections_, &layout_, &engine_),
      list_(std::make_unique<ParamList>(engine_, catalogue_, &passes_)),
      presetTarget_(core, engine_, engine_, Flavour::kConsole) {}

bool ConsoleSettings::loadSettingsFile(const std::string& name, bool print) {
    list_->resetScope(kScopeAllAudioFm, engine_, kResetKindPreset, true);
    return list_->loadSettings(false, name, kScopeSettingsPart, engine_, print);
}

bool ConsoleSettings::saveSettingsFile(const std::string& name, bool withConfiguration) {
    return list_->saveSettingsLocked(name, withConfiguration ? kScopeSettingsPart : kScopeAllAudioFm, false,
                                     engine_);
}

void ConsoleSettings::applyFactoryPreset(PresetMenu& menu) {
    brevant::applyFactoryPreset(menu, *list_, presetTarget_, menu.categoryGroup[kCategoryGeneric],
                                kStartPreset);
}

void ConsoleSettings::applyMenuPreset(PresetMenu& menu, int32_t group, int32_t entry) {
    brevant::applyMenuPreset(menu, *list_, presetTarget_, group, entry);
}

}  // namespace brevant::console
