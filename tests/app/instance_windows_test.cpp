// The plug-in flavour's windows under an Xvfb of the test's own: the
// placement of the main window against the virtual screen, the stored size,
// the blind-user panel, and a display thread caught in a slow refresh at the
// stop.
#include "ui/window/instance_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/leak_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"
#include "ui/frame/frame_state.h"
#include "ui/widgets/zone_table.h"
#include "ui/window/about_window.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/x11_pixels.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;

bool haveXvfb() {
    return std::system("command -v Xvfb > /dev/null 2>&1") == 0;
}

// Sets an environment variable for as long as the object lives, or unsets it when the value is
// null, and puts the old state back at the end. The old text is copied, but the name is kept as a
// pointer, so it has to outlive the object; the tests pass literals.
class EnvValue {
public:
    EnvValue(const char* name, const char* value) : name_(name) {
        // The comma joins both assignments under the if. had_ tells a variable that was set to an
        // empty text from one that was not set, which old_ alone could not.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvValue() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

struct PlacementCase {
    const char* screen;
    ui::WindowRect rect;
    bool applied;
};

TEST(InstanceWindowsPlacement, RectanglesOnTheVirtualScreenAreAppliedOthersNot) {
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
    // The rows come in pairs on either side of a limit. On the second screen the limits move with
    // its size: 2560 - 48 = 2512 for the left edge and 1024 - 64 = 960 for the top.
    const PlacementCase cases[] = {
        {"1920x1200x24", {0, 0, 1152, 726}, true},
        {"1920x1200x24", {1871, 100, 2500, 600}, true},  // left < 1920 - 48
        {"1920x1200x24", {1872, 100, 2500, 600}, false},
        {"1920x1200x24", {100, 1135, 900, 1600}, true},  // top < 1200 - 64
        {"1920x1200x24", {100, 1136, 900, 1600}, false},
        {"1920x1200x24", {-700, 100, 81, 600}, true},  // right > 80
        {"1920x1200x24", {-700, 100, 80, 600}, false},
        {"1920x1200x24", {100, 0, 900, 65}, true},  // bottom > 64
        {"1920x1200x24", {100, 0, 900, 64}, false},
        {"1920x1200x24", {100, -1, 900, 600}, false},  // top above the screen
        {"2560x1024x24", {2511, 100, 3000, 600}, true},
        {"2560x1024x24", {2512, 100, 3000, 600}, false},
        {"2560x1024x24", {100, 959, 900, 1400}, true},
        {"2560x1024x24", {100, 960, 900, 1400}, false},
    };
    std::string screen;
    std::unique_ptr<testing::Xvfb> x;
    for (const PlacementCase& c : cases) {
        // Rows of one screen size stand together, so a new server starts just where the size
        // changes. The old one is ended first.
        if (screen != c.screen) {
            x.reset();
            x = std::make_unique<testing::Xvfb>(c.screen);
            ASSERT_TRUE(x->ok());
            screen = c.screen;
        }
        SCOPED_TRACE(std::string(c.screen) + " " + std::to_string(c.rect.left) + "," +
                     std::to_string(c.rect.top) + "," + std::to_string(c.rect.right) + "," +
                     std::to_string(c.rect.bottom));
        ui::InstanceWindows w;
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(w.create(x->display().c_str(), 0, error)) << error;
        const auto t1 = std::chrono::steady_clock::now();
        {
            // Beside it: one window of the stored size, made and mapped.
            auto c = gui::X11Connection::open(x->display().c_str(), error);
            // Inside this block c is the connection and hides the table's row of the same name;
            // after the block c is the row again.
            ASSERT_TRUE(c);
            const auto t2 = std::chrono::steady_clock::now();
            auto one = gui::X11Window::createTopLevel(*c, ui::kStoredWidth, ui::kStoredHeight, "one", error);
            ASSERT_TRUE(one);
            one->map();
            const auto t3 = std::chrono::steady_clock::now();
            using ms = std::chrono::duration<double, std::milli>;
            std::printf("windows made: %.2f ms (one window made and mapped: %.2f ms)\n", ms(t1 - t0).count(),
                        ms(t3 - t2).count());
            // Only the making of the windows is bounded; the single window beside it is printed as
            // a measure of how fast the machine is.
            EXPECT_LT(t1 - t0, 100ms);
        }
        EXPECT_EQ(w.place(c.rect, 0), c.applied);
        int32_t gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_TRUE(w.main()->geometry(gx, gy, gw, gh));
        // right and bottom lie just outside the window, so the size is a plain difference: 1871 to
        // 2500 gives a width of 629. A rectangle may reach past the screen's edge and is still
        // applied whole.
        if (c.applied) {
            EXPECT_EQ(gx, c.rect.left);
            EXPECT_EQ(gy, c.rect.top);
            EXPECT_EQ(gw, c.rect.right - c.rect.left);
            EXPECT_EQ(gh, c.rect.bottom - c.rect.top);
        } else {
            // A refused rectangle is not moved or cut to fit: the window keeps the place and size
            // it was created with.
            EXPECT_EQ(gx, 0);
            EXPECT_EQ(gy, 0);
            EXPECT_EQ(gw, ui::kTopLevelWidth);
            EXPECT_EQ(gh, ui::kTopLevelHeight);
        }
        // Placing a window must not show it, whether or not the rectangle was applied.
        EXPECT_FALSE(w.main()->viewable());
    }
}

class PluginWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests below can take the
        // display for granted.
        if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(init_fft());
        x = std::make_unique<testing::Xvfb>("1920x1200x24");
        ASSERT_TRUE(x->ok());
        // The instances find their display and folders through these variables, so they are set
        // before a test builds one.
        display = std::make_unique<EnvValue>("DISPLAY", x->display().c_str());
        config = std::make_unique<EnvValue>("XDG_CONFIG_HOME", folder.path().c_str());
        state = std::make_unique<EnvValue>("XDG_STATE_HOME", folder.path().c_str());
        reset_error_state();
    }
    std::unique_ptr<testing::Xvfb> x;
    brevant::testing::TempDir folder{"brevant-windows"};
    // Members go in reverse order, so the variables are put back before the folder is removed and
    // the X server ends.
    std::unique_ptr<EnvValue> display, config, state;
};

