// The autostart entry: where it goes, an Exec line desktop-file-validate
// takes for awkward words, written only with a start command and removed
// when the setting goes off.
#include "app/autostart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::TempDir;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without the tool the answer is true, so the text comparisons alone carry the tests there. With
// it, an end by a signal counts as a failure just like a non-zero exit.
bool validates(const std::string& path) {
    if (std::system("command -v desktop-file-validate > /dev/null") != 0) return true;
    const int status = std::system(("desktop-file-validate '" + path + "'").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Autostart, ThePathFollowsTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied at once, since setenv and unsetenv may invalidate what getenv returned; after that
    // the two pointers serve just to tell set from unset.
    const std::string keptConfig = config ? config : "", keptHome = home ? home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    ::setenv("HOME", "/x/home", 1);
    EXPECT_EQ(autostartEntryPath(), "/x/config/autostart/brevant.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostartEntryPath(), "/x/home/.config/autostart/brevant.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(autostartEntryPath(), "/x/home/.config/autostart/brevant.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(autostartEntryPath(), "");
    // A variable that was unset at the start stays unset, as both are at this point.
    if (config) ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    if (home) ::setenv("HOME", keptHome.c_str(), 1);
}

TEST(Autostart, EntriesValidateAndFollowTheSetting) {
    TempDir dir("autostart");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "config/autostart/brevant.desktop";
    // Two escapes stack up in a quoted word: a quote, dollar or backslash gets a backslash, then
    // each backslash is doubled for the file. So a quote ends up behind two backslashes, and one
    // backslash becomes four. A percent sign is doubled, and an empty word needs its quotes to
    // survive as an argument.
    const struct {
        std::vector<std::string> command;
        std::string exec;
    } commands[] = {
        {{"/usr/bin/brevant"}, "/usr/bin/brevant"},
        {{"/opt/My Programs/brevant", "-s", "100%"}, "\"/opt/My Programs/brevant\" -s 100%%"},
        {{"/usr/bin/brevant", "--title", "a \"b\" $c \\d"},
         "/usr/bin/brevant --title \"a \\\\\"b\\\\\" \\\\$c \\\\\\\\d\""},
        {{"/usr/bin/brevant", ""}, "/usr/bin/brevant \"\""},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(autostartExec(c.command), c.exec);
        std::string error;
        ASSERT_TRUE(writeAutostartEntry(path, c.command, error)) << error;
        EXPECT_TRUE(validates(path)) << readFile(path);
        EXPECT_NE(readFile(path).find("\nExec=" + c.exec + "\n"), std::string::npos);
    }
    // An empty result stands for a command that can't be written: a word with a line break, or no
    // words.
    EXPECT_EQ(autostartExec({"/usr/bin/brevant", "two\nlines"}), "");
    EXPECT_EQ(autostartExec({}), "");

    // The setting: on writes, off removes, no command never writes, a hold
    // skips one change.
    std::filesystem::remove(path);
    const std::vector<std::string> program = {"/usr/bin/brevant"}, plugin = {};
    // The keeper acts on a change of setting, not on the file. Counted from 0, step 2 acts with
    // nothing to remove, and step 4 sees the same setting and does nothing. Step 6 is held and
    // writes nothing, yet the off in step 7 acts, and step 8 writes because the hold is used up.
    const struct {
        bool setting;
        const std::vector<std::string>* command;
        bool hold;
        bool acted, exists;
    } steps[] = {
        {false, &program, false, false, false}, {true, &plugin, false, false, false},
        {false, &plugin, false, true, false},   {true, &program, false, true, true},
        {true, &program, false, false, true},   {false, &program, false, true, false},
        {true, &program, true, false, false},   {false, &program, false, true, false},
        {true, &program, false, true, true},
    };
    AutostartKeeper keeper(path);
    int n = 0;
    for (const auto& s : steps) {
        if (s.hold) keeper.hold();
        std::string error;
        EXPECT_EQ(keeper.follow(s.setting, *s.command, error), s.acted) << "step " << n << " " << error;
        EXPECT_EQ(std::filesystem::exists(path), s.exists) << "step " << n;
        ++n;
    }
    EXPECT_TRUE(validates(path));
}

}  // namespace
}  // namespace brevant
