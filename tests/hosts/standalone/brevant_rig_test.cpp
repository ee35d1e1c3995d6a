// The program Brevant on sound cards: a JACK server of the test's own
// (dummy driver) under alsa-lib's JACK PCMs.  The default PCM records from
// the client "bvcap" and plays into "bvplay"; aplay plays a 997 Hz sine at
// -12 dBFS through "bvout" into bvcap, jack_rec records bvplay's ports.
// Every stage is off: the output is the sine at quendra's level on the same
// settings and input, window after window; with a main input that cannot
// open the output carries test tone 1; when the server goes away the
// watchdog reopens the driver on the server started anew, and its
// time-outs restart the program, which plays on that server.  The
// low-latency output (slot 1) carries the sine beside the normal output,
// and a loop through it locks below 12.5 ms, within its latency line.  jack_iodelay's round trip is
// held against the latency line the web remote shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/hosts/console/console_support.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr double kAmplitude = 32768.0 * 0.251188643150958;  // -12 dBFS

using testing::leftOf;
using testing::readText;

// The default PCM: capture from the client "bvcap" joined to the ports
// `from`, playback into "bvplay" joined to `to` (the plug-in joins them at
// every open, so a device opened again is joined again).
std::string defaultOnJack(const std::string (&from)[2], const std::string (&to)[2]) {
    return "pcm.bvcapt { type jack name \"bvcap\" capture_ports { 0 " + from[0] + " 1 " + from[1] +
           " } }\npcm.bvplayt { type jack name \"bvplay\" playback_ports { 0 " + to[0] + " 1 " + to[1] +
           " } }\npcm.!default { type asym capture.pcm { type plug slave.pcm \"bvcapt\" } playback.pcm { "
           "type "
           "plug slave.pcm \"bvplayt\" } }\n";
}

class BrevantRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveJack() || ::access("/usr/bin/aplay", X_OK) != 0 ||
            ::access("/usr/bin/jack_rec", X_OK) != 0)
            GTEST_SKIP() << "jackd, aplay or jack_rec missing";
        ASSERT_TRUE(dir_.ok());
        for (const char* d : {"config/brevant", "state", "data", "console"}) fs::create_directories(dir_ / d);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("ALSA_CONFIG_PATH");
        settings_ = testing::editSettings(testing::resetSettings(dir_ / "console"), {});
        ASSERT_FALSE(settings_.empty());
    }
    void TearDown() override {
        for (pid_t p : {brevant_, player_, recorder_})
            if (p > 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
    }
    void writeIni(const std::string& input, const std::string& more = "") {
        std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
            << settings_ << "[Soundcard - Input]\r\nSample rate=48000\r\nDevice ID=" << input
            << "\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nDevice ID=default\r\n"
            << more;
    }
    // Its messages into brevant.txt.
    void startBrevant() {
        char program[] = BREVANT_PROGRAM;
        char* argv[] = {program, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "brevant.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        ASSERT_EQ(::posix_spawn(&brevant_, program, &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    std::string messages() { return readText(dir_ / "brevant.txt"); }
    // Whether JACK lists the port, asked once and within 5 s.
    bool hasPort(const char* port) {
        const std::string lsp = dir_ / "lsp.txt";
        return testing::exitWithin(testing::spawnTo({"/usr/bin/jack_lsp", port}, lsp.c_str()), 2000) == 0 &&
               readText(lsp).find(port) != std::string::npos;
    }
    bool waitForPort(const char* port) {
        for (int i = 0; i < 200; ++i) {
            if (hasPort(port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // Records bvplay's ports for `seconds` into `wav` once they exist.
    bool record(const std::string& wav, int seconds) {
        for (int i = 0; i < 100; ++i) {
            recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", wav, "-d", std::to_string(seconds), "-b",
                                          "16", "bvplay:out_000", "bvplay:out_001"});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int status = 0;
            if (::waitpid(recorder_, &status, WNOHANG) == 0) {
                const int rc = testing::exitWithin(recorder_, (seconds + 10) * 1000);
                recorder_ = 0;
                return rc == 0;
            }
            recorder_ = 0;
        }
        return false;
    }
    // SIGTERM; the exit status when it ended within `ms`, else -1.
    int terminate(int ms) {
        ::kill(brevant_, SIGTERM);
        const int rc = testing::exitWithin(brevant_, ms);
        brevant_ = 0;
        return rc;
    }

    testing::TempDir dir_{"brevant-rig"};
    std::string settings_;
    pid_t brevant_ = 0, player_ = 0, recorder_ = 0;
};

// 100 ms windows of a recording from the sine's arrival: the fit's
// residual and its phase from window to window (one sine of one phase: no
// block lost or repeated).  A window that does not fit is counted;
// consecutive ones are one interruption (a device opened again), across
// which the phase is not compared.
struct Windows {
    double first = 0;  // seconds
    int windows = 0, good = 0, bad = 0, interruptions = 0;
    double worst = -400, worstStep = 0, levelDb = 0;
};

Windows fitWindows(const std::vector<double>& x, double want) {
    constexpr int kWindow = kRate / 10;
    const auto fits = [&](const testing::Fit& f) {
        return std::fabs(f.amplitude - want) <= 0.01 * want && testing::dbfs(f.residual) < -80.0;
    };
    size_t first = 0;
    while (first + kWindow <= x.size() &&
           !fits(testing::fitSine(x.data() + first, kWindow, static_cast<int64_t>(first), kRate)))
        first += kWindow;
    first += kWindow;  // the window the sine arrived in may hold its start
    Windows r;
    r.first = static_cast<double>(first) / kRate;
    double phase = 0, sum = 0;
    bool lastGood = false;
    for (size_t w = first; w + kWindow <= x.size(); w += kWindow, ++r.windows) {
        const testing::Fit f = testing::fitSine(x.data() + w, kWindow, static_cast<int64_t>(w), kRate);
        if (!fits(f)) {
            r.interruptions += lastGood ? 1 : 0;
            ++r.bad;
            lastGood = false;
            continue;
        }
        r.worst = std::max(r.worst, testing::dbfs(f.residual));
        if (lastGood)
            r.worstStep = std::max(r.worstStep, std::fabs(std::remainder(f.phase - phase, 2 * testing::kPi)));
        phase = f.phase;
        sum += f.amplitude;
        ++r.good;
        lastGood = true;
    }
    r.levelDb = 20.0 * std::log10(sum / std::max(r.good, 1) / want);
    return r;
}

void printWindows(const char* what, const Windows& r, double want) {
    std::printf(
        "%s: %d windows from %.2f s, %d not fitting in %d interruptions; worst residual %.1f dBFS, worst "
        "phase step %.2e rad, level %+.3f dB against quendra's (%.1f)\n",
        what, r.windows, r.first, r.bad, r.interruptions, r.worst, r.worstStep, r.levelDb, want);
}

class BrevantSine : public BrevantRig {
protected:
    void SetUp() override {
        BrevantRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // 30 s of the sine for aplay; quendra's output level of its first
        // 3 s on the same settings.
        std::vector<int16_t> sine;
        for (int i = 0; i < 30 * kRate; ++i) {
            const auto v = static_cast<int16_t>(
                std::lround(kAmplitude * std::sin(2.0 * testing::kPi * testing::kFrequency * i / kRate)));
            sine.push_back(v);
            sine.push_back(v);
        }
        {
            std::ofstream raw(dir_ / "sine.raw", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(sine.data()),
                      static_cast<std::streamsize>(sine.size() * 2));
        }
        testing::WavLayout layout;
        layout.rate = kRate;
        const std::vector<int16_t> head(sine.begin(), sine.begin() + 2 * 3 * kRate);
        testing::writeFile(dir_ / "in.wav", testing::makeWav(head, layout));
        const std::vector<int16_t> q = testing::runOnInput(dir_.path(), settings_);
        ASSERT_GE(q.size(), static_cast<size_t>(2 * 2 * kRate));
        std::vector<double> qLeft;
        for (size_t i = 2 * kRate; i < static_cast<size_t>(4 * kRate) && 2 * i < q.size(); ++i)
            qLeft.push_back(q[2 * i]);
        want_ = testing::fitSine(qLeft.data(), static_cast<int>(qLeft.size()), 0, kRate).amplitude;
    }
    void play() {
        player_ = testing::spawnTo({"/usr/bin/aplay", "-q", "-D", "bvout", "-t", "raw", "-f", "S16_LE", "-c",
                                    "2", "-r", "48000", dir_ / "sine.raw"});
        ASSERT_TRUE(waitForPort("bvout:out_001"));
    }

    // The server started again under its name.
    ::testing::AssertionResult startAgain(std::unique_ptr<testing::JackServer>& jack,
                                          const std::string& name) {
        jack.reset();
        jack = testing::startJackAs(name, kRate);
        if (jack) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the server did not start again as " << name;
    }

    double want_ = 0;
};

TEST_F(BrevantSine, TheSineComesBackAtQuendrasLevelWindowByWindow) {
    testing::JackServer jack(kRate);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf() + defaultOnJack({"bvout:out_000", "bvout:out_001"},
                                                                  {"jackrec:input1", "jackrec:input2"}));
    writeIni("default");
    play();
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "out.wav", "-d", "30", "-b", "16",
                                  "system:capture_1", "system:capture_2"});
    ASSERT_TRUE(waitForPort("jackrec:input2"));
    const auto t0 = Clock::now();
    startBrevant();
    ASSERT_TRUE(waitForPort("bvplay:out_001")) << messages();
    const double openS = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_EQ(testing::exitWithin(recorder_, 40000), 0) << "jack_rec";
    recorder_ = 0;
    const auto q0 = Clock::now();
    EXPECT_EQ(terminate(2000), 0);
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - q0).count();
    const std::vector<double> x = leftOf(dir_ / "out.wav");
    ASSERT_GE(x.size(), static_cast<size_t>(29 * kRate));
    const Windows r = fitWindows(x, want_);
    std::printf("devices open %.2f s after the start; stop %.0f ms\n", openS, stopMs);
    printWindows("sound cards", r, want_);
    EXPECT_GE(r.good, 230) << messages();
    // Under a heavy load an input can stall and be opened again once.
    EXPECT_LE(r.interruptions, 1);
    EXPECT_LE(r.bad, 3);
    EXPECT_LT(r.worstStep, 1e-3);
    EXPECT_NEAR(r.levelDb, 0.0, 0.1);
}

