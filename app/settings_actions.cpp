/*
 * Carries out the requests of the Reset, Load and Save lists by passing them to the instance's
 * core, parameter list and preset menu. Core, list and menu may each be missing, and the step then
 * does nothing or returns false. The two preset steps share the flag presetChanged_:
 * refreshPresets hands it to the preset selector, and openPresetList acts only when it is set and
 * clears it by doing so.
 */
#include "app/settings_actions.h"

#include <utility>

#include "app/app_instance.h"
#include "app/instance_edits.h"
#include "core/processor_core.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/param_list.h"
#include "platform/log/error_state.h"
#include "presets/preset_selector.h"

namespace brevant {

RegistryCore& AppSettingsActions::registry() {
    return app_.registry();
}

void AppSettingsActions::clearMultibandHistories(bool) {
    // The chain clears the histories of every multiband stage at once.
    if (ProcessorCore* core = app_.core())
        if (CoreChain* chain = core->chain()) chain->clearMultibandHistories();
}

bool AppSettingsActions::queueCommand(int32_t code) {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->queueCommand(code);
}

bool AppSettingsActions::chooseSettingsFile(bool save, std::string& path) {
    return chooser_ && chooser_(save, path);
}

void AppSettingsActions::refreshPresets() {
    ParamList* list = app_.params();
    PresetMenu* menu = app_.steps().presetMenu();
    auto* chooser = list != nullptr ? dynamic_cast<PEnum*>(list->find(kPresetElement)) : nullptr;
    if (menu == nullptr || chooser == nullptr) return;
    app_.edits().presetSelector().refresh(*list, *menu, *chooser, presetChanged_);
    // "Preset active" goes to the engine with the list.
    list->storeToEngine(app_.registry());
}

void AppSettingsActions::openPresetList() {
    ParamList* list = app_.params();
    PresetMenu* menu = app_.steps().presetMenu();
    auto* chooser = list != nullptr ? dynamic_cast<PEnum*>(list->find(kPresetElement)) : nullptr;
    // The flag is tested last, so an opening without a menu or chooser element leaves it set for
    // the next one.
    if (menu == nullptr || chooser == nullptr || !takePresetChanged()) return;
    const int32_t group = app_.edits().presetSelector().openGroup();
    if (group < 0 || menu->group(group) == nullptr) return;
    // The opened group's newest entry is the active preset again.
    const int32_t value = PresetMenu::entryMenuValue(group, 0);
    // Both elements get the same value before the single store, so the engine receives them
    // together. A list without the active element still moves the chooser.
    if (auto* active = dynamic_cast<PInt*>(list->find(kPresetActiveElement))) active->setValue(value);
    chooser->setValue(value);
    list->storeToEngine(app_.registry());
}

void AppSettingsActions::report(const std::string& text) {
    set_last_message_text(text.c_str());
    flag_error();
}

}  // namespace brevant
