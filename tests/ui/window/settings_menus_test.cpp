// The Reset, Load and Save lists over the plug-in's whole list: the section
// menus by page, the reset, the import and export of a section with their
// failures, and the preset chooser's refresh after a file.
#include "ui/window/settings_menus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "platform/fft/fft.h"
#include "presets/preset_selector.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/window/plugin_instance.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/window/actions.h"

namespace brevant::ui {
namespace {

using testing::PluginInstance;

// Runs the menu, reset, import and export functions against a real plug-in instance, with a fake
// host that answers the file dialog and records what it is asked to do. A test sets the host's
// answer, calls the function, then reads the parameter list, the written files and the host's
// counters. The instance is shared by the whole suite and its values carry over from test to test,
// so a test first brings the list to the state it needs. The host is new for each test, so its
// counters start at zero.
constexpr int32_t kAgcScope = 10212;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Host : public SettingsActionHost {
public:
    explicit Host(AppInstance& app) : app_(app) {}
    RegistryCore& registry() override { return app_.registry(); }
    // The first counter rises on each call and the second only when both stages are asked for, so
    // the difference tells an import's clear from a reset's.
    void clearMultibandHistories(bool both) override {
        ++clears[0];
        if (both) ++clears[1];
    }
    bool queueCommand(int32_t code) override {
        commands.push_back(code);
        return true;
    }
    // Stands in for the file dialog: answer false is a cancel, which leaves path as it was. The
    // flag that comes first is ignored, so one chosen path serves import and export alike.
    bool chooseSettingsFile(bool, std::string& path) override {
        if (!answer) return false;
        path = chosen;
        return true;
    }
    // Uses the instance's own preset menu and a real selector, so the tests see the chooser as a
    // file action leaves it. Without a chooser or a menu nothing is refreshed and presetChanged
    // keeps its value.
    void refreshPresets() override {
        ParamList& list = *app_.params();
        auto* chooser = dynamic_cast<PEnum*>(list.find(kPresetElement));
        PresetMenu* menu = app_.steps().presetMenu();
        if (chooser != nullptr && menu != nullptr) selector.refresh(list, *menu, *chooser, presetChanged);
    }
    void report(const std::string& text) override { reports.push_back(text); }

    std::string chosen;
    bool answer = true;
    int clears[2] = {0, 0};
    std::vector<int32_t> commands;
    std::vector<std::string> reports;
    PresetSelector selector;
    bool presetChanged = false;

private:
    // Held by reference: the instance must outlive the host. The fixture keeps to this, as host_
    // goes with each test and the instance after the last one.
    AppInstance& app_;
};

class SettingsMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { instance_ = new PluginInstance("settings-menus"); }
    static void TearDownTestSuite() {
        delete instance_;
        instance_ = nullptr;
    }
    // A failed assertion here makes GoogleTest skip the test body, so the tests use host_ and the
    // list without checking them.
    void SetUp() override {
        ASSERT_TRUE(instance_->started);
        host_ = std::make_unique<Host>(instance_->app);
    }
    ParamList& list() { return *instance_->app.params(); }
    std::string file(const std::string& name) { return instance_->home / name; }
    // The buffer starts zeroed, so a missing slot reads as an empty string and a comparison with a
    // path fails instead of crashing.
    std::string recentHead() {
        auto* slot = dynamic_cast<PString*>(list().find(kRecentFileElement));
        char text[kRecentSlotChars] = {};
        if (slot != nullptr) slot->copyText(text, kRecentSlotChars);
        return text;
    }
    bool exportTo(const std::string& path, int32_t scope) {
        host_->chosen = path;
        return export_settings_file(list(), *host_, scope);
    }

