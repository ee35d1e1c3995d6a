// The test program standalone_probe, without a display or a sound card: the
// self test's switches set through it reach the program (its report writer
// starts; the switches are never saved, the folder is) while those of the
// settings file do not, and an unknown
// element, a bad value or a bad command line ends it with status 2, a clear
// message and nothing set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Drives the probe program as a child process and judges it from outside: by its redirected
// output, its settings file, its thread names under /proc and its exit status. The fixture gives
// each test a temporary folder; a test spawns the child there, polls out.txt for the last expected
// line, looks at the live process and then reaps it. The child's pid is the shared state: it is
// set by the spawn, cleared once the child is reaped, and whatever is left at the end is killed.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened inserts nothing, so the result is an empty string; the polling
    // loops may therefore read out.txt at any moment.
    s << in.rdbuf();
    return s.str();
}

class StandaloneProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // An ofstream makes no folders, so this one must exist before a test writes its own
        // settings file.
        fs::create_directories(dir_ / "config/brevant");
        fs::create_directories(dir_ / "reports");
    }
    void TearDown() override {
        // Only a child that was not reaped is left here. The test also keeps pid 0 away from kill,
        // which would signal the test's whole process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string settings() const { return readAll(dir_ / "config/brevant/vst_brevant.ini"); }
    std::string out() const { return readAll(dir_ / "out.txt"); }
    std::string err() const { return readAll(dir_ / "err.txt"); }

    void start(const std::vector<std::string>& items, const char* seconds = "1.5") {
        // The child gets this list as its whole environment, so the user's own settings and
        // session variables do not reach it.
        std::vector<std::string> env = {"HOME=" + dir_.path(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config"),
                                        "XDG_STATE_HOME=" + (dir_ / "state"),
                                        "XDG_DATA_HOME=" + (dir_ / "data"),
                                        "ALSA_CONFIG_PATH=/dev/null",
                                        "JACK_NO_START_SERVER=1",
                                        "PATH=/usr/bin:/bin"};
        // Handed on by name because the child inherits nothing; without them a sanitizer build of
        // the probe would run with default options.
        for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        std::vector<std::string> args = {STANDALONE_PROBE, "run", seconds};
        args.insert(args.end(), items.begin(), items.end());
        // These arrays point into the strings of args and env, so neither vector may grow or
        // change until the spawn has returned.
        std::vector<char*> a, e;
        for (std::string& s : args) a.push_back(s.data());
        for (std::string& s : env) e.push_back(s.data());
        a.push_back(nullptr);
        e.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Files need no reader, so the child cannot block on a full pipe. O_TRUNC lets one test
        // start the probe several times and see only the latest run's output.
        posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        ASSERT_EQ(::posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // The exit status within 20 s (-1: none).
    int status() {
        const auto end = Clock::now() + std::chrono::seconds(20);
        int st = 0;
        while (Clock::now() < end) {
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                // Once reaped, the pid may be reused by the system, so the teardown must not
                // signal it.
                pid_ = 0;
                // A child ended by a signal gives -1, the same as one that did not end in time.
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool runsThread(const std::string& name) const {
        std::error_code ec;
        // A task's comm ends in a newline and holds at most 15 characters, hence the prefix
        // comparison; "SelfTest report" is exactly 15. With the error code, a process that is gone
        // gives an empty range instead of an exception.
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec))
            if (readAll(t.path() / "comm").rfind(name, 0) == 0) return true;
        return false;
    }

    brevant::testing::TempDir dir_{"standalone-probe"};
    pid_t pid_ = 0;
};

TEST_F(StandaloneProbe, TheSelfTestSwitchesSetThroughItReachTheProgram) {
    const std::string folder = dir_ / "reports";
    // The folder goes last: the probe prints its lines in the order of the items, so the line for
    // 4216 means the two switches were stored before it.
    start({"11072=1", "11073=1", "4216=" + folder});
    // Until the last store pass ran.
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && out().find("set 4216=") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(out(), "set 11072=1\nset 11073=1\nset 4216=" + folder + "\n") << err();
    // The switches reached the self test: its report's writer runs.
    EXPECT_TRUE(runsThread("SelfTest report")) << err();
    // This comes after the thread check because reaping clears the pid, and the settings are read
    // only once the child has ended.
    EXPECT_EQ(status(), 0) << err();
    const std::string saved = settings();
    EXPECT_NE(saved.find("Run self test - Directory=" + folder + "\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Run self test - output"), std::string::npos);
    EXPECT_EQ(saved.find("Run self test - input"), std::string::npos);
}

// The switches in the settings file are not read: after a store pass the
// report's writer has not started.
TEST_F(StandaloneProbe, TheSettingsFileCannotSwitchTheSelfTestOn) {
    const std::string folder = dir_ / "reports";
    std::ofstream(dir_ / "config/brevant/vst_brevant.ini", std::ios::binary)
        << "[I/O self test]\r\nRun self test - output=1\r\nRun self test - input=1\r\n";
    start({"4216=" + folder});
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && out().find("set 4216=") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Fatal on purpose: without the finished store pass, the missing thread below would prove
    // nothing.
    ASSERT_EQ(out(), "set 4216=" + folder + "\n") << err();
    EXPECT_FALSE(runsThread("SelfTest report"));
    EXPECT_EQ(status(), 0) << err();
}

// Two cases fail on an item after the program started, two on the command line before it; only the
// first two leave a settings file.
TEST_F(StandaloneProbe, ABadItemEndsItWithStatus2AndNothingSet) {
    const std::string folder = dir_ / "reports";
    struct Case {
        std::vector<std::string> items;
        const char* seconds;
        const char* message;
        bool started;  // the program ran (its settings file was written)
    };
    const Case cases[] = {
        {{"4216=" + folder, "99999=1"}, "1", "standalone_probe: 99999=1: no element 99999\n", true},
        {{"4216=" + folder, "11072=2"},
         "1",
         "standalone_probe: 11072=2: bad value (a switch takes 0 or 1)\n",
         true},
        {{"11072"}, "1", "standalone_probe: 11072: not ID=VALUE\n", false},
        {{"11072=1"}, "-1", "standalone_probe: SECONDS: 0 to 86400\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.back());
        // Removed for each case, so that the file's presence afterwards tells about this run
        // alone.
        fs::remove(dir_ / "config/brevant/vst_brevant.ini");
        start(c.items, c.seconds);
        EXPECT_EQ(status(), 2);
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
        // The valid 4216 item comes first in its cases and still prints nothing, since the probe
        // checks every item before it sets one.
        EXPECT_EQ(out(), "");
        EXPECT_EQ(fs::exists(dir_ / "config/brevant/vst_brevant.ini"), c.started);
        // Also holds when no file was written, as the missing file reads as empty text.
        EXPECT_EQ(settings().find(folder), std::string::npos);
    }
}

}  // namespace
