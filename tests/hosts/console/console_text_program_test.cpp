// The console's texts in the terminal's encoding, and presets chosen by the
// names it prints, through the quendra program in UTF-8 and "C" locales.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// `text` converted by the C library; false when it is not `from` text or
// has no `to` form.
bool convert(const std::string& text, const char* from, const char* to, std::string& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    out.assign(in.size() * 4 + 4, '\0');
    char* inP = in.data();
    char* outP = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t done = ::iconv(cd, &inP, &inLeft, &outP, &outLeft);
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return done != static_cast<size_t>(-1) && inLeft == 0;
}

bool isUtf8(const std::string& text) {
    std::string ignored;
    return convert(text, "UTF-8", "UTF-32LE", ignored);
}

bool localeExists(const char* name) {
    locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    ::freelocale(l);
    return true;
}

// The UTF-8 locales of the test machine: Debian's C.UTF-8 and the
// de_DE.UTF-8 the dependencies script makes.
std::vector<std::string> utf8Locales() {
    std::vector<std::string> out;
    for (const char* name : {"C.UTF-8", "de_DE.UTF-8"})
        if (localeExists(name)) out.push_back(name);
    return out;
}

// The lines of a listing that name a category or an entry ("  X/...").
std::vector<std::string> listedLines(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') out.push_back(line.substr(2));
    return out;
}

const std::string kNoData = " (no data yet)";

class ConsoleTextProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        locales = utf8Locales();
        if (locales.empty()) GTEST_SKIP() << "no UTF-8 locale on this machine";
    }
    TempDir dir{"quendra-text"};
    std::string home() const { return dir.path(); }
    RunResult run(const std::vector<std::string>& args, const std::string& locale = "") {
        return runQuendra(args, home(), "", "", locale);
    }
    std::vector<std::string> locales;
};

