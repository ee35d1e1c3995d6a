// The answers of every warning box through the click handling, and what the
// transfer passes and a settings file keep of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/bands/bands_section.h"
#include "catalogue/bottombar/bottombar_section.h"
#include "catalogue/configuration/configuration_section.h"
#include "catalogue/detached_engine.h"
#include "catalogue/processing/processing_section.h"
#include "catalogue/transfer_passes.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "tests/support/temp_dir.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/window/actions.h"

namespace brevant::ui {
namespace {

class Engine : public DetachedEngine, public ConfigurationEngine {
public:
    ConfigurationValues& configurationValues() override { return values; }
    ConfigurationValues values;
};

// The configuration and the bottom bar, as the instance builds them.
struct Boxes {
    explicit Boxes(Flavour f = Flavour::kPlugin)
        : configuration(f),
          bar(f),
          sections{&configuration, &processing, &bands, &bar},
          catalogue(sections),
          passes(sections, nullptr),
          list(std::make_unique<ParamList>(engine, catalogue, &passes)) {}

    PWarning& box(int32_t id) { return *static_cast<PWarning*>(list->find(id)); }
    // The box's setting, or null.
    PBool* setting(int32_t id) {
        for (const auto& w : bar::warnings())
            if (w.id == id && w.setting >= 0) return dynamic_cast<PBool*>(list->find(w.setting));
        return nullptr;
    }
    void press(int32_t id, int32_t sub) {
        ClickZone z;
        z.kind = kZoneWarningButton;
        z.id = id;
        z.sub = sub;
        PointerEvent e;
        e.event = kEventPress;
        ActionTarget t{*frame, *list, view, state};
        handle_element_pointer_action(t, z, e);
    }

