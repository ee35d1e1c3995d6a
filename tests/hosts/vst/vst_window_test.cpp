// The plug-in's windows under Xvfb, seen from outside as a window manager
// would (xwininfo): one unmapped top-level "VELMOR BREVANT 1.0" and a
// thread "Display VU Mete" per instance, neither left after its end; and
// without a display no window, no thread and audio all the same.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/cpu_clock.h"
#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/display_env.h"
#include "tests/support/xvfb.h"

namespace brevant::vst_test {
namespace {

using namespace std::chrono_literals;

bool haveTools() {
    int status = 0;
    runCommand("command -v Xvfb && command -v xwininfo", &status);
    return status == 0;
}

// Top-level windows named `name` (the lines of xwininfo -root -children).
std::vector<std::string> windowsNamed(const std::string& display, const std::string& name) {
    int status = 0;
    const std::string out = runCommand("DISPLAY=" + display + " xwininfo -root -children", &status);
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"" + name + "\"") == std::string::npos) continue;
        std::istringstream words(line);
        std::string id;
        words >> id;
        ids.push_back(id);
    }
    return ids;
}

int topLevelCount(const std::string& display) {
    int status = 0;
    const std::string out = runCommand("DISPLAY=" + display + " xwininfo -root -children", &status);
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("     0x") == 0) ++n;
    return n;
}

std::string attribute(const std::string& display, const std::string& id, const std::string& key) {
    int status = 0;
    const std::string out = runCommand("DISPLAY=" + display + " xwininfo -id " + id, &status);
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\n', at);
    std::string value = out.substr(at + key.size(), end - at - key.size());
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
}

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

int threadsNamed(const char* name) {
    int n = 0;
    for (const std::string& t : threadNames()) n += t == name ? 1 : 0;
    return n;
}

// A thread by its comm line; 0 when none.
pid_t threadId(const std::string& wanted) {
    pid_t id = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == wanted) id = std::atoi(e->d_name);
        }
        ::closedir(d);
    }
    return id;
}

// User plus system time of a thread, in seconds.
double threadCpuSeconds(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

constexpr const char* kTitle = "VELMOR BREVANT 1.0";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRounds = 20;  // an instance's start is slow under the sanitizers
#else
constexpr int kRounds = 100;
#endif
using brevant::testing::DisplayEnv;

// Blocks of silence-free audio through the effect; true when every output
// sample of every block was written and finite.
bool processes(AEffect* e, int blocks) {
    constexpr int32_t kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames, NAN), outR(kFrames, NAN);
    for (int32_t k = 0; k < kFrames; ++k)
        inL[size_t(k)] = inR[size_t(k)] = 0.25f * std::sin(0.05f * float(k));
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < blocks; ++b) {
        std::fill(outL.begin(), outL.end(), NAN);
        e->processReplacing(e, in, out, kFrames);
        for (int32_t k = 0; k < kFrames; ++k)
            if (!std::isfinite(outL[size_t(k)]) || !std::isfinite(outR[size_t(k)])) return false;
    }
    return true;
}

class VstWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = new PluginLibrary(VST_PLUGIN_PATH); }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    static PluginLibrary* library;
};
PluginLibrary* VstWindowTest::library = nullptr;