TEST_F(PluginWindowsTest, StoredSizeIsTheLargestWhateverTheSettingsHeld) {
    // The size asked for is capped in each direction: 3000 x 3000 becomes 1152 x 726, while 650 x
    // 400 is kept. The window itself is made at 1152 x 726 in both rows.
    const struct {
        int32_t width, height, keptWidth, keptHeight;
    } rows[] = {{650, 400, 650, 400}, {3000, 3000, 1152, 726}};
    for (const auto& r : rows) {
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        steps.setRestoreSize(r.width, r.height);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        std::printf("instance start with windows: %.1f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        ASSERT_NE(steps.windows(), nullptr);
        EXPECT_EQ(steps.restoreWidth(), r.keptWidth);
        EXPECT_EQ(steps.restoreHeight(), r.keptHeight);
        EXPECT_EQ(app.core()->analysis->positions[2].load(), 1152);
        EXPECT_EQ(app.core()->analysis->positions[3].load(), 726);
        int32_t gx = 0, gy = 0, gw = 0, gh = 0;
        {
            // While the window thread runs, the window objects are used inside a WindowCalls
            // scope. The braces end it before the shutdown, which has to stop that same thread.
            const ui::WindowCalls calls(steps.windowThread());
            ASSERT_TRUE(steps.windows()->main()->geometry(gx, gy, gw, gh));
        }
        EXPECT_EQ(gw, 1152);
        EXPECT_EQ(gh, 726);
        EXPECT_TRUE(steps.displayThread().running());
        app.shutdown();
        EXPECT_EQ(steps.windows(), nullptr);
        EXPECT_FALSE(steps.displayThread().running());
    }
}

TEST_F(PluginWindowsTest, BlocksWakeTheDisplayThreadWhichTakesTheirCredit) {
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    {
        // Built on the instance's core and hooks, so its block closes before the shutdown.
        HostInterface host(*app.core(), app.serverHooks());
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host.publishSettings(settings);
        std::vector<float> left(1024, 100.0f), right(1024, 100.0f), outLeft(1024), outRight(1024);
        // At most one tick's credit a block: the refresh each wake gives
        // takes 1, so the credit never stays at 1 or more.
        ASSERT_GT(settings.refreshSpeed, 0.0f);
        ASSERT_LE(settings.refreshSpeed, 1.0f);
        // Each block waits up to a second for the credit to fall below 1. A display thread that
        // was not woken, or that refreshed without taking its credit, would leave it there and
        // fail the assertion.
        for (int b = 0; b < 40; ++b) {
            host.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), 1024, 44100, 1.0f,
                               1.0f);
            const auto end = std::chrono::steady_clock::now() + 1s;
            while (host.refreshAccumulator() >= 1.0f && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            ASSERT_LT(host.refreshAccumulator(), 1.0f) << b;
        }
        EXPECT_GT(steps.displayThread().refreshes(), 0);
    }
    app.shutdown();
}

TEST_F(PluginWindowsTest, DisplayThreadTakesTheGuiPlacementAtItsNextWake) {
    cpu_set_t started;
    ASSERT_EQ(sched_getaffinity(0, sizeof started, &started), 0);
    int cpu = -1;
    // Takes the highest CPU this process may use. The mask is asked first because a CPU outside it
    // could not be given to the thread.
    for (int i = CPU_SETSIZE - 1; i >= 0 && cpu < 0; --i)
        if (CPU_ISSET(i, &started)) cpu = i;
    // With a single CPU the thread would be on it anyway, and the check would prove nothing.
    if (CPU_COUNT(&started) < 2) GTEST_SKIP() << "one CPU only";
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    app.core()->affinity.entries[61] = AffinitySetting{cpu, 0}.packed();
    // Read before the wake, since a refresh that ended before the reading would be waited for in
    // vain.
    const int64_t before = steps.displayThread().refreshes();
    steps.wakeDisplayThread(false);
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (steps.displayThread().refreshes() == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // The thread moves itself when it wakes, so its mask is read after a refresh has been seen;
    // read sooner, it could still be the old one.
    ASSERT_GT(steps.displayThread().refreshes(), before);
    cpu_set_t placed;
    // Asks the system for the thread's real mask, not the setting that was written above.
    ASSERT_EQ(pthread_getaffinity_np(steps.displayThread().nativeHandle(), sizeof placed, &placed), 0);
    EXPECT_EQ(CPU_COUNT(&placed), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &placed));
    app.shutdown();
}

