/*
 * Converts between seconds since 1970 and calendar fields with integer arithmetic, and keeps a
 * zone's offset changes in a table. zoneOffset is the one function that asks the C library, and
 * build is its one caller; offsetAt then reads the table and gives an offset in the form
 * rdsCalendar takes. Nothing here locks, so build must have finished before another thread calls
 * offsetAt.
 */
#include "dsp/mpx/rds_calendar.h"

#include <algorithm>

namespace brevant {

namespace {

constexpr int64_t kDay = 86400;

// Rounds towards minus infinity where C++ division rounds towards zero, so moments before 1970
// fall on the right day: floorDiv(-1, 86400) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool leapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The zone's offset east of UTC at `t`, as the C library reads TZ.
int32_t zoneOffset(int64_t t) {
    const std::time_t s = static_cast<std::time_t>(t);
    std::tm tm{};
    // A moment the library can't convert counts as UTC.
    if (localtime_r(&s, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

}  // namespace

int64_t rdsDaySeconds(int year, int month, int day) {
    // Days since 1970 of a proleptic Gregorian date, in eras of 400 years
    // that begin on 1 March.
    // A month out of 1..12 runs into the years before or after.
    const int64_t months = static_cast<int64_t>(month) - 1;
    const int64_t mon = months - floorDiv(months, 12) * 12 + 1;
    const int64_t y = static_cast<int64_t>(year) + floorDiv(months, 12) - (mon <= 2 ? 1 : 0);
    const int64_t era = floorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t m = mon > 2 ? mon - 3 : mon + 9;
    // With March as month 0 the leap day ends the year, and (153 * m + 2) / 5 is the days before
    // month m: 31 for April (1), 61 for May (2).
    const int64_t dayOfYear = (153 * m + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (era * 146097 + dayOfEra - 719468) * kDay;
}

void rdsCalendar(int64_t t, int32_t offset, std::tm& out) {
    const int64_t local = t + offset;
    const int64_t days = floorDiv(local, kDay);
    const int64_t second = local - days * kDay;
    // Days since 1970 to the proleptic Gregorian date, in eras of 400 years
    // that begin on 1 March.
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // The correction terms take out the leap days, so a leap year's last day stays in its year:
    // day 146096 gives 145999 / 365 = 399, not 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t mday = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    out = std::tm{};
    out.tm_sec = static_cast<int>(second % 60);
    out.tm_min = static_cast<int>(second / 60 % 60);
    out.tm_hour = static_cast<int>(second / 3600);
    out.tm_mday = static_cast<int>(mday);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_wday = static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    out.tm_yday = kBefore[month - 1] + static_cast<int>(mday) - 1 + (month > 2 && leapYear(year) ? 1 : 0);
    out.tm_gmtoff = offset;
}

void RdsZoneTable::build(int64_t from, int64_t to, int64_t step) {
    step = std::max<int64_t>(step, 1);
    changes_[0] = {from, zoneOffset(from)};
    count_ = 0;
    // The test of count_ keeps the ++count_ below within the array. A step yields at most one
    // change, so two that cancel out between probes leave no entry.
    for (int64_t a = from; a < to && count_ < kChanges; a += step) {
        const int64_t b = a + step;
        const int32_t next = zoneOffset(b);
        if (next == changes_[static_cast<size_t>(count_)].offset) continue;
        int64_t lo = a, hi = b;  // offset(lo) is the old one, offset(hi) the new
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (zoneOffset(mid) == next)
                hi = mid;
            else
                lo = mid;
        }
        changes_[static_cast<size_t>(++count_)] = {hi, next};
    }
}

// Entries ascend in time, so the scan stops at the first later one; a table never built gives 0.
int32_t RdsZoneTable::offsetAt(int64_t t) const {
    int32_t offset = changes_[0].offset;
    for (int i = 1; i <= count_ && changes_[static_cast<size_t>(i)].from <= t; ++i)
        offset = changes_[static_cast<size_t>(i)].offset;
    return offset;
}

}  // namespace brevant
