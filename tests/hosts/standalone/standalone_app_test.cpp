// The stand-alone program in this process: the watchdog's reports, logs and
// restarts for exceptions of the playback thread (a block hook throws), the
// playback thread's test tone when no input runs, and the priority step.
#include "hosts/standalone/standalone_app.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_instance.h"
#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/standalone/self_test_wiring.h"
#include "hosts/standalone/standalone_slots.h"
#include "params/enum_params.h"
#include "params/param_list.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/thread.h"
#include "remote/assignments.h"
#include "remote/request_dispatch.h"
#include "tests/core/fake_stream_source.h"
#include "tests/hosts/standalone/fake_asio_device.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class StandaloneAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/brevant_standalone_XXXXXX";
        folder_ = ::mkdtemp(pattern);
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ + "/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        ::unsetenv("DISPLAY");
        // No sound card: the main input never opens.
        ::setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
        (void)install_fatal_signal_handlers();
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    static std::string log() {
        std::ifstream in(folder_ + "/state/brevant/Brevant_Exceptions_Log.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string folder_;
};
std::string StandaloneAppTest::folder_;

char kProgram[] = "/opt/brevant/Brevant";
char kSpaced[] = "with spaces";
char kQuoted[] = "a \"quoted\" one";
char* kArgv[] = {kProgram, kSpaced, kQuoted, nullptr};

// Whether `done` came true within 10 s.
template <class F>
bool waitFor(F&& done) {
    const auto t0 = Clock::now();
    while (!done() && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// The "Restarting:" answers in `text`.
std::vector<std::string> answers(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = text.find("Restarting: "); at != std::string::npos;
         at = text.find("Restarting: ", at + 1))
        out.push_back(text.substr(at + 12, text.find('\n', at) - at - 12));
    return out;
}

struct WatchCase {
    const char* what;
    bool restartOn;
    int32_t countBefore;  // exceptions the process reported before
    bool fatalFirst;      // a fatal report (a framework thread) before the exception
    std::vector<std::string> answers;
    bool spawns;
};

TEST_F(StandaloneAppTest, WatchdogReportsLogsAndRestartsAsTheSettingsSay) {
    constexpr int kDelay = 600;
    const WatchCase cases[] = {
        {"2796 off", false, 0, false, {"NO"}, false},
        {"2796 on, one of the first 256", true, 0, false, {"NO"}, false},
        {"2796 on, the 257th", true, 256, false, {"YES"}, true},
        {"2796 on, fatal then non-fatal cancels", true, 0, true, {"YES", "NO"}, false},
    };
    for (const WatchCase& c : cases) {
        reset_error_state();
        error_state().errorCount = c.countBefore;
        const size_t logBefore = log().size();
        std::vector<std::vector<std::string>> spawned;
        std::atomic<int> thrown{0};
        Clock::time_point thrownAt{}, endedAt{};
        StandaloneOptions o;
        o.signals = false;
        o.restartDelayMs = kDelay;
        o.spawn = [&](char* const* argv) {
            spawned.emplace_back();
            for (char* const* a = argv; *a != nullptr; ++a) spawned.back().emplace_back(*a);
            return true;
        };
        o.blockHook = [&](PlaybackThreadState& st) {
            const int64_t b = st.blocks.load();
            st.core->config.watchdogRestart = c.restartOn ? 1 : 0;
            if (b == 3 && c.fatalFirst && thrown.load() == 0) {
                set_last_message("Framework thread");
                flag_fatal_error();
                thrown = 1;
            }
            if (b == (c.fatalFirst ? 60 : 5) && thrown.load() < 2) {
                thrown = 2;
                thrownAt = Clock::now();
                st.blocks.fetch_add(1);
                throw std::runtime_error("hook");
            }
        };
        auto app = std::make_unique<StandaloneApp>(o);
        std::thread main([&] {
            app->run(3, kArgv);
            endedAt = Clock::now();
        });
        // Running on after the exception, or ended by the restart.
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < limit && endedAt == Clock::time_point{} &&
               !(!c.spawns && thrown.load() == 2 && app->state().blocks.load() > 200))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!c.spawns) std::this_thread::sleep_for(std::chrono::milliseconds(kDelay + 300));
        const bool ranOn = endedAt == Clock::time_point{};
        app->requestQuit();
        main.join();
        const std::string entries = log().substr(logBefore);
        EXPECT_EQ(answers(entries), c.answers) << c.what << "\n" << entries;
        EXPECT_NE(entries.find("Exception in: PlaybackThread internal\n"), std::string::npos) << c.what;
        EXPECT_EQ(ranOn, !c.spawns) << c.what;
        ASSERT_EQ(spawned.size(), c.spawns ? 1u : 0u) << c.what;
        if (c.spawns) {
            EXPECT_EQ(spawned[0], (std::vector<std::string>{kProgram, kSpaced, kQuoted})) << c.what;
            const double ms = std::chrono::duration<double, std::milli>(endedAt - thrownAt).count();
            EXPECT_GT(ms, kDelay) << c.what;
            EXPECT_LT(ms, kDelay + 1500) << c.what;
            EXPECT_NE(app->boxText().find("Restart will be attempted."), std::string::npos);
        }
    }
    // One "---" for the process's run, before its first entry.
    const std::string all = log();
    EXPECT_EQ(all.rfind("---\n", 0), 0u) << all;
    EXPECT_EQ(all.find("---", 1), std::string::npos) << all;
}

