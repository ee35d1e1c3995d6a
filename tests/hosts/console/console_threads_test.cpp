// The console program in this process, where the system refuses a thread
// the settings ask for after the processing objects exist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/console/console_main.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/thread_failures.h"

namespace brevant::testing {
namespace {

// Child of ConsoleThreads.ARefusedWorkerEndsTheRunWithItsMessage: quendra
// with two workers, every thread after those of the processing objects
// refused; its exit code, or 3 when it left an output file.
[[noreturn]] void runWithRefusedWorker(const std::string& dir) {
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    // The threads a second core makes: the one-time ones are already running.
    (void)ProcessorCore::create(console::offlineCoreOptions());
    const int64_t before = thread_creations();
    (void)ProcessorCore::create(console::offlineCoreOptions());
    const int64_t made = thread_creations() - before;

    const std::string settings = dir + "/two.bvp", in = dir + "/in.wav", out = dir + "/out.wav";
    std::vector<std::string> args = {"quendra", "-q", "-s", settings, in, out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int code;
    {
        ThreadCreationFailure refuse(made);
        code = console::consoleMain(static_cast<int>(argv.size()), argv.data());
    }
    std::fflush(stderr);
    std::_Exit(fileExists(out) ? 3 : code);
}

TEST(ConsoleThreads, ARefusedWorkerEndsTheRunWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    const std::string exported = exportedSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string two = changeSettings(exported, {{"[Brevant Configuration]", "CPU threads=", "2"}});
    ASSERT_NE(two, exported);
    writeFile(home.path + "/two.bvp", std::vector<uint8_t>(two.begin(), two.end()));
    std::vector<int16_t> tone(2 * 44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000.0 *
                                       std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i / 2) / 44100.0));
    writeFile(home.path + "/in.wav", makeWav(tone));
    EXPECT_EXIT(runWithRefusedWorker(home.path), ::testing::ExitedWithCode(1),
                "Error: Framework: worker thread not created");
}

}  // namespace
}  // namespace brevant::testing
