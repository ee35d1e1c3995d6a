#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/assert_log.h"
#include "platform/log/error_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_failures.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

class AssertLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        base_ = tmp_.path();
        folder_ = base_ + "/state/brevant";
        set_log_folder_for_tests(folder_);
        start_log_writer();
        flush_logs();
        reset_error_state();
    }
    void TearDown() override {
        flush_logs();
        set_log_folder_for_tests("");
    }
    std::string read_log() const {
        std::ifstream in(folder_ + "/log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    testing::TempDir tmp_{"brevant-log"};
    std::string base_, folder_;
};

TEST_F(AssertLogTest, OneExactLinePerFailedCheck) {
    assertLog(true, "never logged");
    assertLog(false, "claim_ss: result != NULL");
    assertLog(1 + 1 == 2, "also never logged");
    assertLog(false, "release_ss: ss_inuse[index]");
    flush_logs();
    EXPECT_EQ(read_log(),
              "Velmor Brevant: ASSERT failed: claim_ss: result != NULL\n"
              "Velmor Brevant: ASSERT failed: release_ss: ss_inuse[index]\n");
    EXPECT_EQ(error_state().errorCount.load(), 2);
    EXPECT_TRUE(error_state().messagePending.load());
    EXPECT_FALSE(error_state().fatalError.load());
    EXPECT_EQ(last_message(), "release_ss: ss_inuse[index]");

    // The folder is private and the log appended to, not replaced.
    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    assertLog(false, "third");
    flush_logs();
    EXPECT_NE(read_log().find("claim_ss"), std::string::npos);
    EXPECT_NE(read_log().find("ASSERT failed: third\n"), std::string::npos);
}

// A null text is logged as an empty one and holds up neither the writer nor
// a flush; the last message stays a text the interface can read.
TEST_F(AssertLogTest, ANullTextIsAnEmptyOne) {
    assertLog(false, nullptr);
    assertLog(false, "after it");
    std::promise<void> flushed;
    std::thread flusher([&flushed] {
        flush_logs();
        flushed.set_value();
    });
    const bool inTime = flushed.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (inTime)
        flusher.join();
    else
        flusher.detach();
    ASSERT_TRUE(inTime);
    EXPECT_EQ(read_log(),
              "Velmor Brevant: ASSERT failed: \n"
              "Velmor Brevant: ASSERT failed: after it\n");
    EXPECT_EQ(error_state().errorCount.load(), 2);
    set_last_message(nullptr);
    const char* shown = error_state().lastMessage.load();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, "");
}

TEST_F(AssertLogTest, CountedWhenTheFolderCannotBeWritten) {
    // A regular file where the folder should be: nothing can be created there
    // (holds for root as well, unlike a permission test).
    std::ofstream(base_ + "/blocked") << "x";
    set_log_folder_for_tests(base_ + "/blocked/brevant");
    const int64_t droppedBefore = assert_log_dropped();
    assertLog(false, "first");
    assertLog(false, "second");
    flush_logs();
    EXPECT_EQ(error_state().errorCount.load(), 2);
    EXPECT_EQ(last_message(), "second");
    EXPECT_EQ(assert_log_dropped() - droppedBefore, 2);
}

TEST_F(AssertLogTest, DoesNotFollowASymlink) {
    ASSERT_TRUE(fs::create_directories(folder_));
    const std::string victim = base_ + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, folder_ + "/log");
    assertLog(false, "through a link");
    flush_logs();
    std::ifstream in(victim);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep");
    EXPECT_EQ(error_state().errorCount.load(), 1);
}

// A pipe in place of the log, nobody reading it: the line is dropped, and
// neither the writer nor a flush (the one at exit among them) waits for a
// reader.
TEST_F(AssertLogTest, APipeInPlaceOfTheLogHoldsNothingUp) {
    ASSERT_TRUE(fs::create_directories(folder_));
    const std::string pipe = folder_ + "/log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int64_t droppedBefore = assert_log_dropped();
    assertLog(false, "into a pipe");
    std::promise<void> flushed;
    std::thread flusher([&flushed] {
        flush_logs();
        flushed.set_value();
    });
    const bool inTime = flushed.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) {
        // A reader lets a writer blocked in its open go on.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        flusher.join();
        ::close(reader);
    } else {
        flusher.join();
    }
    EXPECT_TRUE(inTime);
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_EQ(assert_log_dropped() - droppedBefore, 1);
}

// A disk that fills in the middle of a line (here a file-size limit): the
// part written is taken back, so the next line does not run on from it.
TEST_F(AssertLogTest, ALineCutShortByAFullDiskIsTakenBack) {
    ASSERT_TRUE(fs::create_directories(folder_));
    const std::string first = "Velmor Brevant: ASSERT failed: claim_ss: result != NULL\n";
    const std::string after = "Velmor Brevant: ASSERT failed: after the disk had room again\n";
    // Room for the first line and a part of the second; room for a part of
    // the first only (the whole file is the cut line).
    const struct {
        size_t room;
        std::string kept;
    } cases[] = {{first.size() + 20, first}, {20, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        fs::remove(folder_ + "/log");
        reset_error_state();
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = c.room;
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        assertLog(false, "claim_ss: result != NULL");
        assertLog(false, "release_ss: ss_inuse[index]");
        flush_logs();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(read_log(), c.kept);
        assertLog(false, "after the disk had room again");
        flush_logs();
        EXPECT_EQ(read_log(), c.kept + after);
        EXPECT_EQ(error_state().errorCount.load(), 3);
    }
}

TEST_F(AssertLogTest, ConcurrentReportsAllCountedAndLogged) {
    constexpr int kThreads = 8, kEach = 50;
    static const char* const kTexts[kThreads] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) assertLog(false, kTexts[t]);
        });
    std::thread reader([] {
        for (int i = 0; i < 200; ++i) (void)last_message();
    });
    for (auto& th : threads) th.join();
    reader.join();
    flush_logs();
    EXPECT_EQ(error_state().errorCount.load(), kThreads * kEach);
    const std::string log = read_log();
    int lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, kThreads * kEach);
}

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + line.size())) ++n;
    return n;
}

