// The element painters on the plug-in's own pages: the zones of the
// configuration page at 1280 x 720 over their cells, and a masked field whose
// pixels do not depend on its text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "params/enum_params.h"
#include "params/layout_params.h"
#include "params/string_params.h"
#include "platform/fft/fft.h"
#include "presets/preset_menu.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

constexpr int32_t kConfigurationPage = 10178;
constexpr int32_t kPresetChooser = 10374;

// The instance's own threads may allocate while the frame is counted.
std::thread::id testThread;
bool onThisThread() {
    return std::this_thread::get_id() == testThread;
}

class Cells : public CellSink {
public:
    void cell(const PlacedCell& c) override { got.push_back(c); }
    std::vector<PlacedCell> got;
};

class CatalogueWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(init_fft());
        home = new testing::TempDir("widget-pages");
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*home / "data").c_str(), 1);
        steps = new FlavourSteps(Flavour::kPlugin);
        app = new AppInstance(steps);
        steps->bind(app);
        ASSERT_TRUE(app->start_instance(HostWindow{}));
        // "Extreme Tweaker": every element of the configuration page on show.
        static_cast<PEnum&>(*app->params()->find(1545)).setValue(4);
    }
    static void TearDownTestSuite() {
        delete app;
        delete steps;
        delete home;
    }
    CatalogueWidgets() : engine(*app) { load_skin_images(gui, 0); }

    ParamList& list() { return *app->params(); }
    // A forced frame of `page` at 1280 x 720; the cells it placed.
    std::vector<PlacedCell> paint(int32_t page) {
        Cells cells;
        frame.cells = &cells;
        frame.areas[kAreaMain].page = page;
        refresh_main_window(frame, gui, list(), engine, nullptr, 1280, 720, true, 0);
        frame.cells = nullptr;
        return cells.got;
    }
    const ClickZone* zoneOf(int32_t id, uint8_t kind) const {
        for (int32_t i = 0; i < frame.zoneCount; ++i)
            if (frame.zones[i].id == id && frame.zones[i].kind == kind) return &frame.zones[i];
        return nullptr;
    }
    // The page (sub-level) holding element `id`.
    int32_t pageOf(int32_t id) {
        for (int32_t i = list().indexOf(id); i >= 0; --i) {
            const Param* p = list().at(i);
            if (p != nullptr && p->getType() == kTypeSubLevel) return p->getId();
        }
        return -1;
    }
    std::vector<uint32_t> pixelsOf(const PlacedCell& c) const {
        std::vector<uint32_t> out;
        for (int32_t y = c.y; y < c.y + c.h; ++y)
            for (int32_t x = c.x; x < c.x + c.w; ++x) out.push_back(gui.pixel(x, y));
        return out;
    }

    static testing::TempDir* home;
    static FlavourSteps* steps;
    static AppInstance* app;
    GuiState gui;
    FrameState frame;
    AppEngineView engine;
};
testing::TempDir* CatalogueWidgets::home = nullptr;
FlavourSteps* CatalogueWidgets::steps = nullptr;
AppInstance* CatalogueWidgets::app = nullptr;

