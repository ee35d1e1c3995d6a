/*
 * Drives the RDS scheduler bit by bit and checks what a receiver would see: the bits are packed
 * into 26-bit blocks, their checkwords recomputed by plain long division, and the decoded groups
 * compared with the values set. Most tests build a Fixture, set values through RdsData, draw
 * groups through the Decoder and take fields out of the 16-bit words by shift and mask. Group
 * counts stand for programme time, since a group is 104 bits at 1187.5 bits a second. Clocks with
 * a chosen time are put in through setClock before the first group that depends on them. Other
 * tests look at the stored and live copies of a value, at the process time zone and at allocations
 * while groups are fetched.
 */
#include "dsp/mpx/rds_scheduler.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mpx/rds_programme_clock.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

// Remainder of data x^10 divided by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1,
// by long division one bit at a time.
uint32_t crcDivide(uint32_t data) {
    // The shift makes room for the ten remainder bits. With data 1 the start value is 0x400; one
    // subtraction of 0x5B9 leaves 0x1B9, the checkword before its offset.
    uint32_t r = (data & 0xFFFFu) << 10;
    // Runs from the highest bit data can reach, 15 + 10 = 25, down to bit 10. The divisor's own
    // top bit is bit 10, so shifting it by bit - 10 clears the bit under test, and nothing above
    // bit 9 is left at the end.
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

// Indexed by a block's place in the group. The values differ, so a block read in the wrong place
// fails its check even when its bits arrived whole.
constexpr uint32_t kOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

// The four data words of one group, checkwords already removed. The second word holds the type in
// its top four bits and the version in the next: 0x2410 is type 2, version A.
struct Group {
    std::array<uint16_t, 4> block{};
    int type() const { return block[1] >> 12; }
    bool versionB() const { return (block[1] >> 11) & 1; }
};

// Reads the scheduler's bits and decodes whole groups by their syndromes;
// a block whose checkword fails marks the group bad.
struct Decoder {
    // Keeps a reference, so the scheduler must outlive the decoder. There is no search for block
    // boundaries: the first bit read must be the first of a group, and nothing else may take bits
    // from the scheduler between calls.
    explicit Decoder(RdsScheduler& s) : sched(s) {}
    // Consumes exactly 104 bits, four blocks of 26. A bad block fails the running test here,
    // whether or not the caller passes `ok`.
    Group next(bool* ok = nullptr) {
        Group g;
        bool good = true;
        for (int b = 0; b < 4; ++b) {
            uint32_t word = 0;
            // The first bit sent is the most significant: after 26 shifts it stands at bit 25,
            // leaving the data in bits 10 to 25 and the checkword in bits 0 to 9.
            for (int i = 0; i < 26; ++i) word = word << 1 | static_cast<uint32_t>(sched.nextBit() & 1);
            const uint32_t data = word >> 10;
            // The sender adds the offset to the remainder by exclusive or, so taking the computed
            // remainder out again must leave the offset of this block's place.
            if (((word & 0x3FFu) ^ crcDivide(data)) != kOffsets[b]) good = false;
            g.block[static_cast<size_t>(b)] = static_cast<uint16_t>(data);
        }
        if (ok) *ok = good;
        EXPECT_TRUE(good);
        return g;
    }
    std::vector<Group> groups(int n) {
        std::vector<Group> v;
        for (int i = 0; i < n; ++i) v.push_back(next());
        return v;
    }
    RdsScheduler& sched;
};

// A clock that starts at `start` (UTC seconds) in a zone `zone` seconds
// east of UTC and advances one group time per reading.
class TestClock : public RdsClock {
public:
    // The time is kept as a double so that steps below a second add up; a step of 0 makes a clock
    // that stands still.
    TestClock(int64_t start, int64_t zone, double step)
        : t(static_cast<double>(start)), zone(zone), step(step) {}
    // Hands out the present time first and steps afterwards, so the first reading is exactly
    // `start`.
    void now(std::tm& utc, std::tm& local) override {
        const std::time_t u = static_cast<std::time_t>(t);
        // The local fields come from shifted UTC seconds through gmtime_r, so the process's TZ
        // plays no part. They carry no zone of their own: the offset shows only as the difference
        // between the two sets of fields.
        const std::time_t l = static_cast<std::time_t>(t) + static_cast<std::time_t>(zone);
        gmtime_r(&u, &utc);
        gmtime_r(&l, &local);
        t += step;
    }
    // Open to the tests, which read it just before a group to know the time that group will be
    // given.
    double t;
    int64_t zone;
    double step;
};

// An RDS object with clock time and RadioText switched off, so that type 0 groups are what remains
// until a test turns something on. The last argument of the setters is noStore; setPs and
// setRadioText have sendNow before it.
struct Fixture {
    Fixture() : rds(std::make_unique<RdsData>()), decode(rds->scheduler()) {
        rds->clockTime = 0;
        rds->setRtEnabled(false, false);
    }
    // Must stay declared ahead of `decode`, whose initialiser takes the scheduler out of this
    // object; members are built in the order of declaration.
    std::unique_ptr<RdsData> rds;
    Decoder decode;
};

// Puts the PS name together from the type 0 groups. A later group overwrites an earlier one with
// the same segment, so over several cycles the last text wins, and a segment that was not seen
// stays as question marks.
std::string psOf(const std::vector<Group>& groups) {
    std::string ps(8, '?');
    for (const Group& g : groups) {
        if (g.type() != 0) continue;
        // The low two bits of the second block number the character pair: segment 2 fills
        // positions 4 and 5.
        const size_t seg = g.block[1] & 3u;
        ps[seg * 2] = static_cast<char>(g.block[3] >> 8);
        ps[seg * 2 + 1] = static_cast<char>(g.block[3] & 0xFF);
    }
    return ps;
}

// Goes through all 65,536 data words under the four offsets, 262,144 blocks. rdsCheckword returns
// the whole 26-bit block, data above and checkword below, not just the ten check bits.
TEST(RdsCheckword, EveryWordAndOffsetEqualsTheDivision) {
    for (uint32_t off : kOffsets)
        for (uint32_t d = 0; d < 65536; ++d)
            ASSERT_EQ(rdsCheckword(d, off), d << 10 | (crcDivide(d) ^ off)) << d << " " << off;
}

TEST(RdsScheduler, PsGroupsCarryPiFlagsAndTheText) {
    Fixture f;
    f.rds->setPi(0x1234, false);
    f.rds->setPty(10, false);
    f.rds->setTp(true, false);
    f.rds->setTa(false, false);
    f.rds->setMs(true, false);
    f.rds->setDiDynamicPty(true, false);
    f.rds->setDiCompressed(false, false);
    f.rds->setDiArtificialHead(true, false);
    f.rds->setDiStereo(false, false);
    f.rds->setPs("BREVANT1", false, false);
    // Forty groups are ten PS cycles of four segments, so the flags are looked at well past the
    // first cycle.
    const std::vector<Group> groups = f.decode.groups(40);
    for (const Group& g : groups) {
        EXPECT_EQ(g.block[0], 0x1234);
        ASSERT_EQ(g.type(), 0);
        EXPECT_FALSE(g.versionB());
        EXPECT_EQ((g.block[1] >> 10) & 1, 1);
        EXPECT_EQ((g.block[1] >> 5) & 31, 10);
        EXPECT_EQ((g.block[1] >> 3) & 1, 1);
        // The two bytes are 224 and 205, the same pair an empty list gives in the AF test below.
        EXPECT_EQ(g.block[2], 0xE0CD);  // no AF
        const int seg = g.block[1] & 3;
        // One flag goes out per segment, so the four of them take a full PS cycle to arrive.
        const int di = (g.block[1] >> 2) & 1;
        const int expectedDi[4] = {1, 0, 1, 0};  // dynamic PTY, compressed, artificial head, stereo
        EXPECT_EQ(di, expectedDi[seg]) << seg;
    }
    // The first group of a new scheduler carries segment 0; tests that cut the stream into fours
    // from its beginning rely on this.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(groups[static_cast<size_t>(i)].block[1] & 3, i % 4);
    EXPECT_EQ(psOf(groups), "BREVANT1");
}

// An unescaped slash divides a text into items shown in turn. The backslash must make it a plain
// character, or the name would come out as two shorter texts.
TEST(RdsScheduler, AnEscapedSlashStaysInOneItem) {
    Fixture f;
    f.rds->setPs("AC\\/DC FM", false, false);
    const std::vector<Group> groups = f.decode.groups(400);
    // Each cycle is decoded by itself, because psOf over the whole run would show just the last
    // one. The 400 groups last about 35 s, time enough for a second item to appear if the text had
    // been split.
    for (size_t i = 0; i + 4 <= groups.size(); i += 4)
        EXPECT_EQ(psOf({groups.begin() + static_cast<std::ptrdiff_t>(i),
                        groups.begin() + static_cast<std::ptrdiff_t>(i + 4)}),
                  "AC/DC FM")
            << i;
}

TEST(RdsScheduler, CharactersAreTranslatedToTheRdsSet) {
    struct Case {
        bool translate;
        const char* ps;
        uint8_t first, second;
    };
    // The literals are broken after the hex escapes because an escape takes in all hex digits that
    // follow: the C, D, E and F of the filler would otherwise become part of it. The dollar sign
    // has to move to 0xAB because 0x24 is where the currency sign goes.
    const Case cases[] = {
        {true, "ABCDEFGH", 'A', 'B'},
        {true, "$eCDEFGH", 0xAB, 'e'},
        {true,
         "\xE9\xDF"
         "CDEFGH",
         0x82, 0x8D},
        {true,
         "^\xA4"
         "CDEFGH",
         0x5E, 0x24},
        {false,
         "$\xE9"
         "CDEFGH",
         '$', 0xE9},
        {true,
         "\x8C\x01"
         "CDEFGH",
         0xE3, 0x01},
        // Where the RDS table puts the inverted exclamation mark, the degree
        // sign and the ordinal o, the eth, the ordinal a and the per mille
        // sign, Y and y acute.
        {true,
         "\xA1\xB0"
         "CDEFGH",
         0x8E, 0xBB},
        {true,
         "\xBA\xF0"
         "CDEFGH",
         0xB0, 0xEF},
        {true,
         "\xAA\x89"
         "CDEFGH",
         0xA0, 0xA3},
        {true,
         "\xDD\xFD"
         "CDEFGH",
         0xE5, 0xF5},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rds->charsetTranslation = c.translate ? 1 : 0;
        f.rds->setPs(c.ps, false, false);
        // The first group carries segment 0, so its last block holds the two characters under
        // test.
        const Group g = f.decode.next();
        EXPECT_EQ(g.block[3], c.first << 8 | c.second) << c.ps;
    }
}

TEST(RdsScheduler, AfListsGoOutAsSetOrFrequencyCodes) {
    struct Case {
        std::vector<int> options;
        std::vector<int> list;
    };
    // The first byte is 224 plus the number of entries in use. An option above 204 goes out as two
    // bytes, 250 and a code: 215 as 250, 1 and 349 as 250, 135. A zero option is left out and not
    // counted, so {204, 0, 87} starts with 226. A list with an odd number of bytes is filled up
    // with 205, since a group carries two.
    const Case cases[] = {
        {{}, {224, 205}},
        {{1, 210}, {226, 1, 250, 6}},
        {{230, 215, 349}, {227, 250, 16, 250, 1, 250, 135, 205}},
        {{204, 0, 87}, {226, 204, 87, 205}},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (size_t i = 0; i < c.options.size(); ++i)
            f.rds->setAf(static_cast<int32_t>(i), c.options[i], false);
        // RadioText and clock time are off, so these are all type 0 groups and their third block
        // is the AF pair. Twelve of them give 24 bytes, at least three rounds of the longest list.
        const std::vector<Group> groups = f.decode.groups(12);
        std::vector<int> sent;
        for (const Group& g : groups) {
            sent.push_back(g.block[2] >> 8);
            sent.push_back(g.block[2] & 0xFF);
        }
        // The index wraps at the list's length, which also checks that the list starts over
        // without a gap.
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i], c.list[i % c.list.size()]) << i << " of list " << c.list[0];
    }
}

