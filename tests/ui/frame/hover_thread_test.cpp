// The release with a hover thread held in its loop: bounded, reported, and
// the state the thread writes stays valid until it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/frame/frame_state.h"
#include "ui/frame/gui_setup.h"

namespace brevant::ui {
namespace {

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false, left = false;
};

TEST(HoverThread, HeldThreadIsReportedAndOutlivesTheRelease) {
    auto gate = std::make_shared<Gate>();
    EditorInterface gui;
    gui.setStopBoundMs(50);
    gui.setHoverHook([gate] {
        std::unique_lock<std::mutex> l(gate->m);
        gate->entered = true;
        gate->cv.notify_all();
        gate->cv.wait(l, [&] { return gate->open; });
    });
    gui.setUp();
    gui.setHoverHook({});
    gui.frame()->hoverElement = 42;
    gui.hover().poke();
    {
        // The time-out after the poke takes the thread into the hook.
        std::unique_lock<std::mutex> l(gate->m);
        ASSERT_TRUE(gate->cv.wait_for(l, std::chrono::seconds(5), [&] { return gate->entered; }));
    }
    const auto t0 = std::chrono::steady_clock::now();
    gui.releaseGui();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(gui.lastError(), HoverTimer::kNotClosedMessage);
    EXPECT_EQ(gui.errorCount(), 1);
    EXPECT_EQ(gui.frame(), nullptr);
    // Let the thread write into the frame it still holds, then end.
    std::weak_ptr<Gate> watch = gate;
    {
        std::lock_guard<std::mutex> l(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    gate.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!watch.expired() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(watch.expired());
    gui.releaseGui();
    EXPECT_EQ(gui.errorCount(), 1);
}

TEST(HoverThread, TimeOutAfterAPokeAsksForTheHelpOfTheElementUnderThePointer) {
    EditorInterface gui;
    std::atomic<int> calls{0};
    gui.setHoverHook([&calls] { ++calls; });
    gui.setUp();
    gui.frame()->hoverElement = 7;
    gui.hover().poke();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gui.frame()->hoverHelpId.load() != 7 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gui.frame()->hoverHelpId.load(), 7);
    EXPECT_EQ(calls.load(), 1);
    gui.releaseGui();
    EXPECT_TRUE(gui.lastError().empty());
}

}  // namespace
}  // namespace brevant::ui
