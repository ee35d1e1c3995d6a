#include "dsp/mpx/rds_programme_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace brevant {
namespace {

// The caller's TZ again, and the zone read from it, on leaving.
struct ZoneRestore {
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

void expectSameFields(const std::tm& got, const std::tm& want, int64_t t) {
    EXPECT_EQ(got.tm_year, want.tm_year) << t;
    EXPECT_EQ(got.tm_mon, want.tm_mon) << t;
    EXPECT_EQ(got.tm_mday, want.tm_mday) << t;
    EXPECT_EQ(got.tm_hour, want.tm_hour) << t;
    EXPECT_EQ(got.tm_min, want.tm_min) << t;
    EXPECT_EQ(got.tm_sec, want.tm_sec) << t;
    EXPECT_EQ(got.tm_wday, want.tm_wday) << t;
    EXPECT_EQ(got.tm_yday, want.tm_yday) << t;
}

// The calendar arithmetic against the C library's, over the years the
// renderer's start may name and a little beyond (a programme that runs on).
TEST(RdsProgrammeClock, CalendarFieldsAreTheLibrarysOnes) {
    const int64_t instants[] = {
        0,          -1,         951782400,
        951868799,  // 1970, 1969-12-31, 2000-02-29 00:00 and 23:59:59
        1798804830, 1709250120, 4102444799,
        4107542400,  // 2027-01-01 12:00:30, 2024-02-29, 2099-12-31, 2100-03-01
        4107542399, 1234567890, -86400 * 366,
    };
    for (const int64_t t : instants) {
        const std::time_t s = static_cast<std::time_t>(t);
        std::tm want{};
        ASSERT_NE(gmtime_r(&s, &want), nullptr);
        std::tm got{};
        rdsCalendar(t, 0, got);
        expectSameFields(got, want, t);
    }
    // Every day's midnight and last second over eight years, leap days included.
    for (int64_t day = 0; day < 8 * 366; ++day) {
        for (const int64_t t : {1798761600 + day * 86400, 1798761600 + day * 86400 + 86399}) {
            const std::time_t s = static_cast<std::time_t>(t);
            std::tm want{};
            gmtime_r(&s, &want);
            std::tm got{};
            rdsCalendar(t, 0, got);
            if (got.tm_mday != want.tm_mday || got.tm_yday != want.tm_yday || got.tm_wday != want.tm_wday ||
                got.tm_sec != want.tm_sec)
                ADD_FAILURE() << t;
        }
    }
}

// A day's start by arithmetic against timegm, months past December and
// before January included (they run into the next or last year).
TEST(RdsProgrammeClock, DaySecondsAreTimegms) {
    for (int year : {1900, 1969, 1970, 2000, 2024, 2099, 2100, 2400})
        for (int month = -13; month <= 26; ++month)
            for (int day : {1, 15, 28, 29, 31}) {
                std::tm tm{};
                tm.tm_year = year - 1900;
                tm.tm_mon = month - 1;
                tm.tm_mday = day;
                EXPECT_EQ(rdsDaySeconds(year, month, day), static_cast<int64_t>(timegm(&tm)))
                    << year << "-" << month << "-" << day;
            }
}

// The time is the start plus the bits' time (16 pilot periods each) less
// the lead, in whole seconds; a change of pilot keeps the time gone.
TEST(RdsProgrammeClock, RunsWithTheBitsFromTheStart) {
    ZoneRestore restore;
    ASSERT_EQ(::setenv("TZ", "UTC", 1), 0);
    const std::time_t start = 1798804830;  // 2027-01-01 12:00:30 UTC
    RdsProgrammeClock clock(start, 0.5, 600.0);
    std::tm utc{}, local{};
    clock.now(utc, local);
    EXPECT_EQ(clock.seconds(), start - 1);  // before the lead has gone
    struct Step {
        int64_t bits;
        int32_t pilot;
        int64_t seconds;  // after the start
    };
    // 1187.5 bits a second at 19 kHz: 593.75 bits is the lead of 0.5 s.
    const Step steps[] = {{593, 19000, -1},         {594, 19000, 0},    {1781, 19000, 0},
                          {1782, 19000, 1},         {71844, 19000, 60}, {71843 + 2375, 19000, 61},
                          {71844 + 2375, 19000, 62}};
    for (const Step& s : steps) {
        clock.streamAt(s.bits, s.pilot);
        EXPECT_EQ(clock.seconds(), start + s.seconds) << s.bits;
    }
    // 31,250 Hz from here: 1953.125 bits a second.
    const int64_t at = 71844 + 2375;
    clock.streamAt(at + 1952, 31250);
    EXPECT_EQ(clock.seconds(), start + 62);
    clock.streamAt(at + 1953, 31250);
    EXPECT_EQ(clock.seconds(), start + 63);
    clock.now(utc, local);
    EXPECT_EQ(utc.tm_hour, 12);
    EXPECT_EQ(utc.tm_min, 1);
    EXPECT_EQ(utc.tm_sec, 33);
}

// The local fields follow the zone of TZ when the clock was made, across
// the change to summer time inside the programme (a rule-based zone: no
// zone file is needed); a zone set later changes nothing.
TEST(RdsProgrammeClock, LocalTimeFollowsTheZoneAcrossItsChange) {
    ZoneRestore restore;
    ASSERT_EQ(::setenv("TZ", "BRV-1BRS,M3.5.0,M10.5.0/3", 1), 0);
    ::tzset();
    // 2027-03-28 00:59:00 UTC: a minute before the clocks go from 02:00 to 03:00.
    const std::time_t start = 1806195540;
    RdsProgrammeClock clock(start, 0.0, 600.0);
    std::tm want[3];
    for (int i = 0; i < 3; ++i) {
        const std::time_t t = start + 59 + i;
        localtime_r(&t, &want[i]);
    }
    ASSERT_EQ(::setenv("TZ", "BRV-7", 1), 0);
    ::tzset();
    for (int i = 0; i < 3; ++i) {
        // The bits of 59 + i seconds at 19 kHz.
        clock.streamAt((59 + i) * 2375 / 2 + 1, 19000);
        std::tm utc{}, local{};
        clock.now(utc, local);
        expectSameFields(local, want[i], start + 59 + i);
        EXPECT_EQ(local.tm_gmtoff, i == 0 ? 3600 : 7200);
        EXPECT_EQ(utc.tm_hour, i == 0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace brevant