// The same through the low-latency driver (522 on, the JACK server the
// driver list offers): the program's own ports in and out.
TEST_F(BrevantSine, TheSineComesBackThroughTheDriver) {
    testing::JackServer jack(kRate);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf());
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << settings_ << "[ASIO]\r\nASIO Enabled=1\r\nSound card=JACK (" << server
        << ")\r\n[Soundcard - Input]\r\nSample rate=48000\r\nASIO Override channel 1=0\r\nASIO Override "
           "channel 2=1\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nASIO Override channel 1=0\r\nASIO "
           "Override channel 2=1\r\n";
    play();
    startBrevant();
    ASSERT_TRUE(waitForPort("Brevant:out_2")) << messages();
    const auto join = [&] {
        return testing::runFor({"/usr/bin/jack_connect", "bvout:out_000", "Brevant:in_1"}, 5000) == 0 &&
               testing::runFor({"/usr/bin/jack_connect", "bvout:out_001", "Brevant:in_2"}, 5000) == 0;
    };
    ASSERT_TRUE(join());
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "out.wav", "-d", "12", "-b", "16",
                                  "Brevant:out_1", "Brevant:out_2"});
    ASSERT_EQ(testing::exitWithin(recorder_, 25000), 0) << "jack_rec";
    recorder_ = 0;
    const std::vector<double> x = leftOf(dir_ / "out.wav");
    ASSERT_GE(x.size(), static_cast<size_t>(11 * kRate));
    const Windows r = fitWindows(x, want_);
    printWindows("driver", r, want_);
    EXPECT_GE(r.good, 100) << messages();
    EXPECT_EQ(r.bad, 0);
    EXPECT_LT(r.worstStep, 1e-3);
    EXPECT_NEAR(r.levelDb, 0.0, 0.1);

    // The server's blocks change: the driver opens again on them (its
    // ports are made again, so the test joins them again) and the sine
    // comes back.
    const std::string lsp = dir_ / "lsp.txt";
    const auto t0 = Clock::now();
    ASSERT_EQ(testing::runFor({"/usr/bin/jack_bufsize", "512"}, 5000), 0);
    bool remade = false;
    while (!remade && Clock::now() - t0 < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        remade = testing::exitWithin(
                     testing::spawnTo({"/usr/bin/jack_lsp", "-c", "Brevant:in_1"}, lsp.c_str()), 2000) == 0 &&
                 readText(lsp).find("Brevant:in_1") != std::string::npos &&
                 readText(lsp).find("bvout:out_000") == std::string::npos;
    }
    const double reopenS = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_TRUE(remade) << messages();
    ASSERT_TRUE(join());
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "again.wav", "-d", "5", "-b", "16",
                                  "Brevant:out_1", "Brevant:out_2"});
    ASSERT_EQ(testing::exitWithin(recorder_, 15000), 0) << "jack_rec";
    recorder_ = 0;
    const Windows again = fitWindows(leftOf(dir_ / "again.wav"), want_);
    std::printf("opened again on 512-frame blocks %.2f s after the change\n", reopenS);
    printWindows("driver again", again, want_);
    EXPECT_LT(reopenS, 3.0);
    EXPECT_GE(again.good, 30);
    EXPECT_EQ(again.bad, 0);
    EXPECT_NEAR(again.levelDb, 0.0, 0.1);
    EXPECT_EQ(terminate(2000), 0);
}