TEST(RdsScheduler, RadioTextSlotsThinOutAsThePsSettles) {
    Fixture f;
    f.rds->setRtEnabled(true, false);
    f.rds->setPs("STATION", false, false);
    f.rds->setRadioText("Now playing", false, false);
    // Returns the distances between RadioText groups. `last` starts at -1, so a first one at index
    // 7 counts as 8. Each call starts counting afresh, so its first distance runs from the call
    // and not from the RadioText group before it.
    auto gaps = [&](int groups) {
        std::vector<int> g;
        int last = -1;
        for (int i = 0; i < groups; ++i) {
            const Group gr = f.decode.next();
            if (gr.type() == 2) {
                g.push_back(i - last);
                last = i;
            }
        }
        return g;
    };
    // Walks through the distances once, in order: the 8s, the 4s, then 2s to the end. An ASSERT in
    // here leaves the lambda, not the test.
    auto checkShape = [](const std::vector<int>& g) {
        // 8 for three PS cycles, 4 for three more, then 2.
        size_t i = 0;
        // The counts have limits rather than exact values because the spacing changes at PS
        // cycles, which need not fall together with RadioText slots.
        int eights = 0, fours = 0;
        while (i < g.size() && g[i] == 8) ++i, ++eights;
        // One slot may straddle the change from 8 to 4 and come out in between; a second such
        // distance would make the checks below fail.
        if (i < g.size() && g[i] > 4 && g[i] < 8) ++i;  // the slot where the spacing changes
        while (i < g.size() && g[i] == 4) ++i, ++fours;
        // The same for the change from 4 to 2, where 3 is the one distance in between.
        if (i < g.size() && g[i] == 3) ++i;
        EXPECT_GE(eights, 1);
        EXPECT_LE(eights, 3);
        EXPECT_GE(fours, 2);
        EXPECT_LE(fours, 5);
        // Without this an all-8s-and-4s run would pass, the loop after it having nothing to check.
        ASSERT_LT(i, g.size());
        for (; i < g.size(); ++i) EXPECT_EQ(g[i], 2) << i;
    };
    checkShape(gaps(200));
    // With sendNow the new name goes on air at the next cycle, so the return to wide spacing falls
    // early in the 200 groups that follow.
    f.rds->setPs("NEWNAME", true, false);
    std::vector<int> after = gaps(200);
    // The slot in progress may close at any spacing; the change restarts the 8s.
    ASSERT_GT(after.size(), 3u);
    // This distance began at the call. The 2s dropped after it belong to the old name, before the
    // change took hold.
    after.erase(after.begin());
    while (!after.empty() && after.front() == 2) after.erase(after.begin());
    checkShape(after);
}

