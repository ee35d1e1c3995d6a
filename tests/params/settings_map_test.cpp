#include "params/settings_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "params/settings_file.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

SettingsMap parse(std::string_view text) {
    SettingsMap m;
    parseSettingsText(text, m);
    return m;
}

TEST(SettingsText, ReaderRules) {
    const SettingsMap m = parse(
        "top=1\n"
        "[Stereo] trailing text\n"
        "a=b=c\n"
        "=empty key\n"
        "ends with=\n"
        "no equals sign\n"
        "; Comment=kept\n"
        " spaced = value \n"
        "dup=first\n"
        "dup=second\n"
        "[Open without bracket\n"
        "x=in empty\n"
        "[Stereo]\n"
        "merged=yes\n");
    EXPECT_EQ(m.value("", "top", "?"), "1");
    EXPECT_EQ(m.value("Stereo", "a", "?"), "b=c");
    EXPECT_EQ(m.value("Stereo", "", "?"), "empty key");
    EXPECT_EQ(m.value("Stereo", "ends with", "?"), "");
    EXPECT_EQ(m.value("Stereo", "; Comment", "?"), "kept");
    EXPECT_EQ(m.value("Stereo", " spaced ", "?"), " value ");
    EXPECT_EQ(m.value("Stereo", "dup", "?"), "second");
    EXPECT_EQ(m.value("", "x", "?"), "in empty");
    EXPECT_EQ(m.value("Stereo", "merged", "?"), "yes");
    EXPECT_FALSE(m.has("Stereo", "no equals sign"));
    EXPECT_EQ(m.sections.size(), 2u);
    EXPECT_EQ(m.value("Missing", "a", "fallback"), "fallback");
    EXPECT_EQ(m.sections.size(), 2u);  // lookups add nothing
}

TEST(SettingsText, AnIndentedHeaderStartsItsSection) {
    const SettingsMap m = parse("[A]\nEnabled=1\n  [B]\nEnabled=0\n\t[C\nx=1\n [D]=y\n");
    EXPECT_EQ(m.value("A", "Enabled", "?"), "1");
    EXPECT_EQ(m.value("B", "Enabled", "?"), "0");
    EXPECT_EQ(m.value("", "x", "?"), "1");     // no "]": the empty name, as without the blanks
    EXPECT_EQ(m.value("", " [D]", "?"), "y");  // a line with "=" stays an entry
}

TEST(SettingsText, LineEndsAndAByteOrderMarkDoNotMatter) {
    const std::string bom = "\xEF\xBB\xBF";
    const SettingsMap lf = parse("[S]\na=1\nb=2\n");
    for (const std::string& text :
         {std::string("[S]\r\na=1\r\n\r\n\r\nb=2\r\n"), std::string("[S]\r\na=1\r\nb=2"),
          bom + "[S]\r\na=1\r\nb=2\r\n", std::string("[S]\ra=1\r\rb=2\r"), std::string("[S]\ra=1\rb=2"),
          bom + "[S]\ra=1\rb=2\r"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text).sections, lf.sections);
    }
    // Only at the start of the text: elsewhere the mark is part of a line.
    EXPECT_EQ(parse("[S]\n" + bom + "a=1\n").value("S", bom + "a", "?"), "1");
    // In a text with LF line ends a lone CR stays inside its line.
    EXPECT_EQ(parse("[S]\na=1\rb=2\n").value("S", "a", "?"), "1\rb=2");
}

