// The report's text and file: the exact table and noise-table lines, the
// heading with the local time, a flush writing only what came before it,
// hostile folders (one error each, nothing written, the text kept), and
// appends racing flushes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "dsp/selftest/self_test.h"
#include "platform/log/error_state.h"

namespace brevant::testing {
namespace {

// A file that does not open reads as an empty string, so a test can also ask for a report that has
// not been written yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Declared ahead of the report in each test, so the folder is removed only after the report is
// destroyed. mkdtemp replaces the X's in place and needs a writable array.
struct TempFolder {
    TempFolder() {
        char tmpl[] = "/tmp/selftest_reportXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(SelfTestReport, TheTablesTextIsTheContract) {
    TempFolder dir;
    SelfTestReport report(false);
    report.setFolder(dir.path);
    SelfTest st(&report);
    st.beginSelfTestReport();
    st.printSelfTestStep(3);
    st.printSelfTestStep(3);  // once
    // Chosen so that each printed ratio reveals its divisor. REL divides both peaks by h[0]: 8192
    // / 4096 = 200 % and 4096 / 4096 = 100 %, where h[1] would give 102.4 %. HarmDis is d over m,
    // 0.05 / 500 = 0.010 % and 2.5 / 250 = 1.000 %. FrqFFTLv is m over the 1000 passed in, 50 %
    // and 25 %.
    const float f[] = {1000.0f, 1001.5f}, m[] = {500.0f, 250.0f}, p[] = {8192.0f, 4096.0f},
                h[] = {4096.0f, 4000.0f}, d[] = {0.05f, 2.5f};
    st.printSelfTestTable(2, f, m, 1000.0f, p, h, d);
    // A second row under the same step repeats neither the column heading nor the dashes.
    st.printSelfTestTable(2, f, m, 1000.0f, p, h, d);
    st.printSelfTestStep(10);
    st.printSelfTestNoiseTable(1, f, m, p, h, d);
    // The expected file name and heading are both built from this time, to the minute.
    const std::time_t before = std::time(nullptr);
    EXPECT_FALSE(report.writePending());  // nothing flushed yet
    EXPECT_EQ(readFile(report.path()), "");
    st.flushSelfTestReport();
    // Text appended after a flush stays in pending() while writePending takes what came before it.
    st.printSelfTestStep(11);  // after the flush: kept for the next
    ASSERT_TRUE(report.writePending());
    std::tm t{};
    localtime_r(&before, &t);
    char name[128], date[64];
    std::snprintf(name, sizeof name, "/SelfTest_%04d-%02d-%02d_%02d-%02d.txt", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min);
    std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    EXPECT_EQ(report.path(), dir.path + name);
    const std::string dashes(79, '-');
    const std::string expected =
        std::string("Velmor Brevant 1.0 Automatic Self Test ") + date + "\n" + std::string(64, '=') +
        "\nStep 3: Sweep -12 dB\n"
        "\nTT   Freq 1   Freq 2    Peak 1    Peak 2     REL 1     REL 2  HarmDis 1  HarmDis 2 FrqFFTLv 1 "
        "FrqFFTLv 2\n" +
        dashes +
        "\n"
        " 3   1000.0   1001.5   8192.00   4096.00   200.00%   100.00%     0.010%     1.000%     50.00%     "
        "25.00%\n"
        " 3   1000.0   1001.5   8192.00   4096.00   200.00%   100.00%     0.010%     1.000%     50.00%     "
        "25.00%\n"
        "\nStep 10: Sine wave - FFT noise measurement ca. 5000 Hz\n"
        "\nTT   Freq 1  HARMDIS 1    Peak 1     Rel 1\n" +
        dashes +
        "\n"
        "10   1000.0  0.010000%   8192.00   200.00%\n";
    EXPECT_EQ(readFile(report.path()), expected);
    EXPECT_EQ(report.pending(), "\nStep 11: Sine wave - FFT noise measurement ca. 5000 Hz\n");
}

// Folders the report cannot be written to: one error each, nothing
// written, the text kept and written once the folder serves.
TEST(SelfTestReport, HostileFoldersStoreOneErrorAndKeepTheText) {
    TempFolder dir;
    const std::string file = dir.path + "/plain";
    std::ofstream(file) << "x";
    // A missing folder given by name is an error and is not created, unlike the state folder
    // below. 5000 characters exceed what Linux accepts for a path.
    struct Case {
        const char* what;
        std::string folder;
        bool symlink;
    } cases[] = {
        {"a file", file, false},
        {"missing", dir.path + "/missing", false},
        {"5000 characters", dir.path + "/" + std::string(5000, 'a'), false},
        {"a symbolic link at the name", dir.path, true},
    };
    for (const Case& c : cases) {
        // Clears the message of the previous case, so last_message() below can only come from this
        // one.
        reset_error_state();
        SelfTestReport report(false);
        report.setFolder(c.folder);
        report.begin();
        report.append("row\n");
        (void)report.writePending();  // the name, nothing flushed
        // The link needs the report's final name, which the writePending call above settles.
        // symlink fails on an existing path, so its success also shows that no file was created
        // yet.
        const std::string target = dir.path + "/target";
        if (c.symlink) {
            std::ofstream(target) << "keep";
            ASSERT_EQ(symlink(target.c_str(), report.path().c_str()), 0);
        }
        // Three failing attempts must count as one error, so a lasting fault does not repeat its
        // message.
        for (int i = 0; i < 3; ++i) {
            report.flush();
            EXPECT_FALSE(report.writePending()) << c.what;
        }
        EXPECT_EQ(report.errors(), 1) << c.what;
        EXPECT_NE(last_message().find("Self test report not written"), std::string::npos) << c.what;
        EXPECT_NE(report.pending().find("row\n"), std::string::npos) << c.what;
        if (c.symlink) {
            // Writing through the link would have changed its target.
            EXPECT_EQ(readFile(target), "keep");
            // Once the name is free the kept text arrives.
            std::remove(report.path().c_str());
            report.flush();
            EXPECT_TRUE(report.writePending());
            // The heading ends in a row of '=' without a line break, so the first appended text
            // follows it directly. Finding "=row" shows that the heading was kept along with the
            // row.
            EXPECT_NE(readFile(report.path()).find("=row\n"), std::string::npos);
            std::remove(report.path().c_str());
            std::remove(target.c_str());
        }
    }
    EXPECT_EQ(readFile(file), "x");
}

// An empty folder is the state folder.
TEST(SelfTestReport, AnEmptyFolderIsTheStateFolder) {
    TempFolder dir;
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied, because setenv may invalidate the pointer getenv returned; `old` then only tells
    // whether the variable was set.
    const std::string saved = old ? old : "";
    // Names a directory that does not exist yet, so the report has to create the path itself.
    setenv("XDG_STATE_HOME", (dir.path + "/state").c_str(), 1);
    SelfTestReport report(false);
    report.begin();
    report.flush();
    EXPECT_TRUE(report.writePending());
    EXPECT_EQ(report.path().rfind(dir.path + "/state/brevant/SelfTest_", 0), 0u) << report.path();
    struct stat s {};
    ASSERT_EQ(stat((dir.path + "/state/brevant").c_str(), &s), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    if (old)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

// 1,000 appends racing 100 flushes and the writer's thread: every line
// arrives once, in order.
TEST(SelfTestReport, AppendsRacingFlushesLoseNoLine) {
    TempFolder dir;
    std::string path;
    {
        // Built with the default argument, the report runs its own writer thread; this test never
        // calls writePending itself.
        SelfTestReport report;
        report.setFolder(dir.path);
        report.begin();
        std::thread flusher([&] {
            for (int i = 0; i < 100; ++i) {
                report.flush();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        for (int i = 0; i < 1000; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "line %d\n", i);
            report.append(line);
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        flusher.join();
        // Picks up the lines appended after the last racing flush, which would otherwise stay
        // pending.
        report.flush();
        // Polls for the last line for up to 200 x 10 ms, about 2 s, since the writer works in its
        // own time.
        for (int i = 0; i < 200 && report.pending().size() + report.path().size() > 0 &&
                        readFile(report.path()).find("line 999\n") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        path = report.path();
        EXPECT_EQ(report.droppedBytes(), 0);
    }
    const std::string text = readFile(path);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw. The tail is compared because the heading precedes the lines.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

}  // namespace
}  // namespace brevant::testing
