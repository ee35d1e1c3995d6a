// The trace and curve painters reading the plug-in instance's bound
// displays while another thread runs blocks through it with a tone (for
// the thread sanitiser): the multiband and equaliser pages with the bottom
// wave displays through the page walk, and every waveform and level-history
// element painted directly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/displays/tone_blocks.h"
#include "ui/displays/traces.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace brevant::ui {
namespace {

TEST(TraceReaders, PaintersReadWhileBlocksRun) {
    ASSERT_TRUE(init_fft());
    testing::TempDir home("trace-readers");
    ASSERT_TRUE(home.ok());
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    (void)app.wantDisplays();
    ParamList& list = *app.params();
    std::vector<PWave*> waves;
    std::vector<PDcWave*> histories;
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        if (p == nullptr) continue;
        if (p->getType() == kTypeWave) waves.push_back(static_cast<PWave*>(p));
        if (p->getType() == kTypeDcWave) histories.push_back(static_cast<PDcWave*>(p));
    }
    ASSERT_FALSE(waves.empty());

    ToneBlocks tone(app);

    const char* span = std::getenv("BREVANT_DISPLAY_READ_SECONDS");
    const double seconds = span != nullptr ? std::atof(span) : 2.0;
    GuiState gui;
    load_skin_images(gui, 0);
    gui.resize(1152, 726);
    FrameState frame;
    AppEngineView view(app);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // On a loaded machine (sanitisers) the span stretches until both sides
    // did some work, within 30 s.
    const auto last = start + std::chrono::seconds(30);
    int64_t paints = 0;
    TraceScratch scratch;
    for (auto now = start; now < last && (now < end || paints <= 10 || tone.blocks() <= 40);
         now = std::chrono::steady_clock::now()) {
        frame.areas[kAreaMain].page = paints % 2 == 0 ? 10474 : 10480;
        refresh_main_window(frame, gui, list, view, nullptr, 1152, 726, paints % 8 == 0, 0.02f);
        TraceContext ctx;
        ctx.slot = 1;
        ctx.scratch = &scratch;
        for (PWave* w : waves) paint_wave(gui, 20, 20, 400, 140, *w, ctx);
        for (PDcWave* h : histories) paint_dc_wave(gui, 20, 200, 400, 140, *h, ctx);
        ++paints;
    }
    tone.stop();
    EXPECT_GT(paints, 10);
    EXPECT_GT(tone.blocks(), 40);
    app.shutdown();
}

}  // namespace
}  // namespace brevant::ui
