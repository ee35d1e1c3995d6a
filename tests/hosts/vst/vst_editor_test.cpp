// The plug-in's editor in a host's window under an Xvfb of the test's own:
// the test host's editor mode hands its window over, the instance's main
// window becomes a painted child of it and goes again at the close; and
// without a parent the top-level main window shows.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#ifndef EDITOR_CPU_SECONDS
#define EDITOR_CPU_SECONDS 2
#endif

constexpr const char* kTitle = "VELMOR BREVANT 1.0";

bool haveTools() {
    int status = 0;
    runCommand("command -v Xvfb && command -v xwininfo && command -v xwd", &status);
    return status == 0;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class F>
bool within(std::chrono::milliseconds bound, F&& done) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Thread ids by their comm line.
std::vector<std::pair<pid_t, std::string>> threads() {
    std::vector<std::pair<pid_t, std::string>> out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            out.emplace_back(std::atoi(e->d_name), name);
        }
        ::closedir(d);
    }
    return out;
}

pid_t threadId(const std::string& wanted) {
    for (const auto& [id, name] : threads())
        if (name == wanted) return id;
    return 0;
}

// User plus system time of a thread of this process, in seconds.
double threadCpu(pid_t tid) {
    // The thread's CPU clock (as pthread_getcpuclockid makes it from a
    // thread id) in nanoseconds: the stat file's 10 ms clock ticks are too
    // coarse for a share of 1 % over two seconds.
    return clockSeconds(static_cast<clockid_t>(static_cast<int>(~static_cast<unsigned>(tid) << 3) | 6));
}

// The lines of xwininfo -root -children: the top-level windows.
std::string topLevels(const std::string& display) {
    int status = 0;
    std::string command = "DISPLAY=";  // appended: g++ 12 warns of "text" + string at -O3
    command += display;
    command += " xwininfo -root -children | grep '^     0x'";
    return runCommand(command, &status);
}

// The top-level windows without their ids (a window made again keeps its
// line), sorted.
std::vector<std::string> topLevelShapes(const std::string& display) {
    std::vector<std::string> out;
    std::istringstream lines(topLevels(display));
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(line.find(' ', 7)));
    std::sort(out.begin(), out.end());
    return out;
}

std::string titledWindow(const std::string& display) {
    std::istringstream lines(topLevels(display));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(std::string("\"") + kTitle + "\"") == std::string::npos) continue;
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
    }
    return "";
}

std::string attribute(const std::string& display, const std::string& id, const std::string& key) {
    int status = 0;
    std::string command = "DISPLAY=";
    command += display;
    command += " xwininfo -id ";
    command += id;
    const std::string out = runCommand(command, &status);
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    std::string value = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
}
using brevant::testing::DisplayEnv;

class VstEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = new PluginLibrary(VST_PLUGIN_PATH); }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    static PluginLibrary* library;
};
PluginLibrary* VstEditorTest::library = nullptr;