    static PluginInstance* instance_;
    std::unique_ptr<Host> host_;
};
PluginInstance* SettingsMenus::instance_ = nullptr;

// One line for each option, its value and its text, so a single string comparison covers the
// options, their order and their number.
std::string menuText(PEnum& e) {
    std::string out;
    for (int32_t i = 0; i < e.optionCount(); ++i)
        out += std::to_string(e.optionValue(i)) + " " + e.optionText(i) + "\n";
    return out;
}

// Opened through the pointer action on the closed header, as a press does.
TEST_F(SettingsMenus, TheMenuFollowsThePageShown) {
    const std::string fixed =
        "10384 ALL AUDIO SETTINGS\n"
        "10385 ALL AUDIO AND FM SETTINGS\n";
    // The page shown decides whether a section entry stands before the fixed ones: page 10213
    // offers scope 10212, page 10200 offers 10194, and page 10247 offers none. Page 10178 gets its
    // entry in the load and save lists but not in the reset list. The wording of the last entry
    // follows the list.
    const struct {
        int32_t list, page;
        std::string menu;
    } cases[] = {
        {kResetList, 10178, fixed + "10386 ALL SETTINGS (FACTORY RESET)\n"},
        {kLoadList, 10178, "10178 ALL CONFIGURATION SETTINGS\n" + fixed + "10386 ALL SETTINGS (IMPORT)\n"},
        {kSaveList, 10178, "10178 ALL CONFIGURATION SETTINGS\n" + fixed + "10386 ALL SETTINGS (EXPORT)\n"},
        {kResetList, 10247, fixed + "10386 ALL SETTINGS (FACTORY RESET)\n"},
        {kLoadList, 10247, fixed + "10386 ALL SETTINGS (IMPORT)\n"},
        {kSaveList, 10247, fixed + "10386 ALL SETTINGS (EXPORT)\n"},
        {kResetList, 10213, "10212 AGC SETTINGS\n" + fixed + "10386 ALL SETTINGS (FACTORY RESET)\n"},
        {kSaveList, 10699, "10699 DEHUMMER SETTINGS\n" + fixed + "10386 ALL SETTINGS (EXPORT)\n"},
        {kLoadList, 10200, "10194 DECLIPPER SETTINGS\n" + fixed + "10386 ALL SETTINGS (IMPORT)\n"},
        {kResetList, 10843, "10781 MULTIBAND 2 SETTINGS\n" + fixed + "10386 ALL SETTINGS (FACTORY RESET)\n"},
    };
    FrameState frame;
    EngineView engine;
    PointerState state;
    // The target is built once, and the cases then change frame and state in place; the check of
    // state.listOpen reads what the action wrote through it.
    ActionTarget t{frame, list(), engine, state, nullptr, host_.get()};
    for (const auto& c : cases) {
        auto* e = dynamic_cast<PEnum*>(list().find(c.list));
        ASSERT_NE(e, nullptr);
        // Selects an option before the press, so that the check for a cleared selection has
        // something to find if the opening leaves it in place.
        e->setValue(e->optionValue(0));
        frame.areas[kAreaMain].page = frame.areas[kAreaMain].lastPage = c.page;
        // The case before left its list open, so each press starts from a fresh pointer state with
        // the list closed.
        state = PointerState{};
        ClickZone z;
        z.kind = kZoneChoice;
        z.id = c.list;
        z.sub = kSubClosedBox;
        PointerEvent press;
        press.event = kEventPress;
        handle_element_pointer_action(t, z, press);
        EXPECT_TRUE(state.listOpen);
        EXPECT_EQ(menuText(*e), c.menu) << c.list << " on " << c.page;
        EXPECT_EQ(e->selectedValue() == e->optionValue(0) && e->getIndex() >= 0, false)
            << "selection cleared";
    }
    // About queues its command and stays closed.
    state = PointerState{};
    ClickZone about;
    about.kind = kZoneChoice;
    about.id = kAboutList;
    about.sub = kSubClosedBox;
    PointerEvent press;
    press.event = kEventPress;
    handle_element_pointer_action(t, about, press);
    EXPECT_FALSE(state.listOpen);
    // The host has served the whole test, so this exact list also shows that opening the ten menus
    // above queued no command.
    EXPECT_EQ(host_->commands, std::vector<int32_t>{kCommandAbout});
}

// The AGC's stored floats, away from their second defaults, in the engine.
void disturbAgc(ParamList& list, RegistryCore& registry) {
    int32_t begin = 0, end = 0;
    list.scopeRange(kAgcScope, begin, end);
    for (int32_t i = begin; i < end; ++i)
        if (auto* f = dynamic_cast<PFloat*>(list.at(i)); f != nullptr && f->getStored())
            f->setNormalized(0, f->getNormalized(0) > 0.5f ? 0.1f : 0.9f);
    list.storeToEngine(registry);
}

// Gives one "key=text" entry for each stored value in list order, so a parameter with two values
// takes two places. Two calls over an unchanged list layout can be compared index by index. A
// value without text gives an empty right side.
std::vector<std::string> agcTexts(ParamList& list) {
    std::vector<std::string> out;
    int32_t begin = 0, end = 0;
    list.scopeRange(kAgcScope, begin, end);
    for (int32_t i = begin; i < end; ++i) {
        Param* p = list.at(i);
        if (p == nullptr || !p->getStored()) continue;
        for (int j = 0; j < p->storedValueCount(); ++j) {
            const char* t = p->valueToText(j);
            out.push_back(std::string(p->keyName()) + "=" + (t != nullptr ? t : ""));
        }
    }
    return out;
}

TEST_F(SettingsMenus, AnImportSetsWhatTheFileDoesNotNameToItsSecondDefault) {
    ParamList& l = list();
    RegistryCore& registry = instance_->app.registry();
    // The expected texts are taken from a real reset to the second defaults, not from written
    // constants, so they follow the parameter definitions.
    l.resetScope(kAgcScope, registry, kResetSecond, false);
    std::vector<std::string> want = agcTexts(l);
    ASSERT_GT(want.size(), 20u);
    // The file names one float of the scope, at another value.
    int32_t begin = 0, end = 0;
    l.scopeRange(kAgcScope, begin, end);
    PFloat* named = nullptr;
    size_t namedAt = 0;
    // Looks for the first stored float with a single value. k counts stored values, not
    // parameters, to match the places in want: after parameters with one and two values, the next
    // one is at index 3.
    for (int32_t i = begin, k = 0; i < end && named == nullptr; ++i) {
        Param* p = l.at(i);
        if (p == nullptr || !p->getStored()) continue;
        if (auto* f = dynamic_cast<PFloat*>(p); f != nullptr && f->storedValueCount() == 1) {
            named = f;
            namedAt = size_t(k);
        }
        k += p->storedValueCount();
    }
    ASSERT_NE(named, nullptr);
    // Everything in the scope leaves its second default before the import. The named float's
    // disturbed text goes into both the file and want, so it must keep that value while the others
    // must come back.
    disturbAgc(l, instance_->app.registry());
    const std::string text = named->valueToText(0);
    want[namedAt] = std::string(named->keyName()) + "=" + text;
    const std::string path = file("agc.bvp");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the import opens it.
    std::ofstream(path) << "[" << named->sectionName() << "]\r\n"
                        << named->settingsKey(0) << "=" << text << "\r\n";

    host_->chosen = path;
    ASSERT_TRUE(import_settings_file(l, *host_, kAgcScope));
    const std::vector<std::string> got = agcTexts(l);
    ASSERT_EQ(got.size(), want.size());
    // rfind from position 0 can match at the start only, so the skip below is a prefix test for
    // that one key.
    for (size_t i = 0; i < got.size(); ++i) {
        // The older key "Dual band", absent, reads as one band (the loader's rule).
        if (want[i].rfind("Number of AGC bands=", 0) == 0) continue;
        EXPECT_EQ(got[i], want[i]);
    }
    EXPECT_TRUE(host_->reports.empty());
    EXPECT_EQ(host_->clears[0], 1);
    EXPECT_EQ(host_->clears[1], 0) << "an import clears the first stage only";
    // The recent group's newest entry is the active preset.
    PresetMenu* menu = instance_->app.steps().presetMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->recentGroupIndex, 0);
    EXPECT_EQ(recentHead(), path);
    // With a recentGroupIndex of 2 the expected value is 0x9000 + 256 = 0x9100. The active element
    // and the chooser are checked separately, because both must point at the entry.
    EXPECT_EQ(dynamic_cast<PInt*>(l.find(kPresetActiveElement))->getValue(),
              0x9000 + 128 * menu->recentGroupIndex);
    EXPECT_EQ(dynamic_cast<PEnum*>(l.find(kPresetElement))->selectedValue(),
              0x9000 + 128 * menu->recentGroupIndex);
    EXPECT_TRUE(host_->presetChanged);

