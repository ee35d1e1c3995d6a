/*
 * Checks how a text of IPv4 addresses and networks becomes an allow list, and which peers that
 * list then admits. Each table row is parsed afresh and tried with a peer that should get in and a
 * neighbour that should not, so both edges of a network are covered. One bad entry spoils the
 * whole text: the list is then malformed, holds no entries and admits nobody. Addresses are 32-bit
 * numbers with the first byte highest, and 0 in a table means that there is no peer to try.
 */
#include "platform/net/allow_list.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

// The first byte goes into the top eight bits, so a prefix length counts from the left of the
// written address: ip(127, 0, 0, 1) is 0x7F000001.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

struct ParseCase {
    const char* text;
    int entries;  // -1: malformed
    uint32_t admitted;
    uint32_t refused;
};

TEST(AllowList, ParsesStrictlyAndAdmitsByPrefix) {
    const ParseCase cases[] = {
        {"127.0.0.1/32", 1, ip(127, 0, 0, 1), ip(127, 0, 0, 2)},
        {"127.0.0.1", 1, ip(127, 0, 0, 1), ip(127, 0, 0, 2)},
        {"127.0.0.0/8", 1, ip(127, 0, 0, 2), ip(128, 0, 0, 1)},
        {"127.0.0.1 192.168/16", 2, ip(192, 168, 7, 9), ip(192, 169, 0, 1)},
        {"10.0.0.1,172.22.16/24", 2, ip(172, 22, 16, 200), ip(172, 22, 17, 1)},
        {"10.0.0.1;172.22.16.0/24", 2, ip(172, 22, 16, 1), ip(10, 0, 0, 2)},
        {" , ;127.0.0.1 ;, ", 1, ip(127, 0, 0, 1), ip(127, 0, 0, 3)},
        {"0.0.0.0/0", 1, ip(8, 8, 8, 8), 0},
        {"1.2.3.4/0", 1, ip(200, 1, 1, 1), 0},
        {"10.1.2.3/31", 1, ip(10, 1, 2, 2), ip(10, 1, 2, 4)},
        {"10.255.255.255/1", 1, ip(127, 1, 1, 1), ip(128, 0, 0, 0)},
        // Malformed: the whole list admits nobody.
        {"", 0, 0, ip(127, 0, 0, 1)},
        {"   ", 0, 0, ip(127, 0, 0, 1)},
        {"256.1.1.1", -1, 0, ip(0, 1, 1, 1)},
        {"127.0.0.1 1.2.3.300", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.1/33", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.1/", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.1/-1", -1, 0, ip(127, 0, 0, 1)},
        {"1.2.3.4.5 127.0.0.1", -1, 0, ip(127, 0, 0, 1)},
        {"127..0.1", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.", -1, 0, ip(127, 0, 0, 0)},
        {"localhost", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.1x", -1, 0, ip(127, 0, 0, 1)},
        {"12a7.0.0.1", -1, 0, ip(127, 0, 0, 1)},
        {"0127.0.0.1", -1, 0, ip(127, 0, 0, 1)},
        {"127.0.0.1/8/8", -1, 0, ip(127, 0, 0, 1)},
    };
    for (const ParseCase& c : cases) {
        const AllowList list = AllowList::parse(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(list.malformed(), c.entries < 0);
        // A text of blanks also has no entries but is not malformed, so the count alone cannot
        // tell the two apart.
        EXPECT_EQ(list.count(), c.entries < 0 ? 0 : c.entries);
        if (c.admitted != 0) {
            EXPECT_TRUE(list.admits(c.admitted));
        }
        if (c.refused != 0) {
            EXPECT_FALSE(list.admits(c.refused));
        }
    }
}

// Fewer than four numbers: without a prefix one address as inet_aton reads
// it, with one a network whose missing bytes are 0; any reading the writer
// may not have meant is refused with a text that names the entry.
TEST(AllowList, ShortFormsAreReadAsMeantOrRefusedByName) {
    struct Case {
        const char* text;
        uint32_t admitted;  // 0: the list is refused
        uint32_t refused;
        const char* entry;  // the entry a refusal names
    };
    const Case cases[] = {
        {"127.1", ip(127, 0, 0, 1), ip(127, 1, 0, 0), nullptr},
        {"10.1.2", ip(10, 1, 0, 2), ip(10, 1, 2, 0), nullptr},
        {"127.65535", ip(127, 0, 255, 255), ip(127, 255, 255, 0), nullptr},
        {"127.16777215", ip(127, 255, 255, 255), ip(127, 0, 0, 1), nullptr},
        {"10.1.65535", ip(10, 1, 255, 255), ip(10, 1, 0, 0), nullptr},
        {"192.168/16", ip(192, 168, 7, 9), ip(192, 0, 0, 168), nullptr},
        {"172.22.16/24", ip(172, 22, 16, 9), ip(172, 22, 0, 16), nullptr},
        {"10/8", ip(10, 9, 8, 7), ip(11, 0, 0, 0), nullptr},
        {"127.1/16", ip(127, 1, 2, 3), ip(127, 0, 0, 1), nullptr},
        {"0/0", ip(8, 8, 8, 8), 0, nullptr},
        {"127.1/32", 0, ip(127, 0, 0, 1), "127.1/32"},
        {"10.1/24", 0, ip(10, 1, 0, 1), "10.1/24"},
        {"10.1.2/32", 0, ip(10, 1, 2, 0), "10.1.2/32"},
        {"127.0.0.1 10", 0, ip(127, 0, 0, 1), "10"},
        {"127.16777216", 0, ip(127, 0, 0, 0), "127.16777216"},
        {"10.1.65536", 0, ip(10, 1, 0, 0), "10.1.65536"},
        {"10.1.256/24", 0, ip(10, 1, 0, 0), "10.1.256/24"},
        {"010.0.0.1", 0, ip(10, 0, 0, 1), "010.0.0.1"},
        {"127.0.0.01", 0, ip(127, 0, 0, 1), "127.0.0.01"},
        {"127.01", 0, ip(127, 0, 0, 1), "127.01"},
        {"127.0.0.1, 127.1/32;10.0.0.1", 0, ip(127, 0, 0, 1), "127.1/32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const AllowList list = AllowList::parse(c.text);
        EXPECT_EQ(list.malformed(), c.admitted == 0);
        if (c.admitted != 0) {
            EXPECT_TRUE(list.admits(c.admitted));
            EXPECT_EQ(list.fault(), "");
        }
        if (c.refused != 0) {
            EXPECT_FALSE(list.admits(c.refused));
        }
        if (c.entry != nullptr) {
            // A result of 0 from rfind at position 0 means that the text starts with this phrase.
            // The closing quote makes sure the whole entry is named, not merely one that begins
            // alike.
            EXPECT_EQ(list.fault().rfind("the entry \"" + std::string(c.entry) + "\" ", 0), 0u)
                << list.fault();
        }
    }
}

TEST(AllowList, TheDefaultAdmitsLoopbackOnly) {
    const AllowList list = AllowList::parse(kDefaultAllowList);
    EXPECT_TRUE(list.admits(ip(127, 0, 0, 1)));
    EXPECT_FALSE(list.admits(ip(127, 0, 0, 2)));
    EXPECT_FALSE(list.admits(ip(192, 168, 1, 1)));
    // A list that was never parsed admits nobody, not even loopback.
    EXPECT_FALSE(AllowList().admits(ip(127, 0, 0, 1)));
}

TEST(AllowList, HoldsAtMost256Entries) {
    std::string text;
    for (int i = 0; i < AllowList::kMaxEntries; ++i)
        text += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + " ";
    EXPECT_EQ(AllowList::parse(text).count(), AllowList::kMaxEntries);
    EXPECT_TRUE(AllowList::parse(text).admits(ip(10, 0, 0, 255)));
    // One more makes the whole list malformed: nothing is kept, nobody admitted.
    const AllowList over = AllowList::parse(text + "127.0.0.1");
    EXPECT_TRUE(over.malformed());
    EXPECT_EQ(over.count(), 0);
    EXPECT_FALSE(over.admits(ip(127, 0, 0, 1)));
    EXPECT_FALSE(over.admits(ip(10, 0, 0, 1)));
}

// Whether a list lets any peer outside 127.0.0.0/8 in; where one does, a
// peer outside that it admits.
TEST(AllowList, LoopbackOnlyWhenNoPeerOutside127IsAdmitted) {
    struct Case {
        const char* text;
        bool loopbackOnly;
        uint32_t outside;  // an admitted peer outside 127/8 (0: none)
    };
    // A list that admits nobody counts as loopback-only. The first byte 127 alone does not decide:
    // a /7 drops the lowest bit of that byte and so takes in 126 too, and a /0 takes in
    // everything.
    const Case cases[] = {
        {kDefaultAllowList, true, 0},
        {"127.0.0.0/8", true, 0},
        {"127.255.255.255 127.1/16", true, 0},
        {"", true, 0},
        {"127.0.0.1 bad", true, 0},  // malformed: nobody
        {"10.0.0.0/8", false, ip(10, 0, 0, 1)},
        {"127.0.0.1, 192.168.1.7", false, ip(192, 168, 1, 7)},
        {"127.0.0.0/7", false, ip(126, 255, 255, 255)},
        {"127.0.0.1/0", false, ip(8, 8, 8, 8)},
        {"0/0", false, ip(1, 2, 3, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const AllowList list = AllowList::parse(c.text);
        EXPECT_EQ(list.loopbackOnly(), c.loopbackOnly);
        if (c.outside != 0) {
            EXPECT_TRUE(list.admits(c.outside));
        }
    }
}

}  // namespace
}  // namespace brevant
