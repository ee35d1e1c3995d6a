// The window commands' effects on an application instance: the close
// warning's answers end the program through its close handler, the
// language export goes to the program's folder, the after-event checks
// follow the engine's states, the dehummer restart reaches the stage's
// record, and the preset chooser selects the active
// preset once after an import.
#include "app/window_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/instance_steps.h"
#include "app/settings_actions.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "dsp/restoration/pnr.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "platform/threads/relaxed_field.h"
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
}

HostSettings plain() {
    HostSettings s;
    s.latencyExponent = 11;
    s.threads = 1;
    return s;
}

// The after-event checks on the engine's own states, each made and undone
// as the engine makes it: the dehummer's data written back by its stage,
// the settings loader's preset upgrade, the settings application's
// published copy (the output rate under the stereo and RDS encoders, the
// reduced-rate geometry under the declipper) and the chain's de-emphasis.
TEST(InstanceMessages, TheAfterEventChecksFollowTheEnginesStates) {
    PluginInstance instance("engine-checks");
    ASSERT_TRUE(instance.started);
    ui::InstanceWindows windows;  // none made
    InstanceMessages messages(instance.app, instance.steps, windows,
                              *instance.steps.editorInterface().frame());
    ParamList& list = *instance.app.params();
    ProcessorCore& core = *instance.app.core();
    ASSERT_NE(core.chain(), nullptr);
    HostInterface host(core);
    PnrSettings& pnr = core.settings.noiseRemover;
    {
        ListLock lock(list.listMutex());
        auto* declipper = dynamic_cast<PBool*>(list.find(351));
        ASSERT_NE(declipper, nullptr);
        declipper->setValue(true);
    }
    const auto apply = [&](const HostSettings& s, int rate) {
        host.publishSettings(s);
        host.applySettings(static_cast<float>(rate));
    };
    // Blocks until the chain's de-emphasis is the one asked for (or 20 s).
    const auto runUntil = [&](const HostSettings& s, bool nonPhaseLinear) {
        host.publishSettings(s);
        std::vector<float> in(1024, 0.0f), out(in.size());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (core.chain()->nonPhaseLinearDeemphasis() != nonPhaseLinear &&
               std::chrono::steady_clock::now() < end)
            host.Modify_samples(in.data(), out.data(), 512, 32, 2, 48000);
    };
    HostSettings stereo = plain(), rds = plain(), ignoring = plain(), deemphasis = plain();
    stereo.fmOn = rds.fmOn = deemphasis.fmOn = true;
    stereo.stereoEncoder = true;
    rds.rdsEncoder = true;
    ignoring.ignoreHighs = true;
    deemphasis.fmPreemphasis = true;
    deemphasis.fmPreemphasisTime = 0;
    deemphasis.nonPhaseLinearDeemphasis = true;
    HostSettings phaseLinear = deemphasis;
    phaseLinear.nonPhaseLinearDeemphasis = false;
    struct Case {
        const char* name;
        int32_t warning;
        std::function<void(bool)> make;
    } const cases[] = {
        {"dehummer data of other settings", 10706,
         [&](bool on) {
             relaxedStore(pnr.profileReady, true);
             relaxedStore(pnr.profiles[0].geometryMatches, !on);
         }},
        {"preset upgraded", 10758, [&](bool on) { instance.app.registry().setUpgradeWarning(on); }},
        {"stereo at 48 kHz, then at 192 kHz", 10887, [&](bool on) { apply(stereo, on ? 48000 : 192000); }},
        {"RDS at 44.1 kHz, then off", 10887, [&](bool on) { apply(on ? rds : plain(), 44100); }},
        {"high frequencies ignored, then not", 10888,
         [&](bool on) { apply(on ? ignoring : plain(), 44100); }},
        {"non-phase-linear de-emphasis, then linear", 10894,
         [&](bool on) { runUntil(on ? deemphasis : phaseLinear, on); }},
    };
    const auto shown = [&](int32_t id) {
        ListLock lock(list.listMutex());
        return list.find(id)->isEnabled();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AfterEventChecks checks;
        const auto check = [&] {
            ui::EngineChecks e;
            messages.engineChecks(e);
            ListLock lock(list.listMutex());
            checks.before(list);
            (void)checks.run(list, e);
        };
        c.make(false);
        check();
        EXPECT_FALSE(shown(c.warning));
        c.make(true);
        check();
        EXPECT_TRUE(shown(c.warning));
        c.make(false);
        check();
        EXPECT_FALSE(shown(c.warning));
    }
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