// The server goes away under Brevant on its driver with the time-outs on
// and their restart off (the watchdog's clock 20 times as fast): the
// watchdog reopens the driver at each time-out, and once the server runs
// again under its name the same process plays the sine through it.
TEST_F(BrevantSine, TheDriverIsUsedAgainOnAServerStartedAnewAtTheWatchdogsReopen) {
    auto jack = std::make_unique<testing::JackServer>(kRate);
    if (!jack->ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf());
    const std::string server = std::getenv("JACK_DEFAULT_SERVER");
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << settings_ << "[ASIO]\r\nASIO Enabled=1\r\nSound card=JACK (" << server
        << ")\r\n[Soundcard - Input]\r\nSample rate=48000\r\nASIO Override channel 1=0\r\nASIO Override "
           "channel 2=1\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nASIO Override channel 1=0\r\nASIO "
           "Override channel 2=1\r\n[Brevant Configuration]\r\nBuilt-in Watchdog: Detect sound card "
           "timeouts=1\r\n";
    const auto join = [&] {
        return testing::runFor({"/usr/bin/jack_connect", "bvout:out_000", "Brevant:in_1"}, 5000) == 0 &&
               testing::runFor({"/usr/bin/jack_connect", "bvout:out_001", "Brevant:in_2"}, 5000) == 0;
    };
    ::setenv("BREVANT_TEST_WATCHDOG_SPEED", "20", 1);
    play();
    startBrevant();
    ::unsetenv("BREVANT_TEST_WATCHDOG_SPEED");
    const pid_t pid = brevant_;
    ASSERT_TRUE(waitForPort("Brevant:out_2")) << messages();
    ASSERT_TRUE(join());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto gone = Clock::now();
    jack.reset();
    (void)testing::exitWithin(player_, 3000);
    player_ = 0;
    bool timedOut = false;
    while (!timedOut && Clock::now() - gone < std::chrono::seconds(10)) {
        timedOut = messages().find("(attempt 1)") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(timedOut) << messages();
    // The server back at once, while that time-out's reopen may still run.
    ASSERT_TRUE(startAgain(jack, server));
    const auto back = Clock::now();
    play();
    ASSERT_TRUE(waitForPort("Brevant:out_2")) << messages();
    const double reopenS = std::chrono::duration<double>(Clock::now() - back).count();
    ASSERT_TRUE(join());
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "again.wav", "-d", "5", "-b", "16",
                                  "Brevant:out_1", "Brevant:out_2"});
    ASSERT_EQ(testing::exitWithin(recorder_, 15000), 0) << "jack_rec";
    recorder_ = 0;
    const Windows r = fitWindows(leftOf(dir_ / "again.wav"), want_);
    std::printf("the driver's ports back %.2f s after the server; ", reopenS);
    printWindows("driver after the reopen", r, want_);
    EXPECT_GE(r.good, 25) << messages();
    EXPECT_NEAR(r.levelDb, 0.0, 0.1);
    EXPECT_EQ(brevant_, pid);
    EXPECT_EQ(messages().find("Restart will be attempted."), std::string::npos);
    EXPECT_EQ(terminate(2000), 0);
}

