// The stand-alone flavour's start steps: the instance's settings file with
// a broken line, the servers started after it, and a second start that
// changes nothing.
#include "app/instance_steps.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "presets/preset_selector.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/frame_state.h"

namespace brevant {
namespace {

using testing::TempDir;

constexpr int32_t kIdPreAmp = 107;     // [Final Limiter] Pre-amp
constexpr int32_t kIdDeclipper = 351;  // [Declipper] Enabled

// Stands in for the servers: start_instance calls it, and it keeps what the pre-amp read at that
// moment. The 0 it begins with is not the 1.2 a test saves, so a start before the settings are
// loaded would show.
class CountingServers : public ServerStarter {
public:
    void startServers(AppInstance& app) override {
        ++starts;
        // The settings are loaded before the servers start.
        if (auto* p = dynamic_cast<PFloat*>(app.params()->find(kIdPreAmp))) preAmpAtStart = p->getValue();
    }
    int starts = 0;
    float preAmpAtStart = 0.0f;
};

// Read in binary, so the CR LF line ends survive and whole files can be compared byte for byte.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every stored value of the list as its text, and the engine's settings
// record, as bytes.
std::string valuesOf(AppInstance& app) {
    std::string out;
    ParamList& list = *app.params();
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        if (p == nullptr) continue;
        for (int j = 0; j < p->storedValueCount(); ++j) {
            const char* key = p->settingsKey(j);
            const char* value = p->valueToText(j);
            out += std::to_string(p->getId()) + ":" + (key ? key : "") + "=" + (value ? value : "") + "\n";
        }
    }
    // The raw record comes last and has a fixed size, so a test can cut it off the end and compare
    // the elements' lines alone.
    const auto* bytes = reinterpret_cast<const char*>(&app.core()->settings);
    out.append(bytes, sizeof app.core()->settings);
    return out;
}

class InstanceStartSteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        ASSERT_TRUE(home.ok());
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    }
    // A new fixture, and with it a new folder, is made for each test, so no settings file carries
    // over from one to the next.
    TempDir home{"instance-steps"};
};