// A RadioText group carries four characters; its second block has the segment in the low four bits
// and the A/B flag in bit 4. The flag must turn over with a new text and stay put while the same
// text repeats.
TEST(RdsScheduler, RadioTextSegmentsAndTheAbFlag) {
    Fixture f;
    f.rds->setRtEnabled(true, false);
    f.rds->setRadioText("Hello\rthere", false, false);
    std::vector<Group> rt;
    // Collects three full rounds of 16 segments, however many PS groups lie between them.
    while (rt.size() < 48) {
        const Group g = f.decode.next();
        EXPECT_TRUE(g.type() == 0 || g.type() == 2) << g.type();
        if (g.type() == 2) rt.push_back(g);
    }
    for (size_t i = 0; i < rt.size(); ++i) EXPECT_EQ(rt[i].block[1] & 15, static_cast<int>(i % 16));
    // Segment 0 is "Hell" and segment 1 "o th", so the carriage return at position 5 falls in the
    // low byte of segment 1's third block.
    EXPECT_EQ(rt[0].block[2], 'H' << 8 | 'e');
    EXPECT_EQ(rt[1].block[2], 'o' << 8 | ' ');  // carriage return sent as a blank
    EXPECT_EQ(rt[1].block[3], 't' << 8 | 'h');
    // The text has 11 characters; the rest of the 64 is filled with blanks.
    EXPECT_EQ(rt[15].block[3], ' ' << 8 | ' ');
    // The starting value is taken as found, since what matters is the change and not which of the
    // two comes first.
    const int flag = (rt[0].block[1] >> 4) & 1;
    for (const Group& g : rt) EXPECT_EQ((g.block[1] >> 4) & 1, flag);

    f.rds->setRadioText("Other", true, false);
    std::vector<Group> next;
    // Two rounds of 16 are enough to hold the rest of the old round and the start of the new text.
    while (next.size() < 32) {
        const Group g = f.decode.next();
        if (g.type() == 2) next.push_back(g);
    }
    // Looks for the new text's first two characters. The groups before this one are the tail of
    // the old text and must still carry the old flag.
    size_t first = 0;
    while (first < next.size() && next[first].block[2] != ('O' << 8 | 't')) ++first;
    ASSERT_LT(first, next.size());
    // A new text starts at segment 0 and never in the middle of a round, so a receiver does not
    // mix the two.
    EXPECT_EQ(next[first].block[1] & 15, 0);
    for (size_t i = 0; i < first; ++i) EXPECT_EQ((next[i].block[1] >> 4) & 1, flag);
    for (size_t i = first; i < next.size(); ++i) EXPECT_EQ((next[i].block[1] >> 4) & 1, 1 - flag) << i;
}

TEST(RdsScheduler, PsChangeWaitsForItsItemOrGoesAtTheCycleWithSendNow) {
    for (bool now : {false, true}) {
        Fixture f;
        f.rds->setPs("AAAAAAAA/CCCCCCCC", false, false);
        // Six groups are one full cycle and two segments of the next, which leaves two segments to
        // go.
        f.decode.groups(6);  // mid-cycle of the first item
        f.rds->setPs("BBBBBBBB", now, false);
        int firstB = -1;
        for (int i = 0; i < 100 && firstB < 0; ++i) {
            const Group g = f.decode.next();
            // All four segments of the new name hold the same pair, so the first match is the
            // moment of change, and the segment check below proves it was at a cycle's start.
            if (g.block[3] == ('B' << 8 | 'B')) {
                firstB = i;
                EXPECT_EQ(g.block[1] & 3, 0);
            }
        }
        if (now) {
            // Indexes 0 and 1 finish the old name; the new one starts at index 2.
            EXPECT_EQ(firstB, 2);  // the two segments left of the cycle, then the new text
        } else {
            // After both items of the text, each shown for at least 3 s
            // (34.25 groups) and to the end of its cycle.
            EXPECT_GE(firstB + 6, 69);
            // Adding 6 counts from the first group. 34.25 groups round up to nine cycles, 36
            // groups, for one item and 72 for both, which lies between the limits.
            EXPECT_LE(firstB + 6, 76);
        }
    }
}

