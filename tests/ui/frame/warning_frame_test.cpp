// A warning box of the plug-in's window: shown, it is in the next frame,
// centred, with its zones; its answers hide it and reach the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "params/layout_params.h"
#include "params/param_list.h"
#include "params/registry_ids.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "ui/displays/warning_box.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"
#include "ui/window/actions.h"

namespace brevant::ui {
namespace {

// Follows one warning box through a running plug-in instance: hidden, shown, answered and saved.
// Each paint rebuilds the frame's zone table, findZone copies zones out of it, and those copies
// are handed to the pointer action as if they had been clicked. Hit tests read the published zones
// instead, so the table is published by hand after the paint it belongs to. The steps build on
// each other: the answers need the zones of a frame painted with the box shown, and the saved file
// needs the ticked checkbox.
constexpr int32_t kW = 1280, kH = 720;

// Copies the first match into out and leaves out alone when there is none. A sub below -100
// matches any sub; other values, 0 included, must be equal.
bool findZone(const FrameState& f, uint8_t kind, int32_t id, int32_t sub, ClickZone& out) {
    for (int32_t i = 0; i < f.zoneCount; ++i) {
        const ClickZone& z = f.zones[i];
        if (z.kind == kind && z.id == id && (sub < -100 || z.sub == sub)) {
            out = z;
            return true;
        }
    }
    return false;
}

TEST(WarningFrame, ShownInTheNextFrameAndAnsweredIntoTheSettings) {
    ASSERT_TRUE(init_fft());
    testing::TempDir home("warning-frame");
    ASSERT_TRUE(home.ok());
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Declared before the instance so that it is destroyed after it, as the instance keeps using
    // the steps it was given.
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ParamList& list = *app.params();
    AppEngineView engine(app);
    GuiState gui;
    load_skin_images(gui, 0);
    auto frame = std::make_unique<FrameState>();
    frame->areas[kAreaMain].page = 10245;
    const auto paint = [&] {
        return refresh_main_window(*frame, gui, list, engine, nullptr, kW, kH, false, 0.02f);
    };
    // This first frame also keeps one-time work, such as the first sizing of the buffer, out of
    // the time measured below.
    paint();
    ClickZone z;
    EXPECT_FALSE(findZone(*frame, kZoneWarningBox, 10429, 0, z));

    // A point in the box's middle column, 40 pixels below its top: (1280 - 286) / 2 + 143 = 640
    // and (720 - 170) / 2 + 40 = 315.
    const int32_t cx = (kW - 286) / 2 + 143, cy = (kH - 170) / 2 + 40;
    // Read while the box is still hidden; after the next paint it is the page's colour to compare
    // with.
    const uint32_t before = gui.pixel(cx, cy);
    auto& box = *static_cast<PWarning*>(list.find(10429));
    box.show(true);
    const auto t0 = std::chrono::steady_clock::now();
    paint();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 25.0);
    ASSERT_TRUE(findZone(*frame, kZoneWarningBox, 10429, 0, z));
    // Centred in the window, the box starts at 497, 275.
    EXPECT_EQ(z.x, (kW - 286) / 2);
    EXPECT_EQ(z.y, (kH - 170) / 2);
    EXPECT_EQ(z.w, 286);
    EXPECT_EQ(z.h, 170);
    // The box is drawn over the page: its pixels differ from the page's.
    EXPECT_NE(gui.pixel(cx, cy), before);

    PointerState state;
    ActionTarget target{*frame, list, engine, state};
    PointerEvent press;
    press.event = kEventPress;
    // Copies, not pointers into the table, so they stay valid when a later paint rebuilds it.
    ClickZone check, close;
    ASSERT_TRUE(findZone(*frame, kZoneWarningButton, 10429, kWarningCheckbox, check));
    ASSERT_TRUE(findZone(*frame, kZoneWarningButton, 10429, kWarningClose, close));
    // Over every area: each answer wins the hit test at every point of its
    // zone, also where the status bar's zones lie under the box.
    frame->widgets.zones.publish(frame->zones, frame->zoneCount);
    // Samples each button on a grid of 5 by 3 pixels. The sub is compared too, so a checkbox point
    // that hits the close button fails.
    for (const ClickZone& a : {check, close}) {
        for (int32_t y = a.y; y < a.y + a.h; y += 3) {
            for (int32_t x = a.x; x < a.x + a.w; x += 5) {
                ClickZone hit;
                ASSERT_TRUE(frame->widgets.zones.hitTest(x, y, hit));
                EXPECT_TRUE(hit.kind == kZoneWarningButton && hit.id == 10429 && hit.sub == a.sub)
                    << x << "," << y << ": zone kind " << int(hit.kind) << " id " << hit.id;
            }
        }
    }
    // The checkbox must be pressed first: it only records the answer and leaves the box open,
    // while the close button hides it.
    handle_element_pointer_action(target, check, press);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.checkbox(), 1);
    handle_element_pointer_action(target, close, press);
    EXPECT_FALSE(box.isEnabled());
    // Closing changes the box at once, but its zones stay in the table until a frame is painted
    // again.
    paint();
    EXPECT_FALSE(findZone(*frame, kZoneWarningBox, 10429, 0, z));

    // A large box over the status bar and the bottom bar: every point of it
    // hits one of its own zones.
    auto& large = *static_cast<PWarning*>(list.find(10434));
    large.show(true);
    paint();
    frame->widgets.zones.publish(frame->zones, frame->zoneCount);
    ASSERT_TRUE(findZone(*frame, kZoneWarningBox, 10434, 0, z));
    // Counted rather than expected point by point, so an overlap gives one failure with its size.
    // Only the id is compared, because the box's buttons are hit as well as its body.
    int32_t others = 0;
    for (int32_t y = z.y; y < z.y + z.h; y += 4) {
        for (int32_t x = z.x; x < z.x + z.w; x += 4) {
            ClickZone hit;
            ASSERT_TRUE(frame->widgets.zones.hitTest(x, y, hit));
            if (hit.id != 10434) ++others;
        }
    }
    EXPECT_EQ(others, 0);
    large.show(false);

    // The ticked checkbox lives in the list's element. It is stored to the registry before the
    // settings are saved with that same registry.
    list.storeToEngine(app.registry());
    const std::string file = home / "export.bvp";
    ASSERT_TRUE(list.saveSettings(file, kScopeSettingsPart, false, app.registry()));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The leading line break ties the key to the start of a line, so a longer key that merely ends
    // in these words does not match.
    EXPECT_NE(text.str().find("\nDon't show FM processing quality warning=1"), std::string::npos);
    // Called while the list and engine references taken from the instance are still in scope;
    // nothing may paint after it.
    app.shutdown();
}

}  // namespace
}  // namespace brevant::ui