// The processes whose parent is this one and whose executable is Brevant.
std::vector<pid_t> brevantChildren() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readText(e.path() / "stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1 ||
            ppid != ::getpid())
            continue;
        if (fs::read_symlink(e.path() / "exe", ec) == fs::path(BREVANT_PROGRAM))
            out.push_back(std::stoi(name));
    }
    return out;
}

// The server goes away under a playing Brevant with the watchdog's time-outs
// and their restart on (its clock 20 times as fast): five time-outs, the
// fifth "of 4)" with the restart line, then a new process that plays the
// sine again through the server started anew under the same name.
TEST_F(BrevantSine, ATimeoutRestartPlaysAgainOnTheServerStartedAnew) {
    auto jack = std::make_unique<testing::JackServer>(kRate);
    if (!jack->ready()) GTEST_SKIP() << "the JACK server did not start";
    const std::string server = std::getenv("JACK_DEFAULT_SERVER");
    testing::AlsaRig alsa(testing::jackLoopConf() + defaultOnJack({"bvout:out_000", "bvout:out_001"},
                                                                  {"jackrec:input1", "jackrec:input2"}));
    writeIni("default",
             "[Brevant Configuration]\r\nBuilt-in Watchdog: Detect sound card timeouts=1\r\n"
             "Built-in Watchdog: Restart on sound card timeouts=1\r\n");
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the new process stays ours
    // Whatever fails, no Brevant of this test outlives it.
    struct Reaper {
        ~Reaper() {
            for (pid_t p : brevantChildren()) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    } reaper;
    ::setenv("BREVANT_TEST_WATCHDOG_SPEED", "20", 1);
    play();
    // The output's ports to join (the recording ends with the server).
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "before.wav", "-d", "60", "-b", "16",
                                  "system:capture_1", "system:capture_2"});
    ASSERT_TRUE(waitForPort("jackrec:input2"));
    startBrevant();
    ::unsetenv("BREVANT_TEST_WATCHDOG_SPEED");
    ASSERT_TRUE(waitForPort("bvplay:out_001")) << messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto gone = Clock::now();
    jack.reset();
    for (pid_t* p : {&player_, &recorder_}) {
        (void)testing::exitWithin(*p, 3000);
        *p = 0;
    }
    bool decided = false;
    while (!decided && Clock::now() - gone < std::chrono::seconds(30)) {
        decided = messages().find("Restart will be attempted.") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double decidedS = std::chrono::duration<double>(Clock::now() - gone).count();
    ASSERT_TRUE(decided) << messages();
    EXPECT_NE(messages().find("(attempt 5 of 4)"), std::string::npos) << messages();
    // The server again, under its name, before the new process opens its cards.
    ASSERT_TRUE(startAgain(jack, server));
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "again.wav", "-d", "8", "-b", "16",
                                  "system:capture_1", "system:capture_2"});
    ASSERT_TRUE(waitForPort("jackrec:input2"));
    play();
    // The old process ends; the new one runs with our process as its parent.
    EXPECT_GE(testing::exitWithin(brevant_, 10000), 0) << messages();
    brevant_ = 0;
    std::vector<pid_t> next;
    for (int i = 0; i < 200 && next.empty(); ++i) {
        next = brevantChildren();
        if (next.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(next.size(), 1u) << messages();
    brevant_ = next[0];
    const bool opened = waitForPort("bvplay:out_001");
    ASSERT_EQ(testing::exitWithin(recorder_, 20000), 0) << "jack_rec";
    recorder_ = 0;
    EXPECT_EQ(terminate(3000), 0);
    ASSERT_TRUE(opened) << messages();
    const Windows r = fitWindows(leftOf(dir_ / "again.wav"), want_);
    std::printf("restart decided %.1f s after the server went; ", decidedS);
    printWindows("after the restart", r, want_);
    EXPECT_GE(r.good, 20) << messages();
    EXPECT_NEAR(r.levelDb, 0.0, 0.1);
    const std::string log = readText(dir_ / "state/brevant/Brevant_Exceptions_Log.txt");
    EXPECT_NE(log.find("respond.\nRestarting: YES\n"), std::string::npos) << log;
}

// The driver's settings: the main input on channels 1/2, the normal output
// on 1/2 and the low-latency output (slot 1) on 3/4 with 128-sample blocks
// and a 0.001 s buffer.
std::string lowLatencyIni(const std::string& settings, const char* server) {
    return settings + "[ASIO]\r\nASIO Enabled=1\r\nSound card=JACK (" + server +
           ")\r\n[Soundcard - Input]\r\nSample rate=48000\r\nASIO Override channel 1=0\r\nASIO Override "
           "channel 2=1\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nASIO Override channel 1=0\r\nASIO "
           "Override channel 2=1\r\n[Low latency output]\r\nEnabled=1\r\nVolume=1\r\nLatency "
           "(samples)=128\r\n"
           "Buffer size=0.001\r\nASIO Override channel 1=2\r\nASIO Override channel 2=3\r\n";
}

// The low-latency output on channels 3/4 beside the normal output: the
// sine at quendra's level on both, window after window.
TEST_F(BrevantSine, TheLowLatencyOutputCarriesTheSineBesideTheNormalOutput) {
    testing::JackServer jack(kRate, 128, {"-P", "4"});
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf());
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << lowLatencyIni(settings_, server);
    play();
    startBrevant();
    ASSERT_TRUE(waitForPort("Brevant:out_4")) << messages();
    ASSERT_EQ(testing::runFor({"/usr/bin/jack_connect", "bvout:out_000", "Brevant:in_1"}, 5000), 0);
    ASSERT_EQ(testing::runFor({"/usr/bin/jack_connect", "bvout:out_001", "Brevant:in_2"}, 5000), 0);
    recorder_ = testing::spawnTo({"/usr/bin/jack_rec", "-f", dir_ / "out.wav", "-d", "8", "-b", "16",
                                  "Brevant:out_3", "Brevant:out_4"});
    ASSERT_EQ(testing::exitWithin(recorder_, 20000), 0) << "jack_rec";
    recorder_ = 0;
    const std::vector<double> low = leftOf(dir_ / "out.wav");
    ASSERT_GE(low.size(), static_cast<size_t>(7 * kRate));
    const Windows r = fitWindows(low, want_);
    printWindows("low-latency output", r, want_);
    EXPECT_GE(r.good, 60) << messages();
    // Its 1 ms buffer can run dry once in a while on a loaded machine.
    EXPECT_LE(r.bad, 3);
    EXPECT_LT(r.worstStep, 1e-3);
    EXPECT_NEAR(r.levelDb, 0.0, 0.1);
    EXPECT_EQ(terminate(3000), 0);
}

