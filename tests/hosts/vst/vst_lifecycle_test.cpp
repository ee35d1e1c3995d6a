// Instances created and destroyed one after the other, and the library
// loaded again: no thread of an instance outlives it, the memory stays
// level, and an instance starts fast enough for a host's scan.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/threads/cpu_clock.h"
#include "tests/hosts/vst/vst_test_host.h"

namespace brevant::vst_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The console program's start with the same engine: `quendra -h`, its
// wall time and peak resident memory (MiB); false when it could not run.
bool consoleStart(double* seconds, double* mib) {
    char program[] = QUENDRA_PATH;
    char option[] = "-h";
    char* argv[] = {program, option, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return true;
}

// One instance as a scanning host makes it: create, open, a few blocks, close.
// The start's time is the process's processor time: on a loaded machine
// the wall clock measures the others.
void scanOnce(PluginLibrary& lib, double* startSeconds, double* startMiB) {
    const double before = residentMiB();
    const double t0 = processCpuSeconds();
    AEffect* e = lib.create();
    const double t1 = processCpuSeconds();
    ASSERT_NE(e, nullptr);
    if (startSeconds) *startSeconds = t1 - t0;
    if (startMiB) *startMiB = residentMiB() - before;
    prepare(e, 48000.0f, 512);
    (void)runBlocks(e, testSignal(2048, 48000.0f), {512});
    dispatch(e, vst::effClose);
}

TEST(VstLifecycle, InstancesAndReloadsLeaveNoThreadsAndNoGrowth) {
    script().version = 2400;
    script().answerNothing = false;
    auto lib = std::make_unique<PluginLibrary>(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib->loaded()) << lib->error();
    // The first instance starts what the process keeps (the FFT plans, the
    // log writer): counted from after it.
    double seconds = 0.0, mib = 0.0;
    scanOnce(*lib, &seconds, &mib);
    std::printf("first instance: %.3f s processor time to start, %.1f MiB resident added\n", seconds, mib);
    const int threads = threadCount();
    const double first = residentMiB();
    double slowest = 0.0, largest = 0.0;
    for (int i = 0; i < 20; ++i) {
        scanOnce(*lib, &seconds, &mib);
        slowest = std::max(slowest, seconds);
        largest = std::max(largest, mib);
        ASSERT_EQ(threadCount(), threads) << "instance " << i;
    }
    for (int i = 0; i < 5; ++i) {
        lib.reset();
        lib = std::make_unique<PluginLibrary>(VST_PLUGIN_PATH);
        ASSERT_TRUE(lib->loaded()) << lib->error();
        scanOnce(*lib, &seconds, &mib);
        slowest = std::max(slowest, seconds);
        ASSERT_EQ(threadCount(), threads) << "reload " << i;
    }
    const double last = residentMiB();
    std::printf("later instances: at most %.3f s to start, %.1f MiB added; resident %.1f -> %.1f MiB\n",
                slowest, largest, first, last);
    double consoleSeconds = 0.0, consoleMiB = 0.0;
    ASSERT_TRUE(consoleStart(&consoleSeconds, &consoleMiB));
    std::printf("quendra -h: %.3f s, %.1f MiB peak resident\n", consoleSeconds, consoleMiB);
    if (kSanitized) return;  // the sanitizers' own memory and speed
    EXPECT_LT(slowest, 1.0);
    // An instance is the console's engine and little more.
    EXPECT_LT(largest, consoleMiB + 20.0);
    EXPECT_LT(last - first, 2.0);
}

}  // namespace
}  // namespace brevant::vst_test
