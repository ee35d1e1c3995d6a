// The trace and curve displays: a forced full refresh of the multiband page
// and of the equaliser page at 1152 x 726 while another thread runs blocks
// with a 1 kHz tone through the plug-in instance, beside the full copy of
// the frame's rows to a sink (memcpy) in the same run; and a strip-chart
// frame that reuses the previous one (10 new points of 4,800 over 1,000
// columns) beside a forced full trace of the same points.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "ui/displays/traces.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"
#include "ui/skin/drawing_tables.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant;

// Times forced redraws of two plug-in pages and of a scrolling trace, with a plain frame copy as
// the yardstick. The page runs share one live instance, set up on first use, in which a second
// thread feeds audio blocks while the benchmark thread paints through frameOf. The strip runs need
// no instance: they plot a precomputed series that moves on a little each frame. Pages and strips
// draw one frame before their timed loops, so first-time work stays out of the figures.
constexpr int32_t kW = 1152, kH = 726;

class CopySink : public gui::RowSink {
public:
    CopySink() : copy(size_t(kW) * kH) {}
    void putRows(const uint32_t* first, int32_t row, int32_t width, int32_t rows) override {
        // The offset counts pixels, the length bytes: row 10 at width 1152 starts at element
        // 11,520. At that width row + rows must not pass 726, the height the buffer was sized for.
        std::memcpy(copy.data() + size_t(row) * size_t(width), first, size_t(width) * size_t(rows) * 4);
    }
    std::vector<uint32_t> copy;
};

// A plug-in instance in a folder of its own with blocks running.
struct Window {
    std::string home;
    // The instance keeps company with the address of this member, so it is declared before app and
    // destroyed after it.
    FlavourSteps steps{Flavour::kPlugin};
    std::unique_ptr<AppInstance> app;
    std::unique_ptr<AppEngineView> view;
    std::unique_ptr<HostInterface> host;
    ui::GuiState gui;
    ui::FrameState frame;
    CopySink sink;
    std::atomic<bool> stop{false};
    std::thread audio;
    // Stays false when the constructor returns early; fullRefresh then reports an error instead of
    // painting.
    bool ok = false;

    Window() {
        char folder[] = "/tmp/traces_bench_XXXXXX";
        if (::mkdtemp(folder) == nullptr || !init_fft()) return;
        // The environment is changed before the instance is built and before the audio thread
        // starts, because setenv must not run beside threads that read the environment.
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
        host = std::make_unique<HostInterface>(*app->core());
        HostSettings settings;
        gatherHostSettings(*app->core(), settings);
        host->publishSettings(settings);
        // The thread touches only host and stop; gui, frame and sink stay with the benchmark
        // thread.
        audio = std::thread([this] {
            constexpr int kFrames = 512;
            std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
            int64_t n = 0;
            while (!stop.load()) {
                // n runs on across blocks to keep the tone's phase continuous. A block holds about
                // 11.6 periods (512 / 44.1), so restarting at 0 would put a jump at each block
                // edge.
                for (int k = 0; k < kFrames; ++k, ++n)
                    l[size_t(k)] = r[size_t(k)] =
                        8000.0f * float(std::sin(2.0 * M_PI * 1000.0 * double(n) / 44100.0));
                host->processStereo(l.data(), r.data(), ol.data(), orr.data(), kFrames, 44100, 1.0f, 1.0f);
                // About real time: the painter is measured against a live engine, not a saturated one.
                std::this_thread::sleep_for(std::chrono::microseconds(11600));
            }
        });
        ok = !frameOf(true).skipped;
    }
    ~Window() {
        stop = true;
        // The join comes first because the thread calls into host, and host goes before the app
        // whose core it was built on. After an early return there is no thread to join.
        if (audio.joinable()) audio.join();
        host.reset();
        if (app) app->shutdown();
        app.reset();
        if (!home.empty()) (void)std::system(("rm -rf '" + home + "'").c_str());
    }
    ui::FrameResult frameOf(bool force) {
        return ui::refresh_main_window(frame, gui, *app->params(), *view, &sink, kW, kH, force, 0.02f);
    }
};

