// The level, dB scale, status and mini displays of the plug-in's main page
// and bottom bar at 1280 x 720 while the meters move: every bound level
// history takes a new point before each frame.  Beside it: the same frame
// with nothing moving, the frame after a warning box's show, and copying
// the whole frame once (the reference).
// The displays' share is the moving frame less the idle one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/param_list.h"
#include "params/status_displays.h"
#include "platform/fft/fft.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant;
using namespace brevant::ui;

constexpr int32_t kW = 1280, kH = 720;

class Copy : public gui::RowSink {
public:
    Copy() : pixels(size_t(kW) * size_t(kH)) {}
    void putRows(const uint32_t* from, int32_t first, int32_t width, int32_t rows) override {
        std::memcpy(pixels.data() + size_t(first) * size_t(width), from, size_t(rows) * size_t(width) * 4);
    }
    std::vector<uint32_t> pixels;
};

struct Window {
    Window() : home("value-displays-bench") {
        init_fft();
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        steps = std::make_unique<FlavourSteps>(Flavour::kPlugin);
        app = std::make_unique<AppInstance>(steps.get());
        steps->bind(app.get());
        app->start_instance(HostWindow{});
        (void)app->wantDisplays();
        engine = std::make_unique<AppEngineView>(*app);
        load_skin_images(gui, 0);
        ParamList& list = *app->params();
        for (int32_t i = 0; i < list.count(); ++i) {
            Param* p = list.at(i);
            if (auto* one = dynamic_cast<PDisplayOne*>(p); one != nullptr && one->source() != nullptr)
                sources.push_back(one->source());
            if (auto* two = dynamic_cast<PDisplayTwo*>(p)) {
                if (two->sourceA() != nullptr) sources.push_back(two->sourceA());
                if (two->sourceB() != nullptr) sources.push_back(two->sourceB());
            }
        }
    }
    FrameResult frame(bool force) {
        return refresh_main_window(state, gui, *app->params(), *engine, &sink, kW, kH, force, 0.02f);
    }
    // A new point in every history: a tone whose level swings over 50 frames.
    void move() {
        ++step;
        const float level = 0.3f + 0.25f * std::sin(float(step) * 0.125f);
        for (LevelHistory* h : sources) h->append(level, level * 0.9f, level * 0.5f, 0.02f);
    }
    testing::TempDir home;
    std::unique_ptr<FlavourSteps> steps;
    std::unique_ptr<AppInstance> app;
    std::unique_ptr<AppEngineView> engine;
    std::vector<LevelHistory*> sources;
    GuiState gui;
    FrameState state;
    Copy sink;
    int64_t step = 0;
};

Window& window() {
    static Window w;
    return w;
}

void BM_MovingMeters(benchmark::State& s) {
    Window& w = window();
    w.frame(true);
    int64_t rows = 0;
    for (auto _ : s) {
        w.move();
        rows += w.frame(false).rowsCopied;
    }
    s.counters["histories"] = double(w.sources.size());
    s.counters["rows_per_frame"] = double(rows) / double(s.iterations());
}
BENCHMARK(BM_MovingMeters)->Unit(benchmark::kMicrosecond);

void BM_IdleFrame(benchmark::State& s) {
    Window& w = window();
    w.frame(true);
    for (int i = 0; i < 3; ++i) w.frame(false);
    for (auto _ : s) benchmark::DoNotOptimize(w.frame(false).rowsCopied);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

// The frame after a box's show: the box with its zones over the page.
void BM_FrameAfterShow(benchmark::State& s) {
    Window& w = window();
    auto* box = dynamic_cast<PWarning*>(w.app->params()->find(10429));
    if (box == nullptr) {
        s.SkipWithError("no box 10429");
        return;
    }
    w.frame(true);
    for (auto _ : s) {
        s.PauseTiming();
        box->show(false);
        w.frame(false);
        box->show(true);
        s.ResumeTiming();
        benchmark::DoNotOptimize(w.frame(false).rowsCopied);
    }
    box->show(false);
}
BENCHMARK(BM_FrameAfterShow)->Unit(benchmark::kMicrosecond);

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