// jack_iodelay's delay: the last figure it locked on in `seconds`, or -1.
double iodelayFrames(const std::string& log) {
    const std::string text = readText(log);
    double frames = -1;
    for (size_t at = text.find(" frames "); at != std::string::npos; at = text.find(" frames ", at + 1)) {
        size_t from = text.rfind('\n', at);
        from = from == std::string::npos ? 0 : from + 1;
        frames = std::atof(text.c_str() + from);
    }
    return frames;
}

// A latency line (10435 normal, 10437 low-latency output) as the web
// remote's "/objects.js" gives it, short variant: the granularity and the
// total in seconds; false when it is not there.
bool latencyLine(uint16_t port, int id, int& granularity, double& totalS) {
    const std::string js = testing::webRequest(port, "GET /objects.js HTTP/1.0\r\n\r\n");
    const size_t at = js.find("AddWidget(" + std::to_string(id) + ",");
    if (at == std::string::npos) return false;
    const size_t gran = js.find("\"Gran ", at);
    if (gran == std::string::npos) return false;
    double proc = 0, buffer = 0;
    return std::sscanf(js.c_str() + gran, "\"Gran %d smp. %lf prc+%lf buf=%lf s", &granularity, &proc,
                       &buffer, &totalS) == 4;
}

// The text's three decimals of a second: half a millisecond either way.
constexpr double kLineRounding = 0.0005 * kRate;