// Switches and sliders: their kind over the cell; choices: kind 8 over the
// box's line; text fields: kind 9 inside the cell on its line.  The hit test
// in the middle of each zone finds that element (later zones win).
TEST_F(CatalogueWidgets, ConfigurationPageZonesOverTheirCells) {
    const auto cells = paint(kConfigurationPage);
    const int32_t L = frame.widgetLineHeight;
    const int32_t m = frame.areas[kAreaMain].margin;
    int32_t checked = 0;
    for (const PlacedCell& c : cells) {
        if (c.area != kAreaMain) continue;
        SCOPED_TRACE(c.id);
        const Param* e = list().find(c.id);
        ASSERT_NE(e, nullptr);
        const int32_t lineY = c.y + (c.h - L) / 2;
        const ClickZone* z = nullptr;
        if (c.type == kTypeBool && e->isClickable()) {
            z = zoneOf(c.id, kZoneSwitch);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(z->x == c.x && z->y == c.y && z->w == c.w && z->h == c.h);
        } else if (c.type >= kTypeFloat && c.type <= kTypeInt && e->isClickable()) {
            z = zoneOf(c.id, kZoneSlider);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(z->x == c.x && z->y == c.y && z->w == c.w && z->h == c.h);
        } else if (c.type >= kTypeEnum && c.type <= kTypeEnumAction2) {
            z = zoneOf(c.id, kZoneChoice);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(z->x == c.x + m && z->y == lineY && z->w == c.w - 2 * m && z->h == L);
            EXPECT_EQ(z->sub, kSubClosedBox);
        } else if (c.type == kTypeHex || c.type == kTypeDec || c.type == kTypeString) {
            z = zoneOf(c.id, kZoneTextField);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(z->x > c.x && z->x + z->w <= c.x + c.w && z->y == c.y && z->h == L);
        }
        if (z == nullptr) continue;
        ++checked;
        ClickZone hit;
        ASSERT_TRUE(frame.widgets.zones.hitTest(z->x + z->w / 2, z->y + z->h / 2, hit));
        EXPECT_EQ(hit.id, c.id);
    }
    EXPECT_GE(checked, 10);
}

// The password shows the same pixels for any text of the same length; the
// title bar's info does not.
TEST_F(CatalogueWidgets, PasswordPixelsDoNotDependOnItsText) {
    const struct {
        int32_t id;
        bool same;
    } cases[] = {{3003, true}, {10855, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto& field = static_cast<PString&>(*list().find(c.id));
        const int32_t page = pageOf(c.id);
        std::vector<uint32_t> shown[2];
        const char* words[2] = {"alpha", "omega"};
        for (int k = 0; k < 2; ++k) {
            field.setValue(words[k]);
            const auto cells = paint(page);
            const PlacedCell* cell = nullptr;
            for (const PlacedCell& p : cells)
                if (p.id == c.id) cell = &p;
            ASSERT_NE(cell, nullptr);
            shown[k] = pixelsOf(*cell);
        }
        EXPECT_EQ(shown[0] == shown[1], c.same);
        field.setValue("");
    }
}

// A group opened from the chooser lists its presets at the next frame, so
// that a preset picked from it is selected and its name shown.
TEST_F(CatalogueWidgets, PresetChooserShowsAPresetPickedFromAnOpenedGroup) {
    auto& preset = static_cast<PEnum&>(*list().find(kPresetChooser));
    const PresetMenu* menu = steps->presetMenu();
    ASSERT_NE(menu, nullptr);
    int32_t g = 0, i = -1;
    for (; g < menu->groupCount() && i < 0; ++g) {
        const auto& items = menu->group(g)->items;
        for (size_t k = 0; k < items.size() && i < 0; ++k)
            if (!items[k]->text.empty() && items[k]->text[0] != '@') i = int32_t(k);
    }
    --g;
    ASSERT_GE(i, 0);
    auto chooserPixels = [&] {
        for (const PlacedCell& c : paint(kConfigurationPage))
            if (c.id == kPresetChooser) return pixelsOf(c);
        return std::vector<uint32_t>{};
    };
    ASSERT_TRUE(app->edits().choosePreset(0x8000 + g));
    const auto none = chooserPixels();
    ASSERT_FALSE(none.empty());
    ASSERT_TRUE(app->edits().choosePreset(0x9000 + g * 128 + i));
    EXPECT_EQ(preset.selectedValue(), 0x9000 + g * 128 + i);
    EXPECT_NE(std::strstr(preset.optionText(preset.selectedIndex()),
                          menu->group(g)->items[size_t(i)]->text.c_str()),
              nullptr);
    EXPECT_NE(chooserPixels(), none);
    // Rebuilding the options allocates nothing.
    testThread = std::this_thread::get_id();
    refresh_main_window(frame, gui, list(), engine, nullptr, 1280, 720, false, 0);
    brevant::testing::AllocationScope scope(onThisThread);
    refresh_main_window(frame, gui, list(), engine, nullptr, 1280, 720, false, 0);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant::ui
