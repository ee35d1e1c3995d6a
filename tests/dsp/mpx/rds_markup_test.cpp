/*
 * Checks how RDS markup becomes the fixed-width items that a PS or RadioText field shows. A test
 * puts markup into an RdsMarkupSource, calls restart() and takes one item text per rdsExpandText()
 * call until that returns false. RdsItemList then turns the text into items of 8 or 64 characters
 * with ids, minimum seconds and minimum repeats. The expand() helper runs this path once, so it
 * sees the first item text only. File commands read a mirror built in memory, and the RadioText
 * Plus test looks at the source's slots, which carry over from one expansion to the next.
 */
#include "dsp/mpx/rds_markup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace brevant {
namespace {

// Copies of the results, which outlive the source and the list they came from. Entry i of items,
// ids, seconds and repeats describes the same item.
struct Expansion {
    std::vector<std::string> items;
    std::vector<int> ids;
    std::vector<float> seconds;
    std::vector<int> repeats;
    std::string timing;
};

// The items of the first item text of `markup`.
Expansion expand(const std::string& markup, bool ps, const std::tm* local = nullptr,
                 const RdsFileMirror* files = nullptr) {
    auto src = std::make_unique<RdsMarkupSource>();
    // No terminator is copied and no length is passed on: the end of the text rests on the new
    // source's buffer being zero after it. The markup has to be shorter than that buffer.
    std::memcpy(src->text.data(), markup.data(), markup.size());
    src->restart();
    auto e = std::make_unique<RdsExpanded>();
    Expansion out;
    // With no item text to expand the result stays empty, so a caller checks the size before it
    // reads items[0].
    if (!rdsExpandText(*src, local, *e, files)) return out;
    // The filler differs: PS items are padded with blanks, RadioText items with carriage returns,
    // at which the tests below cut the shown text.
    RdsItemList list(ps ? 8 : 64, ps ? ' ' : '\r');
    list.setItems(*e, ps ? 3.0f : 30.0f, src->staticText != 0, ps);
    for (int i = 0; i < list.count; ++i) {
        out.items.emplace_back(list.item(i), static_cast<size_t>(list.fieldLength));
        out.ids.push_back(list.ids[static_cast<size_t>(i)]);
        out.seconds.push_back(list.minSeconds[static_cast<size_t>(i)]);
        out.repeats.push_back(list.minRepeats[static_cast<size_t>(i)]);
    }
    out.timing.assign(e->timing.data(), static_cast<size_t>(e->timingLength));
    return out;
}

TEST(RdsMarkup, PsItemsSplitScrollAndCentre) {
    struct Case {
        const char* markup;
        std::vector<std::string> items;
        std::vector<int> ids;
    };
    // An odd spare blank goes to the right when centring: "ABC" leaves five, two before and three
    // after. A scroll gives one item per window, so the 11 letters of "NEWS AT TEN" make 11 - 8 +
    // 1 = 4, numbered from 1, where split items have id 0. '>' runs through the windows from the
    // last to the first. Two bars align left but still split at words; three bars also keep the
    // text whole. The "2s:" is timing and not shown, while an escaped colon is text.
    const Case cases[] = {
        {"ABC", {"  ABC   "}, {0}},
        {"RADIO ONE FM", {" RADIO  ", " ONE FM "}, {0, 0}},
        {"<NEWS AT TEN", {"NEWS AT ", "EWS AT T", "WS AT TE", "S AT TEN"}, {1, 2, 3, 4}},
        {">ABCDEFGHIJ", {"CDEFGHIJ", "BCDEFGHI", "ABCDEFGH"}, {1, 2, 3}},
        {"||ONE TWO", {"ONE     ", "TWO     "}, {0, 0}},
        {"|||ONE TWO", {"ONE TWO "}, {0}},
        {"2s:A\\:B", {"  A:B   "}, {0}},
    };
    for (const Case& c : cases) {
        const Expansion e = expand(c.markup, true);
        EXPECT_EQ(e.items, c.items) << c.markup;
        EXPECT_EQ(e.ids, c.ids) << c.markup;
    }
}

TEST(RdsMarkup, TimingAndItemsOfAText) {
    // A/B: two items in turn, each at least 3 s.
    auto src = std::make_unique<RdsMarkupSource>();
    std::strcpy(src->text.data(), "A/B");
    src->restart();
    auto e = std::make_unique<RdsExpanded>();
    RdsItemList list(8, ' ');
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        // The slash ends an item text, so the calls give A, then B, then false. Only restart()
        // leads back to A, which is why the third round needs it.
        if (!rdsExpandText(*src, nullptr, *e)) {
            src->restart();
            ASSERT_TRUE(rdsExpandText(*src, nullptr, *e));
        }
        list.setItems(*e, 3.0f, src->staticText != 0, true);
        ASSERT_EQ(list.count, 1);
        seen.emplace_back(list.item(0), 8);
        EXPECT_EQ(list.minSeconds[0], 3.0f);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"   A    ", "   B    ", "   A    "}));

    struct Case {
        const char* markup;
        std::vector<float> seconds;
        std::vector<int> repeats;
    };
    // Seconds and repeats exclude each other, and -1 marks the one not in use. The 11 letters A to
    // K make four windows: 1 is the first, 2..-2 the second and third, -1 the last. Windows that
    // no timing names get 2 repeats. The large numbers would wrap in 32 bits: 4294967297 is 2^32 +
    // 1 and would become 1, giving one repeat, or nine seconds to the first window.
    const Case cases[] = {
        {"ONE/TWO", {3.0f}, {-1}},  // not the whole text: default seconds
        {"ONE", {0.0f}, {-1}},      // static single item
        {"2s:TWO/", {2.0f}, {-1}},
        {"<1=1.5s,2..-2=2t,-1=4s:ABCDEFGHIJK/", {1.5f, -1.0f, -1.0f, 4.0f}, {-1, 2, 2, -1}},
        {"5t:<ABCDEFGHI/", {-1.0f, -1.0f}, {5, 5}},
        // Repeat counts beyond the int range are held at its top.
        {"4294967297t:<ABCDEFGHI/", {-1.0f, -1.0f}, {INT32_MAX, INT32_MAX}},
        {"99999999999999999999t:<ABCDEFGHI/", {-1.0f, -1.0f}, {INT32_MAX, INT32_MAX}},
        // Ranges beyond the run change nothing, however large their numbers.
        {"<5..=9s:ABCDEFGHIJK/", {-1.0f, -1.0f, -1.0f, -1.0f}, {2, 2, 2, 2}},
        {"<2147483647..=9s:ABCDEFGHIJK/", {-1.0f, -1.0f, -1.0f, -1.0f}, {2, 2, 2, 2}},
        {"<4294967297=9s:ABCDEFGHIJK/", {-1.0f, -1.0f, -1.0f, -1.0f}, {2, 2, 2, 2}},
        {"<..-99999999999=9s:ABCDEFGHIJK/", {-1.0f, -1.0f, -1.0f, -1.0f}, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        const Expansion x = expand(c.markup, true);
        EXPECT_EQ(x.seconds, c.seconds) << c.markup;
        EXPECT_EQ(x.repeats, c.repeats) << c.markup;
    }
}

