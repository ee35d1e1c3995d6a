// The self test through sound cards: the program on a JACK server of the
// test's own at 44.1 kHz (standalone_probe, which starts it as Brevant
// starts and switches the test on as clicks would: the switches are never
// read from a settings file), its normal output joined back to its main
// input.  The report appears in the chosen folder with the sweeps of steps
// 2 to 5 at 100, 200, 400 and 800 % of the header's level and below 0.1 %
// distortion from 100 Hz (the input's own high-pass lowers the lowest rows)
// to 15 kHz.  BREVANT_SELFTEST_WHOLE=1 (by hand, about 290 s) waits for the
// whole program and prints each step's figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/devices/jack_rig.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Step -> its rows' numbers.
std::map<int, std::vector<std::vector<double>>> rows(const std::string& text) {
    std::map<int, std::vector<std::vector<double>>> out;
    std::istringstream in(text);
    std::string line;
    int step = -1;
    while (std::getline(in, line)) {
        if (line.rfind("Step ", 0) == 0) step = std::stoi(line.substr(5));
        if (step < 0 || line.empty() || line[0] == 'T' || line[0] == '-' || line[0] == 'S') continue;
        std::vector<double> r;
        std::istringstream l(line);
        std::string word;
        while (l >> word) r.push_back(std::stod(word));
        out[step].push_back(r);
    }
    return out;
}

// "SelfTest_YYYY-MM-DD_HH-MM.txt": '#' stands for a digit.
bool namedAsAReport(const std::string& name) {
    const std::string pattern = "SelfTest_####-##-##_##-##.txt";
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
            return false;
    return true;
}