// jack_iodelay looped through the main input and the low-latency output
// locks below 480 frames (10 ms, the loop's period included: 448 here; the
// driver's writer keeps out of the block it takes next, and the lead a late
// block leaves is skipped again), and within the low-latency line's total
// with the loop's period: never above it, at most three periods below (the
// line counts 256 samples of processing where these 128-sample blocks take
// 192 frames, and two blocks beyond the output's lead; 448 against 752
// here).  Through the normal output it locks too, the normal path going on
// beside it.
TEST_F(BrevantRig, TheLowLatencyLoopLocksWithinItsLatencyLine) {
    if (::access("/usr/bin/jack_iodelay", X_OK) != 0) GTEST_SKIP() << "jack_iodelay missing";
    constexpr int kPeriod = 128;
    testing::JackServer jack(kRate, kPeriod, {"-P", "4"});
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf());
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    const uint16_t port = testing::freeWebPort();
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << lowLatencyIni(settings_, server)
        << "[Brevant Configuration]\r\nEnable web interface=1\r\nPort=" << port << "\r\n";
    startBrevant();
    ASSERT_TRUE(waitForPort("Brevant:out_4")) << messages();
    struct Case {
        const char* output;
        double below;
    } cases[] = {{"Brevant:out_3", 480.0}, {"Brevant:out_1", 1e9}};
    double locked[2] = {-1, -1};
    for (const Case& c : cases) {
        const std::string log = dir_ / "iodelay.txt";
        const pid_t iodelay =
            testing::spawnTo({"/usr/bin/stdbuf", "-o0", "/usr/bin/jack_iodelay"}, log.c_str());
        ASSERT_GT(iodelay, 0);
        ASSERT_TRUE(waitForPort("jack_delay:out"));
        const bool joined =
            testing::runFor({"/usr/bin/jack_connect", "jack_delay:out", "Brevant:in_1"}, 5000) == 0 &&
            testing::runFor({"/usr/bin/jack_connect", c.output, "jack_delay:in"}, 5000) == 0;
        std::this_thread::sleep_for(std::chrono::seconds(6));
        ::kill(iodelay, SIGTERM);
        (void)testing::exitWithin(iodelay, 2000);
        ASSERT_TRUE(joined);
        const double frames = iodelayFrames(log);
        locked[&c - cases] = frames;
        EXPECT_GT(frames, 0) << c.output << "\n" << readText(log);
        EXPECT_LT(frames, c.below) << c.output;
    }
    int granularity = 0;
    double totalS = 0;
    ASSERT_TRUE(latencyLine(port, 10437, granularity, totalS));
    EXPECT_EQ(terminate(3000), 0);
    const double total = totalS * kRate;
    std::printf(
        "jack_iodelay: %.1f frames through the low-latency output (its line's total %.0f frames, with the "
        "loop's period %.0f), %.1f through the normal output\n",
        locked[0], total, total + kPeriod, locked[1]);
    EXPECT_EQ(granularity, kPeriod);
    EXPECT_LE(locked[0], total + kPeriod + kLineRounding);
    EXPECT_GE(locked[0], total + kPeriod - 3 * kPeriod - kLineRounding);
}