TEST(RdsScheduler, ModifiedJulianDayMatchesTheCalendar) {
    using namespace std::chrono;
    // Day 0 of the modified Julian count, so the difference in days from here is the number
    // wanted.
    const sys_days epoch = year{1858} / November / 17;
    struct Case {
        int y, m, d;
        int mjd;
    };
    // A zero in the last column means no fixed number, and that row is compared with the calendar
    // library alone: 2023-03-01 comes to 60004, 365 days before 2024-02-29.
    const Case cases[] = {{2000, 1, 1, 51544}, {2024, 2, 29, 60369}, {2099, 12, 31, 88068}, {2023, 3, 1, 0}};
    for (const Case& c : cases) {
        const sys_days day = year{c.y} / month{static_cast<unsigned>(c.m)} / c.d;
        const int expected = static_cast<int>((day - epoch).count());
        if (c.mjd) {
            EXPECT_EQ(expected, c.mjd);
        }
        EXPECT_EQ(rdsMjd(c.y, c.m, c.d), expected) << c.y << "-" << c.m << "-" << c.d;
    }
}

// The group carries UTC and the zone apart, the zone as a count of half hours with its own sign
// bit: 19800 s is 11, and -18000 s is 10 with the sign set.
TEST(RdsScheduler, ClockTimeGroupCarriesUtcAndTheZoneOffset) {
    struct Case {
        int64_t zone;
        int halfHours;
        int sign;
        const char* tail;
    };
    const Case cases[] = {{3600, 2, 0, "+ 01:00"},
                          {19800, 11, 0, "+ 05:30"},
                          {-18000, 10, 1, "- 05:00"},
                          {32400, 18, 0, "+ 09:00"},
                          {0, 0, 0, "+ 00:00"}};
    // 2024-02-29 23:42:00 UTC
    const int64_t start = 1709250120;
    for (const Case& c : cases) {
        Fixture f;
        f.rds->clockTime = 1;
        // The step of 0 holds the clock at 23:42:00 for all 30 groups. That one clock group is
        // expected shows that the scheduler sends it once a minute and not at every reading that
        // falls in second 0.
        TestClock clock(start, c.zone, 0.0);
        f.rds->scheduler().setClock(&clock);
        const std::vector<Group> groups = f.decode.groups(30);
        int clockGroups = 0;
        for (const Group& g : groups) {
            if (g.type() != 4) continue;
            ++clockGroups;
            // The day number has 17 bits, the top two in the second block and 15 in the third:
            // 60369 is 1 × 32768 + 27601.
            const uint32_t mjd = static_cast<uint32_t>(g.block[1] & 3) << 15 | g.block[2] >> 1;
            // Stays the UTC day for eastern zones too, where it is already 1 March by local time.
            EXPECT_EQ(mjd, 60369u);
            // The hour's five bits are split 1 and 4 across two blocks: 23 is a 1 and then 7.
            const int hour = (g.block[2] & 1) << 4 | g.block[3] >> 12;
            EXPECT_EQ(hour, 23);
            EXPECT_EQ((g.block[3] >> 6) & 63, 42);
            EXPECT_EQ((g.block[3] >> 5) & 1, c.sign);
            EXPECT_EQ(g.block[3] & 31, c.halfHours);
        }
        EXPECT_EQ(clockGroups, 1) << c.zone;
        const std::string text = f.rds->scheduler().clockText();
        // The readable text also gives UTC with the offset behind it, not local time.
        EXPECT_EQ(text, std::string("2024/02/29  23:42 ") + c.tail);
    }
}

TEST(RdsScheduler, OneClockGroupPerMinuteInSecondZero) {
    for (bool on : {false, true}) {
        Fixture f;
        f.rds->clockTime = on ? 1 : 0;
        // 20 s before a minute; one reading per group.
        TestClock clock(1709250100, 0, 104.0 / 1187.5);
        f.rds->scheduler().setClock(&clock);
        int clockGroups = 0;
        // 2169 groups. The minutes turn at 20, 80 and 140 s, and the next at 200 s lies past the
        // end, hence three clock groups.
        const int groups = static_cast<int>(190.0 / (104.0 / 1187.5));  // 3 minutes 10 s
        for (int i = 0; i < groups; ++i) {
            // Must be read before the group is drawn, because the reading inside the scheduler
            // moves the clock on.
            const double readAt = clock.t;
            const Group g = f.decode.next();
            if (g.type() == 4) {
                ++clockGroups;
                const int64_t second = static_cast<int64_t>(readAt) % 60;
                EXPECT_EQ(second, 0);
                EXPECT_EQ(static_cast<int64_t>((g.block[3] >> 6) & 63),
                          (static_cast<int64_t>(readAt) / 60) % 60);
            }
        }
        EXPECT_EQ(clockGroups, on ? 3 : 0);
    }
}

// A longer text is cut, not refused. The live copy keeps its closing zero at index 8191, right
// after the last character kept.
TEST(RdsData, TextsKeepAtMost8191Characters) {
    auto rds = std::make_unique<RdsData>();
    const std::string longText(9000, 'x');
    rds->setPs(longText.c_str(), false, false);
    rds->setRadioText(longText.c_str(), false, false);
    EXPECT_EQ(rds->getPs().size(), 8191u);
    EXPECT_EQ(rds->getRadioText().size(), 8191u);
    const RdsData::Text live = rds->livePs().load().text;
    EXPECT_EQ(live[8190], 'x');
    EXPECT_EQ(live[8191], '\0');
}

// A value has two copies: the live one that goes on air and the stored mirror that the getters
// return. With noStore the first changes and the second keeps the earlier text.
TEST(RdsData, NoStoreSendsTheTextButKeepsTheMirror) {
    struct Case {
        bool ps;
        bool noStore;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        auto rds = std::make_unique<RdsData>();
        rds->clockTime = 0;
        rds->setRtEnabled(true, false);
        auto set = [&](const char* t, bool noStore) {
            if (c.ps)
                rds->setPs(t, false, noStore);
            else
                rds->setRadioText(t, false, noStore);
        };
        set("STOREDPS", false);
        set("LIVETEXT", c.noStore);
        EXPECT_EQ(c.ps ? rds->getPs() : rds->getRadioText(), c.noStore ? "STOREDPS" : "LIVETEXT");
        const RdsData::Text live = (c.ps ? rds->livePs() : rds->liveRadioText()).load().text;
        EXPECT_STREQ(live.data(), "LIVETEXT");
        Decoder d(rds->scheduler());
        std::vector<Group> groups = d.groups(64);
        bool sawLive = false;
        // Looks at segment 0, where a PS group has its characters in the fourth block and a
        // RadioText group its first two in the third.
        for (const Group& g : groups)
            if (g.type() == (c.ps ? 0 : 2) && (g.block[1] & (c.ps ? 3 : 15)) == 0)
                sawLive = sawLive || (c.ps ? g.block[3] == ('L' << 8 | 'I') : g.block[2] == ('L' << 8 | 'I'));
        EXPECT_TRUE(sawLive) << c.ps << c.noStore;
    }
}