TEST_F(VstEditorTest, EachOpenMapsOnePaintedChildInTheHostWindowAndEachCloseRemovesIt) {
    if (!haveTools()) GTEST_SKIP() << "Xvfb, xwininfo or xwd missing";
    ASSERT_TRUE(library->loaded()) << library->error();
    testing::Xvfb x("1920x1200x24");
    ASSERT_TRUE(x.ok());
    DisplayEnv env(x.display().c_str());
    EditorHost host(x.display());
    ASSERT_TRUE(host.ok());
    AEffect* e = library->create();
    ASSERT_NE(e, nullptr);
    vst::ERect r{};
    ASSERT_TRUE(EditorHost::getRect(e, r));
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 726);
    EXPECT_EQ(r.right, 1152);
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_TRUE(host.children().empty());
    const std::vector<std::string> windows = topLevelShapes(x.display());
    const size_t threadCount = threads().size();

    constexpr int kRounds = 20;
    std::vector<double> opens, closes, plain, idles;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_EQ(host.open(e), 1);
        opens.push_back(msSince(opened));
        std::vector<EditorHost::Child> kids = host.children();
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_TRUE(kids[0].mapped);
        EXPECT_EQ(kids[0].width, w);
        EXPECT_EQ(kids[0].height, h);
        // The instance's own thread reads the window's messages: idle calls
        // return at once.
        for (int k = 0; k < 5; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            EditorHost::idle(e);
            idles.push_back(msSince(t0));
        }
        if (round == 0 || round == kRounds - 1) {
            // The interface painted over most of the child's rectangle.
            double share = 0.0;
            EXPECT_TRUE(within(5s, [&] { return (share = host.paintedShare(0, 0, w, h)) > 0.5; })) << share;
            std::printf("round %d: %.0f %% of the child painted %.0f ms after the open began\n", round,
                        100.0 * share, msSince(opened));
            EXPECT_EQ(host.paintedShare(w, 0, EditorHost::kWidth - w, EditorHost::kHeight), 0.0);
        }
        const auto t0 = std::chrono::steady_clock::now();
        EditorHost::close(e);
        closes.push_back(msSince(t0));
        EXPECT_TRUE(host.children().empty());
        if (round == 0) {
            double share = 1.0;
            EXPECT_TRUE(within(2s, [&] { return (share = host.paintedShare(0, 0, w, h)) == 0.0; })) << share;
        }
        plain.push_back(host.createAndMapMs(w, h));
    }
    EXPECT_EQ(topLevelShapes(x.display()), windows);
    EXPECT_EQ(threads().size(), threadCount);
    // The top-level main window is back, hidden.
    const std::string main = titledWindow(x.display());
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(attribute(x.display(), main, "Map State:"), "IsUnMapped");

    auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v[v.size() / 2], v.back());
    };
    const auto [openMedian, openMax] = stats(opens);
    const auto [closeMedian, closeMax] = stats(closes);
    const auto [plainMedian, plainMax] = stats(plain);
    const auto [idleMedian, idleMax] = stats(idles);
    std::printf(
        "editor open %.1f ms median, %.1f max; close %.1f median, %.1f max; XCreateWindow and map %.2f "
        "median, %.2f max; idle %.4f median, %.4f max (ms, %d rounds)\n",
        openMedian, openMax, closeMedian, closeMax, plainMedian, plainMax, idleMedian, idleMax, kRounds);
    if (!kSanitized) {
        EXPECT_LT(openMax, 300.0);
        EXPECT_LT(closeMax, 300.0);
        EXPECT_LT(idleMax, 1.0);
    }
    // A host that destroys its window before the close: the close and the
    // next open in a new window work as ever.
    ASSERT_EQ(host.open(e), 1);
    host.replaceWindow();
    EditorHost::close(e);
    ASSERT_EQ(host.open(e), 1);
    EXPECT_EQ(host.children().size(), 1u);
    double again = 0.0;
    EXPECT_TRUE(within(5s, [&] { return (again = host.paintedShare(0, 0, w, h)) > 0.5; })) << again;
    EditorHost::close(e);
    EXPECT_TRUE(host.children().empty());
    // A host that ends the instance with its editor open: the child goes too.
    ASSERT_EQ(host.open(e), 1);
    dispatch(e, vst::effClose);
    EXPECT_TRUE(host.children().empty());
    EXPECT_TRUE(titledWindow(x.display()).empty());
    EXPECT_EQ(threadId("Display VU Mete"), 0);
    EXPECT_EQ(threadId("GUI Event Handl"), 0);
}

TEST_F(VstEditorTest, WithoutAParentTheTopLevelMainWindowShows) {
    if (!haveTools()) GTEST_SKIP() << "Xvfb, xwininfo or xwd missing";
    ASSERT_TRUE(library->loaded()) << library->error();
    testing::Xvfb x("1920x1200x24");
    ASSERT_TRUE(x.ok());
    DisplayEnv env(x.display().c_str());
    AEffect* e = library->create();
    ASSERT_NE(e, nullptr);
    const std::string main = titledWindow(x.display());
    ASSERT_FALSE(main.empty());
    // A parent the server does not know: nothing opens, the window stays.
    EXPECT_EQ(dispatch(e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7FFFF1})), 0);
    EXPECT_EQ(titledWindow(x.display()), main);
    EXPECT_EQ(attribute(x.display(), main, "Map State:"), "IsUnMapped");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(EditorHost::openWithoutParent(e), 1);
        EXPECT_TRUE(within(2s, [&] { return attribute(x.display(), main, "Map State:") == "IsViewable"; }));
        EXPECT_EQ(attribute(x.display(), main, "Width:"), "1152");
        EXPECT_EQ(attribute(x.display(), main, "Height:"), "726");
        EditorHost::close(e);
        EXPECT_EQ(attribute(x.display(), main, "Map State:"), "IsUnMapped");
        // The same window: nothing was made again.
        EXPECT_EQ(titledWindow(x.display()), main);
    }
    dispatch(e, vst::effClose);
}