// jack_iodelay through in_2 and out_2 against the normal output's latency
// line of the same run (the line's total is processing plus buffer).  The
// loop adds one period.  The line's total with that period is an upper
// bound of the round trip, and at most seven periods above it: the buffer
// part counts two blocks beyond the output's lead, the input and output
// blocks of one cycle are exchanged together (one period), and the phase of
// the 4,096-frame blocks at the open shortens the processing by up to a hop
// (here by 1,024 frames: 7,936 against 9,712).
TEST_F(BrevantRig, TheRoundTripIsWithinTheLatencyLinesTotal) {
    if (::access("/usr/bin/jack_iodelay", X_OK) != 0) GTEST_SKIP() << "jack_iodelay missing";
    constexpr int kPeriod = 256;
    testing::JackServer jack(kRate, kPeriod);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf());
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    const uint16_t port = testing::freeWebPort();
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << settings_ << "[ASIO]\r\nASIO Enabled=1\r\nSound card=JACK (" << server
        << ")\r\n[Soundcard - Input]\r\nSample rate=48000\r\nASIO Override channel 1=0\r\nASIO Override "
           "channel 2=1\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nBuffer size=0.1\r\nASIO Override "
           "channel 1=0\r\nASIO Override channel 2=1\r\n[Brevant Configuration]\r\nEnable web "
           "interface=1\r\nPort="
        << port << "\r\n";
    startBrevant();
    ASSERT_TRUE(waitForPort("Brevant:out_2")) << messages();
    const std::string log = dir_ / "iodelay.txt";
    const pid_t iodelay = testing::spawnTo({"/usr/bin/stdbuf", "-o0", "/usr/bin/jack_iodelay"}, log.c_str());
    ASSERT_GT(iodelay, 0);
    ASSERT_TRUE(waitForPort("jack_delay:out"));
    const bool joined =
        testing::runFor({"/usr/bin/jack_connect", "jack_delay:out", "Brevant:in_2"}, 5000) == 0 &&
        testing::runFor({"/usr/bin/jack_connect", "Brevant:out_2", "jack_delay:in"}, 5000) == 0;
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::kill(iodelay, SIGTERM);
    (void)testing::exitWithin(iodelay, 2000);
    ASSERT_TRUE(joined);
    const double measured = iodelayFrames(log);
    int granularity = 0;
    double totalS = 0;
    ASSERT_TRUE(latencyLine(port, 10435, granularity, totalS))
        << testing::webRequest(port, "GET /objects.js HTTP/1.0\r\n\r\n").substr(0, 200);
    EXPECT_EQ(terminate(3000), 0);
    const double total = totalS * kRate;
    std::printf(
        "jack_iodelay %.1f frames; the line's total %.3f s = %.0f frames (granularity %d), with the "
        "loop's period %.0f\n",
        measured, totalS, total, granularity, total + kPeriod);
    EXPECT_EQ(granularity, kPeriod);
    ASSERT_GT(measured, 0) << readText(log);
    EXPECT_LE(measured, total + kPeriod + kLineRounding);
    EXPECT_GE(measured, total + kPeriod - 7 * kPeriod - kLineRounding);
}

// The main input on a card the machine does not have: the normal output
// plays test tone 1.
TEST_F(BrevantRig, WithoutItsInputTheOutputCarriesTestTone1) {
    testing::JackServer jack(kRate);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(
        testing::jackLoopConf() +
        defaultOnJack({"system:capture_1", "system:capture_2"}, {"system:playback_1", "system:playback_2"}));
    writeIni("Gone (Card9)");
    startBrevant();
    ASSERT_TRUE(record(dir_ / "tone.wav", 2)) << "jack_rec";
    EXPECT_EQ(terminate(2000), 0);
    const std::vector<double> x = leftOf(dir_ / "tone.wav");
    ASSERT_GE(x.size(), static_cast<size_t>(kRate));
    // The last second: its peak, and its fundamental against its
    // neighbourhood.
    const size_t from = x.size() - kRate;
    double peak = 0;
    for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    const auto mag = [&](double hz) {
        double s = 0, c = 0;
        for (size_t i = from; i < x.size(); ++i) {
            const double a = 2.0 * testing::kPi * hz * static_cast<double>(i - from) / kRate;
            s += x[i] * std::sin(a);
            c += x[i] * std::cos(a);
        }
        return std::hypot(s, c);
    };
    const double at = mag(636.6), below = mag(600.0), above = mag(680.0);
    std::printf("peak %.0f; 636.6 Hz %.0f, 600 Hz %.0f, 680 Hz %.0f\n", peak, at, below, above);
    EXPECT_GT(peak, 1000.0) << messages();
    EXPECT_LE(peak, 1536.0);
    EXPECT_GT(at, 10 * below);
    EXPECT_GT(at, 10 * above);
}

}  // namespace
}  // namespace brevant
