/*
 * Runs a real display thread against a painter that can block, throw and record what it is given,
 * then checks refresh counts, forced frames, logged messages and stopping. The fixture waits out
 * the first refresh, so its tests start with two frames painted, both forced. Timeouts and repeat
 * windows there follow an injected clock, while waits for the thread itself use the wall clock.
 * The stop tests manage their own threads, because a stop that times out leaves one running with
 * its painter.
 */
#include "ui/window/display_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/error_state.h"

namespace brevant::ui {
namespace {

using namespace std::chrono_literals;

// Atomic because the test moves the time while the display thread may be reading it.
std::atomic<int64_t> gFakeMs{0};
int64_t fakeClock() {
    return gFakeMs.load();
}
// Every reading moves the clock half a second on.
int64_t runningClock() {
    // fetch_add returns the value before the addition, so 500 is added once more to return the new
    // reading: from 0 the first call gives 500.
    return gFakeMs.fetch_add(500) + 500;
}

// Polls every millisecond on the wall clock, whatever the injected clock says. The condition is
// tested before the bound, so one that already holds succeeds even with a bound of zero.
template <class F>
bool waitFor(F&& done, std::chrono::milliseconds bound = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The display thread calls the overrides while the test thread reads the results. Counters and
// flags are atomic; `hold` and the two text lists are guarded by `m`.
class Painter : public DisplayPainter {
public:
    bool active() override { return true; }
    void clientSize(int32_t& w, int32_t& h) override {
        w = width;
        h = height;
    }
    void paintFrame(bool force) override {
        // Counted before the throw and before the wait, so a frame that fails or is held still
        // shows here.
        ++frames;
        if (force) ++forcedFrames;
        // The exchange clears the flag, so exactly one frame fails.
        if (throwNext.exchange(false)) throw std::runtime_error("frame failed");
        std::unique_lock<std::mutex> lock(m);
        held.notify_all();
        inPaint = true;
        // The wait gives up `m`, so the test can still call setHold and copy the lists while a
        // frame is held. When nothing is held, the predicate is already true and the frame passes
        // straight through.
        release.wait(lock, [&] { return !hold; });
        inPaint = false;
    }
    void showWarning(const char* text) override {
        const std::lock_guard<std::mutex> lock(m);
        warnings.push_back(text);
    }
    void logRecord(const char* text) override {
        const std::lock_guard<std::mutex> lock(m);
        records.push_back(text);
    }
    void setHold(bool on) {
        const std::lock_guard<std::mutex> lock(m);
        hold = on;
        release.notify_all();
    }
    std::vector<std::string> recordsCopy() {
        const std::lock_guard<std::mutex> lock(m);
        return records;
    }
    std::vector<std::string> warningsCopy() {
        const std::lock_guard<std::mutex> lock(m);
        return warnings;
    }

    std::atomic<int32_t> width{100}, height{100};
    std::atomic<int> frames{0}, forcedFrames{0};
    std::atomic<bool> throwNext{false};
    std::atomic<bool> inPaint{false};
    std::mutex m;
    std::condition_variable held, release;
    bool hold = false;
    std::vector<std::string> warnings, records;
};

class DisplayThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error state is shared by the whole process and would otherwise carry messages over
        // from an earlier test.
        reset_error_state();
        gFakeMs = 0;
        painter = std::make_shared<Painter>();
        // Set before the start, so the new thread reads the injected time from its first refresh.
        display.setClock(fakeClock);
        ASSERT_TRUE(display.start(painter));
        // The first refresh runs its frame twice, forced.
        display.wake(false);
        ASSERT_TRUE(waitFor([&] { return painter->frames.load() == 2; }));
        ASSERT_EQ(painter->forcedFrames.load(), 2);
        // The painter counts a frame on entry, so two frames counted does not yet mean that the
        // second has finished.
        ASSERT_TRUE(display.waitIdle(1000));
    }
    void TearDown() override {
        // A frame still held would keep the thread from ending, and the stop would time out.
        painter->setHold(false);
        EXPECT_TRUE(display.stop());
    }
    // Posts, wakes and waits for the refresh that takes them.
    void refreshWith(const std::vector<std::string>& messages) {
        // Read before posting, so the refresh caused by this wake cannot be missed.
        const int64_t before = display.refreshes();
        for (const std::string& m : messages) display.postMessage(m.c_str());
        display.wake(false);
        // A refresh is counted before its frame is painted, so the wait also needs painting to
        // have ended before the results are read.
        ASSERT_TRUE(waitFor([&] { return display.refreshes() > before && !display.painting(); }));
    }