// A burst past the queue's room: the reports return at once, the ones
// without room are counted as dropped, the rest logged whole; afterwards
// the queue takes lines again, also after its cells have been reused.
TEST_F(AssertLogTest, ABurstPastTheQueueIsDroppedAndCountedNotWaitedFor) {
    constexpr int kBurst = 5000;
    const int64_t droppedBefore = assert_log_dropped();
    for (int i = 0; i < kBurst; ++i) assertLog(false, "burst");
    flush_logs();
    const int64_t dropped = assert_log_dropped() - droppedBefore;
    const std::string burstLine = "Velmor Brevant: ASSERT failed: burst\n";
    const int logged = count_lines(read_log(), burstLine);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(logged + dropped, kBurst);
    EXPECT_EQ(read_log().size(), static_cast<size_t>(logged) * burstLine.size());
    EXPECT_EQ(error_state().errorCount.load(), kBurst);

    // Rounds of 600 with a flush between: every line of each is logged.
    const std::string roundLine = "Velmor Brevant: ASSERT failed: round\n";
    for (int round = 1; round <= 4; ++round) {
        for (int i = 0; i < 600; ++i) assertLog(false, "round");
        flush_logs();
        EXPECT_EQ(count_lines(read_log(), roundLine), 600 * round) << round;
    }
    EXPECT_EQ(assert_log_dropped() - droppedBefore, dropped);
}

// Child of AssertLogWithoutThreads.FlushWritesTheLines: the writer's thread
// is refused (a task limit) when the first start asks for it.
[[noreturn]] void log_without_writer_thread(const std::string& folder) {
    set_log_folder_for_tests(folder);
    {
        testing::ThreadCreationFailure refuse;
        start_log_writer();
    }
    assertLog(false, "written without a writer thread");
    assertLog(false, "and a second line");
    flush_logs();
    std::ifstream in(folder + "/log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const bool written = ss.str() ==
                         "Velmor Brevant: ASSERT failed: written without a writer thread\n"
                         "Velmor Brevant: ASSERT failed: and a second line\n";
    if (!written) std::fprintf(stderr, "log holds: %s\n", ss.str().c_str());
    std::_Exit(written ? 0 : 1);
}

TEST(AssertLogWithoutThreads, FlushWritesTheLines) {
    // A fresh copy of this program, where the writer has not started yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir tmp{"brevant-log"};
    ASSERT_TRUE(tmp.ok());
    EXPECT_EXIT(log_without_writer_thread(tmp.path() + "/state/brevant"), ::testing::ExitedWithCode(0), "");
}

// Without a test folder the log lies in the state folder.
TEST(AssertLogInStateFolder, WrittenWhereThePathSays) {
    testing::TempDir tmp{"brevant-log"};
    ASSERT_TRUE(tmp.ok());
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_STATE_HOME", tmp.path().c_str(), 1);
    set_log_folder_for_tests("");
    start_log_writer();
    const std::string path = assert_log_path();
    assertLog(false, "in the state folder");
    flush_logs();
    if (old)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(path, tmp.path() + "/brevant/log");
    std::ifstream in(tmp.path() + "/brevant/log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Velmor Brevant: ASSERT failed: in the state folder\n");
    reset_error_state();
}

TEST(ErrorState, FlagsAndFormattedMessages) {
    reset_error_state();
    set_last_message_text(std::string(2000, 'x').c_str());
    EXPECT_EQ(last_message().size(), 1023u);
    set_last_message_text(nullptr);
    EXPECT_EQ(last_message(), "");
    set_last_message("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    EXPECT_TRUE(flag_fatal_error());
    EXPECT_TRUE(error_state().messagePending.load());
    EXPECT_TRUE(error_state().fatalError.load());
    EXPECT_EQ(error_state().errorCount.load(), 0);
    EXPECT_EQ(last_message(), "ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    flag_error();
    EXPECT_EQ(error_state().errorCount.load(), 1);
    // A run flagging one error a sample for hours: the count stays positive.
    const int32_t nearTop = std::numeric_limits<int32_t>::max() - 2;
    error_state().errorCount.store(nearTop);
    for (int i = 0; i < 10; ++i) flag_error();
    EXPECT_GT(error_state().errorCount.load(), nearTop / 2);
    reset_error_state();
    EXPECT_EQ(last_message(), "");
    EXPECT_FALSE(error_state().messagePending.load());
    EXPECT_FALSE(error_state().fatalError.load());
    EXPECT_EQ(error_state().errorCount.load(), 0);
}

}  // namespace
}  // namespace brevant
