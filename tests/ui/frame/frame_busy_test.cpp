// A frame while another thread walks the list: skipped without waiting, and
// a forced repaint asked for meanwhile is done by the next frame.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/params/registry_support.h"
#include "tests/ui/frame/row_counter.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui {
namespace {

// Holds the list's lock on a second thread while the main thread asks for a forced frame, then
// lets go and draws again. A mutex with a condition variable orders the two: the walker reports
// held only once it owns the list, and keeps it until release is set. Copied rows tell the
// outcomes apart: 480 for a whole repaint, 0 for a skipped or idle frame.
TEST(FrameBusy, HeldListSkipsTheFrameAndTheNextRepaintsWhole) {
    brevant::testing::TestCore core;
    brevant::testing::FnCatalogue catalogue;
    catalogue.processing = [](ParamList& l, int32_t& p) {
        brevant::testing::page(l, p, kPageProcessingView, 0, "Processing");
    };
    ParamList list(core, catalogue);
    GuiState gui;
    FrameState frame;
    EngineView engine;
    RowCounter sink;
    EXPECT_EQ(refresh_main_window(frame, gui, list, engine, &sink, 640, 480, false, 0).rowsCopied, 480);

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread walker([&] {
        ListLock lock(list.listMutex());
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        // Waiting gives up m but not the list lock, so the main thread can set release while the
        // list stays taken.
        cv.wait(l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return held; });
    }
    const auto t0 = std::chrono::steady_clock::now();
    const FrameResult busy = refresh_main_window(frame, gui, list, engine, &sink, 640, 480, true, 0);
    // The walker is released only further down, so a refresh that waited for the list would never
    // get here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_TRUE(busy.skipped);
    EXPECT_EQ(busy.rowsCopied, 0);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    walker.join();
    // Not forced itself: its 480 rows can only come from the request left over from the skipped
    // frame, and the next call shows that it is spent.
    const FrameResult next = refresh_main_window(frame, gui, list, engine, &sink, 640, 480, false, 0);
    EXPECT_FALSE(next.skipped);
    EXPECT_EQ(next.rowsCopied, 480);
    EXPECT_EQ(refresh_main_window(frame, gui, list, engine, &sink, 640, 480, false, 0).rowsCopied, 0);
}

}  // namespace
}  // namespace brevant::ui
