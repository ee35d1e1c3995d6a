// The window thread's after-event checks read the engine while the audio
// thread applies settings: they see one apply's values or the one before,
// never a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/window_messages.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "tests/ui/window/plugin_instance.h"
#include "ui/window/instance_windows.h"

namespace brevant {
namespace {

// Stereo encoding at a 48 kHz output while high frequencies are ignored
// (the reduced geometry), or at 192 kHz with the whole band: the rate fails
// exactly when the geometry is reduced.
TEST(InstanceMessagesThreads, TheChecksSeeOneApplyAtATime) {
    ui::testing::PluginInstance instance("engine-checks-threads");
    ASSERT_TRUE(instance.started);
    ui::InstanceWindows windows;  // none made
    InstanceMessages messages(instance.app, instance.steps, windows,
                              *instance.steps.editorInterface().frame());
    HostInterface host(*instance.app.core());
    HostSettings low, high;
    for (HostSettings* s : {&low, &high}) {
        s->latencyExponent = 11;
        s->threads = 1;
        s->fmOn = true;
        s->stereoEncoder = true;
    }
    low.ignoreHighs = true;
    host.publishSettings(low);
    host.applySettings(48000.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> applies{0};
    std::thread audio([&] {
        for (bool toLow = false; !stop.load(std::memory_order_relaxed); toLow = !toLow) {
            host.publishSettings(toLow ? low : high);
            host.applySettings(toLow ? 48000.0f : 192000.0f);
            applies.fetch_add(1, std::memory_order_relaxed);
        }
    });
    int reads = 0, failing = 0, mixed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end || applies.load() < 20) {
        ui::EngineChecks e;
        messages.engineChecks(e);
        ++reads;
        failing += e.rdsRateOk ? 0 : 1;
        mixed += e.rdsRateOk == e.declipFiguresDiffer ? 1 : 0;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(mixed, 0) << reads << " reads";
    // Both applies were seen.
    EXPECT_GT(failing, 0);
    EXPECT_LT(failing, reads);
}

}  // namespace
}  // namespace brevant
