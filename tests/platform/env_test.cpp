#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env/environment.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Environment, CpuCountFromVariableOrHardware) {
    const int hw = static_cast<int>(std::thread::hardware_concurrency());
    struct Case {
        std::optional<std::string> value;
        int expected;
    };
    const Case cases[] = {
        {std::nullopt, hw}, {"1", 1},    {"2", 2},   {"4", 4}, {"01", 1},       {"0", hw},
        {"-3", hw},         {"abc", hw}, {"4x", hw}, {"", hw}, {"1000000", hw},
    };
    for (const Case& c : cases) {
        ScopedEnv env("NUMBER_OF_PROCESSORS", c.value);
        EXPECT_EQ(cpu_count(), c.expected) << (c.value ? *c.value : "(unset)");
    }
}

TEST(Environment, ProfileFolderPrefersUserProfile) {
    ScopedEnv home("HOME", "/home/eng");
    {
        ScopedEnv up("USERPROFILE", "/srv/profile");
        EXPECT_EQ(profile_folder(), "/srv/profile");
    }
    {
        ScopedEnv up("USERPROFILE", std::nullopt);
        EXPECT_EQ(profile_folder(), "/home/eng");
    }
    {
        ScopedEnv up("USERPROFILE", "");
        EXPECT_EQ(profile_folder(), "/home/eng");
    }
}

