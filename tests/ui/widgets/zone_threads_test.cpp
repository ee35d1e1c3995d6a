// The hit test on another thread while frames of two pages alternate: every
// hit is a zone of one whole published frame, never a mix of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/params/registry_support.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/widgets/widget_state.h"

namespace brevant::ui {
namespace {

using brevant::testing::FnCatalogue;
using brevant::testing::number;
using brevant::testing::page;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

// One thread keeps repainting two pages alternately into the same frame while the test thread
// hit-tests pseudo-random points against its zone table. Each page is first painted once on one
// thread, and its zones are kept under the parity of the frame number that published them. Every
// later hit reports its own frame number, whose parity picks the table it must agree with. This
// holds only while the painter keeps each page on the parity it had at the start.
constexpr int32_t kPageA = 10707, kPageB = 10708;
constexpr int32_t kW = 600, kH = 400;

bool same(const ClickZone& a, const ClickZone& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.kind == b.kind && a.id == b.id &&
           a.sub == b.sub;
}

// The last zone of `zones` holding (x, y), or nullptr.
const ClickZone* topmost(const std::vector<ClickZone>& zones, int32_t x, int32_t y) {
    // The decrement sits in the condition, so an empty vector never enters and the unsigned index
    // never wraps inside the loop.
    for (size_t i = zones.size(); i-- > 0;) {
        const ClickZone& z = zones[i];
        // Right and bottom edges are exclusive: a zone at x 10, 50 wide, holds 10 to 59.
        if (x >= z.x && x < z.x + z.w && y >= z.y && y < z.y + z.h) return &z;
    }
    return nullptr;
}

TEST(ZoneThreads, EveryHitIsAZoneOfOnePublishedFrame) {
    TestCore core;
    FnCatalogue catalogue;
    catalogue.processing = [](ParamList& l, int32_t& p) {
        page(l, p, kPageA, 0, "Switches");
        for (int32_t i = 0; i < 12; ++i) yesNo(l, p, 100 + i, "A", "Switch")->setWidth(50)->setHeight(20);
        page(l, p, kPageB, 0, "Sliders");
        for (int32_t i = 0; i < 6; ++i) number(l, p, 200 + i, "B", "Level")->setWidth(100)->setHeight(30);
    };
    ParamList list(core, catalogue);
    GuiState gui;
    auto frame = std::make_unique<FrameState>();
    EngineView engine;
    auto paint = [&](int32_t pageId) {
        frame->areas[kAreaMain].page = pageId;
        refresh_main_window(*frame, gui, list, engine, nullptr, kW, kH, false, 0.02f);
    };
    std::vector<ClickZone> tables[2];
    for (int32_t pageId : {kPageA, kPageB}) {
        paint(pageId);
        tables[frame->widgets.zones.frames() % 2].assign(frame->zones, frame->zones + frame->zoneCount);
    }
    ASSERT_GT(tables[0].size(), 6u);
    ASSERT_GT(tables[1].size(), 6u);
    // Points over the elements' zones of either page.
    int32_t x0 = kW, y0 = kH, x1 = 0, y1 = 0;
    for (const auto& t : tables) {
        for (const ClickZone& z : t) {
            // Other kinds do not widen the rectangle, though points may still land on them.
            if (z.kind != kZoneSwitch && z.kind != kZoneSlider) continue;
            x0 = std::min<int32_t>(x0, z.x);
            y0 = std::min<int32_t>(y0, z.y);
            x1 = std::max<int32_t>(x1, z.x + z.w);
            y1 = std::max<int32_t>(y1, z.y + z.h);
        }
    }
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    // Page B was painted last, so it owns the parity of the current frame number. At frame 2, B is
    // even and A odd.
    const int32_t pageOfParity[2] = {frame->widgets.zones.frames() % 2 == 0 ? kPageB : kPageA,
                                     frame->widgets.zones.frames() % 2 == 0 ? kPageA : kPageB};

    std::atomic<bool> done{false};
    std::thread painter([&] {
        while (!done.load(std::memory_order_relaxed)) {
            // The frame about to be published has the next number: after frame 2 the index is 1,
            // which gives page A.
            paint(pageOfParity[(frame->widgets.zones.frames() + 1) % 2]);
        }
    });
    const ZoneTable& zones = frame->widgets.zones;
    int64_t hits = 0, wrong = 0;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 1000000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t x = x0 + int32_t((seed >> 8) % uint32_t(x1 - x0));
        const int32_t y = y0 + int32_t((seed >> 20) % uint32_t(y1 - y0));
        ClickZone hit;
        uint32_t number = 0;
        // Misses are not judged, so the minimum number of hits below keeps the test from passing
        // without comparisons.
        if (!zones.hitTest(x, y, hit, &number)) continue;
        ++hits;
        const ClickZone* want = topmost(tables[number % 2], x, y);
        if (want == nullptr || !same(*want, hit)) ++wrong;
    }
    done = true;
    painter.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 500000);
    // Shows that the table was really being republished during the hit tests.
    EXPECT_GT(zones.frames(), 4u);
}

}  // namespace
}  // namespace brevant::ui
