// A real processor core with the console's catalogue and one temporary
// preset menu, for the preset tests.
#pragma once

#include <memory>

#include "core/processor_core.h"
#include "hosts/console/console_settings.h"
#include "params/params.h"
#include "presets/binding/core_preset_target.h"
#include "presets/preset_menu.h"

namespace brevant::testing {

struct PresetRig {
    explicit PresetRig(bool withRecent = false)
        : core(ProcessorCore::create()),
          settings(std::make_unique<console::ConsoleSettings>(*core)),
          target(*core, settings->engine(), settings->engine(), Flavour::kConsole),
          menu(withRecent) {}

    ParamList& list() { return settings->list(); }
    template <class T>
    T* get(int32_t id) {
        return dynamic_cast<T*>(list().find(id));
    }
    // Runs `body` with the list as the setters' target.
    template <class F>
    void withList(F body) {
        menu.currentList = &list();
        body();
        menu.currentList = nullptr;
    }

    CorePtr core;
    std::unique_ptr<console::ConsoleSettings> settings;
    CorePresetTarget target;
    PresetMenu menu;
};

}  // namespace brevant::testing