TEST_F(StandaloneAppTest, WithoutAnInputTheBlockCarriesTestTone1) {
    reset_error_state();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<float> peak{0.0f};
    std::atomic<int64_t> tones{0};
    o.entryHook = [&](PlaybackThreadState& st, int frames) {
        if (st.toneBlocks.load() > 10) {
            float p = 0;
            for (int i = 0; i < 2 * frames; ++i) p = std::max(p, std::fabs(st.inputBlock[i]));
            peak = std::max(peak.load(), p);
            tones = st.toneBlocks.load();
        }
    };
    StandaloneApp app(o);
    const auto t0 = Clock::now();
    std::thread main([&] { app.run(1, kArgv); });
    while (tones.load() < 200 && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.requestQuit();
    const auto q = Clock::now();
    main.join();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - q).count();
    EXPECT_GE(tones.load(), 200);
    EXPECT_GT(peak.load(), 1000.0f);
    EXPECT_LE(peak.load(), 1536.0f);
    EXPECT_LT(stopMs, 2000.0);
    std::printf("first processed block %lld ms after the start; stop %.1f ms\n",
                static_cast<long long>(app.firstBlockMs()), stopMs);
    EXPECT_GE(app.firstBlockMs(), 0);
    // A sanitizer's start-up takes several times as long.
    EXPECT_LT(app.firstBlockMs(), kSanitized ? 9000 : 3000);
}

