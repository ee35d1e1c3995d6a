// The copy of frame rows to an X11 window beside memcpy of the same bytes:
// a whole 1920 x 1080 frame with MIT-SHM and with XPutImage, and 10 dirty
// rows.  Needs a display (run under xvfb-run); without one it says so.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/x11_window.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"

namespace {

using namespace brevant;

// Times the copy of painted rows to an X11 window, through shared memory or through XPutImage,
// against a memcpy between two ordinary buffers. Each window run opens its own connection and
// window, paints the frame once and then repeats only the copy. If the wanted path cannot be had,
// the run is skipped with a message.
constexpr int32_t kW = 1920, kH = 1080;

struct Target {
    // The window is made from the connection, so the connection is declared first and destroyed
    // last.
    std::unique_ptr<gui::X11Connection> connection;
    std::unique_ptr<gui::X11Window> window;
    ui::GuiState gui;
    bool ok = false;
    explicit Target(bool shm) {
        std::string error;
        connection = gui::X11Connection::open(nullptr, error);
        if (connection)
            window = gui::X11Window::createTopLevel(*connection, kW, kH, "ui_blit_bench", error, shm);
        // A failed connection or window leaves window null, and a failure here leaves frame null;
        // either way ok stays false.
        uint32_t* frame = window ? window->frameMemory(kW, kH, error) : nullptr;
        if (!frame) return;
        window->map();
        gui.attach(frame, kW, kH);
        ui::fill_rect(gui, 0, 0, kW, kH, 0x336699);
        // A window without a shared frame fails a shared-memory run, so another path's time is
        // never reported under that name.
        ok = !shm || window->sharedFrame();
    }
};

void BM_memcpy_full_frame(benchmark::State& state) {
    // Both buffers are filled on construction, so their pages are touched before timing. One pass
    // moves 8,294,400 bytes.
    std::vector<uint32_t> a(size_t(kW) * kH, 0x336699), b(size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 4);
}

void copy_rows(benchmark::State& state, bool shm, int32_t rows) {
    Target t(shm);
    if (!t.ok) {
        state.SkipWithError(shm ? "no display with MIT-SHM" : "no display");
        return;
    }
    for (auto _ : state) {
        std::memset(t.gui.dirtyRows, 0, sizeof t.gui.dirtyRows);
        std::memset(t.gui.dirtyRows + 500, 1, size_t(rows));
        ui::blit_rows(t.gui, *t.window, rows == kH ? 0 : 500, rows);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kW) * rows * 4);
}

void BM_blit_full_frame_shm(benchmark::State& state) {
    copy_rows(state, true, kH);
}
void BM_blit_full_frame_putimage(benchmark::State& state) {
    copy_rows(state, false, kH);
}
void BM_blit_10_rows_shm(benchmark::State& state) {
    copy_rows(state, true, 10);
}

}  // namespace

BENCHMARK(BM_memcpy_full_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_full_frame_shm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_full_frame_putimage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blit_10_rows_shm)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