TEST(RdsMarkup, TimeAndDateVariables) {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_mday = 3;
    // The month counts from 0, so 6 is July and shows as 07.
    t.tm_mon = 6;
    t.tm_year = 116;  // 2016
    struct Case {
        const char* markup;
        const char* text;
    };
    // A leading 0 in the width asks for zeros, otherwise blanks fill it: "\T02h" gives 09 and
    // "\T2h" a blank and 9. An unknown letter shows '-', a backslash at the very end is dropped,
    // and a file command without a mirror inserts nothing.
    const Case cases[] = {
        {"|||\\T02h\\:\\T02m", "09:05"},
        {"|||\\T02h:\\T02m", "05"},  // a plain colon moves 09 into the timing text
        {"|||\\T2h", " 9"},
        {"|||\\Dy", "2016"},
        {"|||\\D2y", "16"},
        {"|||\\D019y", "0000000000000002016"},
        {"|||\\T3u\\TA", "  9A"},
        {"|||\\Tq", "-"},
        {"|||\\Dd.\\D02m", "3.07"},
        {"|||x\\", "x"},
        {"|||\\F\"name\"y", "y"},
    };
    for (const Case& c : cases) {
        const Expansion e = expand(c.markup, false, &t);
        ASSERT_EQ(e.items.size(), 1u) << c.markup;
        const std::string shown = e.items[0].substr(0, e.items[0].find('\r'));
        EXPECT_EQ(shown, c.text) << c.markup;
    }
    // Without a local time every variable shows '-'.
    const Expansion none = expand("|||\\T02h", false, nullptr);
    EXPECT_EQ(none.items[0].substr(0, 1), "-");
    // 10^w would overflow 32 bits from w = 10.
    const Expansion wide = expand("|||\\D12y", false, &t);
    // Width 12 puts eight blanks before the four digits.
    EXPECT_EQ(wide.items[0].substr(0, 12), "        2016");
}

