/*
 * Checks how INI text is cut into headers and entries, and how UTF-16 bytes are decoded to code
 * points. The functions under test report through callbacks, so small collectors turn the calls
 * into a list that is compared whole; a missing, extra or misplaced call fails a case just as
 * wrong content does. The INI texts go mostly through the reader that reports line numbers and
 * headers, and once through the one that passes entries alone.
 */
#include "platform/env/ini_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/env/utf16_text.h"

namespace brevant {
namespace {

// Every header and entry of a text, in order, as "H<line>:<name>" and
// "E<line>:<section>|<key>|<value>".
std::vector<std::string> events(std::string_view text) {
    std::vector<std::string> out;
    // The first callback gets the entries, the second the headers; both write to one list, which
    // keeps their order relative to each other.
    read_ini_lines(
        text,
        [&out](size_t line, const std::string& section, std::string_view key, std::string_view value) {
            std::string e = "E";
            e.append(std::to_string(line)).append(":").append(section).append("|");
            // Key and value are copied during the call, so the list does not depend on how long
            // the views last.
            e.append(key).append("|").append(value);
            out.push_back(std::move(e));
        },
        [&out](size_t line, const std::string& section) {
            std::string h = "H";
            h.append(std::to_string(line)).append(":").append(section);
            out.push_back(std::move(h));
        });
    return out;
}

using Events = std::vector<std::string>;

TEST(IniText, SectionsEntriesAndLineNumbers) {
    struct Case {
        const char* name;
        std::string text;
        Events expected;
    };
    // A header without ] still ends the section before it: its name is reported empty, and k2 does
    // not fall into A. Indentation alone leaves [B] a header, but the indented [C] with = after it
    // is an entry whose key keeps the space.
    const Case cases[] = {
        {"plain", "[A]\nk=v\n", {"H1:A", "E2:A|k|v"}},
        {"byte-order mark", "\xEF\xBB\xBF[A]\nk=v", {"H1:A", "E2:A|k|v"}},
        {"CR only", "[A]\rk=v\rj=w", {"H1:A", "E2:A|k|v", "E3:A|j|w"}},
        {"CR LF and blank lines", "[A]\r\n\r\nk=v\r\r\n", {"H1:A", "E3:A|k|v"}},
        {"text after the bracket", "[Sec]tail\nk=v", {"H1:Sec", "E2:Sec|k|v"}},
        {"split at the first =", "a=b=c\n=x\nk=", {"E1:|a|b=c", "E2:||x", "E3:|k|"}},
        {"nothing trimmed", " k = v \n", {"E1:| k | v "}},
        {"indented header", "  \t[B]\nx=1", {"H1:B", "E2:B|x|1"}},
        {"indented bracket with =", " [C]=1", {"E1:| [C]|1"}},
        {"header without ]", "[A]\nk=v\n[broken\nk2=v2", {"H1:A", "E2:A|k|v", "H3:", "E4:|k2|v2"}},
        {"lines without = ignored", "comment\n;x\nk=v", {"E3:|k|v"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(events(c.text), c.expected);
    }
}

TEST(IniText, OverLongLinesAreReadInParts) {
    // A line of exactly the limit is one line.
    const std::string full = "k=" + std::string(kIniLineMax - 2, 'v');
    EXPECT_EQ(events(full + "\nj=w"), (Events{"E1:|k|" + full.substr(2), "E2:|j|w"}));
    // Past the limit, the rest is a line of its own under the same number.
    EXPECT_EQ(events(full + "=tail\nj=w"), (Events{"E1:|k|" + full.substr(2), "E1:||tail", "E2:|j|w"}));
}

// The header shows only as the section handed over with its entry.
TEST(IniText, EntriesWithoutLineNumbersAndWithoutHeaderCallback) {
    std::vector<std::string> seen;
    read_ini_text("[S]\nk=v\n",
                  [&seen](const std::string& section, std::string_view key, std::string_view value) {
                      std::string e = section;
                      e.append("|").append(key).append("|").append(value);
                      seen.push_back(std::move(e));
                  });
    EXPECT_EQ(seen, (Events{"S|k|v"}));
}

std::vector<uint32_t> utf16_chars(std::string_view bytes) {
    std::vector<uint32_t> out;
    for_each_utf16_char(bytes, [&out](uint32_t c) { out.push_back(c); });
    return out;
}

TEST(Utf16Text, DecodesBothOrdersPairsAndBrokenUnits) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> expected;
    };
    // The s suffix keeps the zero bytes, and literals are split where a following A or B would be
    // read as one more hex digit of an escape. The bytes 3D D8 00 DE are the pair D83D DE00:
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. After a broken unit the next one is still read by
    // itself; U+E000 is the first code past the low surrogates.
    const Case cases[] = {
        {"little endian", "\xFF\xFE"s + "A\0\xE9\0"s, {0x41, 0xE9}},
        {"big endian", "\xFE\xFF"s + "\0A\x20\xAC"s, {0x41, 0x20AC}},
        {"pair, little", "\xFF\xFE"s + "\x3D\xD8\x00\xDE"s + "B\0"s, {0x1F600, 0x42}},
        {"pair, big", "\xFE\xFF"s + "\xDB\xFF\xDF\xFF"s, {0x10FFFF}},
        {"lone low surrogate", "\xFF\xFE"s + "\x00\xDE"s + "A\0"s, {0xFFFD, 0x41}},
        {"high surrogate before a letter", "\xFF\xFE"s + "\x3D\xD8"s + "A\0"s, {0xFFFD, 0x41}},
        {"high surrogate before U+E000", "\xFF\xFE"s + "\x3D\xD8\x00\xE0"s, {0xFFFD, 0xE000}},
        {"high surrogate last", "\xFF\xFE"s + "A\0\x3D\xD8"s, {0x41, 0xFFFD}},
        {"odd last byte dropped", "\xFF\xFE"s + "A\0B"s, {0x41}},
        {"mark only", "\xFF\xFE"s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(starts_utf16(c.bytes));
        EXPECT_EQ(utf16_chars(c.bytes), c.expected);
    }
    // A high surrogate and one stray byte at the end: the bytes past the
    // text are not read as its low half.
    const std::string longer = "\xFF\xFE"s + "\x3D\xD8\x00\xDE"s;
    // The view holds 5 of the 6 bytes; the DE just behind it would complete the pair to 0x1F600.
    EXPECT_EQ(utf16_chars(std::string_view(longer).substr(0, 5)), (std::vector<uint32_t>{0xFFFD}));

    // One byte is too short for a mark, and the UTF-8 mark does not count as one.
    EXPECT_FALSE(starts_utf16("\xFF"));
    EXPECT_FALSE(starts_utf16("\xEF\xBB\xBF[A]"));
    EXPECT_FALSE(starts_utf16("[A]"));
}

}  // namespace
}  // namespace brevant