// The listings, the help, a stop and the settings line: valid UTF-8 with
// the micro sign on a UTF-8 locale, and there the same text as the stored
// bytes a "C" locale writes.
TEST_F(ConsoleTextProgramTest, TextsAreUtf8OnAUtf8LocaleAndTheStoredBytesElsewhere) {
    const std::vector<std::vector<std::string>> commands = {
        {"-p", "/"}, {"-p", "75"}, {"-p", "fm/x"}, {"-h"}, {"-p", "75/002-23", "-x", dir / "out.ini"}};
    for (const auto& args : commands) {
        const RunResult c = run(args);
        const RunResult posix = run(args, "POSIX");
        EXPECT_EQ(posix.err, c.err) << args[0] << " " << args[1];
        for (const std::string& locale : locales) {
            const RunResult u = run(args, locale);
            EXPECT_EQ(u.exitCode, c.exitCode) << locale << " " << args[1];
            EXPECT_TRUE(isUtf8(u.err)) << locale << " " << args[1] << "\n" << u.err;
            std::string back;
            EXPECT_TRUE(convert(u.err, "UTF-8", "WINDOWS-1252", back)) << locale << " " << args[1];
            EXPECT_EQ(back, c.err) << locale << " " << args[1];
        }
    }
    // Audio on standard output is never converted; the texts beside it are.
    std::vector<int16_t> words(2 * 4410);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    writeFile(dir / "in.wav", makeWav(words));
    const RunResult audio = run({"-p", "europe/001-07", dir / "in.wav", "-"});
    ASSERT_EQ(audio.exitCode, 0) << audio.err;
    ASSERT_FALSE(audio.out.empty());
    for (const std::string& locale : locales) {
        const RunResult u = run({"-p", "europe/001-07", dir / "in.wav", "-"}, locale);
        EXPECT_EQ(u.exitCode, 0) << u.err;
        EXPECT_EQ(u.out, audio.out) << locale;
        EXPECT_NE(u.err.find("(50 \xC2\xB5s)"), std::string::npos) << u.err;
    }

    const RunResult c = run({"-p", "/"});
    EXPECT_NE(c.err.find("  FM RADIO STATIONS - EUROPE (50 \xB5s)/\n"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("  FM RADIO STATIONS - US (75 \xB5s)/\n"), std::string::npos) << c.err;
    for (const std::string& locale : locales) {
        const RunResult u = run({"-p", "/"}, locale);
        EXPECT_NE(u.err.find("  FM RADIO STATIONS - EUROPE (50 \xC2\xB5s)/\n"), std::string::npos) << u.err;
        EXPECT_NE(u.err.find("  FM RADIO STATIONS - US (75 \xC2\xB5s)/\n"), std::string::npos) << u.err;
    }
}

// Every entry with data, by the whole name the listing of its category
// prints, typed back in UTF-8, chooses that entry.
TEST_F(ConsoleTextProgramTest, EveryListedEntryIsChosenByItsPrintedName) {
    const std::string locale = locales.front();
    const RunResult groups = run({"-p", "/"}, locale);
    ASSERT_EQ(groups.exitCode, 1) << groups.err;
    ASSERT_TRUE(isUtf8(groups.err)) << groups.err;
    const std::vector<std::string> categories = listedLines(groups.err);
    ASSERT_FALSE(categories.empty()) << groups.err;
    size_t chosen = 0;
    for (std::string category : categories) {
        ASSERT_EQ(category.back(), '/') << category;
        category.pop_back();
        const RunResult listing = run({"-p", category}, locale);
        EXPECT_EQ(listing.exitCode, 1) << category;
        EXPECT_NE(listing.err.find("listing all presets in category"), std::string::npos) << listing.err;
        ASSERT_TRUE(isUtf8(listing.err)) << listing.err;
        for (const std::string& line : listedLines(listing.err)) {
            ASSERT_EQ(line.compare(0, category.size() + 1, category + "/"), 0) << line;
            if (line.size() > kNoData.size() &&
                line.compare(line.size() - kNoData.size(), kNoData.size(), kNoData) == 0)
                continue;
            const RunResult r = run({"-p", line, "-x", dir / "out.ini"}, locale);
            EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
            EXPECT_NE(r.err.find("\nusing preset " + line + "\n\n"), std::string::npos) << line << "\n"
                                                                                        << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << line;
            ++chosen;
        }
    }
    EXPECT_GT(chosen, 0u);
}

// Names typed on a UTF-8 terminal: in UTF-8, in Windows-1252 (not UTF-8,
// so read as that) and abbreviated; what is shown back is UTF-8.
TEST_F(ConsoleTextProgramTest, PresetNamesTypedOnAUtf8Terminal) {
    const std::string eu = "FM RADIO STATIONS - EUROPE (50 \xC2\xB5s)";
    const std::string us = "FM RADIO STATIONS - US (75 \xC2\xB5s)";
    struct Case {
        std::string name;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {eu + "/Station sound 001-07", 0, "\nusing preset " + eu + "/Station sound 001-07 (50 \xC2\xB5s)\n"},
        {"FM RADIO STATIONS - EUROPE (50 \xB5s)/Station sound 001-07 (50 \xB5s)", 0,
         "\nusing preset " + eu + "/Station sound 001-07 (50 \xC2\xB5s)\n"},
        {"(50 \xC2\xB5S)/001-07 (50 \xC2\xB5", 0,
         "\nusing preset " + eu + "/Station sound 001-07 (50 \xC2\xB5s)\n"},
        {"europe/001-07", 0, "\nusing preset " + eu + "/Station sound 001-07 (50 \xC2\xB5s)\n"},
        {"75/Station sound 007-01 (75 \xC2\xB5s)", 0,
         "\nusing preset " + us + "/Station sound 007-01 (75 \xC2\xB5s)\n"},
        {"\xC2\xB5s)/x", 1, "Match: " + eu + "\nMatch: " + us + " - Aborting\n"},
        {"\xC3\xA9/x", 1, "Error: -p: No preset matches \xC3\xA9/x\n"},
        {"\xE9/x", 1, "Error: -p: No preset matches \xC3\xA9/x\n"},
    };
    for (const std::string& locale : locales)
        for (const Case& c : cases) {
            const RunResult r = run({"-p", c.name, "-x", dir / "out.ini"}, locale);
            EXPECT_EQ(r.exitCode, c.code) << locale << " " << c.name << "\n" << r.err;
            EXPECT_NE(r.err.find(c.text), std::string::npos) << locale << " " << c.name << "\n" << r.err;
            EXPECT_TRUE(isUtf8(r.err)) << locale << " " << c.name;
        }
    // In the "C" locale the typed bytes are the stored ones, as before.
    const RunResult ansi = run({"-p", "EUROPE (50 \xB5s)/001-07", "-x", dir / "out.ini"});
    EXPECT_EQ(ansi.exitCode, 0) << ansi.err;
    EXPECT_NE(ansi.err.find("/Station sound 001-07 (50 \xB5s)\n"), std::string::npos) << ansi.err;
}

// The -V listing and the warnings about a file's lines show its texts in
// the terminal's encoding; the settings written keep the stored bytes.
TEST_F(ConsoleTextProgramTest, SettingsTextsAreShownConvertedAndSavedAsStored) {
    const std::string text =
        changeSettings(exportedSettings(home()),
                       {{"[FM Transmitter]", "RDS RadioText text", "Caf\xE9 50 \xB5s"}}) +
        "[Caf\xE9]\r\nx=1\r\n";
    writeFile(dir / "cafe.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string key = "FM Transmitter:RDS RadioText text = ";
    const RunResult c = run({"-V", "-s", dir / "cafe.bvp", "-x", dir / "c.bvp"});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_NE(c.err.find(key + "Caf\xE9 50 \xB5s\n"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("section [Caf\xE9] is not one of this program's"), std::string::npos) << c.err;
    for (const std::string& locale : locales) {
        const RunResult u = run({"-V", "-s", dir / "cafe.bvp", "-x", dir / "u.bvp"}, locale);
        ASSERT_EQ(u.exitCode, 0) << u.err;
        EXPECT_NE(u.err.find(key + "Caf\xC3\xA9 50 \xC2\xB5s\n"), std::string::npos) << u.err;
        EXPECT_NE(u.err.find("section [Caf\xC3\xA9] is not one of this program's"), std::string::npos)
            << u.err;
        EXPECT_TRUE(isUtf8(u.err));
        EXPECT_EQ(readFile(dir / "u.bvp"), readFile(dir / "c.bvp")) << locale;
    }
    const auto saved = readFile(dir / "c.bvp");
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("RDS RadioText text=Caf\xE9 50 \xB5s\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace brevant::testing