// The low-latency thread runs beside the playback thread; after an
// exception in it the thread goes on, and the quit waits for its end
// before the engine goes (each pass reads the engine: ASan sees a late one).
TEST_F(StandaloneAppTest, TheLowLatencyThreadEndsBeforeTheEngineAfterAnException) {
    reset_error_state();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<int64_t> passes{0};
    std::atomic<int32_t> rate{0};
    o.lowLatencyHook = [&](LowLatencyPath& path) {
        rate = path.engine.core.config.sampleRate.load();
        if (passes.fetch_add(1) == 20) throw std::runtime_error("low-latency test");
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    const auto t0 = Clock::now();
    while (passes.load() < 40 && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(app.lowLatency(), nullptr);
    EXPECT_EQ(app.lowLatency()->exceptions.load(), 1);
    EXPECT_TRUE(app.state().lowLatencyRunning.load());
    app.requestQuit();
    main.join();
    EXPECT_GE(passes.load(), 40);
    EXPECT_FALSE(app.state().lowLatencyRunning.load());
    EXPECT_FALSE(app.lowLatency()->thread.joinable());
    EXPECT_GT(rate.load(), 0);
}

// Reopen after reopen with the low-latency thread running: each one finds
// it paused in time, and the quit ends both threads.
TEST_F(StandaloneAppTest, ReopensPauseTheLowLatencyThreadEveryTime) {
    reset_error_state();
    StandaloneOptions o;
    o.signals = false;
    constexpr int64_t kReopens = 1000;
    o.blockHook = [&](PlaybackThreadState& st) {
        if (st.reopens.load() < kReopens) askSoundcardRestart(st);
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    const auto t0 = Clock::now();
    while (app.state().reopens.load() < kReopens && Clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    app.requestQuit();
    main.join();
    std::printf("%lld reopens in %.2f s\n", static_cast<long long>(app.state().reopens.load()), s);
    EXPECT_GE(app.state().reopens.load(), kReopens);
    EXPECT_EQ(app.state().pauseTimeouts.load(), 0);
    ASSERT_NE(app.lowLatency(), nullptr);
    EXPECT_EQ(app.lowLatency()->exceptions.load(), 0);
    EXPECT_FALSE(app.state().lowLatencyRunning.load());
}

TEST_F(StandaloneAppTest, AReopenWaitsAtMostTwoSecondsForALowLatencyThreadThatDoesNotPause) {
    reset_error_state();
    const size_t logBefore = log().size();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<int64_t> reopenAt{-1};
    Clock::time_point asked{};
    // The low-latency thread held in a pass (as in a driver that hangs).
    std::atomic<bool> stuck{false};
    o.lowLatencyHook = [&](LowLatencyPath&) {
        while (stuck.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    o.blockHook = [&](PlaybackThreadState& st) {
        // A low-latency thread that never answers the pause.
        if (st.blocks.load() == 5 && reopenAt.load() < 0) {
            stuck = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // it is in its pass
            reopenAt = st.reopens.load();
            asked = Clock::now();
            askSoundcardRestart(st);
        }
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    const auto t0 = Clock::now();
    while (!(reopenAt.load() >= 0 && app.state().reopens.load() > reopenAt.load()) &&
           Clock::now() - t0 < std::chrono::seconds(8))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool pausedThen = app.state().paused.load();
    stuck = false;
    app.requestQuit();
    main.join();
    EXPECT_GT(app.state().reopens.load(), reopenAt.load());
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 3000.0);
    EXPECT_EQ(app.state().pauseTimeouts.load(), 1);
    EXPECT_TRUE(pausedThen);
    const std::string entries = log().substr(logBefore);
    EXPECT_NE(entries.find("Exception in: LowLatencyPlaybackThread not paused\nRestarting: NO\n"),
              std::string::npos)
        << entries;
}

TEST_F(StandaloneAppTest, PriorityNormalChangesNothingRealtimeReadsBackFifo) {
    resetPriorityState();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<int> phase{0};
    std::atomic<int64_t> start{-1}, realtime{-1};
    o.blockHook = [&](PlaybackThreadState& st) {
        if (phase == 0) {
            start = current_thread_scheduling().packed();
            phase = 1;
        } else if (phase == 1) {
            st.core->config.processPriority = 2;
            phase = 2;
        } else if (phase == 2) {
            realtime = current_thread_scheduling().packed();
            st.core->config.processPriority = 7;  // outside the choice: normal
            phase = 3;
        } else if (phase == 3) {
            phase = 4;
        }
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    const auto t0 = Clock::now();
    while (phase.load() < 4 && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t after = app.state().appliedScheduling.load();
    app.requestQuit();
    main.join();
    ASSERT_EQ(phase.load(), 4);
    // "Normal" at the start leaves the thread as it was created.
    EXPECT_EQ(ThreadScheduling::from_packed(start).packed(), start);
    EXPECT_EQ(app.state().prioritySetting.load(), 0);
    const ThreadScheduling rt = ThreadScheduling::from_packed(realtime);
    const bool permitted = sched_get_priority_max(SCHED_FIFO) > 0 && ::geteuid() == 0;
    if (permitted) {
        EXPECT_EQ(rt.policy, SCHED_FIFO);
        struct rlimit limit = {};
        ::getrlimit(RLIMIT_RTPRIO, &limit);
        const int ceiling = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0
                                ? sched_get_priority_max(SCHED_FIFO)
                                : static_cast<int>(limit.rlim_cur);
        EXPECT_EQ(rt.priority, ceiling - 1);
        EXPECT_EQ(app.state().priorityBoxes.load(), 0);
    } else {
        EXPECT_EQ(app.state().priorityBoxes.load(), 1);
    }
    EXPECT_FALSE(ThreadScheduling::from_packed(after).realtime());
}

// A web edit after the start reaches the settings the blocks run on: the
// host interface's record is published again (the bypass, 237, read back on
// the playback thread), and again when it is taken back.
TEST_F(StandaloneAppTest, WebEditsAfterTheStartReachTheBlocks) {
    reset_error_state();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<int64_t> blocks{0};
    std::atomic<int> bypass{-1};
    o.blockHook = [&](PlaybackThreadState& st) {
        if (st.host == nullptr) return;
        bypass = st.host->settings().bypass ? 1 : 0;
        blocks = st.blocks.load();
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    ASSERT_TRUE(waitFor([&] { return blocks.load() > 5; }));
    EXPECT_EQ(bypass.load(), 0);
    const auto edit = [&](const char* item) {
        auto text = std::make_unique<char[]>(kUrlDecodeChars + 1);
        WebReply reply;
        RemoteEdit e(*app.app().params(), &app.app().edits(), false, text.get());
        ASSERT_TRUE(e.locked());
        EXPECT_EQ(apply_assignment(e, item, reply), 237) << reply.text;
    };
    edit("237=1");
    EXPECT_EQ(app.webStores(), 1);
    EXPECT_TRUE(waitFor([&] { return bypass.load() == 1; }));
    edit("237=0");
    EXPECT_EQ(app.webStores(), 2);
    EXPECT_TRUE(waitFor([&] { return bypass.load() == 0; }));
    app.requestQuit();
    main.join();
}

// The self test's switches, set as clicks set them, reach both the
// sender on the collect thread and the checker on the chain threads.  Off
// again, neither runs.
TEST_F(StandaloneAppTest, TheSelfTestSwitchesReachTheSenderAndTheChecker) {
    reset_error_state();
    StandaloneOptions o;
    o.signals = false;
    std::atomic<int64_t> blocks{0};
    o.blockHook = [&](PlaybackThreadState& st) { blocks = st.blocks.load(); };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    ASSERT_TRUE(waitFor([&] { return blocks.load() > 5; }));
    ASSERT_NE(app.selfTest(), nullptr);
    SelfTest& st = app.selfTest()->normal();
    const auto edit = [&](const std::string& item, int32_t id) {
        auto text = std::make_unique<char[]>(kUrlDecodeChars + 1);
        WebReply reply;
        RemoteEdit e(*app.app().params(), &app.app().edits(), false, text.get());
        ASSERT_TRUE(e.locked());
        EXPECT_EQ(apply_assignment(e, item.c_str(), reply), id) << reply.text;
    };
    EXPECT_EQ(st.blocksSent.load() + st.blocksChecked.load(), 0);
    edit("11072=1", 11072);
    EXPECT_TRUE(waitFor([&] { return st.blocksSent.load() > 3; }));
    EXPECT_EQ(st.blocksChecked.load(), 0);
    edit("11073=1", 11073);
    EXPECT_TRUE(waitFor([&] { return st.blocksChecked.load() > 3; }));
    edit("11072=0", 11072);
    edit("11073=0", 11073);
    const int64_t sent = st.blocksSent.load(), checked = st.blocksChecked.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(st.blocksSent.load(), sent + 2);
    EXPECT_LE(st.blocksChecked.load(), checked + 2);
    app.requestQuit();
    main.join();
}

// Sound-card time-outs on a clock a second ahead at every read (no card
// delivers here): with 2795 on each time-out is logged, shown with its
// attempt number and reopens the cards; with 4170 off that goes on without
// a restart, with it on the fifth asks for one, which starts 7.5 s later.
TEST_F(StandaloneAppTest, SoundCardTimeoutsReopenAndRestartOnlyWithTheirSetting) {
    for (const bool restartOn : {false, true}) {
        SCOPED_TRACE(restartOn ? "4170 on" : "4170 off");
        reset_error_state();
        const size_t logBefore = log().size();
        std::atomic<int> spawned{0};
        std::atomic<int64_t> clock{0};
        StandaloneOptions o;
        o.signals = false;
        o.clockMs = [&] { return clock.fetch_add(1000) + 1000; };
        o.spawn = [&](char* const*) {
            ++spawned;
            return true;
        };
        o.blockHook = [&](PlaybackThreadState& st) {
            st.core->config.watchdogTimeouts = 1;
            st.core->config.watchdogRestartTimeouts = restartOn ? 1 : 0;
        };
        StandaloneApp app(o);
        std::atomic<bool> ended{false};
        std::thread main([&] {
            app.run(3, kArgv);
            ended = true;
        });
        // Seven time-outs' worth of watchdog seconds, or the restart.
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < limit && !ended.load() && clock.load() < 7 * 41 * 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app.requestQuit();
        main.join();
        const std::string entries = log().substr(logBefore);
        const std::vector<std::string> got = answers(entries);
        const std::string box = app.boxText();
        if (!restartOn) {
            EXPECT_GE(got.size(), 5u) << entries;
            EXPECT_EQ(std::count(got.begin(), got.end(), "NO"), static_cast<long>(got.size())) << entries;
            EXPECT_EQ(box.find(" of 4)"), std::string::npos) << box;
            EXPECT_NE(box.find("(attempt " + std::to_string(got.size()) + ")"), std::string::npos) << box;
            EXPECT_EQ(spawned.load(), 0);
        } else {
            EXPECT_EQ(got, (std::vector<std::string>{"NO", "NO", "NO", "NO", "YES"})) << entries;
            EXPECT_EQ(box,
                      "Timeout detected: Sound card input or output did not respond (attempt 5 of "
                      "4)\n\nRestart will be attempted.");
            EXPECT_EQ(spawned.load(), 1);
            // The restart waits 7.5 watchdog seconds after the fifth.
            EXPECT_GE(clock.load(), (5 * 41 + 7) * 1000);
        }
        EXPECT_GE(app.state().reopens.load(), static_cast<int64_t>(got.size()));
        EXPECT_NE(entries.find("Timeout detected: Sound card input or output did not respond.\nRestarting: "),
                  std::string::npos);
    }
}

// The program's driver: the ASIO device choice offers its drivers, the
// hang-up workaround (2757) reaches it after a web edit, and the latency
// lines are set at the start, after each store and after each open of the
// slots, with the interface's processing latency once the blocks run.
TEST_F(StandaloneAppTest, TheDriverListHangupAndLatencyLinesReachTheDriver) {
    reset_error_state();
    testing::FakeAsio fake;
    StandaloneOptions o;
    o.signals = false;
    o.asio = &fake;
    std::atomic<int> feeds{0};
    std::atomic<int32_t> fedLatency{-1};
    std::atomic<int64_t> blocks{0};
    std::atomic<int> hostLatency{-2};
    std::atomic<uint32_t> fedOpens{0};
    o.feedLatencyLines = [&](ParamList& list, StandaloneSlots& slots, int32_t latency) {
        EXPECT_NE(list.find(10435), nullptr);
        fedLatency = latency;
        fedOpens = slots.opens();
        ++feeds;
    };
    o.blockHook = [&](PlaybackThreadState& st) {
        if (st.host != nullptr) hostLatency = st.host->processingLatency();
        blocks = st.blocks.load();
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    ASSERT_TRUE(waitFor([&] { return blocks.load() > 5; }));
    // The start's feed came before the slots opened: the lines follow the
    // open without an edit.
    EXPECT_TRUE(waitFor([&] { return fedOpens.load() > 0 && fedOpens.load() == app.state().slots->opens(); }))
        << fedOpens.load();
    const int fedBefore = feeds.load();
    auto* drivers = dynamic_cast<PEnum*>(app.app().params()->find(9053));
    ASSERT_NE(drivers, nullptr);
    ASSERT_EQ(drivers->optionCount(), 3);
    EXPECT_STREQ(drivers->optionText(1), "dummy");
    EXPECT_STREQ(drivers->optionText(2), "other");
    EXPECT_EQ(drivers->optionValue(2), 1);
    {
        auto text = std::make_unique<char[]>(kUrlDecodeChars + 1);
        WebReply reply;
        RemoteEdit e(*app.app().params(), &app.app().edits(), false, text.get());
        ASSERT_TRUE(e.locked());
        // A third of the slider.
        EXPECT_EQ(apply_assignment(e, "2757=0.34", reply), 2757) << reply.text;
    }
    // The element's value (host scale 32).
    const int passes =
        static_cast<int>(std::lround(app.app().params()->find(2757)->getNormalized(0) * 32.0f));
    EXPECT_GT(passes, 0);
    EXPECT_TRUE(waitFor([&] { return fake.hangupPasses.load() == passes; })) << fake.hangupPasses.load();
    EXPECT_GT(feeds.load(), fedBefore);
    // The window's "Open ASIO Control Panel" reaches the driver, which has
    // none: its message.
    app.app().openControlPanel();
    EXPECT_EQ(fake.panels.load(), 1);
    EXPECT_EQ(last_message(), AsioDevice::kNoControlPanelText);
    // The processing latency grows while the first blocks build the
    // filters: the lines follow it to the interface's.
    EXPECT_TRUE(waitFor([&] { return fedLatency.load() > 0 && fedLatency.load() == hostLatency.load(); }))
        << fedLatency.load() << " fed, " << hostLatency.load() << " now";
    app.requestQuit();
    main.join();
}

// A stream main input runs the engine at the rate its decoder announces,
// and the input's sample-rate choice (500) shows it; a stream that has
// announced no rate leaves the engine at its setting.
TEST_F(StandaloneAppTest, AStreamInputRunsTheEngineAtItsOwnRate) {
    struct Case {
        const char* what;
        unsigned announced;  // 0: no decoded block yet
        int32_t engineRate;
        const char* shown;
    };
    // Each run saves the settings the next one starts with.
    const Case cases[] = {
        {"no rate yet", 0, 0, nullptr},
        {"32 kHz stream", 32000, 32000, "32 kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_error_state();
        testing::FakeStreams streams;
        StandaloneOptions o;
        o.signals = false;
        o.streams = &streams;
        std::atomic<int64_t> blocks{0};
        std::atomic<int> blockRate{0};
        std::atomic<bool> onStream{false};
        std::atomic<AudioRecorder*> stream{nullptr};
        o.blockHook = [&](PlaybackThreadState& st) {
            SoundcardSet& set = st.slots->set();
            // The main input on the stream entry (the list's last).
            if (!onStream.load() && st.blocks.load() >= 3) {
                set.device[2] = set.sound_card_count(0) - 1;
                onStream = true;
            }
            if (st.slots->isVlcSlot(2)) stream = set.recorders[2].load();
            if (st.host != nullptr) blockRate = st.host->driver().previousSampleRate;
            blocks = st.blocks.load();
        };
        StandaloneApp app(o);
        std::thread main([&] { app.run(1, kArgv); });
        ASSERT_TRUE(waitFor([&] { return stream.load() != nullptr; }));
        auto* choice = dynamic_cast<PEnum*>(app.app().params()->find(500));
        ASSERT_NE(choice, nullptr);
        const int32_t before = choice->selectedValue();
        EXPECT_NE(before, static_cast<int32_t>(c.announced));
        const int32_t rate = c.announced > 0 ? c.engineRate : before;
        const std::string shown = c.shown ? c.shown : choice->displayText();
        if (c.announced > 0) {
            // A decoded block of silence (the decoder's own thread's part).
            constexpr unsigned kFrames = 8192;
            AudioRecorder* rec = stream.load();
            uint8_t* b = rec->streamPrerender(4 * kFrames);
            ASSERT_NE(b, nullptr);
            std::memset(b, 0, 4 * kFrames);
            rec->streamPostrender(b, 2, c.announced, kFrames, 16);
        }
        const int64_t after = blocks.load();
        EXPECT_TRUE(waitFor([&] { return blockRate.load() == rate && blocks.load() > after + 1; }))
            << blockRate.load() << " after " << blocks.load() - after << " blocks";
        EXPECT_EQ(app.app().core()->config.sampleRate.load(), rate);
        EXPECT_EQ(app.app().core()->config.sampleRateF.load(), static_cast<float>(rate));
        EXPECT_EQ(choice->selectedValue(), rate);
        EXPECT_EQ(choice->displayText(), shown);
        app.requestQuit();
        main.join();
    }
}

// The device threads stay above the playback thread whatever priority the
// user chooses: a stream output's "AudioPlayer" thread, read back from the
// scheduler at each setting of 335.
TEST_F(StandaloneAppTest, DeviceThreadsRunAboveThePlaybackThreadAtEveryPriority) {
    if (sched_get_priority_max(SCHED_FIFO) <= 0 || ::geteuid() != 0)
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    struct rlimit limit = {};
    ::getrlimit(RLIMIT_RTPRIO, &limit);
    const int ceiling = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0
                            ? sched_get_priority_max(SCHED_FIFO)
                            : static_cast<int>(limit.rlim_cur);
    struct Row {
        const char* what;
        int32_t setting;
        ThreadScheduling playback, device;
    };
    const Row rows[] = {
        {"Normal at the start", 0, {SCHED_FIFO, 70}, {SCHED_FIFO, 80}},
        {"High", 1, {SCHED_FIFO, 70}, {SCHED_FIFO, 80}},
        {"Realtime", 2, {SCHED_FIFO, ceiling - 1}, {SCHED_FIFO, ceiling}},
        {"Normal", 0, {SCHED_OTHER, 0}, {SCHED_FIFO, 80}},
    };
    constexpr int kRows = sizeof rows / sizeof rows[0];
    resetPriorityState();
    reset_error_state();
    testing::FakeStreams streams;
    StandaloneOptions o;
    o.signals = false;
    o.streams = &streams;
    std::atomic<int> row{-1};
    ThreadScheduling seenPlayback[kRows], seenDevice[kRows];
    std::atomic<int> seen{0};
    o.blockHook = [&](PlaybackThreadState& st) {
        SoundcardSet& set = st.slots->set();
        if (row.load() < 0) {
            // The normal output on the stream entry (the list's last).
            if (st.blocks.load() < 3) return;
            set.enabled[4] = 1;
            set.device[4] = set.sound_card_count(1) - 1;
            row = 0;
            return;
        }
        const AudioPlayer* player = set.players[4].load();
        const Thread* t = player != nullptr ? player->deviceThread() : nullptr;
        const int r = row.load();
        if (t == nullptr || r >= kRows) return;
        if (seen.load() == r) {
            // The setting went in at the last block; read back now.
            int policy = SCHED_OTHER;
            sched_param p = {};
            ASSERT_EQ(pthread_getschedparam(t->native_handle(), &policy, &p), 0);
            seenDevice[r] = ThreadScheduling{policy, p.sched_priority};
            seenPlayback[r] = current_thread_scheduling();
            row = r + 1;
            if (r + 1 < kRows) st.core->config.processPriority = rows[r + 1].setting;
            seen = r + 1;
        }
    };
    StandaloneApp app(o);
    std::thread main([&] { app.run(1, kArgv); });
    const bool done = waitFor([&] { return row.load() >= kRows; });
    app.requestQuit();
    main.join();
    ASSERT_TRUE(done) << "rows read back: " << row.load();
    for (int r = 0; r < kRows; ++r) {
        SCOPED_TRACE(rows[r].what);
        EXPECT_EQ(seenPlayback[r], rows[r].playback)
            << seenPlayback[r].policy << " " << seenPlayback[r].priority;
        EXPECT_EQ(seenDevice[r], rows[r].device) << seenDevice[r].policy << " " << seenDevice[r].priority;
    }
}

}  // namespace
}  // namespace brevant