TEST(BrevantSelfTest, ALoopThroughTheSoundCardGivesTheReport) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd missing";
    testing::TempDir dir("brevant-selftest");
    ASSERT_TRUE(dir.ok());
    for (const char* d : {"config/brevant", "state", "data", "reports"}) fs::create_directories(dir / d);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::unsetenv("DISPLAY");
    testing::JackServer jack(44100, 256);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    const std::string folder = dir / "reports";
    std::ofstream(dir / "config/brevant/vst_brevant.ini", std::ios::binary)
        << "[ASIO]\r\nASIO Enabled=1\r\nSound card=JACK (" << server
        << ")\r\n[Soundcard - Input]\r\nSample rate=44100\r\nASIO Override channel 1=0\r\nASIO Override "
           "channel 2=1\r\n[Soundcard - Normal output]\r\nEnabled=1\r\nASIO Override channel 1=0\r\nASIO "
           "Override channel 2=1\r\n[I/O self test]\r\nRun self test - output=1\r\nRun self test - "
           "input=1\r\n"
           "Run self test - Directory="
        << folder << "\r\n";
    // Under strace where it exists: which threads open the report.
    const bool traced = ::access("/usr/bin/strace", X_OK) == 0;
    const std::string trace = dir / "trace.txt";
    std::vector<std::string> args;
    if (traced) args = {"/usr/bin/strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=openat", "-o", trace};
    const bool whole = std::getenv("BREVANT_SELFTEST_WHOLE") != nullptr;
    for (const char* a : {STANDALONE_PROBE, "run", "600", "11072=1", "11073=1"}) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "brevant.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t spawned = 0;
    ASSERT_EQ(::posix_spawn(&spawned, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Brevant itself: strace's child.
    pid_t brevant = spawned;
    for (int i = 0; traced && i < 200 && brevant == spawned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::istringstream children(
            readAll("/proc/" + std::to_string(spawned) + "/task/" + std::to_string(spawned) + "/children"));
        pid_t child = 0;
        if (children >> child) brevant = child;
    }
    ASSERT_NE(brevant, traced ? spawned : 0);
    struct Ender {
        pid_t pid, spawned;
        ~Ender() {
            if (pid > 0) ::kill(pid, SIGKILL);
            if (spawned > 0) {
                ::kill(spawned, SIGKILL);
                ::waitpid(spawned, nullptr, 0);
            }
        }
    } ender{brevant, spawned};

    const auto joined = [] {
        return testing::runFor({"/usr/bin/jack_connect", "Brevant:out_1", "Brevant:in_1"}, 5000) == 0 &&
               testing::runFor({"/usr/bin/jack_connect", "Brevant:out_2", "Brevant:in_2"}, 5000) == 0;
    };
    bool loop = false;
    for (int i = 0; i < 100 && !(loop = joined()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(loop) << readAll(dir / "brevant.txt");
    // From the switches' store, which the probe reports.
    for (int i = 0; i < 300 && readAll(dir / "brevant.txt").find("set 11073=1\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    ASSERT_NE(readAll(dir / "brevant.txt").find("set 11073=1\n"), std::string::npos)
        << readAll(dir / "brevant.txt");
    // Until step 5's sweep has passed 15 kHz (about 100 s); the whole
    // program: until step 11's rows have stood for 5 s.
    std::string text, name;
    size_t grown = 0;
    auto grownAt = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(whole ? 330 : 150)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const auto& e : fs::directory_iterator(folder)) name = e.path().filename();
        if (name.empty()) continue;
        text = readAll(fs::path(folder) / name);
        const auto r = rows(text);
        if (text.size() != grown) {
            grown = text.size();
            grownAt = Clock::now();
        }
        if (whole) {
            if (r.count(11) && Clock::now() - grownAt > std::chrono::seconds(5)) break;
            continue;
        }
        if (r.count(5) && std::any_of(r.at(5).begin(), r.at(5).end(),
                                      [](const auto& row) { return row.size() > 1 && row[1] > 15000.0; }))
            break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("report %s after %.1f s\n", name.c_str(), seconds);
    ASSERT_FALSE(name.empty()) << readAll(dir / "brevant.txt");
    EXPECT_TRUE(namedAsAReport(name)) << name;
    EXPECT_EQ(text.rfind("Velmor Brevant 1.0 Automatic Self Test ", 0), 0u);
    const auto r = rows(text);
    if (whole) {
        // Per step: the sweep's channel (the right sweep's is the second),
        // its rows from 100 Hz until it passes 15 kHz, those near rate / m
        // left out as below.
        for (int step = 2; step <= 11; ++step) {
            if (!r.count(step)) {
                std::printf("step %d: no rows\n", step);
                continue;
            }
            const auto& all = r.at(step);
            const int c = step == 7 ? 1 : 0;
            double lo = 1e9, hi = 0, dis = 0, last = 0;
            int counted = 0;
            std::vector<double> noise;
            for (const auto& row : all) {
                if (step >= 10) {
                    if (row.size() == 9) noise.push_back(row[3 + c]);
                    continue;
                }
                if (row.size() != 11) continue;
                const double f = row[1 + c];
                if (f > 15000.0) break;
                bool aliased = false;
                for (int m = 3; m <= 16; ++m) aliased = aliased || std::fabs(f * m / 44100.0 - 1.0) < 0.01;
                if (f < 100.0 || aliased) continue;
                ++counted;
                last = f;
                lo = std::min(lo, row[5 + c]);
                hi = std::max(hi, row[5 + c]);
                dis = std::max(dis, row[7 + c]);
            }
            if (step >= 10) {
                std::sort(noise.begin(), noise.end());
                std::printf("step %d: %zu rows, HARMDIS median %.6f %%\n", step, all.size(),
                            noise.empty() ? 0.0 : noise[noise.size() / 2]);
            } else {
                std::printf(
                    "step %d: %zu rows; %d from 100 Hz to %.1f Hz: REL %.2f-%.2f %%, HarmDis %.3f %% at "
                    "most\n",
                    step, all.size(), counted, last, lo, hi, dis);
            }
        }
        for (int step = 2; step <= 11; ++step) EXPECT_TRUE(r.count(step)) << step;
        EXPECT_NE(text.find("\nStep 12: EXPORTRESULTS\n"), std::string::npos);
    }
    const double rel[] = {100, 200, 400, 800};
    for (int step = 2; step <= 5; ++step) {
        ASSERT_TRUE(r.count(step)) << step << "\n" << text.substr(0, 2000);
        int counted = 0;
        double worstRel = 0, worstDis = 0, within = 0;
        for (const auto& row : r.at(step)) {
            ASSERT_EQ(row.size(), 11u);
            if (row[1] > 15000.0) break;
            const double off = std::fabs(row[5] / rel[step - 2] - 1.0);
            if (off > 0.02) within = row[1];  // the loop's low end is filtered
            // Near rate / m a block's sample peak depends on the sine's
            // phase (down to cos(pi / m) of its peak): those rows are left out.
            bool aliased = false;
            for (int m = 3; m <= 16; ++m) aliased = aliased || std::fabs(row[1] * m / 44100.0 - 1.0) < 0.01;
            if (row[1] < 100.0 || aliased) continue;
            ++counted;
            if (off > 0.02 && off > worstRel)
                std::printf("  step %d: %.1f Hz REL %.2f %%\n", step, row[1], row[5]);
            worstRel = std::max(worstRel, off);
            worstDis = std::max(worstDis, row[7]);
        }
        std::printf(
            "step %d: %d rows 100 Hz to 15 kHz, REL off by %.3f %% at most (the last row off by more than 2 "
            "%% at %.1f Hz), "
            "HarmDis %.4f %% at most\n",
            step, counted, 100.0 * worstRel, within, worstDis);
        EXPECT_GT(counted, 100) << step;
        EXPECT_LT(worstRel, 0.02) << step;
        EXPECT_LT(worstDis, 0.1) << step;
    }
    // The report's writer thread, by name, before the end.
    std::string writer;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(brevant) + "/task"))
        if (readAll(t.path() / "comm").rfind("SelfTest report", 0) == 0) writer = t.path().filename();
    EXPECT_FALSE(writer.empty());
    ::kill(brevant, SIGTERM);
    EXPECT_EQ(testing::exitWithin(spawned, 10000), 0);
    ender = {0, 0};
    if (traced) {
        std::istringstream lines(readAll(trace));
        std::string line;
        int opens = 0;
        while (std::getline(lines, line))
            if (line.find("SelfTest_") != std::string::npos && line.find("openat(") != std::string::npos) {
                ++opens;
                EXPECT_EQ(line.substr(0, line.find(' ')), writer) << line;
            }
        std::printf("%d opens of the report, all on the thread %s\n", opens, writer.c_str());
        EXPECT_GE(opens, 4);
    }
}

}  // namespace
}  // namespace brevant