TEST(RdsMarkup, EmptyTextIsOneBlankAndLongTextsFitTheBuffers) {
    const Expansion blank = expand(" ", true);
    ASSERT_EQ(blank.items.size(), 1u);
    EXPECT_EQ(blank.items[0], "        ");
    // The longest item text scrolled one step at a time.
    const std::string longText = "<" + std::string(8190, 'x');
    const Expansion ps = expand(longText, true);
    EXPECT_EQ(ps.items.size(), 8190u - 8u + 1u);
    const Expansion rt = expand(longText, false);
    EXPECT_EQ(rt.items.size(), 8190u - 64u + 1u);
}

// Item text shown by a RadioText item (up to its first carriage return).
std::string shownText(const Expansion& e) {
    if (e.items.empty()) return "<none>";
    return e.items[0].substr(0, e.items[0].find('\r'));
}

// Fills the mirror's slots from the first one on, without bounds checks: the caller keeps the
// number of files and their sizes within the arrays. Names end at the zeros of the new mirror,
// while the bytes are counted by length.
std::unique_ptr<RdsFileMirror> mirrorOf(const std::vector<std::pair<std::string, std::string>>& files) {
    auto m = std::make_unique<RdsFileMirror>();
    size_t i = 0;
    for (const auto& [name, bytes] : files) {
        RdsFileText& t = m->texts[i++];
        std::memcpy(t.name.data(), name.data(), name.size());
        std::memcpy(t.bytes.data(), bytes.data(), bytes.size());
        t.length = static_cast<int32_t>(bytes.size());
    }
    return m;
}

TEST(RdsMarkup, FileCommandsInsertTheFilesText) {
    const auto files = mirrorOf({{"now", "on air: the\\x20news\n"},
                                 {"markup", "<\\R\"now\"A/B"},
                                 {"self", "x\\F\"self\"y"},
                                 {"tagged", "\\+arSOMEONE\\-"},
                                 {"empty", ""}});
    struct Case {
        const char* markup;
        const char* shown;
    };
    // The three bars keep the shown text whole and without leading blanks. Splicing "markup"
    // between 1 and 2 shows "1A": the '<' and the inner file command vanish, and the file's slash
    // ends the item before B.
    const Case cases[] = {
        // 'r' plain, 'R' in capitals; bytes below 32 dropped; no markup read.
        {"|||[\\r\"now\"]", "[on air: the\\x20news]"},
        {"|||[\\R\"now\"]", "[ON AIR: THE\\X20NEWS]"},
        {"|||[\\RD\"now\"]", "[ON AIR: THE\\X20NEWS]"},
        // 'f' splices the file into the markup: its items and commands count,
        // except file commands (one level).
        {"|||1\\f\"markup\"2", "1A"},
        {"|||1\\f\"self\"2", "1xy2"},
        {"|||\\F\"self\"", "XY"},
        // Unknown, empty, refused or unterminated names insert nothing.
        {"|||a\\F\"missing\"b", "ab"},
        {"|||a\\F\"empty\"b", "ab"},
        {"|||a\\F\"now", "a"},
        {"|||a\\Fxb", "ab"},  // no quote: the next character goes too
    };
    for (const Case& c : cases) {
        const Expansion e = expand(c.markup, false, nullptr, files.get());
        EXPECT_EQ(shownText(e), c.shown) << c.markup;
    }
    // The current-track command shows its message, cut to the field.
    const Expansion track = expand("|||a\\w\"any\"b", false, nullptr, files.get());
    const std::string message =
        "aERROR: CURRENT TRACK INFO IS NOT AVAILABLE IN THIS VERSION OF VELMOR BREVANTb";
    // The message has 78 characters with its a and b. The 64 that fit leave no carriage return in
    // the field, so shownText() returns all of it and the b is cut off.
    EXPECT_EQ(shownText(track), message.substr(0, 64));

    // A file spliced in with a longer rest keeps at most 8191 characters.
    const auto big = mirrorOf({{"big", std::string(8191, 'q')}});
    const Expansion cut = expand("|||\\f\"big\"" + std::string(100, 'z'), false, nullptr, big.get());
    ASSERT_EQ(cut.items.size(), 1u);
    EXPECT_EQ(cut.items[0], std::string(64, 'q'));
}