    std::shared_ptr<Painter> painter;
    DisplayThread display;
};

TEST_F(DisplayThreadTest, ManyWakesDuringOneRefreshGiveExactlyOneMore) {
    painter->setHold(true);
    display.wake(false);
    ASSERT_TRUE(waitFor([&] { return painter->inPaint.load(); }));
    const int64_t during = display.refreshes();
    // Even rounds ask for force and the last round does not. The merged refresh must still be
    // forced, so a later plain wake may not erase an earlier request.
    for (int i = 0; i < 200; ++i) display.wake(i % 2 == 0);
    painter->setHold(false);
    ASSERT_TRUE(waitFor([&] { return display.refreshes() == during + 1; }));
    // An extra refresh would come only after the expected one, so time is given for it to show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(display.refreshes(), during + 1);
    // Two from the start, the held one and the single merged one.
    EXPECT_EQ(painter->frames.load(), 4);
    EXPECT_EQ(painter->forcedFrames.load(), 3);  // the start's two, then the wakes asked for force
}

TEST_F(DisplayThreadTest, ForcedWakeWaitsForTheMutexThenSkipsAndWakesAgain) {
    display.setClock(runningClock);
    display.paintMutex().lock();
    const auto t0 = std::chrono::steady_clock::now();
    display.wake(true);
    // Only one wake was sent, so a second skip shows that the thread wakes itself again after
    // giving up.
    ASSERT_TRUE(waitFor([&] { return display.forcedSkips() >= 2; }));
    // The injected clock ran out the 2 s, not the wall clock.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_EQ(painter->frames.load(), 2);  // nothing painted without the mutex
    display.paintMutex().unlock();
    // No new wake is sent here: the forced request outlives the skips and paints once the mutex is
    // free.
    ASSERT_TRUE(waitFor([&] { return painter->forcedFrames.load() == 3; }));
    EXPECT_EQ(painter->frames.load(), 3);
}

TEST_F(DisplayThreadTest, PlainWakeSkipsABusyMutex) {
    display.paintMutex().lock();
    const int64_t before = display.refreshes();
    display.wake(false);
    // Gives the thread time to find the mutex taken. Unlike a forced wake, a plain one neither
    // waits nor counts as a skip.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(display.refreshes(), before);
    display.paintMutex().unlock();
    EXPECT_EQ(painter->frames.load(), 2);
    EXPECT_EQ(display.forcedSkips(), 0);
}

TEST_F(DisplayThreadTest, SmallClientAreaPaintsNothing) {
    // Both sides must be at least 2. The refresh is still counted when nothing is painted, which
    // refreshWith needs in order to return.
    for (const auto& [w, h, painted] : {std::tuple{1, 1, false}, std::tuple{0, 100, false},
                                        std::tuple{100, 1, false}, std::tuple{2, 2, true}}) {
        painter->width = w;
        painter->height = h;
        const int before = painter->frames.load();
        refreshWith({});
        EXPECT_EQ(painter->frames.load() - before, painted ? 1 : 0) << w << " x " << h;
    }
}

TEST_F(DisplayThreadTest, WarningTextIsCutTo511Characters) {
    refreshWith({std::string(600, 'm')});
    const auto warnings = painter->warningsCopy();
    ASSERT_EQ(warnings.size(), 1u);
    // The limit covers the prefix as well as the message, while the log record below keeps all 600
    // characters.
    EXPECT_EQ(warnings[0].size(), DisplayThread::kWarningChars);
    EXPECT_EQ(warnings[0].rfind(DisplayThread::kWarningPrefix, 0), 0u);
    EXPECT_EQ(painter->recordsCopy(), std::vector<std::string>{std::string(600, 'm')});
}

TEST_F(DisplayThreadTest, TwoMessagesBeforeARefreshAreBothShownAndLogged) {
    // This message comes through the shared error state, not through postMessage. One refresh must
    // collect both sources, this one first, and join them in a single warning.
    set_last_message_text("engine message");
    flag_error();
    refreshWith({"posted message"});
    EXPECT_EQ(painter->recordsCopy(), (std::vector<std::string>{"engine message", "posted message"}));
    const auto warnings = painter->warningsCopy();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "EXCEPTION OCCURRED IN engine message\nEXCEPTION OCCURRED IN posted message");
    // Taking the message also clears the flag and the text, so the next refresh does not show it
    // again.
    EXPECT_FALSE(error_state().messagePending.load());
    EXPECT_EQ(last_message(), "");
}

