// The pointer handler on its own thread while the display thread paints
// frames of the same state: every click reaches its element.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/ui/window/pointer_fixture.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui::testing {
namespace {

class PointerThreads : public PointerFixture {};

TEST_F(PointerThreads, ClicksWhileFramesArePaintedAllReachTheirElement) {
    auto gui = std::make_unique<GuiState>();
    load_skin_images(*gui, 0);
    EngineView painterView;
    (void)refresh_main_window(*frame, *gui, *list, painterView, nullptr, 800, 600, true, 0.02f);
    ClickZone sw;
    bool found = false;
    for (int32_t i = 0; i < frame->widgets.zones.publishedCount() && !found; ++i)
        found = frame->widgets.zones.publishedZone(i, sw) && sw.kind == kZoneSwitch && sw.id == kSwitch;
    ASSERT_TRUE(found) << "the switch is painted with its zone";

    std::atomic<bool> stop{false};
    // Frames one after another as fast as the painter goes, with the short
    // pause between them every display thread has (a painter holding the
    // list's mutex without one would let no event in within its bound).
    std::thread painter([&] {
        while (!stop.load()) {
            (void)refresh_main_window(*frame, *gui, *list, painterView, nullptr, 800, 600, false, 0.02f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::mt19937 random(7);
    const int32_t cx = sw.x + sw.w / 2, cy = sw.y + sw.h / 2;
    int32_t clicks = 0;
    for (int i = 0; i < 200; ++i) {
        // Moves elsewhere, then a click on the switch.
        move(int32_t(random() % 800), int32_t(random() % 600));
        host.now += 20;
        clickAt(cx, cy);
        ++clicks;
        host.now += 20;
    }
    stop = true;
    painter.join();
    EXPECT_EQ(element<PBool>(kSwitch).getValue(), clicks % 2 == 1);
}

}  // namespace
}  // namespace brevant::ui::testing
