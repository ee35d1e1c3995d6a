// A started plug-in instance (its whole list) over a temporary home.
#pragma once

#include <cstdlib>
#include <string>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"

namespace brevant::ui::testing {

// Points HOME and both XDG directories into a temporary home, links the steps and the app to each
// other, then starts the instance. started is true only when init_fft and start_instance both
// succeed.
struct PluginInstance {
    explicit PluginInstance(const char* name) : home(name), steps(Flavour::kPlugin), app(&steps) {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        steps.bind(&app);
        started = init_fft() && app.start_instance(HostWindow{});
    }
    std::string file(const std::string& name) const { return home / name; }

    // Order counts: app takes the address of steps, and the reverse destruction ends app first and
    // home last.
    brevant::testing::TempDir home;
    FlavourSteps steps;
    AppInstance app;
    bool started = false;
};

}  // namespace brevant::ui::testing