    // A reset clears both stages and gives the defaults.
    resetSettingsScope(l, *host_, kAgcScope);
    EXPECT_EQ(host_->clears[0], 2);
    EXPECT_EQ(host_->clears[1], 1);
    // The import had left this float at its disturbed value, so reaching the default is the work
    // of the reset.
    EXPECT_NEAR(named->getValue(), named->getDefault(), 1e-6f);
}

TEST_F(SettingsMenus, ExportImportRoundTripAndTheFailuresThatChangeNothing) {
    ParamList& l = list();
    const std::string a = file("a.bvp"), b = file("b.bvp"), c = file("c.bvp");
    ASSERT_TRUE(exportTo(a, kScopeAudioFm));
    EXPECT_EQ(recentHead(), a);
    host_->chosen = a;
    ASSERT_TRUE(import_settings_file(l, *host_, kScopeAudioFm));
    ASSERT_TRUE(exportTo(b, kScopeAudioFm));
    const std::string first = readFile(a);
    // Guards the comparison below, which two empty files would pass as well.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(readFile(b), first);
    // Two exports queued two saves; the import between them queued none.
    EXPECT_EQ(host_->commands, (std::vector<int32_t>{kCommandSaveSettings, kCommandSaveSettings}));
    ASSERT_TRUE(host_->reports.empty());

    // A file cut within its first setting: nothing changes, the failure is
    // told, the recent list stays.
    const std::string truncated = file("cut.bvp");
    const size_t firstEntry = first.find('=');
    ASSERT_NE(firstEntry, std::string::npos);
    // The text ends two characters before the first equals sign: with the sign at 24, 22
    // characters are kept and no setting is complete.
    std::ofstream(truncated, std::ios::binary) << first.substr(0, firstEntry - 2);
    disturbAgc(l, instance_->app.registry());
    // The disturbed list is exported before the failing import and again after it. Equal files
    // show that the import changed no value that an export writes, and c stays the newest recent
    // entry because only exports came through.
    ASSERT_TRUE(exportTo(c, kScopeAudioFm));
    const std::string before = readFile(c);
    const int clears = host_->clears[0];
    host_->chosen = truncated;
    EXPECT_FALSE(import_settings_file(l, *host_, kScopeAudioFm));
    EXPECT_EQ(host_->reports.size(), 1u);
    EXPECT_EQ(recentHead(), c);
    EXPECT_EQ(host_->clears[0], clears);
    ASSERT_TRUE(exportTo(c, kScopeAudioFm));
    EXPECT_EQ(readFile(c), before);

    // A path of 300 characters is refused both ways; nothing is written.
    host_->reports.clear();
    std::string deep = instance_->home.path();
    while (deep.size() < 300) deep += "/folder_of_a_long_path";
    // The folders are created so that a refusal comes from the length of the path and not from a
    // missing directory.
    std::filesystem::create_directories(deep);
    const std::string tooLong = deep + "/x.bvp";
    EXPECT_FALSE(exportTo(tooLong, kScopeAudioFm));
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_EQ(host_->reports.size(), 1u);
    // The file is put there with content that imported well above, so the import's failure cannot
    // come from an absent or broken file.
    std::ofstream(tooLong) << first;
    host_->chosen = tooLong;
    EXPECT_FALSE(import_settings_file(l, *host_, kScopeAudioFm));
    EXPECT_EQ(host_->reports.size(), 2u);
    EXPECT_EQ(recentHead(), c);

    // Export then cancel: still the instance's save.
    host_->commands.clear();
    host_->answer = false;
    EXPECT_FALSE(export_settings_file(l, *host_, kScopeAudioFm));
    EXPECT_EQ(host_->commands, std::vector<int32_t>{kCommandSaveSettings});
    // A cancelled import returns false like a failed one, but adds no report: the count stays at
    // the two from the long path.
    EXPECT_FALSE(import_settings_file(l, *host_, kScopeAudioFm));
    EXPECT_EQ(host_->reports.size(), 2u);
}

// The whole list each way, beside one save of the same list.
TEST_F(SettingsMenus, TheWholeListGoesEachWayInUnder100Ms) {
    ParamList& l = list();
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const std::string path = file("whole.bvp");
    auto t0 = Clock::now();
    ASSERT_TRUE(exportTo(path, kScopeEverything));
    const double exportMs = ms(t0);
    host_->chosen = path;
    t0 = Clock::now();
    ASSERT_TRUE(import_settings_file(l, *host_, kScopeEverything));
    const double importMs = ms(t0);
    t0 = Clock::now();
    // A plain save of the same scope is timed for the printed line only; no limit is set on it.
    ASSERT_TRUE(l.saveSettings(file("plain.bvp"), kScopeEverything, false, instance_->app.registry()));
    const double saveMs = ms(t0);
    std::printf("whole list: export %.1f ms, import %.1f ms, one save %.1f ms\n", exportMs, importMs, saveMs);
    EXPECT_LT(exportMs, 100.0);
    EXPECT_LT(importMs, 100.0);
}

}  // namespace
}  // namespace brevant::ui