Window& window() {
    // Built at the first call and kept until the process exits, so both page runs use the same
    // instance.
    static Window w;
    return w;
}

void fullRefresh(benchmark::State& state, int32_t page) {
    Window& w = window();
    if (!w.ok) {
        state.SkipWithError("the plug-in instance did not start");
        return;
    }
    w.frame.areas[ui::kAreaMain].page = page;
    (void)w.frameOf(true);
    int64_t skipped = 0;
    // A plain total over the run, not a mean: anything above 0 means that some timed passes were
    // skipped frames.
    for (auto _ : state) skipped += w.frameOf(true).skipped ? 1 : 0;
    state.counters["skipped"] = double(skipped);
}

void BM_multiband_page_full_refresh(benchmark::State& state) {
    fullRefresh(state, 10474);
}

void BM_equaliser_page_full_refresh(benchmark::State& state) {
    fullRefresh(state, 10480);
}

void BM_reference_full_frame_copy(benchmark::State& state) {
    ui::GuiState gui;
    CopySink sink;
    if (!gui.resize(kW, kH)) {
        state.SkipWithError("no frame buffer");
        return;
    }
    for (auto _ : state) {
        // The flags are set again in each pass so that every copy starts with all rows marked;
        // this small memset is part of the measured time.
        std::memset(gui.dirtyRows, 1, sizeof gui.dirtyRows);
        benchmark::DoNotOptimize(ui::blit_rows(gui, sink, 0, kH));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}

// 4,800 points of a two-tone trace over 1,000 x 130 pixels; each frame
// moves on by 10 points.
struct Strip {
    static constexpr int32_t W = 1000, H = 130, n = 4800, fresh = 10;
    ui::GuiState gui;
    std::vector<float> series;
    std::vector<uint8_t> layer;
    int64_t at = 0;
    Strip() : series(size_t(n) + 100000), layer(size_t(W + 4) * H) {
        gui.resize(W + 8, H + 8);
        ui::build_drawing_tables(gui.skin.tables);
        for (size_t i = 0; i < series.size(); ++i)
            series[i] = float(20000.0 * std::sin(double(i) * 0.013) + 6000.0 * std::sin(double(i) * 0.31));
    }
    void frame(bool reuse) {
        // The series holds 104,800 points and the start wraps at 100,000, so the last start is
        // 99,990 and its window ends at 104,790, still inside the series.
        at = (at + fresh) % int64_t(series.size() - size_t(n));
        ui::ScrollingTrace t;
        t.W = W;
        t.H = H;
        t.n = n;
        // With 0 kept points the whole trace is drawn anew, which is what the forced run measures.
        t.k = reuse ? keptTracePoints(W, n, fresh, false) : 0;
        t.values = series.data() + at;
        t.layer1 = layer.data();
        ui::plot_scrolling_trace(gui, t);
    }
};

void strip(benchmark::State& state, bool reuse) {
    Strip s;
    // A full trace first, so that the first reused frame has a previous one to build on.
    s.frame(false);
    for (auto _ : state) {
        s.frame(reuse);
        benchmark::DoNotOptimize(s.layer.data());
    }
    // Reported by both runs as the same computed number, though the forced run passes 0 to the
    // plot.
    state.counters["kept_points"] = keptTracePoints(Strip::W, Strip::n, Strip::fresh, false);
}

void BM_strip_chart_reused_frame(benchmark::State& state) {
    strip(state, true);
}

void BM_strip_chart_forced_full_trace(benchmark::State& state) {
    strip(state, false);
}

}  // namespace

// Benchmarks run in the order of registration by default. The copy therefore runs before the
// instance exists, while the strip runs have its audio thread still going beside them.
BENCHMARK(BM_reference_full_frame_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_multiband_page_full_refresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_equaliser_page_full_refresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_strip_chart_reused_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_strip_chart_forced_full_trace)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
