// The files the RDS markup names: only plain names in the RDS folder, only
// regular files, at most 8191 bytes, read on the reader thread; the worker
// sees the published copies, and a changed file goes on air.
#include "dsp/mpx/rds_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dsp/mpx/rds_scheduler.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder under $TMPDIR, removed at the end.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "rds_files_XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        rds = path + "/rds";
        fs::create_directory(rds);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& bytes) const {
        const std::string tmp = rds + "/.tmp";
        std::ofstream(tmp, std::ios::binary) << bytes;
        fs::rename(tmp, rds + "/" + name);
    }
    std::string path, rds;
};

TEST(RdsFiles, OnlyPlainNamesAreAllowed) {
    struct Case {
        std::string name;
        bool allowed;
    };
    const Case cases[] = {
        {"news.txt", true},
        {".hidden", true},
        {"a b", true},
        {"../secret", false},
        {"/etc/passwd", false},
        {"sub/x", false},
        {"..", false},
        {"a..b", false},
        {"", false},
        {"tab\tname", false},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rdsFileNameAllowed(c.name), c.allowed) << c.name;
        std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots> names{};
        const std::string markup = "x\\F\"" + c.name + "\"y";
        EXPECT_EQ(rdsFileNames(markup.c_str(), names), c.allowed ? 1 : 0) << c.name;
        if (c.allowed) {
            EXPECT_EQ(std::string(names[0].data()), c.name);
        }
    }
    // Each name once, 'D' forms too, escapes and time variables skipped.
    std::array<std::array<char, kRdsFileNameChars + 1>, kRdsFileSlots> names{};
    EXPECT_EQ(rdsFileNames("\\R\"a\"\\FD\"b\"\\r\"a\"\\\\F\"c\"\\T02h\\W\"d\"", names), 2);
    EXPECT_EQ(std::string(names[0].data()), "a");
    EXPECT_EQ(std::string(names[1].data()), "b");
    // Commands take their operands as the expander reads them: a time
    // field, a tag's two characters (RadioText only), a character after a
    // file command without a name.
    struct Scan {
        const char* markup;
        bool radioText;
        int count;
    };
    for (const Scan& c : {Scan{"\\T\\\\F\"x\"", false, 1}, Scan{"\\D12\\\\R\"x\"", false, 1},
                          Scan{"\\+a\\\\F\"x\"", true, 1}, Scan{"\\+a\\\\F\"x\"", false, 0},
                          Scan{"\\+TIx\\-\\F\"x\"", true, 1}, Scan{"\\F\\F\"x\"", false, 0}}) {
        EXPECT_EQ(rdsFileNames(c.markup, names, c.radioText), c.count) << c.markup << " " << c.radioText;
    }
    // Tag types the expander keeps no slot for (64 to 99) open no tag: the
    // next "\+" takes its two characters as another tag's.
    EXPECT_EQ(rdsFileNames("\\+70\\+\\F\"\\F\"x\"", names, true), 1);
    EXPECT_EQ(std::string(names[0].data()), "x");
    // An item's end closes its open tag: the next "\\+" opens another.
    EXPECT_EQ(rdsFileNames("\\+AR/\\+\\F\\F\"y\"", names, true), 1);
    EXPECT_EQ(std::string(names[0].data()), "y");
}