TEST_F(VstEditorTest, WithoutADisplayTheRectangleIsTheDefaultAndNothingOpens) {
    ASSERT_TRUE(library->loaded()) << library->error();
    DisplayEnv env(nullptr);
    AEffect* e = library->create();
    ASSERT_NE(e, nullptr);
    vst::ERect r{};
    ASSERT_TRUE(EditorHost::getRect(e, r));
    EXPECT_EQ(r.bottom - r.top, 726);
    EXPECT_EQ(r.right - r.left, 1152);
    EXPECT_EQ(EditorHost::openWithoutParent(e), 0);
    EXPECT_EQ(dispatch(e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x1234})), 0);
    EditorHost::close(e);
    dispatch(e, vst::effClose);
}
// The display thread's CPU with the editor open (the main page) and blocks
// at real time, beside the block driver's; then with it closed.
TEST_F(VstEditorTest, DisplayThreadCpuWhileTheEditorShows) {
    if (!haveTools()) GTEST_SKIP() << "Xvfb, xwininfo or xwd missing";
    ASSERT_TRUE(library->loaded()) << library->error();
    testing::Xvfb x("1920x1200x24");
    ASSERT_TRUE(x.ok());
    DisplayEnv env(x.display().c_str());
    EditorHost host(x.display());
    ASSERT_TRUE(host.ok());
    AEffect* e = library->create();
    ASSERT_NE(e, nullptr);
    prepare(e, 44100.0f, 512);
    const pid_t display = threadId("Display VU Mete");
    ASSERT_NE(display, 0);
    const Stereo in = testSignal(512, 44100.0f);
    std::vector<float> l(512), r(512);
    float* ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* outs[2] = {l.data(), r.data()};
    // Blocks paced at real time for `seconds`: the display thread's and
    // the block caller's CPU shares.
    auto run = [&](double seconds) {
        const double d0 = threadCpu(display), b0 = threadCpuSeconds(), p0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int blocks = int(seconds * 44100.0 / 512.0);
        for (int b = 0; b < blocks; ++b) {
            e->processReplacing(e, ins, outs, 512);
            std::this_thread::sleep_until(t0 +
                                          std::chrono::microseconds(int64_t(b + 1) * 512 * 1000000 / 44100));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return std::array<double, 3>{(threadCpu(display) - d0) / wall, (threadCpuSeconds() - b0) / wall,
                                     (processCpuSeconds() - p0) / wall};
    };
    ASSERT_EQ(host.open(e), 1);
    double share = 0.0;
    EXPECT_TRUE(within(5s, [&] { return (share = host.paintedShare(0, 0, 1152, 726)) > 0.5; })) << share;
    const auto [openDisplay, openBlocks, openProcess] = run(EDITOR_CPU_SECONDS);
    EditorHost::close(e);
    const auto [closedDisplay, closedBlocks, closedProcess] = run(EDITOR_CPU_SECONDS);
    std::printf(
        "%d s of blocks at real time: editor open: display thread %.2f %% of a core, block caller %.2f %%, "
        "process %.1f %%; closed: display thread %.3f %%, block caller %.2f %%, process %.1f %%\n",
        EDITOR_CPU_SECONDS, 100.0 * openDisplay, 100.0 * openBlocks, 100.0 * openProcess,
        100.0 * closedDisplay, 100.0 * closedBlocks, 100.0 * closedProcess);
    if (!kSanitized) {
        EXPECT_LT(openDisplay, 0.10);
        EXPECT_LT(closedDisplay, 0.01);
    }
    dispatch(e, vst::effClose);
}

}  // namespace
}  // namespace brevant::vst_test
