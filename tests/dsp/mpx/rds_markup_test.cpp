#include "dsp/mpx/rds_markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace brevant {
namespace {

struct Expansion {
    std::vector<std::string> items;
    std::vector<int> ids;
    std::vector<float> seconds;
    std::vector<int> repeats;
    std::string timing;
};

// The items of the first item text of `markup`.
Expansion expand(const std::string& markup, bool ps, const std::tm* local = nullptr) {
    auto src = std::make_unique<RdsMarkupSource>();
    std::memcpy(src->text.data(), markup.data(), markup.size());
    src->restart();
    auto e = std::make_unique<RdsExpanded>();
    Expansion out;
    if (!rdsExpandText(*src, local, *e)) return out;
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
    const Case cases[] = {
        {"ONE/TWO", {3.0f}, {-1}},  // not the whole text: default seconds
        {"ONE", {0.0f}, {-1}},      // static single item
        {"2s:TWO/", {2.0f}, {-1}},
        {"<1=1.5s,2..-2=2t,-1=4s:ABCDEFGHIJK/", {1.5f, -1.0f, -1.0f, 4.0f}, {-1, 2, 2, -1}},
        {"5t:<ABCDEFGHI/", {-1.0f, -1.0f}, {5, 5}},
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
    t.tm_mon = 6;
    t.tm_year = 116;  // 2016
    struct Case {
        const char* markup;
        const char* text;
    };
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

}  // namespace
}  // namespace brevant