TEST(RdsData, EverySetterWritesTheLiveValueAndTheMirrorUnlessNoStore) {
    using R = RdsData;
    // Lambdas without captures turn into these plain function pointers, so a row carries its own
    // setter and readers. `before` is what the mirror of a new object holds, so the table pins
    // defaults as well, 0xFFFF for the pi row.
    struct Case {
        const char* name;
        void (*set)(R&, bool noStore);
        int (*mirror)(const R&);
        int (*live)(const R&);
        int before, after;
    };
    const Case cases[] = {
        {"rt", [](R& r, bool n) { r.setRtEnabled(true, n); }, [](const R& r) { return int{r.rtEnabled}; },
         [](const R& r) { return int{r.live.rtOn}; }, 0, 1},
        {"pi", [](R& r, bool n) { r.setPi(0xC0DE, n); }, [](const R& r) { return int{r.pi}; },
         [](const R& r) { return int{r.live.pi}; }, 0xFFFF, 0xC0DE},
        {"pty", [](R& r, bool n) { r.setPty(9, n); }, [](const R& r) { return int{r.pty}; },
         [](const R& r) { return int{r.live.pty}; }, 0, 9},
        {"tp", [](R& r, bool n) { r.setTp(true, n); }, [](const R& r) { return int{r.tp}; },
         [](const R& r) { return int{r.live.tp}; }, 0, 1},
        {"ta", [](R& r, bool n) { r.setTa(true, n); }, [](const R& r) { return int{r.ta}; },
         [](const R& r) { return int{r.live.ta}; }, 0, 1},
        {"ms", [](R& r, bool n) { r.setMs(false, n); }, [](const R& r) { return int{r.music}; },
         [](const R& r) { return int{r.live.ms}; }, 1, 0},
        {"d0", [](R& r, bool n) { r.setDiStereo(false, !n); }, [](const R& r) { return int{r.diStereo}; },
         [](const R& r) { return int{r.diStereoSent}; }, 1, 0},
        {"d1", [](R& r, bool n) { r.setDiArtificialHead(true, n); },
         [](const R& r) { return int{r.artificialHead}; },
         [](const R& r) { return int{r.live.artificialHead}; }, 0, 1},
        {"d2", [](R& r, bool n) { r.setDiCompressed(true, n); }, [](const R& r) { return int{r.compressed}; },
         [](const R& r) { return int{r.live.compressed}; }, 0, 1},
        {"d3", [](R& r, bool n) { r.setDiDynamicPty(true, n); }, [](const R& r) { return int{r.dynamicPty}; },
         [](const R& r) { return int{r.live.dynamicPty}; }, 0, 1},
        {"af", [](R& r, bool n) { r.setAf(24, 230, n); }, [](const R& r) { return int{r.getAf(24)}; },
         [](const R& r) { return int{r.live.af[24]}; }, 0, 230},
    };
    for (const Case& c : cases) {
        for (bool noStore : {false, true}) {
            auto rds = std::make_unique<RdsData>();
            c.set(*rds, noStore);
            EXPECT_EQ(c.live(*rds), c.after) << c.name << noStore;
            EXPECT_EQ(c.mirror(*rds), noStore ? c.before : c.after) << c.name << noStore;
            // Reloading copies the mirror over the live value, which ends a setting made with
            // noStore.
            rds->reloadFromSettings();
            EXPECT_EQ(c.live(*rds), c.mirror(*rds)) << c.name << noStore;
        }
    }
    auto rds = std::make_unique<RdsData>();
    // The list has 25 places, 0 to 24. An index outside them is ignored, and the loop below makes
    // sure that no neighbouring place was written instead.
    rds->setAf(25, 100, false);
    rds->setAf(-1, 100, false);
    EXPECT_EQ(rds->getAf(25), 0);
    for (int n = 0; n < 25; ++n) EXPECT_EQ(rds->live.af[n].load(), 0);
}