TEST_F(PluginWindowsTest, BlindModeShowsThePanelOnlyForOneAndYes) {
    const struct {
        const char* value;
        bool shown;
    } rows[] = {{"1", true}, {"YES", true}, {"yes", false}, {"Yes", false}, {"1 ", false}, {nullptr, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value ? std::string("\"") + r.value + "\"" : std::string("unset"));
        // Set before the instance is built and put back after it is gone, as the object is
        // declared first. A null value stands for the variable being unset.
        EnvValue blind("BVBLIND", r.value);
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        ASSERT_NE(steps.windows(), nullptr);
        // The match is exact: the capital YES counts, but other spellings and a 1 followed by a
        // space do not.
        EXPECT_EQ(steps.blindMode(), r.shown);
        {
            const ui::WindowCalls calls(steps.windowThread());
            EXPECT_EQ(steps.windows()->panel()->viewable(), r.shown);
            EXPECT_FALSE(steps.windows()->main()->viewable());
        }
        app.shutdown();
    }
}

TEST_F(PluginWindowsTest, SlowRefreshAtTheStopIsLeftWithWhatItReads) {
    LEAK_CHECK_OFF();  // what the left thread reads is kept for good
    // The paint hook holds references to these three, and the thread left behind still uses them
    // after the instance is gone. They therefore live outside the block below.
    std::atomic<int> calls{0};
    std::atomic<bool> inPaint{false}, done{false};
    {
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        // The stop waits 50 ms while the paint sleeps 600 ms, so the wait is sure to run out.
        steps.setDisplayStopBoundMs(50);
        steps.setPaintHookForTests([&] {
            // fetch_add returns the count before the call, so the first frame sleeps and later
            // ones return at once.
            if (calls.fetch_add(1) != 0) return;
            inPaint = true;
            std::this_thread::sleep_for(600ms);
            done = true;
        });
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        steps.wakeDisplayThread(false);
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (!inPaint && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        // The stop has to find the thread inside its paint; begun sooner, it could end the thread
        // in the usual way and never reach the case under test.
        ASSERT_TRUE(inPaint);
        app.closeWindows(true);
        EXPECT_EQ(last_message(), ui::DisplayThread::kNotClosedMessage);
        EXPECT_TRUE(steps.windowThreadsLeft());
        EXPECT_EQ(steps.windows(), nullptr);
        app.shutdown();
        // Still false, so neither closing the windows nor the shutdown waited for the paint to
        // end.
        EXPECT_FALSE(done.load());
    }
    // The thread ends its refresh on what was kept (AddressSanitizer
    // watches), then ends.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(done.load());
    // done is set before the refresh is over. This leaves time for its second frame, which is
    // counted next, and for the thread to be finished with the locals.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 2);  // the first refresh runs its frame twice
    LEAK_CHECK_ON();
}

// Threads of this process whose name starts with `name`.
int threadsNamed(const std::string& name) {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string comm;
            std::getline(f, comm);
            // Linux keeps 15 characters of a thread's name, so callers pass the cut form. A thread
            // that ends between the listing and the reading gives an empty name and is not
            // counted.
            if (comm.rfind(name, 0) == 0) ++n;
        }
        ::closedir(d);
    }
    return n;
}

using testing::coloursShown;

// Calls done() again and again until it holds or the time is up. It is tested before the clock, so
// it runs at least once and once more after the last sleep; it must therefore bear being repeated.
template <class F>
bool within(std::chrono::milliseconds bound, F&& done) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The events arrive on the window thread while the test reads the counts from its own, so these
// are atomic.
class Recorder : public ui::WindowEventHandler {
public:
    void onWindowEvent(const gui::WindowEvent& e) override {
        if (e.kind == gui::WindowEvent::Kind::closeRequest) ++closes;
        if (e.kind == gui::WindowEvent::Kind::clientMessage && e.data[0] == ui::kTagPoll) ++polls;
        // A tag of the test's own makes the handler fail on demand. The count goes up before the
        // throw, so the test can tell that the event got here.
        if (e.kind == gui::WindowEvent::Kind::clientMessage && e.data[0] == 0x7E57) {
            ++thrown;
            throw std::runtime_error("handler failed");
        }
    }
    std::atomic<int> closes{0}, thrown{0}, polls{0};
};

void sendMessage(Display* d, unsigned long window, const char* type, long first, long second) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, type, False);
    // With format 32 Xlib takes the data as longs, also where a long has 64 bits.
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = second;
    // An empty event mask sends the event to the client that created the window, whatever it has
    // selected.
    XSendEvent(d, window, False, NoEventMask, &e);
    // Without the flush the event could stay in this connection's buffer while the test waits for
    // its effect.
    XFlush(d);
}