// Without a home folder the files' folder is in the working folder, not at
// the root of the file system.
TEST(RdsFiles, TheFolderWithoutAHomeIsInTheWorkingFolder) {
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto home = saved("HOME"), config = saved("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(rdsFileFolder(), "rds");
    ::setenv("HOME", "/home/eng", 1);
    EXPECT_EQ(rdsFileFolder(), "/home/eng/.config/brevant/rds");
    for (const auto& [name, value] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", config}}) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

// Letters of a UTF-16 file go on air as the Windows-1252 bytes the typed
// texts use; a letter that code page lacks as '?'.
TEST(RdsFiles, Utf16TextComesAsItsWindows1252Letters) {
    TempFolder t;
    ASSERT_FALSE(t.path.empty());
    std::string le = "\xFF\xFE";
    for (char16_t u : std::u16string(u"K\u00F6ln \u20AC5 \u03A9!")) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
    }
    t.write("np", le);
    auto out = std::make_unique<RdsFileText>();
    ASSERT_TRUE(rdsReadFile(t.rds, "np", *out));
    EXPECT_EQ(std::string(out->bytes.data(), static_cast<size_t>(out->length)),
              "K\xF6ln \x80"
              "5 ?!");
}

TEST(RdsFiles, HostileFilesAreRefusedOrCappedAndNeverWaitedFor) {
    TempFolder t;
    ASSERT_FALSE(t.path.empty());
    std::ofstream(t.path + "/secret") << "SECRET";
    t.write("ok", "plain text");
    t.write("bom", "\xEF\xBB\xBFplain text");
    // Notepad's "Unicode" (UTF-16 with its mark), little- and big-endian.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char c : std::string("plain text")) {
        le += {c, '\0'};
        be += {'\0', c};
    }
    t.write("utf16le", le);
    t.write("utf16be", be);
    ASSERT_EQ(::symlink((t.path + "/secret").c_str(), (t.rds + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((t.rds + "/pipe").c_str(), 0600), 0);
    fs::create_directory(t.rds + "/sub");
    std::string big(10 * 1024 * 1024, 'b');
    for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('0' + i % 10);
    t.write("big", big);

    struct Case {
        const char* name;
        int32_t length;  // -1: refused
    };
    const Case cases[] = {{"ok", 10},      {"bom", 10},       {"utf16le", 10}, {"utf16be", 10},
                          {"link", -1},    {"pipe", -1},      {"sub", -1},     {"big", kRdsFileBytes},
                          {"missing", -1}, {"../secret", -1}, {"", -1}};
    for (const Case& c : cases) {
        // A FIFO without a writer would block an open() for ever.
        auto read = std::async(std::launch::async, [&] {
            auto out = std::make_unique<RdsFileText>();
            rdsReadFile(t.rds, c.name, *out);
            return out;
        });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
        const std::unique_ptr<RdsFileText> out = read.get();
        EXPECT_EQ(out->length, c.length) << c.name;
        if (c.length > 0) {
            EXPECT_EQ(std::string(out->bytes.data(), static_cast<size_t>(out->length)),
                      (c.name == std::string("big") ? big : std::string("plain text"))
                          .substr(0, static_cast<size_t>(c.length)));
        }
    }
    // An absolute folder path given as a name reaches nothing.
    auto out = std::make_unique<RdsFileText>();
    EXPECT_FALSE(rdsReadFile(t.rds, (t.path + "/secret").c_str(), *out));
}

// PS groups into the text shown after `groups` groups.
std::string psAfter(RdsScheduler& s, int groups) {
    std::string ps(8, '?');
    for (int g = 0; g < groups; ++g) {
        uint32_t block[4] = {};
        for (uint32_t& b : block)
            for (int i = 0; i < 26; ++i) b = b << 1 | static_cast<uint32_t>(s.nextBit() & 1);
        if ((block[1] >> 10 >> 12) != 0) continue;
        const size_t seg = (block[1] >> 10) & 3u;
        ps[seg * 2] = static_cast<char>(block[3] >> 18);
        ps[seg * 2 + 1] = static_cast<char>((block[3] >> 10) & 0xFF);
    }
    return ps;
}

TEST(RdsFiles, FilesGoOnAirAndChangesFollow) {
    TempFolder t;
    t.write("name", "ONE");
    t.write("self", "a\\F\"self\"b");
    auto rds = std::make_unique<RdsData>();
    rds->clockTime = 0;
    rds->setRtEnabled(false, false);
    rds->files().setFolder(t.rds);
    EXPECT_FALSE(rds->files().readerRunning());
    rds->setPs("\\F\"self\"", false, false);
    EXPECT_TRUE(rds->files().readerRunning());
    const auto waitPass = [&] {
        const int64_t p = rds->files().passes();
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (rds->files().passes() < p + 2 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(rds->files().passes(), p + 2);
    };
    waitPass();
    // One inclusion level: the file's own command is dropped.
    EXPECT_EQ(psAfter(rds->scheduler(), 12), "   AB   ");

    rds->setPs("\\R\"name\"", false, false);
    waitPass();
    EXPECT_EQ(psAfter(rds->scheduler(), 60), "  ONE   ");
    t.write("name", "TWO");
    const auto written = Clock::now();
    std::string ps;
    while (Clock::now() - written < std::chrono::seconds(20)) {
        ps = psAfter(rds->scheduler(), 4);
        if (ps == "  TWO   ") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - written).count();
    EXPECT_EQ(ps, "  TWO   ");
    std::printf("changed file on air after %.3f s\n", seconds);
    // The reader's period plus a loaded machine's wake-up.
    EXPECT_LT(seconds, 2.0 * RdsFiles::kRereadMs / 1000.0 + 1.5);

    // A name that turns into a FIFO holds up neither the reader nor the groups.
    fs::remove(t.rds + "/name");
    ASSERT_EQ(::mkfifo((t.rds + "/name").c_str(), 0600), 0);
    waitPass();
    EXPECT_EQ(psAfter(rds->scheduler(), 40), "        ");
}

}  // namespace
}  // namespace brevant