TEST(RdsData, ReloadPutsTheStoredPsBackOnAir) {
    Fixture f;
    f.rds->setPs("STORED", false, false);
    // On air at once but not stored, so getPs goes on returning the earlier name.
    f.rds->setPs("ABC", true, true);
    EXPECT_EQ(f.rds->getPs(), "STORED");
    std::vector<Group> g = f.decode.groups(4);
    // Of the five spare places two go in front and three behind.
    EXPECT_EQ(psOf(g), "  ABC   ");  // a short static PS is centred
    f.rds->reloadFromSettings();
    // Without sendNow the stored text returns at a later cycle.
    g = f.decode.groups(44);
    // Keeps the last full cycle, as the first 40 groups may still show the old name. ABC must stay
    // for 36 groups counted from its start, and 4 of those have gone already.
    g.erase(g.begin(), g.end() - 4);
    EXPECT_EQ(psOf(g), " STORED ");
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// The fields of a 12A RT+ group.
struct RtPlusGroup {
    // The two-element arrays follow the two tag slots of the group. A length is held as sent, one
    // less than the number of characters.
    int toggle, running;
    int type[2], start[2], length[2];
};

// The 37 bits of tag data run on across block borders: type 4 has 0 in the low three bits of the
// second block and 4 in the top three of the third. The second slot's length has five bits against
// the first's six, so it reaches 31 at most.
RtPlusGroup rtPlusOf(const Group& g) {
    RtPlusGroup r{};
    const uint32_t b = g.block[1], c = g.block[2], d = g.block[3];
    r.toggle = (b >> 4) & 1;
    r.running = (b >> 3) & 1;
    r.type[0] = static_cast<int>((b & 7) << 3 | c >> 13);
    r.start[0] = static_cast<int>((c >> 7) & 63);
    r.length[0] = static_cast<int>((c >> 1) & 63);
    r.type[1] = static_cast<int>((c & 1) << 5 | d >> 11);
    r.start[1] = static_cast<int>((d >> 5) & 63);
    r.length[1] = static_cast<int>(d & 31);
    return r;
}

// The RadioText groups (types 2, 3 and 12) of the next `n` groups.
std::vector<Group> radioTextGroups(Decoder& decode, int n) {
    std::vector<Group> v;
    // Drops type 0 and keeps whatever else comes, so clock time has to be off or type 4 groups
    // would be mixed in.
    for (const Group& g : decode.groups(n))
        if (g.type() != 0) v.push_back(g);
    return v;
}

TEST(RdsScheduler, RtPlusTagsAreAnnouncedAndSentBeforeTheText) {
    struct Case {
        const char* text;
        // The toggle given in the rows is not compared in this test; the toggle test further down
        // deals with it.
        RtPlusGroup tags;
    };
    const std::string long40(40, 'l');
    // On air this reads as "A", a blank and 40 letters, so the tags start at 0 and 2. The longer
    // one needs the field value 39, which does not fit the second slot's five bits, so it must go
    // in the first. The string must outlive `cases`, which holds a pointer into it.
    const std::string swapped = "\\+tiA\\- \\+ar" + long40 + "\\-";
    const Case cases[] = {
        // Title and artist in slot order; length fields one less.
        {"\\+arArtist\\- - \\+tiTitle\\-", {1, 1, {1, 4}, {9, 0}, {4, 5}}},
        // A tag of length 1 has the field 0; a second tag of 40 longer than
        // the first changes places with it.
        {swapped.c_str(), {1, 1, {4, 1}, {2, 0}, {39, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        f.rds->setPty(5, false);
        f.rds->setRtEnabled(true, false);
        f.rds->setRadioText(c.text, false, false);
        const std::vector<Group> rt = radioTextGroups(f.decode, 8 * 40);
        ASSERT_GE(rt.size(), 36u);
        // 3A, 12A, then the 16 segments, each cycle.
        size_t first = 0;
        while (first < rt.size() && rt[first].type() != 3) ++first;
        // Two full cycles of 18 groups must lie after the first 3A, since the loop below indexes
        // them without a further check.
        ASSERT_LT(first + 36, rt.size());
        for (size_t cycle = 0; cycle < 2; ++cycle) {
            const size_t at = first + cycle * 18;
            const Group& a = rt[at];
            EXPECT_EQ(a.type(), 3);
            EXPECT_FALSE(a.versionB());
            // The five bits are the type and the version of the group that carries the tags: 12 ×
            // 2 + 0 = 24.
            EXPECT_EQ(a.block[1] & 0x1F, 0x18);  // carried in 12A
            EXPECT_EQ((a.block[1] >> 5) & 31, 5);
            EXPECT_EQ(a.block[2], 0);
            EXPECT_EQ(a.block[3], 0x4BD7);
            const Group& t = rt[at + 1];
            // Stops the test here, because the fields of any other type would be read as tags.
            ASSERT_EQ(t.type(), 12);
            EXPECT_FALSE(t.versionB());
            const RtPlusGroup got = rtPlusOf(t);
            EXPECT_EQ(got.running, c.tags.running);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(got.type[i], c.tags.type[i]) << i;
                EXPECT_EQ(got.start[i], c.tags.start[i]) << i;
                EXPECT_EQ(got.length[i], c.tags.length[i]) << i;
            }
            for (int s = 0; s < 16; ++s) {
                ASSERT_EQ(rt[at + 2 + static_cast<size_t>(s)].type(), 2);
                EXPECT_EQ(rt[at + 2 + static_cast<size_t>(s)].block[1] & 15, s);
            }
        }
        // The first item shows Artist - Title on air.
        std::string shown;
        // Segments 0 to 3 give 16 characters. The text has 14, and the blanks behind it are cut
        // off before the comparison.
        for (int s = 0; s < 4; ++s)
            for (int k = 2; k < 4; ++k) {
                const uint16_t w = rt[first + 2 + static_cast<size_t>(s)].block[static_cast<size_t>(k)];
                shown += static_cast<char>(w >> 8);
                shown += static_cast<char>(w & 0xFF);
            }
        // Picks the row whose first tag is of type 1, the one with the "Artist - Title" text.
        if (c.tags.type[0] == 1) {
            EXPECT_EQ(shown.substr(0, 14), "Artist - Title");
        }
    }
}

TEST(RdsScheduler, RtPlusStaysAnnouncedWithNoTagsLeft) {
    Fixture f;
    f.rds->setRtEnabled(true, false);
    f.rds->setRadioText("\\+tiSong\\-", false, false);
    // The groups are thrown away; the call is there to get the tagged text on air before it is
    // replaced.
    radioTextGroups(f.decode, 8 * 20);
    f.rds->setRadioText("plain", true, false);
    // Once the plain text is on air its cycles still carry 3A and an empty 12A.
    const std::vector<Group> rt = radioTextGroups(f.decode, 8 * 60);
    // The first group with "pl" is segment 0 of the plain text. Looking for a 3A group from here
    // on makes sure that it belongs to a cycle of that text and not to the tagged one.
    size_t plain = 0;
    while (plain < rt.size() && !(rt[plain].type() == 2 && rt[plain].block[2] == ('p' << 8 | 'l'))) ++plain;
    ASSERT_LT(plain + 20, rt.size());
    size_t next3A = plain;
    while (next3A < rt.size() && rt[next3A].type() != 3) ++next3A;
    ASSERT_LT(next3A + 1, rt.size());
    ASSERT_EQ(rt[next3A + 1].type(), 12);
    const RtPlusGroup none = rtPlusOf(rt[next3A + 1]);
    EXPECT_EQ(none.running, 0);
    EXPECT_EQ(none.toggle, 0);
    // The starts and the lengths lie within these two blocks, so an empty group has them all at
    // zero.
    EXPECT_EQ(rt[next3A + 1].block[2], 0);
    EXPECT_EQ(rt[next3A + 1].block[3], 0);
}

// The 12A groups of the RadioText cycles with the item they came before:
// the text of segment 1 (characters 4-7) that follows each.
std::vector<std::pair<RtPlusGroup, std::string>> rtPlusItems(const std::vector<Group>& rt) {
    std::vector<std::pair<RtPlusGroup, std::string>> v;
    for (size_t i = 0; i < rt.size(); ++i) {
        if (rt[i].type() != 12) continue;
        // Stops at the next 12A group, so a text is not matched to the tags of another cycle. A
        // 12A at the end of the run with no segment 1 behind it is left out of the result.
        for (size_t k = i + 1; k < rt.size() && rt[k].type() != 12; ++k) {
            // Segment 1 is the one that tells the items apart: "Artist A" and "Artist B" both
            // begin with "Arti", and then come "st A" and "st B".
            if (rt[k].type() != 2 || (rt[k].block[1] & 15) != 1) continue;
            std::string text;
            for (const uint16_t w : {rt[k].block[2], rt[k].block[3]}) {
                text += static_cast<char>(w >> 8);
                text += static_cast<char>(w & 0xFF);
            }
            v.emplace_back(rtPlusOf(rt[i]), text);
            break;
        }
    }
    return v;
}

TEST(RdsScheduler, RtPlusToggleChangesOnlyWithTheItem) {
    // Two items in turn: the toggle changes at each new item and keeps its
    // value through the cycles of one item.
    {
        Fixture f;
        f.rds->setRtEnabled(true, false);
        f.rds->setRadioText("\\+arArtist A\\- - \\+tiTitle A\\-/\\+arArtist B\\- - \\+tiTitle B\\-", false,
                            false);
        const auto items = rtPlusItems(radioTextGroups(f.decode, 4000));
        ASSERT_GE(items.size(), 30u);
        int changes = 0;
        for (size_t i = 1; i < items.size(); ++i) {
            const bool newItem = items[i].second != items[i - 1].second;
            changes += newItem ? 1 : 0;
            // Tests both directions at once: a change without a new item fails, and so does a new
            // item without a change.
            EXPECT_EQ(items[i].first.toggle != items[i - 1].first.toggle, newItem)
                << i << " " << items[i - 1].second << " -> " << items[i].second;
            EXPECT_EQ(items[i].first.running, 1);
        }
        // Guards against a run in which the items never changed and the comparison above had shown
        // nothing.
        EXPECT_GE(changes, 3);
    }
    // One item: the toggle stays as it was first sent.
    {
        Fixture f;
        f.rds->setRtEnabled(true, false);
        f.rds->setRadioText("\\+arArtist\\- - \\+tiTitle\\-", false, false);
        const auto items = rtPlusItems(radioTextGroups(f.decode, 1500));
        ASSERT_GE(items.size(), 10u);
        for (const auto& item : items) EXPECT_EQ(item.first.toggle, items[0].first.toggle);
    }
}

TEST(RdsScheduler, RtPlusTagsBeyondTheTextOnAirAreNotSent) {
    struct Case {
        const char* text;
        int running, start, length;
    };
    // In the first row 66 characters come before the tag, past the last place on air, 63. In the
    // second the tag starts at 52, which leaves 64 - 52 = 12 characters, sent as 11.
    const Case cases[] = {
        // Starts after the 64 characters on air.
        {"Now playing on Radio Example, the best music in the whole region\\: \\+tiSong Name\\-", 0, 0, 0},
        // Starts inside and runs past them: cut at the 64th character.
        {"Now playing on Radio Example, the best music in the \\+tiwhole region and more\\-", 1, 52, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        f.rds->setRtEnabled(true, false);
        f.rds->setRadioText(c.text, false, false);
        const auto items = rtPlusItems(radioTextGroups(f.decode, 400));
        ASSERT_GE(items.size(), 2u);
        // The last cycle is taken, when the text has been on air for some time. The first row
        // still has 12A groups, but empty ones.
        const RtPlusGroup& g = items.back().first;
        EXPECT_EQ(g.running, c.running);
        EXPECT_EQ(g.start[0], c.start);
        EXPECT_EQ(g.length[0], c.length);
    }
}

// Counts its readings; the time stands at `start`.
class CountingClock : public RdsClock {
public:
    explicit CountingClock(int64_t start) : t(start) {}
    // Gives the same fields for UTC and local time, which makes the offset zero.
    void now(std::tm& utc, std::tm& local) override {
        ++readings;
        const std::time_t u = static_cast<std::time_t>(t);
        gmtime_r(&u, &utc);
        gmtime_r(&u, &local);
    }
    int64_t t;
    int readings = 0;
};

TEST(RdsScheduler, TheClockIsReadOnlyWhenSomethingShowsIt) {
    struct Case {
        bool clockTime;
        const char* ps;
        bool read;
    };
    const Case cases[] = {{false, "PLAIN", false}, {false, "\\T02h\\:\\T02m", true}, {true, "PLAIN", true}};
    for (const Case& c : cases) {
        Fixture f;
        f.rds->clockTime = c.clockTime ? 1 : 0;
        // Away from second 0 no clock group is due, so readings in the clock-time row come from
        // the scheduler looking whether one is.
        CountingClock clock(1709250120 + 7);  // second 7: no clock-time group
        f.rds->scheduler().setClock(&clock);
        f.rds->setPs(c.ps, false, false);
        const std::vector<Group> groups = f.decode.groups(40);
        EXPECT_EQ(clock.readings > 0, c.read) << c.ps;
        if (c.clockTime) {
            // With clock time on, at least one reading is made for each group, as the minute can
            // turn at any of them.
            EXPECT_GE(clock.readings, 40);
        }
        if (!c.clockTime && c.read) {
            EXPECT_EQ(psOf(groups), " 23:42  ");
            // Forty groups are ten cycles, with one more expansion allowed for. A reading per
            // group would come to 40.
            EXPECT_LE(clock.readings, 11);  // once an expansion (a cycle of 4 groups)
        }
    }
}

// The caller's TZ again, and the zone read from it, on leaving.
struct ZoneRestore {
    // The value is copied because a later setenv may overwrite the memory getenv points to. The
    // object has to be made before the test sets its own TZ.
    ZoneRestore() {
        if (const char* tz = std::getenv("TZ")) saved = tz;
    }
    ~ZoneRestore() {
        if (saved.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", saved.c_str(), 1);
        ::tzset();
    }
    std::string saved;
};

// The system clock reads the time zone when the RDS object is made, on its
// maker's thread: the generating worker's first reading would otherwise
// open and read the zone file there, and take a zone set after the start.
TEST(RdsSystemClock, TheZoneIsTheOneWhenTheClockWasMade) {
    ZoneRestore restore;
    // In a POSIX TZ string the sign counts westward, so -3 lies east of UTC.
    ASSERT_EQ(::setenv("TZ", "BRV-3", 1), 0);  // 3 hours east of UTC
    auto rds = std::make_unique<RdsData>();
    // Set after the object was made and before its first group, so an hour taken from this zone
    // would be four too high.
    ASSERT_EQ(::setenv("TZ", "BRV-7", 1), 0);
    rds->clockTime = 0;
    rds->setRtEnabled(false, false);
    rds->setPs("\\T02h", false, false);
    const auto hourAt = [](int zoneHours) {
        const std::time_t t = std::time(nullptr) + zoneHours * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        return tm.tm_hour;
    };
    // Read again after the worker is done, because the hour may turn while the test runs; either
    // value is accepted.
    const int before = hourAt(3);
    std::string ps;
    // The groups are drawn on another thread than the one that made the object, as in use. The
    // join comes before `ps` is read here.
    std::thread worker([&] {
        Decoder decode(rds->scheduler());
        ps = psOf(decode.groups(40));
    });
    worker.join();
    const int after = hourAt(3);
    // std::stoi throws when it finds no number, so the test stops here first. The blanks of the
    // centred name do no harm, as stoi skips them.
    ASSERT_NE(ps.find_first_of("0123456789"), std::string::npos) << ps;
    const int shown = std::stoi(ps);
    EXPECT_TRUE(shown == before || shown == after) << ps << " at UTC+3 " << before;
}

// Four minutes of programme from 12:00:30 local on the programme clock:
// one 4A group in the first group slot of second 0 of each minute, 12:01
// to 12:04, none elsewhere, with the UTC date, time and the zone's offset;
// the PS shows the programme's local minute.
TEST(RdsScheduler, TheProgrammeClockSendsClockTimeAtTheProgrammesMinutes) {
    struct Case {
        const char* zone;
        std::time_t start;       // 2027-01-01 12:00:30 local
        int utcHour, utcMinute;  // of the first 4A group
        int halfHours;
    };
    // Both rows start at 12:00:30 local time. At 5:30 east that is 06:30:30 UTC, so the first
    // clock group, at 12:01 local, carries 6:31.
    const Case cases[] = {{"UTC", 1798804830, 12, 1, 0}, {"BRV-5:30", 1798804830 - 19800, 6, 31, 11}};
    constexpr double kGroupSeconds = 104.0 / 1187.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneRestore restore;
        // Has to come before the clock is made, because the clock keeps the zone it finds then.
        ASSERT_EQ(::setenv("TZ", c.zone, 1), 0);
        Fixture f;
        f.rds->clockTime = 1;
        f.rds->setPs("\\T02h\\:\\T02m", false, false);
        RdsProgrammeClock clock(c.start, 0.0, 300.0);
        f.rds->scheduler().setClock(&clock);
        // 2741 groups, just over 240 s, which takes in the minutes at 30, 90, 150 and 210 s.
        const int groups = static_cast<int>(240.0 / kGroupSeconds) + 1;
        std::vector<double> clockAt;
        std::vector<Group> early, late;
        // The clock's readings on the generating worker allocate nothing.
        static thread_local bool worker = false;
        testing::AllocationScope scope([] { return worker; });
        for (int g = 0; g < groups; ++g) {
            // The group's first bit begins one bit after those before it.
            const double at = (g * 104.0 + 1.0) / 1187.5;
            // Set around the fetch alone, so that the vectors the test itself fills are not
            // counted.
            worker = true;
            const Group group = f.decode.next();
            worker = false;
            // The limits keep clear of the minute changes at 30 and 210 s, so a name expanded just
            // before a change is in neither set.
            if (at < 29.0) early.push_back(group);
            if (at > 215.0) late.push_back(group);
            if (group.type() != 4) continue;
            const size_t n = clockAt.size();
            clockAt.push_back(at);
            // A fifth clock group has no expected minute; it is recorded all the same and fails
            // the count after the loop.
            if (n >= 4) continue;
            const uint32_t mjd = static_cast<uint32_t>(group.block[1] & 3) << 15 | group.block[2] >> 1;
            EXPECT_EQ(mjd, 61406u);  // 2027-01-01
            EXPECT_EQ((group.block[2] & 1) << 4 | group.block[3] >> 12, c.utcHour);
            EXPECT_EQ((group.block[3] >> 6) & 63, c.utcMinute + static_cast<int>(n));
            EXPECT_EQ((group.block[3] >> 5) & 1, 0);
            EXPECT_EQ(group.block[3] & 31, c.halfHours);
        }
        ASSERT_EQ(clockAt.size(), 4u);
        for (size_t n = 0; n < 4; ++n) {
            const double minute = 30.0 + 60.0 * static_cast<double>(n);
            EXPECT_GE(clockAt[n], minute) << n;
            // Allows for less than one group, so the clock group must be the first to start once
            // the minute has turned.
            EXPECT_LT(clockAt[n], minute + kGroupSeconds) << n;
        }
        EXPECT_EQ(psOf(early), " 12:00  ");
        EXPECT_EQ(psOf(late), " 12:04  ");
        EXPECT_EQ(scope.count(), 0);
    }
}

TEST(RdsData, ClockTimeTextOfTheLastGroup) {
    Fixture f;
    RdsData::ClockText text{};
    int32_t length = -1;
    bool changed = true;
    // `length` and `changed` start with values the call must overwrite. Before a clock group has
    // been sent the text is empty and nothing counts as changed.
    f.rds->getClockTimeText(text, length, &changed);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(changed);
    f.rds->clockTime = 1;
    TestClock clock(1709250120, 19800, 0.0);  // 23:42:00 UTC, zone +5:30
    f.rds->scheduler().setClock(&clock);
    f.decode.groups(3);
    f.rds->getClockTimeText(text, length, &changed);
    EXPECT_EQ(std::string(text.data()), "2024/02/29  23:42 + 05:30");
    EXPECT_EQ(length, 25);
    EXPECT_TRUE(changed);
    // The change is reported once: the fetch before this one cleared it, while the text and its
    // length stay available.
    f.rds->getClockTimeText(text, length, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(length, 25);
}

// Fetching items, long timing entries, tags, variables and file commands
// included, allocates nothing on the generating worker.
TEST(RdsScheduler, GroupsAllocateNothing) {
    Fixture f;
    f.rds->clockTime = 1;
    f.rds->setRtEnabled(true, false);
    // The zero-padded positions are longer than the 15 characters libstdc++ keeps inside a
    // std::string, so copying one into a string would show up as an allocation.
    f.rds->setPs(
        "<1=1.5s,2..-2=2t,-1=1.5s,0000000000000000001..-00000000000001=3t:www.brevant.example/"
        "\\T02h\\:\\T02m/\\R\"missing\"X",
        false, false);
    const std::string rt =
        "0000000000000000001..-00000000000001=3t:\\+arArtist\\- - \\+tiTitle\\-/<<\\F\"none\"" +
        std::string(300, 'r');
    f.rds->setRadioText(rt.c_str(), true, false);
    // Drawn before counting starts, so the work of the very first groups is left out.
    f.decode.groups(2);
    // The file reader is a control thread: only this one counts.
    static thread_local bool worker = false;
    worker = true;
    testing::AllocationScope scope([] { return worker; });
    for (int g = 0; g < 3000; ++g) f.decode.next();
    // Read while the flag is still set and the scope still alive; the 3000 groups go through the
    // items many times.
    EXPECT_EQ(scope.count(), 0);
    worker = false;
}

}  // namespace
}  // namespace brevant
