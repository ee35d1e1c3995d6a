// One frame of the plug-in's main window at 1920 x 1080: an idle frame
// (nothing changed), a forced full repaint, and beside them the fill of the
// whole frame buffer with one colour as the reference of what touching
// every pixel once costs.  The counters give the idle frame as a share of
// the forced repaint measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "platform/fft/fft.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"

namespace {

using namespace brevant;

constexpr int32_t kW = 1920, kH = 1080;

class NullSink : public gui::RowSink {
public:
    void putRows(const uint32_t*, int32_t, int32_t, int32_t rows) override { this->rows += rows; }
    int64_t rows = 0;
};

// A plug-in instance in a folder of its own, its main page laid out once.
struct Window {
    std::string home;
    FlavourSteps steps{Flavour::kPlugin};
    std::unique_ptr<AppInstance> app;
    std::unique_ptr<AppEngineView> view;
    ui::GuiState gui;
    ui::FrameState frame;
    NullSink sink;
    bool ok = false;

    Window() {
        char folder[] = "/tmp/frame_bench_XXXXXX";
        if (::mkdtemp(folder) == nullptr || !init_fft()) return;
        home = folder;
        ::setenv("HOME", folder, 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        app = std::make_unique<AppInstance>(&steps);
        steps.bind(app.get());
        if (!app->start_instance(HostWindow{})) return;
        (void)app->wantDisplays();
        view = std::make_unique<AppEngineView>(*app);
        ui::load_skin_images(gui, 0);
        ok = !frameOf(true).skipped;
    }
    ~Window() {
        if (app) app->shutdown();
        app.reset();
        if (!home.empty()) (void)std::system(("rm -rf '" + home + "'").c_str());
    }
    ui::FrameResult frameOf(bool force) {
        return ui::refresh_main_window(frame, gui, *app->params(), *view, &sink, kW, kH, force, 0.02f);
    }
};

Window& window() {
    static Window w;
    return w;
}

// Mean microseconds of `n` frames.
double meanFrameUs(Window& w, bool force, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) (void)w.frameOf(force);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

void frames(benchmark::State& state, bool force) {
    Window& w = window();
    if (!w.ok) {
        state.SkipWithError("the plug-in instance did not start");
        return;
    }
    (void)w.frameOf(true);
    int64_t skipped = 0;
    w.sink.rows = 0;
    for (auto _ : state) skipped += w.frameOf(force).skipped ? 1 : 0;
    state.counters["rows_per_frame"] = double(w.sink.rows) / double(state.iterations());
    state.counters["skipped"] = double(skipped);
    if (!force) {
        const double idle = meanFrameUs(w, false, 200);
        const double full = meanFrameUs(w, true, 20);
        state.counters["forced_us"] = full;
        state.counters["idle_share_pct"] = 100.0 * idle / full;
    }
}

void BM_idle_frame(benchmark::State& state) {
    frames(state, false);
}

void BM_forced_full_repaint(benchmark::State& state) {
    frames(state, true);
}

void BM_reference_full_frame_fill(benchmark::State& state) {
    ui::GuiState gui;
    if (!gui.resize(kW, kH)) {
        state.SkipWithError("no frame buffer");
        return;
    }
    uint32_t colour = 0;
    for (auto _ : state) {
        ui::fill_rect(gui, 0, 0, kW, kH, ++colour & 0xFFFFFF);
        benchmark::DoNotOptimize(gui.frameBuffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}

}  // namespace

BENCHMARK(BM_reference_full_frame_fill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_idle_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_forced_full_repaint)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
