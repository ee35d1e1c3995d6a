// The program Brevant as a user starts it, without a display or a sound
// card: SIGTERM ends it within 2 s with status 0 and its settings saved
// when they changed; hostile settings files and an exceptions log that is a
// symbolic link leave a start on defaults; a fault on the playback thread
// restarts the program in place when "Restart on unsolvable crashes" is on
// and ends it when it is off; a fatal report restarts it as a new process
// 7.5 s later.  With a display (an Xvfb of the test's own) it shows its
// painted main window unless it starts in the tray.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/remote/web_test_support.h"
#include "tests/support/xvfb.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/x11_pixels.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BrevantProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brevant_program_XXXXXX";
        home_ = ::mkdtemp(pattern);
        fs::create_directories(home_ / "config/brevant");
        env_ = {"HOME=" + home_.string(),
                "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                "XDG_STATE_HOME=" + (home_ / "state").string(),
                "XDG_DATA_HOME=" + (home_ / "data").string(),
                "ALSA_CONFIG_PATH=/dev/null",
                "PATH=/usr/bin:/bin"};
        // A sanitizer runtime leaves the fatal signals to the program's own
        // handlers.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env_.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":allow_user_segv_handler=1");
        for (const char* name : {"TSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) env_.push_back(std::string(name) + "=" + v);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(home_);
    }
    fs::path ini() const { return home_ / "config/brevant/vst_brevant.ini"; }
    fs::path log() const { return home_ / "state/brevant/Brevant_Exceptions_Log.txt"; }

    void start(std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env = env_;
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> e;
        for (std::string& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        std::vector<char*> a;
        for (std::string& s : args_) a.push_back(s.data());
        a.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, (home_ / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_EQ(::posix_spawn(&pid_, program_.c_str(), &fa, nullptr, a.data(), e.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // True once the process runs a thread named "PlaybackThread" that has
    // processed blocks for a while (at most `ms`).
    bool playing(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            std::error_code ec;
            for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
                std::string comm = readAll(t.path() / "comm");
                if (comm.rfind("PlaybackThread", 0) == 0) return true;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends SIGTERM; the exit status when it ended within `ms`, else -1.
    int terminate(int ms, double* took = nullptr) {
        const auto t0 = Clock::now();
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() - t0 > std::chrono::milliseconds(ms)) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = 0;
        if (took) *took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void setIni(const std::string& key, const std::string& value) {
        std::string text = readAll(ini());
        const size_t at = text.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, key + "=" + value);
        std::ofstream(ini(), std::ios::binary) << text;
    }

    fs::path home_;
    std::vector<std::string> env_;
    std::vector<std::string> args_ = {BREVANT_PROGRAM, "an argument with spaces", "a \"quote\""};
    std::string program_ = BREVANT_PROGRAM;
    pid_t pid_ = 0;
};

TEST_F(BrevantProgram, SigtermEndsWithin2sWithStatus0AndSavesOnlyChangedSettings) {
    start();
    ASSERT_TRUE(playing(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double took = 0;
    EXPECT_EQ(terminate(2000, &took), 0);
    EXPECT_LT(took, 2000.0);
    // A first start counts as a change: its settings are written.
    ASSERT_TRUE(fs::exists(ini()));
    const auto written = fs::last_write_time(ini());
    const std::string saved = readAll(ini());
    EXPECT_NE(saved.find("Built-in Watchdog: Restart on creates and timeouts=0"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start();
    ASSERT_TRUE(playing(5000));
    EXPECT_EQ(terminate(2000), 0);
    EXPECT_EQ(fs::last_write_time(ini()), written);
    EXPECT_EQ(readAll(ini()), saved);
}

// The scheduling policy of the process's thread named `name`, or -1.
int policyOfThread(pid_t pid, const std::string& name) {
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (readAll(t.path() / "comm").rfind(name, 0) == 0)
            return ::sched_getscheduler(std::stoi(t.path().filename()));
    return -1;
}

// Without the right to real-time scheduling (no CAP_SYS_NICE, an rtprio
// limit of 0): "Realtime" in the settings at the start shows nothing; a
// change to it (from the web remote) shows the refused text once and the
// playback thread runs on at normal scheduling; "High" gives its own text.
TEST_F(BrevantProgram, APriorityWithoutTheRightShowsItsTextOnceButNeverAtTheStart) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit"))
        GTEST_SKIP() << "needs root, setpriv and prlimit to drop the right";
    const uint16_t port = brevant::testing::freeWebPort();
    std::ofstream(ini()) << "[Brevant Configuration]\nEnable web interface=1\nPort=" << port
                         << "\nProcessing CPU priority=2\n";
    program_ = "/usr/bin/setpriv";
    args_ = {"setpriv",          "--bounding-set", "-sys_nice", "--inh-caps",   "-sys_nice",
             "/usr/bin/prlimit", "--rtprio=0",     "--",        BREVANT_PROGRAM};
    start();
    ASSERT_TRUE(playing(5000));
    const auto refusals = [&](const char* text) {
        const std::string err = readAll(home_ / "stderr.txt");
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    // Each edit until the server takes it (a sanitizer's start is slow).
    const auto edit = [&](const std::string& item) {
        std::string reply;
        for (int i = 0; i < 50 && reply.rfind("HTTP/1.0 200", 0) != 0; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply = brevant::testing::webRequest(port, "GET /" + item + " HTTP/1.0\r\n\r\n");
        }
        EXPECT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << item << ": " << reply.substr(0, 80);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(refusals("Could not set requested priority"), 0u) << "at the start";
    EXPECT_EQ(refusals("Could not set priority to REALTIME"), 0u) << "at the start";
    EXPECT_EQ(policyOfThread(pid_, "PlaybackThread"), SCHED_OTHER);
    edit("335=0");
    edit("335=2");
    EXPECT_EQ(refusals("Could not set priority to REALTIME"), 1u) << readAll(home_ / "stderr.txt");
    EXPECT_EQ(policyOfThread(pid_, "PlaybackThread"), SCHED_OTHER);
    edit("335=1");
    EXPECT_EQ(refusals("Could not set requested priority"), 1u) << readAll(home_ / "stderr.txt");
    EXPECT_EQ(refusals("Could not set priority to REALTIME"), 1u);
    ASSERT_TRUE(playing(1000));
    EXPECT_EQ(terminate(3000), 0);
}

TEST_F(BrevantProgram, HostileFilesLeaveAStartOnDefaults) {
    std::mt19937 random(7);
    std::string bytes(1 << 16, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::string lines;
    lines.reserve(7000000);
    for (int i = 0; i < 1000000; ++i) lines += "key=1\n";
    const fs::path elsewhere = home_ / "elsewhere.txt";
    struct Case {
        const char* what;
        std::string iniText;
        bool logLink;
    };
    const Case cases[] = {
        {"random bytes", bytes, false}, {"10^6 lines", lines, false}, {"log a symbolic link", "", true}};
    for (const Case& c : cases) {
        fs::remove_all(home_ / "state");
        if (!c.iniText.empty()) std::ofstream(ini(), std::ios::binary) << c.iniText;
        std::ofstream(elsewhere) << "untouched\n";
        if (c.logLink) {
            fs::create_directories(home_ / "state/brevant");
            fs::permissions(home_ / "state/brevant", fs::perms::owner_all);
            fs::create_symlink(elsewhere, log());
        }
        start({"BREVANT_TEST_FAULT=throw:5"});
        EXPECT_TRUE(playing(8000)) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(terminate(3000), 0) << c.what;
        EXPECT_EQ(readAll(elsewhere), "untouched\n") << c.what;
        if (c.logLink) {
            // The entry went to stderr instead.
            EXPECT_NE(readAll(home_ / "stderr.txt").find("Exception in: PlaybackThread internal"),
                      std::string::npos);
        } else {
            EXPECT_NE(readAll(log()).find("Exception in: PlaybackThread internal\nRestarting: NO\n"),
                      std::string::npos)
                << c.what;
        }
    }
}

TEST_F(BrevantProgram, AFaultRestartsInPlaceOnlyWithRestartOn) {
    // The settings a user saved: a first run writes them.
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_EQ(terminate(2000), 0);
    for (bool restartOn : {false, true}) {
        setIni("Built-in Watchdog: Restart on creates and timeouts", restartOn ? "1" : "0");
        const fs::path marker = home_ / (restartOn ? "fault-on" : "fault-off");
        fs::remove(log());
        start({"BREVANT_TEST_FAULT=segv:20", "BREVANT_TEST_FAULT_ONCE=" + marker.string()});
        const pid_t pid = pid_;
        // The fault came and went (its record in the log).
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (readAll(log()).find("Exception in: ") == std::string::npos && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(marker));
        const std::string entries = readAll(log());
        EXPECT_NE(entries.find("Exception in: "), std::string::npos) << entries;
        if (restartOn) {
            EXPECT_NE(entries.find("Restarting: YES\n"), std::string::npos) << entries;
            // The same process runs the program again with its arguments.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            ASSERT_TRUE(playing(8000));
            EXPECT_EQ(pid_, pid);
            std::string cmdline = readAll("/proc/" + std::to_string(pid) + "/cmdline");
            std::string want;
            for (const std::string& a : args_) want += a + '\0';
            EXPECT_EQ(cmdline, want);
            EXPECT_EQ(terminate(3000), 0);
        } else {
            EXPECT_EQ(entries.find("Restarting: YES"), std::string::npos) << entries;
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pid_ = 0;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
        }
    }
}

// The processes whose parent is `parent` and whose executable is Brevant.
std::vector<pid_t> brevantChildren(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readAll(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1 || ppid != parent) continue;
        if (fs::read_symlink(e.path() / "exe", ec) == fs::path(BREVANT_PROGRAM))
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST_F(BrevantProgram, AFatalReportRestartsANewProcess7500msLaterWithTheSameArguments) {
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_EQ(terminate(2000), 0);
    setIni("Built-in Watchdog: Restart on creates and timeouts", "1");
    // The restarted process is reparented to this one when the first ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path marker = home_ / "fatal-once";
    start({"BREVANT_TEST_FAULT=fatal:20", "BREVANT_TEST_FAULT_ONCE=" + marker.string()});
    const pid_t first = pid_;
    ASSERT_TRUE(playing(5000));
    // The first process ends with status 0 after the restart delay.
    const auto t0 = Clock::now();
    int status = -1;
    while (::waitpid(first, &status, WNOHANG) == 0 && Clock::now() - t0 < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    pid_ = 0;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(ms, 7000.0);
    EXPECT_LT(ms, 10000.0);
    const std::string entries = readAll(log());
    EXPECT_NE(entries.find("Exception in: Test thread\nRestarting: YES\n"), std::string::npos) << entries;
    std::vector<pid_t> next;
    for (int i = 0; i < 200 && next.empty(); ++i) {
        next = brevantChildren(::getpid());
        if (next.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(next.size(), 1u);
    pid_ = next[0];
    EXPECT_NE(pid_, first);
    std::string want;
    for (const std::string& a : args_) want += a + '\0';
    EXPECT_EQ(readAll("/proc/" + std::to_string(pid_) + "/cmdline"), want);
    ASSERT_TRUE(playing(8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(terminate(3000), 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The top-level windows named `name` on the display.
std::vector<Window> windowsNamed(Display* d, const char* name) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) return found;
    for (unsigned i = 0; i < n; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) != 0 && title != nullptr) {
            if (std::string(title) == name) found.push_back(children[i]);
            XFree(title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

using brevant::testing::coloursShown;

class BrevantWindow : public BrevantProgram {
protected:
    void SetUp() override {
        BrevantProgram::SetUp();
        if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
        x_ = std::make_unique<brevant::testing::Xvfb>("1920x1200x24");
        ASSERT_TRUE(x_->ok());
        env_.push_back("DISPLAY=" + x_->display());
        d_ = XOpenDisplay(x_->display().c_str());
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (d_ != nullptr) XCloseDisplay(d_);
        BrevantProgram::TearDown();
        x_.reset();
    }
    // The program's one window, once it is there (at most `ms`).
    Window mainWindow(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const std::vector<Window> w = windowsNamed(d_, "VELMOR BREVANT 1.0");
            if (w.size() == 1) return w[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    bool threadRuns(const std::string& name) {
        std::error_code ec;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec))
            if (readAll(t.path() / "comm") == name + "\n") return true;
        return false;
    }

    std::unique_ptr<brevant::testing::Xvfb> x_;
    Display* d_ = nullptr;
};

TEST_F(BrevantWindow, ShowsItsPaintedWindowUnlessItStartsInTheTrayAndEndsCleanlyOnSigterm) {
    const struct {
        const char* startInTray;
        bool mapped;
    } rows[] = {{nullptr, true}, {"1", false}, {"0", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.startInTray ? r.startInTray : "first start");
        if (r.startInTray != nullptr) setIni("Iconify at startup", r.startInTray);
        start();
        ASSERT_TRUE(playing(5000));
        const Window w = mainWindow(5000);
        ASSERT_NE(w, 0u);
        EXPECT_TRUE(threadRuns("Display VU Mete"));
        EXPECT_TRUE(threadRuns("GUI Event Handl"));
        size_t colours = 0;
        if (r.mapped) {
            // The editor painted into it: many colours, not one background.
            const auto end = Clock::now() + std::chrono::seconds(5);
            while ((colours = coloursShown(d_, w)) < 8 && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_GE(colours, 8u);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XWindowAttributes a{};
            ASSERT_NE(XGetWindowAttributes(d_, w, &a), 0);
            EXPECT_EQ(a.map_state, IsUnmapped);
        }
        double took = 0;
        EXPECT_EQ(terminate(2000, &took), 0);
        EXPECT_LT(took, 2000.0);
        XSync(d_, False);
        EXPECT_TRUE(windowsNamed(d_, "VELMOR BREVANT 1.0").empty());
    }
}

// The polled settings file, looked at about four times a second through
// the window: a complete file moved into place is loaded within a second,
// and its value is among the settings saved at the end.
TEST_F(BrevantWindow, APolledSettingsFileMovedIntoPlaceIsLoadedWithinASecond) {
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_EQ(terminate(2000), 0);
    const fs::path polled = home_ / "station.bvp";
    setIni("Poll BVP Enabled", "1");
    setIni("Poll BVP File name", polled.string());
    EXPECT_EQ(readAll(ini()).find("\nPre amplifier=3\n"), std::string::npos);
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_NE(mainWindow(5000), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    { std::ofstream(home_ / "station.tmp", std::ios::binary) << "[Common]\r\nPre amplifier=3\r\n"; }
    fs::rename(home_ / "station.tmp", polled);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(terminate(2000), 0);
    EXPECT_NE(readAll(ini()).find("\nPre amplifier=3"), std::string::npos) << readAll(home_ / "stderr.txt");
}

// "Auto-start with Windows" switched on and off (here by the polled file):
// the log-in's autostart entry starts this program with its arguments, and
// goes with the setting.
TEST_F(BrevantWindow, TheAutostartEntryFollowsItsSetting) {
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_EQ(terminate(2000), 0);
    const fs::path polled = home_ / "station.bvp";
    setIni("Poll BVP Enabled", "1");
    setIni("Poll BVP File name", polled.string());
    const fs::path entry = home_ / "config/autostart/brevant.desktop";
    start();
    ASSERT_TRUE(playing(5000));
    ASSERT_NE(mainWindow(5000), 0u);
    // The poll reads the file within a second; a sanitizer's program may
    // take longer, so each change is waited for up to ten (the entry is
    // written whole and renamed into place).
    const auto setting = [&](const char* on) {
        {
            std::ofstream(home_ / "station.tmp", std::ios::binary)
                << "[Brevant Configuration]\r\nAuto-start with Windows=" << on << "\r\n";
        }
        fs::rename(home_ / "station.tmp", polled);
        const bool want = on[0] == '1';
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(entry) != want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    setting("1");
    const std::string text = readAll(entry);
    EXPECT_NE(text.find("Exec="), std::string::npos) << readAll(home_ / "stderr.txt");
    EXPECT_NE(text.find(BREVANT_PROGRAM), std::string::npos) << text;
    EXPECT_NE(text.find("\"an argument with spaces\""), std::string::npos) << text;
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate " + entry.string()).c_str()), 0) << text;
    }
    setting("0");
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_EQ(terminate(2000), 0);
}

// The window manager's close asks first (the close warning) while its
// answer is not kept; with "Don't show warning on close" it ends the
// program at once.
TEST_F(BrevantWindow, TheWindowManagersCloseEndsTheProgramOnceTheWarningIsAnswered) {
    const auto close = [&](Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    };
    start();
    ASSERT_TRUE(playing(5000));
    Window w = mainWindow(5000);
    ASSERT_NE(w, 0u);
    close(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "ended without asking";
    ASSERT_EQ(terminate(2000), 0);

    setIni("Don't show warning on close", "1");
    start();
    ASSERT_TRUE(playing(5000));
    w = mainWindow(5000);
    ASSERT_NE(w, 0u);
    close(w);
    int status = -1;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    pid_ = 0;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(home_ / "stderr.txt");
    XSync(d_, False);
    EXPECT_TRUE(windowsNamed(d_, "VELMOR BREVANT 1.0").empty());
}

}  // namespace