TEST_F(PluginWindowsTest, TheWindowThreadHandsEventsOnAndTheShownWindowIsPainted) {
    // Counted before the start and compared as a difference, so threads of that name from
    // elsewhere do not matter.
    const int before = threadsNamed("GUI Event Handl");
    Recorder recorder;
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    steps.setWindowEventHandler(&recorder);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ASSERT_NE(steps.windows(), nullptr);
    EXPECT_EQ(threadsNamed("GUI Event Handl"), before + 1);
    EXPECT_TRUE(steps.guiReady());
    // A connection of the test's own: it sees the window as another program would and does not
    // share the one the window thread reads.
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    unsigned long id = 0;
    {
        const ui::WindowCalls calls(steps.windowThread());
        id = steps.windows()->main()->id();
    }
    // Hidden: nothing is painted.
    EXPECT_EQ(coloursShown(d, id), 0u);

    // Shown: the display thread paints the editor into the window.
    steps.showMainWindow(app, true);
    size_t colours = 0;
    // Eight colours tell a painted editor from a bare window; after the clear below there may be
    // two at most.
    EXPECT_TRUE(within(5s, [&] { return (colours = coloursShown(d, id)) >= 8; })) << colours;
    int32_t w = 0, h = 0;
    steps.clientSize(w, h);
    EXPECT_EQ(w, ui::kStoredWidth);
    EXPECT_EQ(h, ui::kStoredHeight);

    // An expose (the window cleared to black) is painted again.
    ASSERT_TRUE(within(2s, [&] { return steps.displayThread().waitIdle(100); }));
    // (Cleared first without an expose: the window thread may answer one
    // before the picture is read.)
    XClearArea(d, id, 0, 0, 0, 0, False);
    XFlush(d);
    // Shows that the clear took effect. Otherwise the wait for eight colours further down could be
    // met by the old picture.
    ASSERT_LE(coloursShown(d, id), 2u);
    const auto t0 = std::chrono::steady_clock::now();
    // The last argument asks the server for an expose event, which the clear above left out.
    XClearArea(d, id, 0, 0, 0, 0, True);
    XFlush(d);
    EXPECT_TRUE(within(2s, [&] { return coloursShown(d, id) >= 8; }));
    std::printf("expose to copied frame: %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());

    // "GUI!" wakes the display thread.
    const int64_t refreshes = steps.displayThread().refreshes();
    sendMessage(d, id, ui::kTagType, ui::kTagGui, 0);
    EXPECT_TRUE(within(2s, [&] { return steps.displayThread().refreshes() > refreshes; }));

    // A handler that throws is reported and counted; the thread goes on.
    reset_error_state();
    sendMessage(d, id, "TEST", 0x7E57, 0);
    EXPECT_TRUE(within(2s, [&] { return steps.windowThread().exceptions() == 1; }));
    // The message is the thread's full name, then the exception's text; the system's name for the
    // thread is cut after 15 characters.
    EXPECT_EQ(last_message(), "GUI Event Handler: handler failed");

    // The window manager's close: handed on, and the window hides.
    sendMessage(d, id, "WM_PROTOCOLS", long(XInternAtom(d, "WM_DELETE_WINDOW", False)), 0);
    EXPECT_TRUE(within(2s, [&] { return recorder.closes.load() == 1; }));
    EXPECT_TRUE(within(2s, [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, id, &a) != 0 && a.map_state != IsViewable;
    }));
    EXPECT_EQ(app.core()->analysis->windowOpen.load(), 0);
    EXPECT_EQ(recorder.thrown.load(), 1);

    app.shutdown();
    // Back to the count from before the start, so the shutdown has ended the thread and not just
    // told it to stop.
    EXPECT_EQ(threadsNamed("GUI Event Handl"), before);
    EXPECT_FALSE(steps.windowThread().running());
    XCloseDisplay(d);
}

// The filter for the allocation count: it holds on the display thread alone, so what the test or
// the window thread allocates is left out. The name is compared in the 15 characters the system
// keeps.
bool onDisplayThread() {
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
           std::strcmp(name, "Display VU Mete") == 0;
}

// The shown window's refreshes through the display thread, woken by blocks
// of a tone and now and then forced, allocate nothing once the first frames
// have made what they use.
TEST_F(PluginWindowsTest, RefreshesOfTheShownWindowAllocateNothing) {
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    {
        // The block interface before the window shows (as the program does):
        // its construction copies settings a paint writes.
        HostInterface host(*app.core(), app.serverHooks());
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host.publishSettings(settings);
        steps.showMainWindow(app, true);
        std::vector<float> left(1024), right(1024), outLeft(1024), outRight(1024);
        double phase = 0.0;
        ui::DisplayThread& display = steps.displayThread();
        // A block, then a refresh (a forced one every tenth round).
        const auto round = [&](int i) {
            // phase runs on from block to block, so the tone has no jump at a block's start. The
            // level changes with i, from 3000 to 21000 in seven steps, which keeps the meters
            // moving.
            for (size_t k = 0; k < left.size(); ++k, phase += 2.0 * M_PI * 997.0 / 44100.0)
                left[k] = right[k] = float(3000.0 * std::sin(phase) * (1 + i % 7));
            const int64_t before = display.refreshes();
            host.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), 1024, 44100, 1.0f,
                               1.0f);
            if (i % 10 == 0) steps.wakeDisplayThread(true);
            // Waits for a new refresh and then for the thread to be idle, so one round's work does
            // not run on into the next or past the end of the count.
            return within(2s, [&] { return display.refreshes() > before && display.waitIdle(100); });
        };
        // Forty rounds go through all seven levels and four forced refreshes, so both kinds of
        // refresh have made their buffers before the count begins.
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(round(i)) << i;
        const int64_t first = display.refreshes();
        int64_t allocations = 0;
        {
            brevant::testing::AllocationScope scope(onDisplayThread);
            for (int i = 0; i < 300; ++i) ASSERT_TRUE(round(i)) << i;
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0);
        // Gives the zero its meaning: no allocations would also be counted if the thread had not
        // refreshed at all.
        EXPECT_GE(display.refreshes() - first, 300);
        std::printf("%lld refreshes, %lld allocations\n", (long long)(display.refreshes() - first),
                    (long long)allocations);
    }
    app.shutdown();
}

