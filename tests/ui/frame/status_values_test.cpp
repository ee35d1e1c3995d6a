// The status bar's small displays over the plug-in's catalogue: each frame
// sets them from the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app_instance.h"
#include "app/engine_view_impl.h"
#include "app/instance_steps.h"
#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/layout_params.h"
#include "params/meter_displays.h"
#include "params/status_displays.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/temp_dir.h"
#include "ui/frame/refresh.h"
#include "ui/paint/gui_state.h"

namespace brevant::ui {
namespace {

// Starts one plug-in instance for the whole suite, with its home in a temporary directory, and
// checks what the status bar's displays hold after a frame. A test sets elements by id, runs
// frames and reads the display elements from the same list. The instance and its settings are
// shared, so a value set by one test is still there in the next, while the paint and frame states
// are new for each test. A frame can be skipped while the instance's own threads hold the list, so
// the helpers try again until one has run.
class StatusBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(init_fft());
        home = new testing::TempDir("status-values");
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*home / "data").c_str(), 1);
        // The two objects refer to each other: the instance takes the steps in its constructor and
        // bind hands the instance back. Both links must exist before start_instance.
        steps = new FlavourSteps(Flavour::kPlugin);
        app = new AppInstance(steps);
        steps->bind(app);
        ASSERT_TRUE(app->start_instance(HostWindow{}));
    }
    static void TearDownTestSuite() {
        // Shut down first, then delete in the reverse order of creation: the instance was given
        // the steps, and its files lie in the temporary home, which goes last.
        app->shutdown();
        delete app;
        delete steps;
        delete home;
    }
    // Two frames that ran (the instance's own walks may hold the list a
    // moment): the values are set before the mode rules of their frame, so
    // the second sees the elements a changed setting switched on.
    void frameOnce() {
        // The passes a changed setting runs in the window.
        list().relayout(app->registry());
        AppEngineView engine(*app);
        int32_t ran = 0;
        // Only frames that ran are counted. The limit of 1000 tries, with 1 ms of sleep after each
        // skipped one, makes a list that stays held a failed test instead of an endless loop.
        for (int k = 0; k < 1000 && ran < 2; ++k) {
            if (!refresh_main_window(frame, gui, list(), engine, nullptr, 1280, 720, false, 0.02f).skipped) {
                ++ran;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(ran, 2) << "frames skipped";
    }
    // One frame without the passes of a changed setting.
    void frameWithoutPasses() {
        AppEngineView engine(*app);
        // Without a relayout here, the active flags a test has set by hand are not touched between
        // setActive and the frame.
        for (int k = 0; k < 1000; ++k) {
            if (!refresh_main_window(frame, gui, list(), engine, nullptr, 1280, 720, false, 0.02f).skipped)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "frames skipped";
    }
    static ParamList& list() { return *app->params(); }
    template <typename T>
    static T& at(int32_t id) {
        T* p = dynamic_cast<T*>(list().find(id));
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    // The argument's type picks the element type, so write 0.5f and not 0.5: a double converts
    // equally well to bool and to float, and the call would be ambiguous.
    static void set(int32_t id, bool on) { at<PBool>(id).setValue(on); }
    static void set(int32_t id, float v) { at<PFloat>(id).setValue(v); }

    static testing::TempDir* home;
    static FlavourSteps* steps;
    static AppInstance* app;
    GuiState gui;
    FrameState frame;
};
testing::TempDir* StatusBar::home = nullptr;
FlavourSteps* StatusBar::steps = nullptr;
AppInstance* StatusBar::app = nullptr;

TEST_F(StatusBar, BandpassShowsTheFiltersInForce) {
    // The low end is the rounded highpass, 30.4 giving 30 and 49.5 giving 50. The high end is the
    // lower of the lowpasses in force: 15000.6 alone gives 15001, while 15000.0 against an FM
    // lowpass of 14999.4 gives 14999. With the filter off the display still carries its limits,
    // and only on() turns 0.
    const struct {
        bool filter, fmLowpass;
        float highpass, outputLowpass, fmLowpassHz;
        int32_t low, high;
    } cases[] = {{true, false, 30.4f, 15000.6f, 16000.0f, 30, 15001},
                 {true, true, 49.5f, 15000.0f, 14999.4f, 50, 14999},
                 {false, false, 20.0f, 12000.0f, 16000.0f, 20, 12000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        set(98, c.filter);
        set(109, c.fmLowpass);
        set(2860, c.fmLowpass);
        set(100, c.highpass);
        set(99, c.outputLowpass);
        set(2861, c.fmLowpassHz);
        frameOnce();
        const auto& bp = at<PBandpassMini>(10419);
        EXPECT_EQ(bp.low(), c.low);
        EXPECT_EQ(bp.high(), c.high);
        EXPECT_EQ(bp.on(), c.filter ? 1 : 0);
    }
}

TEST_F(StatusBar, FmShowsTheEmphasisAndCoding) {
    // The time setting is an index, 0 for 50 and 1 for 75. The shown emphasis is 0 when either the
    // emphasis or the transmitter is off; the last row has every other switch on to prove that the
    // transmitter alone decides.
    const struct {
        bool tx, emphasis;
        int32_t time;
        bool stereo, rds;
        int32_t want;
    } cases[] = {{true, false, 1, true, false, 0},
                 {true, true, 0, false, true, 50},
                 {true, true, 1, true, true, 75},
                 {false, true, 1, true, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        set(109, c.tx);
        set(110, c.emphasis);
        at<PEnum>(111).setValue(c.time);
        set(113, c.stereo);
        set(114, c.rds);
        frameOnce();
        const auto& fm = at<PFmMini>(10420);
        EXPECT_EQ(fm.on(), c.tx ? 1 : 0);
        EXPECT_EQ(fm.emphasis(), c.want);
        // The transmitter's own switches count only while it is on.
        EXPECT_EQ(fm.stereo(), c.tx && c.stereo ? 1 : 0);
        EXPECT_EQ(fm.rds(), c.tx && c.rds ? 1 : 0);
        EXPECT_EQ(fm.emphasisMark(), 0);
    }
}

TEST_F(StatusBar, QualityLatencyTimeAndWarning) {
    for (int32_t exponent : {9, 12}) {
        // The element's value is the exponent itself, not a position in its choices: 9 must show
        // as 512 and 12 as 4096.
        at<PEnum>(263).setValue(exponent);
        set(4057, 0.5f);
        frameOnce();
        const auto& q = at<PQualityLatencyMini>(10421);
        EXPECT_EQ(q.getNumber(), 1 << exponent);
        EXPECT_FLOAT_EQ(q.getLevel(), at<PFloat>(4057).toSliderPosition());
    }
    // The largest of the active processing-time displays, 0 with none active.
    const auto& time = at<PSoundcardMini>(10666);
    auto& first = at<PDisplayOne>(11046);
    for (bool active : {false, true}) {
        // Of the seven displays only 11046 is ever active, so the largest value must be its own,
        // and with all of them off it must be 0.
        for (int32_t id = 11046; id <= 11052; ++id) list().find(id)->setActive(id == 11046 && active);
        frameWithoutPasses();
        float actual = 0.0f, gray = 0.0f, black = 0.0f, median = 0.0f;
        first.readValues(2, actual, gray, black, median);
        EXPECT_EQ(time.getNumber(), -6);
        // Compared exactly, since the status display should carry the very value that readValues
        // returns and not a recalculated one.
        EXPECT_EQ(time.getLevel(), active ? actual : 0.0f) << active;
    }
    auto& warning = at<PWarningMini>(10418);
    // The text comes first and the empty one second, so the second round checks that a warning
    // already shown goes away again.
    for (const char* text : {"Check the input", ""}) {
        warning.setOwnText(text);
        frameOnce();
        EXPECT_EQ(warning.isShown(), *text != '\0') << text;
    }
}

// Each thread has its own copy, and only the test's thread sets it. The allocation filter below
// reads it, so allocations on the instance's threads find false and stay out of the count.
thread_local bool countedThread = false;

// The display thread's frames after the first allocate nothing, the status
// values included (the instance's own threads may).
TEST_F(StatusBar, IdleFramesOfTheWholeCatalogueAllocateNothing) {
    AppEngineView engine(*app);
    // True as soon as one frame has run, false after 1000 skipped tries. Skipped tries inside the
    // counted block must not allocate either.
    const auto frameRan = [&](bool force) {
        for (int k = 0; k < 1000; ++k) {
            if (!refresh_main_window(frame, gui, list(), engine, nullptr, 1920, 1080, force, 0.02f).skipped)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    // The first frame may allocate its buffers, so it runs before counting starts.
    ASSERT_TRUE(frameRan(false));
    countedThread = true;
    int64_t allocations = 0;
    {
        brevant::testing::AllocationScope scope([] { return countedThread; });
        // The forced frame in the middle repaints with nothing changed, and the unforced one after
        // it must find everything still in place. All three fall under the same count.
        for (bool force : {false, true, false}) EXPECT_TRUE(frameRan(force));
        allocations = scope.count();
    }
    // Cleared before the expectation and the following tests, so nothing later on this thread is
    // taken for a frame's allocation.
    countedThread = false;
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace brevant::ui
