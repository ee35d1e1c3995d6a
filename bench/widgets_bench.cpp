// The element painters of the plug-in's window at 1920 x 1080: a forced
// repaint of the configuration page and of the multiband levels page, and a
// frame after the pointer moved onto one switch (its repaint and the copy of
// its rows).  Reference: copying the whole frame once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "params/enum_params.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant;
using namespace brevant::ui;

// The size of the painted window and of the sink's buffer alike, so a full frame fits the buffer
// exactly.
constexpr int32_t kW = 1920, kH = 1080;

class Copy : public gui::RowSink {
public:
    Copy() : pixels(size_t(kW) * size_t(kH)) {}
    void putRows(const uint32_t* from, int32_t first, int32_t width, int32_t rows) override {
        // from points at the first row to copy, not at the top of the frame. Rows are packed
        // without gaps at 4 bytes a pixel: first 100, width 1920 and 10 rows put 76800 bytes at
        // pixel 192000. first + rows must not pass the buffer's height.
        std::memcpy(pixels.data() + size_t(first) * size_t(width), from, size_t(rows) * size_t(width) * 4);
    }
    std::vector<uint32_t> pixels;
};

struct Window {
    Window() : home("widgets-bench") {
        init_fft();
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        // By now the environment points into the temporary folder, so the application starts with
        // folders of its own. Steps and application need each other: the steps are made first,
        // handed over, then bound before the instance starts.
        steps = std::make_unique<FlavourSteps>(Flavour::kPlugin);
        app = std::make_unique<AppInstance>(steps.get());
        steps->bind(app.get());
        app->start_instance(HostWindow{});
        // The cast relies on element 1545 being in the list and being a PEnum.
        static_cast<PEnum&>(*app->params()->find(1545)).setValue(4);
        engine = std::make_unique<AppEngineView>(*app);
        load_skin_images(gui, 0);
    }
    // state is kept between calls, so what an unforced frame repaints depends on the frames before
    // it.
    FrameResult frame(bool force) {
        return refresh_main_window(state, gui, *app->params(), *engine, &sink, kW, kH, force, 0.02f);
    }
    testing::TempDir home;
    std::unique_ptr<FlavourSteps> steps;
    std::unique_ptr<AppInstance> app;
    std::unique_ptr<AppEngineView> engine;
    GuiState gui;
    FrameState state;
    Copy sink;
};

Window& window() {
    // Shared by all benchmarks here, so page and hover stay as the last one left them. Each
    // painter benchmark therefore sets its page and forces a frame before timing.
    static Window w;
    return w;
}

void forcedRepaint(benchmark::State& s, int32_t page) {
    Window& w = window();
    w.state.areas[kAreaMain].page = page;
    w.frame(true);
    for (auto _ : s) benchmark::DoNotOptimize(w.frame(true).rowsCopied);
}

void BM_ForcedConfigurationPage(benchmark::State& s) {
    forcedRepaint(s, 10178);
}
BENCHMARK(BM_ForcedConfigurationPage)->Unit(benchmark::kMicrosecond);

void BM_ForcedMultibandLevels(benchmark::State& s) {
    forcedRepaint(s, 10487);
}
BENCHMARK(BM_ForcedMultibandLevels)->Unit(benchmark::kMicrosecond);

// The pointer on a switch and off it again: each frame repaints that switch.
void BM_HoverOneSwitch(benchmark::State& s) {
    Window& w = window();
    w.state.areas[kAreaMain].page = 10178;
    w.frame(true);
    // An unforced frame after the forced one lets leftovers settle, so the first timed frame holds
    // just the hover change.
    w.frame(false);
    int64_t rows = 0;
    bool on = false;
    for (auto _ : s) {
        on = !on;
        // Alternates between the switch and no element, so every iteration brings a change to
        // paint.
        w.state.widgets.hoverId = on ? 2592 : -1;
        rows += w.frame(false).rowsCopied;
    }
    // Divides the total by the iterations: rows copied per frame.
    s.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HoverOneSwitch)->Unit(benchmark::kMicrosecond);

void BM_CopyWholeFrame(benchmark::State& s) {
    Window& w = window();
    std::vector<uint32_t> from(size_t(kW) * size_t(kH), 0x123456);
    for (auto _ : s) {
        w.sink.putRows(from.data(), 0, kW, kH);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyWholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