// A program on the test's display, ended by its PID.
class DisplayProgram {
public:
    DisplayProgram(const std::string& display, std::vector<std::string> args) {
        std::vector<char*> argv;
        // args is taken by value, so these pointers lead into the constructor's own strings, which
        // last until the program is started. The list must end with a null pointer.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string env = "DISPLAY=" + display, path = "PATH=/usr/bin:/bin";
        // The program gets these two variables and nothing else from the test's environment.
        char* envp[] = {env.data(), path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // 0 marks a program that did not start; ok() and the destructor both go by it.
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DisplayProgram() {
        // kill with a PID of 0 would signal the caller's whole process group, the test itself
        // among them.
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool ok() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

// The windows under `w` (w included) whose _NET_WM_NAME is `name`.
void windowsNamed(Display* d, Window w, const std::string& name, std::vector<Window>& out) {
    XTextProperty text{};
    if (XGetTextProperty(d, w, &text, XInternAtom(d, "_NET_WM_NAME", False)) && text.value != nullptr) {
        // The length comes from nitems, so the compare does not lean on an ending zero byte.
        if (std::string(reinterpret_cast<char*>(text.value), text.nitems) == name) out.push_back(w);
        XFree(text.value);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    // The search goes down the whole tree, since a docked icon is a child of the tray's window and
    // no longer of the root.
    for (unsigned i = 0; i < n; ++i) windowsNamed(d, children[i], name, out);
    if (children != nullptr) XFree(children);
}

int mapStateOf(Display* d, Window w) {
    XWindowAttributes a{};
    // -1 is none of X's map states, so a window that can't be read counts as not viewable.
    return XGetWindowAttributes(d, w, &a) ? a.map_state : -1;
}

// Whether row `y` of the icon window shows `colour` (0x00RRGGBB).
bool rowShows(Display* d, Window w, int y, unsigned long colour) {
    XImage* image = XGetImage(d, w, 0, y, 16, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool found = false;
    // The mask drops what lies above the 24 colour bits. A row that could not be read has already
    // been reported as not showing the colour.
    for (int x = 0; x < 16; ++x) found = found || (XGetPixel(image, x, 0) & 0xFFFFFF) == colour;
    XDestroyImage(image);
    return found;
}

void pressOn(Display* d, Window w, unsigned button) {
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.window = w;
    e.xbutton.button = button;
    e.xbutton.same_screen = True;
    XSendEvent(d, w, False, ButtonPressMask, &e);
    XFlush(d);
}

// The window manager's close hides the window; with a system tray its icon
// is docked there, its meters fed by the blocks: a right press switches
// the bypass, a left press shows the window again and takes the icon away.  Without a tray: only hidden.
TEST_F(PluginWindowsTest, ACloseDocksTheIconInTheTrayWhichRestoresTheWindow) {
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    ASSERT_NE(steps.windows(), nullptr);
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    unsigned long id = 0;
    {
        const ui::WindowCalls calls(steps.windowThread());
        id = steps.windows()->main()->id();
    }
    const Window root = DefaultRootWindow(d);
    const auto icons = [&] {
        std::vector<Window> found;
        windowsNamed(d, root, "Velmor Brevant", found);
        return found;
    };
    const long close = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    const auto closeAndWait = [&] {
        sendMessage(d, id, "WM_PROTOCOLS", close, 0);
        return within(2s, [&] { return app.core()->analysis->windowOpen.load() == 0; });
    };
    steps.showMainWindow(app, true);
    ASSERT_TRUE(within(2s, [&] { return mapStateOf(d, id) == IsViewable; }));
    ASSERT_TRUE(closeAndWait());
    // Time for an icon to turn up by mistake; checked at once, its absence would prove little.
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(mapStateOf(d, id), IsViewable);
    EXPECT_TRUE(icons().empty());
    EXPECT_EQ(last_message(), "");

    DisplayProgram tray(x->display(), {"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                       "request", "--height", "24"});
    // The half without a tray has been checked by now, so a machine without this program still
    // tests that much.
    if (!tray.ok()) GTEST_SKIP() << "no trayer";
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    // The tray is ready once it owns this selection, which is how a docking program finds it;
    // closing the window sooner would be the case without a tray again.
    ASSERT_TRUE(within(10s, [&] { return XGetSelectionOwner(d, selection) != None; }));
    steps.showMainWindow(app, true);
    ASSERT_TRUE(within(2s, [&] { return mapStateOf(d, id) == IsViewable; }));
    ASSERT_TRUE(closeAndWait());
    std::vector<Window> docked;
    ASSERT_TRUE(within(5s,
                       [&] {
                           // Read anew at each try and kept for the steps below. One icon, visible
                           // and with a parent other than the root, means that the tray has taken
                           // it in.
                           docked = icons();
                           Window r = 0, parent = 0, *children = nullptr;
                           unsigned n = 0;
                           if (docked.size() != 1 || !XQueryTree(d, docked[0], &r, &parent, &children, &n))
                               return false;
                           if (children != nullptr) XFree(children);
                           return parent != root && mapStateOf(d, docked[0]) == IsViewable;
                       }))
        << docked.size() << " icons";
    EXPECT_NE(mapStateOf(d, id), IsViewable);

    // Before any audio no meter; a tone lights the green end of the IN
    // (row 3) and OUT (row 9) meters.
    constexpr unsigned long kGreenStep = 0x00FF00;
    EXPECT_FALSE(rowShows(d, docked[0], 3, kGreenStep));
    {
        HostInterface host(*app.core(), app.serverHooks());
        HostSettings settings;
        gatherHostSettings(*app.core(), settings);
        host.publishSettings(settings);
        std::vector<float> left(1024), right(1024), outLeft(1024), outRight(1024);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 16000.0f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
        bool lit = false;
        // Up to 400 blocks with 5 ms after each allow about two seconds for the meters to rise,
        // and the loop ends as soon as both rows are lit together.
        for (int b = 0; b < 400 && !lit; ++b) {
            host.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), 1024, 44100, 1.0f,
                               1.0f);
            std::this_thread::sleep_for(5ms);
            lit = rowShows(d, docked[0], 3, kGreenStep) && rowShows(d, docked[0], 9, kGreenStep);
        }
        EXPECT_TRUE(lit);
    }

    auto* bypass = dynamic_cast<PBool*>(app.params()->find(237));
    ASSERT_NE(bypass, nullptr);
    const bool before = bypass->getValue();
    pressOn(d, docked[0], Button3);
    EXPECT_TRUE(within(2s, [&] {
        // The window thread sets the value, so it is read under the list's lock.
        ListLock lock(app.params()->listMutex());
        return bypass->getValue() != before;
    }));
    // The right press switches the bypass alone; the window must still be hidden.
    EXPECT_NE(mapStateOf(d, id), IsViewable);
    pressOn(d, docked[0], Button1);
    EXPECT_TRUE(within(2s, [&] { return mapStateOf(d, id) == IsViewable; }));
    EXPECT_EQ(app.core()->analysis->windowOpen.load(), 1);
    EXPECT_TRUE(within(2s, [&] { return icons().empty(); }));
    app.shutdown();
    XCloseDisplay(d);
}

// Pointer events of the shown window reach the element actions on the
// window thread: xdotool's click on a switch's zone turns the switch over,
// a second click turns it back.
TEST_F(PluginWindowsTest, AClickInTheShownWindowTurnsTheSwitchUnderIt) {
    if (::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    unsigned long id = 0;
    {
        const ui::WindowCalls calls(steps.windowThread());
        id = steps.windows()->main()->id();
    }
    steps.showMainWindow(app, true);
    ASSERT_TRUE(within(5s, [&] { return coloursShown(d, id) >= 8; }));
    // A switch of the page on show, from the zones the last frame published.
    ui::FrameState* frame = steps.editorInterface().frame();
    ASSERT_NE(frame, nullptr);
    ui::ClickZone zone;
    PBool* element = nullptr;
    ASSERT_TRUE(within(2s, [&] {
        const ui::ZoneTable& zones = frame->widgets.zones;
        // Goes from the last zone to the first and stops once a zone's id leads to a switch, so
        // zone still holds that switch's place. Zones of 4 pixels or less are passed over, as
        // their middle is hard to hit.
        for (int32_t i = zones.publishedCount() - 1; i >= 0 && element == nullptr; --i)
            if (zones.publishedZone(i, zone) && zone.kind == 3 && zone.w > 4 && zone.h > 4)
                element = dynamic_cast<PBool*>(app.params()->find(zone.id));
        return element != nullptr;
    }));
    const bool before = element->getValue();
    // Aims at the middle of the zone, counted from the window's corner: a zone at 100 that is 40
    // wide is clicked at 120.
    const std::string click = "DISPLAY=" + x->display() + " xdotool mousemove --window " +
                              std::to_string(id) + " " + std::to_string(zone.x + zone.w / 2) + " " +
                              std::to_string(zone.y + zone.h / 2) + " click 1";
    ASSERT_EQ(::system(click.c_str()), 0);
    EXPECT_TRUE(within(2s, [&] { return element->getValue() != before; })) << "element " << zone.id;
    std::this_thread::sleep_for(300ms);  // not a double click
    ASSERT_EQ(::system(click.c_str()), 0);
    EXPECT_TRUE(within(2s, [&] { return element->getValue() == before; })) << "element " << zone.id;
    app.shutdown();
    XCloseDisplay(d);
}

TEST_F(PluginWindowsTest, TheStandaloneWindowLeavesTheLastMessageToTheWatchdog) {
    // The plug-in's display thread shows and takes it; the stand-alone
    // program's watchdog does (and decides the restart on it).
    for (const Flavour flavour : {Flavour::kPlugin, Flavour::kStandalone}) {
        SCOPED_TRACE(flavour == Flavour::kPlugin ? "plug-in" : "stand-alone");
        FlavourSteps steps(flavour);
        AppInstance app(&steps);
        steps.bind(&app);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        steps.showMainWindow(app, true);
        // The first refresh paints two frames, so waiting for two puts the message after it and
        // not in its midst.
        ASSERT_TRUE(within(5s, [&] { return steps.displayThread().framesPainted() >= 2; }));
        reset_error_state();
        set_last_message("Test thread");
        flag_error();
        // Five more frames give the display thread ample chance to take the message. One frame
        // might already have been past the point where it looks.
        for (int i = 0; i < 5; ++i) {
            const int64_t before = steps.displayThread().framesPainted();
            steps.wakeDisplayThread(false);
            ASSERT_TRUE(within(2s, [&] { return steps.displayThread().framesPainted() > before; }));
        }
        EXPECT_EQ(error_state().messagePending.load(), flavour == Flavour::kStandalone);
        app.shutdown();
    }
}

TEST_F(PluginWindowsTest, TheBlocksPollRequestReachesTheWindowThreadAsPoll) {
    // 48 blocks of 1024 samples are 49152, or 1.11 seconds at 44100. A request falls due each
    // 11025 samples, so four fit in and the fifth does not.
    const struct {
        bool enabled;
        int polls;
    } rows[] = {{false, 0}, {true, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.enabled ? "poll on" : "poll off");
        Recorder recorder;
        FlavourSteps steps(Flavour::kPlugin);
        AppInstance app(&steps);
        steps.bind(&app);
        steps.setWindowEventHandler(&recorder);
        ASSERT_TRUE(app.start_instance(HostWindow{}));
        {
            HostInterface host(*app.core(), app.serverHooks());
            HostSettings settings;
            gatherHostSettings(*app.core(), settings);
            // Overridden between gathering and publishing, so the interface sees the row's value
            // and not the one from the settings.
            settings.pollEnabled = r.enabled;
            host.publishSettings(settings);
            std::vector<float> in(1024, 0.0f), outLeft(1024), outRight(1024);
            // A quarter of a second of audio a request: 1.1 s of blocks.
            for (int b = 0; b < 48; ++b) {
                host.processStereo(in.data(), in.data(), outLeft.data(), outRight.data(), 1024, 44100, 1.0f,
                                   1.0f);
                std::this_thread::sleep_for(5ms);
            }
            // An idle display thread has sent what it had to send; the sleep after this lets the
            // window thread receive it, and would also let one poll too many show up.
            ASSERT_TRUE(within(2s, [&] { return steps.displayThread().waitIdle(100); }));
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(recorder.polls.load(), r.polls);
        }
        app.shutdown();
    }
}

TEST_F(PluginWindowsTest, RecreatedMainWindowIsPaintedAndTheOldOneGoes) {
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    // A host's editor window.
    const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1300, 800, 0, 0, 0x102030);
    XMapWindow(d, host);
    // Makes sure the server has the window before its id is used by the instance, which talks over
    // another connection.
    XSync(d, False);
    unsigned long old = 0, made = 0;
    {
        const ui::WindowCalls calls(steps.windowThread());
        old = steps.windows()->main()->id();
    }
    ASSERT_TRUE(steps.recreateMainDialog(app, host));
    {
        const ui::WindowCalls calls(steps.windowThread());
        made = steps.windows()->main()->id();
    }
    EXPECT_NE(made, old);
    XWindowAttributes a{};
    XSync(d, False);
    EXPECT_EQ(XGetWindowAttributes(d, old, &a), 0);  // destroyed
    steps.showMainWindow(app, true);
    EXPECT_TRUE(within(5s, [&] { return coloursShown(d, made) >= 8; }));
    app.shutdown();
    // Ended after the shutdown, as the instance's new main window was made for this one.
    XDestroyWindow(d, host);
    XCloseDisplay(d);
}

// Pixels of a rectangle of a window that differ from its commonest colour
// (its ground), and their bounding box.
struct Ink {
    int count = 0;
    // The bounds start beyond either end, so the first pixel found sets all four. With no pixels
    // the maxima stay at -1 and count at 0.
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
};

// The first pass counts the colours and takes the commonest as the ground, the second measures
// what differs from it. The ground need not be known beforehand, but it must cover more of the
// rectangle than any other single colour.
Ink inkIn(Display* d, Window w, const ui::AboutRect& r) {
    Ink ink;
    XImage* image = XGetImage(d, w, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (image == nullptr) return ink;
    std::map<unsigned long, int> counts;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) ++counts[XGetPixel(image, x, y) & 0xFFFFFF];
    unsigned long ground = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) ground = colour, most = n;
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == ground) continue;
            ++ink.count;
            // The box is kept in the window's coordinates, hence the rectangle's own corner is
            // added; it can be compared with the layout directly.
            ink.minX = std::min(ink.minX, r.x + x), ink.maxX = std::max(ink.maxX, r.x + x);
            ink.minY = std::min(ink.minY, r.y + y), ink.maxY = std::max(ink.maxY, r.y + y);
        }
    }
    XDestroyImage(image);
    return ink;
}

// The About list opens the About window, which the display thread paints:
// the name, the version and the CLOSE button at its zone.  While it shows
// the main window takes no click; a click beside CLOSE leaves it open, one
// on CLOSE hides it and gives the main window its input back.
TEST_F(PluginWindowsTest, TheAboutWindowShowsItsTextsAndItsCloseZoneClosesIt) {
    if (::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
    FlavourSteps steps(Flavour::kPlugin);
    AppInstance app(&steps);
    steps.bind(&app);
    ASSERT_TRUE(app.start_instance(HostWindow{}));
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_NE(d, nullptr);
    unsigned long id = 0, about = 0;
    {
        const ui::WindowCalls calls(steps.windowThread());
        id = steps.windows()->main()->id();
        about = steps.windows()->about()->id();
    }
    steps.showMainWindow(app, true);
    ASSERT_TRUE(within(5s, [&] { return coloursShown(d, id) >= 8; }));
    // The About list's zone, and a switch the About window (at the same
    // corner) does not cover.
    ui::FrameState* frame = steps.editorInterface().frame();
    ASSERT_NE(frame, nullptr);
    ui::ClickZone list, zone;
    PBool* element = nullptr;
    ASSERT_TRUE(within(2s, [&] {
        const ui::ZoneTable& zones = frame->widgets.zones;
        bool found = false;
        // The loop does not stop at the first hit, since two different zones are wanted; the first
        // fitting switch is kept, and the scan goes on for the list.
        for (int32_t i = zones.publishedCount() - 1; i >= 0; --i) {
            ui::ClickZone z;
            if (!zones.publishedZone(i, z)) continue;
            if (z.id == 10375 && z.w > 4) list = z, found = true;
            // The switch must lie clear of the About window's right edge, with 20 pixels to spare.
            // Otherwise a click meant for the main window would land on the window above it.
            if (element == nullptr && z.kind == 3 && z.w > 4 && z.h > 4 && z.x > ui::kAboutWidth + 20)
                if ((element = dynamic_cast<PBool*>(app.params()->find(z.id))) != nullptr) zone = z;
        }
        return found && element != nullptr;
    }));
    // An ASSERT in here ends the lambda and not the test, so the checks after a failed click still
    // run.
    const auto click = [&](unsigned long window, int32_t cx, int32_t cy) {
        const std::string command = "DISPLAY=" + x->display() + " xdotool mousemove --window " +
                                    std::to_string(window) + " " + std::to_string(cx) + " " +
                                    std::to_string(cy) + " click 1";
        ASSERT_EQ(::system(command.c_str()), 0);
        std::this_thread::sleep_for(300ms);  // not a double click
    };
    const bool before = element->getValue();

    click(id, list.x + list.w / 2, list.y + list.h / 2);
    ASSERT_TRUE(within(2s, [&] { return mapStateOf(d, about) == IsViewable; }));
    const ui::AboutLayout l = ui::about_layout(ui::kAboutWidth, ui::kAboutHeight);
    // Text in the name's and the version's boxes, "CLOSE" centred on its zone.
    Ink name, version, close;
    EXPECT_TRUE(within(2s,
                       [&] {
                           name = inkIn(d, about, l.name), version = inkIn(d, about, l.version),
                           close = inkIn(d, about, l.close);
                           return name.count > 300 && version.count > 40 && close.count > 40;
                       }))
        << name.count << " " << version.count << " " << close.count;
    // 8 pixels at either side and 6 above and below are left out, so the button's border is not
    // measured as part of its caption.
    const ui::AboutRect text{l.close.x + 8, l.close.y + 6, l.close.w - 16, l.close.h - 12};
    const Ink caption = inkIn(d, about, text);
    EXPECT_GT(caption.count, 40);
    // Compares the middle of the caption's pixels with the middle of the zone; 6 pixels are
    // allowed for the shape of the letters.
    EXPECT_NEAR((caption.minX + caption.maxX) / 2, l.close.x + l.close.w / 2, 6);
    EXPECT_NEAR((caption.minY + caption.maxY) / 2, l.close.y + l.close.h / 2, 6);
    EXPECT_GT(name.maxX - name.minX, 150);  // the whole name, not a mark

    // Modal: the main window's switch stays.
    click(id, zone.x + zone.w / 2, zone.y + zone.h / 2);
    // click has waited 300 ms by now, so a switch that did turn over would have had time to show
    // it.
    EXPECT_EQ(element->getValue(), before);
    // Beside CLOSE: still open; on it: hidden.
    click(about, l.close.x - 20, l.close.y + l.close.h / 2);
    EXPECT_EQ(mapStateOf(d, about), IsViewable);
    click(about, l.close.x + l.close.w / 2, l.close.y + l.close.h / 2);
    EXPECT_TRUE(within(2s, [&] { return mapStateOf(d, about) != IsViewable; }));
    // The main window takes its clicks again.
    click(id, zone.x + zone.w / 2, zone.y + zone.h / 2);
    // The same click now works, which also shows that the earlier one was aimed well and had no
    // effect because the main window was blocked.
    EXPECT_TRUE(within(2s, [&] { return element->getValue() != before; })) << "element " << zone.id;
    app.shutdown();
    XCloseDisplay(d);
}

}  // namespace
}  // namespace brevant
