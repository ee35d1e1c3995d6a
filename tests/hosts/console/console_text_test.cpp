// The console's texts in the terminal's encoding: Windows-1252 to UTF-8
// against the C library's converter, and the UTF-8 check.
#include "hosts/console/console_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevant::testing {
namespace {

// The C library's conversion of one byte; empty when it defines none,
// "none" without the converter.
std::string iconvUtf8(unsigned char byte) {
    iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "none";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inP = in;
    char* outP = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = ::iconv(cd, &inP, &inLeft, &outP, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "";
    return std::string(out, sizeof out - outLeft);
}

TEST(ConsoleText, EveryWindows1252ByteAsTheCLibraryConvertsIt) {
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<unsigned char> undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    std::string all;
    std::string expected;
    for (int b = 1; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string reference = iconvUtf8(byte);
        ASSERT_NE(reference, "none") << "no WINDOWS-1252 converter";
        const bool isUndefined = std::find(undefined.begin(), undefined.end(), byte) != undefined.end();
        // The C library leaves exactly these five undefined.
        EXPECT_EQ(reference.empty(), isUndefined) << b;
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(console::windows1252ToUtf8(one), isUndefined ? replacement : reference) << b;
        all += one;
        expected += isUndefined ? replacement : reference;
    }
    // A whole text converts byte by byte, and gives valid UTF-8.
    EXPECT_EQ(console::windows1252ToUtf8(all), expected);
    EXPECT_TRUE(console::isValidUtf8(console::windows1252ToUtf8(all)));
    EXPECT_EQ(console::windows1252ToUtf8(std::string("(50 \xB5s)\0x", 10)),
              std::string("(50 \xC2\xB5s)\0x", 11));
}

TEST(ConsoleText, Utf8IsTheWellFormedKindOnly) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"(50 \xC2\xB5s)", true},
        {"\xE2\x82\xAC", true},       // euro sign
        {"\xF0\x9F\x8E\xB5", true},   // U+1F3B5
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"(50 \xB5s)", false},        // the Windows-1252 byte alone
        {"\xC2", false},              // cut short
        {"\xE2\x82", false},          // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},  // no such lead byte
        {"\xC2\xB5\xB5", false},      // a continuation byte alone
        {"\xC3\xA9t\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(console::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// A typed word: UTF-8 as it is on a UTF-8 terminal, else read as
// Windows-1252; on another terminal shown as typed.
TEST(ConsoleText, TypedWordsByTheTerminal) {
    const std::string utf8 = "50 \xC2\xB5s", ansi = "50 \xB5s";
    console::setTerminalUtf8(true);
    EXPECT_EQ(console::typedAsUtf8(utf8), utf8);
    EXPECT_EQ(console::typedAsUtf8(ansi), utf8);
    EXPECT_EQ(console::shownTyped(ansi), utf8);
    EXPECT_EQ(console::shownText(ansi), utf8);
    console::setTerminalUtf8(false);
    EXPECT_EQ(console::typedAsUtf8(ansi), utf8);
    EXPECT_EQ(console::typedAsUtf8(utf8), "50 \xC3\x82\xC2\xB5s");
    EXPECT_EQ(console::shownTyped(ansi), ansi);
    EXPECT_EQ(console::shownText(ansi), ansi);
}

}  // namespace
}  // namespace brevant::testing