    Engine engine;
    ConfigurationSection configuration;
    ProcessingSection processing;
    BandsSection bands;
    BottomBarSection bar;
    CatalogueSections sections;
    Catalogue catalogue;
    TransferPasses passes;
    std::unique_ptr<ParamList> list;
    std::unique_ptr<FrameState> frame = std::make_unique<FrameState>();
    EngineView view;
    PointerState state;
};

enum Answer { kCloseUnticked, kCloseTicked, kYes, kNo, kThird };

// The answers a box offers.
std::vector<Answer> answersOf(const PWarning& w) {
    if (w.optionC() == 0) return {kYes, kNo, kThird};
    if (w.optionA() != 0) return {kCloseUnticked, kCloseTicked};
    return {kCloseUnticked};
}

// Every box, every answer it offers (round r gives each box its r-th): the
// setting after the next store pass, a second pass that finds nothing
// answered, and the setting and choice after a settings file written and
// read by a new list.
TEST(WarningAnswers, SettingAfterTheStorePassAndASettingsFile) {
    testing::TempDir dir("warning-answers");
    ASSERT_TRUE(dir.ok());
    int32_t cases = 0;
    for (int round = 0; round < 3; ++round) {
        Boxes b;
        std::vector<int32_t> ids;
        for (const auto& w : bar::warnings())
            if (b.list->find(w.id) != nullptr && (ids.empty() || ids.back() != w.id)) ids.push_back(w.id);
        ASSERT_EQ(ids.size(), 23u);
        std::vector<std::pair<int32_t, bool>> silenced;
        for (const int32_t id : ids) {
            PWarning& w = b.box(id);
            const std::vector<Answer> answers = answersOf(w);
            if (size_t(round) >= answers.size()) continue;
            const Answer a = answers[size_t(round)];
            SCOPED_TRACE(std::to_string(id) + " answer " + std::to_string(int(a)));
            ++cases;
            w.show(true);
            if (a == kCloseTicked) b.press(id, kWarningCheckbox);
            EXPECT_TRUE(w.isEnabled());
            b.press(id, a == kYes     ? kWarningYes
                        : a == kNo    ? kWarningNo
                        : a == kThird ? kWarningRemember
                                      : kWarningClose);
            EXPECT_FALSE(w.isEnabled());
            const bool quiet = a == kCloseTicked || a == kThird;
            EXPECT_EQ(w.dontShowAgain() != 0, quiet);
            silenced.emplace_back(id, quiet);
        }
        b.list->storeToEngine(b.engine);
        for (const auto& [id, quiet] : silenced) {
            SCOPED_TRACE(std::to_string(id) + " round " + std::to_string(round));
            if (PBool* s = b.setting(id)) {
                EXPECT_EQ(s->getValue(), quiet);
                // A second pass finds nothing answered: a changed setting stays.
                s->setValue(!quiet);
                b.list->storeToEngine(b.engine);
                EXPECT_EQ(s->getValue(), !quiet);
                s->setValue(quiet);
            }
        }
        b.list->storeToEngine(b.engine);
        const std::string file = dir / ("answers-" + std::to_string(round) + ".bvp");
        ASSERT_TRUE(b.list->saveSettings(file, kScopeSettingsPart, false, b.engine));
        Boxes next;
        ASSERT_TRUE(next.list->loadSettings(false, file, kScopeSettingsPart, next.engine));
        for (const auto& [id, quiet] : silenced) {
            SCOPED_TRACE(std::to_string(id) + " round " + std::to_string(round));
            PWarning& w = next.box(id);
            if (PBool* s = next.setting(id)) {
                EXPECT_EQ(s->getValue(), quiet);
                // The two whose shows read their settings keep their own choice.
                if (id != 10680 && id != 10609) {
                    EXPECT_EQ(w.dontShowAgain() != 0, quiet);
                    // Shown again, the check box starts from the stored choice.
                    w.show(true);
                    EXPECT_EQ(w.checkbox() != 0, quiet);
                }
            } else {
                EXPECT_EQ(w.dontShowAgain(), 0);
            }
        }
    }
    EXPECT_GT(cases, 40);
}

// A settings file that silences a band-count box silences it after the
// list was built; one that clears it makes it ask again.
TEST(WarningAnswers, ALoadedSettingsFileSetsTheBandCountChoices) {
    testing::TempDir dir("warning-load");
    ASSERT_TRUE(dir.ok());
    for (const bool on : {true, false}) {
        Boxes writer;
        for (const int32_t id : {10501, 10830, 10597, 10431}) writer.setting(id)->setValue(on);
        const std::string file = dir / (on ? "on.bvp" : "off.bvp");
        ASSERT_TRUE(writer.list->saveSettings(file, kScopeSettingsPart, false, writer.engine));
        Boxes b;
        for (const int32_t id : {10501, 10830, 10597, 10431}) b.box(id).setStoredChoice(on ? 0 : 1);
        ASSERT_TRUE(b.list->loadSettings(false, file, kScopeSettingsPart, b.engine));
        for (const int32_t id : {10501, 10830, 10597, 10431})
            EXPECT_EQ(b.box(id).dontShowAgain() != 0, on) << id;
    }
}

// 2830 keeps a key of its own beside 2454's.
TEST(WarningAnswers, ExtremeTweakerKeys) {
    Boxes b;
    Param* tweaker = b.list->find(2830);
    Param* ravodud = b.list->find(2454);
    ASSERT_NE(tweaker, nullptr);
    ASSERT_NE(ravodud, nullptr);
    EXPECT_STREQ(tweaker->settingsKey(0), "Extreme Tweaker mode - Don't show warning");
    EXPECT_STREQ(tweaker->hostNames().name, "GlobWExt");
    EXPECT_STREQ(ravodud->settingsKey(0),
                 "Don't ask if Ravodud Urudezor bands must be reset when changing number of bands");
    EXPECT_STREQ(ravodud->hostNames().name, "GlobNDRS");
}

TEST(WarningAnswers, TextCapacityAndTitles) {
    TextArea area;
    const struct {
        const char* created;
        const char* set;
        const char* want;
    } cases[] = {{"", "anything", ""},
                 {"abcd", "wxyz", "wxyz"},
                 {"abcd", "longer text", "long"},
                 {"abcd", "ab", "ab"}};
    for (const auto& c : cases) {
        PWarning w(&area, 10669, 0, 0, 0, 240, 160, "T", c.created, 1);
        w.setText(c.set);
        EXPECT_STREQ(w.getText(), c.want) << c.created << " / " << c.set;
        EXPECT_EQ(w.textCapacity(), int32_t(std::string(c.created).size()));
    }
    EXPECT_STREQ(Boxes(Flavour::kPlugin).box(10428).getTitle(), "FM Transmitter Synchronization warning");
    EXPECT_STREQ(Boxes(Flavour::kStandalone).box(10428).getTitle(), "Sound card synchronization warning");
}

}  // namespace
}  // namespace brevant::ui