TEST_F(InstanceStartSteps, ABrokenLineLoadsWhatItCanAndTheServersStillStart) {
    std::string ini;
    {
        FlavourSteps steps(Flavour::kStandalone);
        AppInstance app(&steps);
        // The two refer to each other: the instance is built on the steps, and the steps are bound
        // to it before start_instance runs. Declared first, the steps outlive the instance.
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        EXPECT_TRUE(steps.firstStart());
        ini = app.core()->iniPath;
        ASSERT_EQ(ini.rfind(home.path(), 0), 0u) << ini;
        auto* preAmp = dynamic_cast<PFloat*>(app.params()->find(kIdPreAmp));
        auto* declipper = dynamic_cast<PBool*>(app.params()->find(kIdDeclipper));
        ASSERT_NE(preAmp, nullptr);
        ASSERT_NE(declipper, nullptr);
        preAmp->setValue(1.2f);
        declipper->setValue(true);
        // The change is reported by hand, as the values were set on the elements directly; the one
        // save is then counted after the stop.
        steps.settingsChanged();
        app.shutdown();
        EXPECT_EQ(steps.saves(), 1);
    }
    // Junk inside the section that comes later in the file: the keys around
    // it, in both sections, are still read.
    std::string text = readText(ini);
    const size_t a = text.find("[Final Limiter]\r\n"), b = text.find("[Declipper]\r\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // Which section comes first is not assumed. Behind the later header, the keys of one section
    // stand before the junk and those of the other after it.
    const size_t header = std::max(a, b);
    const size_t at = text.find('\n', header) + 1;
    // Three ways to break a line: no equals sign, bytes that are no text in place of a key, and no
    // key before the equals sign.
    text.insert(at, "this line has no equals sign\r\n\x01\x02\xff\xfe=\r\n=no key\r\n");
    {
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out << text;
    }
    CountingServers servers;
    FlavourSteps steps(Flavour::kStandalone, &servers);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    // The file left by the first run makes this a later start, and no start preset is applied over
    // the values it loads.
    EXPECT_FALSE(steps.firstStart());
    EXPECT_FALSE(steps.startPresetApplied());
    EXPECT_EQ(servers.starts, 1);
    EXPECT_FLOAT_EQ(servers.preAmpAtStart, 1.2f);
    EXPECT_FLOAT_EQ(dynamic_cast<PFloat*>(app.params()->find(kIdPreAmp))->getValue(), 1.2f);
    EXPECT_TRUE(dynamic_cast<PBool*>(app.params()->find(kIdDeclipper))->getValue());
    // Nothing changed: the stop writes nothing over the file.
    app.shutdown();
    EXPECT_EQ(steps.saves(), 0);
    // The comparison takes in the junk, so a rewrite that dropped it would show.
    EXPECT_EQ(readText(ini), text);
}

TEST_F(InstanceStartSteps, ASecondStartChangesNothing) {
    CountingServers servers;
    FlavourSteps steps(Flavour::kStandalone, &servers);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    EXPECT_TRUE(steps.startPresetApplied());
    const std::string before = valuesOf(app);
    // The refused start returns false, which speaks of this call and not of the instance:
    // started() stays true.
    EXPECT_FALSE(app.start_instance(HostWindow{}));
    EXPECT_TRUE(app.started());
    EXPECT_EQ(servers.starts, 1);
    // Tested with == inside EXPECT_TRUE, so a failure does not print the raw record's bytes.
    EXPECT_TRUE(valuesOf(app) == before);
    app.shutdown();
}

TEST_F(InstanceStartSteps, AnEarlierFatalMessageOutlivesTheNextInstancesStart) {
    set_last_message("An earlier instance failed");
    flag_fatal_error();
    {
        FlavourSteps steps(Flavour::kStandalone);
        AppInstance app(&steps);
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        app.shutdown();
    }
    EXPECT_EQ(last_message(), "An earlier instance failed");
    EXPECT_TRUE(error_state().fatalError.load());
    EXPECT_TRUE(error_state().messagePending.load());
    // The error state belongs to the process; left set, it would reach the tests that run after
    // this one.
    reset_error_state();
}

class FailingServers : public ServerStarter {
public:
    void startServers(AppInstance&) override { throw std::runtime_error("no port"); }
};

TEST_F(InstanceStartSteps, PluginInterfaceIsSetUpAtTheStartAndReleasedAtTheStop) {
    FlavourSteps steps(Flavour::kPlugin);
    EXPECT_EQ(steps.gui(), nullptr);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ASSERT_NE(steps.gui(), nullptr);
    EXPECT_EQ(steps.gui()->skin.skinIndex, 0);
    // The frame buffer is made with the windows (none without a display).
    if (steps.windows() == nullptr) {
        EXPECT_EQ(steps.gui()->frameBuffer(), nullptr);
    } else {
        EXPECT_EQ(steps.gui()->width(), 1152);
        EXPECT_EQ(steps.gui()->height(), 726);
    }
    ui::EditorInterface& editor = steps.editorInterface();
    EXPECT_TRUE(editor.running());
    EXPECT_TRUE(editor.hover().running());
    ASSERT_NE(editor.frame(), nullptr);
    EXPECT_EQ(editor.frame()->areas[ui::kAreaMain].page, 10707);
    app.shutdown();
    EXPECT_EQ(steps.gui(), nullptr);
    EXPECT_FALSE(editor.running());
    EXPECT_FALSE(editor.hover().running());
    EXPECT_EQ(editor.frame(), nullptr);
    EXPECT_EQ(editor.errorCount(), 0);
    // A second release finds nothing to do.
    steps.releaseGui(app);
    EXPECT_EQ(editor.errorCount(), 0);
}

TEST_F(InstanceStartSteps, FailedStartReleasesTheInterface) {
    FailingServers servers;
    FlavourSteps steps(Flavour::kPlugin, &servers);
    AppInstance app(&steps);
    steps.bind(&app);
    // The exception from startServers does not get out of start_instance: it comes back as false,
    // with the interface already released.
    EXPECT_FALSE(app.start_instance(HostWindow{}));
    reset_error_state();
    EXPECT_EQ(steps.gui(), nullptr);
    EXPECT_FALSE(steps.editorInterface().hover().running());
    EXPECT_EQ(steps.presetMenu(), nullptr);
}

TEST_F(InstanceStartSteps, ConsoleFlavourHasNoInterface) {
    FlavourSteps steps(Flavour::kConsole);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    EXPECT_EQ(steps.gui(), nullptr);
    EXPECT_FALSE(steps.editorInterface().running());
    app.shutdown();
}

TEST_F(InstanceStartSteps, PresetChooserTakesItsOptionsFromTheInstancesMenu) {
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    auto* preset = dynamic_cast<PEnum*>(app.params()->find(kPresetElement));
    ASSERT_NE(preset, nullptr);
    // Emptied first, so the options counted below are those the view has just built.
    preset->setOptionCount(0);
    AppEngineView view(app);
    view.buildPresetOptions(*preset);
    EXPECT_GT(preset->optionCount(), 0);
    app.shutdown();
}

// The saved "Preset active" reopens its group at the next start, with the
// preset selected in the list.
TEST_F(InstanceStartSteps, TheSavedPresetIsSelectedInItsOpenGroupAtTheNextStart) {
    {
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        ASSERT_TRUE(app.edits().choosePreset(0x9082));
        steps.settingsChanged();
        app.shutdown();
        // Without this save the second start would have nothing to reopen.
        ASSERT_EQ(steps.saves(), 1);
    }
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    auto* preset = dynamic_cast<PEnum*>(app.params()->find(kPresetElement));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->selectedValue(), 0x9082);
    // Group 1 open: its items listed after its name, none of group 2's.
    bool item = false, other = false;
    // The whole list is searched, as one option of the second group anywhere would mean that it is
    // open as well.
    for (int32_t i = 0; i < preset->optionCount(); ++i) {
        item |= preset->optionValue(i) == 0x9080;
        other |= preset->optionValue(i) == 0x9100;
    }
    EXPECT_TRUE(item);
    EXPECT_FALSE(other);
    app.shutdown();
}

