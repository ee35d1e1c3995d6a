// The window commands' effects on an application instance: the close
// warning's answers end the program through its close handler, the
// language export goes to the program's folder, the after-event checks
// read the settings loader's preset-upgrade flag, the dehummer restart
// reaches the stage's record, and the preset chooser selects the active
// preset once after an import.
#include "app/window_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "app/instance_steps.h"
#include "app/settings_actions.h"
#include "core/processor_core.h"
#include "dsp/restoration/pnr.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "presets/preset_selector.h"
#include "tests/ui/window/plugin_instance.h"
#include "ui/window/commands.h"
#include "ui/window/instance_windows.h"
#include "ui/window/settings_menus.h"

namespace brevant {
namespace {

using ui::testing::PluginInstance;

constexpr int32_t kCloseAnswer = 2591;

bool on(ParamList& list, int32_t id) {
    const auto* p = dynamic_cast<const PBool*>(list.find(id));
    return p != nullptr && p->getValue();
}

TEST(InstanceMessages, CommandsReachTheInstance) {
    PluginInstance instance("window-messages");
    ASSERT_TRUE(instance.started);
    ASSERT_NE(instance.steps.editorInterface().frame(), nullptr);
    int closes = 0;
    instance.steps.setCloseHandler([&] { ++closes; });
    ui::InstanceWindows windows;  // none made
    InstanceMessages messages(instance.app, instance.steps, windows,
                              *instance.steps.editorInterface().frame());
    ParamList& list = *instance.app.params();

    // YES once: the program ends, the answer is not kept; the remembering
    // button: ends, kept.
    const struct {
        int32_t code;
        bool kept;
    } closeRows[] = {{ui::kCommandClose, false}, {ui::kCommandCloseRemember, true}};
    for (const auto& r : closeRows) {
        const int before = closes;
        EXPECT_TRUE(ui::run_window_command(r.code, list, messages));
        EXPECT_EQ(closes, before + 1) << r.code;
        ListLock lock(list.listMutex());
        EXPECT_EQ(on(list, kCloseAnswer), r.kept) << r.code;
    }

    // The language file in the program's folder, where the language list
    // finds its files.
    const std::string folder = instance.app.registry().moduleFolder();
    ASSERT_FALSE(folder.empty());
    const std::string exported = folder + "/Export.bvx";
    ::unlink(exported.c_str());
    EXPECT_TRUE(ui::run_window_command(ui::kCommandExportLanguage, list, messages));
    EXPECT_EQ(::access(exported.c_str(), F_OK), 0) << exported;
    EXPECT_NE(::access(instance.file("Export.bvx").c_str(), F_OK), 0);
    ::unlink(exported.c_str());

    // The dehummer's analysis starts again: both slots' restart requests in
    // the record the chain's stage reads at its next block, the analysis
    // no longer valid.
    PnrSettings& pnr = instance.app.core()->settings.noiseRemover;
    ASSERT_NE(instance.app.core()->chain(), nullptr);
    ASSERT_NE(instance.app.core()->chain()->noiseRemover(), nullptr);
    EXPECT_EQ(instance.app.core()->chain()->noiseRemover()->live, &pnr);
    pnr.restartRequest = {0, 0};
    pnr.profileReady = true;
    EXPECT_TRUE(ui::run_window_command(ui::kCommandDehummerRestart, list, messages));
    EXPECT_EQ(pnr.restartRequest, (std::array<uint8_t, 2>{1, 1}));
    EXPECT_FALSE(pnr.profileReady);

    ui::EngineChecks checks;
    messages.engineChecks(checks);
    EXPECT_FALSE(checks.presetUpgraded);
    instance.app.registry().setUpgradeWarning(true);
    messages.engineChecks(checks);
    EXPECT_TRUE(checks.presetUpgraded);
}

// After an import the chooser's next open selects the imported file's
// entry (and "Preset active"); the open after that leaves the selection.
TEST(InstanceMessages, ThePresetChooserSelectsTheImportOnceAtItsNextOpen) {
    PluginInstance instance("preset-open");
    ASSERT_TRUE(instance.started);
    ParamList& list = *instance.app.params();
    AppSettingsActions actions(instance.app);
    const std::string path = instance.file("station.bvp");
    actions.setChooser([&](bool, std::string& chosen) {
        chosen = path;
        return true;
    });
    ListLock lock(list.listMutex());
    ASSERT_TRUE(ui::export_settings_file(list, actions, ui::kScopeEverything));
    (void)actions.takePresetChanged();
    ASSERT_TRUE(ui::import_settings_file(list, actions, ui::kScopeEverything));
    auto* chooser = dynamic_cast<PEnum*>(list.find(kPresetElement));
    auto* active = dynamic_cast<PInt*>(list.find(kPresetActiveElement));
    ASSERT_TRUE(chooser != nullptr && active != nullptr);
    const int64_t imported = active->getValue();
    ASSERT_GE(imported, 0x9000);
    chooser->setValue(-1);
    active->setValue(0);
    const int32_t cleared = chooser->selectedValue();
    ASSERT_NE(cleared, imported);
    actions.openPresetList();
    EXPECT_EQ(chooser->selectedValue(), imported);
    EXPECT_EQ(active->getValue(), imported);
    EXPECT_EQ(instance.app.core()->config.activePreset.load(), imported);
    chooser->setValue(-1);
    actions.openPresetList();
    EXPECT_EQ(chooser->selectedValue(), cleared);
}

}  // namespace
}  // namespace brevant