TEST(SettingsText, HeadersAreKnownAlsoWithoutEntries) {
    const SettingsMap m = parse("x=0\n[A]\n  [B] note\n[C]\ny=1\n[A]\n");
    EXPECT_EQ(m.headers, (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m.sections.size(), 2u);  // "" and C hold entries
}

TEST(SettingsText, HostileInputIsContained) {
    // A 70,000-character line whose only "=" lies beyond the line limit: the
    // tail becomes an entry of its own.
    std::string longLine(70000, 'k');
    longLine[68000] = '=';
    SettingsMap m = parse("[S]\nbefore=1\n" + longLine + "\nafter=2\n");
    EXPECT_EQ(m.value("S", "before", "?"), "1");
    EXPECT_EQ(m.value("S", "after", "?"), "2");
    EXPECT_EQ(m.value("S", std::string(68000 - kSettingsLineMax, 'k'), "?"), std::string(1999, 'k'));

    // NUL bytes and bytes above 127 are just bytes.
    const std::string odd = std::string("[\xe9t\xe9]\nk\0ey=v\xff", 13) + "\n";
    m = parse(odd);
    EXPECT_EQ(m.value("\xe9t\xe9", std::string("k\0ey", 4), "?"), "v\xff");

    // A section that never closes and a file of garbage.
    m = parse("[never closed\na=1\n[[[\n]]]=x\n");
    EXPECT_EQ(m.value("", "a", "?"), "1");
    EXPECT_EQ(m.value("", "]]]", "?"), "x");
}

TEST(SettingsText, PrintedBytes) {
    SettingsMap m;
    m.set("Stereo", "Width", "1.5");
    m.set("Equalizer", "EqPeq 10 Hz", "0\nEqPeq 11 Hz=0.5");  // further values of one parameter
    m.set("Equalizer", "Enabled", "1");
    m.set("BS412", "Z", "-3");
    EXPECT_EQ(printSettings(m),
              "[BS412]\r\nZ=-3\r\n"
              "[Equalizer]\r\nEnabled=1\r\nEqPeq 10 Hz=0\r\nEqPeq 11 Hz=0.5\r\n"
              "[Stereo]\r\nWidth=1.5\r\n");
    // And back: the same map (the joined value reads as two entries).
    const SettingsMap back = parse(printSettings(m));
    EXPECT_EQ(back.value("Equalizer", "EqPeq 11 Hz", "?"), "0.5");
    EXPECT_EQ(back.value("Stereo", "Width", "?"), "1.5");
}

TEST(SettingsText, BuiltinTextsByExactName) {
    static const BuiltinSettingsText table[] = {
        {"R0100_PRESET_Brevant_-_Cleanup_playing_flac_music_files.bvq", "[Declipper]\r\n\r\nOn=1\r\n"},
        {"00700_PRESET_Brevant_-_First.bvq", "[S]\r\nk=first\r\n"},
        {"00700_PRESET_Brevant_-_Second.bvq", "[S]\r\nk=second\r\n"},  // two texts share a code
    };
    set_builtin_settings_texts(table, 3);
    SettingsMap m;
    EXPECT_TRUE(readIniSections(true, table[0].name, m));
    EXPECT_EQ(m.value("Declipper", "On", "?"), "1");
    EXPECT_TRUE(readIniSections(true, table[2].name, m));
    EXPECT_EQ(m.value("S", "k", "?"), "second");
    EXPECT_FALSE(readIniSections(true, "r0100_PRESET_Brevant_-_Cleanup_playing_flac_music_files.bvq", m));
    EXPECT_FALSE(readIniSections(true, "", m));
    set_builtin_settings_texts(nullptr, 0);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        dir_ = tmp_.path();
        path_ = dir_ + "/dsp_brevant.bvp";
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    testing::TempDir tmp_{"brevant-settings"};
    std::string dir_, path_;
};

TEST_F(SettingsFileTest, ReadFallsBackToTheBackup) {
    std::ofstream(path_ + ".bak") << "[S]\nk=from backup\n";
    SettingsMap m;
    EXPECT_TRUE(readIniSections(false, path_, m));
    EXPECT_EQ(m.value("S", "k", "?"), "from backup");
    SettingsMap none;
    EXPECT_FALSE(readIniSections(false, dir_ + "/missing.bvp", none));
    EXPECT_FALSE(readIniSections(false, dir_, none));  // a folder is not a settings file
    EXPECT_TRUE(none.sections.empty());
}

// The backup stands in for a file that is not there, not for one that is
// there and cannot be read as settings.
TEST_F(SettingsFileTest, TheBackupIsNotReadInPlaceOfAFileThatIsThere) {
    std::ofstream(path_ + ".bak") << "[S]\nk=from backup\n";
    fs::create_directory(path_);
    SettingsMap m;
    EXPECT_FALSE(readIniSections(false, path_, m));
    EXPECT_TRUE(m.sections.empty());
}

// A reader meets the file or its backup while another process replaces it
// over and over: at every moment one of them is there.
TEST_F(SettingsFileTest, AReadDuringReplacementsFindsOneOfTheTexts) {
    struct Unsynced : FileOps {
        bool writeNew(const std::string& path, const std::string& text, int) override {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            return true;
        }
    };
    ASSERT_TRUE(replaceFile(path_, "[S]\nk=0\n"));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        Unsynced ops;
        for (int i = 1; !stop.load(); ++i) replaceFile(path_, "[S]\nk=" + std::to_string(i % 2) + "\n", ops);
    });
    int failed = 0;
    for (int i = 0; i < 100000; ++i) {
        SettingsMap m;
        if (!readIniSections(false, path_, m) || m.value("S", "k", "?") == "?") ++failed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failed, 0);
}

// A file that replaces another keeps its access bits; a new one gets 0644
// (less the process's mask).
TEST_F(SettingsFileTest, ReplacingKeepsTheFilesAccess) {
    ASSERT_TRUE(replaceFile(path_, "old\r\n"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(path_).permissions(), static_cast<fs::perms>(0644 & ~mask));
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(path_ + ".NEW") << "stale";  // a left-over file keeps its mode when truncated
    fs::permissions(path_ + ".NEW", fs::perms::all);
    ASSERT_TRUE(replaceFile(path_, "new\r\n"));
    EXPECT_EQ(read(path_), "new\r\n");
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFileTest, ReplaceLeavesOneFile) {
    ASSERT_TRUE(replaceFile(path_, "old\r\n"));
    ASSERT_TRUE(replaceFile(path_, "new\r\n"));
    EXPECT_EQ(read(path_), "new\r\n");
    EXPECT_FALSE(fs::exists(path_ + ".bak"));
    EXPECT_FALSE(fs::exists(path_ + ".NEW"));
}

// An empty name names no file: nothing is made in the working folder.
TEST_F(SettingsFileTest, AnEmptyNameWritesNothing) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const bool written = replaceFile("", "text\r\n");
    const bool left = !fs::is_empty(dir_);
    fs::current_path(before);
    EXPECT_FALSE(written);
    EXPECT_FALSE(left);
}