TEST_F(VstWindowTest, InstanceMakesOneUnmappedTopLevelAndADisplayThread) {
    if (!haveTools()) GTEST_SKIP() << "Xvfb or xwininfo missing";
    ASSERT_TRUE(library->loaded()) << library->error();
    testing::Xvfb x("1920x1200x24");
    ASSERT_TRUE(x.ok());
    DisplayEnv env(x.display().c_str());
    const auto t0 = std::chrono::steady_clock::now();
    AEffect* e = library->create();
    const double startMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> ids = windowsNamed(x.display(), kTitle);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(attribute(x.display(), ids[0], "Map State:"), "IsUnMapped");
    // The stored size on a screen that holds it.
    EXPECT_EQ(attribute(x.display(), ids[0], "Width:"), "1152");
    EXPECT_EQ(attribute(x.display(), ids[0], "Height:"), "726");
    EXPECT_EQ(threadsNamed("Display VU Mete"), 1);
    EXPECT_EQ(threadsNamed("GUI Event Handl"), 1);
    int status = 0;
    const std::string icon =
        runCommand("DISPLAY=" + x.display() + " xprop -id " + ids[0] + " _NET_WM_NAME _NET_WM_ICON", &status);
    EXPECT_NE(icon.find("_NET_WM_NAME(UTF8_STRING) = \"VELMOR BREVANT 1.0\""), std::string::npos) << icon;
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
    std::printf("instance start with windows: %.1f ms\n", startMs);

    // The display and window threads' CPU beside the blocks' while the
    // window is hidden.
    prepare(e, 44100.0f, 512);
    const pid_t tid = threadId("Display VU Mete"), windowTid = threadId("GUI Event Handl");
    ASSERT_NE(tid, 0);
    ASSERT_NE(windowTid, 0);
    const double display0 = threadCpuSeconds(tid), process0 = processCpuSeconds();
    const double window0 = threadCpuSeconds(windowTid);
    const auto w0 = std::chrono::steady_clock::now();
    constexpr int kBlocks = 861;  // 10 s of audio, fed at 5 times its rate
    for (int b = 0; b < kBlocks; ++b) {
        ASSERT_TRUE(processes(e, 1));
        std::this_thread::sleep_until(w0 +
                                      std::chrono::microseconds(int64_t(b + 1) * 512 * 1000000 / 44100 / 5));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double display = threadCpuSeconds(tid) - display0, process = processCpuSeconds() - process0;
    const double window = threadCpuSeconds(windowTid) - window0;
    std::printf(
        "10 s of audio in %.2f s: display thread %.4f s CPU (%.3f %% of a core), window thread %.4f s, "
        "process %.3f s\n",
        wall, display, 100.0 * display / wall, window, process);
    EXPECT_LT(display / wall, 0.01);
    EXPECT_LT(window / wall, 0.01);

    dispatch(e, vst::effClose);
    EXPECT_TRUE(windowsNamed(x.display(), kTitle).empty());
    EXPECT_EQ(threadsNamed("Display VU Mete"), 0);
    EXPECT_EQ(threadsNamed("GUI Event Handl"), 0);
}

TEST_F(VstWindowTest, StartAndStopRoundsLeaveWindowAndThreadCountsFlat) {
    if (!haveTools()) GTEST_SKIP() << "Xvfb or xwininfo missing";
    ASSERT_TRUE(library->loaded()) << library->error();
    testing::Xvfb x("2560x1024x24");
    ASSERT_TRUE(x.ok());
    DisplayEnv env(x.display().c_str());
    // The first instance starts what stays for the process (the log writer).
    dispatch(library->create(), vst::effClose);
    const int windows = topLevelCount(x.display());
    const size_t threads = threadNames().size();
    for (int round = 0; round < kRounds; ++round) {
        AEffect* e = library->create();
        ASSERT_NE(e, nullptr);
        dispatch(e, vst::effClose);
    }
    EXPECT_EQ(topLevelCount(x.display()), windows);
    EXPECT_EQ(threadNames().size(), threads);
    EXPECT_TRUE(windowsNamed(x.display(), kTitle).empty());
}

TEST_F(VstWindowTest, WithoutADisplayTheInstanceProcessesAudioAndMakesNoWindow) {
    ASSERT_TRUE(library->loaded()) << library->error();
    struct stat st {};
    const bool ninetyNineFree = ::stat("/tmp/.X11-unix/X99", &st) != 0;
    for (const char* display : {static_cast<const char*>(nullptr), ":99"}) {
        if (display != nullptr && !ninetyNineFree) continue;
        SCOPED_TRACE(display ? display : "DISPLAY unset");
        DisplayEnv env(display);
        const auto t0 = std::chrono::steady_clock::now();
        AEffect* e = library->create();
        const auto took = std::chrono::steady_clock::now() - t0;
        ASSERT_NE(e, nullptr);
        EXPECT_LT(took, 1s);
        EXPECT_EQ(threadsNamed("Display VU Mete"), 0);
        prepare(e, 44100.0f, 512);
        EXPECT_TRUE(processes(e, 40));
        dispatch(e, vst::effClose);
    }
}

}  // namespace
}  // namespace brevant::vst_test