TEST(RdsMarkup, RtPlusTagsFillTheirSlots) {
    struct Tag {
        int type, start, length;
    };
    struct Case {
        const char* markup;
        const char* shown;
        std::vector<Tag> tags;
    };
    // Starts count from 0 in the shown text, without the commands: in "Artist - Title" the title
    // begins at 9. Tags are listed by type, as the loop below walks the slots, so type 1 comes
    // before type 4 although the artist stands first. Letters in either case name the same type.
    // With no tag open, "\-" copies its minus, hence "x-" after a refused type.
    const Case cases[] = {
        {"\\+arArtist\\- - \\+tiTitle\\-", "Artist - Title", {{1, 9, 5}, {4, 0, 6}}},
        {"\\+ARa\\-\\+WWb\\-", "ab", {{4, 0, 1}, {29, 1, 1}}},
        {"\\+07x\\+09y\\-", "x+09y", {{7, 0, 5}}},  // a plus while a tag is open
        {"\\+64x\\-", "x-", {}},                    // type above 63: no tag
        {"\\+qqx\\-", "x-", {}},
        {"a\\-b", "a-b", {}},
        {"\\+arx", "x", {}},  // never closed
        {"\\+a", "", {}},
    };
    for (const Case& c : cases) {
        auto src = std::make_unique<RdsMarkupSource>();
        src->rtMode = 1;
        std::strcpy(src->text.data(), c.markup);
        src->restart();
        auto e = std::make_unique<RdsExpanded>();
        ASSERT_TRUE(rdsExpandText(*src, nullptr, *e)) << c.markup;
        // The item text is read before RdsItemList pads it, so the slot positions apply to it
        // directly.
        EXPECT_EQ(std::string(e->item.data(), static_cast<size_t>(e->itemLength)), c.shown) << c.markup;
        std::vector<Tag> tags;
        for (int t = 0; t < kRdsRtPlusSlots; ++t) {
            const RdsRtPlusSlot& s = src->slots[static_cast<size_t>(t)];
            if (!s.active) continue;
            tags.push_back({t, s.start, s.length});
            EXPECT_EQ(s.changed, 1);
            EXPECT_EQ(
                std::string(s.tagged.data()),
                std::string(c.shown).substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length)));
        }
        ASSERT_EQ(tags.size(), c.tags.size()) << c.markup;
        for (size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(tags[i].type, c.tags[i].type) << c.markup;
            EXPECT_EQ(tags[i].start, c.tags[i].start) << c.markup;
            EXPECT_EQ(tags[i].length, c.tags[i].length) << c.markup;
        }
        EXPECT_EQ(src->rtPlusSlots() != nullptr, !c.tags.empty()) << c.markup;
    }

    // Outside RT mode the commands copy their character.
    const Expansion ps = expand("|||\\+ar\\-", false);
    EXPECT_EQ(shownText(ps), "+ar-");

    // The same tag again is not changed; a tag gone from the text is cleared
    // after one expansion without it.
    auto src = std::make_unique<RdsMarkupSource>();
    src->rtMode = 1;
    // Four item texts, one for each of the expansions below; the slots are kept between them.
    std::strcpy(src->text.data(), "\\+tiOne\\-/\\+tiOne\\-/plain/plain");
    src->restart();
    auto e = std::make_unique<RdsExpanded>();
    const RdsRtPlusSlot& title = src->slots[1];
    ASSERT_TRUE(rdsExpandText(*src, nullptr, *e));
    EXPECT_EQ(title.changed, 1);
    ASSERT_TRUE(rdsExpandText(*src, nullptr, *e));
    EXPECT_EQ(title.changed, 0);
    EXPECT_EQ(title.active, 1);
    ASSERT_TRUE(rdsExpandText(*src, nullptr, *e));
    // The first text without the tag only switches the slot off and start is still 0. The second
    // sets start and length to -1. rtPlusSlots() already returns null after the first.
    EXPECT_EQ(title.active, 0);
    EXPECT_EQ(title.start, 0);
    EXPECT_EQ(src->rtPlusSlots(), nullptr);
    ASSERT_TRUE(rdsExpandText(*src, nullptr, *e));
    EXPECT_EQ(title.start, -1);
    EXPECT_EQ(title.length, -1);
}

}  // namespace
}  // namespace brevant
