// What the Reset, Load and Save lists of an instance's window act through:
// the instance's registry, the chain's multiband histories, the pending
// commands, the file dialog and the preset chooser.  Window thread.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/window/settings_menus.h"

namespace brevant {

class AppInstance;

class AppSettingsActions final : public ui::SettingsActionHost {
public:
    // The file dialog: the mode (true: save) and the path chosen; false
    // when cancelled.
    using Chooser = std::function<bool(bool save, std::string& path)>;

    explicit AppSettingsActions(AppInstance& app) : app_(app) {}

    RegistryCore& registry() override;
    void clearMultibandHistories(bool both) override;
    bool queueCommand(int32_t code) override;
    bool chooseSettingsFile(bool save, std::string& path) override;
    void refreshPresets() override;
    void openPresetList() override;
    void report(const std::string& text) override;

    // None: every dialog is cancelled.
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // The preset chooser selects the active preset the next time it opens.
    bool takePresetChanged() { return std::exchange(presetChanged_, false); }

private:
    AppInstance& app_;
    Chooser chooser_;
    bool presetChanged_ = false;
};

}  // namespace brevant