class CountingStore : public EditStoreHook {
public:
    void storeWebEdit() override { ++stores; }
    int stores = 0;
};

// A preset the web picks while the host interface is still being made
// changes nothing then, and applies once the store hook comes, as it does
// at once in an instance that expects no hook.
TEST_F(InstanceStartSteps, APresetChosenBeforeTheStoreHookAppliesWhenItComes) {
    std::string direct;
    {
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        EXPECT_TRUE(app.edits().choosePreset(0x9082));
        direct = valuesOf(app);
        app.shutdown();
    }
    // Not the settings the first instance saved.
    TempDir other{"instance-steps"};
    ASSERT_TRUE(other.ok());
    ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    // Announced before the start, so a choice made before the hook is set is held back instead of
    // applied at once.
    app.edits().expectStoreHook();
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    const std::string before = valuesOf(app);
    // If the two were equal, the checks below could not tell a choice held back from one applied.
    ASSERT_NE(before, direct);
    EXPECT_TRUE(app.edits().choosePreset(0x9082));
    // Asked for with no hook yet, so nothing is stored; the hook set below then counts one store
    // for the choice and this request together.
    app.edits().storeEdit();
    EXPECT_EQ(valuesOf(app), before);
    CountingStore store;
    // The count is read straight after this call, so setStoreHook has to apply and store the
    // choice before it returns.
    app.edits().setStoreHook(&store);
    EXPECT_EQ(store.stores, 1);
    // The elements as the direct choice left them (the engine's record also
    // holds what differs between two instances).
    const std::string after = valuesOf(app);
    const size_t record = sizeof app.core()->settings;
    EXPECT_EQ(after.substr(0, after.size() - record), direct.substr(0, direct.size() - record));
    // The record is compared with the one before the choice instead, which shows that the choice
    // reached the engine as well.
    EXPECT_NE(after.substr(after.size() - record), before.substr(before.size() - record));
    // store is destroyed before app, being declared later, so the hook is taken back while it
    // still exists.
    app.edits().setStoreHook(nullptr);
    app.shutdown();
}

}  // namespace
}  // namespace brevant
