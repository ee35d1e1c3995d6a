// The painters reading the plug-in instance's bound displays while another
// thread runs blocks through it with FM, RDS and BS.412 on (for the thread
// sanitiser; BREVANT_DISPLAY_READ_SECONDS sets the span, 2 s by default).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "params/stage_displays.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/displays/tone_blocks.h"
#include "ui/displays/display_painters.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

TEST(DisplayReaders, PaintersReadWhileBlocksRun) {
    // The transforms are set up before the instance that runs blocks is created.
    ASSERT_TRUE(init_fft());
    // The home and XDG directories are pointed here before the instance starts, so the run does
    // not depend on the settings of the user's account.
    testing::TempDir home("display-readers");
    ASSERT_TRUE(home.ok());
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    // The steps and the instance refer to each other, so the steps are made first and bound to the
    // instance before it starts.
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    (void)app.wantDisplays();
    {
        // The braces close the stream, which writes out its buffer, before the settings are loaded
        // from the same path.
        std::ofstream f(home / "on.bvp");
        f << "[FM Transmitter]\nEnabled=1\nRDS encoder enabled=1\nRDS PS text=TESTPS1\n"
             "RDS RadioText Enabled=1\nRDS RadioText text=Reading while the blocks run\n[BS412]\nEnabled=1\n";
    }
    ParamList& list = *app.params();
    ASSERT_TRUE(loadSettingsFile(list, app.registry(), home / "on.bvp"));
    // A cast gives null if the element is missing or of another type, and the check below then
    // ends the test before any use.
    auto* rds = dynamic_cast<PRds*>(list.find(10260));
    auto* peaks = dynamic_cast<PBs412*>(list.find(10255));
    auto* power = dynamic_cast<PBs412*>(list.find(10256));
    auto* hiss = dynamic_cast<PFmHiss*>(list.find(10322));
    ASSERT_TRUE(rds && peaks && power && hiss);
    ASSERT_NE(rds->getSource(), nullptr);
    ASSERT_NE(power->getSource(), nullptr);

    // Declared after the instance it runs blocks through, so it is destroyed before it.
    ToneBlocks tone(app);

    const char* span = std::getenv("BREVANT_DISPLAY_READ_SECONDS");
    // Text that is not a number reads as 0; the loop then lasts just until enough blocks have run.
    const double seconds = span != nullptr ? std::atof(span) : 2.0;
    GuiState gui;
    load_skin_images(gui, 0);
    gui.resize(1280, 720);
    FrameState frame;
    frame.areas[kAreaMain].page = 10245;
    AppEngineView view(app);
    // The span, and on a slow build until the blocks counted below ran.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const auto limit = start + std::chrono::duration<double>(seconds + 20.0);
    int64_t paints = 0;
    char ps[80] = {};
    // With the default span it runs for at least 2 seconds, then goes on while 40 or fewer blocks
    // have run, but begins no new round after 22 seconds.
    for (auto now = start; now < end || (tone.blocks() <= 40 && now < limit);
         now = std::chrono::steady_clock::now()) {
        gui.beginFrame();
        refresh_main_window(frame, gui, list, view, nullptr, 1280, 720, true, 0.02f);
        const DisplayContext lit;
        paint_bs412_peaks(gui, 897, 60, 378, 200, *peaks, lit);
        paint_bs412_power(gui, 897, 270, 378, 250, *power, lit);
        paint_rds(gui, 897, 530, 378, 37, *rds, lit);
        paint_fm_hiss(gui, 20, 60, 378, 250, *hiss, lit);
        int32_t length = 0;
        rds->getSource()->getPsText(ps, sizeof ps, &length, nullptr);
        ++paints;
    }
    // The blocks are stopped before the counts are checked and before the instance shuts down.
    tone.stop();
    EXPECT_GT(paints, 10);
    EXPECT_GT(tone.blocks(), 40);
    // The seven characters set in the file come back padded to eight, which shows that the loaded
    // text reached the display's source.
    EXPECT_STREQ(ps, "TESTPS1 ");
    EXPECT_TRUE(power->getSource()->historyValid());
    app.shutdown();
}

}  // namespace
}  // namespace brevant::ui
