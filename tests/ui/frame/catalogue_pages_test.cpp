// Every page of the plug-in's catalogue laid out at a small, a common and a
// very large window: every cell and zone inside the frame, the zone table
// never overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui {
namespace {

// Starts one plug-in instance in a temporary home and walks its parameter list for pages that are
// shown and lie outside the bottom bar's section. Each such page becomes the main area's page of a
// fresh frame, which is refreshed once per window size. During the refresh the sink receives the
// placed cells and keeps a description of the first one that leaves the window. The click zones
// are read back from the frame afterwards. The instance has to be started before its parameter
// list is fetched, and shut down at the end.
class Bounds : public CellSink {
public:
    void cell(const PlacedCell& c) override {
        ++cells;
        if (c.x < 0 || c.y < 0 || c.x + c.w > width || c.y + c.h > height) {
            if (outside.empty()) {
                outside = "cell " + std::to_string(c.id) + " of area " + std::to_string(c.area) + " at " +
                          std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                          std::to_string(c.h);
            }
        }
    }
    int32_t width = 0, height = 0;
    int64_t cells = 0;
    std::string outside;
};

TEST(CataloguePages, EveryPageStaysInsideTheFrame) {
    ASSERT_TRUE(init_fft());
    testing::TempDir home("frame-pages");
    ASSERT_TRUE(home.ok());
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Built only after the three variables point into the temporary directory, so a lookup of them
    // from here on lands there.
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    // The steps go into the instance's constructor and need the instance in return, so the link
    // back is closed here, before the start.
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ParamList& list = *app.params();
    GuiState gui;
    load_skin_images(gui, 0);
    // Keeps the line height positive when the loaded skin gives none.
    gui.text.smallFont.lineHeight = gui.text.smallFont.lineHeight > 0 ? gui.text.smallFont.lineHeight : 16;
    AppEngineView engine(app);
    const struct { int32_t w, h; } sizes[] = {{650, 400}, {1280, 720}, {3840, 2160}};
    int32_t pages = 0;
    int32_t barBegin = 0, barEnd = 0;
    // Fills a half-open range: the loop below leaves out barBegin up to, but not including,
    // barEnd.
    list.sectionRange(3, barBegin, barEnd);
    for (int32_t i = 0; i < list.count(); ++i) {
        const Param* p = list.at(i);
        if (p == nullptr || (p->getType() != kTypeSubLevel && p->getType() != kTypeSubLevelOff)) continue;
        // The pages the tree offers at this mode; the bottom bar's blocks have areas of their own.
        if (!p->isShown() || (i >= barBegin && i < barEnd)) continue;
        ++pages;
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(p->getId()) + " at " + std::to_string(s.w) + "x" +
                         std::to_string(s.h));
            // A new frame for each size, so no zones or repaint state carry over from the previous
            // one.
            FrameState frame;
            Bounds bounds;
            bounds.width = s.w;
            bounds.height = s.h;
            frame.cells = &bounds;
            frame.areas[kAreaMain].page = p->getId();
            const FrameResult r = refresh_main_window(frame, gui, list, engine, nullptr, s.w, s.h, true, 0);
            // A skipped frame would place nothing, and the empty message checked below would then
            // pass without meaning.
            ASSERT_FALSE(r.skipped);
            EXPECT_LE(r.zones, kMaxZones);
            EXPECT_EQ(bounds.outside, "");
            for (int32_t z = 0; z < frame.zoneCount; ++z) {
                const ClickZone& c = frame.zones[z];
                // x + w is one past the last column, so a zone may end exactly at 650 in a window
                // 650 wide.
                EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.w <= s.w && c.y + c.h <= s.h)
                    << "zone " << z << " kind " << int(c.kind) << " at " << c.x << "," << c.y << " " << c.w
                    << "x" << c.h;
            }
        }
    }
    // Guards against a filter that drops nearly everything, which would let the loop succeed on
    // too few pages.
    EXPECT_GT(pages, 50);
    app.shutdown();
}

}  // namespace
}  // namespace brevant::ui