TEST(Environment, ConfigAndStateFolders) {
    ScopedEnv home("HOME", "/home/eng");
    {
        ScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv s("XDG_STATE_HOME", std::nullopt);
        ScopedEnv d("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(config_folder(), "/home/eng/.config/brevant");
        EXPECT_EQ(state_folder(), "/home/eng/.local/state/brevant");
        EXPECT_EQ(data_folder(), "/home/eng/.local/share/brevant");
    }
    {
        ScopedEnv c("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv s("XDG_STATE_HOME", "/st");
        ScopedEnv d("XDG_DATA_HOME", "/share");
        EXPECT_EQ(config_folder(), "/cfg/brevant");
        EXPECT_EQ(state_folder(), "/st/brevant");
        EXPECT_EQ(data_folder(), "/share/brevant");
    }
    {
        // Relative XDG values are invalid and fall back to the home folder.
        ScopedEnv s("XDG_STATE_HOME", "relative/dir");
        EXPECT_EQ(state_folder(), "/home/eng/.local/state/brevant");
    }
    {
        // No home and no XDG folder: no folder at all, not one under "/".
        ScopedEnv noHome("HOME", std::nullopt);
        ScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv s("XDG_STATE_HOME", "relative/dir");
        ScopedEnv d("XDG_DATA_HOME", "relative/dir");
        EXPECT_EQ(config_folder(), "");
        EXPECT_EQ(state_folder(), "");
        EXPECT_EQ(data_folder(), "");
    }
}

TEST(Environment, IniFileNames) {
    struct Case {
        std::string path;
        std::string name;
        bool named;
    };
    const std::vector<Case> cases = {
        {"/usr/lib/vst/vst_brevant.so", "vst_brevant.ini", false},
        {"/usr/lib/vst/vst_brevant_64.so", "vst_brevant_64.ini", true},
        {"/home/u/.vst/My Plugin.so", "My Plugin.ini", true},
        {"/usr/local/bin/Brevant", "vst_brevant.ini", false},
        {"/home/u/.local/bin/Brevant", "vst_brevant.ini", false},  // a "." in the folder only
        {"/usr/local/bin/quendra", "quendra.ini", true},
        {"/opt/brevant.d/quendra", "quendra.ini", true},
        {"/usr/lib/vst/lib.brevant.so", "lib.brevant.ini", true},
        {"/usr/lib/vst/dsp_brevant.so", "vst_brevant.ini", false},
        {"/usr/lib/noext", "vst_brevant.ini", false},  // no "." anywhere
        {"/opt/v1.2/plugin", "plugin.ini", true},      // "." in a folder name
        {"C:\\Program Files\\vst_brevant.dll", "vst_brevant.ini", false},
        {"/x/.so", "vst_brevant.ini", false},  // empty name after the cut
        {"", "vst_brevant.ini", false},
        {"/" + std::string(258, 'a') + ".so", "vst_brevant.ini", false},              // 262 characters: cut
        {"/" + std::string(256, 'a') + ".so", "vst_brevant.ini", false},              // 260 characters: cut
        {"/" + std::string(255, 'a') + ".so", std::string(255, 'a') + ".ini", true},  // 259
        {".d/plugin", "vst_brevant.ini", false},  // the last "." at the start
    };
    for (const Case& c : cases) {
        const IniFileName n = ini_file_for_module(c.path);
        EXPECT_EQ(n.name, c.name) << c.path;
        EXPECT_EQ(n.namedAfterModule, c.named) << c.path;
    }
}

TEST(Environment, ModulePathIsThisProgram) {
    const std::string p = module_path();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_NE(p.find("env_test"), std::string::npos) << p;
}

// Started under another name (argv[0] is the caller's choice; here a
// relative one through a folder that looks like a library), the program
// still finds its own file.
TEST(Environment, ModulePathIgnoresTheNameTheProgramWasStartedAs) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);  // its failures still reach stderr
        if (quiet >= 0) ::dup2(quiet, 1);
        const char* const argv[] = {"plugins.so/renamed",
                                    "--gtest_filter=Environment.ModulePathIsThisProgram", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Environment, PrivateFolderCreatedWithParents) {
    testing::TempDir tmp("brevant-env");
    ASSERT_TRUE(tmp.ok());
    const std::string base = tmp.path();
    const std::string nested = base + "/a/b/brevant";
    ASSERT_TRUE(make_private_folder(nested));
    struct stat st {};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(make_private_folder(nested));  // existing folder is fine

    // A regular file in the way: no folder, no crash.
    const std::string file = base + "/file";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(make_private_folder(file + "/sub"));
    EXPECT_FALSE(make_private_folder(""));
}

TEST(Environment, OpensOnlyRegularFilesAndReadsThemWhole) {
    testing::TempDir tmp("brevant-env");
    ASSERT_TRUE(tmp.ok());
    // Longer than one read, with every byte value.
    std::string content;
    for (int i = 0; i < 40000; ++i) content += static_cast<char>((i * 7 + i / 256) & 0xFF);
    const std::string file = tmp / "settings.ini";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        std::fclose(f);
    }
    FILE* f = open_regular_file(file);
    ASSERT_NE(f, nullptr);
    std::string read = "kept:";
    EXPECT_TRUE(read_to_end_and_close(f, read));
    EXPECT_EQ(read, "kept:" + content);

    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const Case refused[] = {
        {"missing", tmp / "missing.ini", ENOENT},
        {"folder", tmp.path(), EINVAL},
        {"character device", "/dev/null", EINVAL},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(open_regular_file(c.path), nullptr);
        EXPECT_EQ(errno, c.error);
        errno = 0;
        EXPECT_EQ(open_regular_file(c.path, true), nullptr);
        EXPECT_EQ(errno, c.error);
    }

    // A FIFO without a writer is refused at once, not waited for.
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto opened = std::async(std::launch::async, [&fifo] { return open_regular_file(fifo); });
    const bool inTime = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) {
        // A writer lets an open blocked on the FIFO go on.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(inTime);
    FILE* fromFifo = opened.get();
    EXPECT_EQ(fromFifo, nullptr);
    if (fromFifo) std::fclose(fromFifo);

    // A stream that fails while reading (a folder opened by name) is no whole file.
    FILE* folder = std::fopen(tmp.path().c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    std::string partial;
    EXPECT_FALSE(read_to_end_and_close(folder, partial));
}

// Child of Environment.ClosedStandardDescriptorsAreHeld: 0 and 2 closed as a
// daemon's caller may leave them.
[[noreturn]] void hold_closed_descriptors_child() {
    ::close(0);
    ::close(2);
    hold_closed_standard_descriptors();
    bool ok = ::fcntl(0, F_GETFD) != -1 && ::fcntl(1, F_GETFD) != -1 && ::fcntl(2, F_GETFD) != -1;
    // A file opened now lands above them, and the held streams still fail.
    const int file = ::open("/", O_RDONLY | O_DIRECTORY);
    ok = ok && file > 2;
    ok = ok && ::write(2, "x", 1) < 0 && ::write(0, "x", 1) < 0;
    char c = 0;
    ok = ok && ::read(0, &c, 1) < 0;
    std::_Exit(ok ? 0 : 1);
}

TEST(Environment, ClosedStandardDescriptorsAreHeld) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hold_closed_descriptors_child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brevant
