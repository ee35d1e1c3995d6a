// The self test looped offline as the program runs it (one SelfTest sends
// and checks, its report written by the report's own thread; the tests
// themselves shortened): each step is
// on disk within 1 s of its end in the checker, and three runs of the whole
// program leave the resident memory less than 1 MB larger.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/selftest/self_test_support.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kHopSeconds = kTestHop / static_cast<double>(kTestRate);

// The sender's hops back into the checker's blocks `delay` frames later
// (the sound card's round trip), one hop per step.
class Loop {
public:
    Loop(SelfTestReport& report, int delay) : st(&report), desc(&windows, pool_), delay_(delay) {
        EXPECT_TRUE(init_fft());
        desc.set(kTestOrder, kTestLength, kTestLength - kTestHop, 0.0f, kTestRate, false);
        // Tests of 4 s in place of 20 and 30 s: the pauses around them set
        // when a step's rows are flushed.
        for (int code = 17; code <= 26; ++code) st.durations[code] = 4.0f;
        st.sending = 1;
        st.checking = 1;
        for (auto& c : line_) c.assign(static_cast<size_t>(kTestLength + delay_), 0.0f);
    }
    ~Loop() { SampleSetPool::destroy(pool_); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // False once the sender is idle and the line has emptied.
    bool step() {
        std::vector<float>& hop = hop_;
        hop.assign(2 * kTestHop, 0.0f);
        const bool sent = st.generateSelfTestSignal(kTestRate, kTestLength, kTestOrder, 0, 2, kTestHop,
                                                    hop.data(), kTestHop);
        idleHops_ = sent ? 0 : idleHops_ + 1;
        for (int c = 0; c < 2; ++c) {
            auto& l = line_[c];
            l.erase(l.begin(), l.begin() + kTestHop);
            l.insert(l.end(), hop.begin() + c * kTestHop, hop.begin() + (c + 1) * kTestHop);
            // The block ends `delay` frames before the newest sample.
            std::copy_n(l.end() - delay_ - kTestLength, kTestLength, planes_.begin() + c * kTestLength);
        }
        st.inputBlock(desc, 2, planes_.data(), kTestLength);
        return idleHops_ * kTestHop < kTestLength + delay_ + kTestHop;
    }

    SampleSetPool* pool_ = SampleSetPool::create();
    BlockWindows windows{true, 1, false};
    SelfTest st;
    BlockDesc desc;

private:
    int delay_;
    std::deque<float> line_[2];
    std::vector<float> hop_, planes_ = std::vector<float>(2 * kTestLength);
    int idleHops_ = 0;
};

struct Folder {
    Folder() {
        char tmpl[] = "/tmp/selftest_targetsXXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    uintmax_t size(const std::string& file) const {
        std::error_code ec;
        const uintmax_t s = file.empty() ? 0 : fs::file_size(file, ec);
        return ec ? 0 : s;
    }
    std::string path;
};

// Step k's end in the checker (the hop at which it stopped measuring), and
// after each hop the size the report has on disk once what was flushed is
// written: without a thread, written at once after every hop.
struct Timeline {
    std::vector<int> stepEnd = std::vector<int>(13, -1);
    std::vector<uintmax_t> written;
    std::string text;  // the file at the end
};

Timeline reference(int delay) {
    Folder folder;
    SelfTestReport report(false);
    report.setFolder(folder.path);
    Loop loop(report, delay);
    Timeline t;
    for (int hop = 0; loop.step(); ++hop) {
        report.writePending();
        t.written.push_back(folder.size(report.path()));
        if (loop.st.lastPrintedStep >= 2 && !loop.st.running && t.stepEnd[loop.st.lastPrintedStep] < 0)
            t.stepEnd[loop.st.lastPrintedStep] = hop;
    }
    std::ifstream in(report.path(), std::ios::binary);
    t.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return t;
}

// From each step's end in the checker to its rows on disk: the hops until
// the sender's flush that carries them (sound time), then the writer
// thread's own delay after that flush (its 20 ms poll), measured.
TEST(SelfTestTargets, EachStepIsOnDiskWithinOneSecondOfItsEnd) {
    for (const int delay : {0, 16384}) {
        SCOPED_TRACE(delay);
        const Timeline ref = reference(delay);
        Folder folder;
        SelfTestReport report;  // its thread
        report.setFolder(folder.path);
        Loop loop(report, delay);
        std::vector<double> writerDelay(ref.written.size(), 0.0);
        double worstWriter = 0.0;
        for (size_t hop = 0; loop.step(); ++hop) {
            ASSERT_LT(hop, ref.written.size());
            if (ref.written[hop] == (hop > 0 ? ref.written[hop - 1] : 0)) continue;
            // A flush wrote: the thread's file reaches the same size.
            const auto t0 = Clock::now();
            while (folder.size(report.path()) < ref.written[hop] &&
                   Clock::now() - t0 < std::chrono::seconds(5))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            writerDelay[hop] = std::chrono::duration<double>(Clock::now() - t0).count();
            worstWriter = std::max(worstWriter, writerDelay[hop]);
            EXPECT_EQ(folder.size(report.path()), ref.written[hop]) << hop;
        }
        for (int step = 2; step <= 12; ++step) {
            const int end = ref.stepEnd[step];
            ASSERT_GE(end, 0) << step;
            // Its text ends where the next step's begins (the last: its line).
            const std::string next = "\nStep " + std::to_string(step + 1) + ":";
            const std::string last = "\nStep 12: EXPORTRESULTS\n";
            const size_t at = step < 12 ? ref.text.find(next) : ref.text.find(last);
            ASSERT_NE(at, std::string::npos) << "the report never shows where step " << step << " ends";
            const uintmax_t upTo = step < 12 ? at : at + last.size();
            size_t on = static_cast<size_t>(end);
            while (on < ref.written.size() && ref.written[on] < upTo) ++on;
            ASSERT_LT(on, ref.written.size()) << "step " << step << " is never written";
            const double seconds = (static_cast<double>(on) - end) * kHopSeconds + writerDelay[on];
            std::printf("delay %d: step %d on disk %.3f s after its end\n", delay, step, seconds);
            EXPECT_LT(seconds, 1.0) << step;
        }
        std::printf("delay %d: the writer's worst delay after a flush %.1f ms\n", delay,
                    1000.0 * worstWriter);
    }
}

long residentBytes() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Three whole runs, the sender switched off and on between them (each
// restarts at row 1 and writes a report of its own).
TEST(SelfTestTargets, ThreeRunsLeaveTheResidentMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's quarantine keeps what is freed";
#endif
    Folder folder;
    SelfTestReport report;
    report.setFolder(folder.path);
    Loop loop(report, 0);
    long after[3] = {};
    for (long& a : after) {
        loop.st.sending = 0;
        (void)loop.step();
        loop.st.sending = 1;
        while (loop.step()) {
        }
        a = residentBytes();
    }
    std::printf("resident after each run: %ld, %ld, %ld kB\n", after[0] / 1024, after[1] / 1024,
                after[2] / 1024);
    EXPECT_LT(after[2] - after[0], 1 << 20);
    EXPECT_EQ(report.errors(), 0);
}

}  // namespace
}  // namespace brevant::testing