// A name for one of the process's descriptors (/dev/stdout, /dev/fd/N, or a
// link to them) gets the text through that descriptor, as a shell redirect
// that appends means, and the file behind it keeps what it held.
TEST_F(SettingsFileTest, ADescriptorsNameIsWrittenThroughTheDescriptor) {
    std::ofstream(path_) << "kept\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string n = std::to_string(fd);
    fs::create_symlink("/dev/fd/" + n, dir_ + "/link");
    for (const std::string& name : {"/proc/self/fd/" + n, "/dev/fd/" + n, dir_ + "/link"})
        EXPECT_TRUE(replaceFile(name, "[S]\r\n")) << name;
    ::close(fd);
    EXPECT_EQ(read(path_), "kept\n[S]\r\n[S]\r\n[S]\r\n");
    EXPECT_FALSE(fs::exists(path_ + ".bak"));
    EXPECT_FALSE(replaceFile("/dev/fd/" + n, "lost"));  // closed: an error, no file made
    EXPECT_EQ(read(path_), "kept\n[S]\r\n[S]\r\n[S]\r\n");
}

// Fails the n-th operation of a given kind.
struct FailingOps : FileOps {
    enum Kind { Write, Rename } kind;
    int failAt;
    int seen = 0;
    FailingOps(Kind k, int n) : kind(k), failAt(n) {}
    bool writeNew(const std::string& p, const std::string& t, int mode) override {
        if (kind == Write && ++seen == failAt) {
            FileOps::writeNew(p, t.substr(0, t.size() / 2), mode);  // a short write
            return false;
        }
        return FileOps::writeNew(p, t, mode);
    }
    bool rename(const std::string& a, const std::string& b) override {
        if (kind == Rename && ++seen == failAt) return false;
        return FileOps::rename(a, b);
    }
};

TEST_F(SettingsFileTest, AFailureAtAnyStepLeavesTheOldOrTheNewText) {
    const std::string oldText = "[S]\r\nk=old\r\n", newText = "[S]\r\nk=new\r\n";
    const struct {
        FailingOps::Kind kind;
        int at;
    } steps[] = {{FailingOps::Write, 1}, {FailingOps::Rename, 1}, {FailingOps::Rename, 2}};
    for (const auto& s : steps) {
        ASSERT_TRUE(replaceFile(path_, oldText));
        FailingOps ops(s.kind, s.at);
        EXPECT_FALSE(replaceFile(path_, newText, ops));
        SettingsMap m;
        ASSERT_TRUE(readIniSections(false, path_, m));
        const std::string got = m.value("S", "k", "?");
        EXPECT_TRUE(got == "old" || got == "new") << got;
        EXPECT_EQ(got, "old");  // every failing step here comes before the new file takes the name
        // The next save repairs everything.
        ASSERT_TRUE(replaceFile(path_, newText));
        EXPECT_EQ(read(path_), newText);
        EXPECT_FALSE(fs::exists(path_ + ".bak"));
        EXPECT_FALSE(fs::exists(path_ + ".NEW"));
    }
}

// A link stays a link, also one that leads nowhere yet; a save caught
// between its renames leaves the ".bak" beside the link's target, which the
// reader finds through the link, and the next save keeps that copy's access.
TEST_F(SettingsFileTest, ALinkStaysALinkAndItsBackupIsFoundThroughIt) {
    const std::string oldText = "[S]\r\nk=old\r\n", newText = "[S]\r\nk=new\r\n";
    fs::create_directory(dir_ + "/real");
    const std::string link = dir_ + "/link.bvp", target = dir_ + "/real/t.bvp";
    fs::create_symlink("real/t.bvp", link);
    ASSERT_TRUE(replaceFile(link, oldText));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), oldText);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    FailingOps ops(FailingOps::Rename, 2);
    EXPECT_FALSE(replaceFile(link, newText, ops));
    ASSERT_FALSE(fs::exists(target));
    ASSERT_TRUE(fs::exists(target + ".bak"));
    SettingsMap m;
    ASSERT_TRUE(readIniSections(false, link, m));
    EXPECT_EQ(m.value("S", "k", "?"), "old");
    fs::remove(target + ".NEW");  // as a later failed write leaves it
    ASSERT_TRUE(replaceFile(link, newText));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), newText);
    EXPECT_FALSE(fs::exists(target + ".bak"));
    EXPECT_FALSE(fs::exists(target + ".NEW"));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace brevant