TEST_F(DisplayThreadTest, RepeatsWithinAMinuteAreLoggedOnceWithTheirCount) {
    // Twenty refreshes of five messages make 100: the first is logged and the other 99 are
    // counted. The clock moves only 2 seconds meanwhile, well inside the window.
    for (int i = 0; i < 100; i += 5) {
        refreshWith(std::vector<std::string>(5, "DisplayOne: Got NAN input for actual."));
        gFakeMs += 100;
    }
    EXPECT_EQ(painter->recordsCopy(), std::vector<std::string>{"DisplayOne: Got NAN input for actual."});
    gFakeMs += DisplayThread::kRepeatWindowMs;
    // No message is needed to bring out the count; a refresh after the window has passed is
    // enough.
    refreshWith({});
    EXPECT_EQ(painter->recordsCopy(),
              (std::vector<std::string>{"DisplayOne: Got NAN input for actual.",
                                        "DisplayOne: Got NAN input for actual. (repeated 99 times)"}));
    // After the minute the text is new again.
    gFakeMs += DisplayThread::kRepeatWindowMs;
    refreshWith({"DisplayOne: Got NAN input for actual."});
    EXPECT_EQ(painter->recordsCopy().size(), 3u);
}

TEST_F(DisplayThreadTest, AFrameThatThrowsIsLoggedOnceAndTheNextFramePaints) {
    painter->throwNext = true;
    refreshWith({});
    const int before = painter->frames.load();
    refreshWith({});
    EXPECT_EQ(painter->frames.load(), before + 1);
    // The painter has counted four frames, two from the start, the failed one and the next; the
    // display counts three, which equals `before`.
    EXPECT_EQ(display.framesPainted(), before);  // the failed one is not counted
    EXPECT_EQ(painter->recordsCopy(), std::vector<std::string>{"Display VU Meters: frame failed"});
}

TEST(DisplayThreadStop, ASlowPaintIsLeftWithWhatItReadsAndReported) {
    reset_error_state();
    auto painter = std::make_shared<Painter>();
    // Watches the painter without owning it, so the test can tell when the last owner lets go.
    std::weak_ptr<Painter> watch = painter;
    auto display = std::make_unique<DisplayThread>();
    ASSERT_TRUE(display->start(painter));
    painter->setHold(true);
    display->wake(false);
    ASSERT_TRUE(waitFor([&] { return painter->inPaint.load(); }));
    // Stays usable after the reset below because the display thread keeps its own share while the
    // frame is held.
    Painter* raw = painter.get();
    painter.reset();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(display->stop(50));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    EXPECT_EQ(last_message(), DisplayThread::kNotClosedMessage);
    EXPECT_TRUE(error_state().messagePending.load());
    // The display object goes first, with its thread still inside a frame.
    display.reset();
    // The thread still holds its painter; released, it ends and frees it.
    ASSERT_FALSE(watch.expired());
    raw->setHold(false);
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }));
}

TEST(DisplayThreadStop, WakesFromAnotherThreadDuringAStopThatTimesOutAreSafe) {
    reset_error_state();
    auto painter = std::make_shared<Painter>();
    DisplayThread display;
    ASSERT_TRUE(display.start(painter));
    painter->setHold(true);
    display.wake(false);
    ASSERT_TRUE(waitFor([&] { return painter->inPaint.load(); }));
    // The block driver's wakes go on through the stop that leaves the thread.
    std::atomic<bool> done{false};
    std::atomic<int64_t> wakes{0};
    std::thread audio([&] {
        while (!done.load()) {
            display.wake((wakes.fetch_add(1) & 1) != 0);
            display.requestPoll();
        }
    });
    // Makes sure the wakes are well under way before the stop begins.
    ASSERT_TRUE(waitFor([&] { return wakes.load() > 100; }));
    EXPECT_FALSE(display.stop(20));
    const int64_t after = wakes.load();
    ASSERT_TRUE(waitFor([&] { return wakes.load() > after + 100; }));
    // A new thread starts on the new state while the wakes go on.
    auto next = std::make_shared<Painter>();
    // The same object starts again while the old thread is still held in its frame with the first
    // painter.
    ASSERT_TRUE(display.start(next));
    EXPECT_TRUE(waitFor([&] { return next->frames.load() >= 2; }));
    // The waking thread must end before the display it uses is stopped and destroyed.
    done = true;
    audio.join();
    EXPECT_TRUE(display.stop());
    painter->setHold(false);
    // The count falls to the test's own share once the old thread has ended and dropped its
    // painter.
    EXPECT_TRUE(waitFor([&] { return painter.use_count() == 1; }));
}

TEST(DisplayThreadStop, ThreadIsNamedAndStopsWithinTheBound) {
    DisplayThread display;
    ASSERT_TRUE(display.start(std::make_shared<DisplayPainter>()));
    char name[32] = {};
    // The name is read while the thread runs, since its handle is of no use after the stop.
    ASSERT_EQ(pthread_getname_np(display.nativeHandle(), name, sizeof name), 0);
    // Linux keeps at most 15 characters of a thread name, so the longer name is cut here.
    EXPECT_STREQ(name, "Display VU Mete");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(display.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_FALSE(display.running());
}

}  // namespace
}  // namespace brevant::ui
